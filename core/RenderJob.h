// kalvero-render's command line: the options, parsed into a job, and the
// settings a job renders with. Kept apart from the program so that tests and
// the fuzz target run the same parser.
//
// Options change a copy of the start-up settings (or of a document loaded into
// them) through the same TArtSettings the window uses. Group switches apply
// before values, so "--shadow-color X --shadow" shows X as the window would.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "platform/base/Exceptions.h"

namespace kalvero {

// The --help text; the options of the settings come from their table.
const std::string& RenderUsage();

// The image size and the padding around a fitted text the options accept.
constexpr TSpinLimits ImageSizeLimits{1, 16384};
constexpr TSpinLimits PaddingLimits{0, 1000};

// A command line the program cannot use; its message is one line for stderr.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// One option as given.
struct TEdit {
    bool Switch = false;  // a group switch, applied before the values
    std::function<void(TArtSettings&)> Apply;
};

// A part of a batch: lines K, K + N, K + 2N, ... (K from 1), as --shard K/N
// gives it or --shard-index K-1 --shard-count N (job runners count from 0).
struct TShard {
    uint32_t K = 1;
    uint32_t N = 1;
    bool FromZero = false;  // given as --shard-index, and told so
};

struct TJob {
    std::optional<std::string> Document;
    std::optional<std::string> Preset;  // a preset look, applied over the document, under the options
    std::vector<TEdit> Edits;
    std::optional<std::string> TextFile;    // "-": standard input
    std::optional<std::string> CsvFile;     // "-": standard input
    std::optional<std::string> TextColumn;  // the column of the table that holds the text, if not "text"
    char CsvDelimiter = 0;                  // ',', ';' or '\t'; 0: found from the table's header
    TCanvasSize Canvas;                     // fitted to the text unless --width/--height
    std::string Output;                     // "-": standard output
    TExportFormat Format = TExportFormat::efPng;
    bool FormatGiven = false;  // --format, else the output's extension
    bool Quiet = false;
    bool ListFonts = false;              // list the font families instead; no output needed
    bool ListPresets = false;            // list the preset looks instead; no output needed
    bool ShowVersion = false;            // print the version instead
    TAlignment Align = taCenter;         // the lines of the text, and the text in a given width
    uint32_t Seed = 0;                   // where every image's random draws start
    TExportOptions Export;               // JPEG quality, PNG compression, matte
    std::optional<std::string> SaveArt;  // also write the job's settings as a document
    uint32_t Jobs = 0;                   // threads of a batch; 0: every core the process may use
    TShard Shard;
    bool Sync = true;                     // a batch's files reach the disk before it ends (--no-sync: not)
    std::optional<std::string> Manifest;  // a JSON line for each image of a batch, as its file lands
    bool SkipExisting = false;            // a batch leaves out the lines whose file is there already
    // --shard, --shard-index and --shard-count as given; ParseRenderArgs
    // makes Shard of them.
    bool ShardGiven = false;
    std::optional<uint32_t> ShardIndex, ShardCount;
};

// The options that a row of a --csv table may set: every option that changes
// one image, by its long name ("text", "shadow-color", "bold"). Switches take
// 0 or 1 (also no/yes, false/true, off/on).
bool IsImageOption(const std::string& Name);

// Applies one CSV cell, as "--Name Value" (a switch: "--Name" or "--no-Name"),
// to Job. Raises EUsage, its message starting with "--Name: ", for a bad value;
// "Name" must be an image option.
void ApplyImageOption(TJob& Job, const std::string& Name, const std::string& Value);

// The known option nearest to Name (without dashes) when one is close enough
// to be a slip of the keyboard ("shadow-colour" -> "shadow-color"), else
// empty. ImageOnly: among the image options alone.
std::string NearestOption(const std::string& Name, bool ImageOnly = false);

// Parses argv: options as "--name value", "--name=value", "-o FILE",
// "-oFILE", "-j N", "-jN"; "--" ends the options (what follows is the
// document). Nothing for --help. Raises EUsage for a bad option or value; an
// unknown option's message suggests the nearest known one.
std::optional<TJob> ParseRenderArgs(int argc, char** argv);

// The settings a job renders: the document loaded into the start-up window, as
// the editor's "Load ..." does (or the start-up values), then the preset
// (Presets.h), then the options.
// Raises EFileError for a document that cannot be opened and for a font file
// (a face name for which IsFontFileName holds) that cannot be read as a font.
TArtSettings JobSettings(const TJob& Job);
// The start-up values with the job's document and preset, before any option.
TArtSettings DocumentSettings(const TJob& Job);
// Base with the job's edits: the group switches first, then the values; a
// font file named checked (see JobSettings).
TArtSettings ApplyEdits(const TArtSettings& Base, const std::vector<TEdit>& Edits);

// One text of a batch made safe as a file name part: no path separators, no
// control characters, no leading dots; "_" for what is left empty.
std::string SafeFileText(const std::string& Text);

// Every occurrence of From in S replaced by To.
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To);

// The most bytes a folder takes for one name (NAME_MAX).
constexpr size_t MaxFileNameBytes = 255;

// One piece of an output name as its pattern expands: text of the pattern
// (the line number included), or a value put in for a placeholder, made safe.
struct TNamePiece {
    std::string Text;
    bool Value = false;
};

// Pieces joined into a file name. Where a part of the path (between slashes)
// would be longer than MaxFileNameBytes, its values are shortened, the
// longest first: each keeps its start, cut between whole UTF-8 characters,
// and ends in "~" and 8 hex digits of a hash of the whole value, so that long
// values that begin alike still name files of their own.
std::string JoinNamePieces(const std::vector<TNamePiece>& Pieces);

// The bytes of the longest part of Name between slashes.
size_t LongestNamePart(const std::string& Name);

// The output file of each line of a batch: Pattern with {n} (the line number,
// zero-padded to the width of the last) and {text} (SafeFileText of the line),
// joined by JoinNamePieces.
std::vector<std::string> BatchOutputNames(const std::string& Pattern, const std::vector<std::string>& Lines);

// The file a name leads to, as the file system resolves it: the absolute path
// with ".", ".." and doubled slashes taken out and the symbolic links that
// exist followed (as a save follows them). Two names are one file when their
// identities are equal; names are case-sensitive.
std::string FileIdentity(const std::string& Name);

// Why a single render (no batch) may not write its files: -o or --save-art
// names a file that the render reads (the document, a texture, a font file;
// --save-art may rewrite its own document), or both name one file. Empty
// when they may.
std::string SingleOutputClash(const TJob& Job, const TArtSettings& Settings);

// Names grouped by the file they lead to: each group holds the indexes of the
// names that are one file, in order, and groups come in the order of their
// first name. An existing device or pipe is no file that a save replaces (it
// takes one image after another), so every name of one is a group of its own.
std::vector<std::vector<size_t>> GroupBySameFile(const std::vector<std::string>& Names);

// The lines of a UTF-8 text file, without line ends or a byte-order mark.
// Raises EFileError for what is not a regular file, cannot be read, or holds
// more than MaxTextFileBytes. "-" reads standard input (a pipe or a file) to
// its end, with the same limit.
std::vector<std::string> ReadLines(const std::string& FileName);
// The bytes of a file named on the command line ("-": standard input), for
// What ("text file", "table"); the same checks and limit as ReadLines.
std::string ReadInputFile(const std::string& FileName, const char* What);

}  // namespace kalvero
