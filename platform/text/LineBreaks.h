// Where a line of text may break and where its grapheme clusters start, by
// the Unicode algorithms (UAX #14 line breaking, UAX #29 extended grapheme
// clusters), from ICU's break iterators. Debian 12's libunibreak is 1.1, of
// Unicode 6 and without clusters; ICU 72 has Unicode 15 and both.
//
// Positions are UTF-16 code units into the line. One pair of iterators per
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalvero::text {

// The positions p in (0, size] at which a line may end: after p - 1, before
// p. The end of the line is always one; a line with no other has one entry.
std::vector<uint32_t> LineBreakOpportunities(const std::u16string& Line);

// The positions in (0, size] at which a grapheme cluster ends.
std::vector<uint32_t> ClusterEnds(const std::u16string& Line);

// A blank that a line break swallows: the space and the other breaking
// spaces (not the no-break ones), which neither line keeps at a break.
bool IsBreakingBlank(char16_t Unit);

// A blank between words, which justification widens: a breaking blank or a
// no-break space.
bool IsWordBlank(char16_t Unit);

}  // namespace kalvero::text
