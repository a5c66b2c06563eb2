/*
 * Decodes the bytes of an INI file to UTF-8, parses them into sections and entries kept in file
 * order, and answers lookups and edits in memory until the whole document is written back.
 * Sections, and the entries of each section, sit in vectors; beside each vector lies a hash index
 * that stores positions, not names. The two must change together: an addition enters the coming
 * position in the index before it appends, and a removal builds the index anew. Names compare
 * without regard to ASCII case, but are written back as first spelled.
 */
#include "platform/io/IniFile.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base/Exceptions.h"
#include "platform/io/FileRead.h"
#include "platform/io/FileUtil.h"

namespace kalvero {

namespace {

constexpr std::string_view kBlanks = " \t";

// The result is a view into the caller's text and lives only as long as that text does. Text of
// nothing but blanks gives an empty view.
std::string_view Trim(std::string_view Text) {
    const auto First = Text.find_first_not_of(kBlanks);
    if (First == std::string_view::npos) return {};
    const auto Last = Text.find_last_not_of(kBlanks);
    return Text.substr(First, Last - First + 1);
}

// Bytes from 0x80 up pass unchanged, whatever the locale, so UTF-8 sequences stay intact; two
// names that differ in the case of a non-ASCII letter are different names.
char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
    return true;
}

// The key of the name hash: random per process where the system gives
// randomness.
uint64_t NameHashKey() {
    // Drawn once and then fixed: the indexes store hashes and compare them with freshly computed
    // ones, so a key that changed during the process would make stored names unfindable.
    static const uint64_t Key = [] {
        uint64_t Value = 0;
        // The random device reports a missing source by throwing; the clock then still gives a key
        // that differs between runs.
        try {
            std::random_device Device;
            Value = uint64_t(Device()) << 32 ^ Device();
        } catch (const std::exception&) {
            Value = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        return Value;
    }();
    return Key;
}

// The finaliser of SplitMix64 (Steele, Lea and Flood, "Fast splittable
// pseudorandom number generators", 2014): a bijection on 64 bits in which
// every input bit reaches every output bit.
uint64_t MixBits(uint64_t X) {
    X ^= X >> 30;
    X *= 0xBF58476D1CE4E5B9u;
    X ^= X >> 27;
    X *= 0x94D049BB133111EBu;
    return X ^ X >> 31;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(const std::string& Text, size_t Start) {
    // Read as unsigned, because plain char may be signed and the comparisons with 0x80 and above
    // would then fail.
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
        // 0xC0 and 0xC1 are left out since they could only begin overlong forms of ASCII.
        if (C >= 0xC2 && C <= 0xDF) {
            Length = 2;
        } else if (C >= 0xE0 && C <= 0xEF) {
            Length = 3;
            // E0 80 to E0 9F would encode values below 0x800, which fit in two bytes; ED A0 to ED
            // BF would encode the surrogates U+D800 to U+DFFF.
            if (C == 0xE0) Low = 0xA0;
            if (C == 0xED) High = 0x9F;
        } else if (C >= 0xF0 && C <= 0xF4) {
            Length = 4;
            // F0 90 begins at U+10000, the first value that needs four bytes, and F4 8F ends at
            // U+10FFFF.
            if (C == 0xF0) Low = 0x90;
            if (C == 0xF4) High = 0x8F;
        } else {
            return false;
        }
        // Must come before the checks of the following bytes, which would otherwise read past the
        // end when a sequence is cut off.
        if (End - p < Length) return false;
        if (p[1] < Low || p[1] > High) return false;
        for (int i = 2; i < Length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += Length;
    }
    return true;
}

// Spreads the bits of Code over one to four bytes, six to each continuation byte: 0x20AC becomes
// E2 82 AC. Surrogates are not checked for here; the UTF-16 reader replaces unpaired ones before
// it calls.
void AppendUtf8(std::string& Out, char32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

enum class TByteOrder : uint8_t { boLittle, boBig };

// UTF-16 from byte Start on, as UTF-8. A surrogate without its partner and a
// lone last byte become U+FFFD, as the Windows conversion does.
std::string Utf16ToUtf8(const std::string& Bytes, size_t Start, TByteOrder Order) {
    // Reads the two bytes at At, so the caller must have made sure that At + 1 is inside the text.
    // Going through unsigned char keeps a high byte from being sign-extended over the other one.
    const auto Unit = [&](size_t At) {
        const auto A = static_cast<unsigned char>(Bytes[At]), B = static_cast<unsigned char>(Bytes[At + 1]);
        return static_cast<char16_t>(Order == TByteOrder::boLittle ? A | B << 8 : A << 8 | B);
    };
    std::string Out;
    Out.reserve(Bytes.size() - Start);
    size_t At = Start;
    for (; At + 1 < Bytes.size(); At += 2) {
        const char16_t First = Unit(At);
        if (First < 0xD800 || First > 0xDFFF) {
            AppendUtf8(Out, First);
            continue;
        }
        // A pair takes four bytes, hence the check up to At + 3 before the second unit is read.
        if (First <= 0xDBFF && At + 3 < Bytes.size()) {
            const char16_t Second = Unit(At + 2);
            if (Second >= 0xDC00 && Second <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                AppendUtf8(Out, 0x10000 + ((char32_t(First) - 0xD800) << 10) + (Second - 0xDC00));
                // Together with the loop's own step this skips both units of the pair.
                At += 2;
                continue;
            }
        }
        // Only the first unit is used up, so the one after it is still decoded by itself: D800
        // 0041 gives U+FFFD and then "A".
        AppendUtf8(Out, 0xFFFD);
    }
    if (At < Bytes.size()) AppendUtf8(Out, 0xFFFD);
    return Out;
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
    Out.reserve(Text.size() - Start + Text.size() / 4);
    for (size_t i = Start; i < Text.size(); ++i) {
        const auto C = static_cast<unsigned char>(Text[i]);
        // Byte 0x80 takes entry 0, U+20AC; bytes outside 0x80..0x9F are their own code point.
        // Every byte has a mapping, so this conversion cannot fail.
        AppendUtf8(Out, C >= 0x80 && C <= 0x9F ? kCp1252High[C - 0x80] : C);
    }
    return Out;
}

// Accepts digits alone: an empty text, a sign or a blank gives nullopt. Limit must not exceed
// 0xFFFFFFFF, or the final cast would lose bits.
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
        // Checked after each digit, so Value never exceeds the limit when it is multiplied again
        // and a long run of digits cannot overflow the 64 bits.
        if (Value > Limit) return std::nullopt;
    }
    return static_cast<uint32_t>(Value);
}

// A name's hash, without regard to ASCII case. Eight bytes at a time go
// through the mix, starting from the key: where two names of one length part,
// their states differ by an amount that depends on the key, which a file
// cannot know, so a hostile file cannot choose names that share a slot chain
// and make the load quadratic after all.
uint32_t NameHash(std::string_view Name) {
    // The length goes in because a short last chunk is filled with zero bytes; without it a name
    // and the same name followed by a NUL could hash alike.
    uint64_t Hash = NameHashKey() ^ Name.size();
    for (size_t At = 0; At < Name.size(); At += 8) {
        uint64_t Chunk = 0;
        // The first character lands in the lowest byte: "Key" gives 0x79656B. Folding the case
        // here must agree with SameText, or equal names would land in different chains.
        for (size_t I = At; I < Name.size() && I < At + 8; ++I)
            Chunk |= uint64_t(static_cast<unsigned char>(LowerAscii(Name[I]))) << (8 * (I - At));
        Hash = MixBits(Hash ^ Chunk);
    }
    return static_cast<uint32_t>(MixBits(Hash) >> 32);
}

// The TNameIndex operations. NameAt(position) gives the name at a position of
// the indexed vector.
constexpr size_t kNotFound = SIZE_MAX;

// A slot holds the hash in its upper 32 bits and the position plus one in its lower 32; zero means
// free. The number of slots is a power of two, so the mask replaces a division. AddName keeps at
// least half of them free, which is what ends the probing loop for an absent name.
size_t FindName(const auto& Index, std::string_view Name, uint32_t Hash, const auto& NameAt) {
    if (Index.Slots.empty()) return kNotFound;
    const size_t Mask = Index.Slots.size() - 1;
    for (size_t At = Hash & Mask;; At = (At + 1) & Mask) {
        const uint64_t Slot = Index.Slots[At];
        if (Slot == 0) return kNotFound;
        const size_t Position = static_cast<uint32_t>(Slot) - 1;
        // The stored hash screens out nearly all other names without touching their text; SameText
        // still decides, since different names can share a hash.
        if (static_cast<uint32_t>(Slot >> 32) == Hash && SameText(NameAt(Position), Name)) return Position;
    }
}

// Compares no names, so the caller must know that the name is new and that a slot is free. The
// start comes from the hash inside the slot, which lets a growing table be refilled without
// hashing names again.
void PlaceSlot(std::vector<uint64_t>& Slots, uint64_t Slot) {
    const size_t Mask = Slots.size() - 1;
    size_t At = static_cast<uint32_t>(Slot >> 32) & Mask;
    while (Slots[At] != 0) At = (At + 1) & Mask;
    Slots[At] = Slot;
}

// Adds a name not in the index yet.
void AddName(auto& Index, uint32_t Hash, size_t Position) {
    assert(Position < 0xFFFFFFFFu);
    // Grows before the table would be more than half full: the first name makes 16 slots, and the
    // ninth, with 18 > 16, makes 32.
    if ((Index.Count + 1) * 2 > Index.Slots.size()) {
        std::vector<uint64_t> Grown(std::max<size_t>(16, Index.Slots.size() * 2));
        for (const uint64_t Slot : Index.Slots)
            if (Slot != 0) PlaceSlot(Grown, Slot);
        Index.Slots = std::move(Grown);
    }
    // The added one keeps the slot of position 0 from looking free even when its hash is zero.
    PlaceSlot(Index.Slots, uint64_t(Hash) << 32 | (Position + 1));
    ++Index.Count;
}

// The index of the names at positions 0 .. Count - 1, after a removal.
void RebuildIndex(auto& Index, size_t Count, const auto& NameAt) {
    // Clearing single slots would not do: a hole would cut the probe chains that run across it,
    // and the positions stored for later names would be off by one.
    Index.Slots.clear();
    Index.Count = 0;
    for (size_t Position = 0; Position < Count; ++Position) AddName(Index, NameHash(NameAt(Position)), Position);
}

}  // namespace

TIniFile::TIniFile(std::string FileName, TIniStart Start) : FFileName(std::move(FileName)) {
    // Starts an empty document without looking at the file; FromBytes relies on this.
    if (Start == TIniStart::isReplace) return;
    std::string Bytes;
    const TReadResult Read = ReadRegularFile(FFileName, MaxTextFileBytes, Bytes);
    if (Read.Fault == TReadFault::rfOpen && (Read.Errno == ENOENT || Read.Errno == ENOTDIR))
        return;  // no such file: an empty document
    // Other failures must not pass for an empty document, or a later UpdateFile would replace
    // contents that were never read.
    if (!Read) throw EFileError(Format("Unable to read %s: %s", FFileName, Read.Reason));
    Parse(DecodeText(Bytes));
}

// FileName is not read here; it is only kept as the place UpdateFile writes to.
TIniFile TIniFile::FromBytes(std::string FileName, const std::string& Bytes) {
    TIniFile Ini(std::move(FileName), TIniStart::isReplace);
    Ini.Parse(DecodeText(Bytes));
    return Ini;
}

// A byte order mark decides first. Without one of UTF-16, text that passes the strict UTF-8 check
// is taken as it is, and the rest is read as Windows-1252. The strictness makes this choice work:
// a lone E9 before an ASCII letter is no UTF-8 and so becomes U+00E9.
std::string TIniFile::DecodeText(const std::string& Bytes) {
    if (Bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(Bytes, 2, TByteOrder::boLittle);
    if (Bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(Bytes, 2, TByteOrder::boBig);
    const size_t Start = Bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (IsValidUtf8(Bytes, Start)) return Bytes.substr(Start);
    return Cp1252ToUtf8(Bytes, Start);
}

// Keeps section headers and key lines only. Comments, lines without "=", lines with an empty key
// and entries before the first header are dropped, so they are absent from a saved file.
void TIniFile::Parse(std::string_view Text) {
    TSection* Current = nullptr;
    size_t Pos = 0;
    while (Pos < Text.size()) {
        const auto Break = Text.find_first_of("\r\n", Pos);
        const size_t End = Break == std::string_view::npos ? Text.size() : Break;
        const std::string_view Line = Trim(Text.substr(Pos, End - Pos));
        Pos = End;
        // CR LF counts as one break; a lone CR or LF ends a line too.
        if (Pos < Text.size()) Pos += Text.substr(Pos, 2) == "\r\n" ? 2 : 1;

        if (Line.empty() || Line[0] == ';') continue;
        // Cleared by any line that is neither blank nor a comment, even one that is ignored
        // further down.
        FSourceBlank = false;
        if (Line[0] == '[') {
            const auto Close = Line.find(']');
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is ignored. For "[Main] x" Close is 5, and the four characters from 1 on are taken.
            const std::string_view Name = Trim(Line.substr(1, Close == std::string_view::npos ? Close : Close - 1));
            // A header that appears again continues the earlier section. Current is set anew at
            // each header, so it never outlives the growth of the section vector.
            Current = FindSection(Name);
            if (!Current) Current = &AddSection(Name);
            continue;
        }
        const auto Equals = Line.find('=');
        if (!Current || Equals == std::string_view::npos) continue;
        const std::string_view Key = Trim(Line.substr(0, Equals));
        if (Key.empty()) continue;
        // Of repeated keys the first counts.
        std::vector<TEntry>& Entries = Current->Entries;
        const uint32_t Hash = NameHash(Key);
        const auto KeyAt = [&](size_t Position) -> std::string_view { return Entries[Position].Key; };
        if (FindName(Current->Keys, Key, Hash, KeyAt) != kNotFound) continue;
        AddName(Current->Keys, Hash, Entries.size());
        // The value is stored raw, with its quotes and the blanks after "="; they are taken off on
        // reading, so an untouched value is saved as it stood.
        Entries.push_back({std::string(Key), std::string(Line.substr(Equals + 1))});
    }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view Section) const {
    // The pointer leads into FSections and is good only until a section is added or erased.
    const size_t Found = FindName(FSectionIndex, Section, NameHash(Section),
                                  [&](size_t Position) -> std::string_view { return FSections[Position].Name; });
    return Found == kNotFound ? nullptr : &FSections[Found];
}

TIniFile::TSection* TIniFile::FindSection(std::string_view Section) {
    return const_cast<TSection*>(std::as_const(*this).FindSection(Section));
}

// The caller must have found the name absent, for no duplicate is looked for here. The reference
// is valid until the next section is added or erased.
TIniFile::TSection& TIniFile::AddSection(std::string_view Section) {
    // Sections move, not copy, when their vector grows.
    static_assert(std::is_nothrow_move_constructible_v<TSection>);
    AddName(FSectionIndex, NameHash(Section), FSections.size());
    return FSections.emplace_back(TSection{std::string(Section), {}, {}});
}

size_t TIniFile::FindKey(const TSection& Section, std::string_view Key) {
    return FindName(Section.Keys, Key, NameHash(Key),
                    [&](size_t Position) -> std::string_view { return Section.Entries[Position].Key; });
}

const TIniFile::TEntry* TIniFile::FindEntry(std::string_view Section, std::string_view Key) const {
    const TSection* Found = FindSection(Section);
    if (!Found) return nullptr;
    const size_t Position = FindKey(*Found, Key);
    return Position == kNotFound ? nullptr : &Found->Entries[Position];
}

// Takes off one matching pair of quotes, which protects blanks at the ends of a value. A lone
// quote character is kept, since one character cannot be both ends of a pair.
std::string TIniFile::UnquoteValue(const std::string& Raw) {
    std::string_view Value = Trim(Raw);
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
        Value = Value.substr(1, Value.size() - 2);
    return std::string(Value);
}

// Hexadecimal values may use all 32 bits and are taken as a bit pattern, so 0xFFFFFFFF and
// $FFFFFFFF give -1. Decimal values must lie within int32_t, and 4294967295 is refused. After a
// minus sign only decimal digits count.
std::optional<int32_t> TIniFile::ParseInteger(const std::string& Text) {
    std::optional<uint32_t> Bits;
    if (Text.starts_with("0x") || Text.starts_with("0X")) {
        Bits = ParseDigits(Text.substr(2), 16, 0xFFFFFFFFu);
    } else if (Text.starts_with("$")) {
        Bits = ParseDigits(Text.substr(1), 16, 0xFFFFFFFFu);
    } else if (Text.starts_with("-")) {
        const auto Magnitude = ParseDigits(Text.substr(1), 10, 0x80000000u);
        if (!Magnitude) return std::nullopt;
        // Negated in 64 bits because the magnitude 2147483648, allowed for the smallest int32_t,
        // has no positive counterpart in 32.
        return static_cast<int32_t>(-static_cast<int64_t>(*Magnitude));
    } else {
        Bits = ParseDigits(Text, 10, 0x7FFFFFFFu);
    }
    if (!Bits) return std::nullopt;
    return static_cast<int32_t>(*Bits);
}

// The default stands in for a missing key only; a key with an empty value gives an empty string.
std::string TIniFile::ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const {
    const TEntry* Entry = FindEntry(Section, Key);
    return Entry ? UnquoteValue(Entry->Value) : Default;
}

// The default also serves for a value that is no integer or is out of range.
int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
    const TEntry* Entry = FindEntry(Section, Key);
    if (!Entry) return Default;
    return ParseInteger(UnquoteValue(Entry->Value)).value_or(Default);
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
    // Words such as "true" are no integers and therefore give the default; any number but zero is
    // true.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
    std::string Line = Value;
    // A line break inside the value would end its line in the file, and the rest would be parsed
    // as a line of its own.
    for (char& C : Line)
        if (C == '\r' || C == '\n') C = ' ';
    TSection* Found = FindSection(Section);
    if (!Found) Found = &AddSection(Section);
    if (const size_t Position = FindKey(*Found, Key); Position != kNotFound) {
        // The entry keeps its place and the spelling of its key; only the value changes.
        Found->Entries[Position].Value = std::move(Line);
        return;
    }
    AddName(Found->Keys, NameHash(Key), Found->Entries.size());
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

// A missing section and one without keys both give an empty list.
std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
    std::vector<std::string> Keys;
    if (const TSection* Found = FindSection(Section))
        for (const TEntry& Entry : Found->Entries) Keys.push_back(Entry.Key);
    return Keys;
}

// A removal moves the later names down by one: the index is built anew.
void TIniFile::EraseSection(const std::string& Section) {
    const TSection* Found = FindSection(Section);
    if (!Found) return;
    // Found points into the vector itself, so its distance from the start is the section's
    // position.
    FSections.erase(FSections.begin() + (Found - FSections.data()));
    RebuildIndex(FSectionIndex, FSections.size(),
                 [&](size_t Position) -> std::string_view { return FSections[Position].Name; });
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Key) {
    TSection* Found = FindSection(Section);
    if (!Found) return;
    const size_t Position = FindKey(*Found, Key);
    if (Position == kNotFound) return;
    std::vector<TEntry>& Entries = Found->Entries;
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(Position));
    RebuildIndex(Found->Keys, Entries.size(),
                 [&](size_t Position) -> std::string_view { return Entries[Position].Key; });
}

std::string TIniFile::Text() const {
    size_t Size = 0;
    for (const TSection& Section : FSections) {
        // Four for the brackets and CR LF, and three below for "=" and CR LF: the sum is the exact
        // length, so the text is built without growing.
        Size += Section.Name.size() + 4;
        for (const TEntry& Entry : Section.Entries) Size += Entry.Key.size() + Entry.Value.size() + 3;
    }
    std::string Out;
    Out.reserve(Size);
    for (const TSection& Section : FSections) {
        Out.append("[").append(Section.Name).append("]\r\n");
        for (const TEntry& Entry : Section.Entries)
            Out.append(Entry.Key).append("=").append(Entry.Value).append("\r\n");
    }
    return Out;
}

// The whole text is made before the file is touched. Edits not followed by this call stay in
// memory only.
void TIniFile::UpdateFile() const {
    const std::string Bytes = Text();
    // Its error names the file and the system's reason.
    WriteFileAtomically(FFileName, std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
}

}  // namespace kalvero
