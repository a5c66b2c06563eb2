#include "core/Csv.h"

#include <algorithm>
#include <cstring>

namespace kalvero {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutByteOrderMark(std::string_view Text) {
    if (Text.starts_with(ByteOrderMark)) Text.remove_prefix(ByteOrderMark.size());
    return Text;
}

// The length of the line end at At (CR LF, LF or CR), 0 when there is none.
size_t LineEndAt(std::string_view Text, size_t At) {
    if (At >= Text.size()) return 0;
    if (Text[At] == '\n') return 1;
    if (Text[At] != '\r') return 0;
    return At + 1 < Text.size() && Text[At + 1] == '\n' ? 2 : 1;
}

// Line ends as an editor counts them: CR LF, LF and a lone CR end one each.
size_t LineEnds(std::string_view Text) {
    size_t Count = 0;
    for (size_t I = 0; I < Text.size();) {
        const size_t End = LineEndAt(Text, I);
        Count += End != 0;
        I += std::max<size_t>(End, 1);
    }
    return Count;
}

std::string DelimiterName(char Delimiter) {
    switch (Delimiter) {
        case ',': return "comma";
        case ';': return "semicolon";
        case '\t': return "tab";
        default: return std::string("\"") + Delimiter + "\"";
    }
}

// Where the header line of Text ends outside quotes, npos when Text holds no
// end of it yet.
size_t HeaderLineEnd(std::string_view Input) {
    const std::string_view Text = WithoutByteOrderMark(Input);
    size_t At = 0;
    while (const size_t End = LineEndAt(Text, At)) At += End;
    bool Quoted = false;
    for (; At < Text.size(); ++At) {
        if (Text[At] == '"') {
            Quoted = !Quoted;  // a doubled quote turns twice
        } else if (!Quoted && (Text[At] == '\n' || Text[At] == '\r')) {
            return At;
        }
    }
    return std::string_view::npos;
}

std::string Bytes(size_t N) {
    return N % (size_t(1) << 20) == 0 ? std::to_string(N >> 20) + " MiB" : std::to_string(N) + " bytes";
}

}  // namespace

TCsvReader::TCsvReader(TReadBlock Read, char Delimiter, size_t MaxRecordBytes)
    : FRead(std::move(Read)), FMaxRecord(MaxRecordBytes) {
    // The mark and, when the delimiter is to be found, the whole header line.
    while (!FEnd && FBuffer.size() < ByteOrderMark.size()) Fill(ByteOrderMark.size());
    if (!Delimiter) {
        while (!FEnd && HeaderLineEnd(FBuffer) == std::string_view::npos) {
            if (FBuffer.size() > FMaxRecord) Fail(0, "a record longer than " + Bytes(FMaxRecord));
            Fill(FBuffer.size());
        }
        Delimiter = DetectCsvDelimiter(FBuffer);
    }
    FDelimiter = Delimiter;
    if (std::string_view(FBuffer).starts_with(ByteOrderMark)) FAt = ByteOrderMark.size();
}

bool TCsvReader::Fill(size_t AtLeast) {
    if (FEnd) return false;
    AtLeast = std::max<size_t>(AtLeast, 1);
    // What was taken goes once it is the larger part, so that each byte is
    // moved a bounded number of times.
    if (FAt > 0 && FAt >= FBuffer.size() - FAt) {
        FBuffer.erase(0, FAt);
        FAt = 0;
    }
    const size_t Want = std::max<size_t>(AtLeast, size_t(64) << 10);
    const size_t Have = FBuffer.size();
    FBuffer.resize(Have + Want);
    size_t Got = 0;
    try {
        // A source may give less than asked (a pipe): what was asked for at
        // least, or all there is.
        while (Got < AtLeast) {
            const size_t Count = FRead(FBuffer.data() + Have + Got, Want - Got);
            if (Count == 0) {
                FEnd = true;
                break;
            }
            Got += Count;
        }
    } catch (...) {
        FBuffer.resize(Have);
        throw;
    }
    FBuffer.resize(Have + Got);
    return Got > 0;
}

void TCsvReader::Fail(size_t RecordStart, const std::string& What) const {
    const size_t Line = FLine + LineEnds(std::string_view(FBuffer).substr(FAt, RecordStart));
    throw ECsvError("line " + std::to_string(Line) + ": " + What);
}

// One record from FAt, its fields put into Record's first Fields entries, and
// the bytes it took (empty lines before it included); tsMore when the bytes
// read so far end before the record does.
TCsvReader::TStep TCsvReader::Parse(TCsvRecord& Record, size_t& Fields, size_t& Used) {
    const std::string_view Text = std::string_view(FBuffer).substr(FAt);
    const bool End = FEnd;
    const char Delimiter = FDelimiter;
    size_t At = 0;
    Fields = 0;
    // A CR that ends the bytes read may be the first half of a CR LF.
    auto LineEnd = [&](size_t I, bool& More) {
        More = !End && I + 1 == Text.size() && Text[I] == '\r';
        return LineEndAt(Text, I);
    };
    bool More = false;
    // An empty line is no record; a field empty on purpose is written "".
    for (;;) {
        const size_t Length = LineEnd(At, More);
        if (More) return TStep::tsMore;
        if (!Length) break;
        At += Length;
    }
    if (At >= Text.size()) {
        if (!End) return TStep::tsMore;
        Used = At;
        return TStep::tsEnd;
    }
    const size_t RecordStart = FRecordStart = At;
    const char Stops[] = {Delimiter, '\n', '\r'};
    for (;;) {
        if (Fields == Record.size()) Record.emplace_back();
        std::string& Field = Record[Fields];
        Field.clear();
        if (At < Text.size() && Text[At] == '"') {
            // A quoted field runs to the quote that is not doubled.
            for (++At;; ++At) {
                if (At >= Text.size()) {
                    if (!End) return TStep::tsMore;
                    Fail(RecordStart, "a quoted field is never closed");
                }
                const size_t Quote = Text.find('"', At);
                if (Quote == std::string_view::npos) {
                    if (!End) return TStep::tsMore;
                    Fail(RecordStart, "a quoted field is never closed");
                }
                Field.append(Text.substr(At, Quote - At));
                At = Quote;
                if (At + 1 >= Text.size() && !End) return TStep::tsMore;
                if (At + 1 < Text.size() && Text[At + 1] == '"') {
                    Field += '"';
                    ++At;
                } else {
                    ++At;
                    break;
                }
            }
            if (At >= Text.size() && !End) return TStep::tsMore;
            if (At < Text.size() && Text[At] != Delimiter && LineEndAt(Text, At) == 0)
                Fail(RecordStart, "a closing quote is followed by something other than a " + DelimiterName(Delimiter) +
                                      " or a line end");
        } else {
            const size_t Stop = Text.find_first_of(std::string_view(Stops, 3), At);
            if (Stop == std::string_view::npos && !End) return TStep::tsMore;
            const size_t Until = Stop == std::string_view::npos ? Text.size() : Stop;
            const std::string_view Cell = Text.substr(At, Until - At);
            if (Cell.find('"') != std::string_view::npos)
                Fail(RecordStart, "a quote inside a field that does not start with one");
            Field.assign(Cell);
            At = Until;
        }
        ++Fields;
        if (At < Text.size() && Text[At] == Delimiter) {
            ++At;
            continue;
        }
        const size_t Length = LineEnd(At, More);
        if (More) return TStep::tsMore;
        At += Length;
        break;
    }
    Used = At;
    return TStep::tsRecord;
}

bool TCsvReader::Next(TCsvRecord& Record) {
    for (;;) {
        size_t Fields = 0, Used = 0;
        const TStep Step = Parse(Record, Fields, Used);
        if (Step == TStep::tsMore) {
            if (FBuffer.size() - FAt > FMaxRecord && FBuffer.size() - FAt - FRecordStart > FMaxRecord)
                Fail(FRecordStart, "a record longer than " + Bytes(FMaxRecord));
            // At least as much again as the record has taken, so that a long
            // record is parsed a bounded number of times over.
            Fill(FBuffer.size() - FAt);
            continue;
        }
        if (Step == TStep::tsRecord && Used - FRecordStart > FMaxRecord)
            Fail(FRecordStart, "a record longer than " + Bytes(FMaxRecord));
        FLine += LineEnds(std::string_view(FBuffer).substr(FAt, Used));
        FAt += Used;
        if (Step == TStep::tsEnd) return false;
        Record.resize(Fields);
        return true;
    }
}

std::vector<TCsvRecord> ParseCsv(const std::string& Input, char Delimiter) {
    size_t At = 0;
    TCsvReader Reader(
        [&](char* Buffer, size_t Size) {
            const size_t Count = std::min(Size, Input.size() - At);
            std::memcpy(Buffer, Input.data() + At, Count);
            At += Count;
            return Count;
        },
        Delimiter);
    std::vector<TCsvRecord> Records;
    for (TCsvRecord Record; Reader.Next(Record);) Records.push_back(Record);
    return Records;
}

char DetectCsvDelimiter(std::string_view Input) {
    const std::string_view Text = WithoutByteOrderMark(Input);
    size_t At = 0;
    while (const size_t End = LineEndAt(Text, At)) At += End;
    constexpr char Candidates[] = {',', ';', '\t'};
    size_t Count[3] = {};
    bool Quoted = false;
    for (; At < Text.size(); ++At) {
        const char C = Text[At];
        if (C == '"') {
            Quoted = !Quoted;  // a doubled quote turns twice
        } else if (!Quoted && (C == '\n' || C == '\r')) {
            break;
        } else if (!Quoted) {
            for (size_t I = 0; I < 3; ++I) Count[I] += C == Candidates[I];
        }
    }
    const size_t Best = size_t(std::max_element(Count, Count + 3) - Count);
    return Count[Best] ? Candidates[Best] : ',';
}

}  // namespace kalvero
