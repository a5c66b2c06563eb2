// The query of a request URL, taken apart: "text=Sale&size=60&shadow" gives
// the parameters {text, Sale}, {size, 60}, {shadow, ""} in order. Names and
// values are percent-decoded, a '+' standing for a blank as HTML forms send
// it; a name is folded to lower case, since the options are. The bytes are
// taken as they come (UTF-8 for a text): decoding never fails on them, only
// on a '%' that is not followed by two hexadecimal digits.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvero::serve {

struct TQueryParam {
    std::string Name;
    std::string Value;
    friend bool operator==(const TQueryParam&, const TQueryParam&) = default;
};

// A query that cannot be decoded; the message says where.
class EQueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every parameter of Query (the part after '?', without it), in order; empty
// pieces ("a=1&&b=2", a trailing '&') are passed over. Raises EQueryError.
std::vector<TQueryParam> ParseQuery(std::string_view Query);

// Text with its %XX escapes decoded, and with PlusIsBlank each '+' a blank.
// Raises EQueryError for a bad escape.
std::string PercentDecode(std::string_view Text, bool PlusIsBlank);

// Text escaped for a query value: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(std::string_view Text);

}  // namespace kalvero::serve
