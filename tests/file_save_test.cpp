// Saving a file: what a process killed in the middle of a save leaves behind,
// symbolic links planted by others in shared folders, links on the way to the
// target, what is swapped in while a save runs, files in folders that take no
// new file (on a full disk too), the mode of what a save creates, and
// standard streams a program starts without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/base/Exceptions.h"
#include "platform/io/FileUtil.h"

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
    const fs::path Folder =
        Given ? fs::path(Given) : fs::temp_directory_path() / ("kalvero_" + std::to_string(::getpid()) + "_signals");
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
    fs::create_symlink("b/real.art", Dir / "a/one.art");    // relative to a/
    fs::create_symlink("../a/one.art", Dir / "c/two.art");  // a chain of two
    fs::create_symlink("../a/b", Dir / "c/folder");         // a folder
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
        {"a/b/real.art/", ENOTDIR}, {"a/b/real.art/../new.art", ENOTDIR}, {"a/b/nothing.art/", ENOENT},
        {"a/b/.", EISDIR},          {"c/to_folder.art", EISDIR},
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

// --- What is swapped in while a save runs -------------------------------------

// A folder renamed away and replaced by a link to someone else's, after the
// save walked to it: the file still goes where the walk led, for one save
// (swapped while it writes) and for a batch (between its plan and its files).
TEST_F(FileSaveTest, AFolderSwappedForALinkAfterTheWalkIsNotFollowed) {
    fs::create_directories(Dir / "out");
    fs::create_directories(Dir / "victim");
    const auto Swap = [&] {
        fs::rename(Dir / "out", Dir / "moved");
        fs::create_directory_symlink(Dir / "victim", Dir / "out");
    };
    const auto Unswap = [&] {
        fs::remove(Dir / "out");
        fs::rename(Dir / "moved", Dir / "out");
    };
    WriteFileAtomically(PathOf("out/one.png"), [&](std::FILE* Stream) {
        std::fputs("one", Stream);
        Swap();
    });
    EXPECT_EQ(ReadBytes("moved/one.png"), "one");
    EXPECT_TRUE(Listing(Dir / "victim").empty());
    Unswap();

    TSaveFolders Folders;
    const TSaveTarget Target = Folders.Plan(PathOf("out/two.png"));
    Swap();
    TPendingSave Pending(Target, {'t', 'w', 'o'});
    Pending.Commit();
    EXPECT_EQ(ReadBytes("moved/two.png"), "two");
    EXPECT_TRUE(Listing(Dir / "victim").empty());
}

// What the plan of a batch saw in a name's place is what it replaces: a link
// or a pipe put there later is refused, never written through or waited for,
// whether it comes before the file is written or before it is put in place.
TEST_F(FileSaveTest, ALinkOrAPipeThatTakesAPlannedPlaceIsRefused) {
    fs::create_directories(Dir / "victim");
    WriteBytes("victim/file", "victim's");
    WriteBytes("old.png", "old");
    const auto Link = [&](const std::string& Name) {
        fs::remove(Dir / Name);
        fs::create_symlink(Dir / "victim/file", Dir / Name);
        if (::geteuid() == 0) ::lchown(PathOf(Name).c_str(), Nobody, Nobody);
    };
    const auto Fifo = [&](const std::string& Name) { ASSERT_EQ(::mkfifo(PathOf(Name).c_str(), 0666), 0); };
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Swap;
        bool BeforeWrite;  // else between the write and the commit
        const char* What;
    } Cases[] = {
        {"new_link.png", Link, true, "a symbolic link"},   {"new_fifo.png", Fifo, true, "a pipe"},
        {"late_link.png", Link, false, "a symbolic link"}, {"late_fifo.png", Fifo, false, "a pipe"},
        {"old.png", Link, false, "a symbolic link"},  // a file when planned
    };
    TSaveFolders Folders;
    ::alarm(20);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Path = PathOf(Case.Name);
        const TSaveTarget Target = Folders.Plan(Path);
        const std::string Error = ErrorOf([&] {
            if (Case.BeforeWrite) Case.Swap(Case.Name);
            TPendingSave Pending(Target, {'n', 'e', 'w'});
            if (!Case.BeforeWrite) Case.Swap(Case.Name);
            Pending.Commit();
        });
        EXPECT_EQ(Error, "Unable to write to " + Path + ": " + Case.What + " took its place while it was saved");
        EXPECT_EQ(fs::symlink_status(Path).type(),
                  std::string(Case.What) == "a pipe" ? fs::file_type::fifo : fs::file_type::symlink);
    }
    ::alarm(0);
    EXPECT_EQ(ReadBytes("victim/file"), "victim's");
    EXPECT_EQ(Listing(Dir), (std::vector<std::string>{"late_fifo.png", "late_link.png", "new_fifo.png", "new_link.png",
                                                      "old.png", "victim"}));
}

// --- Temporaries of killed saves ------------------------------------------------

// A SIGKILL between a temporary's hidden name and its rename leaves the name;
// the next save (or plan) of that file removes it: a regular file of ours
// that no running save holds locked. Others are left alone.
TEST_F(FileSaveTest, TheNextSaveOfANameRemovesTheTemporariesKilledSavesLeft) {
    const std::vector<std::string> Left = {".1.png.AbC123", ".1.png.xyz789", ".2.png.AbC123"};
    const std::vector<std::string> Kept = {
        ".1.png.Live00",   // a save running elsewhere holds it
        ".1.png.toolong",  // not one of ours
        ".3.png.AbC123",   // of a file not saved now
        ".1.png.Folder",   // a folder
    };
    for (const std::string& Name : Left) WriteBytes(Name, "left");
    for (const std::string& Name : Kept) WriteBytes(Name, "kept");
    fs::remove(PathOf(".1.png.Folder"));
    fs::create_directory(PathOf(".1.png.Folder"));
    WriteBytes("1.png", "old");
    const int Live = ::open(PathOf(".1.png.Live00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(Live, LOCK_EX), 0);

    Save(PathOf("1.png"), "new");
    TSaveFolders Folders;
    Folders.Plan(PathOf("2.png"));
    ::close(Live);

    std::vector<std::string> Expected = Kept;
    Expected.push_back("1.png");
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Listing(Dir), Expected);
    EXPECT_EQ(ReadBytes("1.png"), "new");
}

// Without unnamed files every pending save of a batch has a named temporary,
// more of them than any fixed table would hold; a SIGTERM removes them all.
TEST_F(FileSaveTest, ASignalRemovesEveryNamedTemporaryOfABatch) {
    EXPECT_EXIT(
        {
            SetTempFileKindForTesting(TTempFileKind::tkNamed);
            TSaveFolders Folders;
            std::vector<std::unique_ptr<TPendingSave>> Saves;
            for (int I = 0; I < 300; ++I)
                Saves.push_back(std::make_unique<TPendingSave>(Folders.Plan(PathOf(std::to_string(I) + ".png")),
                                                               std::vector<uint8_t>{'x'}));
            if (Listing(Dir).size() != 300) ::_exit(3);
            ::raise(SIGTERM);
            ::_exit(4);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(Listing(Dir).empty());
}

// --- Folders that take no new file --------------------------------------------

// While SaveAsAnotherUser runs its saves: runs Act as the folder's owner, who
// may add files (to swap one in the middle of a save).
std::function<void(const std::function<void()>&)> AsFolderOwner;

// Runs each of Saves as a user who may write the files of Folder but not add
// any (as root: in a child process that has become nobody, with the files
// given to nobody), and gives what each said: "" or its error.
std::vector<std::string> SaveAsAnotherUser(const fs::path& Folder, const std::vector<std::function<void()>>& Saves) {
    const auto RunAll = [&] {
        std::string Out;
        for (const auto& Run : Saves) Out += ErrorOf(Run) + "\n";
        return Out;
    };
    std::string Said;
    if (::geteuid() != 0) {
        fs::permissions(Folder, fs::perms(0555));
        AsFolderOwner = [&](const std::function<void()>& Act) {
            fs::permissions(Folder, fs::perms(0755));
            Act();
            fs::permissions(Folder, fs::perms(0555));
        };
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
            // Root stays the saved user, to come back as the owner for a moment.
            if (::setresgid(Nobody, Nobody, 0) != 0 || ::setresuid(Nobody, Nobody, 0) != 0) ::_exit(2);
            AsFolderOwner = [](const std::function<void()>& Act) {
                if (::seteuid(0) != 0 || ::setegid(0) != 0) ::_exit(2);
                Act();
                if (::setegid(Nobody) != 0 || ::seteuid(Nobody) != 0) ::_exit(2);
            };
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
    const std::vector<std::string> Said =
        SaveAsAnotherUser(Folder, {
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
                                      // Nor does it take a new folder for a batch's files.
                                      [&] {
                                          TSaveFolders Folders;
                                          Folders.Plan((Folder / "sub/new.art").string());
                                      },
                                      // A pipe swapped in while the contents are made is not
                                      // waited for (it has no reader) nor written.
                                      [&] {
                                          const std::string Kept = (Folder / "doc.kept").string();
                                          ::alarm(20);
                                          try {
                                              WriteFileAtomically(Doc, [&](std::FILE* Stream) {
                                                  std::fputs("into a pipe", Stream);
                                                  AsFolderOwner([&] {
                                                      fs::rename(Doc, Kept);
                                                      ::mkfifo(Doc.c_str(), 0666);
                                                  });
                                              });
                                          } catch (...) {
                                              ::alarm(0);
                                              AsFolderOwner([&] {
                                                  fs::remove(Doc);
                                                  fs::rename(Kept, Doc);
                                              });
                                              throw;
                                          }
                                      },
                                  });
    EXPECT_EQ(
        Said,
        (std::vector<std::string>{
            "", "encoder failed", "Unable to write to " + Frozen + ": the file is read-only; it is not replaced",
            "Unable to write to " + Fresh + Refused, "Unable to make the folder " + (Folder / "sub").string() + Refused,
            "Unable to write to " + Doc + ": a pipe took its place while it was saved"}));
    EXPECT_EQ(ReadBytes("locked/doc.art"), "new contents");
    EXPECT_EQ(ReadBytes("locked/frozen.art"), "frozen");
    EXPECT_EQ(Listing(Folder), (std::vector<std::string>{"doc.art", "frozen.art"}));
    struct stat After {};
    ASSERT_EQ(::stat((Folder / "doc.art").c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino);
    EXPECT_EQ(After.st_mode & 07777, 0640u);
}

// Runs Body in a child process that sees a tmpfs of Size bytes at Mount, in
// a user and mount namespace of its own (so any user may) and without
// capabilities, so that folder modes bind it as any user. Gives what Body
// said ("" for all well), or nothing where the system grants no namespace.
std::optional<std::string> InSmallFileSystem(const fs::path& Mount, size_t Size,
                                             const std::function<std::string()>& Body) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return std::nullopt;
    const uid_t Uid = ::getuid();
    const gid_t Gid = ::getgid();
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        const auto Put = [](const char* File, const std::string& Text) { std::ofstream(File) << Text; };
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        Put("/proc/self/setgroups", "deny");
        Put("/proc/self/uid_map", "0 " + std::to_string(Uid) + " 1");
        Put("/proc/self/gid_map", "0 " + std::to_string(Gid) + " 1");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", Mount.c_str(), "tmpfs", 0, ("size=" + std::to_string(Size)).c_str()) != 0)
            ::_exit(77);
        __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct None[2] = {};
        if (::syscall(SYS_capset, &Header, None) != 0) ::_exit(77);
        const std::string Said = Body();
        const bool Sent = ::write(Pipe[1], Said.data(), Said.size()) == ssize_t(Said.size());
        ::_exit(Sent ? 0 : 3);
    }
    ::close(Pipe[1]);
    std::string Said;
    char Buffer[4096];
    for (ssize_t Count; (Count = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Said.append(Buffer, size_t(Count));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 77) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    return Said;
}

// A full disk meets a file written in place before a byte of it changes:
// the room for the new contents is reserved first. A smaller file still fits.
TEST_F(FileSaveTest, AFullDiskLeavesAFileWrittenInPlaceWhole) {
    const fs::path Mount = Dir / "small";
    fs::create_directories(Mount);
    const auto Said = InSmallFileSystem(Mount, 512 << 10, [&]() -> std::string {
        const fs::path Folder = Mount / "locked";
        fs::create_directories(Folder);
        const std::string Old(16 << 10, 'o');
        std::ofstream(Folder / "one.png", std::ios::binary) << Old;
        std::ofstream(Folder / "two.png", std::ios::binary) << Old;
        {
            std::ofstream Filler(Mount / "filler", std::ios::binary);
            const std::string Block(4096, 'f');
            while (Filler.write(Block.data(), Block.size()) && Filler.flush()) {
            }
        }
        fs::permissions(Folder, fs::perms(0555));
        const auto Contents = [&](const char* Name) {
            std::ifstream In(Folder / Name, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
        };
        std::string Out;
        const std::vector<uint8_t> Large(64 << 10, 'n');
        const std::string Full = std::string(": ") + std::strerror(ENOSPC);
        const std::string One = (Folder / "one.png").string(), Two = (Folder / "two.png").string();
        if (const std::string E = ErrorOf([&] { WriteFileAtomically(One, Large); });
            E != "Unable to write to " + One + Full)
            Out += "one save said \"" + E + "\"\n";
        if (Contents("one.png") != Old) Out += "the old file of one save was not kept\n";
        TSaveFolders Folders;
        const TSaveTarget Target = Folders.Plan(Two);
        if (const std::string E = ErrorOf([&] { TPendingSave(Target, Large).Commit(); });
            E != "Unable to write to " + Two + Full)
            Out += "a batch's save said \"" + E + "\"\n";
        if (Contents("two.png") != Old) Out += "the old file of a batch's save was not kept\n";
        Save(One, "small");
        if (Contents("one.png") != "small") Out += "a smaller file was not written\n";
        return Out;
    });
    if (!Said) GTEST_SKIP() << "no user namespace to mount a small file system in";
    EXPECT_EQ(*Said, "");
}

// --- Modes ------------------------------------------------------------------

// A new file gets 0666 less the umask; a replaced one keeps its bits, and its
// new contents are never open to more people than the old ones were, not even
// in the temporary file. One its owner may not write is refused, untouched.
TEST_F(FileSaveTest, ModesOfNewAndReplacedFiles) {
    const mode_t Umask = ::umask(027);
    Save(PathOf("new.art"), "x");
    EXPECT_EQ(fs::status(PathOf("new.art")).permissions(), fs::perms(0640));

    const std::pair<const char*, mode_t> Replaced[] = {
        {"private.art", 0604}, {"setgid.art", 02775}, {"shared_write.art", 0622}};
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
    WriteBytes("read_only.art", "old");
    fs::permissions(PathOf("read_only.art"), fs::perms(0464));
    EXPECT_EQ(ErrorOf([&] { Save(PathOf("read_only.art"), "new"); }),
              "Unable to write to " + PathOf("read_only.art") + ": the file is read-only; it is not replaced");
    EXPECT_EQ(ReadBytes("read_only.art"), "old");
    ::umask(Umask);
    EXPECT_EQ(Listing(Dir),
              (std::vector<std::string>{"new.art", "private.art", "read_only.art", "setgid.art", "shared_write.art"}));
}

// --- Standard streams -----------------------------------------------------------

// Started without standard input, output and error, a program gets them on
// /dev/null, so that the files it opens never take their numbers; writing to
// them still fails as it would on closed ones.
TEST(StandardStreams, ClosedOnesAreHeldOpenWithoutTakingWrites) {
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            ::close(2);
            OpenClosedStandardStreams();
            const int File = ::open("/dev/null", O_RDONLY);
            if (File <= 2) ::_exit(3);
            if (::write(1, "x", 1) != -1 || errno != EBADF) ::_exit(4);
            if (::write(2, "x", 1) != -1 || errno != EBADF) ::_exit(5);
            char C;
            if (::read(0, &C, 1) != -1 || errno != EBADF) ::_exit(6);
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Open ones are left as they are.
    struct stat Before {
    }, After{};
    ASSERT_EQ(::fstat(2, &Before), 0);
    OpenClosedStandardStreams();
    ASSERT_EQ(::fstat(2, &After), 0);
    EXPECT_EQ(Before.st_ino, After.st_ino);
}

}  // namespace
}  // namespace kalvero
