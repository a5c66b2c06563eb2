// Placement values shared by controls: horizontal alignment and vertical
// layout of a control's text. Stored in one byte each; values outside the
// named ones can be held (a document may carry them) and mean what the
// reader decides.
#pragma once

#include <cstdint>

namespace kalvero {

enum TAlignment : uint8_t {
    taLeftJustify,
    taRightJustify,
    taCenter,
};

enum TTextLayout : uint8_t {
    tlTop,
    tlCenter,
    tlBottom,
};

}  // namespace kalvero
