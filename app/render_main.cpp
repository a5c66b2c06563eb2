// kalvero-render: renders art text to image files without a window.
//
// The settings start from a document (or the editor's start-up values), the
// options are applied on top, and the result goes through the same settings
// value and the same label as the editor's preview, so a document renders
// here exactly as the window shows it at the same size.
//
// Exit codes: 0 done (warnings included), 1 a document, font file, texture or
// output failed, 2 bad usage.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "editor/core/HeadlessArt.h"
#include "editor/core/RenderJob.h"
#include "platform/Font.h"
#include "render/ArtLabel.h"

using namespace kalvero;

namespace {

// Each warning of the render just applied, on stderr after Prefix.
void PrintWarnings(THeadlessArt& Art, const std::string& Prefix, std::set<std::string>* Seen = nullptr) {
    for (const std::string& W : Art.Warnings())
        if (!Seen || Seen->insert(W).second)
            std::fprintf(stderr, "kalvero-render: %swarning: %s\n", Prefix.c_str(), W.c_str());
}

int RunBatch(const TJob& Job, const TArtSettings& Base) {
    const std::vector<std::string> Lines = ReadLines(*Job.TextFile);
    if (Lines.size() > 1 && Job.Output.find("{n}") == std::string::npos &&
        Job.Output.find("{text}") == std::string::npos) {
        std::fprintf(stderr, "kalvero-render: -o: with several lines the output needs {n} or {text}\n");
        return 2;
    }
    const size_t Digits = std::to_string(Lines.size()).size();
    THeadlessArt Art(Job.Canvas);
    Art.Label().Effect().SetAlignment(Job.Align);
    // A warning that many lines share (a missing font) is told once, at the
    // first line that gives it.
    std::set<std::string> Warned;
    int Failed = 0;
    for (size_t I = 0; I < Lines.size(); ++I) {
        std::string Number = std::to_string(I + 1);
        Number.insert(0, Digits - Number.size(), '0');
        const std::string Output =
            ReplaceAll(ReplaceAll(Job.Output, "{n}", Number), "{text}", SafeFileText(Lines[I]));
        const std::string Line = "line " + std::to_string(I + 1) + ": ";
        try {
            TArtSettings S = Base;
            S.Text = Lines[I];
            Art.Apply(S);
            PrintWarnings(Art, Line, &Warned);
            Art.Export(Output, Job.Format);
            if (!Job.Quiet && Lines.size() > 1)
                std::fprintf(stderr, "kalvero-render: %zu of %zu: %s\n", I + 1, Lines.size(), Output.c_str());
        } catch (const std::exception& E) {
            std::fprintf(stderr, "kalvero-render: %s%s\n", Line.c_str(), E.what());
            ++Failed;
        }
    }
    return Failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    TJob Job;
    try {
        auto Parsed = ParseRenderArgs(argc, argv);
        if (!Parsed) {
            std::fputs(RenderUsage, stdout);
            return 0;
        }
        Job = std::move(*Parsed);
    } catch (const EUsage& E) {
        std::fprintf(stderr, "kalvero-render: %s\n", E.what());
        return 2;
    }

    try {
        if (Job.ListFonts) {
            for (const std::string& Family : ScreenFontFamilies()) std::printf("%s\n", Family.c_str());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        const TArtSettings S = JobSettings(Job);
        if (Job.TextFile) return RunBatch(Job, S);
        THeadlessArt Art(Job.Canvas);
        Art.Label().Effect().SetAlignment(Job.Align);
        Art.Apply(S);
        PrintWarnings(Art, "");
        Art.Export(Job.Output, Job.Format);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "kalvero-render: %s\n", E.what());
        return 1;
    }
    return 0;
}
