// Comma-separated tables as RFC 4180 writes them, and as spreadsheet programs
// export them: records end in CR LF, LF or a lone CR (old Mac exports),
// fields are separated by a comma (or a semicolon, or a tab: see
// DetectCsvDelimiter), and a field in double quotes may hold separators, line
// breaks and doubled quotes ("" for one "). A last record without its line
// end counts; a UTF-8 byte order mark at the start is skipped. Fields are
// bytes as they stand (UTF-8 for our tables).
#pragma once

#include <string>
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

// Every record of Text, the header included, its fields separated by
// Delimiter. An empty line (outside quotes) is no record: a table of one
// column writes an empty field as "". Raises ECsvError for a quote inside a
// field that does not start with one, anything but a delimiter or a line end
// after a closing quote, and a quote that is never closed.
std::vector<TCsvRecord> ParseCsv(const std::string& Text, char Delimiter = ',');

// The delimiter of a table, from its header line (the first that is not
// empty): of comma, semicolon and tab, the one found there most often outside
// quotes (on a tie, in that order); a comma when there is none of them.
char DetectCsvDelimiter(const std::string& Text);

}  // namespace kalvero
