#include "platform/io/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kalvero {

namespace {

// Closes the descriptor it holds.
struct TDescriptor {
    int Fd = -1;
    TDescriptor() = default;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() {
        if (Fd >= 0) ::close(Fd);
    }
};

TReadResult SystemFault(TReadFault Fault, int Error) { return {Fault, Error, std::strerror(Error)}; }

TReadResult TooLarge(uint64_t Limit) {
    constexpr uint64_t MiB = uint64_t(1) << 20, KiB = uint64_t(1) << 10;
    const std::string Size = Limit % MiB == 0   ? std::to_string(Limit / MiB) + " MiB"
                             : Limit % KiB == 0 ? std::to_string(Limit / KiB) + " KiB"
                                                : std::to_string(Limit) + " bytes";
    return {TReadFault::rfTooLarge, 0, "the file is larger than " + Size};
}

TReadResult NotRegular(mode_t Mode) {
    if (S_ISDIR(Mode)) return {TReadFault::rfFolder, 0, "is a folder"};
    return {TReadFault::rfNotRegular, 0, "not a regular file"};
}

// Opens FileName as a regular file of at most Limit bytes, for blocking reads.
TReadResult OpenRegular(const std::string& FileName, uint64_t Limit, TDescriptor& File, uint64_t& Size) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, and some
    // devices act on a blocking open. O_NOCTTY: a terminal never becomes ours.
    do {
        File.Fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (File.Fd < 0 && errno == EINTR);
    if (File.Fd < 0) {
        const int Error = errno;
        // A socket refuses open() with ENXIO; say what it is instead.
        struct stat Info {};
        if (Error == ENXIO && ::stat(FileName.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode))
            return NotRegular(Info.st_mode);
        return SystemFault(TReadFault::rfOpen, Error);
    }
    struct stat Info {};
    if (::fstat(File.Fd, &Info) != 0) return SystemFault(TReadFault::rfOpen, errno);
    if (!S_ISREG(Info.st_mode)) return NotRegular(Info.st_mode);
    Size = Info.st_size > 0 ? uint64_t(Info.st_size) : 0;
    if (Size > Limit) return TooLarge(Limit);
    const int Flags = ::fcntl(File.Fd, F_GETFL);
    if (Flags < 0 || ::fcntl(File.Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) return SystemFault(TReadFault::rfOpen, errno);
    return {};
}

template <class TBuffer>
TReadResult ReadInto(const std::string& FileName, uint64_t Limit, TBuffer& Bytes) {
    Bytes.clear();
    TDescriptor File;
    uint64_t Size = 0;
    if (TReadResult Opened = OpenRegular(FileName, Limit, File, Size); !Opened) return Opened;
    // The buffer never holds more than Limit + 1 bytes: one byte beyond the
    // limit is enough to refuse. Sized to the file plus one byte, it shows in
    // the first read whether the file grew; files that report no size (those
    // of /proc) grow it as they go.
    const uint64_t Cap = Limit == NoReadLimit ? Limit : Limit + 1;
    uint64_t Have = 0;
    Bytes.resize(size_t(std::min(std::max<uint64_t>(Size + 1, 4096), Cap)));
    for (;;) {
        if (Have == Bytes.size()) {
            if (Have > Limit) {
                Bytes.clear();
                return TooLarge(Limit);
            }
            Bytes.resize(size_t(std::min(std::max<uint64_t>(Have * 2, Have + 4096), Cap)));
        }
        const ssize_t Count = ::read(File.Fd, reinterpret_cast<char*>(Bytes.data()) + Have, Bytes.size() - Have);
        if (Count < 0) {
            if (errno == EINTR) continue;
            const int Error = errno;
            Bytes.clear();
            return SystemFault(TReadFault::rfRead, Error);
        }
        if (Count == 0) break;
        Have += uint64_t(Count);
    }
    if (Have > Limit) {
        Bytes.clear();
        return TooLarge(Limit);
    }
    Bytes.resize(size_t(Have));
    return {};
}

}  // namespace

TReadResult CheckRegularFile(const std::string& FileName, uint64_t Limit) {
    TDescriptor File;
    uint64_t Size = 0;
    return OpenRegular(FileName, Limit, File, Size);
}

TReadResult ReadRegularFile(const std::string& FileName, uint64_t Limit, std::string& Bytes) {
    return ReadInto(FileName, Limit, Bytes);
}

TReadResult ReadRegularFile(const std::string& FileName, uint64_t Limit, std::vector<uint8_t>& Bytes) {
    return ReadInto(FileName, Limit, Bytes);
}

TFileReader::~TFileReader() {
    if (FFd >= 0) ::close(FFd);
}

TReadResult TFileReader::Open(const std::string& FileName) {
    TDescriptor File;
    uint64_t Size = 0;
    if (TReadResult Opened = OpenRegular(FileName, NoReadLimit, File, Size); !Opened) return Opened;
    if (FFd >= 0) ::close(FFd);
    FFd = File.Fd;
    File.Fd = -1;
    return {};
}

TReadResult TFileReader::Read(char* Buffer, size_t Size, size_t& Count) {
    for (;;) {
        const ssize_t Got = ::read(FFd, Buffer, Size);
        if (Got >= 0) {
            Count = size_t(Got);
            return {};
        }
        if (errno != EINTR) return SystemFault(TReadFault::rfRead, errno);
    }
}

TReadResult TFileReader::Rewind() {
    if (::lseek(FFd, 0, SEEK_SET) != 0) return SystemFault(TReadFault::rfRead, errno);
    return {};
}

}  // namespace kalvero
