// The file names of a batch: its -o pattern taken apart once and each row's
// name put together from it, and the check that every row of the batch
// writes a file of its own and none replaces a file the batch reads, made
// for millions of names.
//
// The check is exact. Where the pattern's {n} keeps every name apart (see
// TNamePattern::NumbersKeepNamesApart), no table of the batch is needed: only
// a name that is a link in its folder can lead to another's file, and those
// are few. Otherwise each name's file is kept as a 64-bit digest, and the
// names whose digests meet are looked at again, whole, to tell true clashes
// from chance. A file's identity is FileIdentity's, worked out per folder:
// each folder is resolved once and listed once for its links and special
// files, and only a name that is one of those is resolved on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kalvero {

// Strings looked up by views, without a copy.
struct TStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
};
using TStringSet = std::unordered_set<std::string, TStringHash, std::equal_to<>>;

// -o of a batch, taken apart.
class TNamePattern {
public:
    // A --text-file pattern: "{n}" and "{text}" as written; the rest stands.
    static TNamePattern ForLines(const std::string& Pattern);
    // A --csv pattern: "{NAME}" in any case for n, text or one of Columns
    // (folded names); other braces stand.
    static TNamePattern ForTable(const std::string& Pattern, const std::vector<std::string>& Columns);

    bool HasNumber() const;
    // Whether two rows always get names of their own: {n} is in the file's
    // own name (after the last slash) with nothing but the pattern's text
    // between it and the start or the end of that name. The number is
    // never shortened and has one width in a batch, so it tells the rows
    // apart whatever their values are.
    bool NumbersKeepNamesApart() const;

    // The name of one row into Name: Number already padded, Text for
    // {text}, Values the row's cells for {COLUMN}; each value made safe
    // (SafeFileText) and shortened where a part of the name would be too long
    // for a folder (JoinNamePieces).
    void Expand(std::string& Name, std::string_view Number, std::string_view Text,
                const std::vector<std::string>& Values = {}) const;

private:
    enum class TKind : uint8_t { pkText, pkNumber, pkLineText, pkColumn };
    struct TPiece {
        TKind Kind;
        std::string Text;   // pkText
        size_t Column = 0;  // pkColumn
    };
    std::vector<TPiece> FPieces;
};

// SafeFileText of Text, appended to Out.
void AppendSafeFileText(std::string& Out, std::string_view Text);

// Which file names lead to, as FileIdentity says.
class TFileIdentities {
public:
    TFileIdentities();
    ~TFileIdentities();
    TFileIdentities(const TFileIdentities&) = delete;
    TFileIdentities& operator=(const TFileIdentities&) = delete;

    enum class TKind : uint8_t {
        tkPlain,    // the name's folder resolved, and the name in it
        tkLinked,   // the name is a symbolic link, followed
        tkSpecial,  // a device, a pipe or a socket: a file no save replaces
    };
    // What Name is, without working out its identity; FilePart receives the
    // name after its last slash.
    TKind Kind(std::string_view Name, std::string_view& FilePart);
    // What Name is, with its identity in Identity (not for tkSpecial).
    TKind Of(std::string_view Name, std::string& Identity);

    struct TFolder;

private:
    TFolder& FolderOf(std::string_view Path);
    std::unordered_map<std::string, std::unique_ptr<TFolder>> FFolders;
    std::string FLastPath;
    TFolder* FLast = nullptr;
};

// Rows, as messages show them: the first few, the last and how many.
struct TRowList {
    std::vector<size_t> First;  // at most Kept
    size_t Last = 0;
    size_t Count = 0;
    static constexpr size_t Kept = 6;
    void Add(size_t Row);
};

// Rows whose names lead to one file, or to a file the batch reads.
struct TNameClash {
    std::string Identity;
    size_t Input = SIZE_MAX;  // the input it would overwrite, an index into the inputs
    TRowList Rows;
    std::vector<std::string> Spellings;  // the first few ways the rows name it
    size_t SpellingCount = 0;            // how many ways in all
};

class TNameCheck {
public:
    // Inputs: the files the batch reads ({what, file}). Apart: the
    // pattern's NumbersKeepNamesApart. MaxDigests: the most names that may
    // be checked by digest; Expected: how many are to come, if known.
    TNameCheck(const std::vector<std::pair<std::string, std::string>>& Inputs, bool Apart, size_t MaxDigests,
               size_t Expected = 0);
    ~TNameCheck();

    // The name of each row that writes a file, in row order. False when the
    // names are more than MaxDigests can hold (nothing more is taken).
    bool Add(size_t Row, const std::string& Name);
    // Whether some names met: every row's name is to be given again, in the
    // same order, through Recheck, before Clashes is asked.
    bool NeedsRecheck();
    void Recheck(size_t Row, const std::string& Name);
    // Every clash, in the order of its first row.
    std::vector<TNameClash> Clashes();

private:
    TFileIdentities FIdentities;
    bool FApart;
    size_t FMaxDigests;
    std::unordered_map<std::string, size_t> FInputs;                              // identity -> the first input of it
    TStringSet FInputFiles;                                                       // the inputs' names in their folders
    std::unordered_map<size_t, TNameClash> FInputClashes;                         // by input
    std::vector<uint64_t> FDigests;                                               // of every name, without Apart
    std::unordered_set<uint64_t> FMet;                                            // the digests to look at again
    std::unordered_map<std::string, TNameClash> FGroups;                          // by identity, at the recheck
    std::unordered_map<std::string, std::unordered_set<std::string>> FSpellings;  // beyond the kept ones
    std::string FIdentity;
    bool FSorted = false;
};

}  // namespace kalvero
