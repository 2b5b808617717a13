// Whole-file replacement that never leaves a half-written file under the
// name. The bytes go to a hidden temporary beside the file ("." + name +
// ".tmp"), are flushed to the disk and renamed over the file, and then the
// folder is flushed, so a crash or a full disk at any byte leaves either the
// old file or the new one, whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// False when the file could not be replaced; the temporary is removed, the
// old file stays as it was, and errno tells why. A new file gets the mode
// (0600 for what nobody else may read), less the umask.
bool fileReplaceContents(const char* path, const void* data, std::size_t size, mode_t mode = 0644);

// The temporary a replacement of the path writes.
std::string fileReplaceTemporary(const char* path);

// Tests replace the raw writes to inject failures: (descriptor, bytes, count)
// -> bytes written, or -1 with errno set. Null restores write(2).
using FileWriteHook = ssize_t (*)(int fd, const void* data, std::size_t size);
void fileReplaceSetWriteHook(FileWriteHook hook);
