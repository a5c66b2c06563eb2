// Comma-separated tables as RFC 4180 writes them, and as spreadsheet programs
// export them: records end in CR LF, LF or a lone CR (old Mac exports),
// fields are separated by a comma (or a semicolon, or a tab: see
// DetectCsvDelimiter), and a field in double quotes may hold separators, line
// breaks and doubled quotes ("" for one "). A last record without its line
// end counts; a UTF-8 byte order mark at the start is skipped. Fields are
// bytes as they stand (UTF-8 for our tables).
//
// A table is read record by record as its bytes come (TCsvReader), so that a
// batch of millions of rows holds one record at a time; ParseCsv reads a
// table held whole with the same reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Exceptions.h"

namespace kalvero {

// A table that breaks the format; the message names the line (from 1) where
// the record starts and what is wrong: "line 3: a quote inside a field that
// does not start with one".
class ECsvError : public Exception {
public:
    using Exception::Exception;
};

using TCsvRecord = std::vector<std::string>;

// Where bytes come from, a block at a time: fills up to Size bytes of Buffer
// and says how many; 0 at the end. May throw (the reader lets it through).
using TReadBlock = std::function<size_t(char* Buffer, size_t Size)>;

// The records of a table as Read gives its bytes.
class TCsvReader {
public:
    // Delimiter 0: the one DetectCsvDelimiter finds in the header line.
    // MaxRecordBytes: a record that takes more is refused (ECsvError), so
    // that a table without line ends is not gathered whole.
    explicit TCsvReader(TReadBlock Read, char Delimiter = 0, size_t MaxRecordBytes = SIZE_MAX);

    char Delimiter() const { return FDelimiter; }
    // The next record into Record; false at the end of the table. An empty
    // line (outside quotes) is no record: a table of one column writes an
    // empty field as "". Raises ECsvError for a quote inside a field that does
    // not start with one, anything but a delimiter or a line end after a
    // closing quote, and a quote that is never closed.
    bool Next(TCsvRecord& Record);

private:
    enum class TStep { tsRecord, tsMore, tsEnd };
    TStep Parse(TCsvRecord& Record, size_t& Fields, size_t& Used);
    bool Fill(size_t AtLeast);
    [[noreturn]] void Fail(size_t RecordStart, const std::string& What) const;

    TReadBlock FRead;
    std::string FBuffer;
    size_t FAt = 0;           // the first byte not yet taken
    bool FEnd = false;        // Read has said there is no more
    size_t FLine = 1;         // the line that FAt is on
    size_t FRecordStart = 0;  // where the record that Parse last began starts, from FAt
    char FDelimiter = ',';
    size_t FMaxRecord;
};

// Every record of Text, the header included, its fields separated by
// Delimiter; TCsvReader::Next says what is no record and what is refused.
std::vector<TCsvRecord> ParseCsv(const std::string& Text, char Delimiter = ',');

// The delimiter of a table, from its header line (the first that is not
// empty): of comma, semicolon and tab, the one found there most often outside
// quotes (on a tie, in that order); a comma when there is none of them.
char DetectCsvDelimiter(std::string_view Text);

}  // namespace kalvero
