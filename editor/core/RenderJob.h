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

#include "editor/core/ArtSettings.h"
#include "editor/core/HeadlessArt.h"
#include "platform/Exceptions.h"

namespace kalvero {

// The --help text.
extern const char* const RenderUsage;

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

struct TJob {
    std::optional<std::string> Document;
    std::vector<TEdit> Edits;
    std::optional<std::string> TextFile;
    TCanvasSize Canvas;  // fitted to the text unless --width/--height
    std::string Output;
    TExportFormat Format = TExportFormat::efPng;
    bool Quiet = false;
    bool ListFonts = false;  // list the font families instead; no output needed
    TAlignment Align = taCenter;  // the lines of the text, and the text in a given width
};

// Parses argv; nothing for --help. Raises EUsage for a bad option or value.
std::optional<TJob> ParseRenderArgs(int argc, char** argv);

// The settings a job renders: the document loaded into the start-up window, as
// the editor's "Load ..." does (or the start-up values), then the options.
// Raises EFileError for a document that cannot be opened and for a font file
// (a face name for which IsFontFileName holds) that cannot be read as a font.
TArtSettings JobSettings(const TJob& Job);

// One text of a batch made safe as a file name part: no path separators, no
// control characters, no leading dots; "_" for what is left empty.
std::string SafeFileText(const std::string& Text);

// Every occurrence of From in S replaced by To.
std::string ReplaceAll(std::string S, const std::string& From, const std::string& To);

// The output file of each line of a batch: Pattern with {n} (the line number,
// zero-padded to the width of the last) and {text} (SafeFileText of the line).
std::vector<std::string> BatchOutputNames(const std::string& Pattern, const std::vector<std::string>& Lines);

// The file a name leads to, as the file system resolves it: the absolute path
// with ".", ".." and doubled slashes taken out and the symbolic links that
// exist followed (as a save follows them). Two names are one file when their
// identities are equal; names are case-sensitive.
std::string FileIdentity(const std::string& Name);

// Names grouped by the file they lead to: each group holds the indexes of the
// names that are one file, in order, and groups come in the order of their
// first name. An existing device or pipe is no file that a save replaces (it
// takes one image after another), so every name of one is a group of its own.
std::vector<std::vector<size_t>> GroupBySameFile(const std::vector<std::string>& Names);

// The lines of a UTF-8 text file, without line ends or a byte-order mark.
// Raises EFileError for what is not a regular file, cannot be read, or holds
// more than MaxTextFileBytes.
std::vector<std::string> ReadLines(const std::string& FileName);

}  // namespace kalvero
