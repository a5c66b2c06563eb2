// Colours as people type them: hexadecimal, rgb() and the CSS colour names.
#include "core/ColorText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

namespace kalvero {

namespace {

// ParseAlphaColorText finds names here by binary search with a key folded to lower case. A new
// entry therefore has to be lower case and in its byte order place ("darkgray", "darkgreen",
// "darkgrey"), or lookups can miss it and its neighbours.
struct TNamedColor {
    const char* Name;
    uint32_t Rgb;  // 0xRRGGBB
};

// The named colours of CSS (CSS Color Module Level 4, "named colors"), in
// alphabetical order for the binary search.
constexpr TNamedColor kCssColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

bool IsHex(std::string_view S) { return S.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos; }

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// unchanged.
std::string Folded(std::string_view S) {
    std::string Out(S);
    for (char& C : Out)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return Out;
}

// The result is a view into S's own characters, so it lasts no longer than they do. Text of blanks
// alone gives an empty view.
std::string_view Trimmed(std::string_view S) {
    const size_t First = S.find_first_not_of(" \t");
    if (First == std::string_view::npos) return {};
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

// A number as CSS writes one in rgb(): digits with at most one point, a sign
// allowed; with "%" a percentage. Nothing for anything else.
struct TCssNumber {
    double Value = 0;
    bool Percent = false;
};

// "50%" gives 50 with Percent set, and "-.5" is read too, its range being ChannelByte's concern.
// An empty text, "%" alone, "1.2.3" and "1e3" give nothing.
std::optional<TCssNumber> ReadCssNumber(std::string_view S) {
    TCssNumber N;
    if (S.ends_with('%')) {
        N.Percent = true;
        S.remove_suffix(1);
    }
    const size_t Sign = S.starts_with('+') || S.starts_with('-') ? 1 : 0;
    const std::string_view Body = S.substr(Sign);
    const size_t Point = Body.find('.');
    // Checked by hand because strtod alone would also take exponents, "inf" and hexadecimal, and
    // would stop without complaint at trailing characters.
    const bool Digits = !Body.empty() && Body != "." &&
                        Body.find_first_not_of("0123456789.") == std::string_view::npos &&
                        (Point == std::string_view::npos || Body.find('.', Point + 1) == std::string_view::npos);
    if (!Digits) return std::nullopt;
    // The copy gives strtod the closing zero a view lacks; it is made from S, not Body, so that
    // the sign counts.
    N.Value = std::strtod(std::string(S).c_str(), nullptr);
    return N;
}

// Value of Range (255 for a channel, 1 for the alpha) or a percentage, as a
// byte; nothing outside the range.
std::optional<uint8_t> ChannelByte(const TCssNumber& N, double Range) {
    const double Top = N.Percent ? 100 : Range;
    // Refusing before the conversion keeps the rounded result within 0..255, so the cast to a byte
    // loses nothing.
    if (N.Value < 0 || N.Value > Top) return std::nullopt;
    // Halves round away from zero: an alpha of 0.5 is 127.5 and becomes 128, and a channel of 53%
    // is 135.15 and becomes 135.
    return uint8_t(std::lround(N.Value / Top * 255));
}

// Lets a caller refuse in one return statement. Why may be null, and is written only on a refusal
// that has a reason to give.
std::optional<TAlphaColor> Refuse(std::string* Why, std::string Reason) {
    if (Why) *Why = std::move(Reason);
    return std::nullopt;
}

// The inside of rgb( ... ) or rgba( ... ): three channels and an alpha or
// not, all apart by commas, or by blanks with "/" before the alpha.
std::optional<TAlphaColor> ParseRgbFunction(std::string_view Inside, std::string* Why) {
    std::vector<std::string_view> Parts;
    bool Slashed = false;
    // One comma anywhere selects the comma form, where "/" has no meaning: "1,2,3/0.5" yields the
    // part "3/0.5", which is then refused as a number.
    if (Inside.find(',') != std::string_view::npos) {
        for (size_t Start = 0;;) {
            const size_t Comma = Inside.find(',', Start);
            // For the last part Comma is npos, and substr cuts the overlong length down to what is
            // left. Empty parts are kept, so "1,,3" has three parts and fails on the middle one
            // rather than on the count.
            Parts.push_back(Trimmed(Inside.substr(Start, Comma - Start)));
            if (Comma == std::string_view::npos) break;
            Start = Comma + 1;
        }
    } else {
        const size_t Slash = Inside.find('/');
        const std::string_view Channels = Inside.substr(0, Slash);
        for (size_t At = 0; At < Channels.size();) {
            const size_t Start = Channels.find_first_not_of(" \t", At);
            if (Start == std::string_view::npos) break;
            // The last channel may have no blank after it; npos is then brought down to the end of
            // Channels.
            const size_t Stop = std::min(Channels.find_first_of(" \t", Start), Channels.size());
            Parts.push_back(Channels.substr(Start, Stop - Start));
            At = Stop;
        }
        if (Slash != std::string_view::npos) {
            Slashed = true;
            // Counted before the alpha is added, or "1 2 / 3" would pass below as three channels
            // with its alpha taken for the third.
            if (Parts.size() != 3) return Refuse(Why, "rgb() takes three channels before the \"/\" of its alpha");
            // Everything after the slash is one part, even when empty or holding blanks or another
            // "/"; reading it as a number refuses those.
            Parts.push_back(Trimmed(Inside.substr(Slash + 1)));
        }
    }
    if (Parts.size() != 3 && Parts.size() != 4)
        return Refuse(Why, "rgb() takes three channels and an alpha or not, got " + std::to_string(Parts.size()) +
                               " value" + (Parts.size() == 1 ? "" : "s"));
    // The alpha stays 255 when only three parts were given. The count check above keeps the index
    // within these four.
    uint8_t Bytes[4] = {0, 0, 0, 255};
    for (size_t I = 0; I < Parts.size(); ++I) {
        const bool Alpha = I == 3;
        const std::optional<TCssNumber> N = ReadCssNumber(Parts[I]);
        // A part that is no number and one out of range both end up without a byte, and so share
        // the messages below.
        const std::optional<uint8_t> Byte = N ? ChannelByte(*N, Alpha ? 1 : 255) : std::nullopt;
        if (!Byte) {
            if (Alpha && Slashed && Parts[I].find('/') != std::string_view::npos)
                return Refuse(Why, "rgb() takes one alpha after its \"/\"");
            return Refuse(Why, std::string(Alpha ? "the alpha of rgb() is 0..1 or 0%..100%"
                                                 : "a channel of rgb() is 0..255 or 0%..100%") +
                                   ", not \"" + std::string(Parts[I]) + "\"");
        }
        Bytes[I] = *Byte;
    }
    return TAlphaColor{RGB(Bytes[0], Bytes[1], Bytes[2]), Bytes[3]};
}

}  // namespace

// Tries digits, then rgb() and rgba(), then names; blanks around Text are not trimmed, so " red"
// is not found. A text starting with "#", "rgb(" or "rgba(" is settled in its own branch and gets
// a reason when refused, while an unknown name leaves Why untouched.
std::optional<TAlphaColor> ParseAlphaColorText(const std::string& Text, std::string* Why) {
    std::string_view S = Text;
    const bool Hash = S.starts_with('#');
    if (Hash) S.remove_prefix(1);
    // Six or eight digits with or without the hash; three or four only with it.
    if ((S.size() == 6 || S.size() == 8 || (Hash && (S.size() == 3 || S.size() == 4))) && IsHex(S)) {
        std::string Digits(S);
        if (Digits.size() <= 4) {  // #RGB, #RGBA: each digit doubled, as CSS reads it
            std::string Doubled;
            for (const char C : Digits) Doubled.append(2, C);
            Digits = Doubled;
        }
        const auto Byte = [&Digits](size_t I) {
            // The two digits are cut out first, since strtoul would otherwise read on through the
            // rest.
            return uint8_t(std::strtoul(Digits.substr(I, 2).c_str(), nullptr, 16));
        };
        // "#F80" has become "FF8800" here, giving 255, 136, 0 and alpha 255; "#F808" becomes
        // "FF880088", with alpha 136.
        return TAlphaColor{RGB(Byte(0), Byte(2), Byte(4)), Digits.size() == 8 ? Byte(6) : uint8_t(255)};
    }
    if (Hash) return Refuse(Why, "a colour of digits is #RGB, #RGBA, #RRGGBB or #RRGGBBAA");
    const std::string Key = Folded(S);
    // The order of the two does not matter, as neither is the start of the other; both take three
    // or four values.
    for (const char* Function : {"rgb(", "rgba("}) {
        if (!Key.starts_with(Function)) continue;
        if (!Key.ends_with(')')) return Refuse(Why, std::string(Function) + "...) lacks its closing bracket");
        const size_t Open = std::string_view(Function).size();
        // The length cannot wrap, since Key holds both the opening and the bracket: "rgb()" leaves
        // 5 - 4 - 1 = 0 characters. The views made from it point into Key, which outlives the
        // call.
        return ParseRgbFunction(std::string_view(Key).substr(Open, Key.size() - Open - 1), Why);
    }
    // Kept out of the table, whose entries are all returned as opaque and counted by
    // CssColorCount.
    if (Key == "transparent") return TAlphaColor{RGB(0, 0, 0), 0};
    const auto It = std::lower_bound(std::begin(kCssColors), std::end(kCssColors), Key,
                                     [](const TNamedColor& C, const std::string& K) { return K.compare(C.Name) > 0; });
    // The search gives the first name not before Key, which may be the end or merely a neighbour:
    // "re" lands on "rebeccapurple". Only an exact match counts.
    if (It == std::end(kCssColors) || Key != It->Name) return std::nullopt;
    // Each cast keeps the lowest byte after the shift: 0xff6347 gives 0xff, 0x63 and 0x47.
    return TAlphaColor{RGB(uint8_t(It->Rgb >> 16), uint8_t(It->Rgb >> 8), uint8_t(It->Rgb))};
}

std::optional<TColor> ParseColorText(const std::string& Text) {
    const std::optional<TAlphaColor> Color = ParseAlphaColorText(Text);
    if (!Color || Color->Alpha != 255) return std::nullopt;
    return Color->Color;
}

// Counts table entries, so two spellings of one colour, such as "gray" and "grey", count twice.
size_t CssColorCount() { return std::size(kCssColors); }

}  // namespace kalvero
