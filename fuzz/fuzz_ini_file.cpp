// libFuzzer target: INI files.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    kalvero::fuzz::FuzzIniFile(Data, Size);
    return 0;
}
