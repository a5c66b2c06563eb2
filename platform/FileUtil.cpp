#include "platform/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"

namespace kalvero {

namespace {

[[noreturn]] void RaiseWriteError(const std::string& FileName, int Error) {
    std::string Reason = Error != 0 ? std::strerror(Error) : "write error";
    throw EFileError(Format("Unable to write to %s", FileName) + ": " + Reason, Error);
}

// The file that a save really replaces: the end of a chain of symbolic links,
// or the name itself when it is no link (or does not exist yet).
std::string ResolveTarget(const std::string& FileName) {
    struct stat Info {};
    if (lstat(FileName.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) return FileName;
    std::unique_ptr<char, decltype(&std::free)> Real(realpath(FileName.c_str(), nullptr), &std::free);
    // A dangling link: replacing the link itself is the best we can do.
    return Real ? std::string(Real.get()) : FileName;
}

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

mode_t NewFileMode(const std::string& Target) {
    struct stat Info {};
    if (stat(Target.c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) return Info.st_mode & 07777;
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

// Owns the temporary file until it is committed: closes the stream and removes
// the file on every path that does not reach the rename.
class TTempFile {
public:
    explicit TTempFile(const std::string& Target) {
        // Hidden, beside the target, and short enough for any file system.
        std::string Base = BaseNameOf(Target).substr(0, 200);
        std::string Pattern = DirectoryOf(Target) + "/." + Base + ".XXXXXX";
        std::vector<char> Name(Pattern.begin(), Pattern.end());
        Name.push_back('\0');
        const int Fd = mkstemp(Name.data());
        if (Fd < 0) return;
        FName.assign(Name.data());
        FStream = fdopen(Fd, "wb");
        if (!FStream) {
            const int Error = errno;
            close(Fd);
            unlink(FName.c_str());
            FName.clear();
            errno = Error;
        }
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile() {
        if (FStream) std::fclose(FStream);
        if (!FName.empty()) unlink(FName.c_str());
    }

    std::FILE* Stream() const { return FStream; }
    const std::string& Name() const { return FName; }

    // Closes the stream; 0 or the error number of a failed close.
    int Close() {
        std::FILE* Stream = FStream;
        FStream = nullptr;
        return std::fclose(Stream) == 0 ? 0 : errno;
    }
    // The file now lives on under another name.
    void Release() { FName.clear(); }

private:
    std::string FName;
    std::FILE* FStream = nullptr;
};

void SyncDirectory(const std::string& Directory) {
    // Makes the rename itself durable; a file system that refuses is no failure.
    const int Fd = open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) return;
    fsync(Fd);
    close(Fd);
}

// A device or a pipe: it has no old contents to keep, and a rename over it
// would put a plain file in its place.
bool IsSpecialFile(const std::string& FileName) {
    struct stat Info {};
    return stat(FileName.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
}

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
    struct TCloser {
        std::FILE*& Stream;
        ~TCloser() {
            if (Stream) std::fclose(Stream);
        }
    } Closer{Stream};

    errno = 0;
    Write(Stream);
    if (std::ferror(Stream)) RaiseWriteError(FileName, errno);
    if (std::fflush(Stream) != 0) RaiseWriteError(FileName, errno);
    std::FILE* Done = Stream;
    Stream = nullptr;
    if (std::fclose(Done) != 0) RaiseWriteError(FileName, errno);
}

}  // namespace

void WriteFileAtomically(const std::string& FileName, const std::function<void(std::FILE*)>& Write) {
    if (IsSpecialFile(FileName)) return WriteInPlace(FileName, Write);
    const std::string Target = ResolveTarget(FileName);
    TTempFile Temp(Target);
    if (!Temp.Stream()) RaiseWriteError(FileName, errno);

    errno = 0;
    Write(Temp.Stream());

    if (std::ferror(Temp.Stream())) RaiseWriteError(FileName, errno);
    if (std::fflush(Temp.Stream()) != 0) RaiseWriteError(FileName, errno);
    const int Fd = fileno(Temp.Stream());
    if (fchmod(Fd, NewFileMode(Target)) != 0) RaiseWriteError(FileName, errno);
    if (fsync(Fd) != 0) RaiseWriteError(FileName, errno);
    if (const int Error = Temp.Close(); Error != 0) RaiseWriteError(FileName, Error);
    if (std::rename(Temp.Name().c_str(), Target.c_str()) != 0) RaiseWriteError(FileName, errno);
    Temp.Release();
    SyncDirectory(DirectoryOf(Target));
}

void WriteFileAtomically(const std::string& FileName, std::span<const uint8_t> Bytes) {
    WriteFileAtomically(FileName, [&](std::FILE* Stream) {
        if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), Stream);
    });
}

}  // namespace kalvero
