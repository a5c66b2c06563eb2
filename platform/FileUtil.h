// Saving files so that a failure never costs the old contents and a crash
// leaves nothing behind.
//
// WriteFileAtomically writes into a fresh temporary file in the target's own
// directory (so that the final rename stays on one file system), flushes it to
// the disk and only then renames it over the target. Until that rename the old
// file is untouched; after it the new one is complete. On any failure the
// temporary file is removed and the target is left as it was.
//
// The temporary file has no name while it is written (Linux's O_TMPFILE), so a
// process killed in the middle, even by SIGKILL, leaves no file: the kernel
// frees it. Only when it is complete does it get a hidden name beside the
// target (".name.XXXXXX"), which the rename replaces at once. On a file system
// without unnamed files the hidden name exists from the start; SIGINT, SIGTERM
// and SIGHUP then remove it before the process ends as the signal would have
// ended it (handlers installed by the first save, calling any handler that was
// there before). Only SIGKILL or a power cut while a named temporary exists
// can leave one behind.
//
// A target that is a symbolic link is followed: the file it points to is
// replaced and the link stays. A link is followed only where the kernel's
// protected-symlinks rule would follow it: a link in a sticky, world-writable
// folder (such as /tmp) that belongs neither to us nor to the folder's owner is
// refused, so that nobody can plant a link there that makes our save replace a
// file of ours elsewhere. The new file keeps the permission bits of the file it
// replaces, or gets the usual 0666 less the umask when there was none.
//
// A target that is a device or a pipe (say /dev/stdout) cannot be replaced and
// holds nothing to keep: it is opened and written directly, and its own errors
// (a full device, a pipe without reader) are reported as any other.
//
// A file we may write in a folder where we may not create files cannot be
// replaced either: it is then overwritten in place, its inode, owner and mode
// kept. The new contents are made in memory first, so that a writer that fails
// leaves the old file whole; a failure of the disk in the middle of the write
// can cost the old contents there, as it would for any program writing in place.
//
// A batch of many files need not wait for the disk once per file: a
// TPendingSave writes the new contents into the temporary file without
// syncing it, SyncPendingSaves syncs the file systems of a whole group at once
// (syncfs), and only then does each Commit put its file in place. The rule
// above holds as it does for one file: a name is given only to contents that
// are on the disk. SyncCommittedSaves makes the renames of the group durable
// in the same way, once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kalvero {

// Calls Write with a stream open on the temporary file, then commits it as
// FileName. Write may throw; the exception passes through unchanged and the
// target stays as it was. Failures of the file system itself raise EFileError
// "Unable to write to <FileName>: <the system's reason>", with the error number.
void WriteFileAtomically(const std::string& FileName, const std::function<void(std::FILE*)>& Write);
void WriteFileAtomically(const std::string& FileName, std::span<const uint8_t> Bytes);

// A file whose new contents are written but not yet in place.
class TPendingSave {
public:
    // Writes Bytes as the new contents of FileName: the same checks, the same
    // temporary file and the same errors as WriteFileAtomically, but neither
    // synced nor in place. A device or a pipe, and a file in a folder that
    // takes no new file, are kept in memory and written at Commit.
    TPendingSave(const std::string& FileName, std::vector<uint8_t> Bytes);
    ~TPendingSave();  // a file never committed is removed; its old one stays
    TPendingSave(const TPendingSave&) = delete;
    TPendingSave& operator=(const TPendingSave&) = delete;

    // Puts the file in place; raises EFileError as WriteFileAtomically does.
    // Called before SyncPendingSaves, it still replaces the file whole for
    // every process, but a power cut may then leave it empty (--no-sync).
    void Commit();

    struct TState;

private:
    friend void SyncPendingSaves(std::span<TPendingSave* const> Saves);
    std::unique_ptr<TState> F;
};

// Syncs the contents of every pending save, with one syncfs per file system;
// raises EFileError (naming the first file of that file system) when the
// system reports that data could not be written.
void SyncPendingSaves(std::span<TPendingSave* const> Saves);
// Makes the renames of the committed files named durable: one syncfs per file
// system of their folders. A file system that refuses is no failure.
void SyncCommittedSaves(const std::vector<std::string>& FileNames);

// Tests only: with Named, saves of this process take the named temporary file
// that file systems without unnamed ones get, so that path can be checked on
// any machine.
enum class TTempFileKind { tkUnnamedWherePossible, tkNamed };
void SetTempFileKindForTesting(TTempFileKind Kind);

}  // namespace kalvero
