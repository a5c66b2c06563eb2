/*
 * Keeps an INI document in memory as an ordered list of sections, each an ordered list of key and
 * raw value, and reads and edits it by name. Loading runs bytes through DecodeText to get UTF-8,
 * then through Parse to fill FSections. Lookups go through FindSection and FindEntry, which ignore
 * ASCII case, while quotes and number formats are interpreted at read time. Edits change memory
 * alone; the file changes when UpdateFile writes out what Text builds.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/FileUtil.h"

namespace kalvero {

namespace {

// Line breaks are absent because Parse has already split the text at them.
constexpr const char* kBlanks = " \t";

std::string Trim(const std::string& Text) {
    const auto First = Text.find_first_not_of(kBlanks);
    // An all-blank text must leave here: substr with npos as its start would throw.
    if (First == std::string::npos) return {};
    const auto Last = Text.find_last_not_of(kBlanks);
    return Text.substr(First, Last - First + 1);
}

// Works on ASCII without the locale, so the bytes of multi-byte UTF-8 characters pass through
// unchanged.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// Section names and keys match through this: "Width" equals "WIDTH", but accented letters must
// agree byte for byte.
bool SameText(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(const std::string& Text, size_t Start) {
    const auto* p = reinterpret_cast<const unsigned char*>(Text.data()) + Start;
    const auto* End = reinterpret_cast<const unsigned char*>(Text.data()) + Text.size();
    while (p < End) {
        const unsigned char C = *p;
        if (C < 0x80) {
            ++p;
            continue;
        }
        int Length;
        unsigned char Low = 0x80, High = 0xBF;  // allowed range of the second byte
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (C >= 0xC2 && C <= 0xDF) {
            Length = 2;
        } else if (C >= 0xE0 && C <= 0xEF) {
            Length = 3;
            // E0 followed by less than A0 would be an overlong form; ED followed by more than 9F
            // would be a surrogate.
            if (C == 0xE0) Low = 0xA0;
            if (C == 0xED) High = 0x9F;
        } else if (C >= 0xF0 && C <= 0xF4) {
            Length = 4;
            // F0 followed by less than 90 would be overlong; F4 followed by more than 8F would
            // pass U+10FFFF.
            if (C == 0xF0) Low = 0x90;
            if (C == 0xF4) High = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; checking first keeps the reads
        // below inside the buffer.
        if (End - p < Length) return false;
        if (p[1] < Low || p[1] > High) return false;
        for (int i = 2; i < Length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += Length;
    }
    return true;
}

// Three bytes at most, so Code must stay below 0x10000; the largest value the code page table
// supplies is 0x2122. The euro sign 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& Out, char32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes that
// code page leaves undefined map to the C1 controls of the same value, as the
// Windows conversion functions do.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string Cp1252ToUtf8(const std::string& Text, size_t Start) {
    std::string Out;
    // Leaves a quarter extra for bytes that grow to two or three; the string still grows if that
    // is too little.
    Out.reserve(Text.size() - Start + Text.size() / 4);
    for (size_t i = Start; i < Text.size(); ++i) {
        const auto C = static_cast<unsigned char>(Text[i]);
        AppendUtf8(Out, C >= 0x80 && C <= 0x9F ? kCp1252High[C - 0x80] : C);
    }
    return Out;
}

// Gives nothing for an empty text, a foreign character or a value above Limit. No sign or prefix
// is accepted; ParseInteger strips those first.
std::optional<uint32_t> ParseDigits(const std::string& Digits, uint32_t Base, uint64_t Limit) {
    if (Digits.empty()) return std::nullopt;
    uint64_t Value = 0;
    for (const char C : Digits) {
        uint32_t Digit;
        if (C >= '0' && C <= '9') {
            Digit = C - '0';
        } else if (Base == 16 && LowerAscii(C) >= 'a' && LowerAscii(C) <= 'f') {
            Digit = LowerAscii(C) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        Value = Value * Base + Digit;
        // Checking after each digit keeps Value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot overflow however long the text is.
        if (Value > Limit) return std::nullopt;
    }
    return static_cast<uint32_t>(Value);
}

}  // namespace

TIniFile::TIniFile(std::string FileName, TIniStart Start) : FFileName(std::move(FileName)) {
    // Starts empty without looking at an existing file, which UpdateFile will then replace.
    if (Start == TIniStart::isReplace) return;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> File(std::fopen(FFileName.c_str(), "rb"), &std::fclose);
    if (!File) {
        // Other failures, such as denied access, must raise: taken for an empty document, the
        // unread settings would be lost at the next UpdateFile.
        if (errno == ENOENT || errno == ENOTDIR) return;  // no such file: an empty document
        throw EFileError(Format("Unable to read %s", FFileName));
    }
    std::string Bytes;
    char Buffer[65536];
    size_t Count;
    while ((Count = std::fread(Buffer, 1, sizeof Buffer, File.get())) > 0) Bytes.append(Buffer, Count);
    // fread returns 0 both at the end and on an error, so a partly read file is told apart here.
    if (std::ferror(File.get())) throw EFileError(Format("Unable to read %s", FFileName));
    Parse(DecodeText(Bytes));
}

// isReplace keeps the constructor off the disk; FileName then serves as the target of UpdateFile.
TIniFile TIniFile::FromBytes(std::string FileName, const std::string& Bytes) {
    TIniFile Ini(std::move(FileName), TIniStart::isReplace);
    Ini.Parse(DecodeText(Bytes));
    return Ini;
}

// The choice covers the whole text: one invalid sequence makes all of it Windows-1252. A lone E9
// before an ASCII letter fails the UTF-8 check and becomes C3 A9.
std::string TIniFile::DecodeText(const std::string& Bytes) {
    const size_t Start = Bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (IsValidUtf8(Bytes, Start)) return Bytes.substr(Start);
    return Cp1252ToUtf8(Bytes, Start);
}

// Comments, blank lines and lines that fit no section are dropped, so Text does not write them
// back.
void TIniFile::Parse(const std::string& Text) {
    TSection* Current = nullptr;
    size_t Pos = 0;
    while (Pos < Text.size()) {
        const auto Break = Text.find_first_of("\r\n", Pos);
        const size_t End = Break == std::string::npos ? Text.size() : Break;
        const std::string Line = Trim(Text.substr(Pos, End - Pos));
        Pos = End;
        if (Pos < Text.size()) Pos += Text.compare(Pos, 2, "\r\n") == 0 ? 2 : 1;

        if (Line.empty() || Line[0] == ';') continue;
        if (Line[0] == '[') {
            const auto Close = Line.find(']');
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is ignored.
            const std::string Name = Trim(Line.substr(1, Close == std::string::npos ? std::string::npos : Close - 1));
            // A repeated header continues the earlier section, so section names stay unique here.
            Current = FindSection(Name);
            if (!Current) Current = &FSections.emplace_back(TSection{Name, {}});
            continue;
        }
        // The first equals sign splits the line, so "a=b=c" gives key "a" and value "b=c".
        const auto Equals = Line.find('=');
        if (!Current || Equals == std::string::npos) continue;
        std::string Key = Trim(Line.substr(0, Equals));
        if (Key.empty()) continue;
        bool Known = false;
        for (const TEntry& Entry : Current->Entries) Known = Known || SameText(Entry.Key, Key);
        // The first of duplicate keys wins. The value keeps its quotes and leading blanks, so an
        // untouched entry is written back with them.
        if (!Known) Current->Entries.push_back({std::move(Key), Line.substr(Equals + 1)});
    }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& Section) const {
    for (const TSection& Candidate : FSections)
        if (SameText(Candidate.Name, Section)) return &Candidate;
    return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(const std::string& Section) {
    // Casting const away is valid because this overload is called on a non-const object.
    return const_cast<TSection*>(std::as_const(*this).FindSection(Section));
}

const TIniFile::TEntry* TIniFile::FindEntry(const std::string& Section, const std::string& Key) const {
    const TSection* Found = FindSection(Section);
    if (!Found) return nullptr;
    for (const TEntry& Entry : Found->Entries)
        if (SameText(Entry.Key, Key)) return &Entry;
    return nullptr;
}

// Removes one matching outer pair after trimming, so blanks inside quotes survive. A single quote
// character alone fails the size test and stays.
std::string TIniFile::UnquoteValue(const std::string& Raw) {
    std::string Value = Trim(Raw);
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
        return Value.substr(1, Value.size() - 2);
    return Value;
}

// Hexadecimal covers all 32 bits, so "$FFFFFFFF" gives -1, while decimal must fit the signed
// range: "2147483648" gives nothing.
std::optional<int32_t> TIniFile::ParseInteger(const std::string& Text) {
    std::optional<uint32_t> Bits;
    if (Text.starts_with("0x") || Text.starts_with("0X")) {
        Bits = ParseDigits(Text.substr(2), 16, 0xFFFFFFFFu);
    } else if (Text.starts_with("$")) {
        Bits = ParseDigits(Text.substr(1), 16, 0xFFFFFFFFu);
    } else if (Text.starts_with("-")) {
        const auto Magnitude = ParseDigits(Text.substr(1), 10, 0x80000000u);
        if (!Magnitude) return std::nullopt;
        // Negating in 64 bits lets "-2147483648" through, whose magnitude does not fit int32_t.
        return static_cast<int32_t>(-static_cast<int64_t>(*Magnitude));
    } else {
        Bits = ParseDigits(Text, 10, 0x7FFFFFFFu);
    }
    if (!Bits) return std::nullopt;
    return static_cast<int32_t>(*Bits);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
    const TEntry* Entry = FindEntry(Section, Key);
    return Entry ? UnquoteValue(Entry->Value) : Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
    const TEntry* Entry = FindEntry(Section, Key);
    if (!Entry) return Default;
    // Text that is no valid number gives Default, just like a missing key.
    return ParseInteger(UnquoteValue(Entry->Value)).value_or(Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    // Nonzero numbers count as true; words such as "true" do not parse and give Default.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
    // A line break inside the value would split the entry in two when the file is parsed again, so
    // each becomes a space.
    std::string Line = Value;
    for (char& C : Line)
        if (C == '\r' || C == '\n') C = ' ';
    TSection* Found = FindSection(Section);
    if (!Found) Found = &FSections.emplace_back(TSection{Section, {}});
    for (TEntry& Entry : Found->Entries) {
        if (SameText(Entry.Key, Key)) {
            // Replacing in place keeps the entry's position and the key's existing spelling.
            Entry.Value = std::move(Line);
            return;
        }
    }
    Found->Entries.push_back({Key, std::move(Line)});
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
    WriteString(Section, Key, Value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& Section) const { return FindSection(Section) != nullptr; }

bool TIniFile::ValueExists(const std::string& Section, const std::string& Key) const {
    return FindEntry(Section, Key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> Names;
    for (const TSection& Section : FSections) Names.push_back(Section.Name);
    return Names;
}

// A missing section and an empty one both give an empty list; SectionExists tells them apart.
std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
    std::vector<std::string> Keys;
    if (const TSection* Found = FindSection(Section))
        for (const TEntry& Entry : Found->Entries) Keys.push_back(Entry.Key);
    return Keys;
}

void TIniFile::EraseSection(const std::string& Section) {
    std::erase_if(FSections, [&](const TSection& Candidate) { return SameText(Candidate.Name, Section); });
}

// The section stays even when its last key goes, and is still written as a bare header.
void TIniFile::DeleteKey(const std::string& Section, const std::string& Key) {
    if (TSection* Found = FindSection(Section))
        std::erase_if(Found->Entries, [&](const TEntry& Entry) { return SameText(Entry.Key, Key); });
}

std::string TIniFile::Text() const {
    std::string Out;
    for (const TSection& Section : FSections) {
        Out += '[' + Section.Name + "]\r\n";
        for (const TEntry& Entry : Section.Entries) Out += Entry.Key + '=' + Entry.Value + "\r\n";
    }
    return Out;
}

void TIniFile::UpdateFile() const {
    // Must stay a named local: the span below refers to its bytes without owning them.
    const std::string Bytes = Text();
    // Its error names the file and the system's reason.
    WriteFileAtomically(FFileName, std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
}

}  // namespace kalvero
