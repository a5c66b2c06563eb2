/*
 * Turns command-line arguments and CSV cells into a TJob, the job into the settings of an art, and
 * batch patterns into output names that can be compared as files. One table of options, made from
 * the setting rows and the run's own options, serves ParseRenderArgs, ApplyImageOption and the
 * spelling hints, while the help is written from the same setting rows. An option of a setting
 * changes no settings when it is parsed: it queues an edit in the job, and ApplyEdits later runs
 * the edits over start-up settings, document and preset, switches before values. Checks that
 * involve two options wait until all arguments are read, since options come in any order. Wrong
 * input is thrown as EUsage, unreadable files as EFileError.
 */
#include "core/RenderJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <unordered_map>

#include "core/BatchInput.h"
#include "core/BatchNames.h"
#include "core/ColorText.h"
#include "core/Presets.h"
#include "core/SettingsTable.h"
#include "platform/io/FileRead.h"
#include "platform/raster/Font.h"

namespace kalvero {

namespace {

// The help before the options of the settings, and after them.
constexpr const char* kUsageHead =
    "Usage: kalvero-render [DOCUMENT.art] [options] -o FILE\n"
    "       kalvero-render [DOCUMENT.art] [options] --text-file LINES -o PATTERN\n"
    "       kalvero-render [DOCUMENT.art] [options] --csv TABLE -o PATTERN\n"
    "       kalvero-render --list-fonts\n"
    "       kalvero-render --list-presets\n"
    "Renders art text (a line, or several) as an image; the format follows the\n"
    "output's extension: .jpg/.jpeg, .gif, .bmp, .png, .webp or .avif (or\n"
    "--format). Without a document the editor's start-up settings are the base;\n"
    "options change them.\n"
    "The image fits the text, with a border of --padding pixels on every side,\n"
    "unless --width and --height fix its size. Options take their value as\n"
    "--name VALUE or --name=VALUE; -- ends the options.\n"
    "\n";
// Unlike the help of the setting rows, whose limits and defaults Description fills in, the numbers
// here are plain text: a changed limit in MakeOptions, such as the 1..100 of --quality, has to be
// changed here by hand as well.
constexpr const char* kUsageTail =
    "Output:\n"
    "  -o, --output FILE       where to write the image; - for standard output\n"
    "  --format FORMAT         png, jpg, gif, bmp, webp or avif, whatever the name\n"
    "                          says\n"
    "  --quality N             1..100: the JPEG quality (100); a lossy WebP of\n"
    "                          that quality (without it, WebP is lossless); the\n"
    "                          AVIF quality (90; 100 is lossless)\n"
    "  --png-compression N     zlib level 0..9 for the smallest PNG files; by\n"
    "                          default a fast setting made for text images\n"
    "  --matte COLOR           what a --transparent JPEG, GIF or BMP shows behind\n"
    "                          the text (the editor's panel grey)\n"
    "  --save-art FILE         also write the settings as a document that the\n"
    "                          editor opens (-o may then be left out)\n"
    "  --align WHERE           left, center, right or justify: the lines of a\n"
    "                          text of several lines, and the text in a given\n"
    "                          --width (center); justified, every line but the\n"
    "                          last spreads between its words to the widest one\n"
    "  --padding N             pixels around the text where the image fits it,\n"
    "                          0..1000 (8)\n"
    "  --width W, --height H   image size, 1..16384; the text is centred and cut\n"
    "                          where it does not fit, with a warning. With only\n"
    "                          one of them the other fits the text and padding.\n"
    "                          --width 592 --height 163 is the editor's preview\n"
    "  --scale F               the same image F times larger, 0.25..8 (1): the\n"
    "                          text, every length of its effects, the padding and\n"
    "                          the --width and --height, each to the nearest pixel\n"
    "                          (--scale 2 for an @2x asset); an image that would\n"
    "                          pass 16384 pixels on a side is refused\n"
    "Batches:\n"
    "  --text-file FILE        render every line of FILE (UTF-8; - for standard\n"
    "                          input), one image each, each fitted to its line;\n"
    "                          -o is then a pattern with {n} (line number) and/or\n"
    "                          {text} (the line made safe for a file name)\n"
    "  --csv FILE              one image per row of a CSV table (- for standard\n"
    "                          input) whose header names options without their\n"
    "                          dashes (text, color, font, size, bold, ...;\n"
    "                          switches as 0 or 1); a row's cells apply on top\n"
    "                          of the other options, an empty cell leaves its\n"
    "                          option as they have it. -o takes {n} (the row\n"
    "                          number), {text} and {COLUMN} for any column;\n"
    "                          other columns are ignored, with a warning. A row\n"
    "                          whose text is empty is skipped, as is a blank line\n"
    "                          of a --text-file\n"
    "  --text-column NAME      the column that holds the text (text)\n"
    "  --csv-delimiter D       , ; or tab (found from the header line)\n"
    "  -j, --jobs N            render on N threads (every core the process may\n"
    "                          use); the images are the same for any N\n"
    "  --shard K/N             only lines K, K+N, K+2N, ... (K from 1), so that\n"
    "                          N runs share a batch; names and seeds as in one run\n"
    "  --shard-index I --shard-count N\n"
    "                          the same from 0, as job runners number their\n"
    "                          tasks: --shard I+1/N\n"
    "  --skip-existing         leave out the lines whose file is there already\n"
    "                          (files are only ever there whole), to resume\n"
    "  --manifest FILE         write a JSON line for each image as its file lands:\n"
    "                          the line, the file, its bytes, its sha256, its\n"
    "                          warnings and its render time\n"
    "  --no-sync               do not wait for the batch's files to reach the disk\n"
    "                          (each file still appears whole or not at all)\n"
    "  --quiet                 no progress lines or summary for a batch (warnings\n"
    "                          stay)\n"
    "  -h, --help              show this help\n"
    "  --version               show the version\n"
    "Warnings (a missing font or character, a cut text) go to standard error as\n"
    "\"kalvero-render: warning: ...\"; the image is written all the same.\n"
    "Exit status: 0 every image written (warnings included); 1 a file could not\n"
    "be read or written, for reasons another try may cure (a missing file, an\n"
    "I/O error, a full disk); 2 the command line or the batch's input is wrong\n"
    "(a bad option or value, a broken table, names that clash, a text that\n"
    "cannot be drawn), which no retry mends. A batch ends with a summary of\n"
    "the images written, cut, warned, skipped and failed.\n";

// Only A to Z change, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

// The whole of S has to be a number: "12a" stops strtoll at the "a" and gives nothing, as do an
// empty string and a lone "-". A value beyond 64 bits sets errno, which is why errno is cleared
// before the call.
std::optional<int64_t> ParseInt(const std::string& S) {
    if (S.empty()) return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(S.c_str(), &End, 10);
    if (errno || *End) return std::nullopt;
    return V;
}

// A template so that the 32-bit TSpinLimits and the 64-bit TWideLimits share one check and one
// message. The comparison is made in 64 bits, so callers may narrow the result to the type their
// limits fit.
template <typename TLimits>
int64_t ParseRange(const std::string& Option, const std::string& S, TLimits Limits) {
    const auto V = ParseInt(S);
    if (!V || *V < Limits.Min || *V > Limits.Max)
        throw EUsage(Option + ": expected a whole number from " + std::to_string(Limits.Min) + " to " +
                     std::to_string(Limits.Max) + ", got \"" + S + "\"");
    return *V;
}

// A scale as a decimal number, such as 2, 1.5 or 0.25.
double ParseScale(const std::string& Option, const std::string& S) {
    // Digits and at most one point are let through, so strtod never sees a sign, an exponent such
    // as "1e1", a hexadecimal number or "inf", all of which it would accept.
    const bool Decimal = !S.empty() && S.find_first_not_of("0123456789.") == std::string::npos &&
                         std::count(S.begin(), S.end(), '.') <= 1 && S != ".";
    const double V = Decimal ? std::strtod(S.c_str(), nullptr) : 0;
    char Range[64];
    std::snprintf(Range, sizeof Range, "%g to %g", MinImageScale, MaxImageScale);
    if (!Decimal || V < MinImageScale || V > MaxImageScale)
        throw EUsage(Option + ": expected a scale from " + Range + " (such as 2 or 1.5), got \"" + S + "\"");
    return V;
}

// Limits for options whose range passes 32 signed bits, such as --seed with its 4294967295.
struct TWideLimits {
    int64_t Min;
    int64_t Max;
};

// A decimal number within Limits / Scale, stored rounded to the nearest
// 1 / Scale.
int32_t ParseScaled(const std::string& Option, const std::string& S, TSpinLimits Limits, int32_t Scale) {
    // The message shows the limits in the units the user types, not in the stored ones: NumberText
    // gets Scale for that.
    const std::string Range = NumberText(Limits.Min, Scale) + " to " + NumberText(Limits.Max, Scale);
    char* End = nullptr;
    errno = 0;
    // strtod skips leading blanks, so a value that starts with one is made NAN here and refused
    // below. End then stays null, which the test for !End catches before *End is read.
    const double V = S.empty() || std::isspace(static_cast<unsigned char>(S[0])) ? NAN : std::strtod(S.c_str(), &End);
    // strtod also takes exponents, hexadecimal numbers, "inf" and "nan"; only signs, digits and
    // points are allowed through. A misplaced sign or a second point leaves *End set and is
    // refused too.
    const bool Decimal = !S.empty() && S.find_first_not_of("+-.0123456789") == std::string::npos;
    if (!Decimal || errno || !End || *End || !std::isfinite(V) || V * Scale < Limits.Min - 0.5 ||
        V * Scale > Limits.Max + 0.5)
        throw EUsage(Option + ": expected a number from " + Range + ", got \"" + S + "\"");
    // The test above leaves half a step of room at both ends, so rounding can pass a limit by one.
    // With limits 0..50 and a Scale of 10, "1.25" is stored as 13 (12.5 rounds away from zero),
    // while a product of exactly 50.5 passes the test, rounds to 51 and is clamped back to 50.
    return Limits.Clamp(int32_t(std::lround(V * Scale)));
}

// Why is filled when the text is recognised but wrong in a way worth telling; then that reason is
// the message. Otherwise the message lists the forms a colour can take.
TAlphaColor ParseColor(const std::string& Option, const std::string& Text) {
    std::string Why;
    if (const auto Color = ParseAlphaColorText(Text, &Why)) return *Color;
    if (!Why.empty()) throw EUsage(Option + ": \"" + Text + "\": " + Why);
    throw EUsage(Option +
                 ": expected a colour as RRGGBB, #RRGGBB, #RGB or a CSS name such as navy, or with an alpha "
                 "#RRGGBBAA, #RGBA, rgba(R, G, B, A) or transparent, got \"" +
                 Text + "\"");
}

// A list entry by slug, by its name in the window, or by index.
int32_t ParseChoice(const std::string& Option, const std::string& S, std::span<const char* const> Slugs,
                    const char* const* Names) {
    // Only the typed text and the window's names are lowered, so the slugs themselves have to be
    // written in lower case to be found. Entries are tried in order and the first that matches by
    // slug, name or index is taken; Names may be null, and otherwise needs an entry for each slug.
    const std::string Key = Lower(S);
    for (size_t I = 0; I < Slugs.size(); ++I)
        if (Key == Slugs[I] || (Names && Key == Lower(Names[I])) || Key == std::to_string(I)) return int32_t(I);
    std::string List;
    for (const char* Slug : Slugs) List += (List.empty() ? "" : ", ") + std::string(Slug);
    throw EUsage(Option + ": expected one of " + List + ", got \"" + S + "\"");
}

// In TAlignment's order.
constexpr const char* AlignSlugs[] = {"left", "right", "center", "justify"};
// Same order and length as AlignSlugs, since ParseChoice reads both with one index. This list is
// what lets "centre" be taken as well as "center".
const char* const AlignNames[] = {"Left", "Right", "Centre", "Justify"};
// In TExportFormat's order; "jpeg" is taken for "jpg" too.
constexpr const char* FormatSlugs[] = {"jpg", "gif", "bmp", "png", "webp", "avif"};

// The most runs one batch may be shared by.
constexpr int64_t MaxShards = 1000000;

// The installed families, read once: the font of every CSV row is matched
// against them.
const std::vector<std::string>& InstalledFamilies() {
    // Filled on the first call, not at program start, so a run that never asks for the families
    // does not pay for reading them. The reference stays valid until the program ends.
    static const std::vector<std::string> Families = ScreenFontFamilies();
    return Families;
}

// One option of the command line. A switch takes no value on the command line
// ("--bold"; "--no-bold" when Negatable) and 0/1 in a CSV cell; Image options
// change one image and may be CSV columns, the others shape the run.
struct TOption {
    // Without dashes and in lower case: FindOption compares it exactly with what was typed. It is
    // also the name of the CSV column for an Image option.
    std::string Name;
    bool Switch = false;
    bool Negatable = false;
    bool Image = true;
    // Shown: the option as given, for messages; On: a switch's state.
    std::function<void(TJob&, const std::string& Shown, const std::string& Value, bool On)> Apply;
};

// Queues the change instead of making it, since the settings it is for do not exist while
// arguments are parsed. Switch decides in which of the two passes of ApplyEdits the change runs.
void AddEdit(TJob& Job, bool Switch, std::function<void(TArtSettings&)> Apply) {
    Job.Edits.push_back({Switch, std::move(Apply)});
}

// A value given for Row (not a flag or a switch), checked as the row says.
TSettingValue ParseSettingValue(const std::string& Shown, const TSettingRow& Row, const std::string& V) {
    // Parsing happens here, while the option's name is at hand for the message, so an edit that
    // has been queued holds a value that was already checked.
    switch (Row.Kind) {
        case TSettingKind::skFont: {
            if (V.empty()) throw EUsage(Shown + ": expected a font family name or file");
            // A font file is named as given (JobSettings checks it). Of a
            // family, the installed family's own spelling when there is one;
            // another name is handed to the font lookup, which substitutes.
            const std::string Match = IsFontFileName(V) ? std::string() : MatchFontFamily(InstalledFamilies(), V);
            // A name without a match is kept as typed, not refused, so the lookup described above
            // gets to see it.
            return Match.empty() ? V : Match;
        }
        case TSettingKind::skFile:
            if (V.empty()) throw EUsage(Shown + ": expected a picture file");
            return V;
        case TSettingKind::skNumber:
            // A row with a Scale above 1 stores whole steps of 1 / Scale. With a Scale of 10,
            // "1.5" is kept as 15.
            if (Row.Scale > 1) return ParseScaled(Shown, V, Row.OptionLimits(), Row.Scale);
            return int32_t(ParseRange(Shown, V, Row.OptionLimits()));
        // Only the colour is returned, since the value is for one row; SetColorEdit is the way
        // that stores the alpha in its own row as well.
        case TSettingKind::skColor: return ParseColor(Shown, V).Color;
        case TSettingKind::skChoice: return ParseChoice(Shown, V, Row.Choices->Slugs, Row.Choices->Names);
        case TSettingKind::skString:
            // Check is optional and answers with the reason for a refusal; an empty answer means
            // the text is accepted.
            if (Row.Check)
                if (const std::string Why = Row.Check(V); !Why.empty()) throw EUsage(Shown + ": " + Why);
            return V;
        default: return V;
    }
}

// The edit keeps a reference to Row, so Row has to live as long as the job's edits; a temporary
// copy of a row must not be passed. The value is moved into the edit, which can therefore be
// applied again and again, once for each copy of the settings. AfterSet runs after the field has
// its new value.
void SetEdit(TJob& Job, const TSettingRow& Row, TSettingValue Value) {
    AddEdit(Job, false, [&Row, Value = std::move(Value)](TArtSettings& S) {
        Row.Field.Set(S, Value);
        if (Row.AfterSet) Row.AfterSet(S);
    });
}

// A colour with its alpha, which an opaque colour sets to 255.
void SetColorEdit(TJob& Job, const TSettingRow& Row, const std::string& Shown, const std::string& Text) {
    // Parsed once for both edits, so that a wrong colour throws before either of them is queued.
    const TAlphaColor Color = ParseColor(Shown, Text);
    SetEdit(Job, Row, Color.Color);
    // The alpha is queued even when the text named none. Without this, an alpha of 128 from a
    // document would stay and make a new "#FF0000" half transparent.
    if (Row.AlphaRow) SetEdit(Job, *FindSetting(Row.AlphaRow), int32_t(Color.Alpha));
}

// Queued as a switch, so it runs before the value edits. What SwitchTo writes to the group can
// then be overridden by a value from the same command line, whichever was typed first.
void SwitchEdit(TJob& Job, const TSettingRow& Row, bool On) {
    AddEdit(Job, true, [&Row, On](TArtSettings& S) { Row.SwitchTo(S, On, TSwatchRestore::srRemembered); });
}

// The option of a setting: a flag or a switch takes no value and has a --no-
// form; a switch whose option takes another row's value turns its group on
// with it, and only its --no- form turns the group off; a number whose effect
// is off at 0 has a --no- form that sets 0.
TOption SettingOption(const TSettingRow& Row) {
    // A flag is a plain stored value, so it joins the value edits; a switch below goes through
    // SwitchTo and joins the first pass. The two look alike to the user, each with a --no- form.
    if (Row.Kind == TSettingKind::skFlag)
        return {Row.Name, true, true, true,
                [&Row](TJob& J, const std::string&, const std::string&, bool On) { SetEdit(J, Row, On); }};
    if (Row.Kind == TSettingKind::skSwitch && !Row.ValueOf)
        return {Row.Name, true, true, true,
                [&Row](TJob& J, const std::string&, const std::string&, bool On) { SwitchEdit(J, Row, On); }};
    if (Row.Kind == TSettingKind::skSwitch) {
        // ValueOf has to name a row of the table, since the result is used without a check. The
        // carried row is looked up once, when the table of options is made.
        const TSettingRow& Carried = *FindSetting(Row.ValueOf);
        return {Row.Name, false, true, true,
                [&Row, &Carried](TJob& J, const std::string& Shown, const std::string& V, bool On) {
                    // The --no- form has no value, so it returns before anything is parsed and
                    // leaves the carried row as it was.
                    if (!On) return SwitchEdit(J, Row, false);
                    // Parsed before either edit is queued, so a bad value throws with the group
                    // not switched on.
                    TSettingValue Value = ParseSettingValue(Shown, Carried, V);
                    SwitchEdit(J, Row, true);
                    SetEdit(J, Carried, std::move(Value));
                }};
    }
    // Colours are kept apart from the other kinds because one colour may become two edits, the
    // second for the alpha.
    if (Row.Kind == TSettingKind::skColor)
        return {Row.Name, false, false, true, [&Row](TJob& J, const std::string& Shown, const std::string& V, bool) {
                    SetColorEdit(J, Row, Shown, V);
                }};
    return {Row.Name, false, Row.Negatable, true,
            [&Row](TJob& J, const std::string& Shown, const std::string& V, bool On) {
                // On is false only for the --no- form, which FindOption accepts only when the row
                // is Negatable; V is then empty and must not be parsed, so 0 is stored directly.
                SetEdit(J, Row, On ? ParseSettingValue(Shown, Row, V) : TSettingValue(int32_t(0)));
            }};
}

// Options of the settings come first and are derived from their rows, so a new row with Option set
// can be typed, named as a CSV column and suggested without a change here. The rest are written
// out below. Names have to be unique, since FindOption takes the first that fits.
std::vector<TOption> MakeOptions() {
    std::vector<TOption> O;
    // Wraps a function of job, option and value for an option that takes a value and has no --no-
    // form; that is why the On argument can be dropped.
    auto Value = [&O](const char* Name, bool Image, auto Apply) {
        O.push_back({Name, false, false, Image,
                     [Apply](TJob& J, const std::string& Shown, const std::string& V, bool) { Apply(J, Shown, V); }});
    };
    // Wraps a function of job and state for an option without a value. Where Negatable is false
    // the command line can only turn it on, so such functions ignore the state.
    auto Switch = [&O](const char* Name, bool Negatable, bool Image, auto Apply) {
        O.push_back({Name, true, Negatable, Image,
                     [Apply](TJob& J, const std::string&, const std::string&, bool On) { Apply(J, On); }});
    };
    for (const TSettingRow& Row : SettingRows())
        if (Row.Option) O.push_back(SettingOption(Row));
    // The image's size, its place in it and its encoding.
    Value("width", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        // Setting a side is what fixes it: an unset Width or Height is fitted to the text. The
        // product with the scale is checked at the end of ParseRenderArgs, as --scale may still
        // follow.
        J.Canvas.Width = int32_t(ParseRange(Shown, V, ImageSizeLimits));
    });
    Value("height", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Canvas.Height = int32_t(ParseRange(Shown, V, ImageSizeLimits));
    });
    Value("padding", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Canvas.Padding = int32_t(ParseRange(Shown, V, PaddingLimits));
    });
    Value("scale", true,
          [](TJob& J, const std::string& Shown, const std::string& V) { J.Canvas.Scale = ParseScale(Shown, V); });
    Value("align", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        // The index becomes the enumerator directly, so the order of AlignSlugs is part of the
        // meaning.
        J.Align = TAlignment(ParseChoice(Shown, V, AlignSlugs, AlignNames));
    });
    Value("seed", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        // The wide limits are needed to reach 4294967295, the largest seed a uint32_t holds;
        // 32-bit signed limits would end at 2147483647.
        J.Seed = uint32_t(ParseRange(Shown, V, TWideLimits{0, UINT32_MAX}));
    });
    Value("quality", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        // One number is handed to all three encoders, since the format may be settled only later,
        // from the file name or by --format. The format that is finally written picks its own.
        const auto Quality = int32_t(ParseRange(Shown, V, TSpinLimits{1, 100}));
        J.Export.Writer.JpegQuality = Quality;
        J.Export.Writer.WebpQuality = Quality;  // given: lossy
        J.Export.Writer.AvifQuality = Quality;
    });
    Value("png-compression", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Export.Writer.PngCompression = int32_t(ParseRange(Shown, V, TSpinLimits{0, 9}));
    });
    Value("matte", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        const TAlphaColor Matte = ParseColor(Shown, V);
        // An alpha of 255 is what an opaque colour carries, so "#FF0000" passes while "#FF000080"
        // or "transparent" is refused.
        if (Matte.Alpha != 255)
            throw EUsage(Shown +
                         ": the matte is what a JPEG, GIF or BMP shows behind the art, so it has no alpha; "
                         "got \"" +
                         V + "\"");
        J.Export.Matte = Matte.Color;
    });
    // The run as a whole.
    Value("output", false, [](TJob& J, const std::string&, const std::string& V) { J.Output = V; });
    Value("format", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        // "jpeg" is turned into "jpg" instead of being a slug of its own, because an extra entry
        // would shift the indexes that are cast to TExportFormat. There are no window names to
        // match, hence the null.
        J.Format = TExportFormat(ParseChoice(Shown, Lower(V) == "jpeg" ? "jpg" : V, FormatSlugs, nullptr));
        // Remembers that the format was chosen, so ParseRenderArgs does not take it from the
        // extension. Standard output, which has no extension, needs it.
        J.FormatGiven = true;
    });
    Value("text-file", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a text file, or - for standard input");
        J.TextFile = V;
    });
    Value("csv", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a CSV file, or - for standard input");
        J.CsvFile = V;
    });
    Value("text-column", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected the name of a column of the table");
        J.TextColumn = V;
    });
    Value("csv-delimiter", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        // Lowered so that "TAB" and "Comma" are taken too. The form "\\t" below is a backslash and
        // a t, as it arrives when a shell does not turn it into a tab.
        const std::string D = Lower(V);
        if (D == "," || D == "comma") {
            J.CsvDelimiter = ',';
        } else if (D == ";" || D == "semicolon") {
            J.CsvDelimiter = ';';
        } else if (D == "tab" || D == "\\t" || D == "\t") {
            J.CsvDelimiter = '\t';
        } else {
            throw EUsage(Shown + ": expected , ; or tab, got \"" + V + "\"");
        }
    });
    Value("preset", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        // Checked while parsing, so a misspelt preset is reported before any document is read; the
        // preset itself is applied in DocumentSettings.
        if (!IsPreset(V)) {
            std::string Names;
            for (const char* P : PresetNames()) Names += std::string(Names.empty() ? "" : ", ") + P;
            throw EUsage(Shown + ": no preset named \"" + V + "\"; the presets are " + Names);
        }
        J.Preset = V;
    });
    Value("save-art", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a document file name");
        J.SaveArt = V;
    });
    Value("jobs", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Jobs = uint32_t(ParseRange(Shown, V, TSpinLimits{1, 1024}));
    });
    Value("shard", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        // "2/8" gives K = 2 and N = 8. Without a slash the first substr takes the whole text and N
        // stays empty, so "2" ends in the usage message like any other wrong value.
        const size_t Slash = V.find('/');
        const auto K = ParseInt(V.substr(0, Slash)),
                   N = Slash == std::string::npos ? std::nullopt : ParseInt(V.substr(Slash + 1));
        if (!K || !N || *N < 1 || *N > MaxShards || *K < 1 || *K > *N)
            throw EUsage(Shown + ": expected K/N with 1 <= K <= N (such as 2/8), got \"" + V + "\"");
        J.Shard = {uint32_t(*K), uint32_t(*N)};
        // Kept apart from the value, since "1/1" may equal an untouched Shard and would otherwise
        // not be noticed beside --shard-index.
        J.ShardGiven = true;
    });
    Value("shard-index", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        // Only stored here: whether the index fits depends on --shard-count, which may come later.
        // ParseRenderArgs joins the two into Shard.
        J.ShardIndex = uint32_t(ParseRange(Shown, V, TWideLimits{0, MaxShards - 1}));
    });
    Value("shard-count", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.ShardCount = uint32_t(ParseRange(Shown, V, TWideLimits{1, MaxShards}));
    });
    Value("manifest", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a file name");
        J.Manifest = V;
    });
    Switch("skip-existing", false, false, [](TJob& J, bool) { J.SkipExisting = true; });
    // Of the switches of the run this one has a --no- form, and --no-sync is the one the help
    // shows.
    Switch("sync", true, false, [](TJob& J, bool On) { J.Sync = On; });
    Switch("quiet", false, false, [](TJob& J, bool) { J.Quiet = true; });
    Switch("list-fonts", false, false, [](TJob& J, bool) { J.ListFonts = true; });
    Switch("list-presets", false, false, [](TJob& J, bool) { J.ListPresets = true; });
    return O;
}

// Made on the first call and never changed afterwards, so the pointers FindOption returns stay
// valid.
const std::vector<TOption>& Options() {
    static const std::vector<TOption> All = MakeOptions();
    return All;
}

// The option Name (without dashes) names, and whether it is a --no- form.
const TOption* FindOption(const std::string& Name, bool& Negated) {
    // Exact names are tried first, so an option whose own name began with "no-" would win over the
    // --no- form of another.
    for (const TOption& O : Options())
        if (O.Name == Name) {
            Negated = false;
            return &O;
        }
    // "no-sync" is looked up as "sync" and found only if that option is Negatable; "noise" has no
    // dash in third place and never gets here. When nothing is found, Negated is left as the
    // caller set it.
    if (Name.starts_with("no-"))
        for (const TOption& O : Options())
            if (O.Negatable && O.Name == Name.substr(3)) {
                Negated = true;
                return &O;
            }
    return nullptr;
}

// Levenshtein distance, with a swap of two neighbours counted as one edit.
size_t EditDistance(const std::string& A, const std::string& B) {
    std::vector<std::vector<size_t>> D(A.size() + 1, std::vector<size_t>(B.size() + 1));
    for (size_t I = 0; I <= A.size(); ++I) D[I][0] = I;
    for (size_t J = 0; J <= B.size(); ++J) D[0][J] = J;
    for (size_t I = 1; I <= A.size(); ++I)
        for (size_t J = 1; J <= B.size(); ++J) {
            // The cheapest of dropping a character of A, adding one of B, and replacing one by the
            // other, which costs nothing where they are equal.
            D[I][J] = std::min({D[I - 1][J] + 1, D[I][J - 1] + 1, D[I - 1][J - 1] + (A[I - 1] != B[J - 1])});
            // Counts a swap once. For "witdh" and "width" at I = J = 4 the pairs "td" and "dt"
            // cross over, so the result is D[2][2] + 1 = 1, where two replacements would make 2.
            if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
                D[I][J] = std::min(D[I][J], D[I - 2][J - 2] + 1);
        }
    return D[A.size()][B.size()];
}

// --- The help of the settings' options.

constexpr size_t kHelpColumn = 26;  // where the descriptions start
constexpr size_t kHelpWidth = 78;   // the longest line

// Text broken into lines of at most kHelpWidth columns at blanks, and at
// each "\n"; the first line continues Line, the others start at Indent.
void Wrap(std::string& Out, std::string Line, const std::string& Text, size_t Indent) {
    size_t Start = 0;
    bool Fresh = true;  // nothing of Text on Line yet
    // Start may equal the size, so an empty Text or one ending in a blank still gets its last,
    // empty word. The last word sets Stop to the size and Start one past it, which ends the loop.
    while (Start <= Text.size()) {
        const size_t Stop = std::min(Text.find_first_of(" \n", Start), Text.size());
        const std::string Word = Text.substr(Start, Stop - Start);
        // The columns the line would have with the word added, counting the blank before it unless
        // the word is the first of Text on the line.
        const size_t Room = Line.size() + (Fresh ? 0 : 1) + Word.size();
        // The first word on a line is placed without this test. A word too long for any line
        // therefore stays whole on its own line, where testing it would break the line again and
        // again.
        if (!Fresh && Room > kHelpWidth) {
            Out += Line + "\n";
            Line = std::string(Indent, ' ');
            Fresh = true;
        }
        Line += (Fresh ? "" : " ") + Word;
        Fresh = false;
        if (Stop < Text.size() && Text[Stop] == '\n') {
            // A line break in Text ends the line even where there is room left, which keeps the
            // breaks written into the help's strings.
            Out += Line + "\n";
            Line = std::string(Indent, ' ');
            Fresh = true;
        }
        Start = Stop + 1;
    }
    Out += Line + "\n";
}

// One entry: the options' names, then the description from kHelpColumn.
void HelpEntry(std::string& Out, const std::string& Names, const std::string& Description, bool Several) {
    std::string Line = "  " + Names;
    if (Description.empty()) {
        Out += Line + "\n";
        return;
    }
    // A line of 25 columns is padded by one blank; from 26 on the description follows on the same
    // line after a separator instead. Either way the names and the description never run together,
    // and the lines that follow start at kHelpColumn.
    if (Line.size() < kHelpColumn)
        Line.resize(kHelpColumn, ' ');
    else
        Line += Several ? "   " : " ";
    Wrap(Out, Line, Description, kHelpColumn);
}

std::string HexColor(TColor Color) {
    char Hex[8];
    // Six digits and the closing zero take 7 of the 8 bytes. The channels are fetched one by one,
    // so the text reads RRGGBB however TColor stores them.
    std::snprintf(Hex, sizeof Hex, "%02X%02X%02X", GetRValue(Color), GetGValue(Color), GetBValue(Color));
    return Hex;
}

// "a, b, c or d".
std::string ChoiceText(const TChoiceList& Choices) {
    std::string Text;
    for (size_t I = 0; I < Choices.Slugs.size(); ++I)
        Text += std::string(I == 0 ? "" : I + 1 == Choices.Slugs.size() ? " or " : ", ") + Choices.Slugs[I];
    return Text;
}

// A row's default as the help shows it: a swatch that the start-up window
// shows switched off shows its memory once its group is on.
std::string DefaultText(const TSettingRow& Row) {
    // The help's defaults are read from default-constructed settings, so they follow a changed
    // start-up value by themselves.
    static const TArtSettings Startup;
    const TSettingValue Value = Row.Field.Get(Startup);
    switch (Row.Kind) {
        case TSettingKind::skNumber: return NumberText(NumberOf(Value), Row.Scale);
        case TSettingKind::skColor:
            // clBtnFace in a swatch that has a Memory is taken as the mark of a group that is off,
            // and the remembered colour is shown instead of that grey.
            return HexColor(NumberOf(Value) == clBtnFace && Row.Memory ? NumberOf(Row.Memory.Get(Startup))
                                                                       : NumberOf(Value));
        case TSettingKind::skChoice: return Row.Choices->Slugs[size_t(NumberOf(Value))];
        case TSettingKind::skText:
        case TSettingKind::skFont:
        case TSettingKind::skFile:
        case TSettingKind::skString: return TextOf(Value);
        default: return FlagOf(Value) ? "on" : "off";
    }
}

std::string Description(const TSettingRow& Row) {
    if (!Row.Help) return {};
    // An option that switches a group on while taking another row's value has no choices of its
    // own, so the choices and their indexes come from the row it carries. The limits and the
    // default are those of Row itself.
    const TSettingRow& Valued = Row.ValueOf ? *FindSetting(Row.ValueOf) : Row;
    const TSpinLimits Limits = Row.OptionLimits();
    std::string Text =
        ReplaceAll(Row.Help, "{limits}", NumberText(Limits.Min, Row.Scale) + ".." + NumberText(Limits.Max, Row.Scale));
    Text = ReplaceAll(std::move(Text), "{default}", DefaultText(Row));
    if (Valued.Choices) {
        Text = ReplaceAll(std::move(Text), "{choices}", ChoiceText(*Valued.Choices));
        // The highest index is one less than the number of choices: four slugs give "0..3", the
        // numbers ParseChoice accepts.
        Text = ReplaceAll(std::move(Text), "{indexes}", "0.." + std::to_string(Valued.Choices->Slugs.size() - 1));
    }
    return Text;
}

// "--name PLACEHOLDER".
std::string OptionText(const TSettingRow& Row) {
    std::string Text = std::string("--") + Row.Name;
    if (Row.Placeholder) Text.append(" ").append(Row.Placeholder);
    return Text;
}

// The options of one section of the help, in the table's order; neighbours
// of one kind and one description (the flags, which have none; the two
// offsets) share a line.
std::string SectionHelp(THelpSection Section) {
    std::vector<const TSettingRow*> Rows;
    for (const TSettingRow& Row : SettingRows())
        if (Row.Option && Row.HelpSection == Section) Rows.push_back(&Row);
    std::string Out;
    for (size_t I = 0; I < Rows.size();) {
        const std::string Text = Description(*Rows[I]);
        // Two rows without help have equal, empty descriptions and would be merged; only flags may
        // be, as their names say enough. Any other row without help keeps a line of its own.
        const bool Shares = !Text.empty() || Rows[I]->Kind == TSettingKind::skFlag;
        std::string Names = OptionText(*Rows[I]);
        size_t J = I + 1;
        // J ends one past the last row that joins the line, so J > I + 1 below tells HelpEntry
        // that there are several names, and the outer loop goes on from J.
        for (; Shares && J < Rows.size() && Rows[J]->Kind == Rows[I]->Kind && Description(*Rows[J]) == Text; ++J)
            Names += ", " + OptionText(*Rows[J]);
        HelpEntry(Out, Names, Text, J > I + 1);
        I = J;
    }
    return Out;
}

// "--stroke, --glow and --shadow-radius": the numbers with a --no- form.
std::string NegatableNumbers() {
    std::vector<std::string> Names;
    for (const TSettingRow& Row : SettingRows())
        if (Row.Option && Row.Kind == TSettingKind::skNumber && Row.Negatable)
            Names.push_back(std::string("--") + Row.Name);
    std::string Text;
    // With three names the separators are ", " and then " and "; a single name gets none.
    for (size_t I = 0; I < Names.size(); ++I) Text += (I == 0 ? "" : I + 1 == Names.size() ? " and " : ", ") + Names[I];
    return Text;
}

std::string MakeUsage() {
    std::string Out = kUsageHead;
    Out += "Text and font:\n" + SectionHelp(THelpSection::hsTextAndFont);
    HelpEntry(Out, "--list-fonts", "print the installed font families, one a line", false);
    HelpEntry(Out, "--preset NAME",
              "start from a finished look, over the document and\nunder the options: every value of it but the "
              "text,\nthe font and the size (--list-presets)",
              false);
    HelpEntry(Out, "--list-presets", "print the preset looks, one a line", false);
    Out += "Effect:\n" + SectionHelp(THelpSection::hsEffect);
    HelpEntry(Out, "--seed N",
              "where the random draws of noise and spray start,\n0..4294967295 (0); every image starts afresh", false);
    Out += "Layer effects (each off at 0):\n" + SectionHelp(THelpSection::hsLayers);
    // The list is taken from the rows, so a number that gains or loses its --no- form changes this
    // sentence as well.
    const std::string NoForms = "Every switch, and " + NegatableNumbers() + ", has a --no-... form,";
    Wrap(Out, "", NoForms + " to turn off what a document turned on.", 0);
    return Out + kUsageTail;
}

// Marked as never returning, which lets ParseRenderArgs use the option it looked up right after
// the call without a second test for null.
[[noreturn]] void UnknownOption(const std::string& Shown, const std::string& Name) {
    const std::string Near = NearestOption(Name);
    throw EUsage("unknown option \"" + Shown + "\"" +
                 (Near.empty() ? " (see --help)" : " (did you mean --" + Near + "?)"));
}

}  // namespace

// The text is put together when first asked for, so a run that shows no help does not build it.
const std::string& RenderUsage() {
    static const std::string Text = MakeUsage();
    return Text;
}

std::string NearestOption(const std::string& Name, bool ImageOnly) {
    // The table of EditDistance grows with the length of the name, and a text this long is no slip
    // of an option's name.
    if (Name.size() > 64) return {};
    std::string Best;
    size_t BestDistance = SIZE_MAX;
    auto Consider = [&](const std::string& Candidate) {
        const size_t D = EditDistance(Lower(Name), Candidate);
        // Strictly smaller, so of two options equally near the one earlier in the table is kept.
        if (D < BestDistance) BestDistance = D, Best = Candidate;
    };
    for (const TOption& O : Options()) {
        if (ImageOnly && !O.Image) continue;
        Consider(O.Name);
        // The --no- forms are left out for ImageOnly because they cannot be CSV columns; a cell of
        // 0 or "off" does their work.
        if (O.Negatable && !ImageOnly) Consider("no-" + O.Name);
    }
    // Close enough to be a slip: two edits, or a third of the name.
    const size_t Allowed = std::max<size_t>(2, Best.size() / 3);
    // "widht" is one swap from "width" and gets the hint; a long name such as "png-compression",
    // with 15 letters, allows 5 edits. The last condition drops a candidate that shares nothing
    // with a short name: for "xy" two edits would replace all of it, so no hint is given.
    return BestDistance <= Allowed && BestDistance < Name.size() ? Best : std::string();
}

// The test for a CSV column: a --no- form or an option of the whole run is not one, so
// ApplyImageOption accepts exactly the names for which this is true.
bool IsImageOption(const std::string& Name) {
    bool Negated = false;
    const TOption* O = FindOption(Name, Negated);
    return O && O->Image && !Negated;
}

// Does for one cell what ParseRenderArgs does for one argument, with the same Apply functions and
// so the same messages. The difference is that a switch has a value here, read as words or 0 and
// 1.
void ApplyImageOption(TJob& Job, const std::string& Name, const std::string& Value) {
    bool Negated = false;
    const TOption* O = FindOption(Name, Negated);
    if (!O || !O->Image || Negated) throw EUsage("--" + Name + ": not an option of one image");
    const std::string Shown = "--" + Name;
    if (O->Switch || O->Negatable) {
        // The switches and the two groups that a value turns on.
        // Of --gradient and --texture, whose values could be 0 and 1, only the
        // words turn the group off.
        const std::string V = Lower(Value);
        const bool On = V == "1" || V == "yes" || V == "true" || V == "on";
        // "0" means off for a real switch only. For a number such as --stroke it goes on as the
        // value 0, and for an option that takes a choice it is the first entry of the list.
        const bool Off = (O->Switch && V == "0") || V == "no" || V == "false" || V == "off" || V == "none";
        if (O->Switch) {
            // A switch cell has to be one of the known words; any other text is an error, not a
            // silent off.
            if (!On && !Off) throw EUsage(Shown + ": expected 0 or 1, got \"" + Value + "\"");
            O->Apply(Job, Shown, {}, On);
            return;
        }
        // Takes the path of the --no- form: the group is turned off, or the number set to 0, and
        // the cell's text is not parsed as a value.
        if (Off) return O->Apply(Job, Shown, {}, false);
    }
    O->Apply(Job, Shown, Value, true);
}

// Returns nothing when help was asked for; the caller then has no job to run. Otherwise the job is
// complete and its options agree with each other, except after --version and the lists, which
// return before the checks.
std::optional<TJob> ParseRenderArgs(int argc, char** argv) {
    TJob Job;
    bool OptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        // Only the first "--" ends the options. A second one is then an ordinary argument and is
        // taken as a document name.
        if (!OptionsEnded && A == "--") {
            OptionsEnded = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as a document name, as does an empty
        // argument, which is refused just below.
        if (OptionsEnded || A.size() < 2 || A[0] != '-') {
            if (Job.Document)
                throw EUsage("more than one document given (\"" + ShortName(*Job.Document) + "\", \"" + ShortName(A) +
                             "\")");
            if (A.empty()) throw EUsage("an empty document name");
            Job.Document = A;
            continue;
        }
        // Returns at once, so mistakes later on the line do not keep the help from being shown;
        // those before it have already thrown.
        if (A == "-h" || A == "--help") return std::nullopt;
        if (A == "--version") {
            Job.ShowVersion = true;
            return Job;
        }
        // "--name=value", "--name value", "-o FILE", "-oFILE", "-j N", "-jN".
        std::string Name, Shown = A;
        std::optional<std::string> Inline;
        if (A.starts_with("--")) {
            Name = A.substr(2);
            // Split at the first "=", so the value may contain more of them: "--text=a=b" gives
            // the name "text" and the value "a=b". "--name=" gives an empty value, which differs
            // from having none.
            if (const size_t Equals = Name.find('='); Equals != std::string::npos) {
                Inline = Name.substr(Equals + 1);
                Name.erase(Equals);
                Shown = "--" + Name;
            }
        } else if (A[1] == 'o' || A[1] == 'j') {
            Name = A[1] == 'o' ? "output" : "jobs";
            Shown = A.substr(0, 2);
            // "-j4" gives the value "4"; a bare "-j" leaves Inline empty and the value is taken
            // from the next argument.
            if (A.size() > 2) Inline = A.substr(2);
        } else {
            UnknownOption(A, A.substr(1));
        }
        bool Negated = false;
        const TOption* O = FindOption(Name, Negated);
        if (!O) UnknownOption(Shown, Name);
        // The --no- form of an option that takes a value takes none itself, so "--no-stroke" does
        // not swallow the argument after it.
        const bool TakesValue = !O->Switch && !Negated;
        if (!TakesValue && Inline) throw EUsage(Shown + ": takes no value");
        std::string Value;
        if (TakesValue) {
            if (Inline) {
                Value = *Inline;
            } else {
                if (i + 1 >= argc) throw EUsage(Shown + ": missing value");
                // The next argument is taken whatever it starts with. That is what makes "-o -"
                // and negative numbers work.
                Value = argv[++i];
            }
        }
        // The last argument is On: true for a switch or a given value, false for a --no- form.
        // Repeated options of the job overwrite each other, so the last one counts.
        O->Apply(Job, Shown, Value, !Negated);
    }
    // The lists draw nothing and need neither an output nor options that fit together, so the
    // checks below are passed over.
    if (Job.ListFonts || Job.ListPresets) return Job;
    if (Job.TextFile && Job.CsvFile) throw EUsage("--text-file and --csv: give one of them");
    // Both forms of sharing end in Job.Shard. The order of these tests matters: the two optionals
    // are read only once both are known to be set.
    if (Job.ShardIndex || Job.ShardCount) {
        if (Job.ShardGiven) throw EUsage("--shard and --shard-index: give one of them");
        if (!Job.ShardCount) throw EUsage("--shard-index: give --shard-count as well");
        if (!Job.ShardIndex) throw EUsage("--shard-count: give --shard-index as well");
        if (*Job.ShardIndex >= *Job.ShardCount)
            throw EUsage("--shard-index: expected 0 to " + std::to_string(*Job.ShardCount - 1) + " for --shard-count " +
                         std::to_string(*Job.ShardCount) + ", got " + std::to_string(*Job.ShardIndex));
        // The index counts from 0 and Shard from 1, so index 2 of 8 becomes shard 3/8. The last
        // member records which form was used, for the message below.
        Job.Shard = {*Job.ShardIndex + 1, *Job.ShardCount, true};
    }
    const bool Batch = Job.TextFile || Job.CsvFile;
    // A share of 1/1 is the whole batch, so it passes even without one; only N above 1 needs lines
    // to divide.
    if ((Job.Shard.N > 1) && !Batch)
        throw EUsage(Job.Shard.FromZero ? "--shard-index: only with --text-file or --csv"
                                        : "--shard: only with --text-file or --csv");
    if (Job.Manifest && !Batch) throw EUsage("--manifest: only with --text-file or --csv");
    if (Job.SkipExisting && !Batch) throw EUsage("--skip-existing: only with --text-file or --csv");
    for (const bool Wide : {true, false}) {
        const std::optional<int32_t>& Side = Wide ? Job.Canvas.Width : Job.Canvas.Height;
        // Only sides that were given can be judged here, as a fitted one depends on the text. With
        // --width 10000 and --scale 2 the image would be 20000 pixels wide, which is refused
        // before anything is drawn.
        if (!Side || ScaledLength(*Side, Job.Canvas.Scale) <= MaxImageSide) continue;
        char Scale[32];
        std::snprintf(Scale, sizeof Scale, "%g", Job.Canvas.Scale);
        throw EUsage(std::string("--scale ") + Scale + ": the image would be " +
                     std::to_string(ScaledLength(*Side, Job.Canvas.Scale)) + " pixels " + (Wide ? "wide" : "high") +
                     ", more than " + std::to_string(MaxImageSide));
    }
    if ((Job.Shard.N > 1) && !Job.TextFile && !Job.CsvFile) throw EUsage("--shard: only with --text-file or --csv");
    if (Job.TextColumn && !Job.CsvFile) throw EUsage("--text-column: only with --csv");
    if (Job.CsvDelimiter && !Job.CsvFile) throw EUsage("--csv-delimiter: only with --csv");
    if (Job.Output.empty()) {
        // A single render with --save-art may leave out -o, and the empty Output tells the caller
        // to write the document alone. A batch needs an output in any case.
        if (Job.SaveArt && !Job.TextFile && !Job.CsvFile) return Job;  // the document alone
        throw EUsage("no output file given (-o FILE)");
    }
    // Standard output by its name is standard output itself, so that what a
    // shell's >> appended to is kept, never replaced.
    if (Job.Output == "/dev/stdout" || Job.Output == "/dev/fd/1" || Job.Output == "/proc/self/fd/1") Job.Output = "-";
    // Everything that relies on a named file is refused here, and the early return skips the look
    // at the extension, which "-" does not have.
    if (Job.Output == "-") {
        if (!Job.FormatGiven)
            throw EUsage("-o -: give the format of standard output with --format png, jpg, gif, bmp, webp or avif");
        if (Job.Manifest) throw EUsage("--manifest: the files of a batch are listed; -o - writes none");
        if (Job.SkipExisting) throw EUsage("--skip-existing: -o - writes no file to find");
        return Job;
    }
    if (!Job.FormatGiven) {
        // For a batch Output is still a pattern, so the extension has to stand in the pattern
        // itself: "{n}.png" gives PNG for all of its images.
        const auto Format = ExportFormatFromFileName(Job.Output);
        if (!Format)
            throw EUsage(
                "-o: the output file must end in .jpg, .jpeg, .gif, .bmp, .png, .webp or .avif (or give "
                "--format)");
        Job.Format = *Format;
    }
    return Job;
}

namespace {

// Families: the installed families that the start-up font and the document's
// are matched against.
TArtSettings DocumentSettings(const TJob& Job, const std::vector<std::string>& Families) {
    // The layers from the bottom up: start-up settings, the document, the preset. The job's edits
    // come on top in ApplyEdits, which is why options win over all three.
    TArtSettings S = StartupSettings(Families);
    if (Job.Document) {
        // Checked before reading so that a missing, oversized or special file gives a message with
        // its reason.
        if (const TReadResult Check = CheckRegularFile(*Job.Document, MaxTextFileBytes); !Check)
            throw EFileError("Cannot open document " + ShortName(*Job.Document) + ": " + Check.Reason);
        S = ApplyDocument(S, ReadArtDocument(*Job.Document), Families, true);
    }
    if (Job.Preset) S = ApplyPreset(S, *Job.Preset, Families, true);
    return S;
}

// Whether the edits name a font file, which then replaces the font of the
// start-up settings and of the document whatever those are.
bool EditsNameFontFile(const std::vector<TEdit>& Edits) {
    // Runs the value edits on settings that are thrown away afterwards, in the order ApplyEdits
    // uses, so that of several fonts the last one decides. Switches are left out, as only the
    // font's name is asked for.
    TArtSettings Probe;
    for (const TEdit& E : Edits)
        if (!E.Switch) E.Apply(Probe);
    return IsFontFileName(Probe.FontName);
}

}  // namespace

// For callers that need the layers without the edits, such as a base to put several sets of edits
// on. It reads the installed families in any case, where JobSettings may avoid it.
TArtSettings DocumentSettings(const TJob& Job) { return DocumentSettings(Job, InstalledFamilies()); }

// Works on a copy, so one Base can serve many sets of edits.
TArtSettings ApplyEdits(const TArtSettings& Base, const std::vector<TEdit>& Edits) {
    TArtSettings S = Base;
    // Two passes, each in the order the options were given. Switches go first, so "--color X"
    // before a switch that touches the same colour still ends with X: the value is written after
    // the switch has run.
    for (const TEdit& E : Edits)
        if (E.Switch) E.Apply(S);
    for (const TEdit& E : Edits)
        if (!E.Switch) E.Apply(S);
    // Only the font left at the end is checked; a font file that a later edit replaced is never
    // opened for this.
    if (IsFontFileName(S.FontName)) CheckFontFile(S.FontName);
    return S;
}

TArtSettings JobSettings(const TJob& Job) {
    // The family list is most of what fontconfig costs at start-up; a font file
    // needs neither.
    static const std::vector<std::string> NoFamilies;
    // Has to be known before the start-up settings are made, as those are what the families are
    // needed for. That is why the edits are tried out first and applied for real only afterwards.
    const bool FontFile = EditsNameFontFile(Job.Edits);
    return ApplyEdits(DocumentSettings(Job, FontFile ? NoFamilies : InstalledFamilies()), Job.Edits);
}

std::string SafeFileText(const std::string& Text) {
    std::string Out;
    AppendSafeFileText(Out, Text);
    return Out;
}

// The search goes on behind the inserted text, so a To that contains From is not replaced again
// and the loop ends.
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
    for (size_t At = S.find(From); At != std::string::npos; At = S.find(From, At + To.size()))
        S.replace(At, From.size(), To);
    return S;
}

namespace {

// A value shortened to Bytes: its start, whole characters only, "~" and the
// hash of the whole.
std::string ShortenedValue(const std::string& Value, size_t Bytes) {
    // Hashing the whole value, not just the part kept, is what tells apart two long lines that
    // begin alike.
    uint32_t Hash = 2166136261u;  // FNV-1a
    for (const char C : Value) Hash = (Hash ^ uint8_t(C)) * 16777619u;
    char Tail[16];
    std::snprintf(Tail, sizeof Tail, "~%08x", Hash);
    // The tail takes 9 bytes, "~" and eight digits, so Bytes has to be at least 9 and below the
    // length of Value; JoinNamePieces passes 16 or more. Keep then moves back while it points into
    // the middle of a UTF-8 character, so the result may be a few bytes shorter than Bytes.
    size_t Keep = Bytes - std::strlen(Tail);
    while (Keep > 0 && (uint8_t(Value[Keep]) & 0xC0) == 0x80) --Keep;
    return Value.substr(0, Keep) + Tail;
}

}  // namespace

// Joins the pieces of an expanded pattern and shortens values where a part between slashes would
// pass MaxFileNameBytes. The pattern's own text is never shortened, so a part made long by it can
// still come out over the limit; LongestNamePart measures that.
std::string JoinNamePieces(const std::vector<TNamePiece>& Pieces) {
    // The pieces cut at the slashes, each with the part of the path it is in.
    struct TPiece {
        std::string Text;
        bool Value;
        // Counts from 0 at the start of the name. A slash itself gets SIZE_MAX, which belongs to
        // no part.
        size_t Part;
    };
    std::vector<TPiece> Cut;
    size_t Parts = 0;
    for (const TNamePiece& P : Pieces) {
        if (P.Value) {
            // A value is not searched for slashes and stays in one part, so it is expected to hold
            // none.
            Cut.push_back({P.Text, true, Parts});
            continue;
        }
        for (size_t Start = 0;;) {
            const size_t Slash = P.Text.find('/', Start);
            // Without a further slash the count wraps to a huge number and substr takes the rest.
            // In "a/b" the pieces are "a" in part 0, the slash, and "b" in part 1.
            Cut.push_back({P.Text.substr(Start, Slash - Start), false, Parts});
            if (Slash == std::string::npos) break;
            Cut.push_back({"/", false, SIZE_MAX});
            ++Parts;
            Start = Slash + 1;
        }
    }
    // A value keeps at least this much: a start and its hash.
    constexpr size_t Shortest = 16;
    // Each part is limited on its own, since the limit is on one file or directory name, not on
    // the path. Every round either makes the part fit or brings a value down to Shortest, where it
    // is no longer a candidate, so the loop ends and no value is shortened twice.
    for (size_t Part = 0; Part <= Parts; ++Part) {
        for (;;) {
            size_t Bytes = 0;
            TPiece* Longest = nullptr;
            for (TPiece& P : Cut) {
                if (P.Part != Part) continue;
                Bytes += P.Text.size();
                if (P.Value && P.Text.size() > Shortest && (!Longest || P.Text.size() > Longest->Text.size()))
                    Longest = &P;
            }
            // Done when the part fits or when no value longer than Shortest is left to give up
            // bytes.
            if (Bytes <= MaxFileNameBytes || !Longest) break;
            // The longest alone may be too short to take all of the excess.
            const size_t Excess = Bytes - MaxFileNameBytes, Length = Longest->Text.size();
            // With an excess of 20, a value of 100 bytes is cut to 80 and the part fits. One of 30
            // bytes would be left with 10, so it gets the 16 of Shortest and the next round takes
            // the rest from another value.
            Longest->Text =
                ShortenedValue(Longest->Text, Length > Excess ? std::max(Shortest, Length - Excess) : Shortest);
        }
    }
    std::string Name;
    for (const TPiece& P : Cut) Name += P.Text;
    return Name;
}

// The length in bytes of the longest piece between slashes, 4 for "ab/cdef/g". An empty name gives
// 0.
size_t LongestNamePart(const std::string& Name) {
    size_t Longest = 0;
    for (size_t Start = 0;;) {
        const size_t Slash = Name.find('/', Start);
        Longest = std::max(Longest, (Slash == std::string::npos ? Name.size() : Slash) - Start);
        if (Slash == std::string::npos) return Longest;
        Start = Slash + 1;
    }
}

std::vector<std::string> BatchOutputNames(const std::string& Pattern, const std::vector<std::string>& Lines) {
    const TNamePattern Compiled = TNamePattern::ForLines(Pattern);
    const size_t Digits = std::to_string(Lines.size()).size();
    std::vector<std::string> Names(Lines.size());
    for (size_t I = 0; I < Lines.size(); ++I) {
        std::string Number = std::to_string(I + 1);
        Number.insert(0, Digits - Number.size(), '0');
        Compiled.Expand(Names[I], Number, Lines[I]);
    }
    return Names;
}

// A text to compare files by: a relative and an absolute name of one file, or a link and its
// target, give the same result. It also works for files that do not exist yet, which most outputs
// do not when names are compared.
std::string FileIdentity(const std::string& Name) {
    namespace fs = std::filesystem;
    std::error_code Error;
    fs::path Path = fs::absolute(Name, Error);
    if (Error) Path = Name;
    // The part that exists is resolved by the file system, links included;
    // the rest (a file still to be made) lexically.
    const fs::path Real = fs::weakly_canonical(Path, Error);
    // If the file system cannot resolve the path, "." and ".." are still taken out by the text
    // alone, so plain spellings of one name go on matching.
    return (Error ? Path.lexically_normal() : Real).string();
}

namespace {

// An existing device or pipe, which takes one image after another.
bool IsSpecialFile(const std::string& Name) {
    struct stat Info {};
    // stat follows links, so a link to a device counts as one. A name that does not exist is not
    // special, as it will become a regular file.
    return stat(Name.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
}

}  // namespace

// Returns the message for the first clash found, or an empty string if there is none. It takes the
// finished settings because the texture and the font may come from the document or preset as well
// as from options.
std::string SingleOutputClash(const TJob& Job, const TArtSettings& Settings) {
    std::vector<std::pair<std::string, std::string>> Inputs;  // {what, file}
    if (Job.Document) Inputs.push_back({"the document", *Job.Document});
    // A texture that is switched off is not read, so its file may be overwritten.
    if (Settings.Texture && !Settings.TextureFile.empty()) Inputs.push_back({"the texture", Settings.TextureFile});
    if (IsFontFileName(Settings.FontName)) Inputs.push_back({"the font file", Settings.FontName});
    // The output comes first: a device or pipe such as /dev/null loses nothing by being written,
    // so it clashes with nothing.
    const auto Same = [](const std::string& A, const std::string& B) {
        return !IsSpecialFile(A) && FileIdentity(A) == FileIdentity(B);
    };
    // Standard output is left out because it names no file. Of the clashes looked for below,
    // --save-art over the document itself is allowed: that is how a document is changed in place.
    std::vector<std::pair<std::string, std::string>> Outputs;  // {option, file}
    if (!Job.Output.empty() && Job.Output != "-") Outputs.push_back({"-o", Job.Output});
    if (Job.SaveArt) Outputs.push_back({"--save-art", *Job.SaveArt});
    for (const auto& [Option, Output] : Outputs)
        for (const auto& [What, Input] : Inputs)
            if (Same(Output, Input) && !(Option == "--save-art" && What == "the document"))
                return Option + " " + Output + " would overwrite " + What + " " + Input;
    if (Outputs.size() == 2 && Same(Outputs[0].second, Outputs[1].second))
        return "-o " + Outputs[0].second + " and --save-art " + Outputs[1].second + " name one file";
    return {};
}

// Groups the indexes of Names by the file they lead to, in order of first appearance: "a", "b",
// "./a" give {0, 2} and {1}. A group with more than one index means that several images would land
// in one file.
std::vector<std::vector<size_t>> GroupBySameFile(const std::vector<std::string>& Names) {
    std::vector<std::vector<size_t>> Groups;
    std::unordered_map<std::string, size_t> GroupOf;
    for (size_t I = 0; I < Names.size(); ++I) {
        struct stat Info {};
        const bool Special = stat(Names[I].c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
        // Groups.size() is the index the group will have if it is pushed next, so the map and the
        // list have to grow together here.
        const auto [At, New] = GroupOf.try_emplace(FileIdentity(Names[I]), Groups.size());
        // A device or pipe takes image after image without losing any, so each use gets a group of
        // its own and is not seen as a clash.
        if (New || Special) {
            Groups.push_back({I});
        } else {
            Groups[At->second].push_back(I);
        }
    }
    return Groups;
}

std::string ReadInputFile(const std::string& FileName, const char* What) {
    std::string Bytes;
    if (FileName == "-") {
        // Standard input, whatever it is (a pipe, a file, a terminal), to its end.
        char Block[65536];
        for (;;) {
            const size_t Count = std::fread(Block, 1, sizeof Block, stdin);
            // Tested before the block is added, so memory use stays within the limit even when the
            // input never ends.
            if (Count > 0 && Bytes.size() + Count > MaxTextFileBytes)
                throw EFileError(std::string("Cannot read the ") + What + " from standard input: it is larger than " +
                                 std::to_string(MaxTextFileBytes >> 20) + " MiB");
            Bytes.append(Block, Count);
            // fread returns less than asked for only at the end or on an error; which of them it
            // was is settled by ferror after the loop.
            if (Count < sizeof Block) break;
        }
        if (std::ferror(stdin))
            throw EFileError(std::string("Cannot read the ") + What + " from standard input: " + std::strerror(errno),
                             errno);
        return Bytes;
    }
    if (const TReadResult Read = ReadRegularFile(FileName, MaxTextFileBytes, Bytes); !Read)
        throw EFileError(std::string("Cannot open ") + What + " " + ShortName(FileName) + ": " + Read.Reason);
    return Bytes;
}

std::vector<std::string> ReadLines(const std::string& FileName) {
    const std::string Bytes = ReadInputFile(FileName, "text file");
    size_t At = 0;
    // Feeds the reader from memory: each call hands over up to Size bytes and moves At on, and
    // gives 0 when all are used. Bytes and At are held by reference, so they have to outlive
    // Reader.
    TLineReader Reader([&](char* Buffer, size_t Size) {
        const size_t Count = std::min(Size, Bytes.size() - At);
        std::memcpy(Buffer, Bytes.data() + At, Count);
        At += Count;
        return Count;
    });
    std::vector<std::string> Lines;
    // Each line is copied into a string of its own, because the view belongs to the reader and
    // need not last beyond the next call.
    for (std::string_view Line; Reader.Next(Line);) Lines.emplace_back(Line);
    return Lines;
}

}  // namespace kalvero
