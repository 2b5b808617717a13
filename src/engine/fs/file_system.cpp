/*
 * Routes file access to registered file systems through one global record guarded by a critical
 * section. Opening the manager swaps its own functions into the engine and closing puts the former
 * ones back, so the engine's file calls arrive at the wrappers here and go on to the public
 * functions. An open picks a file system by device prefix, reserves one of its slots and runs its
 * callback; later calls reach the callbacks through the slot's owner. A file system must be set up
 * with fileSystemInit before it is registered, and must be registered before its prefix is
 * matched.
 */
#include "engine/fs/file_system.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

#include "engine/core/file.h"
#include "engine/core/memory.h"
#include "platform/win32/sync.h"

namespace {

constexpr std::uint32_t hintDevice = 0x40000;

struct Manager {
    bool open = false;
    FileSystem* head = nullptr;  // newest first
    std::int32_t maxFileSystems = -1;
    std::int32_t count = 0;
    FileSystemErrorCallback errorCallback = nullptr;
    std::int32_t lastError = 0;
    FileSystem* defaultFs = nullptr;
    RenderFileFuncs previousFuncs{};
};

// Assigned afresh on each open, so a limit, error callback or default from before the open is
// lost; set them while the manager is open.
Manager manager;
CRITICAL_SECTION managerLock;

// Holds the manager's critical section while the manager is open.
class Guard {
public:
    // The lock exists only between manager open and close, so it is entered only when the manager
    // is open. held_ keeps that decision for the destructor, which must pair with this enter and
    // not with the state at the end. A critical section may be entered again by its own thread, so
    // nested guards do not block.
    Guard() : held_(manager.open)
    {
        if (held_)
            EnterCriticalSection(&managerLock);
    }
    ~Guard()
    {
        if (held_)
            LeaveCriticalSection(&managerLock);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool held_;
};

// The last error stays until the next report or manager open; a success does not clear it. Many
// callers hold the manager's lock here, so the callback should return soon.
void report(std::int32_t code)
{
    manager.lastError = code;
    if (manager.errorCallback)
        manager.errorCallback(code);
}

bool limitReached()
{
    return manager.maxFileSystems >= 1 && manager.count >= manager.maxFileSystems;
}

// Each walk over slots goes through here, so a file system may keep its slots in its own layout
// behind getSlot or in the plain slots array. The result can be null for a valid index when
// neither is set.
FileSlot* slotAt(FileSystem* fs, std::int32_t index)
{
    if (index < 0 || index >= fs->slotCount)
        return nullptr;
    if (fs->getSlot)
        return fs->getSlot(fs, index);
    return fs->slots ? &fs->slots[index] : nullptr;
}

// strncpy adds no terminator when the text fills all 7 characters; the cleared eighth byte
// supplies it.
void copyName(char (&out)[fileSystemNameLength + 1], const char* name)
{
    std::memset(out, 0, sizeof out);
    std::strncpy(out, name, fileSystemNameLength);
}

// The wanted name is cut the same way as the stored one, so "textures1" and "textures2" both
// become "texture" and count as the same name.
FileSystem* findName(const char* name)
{
    char wanted[fileSystemNameLength + 1];
    copyName(wanted, name);
    for (FileSystem* fs = manager.head; fs; fs = fs->next)
        if (std::strcmp(fs->name, wanted) == 0)
            return fs;
    return nullptr;
}

// The file system whose device string is the path's text up to and including
// its first ":", else the default.
FileSystem* choose(const char* path)
{
    // For "host:a.txt" the colon is at 4, so length is 5 and only a 5-character device such as
    // "host:" can match, in either case. A prefix that no file system has, such as a drive letter,
    // falls through to the default.
    if (const char* colon = std::strchr(path, ':')) {
        std::size_t length = static_cast<std::size_t>(colon - path) + 1;
        for (FileSystem* fs = manager.head; fs; fs = fs->next)
            if (fs->device && std::strlen(fs->device) == length && strncasecmp(fs->device, path, length) == 0)
                return fs;
    }
    return manager.defaultFs;
}

// Open flags of a C mode text, 0 when it is not one.
std::uint32_t parseMode(const char* mode)
{
    // "r+" gives 1 | 2 = 3, "wb" gives 2 | 4 = 6 and "a" gives 2 | 8 = 10. Since each valid mode
    // sets at least one bit, 0 can stand for a bad one, such as "rw".
    if (!mode)
        return 0;
    std::uint32_t flags;
    switch (mode[0]) {
    case 'r': flags = fileOpenRead; break;
    case 'w': flags = fileOpenWrite | fileOpenTruncate; break;
    case 'a': flags = fileOpenWrite | fileOpenAppend; break;
    default: return 0;
    }
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            flags |= fileOpenRead | fileOpenWrite;
        else if (*p != 'b' && *p != 't')
            return 0;
    }
    return flags;
}

// A slot that is still opening does not count, so it cannot be read or closed before its open
// callback has succeeded.
bool isOpenSlot(const FileSlot* file)
{
    return file && (file->state == fileSlotOpen || file->state == fileSlotBusy) && file->owner;
}

// Slots go first, while the device string still exists; the closed callback runs last and finds
// device null. The record itself is not freed here.
void releaseFileSystem(FileSystem* fs)
{
    if (fs->releaseSlots)
        fs->releaseSlots(fs);
    engineFree(fs->device);
    fs->device = nullptr;
    if (fs->closed)
        fs->closed(fs);
}

// The engine's file functions while the manager is open.
void* managerOpen(const char* path, const char* mode)
{
    // The engine's file handle is the FileSlot itself; the wrappers below cast it back.
    return fileSystemOpenFile(path, mode);
}

int managerClose(void* file)
{
    return fileSystemCloseFile(static_cast<FileSlot*>(file));
}

std::size_t managerRead(void* buffer, std::size_t size, std::size_t count, void* file)
{
    return fileSystemRead(buffer, size, count, static_cast<FileSlot*>(file));
}

std::size_t managerWrite(const void* buffer, std::size_t size, std::size_t count, void* file)
{
    return fileSystemWrite(buffer, size, count, static_cast<FileSlot*>(file));
}

int managerSeek(void* file, long offset, int origin)
{
    return fileSystemSeek(static_cast<FileSlot*>(file), offset, origin);
}

int managerAtEnd(void* file)
{
    return fileSystemEof(static_cast<FileSlot*>(file));
}

// Only open slots of registered file systems are files here.
int managerCheck(void* file)
{
    // The pointer is compared with the known slots before anything is read through it, so a
    // foreign pointer is answered with -1 and not dereferenced.
    Guard guard;
    for (FileSystem* fs = manager.head; fs; fs = fs->next)
        for (std::int32_t i = 0; i < fs->slotCount; ++i)
            if (slotAt(fs, i) == file)
                return isOpenSlot(static_cast<FileSlot*>(file)) ? 0 : -1;
    return -1;
}

bool managerExists(const char* path)
{
    return fileSystemQueryFile(path) != 0;
}

const RenderFileFuncs managerFuncs{managerOpen, managerClose, managerRead,  managerWrite,
                                   managerSeek, managerAtEnd, managerCheck, managerExists};

}  // namespace

std::int32_t fileSystemManagerOpen(std::int32_t maxFileSystems)
{
    // The lock must be ready before open turns true, because from then on each Guard enters it.
    // The former functions are copied before the new ones are installed, so that close can restore
    // them.
    if (manager.open)
        return 0;
    manager = Manager{};
    manager.maxFileSystems = maxFileSystems;
    InitializeCriticalSection(&managerLock);
    manager.open = true;
    manager.previousFuncs = *renderEngineGetFileFunctions();
    renderEngineSetFileFunctions(&managerFuncs);
    return 1;
}

void fileSystemManagerClose()
{
    if (!manager.open)
        return;
    {
        // The inner scope makes the guard leave the lock before it is deleted below. Each record
        // is unlinked before its callbacks run, and is then freed with engineFree, so a file
        // system still registered at this point must have come from the engine's allocator.
        Guard guard;
        while (FileSystem* fs = manager.head) {
            manager.head = fs->next;
            fs->next = nullptr;
            releaseFileSystem(fs);
            engineFree(fs);
        }
        manager.count = 0;
        manager.defaultFs = nullptr;
    }
    renderEngineSetFileFunctions(&manager.previousFuncs);
    DeleteCriticalSection(&managerLock);
    manager.open = false;
}

void fileSystemManagerShutdownAll()
{
}

bool fileSystemManagerIsOpen()
{
    return manager.open;
}

void fileSystemSetErrorCallback(FileSystemErrorCallback callback)
{
    manager.errorCallback = callback;
}

std::int32_t fileSystemGetLastError()
{
    return manager.lastError;
}

std::int32_t fileSystemInit(FileSystem* fs, std::int32_t maxFiles, const char* name, const char* device)
{
    // Works without an open manager too. The record must be cleared beforehand, apart from what
    // the caller sets, because the old device pointer is freed further down.
    if (!fs || !name || maxFiles < 0 || (maxFiles > 0 && !fs->slots && !fs->getSlot)) {
        report(fileSystemErrorNoFileSystem);
        return fileSystemErrorNoFileSystem;
    }
    Guard guard;
    if (limitReached()) {
        report(fileSystemErrorTooMany);
        return fileSystemErrorTableFull;
    }
    if (findName(name)) {
        report(fileSystemErrorNotFound);
        return fileSystemErrorNotFound;
    }
    if (device)
        for (FileSystem* other = manager.head; other; other = other->next)
            if (other->device && strcasecmp(other->device, device) == 0) {
                report(fileSystemErrorExists);
                return fileSystemErrorExists;
            }
    // The copy is made before the record is touched, so a failed allocation leaves the record as
    // it was.
    char* deviceCopy = nullptr;
    if (device) {
        std::size_t length = std::strlen(device);
        deviceCopy = static_cast<char*>(engineAlloc(length + 1, hintDevice));
        if (!deviceCopy)
            return 0;
        std::memcpy(deviceCopy, device, length + 1);
    }
    copyName(fs->name, name);
    // slotAt checks its index against slotCount, so the count has to be set before the loop.
    fs->slotCount = maxFiles;
    for (std::int32_t i = 0; i < maxFiles; ++i) {
        if (FileSlot* slot = slotAt(fs, i)) {
            slot->state = fileSlotFree;
            slot->tag = fs->tag;
            slot->owner = fs;
        }
    }
    engineFree(fs->device);
    fs->device = deviceCopy;
    fs->state = 2;
    return 1;
}

std::int32_t fileSystemRegister(FileSystem* fs)
{
    if (!manager.open || !fs || fs->state != 2)
        return 0;
    // The limit and the name are checked again, since other file systems may have been registered
    // after fileSystemInit. The opened callback runs before the record can be found in the list.
    Guard guard;
    if (limitReached()) {
        report(fileSystemErrorTooMany);
        return 0;
    }
    if (findName(fs->name))
        return 0;
    if (fs->opened)
        fs->opened(fs);
    fs->next = manager.head;
    manager.head = fs;
    ++manager.count;
    return 1;
}

// Closes the file system's files and frees its device string, but leaves the record to the caller,
// unlike closing the manager.
std::int32_t fileSystemUnregister(FileSystem* fs)
{
    if (!fs)
        return 0;
    Guard guard;
    if (manager.defaultFs == fs)
        manager.defaultFs = nullptr;
    // link points at whichever pointer leads to the current record, so removing the head needs no
    // case of its own.
    FileSystem** link = &manager.head;
    while (*link && *link != fs)
        link = &(*link)->next;
    if (!*link) {
        report(fileSystemErrorNotFound);
        return 0;
    }
    *link = fs->next;
    fs->next = nullptr;
    releaseFileSystem(fs);
    --manager.count;
    return 1;
}

FileSystem* fileSystemFindByName(const char* name)
{
    if (!name)
        return nullptr;
    Guard guard;
    FileSystem* fs = findName(name);
    if (!fs)
        report(fileSystemErrorNotFound);
    return fs;
}

void fileSystemSetDefault(FileSystem* fs)
{
    manager.defaultFs = fs;
}

FileSystem* fileSystemGetDefault()
{
    return manager.defaultFs;
}

const char* fileSystemStripDevicePrefix(const char* path)
{
    if (!path)
        return nullptr;
    const char* colon = std::strchr(path, ':');
    return colon ? colon + 1 : path;
}

// No separator is put between root and path, so root must end in one if it is needed. "data/" and
// "a/b.txt" are 5 + 7 characters and need a capacity of 13. Neither input may overlap dst, which
// stays untouched when the text does not fit.
char* fileSystemBuildPath(char* dst, std::size_t capacity, const char* root, const char* path, char separator)
{
    if (!dst || !path || capacity == 0)
        return nullptr;
    if (!root)
        root = "";
    std::size_t rootLength = std::strlen(root);
    std::size_t pathLength = std::strlen(path);
    if (rootLength + pathLength > capacity - 1)
        return nullptr;
    std::memcpy(dst, root, rootLength);
    std::memcpy(dst + rootLength, path, pathLength + 1);
    for (char* p = dst; *p; ++p)
        if (*p == '/' || *p == '\\')
            *p = separator;
    return dst;
}

FileSlot* fileSystemOpenFile(const char* path, const char* mode)
{
    if (!manager.open || !path)
        return nullptr;
    std::uint32_t flags = parseMode(mode);
    if (!flags)
        return nullptr;
    FileSystem* fs;
    FileSlot* slot = nullptr;
    {
        Guard guard;
        // The callback later gets the whole path, device prefix included.
        fs = choose(path);
        if (!fs || !fs->open) {
            report(fileSystemErrorNotFound);
            return nullptr;
        }
        for (std::int32_t i = 0; i < fs->slotCount && !slot; ++i) {
            FileSlot* candidate = slotAt(fs, i);
            if (candidate && candidate->state == fileSlotFree)
                slot = candidate;
        }
        if (!slot) {
            report(fileSystemErrorNoFreeSlot);
            return nullptr;
        }
        // Marked under the lock, so that another thread looking for a free slot passes over this
        // one.
        slot->state = fileSlotOpening;
        slot->openFlags = flags;
        slot->owner = fs;
    }
    // The slot is reserved, so the file system's open may take its time.
    std::int32_t result = fs->open(fs, slot, path, flags);
    Guard guard;
    if (result == fileOpenOk) {
        slot->state = fileSlotOpen;
        return slot;
    }
    slot->state = fileSlotFree;
    slot->tag = fs->tag;
    return nullptr;
}

std::int32_t fileSystemCloseFile(FileSlot* file)
{
    if (!manager.open)
        return 1;
    Guard guard;
    if (!isOpenSlot(file))
        return 1;
    FileSystem* fs = file->owner;
    // The slot becomes free even when the callback reports failure, so the caller must not use it
    // again after either result.
    std::int32_t result = fs->close ? fs->close(file) : 0;
    file->state = fileSlotFree;
    file->tag = fs->tag;
    return result == 0 ? 0 : 1;
}

std::size_t fileSystemRead(void* buffer, std::size_t size, std::size_t count, FileSlot* file)
{
    // The division keeps size * count from overflowing. With size 4 and count 10, a callback that
    // returns 11 bytes gives 11 / 4 = 2 whole elements; a result above the 40 bytes asked for is
    // cut to 40.
    if (!buffer || size == 0 || count == 0 || count > SIZE_MAX / size || !isOpenSlot(file) || !file->owner->read)
        return 0;
    std::size_t bytes = size * count;
    std::size_t got = file->owner->read(file, buffer, bytes);
    return (got > bytes ? bytes : got) / size;
}

std::size_t fileSystemWrite(const void* buffer, std::size_t size, std::size_t count, FileSlot* file)
{
    if (!buffer || size == 0 || count == 0 || count > SIZE_MAX / size || !isOpenSlot(file) || !file->owner->write)
        return 0;
    std::size_t bytes = size * count;
    std::size_t put = file->owner->write(file, buffer, bytes);
    return (put > bytes ? bytes : put) / size;
}

std::int32_t fileSystemSeek(FileSlot* file, long offset, std::int32_t origin)
{
    if (origin < 0 || origin > 2 || !isOpenSlot(file) || !file->owner->seek)
        return -1;
    // C origins 0 to 2 become the callbacks' 1 to 3, and the new position is reduced to success or
    // failure.
    return file->owner->seek(file, offset, origin + 1) < 0 ? -1 : 0;
}

std::int32_t fileSystemEof(FileSlot* file)
{
    // A file that is not open counts as at its end, so a loop that reads until the end stops.
    if (!isOpenSlot(file) || !file->owner->atEnd)
        return 1;
    return file->owner->atEnd(file);
}

std::int32_t fileSystemQueryFile(const char* path)
{
    if (!manager.open || !path)
        return 0;
    FileSystem* fs;
    {
        Guard guard;
        fs = choose(path);
    }
    // Asked outside the lock, as in opening, so a slow lookup does not hold up other threads.
    return fs && fs->exists ? fs->exists(fs, path) : 0;
}
