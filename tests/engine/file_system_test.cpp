/*
 * Drives the file system manager through a fake file system whose callbacks keep file contents as
 * strings in a map. A test registers one or two fakes, opens paths through the manager's calls or
 * through engine streams, and then checks what the callbacks noted: paths and flags, seeks,
 * notices and error codes. Those notes are globals shared by all the fakes, so the fixture clears
 * them before it opens the manager for a test, and closes the manager afterwards. The path tests
 * at the end work on plain strings and need no manager.
 */
#include "engine/fs/file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

// A file system over strings in memory that records what it is asked.
struct OpenCall {
    std::string fs;
    std::string path;
    std::uint32_t flags;
};

// What a slot's handle points to while the file is open. The data pointer aims at a value inside
// memoryFiles; std::map keeps its elements in place when others are added, so it stays good until
// that entry is erased or the map is cleared.
struct MemoryFile {
    std::string* data;
    std::size_t position;
    std::uint32_t flags;
};

// Held by the open, close and exists callbacks. Read, write and seek do not take it, which is
// enough because the threaded test just opens and closes files.
std::mutex memoryLock;
std::map<std::string, std::string> memoryFiles;  // by path without the device prefix
std::vector<OpenCall> openCalls;
std::vector<std::string> notices;
std::vector<std::int32_t> errors;
std::size_t seekCalls = 0;
bool closeFails = false;
// Counts opens that were given a slot whose handle was still set, meaning that two users held one
// slot. It works because memClose sets the handle back to null.
std::atomic<int> doubleHandOuts{0};

// On failure the slot's handle is left as it was; on success it owns a new MemoryFile, which
// memClose or memReleaseSlots deletes.
std::int32_t memOpen(FileSystem* fs, FileSlot* slot, const char* path, std::uint32_t flags)
{
    std::lock_guard<std::mutex> lock(memoryLock);
    openCalls.push_back({fs->name, path, flags});
    // Must come before the handle is overwritten below, or a slot handed out twice would go
    // unnoticed.
    if (slot->handle)
        ++doubleHandOuts;
    std::string name = fileSystemStripDevicePrefix(path);
    auto found = memoryFiles.find(name);
    if (found == memoryFiles.end()) {
        // A missing file is created just for writing modes that also truncate or append: "wb"
        // makes it, "rb" fails.
        if (!(flags & fileOpenWrite) || !(flags & (fileOpenTruncate | fileOpenAppend)))
            return fileOpenFailed;
        found = memoryFiles.emplace(name, std::string()).first;
    }
    if (flags & fileOpenTruncate)
        found->second.clear();
    slot->handle = new MemoryFile{&found->second, 0, flags};
    return fileOpenOk;
}

std::int32_t memClose(FileSlot* slot)
{
    std::lock_guard<std::mutex> lock(memoryLock);
    delete static_cast<MemoryFile*>(slot->handle);
    slot->handle = nullptr;
    // The handle is already gone when a failure is reported, so a failed close leaks nothing and
    // leaves the slot ready for reuse.
    return closeFails ? -1 : 0;
}

std::size_t memRead(FileSlot* slot, void* buffer, std::size_t bytes)
{
    auto* f = static_cast<MemoryFile*>(slot->handle);
    // The inner min guards against a position past the end, which memSeek allows; without it the
    // unsigned subtraction would wrap. With 10 bytes of data, position 8 and 12 bytes asked for, n
    // is 2; at position 15 it is 0.
    std::size_t n = std::min(bytes, f->data->size() - std::min(f->position, f->data->size()));
    std::memcpy(buffer, f->data->data() + f->position, n);
    f->position += n;
    return n;
}

std::size_t memWrite(FileSlot* slot, const void* buffer, std::size_t bytes)
{
    auto* f = static_cast<MemoryFile*>(slot->handle);
    if (!(f->flags & fileOpenWrite))
        return 0;
    // Appending moves to the end on each write, whatever seek came before.
    if (f->flags & fileOpenAppend)
        f->position = f->data->size();
    // Grows the string first, so that the copy has room. A gap left by seeking past the end is
    // filled with zeros: size 3, position 5 and 2 bytes give size 7, with bytes 3 and 4 zero.
    if (f->data->size() < f->position + bytes)
        f->data->resize(f->position + bytes);
    std::memcpy(f->data->data() + f->position, buffer, bytes);
    f->position += bytes;
    return bytes;
}

long memSeek(FileSlot* slot, long offset, std::int32_t origin)
{
    // Counted before anything can fail, so the count shows whether the manager made the call at
    // all.
    ++seekCalls;
    auto* f = static_cast<MemoryFile*>(slot->handle);
    // An origin other than start or current is taken as the end; the manager is expected to have
    // refused bad ones before this point.
    long base = origin == fileSeekStart ? 0
                : origin == fileSeekCurrent ? static_cast<long>(f->position)
                                            : static_cast<long>(f->data->size());
    // A target before the start fails and leaves the position alone. A target past the end is
    // accepted.
    if (base + offset < 0)
        return -1;
    f->position = static_cast<std::size_t>(base + offset);
    return static_cast<long>(f->position);
}

// True as soon as the position reaches the size, with no failed read needed first, so an empty
// file is at its end from the start.
std::int32_t memAtEnd(FileSlot* slot)
{
    auto* f = static_cast<MemoryFile*>(slot->handle);
    return f->position >= f->data->size();
}

std::int32_t memExists(FileSystem*, const char* path)
{
    std::lock_guard<std::mutex> lock(memoryLock);
    return memoryFiles.count(fileSystemStripDevicePrefix(path)) ? 1 : 0;
}

// Drops the handles of files that are still open without going through memClose. Free slots need
// no test, since deleting null does nothing.
void memReleaseSlots(FileSystem* fs)
{
    for (std::int32_t i = 0; i < fs->slotCount; ++i) {
        delete static_cast<MemoryFile*>(fs->slots[i].handle);
        fs->slots[i].handle = nullptr;
        fs->slots[i].state = fileSlotFree;
    }
}

void memOpened(FileSystem* fs)
{
    notices.push_back(std::string("opened ") + fs->name);
}

// The slots go with the file system; the manager frees the record itself
// when it closes.
void memClosed(FileSystem* fs)
{
    notices.push_back(std::string("closed ") + fs->name);
    engineFree(fs->slots);
    fs->slots = nullptr;
}

// The name and device are left for fileSystemInit. Zeroed memory matters: memOpen takes a handle
// that is not null as a slot in use. The record and its slots come from the engine's allocator, to
// match the engineFree calls that release them.
FileSystem* makeMemoryFs(std::int32_t slots)
{
    auto* fs = static_cast<FileSystem*>(engineCalloc(1, sizeof(FileSystem)));
    fs->slots = static_cast<FileSlot*>(engineCalloc(static_cast<std::size_t>(slots), sizeof(FileSlot)));
    fs->open = memOpen;
    fs->close = memClose;
    fs->read = memRead;
    fs->write = memWrite;
    fs->seek = memSeek;
    fs->atEnd = memAtEnd;
    fs->exists = memExists;
    fs->releaseSlots = memReleaseSlots;
    fs->opened = memOpened;
    fs->closed = memClosed;
    return fs;
}

class FileSystemManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_.started());
        memoryFiles.clear();
        openCalls.clear();
        notices.clear();
        errors.clear();
        seekCalls = 0;
        closeFails = false;
        doubleHandOuts = 0;
        // Copied by value before the manager opens, because opening it replaces these functions.
        // Keeping the pointer would leave TearDown comparing the table with itself.
        stdioFuncs_ = *renderEngineGetFileFunctions();
        // With -1 no test here runs into a limit on file systems; LimitOnFileSystems opens with 1
        // instead.
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        fileSystemSetErrorCallback([](std::int32_t code) { errors.push_back(code); });
    }
    // Runs while engine_ is still alive, since members are destroyed after TearDown. Tests that
    // close the manager themselves open it again before they end.
    void TearDown() override
    {
        fileSystemManagerClose();
        EXPECT_FALSE(fileSystemManagerIsOpen());
        EXPECT_EQ(renderEngineGetFileFunctions()->open, stdioFuncs_.open) << "stdio is back after close";
    }

    // Registered, with the name and device given.
    FileSystem* add(const char* name, const char* device, std::int32_t slots = 20)
    {
        // Once registered, the record belongs to the manager, so callers do not free it unless
        // they unregister it. The checks are EXPECT because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        FileSystem* fs = makeMemoryFs(slots);
        EXPECT_EQ(fileSystemInit(fs, slots, name, device), 1);
        EXPECT_EQ(fileSystemRegister(fs), 1);
        return fs;
    }

    TestEngine engine_;
    RenderFileFuncs stdioFuncs_{};
};

// A device matches at the very start of the path, in full and in either case: "MEM:" finds "mem:",
// while "me:" and "dir/mem:" do not. A path that matches no device goes to the default, and
// without a default the open fails.
TEST_F(FileSystemManager, DevicePrefixesChooseTheFileSystem)
{
    add("mem", "mem:");
    FileSystem* disk = add("disk", "disk:");
    struct Case {
        const char* path;
        const char* fs;  // null: no file system takes it
        bool withDefault;
    };
    const Case cases[] = {
        {"mem:a.txt", "mem", true},       {"MEM:a.txt", "mem", true},   {"disk:a.txt", "disk", true},
        {"a.txt", "disk", true},          {"other:a.txt", "disk", true}, {"me:a.txt", "disk", true},
        {"dir/mem:a.txt", "disk", true},  {"mem:a.txt", "mem", false},  {"a.txt", nullptr, false},
        {"other:a.txt", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.withDefault ? " with a default" : " without a default"));
        fileSystemSetDefault(c.withDefault ? disk : nullptr);
        openCalls.clear();
        errors.clear();
        // Opened for writing so that memOpen creates the file; an open can then fail just for want
        // of a file system.
        FileSlot* file = fileSystemOpenFile(c.path, "wb");
        if (!c.fs) {
            EXPECT_EQ(file, nullptr);
            EXPECT_TRUE(openCalls.empty());
            EXPECT_EQ(errors, std::vector<std::int32_t>{fileSystemErrorNotFound});
            continue;
        }
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(openCalls.size(), 1u);
        EXPECT_EQ(openCalls[0].fs, c.fs);
        EXPECT_EQ(openCalls[0].path, c.path) << "the file system gets the whole path";
        EXPECT_EQ(fileSystemCloseFile(file), 0);
    }
}

// Flags are sums of bits: 1 read, 2 write, 4 truncate, 8 append. So "w" is 2 + 4 = 6 and "a+" is 1
// + 2 + 8 = 11. The letters b and t add nothing, and b may stand before or after the plus.
TEST_F(FileSystemManager, ModesBecomeFlags)
{
    FileSystem* fs = add("mem", "mem:");
    fileSystemSetDefault(fs);
    // The file must exist, or the "r" modes would be refused by memOpen and not judged on their
    // flags.
    memoryFiles["f"] = "x";
    struct Case {
        const char* mode;
        std::uint32_t flags;  // 0: refused
    };
    const Case cases[] = {
        {"r", 1},   {"rb", 1},  {"rt", 1},  {"r+", 3},  {"rb+", 3}, {"r+b", 3}, {"w", 6},   {"wb", 6},
        {"w+", 7},  {"wb+", 7}, {"a", 10},  {"ab", 10}, {"a+", 11}, {"a+b", 11}, {"", 0},    {"x", 0},
        {"rw", 0},  {"r+x", 0}, {"b", 0},   {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : "null");
        openCalls.clear();
        FileSlot* file = fileSystemOpenFile("f", c.mode);
        if (!c.flags) {
            EXPECT_EQ(file, nullptr);
            // A refused mode must be caught before the file system is asked.
            EXPECT_TRUE(openCalls.empty());
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(openCalls.at(0).flags, c.flags);
        EXPECT_EQ(file->openFlags, c.flags);
        fileSystemCloseFile(file);
    }
}

TEST_F(FileSystemManager, SlotsRunOutAndComeBack)
{
    FileSystem* fs = add("mem", "mem:", 20);
    fileSystemSetDefault(fs);
    std::vector<FileSlot*> open;
    for (int i = 0; i < 20; ++i) {
        FileSlot* file = fileSystemOpenFile(("f" + std::to_string(i)).c_str(), "wb");
        ASSERT_NE(file, nullptr) << i;
        EXPECT_EQ(file->state, fileSlotOpen);
        open.push_back(file);
    }
    EXPECT_EQ(fileSystemOpenFile("one more", "wb"), nullptr);
    EXPECT_EQ(fileSystemGetLastError(), fileSystemErrorNoFreeSlot);
    EXPECT_EQ(errors.back(), fileSystemErrorNoFreeSlot);

    // With all 20 slots taken, closing number 7 leaves exactly one free, so the next open has to
    // return that same slot.
    EXPECT_EQ(fileSystemCloseFile(open[7]), 0);
    EXPECT_EQ(open[7]->state, fileSlotFree);
    EXPECT_EQ(fileSystemCloseFile(open[7]), 1) << "a closed slot is not closed again";
    FileSlot* again = fileSystemOpenFile("again", "wb");
    EXPECT_EQ(again, open[7]) << "the freed slot is reused";

    // Failed opens give their slot back.
    EXPECT_EQ(fileSystemCloseFile(again), 0);
    // Nineteen files are still open here, so one slot is left for all 30 failures. If a single
    // failed open kept it, the open after the loop would find none.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(fileSystemOpenFile("missing", "rb"), nullptr);
    EXPECT_NE(fileSystemOpenFile("again", "rb"), nullptr);
}

// One spare record, same, is put through the refusals in turn, so the order of the steps matters:
// it is initialised, renamed by hand and named back before the lookups that follow.
TEST_F(FileSystemManager, RegistrationRules)
{
    FileSystem* first = add("mem", "mem:");
    FileSystem* same = makeMemoryFs(1);
    EXPECT_EQ(fileSystemInit(same, 1, "mem", "other:"), fileSystemErrorNotFound) << "name taken";
    EXPECT_EQ(fileSystemInit(same, 1, "mem2", "MEM:"), fileSystemErrorExists) << "device taken";
    EXPECT_EQ(fileSystemRegister(same), 0) << "not initialised";

    // Registering a second file system of the same name changes nothing.
    ASSERT_EQ(fileSystemInit(same, 1, "mem2", "two:"), 1);
    // Written straight into the record because fileSystemInit refuses a taken name; this is how
    // the check inside fileSystemRegister gets reached.
    std::strcpy(same->name, "mem");
    EXPECT_EQ(fileSystemRegister(same), 0);
    EXPECT_EQ(fileSystemFindByName("mem"), first);
    std::strcpy(same->name, "mem2");

    EXPECT_EQ(fileSystemFindByName("nothing"), nullptr);
    EXPECT_EQ(errors.back(), fileSystemErrorNotFound);
    EXPECT_EQ(fileSystemUnregister(same), 0);
    EXPECT_EQ(errors.back(), fileSystemErrorNotFound);

    fileSystemSetDefault(first);
    // Unregistering the default file system also clears the default, calls the closed callback and
    // sets the device to null. The record itself stays with the caller, which is why the test
    // frees it below.
    EXPECT_EQ(fileSystemUnregister(first), 1);
    EXPECT_EQ(fileSystemGetDefault(), nullptr);
    EXPECT_EQ(fileSystemFindByName("mem"), nullptr);
    EXPECT_EQ(notices, (std::vector<std::string>{"opened mem", "closed mem"}));
    EXPECT_EQ(first->device, nullptr);
    engineFree(first);
    // Names are kept to seven characters.
    ASSERT_EQ(fileSystemInit(same, 1, "averylongname", "long:"), 1);
    EXPECT_STREQ(same->name, "averylo");
    // This record was never registered, so the closed callback did not run and the test releases
    // the parts itself. The record goes last, since it holds the other two pointers.
    engineFree(same->slots);
    engineFree(same->device);
    engineFree(same);
}

TEST_F(FileSystemManager, LimitOnFileSystems)
{
    // The fixture's manager has to close first, because opening one that is already open returns
    // 0.
    fileSystemManagerClose();
    ASSERT_EQ(fileSystemManagerOpen(1), 1);
    EXPECT_EQ(fileSystemManagerOpen(1), 0) << "already open";
    // Set again for the reopened manager, so that the TooMany error below is recorded.
    fileSystemSetErrorCallback([](std::int32_t code) { errors.push_back(code); });
    add("one", "one:");
    FileSystem* two = makeMemoryFs(1);
    // The limit is met at initialisation, before any registration. The value returned and the code
    // sent to the callback are different constants.
    EXPECT_EQ(fileSystemInit(two, 1, "two", "two:"), fileSystemErrorTableFull);
    EXPECT_EQ(errors.back(), fileSystemErrorTooMany);
    // The refused record is still the test's own, so its slots and then the record are freed here.
    engineFree(two->slots);
    engineFree(two);
}

TEST_F(FileSystemManager, ReadWriteSeekAndEnd)
{
    fileSystemSetDefault(add("mem", "mem:"));
    FileSlot* file = fileSystemOpenFile("data", "w+b");
    ASSERT_NE(file, nullptr);
    // Size comes before count, as in fwrite: five elements of 2 bytes, and the result counts
    // elements.
    EXPECT_EQ(fileSystemWrite("abcdefghij", 2, 5, file), 5u);
    EXPECT_EQ(fileSystemSeek(file, 0, 0), 0);
    char buffer[16] = {};
    // 12 bytes are asked for and 10 are there: 10 / 4 gives 2 whole elements, though all 10 bytes
    // reach the buffer, as the string check below shows.
    EXPECT_EQ(fileSystemRead(buffer, 4, 3, file), 2u) << "whole elements only";
    EXPECT_TRUE(fileSystemEof(file));
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    EXPECT_EQ(fileSystemRead(buffer, 0, 3, file), 0u) << "element size 0";
    // The product must be refused before any read starts; a wrapped size would have nothing to do
    // with the 16 bytes of the buffer.
    EXPECT_EQ(fileSystemRead(buffer, SIZE_MAX, 2, file), 0u) << "size times count overflows";

    std::size_t calls = seekCalls;
    EXPECT_EQ(fileSystemSeek(file, 0, 5), -1);
    EXPECT_EQ(fileSystemSeek(file, 0, -1), -1);
    EXPECT_EQ(seekCalls, calls) << "a bad origin never reaches the file system";
    // The position is 10 after the reads, so the target is -10 and memSeek returns -1.
    EXPECT_EQ(fileSystemSeek(file, -20, 1), -1) << "the file system's failure is reported";
    // Lands on 10 - 3 = 7, leaving 3 bytes to read. memSeek returns the position 7, but the
    // manager's call answers 0 for success, as fseek does.
    EXPECT_EQ(fileSystemSeek(file, -3, 2), 0);
    EXPECT_EQ(fileSystemRead(buffer, 1, 16, file), 3u);

    closeFails = true;
    // The slot is freed even though the close reports failure; otherwise each failing close would
    // use up a slot for good.
    EXPECT_EQ(fileSystemCloseFile(file), 1) << "a failed close is not a success";
    EXPECT_EQ(file->state, fileSlotFree);
    EXPECT_EQ(fileSystemRead(buffer, 1, 1, file), 0u) << "no reads from a closed slot";
}

TEST_F(FileSystemManager, QueryFile)
{
    FileSystem* disk = add("disk", "disk:");
    add("mem", "mem:");
    // An empty file still counts as present. Both fakes look in the same map, so the entry is
    // found through either device.
    memoryFiles["there"] = "";
    fileSystemSetDefault(disk);
    EXPECT_NE(fileSystemQueryFile("there"), 0);
    EXPECT_NE(fileSystemQueryFile("Mem:there"), 0);
    EXPECT_EQ(fileSystemQueryFile("missing"), 0);
    fileSystemSetDefault(nullptr);
    EXPECT_EQ(fileSystemQueryFile("there"), 0);
    fileSystemManagerClose();
    EXPECT_EQ(fileSystemQueryFile("mem:there"), 0) << "no manager, no answer";
    // Opened again so that TearDown has a manager to close.
    ASSERT_EQ(fileSystemManagerOpen(-1), 1);
}

TEST_F(FileSystemManager, EngineFileStreamsGoThroughIt)
{
    fileSystemSetDefault(add("mem", "mem:"));
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};

    Stream* out = streamOpen(streamTypeFileName, streamAccessWrite, "save.bin");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(streamWriteBytes(out, bytes, 6), out);
    EXPECT_TRUE(streamClose(out, nullptr));
    // The prefixed and the plain path lead to the same map entry, because memOpen strips the
    // device before it looks up the name.
    Stream* more = streamOpen(streamTypeFileName, streamAccessAppend, "mem:save.bin");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(streamWriteBytes(more, bytes + 6, 2), more);
    EXPECT_TRUE(streamClose(more, nullptr));
    EXPECT_EQ(memoryFiles["save.bin"], std::string(reinterpret_cast<const char*>(bytes), 8))
        << "appending keeps what was there";

    Stream* in = streamOpen(streamTypeFileName, streamAccessRead, "save.bin");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(streamSkipBytes(in, 2), in);
    std::uint8_t got[8] = {};
    // Of the 8 bytes 2 were skipped, so a request for 8 gets the 6 that are left, values 3 to 8,
    // and an end-of-data error is recorded as well.
    EXPECT_EQ(streamReadBytes(in, got, 8), 6u);
    EXPECT_EQ(got[0], 3);
    EXPECT_EQ(got[5], 8);
    EXPECT_EQ(describe(takeError()), describe(ErrorRecord{1, errorEndOfData}));
    EXPECT_TRUE(streamClose(in, nullptr));

    EXPECT_EQ(streamOpen(streamTypeFileName, streamAccessRead, "missing.bin"), nullptr);
    EXPECT_EQ(describe(takeError()), describe(ErrorRecord{0, errorFileOpen}));

    // A handle stream accepts only open files of a registered file system.
    int notAFile = 0;
    EXPECT_EQ(streamOpen(streamTypeFileHandle, streamAccessRead, &notAFile), nullptr);
    // Drops the error from the refused handle.
    takeError();
    FileSlot* file = fileSystemOpenFile("save.bin", "rb");
    Stream* handle = streamOpen(streamTypeFileHandle, streamAccessRead, file);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(streamReadBytes(handle, got, 1), 1u);
    EXPECT_EQ(got[0], 1);
    streamClose(handle, nullptr);
    // The test opened this file itself, so it closes it after the stream that was laid over it.
    fileSystemCloseFile(file);
}

TEST_F(FileSystemManager, CloseReleasesEveryFileSystem)
{
    FileSystem* fs = add("mem", "mem:", 4);
    fileSystemSetDefault(fs);
    // Left open on purpose: closing the manager has to cope with slots still in use. After that
    // close fs is no longer valid, so the test does not touch it.
    ASSERT_NE(fileSystemOpenFile("left open", "wb"), nullptr);
    fileSystemManagerClose();
    EXPECT_EQ(notices, (std::vector<std::string>{"opened mem", "closed mem"}));
    EXPECT_EQ(fileSystemGetDefault(), nullptr);
    EXPECT_EQ(fileSystemOpenFile("left open", "rb"), nullptr);
    ASSERT_EQ(fileSystemManagerOpen(-1), 1);
    EXPECT_EQ(fileSystemFindByName("mem"), nullptr);
}

// Eight threads compete for four slots, so some opens may find none free and are skipped. The
// check lies in memOpen, which counts a slot that arrives with its handle still set.
TEST_F(FileSystemManager, ThreadsNeverShareASlot)
{
    fileSystemSetDefault(add("mem", "mem:", 4));
    // Added before the threads start; opening with "rb" then just looks the entry up and leaves
    // the map unchanged.
    memoryFiles["shared"] = "data";
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&opened] {
            for (int i = 0; i < 300; ++i) {
                if (FileSlot* file = fileSystemOpenFile("shared", "rb")) {
                    ++opened;
                    fileSystemCloseFile(file);
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Without this the test could pass with no slot ever handed out.
    EXPECT_GT(opened.load(), 0);
    EXPECT_EQ(doubleHandOuts.load(), 0);
}

// Stripping cuts after the first colon, so "a:b:c" gives "b:c", and the device need not be
// registered. In building, capacity includes the terminator: "abc" needs 4 and fits in 4, "abcd"
// needs 5 and does not. A null root works like an empty one, and backslashes become the separator
// given.
TEST(FileSystemPaths, StripAndBuild)
{
    EXPECT_STREQ(fileSystemStripDevicePrefix("unc:a\\b"), "a\\b");
    EXPECT_STREQ(fileSystemStripDevicePrefix("a:b:c"), "b:c");
    EXPECT_STREQ(fileSystemStripDevicePrefix("plain"), "plain");

    struct Case {
        const char* root;
        const char* path;
        std::size_t capacity;
        const char* result;  // null: does not fit
    };
    const Case cases[] = {
        {"", "art\\sprites/UI.png", 260, "art/sprites/UI.png"},
        {"root\\", "a\\b", 260, "root/a/b"},
        {nullptr, "abc", 4, "abc"},
        {"", "abcd", 4, nullptr},
        {"ab", "cd", 4, nullptr},
        {"", "", 1, ""},
        {"", "x", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[300];
        // Filled with a visible character so that a missing terminator shows up in the string
        // comparison; a zeroed buffer would hide it.
        std::memset(out, '#', sizeof out);
        char* got = fileSystemBuildPath(out, c.capacity, c.root, c.path, '/');
        if (!c.result) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_EQ(got, out);
        EXPECT_STREQ(out, c.result);
    }
    std::string limit(259, 'a');
    char out[260];
    EXPECT_NE(fileSystemBuildPath(out, sizeof out, "", limit.c_str(), '/'), nullptr) << "259 characters fit";
    limit += 'a';
    EXPECT_EQ(fileSystemBuildPath(out, sizeof out, "", limit.c_str(), '/'), nullptr) << "260 do not";
}

}  // namespace
