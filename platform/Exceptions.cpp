/*
 * Fills the %s marks of a message pattern, left to right, with one or two strings through one
 * shared scanner.
 */
#include "platform/Exceptions.h"

namespace kalvero {

namespace {

std::string FormatArgs(const char* Pattern, const std::string* Args, int Count) {
    std::string Out;
    int Next = 0;
    for (const char* p = Pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // Inserted text is not scanned again, so a %s inside a file name survives; marks
            // beyond Count yield nothing.
            if (Next < Count) Out += Args[Next++];
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            Out += '%';
            ++p;
        } else {
            Out += *p;
        }
    }
    return Out;
}

}  // namespace

std::string Format(const char* Pattern, const std::string& A) { return FormatArgs(Pattern, &A, 1); }

std::string Format(const char* Pattern, const std::string& A, const std::string& B) {
    const std::string Args[2] = {A, B};
    return FormatArgs(Pattern, Args, 2);
}

}  // namespace kalvero
