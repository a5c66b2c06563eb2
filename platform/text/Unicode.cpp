/*
 * Classifies code points as combining marks or invisible characters and converts whole strings
 * between UTF-8 and UTF-16. Utf8ToUtf16 does its own decoding, while Utf16ToUtf8 steps through the
 * text with CodePointAt and passes each result to AppendUtf8. Ill-formed input becomes U+FFFD in
 * both directions instead of raising an error, so converting damaged text there and back does not
 * restore it.
 */
#include "platform/text/Unicode.h"

#include <hb.h>

#include "platform/raster/Font.h"

namespace kalvero::text {

bool IsMark(char32_t Code) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), Code)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
        default: return false;
    }
}

bool IsInvisible(char32_t Code) {
    // Control characters count, so tab and line feed are invisible here, while the space (0x20)
    // and no-break space (0xA0) fall just outside the ranges.
    return Code < 0x20 || (Code >= 0x7F && Code < 0xA0) || (Code >= 0x200B && Code <= 0x200F) ||
           (Code >= 0x2028 && Code <= 0x202E) || (Code >= 0x2060 && Code <= 0x206F) || Code == 0xFEFF ||
           (Code >= 0xFE00 && Code <= 0xFE0F) || (Code >= 0xE0000 && Code <= 0xE0FFF);
}

// Decodes the code point at Text[I]; an unpaired surrogate reads as U+FFFD.
char32_t CodePointAt(const std::u16string& Text, size_t I, size_t& Units) {
    const char16_t U = Text[I];
    Units = 1;
    if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
        Units = 2;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        return 0x10000 + ((char32_t(U) - 0xD800) << 10) + (char32_t(Text[I + 1]) - 0xDC00);
    }
    if (U >= 0xD800 && U <= 0xDFFF) return 0xFFFD;
    return U;
}

// C is not checked: a surrogate would come out as three bytes that Utf8ToUtf16 rejects.
// CodePointAt never returns one.
void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out.push_back(char(C));
    } else if (C < 0x800) {
        Out.push_back(char(0xC0 | (C >> 6)));
        Out.push_back(char(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
        Out.push_back(char(0xE0 | (C >> 12)));
        Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(char(0x80 | (C & 0x3F)));
    } else {
        Out.push_back(char(0xF0 | (C >> 18)));
        Out.push_back(char(0x80 | ((C >> 12) & 0x3F)));
        Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(char(0x80 | (C & 0x3F)));
    }
}

}  // namespace kalvero::text

namespace kalvero {

using text::AppendUtf8;
using text::CodePointAt;

std::u16string Utf8ToUtf16(const std::string& Text) {
    std::u16string Out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    Out.reserve(Text.size());
    const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t N = Text.size();
    size_t i = 0;
    while (i < N) {
        const unsigned B = P[i];
        if (B < 0x80) {
            Out.push_back(char16_t(B));
            ++i;
            continue;
        }
        // Well-formed sequences as Unicode defines them (Table 3-7); each maximal
        // ill-formed subpart becomes one U+FFFD, Unicode's recommended practice.
        int Length;
        char32_t Code;
        // The range allowed for the next byte; some lead bytes narrow it for the second byte only.
        unsigned Low = 0x80, High = 0xBF;
        if (B >= 0xC2 && B <= 0xDF) {
            Length = 2, Code = B & 0x1F;
        } else if (B >= 0xE0 && B <= 0xEF) {
            Length = 3, Code = B & 0x0F;
            if (B == 0xE0) Low = 0xA0;   // no overlong forms
            if (B == 0xED) High = 0x9F;  // no surrogates
        } else if (B >= 0xF0 && B <= 0xF4) {
            Length = 4, Code = B & 0x07;
            if (B == 0xF0) Low = 0x90;
            if (B == 0xF4) High = 0x8F;  // nothing above U+10FFFF
        } else {
            Out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool Complete = true;
        for (int k = 1; k < Length; ++k, ++j) {
            if (j >= N || P[j] < Low || P[j] > High) {
                Complete = false;
                break;
            }
            // Back to the full range after the second byte, or E0 A0 80 (U+0800) would fail at its
            // third.
            Low = 0x80, High = 0xBF;
            Code = (Code << 6) | (P[j] & 0x3F);
        }
        // On failure j rests on the offending byte, which is then read as a new start: E2 82 41
        // gives U+FFFD and "A".
        i = j;
        if (!Complete) {
            Out.push_back(u'\uFFFD');
        } else if (Code >= 0x10000) {
            Out.push_back(char16_t(0xD800 + ((Code - 0x10000) >> 10)));
            Out.push_back(char16_t(0xDC00 + ((Code - 0x10000) & 0x3FF)));
        } else {
            Out.push_back(char16_t(Code));
        }
    }
    return Out;
}

std::string Utf16ToUtf8(const std::u16string& Text) {
    std::string Out;
    // Only a first guess: one unit can need three bytes, and the string then grows.
    Out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        size_t Units = 1;
        AppendUtf8(Out, CodePointAt(Text, i, Units));
        i += Units;
    }
    return Out;
}

}  // namespace kalvero
