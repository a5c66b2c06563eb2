// Reading whole files named from outside: documents, text files, pictures.
//
// A name may point at something that has no end or never answers: a FIFO
// whose open waits for a writer, a device such as /dev/zero, a folder. Files
// are therefore opened without waiting (O_NONBLOCK, cleared again before
// reading) and kept only when fstat says they are regular files. A whole file
// is read only up to a byte limit, checked against its size before anything
// is read and again while reading, since a file can grow under the reader.
// A name of "-" is a file called "-" here, never standard input.
//
// Nothing here throws: a failure comes back as a TReadResult whose Reason
// completes a caller's message ("Cannot open text file X: <Reason>").
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kalvero {

// Documents and text files larger than this are refused unread.
constexpr uint64_t MaxTextFileBytes = uint64_t(64) << 20;

constexpr uint64_t NoReadLimit = std::numeric_limits<uint64_t>::max();

enum class TReadFault : uint8_t {
    rfNone,
    rfOpen,        // the system refused to open or examine it (ENOENT, EACCES ...)
    rfFolder,      // a folder
    rfNotRegular,  // a FIFO, a device, a socket
    rfTooLarge,    // more bytes than the limit
    rfRead,        // the system failed while reading
};

struct TReadResult {
    TReadFault Fault = TReadFault::rfNone;
    int Errno = 0;       // the system's error number behind rfOpen and rfRead, else 0
    std::string Reason;  // empty when read: the system's text, "is a folder",
                         // "not a regular file", "the file is larger than 64 MiB"
    explicit operator bool() const { return Fault == TReadFault::rfNone; }
};

// Whether FileName opens as a regular file of at most Limit bytes; nothing is
// read.
TReadResult CheckRegularFile(const std::string& FileName, uint64_t Limit = NoReadLimit);

// The whole of the regular file FileName into Bytes, when it holds at most
// Limit bytes. Bytes is left empty on failure.
TReadResult ReadRegularFile(const std::string& FileName, uint64_t Limit, std::string& Bytes);
TReadResult ReadRegularFile(const std::string& FileName, uint64_t Limit, std::vector<uint8_t>& Bytes);

// A regular file opened with the same checks, read block by block: for
// inputs read as they go rather than held whole.
class TFileReader {
public:
    TFileReader() = default;
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    TReadResult Open(const std::string& FileName);
    // Up to Size bytes from where the last read ended into Buffer; Count is 0
    // at the end of the file.
    TReadResult Read(char* Buffer, size_t Size, size_t& Count);
    // Back to the first byte, for another pass over the file.
    TReadResult Rewind();

private:
    int FFd = -1;
};

}  // namespace kalvero
