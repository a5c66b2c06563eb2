// The input of a batch (a text file or a table), read as it goes, so that a
// run keeps no more of it than the rows it draws: a file of any size is read
// block by block, once to count its lines and keep this run's share, and
// again where the file names of every line are to be checked. Standard input
// cannot be read twice; it is held whole instead, within MaxTextFileBytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/Csv.h"
#include "platform/base/Exceptions.h"
#include "platform/io/FileRead.h"

namespace kalvero {

// What one line or record of a batch's input may take at most. The file may
// be as large as it likes; a row is held whole while it is read.
constexpr size_t MaxInputRowBytes = size_t(MaxTextFileBytes);

// An input whose bytes break what a batch takes (a line longer than
// MaxInputRowBytes); the message names the line: "line 4 is longer than 64 MiB".
class EInputError : public Exception {
public:
    using Exception::Exception;
};

class TBatchInput {
public:
    // Opens FileName ("-": standard input, read to its end now) for What
    // ("text file", "table"). Raises EFileError as ReadInputFile does: "Cannot
    // open text file X: reason", for what is not a regular file or cannot be
    // read.
    TBatchInput(const std::string& FileName, const char* What);
    ~TBatchInput();
    TBatchInput(const TBatchInput&) = delete;
    TBatchInput& operator=(const TBatchInput&) = delete;

    // "standard input" or the file's name, for messages.
    const std::string& Name() const { return FName; }
    bool IsStandardInput() const { return FFile == nullptr; }
    // Reads on from where the last read ended; raises EFileError ("Cannot
    // read the text file X: reason") when the system fails.
    size_t Read(char* Buffer, size_t Size);
    TReadBlock Reader() {
        return [this](char* Buffer, size_t Size) { return Read(Buffer, Size); };
    }
    // Back to the first byte, for another pass.
    void Rewind();

private:
    std::string FName;
    std::string FWhat;
    std::unique_ptr<TFileReader> FFile;  // null: standard input, held in FBytes
    std::string FBytes;
    size_t FAt = 0;
};

// The lines of a UTF-8 text as Read gives it: without their line ends (LF,
// or CR LF) or a byte order mark at the start; a last line without its end
// counts, an empty text has none.
class TLineReader {
public:
    explicit TLineReader(TReadBlock Read, size_t MaxLineBytes = MaxInputRowBytes);

    // The next line, valid until the next call; false after the last. Raises
    // EInputError for a line longer than MaxLineBytes.
    bool Next(std::string_view& Line);

private:
    bool Fill();

    TReadBlock FRead;
    size_t FMax;
    std::string FBuffer;
    size_t FAt = 0;
    bool FEnd = false;
    bool FStarted = false;
    size_t FNumber = 0;  // lines given so far
};

}  // namespace kalvero
