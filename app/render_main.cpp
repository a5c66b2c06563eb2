// kalvero-render: renders art text to image files without a window.
//
// The settings start from a document (or the editor's start-up values), the
// options are applied on top, and the result goes through the same settings
// value and the same label as the editor's preview, so a document renders
// here exactly as the window shows it at the same size. The options are
// core/RenderJob's, the runs and batches core/Batch's.
//
// Exit codes: 0 done (warnings included), 1 a document, font file, texture or
// output failed, 2 bad usage (a batch whose lines would share a file included).
#include <cstdio>
#include <new>
#include <string>

#include "core/Batch.h"
#include "core/Presets.h"
#include "core/RenderJob.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Version.h"
#include "platform/io/FileUtil.h"
#include "platform/raster/Font.h"

using namespace kalvero;

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    if (argc < 2) {
        std::fputs(RenderUsage().c_str(), stderr);
        return 2;
    }
    TJob Job;
    try {
        auto Parsed = ParseRenderArgs(argc, argv);
        if (!Parsed) {
            std::fputs(RenderUsage().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        Job = std::move(*Parsed);
    } catch (const EUsage& E) {
        std::fprintf(stderr, "kalvero-render: %s\n", E.what());
        return 2;
    }
    if (Job.ShowVersion) {
        std::printf("kalvero-render %s\n", KALVERO_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    try {
        if (Job.ListFonts) {
            for (const std::string& Family : ScreenFontFamilies()) std::printf("%s\n", Family.c_str());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (Job.ListPresets) {
            for (const char* Name : PresetNames()) std::printf("%s\n", Name);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        return RunRenderJob(Job);
    } catch (const std::bad_alloc&) {
        // A render tells its size (THeadlessArt); this is anything else, such
        // as a document or a list of lines too large to hold.
        std::fprintf(stderr, "kalvero-render: out of memory\n");
        return 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "kalvero-render: %s\n", E.what());
        return 1;
    }
}
