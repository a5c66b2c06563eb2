// The masks of the last render, kept so that a render which changes only how
// they are painted (text colour, alpha, fill, noise, gradient, texture, the
// shadow's colour, alpha and offset, the background) neither rasterises nor
// blurs again: the editor's case of a colour slider moving over the same text.
//
// One entry per renderer, owned by it and used on its thread. The entry holds
// the finished text mask (after its blur) and, with the shadow on, the
// shadow's blurred mask; both in mask pixels as TArtMask describes.
//
// The entry is valid only for the key it was stored under. The key must hold
// everything that shapes either mask; a setting that draws random numbers
// (spray) makes a render uncacheable, so the numbers it draws stay the same.
#pragma once

#include <optional>
#include <string>

#include "platform/raster/Font.h"
#include "render/ArtMask.h"
#include "render/ArtParams.h"

namespace kalvero {

class TArtFont;

// Everything the cached masks depend on.
struct TArtMaskKey {
    std::u16string Text;
    // The target canvas font as the mask is drawn from it: the effect's angle
    // already in lfEscapement, face, size, width, weight, styles, character set.
    TLogFont Font;
    TAlignment TextAlign = taLeftJustify;  // the canvas's, for several lines
    int32_t LetterSpacing = 0;             // the canvas's, in pixels
    TTextSetting TextSetting;              // the canvas's
    bool Outline = false;
    bool HorzMirror = false;
    bool VertMirror = false;
    TBlurStrength Blur = 0;
    bool Shadow = false;
    TBlurStrength ShadowBlur = 0;  // 0 while the shadow is off
    TEmojiStyle Emoji = esColor;
    friend bool operator==(const TArtMaskKey&, const TArtMaskKey&) = default;
};

// The key of a render of Text with Effect onto Canvas, whose font is already
// turned by the effect's angle; nothing when the render must not use the
// cache. This is the one place that decides what the cache depends on: a new
// parameter that changes a cached mask goes into TArtMaskKey and here, and one
// whose masks are not cached (yet) returns nothing here.
std::optional<TArtMaskKey> ArtMaskKey(const TCanvas& Canvas, const TArtEffect& Effect, const std::u16string& Text);

class TArtMaskCache {
public:
    explicit TArtMaskCache(TArtFont* Owner);

    // Whether the entry holds the masks of Key.
    bool Holds(const TArtMaskKey& Key) const { return FValid && FKey == Key; }
    // Forgets the entry; a render that does not reuse it calls this before it
    // draws, so that a failure part-way leaves nothing stale.
    void Clear() { FValid = false; }
    // Keeps Text, the finished text mask, and whatever ShadowMask() holds now
    // as the masks of Key.
    void Store(const TArtMaskKey& Key, const TArtMask& Text);

    const TArtMask& TextMask() const { return FText; }
    // The shadow's blurred mask: a render that will store builds it here, a
    // render that reuses the entry blends from it.
    TArtMask& ShadowMask() { return FShadow; }

private:
    bool FValid = false;
    TArtMaskKey FKey;
    TArtMask FText;
    TArtMask FShadow;
};

}  // namespace kalvero
