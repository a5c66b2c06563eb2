// Saving a file: what a process killed in the middle of a save leaves behind,
// symbolic links planted by others in shared folders, links on the way to the
// target, files in folders that take no new file, and the mode of what a save
// creates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileUtil.h"
#include "TestSupport.h"

namespace kalvero {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

std::vector<std::string> Listing(const fs::path& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

void Save(const std::string& FileName, const std::string& Text) {
    WriteFileAtomically(FileName, std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

// The message of the EFileError that Run raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& Run) {
    try {
        Run();
    } catch (const EFileError& E) {
        return E.what();
    }
    return "";
}

bool HasUnnamedFiles(const fs::path& Folder) {
    const int Fd = ::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (Fd < 0) return false;
    ::close(Fd);
    return true;
}

class FileSaveTest : public TTempDirTest {};

// --- A process killed in the middle of a save ---------------------------------

// Writes 8 MiB towards Path and has the process sent Signal half-way, once the
// bytes are on their way to the disk. Ends with exit code 3 if the folder did
// not hold Entries names at that moment (the kind of temporary file was not
// the one asked for), 4 if the process outlived the signal.
void WriteAndDie(const std::string& Path, TTempFileKind Kind, int Signal, size_t Entries) {
    SetTempFileKindForTesting(Kind);
    WriteFileAtomically(Path, [&](std::FILE* Stream) {
        const std::vector<char> Chunk(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) std::fwrite(Chunk.data(), 1, Chunk.size(), Stream);
        std::fflush(Stream);
        if (Listing(fs::path(Path).parent_path()).size() != Entries) ::_exit(3);
        ::raise(Signal);
    });
    ::_exit(4);
}

TEST_F(FileSaveTest, AKilledSaveLeavesTheOldFileAndNoTemporary) {
    const struct {
        const char* Name;
        TTempFileKind Kind;
        int Signal;
    } Cases[] = {
        // The kernel frees an unnamed file however the process ends.
        {"unnamed, SIGKILL", TTempFileKind::tkUnnamedWherePossible, SIGKILL},
        {"unnamed, SIGTERM", TTempFileKind::tkUnnamedWherePossible, SIGTERM},
        {"unnamed, SIGINT", TTempFileKind::tkUnnamedWherePossible, SIGINT},
        // A named one is removed by the handlers, and the process still ends
        // by its signal. (Nothing can remove it on SIGKILL.)
        {"named, SIGTERM", TTempFileKind::tkNamed, SIGTERM},
        {"named, SIGINT", TTempFileKind::tkNamed, SIGINT},
        {"named, SIGHUP", TTempFileKind::tkNamed, SIGHUP},
    };
    const bool Unnamed = HasUnnamedFiles(Dir);
    const std::string Target = PathOf("doc.art");
    WriteBytes("doc.art", "old contents");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const bool IsUnnamed = Case.Kind == TTempFileKind::tkUnnamedWherePossible;
        if (IsUnnamed && !Unnamed) continue;
        EXPECT_EXIT(WriteAndDie(Target, Case.Kind, Case.Signal, IsUnnamed ? 1 : 2),
                    testing::KilledBySignal(Case.Signal), "");
        EXPECT_EQ(Listing(Dir), std::vector<std::string>{"doc.art"});
        EXPECT_EQ(ReadBytes("doc.art"), "old contents");
    }
    if (!Unnamed) GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
}

// The handlers come with a process's first save, so each case runs in a fresh
// copy of this program: the "threadsafe" death tests start it again, with the
// folder passed on in the environment.
TEST(FileSaveSignals, HandlersCallThePreviousOneAndLeaveIgnoredSignalsIgnored) {
    const std::string Style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* Given = std::getenv("KALVERO_SAVE_SIGNAL_DIR");
    const fs::path Folder = Given ? fs::path(Given)
                                  : fs::temp_directory_path() / ("kalvero_" + std::to_string(::getpid()) + "_signals");
    if (!Given) {
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        ::setenv("KALVERO_SAVE_SIGNAL_DIR", Folder.c_str(), 1);
    }
    const std::string Target = (Folder / "doc.art").string();
    const auto Contents = [&] {
        std::string Bytes;
        if (std::FILE* In = std::fopen(Target.c_str(), "rb")) {
            for (int C; (C = std::fgetc(In)) != EOF;) Bytes += char(C);
            std::fclose(In);
        }
        return Bytes;
    };
    if (!Given) std::fclose(std::fopen(Target.c_str(), "wb"));

    // The program's own SIGTERM handler still runs, after the temporary is gone.
    EXPECT_EXIT(
        {
            struct sigaction Own {};
            Own.sa_handler = [](int) { ::_exit(42); };
            ::sigaction(SIGTERM, &Own, nullptr);
            SetTempFileKindForTesting(TTempFileKind::tkNamed);
            WriteFileAtomically(Target, [](std::FILE* Stream) {
                std::fputs("new", Stream);
                std::fflush(Stream);
                ::raise(SIGTERM);
            });
            ::_exit(1);
        },
        testing::ExitedWithCode(42), "");
    EXPECT_EQ(Listing(Folder), std::vector<std::string>{"doc.art"});
    EXPECT_EQ(Contents(), "");

    // A SIGINT that was ignored (a job started with nohup or in the
    // background) stays ignored, and the save completes.
    EXPECT_EXIT(
        {
            ::signal(SIGINT, SIG_IGN);
            SetTempFileKindForTesting(TTempFileKind::tkNamed);
            WriteFileAtomically(Target, [](std::FILE* Stream) {
                std::fputs("new", Stream);
                ::raise(SIGINT);
                std::fputs(" contents", Stream);
            });
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(Listing(Folder), std::vector<std::string>{"doc.art"});
    EXPECT_EQ(Contents(), "new contents");

    if (!Given) {
        ::unsetenv("KALVERO_SAVE_SIGNAL_DIR");
        fs::remove_all(Folder);
    }
    GTEST_FLAG_SET(death_test_style, Style);
}

// --- Symbolic links ---------------------------------------------------------

// A link in a sticky, world-writable folder is followed only when it is ours or
// the folder owner's, as the kernel's protected-symlinks rule has it; a save
// through any other link there is refused and touches nothing.
TEST_F(FileSaveTest, LinksInSharedFoldersAreFollowedOnlyWhereTheKernelWould) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link owned by someone else takes root";
    const uid_t Me = ::geteuid();
    const struct {
        const char* Name;
        fs::perms FolderMode;
        uid_t FolderOwner;
        uid_t LinkOwner;
        const char* Save;  // relative to the case's folder
        bool Followed;
    } Cases[] = {
        {"someone else's link in a sticky shared folder", fs::perms(01777), Me, Nobody, "shared/out.art", false},
        {"our own link there", fs::perms(01777), Me, Me, "shared/out.art", true},
        {"the folder owner's link", fs::perms(01777), Nobody, Nobody, "shared/out.art", true},
        {"a shared folder without the sticky bit", fs::perms(0777), Me, Nobody, "shared/out.art", true},
        {"a sticky folder only its owner writes", fs::perms(01755), Me, Nobody, "shared/out.art", true},
        // Every link on the way counts, not only the last.
        {"our link to someone else's", fs::perms(01777), Me, Nobody, "mine.art", false},
        {"someone else's link to a folder", fs::perms(01777), Me, Nobody, "shared/sub/out.art", false},
        {"our link to a folder", fs::perms(01777), Me, Me, "shared/sub/out.art", true},
    };
    for (size_t i = 0; i < std::size(Cases); ++i) {
        const auto& Case = Cases[i];
        SCOPED_TRACE(Case.Name);
        const fs::path Folder = fs::canonical(Dir) / ("case" + std::to_string(i));
        fs::create_directories(Folder / "shared");
        fs::create_directories(Folder / "real");
        std::fclose(std::fopen((Folder / "victim.art").c_str(), "wb"));
        std::fclose(std::fopen((Folder / "real/out.art").c_str(), "wb"));
        fs::create_symlink("../victim.art", Folder / "shared/out.art");
        fs::create_symlink("../real", Folder / "shared/sub");
        fs::create_symlink("shared/out.art", Folder / "mine.art");
        ASSERT_EQ(::lchown((Folder / "shared/out.art").c_str(), Case.LinkOwner, Case.LinkOwner), 0);
        ASSERT_EQ(::lchown((Folder / "shared/sub").c_str(), Case.LinkOwner, Case.LinkOwner), 0);
        ASSERT_EQ(::chown((Folder / "shared").c_str(), Case.FolderOwner, Case.FolderOwner), 0);
        fs::permissions(Folder / "shared", Case.FolderMode);
        const auto Before = Listing(Folder / "shared");

        const std::string Path = (Folder / Case.Save).string();
        const std::string Error = ErrorOf([&] { Save(Path, "new"); });
        const bool ToFolder = std::string(Case.Save).find("sub") != std::string::npos;
        const fs::path Written = Folder / (ToFolder ? "real/out.art" : "victim.art");
        std::string Got;
        if (std::FILE* In = std::fopen(Written.c_str(), "rb")) {
            for (int C; (C = std::fgetc(In)) != EOF;) Got += char(C);
            std::fclose(In);
        }
        if (Case.Followed) {
            EXPECT_EQ(Error, "");
            EXPECT_EQ(Got, "new");
        } else {
            const std::string Link = (Folder / (ToFolder ? "shared/sub" : "shared/out.art")).string();
            EXPECT_EQ(Error, "Unable to write to " + Path + ": refusing to follow the symbolic link " + Link +
                                 ": it is owned by someone else in a shared folder");
            EXPECT_EQ(Got, "");
        }
        EXPECT_EQ(Listing(Folder / "shared"), Before);
        EXPECT_TRUE(fs::is_symlink(Folder / "shared/out.art"));
        EXPECT_TRUE(fs::is_symlink(Folder / "mine.art"));
        EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"mine.art", "real", "shared", "victim.art"}));
    }
}

// Links resolved the way the kernel resolves them: relative to the folder that
// holds them, through folders, chains and "..". A link that leads nowhere is
// replaced itself, as before.
TEST_F(FileSaveTest, SavesThroughLinksReplaceTheFileTheyLeadTo) {
    fs::create_directories(Dir / "a/b");
    fs::create_directories(Dir / "c");
    WriteBytes("a/b/real.art", "old");
    fs::create_symlink("b/real.art", Dir / "a/one.art");     // relative to a/
    fs::create_symlink("../a/one.art", Dir / "c/two.art");   // a chain of two
    fs::create_symlink("../a/b", Dir / "c/folder");          // a folder
    fs::create_symlink("nowhere.art", Dir / "c/dangling.art");
    fs::create_symlink("loop2.art", Dir / "c/loop1.art");
    fs::create_symlink("loop1.art", Dir / "c/loop2.art");
    const struct {
        const char* Save;
        const char* Written;
    } Cases[] = {
        {"a/one.art", "a/b/real.art"},
        {"c/two.art", "a/b/real.art"},
        {"c/folder/real.art", "a/b/real.art"},
        {"c/folder/../one.art", "a/b/real.art"},  // ".." of the folder the link leads to
        {"c/folder/new.art", "a/b/new.art"},
        {"c/dangling.art", "c/dangling.art"},
        {"c/loop1.art", "c/loop1.art"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Save);
        const std::string Text = std::string("saved as ") + Case.Save;
        Save(PathOf(Case.Save), Text);
        EXPECT_EQ(ReadBytes(Case.Written), Text);
    }
    // A name relative to the working directory.
    const fs::path Cwd = fs::current_path();
    fs::current_path(Dir / "c");
    Save("two.art", "relative");
    fs::current_path(Cwd);
    EXPECT_EQ(ReadBytes("a/b/real.art"), "relative");

    // Names that can only be folders.
    fs::create_symlink("../a/b/", Dir / "c/to_folder.art");
    fs::create_symlink("../a/b/real.art/", Dir / "c/to_file_as_folder.art");
    const struct {
        const char* Save;
        int Error;
    } Refused[] = {
        {"a/b/real.art/", ENOTDIR},
        {"a/b/real.art/../new.art", ENOTDIR},
        {"a/b/nothing.art/", ENOENT},
        {"a/b/.", EISDIR},
        {"c/to_folder.art", EISDIR},
    };
    for (const auto& Case : Refused) {
        SCOPED_TRACE(Case.Save);
        EXPECT_EQ(ErrorOf([&] { Save(PathOf(Case.Save), "x"); }),
                  "Unable to write to " + PathOf(Case.Save) + ": " + std::strerror(Case.Error));
    }
    // As for a dangling link, the link itself is replaced.
    Save(PathOf("c/to_file_as_folder.art"), "replaced the link");
    EXPECT_EQ(ReadBytes("c/to_file_as_folder.art"), "replaced the link");
    EXPECT_EQ(ReadBytes("a/b/real.art"), "relative");

    EXPECT_TRUE(fs::is_symlink(Dir / "a/one.art"));
    EXPECT_TRUE(fs::is_symlink(Dir / "c/two.art"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dir / "c/dangling.art")));
    EXPECT_FALSE(fs::exists(Dir / "c/nowhere.art"));
    EXPECT_EQ(Listing(Dir / "a/b"), (std::vector<std::string>{"new.art", "real.art"}));
    EXPECT_TRUE(fs::is_symlink(Dir / "c/to_folder.art"));
    EXPECT_EQ(Listing(Dir / "c"), (std::vector<std::string>{"dangling.art", "folder", "loop1.art", "loop2.art",
                                                             "to_file_as_folder.art", "to_folder.art", "two.art"}));
}

// --- Folders that take no new file --------------------------------------------

// Runs each of Saves as a user who may write the files of Folder but not add
// any (as root: in a child process that has become nobody, with the files
// given to nobody), and gives what each said: "" or its error.
std::vector<std::string> SaveAsAnotherUser(const fs::path& Folder,
                                           const std::vector<std::function<void()>>& Saves) {
    const auto RunAll = [&] {
        std::string Out;
        for (const auto& Run : Saves) Out += ErrorOf(Run) + "\n";
        return Out;
    };
    std::string Said;
    if (::geteuid() != 0) {
        fs::permissions(Folder, fs::perms(0555));
        Said = RunAll();
        fs::permissions(Folder, fs::perms(0755));
    } else {
        for (const auto& Entry : fs::directory_iterator(Folder))
            EXPECT_EQ(::chown(Entry.path().c_str(), Nobody, Nobody), 0);
        int Pipe[2];
        EXPECT_EQ(::pipe(Pipe), 0);
        const pid_t Child = ::fork();
        if (Child == 0) {
            ::close(Pipe[0]);
            if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) ::_exit(2);
            const std::string Out = RunAll();
            const bool Sent = ::write(Pipe[1], Out.data(), Out.size()) == ssize_t(Out.size());
            ::_exit(Sent ? 0 : 3);
        }
        ::close(Pipe[1]);
        char Buffer[4096];
        for (ssize_t Count; (Count = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Said.append(Buffer, size_t(Count));
        ::close(Pipe[0]);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    }
    std::vector<std::string> Lines;
    for (size_t Start = 0, End; (End = Said.find('\n', Start)) != std::string::npos; Start = End + 1)
        Lines.push_back(Said.substr(Start, End - Start));
    return Lines;
}

TEST_F(FileSaveTest, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    fs::permissions(Dir, fs::perms(0755));
    const fs::path Folder = Dir / "locked";
    fs::create_directories(Folder);
    WriteBytes("locked/doc.art", "old contents that are longer");
    WriteBytes("locked/frozen.art", "frozen");
    fs::permissions(Folder / "doc.art", fs::perms(0640));
    fs::permissions(Folder / "frozen.art", fs::perms(0440));
    struct stat Before {};
    ASSERT_EQ(::stat((Folder / "doc.art").c_str(), &Before), 0);

    const std::string Doc = (Folder / "doc.art").string();
    const std::string Frozen = (Folder / "frozen.art").string();
    const std::string Fresh = (Folder / "new.art").string();
    const std::string Refused = ": " + std::string(std::strerror(EACCES));
    const std::vector<std::string> Said = SaveAsAnotherUser(
        Folder, {
                    [&] { Save(Doc, "new contents"); },
                    // A writer that fails leaves the file as the last save made it.
                    [&] {
                        WriteFileAtomically(Doc, [](std::FILE* Stream) {
                            std::fputs("partial", Stream);
                            throw EFileError("encoder failed");
                        });
                    },
                    [&] { Save(Frozen, "new"); },
                    [&] { Save(Fresh, "new"); },
                });
    EXPECT_EQ(Said, (std::vector<std::string>{"", "encoder failed", "Unable to write to " + Frozen + Refused,
                                              "Unable to write to " + Fresh + Refused}));
    EXPECT_EQ(ReadBytes("locked/doc.art"), "new contents");
    EXPECT_EQ(ReadBytes("locked/frozen.art"), "frozen");
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"doc.art", "frozen.art"}));
    struct stat After {};
    ASSERT_EQ(::stat((Folder / "doc.art").c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino);
    EXPECT_EQ(After.st_mode & 07777, 0640u);
}

// --- Modes ------------------------------------------------------------------

// A new file gets 0666 less the umask; a replaced one keeps its bits, and its
// new contents are never open to more people than the old ones were, not even
// in the temporary file.
TEST_F(FileSaveTest, ModesOfNewAndReplacedFiles) {
    const mode_t Umask = ::umask(027);
    Save(PathOf("new.art"), "x");
    EXPECT_EQ(fs::status(PathOf("new.art")).permissions(), fs::perms(0640));

    const std::pair<const char*, mode_t> Replaced[] = {
        {"private.art", 0604}, {"setgid.art", 02775}, {"read_only.art", 0444}};
    for (const auto& [Name, Mode] : Replaced) {
        WriteBytes(Name, "old");
        fs::permissions(PathOf(Name), fs::perms(Mode));
    }
    for (const TTempFileKind Kind : {TTempFileKind::tkUnnamedWherePossible, TTempFileKind::tkNamed}) {
        SetTempFileKindForTesting(Kind);
        for (const auto& [Name, Mode] : Replaced) {
            SCOPED_TRACE(Name);
            std::vector<mode_t> TemporaryModes;
            WriteFileAtomically(PathOf(Name), [&](std::FILE* Stream) {
                std::fputs("new", Stream);
                struct stat Info {};
                ::fstat(::fileno(Stream), &Info);
                TemporaryModes.push_back(Info.st_mode & 07777);
            });
            EXPECT_EQ(ReadBytes(Name), "new");
            EXPECT_EQ(fs::status(PathOf(Name)).permissions() & fs::perms::mask, fs::perms(Mode));
            // Never more bits than the file had.
            ASSERT_EQ(TemporaryModes.size(), 1u);
            EXPECT_EQ(TemporaryModes[0] & ~Mode, 0u);
        }
    }
    SetTempFileKindForTesting(TTempFileKind::tkUnnamedWherePossible);
    ::umask(Umask);
    EXPECT_EQ(Listing(Dir), (std::vector<std::string>{"new.art", "private.art", "read_only.art", "setgid.art"}));
}

}  // namespace
}  // namespace kalvero
