/*
 * Finds the preset documents and lays one over existing settings. ApplyPreset checks the name
 * against the fixed list, gets the path from PresetFile and PresetFolder, and loads the document
 * on top of the caller's settings. The folder is looked up again on each call, so a changed
 * environment variable takes effect at the next one.
 */
#include "core/Presets.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/base/Exceptions.h"
#include "platform/io/FileRead.h"

namespace kalvero {

namespace {

constexpr const char* kPresets[] = {"neon",  "chrome", "gold",     "fire",     "ice",   "comic",
                                    "retro", "stamp",  "embossed", "outlined", "candy", "block"};

}  // namespace

std::span<const char* const> PresetNames() { return kPresets; }

bool IsPreset(std::string_view Name) {
    for (const char* P : kPresets)
        if (Name == P) return true;
    return false;
}

std::string PresetFolder() {
    namespace fs = std::filesystem;
    // A variable set to an empty string counts as not set.
    if (const char* Given = std::getenv("KALVERO_PRESETS"); Given && *Given) return Given;
    std::error_code Error;
    const fs::path Program = fs::read_symlink("/proc/self/exe", Error);
    if (!Error) {
        // A program at /usr/bin/x looks in /usr/share/kalvero/presets; the folder is used only if
        // it exists.
        const fs::path Installed = Program.parent_path().parent_path() / "share" / "kalvero" / "presets";
        if (fs::is_directory(Installed, Error)) return Installed.string();
    }
    return KALVERO_SOURCE_PRESETS;
}

std::string PresetFile(std::string_view Name) {
    return (std::filesystem::path(PresetFolder()) / (std::string(Name) + ".art")).string();
}

TArtSettings ApplyPreset(const TArtSettings& Base, std::string_view Name, const std::vector<std::string>& FontFamilies,
                         bool Wide) {
    if (!IsPreset(Name)) throw Exception("no preset named \"" + std::string(Name) + "\"");
    const std::string File = PresetFile(Name);
    // Checked before reading, so that the error names the preset, its file and the reason.
    if (const TReadResult Check = CheckRegularFile(File); !Check)
        throw EFileError("Cannot open the preset " + std::string(Name) + " (" + File + "): " + Check.Reason);
    TArtSettings S = ApplyDocument(Base, ReadArtDocument(File), FontFamilies, Wide);
    // The document may have replaced these three, so they are put back from Base after it is
    // applied.
    S.Text = Base.Text;
    S.FontName = Base.FontName;
    S.Size = Base.Size;
    return S;
}

}  // namespace kalvero
