// libFuzzer target: one picture format, chosen at build time by
// KALVERO_FUZZ_EXTENSION ("bmp", "ico", "gif", "jpg" or "png").
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    kalvero::fuzz::FuzzPicture(KALVERO_FUZZ_EXTENSION, Data, Size);
    return 0;
}
