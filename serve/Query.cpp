/*
 * Splits a query into parameters and converts text to and from percent escapes. ParseQuery cuts at
 * the separators first and decodes each part afterwards, so an escaped '&' or '=' stays inside its
 * name or value.
 */
#include "serve/Query.h"

namespace kalvero::serve {

namespace {

int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(std::string_view Text, bool PlusIsBlank) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (C == '+' && PlusIsBlank) {
            Out += ' ';
        } else if (C == '%') {
            // The length is tested first, so neither digit is read past the end: "%4" is refused,
            // while "%41" gives 4 * 16 + 1 = 65, an 'A'.
            if (I + 2 >= Text.size() || HexDigit(Text[I + 1]) < 0 || HexDigit(Text[I + 2]) < 0)
                throw EQueryError("a '%' must be followed by two hexadecimal digits (at \"" +
                                  std::string(Text.substr(I, 3)) + "\")");
            Out += char(HexDigit(Text[I + 1]) * 16 + HexDigit(Text[I + 2]));
            I += 2;
        } else {
            Out += C;
        }
    }
    return Out;
}

std::string PercentEncode(std::string_view Text) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string Out;
    for (const char C : Text) {
        // Unsigned, so that a byte from 0x80 up gives a shift result of 0 to 15 as the index into
        // Hex: 0xC3 becomes "%C3".
        const auto U = static_cast<unsigned char>(C);
        if ((U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || (U >= '0' && U <= '9') || U == '-' || U == '.' ||
            U == '_' || U == '~') {
            Out += C;
        } else {
            Out += '%';
            Out += Hex[U >> 4];
            Out += Hex[U & 15];
        }
    }
    return Out;
}

std::vector<TQueryParam> ParseQuery(std::string_view Query) {
    std::vector<TQueryParam> Params;
    while (!Query.empty()) {
        const size_t Amp = Query.find('&');
        const std::string_view Piece = Query.substr(0, Amp);
        Query = Amp == std::string_view::npos ? std::string_view() : Query.substr(Amp + 1);
        if (Piece.empty()) continue;
        // Only the first '=' divides: "a=b=c" has the value "b=c". Without one, the whole piece is
        // the name and the value stays empty.
        const size_t Equals = Piece.find('=');
        TQueryParam P;
        P.Name = PercentDecode(Piece.substr(0, Equals), true);
        // Folding follows decoding, so an escaped capital is folded too; only ASCII letters
        // change.
        for (char& C : P.Name)
            if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
        if (Equals != std::string_view::npos) P.Value = PercentDecode(Piece.substr(Equals + 1), true);
        Params.push_back(std::move(P));
    }
    return Params;
}

}  // namespace kalvero::serve
