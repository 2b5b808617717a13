/*
 * Serves the engine's memory calls from the C heap and its file calls from C streams held in a
 * fixed table of slots. fileSystemInstallGame fills the function table, registers it and records
 * the root directory. An open then runs from gameOpen through openNative, gamePathNormalise and
 * resolve, which turns the cleaned path into a name that exists on disk. Directory listings read
 * on the way are cached under cacheLock and compared with the directory's time stamp and identity
 * before they are used again. gamePathResolve shares that lookup but opens nothing, and answers
 * only while gameFs is set.
 */
#include "kit/engine/engine_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/debug.h"
#include "platform/win32/directory.h"

namespace {

void* gameAllocate(std::size_t size, std::uint32_t)
{
    // Never 0 bytes: a null result always means the memory ran out.
    return std::malloc(size ? size : 1);
}

void gameFree(void* block)
{
    std::free(block);
}

void* gameReallocate(void* block, std::size_t size, std::uint32_t)
{
    // A size of 0 becomes 1 because realloc with 0 may free the block and return null, which a
    // caller would take for a failed call with the old block still valid.
    return std::realloc(block, size ? size : 1);
}

void* gameAllocateZeroed(std::size_t count, std::size_t size)
{
    return std::calloc(count ? count : 1, size ? size : 1);
}

constexpr std::uint32_t hintFileSystem = 0x40000;
// gameRead accepts a slot only in the idle mode; reads and writes set the busy mode for the length
// of the transfer and then put idle back.
constexpr std::int32_t slotModeIdle = 2;
constexpr std::int32_t slotModeBusy = 3;

// Set only at the end of a successful install, so it also serves as the installed flag: a second
// install is refused while it is not null.
FileSystem* gameFs = nullptr;
std::string gameRoot;  // the game directory, without a trailing separator

// Directory listings, by directory path, for lookups without regard to case.
struct Listing {
    // The directory's own modification time, inode and device when it was listed. All three must
    // still match for the listing to be used, so a directory replaced by another of the same name
    // is noticed.
    timespec modified;
    timespec listedAt;
    ino_t inode;
    dev_t device;
    // Keyed by the lower-case name; the value is the spelling on disk, which is what a path must
    // be built from.
    std::unordered_map<std::string, std::string> byLowerName;
};

constexpr std::size_t maxCachedDirectories = 256;
// File times are coarse: a change within this long of a listing may carry
// the same time stamp as the listing's directory, so such a listing is read
// again before a name is declared missing.
constexpr long staleWindowSeconds = 2;

// Guards directoryCache and the Listing pointers taken from it. readListing and findWithoutCase do
// not lock it themselves: resolve holds it around them, and it is not recursive.
std::mutex cacheLock;
std::unordered_map<std::string, Listing> directoryCache;

std::string lowered(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tests for equality, not order, so a directory whose time has moved backwards counts as changed
// too.
bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Lists the directory and replaces its cache entry. The pointer returned stays good only until the
// entry is erased or the cache is cleared. Null, with the old entry dropped, when the directory
// cannot be opened.
Listing* readListing(const std::string& directory, const struct stat& info)
{
    Listing listing{};
    // Taken before the names are read, so the listing never looks younger than it is. The time
    // stamp stored below comes from a stat made earlier still, so a change during the reading
    // normally shows up as a mismatch at the next lookup.
    clock_gettime(CLOCK_REALTIME, &listing.listedAt);
    listing.modified = info.st_mtim;
    listing.inode = info.st_ino;
    listing.device = info.st_dev;
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        directoryCache.erase(directory);
        return nullptr;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Of names that differ only in case, the same one is found every time.
        auto [at, added] = listing.byLowerName.emplace(lowered(name), name);
        // With both "CAR.DFF" and "car.dff" on disk the first is kept, as "C" sorts before "c", in
        // whatever order readdir returns them.
        if (!added && name < at->second)
            at->second = name;
    }
    closedir(dir);
    // The whole cache is emptied when a 257th directory would come in; listing a directory that is
    // already cached clears nothing.
    if (directoryCache.size() >= maxCachedDirectories && !directoryCache.count(directory))
        directoryCache.clear();
    Listing& stored = directoryCache[directory];
    stored = std::move(listing);
    return &stored;
}

// The entry of the directory whose name equals name without regard to case.
bool findWithoutCase(const std::string& directory, const std::string& name, std::string* actual)
{
    struct stat info;
    // A path that has gone or is no longer a directory must not leave its old listing behind.
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        directoryCache.erase(directory);
        return false;
    }
    auto found = directoryCache.find(directory);
    Listing* listing = nullptr;
    bool fresh = false;
    if (found != directoryCache.end() && sameTime(found->second.modified, info.st_mtim) &&
        found->second.inode == info.st_ino && found->second.device == info.st_dev) {
        listing = &found->second;
    } else {
        listing = readListing(directory, info);
        fresh = true;
    }
    if (!listing)
        return false;
    std::string key = lowered(name);
    auto entry = listing->byLowerName.find(key);
    // A hit is taken at once, but a miss in a cached listing is believed only when the listing was
    // made 2 seconds or more after the directory last changed. Modified at 100 and listed at 101
    // gives 1, so the directory is read again; listed at 105 gives 5 and the miss stands.
    if (entry == listing->byLowerName.end() && !fresh &&
        listing->listedAt.tv_sec - listing->modified.tv_sec < staleWindowSeconds) {
        listing = readListing(directory, info);
        if (!listing)
            return false;
        // The second reading replaced the map, so the earlier iterator is dead and the search has
        // to be repeated.
        entry = listing->byLowerName.find(key);
    }
    if (entry == listing->byLowerName.end())
        return false;
    *actual = entry->second;
    return true;
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The full path of a normalised game path. Each component is taken as
// written when it exists, else found without regard to case. A missing last
// component is kept as written when the file is to be created.
bool resolve(const char* relative, bool create, std::string* full, bool* created)
{
    *created = false;
    // The usual case, a path spelled as on disk, is settled by one stat without taking the lock.
    std::string whole = gameRoot + "/" + relative;
    if (exists(whole)) {
        *full = whole;
        return true;
    }
    std::lock_guard<std::mutex> lock(cacheLock);
    std::string current = gameRoot;
    const char* p = relative;
    // Walks down one component at a time, with current always a path found so far. For
    // "SCRIPTS/CREDITS.TXT" over a disk holding "scripts/credits.txt", current grows from the root
    // to "scripts" and then to "scripts/credits.txt". A missing folder ends the walk even when
    // create is set, since only the last component may be new.
    while (*p) {
        const char* slash = std::strchr(p, '/');
        std::string component = slash ? std::string(p, slash) : std::string(p);
        bool last = !slash;
        std::string candidate = current + "/" + component;
        std::string actual;
        if (exists(candidate)) {
            current = std::move(candidate);
        } else if (findWithoutCase(current, component, &actual)) {
            current += "/" + actual;
        } else if (last && create) {
            // The directory changes under the listing: read it again next time.
            directoryCache.erase(current);
            current = std::move(candidate);
            *created = true;
        } else {
            return false;
        }
        // Without a slash this lands on the terminator and ends the loop.
        p = slash ? slash + 1 : p + component.size();
    }
    *full = std::move(current);
    return true;
}

// The C runtime's mode for the open flags.
const char* modeText(std::uint32_t flags)
{
    // Append is tested before truncate and truncate before write, so the strongest request
    // decides. Write alone gives "r+b", which needs an existing file; that agrees with openNative,
    // which lets resolve invent a name only for truncate and append. No known flag gives null and
    // the open fails.
    bool read = flags & fileOpenRead;
    if (flags & fileOpenAppend)
        return read ? "a+b" : "ab";
    if (flags & fileOpenTruncate)
        return read ? "w+b" : "wb";
    if (flags & fileOpenWrite)
        return "r+b";
    return read ? "rb" : nullptr;
}

std::FILE* fileOf(FileSlot* slot)
{
    return static_cast<std::FILE*>(slot->handle);
}

// A regular file below the game directory, opened with the C runtime.
std::int32_t openNative(const char* path, std::uint32_t flags, std::FILE** out)
{
    // This copy serves the length check and the failure message; the file itself is opened by the
    // resolved path.
    char native[gamePathLimit];
    if (!fileSystemBuildPath(native, sizeof native, "", fileSystemStripDevicePrefix(path), '/'))
        return fileOpenPathTooLong;
    char relative[gamePathLimit];
    const char* mode = modeText(flags);
    std::string full;
    bool created = false;
    std::FILE* file = nullptr;
    if (mode && gamePathNormalise(path, relative, sizeof relative) == fileOpenOk &&
        resolve(relative, (flags & (fileOpenTruncate | fileOpenAppend)) != 0, &full, &created))
        file = std::fopen(full.c_str(), mode);
    struct stat info;
    // fopen can succeed on a directory opened for reading, so the open stream itself is checked
    // and anything but a regular file is closed again.
    if (file && (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    if (!file) {
        debugOutputPrintf("failed to open %s ...\n", native);
        return fileOpenFailed;
    }
    *out = file;
    return fileOpenOk;
}

FileSlot* gameGetSlot(FileSystem* fs, std::int32_t index)
{
    return index >= 0 && index < fs->slotCount && fs->slots ? &fs->slots[index] : nullptr;
}

std::int32_t gameOpen(FileSystem*, FileSlot* slot, const char* path, std::uint32_t flags)
{
    std::FILE* file = nullptr;
    std::int32_t result = openNative(path, flags, &file);
    if (result != fileOpenOk)
        return result;
    slot->handle = file;
    // Without a buffer the slot becomes idle, which gameRead requires before it will read.
    if (!slot->buffer)
        slot->mode = slotModeIdle;
    return fileOpenOk;
}

std::int32_t gameClose(FileSlot* slot)
{
    std::FILE* file = fileOf(slot);
    // The slot is emptied before fclose, whose result is passed on; closing a slot with no file
    // gives 0.
    slot->handle = nullptr;
    slot->state = fileSlotFree;
    return file ? std::fclose(file) : 0;
}

std::size_t gameRead(FileSlot* slot, void* buffer, std::size_t bytes)
{
    if (slot->mode != slotModeIdle || slot->buffer || !slot->handle)
        return 0;
    slot->mode = slotModeBusy;
    // Counted in bytes because the item size is 1, so a short count means the end of the file or
    // an error.
    std::size_t got = std::fread(buffer, 1, bytes, fileOf(slot));
    slot->mode = slotModeIdle;
    return got;
}

std::size_t gameWrite(FileSlot* slot, const void* buffer, std::size_t bytes)
{
    if (!slot->handle)
        return 0;
    slot->mode = slotModeBusy;
    std::size_t put = std::fwrite(buffer, 1, bytes, fileOf(slot));
    slot->mode = slotModeIdle;
    return put;
}

long gameSeek(FileSlot* slot, long offset, std::int32_t origin)
{
    // An origin that is none of the three engine values goes to fseek unchanged. The result is the
    // new position from the start of the file, or -1.
    int whence = origin == fileSeekStart ? SEEK_SET : origin == fileSeekCurrent ? SEEK_CUR
               : origin == fileSeekEnd   ? SEEK_END
                                         : origin;
    if (!slot->handle || std::fseek(fileOf(slot), offset, whence) != 0)
        return -1;
    return std::ftell(fileOf(slot));
}

std::int32_t gameSlotState(FileSlot* slot)
{
    return slot->state;
}

void gameReleaseSlots(FileSystem* fs)
{
    // Closes whatever is still open but keeps the slot array, which gameClosed frees.
    for (std::int32_t i = 0; i < fs->slotCount && fs->slots; ++i) {
        FileSlot& slot = fs->slots[i];
        if (slot.handle)
            std::fclose(fileOf(&slot));
        slot.handle = nullptr;
        slot.state = fileSlotFree;
    }
}

std::int32_t gameAtEnd(FileSlot* slot)
{
    // feof turns true only after a read has tried to go past the end: having read exactly the last
    // byte is not enough. A slot with no file counts as at its end.
    return slot->handle ? std::feof(fileOf(slot)) : 1;
}

// Answered from the disk: an existence test needs no free slot and prints
// nothing.
std::int32_t gameExists(FileSystem* fs, const char* path)
{
    std::string full;
    return fs == fileSystemGetDefault() && gamePathResolve(path, &full) ? 1 : 0;
}

// The manager frees the record; the slots and the directory cache go here.
void gameClosed(FileSystem* fs)
{
    engineFree(fs->slots);
    fs->slots = nullptr;
    if (fs == gameFs) {
        gameFs = nullptr;
        std::lock_guard<std::mutex> lock(cacheLock);
        directoryCache.clear();
    }
}

}  // namespace

const RenderMemoryFuncs gameMemoryFuncs{gameAllocate, gameFree, gameReallocate, gameAllocateZeroed};

std::int32_t gamePathNormalise(const char* path, char* out, std::size_t capacity)
{
    if (!path || !out || capacity == 0)
        return fileOpenFailed;
    char native[gamePathLimit];
    if (!fileSystemBuildPath(native, sizeof native, "", fileSystemStripDevicePrefix(path), '/'))
        return fileOpenPathTooLong;
    // Paths stay inside the game directory.
    if (native[0] == '/')
        return fileOpenFailed;
    // The length of what is in out so far, which gets its terminator only on success; after a
    // failure out may hold an unterminated part.
    std::size_t length = 0;
    const char* p = native;
    while (*p) {
        const char* end = std::strchr(p, '/');
        std::size_t size = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        // Takes back the last component and its separator: for "A/B/../C.TXT" the length goes from
        // 3 for "A/B" to 1 for "A", and the result is "A/C.TXT". With nothing left to take back
        // the path would leave the game directory and is refused.
        if (size == 2 && p[0] == '.' && p[1] == '.') {
            if (length == 0)
                return fileOpenFailed;
            while (length > 0 && out[length - 1] != '/')
                --length;
            if (length > 0)
                --length;
        } else if (size > 0 && !(size == 1 && p[0] == '.')) {
            // Counts the separator only when something precedes it; the 1 added in the test is
            // room for the terminator.
            std::size_t needed = length + (length ? 1 : 0) + size;
            if (needed + 1 > capacity)
                return fileOpenPathTooLong;
            if (length)
                out[length++] = '/';
            std::memcpy(out + length, p, size);
            length += size;
        }
        p = end ? end + 1 : p + size;
    }
    if (length == 0)
        return fileOpenFailed;
    out[length] = '\0';
    return fileOpenOk;
}

std::int32_t fileSystemInstallGame()
{
    if (gameFs || !fileSystemManagerIsOpen())
        return 0;
    char directory[gamePathLimit + 1];
    // On success this is the length without the terminator, so 260 characters just fit the
    // 261-byte buffer. When the buffer is too small it is the size needed, which is over the limit
    // and refused below.
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    if (length == 0 || length > gamePathLimit)
        return 0;
    std::string device = std::string(directory) + "\\";

    auto* fs = static_cast<FileSystem*>(engineAlloc(sizeof(FileSystem), hintFileSystem));
    if (!fs)
        return 0;
    // Entries of the function table that are not filled in below stay null.
    std::memset(fs, 0, sizeof(FileSystem));
    fs->slots = static_cast<FileSlot*>(engineCalloc(gameFileSlotCount, sizeof(FileSlot)));
    if (!fs->slots) {
        engineFree(fs);
        return 0;
    }
    for (std::int32_t i = 0; i < gameFileSlotCount; ++i)
        fs->slots[i].owner = fs;
    fs->getSlot = gameGetSlot;
    fs->open = gameOpen;
    fs->close = gameClose;
    fs->read = gameRead;
    fs->write = gameWrite;
    fs->seek = gameSeek;
    fs->slotState = gameSlotState;
    fs->releaseSlots = gameReleaseSlots;
    fs->atEnd = gameAtEnd;
    fs->exists = gameExists;
    fs->closed = gameClosed;
    if (fileSystemInit(fs, gameFileSlotCount, gameFileSystemName, device.c_str()) != 1) {
        engineFree(fs->slots);
        engineFree(fs);
        return 0;
    }
    if (!fileSystemRegister(fs)) {
        // Once fileSystemInit has succeeded the record also has its device string, so this path
        // frees one block more than the one above.
        engineFree(fs->device);
        engineFree(fs->slots);
        engineFree(fs);
        return 0;
    }
    gameRoot = directory;
    gameFs = fs;
    fileSystemSetDefault(fs);
    return 1;
}

void fileSystemRemoveGame()
{
    // Copied first because gameClosed sets gameFs to null, and the record is still needed
    // afterwards.
    FileSystem* fs = gameFs;
    if (!fs)
        return;
    if (fileSystemUnregister(fs))
        engineFree(fs);
    gameFs = nullptr;
}

void memPoolReportAvailable(std::int32_t, std::int32_t) {}

bool gamePathResolve(const char* path, std::string* full)
{
    char relative[gamePathLimit];
    bool created = false;
    // Passing false for create means a missing last component fails here instead of being returned
    // as a name to create.
    if (!gameFs || !path || !full || gamePathNormalise(path, relative, sizeof relative) != fileOpenOk ||
        !resolve(relative, false, full, &created))
        return false;
    struct stat info;
    return stat(full->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
