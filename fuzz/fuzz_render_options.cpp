// libFuzzer target: kalvero-render's command line. The input is the argument
// list, arguments separated by NUL bytes; the same bytes are also read as a
// --csv table whose cells are applied as options.
#include "core/Csv.h"
#include "core/RenderJob.h"
#include "core/SettingsTable.h"

#include <algorithm>

#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif

#include "fuzz/FuzzEntries.h"
#include "platform/raster/Font.h"

using namespace kalvero;

namespace {

void FuzzRenderOptions(const uint8_t* Data, size_t Size) {
    std::vector<std::string> Args = {"kalvero-render"};
    const char* P = reinterpret_cast<const char*>(Data);
    const char* const End = P + Size;
    while (P < End && Args.size() < 64) {
        const char* Stop = std::find(P, End, '\0');
        Args.emplace_back(P, Stop);
        P = Stop + 1;
    }
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);

    std::optional<TJob> Job;
    try {
        Job = ParseRenderArgs(int(Args.size()), Argv.data());
    } catch (const Exception&) {
        return;  // a usage error: the program prints it and exits with 2
    }
    if (!Job) return;  // --help
    using kalvero::fuzz::Require;
    Require(Job->ListFonts || Job->ShowVersion || (Job->Output.empty() && Job->SaveArt) ||
                (!Job->Output.empty() &&
                 (Job->FormatGiven || (Job->Output != "-" && ExportFormatFromFileName(Job->Output) == Job->Format))),
            "a parsed job lists fonts, shows the version, saves a document alone or has an output whose format "
            "is given or follows from its extension");
    const TCanvasSize& C = Job->Canvas;
    Require((!C.Width || ImageSizeLimits.Contains(*C.Width)) && (!C.Height || ImageSizeLimits.Contains(*C.Height)) &&
                PaddingLimits.Contains(C.Padding),
            "a parsed job's image size and padding are within their limits");
    // The edits on the start-up settings, as the program applies them.
    TArtSettings S;
    for (const TEdit& E : Job->Edits)
        if (E.Switch) E.Apply(S);
    for (const TEdit& E : Job->Edits)
        if (!E.Switch) E.Apply(S);
    Require(WithinControls(S, true), "options leave every value within its limits and every list on an entry or none");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The font list is read once per process, as the program does. fontconfig
    // loses a few blocks while it loads its configuration (see
    // scripts/lsan.supp); read it here, with leak checking off, so the check
    // covers only what the inputs do.
#if __has_feature(address_sanitizer)
    __lsan::ScopedDisabler NoLeakCheck;
#endif
    ScreenFontFamilies();
    return 0;
}

// The same bytes as a --csv table: each cell applied as its column's option.
void FuzzCsvRows(const uint8_t* Data, size_t Size) {
    std::vector<TCsvRecord> Records;
    try {
        const std::string Table(reinterpret_cast<const char*>(Data), Size);
        Records = ParseCsv(Table, DetectCsvDelimiter(Table));
    } catch (const ECsvError&) {
        return;
    }
    if (Records.empty()) return;
    for (size_t R = 1; R < Records.size() && R < 16; ++R) {
        TJob Job;
        for (size_t C = 0; C < Records[0].size() && C < Records[R].size(); ++C) {
            if (!IsImageOption(Records[0][C])) continue;
            try {
                ApplyImageOption(Job, Records[0][C], Records[R][C]);
            } catch (const EUsage&) {
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzRenderOptions(Data, Size);
    FuzzCsvRows(Data, Size);
    return 0;
}
