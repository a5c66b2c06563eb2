// JSON text for the service's answers: a string quoted and escaped.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kalvero::serve {

// Text as a JSON string: quotes, backslashes and control characters escaped;
// other bytes (UTF-8) as they are.
inline std::string JsonQuote(std::string_view Text) {
    std::string Out = "\"";
    for (const char C : Text) {
        switch (C) {
            case '"': Out += "\\\""; break;
            case '\\': Out += "\\\\"; break;
            case '\n': Out += "\\n"; break;
            case '\r': Out += "\\r"; break;
            case '\t': Out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(C) < 0x20) {
                    char Escape[8];
                    std::snprintf(Escape, sizeof Escape, "\\u%04x", static_cast<unsigned char>(C));
                    Out += Escape;
                } else {
                    Out += C;
                }
        }
    }
    return Out + "\"";
}

}  // namespace kalvero::serve
