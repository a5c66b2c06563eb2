// The record a batch keeps of its files (--manifest): JSON Lines, one object
// a line for every image, written as each file lands in its place:
//
//   {"line":12,"file":"badges/012.png","bytes":5123,"sha256":"9f86…",
//    "warnings":["the text is 812 x 74 but the image is 592 x 163; it is cut"],
//    "render_ms":3.215,"existing":false}
//
// "row" stands for "line" in a batch of a table; "file" is the name as the
// pattern gave it; "render_ms" the time of drawing and encoding the image.
// A file that --skip-existing found in place is read back for its size and
// digest, with "existing":true, no warnings and a "render_ms" of 0.
//
// Every line is written whole with one write: a run that is killed leaves
// the lines of the files before, and never half a line. Text that is not
// UTF-8 (a file name from a text in another encoding) keeps its bytes: each
// byte that is no part of a UTF-8 character is written as \udcXX, as
// Python's "surrogateescape" reads it back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalvero {

// SHA-256 of Bytes in lower-case hexadecimal (Nettle's).
std::string Sha256Hex(std::span<const uint8_t> Bytes);

// Text as a JSON string, quotes included.
std::string JsonString(std::string_view Text);

struct TManifestEntry {
    const char* Unit = "line";  // "line" or "row"
    size_t Number = 0;          // from 1
    std::string File;
    uint64_t Bytes = 0;
    std::string Sha256;
    std::vector<std::string> Warnings;
    double RenderMs = 0;
    bool Existing = false;
};

// One object of the manifest, with its line end.
std::string ManifestLine(const TManifestEntry& Entry);

class TManifest {
public:
    // Creates FileName (and its folder where missing) or empties it. Raises
    // EFileError.
    explicit TManifest(const std::string& FileName);
    ~TManifest();
    TManifest(const TManifest&) = delete;
    TManifest& operator=(const TManifest&) = delete;

    const std::string& Name() const { return FName; }
    // Adds Line, whole; raises EFileError ("Unable to write to X: reason")
    // with the file cut back to the lines before.
    void Append(const std::string& Line);
    // Makes the lines durable.
    void Sync();

private:
    std::string FName;
    int FFd = -1;
    uint64_t FSize = 0;
};

}  // namespace kalvero
