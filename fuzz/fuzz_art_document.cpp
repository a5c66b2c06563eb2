// libFuzzer target: .art documents, from the file to the window's controls.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    kalvero::fuzz::FuzzArtDocument(Data, Size);
    return 0;
}
