/*
 * Collects text boundaries by walking one of ICU's break iterators over a UTF-16 line; the two
 * public queries differ only in the iterator kind they pass. The blank tests do not use ICU and
 * judge a single code unit.
 */
#include "platform/text/LineBreaks.h"

#include <unicode/ubrk.h>

#include <memory>

#include "platform/base/Exceptions.h"

namespace kalvero::text {

namespace {

struct BreakIteratorDeleter {
    void operator()(UBreakIterator* Iterator) const { ubrk_close(Iterator); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorDeleter>;

// The boundaries after the first of Kind's iterator over Line; the iterator
// is opened once per thread, with the root locale's rules.
std::vector<uint32_t> Boundaries(UBreakIteratorType Kind, const std::u16string& Line) {
    thread_local BreakIteratorPtr Iterators[2];
    // Every kind but UBRK_LINE shares slot 1, so a third kind would need a slot of its own or it
    // would get the character iterator.
    BreakIteratorPtr& Iterator = Iterators[Kind == UBRK_LINE ? 0 : 1];
    UErrorCode Status = U_ZERO_ERROR;
    if (!Iterator) {
        Iterator.reset(ubrk_open(Kind, "", nullptr, 0, &Status));
        if (U_FAILURE(Status)) {
            // Left empty, so the next call on this thread tries to open it again.
            Iterator.reset();
            throw Exception(std::string("The line breaking rules (ICU) cannot be loaded: ") + u_errorName(Status));
        }
    }
    std::vector<uint32_t> Out;
    // An empty line has no boundaries, not even its end.
    if (Line.empty()) return Out;
    ubrk_setText(Iterator.get(), Line.data(), int32_t(Line.size()), &Status);
    if (U_FAILURE(Status)) throw Exception(std::string("The text cannot be broken into lines: ") + u_errorName(Status));
    // Position 0 is skipped: "ab" gives 1 and 2 as cluster ends.
    ubrk_first(Iterator.get());
    for (int32_t P = ubrk_next(Iterator.get()); P != UBRK_DONE; P = ubrk_next(Iterator.get()))
        Out.push_back(uint32_t(P));
    // The text is ICU's only while it is broken.
    ubrk_setText(Iterator.get(), nullptr, 0, &Status);
    if (Out.empty() || Out.back() != Line.size()) Out.push_back(uint32_t(Line.size()));
    return Out;
}

}  // namespace

std::vector<uint32_t> LineBreakOpportunities(const std::u16string& Line) { return Boundaries(UBRK_LINE, Line); }

std::vector<uint32_t> ClusterEnds(const std::u16string& Line) { return Boundaries(UBRK_CHARACTER, Line); }

bool IsBreakingBlank(char16_t U) {
    // U+2007 lies inside the range but is a no-break space, so it is cut out here and counted only
    // by IsWordBlank.
    return U == u' ' || U == u'\u1680' || (U >= u'\u2000' && U <= u'\u200A' && U != u'\u2007') || U == u'\u205F' ||
           U == u'\u3000';
}

bool IsWordBlank(char16_t U) { return IsBreakingBlank(U) || U == u'\u00A0' || U == u'\u2007' || U == u'\u202F'; }

}  // namespace kalvero::text
