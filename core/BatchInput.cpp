/*
 * Serves a batch's input as a stream of bytes and cuts such a stream into lines. A named file is
 * read on demand, while standard input is taken whole in the constructor and then served from
 * memory. The line reader pulls blocks through its callback into one buffer, and the lines it
 * hands out are views into that buffer. It remembers the end of the input, so another pass needs
 * both Rewind and a new line reader.
 */
#include "core/BatchInput.h"

#include <algorithm>
#include <cstring>

#include "core/RenderJob.h"

namespace kalvero {

namespace {

std::string Size(size_t Bytes) {
    return Bytes % (size_t(1) << 20) == 0 ? std::to_string(Bytes >> 20) + " MiB" : std::to_string(Bytes) + " bytes";
}

}  // namespace

TBatchInput::TBatchInput(const std::string& FileName, const char* What)
    : FName(FileName == "-" ? "standard input" : FileName), FWhat(What) {
    if (FileName == "-") {
        FBytes = ReadInputFile(FileName, What);
        return;
    }
    auto File = std::make_unique<TFileReader>();
    if (const TReadResult Opened = File->Open(FileName); !Opened)
        throw EFileError("Cannot open " + FWhat + " " + FileName + ": " + Opened.Reason, Opened.Errno);
    FFile = std::move(File);
}

TBatchInput::~TBatchInput() = default;

size_t TBatchInput::Read(char* Buffer, size_t Size) {
    if (!FFile) {
        // FAt never passes the end, so the subtraction cannot wrap; at the end Count is 0, which
        // Fill takes as the end.
        const size_t Count = std::min(Size, FBytes.size() - FAt);
        std::memcpy(Buffer, FBytes.data() + FAt, Count);
        FAt += Count;
        return Count;
    }
    size_t Count = 0;
    if (const TReadResult Read = FFile->Read(Buffer, Size, Count); !Read)
        throw EFileError("Cannot read the " + FWhat + " " + FName + ": " + Read.Reason, Read.Errno);
    return Count;
}

void TBatchInput::Rewind() {
    FAt = 0;
    if (!FFile) return;
    if (const TReadResult Back = FFile->Rewind(); !Back)
        throw EFileError("Cannot read the " + FWhat + " " + FName + ": " + Back.Reason, Back.Errno);
}

TLineReader::TLineReader(TReadBlock Read, size_t MaxLineBytes) : FRead(std::move(Read)), FMax(MaxLineBytes) {}

bool TLineReader::Fill() {
    if (FEnd) return false;
    // What was given goes once it is the larger part.
    if (FAt > 0 && FAt >= FBuffer.size() - FAt) {
        // Moves no more bytes than it drops, which keeps the copying in proportion to the input.
        FBuffer.erase(0, FAt);
        FAt = 0;
    }
    // At least as much again as the line so far, so that a long line is
    // searched a bounded number of times over, but no more than it takes to
    // find a line too long.
    const size_t Line = FBuffer.size() - FAt;
    // With a limit of 10 and 4 bytes waiting this is 7: the buffer can then hold 11, enough to
    // prove the line too long.
    const size_t Beyond = FMax - std::min(FMax, Line) + 1;
    const size_t Want = std::max<size_t>(std::min(std::max(Line, size_t(256) << 10), Beyond), 1);
    const size_t Have = FBuffer.size();
    FBuffer.resize(Have + Want);
    size_t Got = 0;
    try {
        Got = FRead(FBuffer.data() + Have, Want);
    } catch (...) {
        // Otherwise the zero bytes added by resize would pass for input.
        FBuffer.resize(Have);
        throw;
    }
    FBuffer.resize(Have + Got);
    if (Got == 0) FEnd = true;
    return Got > 0;
}

bool TLineReader::Next(std::string_view& Line) {
    if (!FStarted) {
        // A read may give fewer than three bytes, so this goes on until three are there or the
        // input ends.
        while (FBuffer.size() < 3 && Fill()) {
        }
        if (std::string_view(FBuffer).starts_with("\xEF\xBB\xBF")) FAt = 3;
        FStarted = true;
    }
    size_t Searched = FAt;
    for (;;) {
        const char* Start = FBuffer.data() + Searched;
        const void* Found = std::memchr(Start, '\n', FBuffer.size() - Searched);
        size_t End = Found ? size_t(static_cast<const char*>(Found) - FBuffer.data()) : FBuffer.size();
        if (!Found && !FEnd) {
            // Kept relative to FAt, since Fill may drop the front of the buffer and move FAt.
            const size_t From = FBuffer.size() - FAt;  // searched already
            if (FBuffer.size() - FAt > FMax)
                throw EInputError("line " + std::to_string(FNumber + 1) + " is longer than " + Size(FMax));
            Fill();
            Searched = FAt + From;
            continue;
        }
        if (!Found && FAt >= FBuffer.size()) return false;
        size_t Length = End - FAt;
        if (Length > FMax) throw EInputError("line " + std::to_string(FNumber + 1) + " is longer than " + Size(FMax));
        // The limit was checked before this, so a CR counts towards it.
        if (Length > 0 && FBuffer[End - 1] == '\r') --Length;
        Line = std::string_view(FBuffer).substr(FAt, Length);
        FAt = Found ? End + 1 : End;
        ++FNumber;
        return true;
    }
}

}  // namespace kalvero
