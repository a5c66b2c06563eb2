// kalvero-render's batches and Unix conventions, run as a program: every image
// of a batch equals its line rendered alone, for any threads and shards; CSV
// rows and tables as spreadsheets export them; what is told of cut and
// skipped lines; the limits of descriptors and memory; standard input and
// output; documents from the command line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Sanitizers.h"
#include "TestSupport.h"
#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "platform/codecs/Picture.h"

namespace fs = std::filesystem;
using namespace kalvero;

namespace {

class RenderBatchTest : public TTempDirTest {
protected:
    using TRun = TCliRun;
    TRun Run(const std::string& Args, const std::string* Input = nullptr) const { return RunCli(Args, "", Input); }

    // Every file of folder Sub, by name, with its bytes.
    std::map<std::string, std::string> Files(const std::string& Sub) const {
        std::map<std::string, std::string> All;
        for (const auto& E : fs::directory_iterator(PathOf(Sub)))
            All[E.path().filename().string()] = ReadBytes(Sub + "/" + E.path().filename().string());
        return All;
    }
};

// A look whose every pixel depends on the random draws.
const std::string kNoisy = "--noise 120 --spray 3 --shadow --gradient left-to-right --size 20";

TEST_F(RenderBatchTest, EveryImageOfABatchIsItsLineRenderedAlone) {
    const std::vector<std::string> Lines = {"Ann", "Bea", "Cy", "Dee", "Eve", "Flo", "Gus"};
    std::string Text;
    for (const std::string& L : Lines) Text += L + "\n";
    WriteBytes("names.txt", Text);
    for (size_t I = 0; I < Lines.size(); ++I) {
        fs::create_directories(PathOf("alone"));
        ASSERT_EQ(Run(kNoisy + " --seed 7 --text " + Lines[I] + " -o alone/" + std::to_string(I + 1) + ".bmp").Exit, 0);
    }
    const std::map<std::string, std::string> Alone = Files("alone");
    ASSERT_EQ(Alone.size(), Lines.size());
    // Whatever the threads, and split in shards that each run alone.
    for (const std::string Threads : {"-j 1", "-j 3", "--jobs=16", ""}) {
        SCOPED_TRACE(Threads);
        fs::remove_all(PathOf("batch"));
        fs::create_directories(PathOf("batch"));
        const TRun R = Run(kNoisy + " --seed 7 --quiet " + Threads + " --text-file names.txt -o 'batch/{n}.bmp'");
        EXPECT_EQ(R.Exit, 0) << R.Err;
        EXPECT_EQ(Files("batch"), Alone);
    }
    fs::remove_all(PathOf("batch"));
    fs::create_directories(PathOf("batch"));
    for (const char* Shard : {"3/3", "1/3", "2/3"}) {
        const TRun R = Run(kNoisy + " --seed 7 --shard " + Shard + " --text-file names.txt -o 'batch/{n}.bmp'");
        EXPECT_EQ(R.Exit, 0) << R.Err;
        // Line numbers as in the whole batch.
        EXPECT_NE(R.Err.find(std::string(" ") + Shard[0] + " of 7: batch/" + Shard[0] + ".bmp\n"), std::string::npos)
            << R.Err;
    }
    EXPECT_EQ(Files("batch"), Alone);
    // Another seed draws another image; the same seed the same one.
    ASSERT_EQ(Run(kNoisy + " --seed 8 --text Ann -o other.bmp").Exit, 0);
    EXPECT_NE(ReadBytes("other.bmp"), Alone.at("1.bmp"));
}

TEST_F(RenderBatchTest, ProgressAndFailuresComeInLineOrderForAnyThreads) {
    // Line 2's file is a folder: it fails, and line 4, which is empty, is
    // skipped; the others are written. What is told is the same on 1 or 8
    // threads.
    WriteBytes("lines.txt", "a\nb\nc\n\nd\n");
    fs::create_directories(PathOf("out/b.png"));
    const std::string Args = "--padding 0 --text-file lines.txt -o 'out/{text}.png'";
    const TRun One = Run("-j 1 " + Args);
    const TRun Many = Run("-j 8 " + Args);
    EXPECT_EQ(One.Exit, 1);
    EXPECT_EQ(Many.Exit, 1);
    EXPECT_EQ(One.Err, Many.Err);
    const std::string Told = One.Err;
    EXPECT_NE(Told.find("kalvero-render: 1 of 5: out/a.png\n"), std::string::npos) << Told;
    EXPECT_NE(Told.find("kalvero-render: line 2: Unable to write to out/b.png: Is a directory\n"), std::string::npos)
        << Told;
    EXPECT_EQ(Told.rfind("kalvero-render: warning: line 4 has no text; skipped\n", 0), 0u) << Told;
    EXPECT_LT(Told.find("1 of 5"), Told.find("line 2:"));
    EXPECT_LT(Told.find("line 2:"), Told.find("3 of 5"));
    EXPECT_LT(Told.find("3 of 5"), Told.find("5 of 5"));
    EXPECT_TRUE(Told.ends_with("kalvero-render: 3 of 5 lines written, 0 cut, 1 skipped, 1 failed\n")) << Told;
    // No temporary file is left behind.
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(PathOf("out"))) Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"a.png", "b.png", "c.png", "d.png"}));
    // --no-sync writes the same files.
    for (const char* Name : {"a.png", "c.png", "d.png"}) fs::remove(PathOf(std::string("out/") + Name));
    EXPECT_EQ(Run("--no-sync " + Args).Err, Told);
}

TEST_F(RenderBatchTest, ABatchReplacesFilesAsOneSaveDoes) {
    // Files written together replace old ones whole, keep their permission
    // bits, follow a link to the file it names, and leave no temporary file.
    WriteBytes("lines.txt", "a\nb\nc\n");
    fs::create_directories(PathOf("out"));
    WriteBytes("out/a.bmp", "old a");
    fs::permissions(PathOf("out/a.bmp"), fs::perms::owner_read | fs::perms::owner_write);
    WriteBytes("elsewhere.bmp", "old b");
    fs::create_symlink(PathOf("elsewhere.bmp"), PathOf("out/b.bmp"));
    for (const char* Sync : {"", "--no-sync "}) {
        SCOPED_TRACE(Sync);
        const TRun R = Run(std::string(Sync) + "--quiet --text-file lines.txt -o 'out/{text}.bmp'");
        ASSERT_EQ(R.Exit, 0) << R.Err;
        for (const char* Line : {"a", "b", "c"}) {
            ASSERT_EQ(Run(std::string("--text ") + Line + " -o alone.bmp").Exit, 0);
            EXPECT_EQ(ReadBytes(std::string("out/") + Line + ".bmp"), ReadBytes("alone.bmp")) << Line;
        }
        EXPECT_EQ(fs::status(PathOf("out/a.bmp")).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(fs::is_symlink(PathOf("out/b.bmp")));
        EXPECT_EQ(ReadBytes("elsewhere.bmp"), ReadBytes("out/b.bmp"));
        EXPECT_EQ(std::distance(fs::directory_iterator(PathOf("out")), fs::directory_iterator()), 3);
    }
}

TEST_F(RenderBatchTest, CsvRowsDriveTheOptions) {
    WriteBytes("people.csv",
               "text,color,bold,size,team\r\n"
               "\"Smith, Ann\",navy,1,20,red\r\n"
               "\"say \"\"hi\"\"\",#F80,0,,blue\r\n"
               "\"two\nlines\",,,30,red\r\n");
    fs::create_directories(PathOf("out"));
    const TRun R = Run("--csv people.csv --color 333333 --quiet -o 'out/{n}-{team}.bmp'");
    ASSERT_EQ(R.Exit, 0) << R.Err;
    const std::map<std::string, std::string> Got = Files("out");
    ASSERT_EQ(Got.size(), 3u);
    // Each row equals the command line that spells its cells out; an empty
    // cell leaves the option as the command line has it. "team" is no option:
    // it only names the files.
    const char* kSame[] = {
        "--text 'Smith, Ann' --color navy --bold --size 20 -o row.bmp",
        "--text 'say \"hi\"' --color '#F80' --no-bold -o row.bmp",
        "--text 'two\nlines' --color 333333 --size 30 -o row.bmp",
    };
    const char* kNames[] = {"1-red.bmp", "2-blue.bmp", "3-red.bmp"};
    for (int I = 0; I < 3; ++I) {
        SCOPED_TRACE(kSame[I]);
        ASSERT_EQ(Run(kSame[I]).Exit, 0);
        EXPECT_EQ(Got.at(kNames[I]), ReadBytes("row.bmp"));
    }
    // {text} of a row, made safe for a file name. A column that is neither
    // an option nor in the pattern is ignored, with a warning.
    const TRun Named = Run("--csv people.csv --quiet -o 'out/{text}_{Team}.png'");
    EXPECT_EQ(Named.Exit, 0) << Named.Err;
    EXPECT_EQ(Named.Err, "");
    EXPECT_TRUE(fs::exists(PathOf("out/Smith, Ann_red.png")));
    EXPECT_TRUE(fs::exists(PathOf("out/twolines_red.png")));
    const TRun Unused = Run("--csv people.csv --quiet -o 'out/{n}.png'");
    EXPECT_EQ(Unused.Exit, 0);
    EXPECT_EQ(Unused.Err,
              "kalvero-render: warning: --csv: the column \"team\" names no option of an image nor a "
              "{column} of -o; it is ignored\n");
    EXPECT_EQ(ReadBytes("out/1.png"), ReadBytes("out/Smith, Ann_red.png"));
}

TEST_F(RenderBatchTest, CsvMistakesAreToldBeforeAnythingIsDrawn) {
    const struct {
        std::string Table;
        std::string Pattern;
        int Exit;
        std::string Err;
    } kCases[] = {
        {"text,color,color\nA,red,blue\n", "{n}.png", 2, "--csv: the column \"color\" comes twice"},
        {"text,size\nA,20\nB,1001\n", "{n}.png", 2,
         "--csv: row 2: --size: expected a whole number from 1 to 1000, got \"1001\""},
        {"text,size\nA,20\nB\n", "{n}.png", 2, "--csv: row 2: has 1 field, the header 2"},
        {"text\nA\nB\n", "{team}.png", 2, "-o: {team} names no column of the table (nor n or text)"},
        {"text\nA\nB\n", "same.png", 2, "-o: with several rows the output needs {n}, {text} or a {column}"},
        {"text\nA\n\"B\n", "{n}.png", 2, "Cannot read the table t.csv: line 3: a quoted field is never closed"},
        {"text\n", "{n}.png", 0, "warning: t.csv has no rows; no image written"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Table);
        WriteBytes("t.csv", C.Table);
        const TRun R = Run("--csv t.csv -o '" + C.Pattern + "'");
        EXPECT_EQ(R.Exit, C.Exit);
        EXPECT_EQ(R.Err, "kalvero-render: " + C.Err + "\n");
        EXPECT_FALSE(fs::exists(PathOf("1.png")));
    }
}

TEST_F(RenderBatchTest, EveryCutLineIsToldAndBlankLinesAreSkipped) {
    // Twelve lines cut alike (one sentence each), one that fits, two blank.
    std::string Text;
    for (int I = 0; I < 12; ++I) Text += "WWWW\n";
    WriteBytes("lines.txt", Text + "i\n\n \t\n");
    const std::string Args = "--width 40 --height 60 --text-file lines.txt -o 'out/{n}.png'";
    fs::create_directories(PathOf("out"));
    const TRun One = Run("-j 1 " + Args);
    EXPECT_EQ(One.Exit, 0) << One.Err;
    EXPECT_EQ(Run("-j 8 " + Args).Err, One.Err);
    const std::string& Told = One.Err;
    EXPECT_EQ(Told.rfind("kalvero-render: warning: lines 14 and 15 have no text; skipped\n", 0), 0u) << Told;
    // The first ten cut lines each, in line order; the rest together.
    size_t Cut = 0, At = 0;
    for (int Line = 1; Line <= 10; ++Line) {
        const size_t Found = Told.find("kalvero-render: line " + std::to_string(Line) + ": warning: the text is ", At);
        ASSERT_NE(Found, std::string::npos) << Line << "\n" << Told;
        ASSERT_LT(Found, Told.find(std::to_string(Line) + " of 15: ", At)) << Told;
        At = Found + 1;
    }
    for (size_t F = Told.find("; it is cut\n"); F != std::string::npos; F = Told.find("; it is cut\n", F + 1)) ++Cut;
    EXPECT_EQ(Cut, 10u) << Told;
    EXPECT_TRUE(
        Told.ends_with("kalvero-render: 13 of 15: out/13.png\n"
                       "kalvero-render: warning: lines 11 and 12 are cut as well (12 lines cut in all)\n"
                       "kalvero-render: 13 of 15 lines written, 12 cut, 2 skipped\n"))
        << Told;
    EXPECT_FALSE(fs::exists(PathOf("out/14.png")));
    EXPECT_FALSE(fs::exists(PathOf("out/15.png")));
    // --quiet keeps the warnings and drops the progress and the summary.
    const TRun Quiet = Run("--quiet " + Args);
    EXPECT_EQ(Quiet.Err.find(" of 15"), std::string::npos) << Quiet.Err;
    EXPECT_NE(Quiet.Err.find("are cut as well"), std::string::npos) << Quiet.Err;
    EXPECT_NE(Quiet.Err.find("have no text; skipped"), std::string::npos) << Quiet.Err;
    // A blank line alone writes nothing to standard output.
    const std::string Blank = "\n";
    const TRun Nothing = Run("--text-file - --format png -o -", &Blank);
    EXPECT_EQ(Nothing.Exit, 0);
    EXPECT_EQ(Nothing.Err, "kalvero-render: warning: line 1 has no text; skipped\n");
    EXPECT_TRUE(Nothing.Out.empty());
}

TEST_F(RenderBatchTest, CsvTablesAsSpreadsheetsExportThem) {
    ASSERT_EQ(Run("--text Ann --color navy -o ann.png").Exit, 0);
    ASSERT_EQ(Run("--text 'Smith, Bob' -o bob.png").Exit, 0);
    const std::string Ann = ReadBytes("ann.png"), Bob = ReadBytes("bob.png");
    const std::string Ignoring = "kalvero-render: warning: --csv: the column";
    const std::string NoOption = " no option of an image nor a {column} of -o;";
    const struct {
        const char* Name;
        std::string Table;
        std::string Args;
        std::string Err;
        std::map<std::string, std::string> Files;
    } kCases[] = {
        {"semicolons", "text;color\r\nAnn;navy\r\n\"Smith, Bob\";\r\n", "", "", {{"1.png", Ann}, {"2.png", Bob}}},
        {"tabs", "text\tcolor\nAnn\tnavy\n", "", "", {{"1.png", Ann}}},
        {"lone CRs", "text,color\rAnn,navy\r\"Smith, Bob\",\r", "", "", {{"1.png", Ann}, {"2.png", Bob}}},
        {"a delimiter given", "text\nSmith, Bob\n", "--csv-delimiter tab", "", {{"1.png", Bob}}},
        {"a registration export",
         "Name,E-mail,Company,\nAnn,ann@example.org,ACME,\n",
         "--text-column name --color navy -o 'out/{name}-{company}.png'",
         Ignoring + " \"E-mail\" names" + NoOption + " it is ignored\n",
         {{"Ann-ACME.png", Ann}}},
        {"slips and strangers",
         "text,shadow-colour,email,color\nAnn,red,a@b,navy\n",
         "",
         Ignoring + "s \"shadow-colour\" (did you mean shadow-color?) and \"email\" name" + NoOption +
             " they are ignored\n",
         {{"1.png", Ann}}},
        {"empty text cells",
         "text,color\nAnn,navy\n,red\n  ,red\n\"Smith, Bob\",\n",
         "",
         "kalvero-render: warning: rows 2 and 3 have no text; skipped\n",
         {{"1.png", Ann}, {"4.png", Bob}}},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        fs::remove_all(PathOf("out"));
        fs::create_directories(PathOf("out"));
        WriteBytes("t.csv", C.Table);
        const std::string Output = C.Args.find("-o ") == std::string::npos ? " -o 'out/{n}.png'" : "";
        const TRun R = Run("--quiet --csv t.csv " + C.Args + Output);
        EXPECT_EQ(R.Exit, 0);
        EXPECT_EQ(R.Err, C.Err);
        EXPECT_EQ(Files("out"), C.Files);
    }
    // A text column that the table does not have is refused with the columns it has.
    WriteBytes("t.csv", "Name,email\nAnn,x\n");
    const TRun Missing = Run("--csv t.csv --text-column Nme -o 'out/{n}.png'");
    EXPECT_EQ(Missing.Exit, 2);
    EXPECT_EQ(Missing.Err,
              "kalvero-render: --text-column: the table has no column \"Nme\" (its columns: \"Name\" and "
              "\"email\")\n");
}

TEST_F(RenderBatchTest, ATextTooLongForAnyImageIsRefusedBeforeItsLayout) {
    // Characters are counted, not bytes; the other lines go on. No retry
    // draws such a line: exit 2.
    std::string Long;
    for (int I = 0; I < 70000; ++I) Long += "\xC3\xA9";
    WriteBytes("lines.txt", "ok\n" + Long + "\n");
    const TRun R = Run("--quiet --text-file lines.txt -o '{n}.png'");
    EXPECT_EQ(R.Exit, 2);
    EXPECT_EQ(R.Err, "kalvero-render: line 2: the text has 70000 characters; an image takes at most 65536\n");
    EXPECT_TRUE(fs::exists(PathOf("1.png")));
    EXPECT_FALSE(fs::exists(PathOf("2.png")));
    // A table cell of megabytes, within an address space that its layout
    // would far outgrow.
    WriteBytes("t.csv", "text\n" + std::string(size_t(10) << 20, 'x') + "\n");
    const TRun Cell = Run("--csv t.csv -o big.png", nullptr);
    EXPECT_EQ(Cell.Exit, 2);
    EXPECT_EQ(Cell.Err, "kalvero-render: row 1: the text has 10485760 characters; an image takes at most 65536\n");
}

TEST_F(RenderBatchTest, ABatchStaysWithinItsFileDescriptors) {
    std::string Lines;
    for (int I = 1; I <= 100; ++I) Lines += std::to_string(I) + "\n";
    WriteBytes("lines.txt", Lines);
    fs::create_directories(PathOf("out"));
    const TRun R = RunCli("-j 64 --text-file lines.txt -o 'out/{n}.png'", "ulimit -n 40 && ");
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Files("out").size(), 100u);
    // One note says why fewer threads draw than asked for.
    unsigned Threads = 0;
    EXPECT_EQ(std::sscanf(R.Err.c_str(),
                          "kalvero-render: note: %*u file descriptors are free (ulimit -n); rendering on %u", &Threads),
              1)
        << R.Err;
    EXPECT_GE(Threads, 1u);
    EXPECT_LT(Threads, 64u);
    EXPECT_NE(R.Err.find(" instead of 64\n"), std::string::npos) << R.Err;
    EXPECT_EQ(RunCli("--quiet -j 64 --text-file lines.txt -o 'out/{n}.png'", "ulimit -n 40 && ").Err, "");
}

TEST_F(RenderBatchTest, AFontOpenedWithoutAFreeDescriptorSaysSoAndOpensLater) {
    // The sanitizers' runtime needs descriptors of its own (it tests memory
    // through a pipe) and takes their lack for a fault of the program.
    if (KALVERO_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizers' runtime needs free descriptors";
    // fontconfig's configuration is loaded once per process, before any batch.
    const TArtSettings S;
    {
        THeadlessArt Warm(64, 32);
        Warm.Apply(S);
    }
    // Each thread opens faces of its own: this one while no descriptor is free.
    std::string Error, Later = "not tried";
    std::thread([&] {
        rlimit Old{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
        const int Lowest = dup(2);
        ASSERT_GE(Lowest, 0);
        close(Lowest);
        rlimit None = Old;
        None.rlim_cur = rlim_t(Lowest);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &None), 0);
        try {
            THeadlessArt Art(64, 32);
            Art.Apply(S);
        } catch (const std::exception& E) {
            Error = E.what();
        }
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Old), 0);
        try {
            THeadlessArt Art(64, 32);
            Art.Apply(S);
            Later = Art.FontWarnings().empty() ? "" : Art.FontWarnings()[0];
        } catch (const std::exception& E) {
            Later = E.what();
        }
    }).join();
    EXPECT_TRUE(Error.starts_with("Cannot open font file ")) << Error;
    EXPECT_TRUE(Error.ends_with(": Too many open files")) << Error;
    EXPECT_EQ(Later, "");
}

// Under ThreadSanitizer (whose shadow memory an address space limit leaves no
// room for) the name keeps this test out of the run.
TEST_F(RenderBatchTest, ABatchTakesFewerThreadsRatherThanRunningOutOfMemory) {
    if (KALVERO_ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer's shadow memory swamps an address space limit";
    WriteBytes("lines.txt", "a\nb\nc\nd\ne\nf\ng\nh\n");
    fs::create_directories(PathOf("out"));
    const TRun R =
        RunCli("-j 8 --width 2048 --height 2048 --text-file lines.txt -o 'out/{n}.png'", "ulimit -v 400000 && ");
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_EQ(Files("out").size(), 8u);
    unsigned Threads = 0;
    EXPECT_EQ(std::sscanf(R.Err.c_str(),
                          "kalvero-render: note: an image of 2048 x 2048 may take %*u MiB and %*u MiB of memory are "
                          "usable; rendering on %u",
                          &Threads),
              1)
        << R.Err;
    EXPECT_GE(Threads, 1u);
    EXPECT_LT(Threads, 8u);
}

TEST_F(RenderBatchTest, StandardInputAndOutput) {
    ASSERT_EQ(Run("--text Pipe --format bmp -o file.bmp").Exit, 0);
    const std::string File = ReadBytes("file.bmp");
    // One image to standard output, in the format asked for.
    const TRun Out = Run("--text Pipe --format bmp -o -");
    EXPECT_EQ(Out.Exit, 0) << Out.Err;
    EXPECT_EQ(Out.Out, File);
    EXPECT_EQ(Run("--text Pipe -o - --format=jpg").Out.substr(0, 3), "\xFF\xD8\xFF");
    // Lines and tables from standard input.
    const std::string Lines = "Pipe\nTwo\n";
    fs::create_directories(PathOf("in"));
    EXPECT_EQ(Run("--quiet --text-file - -o 'in/{n}.bmp'", &Lines).Exit, 0);
    EXPECT_EQ(ReadBytes("in/1.bmp"), File);
    const std::string Table = "text\nPipe\n";
    const TRun Csv = Run("--csv - -o - --format bmp", &Table);
    EXPECT_EQ(Csv.Exit, 0) << Csv.Err;
    EXPECT_EQ(Csv.Out, File);
    // Standard output takes one image only.
    const TRun Two = Run("--text-file - -o - --format png", &Lines);
    EXPECT_EQ(Two.Exit, 2);
    EXPECT_EQ(Two.Err, "kalvero-render: -o -: standard output takes one image; this run has 2\n");
    EXPECT_TRUE(Two.Out.empty());
    // Without arguments: the usage, on standard error.
    const TRun Bare = Run("");
    EXPECT_EQ(Bare.Exit, 2);
    EXPECT_TRUE(Bare.Out.empty());
    EXPECT_EQ(Bare.Err.rfind("Usage: kalvero-render", 0), 0u) << Bare.Err;
}

TEST_F(RenderBatchTest, ABatchMakesTheFoldersItsNamesNeedAndNamesThatFit) {
    // The folders of a pattern are made, with the modes the umask leaves, and
    // a text too long for a folder's name is shortened.
    std::string Long;
    for (int I = 0; I < 150; ++I) Long += "\u0416";
    WriteBytes("people.csv", "text,team\nAnn,red\nBob,blue\n" + Long + ",red\n");
    const TRun Made = RunCli("--quiet --csv people.csv -o 'out/{team}/{n}-{text}.png'", "umask 027; ");
    ASSERT_EQ(Made.Exit, 0) << Made.Err;
    EXPECT_EQ(Made.Err, "");
    for (const char* Folder : {"out", "out/red", "out/blue"})
        EXPECT_EQ(fs::status(PathOf(Folder)).permissions(), fs::perms(0750)) << Folder;
    EXPECT_EQ(Files("out/blue").size(), 1u);
    const std::map<std::string, std::string> Red = Files("out/red");
    ASSERT_EQ(Red.size(), 2u);
    EXPECT_TRUE(Red.count("1-Ann.png"));
    EXPECT_EQ(Red.rbegin()->first.size(), 255u);
    EXPECT_EQ(Red.rbegin()->first.rfind("3-\u0416\u0416", 0), 0u);

    // A folder that cannot be made fails its first line with one message and
    // stops the batch, as a full disk does.
    fs::remove_all(PathOf("out"));
    fs::create_directories(PathOf("out"));
    WriteBytes("out/blue", "a file in the way");
    WriteBytes("teams.csv", "text,team\nAnn,red\nBob,blue\nCy,blue\nDee,red\n");
    const TRun Stopped = Run("--csv teams.csv -o 'out/{team}/{n}.png'");
    EXPECT_EQ(Stopped.Exit, 1);
    EXPECT_EQ(Stopped.Err,
              "kalvero-render: 1 of 4: out/red/1.png\n"
              "kalvero-render: row 2: Unable to write to out/blue/2.png: Not a directory\n"
              "kalvero-render: stopped at row 2 of 4; 3 rows not written\n"
              "kalvero-render: 1 of 4 rows written, 0 cut, 0 skipped, 1 failed\n");
    EXPECT_EQ(Files("out/red").size(), 1u);

    // A part of the pattern itself too long for a folder is told before
    // anything is drawn.
    const std::string Fixed(300, 'f');
    const TRun TooLong = Run("--csv teams.csv -o 'out/{team}/" + Fixed + "{n}.png'");
    EXPECT_EQ(TooLong.Exit, 2);
    EXPECT_EQ(TooLong.Err, "kalvero-render: row 1: the name out/red/" + Fixed +
                               "1.png has a part longer than the 255 bytes a folder takes; no image written\n");

    // Hidden temporaries that killed runs of the same names left are cleared.
    WriteBytes("out/red/.1.png.AbC123", "left by a kill");
    WriteBytes("out/red/.9.png.AbC123", "another name's");
    WriteBytes("lines.txt", "Ann\n");
    ASSERT_EQ(Run("--quiet --text-file lines.txt -o 'out/red/{n}.png'").Exit, 0);
    EXPECT_FALSE(fs::exists(PathOf("out/red/.1.png.AbC123")));
    EXPECT_TRUE(fs::exists(PathOf("out/red/.9.png.AbC123")));
}

TEST_F(RenderBatchTest, ClosedStandardStreamsNeverTakeAnImage) {
    // Started with standard error closed, a batch's progress lines have
    // nowhere to go; before, the first file opened took its number and got
    // them. Every image is as a run with standard error gives it.
    std::string Text;
    for (int I = 0; I < 12; ++I) Text += "Line " + std::to_string(I) + "\n";
    WriteBytes("lines.txt", Text);
    const auto Shell = [&](const std::string& Command) {
        const int Status = std::system(("cd '" + Dir.string() + "' && " + Command).c_str());
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    };
    const std::string Exe = "'" KALVERO_RENDER_EXE "'";
    fs::create_directories(PathOf("open"));
    fs::create_directories(PathOf("closed"));
    ASSERT_EQ(Shell(Exe + " --text-file lines.txt -o 'open/{n}.png' 2>/dev/null"), 0);
    EXPECT_EQ(Shell(Exe + " --text-file lines.txt -o 'closed/{n}.png' 2>&-"), 0);
    EXPECT_TRUE(Files("closed") == Files("open"));
    EXPECT_EQ(Files("closed").size(), 12u);
    // An image for a closed standard output fails as it did, and says so.
    EXPECT_EQ(Shell(Exe + " --text Out --format png -o - >&- 2>err.txt"), 1);
    EXPECT_EQ(ReadBytes("err.txt"), "kalvero-render: Unable to write to standard output: Bad file descriptor\n");
}

TEST_F(RenderBatchTest, SaveArtWritesADocumentThatRendersTheSame) {
    const std::string Look =
        "--text Look --font 'DejaVu Sans' --size 28 --bold --color crimson --shadow "
        "--shadow-color '#123' --gradient top-to-bottom --start-color gold --angle 9";
    const TRun Saved = Run(Look + " --save-art look.art -o look.bmp");
    ASSERT_EQ(Saved.Exit, 0) << Saved.Err;
    ASSERT_EQ(Run("look.art -o again.bmp").Exit, 0);
    EXPECT_EQ(ReadBytes("again.bmp"), ReadBytes("look.bmp"));
    // Without -o only the document is written.
    const TRun Alone = Run(Look + " --save-art only.art");
    EXPECT_EQ(Alone.Exit, 0) << Alone.Err;
    EXPECT_EQ(ReadBytes("only.art"), ReadBytes("look.art"));
}

TEST_F(RenderBatchTest, QualityCompressionAndMatte) {
    ASSERT_EQ(Run("--text Quality --noise 60 -o best.jpg").Exit, 0);
    ASSERT_EQ(Run("--text Quality --noise 60 --quality 40 -o small.jpg").Exit, 0);
    EXPECT_LT(ReadBytes("small.jpg").size(), ReadBytes("best.jpg").size());
    // Any PNG compression gives the same pixels.
    ASSERT_EQ(Run("--text Packed --shadow -o fast.png").Exit, 0);
    ASSERT_EQ(Run("--text Packed --shadow --png-compression 9 -o tight.png").Exit, 0);
    ASSERT_EQ(Run("--text Packed --shadow --png-compression=0 -o plain.png").Exit, 0);
    const auto Fast = LoadGraphicFromFile(PathOf("fast.png"));
    for (const char* Other : {"tight.png", "plain.png"}) {
        SCOPED_TRACE(Other);
        const auto G = LoadGraphicFromFile(PathOf(Other));
        auto* A = dynamic_cast<TRasterImage*>(Fast.get());
        auto* B = dynamic_cast<TRasterImage*>(G.get());
        ASSERT_TRUE(A && B);
        ASSERT_EQ(A->Width(), B->Width());
        ASSERT_EQ(A->Height(), B->Height());
        for (int32_t Y = 0; Y < A->Height(); ++Y)
            ASSERT_EQ(std::memcmp(A->ScanLine(Y), B->ScanLine(Y), size_t(A->Width()) * 4), 0) << Y;
    }
    EXPECT_LT(ReadBytes("tight.png").size(), ReadBytes("plain.png").size());
    // A transparent BMP shows the matte around the text, the panel grey by default.
    ASSERT_EQ(Run("--text M --transparent --matte rebeccapurple -o matte.bmp").Exit, 0);
    ASSERT_EQ(Run("--text M --transparent -o panel.bmp").Exit, 0);
    const std::string Matte = ReadBytes("matte.bmp"), Panel = ReadBytes("panel.bmp");
    ASSERT_GT(Matte.size(), 57u);
    EXPECT_EQ(Matte.substr(54, 3), "\x99\x33\x66");  // B, G, R of the bottom-left pixel
    EXPECT_NE(Panel.substr(54, 3), Matte.substr(54, 3));
}

}  // namespace
