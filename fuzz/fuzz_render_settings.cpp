// libFuzzer target: settings through the headless render and every export
// format (see FuzzRenderSettings for what an input spells).
#include <sanitizer/lsan_interface.h>

#include "fuzz/FuzzEntries.h"

// The font list is read once per process, as the programs do; fontconfig
// keeps blocks of its configuration unreachable for the life of the process,
// so it loads here, out of the leak checker's sight. The scratch folder is
// made here too.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __lsan_disable();
    kalvero::ScreenFontFamilies();
    kalvero::TLogFont Font;
    Font.lfFaceName = "DejaVu Sans";
    kalvero::MeasureText(Font, u"x");
    __lsan_enable();
    kalvero::fuzz::RenderScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    kalvero::fuzz::FuzzRenderSettings(Data, Size);
    return 0;
}
