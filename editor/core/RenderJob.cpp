/*
 * Turns a command line into a job, a job into render settings, and a batch of text lines into
 * output names. Parsing checks numbers, colours and choices at once but leaves the settings alone:
 * it queues small functions in the job, which JobSettings later runs over the start-up settings or
 * a loaded document. Tables pair option names with setting fields, so a plain flag, number or
 * colour takes a new row and no new branch. For a batch, ReadLines supplies the lines,
 * BatchOutputNames makes a name per line, and GroupBySameFile finds the names that would land on
 * one file.
 */
#include "editor/core/RenderJob.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "platform/FileRead.h"
#include "platform/Font.h"

namespace kalvero {

// The ranges, defaults and choices below are plain text, not built from the limits and slug lists
// the parser uses, so a change to either has to be made here as well.
const char* const RenderUsage =
    "Usage: kalvero-render [DOCUMENT.art] [options] -o FILE\n"
    "       kalvero-render --list-fonts\n"
    "Renders art text (a line, or several) as an image; the format follows the\n"
    "output's extension: .jpg/.jpeg, .gif, .bmp or .png. Without a document the\n"
    "editor's start-up settings are the base; options change them. The image fits\n"
    "the text, with a border of --padding pixels on every side, unless --width\n"
    "and --height fix its size.\n"
    "\n"
    "Text and font:\n"
    "  --text TEXT             the text (default \"Kalvero\")\n"
    "  --text-file FILE        render every line of FILE (UTF-8), one image each,\n"
    "                          each fitted to its own line;\n"
    "                          -o is then a pattern with {n} (line number) and/or\n"
    "                          {text} (the line made safe for a file name)\n"
    "  --font FACE             font family (default Arial), or a font file\n"
    "                          (.ttf, .otf, .ttc) whose first face is used\n"
    "  --list-fonts            print the installed font families, one a line\n"
    "  --size PT               size in points, 1..200 (default 33)\n"
    "  --bold, --italic, --underline, --strikeout\n"
    "  --color RRGGBB          text colour, hexadecimal red, green, blue (000000)\n"
    "  --background RRGGBB     background colour (FFFFFF)\n"
    "  --transparent           no background: a GIF gets a transparent colour,\n"
    "                          a PNG real alpha; JPEG and BMP show the panel grey\n"
    "Effect:\n"
    "  --alpha N               opacity in percent, 0..100 (100)\n"
    "  --blur N                blur, 0..100 (0)\n"
    "  --angle N               rotation in degrees, -360..360 (0)\n"
    "  --noise N               colour noise, 0..255 (0)\n"
    "  --spray N               spray, 0..255 (0)\n"
    "  --outline, --horz-mirror, --vert-mirror\n"
    "  --gradient STYLE        gradient fill: left-to-right, right-to-left,\n"
    "                          top-to-bottom, bottom-to-top, center-to-left-right,\n"
    "                          middle-to-top-bottom (or 0..5)\n"
    "  --start-color RRGGBB    gradient colours (with --gradient)\n"
    "  --end-color RRGGBB\n"
    "  --texture FILE          picture fill\n"
    "  --texture-mode MODE     normal, tile, stretched or center (or 0..3)\n"
    "  --shadow                drop shadow, with:\n"
    "  --shadow-color RRGGBB   (333333)\n"
    "  --shadow-blur N         0..100 (80)\n"
    "  --shadow-alpha N        0..100 (70)\n"
    "  --offset-x N, --offset-y N   -20..20 (2)\n"
    "Every switch has a --no-... form, to turn off what a document turned on.\n"
    "Output:\n"
    "  -o, --output FILE       where to write the image\n"
    "  --align WHERE           left, center or right: the lines of a text of\n"
    "                          several lines, and the text in a given --width\n"
    "                          (center)\n"
    "  --padding N             pixels around the text where the image fits it,\n"
    "                          0..1000 (8)\n"
    "  --width W, --height H   image size, 1..16384; the text is centred and cut\n"
    "                          where it does not fit, with a warning. With only\n"
    "                          one of them the other fits the text and padding.\n"
    "                          --width 592 --height 163 is the editor's preview\n"
    "  --quiet                 no progress lines for --text-file (warnings stay)\n"
    "  -h, --help              show this help\n"
    "  --version               show the version\n"
    "Warnings (a missing font or character, a cut text) go to standard error as\n"
    "\"kalvero-render: warning: ...\"; the image is written all the same.\n";

namespace {

// Changes ASCII letters alone, whatever the locale; the bytes of a longer UTF-8 character lie
// above that range and pass through.
std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

// Decimal, with a sign if wanted, and the number must reach the end of the string: "12" gives 12,
// while "12px", "1.5" and "" give nothing.
std::optional<int64_t> ParseInt(const std::string& S) {
    if (S.empty()) return std::nullopt;
    char* End = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long long V = std::strtoll(S.c_str(), &End, 10);
    if (errno || *End) return std::nullopt;
    return V;
}

int32_t ParseRange(const std::string& Option, const std::string& S, TSpinLimits Limits) {
    const auto V = ParseInt(S);
    if (!V || !Limits.Contains(*V))
        throw EUsage(Option + ": expected a whole number from " + std::to_string(Limits.Min) + " to " +
                     std::to_string(Limits.Max) + ", got \"" + S + "\"");
    return static_cast<int32_t>(*V);
}

// One leading '#' is optional. "#FF8000" becomes 0xFF8000, which splits into red 255, green 128
// and blue 0. The digits are checked first because strtoul alone would also take a sign, spaces or
// a "0x" prefix.
TColor ParseColor(const std::string& Option, const std::string& Text) {
    std::string S = Text;
    if (!S.empty() && S[0] == '#') S.erase(0, 1);
    if (S.size() != 6 || S.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw EUsage(Option + ": expected a colour as RRGGBB, got \"" + Text + "\"");
    const unsigned long V = std::strtoul(S.c_str(), nullptr, 16);
    return RGB(uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V));
}

// A list entry by slug, by its name in the window, or by index.
int32_t ParseChoice(const std::string& Option, const std::string& S, const std::vector<std::string>& Slugs,
                    const char* const* Names) {
    // Names must run parallel to Slugs and be at least as long, since one index serves both. With
    // the alignment lists, "center", "CENTRE" and "2" each return 2. An index is compared as text,
    // so "02" does not match.
    const std::string Key = Lower(S);
    for (size_t I = 0; I < Slugs.size(); ++I)
        if (Key == Slugs[I] || Key == Lower(Names[I]) || Key == std::to_string(I)) return int32_t(I);
    std::string List;
    for (const std::string& Slug : Slugs) List += (List.empty() ? "" : ", ") + Slug;
    throw EUsage(Option + ": expected one of " + List + ", got \"" + S + "\"");
}

// The position in these two lists is the number stored in the settings, so their order must stay
// that of GradualLayoutNames and TextureStyleNames.
const std::vector<std::string> GradientSlugs = {"left-to-right", "right-to-left",        "top-to-bottom",
                                                "bottom-to-top", "center-to-left-right", "middle-to-top-bottom"};
const std::vector<std::string> TextureSlugs = {"normal", "tile", "stretched", "center"};
// In TAlignment's order.
const std::vector<std::string> AlignSlugs = {"left", "right", "center"};
// Serves as the second spelling ParseChoice accepts, which is how "centre" works beside "center".
const char* const AlignNames[] = {"Left", "Right", "Centre"};

using TBoolField = bool TArtSettings::*;
using TIntField = int32_t TArtSettings::*;
using TColorField = TColor TArtSettings::*;

// Flags that are simple fields. They are queued with the values, not with the group switches.
const struct {
    const char* Name;
    TBoolField Field;
} kStyleFlags[] = {
    {"bold", &TArtSettings::Bold},           {"italic", &TArtSettings::Italic},
    {"underline", &TArtSettings::Underline}, {"strikeout", &TArtSettings::StrikeOut},
    {"outline", &TArtSettings::Outline},     {"horz-mirror", &TArtSettings::HorzMirror},
    {"vert-mirror", &TArtSettings::VertMirror},
};

// Switches that go through a function instead of a bare field, so that whatever the function
// changes along with the flag happens here too. They run before the values, which can then
// override what a switch has set.
const struct {
    const char* Name;
    void (*Set)(TArtSettings&, bool);
} kSwitches[] = {
    {"shadow", &SetShadowChecked},
    {"gradient", &SetGradualChecked},
    {"texture", &SetTextureChecked},
    {"transparent", [](TArtSettings& S, bool On) { SetTransparentChecked(S, On); }},
};

// The limits are tested while parsing, so a number outside them ends in EUsage before an edit is
// queued.
const struct {
    const char* Name;
    TIntField Field;
    TSpinLimits Limits;
} kNumbers[] = {
    {"size", &TArtSettings::Size, SizeLimits},
    {"alpha", &TArtSettings::Alpha, AlphaLimits},
    {"blur", &TArtSettings::Blur, BlurLimits},
    {"angle", &TArtSettings::Angle, AngleLimits},
    {"noise", &TArtSettings::Noise, NoiseLimits},
    {"spray", &TArtSettings::Spray, SprayLimits},
    {"shadow-blur", &TArtSettings::ShadowBlur, ShadowBlurLimits},
    {"shadow-alpha", &TArtSettings::ShadowAlpha, ShadowAlphaLimits},
    {"offset-x", &TArtSettings::OffsetX, OffsetLimits},
    {"offset-y", &TArtSettings::OffsetY, OffsetLimits},
};

const struct {
    const char* Name;
    TColorField Field;
} kColors[] = {
    {"color", &TArtSettings::TextColor},          {"background", &TArtSettings::BackgroundColor},
    {"start-color", &TArtSettings::StartColor},   {"end-color", &TArtSettings::EndColor},
    {"shadow-color", &TArtSettings::ShadowColor},
};

}  // namespace

// Arguments are taken left to right, and the first bad one raises. --help returns as soon as it is
// reached, so mistakes after it go unnoticed while one before it still raises. A repeated option
// queues a second edit, and the later one wins because edits of a kind run in the order given.
std::optional<TJob> ParseRenderArgs(int argc, char** argv) {
    TJob Job;
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        if (A == "-h" || A == "--help") return std::nullopt;
        // Moves i past the value, so the loop does not read it again as an option. The value may
        // itself begin with '-', as in "--angle -45". Call it once per option, since another call
        // would consume a further argument.
        auto Value = [&]() -> std::string {
            if (i + 1 >= argc) throw EUsage(A + ": missing value");
            return argv[++i];
        };
        // The functions run after parsing has returned, so they must capture copies, not
        // references to the locals of this loop.
        auto Add = [&](bool Switch, std::function<void(TArtSettings&)> Apply) {
            Job.Edits.push_back({Switch, std::move(Apply)});
        };
        if (A.empty() || A[0] != '-') {
            if (Job.Document) throw EUsage("more than one document given (\"" + *Job.Document + "\", \"" + A + "\")");
            Job.Document = A;
            continue;
        }
        // Stays empty for a short option such as "-o", which therefore matches no table row and is
        // compared through A further down.
        const std::string Name = A.starts_with("--") ? A.substr(2) : "";
        const bool Negated = Name.starts_with("no-");
        const std::string Base = Negated ? Name.substr(3) : Name;
        bool Known = false;
        for (const auto& F : kStyleFlags)
            if (Base == F.Name) {
                Add(false, [Field = F.Field, On = !Negated](TArtSettings& S) { S.*Field = On; });
                Known = true;
            }
        // The positive forms of gradient and texture need a value and are left to the branches
        // below; here those two rows serve --no-gradient and --no-texture.
        for (const auto& F : kSwitches)
            if (Base == F.Name && (Negated || (Base != "gradient" && Base != "texture"))) {
                Add(true, [Set = F.Set, On = !Negated](TArtSettings& S) { Set(S, On); });
                Known = true;
            }
        if (Known) continue;
        // Flags and switches are the options with a negative form, and both tables have been
        // searched by now, so something like "--no-size" stops here.
        if (Negated) throw EUsage("unknown option \"" + A + "\" (see --help)");
        for (const auto& N : kNumbers)
            if (Name == N.Name) {
                const int32_t V = ParseRange(A, Value(), N.Limits);
                Add(false, [Field = N.Field, V](TArtSettings& S) { S.*Field = V; });
                Known = true;
            }
        for (const auto& C : kColors)
            if (Name == C.Name) {
                const TColor V = ParseColor(A, Value());
                Add(false, [Field = C.Field, V](TArtSettings& S) { S.*Field = V; });
                Known = true;
            }
        if (Known) continue;
        if (Name == "text") {
            Add(false, [V = Value()](TArtSettings& S) { S.Text = V; });
        } else if (Name == "font") {
            const std::string Face = Value();
            if (Face.empty()) throw EUsage(A + ": expected a font family name or file");
            // A font file is named as given (JobSettings checks it). Of a
            // family, the installed family's own spelling when there is one;
            // another name is handed to the font lookup, which substitutes.
            std::string Match = IsFontFileName(Face) ? std::string() : MatchFontFamily(ScreenFontFamilies(), Face);
            Add(false, [V = Match.empty() ? Face : Match](TArtSettings& S) { S.FontName = V; });
        } else if (Name == "gradient") {
            const int32_t Index = ParseChoice(A, Value(), GradientSlugs, GradualLayoutNames);
            // Two edits, because the group has to be switched on in the first pass and the layout
            // set in the second, after anything the switch itself changes. With "--gradient 2
            // --no-gradient" the later switch wins: the layout is still stored, but the group is
            // off.
            Add(true, [](TArtSettings& S) { SetGradualChecked(S, true); });
            Add(false, [Index](TArtSettings& S) { S.GradualLayout = Index; });
        } else if (Name == "texture") {
            const std::string File = Value();
            if (File.empty()) throw EUsage(A + ": expected a picture file");
            Add(true, [](TArtSettings& S) { SetTextureChecked(S, true); });
            Add(false, [File](TArtSettings& S) { S.TextureFile = File; });
        } else if (Name == "texture-mode") {
            const int32_t Index = ParseChoice(A, Value(), TextureSlugs, TextureStyleNames);
            Add(false, [Index](TArtSettings& S) { S.TextureStyle = Index; });
        } else if (Name == "width") {
            Job.Canvas.Width = ParseRange(A, Value(), ImageSizeLimits);
        } else if (Name == "height") {
            Job.Canvas.Height = ParseRange(A, Value(), ImageSizeLimits);
        } else if (Name == "align") {
            Job.Align = TAlignment(ParseChoice(A, Value(), AlignSlugs, AlignNames));
        } else if (Name == "padding") {
            Job.Canvas.Padding = ParseRange(A, Value(), PaddingLimits);
        } else if (Name == "list-fonts") {
            Job.ListFonts = true;
        } else if (Name == "text-file") {
            Job.TextFile = Value();
        } else if (Name == "quiet") {
            Job.Quiet = true;
        } else if (A == "-o" || Name == "output") {
            Job.Output = Value();
        } else {
            throw EUsage("unknown option \"" + A + "\" (see --help)");
        }
    }
    // Returns before the output checks, so a listing needs no -o; Format then keeps its default.
    if (Job.ListFonts) return Job;
    if (Job.Output.empty()) throw EUsage("no output file given (-o FILE)");
    // For a batch this is the pattern's extension, so "{n}.png" passes and one format holds for
    // the whole batch.
    const auto Format = ExportFormatFromFileName(Job.Output);
    if (!Format) throw EUsage("-o: the output file must end in .jpg, .jpeg, .gif, .bmp or .png");
    Job.Format = *Format;
    return Job;
}

TArtSettings JobSettings(const TJob& Job) {
    const std::vector<std::string> Families = ScreenFontFamilies();
    TArtSettings S = StartupSettings(Families);
    if (Job.Document) {
        // Checked before reading, so that a path that is not a regular file, or one over the size
        // limit, is reported with its reason.
        if (const TReadResult Check = CheckRegularFile(*Job.Document, MaxTextFileBytes); !Check)
            throw EFileError("Cannot open document " + *Job.Document + ": " + Check.Reason);
        S = ApplyDocument(S, ReadArtDocument(*Job.Document), Families);
    }
    // Two passes over the same list: switches, then values, each in command-line order. With
    // "--shadow-color FF0000 --shadow" the shadow goes on first and red is set afterwards, so the
    // switch cannot replace the colour.
    for (const TEdit& E : Job.Edits)
        if (E.Switch) E.Apply(S);
    for (const TEdit& E : Job.Edits)
        if (!E.Switch) E.Apply(S);
    // Comes last so that it sees the final name: a font file named by the document is checked too,
    // but not one that --font has replaced.
    if (IsFontFileName(S.FontName)) CheckFontFile(S.FontName);
    return S;
}

// "../a" first becomes ".._a" and then, without its leading dots, "_a". Control characters go
// before the dots are counted, so a tab in front of a dot cannot shield it.
std::string SafeFileText(const std::string& Text) {
    std::string Out;
    for (const char C : Text) {
        // Where char is signed, UTF-8 bytes are negative and would pass for control characters in
        // the test below.
        const auto U = static_cast<unsigned char>(C);
        if (U < 0x20 || U == 0x7F) continue;
        Out += (C == '/' || C == '\\') ? '_' : C;
    }
    const size_t First = Out.find_first_not_of('.');
    Out.erase(0, First == std::string::npos ? Out.size() : First);
    return Out.empty() ? "_" : Out;
}

// The search resumes after the inserted text, so To may contain From without being replaced again
// or looping. From must not be empty.
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
    for (size_t At = S.find(From); At != std::string::npos; At = S.find(From, At + To.size()))
        S.replace(At, From.size(), To);
    return S;
}

// Names can repeat, for instance when two lines are equal and the pattern lacks {n};
// GroupBySameFile sorts that out.
std::vector<std::string> BatchOutputNames(const std::string& Pattern, const std::vector<std::string>& Lines) {
    const size_t Digits = std::to_string(Lines.size()).size();
    std::vector<std::string> Names;
    Names.reserve(Lines.size());
    for (size_t I = 0; I < Lines.size(); ++I) {
        std::string Number = std::to_string(I + 1);
        // With 12 lines Digits is 2, giving "01" to "12". The subtraction cannot go below zero, as
        // I + 1 is at most the number of lines.
        Number.insert(0, Digits - Number.size(), '0');
        // The number goes in before the text, so a line that itself contains "{n}" keeps those
        // characters in its file name.
        Names.push_back(ReplaceAll(ReplaceAll(Pattern, "{n}", Number), "{text}", SafeFileText(Lines[I])));
    }
    return Names;
}

std::string FileIdentity(const std::string& Name) {
    namespace fs = std::filesystem;
    std::error_code Error;
    // Made absolute first because weakly_canonical can leave a relative path relative when nothing
    // of it exists yet, and "a.png" would then differ from its full path.
    fs::path Path = fs::absolute(Name, Error);
    if (Error) Path = Name;
    // The part that exists is resolved by the file system, links included;
    // the rest (a file still to be made) lexically.
    const fs::path Real = fs::weakly_canonical(Path, Error);
    // If the file system cannot resolve the path, dots and doubled slashes are still removed by
    // text alone, without following links.
    return (Error ? Path.lexically_normal() : Real).string();
}

// For "a.png", "./a.png" and "b.png" the result is {0, 1} and {2}; for "/dev/null" given twice it
// is {0} and {1}.
std::vector<std::vector<size_t>> GroupBySameFile(const std::vector<std::string>& Names) {
    std::vector<std::vector<size_t>> Groups;
    std::unordered_map<std::string, size_t> GroupOf;
    for (size_t I = 0; I < Names.size(); ++I) {
        // stat follows links, so a link to a device counts as the device. A file still to be made
        // fails the call and is treated as ordinary.
        struct stat Info {};
        const bool Special =
            stat(Names[I].c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
        // Groups.size() is the index the next group will get, so the map entry is right only if a
        // new identity is pushed straight away, as happens below.
        const auto [At, New] = GroupOf.try_emplace(FileIdentity(Names[I]), Groups.size());
        if (New || Special) {
            Groups.push_back({I});
        } else {
            Groups[At->second].push_back(I);
        }
    }
    return Groups;
}

// Blank lines are kept, so positions match the file's line numbers: "a\r\n\nb" gives "a", "" and
// "b". A final line end adds no extra line, and an empty file gives none.
std::vector<std::string> ReadLines(const std::string& FileName) {
    std::string Bytes;
    if (const TReadResult Read = ReadRegularFile(FileName, MaxTextFileBytes, Bytes); !Read)
        throw EFileError("Cannot open text file " + FileName + ": " + Read.Reason);
    if (Bytes.starts_with("\xEF\xBB\xBF")) Bytes.erase(0, 3);
    // Lines end in LF or CR LF; a last line may lack its end.
    std::vector<std::string> Lines;
    for (size_t Start = 0; Start < Bytes.size();) {
        size_t End = Bytes.find('\n', Start);
        if (End == std::string::npos) End = Bytes.size();
        size_t Length = End - Start;
        // The length test keeps an empty line from looking at the byte before its own start, which
        // for the first line would lie outside the string. One CR at most is dropped.
        if (Length > 0 && Bytes[End - 1] == '\r') --Length;
        Lines.push_back(Bytes.substr(Start, Length));
        Start = End + 1;
    }
    return Lines;
}

}  // namespace kalvero
