// The preset looks shipped with the program: a finished look each, kept as a
// .art document in the presets folder and named by its file's stem
// ("neon.art" is "neon"). A preset is applied as a document is loaded, but
// the text, the font family and the size stay what they were: the look, not
// the words or the letters, so that a gallery shows every look with the
// user's own text. kalvero-render's --preset, the window's gallery, the
// library and the service all take the names and this rule from here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ArtSettings.h"

namespace kalvero {

// Every preset, in the gallery's order.
std::span<const char* const> PresetNames();
bool IsPreset(std::string_view Name);

// The folder the presets are read from: $KALVERO_PRESETS when it is set;
// else share/kalvero/presets beside the folder of the running program (an
// installed program's); else the presets of the source tree it was built
// from.
std::string PresetFolder();
// The document of a preset in that folder.
std::string PresetFile(std::string_view Name);

// Base with the preset Name applied (see above); numbers are brought into
// the window's limits, or with Wide into the command line's. Raises
// Exception for a name that is no preset, EFileError for a document that
// cannot be read.
TArtSettings ApplyPreset(const TArtSettings& Base, std::string_view Name, const std::vector<std::string>& FontFamilies,
                         bool Wide = false);

}  // namespace kalvero
