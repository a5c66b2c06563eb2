// Files named from outside that are not plain files, or are too large: FIFOs,
// folders, devices, sockets, unreadable and oversized files. Each is refused
// at once with a reason, by the reader itself, by the document and picture
// loaders that use it, and by kalvero-render for every kind of file it reads.
//
// A FIFO opened the blocking way would hang the test instead of failing it:
// the in-process tests run under an alarm, kalvero-render under timeout(1).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/RenderJob.h"
#include "platform/base/Exceptions.h"
#include "platform/codecs/Picture.h"
#include "platform/io/FileRead.h"
#include "platform/io/IniFile.h"

namespace kalvero {
namespace {

namespace fs = std::filesystem;

class FileReadTest : public TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        ::alarm(60);  // a blocking open ends the test program instead of hanging it
    }
    void TearDown() override {
        ::alarm(0);
        TTempDirTest::TearDown();
    }

    std::string MakeFifo(const std::string& Name) const {
        EXPECT_EQ(::mkfifo(PathOf(Name).c_str(), 0600), 0) << std::strerror(errno);
        return PathOf(Name);
    }
    std::string MakeFolder(const std::string& Name) const {
        fs::create_directory(PathOf(Name));
        return PathOf(Name);
    }
    // A file of Size bytes that takes no room on the disk.
    std::string MakeSparse(const std::string& Name, uint64_t Size) const {
        const int Fd = ::open(PathOf(Name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(Fd, 0) << std::strerror(errno);
        EXPECT_EQ(::ftruncate(Fd, off_t(Size)), 0) << std::strerror(errno);
        ::close(Fd);
        return PathOf(Name);
    }
    std::string MakeSocket(const std::string& Name) const {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        const std::string Path = PathOf(Name);
        std::strncpy(Address.sun_path, Path.c_str(), sizeof Address.sun_path - 1);
        // The socket's name stays in the folder once it is closed.
        const int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0) << std::strerror(errno);
        ::close(Socket);
        return Path;
    }

    static size_t OpenDescriptors() {
        return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    }
};

const uint64_t MiB = uint64_t(1) << 20;

// --- The reader ----------------------------------------------------------------

TEST_F(FileReadTest, RefusesWhatIsNotARegularFileOrTooLarge) {
    const struct {
        const char* Name;
        std::function<std::string()> Make;
        uint64_t Limit;
        TReadFault Fault;
        const char* Reason;
    } Cases[] = {
        {"missing", [this] { return PathOf("missing"); }, NoReadLimit, TReadFault::rfOpen, "No such file or directory"},
        {"under a file",
         [this] {
             WriteBytes("f", "x");
             return PathOf("f/x");
         },
         NoReadLimit, TReadFault::rfOpen, "Not a directory"},
        {"fifo", [this] { return MakeFifo("fifo"); }, NoReadLimit, TReadFault::rfNotRegular, "not a regular file"},
        {"folder", [this] { return MakeFolder("folder"); }, NoReadLimit, TReadFault::rfFolder, "is a folder"},
        {"device", [] { return std::string("/dev/zero"); }, NoReadLimit, TReadFault::rfNotRegular,
         "not a regular file"},
        {"socket", [this] { return MakeSocket("sock"); }, NoReadLimit, TReadFault::rfNotRegular, "not a regular file"},
        {"over the limit", [this] { return MakeSparse("big", 65 * MiB); }, MaxTextFileBytes, TReadFault::rfTooLarge,
         "the file is larger than 64 MiB"},
        {"a byte over",
         [this] {
             WriteBytes("ten", "0123456789");
             return PathOf("ten");
         },
         9, TReadFault::rfTooLarge, "the file is larger than 9 bytes"},
        // Files of /proc say they hold nothing and then give more: the limit
        // holds while reading too.
        {"grows while read", [] { return std::string("/proc/self/status"); }, 64, TReadFault::rfTooLarge,
         "the file is larger than 64 bytes"},
    };
    const size_t Before = OpenDescriptors();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = C.Make();
        std::string Bytes = "old";
        const TReadResult Read = ReadRegularFile(File, C.Limit, Bytes);
        EXPECT_FALSE(Read);
        EXPECT_EQ(Read.Fault, C.Fault);
        EXPECT_EQ(Read.Reason, C.Reason);
        EXPECT_EQ(Bytes, "");
        // The check gives the same answer without reading; a growing file
        // passes it, its size being 0.
        const TReadResult Check = CheckRegularFile(File, C.Limit);
        if (std::string(C.Name) != "grows while read") {
            EXPECT_EQ(Check.Fault, C.Fault);
            EXPECT_EQ(Check.Reason, C.Reason);
        }
    }
    EXPECT_EQ(OpenDescriptors(), Before);  // nothing left open
}

TEST_F(FileReadTest, UnreadableFileGivesTheSystemsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
    WriteBytes("locked", "x");
    fs::permissions(PathOf("locked"), fs::perms::none);
    std::string Bytes;
    const TReadResult Read = ReadRegularFile(PathOf("locked"), NoReadLimit, Bytes);
    EXPECT_EQ(Read.Fault, TReadFault::rfOpen);
    EXPECT_EQ(Read.Errno, EACCES);
    EXPECT_EQ(Read.Reason, "Permission denied");
}

TEST_F(FileReadTest, ReadsRegularFilesWhole) {
    const std::string Binary("\0\xff\r\n[x]=\0", 9);
    const struct {
        const char* Name;
        std::string Bytes;
        uint64_t Limit;
    } Cases[] = {
        {"empty", "", NoReadLimit},
        {"binary", Binary, NoReadLimit},
        {"exactly the limit", Binary, Binary.size()},
        {"past the first buffer", std::string(100000, 'k') + "end", 100003},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteBytes("file", C.Bytes);
        std::string Text;
        std::vector<uint8_t> Data;
        EXPECT_TRUE(ReadRegularFile(PathOf("file"), C.Limit, Text));
        EXPECT_TRUE(ReadRegularFile(PathOf("file"), C.Limit, Data));
        EXPECT_EQ(Text, C.Bytes);
        EXPECT_EQ(std::string(Data.begin(), Data.end()), C.Bytes);
        EXPECT_TRUE(CheckRegularFile(PathOf("file"), C.Limit));
    }
    // A file that reports no size is read to its end.
    std::string Status;
    ASSERT_TRUE(ReadRegularFile("/proc/self/status", NoReadLimit, Status));
    EXPECT_NE(Status.find("Pid:"), std::string::npos);
}

// --- The loaders that use it ------------------------------------------------------

TEST_F(FileReadTest, DocumentsAndPicturesRefuseWhatIsNotAFile) {
    const struct {
        const char* Name;
        std::function<std::string(const std::string&)> Make;
        const char* IniReason;      // "" where the document is not tried
        const char* PictureReason;  // "" where the picture is not tried
    } Cases[] = {
        {"fifo", [this](const std::string& Ext) { return MakeFifo("fifo" + Ext); }, "not a regular file",
         "Cannot open file \"%s\". Not a regular file"},
        {"folder", [this](const std::string& Ext) { return MakeFolder("folder" + Ext); }, "is a folder",
         "Cannot open file \"%s\". Is a folder"},
        {"device", [](const std::string&) { return std::string("/dev/zero"); }, "not a regular file", ""},
        {"document over 64 MiB", [this](const std::string& Ext) { return MakeSparse("big" + Ext, 65 * MiB); },
         "the file is larger than 64 MiB", ""},
        // Pixels within the picture limit never take more bytes than this.
        {"picture over 257 MiB", [this](const std::string& Ext) { return MakeSparse("huge" + Ext, 258 * MiB); }, "",
         "Cannot load the picture \"%s\": the file is larger than 257 MiB"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (*C.IniReason) {
            const std::string Doc = C.Make(".art");
            try {
                TIniFile Ini(Doc);
                ADD_FAILURE() << "read";
            } catch (const EFileError& E) {
                EXPECT_EQ(std::string(E.what()), "Unable to read " + Doc + ": " + C.IniReason);
            }
        }
        if (*C.PictureReason) {
            const std::string Picture = C.Make(".png");
            TPicture Held;
            try {
                Held.LoadFromFile(Picture);
                ADD_FAILURE() << "loaded";
            } catch (const Exception& E) {
                EXPECT_EQ(std::string(E.what()), Format(C.PictureReason, Picture));
            }
        }
    }
    // What is not there at all stays as it was: an empty document, and the
    // system's reason for a picture.
    EXPECT_TRUE(TIniFile(PathOf("none.art")).ReadSections().empty());
    try {
        LoadGraphicFromFile(PathOf("none.png"));
        ADD_FAILURE() << "loaded";
    } catch (const EFileError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot open file \"" + PathOf("none.png") + "\". No such file or directory");
    }
}

TEST(ReadLines, SplitsAtLineEnds) {
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<std::string> Lines;
    } Cases[] = {
        {"LF and CR LF", "Ann\r\nBob\n", {"Ann", "Bob"}},
        {"no last line end", "Ann\nBob", {"Ann", "Bob"}},
        {"empty lines kept", "\nAnn\n\nBob\r\n\r\n", {"", "Ann", "", "Bob", ""}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "Ann\n",
         {"Ann"}},
        {"a CR inside stays", "A\rB\n", {"A\rB"}},
        {"empty file", "", {}},
    };
    const std::string File = (fs::temp_directory_path() / ("kalvero_lines_" + std::to_string(::getpid()))).string();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::ofstream(File, std::ios::binary) << C.Bytes;
        EXPECT_EQ(ReadLines(File), C.Lines);
    }
    fs::remove(File);
}

// --- kalvero-render -----------------------------------------------------------------

class FileReadCliTest : public FileReadTest {
protected:
    using TRun = TCliRun;
    // Killed after 10 s: a hang fails the test.
    TRun Run(const std::string& Args) const { return RunCli(Args, "timeout 10 "); }
};

TEST_F(FileReadCliTest, EveryFileItReadsMustBeARegularFile) {
    const struct {
        const char* Kind;
        const char* Ext;
        const char* Before;
        const char* After;
        const char* Message;
    } Uses[] = {
        {"texture", ".png", "--texture ", " -o out.png", "Cannot load texture "},
        {"document", ".art", "", " -o out.png", "Cannot open document "},
        {"text file", ".txt", "--text-file ", " -o '{n}.png'", "Cannot open text file "},
    };
    const bool Root = ::geteuid() == 0;
    const struct {
        const char* Name;
        std::function<std::string(const std::string&)> Make;  // the name as given
        const char* Reason;
        bool Texture;  // tried as a texture too
    } Inputs[] = {
        {"fifo",
         [this](const std::string& Ext) {
             MakeFifo("fifo" + Ext);
             return "fifo" + Ext;
         },
         "not a regular file", true},
        {"folder",
         [this](const std::string& Ext) {
             MakeFolder("folder" + Ext);
             return "folder" + Ext;
         },
         "is a folder", true},
        {"device", [](const std::string&) { return std::string("/dev/zero"); }, "not a regular file", true},
        {"over 64 MiB",
         [this](const std::string& Ext) {
             MakeSparse("big" + Ext, 65 * MiB);
             return "big" + Ext;
         },
         "the file is larger than 64 MiB", false},
        {"unreadable",
         [this](const std::string& Ext) {
             WriteBytes("locked" + Ext, "x");
             fs::permissions(PathOf("locked" + Ext), fs::perms::none);
             return "locked" + Ext;
         },
         "Permission denied", true},
    };
    for (const auto& Use : Uses)
        for (const auto& In : Inputs) {
            if (std::string(Use.Kind) == "texture" && !In.Texture) continue;
            if (std::string(In.Name) == "unreadable" && Root) continue;  // root reads a file of mode 000
            // A batch reads its text file as it goes: a line has the limit, not the file.
            if (std::string(Use.Kind) == "text file" && std::string(In.Name) == "over 64 MiB") continue;
            SCOPED_TRACE(std::string(In.Name) + " as " + Use.Kind);
            const std::string Name = In.Make(Use.Ext);
            const TRun R = Run(Use.Before + Name + Use.After);
            EXPECT_EQ(R.Exit, 1);
            EXPECT_EQ(R.Err, "kalvero-render: " + std::string(Use.Message) + Name + ": " + In.Reason + "\n");
            EXPECT_FALSE(fs::exists(PathOf("out.png")));
            EXPECT_FALSE(fs::exists(PathOf("1.png")));
        }
}

}  // namespace
}  // namespace kalvero
