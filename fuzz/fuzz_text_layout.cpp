// libFuzzer target: texts through the layout, measure and drawing.
#include <sanitizer/lsan_interface.h>

#include "fuzz/FuzzEntries.h"

// fontconfig keeps blocks of its configuration unreachable for the life of
// the process; load it once here, out of the leak checker's sight, so that
// the per-input leak checks see only what an input does.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __lsan_disable();
    kalvero::TLogFont Font;
    Font.lfFaceName = "DejaVu Sans";
    kalvero::MeasureText(Font, u"x");
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    kalvero::fuzz::FuzzTextLayout(Data, Size);
    return 0;
}
