// Whether the tests are built with AddressSanitizer, for the few that must
// know: its allocator aborts where a test expects std::bad_alloc, it keeps a
// leak checker that a test may pause, and its shadow memory swamps a budget of
// resident memory. 1 under GCC's and clang's AddressSanitizer, 0 otherwise.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KALVERO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALVERO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KALVERO_ADDRESS_SANITIZER
#define KALVERO_ADDRESS_SANITIZER 0
#endif
