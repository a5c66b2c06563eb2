// Comma-separated tables as RFC 4180 writes them: records end in CR LF (a
// lone LF is taken too), fields are separated by commas, and a field in double
// quotes may hold commas, line breaks and doubled quotes ("" for one "). A
// last record without its line end counts; a UTF-8 byte order mark at the
// start is skipped. Fields are bytes as they stand (UTF-8 for our tables).
#pragma once

#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace kalvero {

// A table that breaks the format; the message names the line (from 1) where
// the record starts and what is wrong: "line 3: a quote inside a field that
// does not start with one".
class ECsvError : public Exception {
public:
    using Exception::Exception;
};

using TCsvRecord = std::vector<std::string>;

// Every record of Text, the header included. An empty line (outside quotes)
// is no record: a table of one column writes an empty field as "". Raises ECsvError for a quote inside a field that does not
// start with one, anything but a comma or a line end after a closing quote,
// and a quote that is never closed.
std::vector<TCsvRecord> ParseCsv(const std::string& Text);

}  // namespace kalvero
