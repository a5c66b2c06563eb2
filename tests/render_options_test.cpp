// kalvero-render's command line as a parser: option forms, suggestions,
// colours as typed, CSV tables and the names of batch files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/ColorText.h"
#include "core/Csv.h"
#include "core/RenderJob.h"

using namespace kalvero;

namespace {

// Parses Args (the program name added); the job, or the usage error's text.
struct TParse {
    // Holds a value only when the parser returned normally. After a usage error it stays empty and
    // Error has the text, so a failing case is checked as an empty Job plus its message.
    std::optional<TJob> Job;
    std::string Error;
};

// Takes the arguments by value because it puts the program name in front of them. Only EUsage is
// turned into text; an exception of another type leaves the helper and fails the test.
TParse Parse(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "kalvero-render");
    std::vector<char*> Argv;
    // The loop must go by reference: the pointers lead into the strings of Args, and those of a
    // copy would dangle after each turn. Args must not change from here until the parser returns.
    // No null pointer is added at the end, so only the count bounds the array.
    for (std::string& A : Args) Argv.push_back(A.data());
    TParse P;
    try {
        P.Job = ParseRenderArgs(int(Argv.size()), Argv.data());
    } catch (const EUsage& E) {
        P.Error = E.what();
    }
    return P;
}

// Replays the recorded edits over default settings in two passes: the switches first, then
// everything else. Within a pass the order of the command line holds, so a later option wins over
// an earlier one of its kind, while a value wins over a switch wherever the two stood.
TArtSettings SettingsOf(const TJob& Job) {
    TArtSettings S;
    for (const TEdit& E : Job.Edits)
        if (E.Switch) E.Apply(S);
    for (const TEdit& E : Job.Edits)
        if (!E.Switch) E.Apply(S);
    return S;
}

// Six digits may stand with or without "#", but three need it, so "F80" is refused while "#F80"
// doubles each digit to FF8800. A name takes no "#", and a name with letters left over, such as
// "reddish", does not match by its beginning.
TEST(ColorText, ReadsHexadecimalAndCssNamesInAnyCase) {
    const struct {
        const char* Text;
        std::optional<TColor> Color;
    } kCases[] = {
        {"FF8800", RGB(0xFF, 0x88, 0x00)},
        {"#ff8800", RGB(0xFF, 0x88, 0x00)},
        {"#F80", RGB(0xFF, 0x88, 0x00)},
        {"#000", RGB(0, 0, 0)},
        {"navy", RGB(0, 0, 0x80)},
        {"RebeccaPurple", RGB(0x66, 0x33, 0x99)},
        {"RED", RGB(0xFF, 0, 0)},
        {"aliceblue", RGB(0xF0, 0xF8, 0xFF)},
        {"yellowgreen", RGB(0x9A, 0xCD, 0x32)},
        {"grey", RGB(0x80, 0x80, 0x80)},
        {"F80", std::nullopt},
        {"#12345", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"reddish", std::nullopt},
        {"#red", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"1234567", std::nullopt},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ParseColorText(C.Text), C.Color);
    }
    // 148 is the number of CSS colour names with both spellings of gray and with rebeccapurple.
    // "transparent" is not one of them, as it needs an alpha.
    EXPECT_EQ(CssColorCount(), 148u);
}

// Fractions are rounded to the nearest step of 255: an alpha of 0.5 is 127.5 and gives 128, 25% is
// 63.75 and gives 64, and a channel of 53.3% is 135.9 and gives 136, or 0x88. A single alpha digit
// doubles like the others, so the 8 of "#F808" is 0x88. Commas or spaces may separate the
// channels, and rgb and rgba take the same values.
TEST(ColorText, ReadsAlphaAsCssWritesItAndSaysWhatIsWrong) {
    const struct {
        const char* Text;
        // Empty when the text is refused. A refusal may still come without a reason: "reddish" and
        // "F808" leave Why empty, and the options then print their general message about the forms
        // of a colour.
        std::optional<TAlphaColor> Color;
        const char* Why;  // for a colour refused with a reason
    } kCases[] = {
        {"#FF880080", TAlphaColor{RGB(0xFF, 0x88, 0), 0x80}, nullptr},
        {"ff8800cc", TAlphaColor{RGB(0xFF, 0x88, 0), 0xCC}, nullptr},
        {"#F808", TAlphaColor{RGB(0xFF, 0x88, 0), 0x88}, nullptr},
        {"#ff8800", TAlphaColor{RGB(0xFF, 0x88, 0), 255}, nullptr},
        {"rgb(255, 136, 0)", TAlphaColor{RGB(0xFF, 0x88, 0), 255}, nullptr},
        {"RGBA(255,136,0,0.5)", TAlphaColor{RGB(0xFF, 0x88, 0), 128}, nullptr},
        {"rgba(255, 136, 0, 25%)", TAlphaColor{RGB(0xFF, 0x88, 0), 64}, nullptr},
        {"rgb(100% 53.3% 0% / 50%)", TAlphaColor{RGB(0xFF, 0x88, 0), 128}, nullptr},
        {"rgb( 0 0 255 / 0 )", TAlphaColor{RGB(0, 0, 0xFF), 0}, nullptr},
        {"rgba(1.5, 0, 0, 1)", TAlphaColor{RGB(2, 0, 0), 255}, nullptr},
        {"Transparent", TAlphaColor{RGB(0, 0, 0), 0}, nullptr},
        {"navy", TAlphaColor{RGB(0, 0, 0x80), 255}, nullptr},
        {"rgb(300, 0, 0)", std::nullopt, "a channel of rgb() is 0..255 or 0%..100%, not \"300\""},
        {"rgb(-1, 0, 0)", std::nullopt, "a channel of rgb() is 0..255 or 0%..100%, not \"-1\""},
        {"rgba(0, 0, 0, 2)", std::nullopt, "the alpha of rgb() is 0..1 or 0%..100%, not \"2\""},
        {"rgb(1, 2)", std::nullopt, "rgb() takes three channels and an alpha or not, got 2 values"},
        {"rgb(1 2 / 3)", std::nullopt, "rgb() takes three channels before the \"/\" of its alpha"},
        {"rgb(1 2 3 / 4 / 5)", std::nullopt, "rgb() takes one alpha after its \"/\""},
        {"rgb(1, 2, x)", std::nullopt, "a channel of rgb() is 0..255 or 0%..100%, not \"x\""},
        {"rgb(1, 2, 3", std::nullopt, "rgb(...) lacks its closing bracket"},
        {"#12345", std::nullopt, "a colour of digits is #RGB, #RGBA, #RRGGBB or #RRGGBBAA"},
        {"F808", std::nullopt, ""},
        {"reddish", std::nullopt, ""},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Text);
        // Declared inside the loop so that it starts empty for each case; a reason kept from the
        // case before would spoil the check that an accepted colour writes none.
        std::string Why;
        EXPECT_EQ(ParseAlphaColorText(C.Text, &Why), C.Color);
        // The null of the accepted rows is turned into "" first, since comparing a std::string
        // with a null pointer is undefined.
        EXPECT_EQ(Why, C.Why ? C.Why : "");
    }
    // The colours without alpha are the opaque ones.
    EXPECT_EQ(ParseColorText("#FF0000FF"), RGB(0xFF, 0, 0));
    // A TColor has no room for an alpha, so a colour that is not fully opaque is refused instead
    // of losing its alpha silently. "#FF0000FF" passes because its alpha is 255.
    EXPECT_EQ(ParseColorText("#FF000080"), std::nullopt);
    EXPECT_EQ(ParseColorText("transparent"), std::nullopt);
}

// A colour given with its alpha sets both; a later opaque one makes it
// opaque again. The scale and the size in pixels as the options take them.
TEST(RenderOptions, ColoursCarryTheirAlphaAndTheScaleItsLimits) {
    // --glow-color stands twice on purpose: "red" alone would leave an alpha of 255, so the 0x40
    // expected below shows that the later option replaces both colour and alpha. "rgba(0,0,0,.25)"
    // has no digit before its point and gives 64.
    const TParse P = Parse({"--color", "#1E4FA080", "--background", "transparent", "--shadow-color", "rgba(0,0,0,.25)",
                            "--stroke-color", "#F00C", "--glow-color", "red", "--glow-color", "#00FF0040",
                            "--start-color", "#FFF0", "--end-color", "#000", "-o", "x.png"});
    ASSERT_TRUE(P.Job) << P.Error;
    const TArtSettings S = SettingsOf(*P.Job);
    EXPECT_EQ(S.TextColor, RGB(0x1E, 0x4F, 0xA0));
    EXPECT_EQ((std::vector<int32_t>{S.Extra.TextColorAlpha, S.Extra.BackgroundColorAlpha, S.Extra.ShadowColorAlpha,
                                    S.Extra.StrokeColorAlpha, S.Extra.GlowColorAlpha, S.Extra.StartColorAlpha,
                                    S.Extra.EndColorAlpha}),
              (std::vector<int32_t>{0x80, 0, 64, 0xCC, 0x40, 0, 255}));
    // ApplyImageOption is the way a CSV cell sets an option, and its edits are replayed by
    // SettingsOf like those of the command line. "navy" has to write 255 itself, or the 0x80 of
    // the cell before it would remain.
    TJob Cells;
    ApplyImageOption(Cells, "color", "#00000080");
    ApplyImageOption(Cells, "color", "navy");
    EXPECT_EQ(SettingsOf(Cells).Extra.TextColorAlpha, 255);

    // A size in pixels keeps the nearest points beside it; a size in points
    // forgets it.
    const TParse Px = Parse({"--size-px", "50", "-o", "x.png"});
    ASSERT_TRUE(Px.Job) << Px.Error;
    EXPECT_EQ(SettingsOf(*Px.Job).Extra.SizePx, 50);
    // At 96 pixels and 72 points to the inch, 50 pixels are 37.5 points, which round up to 38.
    EXPECT_EQ(SettingsOf(*Px.Job).Size, 38);
    const TParse Points = Parse({"--size-px", "50", "--size", "20", "-o", "x.png"});
    ASSERT_TRUE(Points.Job) << Points.Error;
    // Zero stands for no size in pixels. Had the 50 stayed here, the job would carry two sizes
    // that contradict each other.
    EXPECT_EQ(SettingsOf(*Points.Job).Extra.SizePx, 0);
    EXPECT_EQ(SettingsOf(*Points.Job).Size, 20);

    const TParse Scale = Parse({"--scale", "1.5", "--width", "400", "-o", "x.png"});
    ASSERT_TRUE(Scale.Job) << Scale.Error;
    // The scale belongs to the job's canvas and not to the art settings, so it is read from the
    // job directly, without SettingsOf.
    EXPECT_EQ(Scale.Job->Canvas.Scale, 1.5);

    // "2x" shows that the whole value must be a number, not just its start. "nan" needs care in a
    // range check, because NaN compares false with both limits and would pass a test for being
    // below 0.25 or above 8. The limit in pixels applies after scaling: 8 * 2048 is 16384 and
    // fits, 8 * 2049 is 16392 and does not.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } kErrors[] = {
        {{"--matte", "#FFFFFF80"},
         "--matte: the matte is what a JPEG, GIF or BMP shows behind the art, so it has no alpha; got \"#FFFFFF80\""},
        {{"--background", "rgb(0, 0, 256)"},
         "--background: \"rgb(0, 0, 256)\": a channel of rgb() is 0..255 or 0%..100%, not \"256\""},
        {{"--scale", "0.2"}, "--scale: expected a scale from 0.25 to 8 (such as 2 or 1.5), got \"0.2\""},
        {{"--scale", "2x"}, "--scale: expected a scale from 0.25 to 8 (such as 2 or 1.5), got \"2x\""},
        {{"--scale", "nan"}, "--scale: expected a scale from 0.25 to 8 (such as 2 or 1.5), got \"nan\""},
        {{"--scale", "8", "--height", "2049"}, "--scale 8: the image would be 16392 pixels high, more than 16384"},
        {{"--size-px", "1334"}, "--size-px: expected a whole number from 0 to 1333, got \"1334\""},
    };
    for (const auto& C : kErrors) {
        SCOPED_TRACE(C.Args[0]);
        // A valid output comes first, so that the only mistake on the line is the one the case is
        // about.
        std::vector<std::string> Args = {"-o", "x.png"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const TParse E = Parse(Args);
        EXPECT_FALSE(E.Job);
        EXPECT_EQ(E.Error, C.Message);
    }
}

// A blank line makes no record, but a line of two commas is a record of three empty fields. Line
// breaks inside quotes are data and stay as written, CR LF included; outside them CR, LF and CR LF
// each end a record. The byte order mark must go, or it would become part of the first column's
// name.
TEST(Csv, ReadsQuotedFieldsAsTheFormatWritesThem) {
    const struct {
        const char* Name;
        std::string Text;
        // The header is the first record here; ParseCsv gives it no special place.
        std::vector<TCsvRecord> Records;
    } kCases[] = {
        {"plain, CR LF", "text,size\r\nAnn,20\r\nBob,30\r\n", {{"text", "size"}, {"Ann", "20"}, {"Bob", "30"}}},
        {"LF, no last line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"quoted comma", "text\n\"Smith, Ann\"\n", {{"text"}, {"Smith, Ann"}}},
        {"doubled quotes", "text\n\"say \"\"hi\"\"\"\n", {{"text"}, {"say \"hi\""}}},
        {"line breaks inside",
         "text,n\n\"two\r\nlines\",1\n\"a\nb\",2\n",
         {{"text", "n"}, {"two\r\nlines", "1"}, {"a\nb", "2"}}},
        {"empty fields", "a,b,c\n,,\n\"\",x,\n", {{"a", "b", "c"}, {"", "", ""}, {"", "x", ""}}},
        {"byte order mark, blank lines", "\xEF\xBB\xBFtext\n\nAnn\r\n\r\n", {{"text"}, {"Ann"}}},
        {"spaces kept", " a , b \n", {{" a ", " b "}}},
        {"lone CRs end records", "text,n\rAnn,1\r\r\"a\rb\",2\r", {{"text", "n"}, {"Ann", "1"}, {"a\rb", "2"}}},
        {"CR LF and CR mixed", "a\r\nb\rc\n", {{"a"}, {"b"}, {"c"}}},
        {"empty", "", {}},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ParseCsv(C.Text), C.Records);
    }
}

// Delimiters are counted in the first line that is not blank, outside quotes, and the most
// frequent one wins. In the quoted case two commas stand inside quotes and two semicolons outside,
// so the semicolon wins. One semicolon against one tab gives the semicolon, and a line with none
// of them falls back to the comma.
TEST(Csv, TheDelimiterComesFromTheHeaderLine) {
    const struct {
        const char* Name;
        std::string Text;
        char Delimiter;
    } kCases[] = {
        {"commas", "text,color\nAnn;Bob,red\n", ','},
        {"semicolons", "text;color;size\r\n\"Smith, Ann\";red;20\r\n", ';'},
        {"tabs", "text\tcolor\nA,B\tred\n", '\t'},
        {"quoted ones do not count", "\"a,b\";\"c,d\";e\n", ';'},
        {"the most found", "text;color,size,bold\n", ','},
        {"a tie in order", "a;b\tc\n", ';'},
        {"after a mark and blank lines", "\xEF\xBB\xBF\n\r\ntext\tx\n", '\t'},
        {"one column", "text\nSmith, Ann\n", ','},
        {"empty", "", ','},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(DetectCsvDelimiter(C.Text), C.Delimiter);
    }
    // The delimiter given is the only one that separates.
    EXPECT_EQ(ParseCsv("text;color\n\"Smith; Ann\";a,b\n", ';'),
              (std::vector<TCsvRecord>{{"text", "color"}, {"Smith; Ann", "a,b"}}));
    // Only the tab splits here: the space in "c d" stays, and the tab inside quotes is part of its
    // field.
    EXPECT_EQ(ParseCsv("a\tb\nc d\t\"e\tf\"\n", '\t'), (std::vector<TCsvRecord>{{"a", "b"}, {"c d", "e\tf"}}));
}

TEST(Csv, RefusesBrokenQuotingWithTheLine) {
    const struct {
        std::string Text;
        const char* Message;
    } kCases[] = {
        {"text\nAnn\n\"open,1\n\nmore\n", "line 3: a quoted field is never closed"},
        {"text\nsay \"hi\"\n", "line 2: a quote inside a field that does not start with one"},
        {"a,b\n\"x\"y,1\n", "line 2: a closing quote is followed by something other than a comma or a line end"},
        {"text\rAnn\rsay \"hi\"\r", "line 3: a quote inside a field that does not start with one"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Text);
        try {
            ParseCsv(C.Text);
            // Without this a parser that accepts the broken text would pass the case, as no
            // exception means that no check runs.
            ADD_FAILURE() << "accepted";
        } catch (const ECsvError& E) {
            // what() returns a char pointer, so the texts need EXPECT_STREQ; EXPECT_EQ would
            // compare addresses.
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
}

TEST(RenderOptions, ValuesTakeEitherFormAndDoubleDashEndsTheOptions) {
    const TParse Spaced = Parse({"--text", "Hi", "--size", "40", "--color", "navy", "-o", "x.png", "-j", "3"});
    // Short options take a joined value with no "=", as in "-ox.png" and "-j3". The colour is
    // spelled differently from the first line on purpose: navy and #000080 must end in equal
    // settings.
    const TParse Joined = Parse({"--text=Hi", "--size=40", "--color=#000080", "-ox.png", "-j3"});
    // ASSERT and not EXPECT, because the lines below dereference both jobs and an empty optional
    // must stop the test here.
    ASSERT_TRUE(Spaced.Job && Joined.Job) << Spaced.Error << Joined.Error;
    EXPECT_EQ(SettingsOf(*Spaced.Job), SettingsOf(*Joined.Job));
    EXPECT_EQ(SettingsOf(*Joined.Job).Size, 40);
    EXPECT_EQ(SettingsOf(*Joined.Job).TextColor, RGB(0, 0, 0x80));
    EXPECT_EQ(Joined.Job->Output, "x.png");
    EXPECT_EQ(Joined.Job->Jobs, 3u);
    // A value may hold "=" and start with a dash.
    const TParse Value = Parse({"--text=a=b", "--offset-x", "-3", "-o", "x.png"});
    ASSERT_TRUE(Value.Job) << Value.Error;
    // Only the first "=" separates the name from the value; the second belongs to the text.
    EXPECT_EQ(SettingsOf(*Value.Job).Text, "a=b");
    // The argument after an option that needs a value is taken as that value even with a dash in
    // front. Negative offsets depend on this.
    EXPECT_EQ(SettingsOf(*Value.Job).OffsetX, -3);
    // After "--" a name that looks like an option is the document.
    const TParse Ended = Parse({"-o", "x.png", "--", "--odd.art"});
    ASSERT_TRUE(Ended.Job) << Ended.Error;
    EXPECT_EQ(Ended.Job->Document, "--odd.art");
}

// The messages are compared whole, so a change of wording has to be made here too. Each names the
// option as it was typed: "-j" and "--jobs" are one option, but each error shows its own spelling.
// A suggestion appears only when a known name is close enough, so "--frobnicate" points to --help
// instead.
TEST(RenderOptions, UsageErrorsSayWhatIsWrong) {
    // The batch cases write to "{n}.png" and the others to a plain name, so that the output itself
    // raises no other complaint first. "--jobs" stands alone because a missing value can only be
    // seen at the end of the arguments.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } kCases[] = {
        {{"--shadow-colour", "red", "-o", "x.png"},
         "unknown option \"--shadow-colour\" (did you mean --shadow-color?)"},
        {{"--colr=red", "-o", "x.png"}, "unknown option \"--colr\" (did you mean --color?)"},
        {{"--no-shadw", "-o", "x.png"}, "unknown option \"--no-shadw\" (did you mean --no-shadow?)"},
        {{"--frobnicate", "-o", "x.png"}, "unknown option \"--frobnicate\" (see --help)"},
        {{"-x", "-o", "x.png"}, "unknown option \"-x\" (see --help)"},
        {{"--bold=1", "-o", "x.png"}, "--bold: takes no value"},
        {{"--color", "reddish", "-o", "x.png"},
         "--color: expected a colour as RRGGBB, #RRGGBB, #RGB or a CSS name such as navy, or with an alpha "
         "#RRGGBBAA, #RGBA, rgba(R, G, B, A) or transparent, got \"reddish\""},
        {{"-o", "-"}, "-o -: give the format of standard output with --format png, jpg, gif, bmp, webp or avif"},
        {{"--format", "tiff", "-o", "-"}, "--format: expected one of jpg, gif, bmp, png, webp, avif, got \"tiff\""},
        {{"-o", "x.tiff"},
         "-o: the output file must end in .jpg, .jpeg, .gif, .bmp, .png, .webp or .avif (or give "
         "--format)"},
        {{"--shard", "3/2", "--text-file", "t", "-o", "{n}.png"},
         "--shard: expected K/N with 1 <= K <= N (such as 2/8), got \"3/2\""},
        {{"--shard", "1/2", "-o", "x.png"}, "--shard: only with --text-file or --csv"},
        {{"--csv", "t.csv", "--text-file", "t", "-o", "{n}.png"}, "--text-file and --csv: give one of them"},
        {{"--quality", "0", "-o", "x.jpg"}, "--quality: expected a whole number from 1 to 100, got \"0\""},
        {{"--png-compression=10", "-o", "x.png"}, "--png-compression: expected a whole number from 0 to 9, got \"10\""},
        {{"--seed", "-1", "-o", "x.png"}, "--seed: expected a whole number from 0 to 4294967295, got \"-1\""},
        {{"-j", "0", "-o", "x.png"}, "-j: expected a whole number from 1 to 1024, got \"0\""},
        {{"--jobs"}, "--jobs: missing value"},
        {{"--text-column", "name", "-o", "x.png"}, "--text-column: only with --csv"},
        {{"--csv-delimiter", ";", "--text-file", "t", "-o", "{n}.png"}, "--csv-delimiter: only with --csv"},
        {{"--csv", "t.csv", "--csv-delimiter", "|", "-o", "{n}.png"},
         "--csv-delimiter: expected , ; or tab, got \"|\""},
        {{"--csv", "t.csv", "--text-column=", "-o", "{n}.png"},
         "--text-column: expected the name of a column of the table"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Args[0]);
        const TParse P = Parse(C.Args);
        EXPECT_FALSE(P.Job);
        EXPECT_EQ(P.Error, C.Message);
    }
}

TEST(RenderOptions, ATableNamesItsDelimiterAndItsTextColumn) {
    // "\\t" is a backslash and a letter t, as a shell passes on what the user typed, while "\t" is
    // a real tab character. Both have to mean the tab, as does the word in either case.
    const struct {
        const char* Value;
        char Delimiter;
    } kCases[] = {
        {",", ','}, {";", ';'}, {"tab", '\t'}, {"TAB", '\t'}, {"\\t", '\t'}, {"\t", '\t'}, {"semicolon", ';'},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Value);
        // The test writes no t.csv: the parser has to take the name of a table without reading it.
        const TParse P = Parse({"--csv", "t.csv", "--csv-delimiter", C.Value, "-o", "{n}.png"});
        ASSERT_TRUE(P.Job) << P.Error;
        EXPECT_EQ(P.Job->CsvDelimiter, C.Delimiter);
    }
    const TParse Found = Parse({"--csv", "t.csv", "--text-column=Name", "-o", "{n}.png"});
    ASSERT_TRUE(Found.Job) << Found.Error;
    EXPECT_EQ(Found.Job->CsvDelimiter, 0);  // found from the header
    EXPECT_EQ(Found.Job->TextColumn, "Name");
}

// The ending of the output name decides the format in any case of letters, and --format overrides
// it without changing the name. "jpeg" is understood as well as the "jpg" that the error messages
// list. Standard output has no ending, so there the option is required.
TEST(RenderOptions, TheFormatComesFromTheOptionOrTheName) {
    const TParse Named = Parse({"-o", "x.JPEG"});
    ASSERT_TRUE(Named.Job);
    EXPECT_EQ(Named.Job->Format, TExportFormat::efJpeg);
    const TParse Given = Parse({"-o", "x.png", "--format", "bmp"});
    ASSERT_TRUE(Given.Job);
    EXPECT_EQ(Given.Job->Format, TExportFormat::efBmp);
    const TParse Stdout = Parse({"-o", "-", "--format=jpeg", "--quality", "80", "--matte", "white"});
    ASSERT_TRUE(Stdout.Job) << Stdout.Error;
    EXPECT_EQ(Stdout.Job->Format, TExportFormat::efJpeg);
    EXPECT_EQ(Stdout.Job->Export.Writer.JpegQuality, 80);
    EXPECT_EQ(Stdout.Job->Export.Matte, clWhite);
    // WebP is lossless and AVIF at its own default unless --quality is given;
    // given, it is every format's quality.
    const TParse Webp = Parse({"-o", "x.WebP"});
    ASSERT_TRUE(Webp.Job);
    EXPECT_EQ(Webp.Job->Format, TExportFormat::efWebp);
    EXPECT_EQ(Webp.Job->Export.Writer.WebpQuality, WebpLossless);
    EXPECT_EQ(Webp.Job->Export.Writer.AvifQuality, DefaultAvifQuality);
    // The three qualities are separate fields, each with its own default: without --quality, JPEG
    // stands at 100 while WebP is lossless.
    EXPECT_EQ(Webp.Job->Export.Writer.JpegQuality, 100);
    const TParse Avif = Parse({"-o", "x.png", "--format", "avif", "--quality=40"});
    ASSERT_TRUE(Avif.Job);
    EXPECT_EQ(Avif.Job->Format, TExportFormat::efAvif);
    EXPECT_EQ(Avif.Job->Export.Writer.AvifQuality, 40);
    // The value goes to the writers of the formats not chosen as well, so --quality means the same
    // wherever it stands beside --format.
    EXPECT_EQ(Avif.Job->Export.Writer.WebpQuality, 40);
    // A document alone, without an image.
    const TParse Art = Parse({"--save-art", "look.art", "--bold"});
    ASSERT_TRUE(Art.Job) << Art.Error;
    // An empty Output is valid here because --save-art already gives the run something to write.
    EXPECT_TRUE(Art.Job->Output.empty());
}

// Names are written without dashes, as they stand in the header of a table. An option of the whole
// run, such as output or jobs, cannot differ from row to row and is no image option. "no-bold" is
// refused as well, since a cell says the same with bold set to 0.
TEST(RenderOptions, CsvCellsAreTheOptionsOfOneImage) {
    EXPECT_TRUE(IsImageOption("shadow-color"));
    EXPECT_TRUE(IsImageOption("bold"));
    EXPECT_TRUE(IsImageOption("width"));
    EXPECT_FALSE(IsImageOption("output"));
    EXPECT_FALSE(IsImageOption("jobs"));
    EXPECT_FALSE(IsImageOption("no-bold"));
    EXPECT_EQ(NearestOption("colour", true), "color");
    EXPECT_EQ(NearestOption("outpt"), "output");
    // With true, only the image options are candidates. "outpt" then finds nothing, so a misspelt
    // column never gets a suggestion that no column could use.
    EXPECT_EQ(NearestOption("outpt", true), "");

    TJob Job;
    ApplyImageOption(Job, "bold", "1");
    ApplyImageOption(Job, "italic", "no");
    ApplyImageOption(Job, "shadow", "1");
    ApplyImageOption(Job, "shadow-color", "#0F0");
    ApplyImageOption(Job, "gradient", "0");  // a style index, not "off"
    ApplyImageOption(Job, "width", "300");
    // A snapshot of the edits so far; edits applied later do not reach S, so the checks further
    // down call SettingsOf again.
    const TArtSettings S = SettingsOf(Job);
    EXPECT_TRUE(S.Bold);
    EXPECT_FALSE(S.Italic);
    EXPECT_TRUE(S.Shadow);
    EXPECT_EQ(S.ShadowColor, RGB(0, 0xFF, 0));
    EXPECT_TRUE(S.Gradual);
    EXPECT_EQ(S.GradualLayout, 0);
    // The width is set on the canvas at once and is not among the edits that SettingsOf replays.
    EXPECT_EQ(Job.Canvas.Width, 300);
    // The earlier gradient of 0 is still among the edits, so "off" has to win by coming later.
    ApplyImageOption(Job, "gradient", "off");
    EXPECT_FALSE(SettingsOf(Job).Gradual);
    try {
        ApplyImageOption(Job, "bold", "maybe");
        ADD_FAILURE();
    } catch (const EUsage& E) {
        // The message adds the two dashes although the name came without them, so a cell and the
        // command line report a wrong value alike.
        EXPECT_STREQ(E.what(), "--bold: expected 0 or 1, got \"maybe\"");
    }
}

TEST(RenderOptions, LayerEffectsTakeTheirValuesAndTheirNoForms) {
    const TParse All =
        Parse({"--stroke", "4", "--stroke-color", "red", "--stroke-position", "Inside", "--glow=20", "--glow-color",
               "#0F0", "--glow-alpha", "40", "--shadow-radius", "30", "--letter-spacing", "-7", "-o", "x.png"});
    ASSERT_TRUE(All.Job) << All.Error;
    // The values go by position in the struct: stroke width, colour and position, then glow
    // radius, colour and alpha, then shadow radius and letter spacing. A field added among these
    // would shift the ones after it. Fields past the eighth keep their defaults, so the opaque
    // colours must leave their alphas at the default. "Inside" becomes 2, and the letters' case
    // does not matter.
    EXPECT_EQ(SettingsOf(*All.Job).Extra, (TArtExtraSettings{4, RGB(0xFF, 0, 0), 2, 20, RGB(0, 0xFF, 0), 40, 30, -7}));
    // The --no- forms turn an effect off, as a later option wins.
    const TParse Off = Parse({"--stroke", "4", "--glow", "9", "--shadow-radius", "5", "--no-stroke", "--no-glow",
                              "--no-shadow-radius", "--stroke-position", "1", "-o", "x.png"});
    ASSERT_TRUE(Off.Job) << Off.Error;
    // SettingsOf replays switches before values, so this holds only if --no-stroke falls in the
    // same pass as --stroke; in an earlier pass it would run first and leave the width at 4. A
    // stroke position may be given as a number too.
    EXPECT_EQ(SettingsOf(*Off.Job).Extra, (TArtExtraSettings{.StrokePosition = 1}));

    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } kErrors[] = {
        {{"--stroke", "51"}, "--stroke: expected a whole number from 0 to 50, got \"51\""},
        {{"--stroke", "2.5"}, "--stroke: expected a whole number from 0 to 50, got \"2.5\""},
        {{"--glow=-1"}, "--glow: expected a whole number from 0 to 100, got \"-1\""},
        {{"--glow-alpha", "101"}, "--glow-alpha: expected a whole number from 0 to 100, got \"101\""},
        {{"--shadow-radius", "x"}, "--shadow-radius: expected a whole number from 0 to 100, got \"x\""},
        {{"--letter-spacing", "-1001"}, "--letter-spacing: expected a whole number from -1000 to 1000, got \"-1001\""},
        {{"--stroke-position", "middle"}, "--stroke-position: expected one of outside, center, inside, got \"middle\""},
        {{"--glow-color", "glowy"},
         "--glow-color: expected a colour as RRGGBB, #RRGGBB, #RGB or a CSS name such as navy, or with an alpha "
         "#RRGGBBAA, #RGBA, rgba(R, G, B, A) or transparent, got \"glowy\""},
        {{"--no-stroke=1"}, "--no-stroke: takes no value"},
        {{"--no-glow-alpha"}, "unknown option \"--no-glow-alpha\" (did you mean --glow-alpha?)"},
        {{"--stroke"}, "--stroke: missing value"},
    };
    for (const auto& C : kErrors) {
        SCOPED_TRACE(C.Args[0]);
        // The output has to come before the case here. A value may start with a dash, so
        // "--stroke" followed by "-o" would take "-o" as its value, and the missing value would
        // not be seen.
        std::vector<std::string> Args = {"-o", "x.png"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        const TParse P = Parse(Args);
        EXPECT_FALSE(P.Job);
        EXPECT_EQ(P.Error, C.Message);
    }

    // CSV cells: the amounts as numbers, their effect off by word.
    TJob Job;
    EXPECT_TRUE(IsImageOption("stroke") && IsImageOption("letter-spacing") && IsImageOption("glow-color"));
    ApplyImageOption(Job, "stroke", "6");
    ApplyImageOption(Job, "stroke-position", "center");
    ApplyImageOption(Job, "glow", "12");
    ApplyImageOption(Job, "letter-spacing", "3");
    // "center" is stored as 1. Naming just four fields also checks that the cells touched nothing
    // else: the rest must equal the defaults.
    EXPECT_EQ(SettingsOf(Job).Extra,
              (TArtExtraSettings{.StrokeWidth = 6, .StrokePosition = 1, .GlowRadius = 12, .LetterSpacing = 3}));
    ApplyImageOption(Job, "stroke", "off");
    ApplyImageOption(Job, "glow", "0");
    EXPECT_EQ(SettingsOf(Job).Extra.StrokeWidth, 0);
    EXPECT_EQ(SettingsOf(Job).Extra.GlowRadius, 0);
}

// A slash in a value becomes "_", as it would otherwise open a folder, while the slashes of the
// pattern stay. Placeholder names match in any case, and the number arrives as text, so "007"
// keeps its zeros. The pattern is gone through once: the "{n}" that stands in for {team} is not
// expanded again, and "{n" without its closing brace is plain text.
TEST(BatchNames, PlaceholdersTakeTheRowsValuesMadeSafe) {
    const std::vector<std::string> Columns = {"text", "color", "team"};
    const std::vector<std::string> Values = {"Ann/Bea", "red", "{n}"};
    EXPECT_EQ(ExpandOutputName("out/{n}-{text}-{COLOR}.png", "007", "Ann/Bea", Columns, Values),
              "out/007-Ann_Bea-red.png");
    // A value that spells a placeholder stays as it is; unknown names stay.
    EXPECT_EQ(ExpandOutputName("{team}_{other}_{n", "1", "x", Columns, Values), "{n}_{other}_{n");
    // Put in unchanged, the value would give four dots in front; only two are left.
    EXPECT_EQ(ExpandOutputName("..{text}", "1", "..hidden", Columns, Values), "..hidden");
    // {n} is known without being a column, and {Team} matches "team". The unknown names come back
    // in the order of the pattern.
    EXPECT_EQ(UnknownPlaceholders("{n}{Team}{size}{x}", Columns), (std::vector<std::string>{"size", "x"}));
}

// Whether Text is whole UTF-8: no sequence cut short.
bool IsWholeUtf8(const std::string& Text) {
    for (size_t I = 0; I < Text.size();) {
        // The cast matters where char is signed: a byte such as 0xD0 would be negative there and
        // would pass for ASCII below.
        const auto Lead = uint8_t(Text[I]);
        // The lead byte tells the length: U+0416 is the bytes D0 96, and 0xD0 gives 2. A byte from
        // 0x80 to 0xBF can only continue a character, so it gives 0 in this place and fails. Only
        // lengths and continuation bytes are checked, as these are what a cut can break.
        const size_t Length = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 0;
        // Must come before the loop below, which would otherwise read past the end when the last
        // character is cut short.
        if (Length == 0 || I + Length > Text.size()) return false;
        for (size_t K = 1; K < Length; ++K)
            if ((uint8_t(Text[I + K]) & 0xC0) != 0x80) return false;
        I += Length;
    }
    return true;
}

TEST(BatchNames, ValuesTooLongForAFolderAreShortenedToWholeCharacters) {
    std::string Long;  // 150 Cyrillic letters, 300 bytes
    for (int I = 0; I < 150; ++I) Long += "\u0416";
    // Rows are numbered from 1 in the order of the values. The first two texts differ only in a
    // last letter that lies beyond the cut, so their names can differ only in what follows the
    // "~". The comparison below skips "out/" and the number, which would differ anyway.
    const std::vector<std::string> Names =
        BatchOutputNames("out/{n}-{text}.png", {Long, Long + "a", "Ann", std::string(300, 'x')});
    ASSERT_EQ(Names.size(), 4u);
    EXPECT_EQ(Names[2], "out/3-Ann.png");
    // Index 2 is left out because "Ann" is short and must stay as it is.
    for (const size_t I : {0, 1, 3}) {
        SCOPED_TRACE(I);
        const std::string File = Names[I].substr(4);
        // 255 bytes is the usual limit for one name in a folder, and "out/" is not part of that
        // name. The number and its dash take 2 bytes and the ending 13, which leaves 240 for the
        // text: 120 Cyrillic letters of 2 bytes each, or 240 times "x".
        EXPECT_EQ(File.size(), 255u);
        EXPECT_TRUE(IsWholeUtf8(File));
        EXPECT_EQ(File.rfind(std::to_string(I + 1) + "-" + (I == 3 ? "xxxx" : "\u0416\u0416"), 0), 0u) << File;
        // The last 13 bytes are the "~" that marks a shortened value, eight characters after it,
        // and ".png".
        EXPECT_EQ(File.substr(File.size() - 13, 1), "~") << File;
    }
    // Texts that begin alike still name files of their own.
    EXPECT_NE(Names[0].substr(6), Names[1].substr(6));
    // A value in a folder's part is shortened there; each value of a part
    // only as far as the part needs, the longest first.
    EXPECT_LE(LongestNamePart(BatchOutputNames("{text}/{n}.png", {Long})[0]), 255u);
    const std::vector<std::string> Columns = {"a", "b"};
    // Together with the dash and ".png" these make 305 bytes, 50 too many. All 50 come off A,
    // which ends up at 150 with its mark, because it is the longest.
    const std::string A(200, 'a'), B(100, 'b');
    const std::string Both = ExpandOutputName("{a}-{b}.png", "1", "", Columns, {A, B});
    EXPECT_EQ(Both.size(), 255u);
    // The last 105 bytes are the dash, the 100 of B and the 4 of ".png", so B was not touched.
    EXPECT_EQ(Both.substr(Both.size() - 105), "-" + B + ".png");
    EXPECT_EQ(ExpandOutputName("{a}-{b}.png", "1", "", Columns, {"x", "y"}), "x-y.png");
}

}  // namespace
