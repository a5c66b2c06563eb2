#include "core/Batch.h"
#include "platform/io/MemoryStream.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "core/BatchInput.h"
#include "core/BatchNames.h"
#include "core/Csv.h"
#include "core/HeadlessArt.h"
#include "core/Manifest.h"
#include "core/Render.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Random.h"
#include "platform/io/FileRead.h"
#include "platform/io/FileUtil.h"
#include "platform/raster/Font.h"
#include "render/ArtLabel.h"
#include "render/ArtMask.h"

namespace kalvero {

namespace {

// The most names of a batch whose files are told apart by their digests
// (8 bytes each) where the pattern's {n} does not keep them apart.
size_t MaxCheckedNames = size_t(1) << 24;

// Everything one image needs, worked out before any is drawn.
struct TImageTask {
    TArtSettings Settings;
    TCanvasSize Canvas;
    TAlignment Align = taCenter;
    uint32_t Seed = 0;
    TExportOptions Export;
    std::string Output;
    TExportFormat Format = TExportFormat::efPng;
    size_t Index = 0;     // the line or row of the batch, from 0
    bool Blank = false;   // no text to draw: the line is skipped
    bool Exists = false;  // --skip-existing found its file in place
};

TImageTask TaskOf(const TJob& Job, TArtSettings Settings, std::string Output, size_t Index = 0) {
    return {std::move(Settings), Job.Canvas, Job.Align, Job.Seed, Job.Export, std::move(Output), Job.Format, Index};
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
bool IsBlank(std::string_view Text) { return Text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

// An image that its own text or options cannot give, whatever the try: a
// text too long or too large to draw, an image of no pixels.
class ERefused : public Exception {
public:
    using Exception::Exception;
};

// What a render could not show as asked: what the text engine could not
// honour, and the sentence of a cut text (empty when the text fits).
struct TRenderWarnings {
    std::vector<std::string> Font;
    std::string Cut;
};

// Renders T from T's seed; what is drawn depends on nothing that was drawn
// before. A PNG, WebP or AVIF takes a transparent art with its alpha. Raises
// ERefused for what the text or the options ask that cannot be drawn; a file
// that cannot be read, or memory that cannot be had, raises its own error,
// which another try may not meet.
TRenderResult Render(const TImageTask& T) {
    if (const size_t Length = CharacterCount(T.Settings.Text); Length > MaxImageTextLength)
        throw ERefused("the text has " + std::to_string(Length) + " characters; an image takes at most " +
                       std::to_string(MaxImageTextLength));
    try {
        return RenderArt(T.Settings, {T.Canvas, T.Align, T.Seed, ExportKeepsAlpha(T.Format), T.Export.Matte});
    } catch (const EFileError&) {
        throw;
    } catch (const EInvalidGraphic&) {
        throw;
    } catch (const EOutOfMemory&) {
        throw;
    } catch (const EImageTooLarge&) {
        throw;
    } catch (const Exception& E) {
        throw ERefused(E.what());
    }
}

// A render's warnings as a batch tells them: the cut text apart.
TRenderWarnings WarningsOf(const TRenderResult& Image) {
    TRenderWarnings Out{Image.Warnings, Image.Cut};
    if (!Out.Cut.empty()) Out.Font.pop_back();
    return Out;
}

// The encoded image, in memory.
std::vector<uint8_t> Encode(const TRenderResult& Image, const TImageTask& T) {
    TMemoryStream Memory;
    TExportOptions Options = T.Export;
    Options.Writer.Stream = Memory.Stream();
    WriteRenderedImage(Image, T.Output, T.Format, Options.Writer);
    const std::span<const uint8_t> Bytes = Memory.Finish();
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

// "lines 4 and 9", "lines 4, 9 and 12", "lines 1, 2, 3, 4, 5 and 95 more":
// rows are indexes, shown from 1.
std::string LineList(const TRowList& Rows, const std::string& Unit) {
    constexpr size_t Shown = 5;
    if (Rows.Count == 1) return Unit + " " + std::to_string(Rows.Last + 1);
    std::string Text = Unit + "s";
    const size_t Listed = Rows.Count > Shown + 1 ? Shown : Rows.Count - 1;
    for (size_t I = 0; I < Listed; ++I) Text += (I ? ", " : " ") + std::to_string(Rows.First[I] + 1);
    if (Listed < Rows.Count - 1) return Text + " and " + std::to_string(Rows.Count - Listed) + " more";
    return Text + " and " + std::to_string(Rows.Last + 1);
}

std::string LineList(const std::vector<size_t>& Lines, const std::string& Unit) {
    TRowList Rows;
    for (const size_t L : Lines) Rows.Add(L);
    return LineList(Rows, Unit);
}

// The file a group of rows writes: its name, or where the rows spell it in
// several ways (links, ".."), the file itself and the first few spellings.
std::string GroupName(const TNameClash& Clash) {
    if (Clash.SpellingCount == 1) return Clash.Spellings[0];
    namespace fs = std::filesystem;
    const fs::path File = Clash.Identity;
    std::error_code Error;
    const fs::path Here = fs::relative(File, fs::current_path(Error), Error);
    std::string Text = (Error || Here.empty() || *Here.begin() == "..") ? File.string() : Here.string();
    constexpr size_t Shown = 2;
    const std::vector<std::string>& Spellings = Clash.Spellings;
    Text += " (named " + Spellings[0];
    if (Clash.SpellingCount > Shown + 1) {
        for (size_t I = 1; I < Shown; ++I) Text += ", " + Spellings[I];
        return Text + " and " + std::to_string(Clash.SpellingCount - Shown) + " more)";
    }
    for (size_t I = 1; I < Spellings.size(); ++I) Text += (I + 1 == Spellings.size() ? " and " : ", ") + Spellings[I];
    return Text + ")";
}

// Number, zero-padded to Digits, into Out.
void PaddedNumber(std::string& Out, size_t Number, size_t Digits) {
    char Text[24];
    const auto End = std::to_chars(Text, Text + sizeof Text, Number).ptr;
    const size_t Length = size_t(End - Text);
    Out.assign(Digits > Length ? Digits - Length : 0, '0');
    Out.append(Text, Length);
}

std::string Folded(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

// The name of every row of a batch that writes a file, in row order, until
// Visit says to stop; the batch's input is read anew for it.
using TNameVisitor = std::function<bool(size_t Row, const std::string& Name)>;

// A batch as it is about to be drawn: the rows of this run (a shard's share
// of the whole), and how to go over the names of the whole batch again
// without keeping them.
struct TBatch {
    std::string Unit;                                         // "line" or "row"
    std::string Input;                                        // the input, for messages
    size_t Total = 0;                                         // the lines or rows of the whole batch
    std::vector<TImageTask> Tasks;                            // this run's rows, in order
    std::vector<std::pair<std::string, std::string>> Inputs;  // what the batch reads: {what, file}
    std::unique_ptr<TBatchInput> Source;
    bool Apart = false;  // the pattern's {n} keeps every name apart
    std::function<void(const TNameVisitor&)> EveryName;
};

// Checks, before anything is drawn, that every row of the batch (of every
// shard) has a file of its own and that none replaces a file the batch reads
// or the manifest; tells each clash.
bool CheckBatchOutputs(const TJob& Job, const TBatch& Batch) {
    std::vector<std::pair<std::string, std::string>> Inputs = Batch.Inputs;
    if (Job.Manifest) {
        const std::string Manifest = FileIdentity(*Job.Manifest);
        for (const auto& [What, Name] : Inputs)
            if (FileIdentity(Name) == Manifest) {
                Tell("--manifest " + *Job.Manifest + " would overwrite " + What + " " + Name + "; no image written");
                return false;
            }
        Inputs.push_back({"the manifest", *Job.Manifest});
    }
    TNameCheck Check(Inputs, Batch.Apart, MaxCheckedNames, Batch.Total);
    std::optional<std::pair<size_t, std::string>> TooLong;
    bool TooMany = false;
    Batch.EveryName([&](size_t Row, const std::string& Name) {
        // A part of a name that no folder takes (the pattern's own text is
        // too long) would fail line after line.
        if (Name.size() > MaxFileNameBytes && LongestNamePart(Name) > MaxFileNameBytes) {
            TooLong = {Row, Name};
            return false;
        }
        TooMany = !Check.Add(Row, Name);
        return !TooMany;
    });
    if (TooLong) {
        Tell(Batch.Unit + " " + std::to_string(TooLong->first + 1) + ": the name " + TooLong->second +
             " has a part longer than the " + std::to_string(MaxFileNameBytes) +
             " bytes a folder takes; no image "
             "written");
        return false;
    }
    if (TooMany) {
        const bool Number = Job.Output.find("{n}") != std::string::npos;
        Tell("the batch has " + std::to_string(Batch.Total) + " " + Batch.Unit + "s, more than the " +
             std::to_string(MaxCheckedNames) + " whose file names can be checked against each other in memory; " +
             (Number ? "put {n} at the start or the end of the file's own name in the pattern"
                     : "add {n} to the pattern") +
             " (as in -o 'out/{n}-{text}.png'), which keeps every " + Batch.Unit + "'s file apart; no image written");
        return false;
    }
    if (Check.NeedsRecheck())
        Batch.EveryName([&](size_t Row, const std::string& Name) {
            Check.Recheck(Row, Name);
            return true;
        });

    constexpr int Told = 10;
    int Clashes = 0;
    for (const TNameClash& Clash : Check.Clashes()) {
        std::string Message;
        if (Clash.Input != SIZE_MAX) {
            const auto& [What, Name] = Inputs[Clash.Input];
            Message = LineList(Clash.Rows, Batch.Unit) + " would overwrite " + What + " " + Name;
        } else {
            Message = LineList(Clash.Rows, Batch.Unit) + (Clash.Rows.Count == 2 ? " both" : " all") + " write " +
                      GroupName(Clash);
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

// The exit code of a failed line: 2 where its text or options ask for what
// cannot be drawn (no try will give it), else 1.
int ExitOf(const std::exception_ptr& Error) {
    try {
        std::rethrow_exception(Error);
    } catch (const ERefused&) {
        return 2;
    } catch (const EImageTooLarge&) {
        return 2;
    } catch (...) {
        return 1;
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
    // For the manifest: the bytes written (or found), their digest, and the
    // time of drawing and encoding them.
    uint64_t Bytes = 0;
    std::string Sha256;
    double RenderMs = 0;
};

// What a batch runs on: its worker threads, and how many images may be
// finished ahead of the files put in place (each holds its temporary file
// open until then).
struct TCapacity {
    uint32_t Threads = 1;
    size_t Window = 256;
};

// How the rows of a run end: drawn, skipped for no text, or left where
// their files are.
struct TRunRows {
    std::vector<size_t> Drawn;  // indexes into the batch's tasks
    size_t Blank = 0;
    size_t Existing = 0;
    std::vector<size_t> Found;  // the existing ones, read back for the manifest
};

// The digest and size of a file a row finds in place.
void ReadBack(const std::string& File, TSlot& Slot) {
    std::vector<uint8_t> Bytes;
    if (const TReadResult Read = ReadRegularFile(File, NoReadLimit, Bytes); !Read)
        throw EFileError("Cannot read " + File + " for the manifest: " + Read.Reason, Read.Errno);
    Slot.Bytes = Bytes.size();
    Slot.Sha256 = Sha256Hex(Bytes);
}

// The end of a batch: "990 of 1000 lines written, 12 cut, 3 warned, 10
// skipped (8 existing), 1 failed", the parts after "cut" only where they
// count something (but "skipped").
void TellSummary(const TJob& Job, const TBatch& Batch, size_t Written, size_t Of, size_t Cut, size_t Warned,
                 size_t Skipped, size_t Existing, size_t Failed) {
    if (Job.Quiet || Batch.Total <= 1) return;
    Tell(std::to_string(Written) + " of " + std::to_string(Of) + " " + Batch.Unit + "s written, " +
         std::to_string(Cut) + " cut" + (Warned ? ", " + std::to_string(Warned) + " warned" : std::string()) + ", " +
         std::to_string(Skipped) + " skipped" +
         (Existing ? " (" + std::to_string(Existing) + " existing)" : std::string()) +
         (Failed ? ", " + std::to_string(Failed) + " failed" : std::string()));
}

// Draws the rows of Rows as Capacity allows and puts their files in place in
// order, each listed in Manifest (if any) as it lands; the rows found in
// place are read back for it, in their turn. The exit code.
int RunTasks(const TJob& Job, const TBatch& Batch, const TRunRows& Rows, const TCapacity& Capacity,
             TManifest* Manifest) {
    std::vector<size_t> Work = Rows.Drawn;
    Work.insert(Work.end(), Rows.Found.begin(), Rows.Found.end());
    std::sort(Work.begin(), Work.end());
    const size_t Count = Work.size();
    const size_t Total = Batch.Total;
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
        if (Batch.Tasks[Work[I]].Exists) continue;
        try {
            Targets[I] = Folders.Plan(Batch.Tasks[Work[I]].Output);
        } catch (const EFileError&) {
            Unplaced[I] = std::current_exception();
        }
    }
    std::mutex Lock;
    std::condition_variable Finished, Advanced;
    size_t Next = 0, Committed = 0;
    bool Stop = false;

    auto Work1 = [&] {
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
                const TImageTask& T = Batch.Tasks[Work[I]];
                if (T.Exists) {
                    ReadBack(T.Output, Result);
                } else {
                    if (Unplaced[I]) std::rethrow_exception(Unplaced[I]);
                    const auto Start = std::chrono::steady_clock::now();
                    const TRenderResult Image = Render(T);
                    Result.Warnings = WarningsOf(Image);
                    std::vector<uint8_t> Bytes = Encode(Image, T);
                    Result.RenderMs =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
                    Result.Bytes = Bytes.size();
                    if (Manifest) Result.Sha256 = Sha256Hex(Bytes);
                    Result.Save = std::make_unique<TPendingSave>(Targets[I], std::move(Bytes));
                }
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
            Workers.emplace_back(Work1);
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
    size_t Cuts = 0, CutWritten = 0, WarnedWritten = 0, Written = 0, Failed = 0;
    size_t Existing = Rows.Existing;
    int Exit = 0;
    // The lines still to be drawn after the C-th of the work, for the
    // message of a batch that stops.
    auto DrawnAfter = [&](size_t C) {
        return size_t(std::count_if(Work.begin() + ptrdiff_t(C) + 1, Work.end(),
                                    [&](size_t I) { return !Batch.Tasks[I].Exists; }));
    };
    auto StopAt = [&](size_t C, size_t Index) {
        if (DrawnAfter(C) == 0) return;
        const size_t Unwritten = Failed + DrawnAfter(C);
        Tell("stopped at " + Batch.Unit + " " + std::to_string(Index + 1) + " of " + std::to_string(Total) + "; " +
             std::to_string(Unwritten) + " " + Batch.Unit + (Unwritten == 1 ? "" : "s") + " not written");
        const std::lock_guard<std::mutex> Hold(Lock);
        Stop = true;
    };
    // A manifest that cannot be written stops the batch: its record would
    // miss the files after.
    auto List = [&](const TImageTask& T, const TSlot& S, size_t C) {
        if (!Manifest) return true;
        TManifestEntry Entry;
        Entry.Unit = Batch.Unit == "row" ? "row" : "line";
        Entry.Number = T.Index + 1;
        Entry.File = T.Output;
        Entry.Bytes = S.Bytes;
        Entry.Sha256 = S.Sha256;
        Entry.Warnings = S.Warnings.Font;
        if (!S.Warnings.Cut.empty()) Entry.Warnings.push_back(S.Warnings.Cut);
        Entry.RenderMs = S.RenderMs;
        Entry.Existing = T.Exists;
        try {
            Manifest->Append(ManifestLine(Entry));
            return true;
        } catch (const EFileError& E) {
            Tell(std::string("--manifest: ") + E.what());
            Exit = std::max(Exit, 1);
            StopAt(C, T.Index);
            return false;
        }
    };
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
            const TImageTask& T = Batch.Tasks[Work[C]];
            const size_t Index = T.Index;
            const std::string Where = Batch.Unit + " " + std::to_string(Index + 1) + ": ";
            if (T.Exists) {
                if (S.Error) {
                    Tell(Where + MessageOf(S.Error));
                    ++Failed, --Existing;
                    Exit = std::max(Exit, 1);
                } else {
                    List(T, S, C);
                }
                continue;
            }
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
                ++Written;
                CutWritten += !S.Warnings.Cut.empty();
                WarnedWritten += !S.Warnings.Font.empty();
                if (!Job.Quiet && Total > 1)
                    Tell(std::to_string(Index + 1) + " of " + std::to_string(Total) + ": " + T.Output);
                List(T, S, C);
                continue;
            }
            Tell(Where + MessageOf(S.Error));
            ++Failed;
            Exit = std::max(Exit, ExitOf(S.Error));
            if (EndsTheBatch(S.Error)) StopAt(C, Index);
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
    if (Job.Sync) {
        Folders.SyncCommitted();
        if (Manifest) Manifest->Sync();
    }
    if (!CutUntold.empty())
        Tell("warning: " + LineList(CutUntold, Batch.Unit) + (CutUntold.size() == 1 ? " is" : " are") +
             " cut as well (" + std::to_string(Cuts) + " " + Batch.Unit + "s cut in all)");
    TellSummary(Job, Batch, Written, Rows.Drawn.size() + Rows.Blank + Rows.Existing, CutWritten, WarnedWritten,
                Rows.Blank + Existing, Existing, Failed);
    return Exit;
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
    const double Scale = T.Canvas.Scale;
    const int64_t Size = std::max(ScaledLength(T.Settings.Size, Scale), 1);
    const int64_t Border = 2 * int64_t(ScaledLength(T.Canvas.Padding, Scale));
    const int64_t Width = T.Canvas.Width ? ScaledLength(*T.Canvas.Width, Scale) : Longest * Size + Border;
    const int64_t Height = T.Canvas.Height ? ScaledLength(*T.Canvas.Height, Scale) : Lines * Size * 3 / 2 + Border;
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

// Whether row Row (from 0) of a batch is this run's.
bool InShard(const TShard& Shard, size_t Row) { return Row % Shard.N == Shard.K - 1; }

// "shard 3/8", or "shard 3/8 (index 2)" as --shard-index gave it.
std::string ShardName(const TShard& Shard) {
    return "shard " + std::to_string(Shard.K) + "/" + std::to_string(Shard.N) +
           (Shard.FromZero ? " (index " + std::to_string(Shard.K - 1) + ")" : "");
}

// Writes the job's settings as a document when --save-art asks for it.
void SaveJobArt(const TJob& Job) {
    if (Job.SaveArt) SaveArtDocument(*Job.SaveArt, JobSettings(Job));
}

// The lines of a --text-file batch that this run draws, read from the file
// as it goes; a blank line is skipped. An exit code where the batch ends
// before anything is drawn.
std::optional<int> PlanLines(const TJob& Job, TBatch& Batch) {
    Batch.Unit = "line";
    Batch.Source = std::make_unique<TBatchInput>(*Job.TextFile, "text file");
    Batch.Input = Batch.Source->Name();
    std::vector<std::pair<size_t, std::string>> Mine;
    size_t Total = 0, WithText = 0;  // lines, and lines with text (up to 2)
    try {
        TLineReader Lines(Batch.Source->Reader());
        for (std::string_view Line; Lines.Next(Line); ++Total) {
            if (InShard(Job.Shard, Total)) Mine.emplace_back(Total, Line);
            if (WithText < 2 && !IsBlank(Line)) ++WithText;
        }
    } catch (const EInputError& E) {
        Tell("Cannot read the text file " + Batch.Input + ": " + E.what());
        return 2;
    }
    if (Total == 0) {
        Tell("warning: " + Batch.Input + " has no lines; no image written");
        SaveJobArt(Job);
        return 0;
    }
    if (WithText > 1 && Job.Output != "-" && Job.Output.find("{n}") == std::string::npos &&
        Job.Output.find("{text}") == std::string::npos) {
        Tell("-o: with several lines the output needs {n} or {text}");
        return 2;
    }
    const TArtSettings Base = JobSettings(Job);
    Batch.Total = Total;
    const size_t Digits = std::to_string(Total).size();
    const TNamePattern Pattern = TNamePattern::ForLines(Job.Output);
    std::string Number, Name;
    for (auto& [Row, Line] : Mine) {
        TArtSettings S = Base;
        S.Text = std::move(Line);
        PaddedNumber(Number, Row + 1, Digits);
        Pattern.Expand(Name, Number, S.Text);
        const bool Blank = IsBlank(S.Text);
        Batch.Tasks.push_back(TaskOf(Job, std::move(S), Name, Row));
        Batch.Tasks.back().Blank = Blank;
    }
    if (!Batch.Source->IsStandardInput()) Batch.Inputs.push_back({"the text file", *Job.TextFile});
    if (Base.Texture && !Base.TextureFile.empty()) Batch.Inputs.push_back({"the texture", Base.TextureFile});
    if (IsFontFileName(Base.FontName)) Batch.Inputs.push_back({"the font file", Base.FontName});
    Batch.Apart = Pattern.NumbersKeepNamesApart();
    Batch.EveryName = [Source = Batch.Source.get(), Pattern, Digits](const TNameVisitor& Visit) {
        Source->Rewind();
        TLineReader Lines(Source->Reader());
        std::string Number, Name;
        size_t Row = 0;
        for (std::string_view Line; Lines.Next(Line); ++Row) {
            if (IsBlank(Line)) continue;
            PaddedNumber(Number, Row + 1, Digits);
            Pattern.Expand(Name, Number, Line);
            if (!Visit(Row, Name)) return;
        }
    };
    return std::nullopt;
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

// The columns of a --csv table, from its header.
struct TTableLayout {
    std::vector<std::string> Columns;  // the names of the header's cells
    std::vector<bool> Applied;         // an option of the image, else only names files, or nothing
    std::vector<std::string> Named;    // the {name}s of -o, folded
    size_t TextAt = SIZE_MAX;          // the column of the text, if any
    size_t TextureAt = SIZE_MAX, FontAt = SIZE_MAX;

    bool InPattern(const std::string& Name) const { return std::find(Named.begin(), Named.end(), Name) != Named.end(); }
};

// Raises EUsage for a --text-column that the table has not, and for a column
// that is used and comes twice.
TTableLayout TableLayout(const TJob& Job, const TCsvRecord& Header) {
    TTableLayout L;
    L.Named = UnknownPlaceholders(Job.Output, {});
    for (std::string& N : L.Named) N = Folded(N);
    // The text: the column --text-column names, else the one named "text".
    const std::string TextName = Job.TextColumn ? ColumnName(*Job.TextColumn) : "text";
    for (size_t C = 0; C < Header.size() && L.TextAt == SIZE_MAX; ++C)
        if (ColumnName(Header[C]) == TextName) L.TextAt = C;
    if (Job.TextColumn && L.TextAt == SIZE_MAX) {
        std::vector<std::string> Quoted;
        for (const std::string& Cell : Header) Quoted.push_back("\"" + Cell + "\"");
        throw EUsage("--text-column: the table has no column \"" + *Job.TextColumn +
                     "\" (its columns: " + Enumerated(Quoted) + ")");
    }
    for (size_t C = 0; C < Header.size(); ++C) {
        const std::string Name = ColumnName(Header[C]);
        // With --text-column, a column named "text" is no option: the text is the other.
        const bool Option = C == L.TextAt || (Name != "text" && IsImageOption(Name));
        L.Applied.push_back(Option);
        if ((Option || L.InPattern(Name)) && std::find(L.Columns.begin(), L.Columns.end(), Name) != L.Columns.end())
            throw EUsage("--csv: the column \"" + Header[C] + "\" comes twice");
        L.Columns.push_back(Name);
        if (Option && C != L.TextAt && Name == "texture") L.TextureAt = C;
        if (Option && C != L.TextAt && Name == "font") L.FontAt = C;
    }
    return L;
}

// The columns that name no option and no {column} of -o, for a warning;
// Filled says which columns hold something in some row.
std::vector<std::string> IgnoredColumns(const TCsvRecord& Header, const TTableLayout& L,
                                        const std::vector<bool>& Filled) {
    std::vector<std::string> Ignored;
    for (size_t C = 0; C < Header.size(); ++C) {
        const std::string& Name = L.Columns[C];
        if (L.Applied[C] || L.InPattern(Name)) continue;
        // An unnamed column with nothing in it is what a trailing delimiter
        // of a spreadsheet's export leaves.
        if (Name.empty()) {
            if (!Filled[C]) continue;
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
    return Ignored;
}

// Whether a texture cell turns the picture fill off.
bool TurnsOff(const std::string& Cell) {
    const std::string V = Folded(Cell);
    return V == "no" || V == "false" || V == "off" || V == "none";
}

// The rows of a --csv batch that this run draws, read from the table as it
// goes. The cells of this run's rows are applied; those of the others are
// only read for their file names and the files they name. Raises EUsage for
// a header or a cell that the options refuse (told with exit 2 by the
// caller); a column that names no option and no {COLUMN} of -o is ignored,
// with one warning for all of them; a row with no text is skipped.
std::optional<int> PlanTable(const TJob& Job, TBatch& Batch) {
    Batch.Unit = "row";
    Batch.Source = std::make_unique<TBatchInput>(*Job.CsvFile, "table");
    Batch.Input = Batch.Source->Name();
    TCsvRecord Header;
    TTableLayout L;
    std::exception_ptr HeaderError;
    std::vector<bool> Filled;
    std::optional<std::pair<size_t, std::string>> BadRow;  // the first row of the wrong size, and why
    std::vector<std::pair<size_t, TCsvRecord>> Mine;
    // The picture and font files that the cells of the rows with text name;
    // an empty cell leaves the command line's.
    std::vector<std::string> Textures;
    std::set<std::string> TexturesSeen, FontFiles;
    bool BaseTexture = false, BaseFont = false;
    size_t Records = 0;
    char Delimiter = ',';
    try {
        TCsvReader Reader(Batch.Source->Reader(), Job.CsvDelimiter, MaxInputRowBytes);
        Delimiter = Reader.Delimiter();
        for (TCsvRecord Record; Reader.Next(Record); ++Records) {
            if (Records == 0) {
                Header = Record;
                Filled.assign(Header.size(), false);
                try {
                    L = TableLayout(Job, Header);
                } catch (const EUsage&) {
                    HeaderError = std::current_exception();
                }
                continue;
            }
            if (HeaderError) continue;
            for (size_t C = 0; C < Filled.size() && C < Record.size(); ++C) Filled[C] = Filled[C] || !Record[C].empty();
            if (Record.size() != L.Columns.size()) {
                if (!BadRow)
                    BadRow = {Records, "--csv: row " + std::to_string(Records) + ": has " +
                                           std::to_string(Record.size()) + " field" + (Record.size() == 1 ? "" : "s") +
                                           ", the header " + std::to_string(L.Columns.size())};
                continue;
            }
            if (L.TextAt == SIZE_MAX || !IsBlank(Record[L.TextAt])) {
                if (L.TextureAt == SIZE_MAX || Record[L.TextureAt].empty()) {
                    if (!BaseTexture) Textures.emplace_back(), BaseTexture = true;  // the command line's, in its turn
                } else if (!TurnsOff(Record[L.TextureAt]) && TexturesSeen.insert(Record[L.TextureAt]).second) {
                    Textures.push_back(Record[L.TextureAt]);
                }
                if (L.FontAt == SIZE_MAX || Record[L.FontAt].empty()) {
                    BaseFont = true;
                } else if (IsFontFileName(Record[L.FontAt])) {
                    FontFiles.insert(Record[L.FontAt]);
                }
            }
            if (InShard(Job.Shard, Records - 1)) Mine.emplace_back(Records, Record);
        }
    } catch (const ECsvError& E) {
        Tell("Cannot read the table " + Batch.Input + ": " + E.what());
        return 2;
    } catch (const EInputError& E) {
        Tell("Cannot read the table " + Batch.Input + ": " + E.what());
        return 2;
    }
    if (Records <= 1) {
        Tell("warning: " + Batch.Input + " has no rows" + std::string(Records == 0 ? " and no header" : "") +
             "; no image written");
        SaveJobArt(Job);
        return 0;
    }
    if (HeaderError) std::rethrow_exception(HeaderError);
    if (const auto Unknown = UnknownPlaceholders(Job.Output, L.Columns); !Unknown.empty())
        throw EUsage("-o: {" + Unknown[0] + "} names no column of the table (nor n or text)");
    const size_t Rows = Records - 1;
    if (Rows > 1 && Job.Output != "-" && L.Named.empty() && Job.Output.find("{n}") == std::string::npos &&
        Job.Output.find("{text}") == std::string::npos)
        throw EUsage("-o: with several rows the output needs {n}, {text} or a {column}");
    if (const std::vector<std::string> Ignored = IgnoredColumns(Header, L, Filled); !Ignored.empty())
        Tell("warning: --csv: " + std::string(Ignored.size() == 1 ? "the column " : "the columns ") +
             Enumerated(Ignored) + (Ignored.size() == 1 ? " names" : " name") +
             " no option of an image nor a {column} of -o; " + (Ignored.size() == 1 ? "it is" : "they are") +
             " ignored");

    const TArtSettings Document = DocumentSettings(Job);
    TArtSettings Base = Document;
    for (const TEdit& E : Job.Edits)
        if (E.Switch) E.Apply(Base);
    for (const TEdit& E : Job.Edits)
        if (!E.Switch) E.Apply(Base);
    Batch.Total = Rows;
    const size_t Digits = std::to_string(Rows).size();
    const TNamePattern Pattern = TNamePattern::ForTable(Job.Output, L.Columns);
    std::set<std::string> Checked;  // the font files of this run's rows, checked once each
    std::string Number, Output;
    for (auto& [R, Record] : Mine) {
        if (BadRow && BadRow->first <= R) throw EUsage(BadRow->second);
        const std::string Row = "--csv: row " + std::to_string(R) + ": ";
        TJob RowJob = Job;
        try {
            for (size_t C = 0; C < L.Columns.size(); ++C)
                if (L.Applied[C] && !Record[C].empty())
                    ApplyImageOption(RowJob, C == L.TextAt ? "text" : L.Columns[C], Record[C]);
        } catch (const EUsage& E) {
            throw EUsage(Row + E.what());
        }
        TArtSettings S = Document;
        for (const TEdit& E : RowJob.Edits)
            if (E.Switch) E.Apply(S);
        for (const TEdit& E : RowJob.Edits)
            if (!E.Switch) E.Apply(S);
        // A row whose text cell is empty has no text: the command line's
        // (or the start-up "Kalvero") would stand in for it unseen.
        const bool Blank = IsBlank(L.TextAt == SIZE_MAX ? S.Text : Record[L.TextAt]);
        if (!Blank && IsFontFileName(S.FontName) && Checked.insert(S.FontName).second) CheckFontFile(S.FontName);
        PaddedNumber(Number, R, Digits);
        Pattern.Expand(Output, Number, S.Text, Record);
        Batch.Tasks.push_back(TaskOf(RowJob, std::move(S), Output, R - 1));
        Batch.Tasks.back().Blank = Blank;
    }
    if (BadRow) throw EUsage(BadRow->second);

    if (!Batch.Source->IsStandardInput()) Batch.Inputs.push_back({"the table", *Job.CsvFile});
    for (const std::string& Texture : Textures) {
        if (!Texture.empty()) {
            Batch.Inputs.push_back({"the texture", Texture});
        } else if (Base.Texture && !Base.TextureFile.empty()) {
            Batch.Inputs.push_back({"the texture", Base.TextureFile});
        }
    }
    if (BaseFont && IsFontFileName(Base.FontName)) FontFiles.insert(Base.FontName);
    for (const std::string& Font : FontFiles) Batch.Inputs.push_back({"the font file", Font});

    Batch.Apart = Pattern.NumbersKeepNamesApart();
    Batch.EveryName = [Source = Batch.Source.get(), Pattern, Digits, Delimiter, Fields = L.Columns.size(),
                       TextAt = L.TextAt, BaseText = Base.Text](const TNameVisitor& Visit) {
        Source->Rewind();
        TCsvReader Reader(Source->Reader(), Delimiter, MaxInputRowBytes);
        TCsvRecord Record;
        if (!Reader.Next(Record)) return;  // the header
        std::string Number, Name;
        for (size_t R = 1; Reader.Next(Record); ++R) {
            if (Record.size() != Fields) continue;
            if (IsBlank(TextAt == SIZE_MAX ? BaseText : Record[TextAt])) continue;
            PaddedNumber(Number, R, Digits);
            Pattern.Expand(Name, Number, TextAt == SIZE_MAX ? BaseText : Record[TextAt], Record);
            if (!Visit(R - 1, Name)) return;
        }
    };
    return std::nullopt;
}

// Renders one image of a batch to standard output.
int RenderToStandardOutput(const TBatch& Batch, const TImageTask& T) {
    const TRenderResult Image = Render(T);
    for (const std::string& W : Image.Warnings)
        Tell(Batch.Unit + " " + std::to_string(T.Index + 1) + ": warning: " + W);
    WriteRenderedImage(Image, "standard output", T.Format, [&] {
        TImageWriteOptions Writer = T.Export.Writer;
        Writer.Stream = stdout;
        return Writer;
    }());
    return 0;
}

int RunBatch(const TJob& Job) {
    TBatch Batch;
    try {
        if (const std::optional<int> Exit = Job.TextFile ? PlanLines(Job, Batch) : PlanTable(Job, Batch)) return *Exit;
    } catch (const EUsage& E) {
        Tell(E.what());
        return 2;
    }
    if (Job.Document)
        Batch.Inputs.insert(Batch.Inputs.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(Batch.Inputs.size())),
                            {"the document", *Job.Document});

    TRunRows Rows;
    std::vector<size_t> Blank;
    for (size_t I = 0; I < Batch.Tasks.size(); ++I) {
        if (Batch.Tasks[I].Blank) {
            Blank.push_back(Batch.Tasks[I].Index);
        } else {
            Rows.Drawn.push_back(I);
        }
    }
    Rows.Blank = Blank.size();
    if (Job.Output == "-") {
        if (Rows.Drawn.size() > 1 || Batch.Tasks.empty()) {
            Tell("-o -: standard output takes one image; this run has " + std::to_string(Rows.Drawn.size()));
            return 2;
        }
        if (!Rows.Drawn.empty()) Batch.Tasks[Rows.Drawn[0]].Output = "-";
    } else {
        try {
            if (!CheckBatchOutputs(Job, Batch)) return 2;
        } catch (const EInputError& E) {
            Tell("Cannot read the " + std::string(Job.TextFile ? "text file " : "table ") + Batch.Input + ": " +
                 E.what());
            return 2;
        } catch (const ECsvError& E) {
            Tell("Cannot read the table " + Batch.Input + ": " + E.what());
            return 2;
        }
    }
    SaveJobArt(Job);
    if (Batch.Tasks.empty()) {
        Tell("warning: " + ShardName(Job.Shard) + " of " + Batch.Input + " holds no " + Batch.Unit +
             "; no image written");
        return 0;
    }
    if (!Blank.empty())
        Tell("warning: " + LineList(Blank, Batch.Unit) + (Blank.size() == 1 ? " has" : " have") + " no text; skipped");
    if (Job.Output == "-") return Rows.Drawn.empty() ? 0 : RenderToStandardOutput(Batch, Batch.Tasks[Rows.Drawn[0]]);

    // What an earlier run left in place is whole (every file is), and stays.
    if (Job.SkipExisting) {
        std::vector<size_t> Drawn;
        for (const size_t I : Rows.Drawn) {
            struct stat Info {};
            TImageTask& T = Batch.Tasks[I];
            T.Exists = stat(T.Output.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
            if (!T.Exists) {
                Drawn.push_back(I);
                continue;
            }
            ++Rows.Existing;
            if (Job.Manifest) Rows.Found.push_back(I);
        }
        Rows.Drawn = std::move(Drawn);
    }
    std::unique_ptr<TManifest> Manifest;
    if (Job.Manifest) {
        try {
            Manifest = std::make_unique<TManifest>(*Job.Manifest);
        } catch (const EFileError& E) {
            Tell(std::string("--manifest: ") + E.what() + "; no image written");
            return 1;
        }
    }
    if (Rows.Drawn.empty() && Rows.Found.empty()) {
        TellSummary(Job, Batch, 0, Rows.Blank + Rows.Existing, 0, 0, Rows.Blank + Rows.Existing, Rows.Existing, 0);
        return 0;
    }
    TCapacity Capacity = BatchCapacity(Job, Batch, Rows.Drawn);
    Capacity.Threads = std::max<uint32_t>(Capacity.Threads, 1);  // the files found are read back too
    return RunTasks(Job, Batch, Rows, Capacity, Manifest.get());
}

}  // namespace

void SetNameCheckLimitForTesting(size_t Names) { MaxCheckedNames = Names; }

uint32_t DefaultJobs() {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) return uint32_t(std::max(1, CPU_COUNT(&Set)));
    const long Online = sysconf(_SC_NPROCESSORS_ONLN);
    return Online > 0 ? uint32_t(Online) : 1;
}

std::string ExpandOutputName(const std::string& Pattern, const std::string& Number, const std::string& Text,
                             const std::vector<std::string>& Columns, const std::vector<std::string>& Values) {
    std::string Name;
    TNamePattern::ForTable(Pattern, Columns).Expand(Name, Number, Text, Values);
    return Name;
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
    try {
        if (Job.TextFile || Job.CsvFile) return RunBatch(Job);
        const TArtSettings S = JobSettings(Job);
        if (const std::string Clash = SingleOutputClash(Job, S); !Clash.empty()) {
            Tell(Clash + "; nothing written");
            return 2;
        }
        if (Job.SaveArt) SaveArtDocument(*Job.SaveArt, S);
        if (Job.Output.empty()) return 0;  // --save-art alone
        TImageTask T = TaskOf(Job, S, Job.Output);
        TRenderResult Image;
        try {
            Image = Render(T);
        } catch (const EImageTooLarge& E) {
            Tell(std::string(E.what()) + "; nothing written");
            return 2;
        }
        for (const std::string& W : Image.Warnings) Tell("warning: " + W);
        if (Job.Output == "-") {
            T.Export.Writer.Stream = stdout;
            WriteRenderedImage(Image, "standard output", T.Format, T.Export.Writer);
        } else {
            WriteRenderedImage(Image, T.Output, T.Format, T.Export.Writer);
        }
        return 0;
    } catch (const ERefused& E) {
        // What the text or the options ask cannot be drawn: no other try
        // will draw it.
        Tell(E.what());
        return 2;
    }
}

}  // namespace kalvero
