// Batches too large for one run: inputs read as they go in blocks of any
// size, and the file names of every row checked without a table of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/BatchInput.h"
#include "core/BatchNames.h"
#include "core/Csv.h"
#include "core/RenderJob.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace kalvero;

namespace {

// A source that gives Text Block bytes at a time.
TReadBlock Blocks(const std::string& Text, size_t Block) {
    auto At = std::make_shared<size_t>(0);
    return [&Text, Block, At](char* Buffer, size_t Size) {
        const size_t Count = std::min({Size, Block, Text.size() - *At});
        std::memcpy(Buffer, Text.data() + *At, Count);
        *At += Count;
        return Count;
    };
}

// The records of Text read Block bytes at a time, or the error.
std::pair<std::vector<TCsvRecord>, std::string> ReadTable(const std::string& Text, size_t Block, char Delimiter,
                                                          size_t Max = SIZE_MAX) {
    std::vector<TCsvRecord> Records;
    try {
        TCsvReader Reader(Blocks(Text, Block), Delimiter, Max);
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
    for (const std::string& Table : kTables) {
        SCOPED_TRACE(Table);
        std::string Whole;
        std::vector<TCsvRecord> Expected;
        try {
            Expected = ParseCsv(Table);
        } catch (const ECsvError& E) {
            Whole = E.what();
        }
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
    EXPECT_EQ(ReadTable(Semicolons, 7, 0).first, (std::vector<TCsvRecord>{{"a;,b", std::string(100, 'c'), "d"}, {"x", "y", "z"}}));
    // A record beyond the limit is refused with its line, not gathered.
    EXPECT_EQ(ReadTable("t\nshort\n\"long\nlong\"\n", 2, ',', 8).second, "line 3: a record longer than 8 bytes");

    const struct {
        std::string Text;
        std::vector<std::string> Lines;
    } kTexts[] = {
        {"Ann\r\nBob\n", {"Ann", "Bob"}},
        {"\xEF\xBB\xBF" "Ann\nBob", {"Ann", "Bob"}},
        {"\nAnn\n\nBob\r\n\r\n", {"", "Ann", "", "Bob", ""}},
        {"A\rB\nC\r", {"A\rB", "C"}},
        {"", {}},
    };
    for (const auto& C : kTexts) {
        for (const size_t Block : {1, 2, 3, 64}) {
            SCOPED_TRACE(C.Text + " by " + std::to_string(Block));
            TLineReader Reader(Blocks(C.Text, Block));
            std::vector<std::string> Lines;
            for (std::string_view Line; Reader.Next(Line);) Lines.emplace_back(Line);
            EXPECT_EQ(Lines, C.Lines);
        }
    }
    TLineReader Long(Blocks("abc\nabcde\n", 2), 4);
    std::string_view Line;
    ASSERT_TRUE(Long.Next(Line));
    EXPECT_EQ(Line, "abc");
    try {
        Long.Next(Line);
        ADD_FAILURE() << "a line beyond the limit was read";
    } catch (const EInputError& E) {
        EXPECT_STREQ(E.what(), "line 2 is longer than 4 bytes");
    }
}

TEST(BatchNames, TheNumberKeepsNamesApartOnlyWhereNoValueCanMimicIt) {
    const struct {
        const char* Pattern;
        bool Table;
        bool Apart;
    } kCases[] = {
        {"out/{n}.png", false, true},          {"{n}-{text}.png", false, true},
        {"{text}-{n}.png", false, true},       {"{text}/{n}.png", false, true},
        {"{text}{n}{text}.png", false, false}, {"{n}/{text}.png", false, false},
        {"d{n}/../{text}.png", false, false},  {"{text}.png", false, false},
        {"{N}.png", false, false},  // in a text file's pattern only "{n}" counts
        {"{a}{N}{b}.png", true, false},        {"{a}/x{N}{b}.png", true, true},
        {"{a}{n}.{b}", true, false},
    };
    for (const auto& C : kCases) {
        SCOPED_TRACE(C.Pattern);
        const TNamePattern P = C.Table ? TNamePattern::ForTable(C.Pattern, {"a", "b"}) : TNamePattern::ForLines(C.Pattern);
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
    EXPECT_EQ(ExpandOutputName("{a}-{b}.png", "1", "", {"a", "b"}, {std::string(300, 'a'), std::string(300, 'b')}).size(),
              255u);
    // Where the number keeps names apart, no values do otherwise, however
    // long (shortened) or digit-laden.
    std::mt19937 Random(7);
    const std::string Alphabet = "0123456789-_.a";
    auto Value = [&] {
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
            Number.insert(0, 4 - Number.size(), '0');
            P.Expand(Name, Number, "", {Value(), Value()});
            EXPECT_TRUE(Names.insert(Name).second) << Name;
        }
    }
}

class NameCheckTest : public TTempDirTest {
protected:
    // The clashes TNameCheck finds, as "rows: file" (or "rows > input"),
    // checked with the names given once or twice as it asks.
    std::vector<std::string> Clashes(const std::vector<std::string>& Names, bool Apart,
                                     const std::vector<std::pair<std::string, std::string>>& Inputs = {}) {
        TNameCheck Check(Inputs, Apart, SIZE_MAX);
        for (size_t I = 0; I < Names.size(); ++I) EXPECT_TRUE(Check.Add(I, Names[I]));
        if (Check.NeedsRecheck())
            for (size_t I = 0; I < Names.size(); ++I) Check.Recheck(I, Names[I]);
        std::vector<std::string> Told;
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
    const fs::path Was = fs::current_path();
    fs::current_path(Dir);
    for (const char* Folder : {"out", "d1", "d2", "real"}) fs::create_directories(Folder);
    fs::create_directory_symlink("real", "alias");
    WriteBytes("out/03.png", "old");
    fs::create_symlink("03.png", "out/07.png");   // a file of the batch under another number
    fs::create_symlink("/dev/null", "out/05.png");  // a device takes one image after another
    fs::create_symlink("/dev/null", "out/dev.png");
    fs::create_symlink("../in.txt", "out/09.png");  // an input
    WriteBytes("in.txt", "x");

    // A pattern whose {n} keeps the names apart: only links can clash.
    std::vector<std::string> Numbered;
    for (int I = 1; I <= 12; ++I) Numbered.push_back((I < 10 ? "out/0" : "out/") + std::to_string(I) + ".png");
    EXPECT_EQ(Clashes(Numbered, true), Grouped(Numbered));
    EXPECT_EQ(Clashes(Numbered, true), (std::vector<std::string>{"2,6: 03.png"}));
    EXPECT_EQ(Clashes(Numbered, true, {{"the text file", "in.txt"}}),
              (std::vector<std::string>{"2,6: 03.png", "8 > the text file"}));
    EXPECT_EQ(Clashes(Numbered, false, {{"the text file", "in.txt"}}),
              Clashes(Numbered, true, {{"the text file", "in.txt"}}));

    // Names of any spelling, by digest.
    const std::vector<std::string> Spelt = {
        "out/a.png", "out/./a.png", "d1/../out/a.png", "out//a.png", "real/x.png", "alias/x.png", "out/dev.png",
        "out/dev.png", "out/05.png", "out/07.png", "out/03.png", Dir.string() + "/out/b.png", "out/b.png", "new/c.png",
        "new/../new/c.png", "out/c.png"};
    EXPECT_EQ(Clashes(Spelt, false), Grouped(Spelt));
    EXPECT_EQ(Clashes(Spelt, false).size(), 5u);
    // An input named like a row's file, through a folder link.
    EXPECT_EQ(Clashes({"alias/x.png", "y.png"}, false, {{"the texture", "real/x.png"}}),
              (std::vector<std::string>{"0 > the texture"}));
    // Beyond the digests it may hold, a check takes no more.
    TNameCheck Small({}, false, 2);
    EXPECT_TRUE(Small.Add(0, "a"));
    EXPECT_TRUE(Small.Add(1, "b"));
    EXPECT_FALSE(Small.Add(2, "c"));
    fs::current_path(Was);
}

}  // namespace
