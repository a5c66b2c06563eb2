// INI text files: "[section]" header lines, each followed by "key=value" lines.
//
// A TIniFile holds the whole file in memory. The constructor reads it (a file
// that does not exist reads as empty); reads and writes work on the memory
// copy; UpdateFile saves it. Nothing is written on destruction: a save that can
// fail must be able to say so, so call UpdateFile once the writes are done.
//
// Reading: section and key names match without regard to ASCII case. Lines end
// in CR LF, LF or CR; blanks around names and around "=" are ignored; lines
// starting with ";" and lines before the first section are ignored; of repeated
// keys the first counts, and a section named again continues the first one.
// The bytes are taken as UTF-16 (little or big endian) when they start with
// its byte order mark, as Windows writes profile files; else as UTF-8 when they
// are valid UTF-8 (a leading byte order mark is skipped); otherwise as
// Windows-1252, so files from older systems keep their accented letters. All
// strings in this API are UTF-8.
//
// Sections and keys are indexed by name beside their order, so a load takes
// time in proportion to the file's length and a read or write of one key takes
// constant time, however many keys the file holds.
//
// Writing: sections and keys stay in the order in which they first appeared;
// a new value replaces the old one in place. The saved file is UTF-8 without a
// byte order mark, lines end in CR LF, entries read "key=value" with no blanks,
// and there are no blank lines. The save goes through a temporary file and a
// rename, so a failed save leaves the old file whole.
//
// Value encodings:
//   string   written unchanged; read with surrounding blanks removed and then
//            one pair of matching quotes (' or ") around the whole value. Line
//            breaks cannot be stored and are written as blanks.
//   integer  written in decimal; read as decimal with an optional leading "-",
//            or as hexadecimal after "0x", "0X" or "$" (up to 32 bits, taken as
//            a two's complement value: "$FFFFFFFF" is -1). Anything else (empty,
//            letters, trailing characters, beyond 32 bits) gives the default.
//   boolean  written as "1" or "0"; read as an integer, non-zero being true.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvero {

enum class TIniStart : uint8_t {
    isLoad,     // start from the file's present contents
    isReplace,  // start empty: UpdateFile replaces the file with what was written
};

class TIniFile {
public:
    // Reads FileName unless Start is isReplace. A file that exists but cannot
    // be read raises EFileError "Unable to read <FileName>".
    explicit TIniFile(std::string FileName, TIniStart Start = TIniStart::isLoad);

    // A file named FileName holding Bytes, as the constructor would read it;
    // nothing is read from disk.
    static TIniFile FromBytes(std::string FileName, const std::string& Bytes);

    const std::string& FileName() const { return FFileName; }
    // Whether the text read held nothing but blank lines and comments; true
    // too when nothing was read. A caller can tell an empty file from one
    // that holds something other than what it looks for.
    bool SourceBlank() const { return FSourceBlank; }

    std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
    int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
    void WriteBool(const std::string& Section, const std::string& Key, bool Value);

    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Key) const;
    // Section names, and the keys of one section, in file order.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& Section) const;
    void EraseSection(const std::string& Section);
    void DeleteKey(const std::string& Section, const std::string& Key);
    // Forgets every section.
    void Clear() {
        FSections.clear();
        FSectionIndex = {};
    }

    // Saves the contents to FileName, atomically. A failure raises EFileError
    // "Unable to write to <FileName>: <the system's reason>" and leaves the old
    // file as it was.
    void UpdateFile() const;

    // The file's text as UpdateFile writes it.
    std::string Text() const;

    // The decoding and parsing rules, on their own.
    static std::string DecodeText(const std::string& Bytes);
    static std::optional<int32_t> ParseInteger(const std::string& Text);
    static std::string UnquoteValue(const std::string& Raw);

private:
    // An open-addressing hash table over a vector of names: each slot holds a
    // name's hash (high 32 bits) and its position in that vector plus one (low
    // 32 bits; 0 is a free slot). The names themselves stay in their vector;
    // IniFile.cpp probes and fills the table. Names hash and compare without
    // regard to ASCII case.
    struct TNameIndex {
        std::vector<uint64_t> Slots;  // a power of two of them, at most half in use
        size_t Count = 0;
    };

    struct TEntry {
        std::string Key;
        std::string Value;  // as stored, before trimming and unquoting
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;  // in file order
        TNameIndex Keys;              // each entry's key, once
    };

    void Parse(std::string_view Text);
    const TSection* FindSection(std::string_view Section) const;
    TSection* FindSection(std::string_view Section);
    TSection& AddSection(std::string_view Section);
    // Key's position in Section.Entries, or SIZE_MAX.
    static size_t FindKey(const TSection& Section, std::string_view Key);
    const TEntry* FindEntry(std::string_view Section, std::string_view Key) const;

    std::string FFileName;
    std::vector<TSection> FSections;  // in file order
    TNameIndex FSectionIndex;         // each section's name, once
    bool FSourceBlank = true;
};

}  // namespace kalvero
