// Saving files so that a failure never costs the old contents and a crash
// leaves nothing behind.
//
// WriteFileAtomically writes into a fresh temporary file in the target's own
// directory (so that the final rename stays on one file system), flushes it to
// the disk and only then renames it over the target. Until that rename the old
// file is untouched; after it the new one is complete. On any failure the
// temporary file is removed and the target is left as it was.
//
// Nothing is looked up by path twice. A save walks to the target's folder one
// component at a time and holds it open; the temporary file is made in that
// folder, and the rename, the link and every check of what is replaced go
// relative to it, never following a link. Whatever is swapped in on the way
// after the walk (a folder for a link to another, the target for a link or a
// pipe) is either not seen at all or found out and refused ("... took its
// place"); nothing is written where the walk did not lead.
//
// The temporary file has no name while it is written (Linux's O_TMPFILE), so a
// process killed in the middle, even by SIGKILL, leaves no file: the kernel
// frees it. Only when it is complete does it get a hidden name beside the
// target (".name.XXXXXX"), which the rename replaces at once. On a file system
// without unnamed files the hidden name exists from the start; SIGINT, SIGTERM
// and SIGHUP then remove it before the process ends as the signal would have
// ended it (handlers installed by the first save, calling any handler that was
// there before). Only SIGKILL or a power cut while a named temporary exists
// can leave one behind; the next save of that name removes it. A temporary is
// locked (flock) while its save lives, so only those of dead saves are taken.
//
// A target that is a symbolic link is followed: the file it points to is
// replaced and the link stays. A link is followed only where the kernel's
// protected-symlinks rule would follow it: a link in a sticky, world-writable
// folder (such as /tmp) that belongs neither to us nor to the folder's owner is
// refused, so that nobody can plant a link there that makes our save replace a
// file of ours elsewhere. The new file keeps the permission bits of the file it
// replaces, or gets the usual 0666 less the umask when there was none. A file
// without write permission for its owner is refused: it is read-only.
//
// A target that is a device or a pipe (say /dev/full) cannot be replaced and
// holds nothing to keep: it is opened and written directly, and its own errors
// (a full device, a pipe without reader) are reported as any other. It is
// opened without waiting, so that a pipe without reader fails at once.
//
// A file we may write in a folder where we may not create files cannot be
// replaced either: it is then overwritten in place, its inode, owner and mode
// kept. The new contents are made in memory first and their room on the disk
// is reserved before a byte changes, so that a writer that fails or a full
// disk leaves the old file whole; only a crash in the middle of the write
// itself can leave it part old, part new, as for any program writing in place.
//
// A batch of many files need not wait for the disk once per file: it plans
// every file first (TSaveFolders, which opens each folder once and makes the
// missing ones), a TPendingSave writes the new contents into the temporary
// file without syncing it, SyncPendingSaves syncs the file systems of a whole
// group at once (syncfs), and only then does each Commit put its file in place.
// The rule above holds as it does for one file: a name is given only to
// contents that are on the disk. SyncCommitted makes the renames of the batch
// durable in the same way, once per file system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"

namespace kalvero {

// A failure of a file's folder rather than of the file: it cannot be made,
// opened or searched, or takes no new file. Every other file there would fail
// alike.
class EFolderError : public EFileError {
public:
    using EFileError::EFileError;
};

// Calls Write with a stream open on the temporary file, then commits it as
// FileName. Write may throw; the exception passes through unchanged and the
// target stays as it was. Failures of the file system itself raise EFileError
// "Unable to write to <FileName>: <the system's reason>", with the error number.
void WriteFileAtomically(const std::string& FileName, const std::function<void(std::FILE*)>& Write);
void WriteFileAtomically(const std::string& FileName, std::span<const uint8_t> Bytes);

struct TSavePlace;

// Where one file of a batch goes, as TSaveFolders::Plan worked it out.
class TSaveTarget {
public:
    TSaveTarget();
    ~TSaveTarget();
    TSaveTarget(const TSaveTarget&);
    TSaveTarget& operator=(const TSaveTarget&);

private:
    friend class TSaveFolders;
    friend class TPendingSave;
    std::shared_ptr<const TSavePlace> F;
};

// The folders of a batch's files, each walked and opened once (and made,
// with the umask's modes, where missing), held open until the batch ends.
class TSaveFolders {
public:
    TSaveFolders();
    ~TSaveFolders();
    TSaveFolders(const TSaveFolders&) = delete;
    TSaveFolders& operator=(const TSaveFolders&) = delete;

    // Works out where FileName goes: its folder (made when missing), the file
    // its links lead to, and what is there now; removes the temporaries that
    // killed saves of that name left. Raises EFolderError for a folder that
    // cannot be made or opened (told once: later names there raise the same),
    // EFileError for a name that cannot be a file. Not thread-safe.
    TSaveTarget Plan(const std::string& FileName);

    // Makes the renames of the committed files durable: one syncfs per file
    // system of their folders. A file system that refuses is no failure.
    void SyncCommitted();

    struct TState;

private:
    std::unique_ptr<TState> F;
};

// A file whose new contents are written but not yet in place.
class TPendingSave {
public:
    // Writes Bytes as the new contents of Target: the same checks, the same
    // temporary file and the same errors as WriteFileAtomically, but neither
    // synced nor in place. A device or a pipe, and a file in a folder that
    // takes no new file, are kept in memory and written at Commit.
    TPendingSave(const TSaveTarget& Target, std::vector<uint8_t> Bytes);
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

// Standard input, output and error that the program was started without
// (`2>&-`) are opened on /dev/null, the wrong way round (input for writing,
// output for reading), so that no file the program opens takes their number
// and has messages or an image written into it, while using them still fails
// as on a closed one. Every program calls it first.
void OpenClosedStandardStreams();

// Tests only: with Named, saves of this process take the named temporary file
// that file systems without unnamed ones get, so that path can be checked on
// any machine.
enum class TTempFileKind { tkUnnamedWherePossible, tkNamed };
void SetTempFileKindForTesting(TTempFileKind Kind);

}  // namespace kalvero
