// kalvero-render's runs: one image, or a batch of them from the lines of a
// text file or the rows of a CSV table.
//
// Every image is rendered on a label of its own, its random draws starting
// from the job's seed, so that an image of a batch is byte for byte what a
// run of that line alone gives, whatever the order, the threads (--jobs) or
// the shard (--shard K/N: lines K, K + N, ...; names and numbers as in the
// whole batch).
//
// A batch renders on worker threads; the calling thread puts the files in
// place in line order, so the progress lines, the warnings and the point where
// a full disk stops the batch are the same for any number of threads. The
// files of a batch reach the disk together: the workers write each into its
// temporary file, one syncfs per file system covers every file finished since
// the last, and only then are they renamed into place (FileUtil.h). So a
// crash leaves every file whole, old or new, for the cost of a few syncs
// instead of one per file; with --no-sync nothing waits for the disk.
//
// A blank line (a row without text) is skipped with a warning; a batch ends
// with a summary of the images written, cut, warned, skipped and failed. The
// threads are as many as asked for, or fewer where memory or file
// descriptors would not serve them all.
//
// A shard reads the whole input as it goes and keeps only its own rows, so
// that its memory grows with its share, not with the batch; the file names of
// every row are still checked against each other (BatchNames.h), reading the
// input once more. --skip-existing leaves out the rows whose files an earlier
// run put in place, and --manifest lists every file as it lands (Manifest.h).
//
// Messages go to stderr as "kalvero-render: ...". The exit code: 0 every
// image written (warnings included); 1 a file could not be read or written
// (another try may do: a missing file, an I/O error, a full disk); 2 the
// command line or the input is wrong (a bad option or value, a broken table,
// names that clash, a text that cannot be drawn), which no retry mends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RenderJob.h"

namespace kalvero {

// Runs Job: its one image, or its batch (--text-file, --csv); the exit code.
int RunRenderJob(const TJob& Job);

// The threads a batch runs on by default: every core this process may use.
uint32_t DefaultJobs();

// The file name of one image of a batch: Pattern with {n} (Number, already
// padded), {text} and {COLUMN} for each of Columns replaced by their values
// made safe for a file name (SafeFileText), shortened where a part of the
// name would be too long for a folder (JoinNamePieces).
std::string ExpandOutputName(const std::string& Pattern, const std::string& Number, const std::string& Text,
                             const std::vector<std::string>& Columns, const std::vector<std::string>& Values);

// The placeholders of Pattern ("{name}") that name neither n, text nor one of
// Columns; empty when all of them do.
std::vector<std::string> UnknownPlaceholders(const std::string& Pattern, const std::vector<std::string>& Columns);

// Tests only: the most names of a batch that are checked by their digests
// where the pattern's {n} does not keep them apart (2^24 unless set).
void SetNameCheckLimitForTesting(size_t Names);

}  // namespace kalvero
