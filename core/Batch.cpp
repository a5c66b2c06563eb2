#include "core/Batch.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "core/Csv.h"
#include "core/Render.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
#include "platform/io/FileUtil.h"
#include "platform/raster/Font.h"
#include "render/ArtLabel.h"
#include "render/ArtMask.h"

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
    bool Blank = false;  // no text to draw: the line is skipped
};

TImageTask TaskOf(const TJob& Job, TArtSettings Settings, std::string Output) {
    return {std::move(Settings), Job.Canvas, Job.Align, Job.Seed, Job.Export, std::move(Output), Job.Format};
}

void Tell(const std::string& Message) {
    // One write per message, so that lines of several runs never interleave.
    const std::string Line = "kalvero-render: " + Message + "\n";
    std::fwrite(Line.data(), 1, Line.size(), stderr);
}

// The longest text one image takes, in characters. No image shows more, and
// a longer one is refused before it is laid out: a text of megabytes takes
// seconds and gigabytes to lay out, only to be found too large to draw.
constexpr size_t MaxImageTextLength = 65536;

size_t CharacterCount(const std::string& Text) {
    // UTF-8: every byte that does not continue a character starts one.
    return size_t(std::count_if(Text.begin(), Text.end(), [](char C) { return (uint8_t(C) & 0xC0) != 0x80; }));
}

// Whether a line or cell gives nothing to draw: empty, or blanks alone.
bool IsBlank(const std::string& Text) { return Text.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

// What a render could not show as asked: what the text engine could not
// honour, and the sentence of a cut text (empty when the text fits).
struct TRenderWarnings {
    std::vector<std::string> Font;
    std::string Cut;
};

// Renders T from T's seed; what is drawn depends on nothing that was drawn
// before. A PNG, WebP or AVIF takes a transparent art with its alpha.
TRenderResult Render(const TImageTask& T) {
    if (const size_t Length = CharacterCount(T.Settings.Text); Length > MaxImageTextLength)
        throw Exception("the text has " + std::to_string(Length) + " characters; an image takes at most " +
                        std::to_string(MaxImageTextLength));
    return RenderArt(T.Settings, {T.Canvas, T.Align, T.Seed, ExportKeepsAlpha(T.Format), T.Export.Matte});
}

// A render's warnings as a batch tells them: the cut text apart.
TRenderWarnings WarningsOf(const TRenderResult& Image) {
    TRenderWarnings Out{Image.Warnings, Image.Cut};
    if (!Out.Cut.empty()) Out.Font.pop_back();
    return Out;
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
    // Of the lines that write a file (a skipped one writes none).
    std::vector<std::string> Outputs;
    std::vector<size_t> LineOf;
    for (size_t I = 0; I < Batch.Tasks.size(); ++I)
        if (!Batch.Tasks[I].Blank) {
            Outputs.push_back(Batch.Tasks[I].Output);
            LineOf.push_back(I);
        }
    // A part of a name that no folder takes (the pattern's own text is too
    // long) would fail line after line.
    for (size_t I = 0; I < Outputs.size(); ++I)
        if (LongestNamePart(Outputs[I]) > MaxFileNameBytes) {
            Tell(LineList({LineOf[I]}, Batch.Unit) + ": the name " + Outputs[I] + " has a part longer than the " +
                 std::to_string(MaxFileNameBytes) + " bytes a folder takes; no image written");
            return false;
        }
    std::vector<std::string> InputFiles;
    for (const auto& Input : Batch.Inputs) InputFiles.push_back(FileIdentity(Input.second));

    constexpr int Told = 10;
    int Clashes = 0;
    for (const std::vector<size_t>& Group : GroupBySameFile(Outputs)) {
        std::vector<size_t> Lines;
        for (const size_t I : Group) Lines.push_back(LineOf[I]);
        const auto Input = std::find(InputFiles.begin(), InputFiles.end(), FileIdentity(Outputs[Group[0]]));
        std::string Message;
        if (Input != InputFiles.end()) {
            const auto& [What, Name] = Batch.Inputs[Input - InputFiles.begin()];
            Message = LineList(Lines, Batch.Unit) + " would overwrite " + What + " " + Name;
        } else if (Group.size() > 1) {
            Message = LineList(Lines, Batch.Unit) + (Group.size() == 2 ? " both" : " all") + " write " +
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
// file system is full, over its quota or read-only, or a folder of the batch
// cannot be made, opened or take a new file. Any other failure (an image too
// large, a read-only file, even an I/O error, which may be one bad file)
// belongs to its line alone.
bool EndsTheBatch(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const EFolderError&) {
        return true;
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
    TRenderWarnings Warnings;
    std::unique_ptr<TPendingSave> Save;
    std::exception_ptr Error;
};

// What a batch runs on: its worker threads, and how many images may be
// finished ahead of the files put in place (each holds its temporary file
// open until then).
struct TCapacity {
    uint32_t Threads = 1;
    size_t Window = 256;
};

// Draws the tasks of Run (indexes into Batch.Tasks) as Capacity allows and
// puts their files in place in order; Skipped lines of the run are only
// counted. The exit code.
int RunTasks(const TJob& Job, const TBatch& Batch, const std::vector<size_t>& Run, size_t Skipped,
             const TCapacity& Capacity) {
    const size_t Count = Run.size();
    const size_t Total = Batch.Tasks.size();
    // Files are put in place in groups of half the window (one sync each),
    // or what is ready when the oldest has waited a while, so that slow
    // images still show progress.
    const size_t Window = std::max<size_t>(Capacity.Window, 1);
    const size_t Group = std::max<size_t>(Window / 2, 1);
    constexpr auto MaxWait = std::chrono::milliseconds(500);
    std::vector<TSlot> Slots(Count);
    // Every file's place, worked out before anything is drawn: each folder
    // is opened once (and made where missing), and the files are made and put
    // in place relative to it. A place that cannot be had fails its line.
    TSaveFolders Folders;
    std::vector<TSaveTarget> Targets(Count);
    std::vector<std::exception_ptr> Unplaced(Count);
    for (size_t I = 0; I < Count; ++I) {
        try {
            Targets[I] = Folders.Plan(Batch.Tasks[Run[I]].Output);
        } catch (const EFileError&) {
            Unplaced[I] = std::current_exception();
        }
    }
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
                if (Unplaced[I]) std::rethrow_exception(Unplaced[I]);
                const TImageTask& T = Batch.Tasks[Run[I]];
                const TRenderResult Image = Render(T);
                Result.Warnings = WarningsOf(Image);
                Result.Save = std::make_unique<TPendingSave>(Targets[I], Encode(Image, T));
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
    for (uint32_t T = 0; T < Capacity.Threads; ++T) {
        // A thread the system refuses (no memory for its stack) leaves the
        // work to those that started.
        try {
            Workers.emplace_back(Work);
        } catch (const std::system_error&) {
            if (Workers.empty()) throw;
            break;
        }
    }

    // A warning of the text engine that many lines share (a missing font) is
    // told once, at the first line that gives it. A cut text is told for each
    // of the first lines cut, the others all together at the end.
    constexpr size_t CutsTold = 10;
    std::set<std::string> Warned;
    std::vector<size_t> CutUntold;
    size_t Cuts = 0, CutWritten = 0;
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
            for (const std::string& W : S.Warnings.Font)
                if (Warned.insert(W).second) Tell(Where + "warning: " + W);
            if (!S.Warnings.Cut.empty()) {
                if (++Cuts <= CutsTold) {
                    Tell(Where + "warning: " + S.Warnings.Cut);
                } else {
                    CutUntold.push_back(Index);
                }
            }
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
                CutWritten += !S.Warnings.Cut.empty();
                if (!Job.Quiet && Total > 1)
                    Tell(std::to_string(Index + 1) + " of " + std::to_string(Total) + ": " + Batch.Tasks[Index].Output);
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
    if (Job.Sync) Folders.SyncCommitted();
    if (!CutUntold.empty())
        Tell("warning: " + LineList(CutUntold, Batch.Unit) + (CutUntold.size() == 1 ? " is" : " are") +
             " cut as well (" + std::to_string(Cuts) + " " + Batch.Unit + "s cut in all)");
    if (!Job.Quiet && Total > 1)
        Tell(std::to_string(Written.size()) + " of " + std::to_string(Count + Skipped) + " " + Batch.Unit +
             "s written, " + std::to_string(CutWritten) + " cut, " + std::to_string(Skipped) + " skipped" +
             (Failed ? ", " + std::to_string(Failed) + " failed" : std::string()));
    return Exit;
}

// The lines of a --text-file batch; a blank line is skipped.
TBatch TextBatch(const TJob& Job, const std::vector<std::string>& Lines) {
    const TArtSettings Base = JobSettings(Job);
    TBatch Batch;
    Batch.Unit = "line";
    const std::vector<std::string> Outputs = BatchOutputNames(Job.Output, Lines);
    for (size_t I = 0; I < Lines.size(); ++I) {
        TArtSettings S = Base;
        S.Text = Lines[I];
        Batch.Tasks.push_back(TaskOf(Job, std::move(S), Outputs[I]));
        Batch.Tasks.back().Blank = IsBlank(Lines[I]);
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

// A header cell as a column name: folded, without leading dashes.
std::string ColumnName(const std::string& Cell) {
    std::string Name = Folded(Cell);
    while (Name.starts_with('-')) Name.erase(0, 1);
    return Name;
}

// "a", "a and b", "a, b and c"; at most Shown, then "and N more".
std::string Enumerated(const std::vector<std::string>& Items, size_t Shown = 10) {
    std::string Text;
    const size_t Listed = Items.size() > Shown + 1 ? Shown : Items.size();
    for (size_t I = 0; I < Listed; ++I) Text += (I == 0 ? "" : I + 1 == Items.size() ? " and " : ", ") + Items[I];
    if (Listed < Items.size()) Text += " and " + std::to_string(Items.size() - Listed) + " more";
    return Text;
}

// The rows of a --csv batch; raises EUsage for a header or a cell that the
// options refuse. A column that names no option and no {COLUMN} of -o is
// ignored, with one warning for all of them; a row with no text is skipped.
TBatch CsvBatch(const TJob& Job, const std::vector<TCsvRecord>& Records) {
    TBatch Batch;
    Batch.Unit = "row";
    const std::vector<TCsvRecord>::value_type& Header = Records[0];
    std::vector<std::string> Columns;
    std::vector<bool> Applied;  // a column that names no option only names files, or nothing
    std::vector<std::string> Named = UnknownPlaceholders(Job.Output, {});
    for (std::string& N : Named) N = Folded(N);
    auto InPattern = [&](const std::string& Name) {
        return std::find(Named.begin(), Named.end(), Name) != Named.end();
    };

    // The text: the column --text-column names, else the one named "text".
    const std::string TextName = Job.TextColumn ? ColumnName(*Job.TextColumn) : "text";
    size_t TextAt = SIZE_MAX;
    for (size_t C = 0; C < Header.size() && TextAt == SIZE_MAX; ++C)
        if (ColumnName(Header[C]) == TextName) TextAt = C;
    if (Job.TextColumn && TextAt == SIZE_MAX) {
        std::vector<std::string> Quoted;
        for (const std::string& Cell : Header) Quoted.push_back("\"" + Cell + "\"");
        throw EUsage("--text-column: the table has no column \"" + *Job.TextColumn +
                     "\" (its columns: " + Enumerated(Quoted) + ")");
    }

    std::vector<std::string> Ignored;
    for (size_t C = 0; C < Header.size(); ++C) {
        const std::string Name = ColumnName(Header[C]);
        // With --text-column, a column named "text" is no option: the text is the other.
        const bool Option = C == TextAt || (Name != "text" && IsImageOption(Name));
        Applied.push_back(Option);
        const bool Used = Option || InPattern(Name);
        if (Used && std::find(Columns.begin(), Columns.end(), Name) != Columns.end())
            throw EUsage("--csv: the column \"" + Header[C] + "\" comes twice");
        Columns.push_back(Name);
        if (Used) continue;
        // An unnamed column with nothing in it is what a trailing delimiter
        // of a spreadsheet's export leaves.
        if (Name.empty()) {
            if (std::all_of(Records.begin() + 1, Records.end(),
                            [&](const TCsvRecord& R) { return C >= R.size() || R[C].empty(); }))
                continue;
            Ignored.push_back("column " + std::to_string(C + 1) + " (unnamed)");
            continue;
        }
        // A slip of the keyboard ("shadow-colour") is worth a suggestion, but
        // not of an option that another column sets already.
        const std::string Near = NearestOption(Name, true);
        const bool Taken =
            std::any_of(Header.begin(), Header.end(), [&](const std::string& H) { return ColumnName(H) == Near; });
        Ignored.push_back("\"" + Header[C] + "\"" + (Near.empty() || Taken ? "" : " (did you mean " + Near + "?)"));
    }
    if (const auto Unknown = UnknownPlaceholders(Job.Output, Columns); !Unknown.empty())
        throw EUsage("-o: {" + Unknown[0] + "} names no column of the table (nor n or text)");
    const size_t Rows = Records.size() - 1;
    if (Rows > 1 && Job.Output != "-" && Named.empty() && Job.Output.find("{n}") == std::string::npos &&
        Job.Output.find("{text}") == std::string::npos)
        throw EUsage("-o: with several rows the output needs {n}, {text} or a {column}");
    if (!Ignored.empty())
        Tell("warning: --csv: " + std::string(Ignored.size() == 1 ? "the column " : "the columns ") +
             Enumerated(Ignored) + (Ignored.size() == 1 ? " names" : " name") +
             " no option of an image nor a {column} of -o; " + (Ignored.size() == 1 ? "it is" : "they are") +
             " ignored");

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
                if (Applied[C] && !Record[C].empty())
                    ApplyImageOption(RowJob, C == TextAt ? "text" : Columns[C], Record[C]);
        } catch (const EUsage& E) {
            throw EUsage(Row + E.what());
        }
        // The font files of the rows are checked once each.
        TArtSettings S = Document;
        for (const TEdit& E : RowJob.Edits)
            if (E.Switch) E.Apply(S);
        for (const TEdit& E : RowJob.Edits)
            if (!E.Switch) E.Apply(S);
        // A row whose text cell is empty has no text: the command line's
        // (or the start-up "Kalvero") would stand in for it unseen.
        const bool Blank = IsBlank(TextAt == SIZE_MAX ? S.Text : Record[TextAt]);
        if (!Blank && IsFontFileName(S.FontName) && FontFiles.insert(S.FontName).second) CheckFontFile(S.FontName);
        std::string Number = std::to_string(R);
        Number.insert(0, Digits - Number.size(), '0');
        std::string Output = ExpandOutputName(Job.Output, Number, S.Text, Columns, Record);
        Batch.Tasks.push_back(TaskOf(RowJob, std::move(S), std::move(Output)));
        Batch.Tasks.back().Blank = Blank;
    }
    if (*Job.CsvFile != "-") Batch.Inputs.push_back({"the table", *Job.CsvFile});
    for (const TImageTask& T : Batch.Tasks) {
        if (!T.Blank && T.Settings.Texture && !T.Settings.TextureFile.empty())
            Batch.Inputs.push_back({"the texture", T.Settings.TextureFile});
    }
    for (const std::string& Font : FontFiles) Batch.Inputs.push_back({"the font file", Font});
    return Batch;
}

// Writes the job's settings as a document when --save-art asks for it.
void SaveJobArt(const TJob& Job) {
    if (Job.SaveArt) SaveArtDocument(*Job.SaveArt, JobSettings(Job));
}

// --- What a batch can afford: threads and finished files in memory and in
// file descriptors.

// The descriptors this process may still open: its soft limit less those
// open now.
size_t FreeDescriptors() {
    rlimit Limit{};
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX / 8;
    size_t Open = 0;
    std::error_code Error;
    for (std::filesystem::directory_iterator It("/proc/self/fd", Error), End; !Error && It != End; It.increment(Error))
        ++Open;
    if (Error || Open == 0) Open = 16;  // no /proc: a guess
    return Limit.rlim_cur > Open ? size_t(Limit.rlim_cur - Open) : 0;
}

// A number of bytes that a limit file of a control group holds; none for
// "max" or a file that is not there.
std::optional<uint64_t> ReadLimit(const std::filesystem::path& File) {
    std::ifstream In(File);
    std::string Word;
    if (!(In >> Word) || Word == "max") return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const unsigned long long Value = std::strtoull(Word.c_str(), &End, 10);
    if (errno || *End) return std::nullopt;
    return uint64_t(Value);
}

// The lowest memory limit of this process's control group and those above
// it: memory.max (cgroup v2) or memory.limit_in_bytes (v1).
std::optional<uint64_t> ControlGroupMemory() {
    std::optional<uint64_t> Lowest;
    std::ifstream In("/proc/self/cgroup");
    for (std::string Line; std::getline(In, Line);) {
        // "0::/path" (v2) or "4:memory:/path" (v1, controllers separated by commas).
        const size_t A = Line.find(':');
        const size_t B = A == std::string::npos ? A : Line.find(':', A + 1);
        if (B == std::string::npos) continue;
        const std::string Controllers = "," + Line.substr(A + 1, B - A - 1) + ",";
        std::filesystem::path Root, File;
        if (Controllers == ",,") {
            Root = "/sys/fs/cgroup", File = "memory.max";
        } else if (Controllers.find(",memory,") != std::string::npos) {
            Root = "/sys/fs/cgroup/memory", File = "memory.limit_in_bytes";
        } else {
            continue;
        }
        for (std::filesystem::path Group = Line.substr(B + 1);; Group = Group.parent_path()) {
            const auto Limit = ReadLimit(Root / Group.relative_path() / File);
            if (Limit && (!Lowest || *Limit < *Lowest)) Lowest = Limit;
            if (Group.relative_path().empty()) break;
        }
    }
    return Lowest;
}

// The memory a batch may fill: the machine's, or less where the control group
// or the limit of the address space (ulimit -v, less what is mapped now) says so.
uint64_t UsableMemory() {
    const long Pages = sysconf(_SC_PHYS_PAGES), PageSize = sysconf(_SC_PAGESIZE);
    uint64_t Usable = Pages > 0 && PageSize > 0 ? uint64_t(Pages) * uint64_t(PageSize) : UINT64_MAX;
    if (const auto Group = ControlGroupMemory()) Usable = std::min(Usable, *Group);
    rlimit Space{};
    if (getrlimit(RLIMIT_AS, &Space) == 0 && Space.rlim_cur != RLIM_INFINITY) {
        uint64_t Mapped = 0;
        std::ifstream Statm("/proc/self/statm");
        if (Statm >> Mapped) Mapped *= uint64_t(std::max(PageSize, 1L));
        Usable = std::min<uint64_t>(Usable, Space.rlim_cur > Mapped ? Space.rlim_cur - Mapped : 0);
    }
    return Usable;
}

// The bytes that drawing T may hold at its peak: two 24-bit buffers and an
// 8-bit mask of the image, the work bitmap the text is drawn on at three times
// its size in each dimension (8-bit, at most MaxWorkBitmapBytes), and the
// thread's stack. A dimension that fits the text is guessed from the font
// size, the longest line and the number of lines. Canvas receives the size.
uint64_t ImageBytes(const TImageTask& T, TSize& Canvas) {
    int64_t Lines = 1, Longest = 0, Run = 0;
    for (const char C : T.Settings.Text) {
        if (C == '\n' || C == '\r') {
            ++Lines, Run = 0;
        } else if ((uint8_t(C) & 0xC0) != 0x80) {
            Longest = std::max(Longest, ++Run);
        }
    }
    const int64_t Size = std::max(T.Settings.Size, 1), Border = 2 * int64_t(T.Canvas.Padding);
    const int64_t Width = T.Canvas.Width ? *T.Canvas.Width : Longest * Size + Border;
    const int64_t Height = T.Canvas.Height ? *T.Canvas.Height : Lines * Size * 3 / 2 + Border;
    Canvas = {int32_t(std::min<int64_t>(Width, INT32_MAX)), int32_t(std::min<int64_t>(Height, INT32_MAX))};
    uint64_t Pixels = uint64_t(std::max<int64_t>(Width, 1)) * uint64_t(std::max<int64_t>(Height, 1));
    // A fitted image is no larger than the largest text that can be drawn.
    if (!T.Canvas.Fixed()) Pixels = std::min<uint64_t>(Pixels, uint64_t(MaxWorkBitmapBytes) / 9);
    constexpr uint64_t Stack = uint64_t(16) << 20;
    return 7 * Pixels + std::min<uint64_t>(9 * Pixels, uint64_t(MaxWorkBitmapBytes)) + Stack;
}

std::string Bytes(uint64_t N) {
    char Text[32];
    if (N < (uint64_t(1) << 30)) {
        std::snprintf(Text, sizeof Text, "%llu MiB", static_cast<unsigned long long>((N + (1 << 19)) >> 20));
    } else {
        std::snprintf(Text, sizeof Text, "%.1f GiB", double(N) / double(uint64_t(1) << 30));
    }
    return Text;
}

// Descriptors held by a worker besides its image's temporary file (a font or
// picture being read), by each finished file until it is in place (its
// temporary file, and its folder where the save keeps one), and kept for what
// the committing thread opens (folders to sync).
constexpr size_t DescriptorsPerThread = 2;
constexpr size_t DescriptorsPerFile = 2;
constexpr size_t DescriptorsKept = 16;

// The threads and the window for Run: the threads asked for, fewer where the
// memory its largest image may take or the descriptors left would run out
// (with a note, unless --quiet), and a window that the descriptors can hold.
TCapacity BatchCapacity(const TJob& Job, const TBatch& Batch, const std::vector<size_t>& Run) {
    const uint32_t Wanted = uint32_t(std::min<size_t>(Job.Jobs ? Job.Jobs : DefaultJobs(), Run.size()));
    TCapacity Capacity;
    Capacity.Threads = Wanted;
    std::string Why;

    uint64_t Largest = 0;
    TSize Canvas{};
    bool Guessed = false;  // the largest image fits its text: its size is a guess
    for (const size_t I : Run) {
        TSize Size;
        if (const uint64_t Need = ImageBytes(Batch.Tasks[I], Size); Need > Largest)
            Largest = Need, Canvas = Size, Guessed = !Batch.Tasks[I].Canvas.Fixed();
    }
    // A quarter is left to the rest of the process and of the machine.
    const uint64_t Usable = UsableMemory();
    const uint64_t ByMemory = std::max<uint64_t>(1, Usable / 4 * 3 / std::max<uint64_t>(Largest, 1));
    if (ByMemory < Capacity.Threads) {
        Capacity.Threads = uint32_t(ByMemory);
        Why = "an image of " + std::string(Guessed ? "about " : "") + std::to_string(Canvas.cx) + " x " +
              std::to_string(Canvas.cy) + " may take " + Bytes(Largest) + " and " + Bytes(Usable) +
              " of memory are usable";
    }

    const size_t Free = FreeDescriptors();
    const size_t Spare = Free > DescriptorsKept ? Free - DescriptorsKept : 0;
    const size_t ByDescriptors = std::max<size_t>(1, Spare / (DescriptorsPerThread + DescriptorsPerFile));
    if (ByDescriptors < Capacity.Threads) {
        Capacity.Threads = uint32_t(ByDescriptors);
        Why = std::to_string(Free) + " file descriptors are free (ulimit -n)";
    }
    const size_t Held = size_t(Capacity.Threads) * DescriptorsPerThread;
    const size_t Files = Spare > Held ? (Spare - Held) / DescriptorsPerFile : 0;
    Capacity.Window =
        std::min(std::max<size_t>(256, size_t(Capacity.Threads) * 8), std::max<size_t>(Capacity.Threads, Files));
    if (Capacity.Threads < Wanted && !Job.Quiet)
        Tell("note: " + Why + "; rendering on " + std::to_string(Capacity.Threads) + " thread" +
             (Capacity.Threads == 1 ? "" : "s") + " instead of " + std::to_string(Wanted));
    return Capacity;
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
        if (std::count_if(Lines.begin(), Lines.end(), [](const std::string& L) { return !IsBlank(L); }) > 1 &&
            Job.Output != "-" && Job.Output.find("{n}") == std::string::npos &&
            Job.Output.find("{text}") == std::string::npos) {
            Tell("-o: with several lines the output needs {n} or {text}");
            return 2;
        }
        Batch = TextBatch(Job, Lines);
    } else {
        Input = *Job.CsvFile == "-" ? "standard input" : *Job.CsvFile;
        std::vector<TCsvRecord> Records;
        try {
            const std::string Table = ReadInputFile(*Job.CsvFile, "table");
            Records = ParseCsv(Table, Job.CsvDelimiter ? Job.CsvDelimiter : DetectCsvDelimiter(Table));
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

    std::vector<size_t> Run, Skipped;
    for (size_t I = Job.Shard.K - 1; I < Batch.Tasks.size(); I += Job.Shard.N)
        (Batch.Tasks[I].Blank ? Skipped : Run).push_back(I);
    if (Job.Output == "-") {
        if (Run.size() > 1 || (Run.empty() && Skipped.empty())) {
            Tell("-o -: standard output takes one image; this run has " + std::to_string(Run.size()));
            return 2;
        }
        if (!Run.empty()) Batch.Tasks[Run[0]].Output = "-";
    } else if (!CheckBatchOutputs(Job, Batch)) {
        return 2;
    }
    SaveJobArt(Job);
    if (Run.empty() && Skipped.empty()) {
        Tell("warning: shard " + std::to_string(Job.Shard.K) + "/" + std::to_string(Job.Shard.N) + " of " + Input +
             " holds no " + Batch.Unit + "; no image written");
        return 0;
    }
    if (!Skipped.empty())
        Tell("warning: " + LineList(Skipped, Batch.Unit) + (Skipped.size() == 1 ? " has" : " have") +
             " no text; skipped");
    if (Job.Output == "-") {
        if (Run.empty()) return 0;
        const TImageTask& T = Batch.Tasks[Run[0]];
        const TRenderResult Image = Render(T);
        for (const std::string& W : Image.Warnings)
            Tell(Batch.Unit + " " + std::to_string(Run[0] + 1) + ": warning: " + W);
        TExportOptions Options = T.Export;
        Options.Writer.Stream = stdout;
        WriteRenderedImage(Image, "standard output", T.Format, Options.Writer);
        return 0;
    }
    if (Run.empty()) {
        if (!Job.Quiet && Batch.Tasks.size() > 1)
            Tell("0 of " + std::to_string(Skipped.size()) + " " + Batch.Unit + "s written, 0 cut, " +
                 std::to_string(Skipped.size()) + " skipped");
        return 0;
    }
    return RunTasks(Job, Batch, Run, Skipped.size(), BatchCapacity(Job, Batch, Run));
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
    std::vector<TNamePiece> Pieces(1);
    auto Put = [&](std::string Value) {
        Pieces.push_back({std::move(Value), true});
        Pieces.push_back({});
    };
    for (size_t At = 0; At < Pattern.size();) {
        const size_t Open = Pattern.find('{', At);
        const size_t Close = Open == std::string::npos ? std::string::npos : Pattern.find('}', Open);
        if (Close == std::string::npos) {
            Pieces.back().Text.append(Pattern, At, std::string::npos);
            break;
        }
        Pieces.back().Text.append(Pattern, At, Open - At);
        const std::string Name = Folded(Pattern.substr(Open + 1, Close - Open - 1));
        const auto Column = std::find(Columns.begin(), Columns.end(), Name);
        if (Name == "n") {
            Pieces.back().Text += Number;
        } else if (Name == "text") {
            Put(SafeFileText(Text));
        } else if (Column != Columns.end()) {
            Put(SafeFileText(Values[size_t(Column - Columns.begin())]));
        } else {
            Pieces.back().Text.append(Pattern, Open, Close - Open + 1);
        }
        At = Close + 1;
    }
    return JoinNamePieces(Pieces);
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
    if (const std::string Clash = SingleOutputClash(Job, S); !Clash.empty()) {
        Tell(Clash + "; nothing written");
        return 2;
    }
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
