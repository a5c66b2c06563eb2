// Code points of UTF-16 text, and the character classes the text engine
// treats specially.
#pragma once

#include <string>

namespace kalvero::text {

// Decodes the code point at Text[I] and sets Units to its length (1 or 2); an
// unpaired surrogate reads as U+FFFD.
char32_t CodePointAt(const std::u16string& Text, size_t I, size_t& Units);

void AppendUtf8(std::string& Out, char32_t C);

// Combining marks, which shape onto the character before them.
bool IsMark(char32_t Code);

// Characters that draw nothing by themselves: they stay with the run around them
// instead of sending the engine looking for a face that has them.
bool IsInvisible(char32_t Code);

}  // namespace kalvero::text
