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

// The label kalvero-render draws one image on, drawn: the seed set, the
// alignment, the settings applied.
std::unique_ptr<THeadlessArt> DrawLabel(const TArtSettings& S, const TImageOptions& O) {
    auto Art = std::make_unique<THeadlessArt>(O.Canvas);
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

struct TImage::TState {
    TArtSettings Settings;  // the style's, with the text drawn
    TImageOptions Options;
    TRgbaImage Pixels;
    std::vector<std::string> Warnings;
    std::vector<TWarningKind> Kinds;

    // Writes the image in Format to Name, or into Stream when one is given.
    void Write(const std::string& Name, TExportFormat Format, std::FILE* Stream) const {
        TExportOptions Export = Options.Export;
        Export.Writer.Stream = Stream;
        if (Settings.Transparent && Format != TExportFormat::efPng) {
            // What shows behind the text is drawn with it: the label once more.
            const TSeedScope Seed(Options.Seed);
            DrawLabel(Settings, Options)->Export(Name, Format, Export);
            return;
        }
        try {
            if (Settings.Transparent) return SaveAsPng(Pixels, Name, Export.Writer);
            TBitmap Bitmap(Pixels.Width, Pixels.Height);
            const uint8_t* In = Pixels.Pixels.data();
            for (int32_t Y = 0; Y < Pixels.Height; ++Y) {
                uint8_t* Row = Bitmap.ScanLine(Y);
                for (int32_t X = 0; X < Pixels.Width; ++X, Row += 3, In += 4) {
                    Row[0] = In[2];
                    Row[1] = In[1];
                    Row[2] = In[0];
                }
            }
            ExportImage(Bitmap, Name, Format, false, Export.Writer);
        } catch (const std::bad_alloc&) {
            throw Exception(OutOfMemoryMessage(Pixels.Width, Pixels.Height));
        }
    }
};

TImage::TImage(std::unique_ptr<TState> State) : F(std::move(State)) {}
TImage::~TImage() = default;
int32_t TImage::Width() const { return F->Pixels.Width; }
int32_t TImage::Height() const { return F->Pixels.Height; }
const uint8_t* TImage::Pixels() const { return F->Pixels.Pixels.data(); }
bool TImage::Transparent() const { return F->Settings.Transparent; }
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
    const std::unique_ptr<THeadlessArt> Art = DrawLabel(State->Settings, State->Options);
    // As kalvero-render tells them: what the fonts could not give, then a cut.
    State->Warnings = Art->FontWarnings();
    State->Kinds.assign(State->Warnings.size(), TWarningKind::wkFont);
    if (std::string Cut = Art->CutWarning(); !Cut.empty()) {
        State->Warnings.push_back(std::move(Cut));
        State->Kinds.push_back(TWarningKind::wkCut);
    }
    try {
        State->Pixels = CaptureLabelWithAlpha(Art->Label());
    } catch (const std::bad_alloc&) {
        throw Exception(OutOfMemoryMessage(Art->Label().Width(), Art->Label().Height()));
    }
    return std::make_unique<TImage>(std::move(State));
}

}  // namespace kalvero::lib
