// The engine as the library sees it: styles, renders and encoded images in
// plain C++ types. Engine.cpp is the one file that speaks to core/, so the
// C API (CApi.cpp) needs nothing of the engine's own types; failures leave
// as the engine's exceptions and DescribeFailure says what they were.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalvero::lib {

// As the C header numbers them.
enum class TFailure : int { fUsage = 1, fFile = 2, fRender = 3 };
enum class TOptionKind : int { okSwitch = 1, okNumber = 2, okColor = 3, okText = 4 };
enum class TWarningKind : int { wkFont = 1, wkCut = 2 };

struct TOptionInfo {
    const char* Name;
    TOptionKind Kind;
};

// The project's version, as "0.1".
const char* Version();

// Every option a style takes, in the order of kalvero-render's help.
const std::vector<TOptionInfo>& Options();

// A failure raised by any call here: its kind and its message.
struct TFailureInfo {
    TFailure Kind;
    std::string Message;
};
TFailureInfo DescribeFailure(const std::exception_ptr& Error);
// A failure of the library's own (a NULL handle, bytes that are no style).
[[noreturn]] void Refuse(const std::string& Message);

class TStyle {
public:
    TStyle();
    TStyle(const TStyle& Other);
    TStyle& operator=(const TStyle& Other);
    ~TStyle();

    // Value nullptr takes the option out again. Leaves the style unchanged
    // when it raises.
    void Set(const std::string& Name, const std::string* Value);
    std::string Get(const std::string& Name) const;
    void Load(const std::string& Path);
    void Save(const std::string& Path) const;
    std::string ToBytes() const;
    static TStyle FromBytes(std::string_view Bytes);
    bool operator==(const TStyle& Other) const;

    struct TState;
    const TState& State() const { return *F; }

private:
    std::unique_ptr<TState> F;
};

// Bytes in memory from malloc, for the C API to hand out as they are.
struct TMallocBytes {
    std::unique_ptr<uint8_t, void (*)(void*)> Data{nullptr, std::free};
    size_t Size = 0;
};

class TImage {
public:
    ~TImage();
    int32_t Width() const;
    int32_t Height() const;
    const uint8_t* Pixels() const;  // RGBA, straight alpha
    bool Transparent() const;
    const std::vector<std::string>& Warnings() const;
    const std::vector<TWarningKind>& WarningKinds() const;

    // Format: png, jpg, jpeg, gif or bmp, any case.
    TMallocBytes Encode(const std::string& Format) const;
    // The format by the file's extension; written atomically.
    void Save(const std::string& Path) const;

    struct TState;
    explicit TImage(std::shared_ptr<TState> State);

private:
    std::shared_ptr<TState> F;
};

// Text nullptr: the style's own text.
std::unique_ptr<TImage> Render(const TStyle& Style, const char* Text);

}  // namespace kalvero::lib
