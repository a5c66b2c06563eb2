// Batches too large for one run: inputs read as they go in blocks of any
// size, the file names of every row checked without a table of them, shards
// counted from 0 or 1 that together make the whole batch, the manifest of a
// run and a run resumed after a kill, and exit codes a job runner acts on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "core/Batch.h"
#include "core/BatchInput.h"
#include "core/BatchNames.h"
#include "core/Csv.h"
#include "core/Manifest.h"
#include "core/RenderJob.h"

namespace fs = std::filesystem;
using namespace kalvero;

namespace {

// A source that gives Text Block bytes at a time.
TReadBlock Blocks(std::string Text, size_t Block) {
    // The position sits behind a shared pointer because the lambda's call operator is const, and
    // because copies of the callable then go on from one common place instead of each starting
    // over.
    auto At = std::make_shared<size_t>(0);
    return [Text = std::move(Text), Block, At](char* Buffer, size_t Size) {
        // The smallest of the room in Buffer, the block size and what is left. The position never
        // passes the end of Text, so the subtraction cannot wrap; once all is given, Count is 0,
        // which tells the reader the input has ended.
        const size_t Count = std::min({Size, Block, Text.size() - *At});
        std::memcpy(Buffer, Text.data() + *At, Count);
        *At += Count;
        return Count;
    };
}

// The records of Text read Block bytes at a time, or the error.
std::pair<std::vector<TCsvRecord>, std::string> ReadTable(const std::string& Text, size_t Block, char Delimiter,
                                                          size_t Max = SIZE_MAX) {
    // Declared outside the try so that the records read before an error come back together with
    // its text. An empty error text means the whole table was read.
    std::vector<TCsvRecord> Records;
    try {
        TCsvReader Reader(Blocks(Text, Block), Delimiter, Max);
        // One record object is filled again and again; push_back stores a copy of it before the
        // next read.
        for (TCsvRecord R; Reader.Next(R);) Records.push_back(R);
    } catch (const ECsvError& E) {
        return {Records, E.what()};
    }
    return {Records, ""};
}

TEST(BatchInput, TablesAndLinesReadInBlocksOfAnySizeAreTheSame) {
    // Every boundary a block can cut: inside a CR LF, between two quotes of
    // a doubled one, after a closing quote, inside the byte order mark.
    const std::string kTables[] = {
        "text,size\r\nAnn,20\r\nBob,30\r\n",
        "\xEF\xBB\xBFtext\n\nAnn\r\n\r\n",
        "text,n\n\"two\r\nlines\",1\n\"say \"\"hi\"\"\",2",
        "text,n\rAnn,1\r\r\"a\rb\",2\r",
        "a,b,c\n,,\n\"\",x,\n",
        "text\nAnn\n\"open,1\n\nmore\n",
        "a,b\n\"x\"y,1\n",
        "text\rAnn\rsay \"hi\"\r",
        "",
    };
    // Each table is first parsed in one piece, which sets the expected records or error, and then
    // read again in blocks. A broken table must fail with the very same text, line number
    // included.
    for (const std::string& Table : kTables) {
        SCOPED_TRACE(Table);
        // The error of parsing in one piece. It stays empty when the table is sound, and only then
        // are the records compared.
        std::string Whole;
        std::vector<TCsvRecord> Expected;
        try {
            Expected = ParseCsv(Table);
        } catch (const ECsvError& E) {
            Whole = E.what();
        }
        // Blocks of 1 put a boundary between every two bytes, while 64 is longer than any of these
        // tables and so gives each in one block.
        for (const size_t Block : {1, 2, 3, 5, 64}) {
            const auto [Records, Error] = ReadTable(Table, Block, ',');
            EXPECT_EQ(Error, Whole) << Block;
            if (Whole.empty()) {
                EXPECT_EQ(Records, Expected) << Block;
            }
        }
    }
    // The delimiter is found in a header that spans many blocks.
    const std::string Semicolons = "\xEF\xBB\xBF\n\"a;,b\";" + std::string(100, 'c') + ";d\nx;y;z\n";
    // Delimiter 0 asks the reader to find it. The first field holds both a semicolon and a comma
    // inside quotes, neither of which may count, and the header of 109 bytes takes some 16 blocks
    // of 7. The mark and the blank line before it must not be taken for the header.
    EXPECT_EQ(ReadTable(Semicolons, 7, 0).first,
              (std::vector<TCsvRecord>{{"a;,b", std::string(100, 'c'), "d"}, {"x", "y", "z"}}));
    // A record beyond the limit is refused with its line, not gathered.
    EXPECT_EQ(ReadTable("t\nshort\n\"long\nlong\"\n", 2, ',', 8).second, "line 3: a record longer than 8 bytes");

    // What the cases fix: a CR goes only when an LF follows, so "A\rB" stays one line; a last line
    // needs no LF; an LF at the very end starts no further empty line; blank lines are kept, since
    // they count in the numbering.
    const struct {
        std::string Text;
        std::vector<std::string> Lines;
    } kTexts[] = {
        {"Ann\r\nBob\n", {"Ann", "Bob"}},
        {"\xEF\xBB\xBF"
         "Ann\nBob",
         {"Ann", "Bob"}},
        {"\nAnn\n\nBob\r\n\r\n", {"", "Ann", "", "Bob", ""}},
        {"A\rB\nC\r", {"A\rB", "C"}},
        {"", {}},
    };
    for (const auto& C : kTexts) {
        for (const size_t Block : {1, 2, 3, 64}) {
            SCOPED_TRACE(C.Text + " by " + std::to_string(Block));
            TLineReader Reader(Blocks(C.Text, Block));
            std::vector<std::string> Lines;
            // A string_view owns no bytes, so each line is copied before Next is called again.
            for (std::string_view Line; Reader.Next(Line);) Lines.emplace_back(Line);
            EXPECT_EQ(Lines, C.Lines);
        }
    }
    // The limit of 4 counts one line, not the input: "abc" passes, and "abcde" with 5 bytes is
    // refused although blocks of 2 bring it in pieces.
    TLineReader Long(Blocks("abc\nabcde\n", 2), 4);
    std::string_view Line;
    ASSERT_TRUE(Long.Next(Line));
    EXPECT_EQ(Line, "abc");
    // A plain try, as the text of the error is checked too. ADD_FAILURE catches the case where
    // nothing is thrown, which would otherwise pass unseen.
    try {
        Long.Next(Line);
        ADD_FAILURE() << "a line beyond the limit was read";
    } catch (const EInputError& E) {
        EXPECT_STREQ(E.what(), "line 2 is longer than 4 bytes");
    }
}

TEST(BatchNames, TheNumberKeepsNamesApartOnlyWhereNoValueCanMimicIt) {
    // The expected answers follow one rule: the number must stand in the last part of the path,
    // with values on one side of it at most. In "{text}-{n}.png" the digits always end right
    // before ".png", so no text can shift them. In "d{n}/../{text}.png" the numbered folder is
    // left again, and two lines "Ann" would meet in one file.
    const struct {
        const char* Pattern;
        bool Table;
        bool Apart;
    } kCases[] = {
        {"out/{n}.png", false, true},
        {"{n}-{text}.png", false, true},
        {"{text}-{n}.png", false, true},
        {"{text}/{n}.png", false, true},
        {"{text}{n}{text}.png", false, false},
        {"{n}/{text}.png", false, false},
        {"d{n}/../{text}.png", false, false},
        {"{text}.png", false, false},
        {"{N}.png", false, false},  // in a text file's pattern only "{n}" counts
        {"{a}{N}{b}.png", true, false},
        {"{a}/x{N}{b}.png", true, true},
        {"{a}{n}.{b}", true, false},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Pattern);
        // A table's pattern is read against its column names, where "{N}" counts as the number
        // too; a text file's pattern knows "{text}" without being given names.
        const TNamePattern P =
            C.Table ? TNamePattern::ForTable(C.Pattern, {"a", "b"}) : TNamePattern::ForLines(C.Pattern);
        EXPECT_EQ(P.NumbersKeepNamesApart(), C.Apart);
    }
    // Values of digits around a number can spell another row's name: rows 23
    // and 34 of "{a}{n}{b}" both give "12345.png".
    const TNamePattern Around = TNamePattern::ForTable("{a}{n}{b}.png", {"a", "b"});
    std::string One, Other;
    Around.Expand(One, "23", "", {"1", "45"});
    Around.Expand(Other, "34", "", {"12", "5"});
    EXPECT_EQ(One, Other);
    // Two values that each alone are shorter than what their part must lose.
    EXPECT_EQ(
        ExpandOutputName("{a}-{b}.png", "1", "", {"a", "b"}, {std::string(300, 'a'), std::string(300, 'b')}).size(),
        255u);
    // Where the number keeps names apart, no values do otherwise, however
    // long (shortened) or digit-laden.
    std::mt19937 Random(7);
    // Digits, separators and the dot are the characters with which a value could imitate a number
    // or the fixed text beside it. The generator above has a fixed seed, so a failing name comes
    // up again on the next run.
    const std::string Alphabet = "0123456789-_.a";
    auto Value = [&] {
        // One value in four is 300 characters, long enough to force shortening; the others have 0
        // to 3, so empty values are tried as well.
        std::string V(Random() % 4 == 0 ? 300 : Random() % 4, ' ');
        for (char& C : V) C = Alphabet[Random() % Alphabet.size()];
        return V;
    };
    for (const char* Pattern : {"{a}/{n}{b}.png", "x{n}{a}{b}", "{b}/{a}{n}", "{a}-{n}"}) {
        SCOPED_TRACE(Pattern);
        const TNamePattern P = TNamePattern::ForTable(Pattern, {"a", "b"});
        ASSERT_TRUE(P.NumbersKeepNamesApart());
        std::set<std::string> Names;
        std::string Name, Number;
        for (int Row = 1; Row <= 2000; ++Row) {
            Number = std::to_string(Row);
            // Every number gets the same width, as row 7 becomes "0007"; without that, a digit of
            // a neighbouring value could pass for part of the number. Rows stop at 2000, so the
            // count of zeros never goes below 0, which would wrap.
            Number.insert(0, 4 - Number.size(), '0');
            P.Expand(Name, Number, "", {Value(), Value()});
            // The second member of insert's result is false when the name is already in the set,
            // that is, when two rows share a file.
            EXPECT_TRUE(Names.insert(Name).second) << Name;
        }
    }
}

// Runs the same names through two ways of finding clashes: TNameCheck, which takes them one by
// one, and GroupBySameFile, which has them all at once. Both helpers write their findings in the
// same text form, so a test can compare the two lists directly. Rows count from 0 here.
class NameCheckTest : public TTempDirTest {
protected:
    // The clashes TNameCheck finds, as "rows: file" (or "rows > input"),
    // checked with the names given once or twice as it asks.
    std::vector<std::string> Clashes(const std::vector<std::string>& Names, bool Apart,
                                     const std::vector<std::pair<std::string, std::string>>& Inputs = {}) {
        // With SIZE_MAX as the limit, Add has no reason to refuse a name for want of room, so a
        // false from it is a failure.
        TNameCheck Check(Inputs, Apart, SIZE_MAX);
        for (size_t I = 0; I < Names.size(); ++I) EXPECT_TRUE(Check.Add(I, Names[I]));
        if (Check.NeedsRecheck())
            for (size_t I = 0; I < Names.size(); ++I) Check.Recheck(I, Names[I]);
        std::vector<std::string> Told;
        // Input is SIZE_MAX for a clash between rows, which is told by the file's own name; any
        // other value is an index into Inputs, told by that input's label.
        for (const TNameClash& C : Check.Clashes()) {
            std::string Rows;
            for (const size_t R : C.Rows.First) Rows.append(Rows.empty() ? "" : ",").append(std::to_string(R));
            Told.push_back(Rows + (C.Input == SIZE_MAX ? ": " + fs::path(C.Identity).filename().string()
                                                       : " > " + Inputs[C.Input].first));
        }
        return Told;
    }
    // The same found by resolving every name on its own.
    std::vector<std::string> Grouped(const std::vector<std::string>& Names) {
        std::vector<std::string> Told;
        // A group of one is a file that a single row writes, which is no clash. All names of a
        // larger group lead to the same file, so the identity of the first stands for the group.
        for (const auto& Group : GroupBySameFile(Names)) {
            if (Group.size() < 2) continue;
            std::string Rows;
            for (const size_t R : Group) Rows.append(Rows.empty() ? "" : ",").append(std::to_string(R));
            Told.push_back(Rows + ": " + fs::path(FileIdentity(Names[Group[0]])).filename().string());
        }
        return Told;
    }
};

TEST_F(NameCheckTest, FindsTheClashesOfResolvingEveryName) {
    // The names below are relative, so they resolve in the test's folder only while it is the
    // current one. The folder belongs to the whole process and is put back at the end for the
    // tests that follow.
    const fs::path Was = fs::current_path();
    fs::current_path(Dir);
    for (const char* Folder : {"out", "d1", "d2", "real"}) fs::create_directories(Folder);
    // A link's target is read from the folder the link is in: "real" here, "03.png" within out,
    // and "../in.txt" from out up to the input.
    fs::create_directory_symlink("real", "alias");
    WriteBytes("out/03.png", "old");
    fs::create_symlink("03.png", "out/07.png");     // a file of the batch under another number
    fs::create_symlink("/dev/null", "out/05.png");  // a device takes one image after another
    fs::create_symlink("/dev/null", "out/dev.png");
    fs::create_symlink("../in.txt", "out/09.png");  // an input
    WriteBytes("in.txt", "x");

    // A pattern whose {n} keeps the names apart: only links can clash.
    std::vector<std::string> Numbered;
    // Two digits each, out/01.png to out/12.png, so that the names meet the links 05, 07 and 09
    // made above.
    for (int I = 1; I <= 12; ++I) Numbered.push_back((I < 10 ? "out/0" : "out/") + std::to_string(I) + ".png");
    EXPECT_EQ(Clashes(Numbered, true), Grouped(Numbered));
    // Index 2 is out/03.png and index 6 is out/07.png, which links to it. The link to the device,
    // index 4, is no clash.
    EXPECT_EQ(Clashes(Numbered, true), (std::vector<std::string>{"2,6: 03.png"}));
    // Index 8 is out/09.png, whose link leads to in.txt: writing that row's image would destroy
    // the input.
    EXPECT_EQ(Clashes(Numbered, true, {{"the text file", "in.txt"}}),
              (std::vector<std::string>{"2,6: 03.png", "8 > the text file"}));
    // Saying that the numbers keep names apart may save work but must not change the findings, so
    // both ways are held to the same answer.
    EXPECT_EQ(Clashes(Numbered, false, {{"the text file", "in.txt"}}),
              Clashes(Numbered, true, {{"the text file", "in.txt"}}));

    // Names of any spelling, by digest.
    const std::vector<std::string> Spelt = {
        "out/a.png",   "out/./a.png", "d1/../out/a.png",  "out//a.png", "real/x.png", "alias/x.png",
        "out/dev.png", "out/dev.png", "out/05.png",       "out/07.png", "out/03.png", Dir.string() + "/out/b.png",
        "out/b.png",   "new/c.png",   "new/../new/c.png", "out/c.png"};
    EXPECT_EQ(Clashes(Spelt, false), Grouped(Spelt));
    // The five are a.png in four spellings, x.png through the folder link, 03.png with its link,
    // b.png by absolute and relative path, and c.png in a folder that does not exist yet. The
    // three names that lead to the device are left out, and out/c.png stands alone.
    EXPECT_EQ(Clashes(Spelt, false).size(), 5u);
    // An input named like a row's file, through a folder link.
    EXPECT_EQ(Clashes({"alias/x.png", "y.png"}, false, {{"the texture", "real/x.png"}}),
              (std::vector<std::string>{"0 > the texture"}));
    // Beyond the digests it may hold, a check takes no more.
    TNameCheck Small({}, false, 2);
    EXPECT_TRUE(Small.Add(0, "a"));
    EXPECT_TRUE(Small.Add(1, "b"));
    // Being full is told by the return value, not thrown, so that the caller can word its own
    // refusal.
    EXPECT_FALSE(Small.Add(2, "c"));
    fs::current_path(Was);
}

TEST(Manifest, DigestsAndStringsAreWhatJsonReadersExpect) {
    const auto Bytes = [](const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); };
    // The digests of the empty input and of "abc" are well-known test values of SHA-256, so these
    // lines check the function against the standard and not against itself.
    EXPECT_EQ(Sha256Hex(Bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex(Bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const struct {
        std::string Text;
        const char* Json;
    } kCases[] = {
        {"out/1.png", "\"out/1.png\""},
        {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
        {"tab\there\nnew\x01", "\"tab\\there\\nnew\\u0001\""},
        {"\u0416\u20AC\U0001F600", "\"\u0416\u20AC\U0001F600\""},  // UTF-8 as it stands
        // Bytes of no character keep their value as Python's surrogateescape reads them.
        {"caf\xE9.png", "\"caf\\udce9.png\""},
        {"\xC0\xAF \xED\xA0\x80 \xE2\x82", "\"\\udcc0\\udcaf \\udced\\udca0\\udc80 \\udce2\\udc82\""},
    };
    for (const auto& C : kCases) EXPECT_EQ(JsonString(C.Text), C.Json) << C.Text;
    TManifestEntry Entry;
    Entry.Unit = "row";
    Entry.Number = 12;
    Entry.File = "b/012.png";
    Entry.Bytes = 5123;
    Entry.Sha256 = std::string(64, 'a');
    Entry.Warnings = {"one", "two"};
    // Written with three decimals, 3.2149 becomes 3.215. Existing is not set here, and the
    // expected line shows that it starts as false.
    Entry.RenderMs = 3.2149;
    EXPECT_EQ(ManifestLine(Entry), "{\"row\":12,\"file\":\"b/012.png\",\"bytes\":5123,\"sha256\":\"" +
                                       std::string(64, 'a') +
                                       "\",\"warnings\":[\"one\",\"two\"],\"render_ms\":3.215,\"existing\":false}\n");
}

// Parses Args (the program name added); the job, or the usage error's text.
std::pair<std::optional<TJob>, std::string> Parse(std::vector<std::string> Args) {
    // The name goes in before any pointer is taken, as an insert may move the strings and leave
    // earlier pointers dangling. Args is a copy owned by this call and outlives the parsing.
    Args.insert(Args.begin(), "kalvero-render");
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    try {
        return {ParseRenderArgs(int(Argv.size()), Argv.data()), ""};
    } catch (const EUsage& E) {
        return {std::nullopt, E.what()};
    }
}

TEST(ShardOptions, RunnersCountFromZeroAndTheOptionsGoWithABatch) {
    const std::vector<std::string> Batch = {"--text-file", "t", "-o", "{n}.png"};
    // Puts the options of a case in front of a complete batch command, so that an error can only
    // come from the shard or manifest options under test.
    auto With = [&](std::vector<std::string> Args) {
        Args.insert(Args.end(), Batch.begin(), Batch.end());
        return Parse(Args);
    };
    // K counts from 1 however the option counts: index 0 of 20000 is K 1, and index 3 of 4 is K 4,
    // the last. Without any shard option the batch is one shard, 1 of 1.
    const struct {
        std::vector<std::string> Args;
        uint32_t K, N;
    } kShards[] = {
        {{"--shard-index", "0", "--shard-count", "20000"}, 1, 20000},
        {{"--shard-count=4", "--shard-index=3"}, 4, 4},
        {{"--shard", "2/8"}, 2, 8},
        {{}, 1, 1},
    };
    for (const auto& C : kShards) {
        const auto [Job, Error] = With(C.Args);
        // An ASSERT, because the lines below dereference Job, which is empty after a usage error.
        ASSERT_TRUE(Job) << Error;
        EXPECT_EQ(Job->Shard.K, C.K);
        EXPECT_EQ(Job->Shard.N, C.N);
        // FromZero is expected for the index and count form, which takes four arguments, or two
        // when written with "=". "--shard 2/8" has two as well, hence the look at the first one.
        EXPECT_EQ(Job->Shard.FromZero, C.Args.size() == 4 || (C.Args.size() == 2 && C.Args[0] != "--shard"));
    }
    const struct {
        std::vector<std::string> Args;
        const char* Error;
    } kWrong[] = {
        {{"--shard-index", "4", "--shard-count", "4"}, "--shard-index: expected 0 to 3 for --shard-count 4, got 4"},
        {{"--shard-index", "", "--shard-count", "4"},
         "--shard-index: expected a whole number from 0 to 999999, got \"\""},
        {{"--shard-index", "-1", "--shard-count", "4"},
         "--shard-index: expected a whole number from 0 to 999999, got \"-1\""},
        {{"--shard-index", "1"}, "--shard-index: give --shard-count as well"},
        {{"--shard-count", "2"}, "--shard-count: give --shard-index as well"},
        {{"--shard", "1/2", "--shard-index", "0", "--shard-count", "2"}, "--shard and --shard-index: give one of them"},
        {{"--manifest", ""}, "--manifest: expected a file name"},
    };
    // A command that is wrongly accepted gives an empty error text and so fails the comparison
    // too.
    for (const auto& C : kWrong) EXPECT_EQ(With(C.Args).second, C.Error);
    // These go through Parse and not With, since With would add the very batch input whose absence
    // is the error.
    EXPECT_EQ(Parse({"--shard-index", "1", "--shard-count", "2", "-o", "x.png"}).second,
              "--shard-index: only with --text-file or --csv");
    EXPECT_EQ(Parse({"--manifest", "m", "-o", "x.png"}).second, "--manifest: only with --text-file or --csv");
    EXPECT_EQ(Parse({"--skip-existing", "-o", "x.png"}).second, "--skip-existing: only with --text-file or --csv");
    EXPECT_EQ(Parse({"--text-file", "t", "--manifest", "m", "--format", "png", "-o", "-"}).second,
              "--manifest: the files of a batch are listed; -o - writes none");
    EXPECT_EQ(Parse({"--text-file", "t", "--skip-existing", "--format", "png", "-o", "-"}).second,
              "--skip-existing: -o - writes no file to find");
}

class ShardsTest : public TTempDirTest {
protected:
    using TRun = TCliRun;
    TRun Run(const std::string& Args) const { return RunCli(Args); }

    // Every file under folder Sub, by its path there, with its bytes.
    std::map<std::string, std::string> Files(const std::string& Sub) const {
        std::map<std::string, std::string> All;
        // A folder that was never made counts as one without files; the iterator would throw on
        // it.
        if (!fs::exists(PathOf(Sub))) return All;
        for (const auto& E : fs::recursive_directory_iterator(PathOf(Sub)))
            if (E.is_regular_file()) All[fs::relative(E.path(), PathOf(Sub)).string()] = ReadBytes(E.path());
        return All;
    }

    // The lines of a manifest, each taken apart; a line that is not whole
    // fails the test.
    struct TListed {
        size_t Number;
        std::string File;
        size_t Bytes;
        std::string Sha256;
        // The text between the brackets as it stands in the file, still quoted and escaped; empty
        // when the image had no warning.
        std::string Warnings;
        bool Existing;
    };
    std::vector<TListed> Listed(const std::string& Manifest) const {
        // Static, so the pattern is compiled once for all calls. regex_match needs the whole line
        // to fit, so a changed order of keys, an extra key or a time without three decimals fails.
        static const std::regex Line(
            R"re(\{"(line|row)":(\d+),"file":"([^"\\]*)","bytes":(\d+),"sha256":"([0-9a-f]{64})",)re"
            R"re("warnings":\[(.*)\],"render_ms":\d+\.\d{3},"existing":(true|false)\})re");
        const std::string Text = ReadBytes(Manifest);
        // A run stopped in the middle of a line would leave text without a final line break. The
        // loop below reads only up to the last break, so such a rest has to be caught here.
        EXPECT_TRUE(Text.empty() || Text.back() == '\n') << "a line cut short";
        std::vector<TListed> All;
        size_t Start = 0;
        for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1) {
            std::smatch M;
            // A named string, since the matches in M point into it and are read further down.
            const std::string L = Text.substr(Start, End - Start);
            if (!std::regex_match(L, M, Line)) {
                ADD_FAILURE() << "not a manifest line: " << L;
                // The failure is noted and the other lines are still listed, so one bad line does
                // not hide the rest.
                continue;
            }
            All.push_back({std::stoul(M[2]), M[3], std::stoul(M[4]), M[5], M[6], M[7] == "true"});
        }
        return All;
    }
    // Worked out from the bytes on disk, so a digest in the manifest is checked against the file
    // itself.
    std::string Sha256Of(const std::string& File) const {
        const std::string Bytes = ReadBytes(File);
        return Sha256Hex(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
    }
};

TEST_F(ShardsTest, ShardsCountedFromZeroOrOneMakeTheWholeBatch) {
    std::string Text;
    for (int I = 1; I <= 23; ++I) Text += I == 9 ? " \n" : "Guest " + std::to_string(I) + "\n";
    WriteBytes("names.txt", Text);
    // The seed is fixed, so an image can be compared byte by byte between runs. Noise that
    // depended on a line's place within its shard would make the folders differ.
    const std::string Look = "--noise 60 --seed 3 --size 14 --text-file names.txt";
    ASSERT_EQ(Run(Look + " --quiet -o 'whole/{n}-{text}.png'").Exit, 0);
    const auto Whole = Files("whole");
    ASSERT_EQ(Whole.size(), 22u);
    // One shard is the whole batch, four split 23 lines unevenly (6, 6, 6 and 5), and 25 are more
    // than there are lines, so the last two shards get nothing.
    for (const int Count : {1, 4, 25}) {
        SCOPED_TRACE(Count);
        const std::string Out = "shards" + std::to_string(Count);
        for (int Index = 0; Index < Count; ++Index) {
            const TRun R = Run(Look + " --shard-index " + std::to_string(Index) + " --shard-count " +
                               std::to_string(Count) + " -o '" + Out + "/{n}-{text}.png'");
            EXPECT_EQ(R.Exit, 0) << R.Err;
            // Index 23 is shard 24, past the 23 lines. An empty shard only warns and still exits
            // with 0, so a job runner does not take it for a failure.
            if (Index == 23) {
                EXPECT_EQ(R.Err,
                          "kalvero-render: warning: shard 24/25 (index 23) of names.txt holds no line; no "
                          "image written\n");
            } else if (Count == 4 && Index == 0) {
                // Lines 1, 5, 9 (blank), 13, 17 and 21, numbered as in the whole batch.
                EXPECT_NE(R.Err.find("kalvero-render: 21 of 23: " + Out + "/21-Guest 21.png\n"), std::string::npos);
                EXPECT_TRUE(R.Err.ends_with("kalvero-render: 5 of 6 lines written, 0 cut, 1 skipped\n")) << R.Err;
            }
        }
        // The maps hold paths and bytes, so equality shows that no image is lost, added or drawn
        // differently, and that numbers are padded for the whole batch and not for the shard.
        EXPECT_EQ(Files(Out), Whole);
    }
    // A table in shards too.
    WriteBytes("t.csv", "text,color\nAnn,navy\nBob,red\nCy,\n");
    ASSERT_EQ(Run("--csv t.csv --quiet -o 'rows/{n}.png'").Exit, 0);
    for (const char* Index : {"0", "1"})
        ASSERT_EQ(
            Run(std::string("--csv t.csv --quiet --shard-count 2 --shard-index ") + Index + " -o 'rowshards/{n}.png'")
                .Exit,
            0);
    EXPECT_EQ(Files("rowshards"), Files("rows"));
}

TEST_F(ShardsTest, EveryShardRefusesAClashAnywhereInTheBatch) {
    // Each clash is between rows of one shard of two, or is a link or an
    // input of the other: both shards refuse, and neither writes.
    fs::create_directories(PathOf("out"));
    WriteBytes("out/1.png", "old");
    fs::create_symlink("1.png", PathOf("out/2.png"));
    WriteBytes("4.txt", "an input named as line 4's file");
    const struct {
        const char* Name;
        std::string Lines;
        std::string Args;
        std::string Told;
    } kCases[] = {
        {"lines of the second shard", "a\nb\nc\nb\n", "-o 'x/{text}.png'",
         "lines 2 and 4 both write x/b.png\n"
         "kalvero-render: no image written; add {n} to the pattern"},
        {"a link between shards", "a\nb\nc\nd\n", "-o 'out/{n}.png'",
         "lines 1 and 2 both write out/1.png (named out/1.png and out/2.png)\nkalvero-render: no image written"},
        {"an input", "a\nb\nc\nd\n", "--format png -o '{n}.txt'",
         "line 4 would overwrite the text file 4.txt\n"
         "kalvero-render: no image written"},
        {"the manifest", "a\nb\n", "--manifest 2.png -o '{n}.png'",
         "line 2 would overwrite the manifest 2.png\n"
         "kalvero-render: no image written"},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        WriteBytes(C.Name == std::string("an input") ? "4.txt" : "lines.txt", C.Lines);
        const std::string Input = C.Name == std::string("an input") ? "4.txt" : "lines.txt";
        for (const char* Index : {"0", "1"}) {
            const TRun R = Run("--text-file " + Input + " --shard-count 2 --shard-index " + Index + " " + C.Args);
            EXPECT_EQ(R.Exit, 2);
            // The whole error output is compared, so both shards must give the same message and
            // nothing besides, whichever of them holds the lines.
            EXPECT_EQ(R.Err, "kalvero-render: " + C.Told + "\n");
        }
        // The old image is untouched, no output folder was made, and no manifest was started: the
        // check has to come before anything is created.
        EXPECT_EQ(ReadBytes("out/1.png"), "old");
        EXPECT_FALSE(fs::exists(PathOf("x")));
        EXPECT_FALSE(fs::exists(PathOf("2.png")));
    }
}

TEST_F(ShardsTest, TooManyNamesToCheckWithoutANumberAreRefusedWithTheFix) {
    // In this process, with a check that holds three names.
    WriteBytes("lines.txt", "a\nb\nc\nd\n");
    // The limit lives in this process, and a program started by Run would not see it. It is set
    // back below, or it would hold for later tests as well.
    SetNameCheckLimitForTesting(3);
    const fs::path Was = fs::current_path();
    fs::current_path(Dir);
    // Parses and runs a job in this process and returns its exit code with what it wrote to
    // stderr. The arguments must be valid, as a usage error would be thrown past this lambda.
    auto RunHere = [](std::vector<std::string> Args) {
        Args.insert(Args.begin(), "kalvero-render");
        std::vector<char*> Argv;
        for (std::string& A : Args) Argv.push_back(A.data());
        testing::internal::CaptureStderr();
        const int Exit = RunRenderJob(*ParseRenderArgs(int(Argv.size()), Argv.data()));
        return std::pair{Exit, testing::internal::GetCapturedStderr()};
    };
    const auto [Exit, Err] = RunHere({"--quiet", "--text-file", "lines.txt", "--shard", "1/4", "-o", "{text}.png"});
    EXPECT_EQ(Exit, 2);
    EXPECT_EQ(Err,
              "kalvero-render: the batch has 4 lines, more than the 3 whose file names can be checked against "
              "each other in memory; add {n} to the pattern (as in -o 'out/{n}-{text}.png'), which keeps every "
              "line's file apart; no image written\n");
    EXPECT_FALSE(fs::exists("a.png"));
    // The same limit and the same lines pass once {n} is in the pattern, as the names then need
    // not be held to be compared.
    EXPECT_EQ(RunHere({"--quiet", "--text-file", "lines.txt", "--shard", "1/4", "-o", "{n}-{text}.png"}).first, 0);
    EXPECT_TRUE(fs::exists("1-a.png"));
    SetNameCheckLimitForTesting(size_t(1) << 24);
    fs::current_path(Was);
}

TEST_F(ShardsTest, AnInputOfAnySizeIsReadAsItGoesAndALineHasALimit) {
    // More than 64 MiB of blank lines and a line to draw at the end.
    {
        // The braces close the stream, and so write out its buffer, before the size is checked and
        // the program reads the file.
        std::ofstream Out(PathOf("big.txt"), std::ios::binary);
        const std::string Blank(1023, ' ');
        // 66 * 1024 = 67584 lines of 1024 bytes each, break included, make 66 MiB, so the line to
        // draw is number 67585.
        for (int I = 0; I < 66 * 1024; ++I) Out << Blank << '\n';
        Out << "last\n";
    }
    ASSERT_GT(fs::file_size(PathOf("big.txt")), uint64_t(64) << 20);
    const TRun R = Run("--quiet --text-file big.txt --shard-index 67584 --shard-count 67585 -o 'out/{n}.png'");
    EXPECT_EQ(R.Exit, 0) << R.Err;
    EXPECT_TRUE(fs::exists(PathOf("out/67585.png")));
    // One line of more than 64 MiB is refused: no retry mends it.
    fs::resize_file(PathOf("big.txt"), 0);
    // Cut to nothing above and then grown, the file holds only zero bytes and no line break: a
    // single line one byte over the limit.
    fs::resize_file(PathOf("big.txt"), (uint64_t(64) << 20) + 1);
    const TRun Long = Run("--text-file big.txt -o 'out/{n}.png'");
    EXPECT_EQ(Long.Exit, 2);
    EXPECT_EQ(Long.Err, "kalvero-render: Cannot read the text file big.txt: line 1 is longer than 64 MiB\n");
}

TEST_F(ShardsTest, TheManifestListsEveryFileAsItLandsAndAResumeCompletesIt) {
    constexpr size_t Count = 120;
    std::string Text;
    for (size_t I = 1; I <= Count; ++I) Text += "Line " + std::to_string(I) + "\n";
    WriteBytes("lines.txt", Text);
    // Large images with noise and a wide blur take time to draw, which leaves a span in which the
    // run can be killed half done.
    const std::string Look = "--width 900 --height 700 --noise 200 --blur 40 --text-file lines.txt -o 'out/{n}.png'";
    // The same look with another output pattern, run to its end, gives the images that the killed
    // and resumed runs must arrive at together.
    ASSERT_EQ(Run("--quiet " + Look.substr(0, Look.find(" -o")) + " -o 'whole/{n}.png'").Exit, 0);
    const auto Whole = Files("whole");
    ASSERT_EQ(Whole.size(), Count);

    // A run killed in the middle leaves whole files and whole lines: every
    // line lists a file that is there, with its size and digest.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    // The child leaves by _exit on every failure, so it never goes on with the test or runs the
    // parent's exit handlers a second time.
    if (Child == 0) {
        if (chdir(Dir.c_str()) != 0) _exit(127);
        // "exec" replaces the shell by the program under the same process id, so the kill below
        // reaches the renderer and not just a shell around it.
        const std::string Command = "exec '" KALVERO_RENDER_EXE "' -j 1 --quiet --manifest run.jsonl " + Look;
        execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // A limit on the waiting, so that a run which never writes a manifest fails the test instead
    // of hanging it.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A manifest line here is shorter than 300 bytes, so at that size at least one is complete,
    // while most of the batch is still to come.
    while (std::chrono::steady_clock::now() < Deadline &&
           (!fs::exists(PathOf("run.jsonl")) || fs::file_size(PathOf("run.jsonl")) < 300))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(Child, SIGKILL);
    int Status = 0;
    // Waits until the process is really gone, so that nothing changes the files while they are
    // read, and no zombie is left behind.
    waitpid(Child, &Status, 0);
    const auto Killed = Listed("run.jsonl");
    ASSERT_FALSE(Killed.empty());
    EXPECT_LT(Killed.size(), Count) << "the run ended before it was killed";
    for (const TListed& L : Killed) {
        SCOPED_TRACE(L.File);
        EXPECT_EQ(L.File, (L.Number < 10    ? "out/00"
                           : L.Number < 100 ? "out/0"
                                            : "out/") +
                              std::to_string(L.Number) + ".png");
        EXPECT_EQ(L.Bytes, fs::file_size(PathOf(L.File)));
        EXPECT_EQ(L.Sha256, Sha256Of(L.File));
        EXPECT_FALSE(L.Existing);
    }
    // What is there is skipped, read back for the manifest, and counted.
    const size_t There = Files("out").size();
    const TRun Resumed = Run("--skip-existing --manifest run.jsonl " + Look);
    EXPECT_EQ(Resumed.Exit, 0) << Resumed.Err;
    // With 5 files there, for example, the summary reads "115 of 120 lines written, 0 cut, 5
    // skipped (5 existing)".
    const std::string Summary = "kalvero-render: " + std::to_string(Count - There) + " of " + std::to_string(Count) +
                                " lines written, 0 cut, " + std::to_string(There) + " skipped (" +
                                std::to_string(There) + " existing)\n";
    EXPECT_TRUE(Resumed.Err.ends_with(Summary)) << Resumed.Err;
    EXPECT_EQ(Files("out"), Whole);
    const auto All = Listed("run.jsonl");
    // Exactly one line for each image: the resumed run lists the files it found as well as those
    // it drew, and leaves no lines of the killed run beside them.
    ASSERT_EQ(All.size(), Count);
    for (size_t I = 0; I < All.size(); ++I) {
        EXPECT_EQ(All[I].Number, I + 1);
        EXPECT_EQ(All[I].Sha256, Sha256Of(All[I].File));
        // Holds because the killed run worked through the lines in order, so the files it left are
        // the first ones without a gap.
        EXPECT_EQ(All[I].Existing, I < There) << I;
    }

    // Warnings of each image are listed with it; rows are rows.
    WriteBytes("t.csv", "text,width\nWWWWWWWW,20\nok,\n");
    ASSERT_EQ(Run("--quiet --csv t.csv --manifest t.jsonl -o 'rows/{n}.png'").Exit, 0);
    const auto Rows = Listed("t.jsonl");
    ASSERT_EQ(Rows.size(), 2u);
    EXPECT_EQ(ReadBytes("t.jsonl").substr(0, 8), "{\"row\":1");
    // The long word does not fit in a width of 20 and is cut, which is a warning in the manifest
    // and no error: the run above still exits with 0.
    EXPECT_NE(Rows[0].Warnings.find("; it is cut\""), std::string::npos) << Rows[0].Warnings;
    EXPECT_EQ(Rows[1].Warnings, "");
}

TEST_F(ShardsTest, ExitCodesTellWhatARetryMayMendFromWhatItCannot) {
    // 0: every image written; 1: a file failed, as a full disk; 2: what the
    // input or options ask cannot be, whatever the try (it outranks 1).
    fs::create_directories(PathOf("out"));
    if (fs::exists("/dev/full")) fs::create_symlink("/dev/full", PathOf("out/full-2.png"));
    std::string Long;
    for (int I = 0; I < 70000; ++I) Long += "x";
    const struct {
        const char* Name;
        std::string Lines;
        std::string Args;
        int Exit;
    } kCases[] = {
        {"all written", "a\n\nb\n", "--text-file lines.txt -o 'out/{text}-{n}.png'", 0},
        {"a full disk", "a\nb\n", "--text-file lines.txt -o 'out/full-{n}.png'", 1},
        {"a missing input", "", "--text-file missing.txt -o 'out/{n}.png'", 1},
        {"a text too long", "a\n" + Long + "\n", "--text-file lines.txt -o 'out/long-{n}.png'", 2},
        {"both", Long + "\nb\n", "--text-file lines.txt -o 'out/full-{n}.png'", 2},
        {"a broken table", "", "--csv broken.csv -o 'out/{n}.png'", 2},
        {"a refused cell", "", "--csv cell.csv -o 'out/{n}.png'", 2},
    };
    WriteBytes("broken.csv", "text\n\"open\n");
    WriteBytes("cell.csv", "text,size\na,5000\n");
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Name);
        // Without the device the write would succeed and the expected 1 could not come about.
        // "both" still runs, as its long line alone gives 2.
        if (std::string(C.Name).find("full") != std::string::npos && !fs::exists("/dev/full")) continue;
        // Written anew for each case, since the cases share the name lines.txt.
        WriteBytes("lines.txt", C.Lines);
        EXPECT_EQ(Run("--quiet " + C.Args).Exit, C.Exit);
    }
}

}  // namespace
