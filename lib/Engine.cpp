// The library's adapter to core/: a style is kalvero-render's command line
// for one image, kept as the options set on it, and a render is what
// kalvero-render does for one image (core/Batch.cpp), with the pixels kept
// instead of a file written.
//
// A style holds its base (the start-up settings, or a document loaded into
// them) and the options in the order they were set, each parsed once by the
// command line's own parser. Its settings are worked out again at every set,
// the group switches before the values as on the command line, so that
// "shadow-color" then "shadow" gives what --shadow-color X --shadow gives.
#include "lib/Engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/RenderJob.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "platform/Version.h"
#include "render/ArtLabel.h"

namespace kalvero::lib {

namespace {

// The library's own refusals, told as the command line tells a bad option.
class ERefused : public EUsage {
public:
    using EUsage::EUsage;
};

using enum TOptionKind;

const std::vector<TOptionInfo> OptionTable = {
    {"text", okText},           {"font", okText},           {"size", okNumber},
    {"bold", okSwitch},         {"italic", okSwitch},       {"underline", okSwitch},
    {"strikeout", okSwitch},    {"color", okColor},         {"background", okColor},
    {"transparent", okSwitch},  {"alpha", okNumber},        {"blur", okNumber},
    {"angle", okNumber},        {"noise", okNumber},        {"spray", okNumber},
    {"seed", okNumber},         {"outline", okSwitch},      {"horz-mirror", okSwitch},
    {"vert-mirror", okSwitch},  {"gradient", okText},       {"start-color", okColor},
    {"end-color", okColor},     {"texture", okText},        {"texture-mode", okText},
    {"shadow", okSwitch},       {"shadow-color", okColor},  {"shadow-blur", okNumber},
    {"shadow-alpha", okNumber}, {"offset-x", okNumber},     {"offset-y", okNumber},
    {"stroke", okNumber},       {"stroke-color", okColor},  {"stroke-position", okText},
    {"glow", okNumber},         {"glow-color", okColor},    {"glow-alpha", okNumber},
    {"shadow-radius", okNumber}, {"letter-spacing", okNumber}, {"quality", okNumber},
    {"png-compression", okNumber}, {"matte", okColor},      {"align", okText},
    {"padding", okNumber},      {"width", okNumber},        {"height", okNumber},
};

// The words of the lists, in the order of their indexes (as the command line
// takes them).
const char* const GradientWords[] = {"left-to-right", "right-to-left",        "top-to-bottom",
                                     "bottom-to-top", "center-to-left-right", "middle-to-top-bottom"};
const char* const TextureWords[] = {"normal", "tile", "stretched", "center"};
const char* const StrokePositionWords[] = {"outside", "center", "inside"};
const char* const AlignWords[] = {"left", "right", "center"};  // TAlignment's order

template <size_t N>
std::string Word(const char* const (&Words)[N], int32_t Index) {
    return Index >= 0 && size_t(Index) < N ? Words[Index] : "";
}

std::string ColorText(TColor Color) {
    const uint32_t C = ColorToRGB(Color);
    char Text[8];
    std::snprintf(Text, sizeof Text, "#%02X%02X%02X", GetRValue(C), GetGValue(C), GetBValue(C));
    return Text;
}

std::string Flag(bool On) { return On ? "1" : "0"; }

// The image's part of a job: size, alignment, seed and encoding.
struct TImageOptions {
    TCanvasSize Canvas;
    TAlignment Align = taCenter;
    uint32_t Seed = 0;
    TExportOptions Export;
};

bool SameImageOptions(const TImageOptions& A, const TImageOptions& B) {
    return A.Canvas.Width == B.Canvas.Width && A.Canvas.Height == B.Canvas.Height &&
           A.Canvas.Padding == B.Canvas.Padding && A.Align == B.Align && A.Seed == B.Seed &&
           A.Export.Writer.JpegQuality == B.Export.Writer.JpegQuality &&
           A.Export.Writer.PngCompression == B.Export.Writer.PngCompression && A.Export.Matte == B.Export.Matte;
}

TImageOptions ImageOptionsOf(const TJob& Job) { return {Job.Canvas, Job.Align, Job.Seed, Job.Export}; }

// The start-up settings, as kalvero-render has them without a document.
const TArtSettings& StartupBase() {
    static const TArtSettings Base = DocumentSettings(TJob{});
    return Base;
}

std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

TExportFormat FormatByName(const std::string& Name) {
    const std::string Key = Lower(Name);
    if (Key == "png") return TExportFormat::efPng;
    if (Key == "jpg" || Key == "jpeg") return TExportFormat::efJpeg;
    if (Key == "gif") return TExportFormat::efGif;
    if (Key == "bmp") return TExportFormat::efBmp;
    throw ERefused("--format: expected one of jpg, gif, bmp, png, got \"" + Name + "\"");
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
    explicit TSeedScope(uint32_t Seed) : FSaved(RandSeed()) { RandSeed() = Seed; }
    ~TSeedScope() { RandSeed() = FSaved; }
    TSeedScope(const TSeedScope&) = delete;
    TSeedScope& operator=(const TSeedScope&) = delete;

private:
    uint32_t FSaved;
};

bool SameCanvas(const TCanvasSize& A, const TCanvasSize& B) {
    return A.Width == B.Width && A.Height == B.Height && A.Padding == B.Padding;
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

// The labels a thread drew on, kept for its next renders: a label made for
// each render spends most of its time making and clearing its buffers. A
// label draws the same bytes whatever it drew before (it keeps only what the
// next render would make again: buffers, and masks under a key of all they
// depend on), so a render on a kept label is a render on a fresh one, as
// kalvero-render makes for each image. Not quite for noise and spray: a kept
// label may render more than once before it shows (to fit a new text), each
// time drawing random numbers, so a look with either gets a fresh label, as
// does a textured one, which reads its picture afresh; a large label is not
// kept.
//
// An opaque image keeps its label while it lives, its pixels not copied out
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

// The label kalvero-render draws one image on, drawn: the seed set, the
// alignment, the settings applied. Kept: whether it may go back on the shelf.
std::unique_ptr<THeadlessArt> DrawLabel(const TArtSettings& S, const TImageOptions& O, bool& Kept) {
    Kept = !(S.Texture && !S.TextureFile.empty()) && S.Noise == 0 && S.Spray == 0;
    auto Art = Kept ? Shelf.Take(O.Canvas) : std::make_unique<THeadlessArt>(O.Canvas);
    RandSeed() = O.Seed;
    Art->Label().Effect().SetAlignment(O.Align);
    Art->Apply(S);
    return Art;
}

}  // namespace

const char* Version() { return KALVERO_VERSION; }

const std::vector<TOptionInfo>& Options() { return OptionTable; }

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
    // Worked out from the two above.
    TArtSettings Settings = StartupBase();
    TImageOptions Image;

    // Settings and Image from Base and Entries; raises for a font file that
    // cannot be read, leaving the state as it was.
    void Resolve() {
        TJob Job;
        std::vector<TEdit> Edits;
        for (const TEntry& E : Entries) {
            if (E.Edits.empty()) {
                ApplyImageOption(Job, E.Name, E.Value);
            } else {
                Edits.insert(Edits.end(), E.Edits.begin(), E.Edits.end());
            }
        }
        TArtSettings S = ApplyEdits(Base, Edits);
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
    TState Next = *F;
    auto& Entries = Next.Entries;
    Entries.erase(std::remove_if(Entries.begin(), Entries.end(), [&](const auto& E) { return E.Name == Name; }),
                  Entries.end());
    if (!IsImageOption(Name)) RefuseName(Name);
    if (Value) {
        TJob Scratch;
        ApplyImageOption(Scratch, Name, *Value);
        Entries.push_back({Name, *Value, std::move(Scratch.Edits)});
    }
    Next.Resolve();
    *F = std::move(Next);
}

std::string TStyle::Get(const std::string& Name) const {
    const TArtSettings& S = F->Settings;
    const TArtExtraSettings& X = S.Extra;
    const TImageOptions& I = F->Image;
    struct TGetter {
        const char* Name;
        std::string (*Get)(const TArtSettings&, const TArtExtraSettings&, const TImageOptions&);
    };
    using S_ = const TArtSettings&;
    using X_ = const TArtExtraSettings&;
    using I_ = const TImageOptions&;
    static const TGetter Getters[] = {
        {"text", [](S_ S, X_, I_) { return S.Text; }},
        {"font", [](S_ S, X_, I_) { return S.FontName; }},
        {"size", [](S_ S, X_, I_) { return std::to_string(S.Size); }},
        {"bold", [](S_ S, X_, I_) { return Flag(S.Bold); }},
        {"italic", [](S_ S, X_, I_) { return Flag(S.Italic); }},
        {"underline", [](S_ S, X_, I_) { return Flag(S.Underline); }},
        {"strikeout", [](S_ S, X_, I_) { return Flag(S.StrikeOut); }},
        {"color", [](S_ S, X_, I_) { return ColorText(S.TextColor); }},
        {"background", [](S_ S, X_, I_) { return ColorText(S.BackgroundColor); }},
        {"transparent", [](S_ S, X_, I_) { return Flag(S.Transparent); }},
        {"alpha", [](S_ S, X_, I_) { return std::to_string(S.Alpha); }},
        {"blur", [](S_ S, X_, I_) { return std::to_string(S.Blur); }},
        {"angle", [](S_ S, X_, I_) { return std::to_string(S.Angle); }},
        {"noise", [](S_ S, X_, I_) { return std::to_string(S.Noise); }},
        {"spray", [](S_ S, X_, I_) { return std::to_string(S.Spray); }},
        {"seed", [](S_, X_, I_ I) { return std::to_string(I.Seed); }},
        {"outline", [](S_ S, X_, I_) { return Flag(S.Outline); }},
        {"horz-mirror", [](S_ S, X_, I_) { return Flag(S.HorzMirror); }},
        {"vert-mirror", [](S_ S, X_, I_) { return Flag(S.VertMirror); }},
        {"gradient", [](S_ S, X_, I_) { return S.Gradual ? Word(GradientWords, S.GradualLayout) : ""; }},
        {"start-color", [](S_ S, X_, I_) { return ColorText(S.StartColor); }},
        {"end-color", [](S_ S, X_, I_) { return ColorText(S.EndColor); }},
        {"texture", [](S_ S, X_, I_) { return S.Texture ? S.TextureFile : ""; }},
        {"texture-mode", [](S_ S, X_, I_) { return Word(TextureWords, S.TextureStyle); }},
        {"shadow", [](S_ S, X_, I_) { return Flag(S.Shadow); }},
        {"shadow-color", [](S_ S, X_, I_) { return ColorText(S.ShadowColor); }},
        {"shadow-blur", [](S_ S, X_, I_) { return std::to_string(S.ShadowBlur); }},
        {"shadow-alpha", [](S_ S, X_, I_) { return std::to_string(S.ShadowAlpha); }},
        {"offset-x", [](S_ S, X_, I_) { return std::to_string(S.OffsetX); }},
        {"offset-y", [](S_ S, X_, I_) { return std::to_string(S.OffsetY); }},
        {"stroke", [](S_, X_ X, I_) { return std::to_string(X.StrokeWidth); }},
        {"stroke-color", [](S_, X_ X, I_) { return ColorText(X.StrokeColor); }},
        {"stroke-position", [](S_, X_ X, I_) { return Word(StrokePositionWords, X.StrokePosition); }},
        {"glow", [](S_, X_ X, I_) { return std::to_string(X.GlowRadius); }},
        {"glow-color", [](S_, X_ X, I_) { return ColorText(X.GlowColor); }},
        {"glow-alpha", [](S_, X_ X, I_) { return std::to_string(X.GlowAlpha); }},
        {"shadow-radius", [](S_, X_ X, I_) { return std::to_string(X.ShadowRadius); }},
        {"letter-spacing", [](S_, X_ X, I_) { return std::to_string(X.LetterSpacing); }},
        {"quality", [](S_, X_, I_ I) { return std::to_string(I.Export.Writer.JpegQuality); }},
        {"png-compression",
         [](S_, X_, I_ I) {
             const int32_t Level = I.Export.Writer.PngCompression;
             return Level == FastPngCompression ? std::string() : std::to_string(Level);
         }},
        {"matte", [](S_, X_, I_ I) { return ColorText(I.Export.Matte); }},
        {"align", [](S_, X_, I_ I) { return Word(AlignWords, I.Align); }},
        {"padding", [](S_, X_, I_ I) { return std::to_string(I.Canvas.Padding); }},
        {"width", [](S_, X_, I_ I) { return I.Canvas.Width ? std::to_string(*I.Canvas.Width) : ""; }},
        {"height", [](S_, X_, I_ I) { return I.Canvas.Height ? std::to_string(*I.Canvas.Height) : ""; }},
    };
    for (const TGetter& G : Getters)
        if (Name == G.Name) return G.Get(S, X, I);
    RefuseName(Name);
}

void TStyle::Load(const std::string& Path) {
    TJob Job;
    Job.Document = Path;
    TState Next = *F;
    Next.Base = DocumentSettings(Job);
    // The image's options stay; the settings are the document's.
    std::erase_if(Next.Entries, [](const TState::TEntry& E) { return !E.Edits.empty(); });
    Next.Resolve();
    *F = std::move(Next);
}

void TStyle::Save(const std::string& Path) const { SaveArtDocument(Path, F->Settings); }

bool TStyle::operator==(const TStyle& Other) const {
    return F->Settings == Other.F->Settings && SameImageOptions(F->Image, Other.F->Image);
}

// --- A style as bytes: its base, every field of the settings, and the options
// set on it, one "key=value" line each, with backslash escapes for line breaks
// and backslashes. The options are parsed again where the style is rebuilt.

namespace {

constexpr std::string_view StyleMagic = "kalvero-style 1";

const struct {
    const char* Key;
    std::string TArtSettings::*Field;
} StringFields[] = {{"Text", &TArtSettings::Text}, {"FontName", &TArtSettings::FontName},
                    {"TextureFile", &TArtSettings::TextureFile}};

const struct {
    const char* Key;
    bool TArtSettings::*Field;
} BoolFields[] = {
    {"Bold", &TArtSettings::Bold},         {"Italic", &TArtSettings::Italic},
    {"StrikeOut", &TArtSettings::StrikeOut}, {"Underline", &TArtSettings::Underline},
    {"VertMirror", &TArtSettings::VertMirror}, {"HorzMirror", &TArtSettings::HorzMirror},
    {"Outline", &TArtSettings::Outline},   {"Texture", &TArtSettings::Texture},
    {"Transparent", &TArtSettings::Transparent}, {"Gradual", &TArtSettings::Gradual},
    {"Shadow", &TArtSettings::Shadow},
};

const struct {
    const char* Key;
    int32_t TArtSettings::*Field;
} IntFields[] = {
    {"Size", &TArtSettings::Size},
    {"Blur", &TArtSettings::Blur},
    {"Alpha", &TArtSettings::Alpha},
    {"Angle", &TArtSettings::Angle},
    {"Noise", &TArtSettings::Noise},
    {"Spray", &TArtSettings::Spray},
    {"TextureStyle", &TArtSettings::TextureStyle},
    {"TextColor", &TArtSettings::TextColor},
    {"BackgroundColor", &TArtSettings::BackgroundColor},
    {"StartColor", &TArtSettings::StartColor},
    {"EndColor", &TArtSettings::EndColor},
    {"GradualLayout", &TArtSettings::GradualLayout},
    {"ShadowColor", &TArtSettings::ShadowColor},
    {"ShadowBlur", &TArtSettings::ShadowBlur},
    {"ShadowAlpha", &TArtSettings::ShadowAlpha},
    {"OffsetX", &TArtSettings::OffsetX},
    {"OffsetY", &TArtSettings::OffsetY},
    {"BackgroundColorTag", &TArtSettings::BackgroundColorTag},
    {"StartColorTag", &TArtSettings::StartColorTag},
    {"EndColorTag", &TArtSettings::EndColorTag},
    {"ShadowColorTag", &TArtSettings::ShadowColorTag},
};

const struct {
    const char* Key;
    int32_t TArtExtraSettings::*Field;
} ExtraFields[] = {
    {"StrokeWidth", &TArtExtraSettings::StrokeWidth}, {"StrokeColor", &TArtExtraSettings::StrokeColor},
    {"StrokePosition", &TArtExtraSettings::StrokePosition}, {"GlowRadius", &TArtExtraSettings::GlowRadius},
    {"GlowColor", &TArtExtraSettings::GlowColor},     {"GlowAlpha", &TArtExtraSettings::GlowAlpha},
    {"ShadowRadius", &TArtExtraSettings::ShadowRadius}, {"LetterSpacing", &TArtExtraSettings::LetterSpacing},
};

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

int32_t ParseField(const std::string& Value) {
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(Value.c_str(), &End, 10);
    if (Value.empty() || errno || *End || V < INT32_MIN || V > INT32_MAX) NotAStyle();
    return int32_t(V);
}

}  // namespace

std::string TStyle::ToBytes() const {
    std::string Out(StyleMagic);
    Out += '\n';
    const TArtSettings& B = F->Base;
    for (const auto& S : StringFields) PutLine(Out, S.Key, B.*S.Field);
    for (const auto& S : BoolFields) PutLine(Out, S.Key, B.*S.Field ? "1" : "0");
    for (const auto& S : IntFields) PutLine(Out, S.Key, std::to_string(B.*S.Field));
    for (const auto& S : ExtraFields) PutLine(Out, S.Key, std::to_string(B.Extra.*S.Field));
    for (const TState::TEntry& E : F->Entries) PutLine(Out, "set " + E.Name, E.Value);
    return Out;
}

TStyle TStyle::FromBytes(std::string_view Bytes) {
    if (!Bytes.starts_with(StyleMagic) || Bytes.size() == StyleMagic.size() || Bytes[StyleMagic.size()] != '\n')
        NotAStyle();
    TStyle Style;
    TState& State = *Style.F;
    size_t Fields = 0;
    const size_t AllFields = std::size(StringFields) + std::size(BoolFields) + std::size(IntFields) +
                             std::size(ExtraFields);
    std::vector<std::pair<std::string, std::string>> Sets;
    for (size_t At = StyleMagic.size() + 1; At < Bytes.size();) {
        const size_t End = Bytes.find('\n', At);
        if (End == std::string_view::npos) NotAStyle();
        const std::string_view Line = Bytes.substr(At, End - At);
        At = End + 1;
        const size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos) NotAStyle();
        const std::string Key(Line.substr(0, Equals));
        const std::string Value = Unescape(Line.substr(Equals + 1));
        if (Key.starts_with("set ")) {
            Sets.emplace_back(Key.substr(4), Value);
            continue;
        }
        const size_t Before = Fields;
        for (const auto& S : StringFields)
            if (Key == S.Key) State.Base.*S.Field = Value, ++Fields;
        for (const auto& S : BoolFields)
            if (Key == S.Key) State.Base.*S.Field = ParseField(Value) != 0, ++Fields;
        for (const auto& S : IntFields)
            if (Key == S.Key) State.Base.*S.Field = ParseField(Value), ++Fields;
        for (const auto& S : ExtraFields)
            if (Key == S.Key) State.Base.Extra.*S.Field = ParseField(Value), ++Fields;
        if (Fields == Before) NotAStyle();
    }
    if (Fields != AllFields) NotAStyle();
    State.Resolve();
    for (const auto& [Name, Value] : Sets) Style.Set(Name, &Value);
    return Style;
}

// --- Images.

namespace {

// The pixel blocks of opaque images, one kept per thread when an image is
// freed, for the thread's next render: a block freed to the system comes
// back as fresh pages, which cost a render of the preview's size more than
// the conversion that fills them.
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

}  // namespace

namespace {

// One row of B, G, R pixels as R, G, B, A: four pixels at a time by one byte
// shuffle (one instruction where the machine has SSSE3 or better), the last
// few one by one.
__attribute__((target_clones("avx2", "ssse3", "default"))) void RowToRgba(const uint8_t* From, uint8_t* To,
                                                                       int32_t Count) {
    using TBytes = uint8_t __attribute__((vector_size(16)));
    constexpr TBytes Order = {2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0};
    constexpr TBytes Alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    constexpr TBytes Colour = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    int32_t X = 0;
    for (; X + 6 <= Count; X += 4) {  // a load takes 16 bytes: 5 1/3 pixels
        TBytes Pixels;
        std::memcpy(&Pixels, From + 3 * X, 16);
        const TBytes Out = (__builtin_shuffle(Pixels, Order) & Colour) | Alpha;
        std::memcpy(To + 4 * X, &Out, 16);
    }
    for (; X < Count; ++X) {
        To[4 * X] = From[3 * X + 2];
        To[4 * X + 1] = From[3 * X + 1];
        To[4 * X + 2] = From[3 * X];
        To[4 * X + 3] = 255;
    }
}

// What an opaque label shows, as CaptureLabel takes it: the buffer as
// painted, black where it does not reach; B, G, R rows without padding.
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

}  // namespace

struct TImage::TState final : TBorrower {
    TArtSettings Settings;  // the style's, with the text drawn
    TImageOptions Options;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Transparent = false;  // the label's, as the export sees it
    TRgbaImage Alpha;          // a transparent image's pixels
    // An opaque image's: in the label it was drawn on while it holds it,
    // else as B, G, R rows of its own; as R, G, B, A made from them when they
    // are first asked for (an image that is only encoded never needs them).
    mutable std::mutex Lock;
    std::unique_ptr<THeadlessArt> Lent;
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
        return Lent ? Lent->Label().Buffer().ScanLine(Y) : Bgr.Data.get() + size_t(Y) * size_t(Width) * 3;
    }

    const uint8_t* Pixels() {
        if (Transparent) return Alpha.Pixels.data();
        const std::lock_guard<std::mutex> Hold(Lock);
        if (!Rgba.Data) {
            TBlockStore::TBlock Out = Blocks.Take(size_t(Width) * size_t(Height) * 4);
            for (int32_t Y = 0; Y < Height; ++Y)
                RowToRgba(BgrRow(Y), Out.Data.get() + size_t(Y) * size_t(Width) * 4, Width);
            Rgba = std::move(Out);
        }
        return Rgba.Data.get();
    }

    // Writes the image in Format to Name, or into Stream when one is given.
    void Write(const std::string& Name, TExportFormat Format, std::FILE* Stream) const {
        TExportOptions Export = Options.Export;
        Export.Writer.Stream = Stream;
        if (Transparent && Format != TExportFormat::efPng) {
            // What shows behind the text is drawn with it: the label once more.
            const TSeedScope Seed(Options.Seed);
            bool Kept = false;
            std::unique_ptr<THeadlessArt> Art = DrawLabel(Settings, Options, Kept);
            Art->Export(Name, Format, Export);
            if (Kept) Shelf.Keep(Options.Canvas, std::move(Art));
            return;
        }
        try {
            if (Transparent) return SaveAsPng(Alpha, Name, Export.Writer);
            TBitmap Bitmap(Width, Height);
            {
                const std::lock_guard<std::mutex> Hold(Lock);
                for (int32_t Y = 0; Y < Height; ++Y) std::memcpy(Bitmap.ScanLine(Y), BgrRow(Y), size_t(Width) * 3);
            }
            ExportImage(Bitmap, Name, Format, false, Export.Writer);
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
    char* Buffer = nullptr;
    size_t Size = 0;
    std::FILE* Memory = open_memstream(&Buffer, &Size);
    if (!Memory) throw std::bad_alloc();
    struct TClose {
        std::FILE*& Memory;
        char*& Buffer;
        ~TClose() {
            if (Memory) std::fclose(Memory);
            std::free(Buffer);
        }
    } Close{Memory, Buffer};
    F->Write("the image", Wanted, Memory);
    std::FILE* Done = Memory;
    Memory = nullptr;
    if (std::fclose(Done) != 0) throw std::bad_alloc();
    TMallocBytes Bytes;
    Bytes.Data.reset(reinterpret_cast<uint8_t*>(std::exchange(Buffer, nullptr)));
    Bytes.Size = Size;
    return Bytes;
}

void TImage::Save(const std::string& Path) const {
    const auto Format = ExportFormatFromFileName(Path);
    if (!Format) throw ERefused(Path + ": the file name must end in .jpg, .jpeg, .gif, .bmp or .png");
    F->Write(Path, *Format, nullptr);
}

std::unique_ptr<TImage> Render(const TStyle& Style, const char* Text) {
    const TStyle::TState& S = Style.State();
    auto State = std::make_unique<TImage::TState>();
    State->Settings = S.Settings;
    if (Text) State->Settings.Text = Text;
    // kalvero-render's bound on the text of one image, refused before it is
    // laid out.
    constexpr size_t MaxImageTextLength = 65536;
    const std::string& Drawn = State->Settings.Text;
    const auto Length =
        size_t(std::count_if(Drawn.begin(), Drawn.end(), [](char C) { return (uint8_t(C) & 0xC0) != 0x80; }));
    if (Length > MaxImageTextLength)
        throw Exception("the text has " + std::to_string(Length) + " characters; an image takes at most " +
                        std::to_string(MaxImageTextLength));
    State->Options = S.Image;
    const TSeedScope Seed(S.Image.Seed);
    bool Kept = false;
    std::unique_ptr<THeadlessArt> Art = DrawLabel(State->Settings, State->Options, Kept);
    // As kalvero-render tells them: what the fonts could not give, then a cut.
    State->Warnings = Art->FontWarnings();
    State->Kinds.assign(State->Warnings.size(), TWarningKind::wkFont);
    if (std::string Cut = Art->CutWarning(); !Cut.empty()) {
        State->Warnings.push_back(std::move(Cut));
        State->Kinds.push_back(TWarningKind::wkCut);
    }
    TArtLabel& Label = Art->Label();
    State->Width = Label.Width();
    State->Height = Label.Height();
    State->Transparent = Label.Effect().Transparent();
    // An opaque image keeps the label it was drawn on when its buffer holds
    // every pixel (see TLabelShelf).
    const TBitmap& Buffer = Label.Buffer();
    const bool Lend = Kept && !State->Transparent && Buffer.PixelFormat() == TPixelFormat::pf24bit &&
                      Buffer.Width() >= State->Width && Buffer.Height() >= State->Height &&
                      int64_t(State->Width) * State->Height <= TLabelShelf::MaxKeptPixels;
    try {
        if (State->Transparent) {
            State->Alpha = CaptureLabelWithAlpha(Label);
        } else if (!Lend) {
            State->Bgr = CaptureOpaque(Label, State->Width, State->Height);
        }
    } catch (const std::bad_alloc&) {
        throw Exception(OutOfMemoryMessage(Art->Label().Width(), Art->Label().Height()));
    }
    if (Lend) State->Lent = std::move(Art);
    if (Kept && Art) Shelf.Keep(S.Image.Canvas, std::move(Art));
    std::shared_ptr<TImage::TState> Shared = std::move(State);
    if (Lend) Shelf.Lend(S.Image.Canvas, Shared);
    return std::make_unique<TImage>(std::move(Shared));
}

}  // namespace kalvero::lib
