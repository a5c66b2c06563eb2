// Colours as people type them on a command line or in a table: RRGGBB,
// #RRGGBB, #RGB (each digit doubled: #F80 is #FF8800) and the CSS colour
// names (red, navy, rebeccapurple), in any case; and with an alpha:
// RRGGBBAA, #RRGGBBAA, #RGBA, rgb() and rgba() as CSS writes them
// ("rgb(255, 136, 0)", "rgba(255,136,0,0.5)", "rgb(100% 53% 0% / 50%)") and
// "transparent" (black of alpha 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Color.h"

namespace kalvero {

// A colour and how opaque it is: Alpha 255 opaque, 0 not there at all.
struct TAlphaColor {
    TColor Color = 0;
    uint8_t Alpha = 255;
    friend bool operator==(const TAlphaColor&, const TAlphaColor&) = default;
};

// The colour Text names with its alpha, or nothing when it names none; then
// Why, when given, says what is wrong where more can be said than that
// ("a channel of rgb() is 0..255 or 0%..100%, not \"300\""). In rgb() and
// rgba() a channel is a number 0..255 or a percentage, the alpha a number
// 0..1 or a percentage, each rounded to the nearest step of 255; the commas
// may be left out, the alpha then following a "/".
std::optional<TAlphaColor> ParseAlphaColorText(const std::string& Text, std::string* Why = nullptr);

// The colour Text names when it is opaque, or nothing.
std::optional<TColor> ParseColorText(const std::string& Text);

// How many names ParseColorText knows (148).
size_t CssColorCount();

}  // namespace kalvero
