/*
 * Writes a file's new contents to a temporary in the same folder and renames it into place. Both
 * names go through playerFilePath, so an installed game replaces the file in the user's folders.
 * Every raw write passes through writeSome, where a hook can stand in for write(2).
 */
#include "platform/win32/file_replace.h"

#include "platform/win32/game_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<FileWriteHook> writeHook{nullptr};

// Loads the hook once, so the pointer tested is the one called even if another thread changes it
// meanwhile.
ssize_t writeSome(int fd, const void* data, std::size_t size)
{
    if (FileWriteHook hook = writeHook.load())
        return hook(fd, data, size);
    return ::write(fd, data, size);
}

// Continues after short writes and retries interrupted ones. A size of 0 succeeds without a write,
// which is how an empty file is made.
bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = writeSome(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A count of 0 sets no errno, and retrying it might never end, so it becomes an I/O
            // error.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is only durable once the folder's entry is on the disk too.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void fileReplaceSetWriteHook(FileWriteHook hook)
{
    writeHook.store(hook);
}

// "/p/ZEPT.ini" gives "/p/.ZEPT.ini.tmp". Sharing the folder keeps the rename within one file
// system.
std::string fileReplaceTemporary(const char* path)
{
    const std::string p = playerFilePath(path);
    const std::size_t slash = p.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return p.substr(0, base) + "." + p.substr(base) + ".tmp";
}

bool fileReplaceContents(const char* file, const void* data, std::size_t size, mode_t mode)
{
    if (!file || !*file || (!data && size)) {
        errno = EINVAL;
        return false;
    }
    const std::string mapped = playerFilePath(file);
    const char* path = mapped.c_str();
    const std::string temp = fileReplaceTemporary(path);
    // A temporary left by a crash is made anew, so it takes the mode asked.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the name on
    // incomplete contents.
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
    // Kept because close and unlink may overwrite errno; the first failure is the one reported.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    syncFolder(folderOf(path));
    return true;
}
