/*
 * Serves folder searches, folder creation and existence tests on top of POSIX calls.
 * FindFirstFileA reads and sorts all matches at once into a Search owned by a handle;
 * FindNextFileA then walks that list, and FindClose ends it. Entries created or removed after the
 * first call therefore do not change a running search. Paths pass through hostPath first, and
 * failures are reported through SetLastError.
 */
#include "platform/win32/files.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/game_dirs.h"

#include "platform/win32/sync.h"

// All bits set, so it is not null: a failed search has to be compared with this value.
const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

namespace {

struct Entry {
    std::string name;
    DWORD attributes;
    std::uint64_t size;
};

// The matches of one search, with next as the index of the entry FindNextFileA will hand out.
struct Search {
    std::vector<Entry> entries;
    std::size_t next = 0;
};

void destroySearch(void* payload)
{
    delete static_cast<Search*>(payload);
}

// Null stands for "not a search" and is what the callers test. The failed-search value is sorted
// out before the handle lookup.
Search* searchOf(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<Search*>(win32HandlePayload(handle, destroySearch));
}

// The player's own files may live elsewhere than the game directory
// (game_dirs.h).
std::string hostPath(LPCSTR path)
{
    std::string p = path ? playerFilePath(path) : "";
    // Needed after the mapping as well, because playerFilePath returns content paths as given,
    // backslashes included.
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Letters are folded to upper case, which decides where "_" (95) falls: "aab" comes before "a_b"
// because 'A' is 65. When one name begins with the other, the shorter comes first.
bool lessNoCase(const Entry& a, const Entry& b)
{
    const std::size_t n = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a.name[i]), y = static_cast<unsigned char>(b.name[i]);
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y)
            return x < y;
    }
    return a.name.size() < b.name.size();
}

// Times and the alternate name stay zero. The size is split in two: 5368709120 bytes give a high
// part of 1 and a low part of 1073741824. The name copy relies on FindFirstFileA having skipped
// names that do not fit.
void fill(const Entry& entry, WIN32_FIND_DATAA* data)
{
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = entry.attributes;
    data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.size);
    std::memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string p = hostPath(pattern);
    // "SavedGames\*" becomes folder "SavedGames" and match "*"; a pattern without a separator
    // searches the current directory.
    const std::size_t slash = p.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string match = slash == std::string::npos ? p : p.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto* search = new (std::nothrow) Search;
    if (!search) {
        ::closedir(dir);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::size_t length = std::strlen(d->d_name);
        // With no flags, "*" also matches names that start with a dot, which lets "." and ".."
        // through.
        if (length + 1 > MAX_PATH || ::fnmatch(match.c_str(), d->d_name, 0) != 0)
            continue;
        Entry entry{d->d_name, FILE_ATTRIBUTE_NORMAL, 0};
        struct stat st;
        // An entry that cannot be examined, such as a dangling link, is still listed, as a normal
        // file of size 0.
        if (::stat((folder + "/" + d->d_name).c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
            else
                entry.size = static_cast<std::uint64_t>(st.st_size);
        }
        search->entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    if (search->entries.empty()) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(search->entries.begin(), search->entries.end(), lessNoCase);
    // From here the handle owns the search and destroySearch frees it; only when no handle was
    // made is it deleted here.
    HANDLE handle = win32HandleCreate(search, destroySearch);
    if (!handle) {
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    fill(search->entries[0], data);
    search->next = 1;
    return handle;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data)
{
    Search* s = searchOf(search);
    if (!s || !data) {
        SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // next stays at the end, so further calls keep failing the same way and leave data untouched.
    if (s->next >= s->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fill(s->entries[s->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE search)
{
    if (!searchOf(search)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(search);
}

BOOL CreateDirectoryA(LPCSTR path, void*)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::mkdir(hostPath(path).c_str(), 0755) == 0)
        return TRUE;
    // Any cause other than these two is reported as a missing path. Only the last folder of the
    // path is created.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return FALSE;
}

BOOL PathFileExistsA(LPCSTR path)
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as missing.
    if (!path || ::stat(hostPath(path).c_str(), &st) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
