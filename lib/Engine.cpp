// The library's adapter to core/: a style is kalvero-render's command line
// for one image, kept as the options set on it, and a render is the plain
// render call (core/Render.h) that kalvero-render makes for one image, with
// the pixels kept instead of a file written.
//
// A style holds its base (the start-up settings, or a document loaded into
// them) and the options in the order they were set, each parsed once by the
// command line's own parser. Its settings are worked out again at every set,
// the group switches before the values as on the command line, so that
// "shadow-color" then "shadow" gives what --shadow-color X --shadow gives.
// The options, their kinds and their values as read back come from the
// table of settings (core/SettingsTable.h), with the image's own options
// (size, alignment, seed, encoding) beside them.
#include "lib/Engine.h"
#include "platform/io/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <variant>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/Presets.h"
#include "core/Render.h"
#include "core/RenderJob.h"
#include "core/SettingsTable.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
#include "platform/base/Version.h"
#include "platform/raster/Font.h"
#include "render/ArtLabel.h"

namespace kalvero::lib {

namespace {

// The library's own refusals, told as the command line tells a bad option.
class ERefused : public EUsage {
public:
    using EUsage::EUsage;
};

// The image's part of a job: size, alignment, seed and encoding.
struct TImageOptions {
    TCanvasSize Canvas;
    TAlignment Align = taCenter;
    uint32_t Seed = 0;
    TExportOptions Export;
};

bool SameCanvas(const TCanvasSize& A, const TCanvasSize& B) {
    return A.Width == B.Width && A.Height == B.Height && A.Padding == B.Padding;
}

bool SameImageOptions(const TImageOptions& A, const TImageOptions& B) {
    const TImageWriteOptions &X = A.Export.Writer, &Y = B.Export.Writer;
    return SameCanvas(A.Canvas, B.Canvas) && A.Align == B.Align && A.Seed == B.Seed && X.JpegQuality == Y.JpegQuality &&
           X.PngCompression == Y.PngCompression && X.WebpQuality == Y.WebpQuality && X.AvifQuality == Y.AvifQuality &&
           A.Export.Matte == B.Export.Matte;
}

TImageOptions ImageOptionsOf(const TJob& Job) { return {Job.Canvas, Job.Align, Job.Seed, Job.Export}; }

std::string ColorText(TColor Color) {
    const uint32_t C = ColorToRGB(Color);
    char Text[8];
    std::snprintf(Text, sizeof Text, "#%02X%02X%02X", GetRValue(C), GetGValue(C), GetBValue(C));
    return Text;
}

// A setting's value as the command line takes it.
std::string OptionText(const TSettingRow& Row, const TArtSettings& S) {
    const TSettingValue V = Row.Field.Get(S);
    switch (Row.Kind) {
        case TSettingKind::skFlag: return FlagOf(V) ? "1" : "0";
        case TSettingKind::skSwitch:
            // A switch that a value turns on ("gradient STYLE") reads as that
            // value while on, as nothing while off.
            if (Row.ValueOf) return FlagOf(V) ? OptionText(*FindSetting(Row.ValueOf), S) : "";
            return FlagOf(V) ? "1" : "0";
        case TSettingKind::skNumber: return NumberText(NumberOf(V), Row.Scale);
        case TSettingKind::skColor: return ColorText(NumberOf(V));
        case TSettingKind::skChoice: {
            const int32_t Index = NumberOf(V);
            const auto& Slugs = Row.Choices->Slugs;
            return Index >= 0 && size_t(Index) < Slugs.size() ? Slugs[size_t(Index)] : "";
        }
        default: return TextOf(V);
    }
}

TOptionKind KindOf(const TSettingRow& Row) {
    switch (Row.Kind) {
        case TSettingKind::skFlag: return TOptionKind::okSwitch;
        case TSettingKind::skSwitch: return Row.ValueOf ? TOptionKind::okText : TOptionKind::okSwitch;
        // A number the command line writes with decimals is a text here.
        case TSettingKind::skNumber: return Row.Scale > 1 ? TOptionKind::okText : TOptionKind::okNumber;
        case TSettingKind::skColor: return TOptionKind::okColor;
        default: return TOptionKind::okText;
    }
}

// A preset look, applied under the other options as --preset applies it.
// The style keeps its name among the options set and works the look out
// again only when the name changes (or the base: a load forgets the preset).
constexpr const char* PresetOption = "preset";

// The options of the image itself, beside the settings' rows: each as the
// command line takes it, and as it reads back ("" where it is left to the
// image or the encoder).
struct TImageOptionRow {
    const char* Name;
    TOptionKind Kind;
    std::string (*Get)(const TImageOptions&);
};

const char* const AlignWords[] = {"left", "right", "center"};  // TAlignment's order

const TImageOptionRow ImageOptionRows[] = {
    {"seed", TOptionKind::okNumber, [](const TImageOptions& I) { return std::to_string(I.Seed); }},
    {"quality", TOptionKind::okNumber,
     [](const TImageOptions& I) {
         // Given, it makes WebP lossy too.
         const TImageWriteOptions& W = I.Export.Writer;
         return W.WebpQuality == TImageWriteOptions{}.WebpQuality ? std::string() : std::to_string(W.JpegQuality);
     }},
    {"png-compression", TOptionKind::okNumber,
     [](const TImageOptions& I) {
         const int32_t Level = I.Export.Writer.PngCompression;
         return Level == FastPngCompression ? std::string() : std::to_string(Level);
     }},
    {"matte", TOptionKind::okColor, [](const TImageOptions& I) { return ColorText(I.Export.Matte); }},
    {"align", TOptionKind::okText,
     [](const TImageOptions& I) { return I.Align < std::size(AlignWords) ? std::string(AlignWords[I.Align]) : ""; }},
    {"padding", TOptionKind::okNumber, [](const TImageOptions& I) { return std::to_string(I.Canvas.Padding); }},
    {"width", TOptionKind::okNumber,
     [](const TImageOptions& I) { return I.Canvas.Width ? std::to_string(*I.Canvas.Width) : ""; }},
    {"height", TOptionKind::okNumber,
     [](const TImageOptions& I) { return I.Canvas.Height ? std::to_string(*I.Canvas.Height) : ""; }},
};

const std::vector<TOptionInfo>& OptionTable() {
    static const std::vector<TOptionInfo> Table = [] {
        std::vector<TOptionInfo> T;
        for (const TSettingRow& Row : SettingRows())
            if (Row.Option) T.push_back({Row.Name, KindOf(Row)});
        T.push_back({PresetOption, TOptionKind::okText});
        for (const TImageOptionRow& Row : ImageOptionRows) T.push_back({Row.Name, Row.Kind});
        return T;
    }();
    return Table;
}

// The start-up settings, as kalvero-render has them without a document.
const TArtSettings& StartupBase() {
    static const TArtSettings Base = DocumentSettings(TJob{});
    return Base;
}

// The name of a preset, refused as the command line refuses it.
void CheckPresetName(const std::string& Name) {
    if (IsPreset(Name)) return;
    std::string Names;
    for (const char* P : PresetNames()) Names += std::string(Names.empty() ? "" : ", ") + P;
    throw ERefused("--preset: no preset named \"" + Name + "\"; the presets are " + Names);
}

// Base with a preset applied; the font families match the document's font,
// which the preset leaves as Base has it anyway.
TArtSettings WithPreset(const TArtSettings& Base, const std::string& Name) {
    static const std::vector<std::string> Families = ScreenFontFamilies();
    return ApplyPreset(Base, Name, Families, true);
}

// A format by the name --format takes (jpg or jpeg, png, ...): the export's
// own extensions, in its order.
TExportFormat FormatByName(const std::string& Name) {
    if (Name.find_first_of("./") == std::string::npos)
        if (const auto Format = ExportFormatFromFileName("." + Name)) return *Format;
    std::string List;
    for (uint8_t I = 0; *ExportExtension(TExportFormat(I)); ++I)
        List += (I ? ", " : "") + std::string(ExportExtension(TExportFormat(I)) + 1);
    throw ERefused("--format: expected one of " + List + ", got \"" + Name + "\"");
}

// A name that is no option of one image: one of the whole run ("output"),
// or a slip, answered with the nearest option as the command line answers.
[[noreturn]] void RefuseName(const std::string& Name) {
    if (NearestOption(Name) == Name) throw ERefused("--" + Name + ": not an option of one image");
    const std::string Near = NearestOption(Name, true);
    throw ERefused("unknown option \"--" + Name + "\"" + (Near.empty() ? "" : " (did you mean --" + Near + "?)"));
}

// The thread's random sequence is the caller's again when a render is done.
class TSeedScope {
public:
    TSeedScope() : FSaved(RandSeed()) {}
    ~TSeedScope() { RandSeed() = FSaved; }
    TSeedScope(const TSeedScope&) = delete;
    TSeedScope& operator=(const TSeedScope&) = delete;

private:
    uint32_t FSaved;
};

// kalvero-render's bound on the text of one image, refused before it is
// laid out.
void CheckTextLength(const std::string& Text) {
    constexpr size_t MaxImageTextLength = 65536;
    const auto Length =
        size_t(std::count_if(Text.begin(), Text.end(), [](char C) { return (uint8_t(C) & 0xC0) != 0x80; }));
    if (Length > MaxImageTextLength)
        throw Exception("the text has " + std::to_string(Length) + " characters; an image takes at most " +
                        std::to_string(MaxImageTextLength));
}

}  // namespace

const char* Version() { return KALVERO_VERSION; }

const std::vector<TOptionInfo>& Options() { return OptionTable(); }

std::span<const char* const> Presets() { return PresetNames(); }

void Refuse(const std::string& Message) { throw ERefused(Message); }

TFailureInfo DescribeFailure(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const EUsage& E) {
        return {TFailure::fUsage, E.what()};
    } catch (const EFileError& E) {
        return {TFailure::fFile, E.what()};
    } catch (const EInvalidGraphic& E) {
        return {TFailure::fFile, E.what()};
    } catch (const std::bad_alloc&) {
        return {TFailure::fRender, "out of memory"};
    } catch (const std::exception& E) {
        return {TFailure::fRender, E.what()};
    } catch (...) {
        return {TFailure::fRender, "unknown failure"};
    }
}

// --- Styles.

struct TStyle::TState {
    struct TEntry {
        std::string Name;
        std::string Value;
        std::vector<TEdit> Edits;  // none for an option of the image
    };
    TArtSettings Base = StartupBase();
    std::vector<TEntry> Entries;  // in the order set
    // The preset of the entries, and Base with it applied.
    std::string Preset;
    TArtSettings Look;
    // Worked out from the above.
    TArtSettings Settings = StartupBase();
    TImageOptions Image;

    // Settings and Image from Base and Entries; raises for a font file that
    // cannot be read, leaving the state as it was.
    void Resolve() {
        TJob Job;
        std::vector<TEdit> Edits;
        std::string Named;
        for (const TEntry& E : Entries) {
            if (E.Name == PresetOption) {
                Named = E.Value;
            } else if (E.Edits.empty()) {
                ApplyImageOption(Job, E.Name, E.Value);
            } else {
                Edits.insert(Edits.end(), E.Edits.begin(), E.Edits.end());
            }
        }
        if (!Named.empty() && Named != Preset) Look = WithPreset(Base, Named);
        TArtSettings S = ApplyEdits(Named.empty() ? Base : Look, Edits);
        Preset = std::move(Named);
        Settings = std::move(S);
        Image = ImageOptionsOf(Job);
    }
};

TStyle::TStyle() : F(std::make_unique<TState>()) {}
TStyle::TStyle(const TStyle& Other) : F(std::make_unique<TState>(*Other.F)) {}
TStyle& TStyle::operator=(const TStyle& Other) {
    if (this != &Other) *F = *Other.F;
    return *this;
}
TStyle::~TStyle() = default;

void TStyle::Set(const std::string& Name, const std::string* Value) {
    if (!IsImageOption(Name) && Name != PresetOption) RefuseName(Name);
    TState Next = *F;
    std::erase_if(Next.Entries, [&](const TState::TEntry& E) { return E.Name == Name; });
    if (Value && Name == PresetOption) {
        CheckPresetName(*Value);
        Next.Entries.push_back({Name, *Value, {}});
    } else if (Value) {
        TJob Scratch;
        ApplyImageOption(Scratch, Name, *Value);
        Next.Entries.push_back({Name, *Value, std::move(Scratch.Edits)});
    }
    Next.Resolve();
    *F = std::move(Next);
}

std::string TStyle::Get(const std::string& Name) const {
    if (Name == PresetOption) return F->Preset;
    if (const TSettingRow* Row = FindSetting(Name); Row && Row->Option) return OptionText(*Row, F->Settings);
    for (const TImageOptionRow& Row : ImageOptionRows)
        if (Name == Row.Name) return Row.Get(F->Image);
    RefuseName(Name);
}

void TStyle::Load(const std::string& Path) {
    TJob Job;
    Job.Document = Path;
    TState Next = *F;
    Next.Base = DocumentSettings(Job);
    // The image's options stay; the settings (and the preset) are the
    // document's.
    std::erase_if(Next.Entries, [](const TState::TEntry& E) { return !E.Edits.empty() || E.Name == PresetOption; });
    Next.Preset.clear();
    Next.Resolve();
    *F = std::move(Next);
}

void TStyle::Save(const std::string& Path) const { SaveArtDocument(Path, F->Settings); }

bool TStyle::operator==(const TStyle& Other) const {
    return F->Settings == Other.F->Settings && SameImageOptions(F->Image, Other.F->Image);
}

// --- A style as bytes: its base, every setting of the table (and the colour
// each switched swatch remembers), then the options set on it, one
// "key=value" line each, with backslash escapes for line breaks and
// backslashes. The options are parsed again where the style is rebuilt.

namespace {

constexpr std::string_view StyleMagic = "kalvero-style 2";
constexpr std::string_view MemorySuffix = ".memory";

void PutLine(std::string& Out, std::string_view Key, std::string_view Value) {
    Out.append(Key);
    Out += '=';
    for (const char C : Value) {
        if (C == '\\') {
            Out += "\\\\";
        } else if (C == '\n') {
            Out += "\\n";
        } else if (C == '\r') {
            Out += "\\r";
        } else {
            Out += C;
        }
    }
    Out += '\n';
}

std::string Unescape(std::string_view Value) {
    std::string Out;
    for (size_t I = 0; I < Value.size(); ++I) {
        if (Value[I] != '\\' || I + 1 == Value.size()) {
            Out += Value[I];
            continue;
        }
        const char Next = Value[++I];
        Out += Next == 'n' ? '\n' : Next == 'r' ? '\r' : Next;
    }
    return Out;
}

[[noreturn]] void NotAStyle() { throw ERefused("these bytes hold no style"); }

std::string FieldText(const TSettingValue& V) {
    if (const bool* B = std::get_if<bool>(&V)) return *B ? "1" : "0";
    if (const int32_t* N = std::get_if<int32_t>(&V)) return std::to_string(*N);
    return std::get<std::string>(V);
}

// Text read back as a value of the type Like holds.
TSettingValue FieldValue(const TSettingValue& Like, const std::string& Text) {
    if (std::holds_alternative<std::string>(Like)) return Text;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(Text.c_str(), &End, 10);
    if (Text.empty() || errno || *End || V < INT32_MIN || V > INT32_MAX) NotAStyle();
    if (std::holds_alternative<bool>(Like)) return V != 0;
    return int32_t(V);
}

}  // namespace

std::string TStyle::ToBytes() const {
    std::string Out(StyleMagic);
    Out += '\n';
    const TArtSettings& B = F->Base;
    for (const TSettingRow& Row : SettingRows()) {
        PutLine(Out, Row.Name, FieldText(Row.Field.Get(B)));
        if (Row.Memory) PutLine(Out, std::string(Row.Name) + std::string(MemorySuffix), FieldText(Row.Memory.Get(B)));
    }
    for (const TState::TEntry& E : F->Entries) PutLine(Out, "set " + E.Name, E.Value);
    return Out;
}

TStyle TStyle::FromBytes(std::string_view Bytes) {
    if (!Bytes.starts_with(StyleMagic) || Bytes.size() == StyleMagic.size() || Bytes[StyleMagic.size()] != '\n')
        NotAStyle();
    TStyle Style;
    TState& State = *Style.F;
    size_t Fields = 0, AllFields = 0;
    for (const TSettingRow& Row : SettingRows()) AllFields += Row.Memory ? 2 : 1;
    std::vector<std::pair<std::string, std::string>> Sets;
    for (size_t At = StyleMagic.size() + 1; At < Bytes.size();) {
        const size_t End = Bytes.find('\n', At);
        if (End == std::string_view::npos) NotAStyle();
        const std::string_view Line = Bytes.substr(At, End - At);
        At = End + 1;
        const size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos) NotAStyle();
        std::string_view Key = Line.substr(0, Equals);
        const std::string Value = Unescape(Line.substr(Equals + 1));
        if (Key.starts_with("set ")) {
            Sets.emplace_back(Key.substr(4), Value);
            continue;
        }
        const bool Memory = Key.ends_with(MemorySuffix);
        if (Memory) Key.remove_suffix(MemorySuffix.size());
        const TSettingRow* Row = FindSetting(Key);
        const TSettingField* Field = Row ? (Memory ? &Row->Memory : &Row->Field) : nullptr;
        if (!Field || !*Field) NotAStyle();
        Field->Set(State.Base, FieldValue(Field->Get(State.Base), Value));
        ++Fields;
    }
    if (Fields != AllFields) NotAStyle();
    State.Resolve();
    for (const auto& [Name, Value] : Sets) Style.Set(Name, &Value);
    return Style;
}

// --- Renders.
//
// The render call makes a label for each image, and a label spends most of
// its time making and clearing its buffers. So a thread here keeps the
// labels it drew on for its next renders, and draws on them as the render
// call draws. A label draws the same bytes whatever it drew before (it keeps
// only what the next render would make again: buffers, and masks under a key
// of all they depend on), so its image is the render call's. Not quite for
// noise and spray: a kept label may render more than once before it shows
// (to fit a new text), each time drawing random numbers; a look with either
// goes to the render call, as does a textured one, whose picture is then read
// afresh.

namespace {

bool KeepsLabels(const TArtSettings& S) {
    return !(S.Texture && !S.TextureFile.empty()) && S.Noise == 0 && S.Spray == 0;
}

// An image that holds the label it was drawn on, its pixels still in the
// label's buffer; GiveBack moves them out and hands the label over, or gives
// nothing when the label has gone back already.
class TBorrower {
public:
    virtual std::unique_ptr<THeadlessArt> GiveBack() = 0;

protected:
    ~TBorrower() = default;
};

// The labels a thread keeps, a few per canvas and none of the large ones. An
// opaque image keeps its label while it lives, its pixels not copied out
// (lent): a render that finds no free label takes a lent one back from its
// image, which copies its pixels then. So a loop that frees each image
// before the next render copies none, and one that keeps them all copies
// each once, as it would have anyway.
class TLabelShelf {
public:
    static constexpr int64_t MaxKeptPixels = int64_t(4) << 20;

    std::unique_ptr<THeadlessArt> Take(const TCanvasSize& Canvas) {
        for (auto E = FKept.begin(); E != FKept.end(); ++E)
            if (SameCanvas(E->Canvas, Canvas)) {
                std::unique_ptr<THeadlessArt> Art = std::move(E->Art);
                FKept.erase(E);
                return Art;
            }
        for (size_t I = 0; I < FLent.size();) {
            const std::shared_ptr<TBorrower> Borrower = FLent[I].Borrower.lock();
            if (!Borrower || SameCanvas(FLent[I].Canvas, Canvas)) {
                FLent.erase(FLent.begin() + ptrdiff_t(I));
                if (Borrower)
                    if (std::unique_ptr<THeadlessArt> Art = Borrower->GiveBack()) return Art;
                continue;
            }
            ++I;
        }
        return std::make_unique<THeadlessArt>(Canvas);
    }

    void Keep(const TCanvasSize& Canvas, std::unique_ptr<THeadlessArt> Art) {
        TArtLabel& Label = Art->Label();
        if (int64_t(Label.Width()) * Label.Height() > MaxKeptPixels) return;
        if (FKept.size() == MaxKept) FKept.erase(FKept.begin());
        FKept.push_back({Canvas, std::move(Art)});
    }

    void Lend(const TCanvasSize& Canvas, std::weak_ptr<TBorrower> Borrower) {
        FLent.push_back({Canvas, std::move(Borrower)});
        if (FLent.size() <= MaxKept) return;
        const std::shared_ptr<TBorrower> Oldest = FLent.front().Borrower.lock();
        FLent.erase(FLent.begin());
        if (Oldest)
            if (std::unique_ptr<THeadlessArt> Art = Oldest->GiveBack()) Keep(Canvas, std::move(Art));
    }

private:
    static constexpr size_t MaxKept = 4;
    struct TKept {
        TCanvasSize Canvas;
        std::unique_ptr<THeadlessArt> Art;
    };
    struct TLent {
        TCanvasSize Canvas;
        std::weak_ptr<TBorrower> Borrower;
    };
    std::vector<TKept> FKept;  // the most recent last
    std::vector<TLent> FLent;  // the oldest first
};
thread_local TLabelShelf Shelf;

// The pixel blocks of opaque images, one kept per thread when an image is
// freed, for the thread's next render: a block freed to the system comes
// back as fresh pages, which cost a render of the preview's size more than
// the copy that fills them.
class TBlockStore {
public:
    struct TBlock {
        std::unique_ptr<uint8_t[]> Data;
        size_t Size = 0;
    };
    TBlock Take(size_t Size) {
        if (FKept.Data && FKept.Size >= Size && FKept.Size / 2 <= Size) return std::exchange(FKept, {});
        return {std::make_unique_for_overwrite<uint8_t[]>(Size), Size};
    }
    void Give(TBlock Block) {
        constexpr size_t MaxKept = size_t(16) << 20;
        if (Block.Size <= MaxKept && (!FKept.Data || FKept.Size < Block.Size)) FKept = std::move(Block);
    }

private:
    TBlock FKept;
};
thread_local TBlockStore Blocks;

// One row of B, G, R pixels as R, G, B, A: four pixels at a time by one byte
// shuffle, the last few one by one. Compiled twice: for SSSE3, where the
// shuffle is one instruction, and for the baseline; RowToRgba picks one when
// first called (not through an ifunc, which runs before a sanitizer's
// run-time is there).
__attribute__((always_inline)) inline void RowToRgbaLoop(const uint8_t* From, uint8_t* To, int32_t Count) {
    using TBytes = uint8_t __attribute__((vector_size(16)));
    constexpr TBytes Alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    constexpr TBytes Colour = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    int32_t X = 0;
    for (; X + 6 <= Count; X += 4) {  // a load takes 16 bytes: 5 1/3 pixels
        TBytes Pixels;
        std::memcpy(&Pixels, From + 3 * X, 16);
#ifdef __clang__
        const TBytes Shuffled =
            __builtin_shufflevector(Pixels, Pixels, 2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0);
#else
        constexpr TBytes Order = {2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0};
        const TBytes Shuffled = __builtin_shuffle(Pixels, Order);
#endif
        const TBytes Out = (Shuffled & Colour) | Alpha;
        std::memcpy(To + 4 * X, &Out, 16);
    }
    for (; X < Count; ++X) {
        To[4 * X] = From[3 * X + 2];
        To[4 * X + 1] = From[3 * X + 1];
        To[4 * X + 2] = From[3 * X];
        To[4 * X + 3] = 255;
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) void RowToRgbaSsse3(const uint8_t* From, uint8_t* To, int32_t Count) {
    RowToRgbaLoop(From, To, Count);
}
#endif
void RowToRgbaBaseline(const uint8_t* From, uint8_t* To, int32_t Count) { RowToRgbaLoop(From, To, Count); }

void RowToRgba(const uint8_t* From, uint8_t* To, int32_t Count) {
#if defined(__x86_64__) || defined(__i386__)
    static void (*const Convert)(const uint8_t*, uint8_t*, int32_t) =
        __builtin_cpu_supports("ssse3") ? &RowToRgbaSsse3 : &RowToRgbaBaseline;
#else
    static void (*const Convert)(const uint8_t*, uint8_t*, int32_t) = &RowToRgbaBaseline;
#endif
    Convert(From, To, Count);
}

// What an opaque label shows, as the render call captures it (CaptureLabel):
// the buffer as painted, black where it does not reach; B, G, R rows
// without padding.
TBlockStore::TBlock CaptureOpaque(const TArtLabel& Label, int32_t Width, int32_t Height) {
    const size_t RowBytes = size_t(Width) * 3;
    TBlockStore::TBlock Out = Blocks.Take(RowBytes * size_t(Height));
    const TBitmap& Buffer = Label.Buffer();
    const int32_t Rows = Buffer.PixelFormat() == TPixelFormat::pf24bit ? std::min(Height, Buffer.Height()) : 0;
    const size_t Copied = size_t(std::min(Width, Buffer.Width())) * 3;
    for (int32_t Y = 0; Y < Height; ++Y) {
        uint8_t* To = Out.Data.get() + size_t(Y) * RowBytes;
        const size_t Done = Y < Rows ? Copied : 0;
        if (Done) std::memcpy(To, Buffer.ScanLine(Y), Done);
        std::memset(To + Done, 0, RowBytes - Done);
    }
    return Out;
}

TRenderOptions RenderOptionsOf(const TImageOptions& O, bool Alpha) {
    return {O.Canvas, O.Align, O.Seed, Alpha, O.Export.Matte};
}

}  // namespace

struct TImage::TState final : TBorrower {
    TArtSettings Settings;  // the style's, with the text drawn
    TImageOptions Options;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Transparent = false;         // the art has no background
    std::optional<TRgbaImage> Alpha;  // a transparent image's pixels
    // An opaque image's: in the label it was drawn on while it holds it, in
    // the render call's bitmap, or as B, G, R rows of its own; as R, G, B, A
    // made from them when they are first asked for (an image that is only
    // encoded never needs them).
    mutable std::mutex Lock;
    std::unique_ptr<THeadlessArt> Lent;
    std::unique_ptr<TBitmap> Bitmap;
    TBlockStore::TBlock Bgr;
    TBlockStore::TBlock Rgba;
    std::vector<std::string> Warnings;
    std::vector<TWarningKind> Kinds;

    ~TState() {
        if (Lent) Shelf.Keep(Options.Canvas, std::move(Lent));
        if (Rgba.Data) Blocks.Give(std::move(Rgba));
        if (Bgr.Data) Blocks.Give(std::move(Bgr));
    }

    std::unique_ptr<THeadlessArt> GiveBack() override {
        const std::lock_guard<std::mutex> Hold(Lock);
        if (Lent) Bgr = CaptureOpaque(Lent->Label(), Width, Height);
        return std::move(Lent);
    }

    // Row Y of an opaque image, B, G, R; with Lock held.
    const uint8_t* BgrRow(int32_t Y) const {
        if (Lent) return Lent->Label().Buffer().ScanLine(Y);
        if (Bitmap) return Bitmap->ScanLine(Y);
        return Bgr.Data.get() + size_t(Y) * size_t(Width) * 3;
    }

    const uint8_t* Pixels() {
        if (Alpha) return Alpha->Pixels.data();
        const std::lock_guard<std::mutex> Hold(Lock);
        if (!Rgba.Data) {
            TBlockStore::TBlock Out = Blocks.Take(size_t(Width) * size_t(Height) * 4);
            for (int32_t Y = 0; Y < Height; ++Y)
                RowToRgba(BgrRow(Y), Out.Data.get() + size_t(Y) * size_t(Width) * 4, Width);
            Rgba = std::move(Out);
        }
        return Rgba.Data.get();
    }

    // Writes the image in Format to Name, or into Stream when one is given,
    // as kalvero-render writes the render call's image.
    void Write(const std::string& Name, TExportFormat Format, std::FILE* Stream) const {
        TImageWriteOptions Writer = Options.Export.Writer;
        Writer.Stream = Stream;
        if (Alpha && !ExportKeepsAlpha(Format)) {
            // What shows behind the text is drawn with it: the art once more,
            // over the matte.
            const TSeedScope Seed;
            WriteRenderedImage(RenderArt(Settings, RenderOptionsOf(Options, false)), Name, Format, Writer);
            return;
        }
        try {
            if (Alpha) return ExportImage(*Alpha, Name, Format, Writer);
            TBitmap Copy;
            const TBitmap* Pixels = Bitmap.get();
            if (!Pixels) {
                Copy.SetSize(Width, Height);
                const std::lock_guard<std::mutex> Hold(Lock);
                for (int32_t Y = 0; Y < Height; ++Y) std::memcpy(Copy.ScanLine(Y), BgrRow(Y), size_t(Width) * 3);
                Pixels = &Copy;
            }
            ExportImage(*Pixels, Name, Format, Transparent, Writer);
        } catch (const std::bad_alloc&) {
            throw Exception(OutOfMemoryMessage(Width, Height));
        }
    }
};

TImage::TImage(std::shared_ptr<TState> State) : F(std::move(State)) {}
TImage::~TImage() = default;
int32_t TImage::Width() const { return F->Width; }
int32_t TImage::Height() const { return F->Height; }
const uint8_t* TImage::Pixels() const { return F->Pixels(); }  // made once, under the image's lock
bool TImage::Transparent() const { return F->Transparent; }
const std::vector<std::string>& TImage::Warnings() const { return F->Warnings; }
const std::vector<TWarningKind>& TImage::WarningKinds() const { return F->Kinds; }

TMallocBytes TImage::Encode(const std::string& Format) const {
    const TExportFormat Wanted = FormatByName(Format);
    TMemoryStream Memory;
    F->Write("the image", Wanted, Memory.Stream());
    TMallocBytes Bytes;
    Bytes.Size = Memory.Finish().size();
    Bytes.Data.reset(Memory.Release());
    return Bytes;
}

void TImage::Save(const std::string& Path) const {
    const auto Format = ExportFormatFromFileName(Path);
    if (!Format) throw ERefused(Path + ": the file name must end in .jpg, .jpeg, .gif, .bmp, .png, .webp or .avif");
    F->Write(Path, *Format, nullptr);
}

std::unique_ptr<TImage> Render(const TStyle& Style, const char* Text) {
    const TStyle::TState& S = Style.State();
    auto State = std::make_shared<TImage::TState>();
    State->Settings = S.Settings;
    if (Text) State->Settings.Text = Text;
    State->Options = S.Image;
    CheckTextLength(State->Settings.Text);
    const TSeedScope Seed;
    // Pixels with alpha where the art is transparent, as for a PNG.
    const TRenderOptions Options = RenderOptionsOf(S.Image, true);
    bool Lend = false;
    if (!KeepsLabels(State->Settings)) {
        TRenderResult Result = RenderArt(State->Settings, Options);
        State->Warnings = std::move(Result.Warnings);
        State->Kinds.assign(State->Warnings.size(), TWarningKind::wkFont);
        if (!Result.Cut.empty()) State->Kinds.back() = TWarningKind::wkCut;
        State->Width = Result.Width();
        State->Height = Result.Height();
        State->Transparent = Result.Transparent;
        State->Alpha = std::move(Result.Rgba);
        State->Bitmap = std::move(Result.Bitmap);
    } else {
        // As the render call draws, on a kept label.
        std::unique_ptr<THeadlessArt> Art = Shelf.Take(Options.Canvas);
        RandSeed() = Options.Seed;
        TArtLabel& Label = Art->Label();
        Label.Effect().SetAlignment(Options.Align);
        Art->Apply(State->Settings);
        State->Warnings = Art->FontWarnings();
        State->Kinds.assign(State->Warnings.size(), TWarningKind::wkFont);
        if (std::string Cut = Art->CutWarning(); !Cut.empty()) {
            State->Warnings.push_back(std::move(Cut));
            State->Kinds.push_back(TWarningKind::wkCut);
        }
        State->Width = Label.Width();
        State->Height = Label.Height();
        State->Transparent = Label.Effect().Transparent();
        // An opaque image keeps the label it was drawn on when its buffer
        // holds every pixel.
        const TBitmap& Buffer = Label.Buffer();
        Lend = !State->Transparent && Buffer.PixelFormat() == TPixelFormat::pf24bit && Buffer.Width() >= State->Width &&
               Buffer.Height() >= State->Height && int64_t(State->Width) * State->Height <= TLabelShelf::MaxKeptPixels;
        try {
            if (State->Transparent) {
                State->Alpha = CaptureLabelWithAlpha(Label);
            } else if (!Lend) {
                State->Bgr = CaptureOpaque(Label, State->Width, State->Height);
            }
        } catch (const std::bad_alloc&) {
            throw Exception(OutOfMemoryMessage(State->Width, State->Height));
        }
        if (Lend) {
            State->Lent = std::move(Art);
        } else {
            Shelf.Keep(Options.Canvas, std::move(Art));
        }
    }
    if (Lend) Shelf.Lend(Options.Canvas, State);
    return std::make_unique<TImage>(std::move(State));
}

}  // namespace kalvero::lib
