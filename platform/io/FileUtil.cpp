#include "platform/io/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kalvero {

namespace {

[[noreturn]] void RaiseWriteError(const std::string& FileName, int Error) {
    std::string Reason = Error != 0 ? std::strerror(Error) : "write error";
    throw EFileError(Format("Unable to write to %s", ShortName(FileName)) + ": " + Reason, Error);
}

[[noreturn]] void RaiseFolderError(const std::string& FileName, int Error) {
    throw EFolderError(Format("Unable to write to %s", ShortName(FileName)) + ": " + std::strerror(Error), Error);
}

// Whether a folder's refusal to take a new file stands for every file there:
// no permission, or a read-only file system.
bool IsRefusal(int Error) { return Error == EACCES || Error == EPERM || Error == EROFS; }

std::atomic<TTempFileKind> TempFileKind{TTempFileKind::tkUnnamedWherePossible};

// Closes the descriptor it holds.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : FFd(Fd) {}
    TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TFd& operator=(TFd&& Other) noexcept {
        if (this != &Other) {
            Reset();
            FFd = std::exchange(Other.FFd, -1);
        }
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(); }

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    int Release() { return std::exchange(FFd, -1); }
    void Reset() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

// --- Named temporaries that a signal removes --------------------------------
//
// While a temporary file of this process exists under a name, its folder (an
// open descriptor) and name sit in a slot of this table, and the handler of
// SIGINT, SIGTERM and SIGHUP unlinks every name in it. The handler touches
// nothing but the table: lock-free atomics and unlinkat are async-signal-safe,
// where a std::vector or a mutex would not be. A slot goes Free -> Filling ->
// Armed (by the saving thread) and Armed -> Removing -> Removed (by the
// handler, which may run on any thread); the saving thread frees it again.
//
// Slots come in blocks. A block, once linked, stays for the life of the
// process, so the handler can walk the chain with plain loads while a saving
// thread adds one: a batch may hold any number of named temporaries at once.

enum : int { psFree, psFilling, psArmed, psRemoving, psRemoved };

struct TPendingName {
    std::atomic<int> State{psFree};
    int Folder = -1;
    char Name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free);

struct TPendingBlock {
    TPendingName Names[64];
    std::atomic<TPendingBlock*> Next{nullptr};
};
static_assert(std::atomic<TPendingBlock*>::is_always_lock_free);
TPendingBlock FirstPendingBlock;

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(CleanedSignals)];

void RemovePendingNames() {
    for (TPendingBlock* Block = &FirstPendingBlock; Block; Block = Block->Next.load(std::memory_order_acquire))
        for (TPendingName& Pending : Block->Names) {
            int Expected = psArmed;
            if (!Pending.State.compare_exchange_strong(Expected, psRemoving, std::memory_order_acquire)) continue;
            unlinkat(Pending.Folder, Pending.Name, 0);
            Pending.State.store(psRemoved, std::memory_order_release);
        }
}

void OnEndingSignal(int Signal, siginfo_t* Info, void* Context) {
    const int SavedErrno = errno;
    RemovePendingNames();
    size_t Index = 0;
    while (CleanedSignals[Index] != Signal) ++Index;
    const struct sigaction& Previous = PreviousActions[Index];
    if ((Previous.sa_flags & SA_SIGINFO) != 0 && Previous.sa_sigaction != nullptr) {
        Previous.sa_sigaction(Signal, Info, Context);
    } else if ((Previous.sa_flags & SA_SIGINFO) == 0 && Previous.sa_handler != SIG_DFL &&
               Previous.sa_handler != SIG_IGN) {
        Previous.sa_handler(Signal);
    } else {
        // End as the signal would have ended the process, so that its parent
        // sees the signal: the raised one waits, blocked, until this returns.
        struct sigaction Default {};
        Default.sa_handler = SIG_DFL;
        sigemptyset(&Default.sa_mask);
        sigaction(Signal, &Default, nullptr);
        raise(Signal);
    }
    errno = SavedErrno;
}

// Once per process, on the first save: a program that sets its own handlers
// before that is called from ours; one that sets them later replaces ours.
void InstallSignalHandlers() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        for (size_t i = 0; i < std::size(CleanedSignals); ++i) {
            struct sigaction Previous {};
            if (sigaction(CleanedSignals[i], nullptr, &Previous) != 0) continue;
            // An ignored signal stays ignored (nohup, a shell's background job).
            if ((Previous.sa_flags & SA_SIGINFO) == 0 && Previous.sa_handler == SIG_IGN) continue;
            PreviousActions[i] = Previous;
            struct sigaction Action {};
            Action.sa_sigaction = OnEndingSignal;
            // Interrupted calls restart only where the program asked for that.
            Action.sa_flags = SA_SIGINFO | (Previous.sa_flags & (SA_RESTART | SA_ONSTACK));
            sigfillset(&Action.sa_mask);
            sigaction(CleanedSignals[i], &Action, nullptr);
        }
    });
}

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while a name is made
// and entered in the table, so that no signal falls between the two.
class TSignalsHeld {
public:
    TSignalsHeld() {
        sigset_t Set;
        sigemptyset(&Set);
        for (const int Signal : CleanedSignals) sigaddset(&Set, Signal);
        pthread_sigmask(SIG_BLOCK, &Set, &FSaved);
    }
    ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FSaved, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t FSaved;
};

// Enters Name in Folder (a descriptor that stays open until the slot is
// freed) in the table; the slot, or null when memory for one ran out.
TPendingName* ArmPendingName(int Folder, const std::string& Name) {
    if (Name.size() > NAME_MAX) return nullptr;
    for (TPendingBlock* Block = &FirstPendingBlock;;) {
        for (TPendingName& Pending : Block->Names) {
            int Expected = psFree;
            if (!Pending.State.compare_exchange_strong(Expected, psFilling, std::memory_order_acquire)) continue;
            Pending.Folder = Folder;
            std::memcpy(Pending.Name, Name.c_str(), Name.size() + 1);
            Pending.State.store(psArmed, std::memory_order_release);
            return &Pending;
        }
        TPendingBlock* Next = Block->Next.load(std::memory_order_acquire);
        if (!Next) {
            std::unique_ptr<TPendingBlock> Fresh;
            try {
                Fresh = std::make_unique<TPendingBlock>();
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            // Linked for good; another thread may have linked one first.
            if (Block->Next.compare_exchange_strong(Next, Fresh.get(), std::memory_order_acq_rel))
                Next = Fresh.release();
        }
        Block = Next;
    }
}

void DisarmPendingName(TPendingName* Pending) {
    if (!Pending) return;
    // A handler on another thread that is removing this name needs one unlink.
    while (Pending->State.load(std::memory_order_acquire) == psRemoving) sched_yield();
    Pending->State.store(psFree, std::memory_order_release);
}

// --- Paths ------------------------------------------------------------------

std::string DirectoryOf(const std::string& Path) {
    const auto Slash = Path.find_last_of('/');
    if (Slash == std::string::npos) return ".";
    if (Slash == 0) return "/";
    return Path.substr(0, Slash);
}

std::string BaseNameOf(const std::string& Path) {
    const auto Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::vector<std::string> SplitPath(const std::string& Path) {
    std::vector<std::string> Parts;
    size_t Start = 0;
    while (Start <= Path.size()) {
        const size_t Slash = std::min(Path.find('/', Start), Path.size());
        if (Slash > Start) Parts.push_back(Path.substr(Start, Slash - Start));
        Start = Slash + 1;
    }
    return Parts;
}

// Whether a name can only be a folder: "", "." or "..".
bool NamesAFolder(const std::string& Last) { return Last.empty() || Last == "." || Last == ".."; }

// What a link says, or false with errno.
bool ReadLinkAt(int Folder, const std::string& Name, std::string& Target) {
    std::vector<char> Buffer(256);
    for (;;) {
        const ssize_t Length = readlinkat(Folder, Name.c_str(), Buffer.data(), Buffer.size());
        if (Length < 0) return false;
        if (size_t(Length) < Buffer.size()) {
            Target.assign(Buffer.data(), size_t(Length));
            return true;
        }
        if (Buffer.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        Buffer.resize(Buffer.size() * 2);
    }
}

// --- What a name holds -------------------------------------------------------

// A name's object as fstatat saw it, without following a link.
struct TSeen {
    mode_t Type = 0;  // S_IFREG, S_IFLNK, S_IFIFO ...; 0: nothing there
    mode_t Mode = 0;  // the permission bits
    dev_t Device = 0;
    ino_t Inode = 0;

    bool Same(const TSeen& Other) const { return Type == Other.Type && Device == Other.Device && Inode == Other.Inode; }
};

TSeen SeenOf(const struct stat& Info) {
    return {mode_t(Info.st_mode & S_IFMT), mode_t(Info.st_mode & 07777), Info.st_dev, Info.st_ino};
}

// An open folder that saves go to: created files, renames and checks go
// relative to it. Read-only where we may read it (to list and sync it),
// else for lookups alone.
struct TFolder {
    TFd Fd;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Where;  // its path as the walk spelt it, for messages
    std::atomic<bool> Committed{false};
    // The hidden temporaries found here, by the name they were made for
    // (its first 200 bytes); listed at the first save that asks.
    bool Listed = false;
    std::unordered_multimap<std::string, std::string> Leftovers;
};

// What is at Name in Folder now; raises when the system cannot say.
TSeen SeenAt(const TFolder& Folder, const std::string& Name, const std::string& FileName) {
    struct stat Info {};
    if (fstatat(Folder.Fd.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0) return SeenOf(Info);
    if (errno != ENOENT) RaiseWriteError(FileName, errno);
    return {};
}

}  // namespace

// Where a save goes, as its plan worked it out.

struct TSavePlace {
    std::string FileName;  // as given, for messages
    std::shared_ptr<TFolder> Folder;
    std::string Name;      // in Folder
    bool Special = false;  // a device, a pipe or a socket: written into, never replaced
    TFd Magic;             // a special file reached through a link of /proc, held for lookups
    TSeen Seen;            // what Name held when planned
};

namespace {

TSavePlace PlaceOf(const std::string& FileName, std::shared_ptr<TFolder> Folder, const std::string& Name) {
    TSavePlace Place;
    Place.FileName = FileName;
    Place.Folder = std::move(Folder);
    Place.Name = Name;
    return Place;
}

[[noreturn]] void RaiseTookItsPlace(const std::string& FileName, const TSeen& Now) {
    if (Now.Type == 0) RaiseWriteError(FileName, ENOENT);
    const char* What = Now.Type == S_IFLNK                          ? "a symbolic link"
                       : Now.Type == S_IFIFO                        ? "a pipe"
                       : Now.Type == S_IFSOCK                       ? "a socket"
                       : Now.Type == S_IFCHR || Now.Type == S_IFBLK ? "a device"
                                                                    : "another file";
    throw EFileError(
        Format("Unable to write to %s", ShortName(FileName)) + ": " + What + " took its place while it was saved",
        EEXIST);
}

// What the place holds now, when a save may replace it: nothing, a regular
// file that its owner may write, or the very link the save expects to
// replace (one that leads nowhere). Anything else swapped in is refused.
TSeen CheckReplaceable(const TSavePlace& Place, const TSeen& Expected) {
    const TSeen Now = SeenAt(*Place.Folder, Place.Name, Place.FileName);
    if (Now.Type == S_IFDIR) RaiseWriteError(Place.FileName, EISDIR);
    if (Now.Type == S_IFREG && (Now.Mode & S_IWUSR) == 0)
        throw EFileError(
            Format("Unable to write to %s", ShortName(Place.FileName)) + ": the file is read-only; it is not replaced",
            EACCES);
    if (Now.Type == 0 || Now.Type == S_IFREG || (Now.Type == S_IFLNK && Expected.Same(Now))) return Now;
    RaiseTookItsPlace(Place.FileName, Now);
}

// The kernel's protected-symlinks rule: a link in a sticky, world-writable
// folder is followed only by its owner or when it belongs to the folder's
// owner, so that nobody can plant one there for someone else to follow. The
// folder is the one held open, so what is checked is what is walked.
void CheckMayFollow(const std::string& FileName, int Folder, const std::string& Link, uid_t LinkOwner) {
    if (LinkOwner == geteuid()) return;
    struct stat Info {};
    if (fstat(Folder, &Info) != 0) RaiseWriteError(FileName, errno);
    if ((Info.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || Info.st_uid == LinkOwner) return;
    throw EFileError(
        Format("Unable to write to %s: refusing to follow the symbolic link %s", ShortName(FileName), ShortName(Link)) +
            ": it is owned by someone else in a shared folder",
        EACCES);
}

// --- Walking to a file -------------------------------------------------------
//
// A walk holds each folder on the way open and looks up the next part in it,
// never following a link unseen: a link is read, checked and walked as
// parts of its own. So the folder reached is the one the checks were made
// on, whatever is renamed on the way meanwhile.

// A folder reached by a walk, and its path as the walk spelt it: absolute,
// without links, "" for the root.
struct TCursor {
    TFd Fd;
    std::string Where;
};

// One part still to walk; Given: of the name itself, not of a link's text.
struct TPart {
    std::string Name;
    bool Given;
};

class TWalk {
public:
    // Make: folders of the name itself that are missing are made.
    TWalk(const std::string& FileName, bool Make) : FFileName(FileName), FMake(Make) {}

    // The root, or the working directory for a relative path.
    TCursor Start(bool Absolute) const {
        TCursor At{TFd(open(Absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)), ""};
        if (!At.Fd) RaiseFolderError(FFileName, errno);
        if (!Absolute) {
            std::unique_ptr<char, decltype(&std::free)> Cwd(getcwd(nullptr, 0), &std::free);
            At.Where = Cwd ? std::string(Cwd.get()) : std::string(".");
            if (At.Where == "/") At.Where.clear();
        }
        return At;
    }

    // Walks the folders Path names from At (made where missing when the walk
    // makes folders); false with errno where a part cannot be walked, or
    // raises for a link refused and a folder that cannot be made.
    bool Folders(TCursor& At, const std::string& Path, bool Given) {
        std::vector<TPart> Rest;
        const std::vector<std::string> Parts = SplitPath(Path);
        for (auto Part = Parts.rbegin(); Part != Parts.rend(); ++Part) Rest.push_back({*Part, Given});
        if (Given && !Path.empty() && Path[0] == '/') FShown = "/";
        while (!Rest.empty()) {
            const TPart Part = Rest.back();
            Rest.pop_back();
            if (Part.Given) FShown += (FShown.empty() || FShown == "/" ? "" : "/") + Part.Name;
            if (Part.Name == ".") continue;
            if (Part.Name == "..") {
                TFd Up(openat(At.Fd.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!Up) return false;
                At.Fd = std::move(Up);
                At.Where.resize(std::min(At.Where.size(), At.Where.find_last_of('/')));
                continue;
            }
            if (!Enter(At, Part, Rest)) return false;
        }
        return true;
    }

    // Follows the link Name of folder At (Info its lstat): checks it, reads
    // its text into Target and, for an absolute one, starts At again at the
    // root. False with errno where it cannot be read.
    bool Follow(TCursor& At, const std::string& Name, const struct stat& Info, std::string& Target) {
        if (++FLinks > 40) {
            errno = ELOOP;
            return false;
        }
        CheckMayFollow(FFileName, At.Fd.Get(), At.Where + "/" + Name, Info.st_uid);
        if (!ReadLinkAt(At.Fd.Get(), Name, Target)) return false;
        if (Target.empty()) {
            errno = ENOENT;
            return false;
        }
        if (Target[0] == '/') At = Start(true);
        return true;
    }

private:
    // Steps into the folder Part names; false with errno.
    bool Enter(TCursor& At, const TPart& Part, std::vector<TPart>& Rest) {
        for (int Attempt = 0;; ++Attempt) {
            TFd Next(openat(At.Fd.Get(), Part.Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (Next) {
                At.Fd = std::move(Next);
                At.Where += "/" + Part.Name;
                return true;
            }
            const int Error = errno;
            if (Error == ENOTDIR || Error == ELOOP) {
                struct stat Info {};
                if (fstatat(At.Fd.Get(), Part.Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT && Attempt == 0) continue;  // gone meanwhile
                    return false;
                }
                if (!S_ISLNK(Info.st_mode)) {
                    errno = ENOTDIR;
                    return false;
                }
                std::string Target;
                if (!Follow(At, Part.Name, Info, Target)) return false;
                const std::vector<std::string> Inner = SplitPath(Target);
                for (auto Inside = Inner.rbegin(); Inside != Inner.rend(); ++Inside) Rest.push_back({*Inside, false});
                return true;
            }
            if (Error == ENOENT && FMake && Part.Given && Attempt == 0) {
                if (mkdirat(At.Fd.Get(), Part.Name.c_str(), 0777) != 0 && errno != EEXIST)
                    throw EFolderError(Format("Unable to make the folder %s", FShown) + ": " + std::strerror(errno),
                                       errno);
                continue;
            }
            errno = Error;
            return false;
        }
    }

    const std::string& FFileName;
    bool FMake;
    int FLinks = 0;
    std::string FShown;  // the given part of the path walked so far
};

// --- The folders of saves ------------------------------------------------------

// Hidden temporaries are ".<first 200 bytes of the name>.XXXXXX".
constexpr size_t HiddenNameBytes = 200;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string HiddenPrefix(const std::string& Name) { return "." + Name.substr(0, HiddenNameBytes) + "."; }

// The name a hidden temporary Entry was made for (its first 200 bytes), or
// "" when Entry is none.
std::string LeftoverOf(const std::string& Entry) {
    constexpr size_t Suffix = 6;
    if (Entry.size() < Suffix + 3 || Entry[0] != '.' || Entry[Entry.size() - Suffix - 1] != '.') return {};
    for (size_t I = Entry.size() - Suffix; I < Entry.size(); ++I)
        if (!std::strchr(SuffixAlphabet, Entry[I])) return {};
    return Entry.substr(1, Entry.size() - Suffix - 2);
}

void ListLeftovers(TFolder& Folder) {
    Folder.Listed = true;
    TFd Listing(openat(Folder.Fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!Listing) return;  // a folder we may not read keeps what it holds
    DIR* Entries = fdopendir(Listing.Get());
    if (!Entries) return;
    Listing.Release();
    while (const dirent* Entry = readdir(Entries)) {
        const std::string Name = Entry->d_name;
        if (std::string For = LeftoverOf(Name); !For.empty()) Folder.Leftovers.emplace(std::move(For), Name);
    }
    closedir(Entries);
}

// Removes the hidden temporaries of Name that dead saves left in Folder:
// regular files of ours that no live save holds locked. One of a save that
// is running (in this process or another) is left alone.
void ClearLeftovers(TFolder& Folder, const std::string& Name) {
    if (!Folder.Listed) ListLeftovers(Folder);
    const auto [First, Last] = Folder.Leftovers.equal_range(Name.substr(0, HiddenNameBytes));
    for (auto It = First; It != Last; ++It) {
        const char* Entry = It->second.c_str();
        constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        TFd File(openat(Folder.Fd.Get(), Entry, O_RDONLY | Flags));
        if (!File && errno == EACCES) File = TFd(openat(Folder.Fd.Get(), Entry, O_WRONLY | Flags));
        struct stat Info {
        }, Now{};
        if (!File || fstat(File.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_uid != geteuid() ||
            Info.st_nlink != 1)
            continue;
        if (flock(File.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (fstatat(Folder.Fd.Get(), Entry, &Now, AT_SYMLINK_NOFOLLOW) == 0 && Now.st_dev == Info.st_dev &&
            Now.st_ino == Info.st_ino)
            unlinkat(Folder.Fd.Get(), Entry, 0);
    }
    Folder.Leftovers.erase(First, Last);
}

// The folders the saves of one plan go to, each opened once and shared by
// every file in it.
class TFolderSet {
public:
    explicit TFolderSet(bool Make) : FMake(Make) {}

    TSavePlace Plan(const std::string& FileName) {
        if (FileName.empty()) RaiseWriteError(FileName, ENOENT);
        TWalk Walk(FileName, false);
        const std::string Base = BaseNameOf(FileName);
        if (NamesAFolder(Base)) {
            // "x/", "x/.": a folder, or an error of the walk to it.
            TCursor At = Walk.Start(FileName[0] == '/');
            if (!Walk.Folders(At, FileName, false)) RaiseWriteError(FileName, errno);
            RaiseWriteError(FileName, EISDIR);
        }
        TSavePlace Place = Resolve(FileName, Folder(FileName), Base);
        if (!Place.Special) ClearLeftovers(*Place.Folder, Place.Name);
        return Place;
    }

    const std::map<std::pair<dev_t, ino_t>, std::shared_ptr<TFolder>>& All() const { return FByIdentity; }

private:
    // The folder of FileName, walked once for every name in it.
    std::shared_ptr<TFolder> Folder(const std::string& FileName) {
        const std::string Path = DirectoryOf(FileName);
        if (const auto Known = FByPath.find(Path); Known != FByPath.end()) {
            if (Known->second.Error) std::rethrow_exception(Known->second.Error);
            return Known->second.Folder;
        }
        TKnown Known;
        try {
            TWalk Walk(FileName, FMake);
            TCursor At = Walk.Start(Path[0] == '/');
            if (!Walk.Folders(At, Path, true)) RaiseFolderError(FileName, errno);
            Known.Folder = Held(std::move(At), FileName);
        } catch (const EFolderError&) {
            Known.Error = std::current_exception();
        } catch (const EFileError& E) {
            // A link refused on the way: the folder's, for every name in it.
            Known.Error = std::make_exception_ptr(EFolderError(E.what(), E.Errno));
        }
        FByPath.emplace(Path, Known);
        if (Known.Error) std::rethrow_exception(Known.Error);
        return Known.Folder;
    }

    // The folder At reached, as the one open folder of its identity.
    std::shared_ptr<TFolder> Held(TCursor At, const std::string& FileName) {
        struct stat Info {};
        if (fstat(At.Fd.Get(), &Info) != 0) RaiseFolderError(FileName, errno);
        std::shared_ptr<TFolder>& Slot = FByIdentity[{Info.st_dev, Info.st_ino}];
        if (Slot) return Slot;
        Slot = std::make_shared<TFolder>();
        TFd Readable(openat(At.Fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Slot->Fd = Readable ? std::move(Readable) : std::move(At.Fd);
        Slot->Device = Info.st_dev;
        Slot->Inode = Info.st_ino;
        Slot->Where = std::move(At.Where);
        return Slot;
    }

    // The place Name in Folder leads to: where a chain of links ends. A chain
    // that leads nowhere (missing, in a loop, a folder we may not search, or
    // a file where its text asks for a folder) is replaced itself, its first
    // link, as the best that can be done; one through /proc never is.
    TSavePlace Resolve(const std::string& FileName, const std::shared_ptr<TFolder>& Start, std::string Name) {
        TWalk Walk(FileName, false);
        TCursor At{TFd(fcntl(Start->Fd.Get(), F_DUPFD_CLOEXEC, 0)), Start->Where};
        if (!At.Fd) RaiseWriteError(FileName, errno);
        TSavePlace First;  // the first link of a chain
        bool InChain = false, ThroughProc = false;
        auto GiveUp = [&](int Error) -> TSavePlace {
            if (!InChain || ThroughProc) RaiseWriteError(FileName, Error);
            return std::move(First);
        };
        for (;;) {
            struct stat Info {};
            const bool Exists = fstatat(At.Fd.Get(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
            if (!Exists && errno != ENOENT) return GiveUp(errno);
            if (!Exists || !S_ISLNK(Info.st_mode)) {
                if (Exists && S_ISDIR(Info.st_mode)) RaiseWriteError(FileName, EISDIR);
                if (InChain && !Exists) return GiveUp(ENOENT);
                TSavePlace Place = PlaceOf(FileName, Held(std::move(At), FileName), Name);
                Place.Seen = Exists ? SeenOf(Info) : TSeen{};
                Place.Special = Exists && !S_ISREG(Info.st_mode);
                return Place;
            }
            if (!InChain) {
                First = PlaceOf(FileName,
                                Held(TCursor{TFd(fcntl(At.Fd.Get(), F_DUPFD_CLOEXEC, 0)), At.Where}, FileName), Name);
                First.Seen = SeenOf(Info);
                InChain = true;
            }
            // A link of /proc to what has no path (a pipe, a socket) is held
            // as the kernel follows it, and written through it.
            struct statfs Fs {};
            if (fstatfs(At.Fd.Get(), &Fs) == 0 && Fs.f_type == PROC_SUPER_MAGIC) {
                ThroughProc = true;
                TFd Object(openat(At.Fd.Get(), Name.c_str(), O_PATH | O_CLOEXEC));
                struct stat Behind {};
                if (Object && fstat(Object.Get(), &Behind) == 0 && !S_ISREG(Behind.st_mode) &&
                    !S_ISDIR(Behind.st_mode)) {
                    TSavePlace Place = PlaceOf(FileName, std::move(First.Folder), First.Name);
                    Place.Special = true;
                    Place.Magic = std::move(Object);
                    Place.Seen = SeenOf(Behind);
                    return Place;
                }
            }
            std::string Target;
            if (!Walk.Follow(At, Name, Info, Target)) return GiveUp(errno);
            const std::string Last = BaseNameOf(Target);
            if (NamesAFolder(Last)) {
                // Its text ends in a folder: that folder, or nothing to write.
                if (!Walk.Folders(At, Target, false)) return GiveUp(errno);
                RaiseWriteError(FileName, EISDIR);
            }
            if (Target.find('/') != std::string::npos && !Walk.Folders(At, DirectoryOf(Target), false))
                return GiveUp(errno);
            Name = Last;
        }
    }

    struct TKnown {
        std::shared_ptr<TFolder> Folder;
        std::exception_ptr Error;
    };
    bool FMake;
    std::map<std::string, TKnown> FByPath;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<TFolder>> FByIdentity;
};

// --- Temporary files --------------------------------------------------------

std::string RandomSuffix() {
    thread_local std::mt19937 Generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> Pick(0, sizeof SuffixAlphabet - 2);
    std::string Suffix(6, 'X');
    for (char& C : Suffix) C = SuffixAlphabet[Pick(Generator)];
    return Suffix;
}

// An unnamed file gets its name through /proc/self/fd (or, with the right
// privilege, AT_EMPTY_PATH); without /proc the named file is the safer choice.
bool CanLinkUnnamedFiles() {
    static const bool Can = access("/proc/self/fd", X_OK) == 0;
    return Can;
}

// Owns the temporary file until it is committed: closes the stream and removes
// the file on every path that does not reach the rename. The file is locked
// from the start to the end, so that a later save's clean-up can tell it from
// one a killed process left.
class TTempFile {
public:
    // Opens a temporary file for Name in Folder with Mode (less the umask, as
    // for any new file); on failure Stream() is null and errno says why.
    TTempFile(std::shared_ptr<TFolder> InFolder, const std::string& Name, mode_t Mode) : FFolder(std::move(InFolder)) {
        const int Folder = FFolder->Fd.Get();
        FPrefix = HiddenPrefix(Name);
        if (TempFileKind.load() == TTempFileKind::tkUnnamedWherePossible && CanLinkUnnamedFiles()) {
            const int Fd = openat(Folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
            if (Fd >= 0) {
                flock(Fd, LOCK_EX);
                Attach(Fd);
                return;
            }
            // Only a file system (or kernel) without unnamed files falls back.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
        }
        for (int Attempt = 0; Attempt < 100; ++Attempt) {
            const std::string Hidden = FPrefix + RandomSuffix();
            const TSignalsHeld Held;
            const int Fd = openat(Folder, Hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
            if (Fd < 0 && errno == EEXIST) continue;
            if (Fd < 0) return;
            flock(Fd, LOCK_EX);
            FName = Hidden;
            FSlot = ArmPendingName(Folder, Hidden);
            Attach(Fd);
            return;
        }
        errno = EEXIST;
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() {
        // Unlinked before the close lets go of the lock.
        if (!FName.empty()) unlinkat(FFolder->Fd.Get(), FName.c_str(), 0);
        DisarmPendingName(FSlot);
        if (FStream) std::fclose(FStream);
    }

    std::FILE* Stream() const { return FStream; }

    // Puts the complete, synced file in Target's place; 0 or the error number.
    int Commit(const std::string& Target, bool TargetExists) {
        const int Folder = FFolder->Fd.Get();
        if (FName.empty()) {
            // A new file takes its final name at once; one to replace takes a
            // hidden name first, to be renamed over the target straight after.
            // Only a SIGKILL (or a power cut) between the two leaves that name.
            if (!TargetExists) {
                if (LinkUnnamed(Target)) return Finish();
                if (errno != EEXIST) return errno;
            }
            for (int Attempt = 0; FName.empty(); ++Attempt) {
                if (Attempt == 100) return EEXIST;
                const std::string Hidden = FPrefix + RandomSuffix();
                const TSignalsHeld Held;
                if (LinkUnnamed(Hidden)) {
                    FName = Hidden;
                    FSlot = ArmPendingName(Folder, Hidden);
                } else if (errno != EEXIST) {
                    return errno;
                }
            }
        }
        if (renameat(Folder, FName.c_str(), Folder, Target.c_str()) != 0) return errno;
        FName.clear();
        return Finish();
    }

private:
    void Attach(int Fd) {
        FStream = fdopen(Fd, "wb");
        if (FStream) return;
        const int Error = errno;
        if (!FName.empty()) unlinkat(FFolder->Fd.Get(), FName.c_str(), 0);
        close(Fd);
        FName.clear();
        DisarmPendingName(FSlot);
        FSlot = nullptr;
        errno = Error;
    }

    bool LinkUnnamed(const std::string& Name) const {
        const int Fd = fileno(FStream);
        const int Folder = FFolder->Fd.Get();
        const std::string Proc = "/proc/self/fd/" + std::to_string(Fd);
        if (linkat(AT_FDCWD, Proc.c_str(), Folder, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        return errno == ENOENT && linkat(Fd, "", Folder, Name.c_str(), AT_EMPTY_PATH) == 0;
    }

    int Finish() {
        DisarmPendingName(FSlot);
        FSlot = nullptr;
        // The file was flushed (and, unless the caller chose otherwise,
        // synced) before it got its name: it is in place whatever the close says.
        if (FStream) std::fclose(FStream);
        FStream = nullptr;
        FFolder->Committed.store(true);
        return 0;
    }

    std::shared_ptr<TFolder> FFolder;  // open while the file and its slot need it
    std::string FPrefix;
    std::string FName;  // while the file exists under a temporary name
    std::FILE* FStream = nullptr;
    TPendingName* FSlot = nullptr;
};

// Puts Temp in Place's place, when what is there is still what the save
// expects to replace.
void CommitTemp(TTempFile& Temp, const TSavePlace& Place, const TSeen& Expected) {
    const TSeen Now = CheckReplaceable(Place, Expected);
    if (const int Error = Temp.Commit(Place.Name, Now.Type != 0); Error != 0) RaiseWriteError(Place.FileName, Error);
}

// The error of a temporary file that could not be made: a folder that
// refuses new files refuses them all.
[[noreturn]] void RaiseCreateError(const std::string& FileName, int Error) {
    if (IsRefusal(Error)) RaiseFolderError(FileName, Error);
    RaiseWriteError(FileName, Error);
}

// --- Writing in place -------------------------------------------------------

struct TStreamCloser {
    std::FILE*& Stream;
    ~TStreamCloser() {
        if (Stream) std::fclose(Stream);
    }
};

// A device or a pipe: it has no old contents to keep, and a rename over it
// would put a plain file in its place. Opened without waiting (a pipe
// without reader refuses at once), and only when it is still what the plan saw.
void WriteSpecial(const TSavePlace& Place, const std::function<void(std::FILE*)>& Write) {
    const std::string& FileName = Place.FileName;
    constexpr int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    TFd File(Place.Magic ? open(("/proc/self/fd/" + std::to_string(Place.Magic.Get())).c_str(), Flags)
                         : openat(Place.Folder->Fd.Get(), Place.Name.c_str(), Flags | O_NOFOLLOW));
    if (!File) {
        if (errno == ELOOP && !Place.Magic) RaiseTookItsPlace(FileName, {S_IFLNK});
        RaiseWriteError(FileName, errno);
    }
    struct stat Info {};
    if (fstat(File.Get(), &Info) != 0) RaiseWriteError(FileName, errno);
    if (!SeenOf(Info).Same(Place.Seen)) RaiseTookItsPlace(FileName, SeenOf(Info));
    std::FILE* Stream =
        fcntl(File.Get(), F_SETFL, fcntl(File.Get(), F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(File.Get(), "wb") : nullptr;
    if (!Stream) RaiseWriteError(FileName, errno);
    File.Release();
    const TStreamCloser Closer{Stream};

    errno = 0;
    Write(Stream);
    if (std::ferror(Stream)) RaiseWriteError(FileName, errno);
    if (std::fflush(Stream) != 0) RaiseWriteError(FileName, errno);
    std::FILE* Done = Stream;
    Stream = nullptr;
    if (std::fclose(Done) != 0) RaiseWriteError(FileName, errno);
}

// A regular file in a folder that takes no new file: overwritten through its
// own inode when we may write it, else FolderError, the folder's refusal,
// stands. The room for the new contents is reserved first (fallocate), so a
// full disk or quota fails before a byte of the old file changes; then the
// new bytes go over the old ones and the file is cut to their length.
void WriteOverInPlace(const TSavePlace& Place, const TSeen& Old, std::span<const uint8_t> Bytes, int FolderError) {
    const std::string& FileName = Place.FileName;
    constexpr int Flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    TFd File(openat(Place.Folder->Fd.Get(), Place.Name.c_str(), Flags));
    if (!File) {
        const int Error = errno;
        if (const TSeen Now = SeenAt(*Place.Folder, Place.Name, FileName); !Now.Same(Old))
            RaiseTookItsPlace(FileName, Now);
        RaiseWriteError(FileName, Error == EACCES || Error == EPERM ? FolderError : Error);
    }
    struct stat Info {};
    if (fstat(File.Get(), &Info) != 0) RaiseWriteError(FileName, errno);
    if (!SeenOf(Info).Same(Old)) RaiseTookItsPlace(FileName, SeenOf(Info));

    // A file system that cannot reserve room (some network ones) is written all the same.
    if (!Bytes.empty() && fallocate(File.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(Bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        RaiseWriteError(FileName, errno);
    for (size_t Written = 0; Written < Bytes.size();) {
        const ssize_t Count = pwrite(File.Get(), Bytes.data() + Written, Bytes.size() - Written, off_t(Written));
        if (Count < 0 && errno == EINTR) continue;
        if (Count <= 0) RaiseWriteError(FileName, Count < 0 ? errno : EIO);
        Written += static_cast<size_t>(Count);
    }
    if (ftruncate(File.Get(), off_t(Bytes.size())) != 0) RaiseWriteError(FileName, errno);
    if (fsync(File.Get()) != 0) RaiseWriteError(FileName, errno);
    if (close(File.Release()) != 0) RaiseWriteError(FileName, errno);
    Place.Folder->Committed.store(true);
}

// The bytes Write gives, in memory; a writer that fails raises here.
std::vector<uint8_t> WrittenBytes(const std::string& FileName, const std::function<void(std::FILE*)>& Write) {
    struct TMemory {
        std::FILE* Stream = nullptr;
        char* Bytes = nullptr;
        size_t Size = 0;
        ~TMemory() {
            if (Stream) std::fclose(Stream);
            std::free(Bytes);
        }
    } Memory;
    Memory.Stream = open_memstream(&Memory.Bytes, &Memory.Size);
    if (!Memory.Stream) RaiseWriteError(FileName, errno);
    errno = 0;
    Write(Memory.Stream);
    if (std::ferror(Memory.Stream)) RaiseWriteError(FileName, errno);
    std::FILE* Done = Memory.Stream;
    Memory.Stream = nullptr;
    if (std::fclose(Done) != 0) RaiseWriteError(FileName, errno);
    return std::vector<uint8_t>(Memory.Bytes, Memory.Bytes + Memory.Size);
}

void SyncFolder(const TFolder& Folder) {
    // Makes the rename itself durable; a file system that refuses is no failure.
    fsync(Folder.Fd.Get());
}

}  // namespace

TSaveTarget::TSaveTarget() = default;
TSaveTarget::~TSaveTarget() = default;
TSaveTarget::TSaveTarget(const TSaveTarget&) = default;
TSaveTarget& TSaveTarget::operator=(const TSaveTarget&) = default;

void SetTempFileKindForTesting(TTempFileKind Kind) { TempFileKind.store(Kind); }

void WriteFileAtomically(const std::string& FileName, const std::function<void(std::FILE*)>& Write) {
    InstallSignalHandlers();
    TFolderSet Folders(false);
    const TSavePlace Place = Folders.Plan(FileName);
    if (Place.Special) return WriteSpecial(Place, Write);

    const TSeen Old = CheckReplaceable(Place, Place.Seen);
    const bool Replaces = Old.Type == S_IFREG;
    // Created with the old file's bits, so that a private file's new contents
    // are never readable by more people while they are written.
    TTempFile Temp(Place.Folder, Place.Name, Replaces ? (Old.Mode & 0777) : 0666);
    if (!Temp.Stream()) {
        const int Error = errno;
        if (Replaces && IsRefusal(Error)) return WriteOverInPlace(Place, Old, WrittenBytes(FileName, Write), Error);
        RaiseCreateError(FileName, Error);
    }

    errno = 0;
    Write(Temp.Stream());

    if (std::ferror(Temp.Stream())) RaiseWriteError(FileName, errno);
    if (std::fflush(Temp.Stream()) != 0) RaiseWriteError(FileName, errno);
    const int Fd = fileno(Temp.Stream());
    // The umask may have taken bits from the old file's mode; put them back.
    if (Replaces && fchmod(Fd, Old.Mode) != 0) RaiseWriteError(FileName, errno);
    if (fsync(Fd) != 0) RaiseWriteError(FileName, errno);
    CommitTemp(Temp, Place, Old);
    SyncFolder(*Place.Folder);
}

void WriteFileAtomically(const std::string& FileName, std::span<const uint8_t> Bytes) {
    WriteFileAtomically(FileName, [&](std::FILE* Stream) {
        if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), Stream);
    });
}

// --- Planned saves -------------------------------------------------------------

struct TSaveFolders::TState {
    TFolderSet Folders{true};
};

TSaveFolders::TSaveFolders() : F(std::make_unique<TState>()) {
    // Every folder of a batch stays open until it ends, beside the files in
    // flight: take the most descriptors the system grants.
    struct rlimit Limit {};
    if (getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur < Limit.rlim_max) {
        Limit.rlim_cur = Limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &Limit);
    }
}

TSaveFolders::~TSaveFolders() = default;

TSaveTarget TSaveFolders::Plan(const std::string& FileName) {
    TSaveTarget Target;
    Target.F = std::make_shared<const TSavePlace>(F->Folders.Plan(FileName));
    return Target;
}

void TSaveFolders::SyncCommitted() {
    std::vector<dev_t> Synced;
    for (const auto& [Identity, Folder] : F->Folders.All()) {
        if (!Folder->Committed.load() || std::find(Synced.begin(), Synced.end(), Folder->Device) != Synced.end())
            continue;
        if (syncfs(Folder->Fd.Get()) == 0) Synced.push_back(Folder->Device);
    }
}

struct TPendingSave::TState {
    std::shared_ptr<const TSavePlace> Place;
    TSeen Old;                        // what the save replaces
    std::unique_ptr<TTempFile> Temp;  // null: written in place at Commit
    std::vector<uint8_t> Bytes;       // what is written in place
    int FolderError = 0;              // in place because the folder refused a new file
    dev_t Device = 0;                 // the file system of the temporary file
};

TPendingSave::TPendingSave(const TSaveTarget& Target, std::vector<uint8_t> Bytes) : F(std::make_unique<TState>()) {
    InstallSignalHandlers();
    F->Place = Target.F;
    const TSavePlace& Place = *F->Place;
    const std::string& FileName = Place.FileName;
    auto Keep = [&] { F->Bytes = std::move(Bytes); };
    if (Place.Special) {
        Keep();
        return;
    }

    F->Old = CheckReplaceable(Place, Place.Seen);
    const bool Replaces = F->Old.Type == S_IFREG;
    auto Temp = std::make_unique<TTempFile>(Place.Folder, Place.Name, Replaces ? (F->Old.Mode & 0777) : 0666);
    if (!Temp->Stream()) {
        const int Error = errno;
        if (Replaces && IsRefusal(Error)) {
            F->FolderError = Error;
            Keep();
            return;
        }
        RaiseCreateError(FileName, Error);
    }
    std::FILE* Stream = Temp->Stream();
    errno = 0;
    if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), Stream);
    if (std::ferror(Stream)) RaiseWriteError(FileName, errno);
    if (std::fflush(Stream) != 0) RaiseWriteError(FileName, errno);
    const int Fd = fileno(Stream);
    if (Replaces && fchmod(Fd, F->Old.Mode) != 0) RaiseWriteError(FileName, errno);
    struct stat Info {};
    if (fstat(Fd, &Info) != 0) RaiseWriteError(FileName, errno);
    F->Device = Info.st_dev;
    F->Temp = std::move(Temp);
}

TPendingSave::~TPendingSave() = default;

void TPendingSave::Commit() {
    const TSavePlace& Place = *F->Place;
    if (!F->Temp) {
        if (F->FolderError != 0) return WriteOverInPlace(Place, F->Old, F->Bytes, F->FolderError);
        WriteSpecial(Place, [this](std::FILE* Stream) {
            if (!F->Bytes.empty()) std::fwrite(F->Bytes.data(), 1, F->Bytes.size(), Stream);
        });
        return;
    }
    const std::unique_ptr<TTempFile> Temp = std::move(F->Temp);
    CommitTemp(*Temp, Place, F->Old);
}

void SyncPendingSaves(std::span<TPendingSave* const> Saves) {
    std::vector<dev_t> Synced;
    for (TPendingSave* Save : Saves) {
        const TPendingSave::TState& S = *Save->F;
        if (!S.Temp || std::find(Synced.begin(), Synced.end(), S.Device) != Synced.end()) continue;
        Synced.push_back(S.Device);
        // syncfs reports a write-back error of the file system since the
        // descriptor was opened, which covers every file written since.
        if (syncfs(fileno(S.Temp->Stream())) != 0) RaiseWriteError(S.Place->FileName, errno);
    }
}

// --- Standard streams ----------------------------------------------------------

void OpenClosedStandardStreams() {
    for (int Fd = 0; Fd <= 2; ++Fd) {
        if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Every lower number is open, so the file takes this one.
        const int Null = open("/dev/null", (Fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (Null >= 0 && Null != Fd) {
            dup2(Null, Fd);
            close(Null);
        }
    }
}

}  // namespace kalvero
