// libFuzzer target: texts through the layout, measure and drawing.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    kalvero::fuzz::FuzzTextLayout(Data, Size);
    return 0;
}
