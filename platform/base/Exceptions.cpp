/*
 * Builds message text: both Format overloads hand their strings to one substitution loop, while
 * ShortName separately cuts long names down.
 */
#include "platform/base/Exceptions.h"

namespace kalvero {

namespace {

std::string FormatArgs(const char* Pattern, const std::string* Args, int Count) {
    std::string Out;
    int Next = 0;
    for (const char* p = Pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // A %s beyond the last argument prints nothing. Inserted arguments are not scanned
            // again, so a % inside a file name stays as it is.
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

// Whether byte C continues a UTF-8 sequence (10xxxxxx).
bool Continues(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }

}  // namespace

std::string ShortName(const std::string& Name) {
    if (Name.size() <= MaxShownNameBytes) return Name;
    constexpr size_t Part = (MaxShownNameBytes - 3) / 2;  // "…" is three bytes
    // With the limit at 240, Part is 118. Head only moves back and Tail only forward, so the
    // result stays within 239 bytes.
    size_t Head = Part;
    while (Head > 0 && Continues(Name[Head])) --Head;
    size_t Tail = Name.size() - Part;
    while (Tail < Name.size() && Continues(Name[Tail])) ++Tail;
    return Name.substr(0, Head) + "\u2026" + Name.substr(Tail);
}

std::string Format(const char* Pattern, const std::string& A) { return FormatArgs(Pattern, &A, 1); }

std::string Format(const char* Pattern, const std::string& A, const std::string& B) {
    const std::string Args[2] = {A, B};
    return FormatArgs(Pattern, Args, 2);
}

}  // namespace kalvero
