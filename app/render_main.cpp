// kalvero-render: renders art text to image files without a window.
//
// The settings start from a document (or the editor's start-up values), the
// options are applied on top, and the result goes through the same settings
// value and the same label as the editor's preview, so a document renders
// here exactly as the window shows it at the same size.
//
// Exit codes: 0 done (warnings included), 1 a document, font file, texture or
// output failed, 2 bad usage (a batch whose lines would share a file included).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "editor/core/HeadlessArt.h"
#include "editor/core/RenderJob.h"
#include "platform/Exceptions.h"
#include "platform/Font.h"
#include "platform/Version.h"
#include "render/ArtLabel.h"

using namespace kalvero;

namespace {

// Each warning of the render just applied, on stderr after Prefix.
void PrintWarnings(THeadlessArt& Art, const std::string& Prefix, std::set<std::string>* Seen = nullptr) {
    for (const std::string& W : Art.Warnings())
        if (!Seen || Seen->insert(W).second)
            std::fprintf(stderr, "kalvero-render: %swarning: %s\n", Prefix.c_str(), W.c_str());
}

// "lines 4 and 9", "lines 4, 9 and 12", "lines 1, 2, 3, 4, 5 and 95 more":
// Lines are indexes, shown from 1.
std::string LineList(const std::vector<size_t>& Lines) {
    constexpr size_t Shown = 5;
    if (Lines.size() == 1) return "line " + std::to_string(Lines[0] + 1);
    std::string Text = "lines";
    const size_t Listed = Lines.size() > Shown + 1 ? Shown : Lines.size() - 1;
    for (size_t I = 0; I < Listed; ++I) Text += (I ? ", " : " ") + std::to_string(Lines[I] + 1);
    if (Listed < Lines.size() - 1) return Text + " and " + std::to_string(Lines.size() - Listed) + " more";
    return Text + " and " + std::to_string(Lines.back() + 1);
}

// The file one group of outputs writes: its name, or where the lines spell it
// in several ways (links, ".."), the file itself and the first few spellings.
std::string GroupName(const std::vector<std::string>& Outputs, const std::vector<size_t>& Group) {
    std::vector<std::string> Spellings;
    for (const size_t I : Group)
        if (std::find(Spellings.begin(), Spellings.end(), Outputs[I]) == Spellings.end())
            Spellings.push_back(Outputs[I]);
    if (Spellings.size() == 1) return Spellings[0];
    namespace fs = std::filesystem;
    const fs::path File = FileIdentity(Outputs[Group[0]]);
    std::error_code Error;
    const fs::path Here = fs::relative(File, fs::current_path(Error), Error);
    std::string Text = (Error || Here.empty() || *Here.begin() == "..") ? File.string() : Here.string();
    constexpr size_t Shown = 2;
    Text += " (named " + Spellings[0];
    if (Spellings.size() > Shown + 1) {
        for (size_t I = 1; I < Shown; ++I) Text += ", " + Spellings[I];
        return Text + " and " + std::to_string(Spellings.size() - Shown) + " more)";
    }
    for (size_t I = 1; I < Spellings.size(); ++I) Text += (I + 1 == Spellings.size() ? " and " : ", ") + Spellings[I];
    return Text + ")";
}

// Checks, before anything is drawn, that every line of a batch has a file of
// its own and that none replaces a file the batch reads; tells each clash.
bool CheckBatchOutputs(const TJob& Job, const TArtSettings& Base, const std::vector<std::string>& Outputs) {
    std::vector<std::pair<std::string, std::string>> Inputs = {{"the text file", *Job.TextFile}};
    if (Job.Document) Inputs.push_back({"the document", *Job.Document});
    if (Base.Texture && !Base.TextureFile.empty()) Inputs.push_back({"the texture", Base.TextureFile});
    if (IsFontFileName(Base.FontName)) Inputs.push_back({"the font file", Base.FontName});
    std::vector<std::string> InputFiles;
    for (const auto& Input : Inputs) InputFiles.push_back(FileIdentity(Input.second));

    constexpr int Told = 10;
    int Clashes = 0;
    for (const std::vector<size_t>& Group : GroupBySameFile(Outputs)) {
        const auto Input = std::find(InputFiles.begin(), InputFiles.end(), FileIdentity(Outputs[Group[0]]));
        std::string Message;
        if (Input != InputFiles.end()) {
            const auto& [What, Name] = Inputs[Input - InputFiles.begin()];
            Message = LineList(Group) + " would overwrite " + What + " " + Name;
        } else if (Group.size() > 1) {
            Message = LineList(Group) + (Group.size() == 2 ? " both" : " all") + " write " + GroupName(Outputs, Group);
        } else {
            continue;
        }
        if (++Clashes <= Told) std::fprintf(stderr, "kalvero-render: %s\n", Message.c_str());
    }
    if (Clashes == 0) return true;
    if (Clashes > Told) std::fprintf(stderr, "kalvero-render: and %d more like these\n", Clashes - Told);
    std::fprintf(stderr, "kalvero-render: no image written%s\n",
                 Job.Output.find("{n}") == std::string::npos ? "; add {n} to the pattern" : "");
    return false;
}

// Whether a failed line means that no later line can be written either: the
// file system is full, over its quota or read-only. Any other failure (a name
// too long, a missing folder, an image too large, even an I/O error, which may
// be one bad file) belongs to its line alone.
bool EndsTheBatch(const std::exception& E) {
    const auto* File = dynamic_cast<const EFileError*>(&E);
    return File && (File->Errno == ENOSPC || File->Errno == EDQUOT || File->Errno == EROFS);
}

int RunBatch(const TJob& Job, const TArtSettings& Base) {
    const std::vector<std::string> Lines = ReadLines(*Job.TextFile);
    if (Lines.empty()) {
        std::fprintf(stderr, "kalvero-render: warning: %s has no lines; no image written\n", Job.TextFile->c_str());
        return 0;
    }
    if (Lines.size() > 1 && Job.Output.find("{n}") == std::string::npos &&
        Job.Output.find("{text}") == std::string::npos) {
        std::fprintf(stderr, "kalvero-render: -o: with several lines the output needs {n} or {text}\n");
        return 2;
    }
    const std::vector<std::string> Outputs = BatchOutputNames(Job.Output, Lines);
    if (!CheckBatchOutputs(Job, Base, Outputs)) return 2;
    THeadlessArt Art(Job.Canvas);
    Art.Label().Effect().SetAlignment(Job.Align);
    // A warning that many lines share (a missing font) is told once, at the
    // first line that gives it.
    std::set<std::string> Warned;
    size_t Failed = 0;
    for (size_t I = 0; I < Lines.size(); ++I) {
        const std::string& Output = Outputs[I];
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
            if (EndsTheBatch(E) && I + 1 < Lines.size()) {
                const size_t Unwritten = Failed + Lines.size() - (I + 1);
                std::fprintf(stderr, "kalvero-render: stopped at line %zu of %zu; %zu line%s not written\n", I + 1,
                             Lines.size(), Unwritten, Unwritten == 1 ? "" : "s");
                return 1;
            }
        }
    }
    return Failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int I = 1; I < argc; ++I)
        if (std::strcmp(argv[I], "--version") == 0) {
            std::printf("kalvero-render %s\n", KALVERO_VERSION);
            return 0;
        }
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
