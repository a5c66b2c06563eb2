// Saving files so that a failure never costs the old contents.
//
// WriteFileAtomically writes into a fresh temporary file in the target's own
// directory (so that the final rename stays on one file system), flushes it to
// the disk and only then renames it over the target. Until that rename the old
// file is untouched; after it the new one is complete. On any failure the
// temporary file is removed and the target is left as it was.
//
// A target that is a symbolic link is followed: the file it points to is
// replaced and the link stays. The new file keeps the permission bits of the
// file it replaces, or gets the usual 0666 less the umask when there was none.
//
// A target that is a device or a pipe (say /dev/stdout) cannot be replaced and
// holds nothing to keep: it is opened and written directly, and its own errors
// (a full device, a pipe without reader) are reported as any other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace kalvero {

// Calls Write with a stream open on the temporary file, then commits it as
// FileName. Write may throw; the exception passes through unchanged and the
// target stays as it was. Failures of the file system itself raise EFileError
// "Unable to write to <FileName>: <the system's reason>".
void WriteFileAtomically(const std::string& FileName, const std::function<void(std::FILE*)>& Write);
void WriteFileAtomically(const std::string& FileName, std::span<const uint8_t> Bytes);

}  // namespace kalvero
