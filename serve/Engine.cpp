/*
 * Turns a request's extension, query and optional document into a checked plan, and a plan into
 * encoded image bytes. PlanRender settles all settings and writes a canonical text of everything
 * that shapes the picture; CheckImageSize then estimates the size of a plan whose canvas is open,
 * and RenderPlan draws, checks the true size and encodes. What a client asks wrongly is thrown as
 * ERequestError with an HTTP status. The settings table drives both the canonical text and the
 * JSON list of options, so a new row reaches both. Font families and font identities are kept for
 * the life of the process.
 */
#include "serve/Engine.h"
#include "platform/io/MemoryStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <numbers>
#include <tuple>

#include "core/ArtSettings.h"
#include "core/Presets.h"
#include "core/Render.h"
#include "core/RenderJob.h"
#include "core/SettingsTable.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Version.h"
#include "platform/raster/Font.h"
#include "serve/Json.h"

namespace kalvero::serve {

// Everything a render needs, settled beforehand: PlanRender fills it, and CheckImageSize and
// RenderPlan read it through a const reference, so neither can change it for the other.
class TRenderPlan {
public:
    TArtSettings Settings;
    TRenderOptions Options;
    TExportFormat Format = TExportFormat::efPng;
    TImageWriteOptions Writer;
};

namespace {

std::string Lower(std::string S) {
    // Only ASCII letters change, whatever the locale, so the bytes of UTF-8 characters stay
    // intact.
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

size_t CodePoints(const std::string& Text) {
    size_t Count = 0;
    // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx: "é"
    // is the bytes C3 A9 and counts once. Limits on text are thus in characters, not bytes.
    for (const char C : Text) Count += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
    return Count;
}

std::optional<TExportFormat> FormatOf(const std::string& Extension) {
    // The extension is put behind a made-up file name below, so a dot or slash in it would change
    // what that name's extension is.
    if (Extension.empty() || Extension.find_first_of("./") != std::string::npos) return std::nullopt;
    return ExportFormatFromFileName("render." + Extension);
}

// A switch's value that turns it (or the group a value turns on) off.
bool SaysOff(const std::string& Value) {
    const std::string V = Lower(Value);
    // An empty value does not count as off, so a bare "texture" goes on to TexturePath, which
    // refuses the empty name.
    return V == "0" || V == "no" || V == "false" || V == "off" || V == "none";
}

// The options that take 0 or 1, which a bare name turns on.
bool IsSwitch(const std::string& Name) {
    const TSettingRow* Row = FindSetting(Name);
    // A switch with ValueOf carries another row's value, so it does not count here and a bare name
    // is not turned into "1" for it.
    return Row && !Row->ValueOf && (Row->Kind == TSettingKind::skFlag || Row->Kind == TSettingKind::skSwitch);
}

// What identifies a file's contents as far as the service can tell without
// reading it: where it is, its size and its last change.
std::string FileIdentity(const std::string& Path) {
    struct stat Info {};
    // A file that cannot be read by stat still gets a text of its own, different from the one it
    // has when present.
    if (stat(Path.c_str(), &Info) != 0) return Path + " (missing)";
    return Path + " " + std::to_string(Info.st_dev) + ":" + std::to_string(Info.st_ino) + " " +
           std::to_string(Info.st_size) + " " + std::to_string(Info.st_mtim.tv_sec) + "." +
           std::to_string(Info.st_mtim.tv_nsec);
}

// The face file a family draws from, by family and style. Fonts are looked up
// once per process (the configuration is not rescanned), so the answer for a
// face is kept.
std::string FontIdentity(const std::string& Family, bool Bold, bool Italic) {
    // The lock guards the map but is not held while the font is looked up, so a slow lookup does
    // not hold up requests for known faces. Two threads may then look up the same face at once;
    // emplace keeps the first result, and both return that one.
    static std::mutex Lock;
    static std::map<std::tuple<std::string, bool, bool>, std::string> Known;
    const auto Key = std::make_tuple(Family, Bold, Italic);
    {
        const std::lock_guard<std::mutex> Hold(Lock);
        if (const auto Found = Known.find(Key); Found != Known.end()) return Found->second;
    }
    std::string File = ResolvedFontFile(Family, Bold, Italic);
    // Whatever follows the last "#" is not part of the file's path: for "a.ttc#1" the file "a.ttc"
    // is examined and "#1" is put back at the end, so two faces of one file keep different
    // identities.
    const size_t Hash = File.rfind('#');
    std::string Identity = FileIdentity(Hash == std::string::npos ? File : File.substr(0, Hash)) +
                           (Hash == std::string::npos ? "" : File.substr(Hash));
    const std::lock_guard<std::mutex> Hold(Lock);
    return Known.emplace(Key, std::move(Identity)).first->second;
}

// S with the values of switched-off groups at their start-up values: the
// engine draws nothing of them, and a document load leaves other colours
// there than the options do, so the same image is named by one text.
TArtSettings WithoutInertValues(TArtSettings S) {
    const TArtSettings Startup;
    // S was taken by value, so these resets touch a copy. PlanRender puts the settings as they are
    // into the plan and uses the reduced copy for the canonical text alone.
    if (!S.Shadow) {
        S.ShadowColor = Startup.ShadowColor;
        S.ShadowBlur = Startup.ShadowBlur;
        S.ShadowAlpha = Startup.ShadowAlpha;
        S.OffsetX = Startup.OffsetX;
        S.OffsetY = Startup.OffsetY;
        S.Extra.ShadowRadius = Startup.Extra.ShadowRadius;
    }
    if (!S.Gradual) {
        S.StartColor = Startup.StartColor;
        S.EndColor = Startup.EndColor;
        S.GradualLayout = Startup.GradualLayout;
    }
    if (!S.Texture) {
        S.TextureStyle = Startup.TextureStyle;
        S.TextureFile.clear();
    }
    // The smallest size counts only when the text is fitted, so without fitting two requests that
    // differ in it get the same text.
    if (!S.Typeset.Fit) S.Typeset.MinSize = Startup.Typeset.MinSize;
    return S;
}

// Every setting of S by the table's rows, one a line: "size=33",
// "bold=1", a text with its length before it ("text=7:Kalvero"), so that no
// text can spell another line.
std::string SettingsText(const TArtSettings& S) {
    std::string Out;
    // The order of the rows is part of the text: moving, adding or renaming a row changes the
    // canonical text of every image.
    for (const TSettingRow& Row : SettingRows()) {
        const TSettingValue Value = Row.Field.Get(S);
        Out += Row.Name;
        Out += '=';
        if (const bool* Flag = std::get_if<bool>(&Value)) {
            Out += *Flag ? '1' : '0';
        } else if (const int32_t* Number = std::get_if<int32_t>(&Value)) {
            Out += std::to_string(*Number);
        } else {
            const std::string& Text = std::get<std::string>(Value);
            // The length is in bytes, as std::string counts it, and a line feed inside the text is
            // therefore no end of its line.
            Out += std::to_string(Text.size()) + ":" + Text;
        }
        Out += '\n';
    }
    return Out;
}

// A texture named in a request or a document: a file of the textures folder,
// by its name alone.
std::string TexturePath(const std::string& Name, const TEngineLimits& Limits, const std::string& Where) {
    if (Limits.TexturesDir.empty()) throw ERequestError(400, Where + ": this server has no textures");
    // Without separators or a leading dot, the name can be neither a path nor "..", so the joined
    // path stays directly in the textures folder. A zero byte is refused because c_str() would end
    // the path there, and stat would look at another name than the one kept.
    if (Name.empty() || Name.find('/') != std::string::npos || Name.find('\\') != std::string::npos ||
        Name.front() == '.' || Name.find('\0') != std::string::npos)
        throw ERequestError(
            400, Where + ": a texture is named by its file name in the server's textures (\"" + Name + "\" is none)");
    const std::string Path = Limits.TexturesDir + "/" + Name;
    struct stat Info {};
    // A folder or a device with a fitting name is refused like a missing file.
    if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
        throw ERequestError(400, Where + ": no texture \"" + Name + "\" (GET /settings lists them)");
    return Path;
}

std::string ColorHex(TColor Color) {
    // The lowest byte is red, so it is printed first: the value 0x112233 becomes "332211". The
    // eight characters of Text hold the six digits and the closing zero.
    const uint32_t C = ColorToRGB(Color);
    char Text[8];
    std::snprintf(Text, sizeof Text, "%02X%02X%02X", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
    return Text;
}

// The option names of the command line's help, each with its line (and the
// lines that continue it): "  --glow R   outer glow, 0..100 pixels (0)".
std::map<std::string, std::string> HelpLines() {
    std::map<std::string, std::string> Help;
    // Last holds the names that the latest option line introduced, so that the continuation lines
    // below it can be added to the help of each of them.
    std::vector<std::string> Last;
    const std::string& Usage = RenderUsage();
    for (size_t At = 0; At < Usage.size();) {
        size_t End = Usage.find('\n', At);
        if (End == std::string::npos) End = Usage.size();
        const std::string Line = Usage.substr(At, End - At);
        At = End + 1;
        const size_t Text = Line.find_first_not_of(' ');
        // A blank line or one that starts in the first column ends the entry, so that headings and
        // prose are not added to the option above.
        if (Text == std::string::npos || Text == 0) {
            Last.clear();
            continue;
        }
        if (Line.compare(Text, 2, "--") != 0) {
            // A continuation, set in line with the help text above it.
            for (const std::string& Name : Last) Help[Name] += " " + Line.substr(Text);
            continue;
        }
        // Two spaces in a row part the names from the help: "  --glow R   outer glow" gives the
        // names "--glow R" and the help "outer glow". A line without such a gap names options with
        // no help yet, which continuation lines may bring.
        const size_t Gap = Line.find("  ", Text);
        const std::string Names = Line.substr(Text, Gap == std::string::npos ? std::string::npos : Gap - Text);
        const std::string Said =
            Gap == std::string::npos ? std::string() : Line.substr(Line.find_first_not_of(' ', Gap));
        Last.clear();
        // One line can name several options. Each name runs from its "--" to the next space or
        // comma, so the "R" of "--glow R" is left out.
        for (size_t Dash = Names.find("--"); Dash != std::string::npos; Dash = Names.find("--", Dash + 2)) {
            const size_t Stop = Names.find_first_of(" ,", Dash);
            const size_t Length = Stop == std::string::npos ? std::string::npos : Stop - Dash - 2;
            const std::string Name = Names.substr(Dash + 2, Length);
            // The first mention of an option wins. A later one is not put into Last either, so its
            // continuation lines do not run on into the earlier help.
            if (Help.count(Name)) continue;
            Help[Name] = Said;
            Last.push_back(Name);
        }
    }
    return Help;
}

// The look preset=NAME names, refused as the command line refuses it.
std::string PresetParameter(const std::string& Value) {
    if (IsPreset(Value)) return Value;
    std::string Names;
    for (const char* P : PresetNames()) Names += std::string(Names.empty() ? "" : ", ") + P;
    throw ERequestError(400, "--preset: no preset named \"" + Value + "\"; the presets are " + Names);
}

// S with the preset applied; a preset's document that cannot be read is the
// server's own failure.
TArtSettings WithPreset(const TArtSettings& S, const std::optional<std::string>& Preset) {
    // The name has passed PresetParameter by now, so an unknown preset was already answered with
    // 400 and does not reach this call.
    return Preset ? ApplyPreset(S, *Preset, FontFamilies(), true) : S;
}

}  // namespace

std::vector<std::string> PresetLooks() {
    const auto Names = PresetNames();
    return {Names.begin(), Names.end()};
}

bool IsImageExtension(const std::string& Extension) { return FormatOf(Extension).has_value(); }

std::string MimeTypeOf(const std::string& Extension) {
    const std::string E = Lower(Extension);
    // The registered type is "image/jpeg" for both spellings; other extensions serve as the
    // subtype in lower case, so "PNG" gives "image/png".
    if (E == "jpg" || E == "jpeg") return "image/jpeg";
    return "image/" + E;
}

const std::vector<std::string>& FontFamilies() {
    // Built at the first call and then shared by all threads; C++ makes the first initialisation
    // of a local static safe among them. Families installed later are not seen until the process
    // starts again.
    static const std::vector<std::string> Families = ScreenFontFamilies();
    return Families;
}

// Fills the family list and the identity of the default face ahead of the first request. Leaving
// it out changes no result, as both are filled at first use.
void WarmUp() {
    FontFamilies();
    FontIdentity(DefaultFontName, false, false);
}

// The query is read first but takes effect last: the loop checks each parameter and gathers the
// edits in Job, and the settings are then built from the start-up values, the document, the preset
// and those edits, each over the one before.
TPlanned PlanRender(const std::string& Extension, const std::vector<TQueryParam>& Query, const std::string* Document,
                    const TEngineLimits& Limits) {
    const auto Format = FormatOf(Extension);
    if (!Format) throw ERequestError(404, "no image format \"" + Extension + "\"");
    TJob Job;
    Job.Format = *Format;
    // Remembers that the query's own texture has already been made a path. Sending that path
    // through TexturePath again would refuse it for its slashes.
    bool QueryTexture = false;
    std::optional<std::string> Preset;
    for (const TQueryParam& P : Query) {
        const std::string& Name = P.Name;
        const std::string Shown = "--" + Name;
        if (Name == "preset") {
            // Only noted here, so its place in the query does not matter: "size=40&preset=X" and
            // "preset=X&size=40" both set the size over the preset. If it is given twice, the last
            // one counts.
            Preset = PresetParameter(P.Value);
            continue;
        }
        if (!IsImageOption(Name)) {
            // The command line's negated form has its own answer: "no-shadow" is told to give
            // shadow=0.
            if (Name.starts_with("no-") && IsImageOption(Name.substr(3)))
                throw ERequestError(400, Shown + ": give " + Name.substr(3) + "=0 instead");
            // A name that is its own nearest match is an existing option, but not one that applies
            // to a single image, so proposing a similar name would mislead.
            if (!Name.empty() && NearestOption(Name, false) == Name)
                throw ERequestError(400, Shown + ": not an option of one image");
            const std::string Near = NearestOption(Name, true);
            throw ERequestError(
                400, "unknown option \"" + Shown + "\"" +
                         (Near.empty() ? " (GET /settings lists the options)" : " (did you mean --" + Near + "?)"));
        }
        std::string Value = P.Value;
        if (Name == "font") {
            // Checked before the family lookup, so that a path gets an answer of its own and a
            // request cannot choose a font by file. An empty family passes both checks, and the
            // default font stands in for it later.
            if (IsFontFileName(Value) || Value.find('/') != std::string::npos)
                throw ERequestError(400, Shown +
                                             ": a font file is not taken here; name an installed family "
                                             "(GET /fonts lists them)");
            if (!Value.empty() && MatchFontFamily(FontFamilies(), Value).empty())
                throw ERequestError(400,
                                    Shown + ": \"" + Value + "\" is not an installed family (GET /fonts lists them)");
        } else if (Name == "texture") {
            // With an off value such as "none", the value stays as given and is not looked up as a
            // file name.
            QueryTexture = !SaysOff(Value);
            if (QueryTexture) Value = TexturePath(Value, Limits, Shown);
        } else if (Name == "text" && CodePoints(Value) > Limits.MaxText) {
            throw ERequestError(413, Shown + ": " + std::to_string(CodePoints(Value)) +
                                         " characters, over this server's limit of " + std::to_string(Limits.MaxText));
        }
        // A bare "shadow" turns a switch on.
        if (Value.empty() && IsSwitch(Name)) Value = "1";
        // A value the option does not take is the client's mistake, so the command line's usage
        // error becomes a 400 with the same message.
        try {
            ApplyImageOption(Job, Name, Value);
        } catch (const EUsage& E) {
            throw ERequestError(400, E.what());
        }
    }

    TArtSettings S = StartupSettings(FontFamilies());
    if (Document) {
        TArtDocument D;
        try {
            // Only reading the bytes lies inside the try: a malformed document is answered with
            // 400, while a failure in applying it passes on unchanged.
            D = ReadArtDocumentBytes("the document", *Document);
        } catch (const Exception& E) {
            throw ERequestError(400, E.what());
        }
        S = ApplyDocument(S, D, FontFamilies(), true);
    }
    // The edits come after the preset, so a single option in the query overrides what the look
    // sets.
    S = ApplyEdits(WithPreset(S, Preset), Job.Edits);
    // A texture that did not come from the query has not been checked yet. It must pass the same
    // rule, so a document that names a path with folders is refused.
    if (S.Texture && !S.TextureFile.empty() && !QueryTexture)
        S.TextureFile = TexturePath(S.TextureFile, Limits, "the document's texture");
    if (!S.Texture) S.TextureFile.clear();
    // The loop checked the query's text alone; this also covers a text that came with the
    // document.
    if (CodePoints(S.Text) > Limits.MaxText)
        throw ERequestError(413, "the text has " + std::to_string(CodePoints(S.Text)) +
                                     " characters, over this server's limit of " + std::to_string(Limits.MaxText));
    const TCanvasSize& C = Job.Canvas;
    // With both sides given, the size is known before any drawing. The product is taken in 64
    // bits, since 65536 x 65536 is already 2^32. With a side left open, the size depends on the
    // text and is left to CheckImageSize.
    if (C.Fixed() && int64_t(*C.Width) * *C.Height > Limits.MaxPixels)
        throw ERequestError(413, "the image would be " + std::to_string(*C.Width) + " x " + std::to_string(*C.Height) +
                                     " pixels, over this server's limit of " + std::to_string(Limits.MaxPixels));

    // As kalvero-render renders one image (core/Batch.cpp): a format that
    // keeps alpha takes a transparent art with it.
    auto Plan = std::make_shared<TRenderPlan>();
    Plan->Settings = S;
    Plan->Options = {Job.Canvas, Job.Align, Job.Seed, ExportKeepsAlpha(Job.Format), Job.Export.Matte};
    Plan->Format = Job.Format;
    Plan->Writer = Job.Export.Writer;

    TPlanned Out;
    Out.MimeType = MimeTypeOf(Extension);
    std::string& K = Out.Canonical;
    // The canonical text must name everything that can change the bytes of the image; an input
    // left out would let two different images share one text. The version comes first, so another
    // version of the program names its images anew.
    K = std::string("kalvero ") + KALVERO_VERSION + "\n" + SettingsText(WithoutInertValues(S));
    // A side left open is written as "-", which no number can spell: a width of 800 with an open
    // height and a padding of 10 gives "canvas=800,-,10".
    K += "canvas=" + (C.Width ? std::to_string(*C.Width) : "-") + "," + (C.Height ? std::to_string(*C.Height) : "-") +
         "," + std::to_string(C.Padding) + "\n";
    K += "align=" + std::to_string(int(Job.Align)) + " seed=" + std::to_string(Job.Seed) + "\n";
    K += "quality=" + std::to_string(Job.Export.Writer.JpegQuality) +
         " png=" + std::to_string(Job.Export.Writer.PngCompression) + " matte=" + std::to_string(Job.Export.Matte) +
         "\n";
    K += "format=" + std::string(ExportExtension(Job.Format)) + "\n";
    // The family name alone does not settle the letters, as it may lead to another file on another
    // machine. This identity is kept per process, while that of the texture below is read anew for
    // each plan, so a replaced picture changes the text at once.
    K += "font-file=" + FontIdentity(S.FontName.empty() ? DefaultFontName : S.FontName, S.Bold, S.Italic) + "\n";
    if (S.Texture && !S.TextureFile.empty()) K += "texture-picture=" + FileIdentity(S.TextureFile) + "\n";
    Out.Plan = std::move(Plan);
    return Out;
}

void CheckImageSize(const TRenderPlan& Plan, const TEngineLimits& Limits) {
    const TCanvasSize& C = Plan.Options.Canvas;
    if (C.Fixed()) return;  // PlanRender checked it
    const TArtSettings& S = Plan.Settings;
    TLogFont Font;
    // The font is described from the settings so that the text can be measured without drawing it.
    Font.lfHeight = PointsToHeight(S.Size);
    Font.lfWeight = S.Bold ? FW_BOLD : FW_NORMAL;
    Font.lfItalic = S.Italic;
    Font.lfFaceName = S.FontName.empty() ? DefaultFontName : S.FontName;
    const TSize Text = MeasureText(Font, Utf8ToUtf16(S.Text), S.Extra.LetterSpacing);
    // The extent turned by the angle, with room for what the effects add
    // around the letters: an italic's slant, the shadow's offset and
    // softening, the stroke, the glow, the blur.
    const double A = S.Angle * std::numbers::pi / 180.0;
    // Absolute values make one formula serve all four quadrants. For a text 300 wide and 50 high,
    // turned by 90 degrees, the box becomes 50 wide and 300 high before the margin.
    const double Cos = std::fabs(std::cos(A)), Sin = std::fabs(std::sin(A));
    // One font height is added to the width for the slant; abs serves whichever sign the height
    // has.
    double W = double(Text.cx) + std::abs(Font.lfHeight), H = Text.cy;
    // Lines set further apart than the font sets them; a text bent along an
    // arc takes its chord in width and the arc's rise, with a line's height
    // either side, in height.
    H *= std::max(1.0, S.Typeset.LineSpacing / 100.0);
    if (S.Typeset.Arc != 0) {
        // The text's width becomes the length of the arc, so the radius is the width over the
        // turn. With Arc 180, W 314 and H 20, the radius is about 100, the chord 200 and the rise
        // 100, which gives a box of about 240 x 140. Arc is not 0 here, so the division holds.
        const double Turn = std::abs(S.Typeset.Arc) * std::numbers::pi / 180.0;
        const double Radius = W / Turn;
        // From a half turn on, the arc's widest part is its full diameter, while the chord between
        // its ends shrinks again.
        const double Chord = Turn >= std::numbers::pi ? 2 * Radius : 2 * Radius * std::sin(Turn / 2);
        const double Rise = Radius * (1 - std::cos(Turn / 2));
        // W must be set first, since it needs the line height that the next statement overwrites.
        W = Chord + 2 * H;
        H = Rise + 2 * H;
    }
    // Doubled because these amounts count on both sides, with 20 pixels to spare on each. With a
    // padding of 10 and no effects the margin is 2 * (10 + 20) = 60.
    const double Margin =
        2.0 * (C.Padding + S.Extra.StrokeWidth + S.Extra.GlowRadius + S.Extra.ShadowRadius + 20) + S.Blur;
    // A side that the request sets is taken as it is; the estimate stands in for the open one.
    const double Width = C.Width ? double(*C.Width) : W * Cos + H * Sin + Margin;
    const double Height = C.Height ? double(*C.Height) : W * Sin + H * Cos + Margin;
    // Compared in floating point, so a huge estimate cannot overflow on the way to being refused.
    if (Width * Height > double(Limits.MaxPixels))
        throw ERequestError(413, "the image would be about " + std::to_string(int64_t(Width)) + " x " +
                                     std::to_string(int64_t(Height)) + " pixels, over this server's limit of " +
                                     std::to_string(Limits.MaxPixels));
}

TRendered RenderPlan(const TRenderPlan& Plan, const TEngineLimits& Limits) {
    TRendered Out;
    try {
        const TRenderResult Image = RenderArt(Plan.Settings, Plan.Options);
        Out.Width = Image.Width();
        Out.Height = Image.Height();
        // The earlier check of an open canvas was an estimate, so the true size is checked here,
        // before time goes into encoding.
        if (int64_t(Out.Width) * Out.Height > Limits.MaxPixels)
            throw ERequestError(413, "the image is " + std::to_string(Out.Width) + " x " + std::to_string(Out.Height) +
                                         " pixels, over this server's limit of " + std::to_string(Limits.MaxPixels));
        TMemoryStream Memory;
        // The plan is const and may be used again, so the stream is set in a copy of its writer
        // options.
        TImageWriteOptions Writer = Plan.Writer;
        Writer.Stream = Memory.Stream();
        WriteRenderedImage(Image, "the image", Plan.Format, Writer);
        const std::span<const uint8_t> Bytes = Memory.Finish();
        // The bytes are copied into the result while Memory still exists; it ends with this block.
        Out.Bytes.assign(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    } catch (const ERequestError&) {
        // Passed on first and unchanged, so that the status set above is not replaced by one of
        // the handlers below.
        throw;
    } catch (const std::bad_alloc&) {
        throw ERequestError(413, "out of memory while rendering");
    } catch (const Exception& E) {
        const std::string Message = E.what();
        // The status is told from the wording of the message: these two phrases give 413, any
        // other failure 400. Rewording such a message in the renderer changes the answer's status.
        const bool TooLarge =
            Message.find("too large") != std::string::npos || Message.find("out of memory") != std::string::npos;
        throw ERequestError(TooLarge ? 413 : 400, Message);
    }
    return Out;
}

std::vector<std::string> TextureNames(const std::string& Folder) {
    std::vector<std::string> Names;
    if (Folder.empty()) return Names;
    std::error_code Error;
    // With the error code given, a folder that cannot be opened yields an empty range instead of
    // an exception, and the list stays empty.
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error)) {
        const std::string Name = Entry.path().filename().string();
        const std::string Ext = FileNameExtension(Name);
        // Names with a leading dot are left out because TexturePath would refuse them; the list
        // should offer what a request can use.
        if (Name.starts_with('.') || !Entry.is_regular_file(Error)) continue;
        if (Ext == ".png" || Ext == ".jpg" || Ext == ".jpeg" || Ext == ".gif" || Ext == ".bmp" || Ext == ".ico")
            Names.push_back(Name);
    }
    // The file system gives entries in no set order; sorting keeps the answer the same from call
    // to call.
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string SettingsJson(const std::vector<std::string>& Textures) {
    // The help and the two tables below are built once, while the textures come in with each call
    // and may differ between calls.
    static const std::map<std::string, std::string> Help = HelpLines();
    const TArtSettings S = StartupSettings(FontFamilies());
    // The page's groups by the window's group boxes; the font box's effects
    // (blur, angle, ...) go with the effects, as the help lists them.
    static const std::map<std::string, std::string> PageGroups = {
        {"TextGroupBox", "text"},     {"FontGroupBox", "text"},      {"ColorGroupBox", "color"},
        {"GradualGroupBox", "color"}, {"TextureGroupBox", "color"},  {"ShadowGroupBox", "shadow"},
        {"StrokeGroupBox", "layers"}, {"GlowGroupBox", "layers"},    {"InnerShadowGroupBox", "layers"},
        {"BevelGroupBox", "layers"},  {"ExtrudeGroupBox", "layers"}, {"TypesetGroupBox", "layout"}};
    // What the switch of a group leaves out of the table: the layer effects'
    // colours and forms count only with their amount (the stroke's gradient
    // colours with its gradient), the matte only with transparency, the
    // smallest size only with fitting.
    static const std::map<std::string, std::string> AlsoRequires = {{"stroke-color", "stroke"},
                                                                    {"stroke-position", "stroke"},
                                                                    {"stroke-gradient", "stroke"},
                                                                    {"stroke-start-color", "stroke-gradient"},
                                                                    {"stroke-end-color", "stroke-gradient"},
                                                                    {"stroke2-color", "stroke2"},
                                                                    {"glow-color", "glow"},
                                                                    {"glow-alpha", "glow"},
                                                                    {"inner-shadow-color", "inner-shadow"},
                                                                    {"inner-shadow-alpha", "inner-shadow"},
                                                                    {"inner-shadow-offset-x", "inner-shadow"},
                                                                    {"inner-shadow-offset-y", "inner-shadow"},
                                                                    {"bevel-depth", "bevel"},
                                                                    {"bevel-light-angle", "bevel"},
                                                                    {"bevel-light-altitude", "bevel"},
                                                                    {"bevel-highlight-color", "bevel"},
                                                                    {"bevel-shadow-color", "bevel"},
                                                                    {"bevel-style", "bevel"},
                                                                    {"extrude-angle", "extrude"},
                                                                    {"extrude-color", "extrude"},
                                                                    {"extrude-shade", "extrude"},
                                                                    {"shadow-radius", "shadow"},
                                                                    {"matte", "transparent"},
                                                                    {"min-size", "fit"}};
    // The switch of each group box whose caption is one; a switch inside a
    // group (the stroke's gradient) governs its own values only.
    std::map<std::string, std::string> GroupSwitch;
    // Collected in a pass of its own, so that a setting finds its group's switch even when the
    // switch's row comes after it.
    for (const TSettingRow& Row : SettingRows())
        if (Row.Kind == TSettingKind::skSwitch && Row.Control == TControlKind::ckGroupSwitch && Row.Option && Row.Group)
            GroupSwitch[Row.Group] = Row.Name;

    std::string Out = "[";
    // Default and More go into the text as they are: a caller must pass Default as finished JSON,
    // quoted where it is a string, and begin More with a comma. Name, type, group, help and
    // Requires are quoted here.
    auto Add = [&](const std::string& Name, const char* Type, const std::string& Group, const std::string& Default,
                   const std::string& More = {}, const std::string& Requires = {}) {
        const auto Said = Help.find(Name);
        // Out holds just "[" before the first entry, so a size above 1 means that a comma is due.
        Out += std::string(Out.size() > 1 ? ",\n" : "\n") + "{\"name\":" + JsonQuote(Name) +
               ",\"type\":" + JsonQuote(Type) + ",\"group\":" + JsonQuote(Group) + ",\"default\":" + Default +
               ",\"help\":" + JsonQuote(Said == Help.end() ? std::string() : Said->second) +
               (Requires.empty() ? std::string() : ",\"requires\":" + JsonQuote(Requires)) + More + "}";
    };
    auto Limits = [](TSpinLimits L) {
        return ",\"min\":" + std::to_string(L.Min) + ",\"max\":" + std::to_string(L.Max);
    };
    auto Choices = [](const TChoiceList& List, bool WithNone) {
        std::string Out = WithNone ? "[{\"value\":\"\",\"label\":\"None\"}" : "[";
        // The same size test places the commas here: with the "None" entry already written, even
        // the first slug gets one. A list without names shows its slugs as labels.
        for (size_t I = 0; I < List.Slugs.size(); ++I)
            Out += std::string(Out.size() > 1 ? "," : "") + "{\"value\":" + JsonQuote(List.Slugs[I]) +
                   ",\"label\":" + JsonQuote(List.Names ? List.Names[I] : List.Slugs[I]) + "}";
        return Out + "]";
    };

    for (const TSettingRow& Row : SettingRows()) {
        if (!Row.Option) continue;  // set through another row's option
        const std::string Name = Row.Name;
        const std::string Box = Row.Group ? Row.Group : "";
        std::string Group = PageGroups.count(Box) ? PageGroups.at(Box) : "effect";
        if (Box == "FontGroupBox" && Row.HelpSection != THelpSection::hsTextAndFont) Group = "effect";
        std::string Requires;
        // The comparison with Name keeps a group's switch from requiring itself.
        if (const auto Switch = GroupSwitch.find(Box); Switch != GroupSwitch.end() && Switch->second != Name)
            Requires = Switch->second;
        // The narrower rule replaces the group's: "stroke-start-color" requires "stroke-gradient",
        // not the switch of its box.
        if (const auto Also = AlsoRequires.find(Name); Also != AlsoRequires.end()) Requires = Also->second;
        const TSettingValue Value = Row.Field.Get(S);
        switch (Row.Kind) {
            case TSettingKind::skText:
            case TSettingKind::skString: Add(Name, "text", Group, JsonQuote(TextOf(Value)), {}, Requires); break;
            case TSettingKind::skFont:
                // An empty family is shown as the default font, the same one that PlanRender puts
                // in its place.
                Add(Name, "font", Group, JsonQuote(TextOf(Value).empty() ? DefaultFontName : TextOf(Value)), {},
                    Requires);
                break;
            case TSettingKind::skFile: Add(Name, "text", Group, "\"\"", {}, Requires); break;
            case TSettingKind::skFlag: Add(Name, "flag", Group, FlagOf(Value) ? "true" : "false", {}, Requires); break;
            case TSettingKind::skSwitch: {
                // ValueOf leads to the row that holds the value, and that row's kind decides how
                // the switch is offered: as a list of pictures, a list of choices or a plain flag.
                const TSettingRow* Valued = Row.ValueOf ? FindSetting(Row.ValueOf) : nullptr;
                if (Valued && Valued->Kind == TSettingKind::skFile) {
                    // A picture, by its name in the textures folder.
                    std::string List = "[";
                    for (const std::string& T : Textures) List += (List.size() > 1 ? "," : "") + JsonQuote(T);
                    Add(Name, "texture", Group, "\"\"", ",\"choices\":" + List + "]", Requires);
                } else if (Valued && Valued->Choices) {
                    // The group's switch with its list: none, or an entry.
                    Add(Name, "choice", Group, "\"\"", ",\"choices\":" + Choices(*Valued->Choices, true), Requires);
                } else {
                    Add(Name, "flag", Group, FlagOf(Value) ? "true" : "false", {}, Requires);
                }
                break;
            }
            case TSettingKind::skNumber:
                if (Row.Scale > 1) {
                    // A fraction, as the command line writes it: 1.5 for 150.
                    const TSpinLimits L = Row.OptionLimits();
                    // Value, limits and step are all scaled alike, and the step is one stored
                    // unit: a hundredth where 150 stands for 1.5.
                    Add(Name, "number", Group, NumberText(NumberOf(Value), Row.Scale),
                        ",\"min\":" + NumberText(L.Min, Row.Scale) + ",\"max\":" + NumberText(L.Max, Row.Scale) +
                            ",\"step\":" + NumberText(1, Row.Scale),
                        Requires);
                } else {
                    Add(Name, "number", Group, std::to_string(NumberOf(Value)), Limits(Row.OptionLimits()), Requires);
                }
                break;
            case TSettingKind::skColor: {
                // A swatch that the start-up window shows switched off shows
                // its memory once its group is on.
                TColor Color = NumberOf(Value);
                if (Color == clBtnFace && Row.Memory) Color = NumberOf(Row.Memory.Get(S));
                Add(Name, "color", Group, JsonQuote(ColorHex(Color)), {}, Requires);
                break;
            }
            case TSettingKind::skChoice: {
                const int32_t Index = NumberOf(Value);
                // An index outside the list gives an empty default instead of reading past its
                // end.
                const std::string Default =
                    Index >= 0 && size_t(Index) < Row.Choices->Slugs.size() ? Row.Choices->Slugs[size_t(Index)] : "";
                Add(Name, "choice", Group, JsonQuote(Default), ",\"choices\":" + Choices(*Row.Choices, false),
                    Requires);
                break;
            }
        }
    }

    // The options of the image as a whole, which are kalvero-render's own.
    const TJob Job;
    // A default of null says that no size is set, in which case the image takes its size from the
    // text.
    Add("width", "number", "image", "null", Limits(ImageSizeLimits));
    Add("height", "number", "image", "null", Limits(ImageSizeLimits));
    Add("padding", "number", "image", std::to_string(Job.Canvas.Padding), Limits(PaddingLimits));
    // The choices and the default are written out here and not taken from Job, so a change to the
    // alignments must be repeated in this text.
    Add("align", "choice", "image", "\"center\"",
        ",\"choices\":[{\"value\":\"left\",\"label\":\"Left\"},{\"value\":\"center\",\"label\":\"Centre\"},"
        "{\"value\":\"right\",\"label\":\"Right\"},{\"value\":\"justify\",\"label\":\"Justify\"}]");
    Add("seed", "number", "image", std::to_string(Job.Seed), Limits({0, INT32_MAX}));
    Add("quality", "number", "image", std::to_string(Job.Export.Writer.JpegQuality), Limits({1, 100}));
    Add("png-compression", "number", "image", "null", Limits({0, 9}));
    // The matte has no pass through the loop's lookup here, so its requirement is fetched by hand;
    // at() throws if the entry is taken out of the table.
    Add("matte", "color", "image", JsonQuote(ColorHex(Job.Export.Matte)), {}, AlsoRequires.at("matte"));
    return Out + "\n]\n";
}

}  // namespace kalvero::serve
