// Colours as people type them on a command line or in a table: RRGGBB,
// #RRGGBB, #RGB (each digit doubled: #F80 is #FF8800) and the CSS colour
// names (red, navy, rebeccapurple), in any case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/base/Color.h"

namespace kalvero {

// The colour Text names, or nothing when it names none.
std::optional<TColor> ParseColorText(const std::string& Text);

// How many names ParseColorText knows (148).
size_t CssColorCount();

}  // namespace kalvero
