/*
 * Turns a file name pattern into the names of a batch's rows and finds rows whose names lead to
 * the same file, or to one of the inputs. A pattern is parsed once into pieces, which Expand joins
 * with each row's values. Names are compared by identity, the resolved folder plus the file part,
 * so that different spellings of one file meet. The check takes two passes: Add sees the rows and
 * keeps digests, NeedsRecheck picks the digests that matter, and Recheck sees the rows again and
 * gathers full identities for those alone. Clashes then hands over the result, once.
 */
#include "core/BatchNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/RenderJob.h"

namespace kalvero {

namespace {

// Folds ASCII letters only; the bytes of other UTF-8 characters stay as they are.
std::string Folded(std::string_view S) {
    std::string Out(S);
    for (char& C : Out)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return Out;
}

// Equal identities give equal digests, but different ones may too, so a shared digest is only a
// hint that Recheck settles by the identity itself.
uint64_t Digest(std::string_view Identity) { return std::hash<std::string_view>{}(Identity); }

// The name of a file in its folder: what follows the last slash.
std::string_view FilePartOf(std::string_view Name) {
    const size_t Slash = Name.rfind('/');
    return Slash == std::string_view::npos ? Name : Name.substr(Slash + 1);
}

}  // namespace

TNamePattern TNamePattern::ForLines(const std::string& Pattern) {
    TNamePattern P;
    // Goes on with the last piece if it is text, or starts a new one, so neighbouring characters
    // end up in one piece.
    auto Text = [&P]() -> std::string& {
        if (P.FPieces.empty() || P.FPieces.back().Kind != TKind::pkText) P.FPieces.push_back({TKind::pkText, {}});
        return P.FPieces.back().Text;
    };
    for (size_t At = 0; At < Pattern.size();) {
        if (Pattern.compare(At, 3, "{n}") == 0) {
            P.FPieces.push_back({TKind::pkNumber, {}});
            At += 3;
        } else if (Pattern.compare(At, 6, "{text}") == 0) {
            P.FPieces.push_back({TKind::pkLineText, {}});
            At += 6;
        } else {
            // Braces that form neither placeholder stay as text: "a{n}{N}.png" becomes "a", the
            // number and "{N}.png".
            Text() += Pattern[At++];
        }
    }
    return P;
}

TNamePattern TNamePattern::ForTable(const std::string& Pattern, const std::vector<std::string>& Columns) {
    TNamePattern P;
    auto Text = [&P]() -> std::string& {
        if (P.FPieces.empty() || P.FPieces.back().Kind != TKind::pkText) P.FPieces.push_back({TKind::pkText, {}});
        return P.FPieces.back().Text;
    };
    for (size_t At = 0; At < Pattern.size();) {
        const size_t Open = Pattern.find('{', At);
        const size_t Close = Open == std::string::npos ? std::string::npos : Pattern.find('}', Open);
        if (Close == std::string::npos) {
            Text().append(Pattern, At, std::string::npos);
            break;
        }
        // This may add an empty text piece, which adds nothing to a name: "{Name}-{n}.png" with
        // the column "name" becomes "", column 0, "-", the number and ".png".
        Text().append(Pattern, At, Open - At);
        const std::string Name = Folded(std::string_view(Pattern).substr(Open + 1, Close - Open - 1));
        // Only the pattern's side is folded here, so Columns must already be in lower case to
        // match. A column called "n" or "text" is never reached, as those two names are tested
        // first.
        const auto Column = std::find(Columns.begin(), Columns.end(), Name);
        if (Name == "n") {
            P.FPieces.push_back({TKind::pkNumber, {}});
        } else if (Name == "text") {
            P.FPieces.push_back({TKind::pkLineText, {}});
        } else if (Column != Columns.end()) {
            P.FPieces.push_back({TKind::pkColumn, {}, size_t(Column - Columns.begin())});
        } else {
            Text().append(Pattern, Open, Close - Open + 1);
        }
        At = Close + 1;
    }
    if (!P.FPieces.empty() && P.FPieces.back().Kind == TKind::pkText && P.FPieces.back().Text.empty())
        P.FPieces.pop_back();
    return P;
}

bool TNamePattern::HasNumber() const {
    return std::any_of(FPieces.begin(), FPieces.end(), [](const TPiece& P) { return P.Kind == TKind::pkNumber; });
}

// True when some number in the file's own name has no row value before it, or none after it. Its
// place is then fixed from one end of the name, and numbers padded to one width keep the names
// different. "{n}-{text}.png" passes; "{text}-{n}-{text}.png" does not, since digits in the texts
// could make up for a different number. A number in the folder part alone does not count.
bool TNamePattern::NumbersKeepNamesApart() const {
    // The pieces of the file's own name: from the last slash of the text on.
    size_t First = 0;
    for (size_t I = 0; I < FPieces.size(); ++I)
        if (FPieces[I].Kind == TKind::pkText && FPieces[I].Text.find('/') != std::string::npos) First = I;
    auto Value = [](const TPiece& P) { return P.Kind == TKind::pkLineText || P.Kind == TKind::pkColumn; };
    for (size_t I = First; I < FPieces.size(); ++I) {
        if (FPieces[I].Kind != TKind::pkNumber) continue;
        const bool TextBefore = std::none_of(FPieces.begin() + ptrdiff_t(First), FPieces.begin() + ptrdiff_t(I), Value);
        const bool TextAfter = std::none_of(FPieces.begin() + ptrdiff_t(I) + 1, FPieces.end(), Value);
        if (TextBefore || TextAfter) return true;
    }
    return false;
}

// Works only on what it appends, from Start on, and always adds at least one character. Slashes
// are replaced before leading dots are dropped, so "../a" gives "_a", and ".." gives "_"; a value
// can thus neither add a folder level nor climb out of one.
void AppendSafeFileText(std::string& Out, std::string_view Text) {
    const size_t Start = Out.size();
    for (const char C : Text) {
        // As a plain char, the bytes of UTF-8 characters may be negative and would be dropped as
        // control characters.
        const auto U = static_cast<unsigned char>(C);
        if (U < 0x20 || U == 0x7F) continue;
        Out += (C == '/' || C == '\\') ? '_' : C;
    }
    const size_t First = Out.find_first_not_of('.', Start);
    Out.erase(Start, (First == std::string::npos ? Out.size() : First) - Start);
    if (Out.size() == Start) Out += '_';
}

void TNamePattern::Expand(std::string& Name, std::string_view Number, std::string_view Text,
                          const std::vector<std::string>& Values) const {
    Name.clear();
    for (const TPiece& P : FPieces) {
        switch (P.Kind) {
            case TKind::pkText: Name += P.Text; break;
            case TKind::pkNumber: Name += Number; break;
            case TKind::pkLineText: AppendSafeFileText(Name, Text); break;
            case TKind::pkColumn: AppendSafeFileText(Name, Values[P.Column]); break;
        }
    }
    // No part of a name can be longer than the name.
    if (Name.size() <= MaxFileNameBytes) return;
    // Fixed and value pieces alternate, starting and ending with a fixed one, so back() is always
    // fixed where text or a number is added. "a{text}b" gives "a", the value and "b". The flag
    // marks the values, and numbers stay within the fixed text.
    std::vector<TNamePiece> Pieces(1);
    for (const TPiece& P : FPieces) {
        switch (P.Kind) {
            case TKind::pkText: Pieces.back().Text += P.Text; break;
            case TKind::pkNumber: Pieces.back().Text += Number; break;
            case TKind::pkLineText:
            case TKind::pkColumn:
                Pieces.push_back({{}, true});
                AppendSafeFileText(Pieces.back().Text, P.Kind == TKind::pkLineText ? Text : Values[P.Column]);
                Pieces.push_back({});
                break;
        }
    }
    Name = JoinNamePieces(Pieces);
}

// --- Identities

struct TFileIdentities::TFolder {
    std::string Identity;  // without a slash at the end, but for "/"
    bool Listed = false;   // false: it could not be listed, and each name is looked at
    TStringSet Odd;        // links, devices, pipes and sockets in it
};

TFileIdentities::TFileIdentities() = default;
TFileIdentities::~TFileIdentities() = default;

TFileIdentities::TFolder& TFileIdentities::FolderOf(std::string_view Path) {
    // Of asks for the same folder twice in a row, through Kind and then itself, and rows often
    // share one. The reference returned holds only until the next call, which may clear the map.
    if (FLast && Path == FLastPath) return *FLast;
    auto Known = FFolders.find(std::string(Path));
    if (Known == FFolders.end()) {
        // Names spread over very many folders keep only the latest.
        if (FFolders.size() >= 4096) FFolders.clear();
        auto Folder = std::make_unique<TFolder>();
        Folder->Identity = FileIdentity(Path.empty() ? std::string(".") : std::string(Path));
        while (Folder->Identity.size() > 1 && Folder->Identity.back() == '/') Folder->Identity.pop_back();
        if (DIR* List = opendir(Folder->Identity.c_str())) {
            Folder->Listed = true;
            while (const dirent* Entry = readdir(List)) {
                unsigned char Type = Entry->d_type;
                if (Type == DT_UNKNOWN) {
                    struct stat Info {};
                    if (fstatat(dirfd(List), Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    // Whatever is neither a file nor a folder counts as a link here; this only
                    // puts it into Odd, and Kind looks closer.
                    Type = S_ISREG(Info.st_mode) ? DT_REG : S_ISDIR(Info.st_mode) ? DT_DIR : DT_LNK;
                }
                if (Type != DT_REG && Type != DT_DIR) Folder->Odd.insert(Entry->d_name);
            }
            closedir(List);
        } else if (errno == ENOENT || errno == ENOTDIR) {
            // With Odd empty, the names in it are plain without an lstat for each. Any other
            // failure leaves Listed false, and Kind then looks at every name.
            Folder->Listed = true;  // nothing there yet
        }
        Known = FFolders.emplace(std::string(Path), std::move(Folder)).first;
    }
    FLastPath = Path;
    FLast = Known->second.get();
    return *FLast;
}

TFileIdentities::TKind TFileIdentities::Kind(std::string_view Name, std::string_view& FilePart) {
    FilePart = FilePartOf(Name);
    if (FilePart.empty() || FilePart == "." || FilePart == "..") return TKind::tkPlain;
    const TFolder& Folder = FolderOf(Name.substr(0, Name.size() - FilePart.size()));
    if (Folder.Listed && (Folder.Odd.empty() || !Folder.Odd.contains(FilePart))) return TKind::tkPlain;
    const std::string Path(Name);
    struct stat Info {};
    // A name that lstat does not find is plain: there is no link to follow.
    if (lstat(Path.c_str(), &Info) != 0 || S_ISREG(Info.st_mode) || S_ISDIR(Info.st_mode)) return TKind::tkPlain;
    if (!S_ISLNK(Info.st_mode)) return TKind::tkSpecial;
    // A link to a device or a pipe is written into, as the device is.
    if (stat(Path.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode)) return TKind::tkSpecial;
    // A link whose target does not exist ends here too, as stat fails on it.
    return TKind::tkLinked;
}

TFileIdentities::TKind TFileIdentities::Of(std::string_view Name, std::string& Identity) {
    std::string_view File;
    const TKind Kind = this->Kind(Name, File);
    // Identity is left untouched here, so callers must test for tkSpecial before using it.
    if (Kind == TKind::tkSpecial) return Kind;
    if (Kind == TKind::tkLinked || File.empty() || File == "." || File == "..") {
        // A link's own folder says nothing about where it leads, so the whole name is resolved.
        Identity = FileIdentity(std::string(Name));
        return Kind;
    }
    const TFolder& Folder = FolderOf(Name.substr(0, Name.size() - File.size()));
    Identity = Folder.Identity;
    // Gives "/a.png" rather than "//a.png" for a file in the root folder.
    if (Identity != "/") Identity += '/';
    Identity += File;
    return Kind;
}

// --- The check

void TRowList::Add(size_t Row) {
    // Keeps the first few rows, the last one and the count, so a clash of a million rows takes no
    // more room than a small one.
    if (First.size() < Kept) First.push_back(Row);
    Last = Row;
    ++Count;
}

TNameCheck::TNameCheck(const std::vector<std::pair<std::string, std::string>>& Inputs, bool Apart, size_t MaxDigests,
                       size_t Expected)
    : FApart(Apart), FMaxDigests(MaxDigests) {
    for (size_t I = 0; I < Inputs.size(); ++I) {
        const std::string Identity = FileIdentity(Inputs[I].second);
        // When two inputs are the same file, the first one is kept.
        FInputs.try_emplace(Identity, I);
        FInputFiles.insert(std::string(FilePartOf(Identity)));
    }
    if (!FApart) FDigests.reserve(std::min(Expected, MaxDigests));
}

TNameCheck::~TNameCheck() = default;

// First pass, for one row. False means the digests are at their limit and the row was not taken
// in. Devices and pipes are accepted unchecked, so many rows may name /dev/null.
bool TNameCheck::Add(size_t Row, const std::string& Name) {
    std::string_view File;
    TFileIdentities::TKind Kind;
    bool Known = false;  // FIdentity holds the name's identity
    if (FApart) {
        // Only a link can lead to another name's file; a name can lead to an
        // input only where it is named alike.
        Kind = FIdentities.Kind(Name, File);
        if (Kind == TFileIdentities::TKind::tkSpecial) return true;
        if (Kind == TFileIdentities::TKind::tkLinked || FInputFiles.contains(File)) {
            FIdentities.Of(Name, FIdentity);
            Known = true;
        }
        // Noted at once, without waiting for a second digest: if b.png links to a.png, the second
        // pass must also pick up the row that names a.png directly.
        if (Kind == TFileIdentities::TKind::tkLinked) FMet.insert(Digest(FIdentity));
    } else {
        if (FDigests.size() >= FMaxDigests) return false;
        Kind = FIdentities.Of(Name, FIdentity);
        if (Kind == TFileIdentities::TKind::tkSpecial) return true;
        Known = true;
        FDigests.push_back(Digest(FIdentity));
    }
    if (Known)
        if (const auto Input = FInputs.find(FIdentity); Input != FInputs.end()) {
            TNameClash& Clash = FInputClashes[Input->second];
            Clash.Identity = FIdentity;
            Clash.Input = Input->second;
            Clash.Rows.Add(Row);
        }
    return true;
}

// Belongs after the last Add, since the digests are sorted and dropped on the first call. Sorting
// brings equal ones together: 7, 3, 7 becomes 3, 7, 7, and 7 goes into FMet.
bool TNameCheck::NeedsRecheck() {
    if (!FApart && !FSorted) {
        std::sort(FDigests.begin(), FDigests.end());
        for (size_t I = 1; I < FDigests.size(); ++I)
            if (FDigests[I] == FDigests[I - 1]) FMet.insert(FDigests[I]);
        FDigests = {};
        FSorted = true;
    }
    return !FMet.empty();
}

// Second pass: needs the same rows and names as Add was given. Grouping by the full identity
// separates names that merely share a digest.
void TNameCheck::Recheck(size_t Row, const std::string& Name) {
    if (FIdentities.Of(Name, FIdentity) == TFileIdentities::TKind::tkSpecial) return;
    if (!FMet.contains(Digest(FIdentity))) return;
    auto [At, New] = FGroups.try_emplace(FIdentity);
    TNameClash& Clash = At->second;
    if (New) Clash.Identity = FIdentity;
    Clash.Rows.Add(Row);
    // The first few spellings are kept; the others only counted.
    constexpr size_t Kept = 3;
    if (std::find(Clash.Spellings.begin(), Clash.Spellings.end(), Name) != Clash.Spellings.end()) return;
    if (Clash.Spellings.size() < Kept) {
        Clash.Spellings.push_back(Name);
        ++Clash.SpellingCount;
    } else if (FSpellings[FIdentity].insert(Name).second) {
        ++Clash.SpellingCount;
    }
}

// Moves the clashes out, so it can be called only once, after the passes.
std::vector<TNameClash> TNameCheck::Clashes() {
    std::vector<TNameClash> All;
    for (auto& [Input, Clash] : FInputClashes) All.push_back(std::move(Clash));
    for (auto& [Identity, Clash] : FGroups)
        if (Clash.Rows.Count > 1 && !FInputs.contains(Identity)) All.push_back(std::move(Clash));
    std::sort(All.begin(), All.end(),
              [](const TNameClash& A, const TNameClash& B) { return A.Rows.First[0] < B.Rows.First[0]; });
    return All;
}

}  // namespace kalvero
