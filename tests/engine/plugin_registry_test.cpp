/*
 * Tests the registry that hands out space for plug-in data behind an object's own fields, and the
 * extension chunks that carry this data through streams. Adding a plug-in returns the offset of
 * its block, and its callbacks receive that offset to find their data. The callbacks here record
 * their calls or misbehave in one chosen way, so a test can see order, counts and failures. Tests
 * that open the engine add their plug-ins between initialising and opening it. Shutdown resets the
 * registries, so a registry has to outlive it.
 */
#include "engine/core/plugin_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::Extension;

// Holds a verb and an offset for each logged call, so one comparison checks both order and
// placement.
std::vector<std::string> callLog;

void* logConstruct(void* object, std::int32_t offset, std::int32_t)
{
    callLog.push_back("construct " + std::to_string(offset));
    return object;
}
void* refuseConstruct(void* object, std::int32_t offset, std::int32_t)
{
    callLog.push_back("refuse " + std::to_string(offset));
    (void)object;
    return nullptr;
}
void* logDestruct(void* object, std::int32_t offset, std::int32_t)
{
    callLog.push_back("destruct " + std::to_string(offset));
    return object;
}
void* logCopy(void* destination, const void*, std::int32_t offset, std::int32_t)
{
    callLog.push_back("copy " + std::to_string(offset));
    return destination;
}

class PluginRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Engine state is shared between tests, so one that an earlier test left running is shut
        // down first.
        testEngineShutdown();
        testDeviceInstall();
        ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
        callLog.clear();
    }
    void TearDown() override
    {
        testEngineShutdown();
        EXPECT_EQ(registry.size, registry.baseSize) << "terminate resets every registry";
        EXPECT_EQ(registry.first, nullptr);
        // Blocks still held in the test allocator are counted, so a plug-in entry that was not
        // freed fails the test.
        EXPECT_EQ(testMemory().live, 0u);
    }

    // Size and base size both begin at 100, the object's size without plug-ins. As a member, the
    // registry still exists when TearDown shuts the engine down.
    PluginRegistry registry{100, 100, 0, nullptr, nullptr};
};

// Blocks are rounded up to 8 bytes: 6 bytes take up 100 to 107, the next block begins at 108, and
// its 8 bytes bring the size to 116. Looking up an unknown id gives -1 without recording an error.
TEST_F(PluginRegistryTest, OffsetsFollowTheBaseSize)
{
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, 6, 0x100, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, 8, 0x101, nullptr, nullptr, nullptr), 108);
    EXPECT_EQ(registry.size, 116);
    EXPECT_EQ(pluginRegistryGetPluginOffset(&registry, 0x101), 108);
    EXPECT_EQ(pluginRegistryGetPluginOffset(&registry, 0x102), -1);
    EXPECT_TRUE(takeError() == noError);
}

// A known id gets its existing offset back, together with an error. The 40 bytes asked for are
// ignored, so the size stays at 100 + 8.
TEST_F(PluginRegistryTest, RepeatedIdKeepsTheFirstOffset)
{
    ASSERT_EQ(pluginRegistryAddPlugin(&registry, 6, 0x100, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, 40, 0x100, nullptr, nullptr, nullptr), 100);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000017u}));
    EXPECT_EQ(registry.size, 108);
}

TEST_F(PluginRegistryTest, MaximumSizeAndBadSizesAreRefusedQuietly)
{
    // Blocks take whole 8-byte units.
    registry.maxSize = 124;
    // This brings the size to 116. Nine bytes round up to 16 and would reach 132, over the
    // maximum, so they are refused; 5 round up to 8 and fill the 124 exactly, which is allowed.
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, 16, 0x100, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, 9, 0x101, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, -4, 0x102, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(pluginRegistryAddPlugin(&registry, 5, 0x103, nullptr, nullptr, nullptr), 116);
    EXPECT_EQ(registry.size, 124);
    EXPECT_TRUE(takeError() == noError);
}

// The blocks lie at 100, 108 and 116. When the second constructor refuses, the third is not tried
// and the first is destructed; the one that refused gets no destructor call.
TEST_F(PluginRegistryTest, RefusingConstructorUndoesTheEarlierOnesOnly)
{
    pluginRegistryAddPlugin(&registry, 4, 0x100, logConstruct, logDestruct, logCopy);
    pluginRegistryAddPlugin(&registry, 4, 0x101, refuseConstruct, logDestruct, logCopy);
    pluginRegistryAddPlugin(&registry, 4, 0x102, logConstruct, logDestruct, logCopy);
    std::vector<std::uint8_t> object(static_cast<std::size_t>(registry.size));
    EXPECT_EQ(pluginRegistryConstructObject(&registry, object.data()), nullptr);
    EXPECT_EQ(callLog, (std::vector<std::string>{"construct 100", "refuse 108", "destruct 100"}));
}

// The plug-in at 108 leaves nothing in the log, yet its block still pushes the third to 116.
// Construct returns the object, while copy and destruct return the registry.
TEST_F(PluginRegistryTest, DestructRunsBackwardsCopyForwards)
{
    pluginRegistryAddPlugin(&registry, 4, 0x100, logConstruct, logDestruct, logCopy);
    pluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);  // do-nothing stand-ins
    pluginRegistryAddPlugin(&registry, 4, 0x102, logConstruct, logDestruct, logCopy);
    std::vector<std::uint8_t> a(static_cast<std::size_t>(registry.size)), b(a.size());
    EXPECT_EQ(pluginRegistryConstructObject(&registry, a.data()), a.data());
    EXPECT_EQ(pluginRegistryCopyObject(&registry, b.data(), a.data()), &registry);
    EXPECT_EQ(pluginRegistryDestructObject(&registry, a.data()), &registry);
    EXPECT_EQ(callLog, (std::vector<std::string>{"construct 100", "construct 116", "copy 100", "copy 116",
                                                 "destruct 116", "destruct 100"}));
}

std::int32_t rightsAnswer = 0;
std::uint32_t rightsExtra = 0;
std::int32_t rights(void*, std::int32_t, std::int32_t, std::uint32_t extra)
{
    rightsExtra = extra;
    return rightsAnswer;
}

// Setting a callback returns the plug-in's offset, or -1 for an unknown id. Invoking gives the
// registry when the callback answers non-zero; a zero answer, a missing callback and an unknown id
// give null.
TEST_F(PluginRegistryTest, RightsCallback)
{
    pluginRegistryAddPlugin(&registry, 4, 0x100, nullptr, nullptr, nullptr);
    pluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    EXPECT_EQ(pluginRegistrySetRightsCallback(&registry, 0x101, rights), 108);
    EXPECT_EQ(pluginRegistrySetRightsCallback(&registry, 0x999, rights), -1);
    EXPECT_EQ(pluginRegistrySetAlwaysCallback(&registry, 0x999, nullptr), -1);
    EXPECT_EQ(pluginRegistryAddStreamCallbacks(&registry, 0x999, nullptr, nullptr, nullptr), -1);
    int object = 0;
    rightsAnswer = 1;
    EXPECT_EQ(pluginRegistryInvokeRights(&registry, 0x101, &object, 77), &registry);
    EXPECT_EQ(rightsExtra, 77u);
    rightsAnswer = 0;
    EXPECT_EQ(pluginRegistryInvokeRights(&registry, 0x101, &object, 0), nullptr);
    EXPECT_EQ(pluginRegistryInvokeRights(&registry, 0x100, &object, 0), nullptr);  // no callback
    EXPECT_EQ(pluginRegistryInvokeRights(&registry, 0x999, &object, 0), nullptr);  // not registered
}

// Ids are looked up per registry, so both can use id 1, which gives offset 40 in one and 16 in the
// other.
TEST(PluginRegistrySingleAllocation, EntriesAreAllocatedAndFreedSingly)
{
    testEngineShutdown();
    testDeviceInstall();
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), renderEngineSingleAllocation, 0));
    PluginRegistry a{40, 40, 0, nullptr, nullptr}, b{16, 16, 0, nullptr, nullptr};
    // Taken after initialisation, so that the engine's own blocks belong to the baseline.
    std::size_t live = testMemory().live;
    EXPECT_EQ(pluginRegistryAddPlugin(&a, 4, 1, nullptr, nullptr, nullptr), 40);
    EXPECT_EQ(pluginRegistryAddPlugin(&b, 4, 1, nullptr, nullptr, nullptr), 16);
    EXPECT_EQ(pluginRegistryAddPlugin(&a, 4, 2, nullptr, nullptr, nullptr), 48);
    // Three entries; the array of registries (the engine's already in it)
    // is replaced as it grows.
    EXPECT_EQ(testMemory().live, live + 3);
    // Must come before a and b go out of scope, because terminating resets them both.
    ASSERT_TRUE(renderEngineTerminate());
    EXPECT_EQ(a.size, 40);
    EXPECT_EQ(b.size, 16);
    EXPECT_EQ(a.first, nullptr);
    EXPECT_EQ(testMemory().live, 0u);
}

// Extension chunks: plug-ins with stream callbacks on a class of base size 100.

struct Payloads {
    // Counts the calls of readWord, including those it refuses.
    std::int32_t counterReads = 0;
    std::int32_t alwaysCalls = 0;
    bool alwaysFails = false;
};
Payloads payloads;

// 0x101: one 32-bit word.
Stream* readWord(Stream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t)
{
    ++payloads.counterReads;
    // A longer payload is accepted; the bytes left unread are for the caller to pass over.
    if (length < 4)
        return nullptr;
    return streamReadWords(stream, static_cast<char*>(object) + offset, 4);
}
Stream* writeWord(Stream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t)
{
    return streamWriteWords(stream, static_cast<const char*>(object) + offset, 4);
}
std::int32_t sizeWord(const void*, std::int32_t, std::int32_t)
{
    return 4;
}

// 0x102: a name of up to 12 bytes, written with its terminator, nothing when empty.
Stream* readName(Stream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t size)
{
    // Refused before a byte is read, so an oversized payload cannot run past the size given.
    if (length > size)
        return nullptr;
    char* name = static_cast<char*>(object) + offset;
    return streamReadBytes(stream, name, static_cast<std::size_t>(length)) == static_cast<std::size_t>(length)
               ? stream
               : nullptr;
}
Stream* writeName(Stream* stream, std::int32_t length, const void* object, std::int32_t offset, std::int32_t)
{
    return streamWriteBytes(stream, static_cast<const char*>(object) + offset, static_cast<std::size_t>(length));
}
std::int32_t sizeName(const void* object, std::int32_t offset, std::int32_t)
{
    const char* name = static_cast<const char*>(object) + offset;
    // Zero leaves the plug-in out of the chunk. Otherwise the terminator counts too, so "wheel"
    // takes 6 bytes.
    return name[0] ? static_cast<std::int32_t>(std::strlen(name) + 1) : 0;
}

// 0x103: reads eight bytes whatever its chunk holds.
Stream* readGreedy(Stream* stream, std::int32_t, void*, std::int32_t, std::int32_t)
{
    std::uint8_t bytes[8];
    // The result is ignored and success reported, which leaves the overrun for the caller to
    // notice. The bytes go to a local buffer, so the object is untouched.
    streamReadBytes(stream, bytes, 8);
    return stream;
}

// 0x104: announces 4 bytes and writes 2.
Stream* writeShort(Stream* stream, std::int32_t, const void*, std::int32_t, std::int32_t)
{
    // The write itself can succeed, so the shortfall shows when the caller counts the bytes.
    return streamWriteBytes(stream, "ab", 2);
}

// 0x105: a size but no writer.
std::int32_t sizeOnly(const void*, std::int32_t, std::int32_t)
{
    return 16;
}

// Fails by returning null when a test sets alwaysFails.
void* always(void* object, std::int32_t, std::int32_t)
{
    ++payloads.alwaysCalls;
    return payloads.alwaysFails ? nullptr : object;
}

class ExtensionChunks : public ::testing::Test {
protected:
    // The blocks are 4 bytes rounded to 8 at 100, 12 rounded to 16 at 108, and an empty one at
    // 124, where the object ends.
    void SetUp() override
    {
        payloads = Payloads{};
        testEngineShutdown();
        testDeviceInstall();
        ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
        ASSERT_EQ(pluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr), 100);
        ASSERT_EQ(pluginRegistryAddPlugin(&registry, 12, 0x102, nullptr, nullptr, nullptr), 108);
        ASSERT_EQ(pluginRegistryAddPlugin(&registry, 0, 0x103, nullptr, nullptr, nullptr), 124);
        pluginRegistryAddStreamCallbacks(&registry, 0x101, readWord, writeWord, sizeWord);
        pluginRegistryAddStreamCallbacks(&registry, 0x102, readName, writeName, sizeName);
        pluginRegistryAddStreamCallbacks(&registry, 0x103, readGreedy, nullptr, nullptr);
        pluginRegistrySetAlwaysCallback(&registry, 0x103, always);
        RenderEngineOpenParams params{nullptr};
        ASSERT_TRUE(renderEngineOpen(&params));
        ASSERT_TRUE(renderEngineStart());
        // Sized after the last plug-in is added, when the registry has its final size. Zero bytes
        // stand for a word of 0 and an empty name.
        object.assign(static_cast<std::size_t>(registry.size), 0);
    }
    void TearDown() override
    {
        testEngineShutdown();
        EXPECT_EQ(testMemory().live, 0u);
    }

    std::uint32_t& word() { return *reinterpret_cast<std::uint32_t*>(object.data() + 100); }
    char* name() { return reinterpret_cast<char*>(object.data() + 108); }

    PluginRegistry registry{100, 100, 0, nullptr, nullptr};
    std::vector<std::uint8_t> object;
};

// Gives the low byte first: 0xCAFEF00D becomes 0D F0 FE CA.
std::vector<std::uint8_t> le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The expected bytes come from a separate writer, so a layout mistake made alike in the engine's
// writing and reading would still be found. 0x103 has no writer and leaves no chunk.
TEST_F(ExtensionChunks, EngineWriterMatchesTheAssetWriterAndReadsBack)
{
    word() = 0xCAFEF00D;
    std::strcpy(name(), "wheel");
    // Each payload has a 12-byte header of its own: 12 + 4 for the word and 12 + 6 for the name.
    // The outer header is not counted.
    EXPECT_EQ(pluginRegistryGetExtensionsSize(&registry, object.data()), 12 + 4 + 12 + 6);

    MemoryWriter out;
    ASSERT_EQ(pluginRegistryWriteExtensions(&registry, out.get(), object.data()), &registry);
    std::vector<std::uint8_t> written = out.finish();

    ChunkWriter expected;
    expected.extensionChunk({{0x101, le32(0xCAFEF00D)}, {0x102, {'w', 'h', 'e', 'e', 'l', 0}}});
    EXPECT_EQ(written, expected.data());

    std::vector<std::uint8_t> copy(object.size(), 0);
    MemoryReader in(written);
    ASSERT_EQ(pluginRegistryReadExtensions(&registry, in.get(), copy.data()), &registry);
    // The 24 bytes from 100 up to 124 are the whole plug-in area.
    EXPECT_EQ(std::memcmp(copy.data() + 100, object.data() + 100, 24), 0);
    EXPECT_EQ(in.position(), written.size());
    EXPECT_EQ(payloads.alwaysCalls, 1);
}

// The chunk holds an unknown id, a word chunk of 8 bytes of which the reader takes 4, and a plain
// name. The name arrives intact only if the stream is moved to the end of each inner chunk before
// the next header is read.
TEST_F(ExtensionChunks, UnknownIdsAreSkippedAndShortReadersAreCaughtUp)
{
    ChunkWriter w;
    std::vector<std::uint8_t> eightBytes = le32(0x11223344);
    for (std::uint8_t b : le32(0xFFFFFFFF))
        eightBytes.push_back(b);
    w.extensionChunk({{0x999, {1, 2, 3, 4, 5, 6, 7}}, {0x101, eightBytes}, {0x102, {'x', 0}}});
    w.structChunk({9, 9, 9, 9});  // what follows the object
    MemoryReader in(w.data());
    ASSERT_EQ(pluginRegistryReadExtensions(&registry, in.get(), object.data()), &registry);
    EXPECT_EQ(word(), 0x11223344u);
    EXPECT_STREQ(name(), "x");
    EXPECT_TRUE(takeError() == noError);
    std::uint32_t length = 0;
    // Finding the struct chunk with its length of 4 shows that reading left what follows the
    // extension in place.
    EXPECT_TRUE(streamSeekChunk(in.get(), 1, &length, nullptr));
    EXPECT_EQ(length, 4u);
}

// Without inner chunks no word reader is called, but the callback set on 0x103 still runs once.
TEST_F(ExtensionChunks, EmptyBodyStillRunsTheAlwaysCallbacks)
{
    ChunkWriter w;
    w.extensionChunk({});
    MemoryReader in(w.data());
    ASSERT_EQ(pluginRegistryReadExtensions(&registry, in.get(), object.data()), &registry);
    EXPECT_EQ(payloads.alwaysCalls, 1);
    EXPECT_EQ(payloads.counterReads, 0);

    // An object without payload is written as exactly such a chunk.
    MemoryWriter out;
    ASSERT_NE(pluginRegistryWriteExtensions(&registry, out.get(), object.data() /* word 0 still writes */), nullptr);
    std::vector<std::uint8_t> bytes = out.finish();
    // The outer header takes 12 bytes, the word 12 + 4, and the empty name nothing.
    EXPECT_EQ(bytes.size(), 12u + 16u);
}

TEST_F(ExtensionChunks, MalformedInputFailsCleanly)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ErrorRecord error;
        // Skipping still looks at the inner headers: a body of 5 bytes is too short for one and
        // fails, although its 5 bytes are there to be passed over.
        bool skipPasses;  // skipping needs neither readers nor an accepted version
    };
    // The auto return type makes this a value, so the bytes outlive the temporary writer they come
    // from.
    auto bytes = [](const ChunkWriter& w) { return w.data(); };
    // Headers take 12 bytes, so a body of 16 leaves 4 and cannot hold an inner payload of 8. An
    // inner length of 0xFFFFFFFF plus 12 would wrap to 11 in 32 bits and seem to fit a body of 12.
    // A body of 100 with an inner length of 88 is consistent, but 8 payload bytes follow, so the
    // error is that of a stream ending early.
    const std::vector<Case> cases = {
        {"empty stream", {}, {1, 5}, false},
        {"no extension chunk", bytes(ChunkWriter().structChunk({1, 2, 3, 4})), {1, 5}, false},
        {"version too old", bytes(ChunkWriter().header(3, 0, 0x34000)), {0, 0x80000004u}, true},
        {"version too new", bytes(ChunkWriter().header(3, 0, 0x37003)), {0, 0x80000004u}, true},
        {"body shorter than an inner header", bytes(ChunkWriter().header(3, 5).bytes({1, 2, 3, 4, 5})),
         {0, 0x8000001Au}, false},
        {"inner chunk longer than the body",
         bytes(ChunkWriter().header(3, 16).header(0x999, 8).u32(0).u32(0)), {0, 0x8000001Au}, false},
        {"inner length 0xFFFFFFFF", bytes(ChunkWriter().header(3, 12).header(0x101, 0xFFFFFFFFu)),
         {0, 0x8000001Au}, false},
        {"body runs past the end", bytes(ChunkWriter().header(3, 100).header(0x999, 88).u32(0).u32(0)), {1, 5},
         false},
        {"inner header cut short", bytes(ChunkWriter().header(3, 12).bytes({1, 1, 0, 0, 4, 0})), {1, 5}, false},
        {"reader runs past its chunk", bytes(ChunkWriter().header(3, 16).header(0x103, 4).u32(0).u32(0)),
         {0, 0x8000001Au}, true},
        {"reader refuses its payload", bytes(ChunkWriter().extensionChunk({{0x101, {1, 2}}})), noError, true},
        {"reader finds the stream short", bytes(ChunkWriter().header(3, 16).header(0x101, 4).u8(1)), {1, 5},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier case may have read before it failed.
        std::fill(object.begin(), object.end(), 0);
        MemoryReader in(c.bytes);
        EXPECT_EQ(pluginRegistryReadExtensions(&registry, in.get(), object.data()), nullptr);
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == c.error) << describe(e);
        EXPECT_LE(in.position(), c.bytes.size());
        // The first reader has already moved on, so skipping gets one of its own over the same
        // bytes.
        MemoryReader again(c.bytes);
        EXPECT_EQ(pluginRegistrySkipExtensions(&registry, again.get()) != nullptr, c.skipPasses);
        // A failed skip can leave an error behind, which the next case must not inherit.
        takeError();
    }

    // Even a well-formed, empty chunk fails to read when the callback returns null. SetUp resets
    // the switch before the next test.
    payloads.alwaysFails = true;
    ChunkWriter ok;
    ok.extensionChunk({});
    MemoryReader in(ok.data());
    EXPECT_EQ(pluginRegistryReadExtensions(&registry, in.get(), object.data()), nullptr);
}

// The struct chunk in front has to be passed over too. The final word reads correctly if the
// stream stops exactly behind the extension, and no reader may be called on the way.
TEST_F(ExtensionChunks, SkipPassesOverTheWholeChunk)
{
    ChunkWriter w;
    w.structChunk({7, 7, 7, 7});
    w.extensionChunk({{0x101, le32(5)}, {0x999, {1, 2, 3}}});
    w.u32(0xABCD);
    MemoryReader in(w.data());
    ASSERT_EQ(pluginRegistrySkipExtensions(&registry, in.get()), &registry);
    std::uint32_t after = 0;
    ASSERT_NE(streamReadWords(in.get(), &after, 4), nullptr);
    EXPECT_EQ(after, 0xABCDu);
    EXPECT_EQ(payloads.counterReads, 0);
}

// A plug-in's size function and its writer can disagree. Without a writer the announced bytes stay
// out of the length; with a writer that falls short, the whole write fails.
TEST(ExtensionChunkWriters, LengthCountsOnlyWhatIsWrittenAndWritersMustKeepTheirWord)
{
    testEngineShutdown();
    testDeviceInstall();
    ASSERT_TRUE(renderEngineInitialise(testMemoryFuncs(), 0, 0));
    PluginRegistry registry{8, 8, 0, nullptr, nullptr};
    pluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    pluginRegistryAddPlugin(&registry, 4, 0x105, nullptr, nullptr, nullptr);
    pluginRegistryAddStreamCallbacks(&registry, 0x101, readWord, writeWord, sizeWord);
    pluginRegistryAddStreamCallbacks(&registry, 0x105, nullptr, nullptr, sizeOnly);
    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    ASSERT_TRUE(renderEngineStart());
    std::uint8_t object[16] = {};

    // A plug-in with a size but no writer adds nothing.
    EXPECT_EQ(pluginRegistryGetExtensionsSize(&registry, object), 16);
    {
        // The word takes 12 + 4 bytes and the outer header 12, together 28. The block ends the
        // writer's life before the shutdown below.
        MemoryWriter out;
        ASSERT_NE(pluginRegistryWriteExtensions(&registry, out.get(), object), nullptr);
        std::vector<std::uint8_t> bytes = out.finish();
        ASSERT_EQ(bytes.size(), 28u);
        // The length follows the 4-byte type and is stored low byte first, so byte 4 holds the 16.
        EXPECT_EQ(bytes[4], 16);  // the body length matches the bytes that follow
    }

    // A writer writing fewer bytes than it announced fails the write.
    pluginRegistryAddStreamCallbacks(&registry, 0x105, nullptr, writeShort, sizeWord);
    {
        // The callbacks of 0x105 have just been replaced: sizeWord announces 4 bytes and
        // writeShort delivers 2.
        MemoryWriter out;
        EXPECT_EQ(pluginRegistryWriteExtensions(&registry, out.get(), object), nullptr);
        EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000001Cu}));
    }
    testEngineShutdown();
    EXPECT_EQ(testMemory().live, 0u);
}

}  // namespace
