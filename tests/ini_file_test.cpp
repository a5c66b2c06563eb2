/*
 * Pins down how TIniFile parses, looks up and saves, and how WriteFileAtomically replaces a file,
 * comparing exact bytes wherever something is saved. The disk tests put raw bytes in a temporary
 * directory, load them, query them with names in another case and read the file back after
 * UpdateFile. The decoding and index tests work in memory, through DecodeText, FromBytes and Text.
 * Names match without regard to case, but the first spelling and the first position are what a
 * save shows.
 */
#include "platform/io/IniFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "platform/base/Exceptions.h"
#include "platform/io/FileUtil.h"

namespace kalvero {
namespace {

namespace fs = std::filesystem;

// For the tests that touch the disk; those working from bytes in memory use plain TEST.
class IniFileTest : public TTempDirTest {
protected:
    // Only the named files are in the directory: no temporary file left behind.
    void ExpectOnlyFiles(size_t Count) const { EXPECT_EQ(FileCount(), Count); }
};

TEST_F(IniFileTest, SavesInFirstWrittenOrderWithCrLfAndReadsBackIgnoringCase) {
    const std::string Path = PathOf("doc.art");
    {
        TIniFile Ini(Path);
        Ini.WriteString("text", "Text", "Kalvero");
        Ini.WriteInteger("font", "Size", 33);
        Ini.WriteBool("font", "Bold", false);
        Ini.WriteInteger("color", "TextColor", -16777201);
        Ini.WriteString("TEXT", "text", "Replaced");  // same entry, replaced in place
        // [font] already stands before [color], so Italic is saved there, although it is written
        // after TextColor.
        Ini.WriteBool("Font", "Italic", true);
        Ini.UpdateFile();
    }
    EXPECT_EQ(ReadBytes(Path),
              "[text]\r\nText=Replaced\r\n"
              "[font]\r\nSize=33\r\nBold=0\r\nItalic=1\r\n"
              "[color]\r\nTextColor=-16777201\r\n");

    // A second object, so these answers come from the parsed file and not from what the first one
    // held in memory.
    TIniFile Ini(Path);
    EXPECT_EQ(Ini.ReadString("TeXt", "TEXT", "-"), "Replaced");
    EXPECT_EQ(Ini.ReadInteger("FONT", "size", 0), 33);
    EXPECT_TRUE(Ini.ReadBool("font", "ITALIC", false));
    EXPECT_EQ(Ini.ReadInteger("Color", "textcolor", 0), -16777201);
    EXPECT_EQ(Ini.ReadString("text", "Missing", "dflt"), "dflt");
    EXPECT_EQ(Ini.ReadInteger("nosection", "Size", 7), 7);
    EXPECT_TRUE(Ini.SectionExists("COLOR"));
    EXPECT_TRUE(Ini.ValueExists("font", "bold"));
    EXPECT_FALSE(Ini.ValueExists("font", "Underline"));

    // A document written over an old one in replace mode keeps none of the old entries.
    TIniFile Fresh(Path, TIniStart::isReplace);
    Fresh.WriteString("text", "Text", "New");
    Fresh.UpdateFile();
    EXPECT_EQ(ReadBytes(Path), "[text]\r\nText=New\r\n");
}

// Decimals may have a minus and must fit 32 bits. Hex after 0x or $ has no sign and may fill all
// 32 bits, taken as two's complement: 0xFF00000F is 4278190095, less 4294967296 gives -16777201.
// Outer blanks and a matching pair of quotes go first; whatever else is left over gives the
// default. No valid case equals 77, so a 77 can only be the default.
TEST_F(IniFileTest, ReadsIntegersAndBooleansByTheirRules) {
    const struct {
        const char* Raw;
        int32_t Expected;  // read with default 77
    } kCases[] = {
        {"12", 12},
        {"-5", -5},
        {"0", 0},
        {"007", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$10", 16},
        {"$FFFFFFFF", -1},
        {"0xFF00000F", -16777201},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 77},
        {"-2147483649", 77},
        {"0x100000000", 77},
        {"99999999999", 77},
        {"", 77},
        {"abc", 77},
        {"12abc", 77},
        {"1 2", 77},
        {"0x", 77},
        {"$", 77},
        {"-", 77},
        {"+5", 77},
        {"-0x10", 77},
        {"0xG", 77},
        {"  42  ", 42},
        {"\"8\"", 8},
        {"true", 77},
    };
    // One key for each case, such as k7=$FFFFFFFF; with a shared key only the first value would be
    // found.
    const auto Key = [](size_t i) { return std::string("k").append(std::to_string(i)); };
    std::string Text = "[n]\r\n";
    for (size_t i = 0; i < std::size(kCases); ++i) Text.append(Key(i)).append("=").append(kCases[i].Raw).append("\r\n");
    Text += "b0=0\r\nb1=1\r\nb2=2\r\nbneg=-1\r\nbtrue=true\r\nbempty=\r\n";
    WriteBytes(PathOf("n.ini"), Text);

    TIniFile Ini(PathOf("n.ini"));
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(Ini.ReadInteger("n", Key(i), 77), kCases[i].Expected) << '"' << kCases[i].Raw << '"';
    // For b0 to bneg the default is the opposite of the expected answer, so falling back to it
    // would fail. Any number but 0 is true, even -1.
    EXPECT_FALSE(Ini.ReadBool("n", "b0", true));
    EXPECT_TRUE(Ini.ReadBool("n", "b1", false));
    EXPECT_TRUE(Ini.ReadBool("n", "b2", false));
    EXPECT_TRUE(Ini.ReadBool("n", "bneg", false));
    EXPECT_FALSE(Ini.ReadBool("n", "btrue", false));  // not a number: the default
    EXPECT_TRUE(Ini.ReadBool("n", "btrue", true));
    EXPECT_TRUE(Ini.ReadBool("n", "bempty", true));
}

// A line splits at its first equals sign, and names and values lose their outer blanks. Quotes are
// removed only as a matching pair, so a lone quote stays, while blanks inside the pair are kept.
// The first of two equal keys wins, and a section named again adds to the earlier one.
TEST_F(IniFileTest, ParsesLinesNamesAndStringValues) {
    const std::string Long(5000, 'x');
    // The line endings are mixed on purpose. Padded ends in a bare CR; if that did not end a line,
    // Double would become part of Padded's value.
    WriteBytes(PathOf("s.ini"),
               "orphan=before any section\n"
               "; a comment\n"
               "  [ Text ]  \n"
               "Padded =   two words  \r"
               "Double=\"quoted\"\r\n"
               "Single=' inner blanks '\n"
               "Mismatch=\"open'\n"
               "Lone=\"\n"
               "Empty=\"\"\n"
               "Inner=a\"b\"\n"
               "Equals=a=b\n"
               "Dup=first\n"
               "Dup=second\n"
               "Long=" +
                   Long +
                   "\n"
                   "[other]\nk=1\n"
                   "[TEXT]\nLater=merged\n");
    TIniFile Ini(PathOf("s.ini"));
    const struct {
        const char* Key;
        std::string Expected;
    } kCases[] = {
        {"Padded", "two words"}, {"Double", "quoted"}, {"Single", " inner blanks "}, {"Mismatch", "\"open'"},
        {"Lone", "\""},          {"Empty", ""},        {"Inner", "a\"b\""},          {"Equals", "a=b"},
        {"Dup", "first"},        {"Long", Long},       {"Later", "merged"},
    };
    for (const auto& Case : kCases) EXPECT_EQ(Ini.ReadString("text", Case.Key, "-"), Case.Expected) << Case.Key;
    // A key before the first header is dropped, not given to the section that follows.
    EXPECT_EQ(Ini.ReadString("text", "orphan", "-"), "-");
    EXPECT_EQ(Ini.ReadSections(), (std::vector<std::string>{"Text", "other"}));
}

// Text that is not valid UTF-8 is read byte by byte as Windows-1252, so E9 becomes U+00E9, saved
// as C3 A9. The overlong pair C0 AF therefore gives two characters and not a slash, and the
// undefined byte 81 becomes U+0081.
TEST_F(IniFileTest, DecodesUtf8OrElseWindows1252) {
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Expected;  // UTF-8
    } kCases[] = {
        {"latin1 letter", "caf\xE9", "caf\xC3\xA9"},
        {"cp1252 high range", "\x80\x8A\x93\x9F", "\xE2\x82\xAC\xC5\xA0\xE2\x80\x9C\xC5\xB8"},
        {"undefined cp1252 byte", "\x81", "\xC2\x81"},
        {"valid utf-8 kept", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"overlong utf-8 is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"truncated utf-8 is not utf-8", "\xC3", "\xC3\x83"},
    };
    for (const auto& Case : kCases) {
        WriteBytes(PathOf("d.ini"), "[t]\r\nText=" + Case.Bytes + "\r\n");
        EXPECT_EQ(TIniFile(PathOf("d.ini")).ReadString("t", "Text", "-"), Case.Expected) << Case.Name;
    }
    // One invalid byte anywhere makes the whole file Windows-1252.
    WriteBytes(PathOf("m.ini"), "[t]\r\nA=\xC3\xA9\r\nB=\xE9\r\n");
    // Alone, C3 A9 would be one letter. The E9 in B is followed by CR, which no UTF-8 sequence
    // allows, so A's two bytes become two characters of two bytes each.
    EXPECT_EQ(TIniFile(PathOf("m.ini")).ReadString("t", "A", "-"), "\xC3\x83\xC2\xA9");
    // A byte order mark is skipped, and a save writes plain UTF-8 without one.
    WriteBytes(PathOf("bom.ini"), "\xEF\xBB\xBF[t]\r\nText=\xC3\xA9\r\n");
    TIniFile Bom(PathOf("bom.ini"));
    // With the mark still in front, the first line would not begin with a bracket and the section
    // would be lost.
    EXPECT_TRUE(Bom.SectionExists("t"));
    Bom.UpdateFile();
    EXPECT_EQ(ReadBytes(PathOf("bom.ini")), "[t]\r\nText=\xC3\xA9\r\n");
}

TEST(IniFileDecodeTest, ReadsUtf16WithItsByteOrderMark) {
    // "[t]" CR LF "A=é€" then U+1F600 as a surrogate pair, in each byte order.
    const std::u16string Units = u"[t]\r\nA=\u00E9\u20AC\U0001F600\r\n";
    std::string Little = "\xFF\xFE", Big = "\xFE\xFF";
    for (const char16_t U : Units) {
        // Low byte first: U+20AC goes in as AC 20 here and as 20 AC in the other string.
        Little += static_cast<char>(U & 0xFF), Little += static_cast<char>(U >> 8);
        Big += static_cast<char>(U >> 8), Big += static_cast<char>(U & 0xFF);
    }
    // The surrogate pair D83D DE00 must join into one sequence of four bytes, not two of three.
    // The mark goes and the CR LF stays.
    const std::string Expected = "[t]\r\nA=\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    EXPECT_EQ(TIniFile::DecodeText(Little), Expected);
    EXPECT_EQ(TIniFile::DecodeText(Big), Expected);
    EXPECT_EQ(TIniFile::FromBytes("le.ini", Little).ReadString("T", "a", "-"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    // Each damaged unit becomes one U+FFFD (EF BF BD), and decoding goes on with the next: D83D
    // 0041 gives U+FFFD and then A, which is not swallowed. The A stands in a literal of its own
    // because a hex escape would take it as another digit.
    const struct {
        const char* Name;
        // The explicit lengths are needed because a plain literal would end at its first zero
        // byte.
        std::string Bytes;  // little endian after the mark
        std::string Expected;
    } kDamaged[] = {
        {"lone high surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6),
         "\xEF\xBF\xBD"
         "A"},
        {"lone low surrogate", std::string("\xFF\xFE\x00\xDE\x41\x00", 6),
         "\xEF\xBF\xBD"
         "A"},
        {"high surrogate at the end", std::string("\xFF\xFE\x41\x00\x3D\xD8", 6), "A\xEF\xBF\xBD"},
        {"odd last byte", std::string("\xFF\xFE\x41\x00\x42", 5), "A\xEF\xBF\xBD"},
        {"mark alone", "\xFF\xFE", ""},
        {"nul kept", std::string("\xFF\xFE\x00\x00", 4), std::string(1, '\0')},
    };
    for (const auto& Case : kDamaged) EXPECT_EQ(TIniFile::DecodeText(Case.Bytes), Case.Expected) << Case.Name;
}

// Many names, so that the index grows many times; each name also comes again
// in another case, which must find the first.
TEST(IniFileIndexTest, ManyKeysAndSectionsKeepTheirOrderAndTheFirstOfEachName) {
    constexpr int kSections = 300, kKeys = 60;
    std::string Text;
    for (int S = 0; S < kSections; ++S) {
        Text += "[Sec" + std::to_string(S) + "]\n";
        // S * 1000 + K is different for every entry (section 12, key 5 holds 12005), so a hit in
        // the wrong section shows as a wrong number.
        for (int K = 0; K < kKeys; ++K) Text += "Key" + std::to_string(K) + "=" + std::to_string(S * 1000 + K) + "\n";
        // "again" is no number: if the later duplicate won, ReadInteger would return its default
        // of -1.
        for (int K = 0; K < kKeys; K += 7) Text += "KEY" + std::to_string(K) + "=again\n";
    }
    // Every eleventh section is opened again after all the others. Its key1 must lose to the first
    // Key1, while Later is new and goes to the end.
    for (int S = 0; S < kSections; S += 11)
        Text += "[SEC" + std::to_string(S) + "]\nkey1=late\nLater=" + std::to_string(S) + "\n";
    TIniFile Ini = TIniFile::FromBytes("many.ini", Text);

    const std::vector<std::string> Sections = Ini.ReadSections();
    // ASSERT, because the loop below indexes Sections by S and must not run past a short list.
    ASSERT_EQ(Sections.size(), size_t(kSections));
    for (int S = 0; S < kSections; ++S) {
        SCOPED_TRACE(S);
        const std::string Name = "sec" + std::to_string(S);
        ASSERT_EQ(Sections[S], "Sec" + std::to_string(S));
        const std::vector<std::string> Keys = Ini.ReadSection(Name);
        // 61 keys in a section that was opened again, for Later, and 60 in the others.
        ASSERT_EQ(Keys.size(), size_t(kKeys + (S % 11 == 0)));
        for (int K = 0; K < kKeys; ++K) {
            ASSERT_EQ(Keys[K], "Key" + std::to_string(K));
            ASSERT_EQ(Ini.ReadInteger(Name, "kEy" + std::to_string(K), -1), S * 1000 + K);
        }
        if (S % 11 == 0) {
            EXPECT_EQ(Ini.ReadInteger(Name, "later", -1), S);
        }
        EXPECT_FALSE(Ini.ValueExists(Name, "Key" + std::to_string(kKeys)));
    }
    EXPECT_FALSE(Ini.SectionExists("Sec" + std::to_string(kSections)));
}

TEST(IniFileIndexTest, ErasingAndDeletingKeepTheRestFindableInOrder) {
    TIniFile Ini = TIniFile::FromBytes("e.ini", "[a]\nx=1\ny=2\nz=3\n[b]\nk=4\n[c]\nk=5\n");
    Ini.DeleteKey("A", "X");
    // Deleting a key or naming a section that is not there changes nothing and raises nothing.
    Ini.DeleteKey("a", "missing");
    Ini.DeleteKey("missing", "y");
    EXPECT_EQ(Ini.ReadSection("a"), (std::vector<std::string>{"y", "z"}));
    // z has moved from third to second place; a lookup still using the old position would miss it.
    EXPECT_EQ(Ini.ReadInteger("a", "Z", 0), 3);
    EXPECT_FALSE(Ini.ValueExists("a", "x"));
    Ini.WriteInteger("a", "X", 9);  // a deleted key comes back at the end
    EXPECT_EQ(Ini.ReadSection("a"), (std::vector<std::string>{"y", "z", "X"}));

    Ini.EraseSection("B");
    EXPECT_EQ(Ini.ReadSections(), (std::vector<std::string>{"a", "c"}));
    // c has moved into b's place, and both hold a k: 5 is c's own value, 4 would be the erased
    // one's.
    EXPECT_EQ(Ini.ReadInteger("C", "k", 0), 5);
    EXPECT_EQ(Ini.ReadInteger("b", "k", 0), 0);
    Ini.WriteInteger("B", "k", 6);
    Ini.WriteInteger("c", "K", 7);
    // The section written again takes its new spelling and goes last, while k keeps its old
    // spelling although it was written as K. The text has CR LF although the input had bare LF.
    EXPECT_EQ(Ini.Text(), "[a]\r\ny=2\r\nz=3\r\nX=9\r\n[c]\r\nk=7\r\n[B]\r\nk=6\r\n");

    Ini.Clear();
    EXPECT_FALSE(Ini.SectionExists("a"));
    // Saved as A and not a, so Clear has also forgotten the old spelling.
    Ini.WriteString("A", "q", "r");
    EXPECT_EQ(Ini.Text(), "[A]\r\nq=r\r\n");
}

// Loading an absent file raises nothing and does not create it.
TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
    TIniFile Ini(PathOf("absent.art"));
    EXPECT_TRUE(Ini.ReadSections().empty());
    EXPECT_EQ(Ini.ReadString("text", "Text", "Kalvero"), "Kalvero");
    EXPECT_FALSE(fs::exists(PathOf("absent.art")));
}

TEST_F(IniFileTest, FailedSaveRaisesAndLeavesTheOldFileWhole) {
    // No such directory.
    const std::string Missing = PathOf("no/such/dir/doc.art");
    // The constructor accepts a path whose directory does not exist; the error comes only from
    // UpdateFile.
    TIniFile Ini(Missing);
    Ini.WriteString("text", "Text", "x");
    try {
        Ini.UpdateFile();
        // Ends the test if UpdateFile returns normally, which would otherwise pass unnoticed.
        FAIL() << "no error";
    } catch (const EFileError& Error) {
        EXPECT_STREQ(Error.what(), ("Unable to write to " + Missing + ": No such file or directory").c_str());
    }

    // The target is a directory: it stays, and no temporary file is left.
    fs::create_directory(PathOf("folder.art"));
    TIniFile OnDirectory(PathOf("folder.art"), TIniStart::isReplace);
    OnDirectory.WriteString("text", "Text", "x");
    EXPECT_THROW(OnDirectory.UpdateFile(), EFileError);
    EXPECT_TRUE(fs::is_directory(PathOf("folder.art")));
    // The count includes directories: the one entry is folder.art itself.
    ExpectOnlyFiles(1);

    // The disk refuses more bytes in the middle of the write (as a full disk
    // would): the old document keeps every byte.
    const std::string Old = "[text]\r\nText=old\r\n";
    WriteBytes(PathOf("doc.art"), Old);
    TIniFile Big(PathOf("doc.art"));
    // Far more than the 4096 bytes allowed below, so the write starts and then fails part of the
    // way.
    Big.WriteString("text", "Text", std::string(100000, 'y'));
    rlimit Saved{};
    getrlimit(RLIMIT_FSIZE, &Saved);
    // Going past the limit sends SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that UpdateFile can report.
    auto* OldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit Small = Saved;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again.
    Small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &Small);
    // EXPECT and not ASSERT, which would leave the test before the limit and the handler are put
    // back. Both belong to the whole process and would disturb later tests.
    EXPECT_THROW(Big.UpdateFile(), EFileError);
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, OldHandler);
    EXPECT_EQ(ReadBytes(PathOf("doc.art")), Old);
    ExpectOnlyFiles(2);
}

TEST_F(IniFileTest, AtomicWriteReplacesThroughLinksAndDropsTheTemporaryOnError) {
    const std::string Target = PathOf("real.txt");
    WriteBytes(Target, "old");
    // The mode is compared at the end: a replacement made as a new file does not get the old one's
    // mode by itself.
    fs::permissions(Target, fs::perms(0640));
    fs::create_symlink(Target, PathOf("link.txt"));

    // A writer that gives up half-way leaves the old file and no temporary.
    EXPECT_THROW(WriteFileAtomically(Target,
                                     [](std::FILE* Stream) {
                                         std::fputs("partial", Stream);
                                         // The writer's own exception must reach the caller, after
                                         // the temporary file is removed.
                                         throw Exception("encoder failed");
                                     }),
                 Exception);
    EXPECT_EQ(ReadBytes(Target), "old");
    // real.txt and link.txt; the link counts as an entry.
    ExpectOnlyFiles(2);

    // Saving through the link replaces the file it points to, keeping its mode.
    const std::string New = "new";
    WriteFileAtomically(PathOf("link.txt"), std::span(reinterpret_cast<const uint8_t*>(New.data()), New.size()));
    // Replacing the link itself would leave a regular file here and "old" in real.txt, so both the
    // link and its target are checked.
    EXPECT_TRUE(fs::is_symlink(PathOf("link.txt")));
    EXPECT_EQ(ReadBytes(Target), "new");
    EXPECT_EQ(fs::status(Target).permissions() & fs::perms::all, fs::perms(0640));
    ExpectOnlyFiles(2);
}

}  // namespace
}  // namespace kalvero
