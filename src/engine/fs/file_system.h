// The file-system manager: the engine opens every file through it. It keeps a
// list of registered file systems, each a record of callbacks with a fixed
// number of file slots. A path that starts with a file system's device string
// (the text up to and including the first ":") goes to that file system;
// every other path goes to the default one. While the manager is open its
// functions are the engine's file functions, so file streams use it.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileSystem;

// Open flags parsed from a C mode text.
constexpr std::uint32_t fileOpenRead = 1;
constexpr std::uint32_t fileOpenWrite = 2;
constexpr std::uint32_t fileOpenTruncate = 4;
constexpr std::uint32_t fileOpenAppend = 8;

// Slot states.
constexpr std::int32_t fileSlotFree = 1;
constexpr std::int32_t fileSlotOpen = 2;
constexpr std::int32_t fileSlotBusy = 3;     // inside a read or write
constexpr std::int32_t fileSlotOpening = 5;

struct FileSlot {
    std::uint32_t tag;
    std::uint32_t openFlags;
    std::int32_t state;
    // Buffered modes: the buffer, the mode word (2 idle, 3 inside a read or
    // write) and a position in the buffer.
    void* buffer;
    std::int32_t mode;
    std::int32_t bufferPosition;
    FileSystem* owner;
    void* handle;  // the file system's native file
};

// Origins given to a file system's seek.
constexpr std::int32_t fileSeekStart = 1;
constexpr std::int32_t fileSeekCurrent = 2;
constexpr std::int32_t fileSeekEnd = 3;

// Open results of a file system's open callback.
constexpr std::int32_t fileOpenOk = 1;
constexpr std::int32_t fileOpenFailed = 3;
constexpr std::int32_t fileOpenPathTooLong = 5;

constexpr std::size_t fileSystemNameLength = 7;

struct FileSystem {
    FileSystem* next;
    std::int32_t slotCount;
    std::int32_t state;  // 2 once initialised
    char* device;        // owned; allocated with the engine's allocator
    std::uint32_t tag;   // copied into every free slot
    FileSlot* (*getSlot)(FileSystem* fs, std::int32_t index);  // null outside the slot count
    // fileOpenOk on success.
    std::int32_t (*open)(FileSystem* fs, FileSlot* slot, const char* path, std::uint32_t flags);
    std::int32_t (*close)(FileSlot* slot);  // 0 on success
    std::size_t (*read)(FileSlot* slot, void* buffer, std::size_t bytes);
    std::size_t (*write)(FileSlot* slot, const void* buffer, std::size_t bytes);
    long (*seek)(FileSlot* slot, long offset, std::int32_t origin);  // new position, negative on failure
    std::int32_t (*slotState)(FileSlot* slot);
    void (*releaseSlots)(FileSystem* fs);  // closes whatever is open and frees every slot
    std::int32_t (*atEnd)(FileSlot* slot);
    std::int32_t (*exists)(FileSystem* fs, const char* path);  // 1 when the file can be opened
    void (*opened)(FileSystem* fs);  // notifications on register and close; may be null
    void (*closed)(FileSystem* fs);
    char name[fileSystemNameLength + 1];
    FileSlot* slots;
};

// Error codes, given to the error callback.
constexpr std::int32_t fileSystemErrorTableFull = 2;
constexpr std::int32_t fileSystemErrorNoFileSystem = 4;
constexpr std::int32_t fileSystemErrorTooMany = 5;
constexpr std::int32_t fileSystemErrorNotFound = 6;
constexpr std::int32_t fileSystemErrorExists = 7;
constexpr std::int32_t fileSystemErrorNoFreeSlot = 8;

// maxFileSystems below 1 means no limit. 1 on success, 0 when already open.
std::int32_t fileSystemManagerOpen(std::int32_t maxFileSystems);
void fileSystemManagerClose();
// The manager keeps no buffers of its own; kept for the shutdown order.
void fileSystemManagerShutdownAll();
bool fileSystemManagerIsOpen();

using FileSystemErrorCallback = void (*)(std::int32_t code);
void fileSystemSetErrorCallback(FileSystemErrorCallback callback);
std::int32_t fileSystemGetLastError();

// The caller sets slots (and getSlot) first. 1 on success, else an error code.
std::int32_t fileSystemInit(FileSystem* fs, std::int32_t maxFiles, const char* name, const char* device);
// 1 on success, 0 on failure.
std::int32_t fileSystemRegister(FileSystem* fs);
std::int32_t fileSystemUnregister(FileSystem* fs);
FileSystem* fileSystemFindByName(const char* name);
void fileSystemSetDefault(FileSystem* fs);
FileSystem* fileSystemGetDefault();

// The text after the first ":", or the whole path.
const char* fileSystemStripDevicePrefix(const char* path);
// root then path, with every "/" and "\" made the separator; null when they do
// not fit in capacity - 1 characters.
char* fileSystemBuildPath(char* dst, std::size_t capacity, const char* root, const char* path, char separator);

// Mode: "r", "w" or "a", then any of "+", "b", "t". Null on failure.
FileSlot* fileSystemOpenFile(const char* path, const char* mode);
// 0 on success, 1 when the file system could not close the file.
std::int32_t fileSystemCloseFile(FileSlot* file);
// Elements, as the C runtime counts them.
std::size_t fileSystemRead(void* buffer, std::size_t size, std::size_t count, FileSlot* file);
std::size_t fileSystemWrite(const void* buffer, std::size_t size, std::size_t count, FileSlot* file);
// Origin 0 start, 1 current, 2 end. 0 on success, -1 on failure.
std::int32_t fileSystemSeek(FileSlot* file, long offset, std::int32_t origin);
std::int32_t fileSystemEof(FileSlot* file);
// Non-zero when the file exists; 0 without an open manager.
std::int32_t fileSystemQueryFile(const char* path);

// The names other callers use.
inline std::size_t fileSystemReadFile(void* buffer, std::size_t size, std::size_t count, FileSlot* file)
{
    return fileSystemRead(buffer, size, count, file);
}
inline std::size_t fileSystemWriteFile(const void* buffer, std::size_t size, std::size_t count, FileSlot* file)
{
    return fileSystemWrite(buffer, size, count, file);
}
inline std::int32_t fileSystemSeekFile(FileSlot* file, long offset, std::int32_t origin)
{
    return fileSystemSeek(file, offset, origin);
}
inline std::int32_t fileSystemAtEndOfFile(FileSlot* file)
{
    return fileSystemEof(file);
}
