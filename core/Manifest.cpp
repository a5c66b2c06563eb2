/*
 * Writes a log of images as JSON Lines, and supplies the digest and the text escaping that its
 * lines need. ManifestLine turns one entry into one line of text, and TManifest::Append adds such
 * a line to the end of the file. A TManifest holds its file descriptor from constructor to
 * destructor, and its FSize counts the bytes of the whole lines written so far, which is the
 * length a failed Append cuts the file back to.
 */
#include "core/Manifest.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/Exceptions.h"

namespace kalvero {

std::string Sha256Hex(std::span<const uint8_t> Bytes) {
    sha256_ctx Context;
    sha256_init(&Context);
    sha256_update(&Context, Bytes.size(), Bytes.data());
    uint8_t Digest[SHA256_DIGEST_SIZE];
    sha256_digest(&Context, sizeof Digest, Digest);
    static constexpr char Hex[] = "0123456789abcdef";
    // Two digits a byte, the high half first: 32 bytes give 64 characters, and 0xA7 becomes "a7".
    std::string Text(2 * sizeof Digest, '0');
    for (size_t I = 0; I < sizeof Digest; ++I) {
        Text[2 * I] = Hex[Digest[I] >> 4];
        Text[2 * I + 1] = Hex[Digest[I] & 15];
    }
    return Text;
}

namespace {

// The length of the UTF-8 character at Text[At], 0 when the bytes there are
// none: a stray or missing continuation, an overlong form, a surrogate or a
// value beyond U+10FFFF.
size_t CharacterLength(std::string_view Text, size_t At) {
    // Past the end a byte reads as 0, which is no continuation byte, so a character cut off by the
    // end of Text gives 0 without a bounds check in each branch.
    const auto Byte = [&](size_t I) { return At + I < Text.size() ? uint8_t(Text[At + I]) : uint8_t(0); };
    const auto Continues = [&](size_t I) { return (Byte(I) & 0xC0) == 0x80; };
    const uint8_t Lead = Byte(0);
    if (Lead < 0x80) return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF) return Continues(1) ? 2 : 0;
    if (Lead >= 0xE0 && Lead <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form of a value under U+0800; after
        // ED one above 9F would make a surrogate.
        const uint8_t Low = Lead == 0xE0 ? 0xA0 : 0x80, High = Lead == 0xED ? 0x9F : 0xBF;
        return Byte(1) >= Low && Byte(1) <= High && Continues(2) ? 3 : 0;
    }
    if (Lead >= 0xF0 && Lead <= 0xF4) {
        // F0 90 starts at U+10000, below which four bytes are overlong, and F4 8F ends at
        // U+10FFFF.
        const uint8_t Low = Lead == 0xF0 ? 0x90 : 0x80, High = Lead == 0xF4 ? 0x8F : 0xBF;
        return Byte(1) >= Low && Byte(1) <= High && Continues(2) && Continues(3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string JsonString(std::string_view Text) {
    std::string Out = "\"";
    char Escape[8];
    for (size_t At = 0; At < Text.size();) {
        const char C = Text[At];
        const size_t Length = CharacterLength(Text, At);
        if (Length == 0) {
            std::snprintf(Escape, sizeof Escape, "\\udc%02x", unsigned(uint8_t(C)));
            Out += Escape;
            ++At;
            continue;
        }
        if (Length > 1) {
            Out.append(Text, At, Length);
            At += Length;
            continue;
        }
        switch (C) {
            case '"': Out += "\\\""; break;
            case '\\': Out += "\\\\"; break;
            case '\n': Out += "\\n"; break;
            case '\r': Out += "\\r"; break;
            case '\t': Out += "\\t"; break;
            default:
                if (uint8_t(C) < 0x20) {
                    std::snprintf(Escape, sizeof Escape, "\\u%04x", unsigned(C));
                    Out += Escape;
                } else {
                    Out += C;
                }
        }
        ++At;
    }
    return Out + "\"";
}

// File and the warnings pass through JsonString, which also escapes line breaks and so keeps the
// object on one line. Unit and Sha256 go in as they are and must hold nothing that JSON would
// escape.
std::string ManifestLine(const TManifestEntry& Entry) {
    char Time[32];
    std::snprintf(Time, sizeof Time, "%.3f", Entry.RenderMs);
    std::string Line = "{\"" + std::string(Entry.Unit) + "\":" + std::to_string(Entry.Number) +
                       ",\"file\":" + JsonString(Entry.File) + ",\"bytes\":" + std::to_string(Entry.Bytes) +
                       ",\"sha256\":\"" + Entry.Sha256 + "\",\"warnings\":[";
    for (size_t I = 0; I < Entry.Warnings.size(); ++I) Line += (I ? "," : "") + JsonString(Entry.Warnings[I]);
    Line += "],\"render_ms\":" + std::string(Time) + ",\"existing\":" + (Entry.Existing ? "true" : "false") + "}\n";
    return Line;
}

TManifest::TManifest(const std::string& FileName) : FName(FileName) {
    auto Open = [&] {
        do {
            FFd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        } while (FFd < 0 && errno == EINTR);
    };
    Open();
    // The reason is saved at once, since later calls may overwrite errno.
    int Failure = FFd < 0 ? errno : 0;
    // Its folder is made where missing, as the batch makes its files' folders.
    const std::filesystem::path Folder = std::filesystem::path(FileName).parent_path();
    if (Failure == ENOENT && !Folder.empty()) {
        std::error_code Error;
        std::filesystem::create_directories(Folder, Error);
        // FFd is still -1 here, so the throw below reports why the folder could not be made.
        if (Error) {
            Failure = Error.value();
        } else {
            Open();
            Failure = FFd < 0 ? errno : 0;
        }
    }
    if (FFd < 0) throw EFileError("Unable to write to " + FileName + ": " + std::strerror(Failure), Failure);
}

TManifest::~TManifest() {
    if (FFd >= 0) ::close(FFd);
}

void TManifest::Append(const std::string& Line) {
    size_t Done = 0;
    while (Done < Line.size()) {
        const ssize_t Count = ::write(FFd, Line.data() + Done, Line.size() - Done);
        if (Count > 0) {
            Done += size_t(Count);
            continue;
        }
        if (Count < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error is treated as a full disk, which ends the
        // loop. The error is saved before the clean-up calls below can change errno.
        const int Error = Count < 0 ? errno : ENOSPC;
        // Half a line is no line: the file ends after the last whole one (a
        // pipe or a device cannot be cut, and keeps what it took).
        if (Done > 0 && ::ftruncate(FFd, off_t(FSize)) == 0) ::lseek(FFd, off_t(FSize), SEEK_SET);
        throw EFileError("Unable to write to " + FName + ": " + std::strerror(Error), Error);
    }
    // Counted only once the whole line is in. With 220 bytes of lines written and a next one
    // failing after 40, the file is cut to 220 and the position moved back there; without the move
    // a later line would start at 260, after a gap of zero bytes.
    FSize += Line.size();
}

void TManifest::Sync() {
    if (FFd >= 0) ::fsync(FFd);
}

}  // namespace kalvero
