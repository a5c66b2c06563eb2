#include "platform/FileUtil.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/Exceptions.h"

namespace kalvero {

namespace {

[[noreturn]] void RaiseWriteError(const std::string& FileName, int Error) {
    std::string Reason = Error != 0 ? std::strerror(Error) : "write error";
    throw EFileError(Format("Unable to write to %s", FileName) + ": " + Reason, Error);
}

std::atomic<TTempFileKind> TempFileKind{TTempFileKind::tkUnnamedWherePossible};

// --- Named temporaries that a signal removes --------------------------------
//
// While a temporary file of this process exists under a name, its path sits in
// this fixed table, and the handler of SIGINT, SIGTERM and SIGHUP unlinks every
// path in it. The handler touches nothing but the table: lock-free atomics and
// unlink are async-signal-safe, where a std::vector or a mutex would not be.
// A slot goes Free -> Filling -> Armed (by the saving thread) and Armed ->
// Removing -> Removed (by the handler, which may run on any thread); the
// saving thread frees it again.

enum : int { psFree, psFilling, psArmed, psRemoving, psRemoved };

struct TPendingName {
    std::atomic<int> State{psFree};
    char Path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

// More saves at once than a batch runs threads; past that, a save simply goes
// without the clean-up.
constexpr int PendingCapacity = 64;
TPendingName PendingNames[PendingCapacity];

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction PreviousActions[std::size(CleanedSignals)];

void RemovePendingNames() {
    for (TPendingName& Pending : PendingNames) {
        int Expected = psArmed;
        if (!Pending.State.compare_exchange_strong(Expected, psRemoving, std::memory_order_acquire)) continue;
        unlink(Pending.Path);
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

// Enters Path (made absolute, as the handler may run after a change of
// directory) in the table; the slot, or -1 when there is none to spare.
int ArmPendingName(const std::string& Path) {
    std::string Absolute = Path;
    if (Path.empty() || Path[0] != '/') {
        std::unique_ptr<char, decltype(&std::free)> Cwd(getcwd(nullptr, 0), &std::free);
        if (!Cwd) return -1;
        Absolute = std::string(Cwd.get()) + "/" + Path;
    }
    if (Absolute.size() >= PATH_MAX) return -1;
    for (int i = 0; i < PendingCapacity; ++i) {
        int Expected = psFree;
        if (!PendingNames[i].State.compare_exchange_strong(Expected, psFilling, std::memory_order_acquire)) continue;
        std::memcpy(PendingNames[i].Path, Absolute.c_str(), Absolute.size() + 1);
        PendingNames[i].State.store(psArmed, std::memory_order_release);
        return i;
    }
    return -1;
}

void DisarmPendingName(int Slot) {
    if (Slot < 0) return;
    std::atomic<int>& State = PendingNames[Slot].State;
    // A handler on another thread that is removing this name needs one unlink.
    while (State.load(std::memory_order_acquire) == psRemoving) sched_yield();
    State.store(psFree, std::memory_order_release);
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

std::string JoinPath(const std::string& Directory, const std::string& Name) {
    return Directory == "/" ? "/" + Name : Directory + "/" + Name;
}

// The kernel's protected-symlinks rule: a link in a sticky, world-writable
// folder is followed only by its owner or when it belongs to the folder's
// owner, so that nobody can plant one there for someone else to follow.
void CheckMayFollow(const std::string& FileName, const std::string& Link, uid_t LinkOwner,
                    const std::string& Folder) {
    if (LinkOwner == geteuid()) return;
    struct stat Info {};
    if (stat(Folder.c_str(), &Info) != 0) RaiseWriteError(FileName, errno);
    if ((Info.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || Info.st_uid == LinkOwner) return;
    throw EFileError(Format("Unable to write to %s: refusing to follow the symbolic link %s", FileName, Link) +
                         ": it is owned by someone else in a shared folder",
                     EACCES);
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

// The file that a save really replaces: FileName with every symbolic link on
// the way resolved (what realpath gives), each link checked by CheckMayFollow.
// Where the walk cannot go on (a missing folder, a link that leads nowhere or
// in a loop, a folder we may not search) it gives FileName back: the save's own
// calls then fail as the kernel sees fit, or, for a dangling link, replace the
// link itself, the best that can be done.
std::string ResolveTarget(const std::string& FileName) {
    // A name that can only be a folder ("x/", "x/.") stays as it is, so that
    // the save fails as it should instead of writing "x".
    const std::string Last = BaseNameOf(FileName);
    if (Last.empty() || Last == "." || Last == "..") return FileName;
    std::string Resolved;
    if (FileName[0] != '/') {
        std::unique_ptr<char, decltype(&std::free)> Cwd(getcwd(nullptr, 0), &std::free);
        if (!Cwd) return FileName;
        Resolved = Cwd.get();
        if (Resolved == "/") Resolved.clear();
    }
    // What is left to walk, its next part last. Resolved is "" for the root.
    std::vector<std::string> Rest = SplitPath(FileName);
    std::reverse(Rest.begin(), Rest.end());
    int Links = 0;
    bool LastReachedThroughLink = false;
    bool WantsFolder = false;
    while (!Rest.empty()) {
        const std::string Part = Rest.back();
        Rest.pop_back();
        if (Part == ".") continue;
        if (Part == "..") {
            // Resolved holds no link, so its parent is plain text.
            const size_t Slash = Resolved.find_last_of('/');
            Resolved.resize(Slash == std::string::npos ? 0 : Slash);
            continue;
        }
        const std::string Candidate = Resolved + "/" + Part;
        struct stat Info {};
        if (lstat(Candidate.c_str(), &Info) != 0) {
            if (errno != ENOENT || !Rest.empty() || LastReachedThroughLink) return FileName;
            return Candidate;  // a new file
        }
        if (!S_ISLNK(Info.st_mode)) {
            if (!Rest.empty() && !S_ISDIR(Info.st_mode)) return FileName;  // "file/x": the kernel says ENOTDIR
            Resolved = Candidate;
            continue;
        }
        if (++Links > 40) return FileName;  // the kernel's own limit
        CheckMayFollow(FileName, Candidate, Info.st_uid, Resolved.empty() ? "/" : Resolved);
        std::vector<char> Contents(PATH_MAX + 1);
        const ssize_t Length = readlink(Candidate.c_str(), Contents.data(), Contents.size());
        if (Length <= 0 || static_cast<size_t>(Length) >= Contents.size()) return FileName;
        const std::string Target(Contents.data(), static_cast<size_t>(Length));
        if (Target[0] == '/') Resolved.clear();
        // The link's parts go first; whatever followed it comes after them.
        if (Rest.empty()) {
            LastReachedThroughLink = true;
            const std::string TargetLast = BaseNameOf(Target);
            WantsFolder = WantsFolder || TargetLast.empty() || TargetLast == "." || TargetLast == "..";
        }
        std::vector<std::string> Inner = SplitPath(Target);
        Rest.insert(Rest.end(), Inner.rbegin(), Inner.rend());
    }
    if (Resolved.empty()) return "/";
    struct stat Info {};
    if (WantsFolder && (stat(Resolved.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode))) return FileName;
    return Resolved;
}

// --- Temporary files --------------------------------------------------------

std::string RandomSuffix() {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 Generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> Pick(0, sizeof Alphabet - 2);
    std::string Suffix(6, 'X');
    for (char& C : Suffix) C = Alphabet[Pick(Generator)];
    return Suffix;
}

// An unnamed file gets its name through /proc/self/fd (or, with the right
// privilege, AT_EMPTY_PATH); without /proc the named file is the safer choice.
bool CanLinkUnnamedFiles() {
    static const bool Can = access("/proc/self/fd", X_OK) == 0;
    return Can;
}

// Owns the temporary file until it is committed: closes the stream and removes
// the file on every path that does not reach the rename.
class TTempFile {
public:
    // Opens a temporary file for Target with Mode (less the umask, as for any
    // new file); on failure Stream() is null and errno says why.
    TTempFile(const std::string& Target, mode_t Mode) {
        const std::string Directory = DirectoryOf(Target);
        // Hidden, beside the target, and short enough for any file system.
        std::string Hidden = ".";
        Hidden.append(BaseNameOf(Target), 0, 200).push_back('.');
        FPrefix = JoinPath(Directory, Hidden);
        if (TempFileKind.load() == TTempFileKind::tkUnnamedWherePossible && CanLinkUnnamedFiles()) {
            const int Fd = open(Directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
            if (Fd >= 0) {
                Attach(Fd);
                return;
            }
            // Only a file system (or kernel) without unnamed files falls back.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
        }
        for (int Attempt = 0; Attempt < 100; ++Attempt) {
            const std::string Name = FPrefix + RandomSuffix();
            const TSignalsHeld Held;
            const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
            if (Fd < 0 && errno == EEXIST) continue;
            if (Fd < 0) return;
            FName = Name;
            FSlot = ArmPendingName(Name);
            Attach(Fd);
            return;
        }
        errno = EEXIST;
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() {
        if (FStream) std::fclose(FStream);
        if (!FName.empty()) unlink(FName.c_str());
        DisarmPendingName(FSlot);
    }

    std::FILE* Stream() const { return FStream; }

    // Puts the complete, synced file in Target's place; 0 or the error number.
    int Commit(const std::string& Target, bool TargetExists) {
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
                const std::string Name = FPrefix + RandomSuffix();
                const TSignalsHeld Held;
                if (LinkUnnamed(Name)) {
                    FName = Name;
                    FSlot = ArmPendingName(Name);
                } else if (errno != EEXIST) {
                    return errno;
                }
            }
        } else {
            std::FILE* Stream = FStream;
            FStream = nullptr;
            if (std::fclose(Stream) != 0) return errno;
        }
        if (std::rename(FName.c_str(), Target.c_str()) != 0) return errno;
        FName.clear();
        return Finish();
    }

private:
    void Attach(int Fd) {
        FStream = fdopen(Fd, "wb");
        if (FStream) return;
        const int Error = errno;
        close(Fd);
        if (!FName.empty()) unlink(FName.c_str());
        FName.clear();
        DisarmPendingName(FSlot);
        FSlot = -1;
        errno = Error;
    }

    bool LinkUnnamed(const std::string& Name) const {
        const int Fd = fileno(FStream);
        const std::string Proc = "/proc/self/fd/" + std::to_string(Fd);
        if (linkat(AT_FDCWD, Proc.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        return errno == ENOENT && linkat(Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0;
    }

    int Finish() {
        DisarmPendingName(FSlot);
        FSlot = -1;
        // The file was synced before it got its name: a close can no longer
        // lose any of its bytes, and the file is in place whatever it says.
        if (FStream) std::fclose(FStream);
        FStream = nullptr;
        return 0;
    }

    std::string FPrefix;
    std::string FName;  // while the file exists under a temporary name
    std::FILE* FStream = nullptr;
    int FSlot = -1;
};

void SyncDirectory(const std::string& Directory) {
    // Makes the rename itself durable; a file system that refuses is no failure.
    const int Fd = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return;
    fsync(Fd);
    close(Fd);
}

// --- Writing in place -------------------------------------------------------

// A device or a pipe: it has no old contents to keep, and a rename over it
// would put a plain file in its place.
bool IsSpecialFile(const std::string& FileName) {
    struct stat Info {};
    return stat(FileName.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
}

struct TStreamCloser {
    std::FILE*& Stream;
    ~TStreamCloser() {
        if (Stream) std::fclose(Stream);
    }
};

void WriteInPlace(const std::string& FileName, const std::function<void(std::FILE*)>& Write) {
    // Without a reader a pipe refuses at once instead of blocking the save.
    const int Fd = open(FileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) RaiseWriteError(FileName, errno);
    std::FILE* Stream = fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(Fd, "wb") : nullptr;
    if (!Stream) {
        const int Error = errno;
        close(Fd);
        RaiseWriteError(FileName, Error);
    }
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
// stands. The new contents are made in memory first, so that a writer that
// throws or fails leaves the old file whole.
void WriteOverInPlace(const std::string& Target, const std::string& FileName,
                      const std::function<void(std::FILE*)>& Write, int FolderError) {
    struct TFd {
        int Fd;
        ~TFd() {
            if (Fd >= 0) close(Fd);
        }
    } File{open(Target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    struct stat Info {};
    if (File.Fd < 0 || fstat(File.Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) RaiseWriteError(FileName, FolderError);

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

    if (ftruncate(File.Fd, 0) != 0) RaiseWriteError(FileName, errno);
    for (size_t Written = 0; Written < Memory.Size;) {
        const ssize_t Count = write(File.Fd, Memory.Bytes + Written, Memory.Size - Written);
        if (Count < 0 && errno == EINTR) continue;
        if (Count <= 0) RaiseWriteError(FileName, Count < 0 ? errno : EIO);
        Written += static_cast<size_t>(Count);
    }
    if (fsync(File.Fd) != 0) RaiseWriteError(FileName, errno);
    const int Fd = File.Fd;
    File.Fd = -1;
    if (close(Fd) != 0) RaiseWriteError(FileName, errno);
}

}  // namespace

void SetTempFileKindForTesting(TTempFileKind Kind) { TempFileKind.store(Kind); }

void WriteFileAtomically(const std::string& FileName, const std::function<void(std::FILE*)>& Write) {
    InstallSignalHandlers();
    const std::string Target = ResolveTarget(FileName);
    if (IsSpecialFile(FileName)) return WriteInPlace(FileName, Write);
    if (FileName.empty()) RaiseWriteError(FileName, ENOENT);

    struct stat Old {};
    const bool Exists = lstat(Target.c_str(), &Old) == 0;
    if (Exists && S_ISDIR(Old.st_mode)) RaiseWriteError(FileName, EISDIR);
    const bool Replaces = Exists && S_ISREG(Old.st_mode);
    // Created with the old file's bits, so that a private file's new contents
    // are never readable by more people while they are written.
    TTempFile Temp(Target, Replaces ? (Old.st_mode & 0777) : 0666);
    if (!Temp.Stream()) {
        const int Error = errno;
        if (Replaces && (Error == EACCES || Error == EPERM || Error == EROFS))
            return WriteOverInPlace(Target, FileName, Write, Error);
        RaiseWriteError(FileName, Error);
    }

    errno = 0;
    Write(Temp.Stream());

    if (std::ferror(Temp.Stream())) RaiseWriteError(FileName, errno);
    if (std::fflush(Temp.Stream()) != 0) RaiseWriteError(FileName, errno);
    const int Fd = fileno(Temp.Stream());
    // The umask may have taken bits from the old file's mode; put them back.
    if (Replaces && fchmod(Fd, Old.st_mode & 07777) != 0) RaiseWriteError(FileName, errno);
    if (fsync(Fd) != 0) RaiseWriteError(FileName, errno);
    if (const int Error = Temp.Commit(Target, Exists); Error != 0) RaiseWriteError(FileName, Error);
    SyncDirectory(DirectoryOf(Target));
}

// --- Pending saves -------------------------------------------------------------

struct TPendingSave::TState {
    std::string FileName;
    std::string Target;
    bool Exists = false;
    std::unique_ptr<TTempFile> Temp;  // null: written in place at Commit
    std::vector<uint8_t> Bytes;       // what is written in place
    int FolderError = 0;              // in place because the folder refused a new file
    dev_t Device = 0;                 // the file system of the temporary file
};

TPendingSave::TPendingSave(const std::string& FileName, std::vector<uint8_t> Bytes) : F(std::make_unique<TState>()) {
    InstallSignalHandlers();
    F->FileName = FileName;
    F->Target = ResolveTarget(FileName);
    auto Keep = [&] { F->Bytes = std::move(Bytes); };
    if (IsSpecialFile(FileName)) {
        Keep();
        return;
    }
    if (FileName.empty()) RaiseWriteError(FileName, ENOENT);

    struct stat Old {};
    F->Exists = lstat(F->Target.c_str(), &Old) == 0;
    if (F->Exists && S_ISDIR(Old.st_mode)) RaiseWriteError(FileName, EISDIR);
    const bool Replaces = F->Exists && S_ISREG(Old.st_mode);
    auto Temp = std::make_unique<TTempFile>(F->Target, Replaces ? (Old.st_mode & 0777) : 0666);
    if (!Temp->Stream()) {
        const int Error = errno;
        if (Replaces && (Error == EACCES || Error == EPERM || Error == EROFS)) {
            F->FolderError = Error;
            Keep();
            return;
        }
        RaiseWriteError(FileName, Error);
    }
    std::FILE* Stream = Temp->Stream();
    errno = 0;
    if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), Stream);
    if (std::ferror(Stream)) RaiseWriteError(FileName, errno);
    if (std::fflush(Stream) != 0) RaiseWriteError(FileName, errno);
    const int Fd = fileno(Stream);
    if (Replaces && fchmod(Fd, Old.st_mode & 07777) != 0) RaiseWriteError(FileName, errno);
    struct stat Info {};
    if (fstat(Fd, &Info) != 0) RaiseWriteError(FileName, errno);
    F->Device = Info.st_dev;
    F->Temp = std::move(Temp);
}

TPendingSave::~TPendingSave() = default;

void TPendingSave::Commit() {
    const auto Write = [this](std::FILE* Stream) {
        if (!F->Bytes.empty()) std::fwrite(F->Bytes.data(), 1, F->Bytes.size(), Stream);
    };
    if (!F->Temp) {
        if (F->FolderError != 0) return WriteOverInPlace(F->Target, F->FileName, Write, F->FolderError);
        return WriteInPlace(F->FileName, Write);
    }
    const int Error = F->Temp->Commit(F->Target, F->Exists);
    F->Temp.reset();
    if (Error != 0) RaiseWriteError(F->FileName, Error);
}

void SyncPendingSaves(std::span<TPendingSave* const> Saves) {
    std::vector<dev_t> Synced;
    for (TPendingSave* Save : Saves) {
        const TPendingSave::TState& S = *Save->F;
        if (!S.Temp || std::find(Synced.begin(), Synced.end(), S.Device) != Synced.end()) continue;
        Synced.push_back(S.Device);
        // syncfs reports a write-back error of the file system since the
        // descriptor was opened, which covers every file written since.
        if (syncfs(fileno(S.Temp->Stream())) != 0) RaiseWriteError(S.FileName, errno);
    }
}

void SyncCommittedSaves(const std::vector<std::string>& FileNames) {
    std::vector<dev_t> Synced;
    for (const std::string& Name : FileNames) {
        std::string Target;
        try {
            Target = ResolveTarget(Name);
        } catch (const EFileError&) {
            continue;  // it was in place a moment ago; nothing to sync if its path is gone
        }
        const int Fd = open(DirectoryOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0) continue;
        struct stat Info {};
        if (fstat(Fd, &Info) == 0 && std::find(Synced.begin(), Synced.end(), Info.st_dev) == Synced.end()) {
            Synced.push_back(Info.st_dev);
            syncfs(Fd);
        }
        close(Fd);
    }
}

void WriteFileAtomically(const std::string& FileName, std::span<const uint8_t> Bytes) {
    WriteFileAtomically(FileName, [&](std::FILE* Stream) {
        if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), Stream);
    });
}

}  // namespace kalvero
