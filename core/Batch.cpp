#include "core/Batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "core/Csv.h"
#include "core/Render.h"
#include "platform/Exceptions.h"
#include "platform/FileUtil.h"
#include "platform/Font.h"
#include "platform/Random.h"
#include "render/ArtLabel.h"

namespace kalvero {

namespace {

// Everything one image needs, worked out before any is drawn.
struct TImageTask {
    TArtSettings Settings;
    TCanvasSize Canvas;
    TAlignment Align = taCenter;
    uint32_t Seed = 0;
    TExportOptions Export;
    std::string Output;
    TExportFormat Format = TExportFormat::efPng;
};

TImageTask TaskOf(const TJob& Job, TArtSettings Settings, std::string Output) {
    return {std::move(Settings), Job.Canvas, Job.Align, Job.Seed, Job.Export, std::move(Output), Job.Format};
}

void Tell(const std::string& Message) {
    // One write per message, so that lines of several runs never interleave.
    const std::string Line = "kalvero-render: " + Message + "\n";
    std::fwrite(Line.data(), 1, Line.size(), stderr);
}

// Renders T from T's seed; what is drawn depends on nothing that was drawn
// before. A PNG takes a transparent art with its alpha.
TRenderResult Render(const TImageTask& T) {
    return RenderArt(T.Settings, {T.Canvas, T.Align, T.Seed, T.Format == TExportFormat::efPng, T.Export.Matte});
}

// The encoded image, in memory.
std::vector<uint8_t> Encode(const TRenderResult& Image, const TImageTask& T) {
    char* Buffer = nullptr;
    size_t Size = 0;
    std::FILE* Memory = open_memstream(&Buffer, &Size);
    if (!Memory) throw std::bad_alloc();
    struct TClose {
        std::FILE*& Memory;
        char*& Buffer;
        ~TClose() {
            if (Memory) std::fclose(Memory);
            std::free(Buffer);
        }
    } Close{Memory, Buffer};
    TExportOptions Options = T.Export;
    Options.Writer.Stream = Memory;
    WriteRenderedImage(Image, T.Output, T.Format, Options.Writer);
    std::FILE* Done = Memory;
    Memory = nullptr;
    if (std::fclose(Done) != 0) throw std::bad_alloc();
    return std::vector<uint8_t>(Buffer, Buffer + Size);
}

// "lines 4 and 9", "lines 4, 9 and 12", "lines 1, 2, 3, 4, 5 and 95 more":
// Lines are indexes, shown from 1.
std::string LineList(const std::vector<size_t>& Lines, const std::string& Unit) {
    constexpr size_t Shown = 5;
    if (Lines.size() == 1) return Unit + " " + std::to_string(Lines[0] + 1);
    std::string Text = Unit + "s";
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

// A batch as it is about to be drawn: every image of the whole batch (its
// name is needed for the clash check even in another shard), and which of
// them this run draws.
struct TBatch {
    std::string Unit;  // "line" or "row"
    std::vector<TImageTask> Tasks;
    std::vector<std::pair<std::string, std::string>> Inputs;  // what the batch reads: {what, file}
};

// Checks, before anything is drawn, that every line of a batch has a file of
// its own and that none replaces a file the batch reads; tells each clash.
bool CheckBatchOutputs(const TJob& Job, const TBatch& Batch) {
    std::vector<std::string> Outputs;
    for (const TImageTask& T : Batch.Tasks) Outputs.push_back(T.Output);
    std::vector<std::string> InputFiles;
    for (const auto& Input : Batch.Inputs) InputFiles.push_back(FileIdentity(Input.second));

    constexpr int Told = 10;
    int Clashes = 0;
    for (const std::vector<size_t>& Group : GroupBySameFile(Outputs)) {
        const auto Input = std::find(InputFiles.begin(), InputFiles.end(), FileIdentity(Outputs[Group[0]]));
        std::string Message;
        if (Input != InputFiles.end()) {
            const auto& [What, Name] = Batch.Inputs[Input - InputFiles.begin()];
            Message = LineList(Group, Batch.Unit) + " would overwrite " + What + " " + Name;
        } else if (Group.size() > 1) {
            Message = LineList(Group, Batch.Unit) + (Group.size() == 2 ? " both" : " all") + " write " +
                      GroupName(Outputs, Group);
        } else {
            continue;
        }
        if (++Clashes <= Told) Tell(Message);
    }
    if (Clashes == 0) return true;
    if (Clashes > Told) Tell("and " + std::to_string(Clashes - Told) + " more like these");
    Tell(std::string("no image written") +
         (Job.Output.find("{n}") == std::string::npos ? "; add {n} to the pattern" : ""));
    return false;
}

// Whether a failed line means that no later line can be written either: the
// file system is full, over its quota or read-only. Any other failure (a name
// too long, a missing folder, an image too large, even an I/O error, which may
// be one bad file) belongs to its line alone.
bool EndsTheBatch(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const EFileError& File) {
        return File.Errno == ENOSPC || File.Errno == EDQUOT || File.Errno == EROFS;
    } catch (...) {
        return false;
    }
}

std::string MessageOf(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return "unknown failure";
    }
}

// One image of a running batch, from its worker to the committing thread.
struct TSlot {
    bool Done = false;
    std::vector<std::string> Warnings;
    std::unique_ptr<TPendingSave> Save;
    std::exception_ptr Error;
};

// Draws the tasks of Run (indexes into Batch.Tasks) on Threads workers and
// puts their files in place in order; the exit code.
int RunTasks(const TJob& Job, const TBatch& Batch, const std::vector<size_t>& Run, uint32_t Threads) {
    const size_t Count = Run.size();
    const size_t Total = Batch.Tasks.size();
    // How far the workers may run ahead of the files put in place: every
    // finished file holds an open temporary file until then. Files are put in
    // place in groups of half that (one sync each), or what is ready when the
    // oldest has waited a while, so that slow images still show progress.
    const size_t Window = std::max<size_t>(256, size_t(Threads) * 8);
    const size_t Group = Window / 2;
    constexpr auto MaxWait = std::chrono::milliseconds(500);
    std::vector<TSlot> Slots(Count);
    std::mutex Lock;
    std::condition_variable Finished, Advanced;
    size_t Next = 0, Committed = 0;
    bool Stop = false;

    auto Work = [&] {
        for (;;) {
            size_t I;
            {
                std::unique_lock<std::mutex> Hold(Lock);
                Advanced.wait(Hold, [&] { return Stop || Next >= Count || Next < Committed + Window; });
                if (Stop || Next >= Count) return;
                I = Next++;
            }
            TSlot Result;
            try {
                const TImageTask& T = Batch.Tasks[Run[I]];
                const TRenderResult Image = Render(T);
                Result.Warnings = Image.Warnings;
                Result.Save = std::make_unique<TPendingSave>(T.Output, Encode(Image, T));
            } catch (...) {
                Result.Error = std::current_exception();
            }
            Result.Done = true;
            const std::lock_guard<std::mutex> Hold(Lock);
            Slots[I] = std::move(Result);
            Finished.notify_all();
        }
    };
    std::vector<std::thread> Workers;
    for (uint32_t T = 0; T < Threads; ++T) Workers.emplace_back(Work);

    // A warning that many lines share (a missing font) is told once, at the
    // first line that gives it.
    std::set<std::string> Warned;
    std::vector<std::string> Written;
    size_t Failed = 0;
    int Exit = 0;
    for (size_t C = 0; C < Count && !Stop;) {
        // Every image finished from C on, in order: synced together, then
        // put in place one after another.
        size_t End = C;
        {
            std::unique_lock<std::mutex> Hold(Lock);
            Finished.wait(Hold, [&] { return Slots[C].Done; });
            const size_t Wanted = std::min(Count, C + Group);
            auto Ready = [&] {
                while (End < Count && Slots[End].Done) ++End;
                return End >= Wanted;
            };
            Finished.wait_for(Hold, MaxWait, Ready);
        }
        std::exception_ptr SyncError;
        if (Job.Sync) {
            std::vector<TPendingSave*> Saves;
            for (size_t I = C; I < End; ++I)
                if (Slots[I].Save) Saves.push_back(Slots[I].Save.get());
            try {
                SyncPendingSaves(Saves);
            } catch (...) {
                SyncError = std::current_exception();
            }
        }
        for (; C < End && !Stop; ++C) {
            TSlot& S = Slots[C];
            const size_t Index = Run[C];
            const std::string Where = Batch.Unit + " " + std::to_string(Index + 1) + ": ";
            for (const std::string& W : S.Warnings)
                if (Warned.insert(W).second) Tell(Where + "warning: " + W);
            if (!S.Error && SyncError && S.Save) S.Error = SyncError;
            if (!S.Error) {
                try {
                    S.Save->Commit();
                } catch (...) {
                    S.Error = std::current_exception();
                }
            }
            S.Save.reset();
            if (!S.Error) {
                Written.push_back(Batch.Tasks[Index].Output);
                if (!Job.Quiet && Total > 1)
                    Tell(std::to_string(Index + 1) + " of " + std::to_string(Total) + ": " +
                         Batch.Tasks[Index].Output);
                continue;
            }
            Tell(Where + MessageOf(S.Error));
            ++Failed;
            Exit = 1;
            if (EndsTheBatch(S.Error) && C + 1 < Count) {
                const size_t Unwritten = Failed + Count - (C + 1);
                Tell("stopped at " + Batch.Unit + " " + std::to_string(Index + 1) + " of " + std::to_string(Total) +
                     "; " + std::to_string(Unwritten) + " " + Batch.Unit + (Unwritten == 1 ? "" : "s") +
                     " not written");
                const std::lock_guard<std::mutex> Hold(Lock);
                Stop = true;
            }
        }
        const std::lock_guard<std::mutex> Hold(Lock);
        Committed = C;
        Advanced.notify_all();
    }
    {
        const std::lock_guard<std::mutex> Hold(Lock);
        Stop = true;
        Advanced.notify_all();
    }
    for (std::thread& W : Workers) W.join();
    // The files not put in place are removed with their slots.
    if (Job.Sync) SyncCommittedSaves(Written);
    return Exit;
}

// The lines of a --text-file batch.
TBatch TextBatch(const TJob& Job, const std::vector<std::string>& Lines) {
    const TArtSettings Base = JobSettings(Job);
    TBatch Batch;
    Batch.Unit = "line";
    const std::vector<std::string> Outputs = BatchOutputNames(Job.Output, Lines);
    for (size_t I = 0; I < Lines.size(); ++I) {
        TArtSettings S = Base;
        S.Text = Lines[I];
        Batch.Tasks.push_back(TaskOf(Job, std::move(S), Outputs[I]));
    }
    if (*Job.TextFile != "-") Batch.Inputs.push_back({"the text file", *Job.TextFile});
    if (Base.Texture && !Base.TextureFile.empty()) Batch.Inputs.push_back({"the texture", Base.TextureFile});
    if (IsFontFileName(Base.FontName)) Batch.Inputs.push_back({"the font file", Base.FontName});
    return Batch;
}

std::string Folded(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

// The rows of a --csv batch; raises EUsage for a header or a cell that the
// options refuse.
TBatch CsvBatch(const TJob& Job, const std::vector<TCsvRecord>& Records) {
    TBatch Batch;
    Batch.Unit = "row";
    std::vector<std::string> Columns;
    std::vector<bool> Applied;  // a column that names no option only names files
    const std::vector<std::string> Named = UnknownPlaceholders(Job.Output, {});
    for (const std::string& Cell : Records[0]) {
        std::string Name = Folded(Cell);
        while (Name.starts_with('-')) Name.erase(0, 1);
        const bool Option = IsImageOption(Name);
        Applied.push_back(Option);
        if (!Option && std::none_of(Named.begin(), Named.end(), [&](const std::string& N) { return Folded(N) == Name; })) {
            const std::string Near = NearestOption(Name, true);
            throw EUsage("--csv: the column \"" + Cell + "\" names no option of an image" +
                         (Near.empty() ? " (nor a {column} of -o)" : " (did you mean " + Near + "?)"));
        }
        if (std::find(Columns.begin(), Columns.end(), Name) != Columns.end())
            throw EUsage("--csv: the column \"" + Cell + "\" comes twice");
        Columns.push_back(Name);
    }
    if (const auto Unknown = UnknownPlaceholders(Job.Output, Columns); !Unknown.empty())
        throw EUsage("-o: {" + Unknown[0] + "} names no column of the table (nor n or text)");
    const size_t Rows = Records.size() - 1;
    if (Rows > 1 && Job.Output != "-" && Named.empty() && Job.Output.find("{n}") == std::string::npos &&
        Job.Output.find("{text}") == std::string::npos)
        throw EUsage("-o: with several rows the output needs {n}, {text} or a {column}");

    const TArtSettings Document = DocumentSettings(Job);
    const size_t Digits = std::to_string(Rows).size();
    std::set<std::string> FontFiles;
    for (size_t R = 1; R < Records.size(); ++R) {
        const TCsvRecord& Record = Records[R];
        const std::string Row = "--csv: row " + std::to_string(R) + ": ";
        if (Record.size() != Columns.size())
            throw EUsage(Row + "has " + std::to_string(Record.size()) + " field" + (Record.size() == 1 ? "" : "s") +
                         ", the header " + std::to_string(Columns.size()));
        TJob RowJob = Job;
        try {
            for (size_t C = 0; C < Columns.size(); ++C)
                if (Applied[C] && !Record[C].empty()) ApplyImageOption(RowJob, Columns[C], Record[C]);
        } catch (const EUsage& E) {
            throw EUsage(Row + E.what());
        }
        // The font files of the rows are checked once each.
        TArtSettings S = Document;
        for (const TEdit& E : RowJob.Edits)
            if (E.Switch) E.Apply(S);
        for (const TEdit& E : RowJob.Edits)
            if (!E.Switch) E.Apply(S);
        if (IsFontFileName(S.FontName) && FontFiles.insert(S.FontName).second) CheckFontFile(S.FontName);
        std::string Number = std::to_string(R);
        Number.insert(0, Digits - Number.size(), '0');
        std::string Output = ExpandOutputName(Job.Output, Number, S.Text, Columns, Record);
        Batch.Tasks.push_back(TaskOf(RowJob, std::move(S), std::move(Output)));
    }
    if (*Job.CsvFile != "-") Batch.Inputs.push_back({"the table", *Job.CsvFile});
    for (const TImageTask& T : Batch.Tasks) {
        if (T.Settings.Texture && !T.Settings.TextureFile.empty())
            Batch.Inputs.push_back({"the texture", T.Settings.TextureFile});
    }
    for (const std::string& Font : FontFiles) Batch.Inputs.push_back({"the font file", Font});
    return Batch;
}

// Writes the job's settings as a document when --save-art asks for it.
void SaveJobArt(const TJob& Job) {
    if (Job.SaveArt) SaveArtDocument(*Job.SaveArt, JobSettings(Job));
}

int RunBatch(const TJob& Job) {
    TBatch Batch;
    std::string Input;
    if (Job.TextFile) {
        const std::vector<std::string> Lines = ReadLines(*Job.TextFile);
        Input = *Job.TextFile == "-" ? "standard input" : *Job.TextFile;
        if (Lines.empty()) {
            Tell("warning: " + Input + " has no lines; no image written");
            SaveJobArt(Job);
            return 0;
        }
        if (Lines.size() > 1 && Job.Output != "-" && Job.Output.find("{n}") == std::string::npos &&
            Job.Output.find("{text}") == std::string::npos) {
            Tell("-o: with several lines the output needs {n} or {text}");
            return 2;
        }
        Batch = TextBatch(Job, Lines);
    } else {
        Input = *Job.CsvFile == "-" ? "standard input" : *Job.CsvFile;
        std::vector<TCsvRecord> Records;
        try {
            Records = ParseCsv(ReadInputFile(*Job.CsvFile, "table"));
        } catch (const ECsvError& E) {
            Tell("Cannot read the table " + Input + ": " + E.what());
            return 1;
        }
        if (Records.size() <= 1) {
            Tell("warning: " + Input + " has no rows" + std::string(Records.empty() ? " and no header" : "") +
                 "; no image written");
            SaveJobArt(Job);
            return 0;
        }
        try {
            Batch = CsvBatch(Job, Records);
        } catch (const EUsage& E) {
            Tell(E.what());
            return 2;
        }
    }
    if (Job.Document)
        Batch.Inputs.insert(Batch.Inputs.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(Batch.Inputs.size())),
                            {"the document", *Job.Document});

    std::vector<size_t> Run;
    for (size_t I = Job.Shard.K - 1; I < Batch.Tasks.size(); I += Job.Shard.N) Run.push_back(I);
    if (Job.Output == "-") {
        if (Run.size() != 1) {
            Tell("-o -: standard output takes one image; this run has " + std::to_string(Run.size()));
            return 2;
        }
        Batch.Tasks[Run[0]].Output = "-";
    } else if (!CheckBatchOutputs(Job, Batch)) {
        return 2;
    }
    SaveJobArt(Job);
    if (Run.empty()) {
        Tell("warning: shard " + std::to_string(Job.Shard.K) + "/" + std::to_string(Job.Shard.N) + " of " + Input +
             " holds no " + Batch.Unit + "; no image written");
        return 0;
    }
    if (Job.Output == "-") {
        const TImageTask& T = Batch.Tasks[Run[0]];
        const TRenderResult Image = Render(T);
        for (const std::string& W : Image.Warnings)
            Tell(Batch.Unit + " " + std::to_string(Run[0] + 1) + ": warning: " + W);
        TExportOptions Options = T.Export;
        Options.Writer.Stream = stdout;
        WriteRenderedImage(Image, "standard output", T.Format, Options.Writer);
        return 0;
    }
    const uint32_t Threads = uint32_t(std::min<size_t>(Job.Jobs ? Job.Jobs : DefaultJobs(), Run.size()));
    return RunTasks(Job, Batch, Run, Threads);
}

}  // namespace

uint32_t DefaultJobs() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return uint32_t(std::max(1, CPU_COUNT(&Set)));
    const long Online = sysconf(_SC_NPROCESSORS_ONLN);
    return Online > 0 ? uint32_t(Online) : 1;
}

std::string ExpandOutputName(const std::string& Pattern, const std::string& Number, const std::string& Text,
                             const std::vector<std::string>& Columns, const std::vector<std::string>& Values) {
    // One pass, so that a value that spells a placeholder stays as it is.
    std::string Out;
    for (size_t At = 0; At < Pattern.size();) {
        const size_t Open = Pattern.find('{', At);
        const size_t Close = Open == std::string::npos ? std::string::npos : Pattern.find('}', Open);
        if (Close == std::string::npos) {
            Out.append(Pattern, At, std::string::npos);
            break;
        }
        Out.append(Pattern, At, Open - At);
        const std::string Name = Folded(Pattern.substr(Open + 1, Close - Open - 1));
        const auto Column = std::find(Columns.begin(), Columns.end(), Name);
        if (Name == "n") {
            Out += Number;
        } else if (Name == "text") {
            Out += SafeFileText(Text);
        } else if (Column != Columns.end()) {
            Out += SafeFileText(Values[size_t(Column - Columns.begin())]);
        } else {
            Out.append(Pattern, Open, Close - Open + 1);
        }
        At = Close + 1;
    }
    return Out;
}

std::vector<std::string> UnknownPlaceholders(const std::string& Pattern, const std::vector<std::string>& Columns) {
    std::vector<std::string> Unknown;
    for (size_t Open = Pattern.find('{'); Open != std::string::npos; Open = Pattern.find('{', Open + 1)) {
        const size_t Close = Pattern.find('}', Open);
        if (Close == std::string::npos) break;
        const std::string Name = Folded(Pattern.substr(Open + 1, Close - Open - 1));
        if (Name != "n" && Name != "text" && std::find(Columns.begin(), Columns.end(), Name) == Columns.end())
            Unknown.push_back(Pattern.substr(Open + 1, Close - Open - 1));
        Open = Close;
    }
    return Unknown;
}

int RunRenderJob(const TJob& Job) {
    if (Job.Output == "-" && isatty(STDOUT_FILENO)) {
        Tell("-o -: standard output is a terminal; send it to a file or a pipe");
        return 2;
    }
    if (Job.TextFile || Job.CsvFile) return RunBatch(Job);
    const TArtSettings S = JobSettings(Job);
    if (Job.SaveArt) SaveArtDocument(*Job.SaveArt, S);
    if (Job.Output.empty()) return 0;  // --save-art alone
    TImageTask T = TaskOf(Job, S, Job.Output);
    const TRenderResult Image = Render(T);
    for (const std::string& W : Image.Warnings) Tell("warning: " + W);
    if (Job.Output == "-") {
        T.Export.Writer.Stream = stdout;
        WriteRenderedImage(Image, "standard output", T.Format, T.Export.Writer);
    } else {
        WriteRenderedImage(Image, T.Output, T.Format, T.Export.Writer);
    }
    return 0;
}

}  // namespace kalvero
