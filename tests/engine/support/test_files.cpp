/*
 * Serves the engine's file requests from C stdio through a file system that tests install and
 * remove. testFilesInstall fills a table of functions, registers it and makes it the default; the
 * engine then calls them with slots whose handle holds the open FILE. Existence queries are
 * recorded in the shared TestFiles, where a test may also supply the answers. testFilesRemove
 * undoes the installation, closing the manager only if it was opened here.
 */
#include "test_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/core/memory.h"
#include "engine/fs/file_system.h"

namespace {

constexpr std::int32_t slotCount = 16;

TestFiles files;
FileSystem* installed = nullptr;
bool managerOpenedHere = false;

std::FILE* fileOf(FileSlot* slot)
{
    return static_cast<std::FILE*>(slot->handle);
}

// Append outranks truncate, which outranks plain write. Plain write maps to "r+b", so the file
// must already exist; with no flag set the result is null and openFile fails.
const char* modeText(std::uint32_t flags)
{
    bool read = flags & fileOpenRead;
    if (flags & fileOpenAppend)
        return read ? "a+b" : "ab";
    if (flags & fileOpenTruncate)
        return read ? "w+b" : "wb";
    if (flags & fileOpenWrite)
        return "r+b";
    return read ? "rb" : nullptr;
}

std::int32_t openFile(FileSystem*, FileSlot* slot, const char* path, std::uint32_t flags)
{
    const char* mode = modeText(flags);
    std::FILE* file = mode ? std::fopen(fileSystemStripDevicePrefix(path), mode) : nullptr;
    if (!file)
        return fileOpenFailed;
    slot->handle = file;
    return fileOpenOk;
}

std::int32_t closeFile(FileSlot* slot)
{
    std::FILE* file = fileOf(slot);
    slot->handle = nullptr;
    return file ? std::fclose(file) : 0;
}

std::size_t readFile(FileSlot* slot, void* buffer, std::size_t bytes)
{
    return slot->handle ? std::fread(buffer, 1, bytes, fileOf(slot)) : 0;
}

std::size_t writeFile(FileSlot* slot, const void* buffer, std::size_t bytes)
{
    return slot->handle ? std::fwrite(buffer, 1, bytes, fileOf(slot)) : 0;
}

long seekFile(FileSlot* slot, long offset, std::int32_t origin)
{
    int whence = origin == fileSeekStart ? SEEK_SET : origin == fileSeekCurrent ? SEEK_CUR : SEEK_END;
    if (!slot->handle || std::fseek(fileOf(slot), offset, whence) != 0)
        return -1;
    return std::ftell(fileOf(slot));
}

// feof turns true only after a read has tried to pass the end, so reading exactly the last byte
// still gives 0.
std::int32_t atEnd(FileSlot* slot)
{
    return slot->handle ? std::feof(fileOf(slot)) : 1;
}

std::int32_t exists(FileSystem*, const char* path)
{
    // The path is recorded as asked, device prefix included, and before any test callback answers.
    // Only the stat below strips the prefix, and it counts directories as absent.
    files.asked.push_back(path);
    if (files.exists)
        return files.exists(path) ? 1 : 0;
    struct stat info;
    return stat(fileSystemStripDevicePrefix(path), &info) == 0 && S_ISREG(info.st_mode) ? 1 : 0;
}

void releaseSlots(FileSystem* fs)
{
    for (std::int32_t i = 0; i < fs->slotCount && fs->slots; ++i) {
        if (fs->slots[i].handle)
            std::fclose(fileOf(&fs->slots[i]));
        fs->slots[i].handle = nullptr;
        fs->slots[i].state = fileSlotFree;
    }
}

// The manager frees the record itself; the slots go here.
void closed(FileSystem* fs)
{
    engineFree(fs->slots);
    fs->slots = nullptr;
    if (fs == installed)
        installed = nullptr;
}

}  // namespace

TestFiles& testFiles()
{
    return files;
}

bool testFilesInstall()
{
    // The reset comes before the early return, so a repeated install keeps the file system but
    // starts with an empty record.
    files = TestFiles{};
    if (installed)
        return true;
    if (!fileSystemManagerIsOpen()) {
        if (fileSystemManagerOpen(-1) != 1)
            return false;
        managerOpenedHere = true;
    }
    auto* fs = static_cast<FileSystem*>(engineCalloc(1, sizeof(FileSystem)));
    if (!fs)
        return false;
    fs->slots = static_cast<FileSlot*>(engineCalloc(slotCount, sizeof(FileSlot)));
    fs->open = openFile;
    fs->close = closeFile;
    fs->read = readFile;
    fs->write = writeFile;
    fs->seek = seekFile;
    fs->atEnd = atEnd;
    fs->exists = exists;
    fs->releaseSlots = releaseSlots;
    fs->closed = closed;
    if (!fs->slots || fileSystemInit(fs, slotCount, "test", nullptr) != 1 || !fileSystemRegister(fs)) {
        engineFree(fs->slots);
        engineFree(fs->device);
        engineFree(fs);
        return false;
    }
    installed = fs;
    fileSystemSetDefault(fs);
    return true;
}

// Works from a local copy of the pointer, because the closed callback clears installed.
void testFilesRemove()
{
    // Unregistering leaves the record to its owner.
    if (FileSystem* fs = installed; fs && fileSystemUnregister(fs))
        engineFree(fs);
    installed = nullptr;
    if (managerOpenedHere) {
        fileSystemManagerClose();
        managerOpenedHere = false;
    }
    files = TestFiles{};
}
