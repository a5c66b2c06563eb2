// The C boundary of libkalvero: handles around the engine's styles and
// images, every call guarded so that no exception leaves it, and the reason
// of the last failure kept per thread.
//
// A handle carries a tag that is set while it lives and cleared when it is
// freed, so that NULL, a handle of the other kind and (in most cases) one
// freed already are refused with a message instead of being used.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "kalvero/kalvero.h"
#include "lib/Engine.h"

using namespace kalvero::lib;

namespace {

// The two tags must differ from each other, so that one kind of handle is not taken for the other,
// and from 0, which marks a freed one.
constexpr uint32_t LiveStyle = 0x4B53544Cu;
constexpr uint32_t LiveImage = 0x4B494D47u;

}  // namespace

struct kalvero_style {
    // The tag stays the first member in both structs: the check on a handle of the wrong kind then
    // reads that handle's own tag. The brace initialisers below rely on this order too.
    uint32_t Tag = LiveStyle;
    TStyle Style;
};

struct kalvero_image {
    uint32_t Tag = LiveImage;
    std::unique_ptr<TImage> Image;
};

namespace {

struct TLastError {
    int Code = KALVERO_OK;
    std::string Message;
};
// Only a failure writes here, and success does not clear it, so callers look at a call's result
// first and at this second.
thread_local TLastError LastError;

// Records the failure being handled; its code.
int Fail() noexcept {
    // Works only inside a catch block, where current_exception has something to describe.
    // Describing it builds strings and may throw in turn, which in a noexcept function would end
    // the process; hence the inner try.
    try {
        TFailureInfo Info = DescribeFailure(std::current_exception());
        // The kind goes out as its bare number, so the values of TFailure have to agree with the
        // header's KALVERO_ERROR codes.
        LastError.Code = int(Info.Kind);
        LastError.Message = std::move(Info.Message);
    } catch (...) {
        LastError.Code = KALVERO_ERROR_RENDER;
        LastError.Message.clear();  // no memory even for the message
    }
    return LastError.Code;
}

// For calls that answer with a code: KALVERO_OK, or what Fail recorded.
template <typename TCall>
int Status(TCall&& Call) noexcept {
    try {
        Call();
        return KALVERO_OK;
    } catch (...) {
        return Fail();
    }
}

// For calls that answer with a pointer: NULL means failure, with the reason left in LastError.
// Call's result type has to be a pointer for that.
template <typename TCall>
auto Handle(TCall&& Call) noexcept -> decltype(Call()) {
    try {
        return Call();
    } catch (...) {
        Fail();
        return nullptr;
    }
}

const TStyle& StyleOf(const kalvero_style* S, const char* Call) {
    // NULL is ruled out before the tag is read. Refuse throws, so these helpers belong inside
    // Status, Handle or another try.
    if (!S) Refuse(std::string(Call) + ": the style is NULL");
    if (S->Tag != LiveStyle) Refuse(std::string(Call) + ": not a live style");
    return S->Style;
}
TStyle& StyleOf(kalvero_style* S, const char* Call) {
    // The cast to const picks the other overload; without it this one would call itself. Taking
    // const off again is sound because the caller's handle was not const.
    return const_cast<TStyle&>(StyleOf(static_cast<const kalvero_style*>(S), Call));
}

const TImage& ImageOf(const kalvero_image* I, const char* Call) {
    if (!I) Refuse(std::string(Call) + ": the image is NULL");
    if (I->Tag != LiveImage) Refuse(std::string(Call) + ": not a live image");
    return *I->Image;
}

void Need(const void* Pointer, const char* Call, const char* What) {
    if (!Pointer) Refuse(std::string(Call) + ": " + What + " is NULL");
}

// A copy of Bytes in memory that kalvero_free frees.
template <typename TByte>
TByte* Handed(const void* Bytes, size_t Size, size_t Extra = 0) {
    // At least one byte is asked for, since malloc(0) may return NULL and would pass for lack of
    // memory.
    auto* Out = static_cast<TByte*>(std::malloc(Size + Extra ? Size + Extra : 1));
    if (!Out) throw std::bad_alloc();
    if (Size) std::memcpy(Out, Bytes, Size);
    // Extra bytes are zeros after the copy: "ab" with Extra 1 takes three bytes and ends as a C
    // string.
    if (Extra) std::memset(reinterpret_cast<unsigned char*>(Out) + Size, 0, Extra);
    return Out;
}

}  // namespace

extern "C" {

const char* kalvero_version(void) { return Version(); }
// The text belongs to the library, and the pointer holds until the next failure on the same
// thread.
const char* kalvero_last_error(void) { return LastError.Message.c_str(); }
int kalvero_last_error_code(void) { return LastError.Code; }
// Pairs with malloc, so it is for the memory handed out by the get, to_bytes and encode calls;
// handles have free functions of their own.
void kalvero_free(void* Memory) { std::free(Memory); }

size_t kalvero_option_count(void) { return Options().size(); }
const char* kalvero_option_name(size_t Index) { return Index < Options().size() ? Options()[Index].Name : nullptr; }
int kalvero_option_kind(size_t Index) { return Index < Options().size() ? int(Options()[Index].Kind) : 0; }

kalvero_style* kalvero_style_new(void) {
    return Handle([] { return new kalvero_style; });
}

void kalvero_style_free(kalvero_style* Style) {
    // A handle that is refused here is ignored without touching LastError.
    if (!Style || Style->Tag != LiveStyle) return;
    Style->Tag = 0;
    delete Style;
}

kalvero_style* kalvero_style_copy(const kalvero_style* Style) {
    // TStyle's copy duplicates the whole state, so later sets on one handle do not show in the
    // other.
    return Handle([&] { return new kalvero_style{LiveStyle, StyleOf(Style, "kalvero_style_copy")}; });
}

int kalvero_style_set(kalvero_style* Style, const char* Name, const char* Value) {
    return Status([&] {
        TStyle& S = StyleOf(Style, "kalvero_style_set");
        Need(Name, "kalvero_style_set", "the name");
        const std::string Text = Value ? Value : "";
        // A NULL value takes the option off the style, while an empty string is passed on as a
        // value to set.
        S.Set(Name, Value ? &Text : nullptr);
    });
}

int kalvero_style_get(const kalvero_style* Style, const char* Name, char** Value) {
    return Status([&] {
        const TStyle& S = StyleOf(Style, "kalvero_style_get");
        Need(Name, "kalvero_style_get", "the name");
        Need(Value, "kalvero_style_get", "the value's place");
        // The text is fetched and copied before the caller's pointer is written, so a failure
        // leaves that pointer as it was.
        const std::string Text = S.Get(Name);
        *Value = Handed<char>(Text.data(), Text.size(), 1);
    });
}

int kalvero_style_load(kalvero_style* Style, const char* Path) {
    return Status([&] {
        TStyle& S = StyleOf(Style, "kalvero_style_load");
        Need(Path, "kalvero_style_load", "the path");
        // Settings and preset are replaced by the document's, while image options such as width
        // stay. The load works on a copy of the state, so a failure leaves the style unchanged.
        S.Load(Path);
    });
}

int kalvero_style_save(const kalvero_style* Style, const char* Path) {
    return Status([&] {
        const TStyle& S = StyleOf(Style, "kalvero_style_save");
        Need(Path, "kalvero_style_save", "the path");
        S.Save(Path);
    });
}

int kalvero_style_to_bytes(const kalvero_style* Style, char** Data, size_t* Size) {
    return Status([&] {
        const TStyle& S = StyleOf(Style, "kalvero_style_to_bytes");
        Need(Data, "kalvero_style_to_bytes", "the data's place");
        Need(Size, "kalvero_style_to_bytes", "the size's place");
        // Unlike kalvero_style_get, no closing NUL is added; the caller has to go by the size.
        const std::string Bytes = S.ToBytes();
        *Data = Handed<char>(Bytes.data(), Bytes.size());
        *Size = Bytes.size();
    });
}

kalvero_style* kalvero_style_from_bytes(const char* Data, size_t Size) {
    return Handle([&] {
        // NULL with size 0 counts as empty data and is then refused by FromBytes, which needs its
        // opening line.
        if (!Data && Size) Refuse("kalvero_style_from_bytes: the data is NULL");
        return new kalvero_style{LiveStyle, TStyle::FromBytes(std::string_view(Data ? Data : "", Size))};
    });
}

// The answer 0 means either different or refused; only a refusal writes LastError.
int kalvero_style_equal(const kalvero_style* A, const kalvero_style* B) {
    try {
        return StyleOf(A, "kalvero_style_equal") == StyleOf(B, "kalvero_style_equal") ? 1 : 0;
    } catch (...) {
        Fail();
        return 0;
    }
}

kalvero_image* kalvero_render(const kalvero_style* Style, const char* Text) {
    return Handle([&] {
        // A NULL text draws the style's own. The image is held by a unique_ptr until the handle
        // takes it, so it is not leaked if making the handle fails.
        std::unique_ptr<TImage> Image = Render(StyleOf(Style, "kalvero_render"), Text);
        return new kalvero_image{LiveImage, std::move(Image)};
    });
}

void kalvero_image_free(kalvero_image* Image) {
    if (!Image || Image->Tag != LiveImage) return;
    // Freeing also ends the pixel and warning pointers taken from this image.
    Image->Tag = 0;
    delete Image;
}

// The readers of an image answer 0 (or NULL) for a handle they cannot read.
int kalvero_image_width(const kalvero_image* Image) {
    return Image && Image->Tag == LiveImage ? Image->Image->Width() : 0;
}
int kalvero_image_height(const kalvero_image* Image) {
    return Image && Image->Tag == LiveImage ? Image->Image->Height() : 0;
}
const unsigned char* kalvero_image_pixels(const kalvero_image* Image) {
    // Goes through Handle because the first request on an opaque image may allocate: its rows are
    // turned into R, G, B, A, four bytes a pixel without padding. The image owns the result.
    return Handle([&]() -> const unsigned char* { return ImageOf(Image, "kalvero_image_pixels").Pixels(); });
}
int kalvero_image_transparent(const kalvero_image* Image) {
    return Image && Image->Tag == LiveImage && Image->Image->Transparent() ? 1 : 0;
}
size_t kalvero_image_warning_count(const kalvero_image* Image) {
    return Image && Image->Tag == LiveImage ? Image->Image->Warnings().size() : 0;
}
const char* kalvero_image_warning(const kalvero_image* Image, size_t Index) {
    // The count is 0 for NULL or a handle that is not live, so this one test refuses those as well
    // as an index past the end.
    if (Index >= kalvero_image_warning_count(Image)) return nullptr;
    return Image->Image->Warnings()[Index].c_str();
}
int kalvero_image_warning_kind(const kalvero_image* Image, size_t Index) {
    if (Index >= kalvero_image_warning_count(Image)) return 0;
    // Render fills kinds and warnings to the same length, so an index checked against one holds
    // for the other.
    return int(Image->Image->WarningKinds()[Index]);
}

int kalvero_image_encode(const kalvero_image* Image, const char* Format, unsigned char** Data, size_t* Size) {
    return Status([&] {
        const TImage& I = ImageOf(Image, "kalvero_image_encode");
        Need(Format, "kalvero_image_encode", "the format");
        Need(Data, "kalvero_image_encode", "the data's place");
        Need(Size, "kalvero_image_encode", "the size's place");
        // Bytes owns the memory until release passes it to the caller, who frees it with
        // kalvero_free. Both results are written only once encoding has succeeded.
        TMallocBytes Bytes = I.Encode(Format);
        *Size = Bytes.Size;
        *Data = Bytes.Data.release();
    });
}

int kalvero_image_save(const kalvero_image* Image, const char* Path) {
    return Status([&] {
        const TImage& I = ImageOf(Image, "kalvero_image_save");
        Need(Path, "kalvero_image_save", "the path");
        // The format follows from the ending of the file name; an unknown ending is refused before
        // anything is written.
        I.Save(Path);
    });
}

}  // extern "C"
