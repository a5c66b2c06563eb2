// The platform's exceptions: every failure a user can cause (a missing file, a
// damaged picture, a refused assignment) is raised as one of these, with a
// message a person can read. The window catches Exception, shows its text and
// goes on; invariants use assert instead.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kalvero {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
};

// A refused Assign ("Cannot assign a X to a Y").
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A picture that cannot be decoded, has an unknown kind or is too large to hold.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened, read or written. Errno is the system's error
// number behind it where there is one (ENOSPC for a full disk), else 0.
class EFileError : public Exception {
public:
    explicit EFileError(const std::string& Message, int Error = 0) : Exception(Message), Errno(Error) {}
    int Errno;
};

// Printf-style formatting for the messages above ("%s", "%d" only need this).
std::string Format(const char* Pattern, const std::string& A);
std::string Format(const char* Pattern, const std::string& A, const std::string& B);

// A file name as a message shows it: whole up to MaxShownNameBytes, a longer
// one as its start and its end with "…" between (each part cut at a UTF-8
// character boundary), so that a name of megabytes cannot flood a message.
constexpr size_t MaxShownNameBytes = 240;
std::string ShortName(const std::string& Name);

}  // namespace kalvero
