/*
 * Tests the chunked stream layer over memory, files, caller-opened handles and custom callbacks,
 * and the camera chunk read through it. Many tests build bytes with a ChunkWriter, run a stream
 * call and compare both its result and the error it posted; takeError fetches that error and
 * resets it, so the next check starts from none. The fixture counts the stream records still in
 * use after each test, so streams have to be closed or finished before the test body returns. A
 * chunk is a 12-byte header of type, body length and version stamp, followed by its body.
 */
#include "engine/core/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "engine/core/camera.h"
#include "engine/core/camera_chunk.h"
#include "engine/core/engine.h"
#include "engine/core/file.h"
#include "engine/core/modules.h"
#include "engine_test_helpers.h"
#include "support/temp_dir.h"
#include "test_device.h"

namespace {

using assetwriter::ChunkWriter;

// The count in TearDown runs while the engine member is still alive, and after the readers and
// writers local to the test body are gone.
class Streams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        takeError();
    }
    void TearDown() override { EXPECT_EQ(streamsInUse(), 0u) << "every stream record went back"; }

    static std::size_t streamsInUse()
    {
        auto* data = static_cast<StreamModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(0x404)));
        std::size_t n = 0;
        freeListForAllUsed(
            data->streams, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
        return n;
    }

    TestEngine engine;
};

TEST(ChunkStamp, PacksAndUnpacks)
{
    struct Case {
        std::uint32_t version, build, stamp;
    };
    // For 0x37002 with build 101, the part above 0x30000 is 0x7002. Its 0x7000 shifted up by 14
    // gives 0x1C000000, its low 6 bits shifted up by 16 give 0x20000, and the build 0x65 fills the
    // low half, together 0x1C020065. The last row fills the low 6 bits and the build completely.
    const Case cases[] = {
        {0x37002, 101, 0x1C020065},
        {0x35000, 0, 0x14000000},
        {0x36003, 5, 0x18030005},
        {0x3703F, 0xFFFF, 0x1C3FFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chunkStampPack(c.version, c.build), c.stamp) << std::hex << c.version;
        std::uint32_t version = 0, build = 0;
        chunkStampUnpack(c.stamp, &version, &build);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(build, c.build);
    }
    // Bits 6-7 of the low byte are not kept.
    EXPECT_EQ(chunkStampPack(0x370C2, 101), 0x1C020065u);
    // Old-style stamps hold the version shifted down by 8 and no build.
    std::uint32_t version = 0, build = 7;
    // build starts at 7, so a 0 afterwards shows that it was written. 0x310 shifted up by 8 is
    // 0x31000.
    chunkStampUnpack(0x310, &version, &build);
    EXPECT_EQ(version, 0x31000u);
    EXPECT_EQ(build, 0u);
    // 0xFFFF is the largest stamp with an empty upper half and is still read as old-style. The
    // null shows that the build may be left out.
    chunkStampUnpack(0xFFFF, &version, nullptr);
    EXPECT_EQ(version, 0xFFFF00u);
}

TEST_F(Streams, SeekAcceptsVersions0x35000To0x37002)
{
    struct Case {
        std::uint32_t stamp;
        bool accepted;
    };
    // Both ends of the range are inclusive. Old-style stamps are unpacked before the comparison:
    // 0x310 becomes 0x31000 and is too old, while 0x350 becomes 0x35000 and just passes.
    const Case cases[] = {
        {chunkStampPack(0x34FFF, 0), false}, {chunkStampPack(0x35000, 0), true},
        {chunkStampPack(0x36100, 9), true},  {chunkStampPack(0x37002, 101), true},
        {chunkStampPack(0x37003, 0), false}, {0x310, false},
        {0x350, true},                       {0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.stamp);
        ChunkWriter w;
        w.headerStamp(16, 4, c.stamp).u32(0);
        MemoryReader in(w.data());
        std::uint32_t length = 0;
        EXPECT_EQ(streamSeekChunk(in.get(), 16, &length, nullptr), c.accepted);
        EXPECT_TRUE(takeError() == (c.accepted ? noError : ErrorRecord{0, 0x80000004u}));
        if (c.accepted) {
            EXPECT_EQ(length, 4u);
            // The seek stops right after the 12-byte header, with the body still to be read.
            EXPECT_EQ(in.position(), 12u);
        }
    }
}

TEST_F(Streams, SeekPassesOverWholeChunksNeverIntoThem)
{
    ChunkWriter w;
    // The first chunk of type 16 sits inside the one of type 22 and has to be skipped with it. The
    // second holds a struct header of 12 bytes and a body of 8, hence the length 20 expected
    // below.
    w.begin(22).begin(16).structChunk({1, 2, 3, 4}).end().structChunk({5, 6, 7, 8}).end();
    w.begin(16).structChunk({9, 9, 9, 9, 9, 9, 9, 9}).end();
    MemoryReader in(w.data());
    std::uint32_t length = 0, version = 0;
    ASSERT_TRUE(streamSeekChunk(in.get(), 16, &length, &version));
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(version, 0x37002u);
    ASSERT_TRUE(streamSeekChunk(in.get(), 1, &length, nullptr));
    EXPECT_EQ(length, 8u);
    // The stream now stands at the 8 bytes of the struct body, too few for another header.
    EXPECT_FALSE(streamSeekChunk(in.get(), 16, nullptr, nullptr));
}

TEST_F(Streams, MalformedHeadersAndChunksFailWithoutOverReading)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t seekType;
        ErrorRecord error;
    };
    auto bytes = [](const ChunkWriter& w) { return w.data(); };
    // Running out of data gives {1, 5}, whether it happens in a header, during a skip or because
    // the wanted type never comes. A body length of 0xFFFFFFFF must not wrap: 12 + 0xFFFFFFFF in
    // 32 bits is 11, which would move the position backwards. In the last row the type 7 chunk is
    // skipped, and the version of the wanted chunk is what gets refused.
    const std::vector<Case> cases = {
        {"empty", {}, 1, {1, 5}},
        {"eleven bytes", std::vector<std::uint8_t>(11, 1), 1, {1, 5}},
        {"wanted type absent", bytes(ChunkWriter().structChunk({1, 2, 3, 4}).stringChunk("x")), 16, {1, 5}},
        {"skipped body past the end", bytes(ChunkWriter().header(7, 1000).u32(0)), 16, {1, 5}},
        {"body length 0xFFFFFFFF", bytes(ChunkWriter().header(7, 0xFFFFFFFFu).header(16, 0)), 16, {1, 5}},
        {"bad version after skips", bytes(ChunkWriter().header(7, 0).header(16, 0, 0x30000)), 16,
         {0, 0x80000004u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader in(c.bytes);
        EXPECT_FALSE(streamSeekChunk(in.get(), c.seekType, nullptr, nullptr));
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == c.error) << describe(e);
        EXPECT_LE(in.position(), c.bytes.size());
    }
    // Tries each length shorter than a header. The bytes are 0x11, so a type that is still 0 shows
    // that nothing was stored from a partial header.
    for (std::size_t n = 0; n < 12; ++n) {
        std::vector<std::uint8_t> partial(n, 0x11);
        MemoryReader in(partial);
        std::uint32_t type = 0;
        EXPECT_FALSE(streamReadChunkHeader(in.get(), &type, nullptr, nullptr, nullptr)) << n;
        EXPECT_EQ(type, 0u);
        takeError();
    }
}

TEST_F(Streams, MemoryReadsStopAtTheEnd)
{
    std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    MemoryReader in(bytes);
    std::uint8_t buffer[10] = {};
    ASSERT_NE(streamSkipBytes(in.get(), 4), nullptr);
    // A short read hands over what is left, 8 - 4 = 4 bytes, and posts the error as well, so the
    // count has to be looked at.
    EXPECT_EQ(streamReadBytes(in.get(), buffer, 10), 4u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 5}));
    EXPECT_EQ(streamReadBytes(in.get(), buffer, 10), 0u);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 5}));

    MemoryReader again(bytes);
    EXPECT_EQ(streamSkipBytes(again.get(), 9), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 5}));
    // The failed skip leaves the position at the end, not where it started.
    EXPECT_EQ(again.position(), 8u);

    // A partial word read is a failed read.
    MemoryReader words(bytes);
    std::uint32_t values[3] = {};
    EXPECT_EQ(streamReadWords(words.get(), values, 12), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 5}));
    MemoryReader whole(bytes);
    ASSERT_EQ(streamReadWords(whole.get(), values, 8), whole.get());
    // Words are little-endian in the stream, so the bytes 5, 6, 7, 8 read as 0x08070605.
    EXPECT_EQ(values[1], 0x08070605u);
}

TEST_F(Streams, MemoryWritesGrowBy512OrByTheWrite)
{
    // The buffer grows by 512 or by the length of the write, whichever is larger. The first 3
    // bytes take 512; 603 bytes no longer fit, so it becomes 512 + 600 = 1112; 613 fit; 1113 is
    // one too many, so it becomes 1112 + 512 = 1624.
    MemoryWriter out;
    std::vector<std::uint8_t> data(600, 0x5A);
    ASSERT_NE(streamWriteBytes(out.get(), "abc", 3), nullptr);
    EXPECT_EQ(out.get()->memory.size, 512u);
    ASSERT_NE(streamWriteBytes(out.get(), data.data(), 600), nullptr);
    EXPECT_EQ(out.get()->memory.size, 1112u);
    ASSERT_NE(streamWriteBytes(out.get(), data.data(), 10), nullptr);
    EXPECT_EQ(out.get()->memory.size, 1112u);
    ASSERT_NE(streamWriteBytes(out.get(), data.data(), 500), nullptr);
    EXPECT_EQ(out.get()->memory.size, 1624u);
    EXPECT_TRUE(testMemory().sawHint(0x30404));
    EXPECT_TRUE(testMemory().sawHint(0x1030404));
    std::vector<std::uint8_t> written = out.finish();
    // finish gives the bytes written, 3 + 600 + 10 + 500 = 1113, not the size allocated.
    ASSERT_EQ(written.size(), 1113u);
    EXPECT_EQ(std::memcmp(written.data(), "abc", 3), 0);
    EXPECT_EQ(written[3], 0x5A);

    // Failing growth posts out of memory and keeps what was written.
    MemoryWriter failing;
    ASSERT_NE(streamWriteBytes(failing.get(), "x", 1), nullptr);
    testMemory().failHint = 0x1030404;
    EXPECT_EQ(streamWriteBytes(failing.get(), data.data(), 600), nullptr);
    testMemory().failHint = 0;
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000013u}));
    EXPECT_EQ(failing.finish().size(), 1u);

    // Append continues a caller's buffer.
    auto* start = static_cast<std::uint8_t*>(engineAlloc(4, 0));
    // The buffer comes from engineAlloc because the stream has to grow it. Growth may move the
    // block, so start must not be used after the writes; the close hands the buffer back in
    // result, and the caller frees it from there.
    std::memcpy(start, "head", 4);
    StreamMemory given{start, 4};
    Stream* append = streamOpen(streamTypeMemory, streamAccessAppend, &given);
    ASSERT_NE(append, nullptr);
    ASSERT_NE(streamWriteBytes(append, "tail", 4), nullptr);
    StreamMemory result{};
    ASSERT_TRUE(streamClose(append, &result));
    ASSERT_EQ(result.length, 8u);
    EXPECT_EQ(std::memcmp(result.start, "headtail", 8), 0);
    engineFree(result.start);
}

TEST_F(Streams, OpenFailuresLeaveNoRecord)
{
    TempDir dir;
    StreamMemory nothing{nullptr, 10};
    struct Case {
        const char* name;
        std::int32_t type, access;
        const void* data;
        ErrorRecord error;
    };
    // cases keeps the raw pointer from c_str, so this string has to outlive it.
    std::string missing = dir.file("missing.dff");
    // Access is judged before the file is tried: the first row also names a missing file, yet its
    // error is {1, 13}. A null file handle is the one case here that is refused without an error.
    const std::vector<Case> cases = {
        {"file name, access 4", streamTypeFileName, 4, missing.c_str(), {1, 13}},
        {"file name, missing file", streamTypeFileName, streamAccessRead, missing.c_str(), {0, 0x80000002u}},
        {"file name, no name", streamTypeFileName, streamAccessRead, nullptr, {0, 0x80000002u}},
        {"file handle, none", streamTypeFileHandle, streamAccessRead, nullptr, noError},
        {"memory, access 0", streamTypeMemory, 0, nullptr, {1, 13}},
        {"memory, null buffer with a length", streamTypeMemory, streamAccessRead, &nothing, {0, 0x80000016u}},
        {"memory, no record", streamTypeMemory, streamAccessRead, nullptr, {0, 0x80000016u}},
        {"custom, no callbacks", streamTypeCustom, streamAccessRead, nullptr, {0, 0x80000016u}},
        {"type 5", 5, streamAccessRead, nullptr, {1, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streamOpen(c.type, c.access, c.data), nullptr);
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == c.error) << describe(e);
        EXPECT_EQ(streamsInUse(), 0u);
    }
}

TEST_F(Streams, MemoryStreamsKeepToTheirAccess)
{
    std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    MemoryReader in(bytes);
    EXPECT_EQ(streamWriteBytes(in.get(), "x", 1), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 13}));
    EXPECT_EQ(bytes[0], 1);
    MemoryWriter out;
    std::uint8_t b;
    EXPECT_EQ(streamReadBytes(out.get(), &b, 1), 0u);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 13}));
    EXPECT_EQ(streamSkipBytes(out.get(), 1), nullptr);
    takeError();
}

// Shared between the callbacks and the test, which sets the two fail flags and reads the counters.
// It has to outlive the stream, as closing still updates closes.
struct CustomLog {
    std::vector<std::size_t> writes;
    std::size_t skipped = 0;
    int closes = 0;
    bool skipFails = false;
    bool writeFails = false;
    std::vector<std::uint8_t> source{10, 20, 30};
};

// The fields are close, read, write, skip and the data pointer, in that order. The lambdas capture
// nothing and reach the log through the pointer they are given. The read callback copies from the
// start of source each time and does not move on.
StreamCustom customCallbacks(CustomLog* log)
{
    return StreamCustom{
        [](void* d) { ++static_cast<CustomLog*>(d)->closes; },
        [](void* d, void* buffer, std::size_t length) {
            auto* l = static_cast<CustomLog*>(d);
            std::size_t n = std::min(length, l->source.size());
            std::memcpy(buffer, l->source.data(), n);
            return n;
        },
        [](void* d, const void*, std::size_t length) {
            auto* l = static_cast<CustomLog*>(d);
            l->writes.push_back(length);
            return l->writeFails ? 0 : 1;
        },
        [](void* d, std::size_t length) {
            auto* l = static_cast<CustomLog*>(d);
            l->skipped += length;
            return l->skipFails ? 0 : 1;
        },
        log};
}

TEST_F(Streams, CustomStreamsGoThroughTheirCallbacks)
{
    CustomLog log;
    StreamCustom callbacks = customCallbacks(&log);
    Stream* s = streamOpen(streamTypeCustom, streamAccessWrite, &callbacks);
    ASSERT_NE(s, nullptr);
    std::vector<std::uint8_t> data(600, 1);
    ASSERT_EQ(streamWriteChunked(s, data.data(), 600), s);
    // streamWriteChunked splits the data into pieces of at most 256 bytes: 600 = 256 + 256 + 88.
    EXPECT_EQ(log.writes, (std::vector<std::size_t>{256, 256, 88}));
    ASSERT_EQ(streamSkipBytes(s, 0), s);
    ASSERT_EQ(streamSkipBytes(s, 5), s);
    EXPECT_EQ(log.skipped, 5u);
    log.skipFails = true;
    EXPECT_EQ(streamSkipBytes(s, 5), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000001Au}));
    std::uint8_t buffer[8];
    EXPECT_EQ(streamReadBytes(s, buffer, 8), 3u);

    // A failed word write is reported, not passed off as written.
    log.writeFails = true;
    std::uint32_t word = 1;
    EXPECT_EQ(streamWriteWords(s, &word, 4), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000001Cu}));
    EXPECT_EQ(streamWriteChunkHeader(s, 1, 0, 0x37002, 101), nullptr);
    takeError();
    EXPECT_TRUE(streamClose(s, nullptr));
    EXPECT_EQ(log.closes, 1);
}

TEST_F(Streams, MayHoldTellsWhatIsLeftWithoutMoving)
{
    // Ten bytes 0..9, four of them read: six are left.
    std::vector<std::uint8_t> bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    TempDir dir;
    std::string path = dir.file("ten.bin");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    StreamMemory memory{bytes.data(), bytes.size()};
    struct Case {
        std::uint64_t length;
        bool held;
    };
    // Six bytes are the limit, and a length of 0 is held as well. The two large lengths would give
    // a wrong answer if the length were narrowed, or added to the position and allowed to wrap.
    const Case cases[] = {{0, true}, {1, true}, {6, true}, {7, false}, {1u << 30, false}, {~std::uint64_t{0}, false}};
    for (const bool file : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (file ? "file " : "memory ") << c.length);
            Stream* in = file ? streamOpen(streamTypeFileName, streamAccessRead, path.c_str())
                              : streamOpen(streamTypeMemory, streamAccessRead, &memory);
            ASSERT_NE(in, nullptr);
            std::uint8_t got[4];
            ASSERT_TRUE(streamReadExactly(in, got, 4));
            takeError();
            EXPECT_EQ(streamMayHold(in, c.length), c.held);
            EXPECT_TRUE(takeError() == (c.held ? noError : ErrorRecord{1, 5}));
            ASSERT_TRUE(streamReadExactly(in, got, 1)) << "the position stays";
            EXPECT_EQ(got[0], 4);
            streamClose(in, nullptr);
        }
    }
}

TEST_F(Streams, FileStreamsTellEndOfFileFromFailure)
{
    TempDir dir;
    std::string path = dir.file("chunks.bin");
    Stream* out = streamOpen(streamTypeFileName, streamAccessWrite, path.c_str());
    ASSERT_NE(out, nullptr);
    ASSERT_NE(streamWriteChunkHeader(out, 16, 4, 0x37002, 101), nullptr);
    std::uint32_t word = 0x01020304;
    ASSERT_NE(streamWriteWords(out, &word, 4), nullptr);
    std::uint8_t b;
    EXPECT_EQ(streamReadBytes(out, &b, 1), 0u) << "a file opened for writing";
    // Reading from a file opened for writing is a failed read with its own code, whereas running
    // into the end further down gives {1, 5}.
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x8000001Au}));
    ASSERT_TRUE(streamClose(out, nullptr));

    Stream* append = streamOpen(streamTypeFileName, streamAccessAppend, path.c_str());
    ASSERT_NE(append, nullptr);
    ASSERT_NE(streamWriteChunkHeader(append, 1, 0, 0x37002, 101), nullptr);
    ASSERT_TRUE(streamClose(append, nullptr));

    Stream* in = streamOpen(streamTypeFileName, streamAccessRead, path.c_str());
    ASSERT_NE(in, nullptr);
    std::uint32_t length = 0;
    // The file holds a 12-byte header with a 4-byte body, then the appended header. The seek
    // passes over the first chunk and stops at the very end of the file.
    ASSERT_TRUE(streamSeekChunk(in, 1, &length, nullptr));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(streamSkipBytes(in, 0), in);
    std::uint8_t buffer[4];
    EXPECT_EQ(streamReadBytes(in, buffer, 4), 0u);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, 5}));
    ASSERT_TRUE(streamClose(in, nullptr));

    // A handle the caller opened is read but not closed by the stream.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Stream* handle = streamOpen(streamTypeFileHandle, streamAccessRead, f);
    ASSERT_NE(handle, nullptr);
    std::uint32_t type = 0;
    ASSERT_TRUE(streamReadChunkHeader(handle, &type, &length, nullptr, nullptr));
    EXPECT_EQ(type, 16u);
    ASSERT_TRUE(streamClose(handle, nullptr));
    // The low byte of 0x01020304 comes first in the file, so fgetc gives 4. This also shows that
    // the handle is still open and stands right behind the header.
    EXPECT_EQ(std::fgetc(f), 4);
    std::fclose(f);
}

// A file layer of our own: files are byte vectors by name.
std::map<std::string, std::vector<std::uint8_t>> files;
std::vector<std::string> modesSeen;
// bytes points into files and stays valid while other names are added, because a std::map does not
// move its elements.
struct MemFile {
    std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

// Opening records the mode even when it then fails. Reading needs an existing name, writing
// empties the file, and appending starts at its end.
const RenderFileFuncs memoryFiles{
    [](const char* path, const char* mode) -> void* {
        modesSeen.push_back(mode);
        if (mode[0] == 'r' && !files.count(path))
            return nullptr;
        if (mode[0] == 'w')
            files[path].clear();
        return new MemFile{&files[path], mode[0] == 'a' ? files[path].size() : 0};
    },
    [](void* f) {
        delete static_cast<MemFile*>(f);
        return 0;
    },
    [](void* buffer, std::size_t size, std::size_t count, void* f) {
        auto* m = static_cast<MemFile*>(f);
        // Copies no more than is stored. The result counts whole items: with 10 bytes left and
        // items of 4 it is 2, although the position moves by 10.
        std::size_t n = std::min(size * count, m->bytes->size() - m->position);
        std::memcpy(buffer, m->bytes->data() + m->position, n);
        m->position += n;
        return n / size;
    },
    [](const void* buffer, std::size_t size, std::size_t count, void* f) {
        auto* m = static_cast<MemFile*>(f);
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        m->bytes->insert(m->bytes->end(), p, p + size * count);
        return count;
    },
    [](void* f, long offset, int origin) {
        auto* m = static_cast<MemFile*>(f);
        // Only seeks relative to the current position, origin 1, are supported; others report
        // failure.
        if (origin != 1)
            return -1;
        m->position += static_cast<std::size_t>(offset);
        return 0;
    },
    [](void* f) {
        auto* m = static_cast<MemFile*>(f);
        // End of file is reported as soon as the position reaches the end, while the C library's
        // feof waits until a read has run into it.
        return m->position >= m->bytes->size() ? 1 : 0;
    },
    [](void* f) { return f ? 0 : -1; },
    nullptr,
};

TEST_F(Streams, FileStreamsUseTheEngineFileFunctions)
{
    files.clear();
    modesSeen.clear();
    renderEngineSetFileFunctions(&memoryFiles);
    Stream* out = streamOpen(streamTypeFileName, streamAccessWrite, "disk:a.dff");
    ASSERT_NE(out, nullptr);
    streamWriteChunkHeader(out, 5, 0, 0x37002, 101);
    streamClose(out, nullptr);
    Stream* more = streamOpen(streamTypeFileName, streamAccessAppend, "disk:a.dff");
    streamWriteChunkHeader(more, 6, 0, 0x37002, 101);
    streamClose(more, nullptr);
    Stream* in = streamOpen(streamTypeFileName, streamAccessRead, "disk:a.dff");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(streamSeekChunk(in, 6, nullptr, nullptr));
    streamClose(in, nullptr);
    EXPECT_EQ(streamOpen(streamTypeFileName, streamAccessRead, "disk:b.dff"), nullptr);
    takeError();
    renderEngineSetFileFunctions(nullptr);
    // The last "rb" is the failed open of disk:b.dff, recorded before the name was looked up.
    EXPECT_EQ(modesSeen, (std::vector<std::string>{"wb", "ab", "rb", "rb"}));
    // Two headers with empty bodies make 2 * 12 = 24 bytes.
    EXPECT_EQ(files["disk:a.dff"].size(), 24u);
}

TEST_F(Streams, SkippingNothingTouchesNothing)
{
    std::vector<std::uint8_t> bytes{1};
    MemoryReader in(bytes);
    ASSERT_NE(streamSkipBytes(in.get(), 1), nullptr);
    EXPECT_EQ(streamSkipBytes(in.get(), 0), in.get()) << "even at the end";
    MemoryWriter out;
    // A skip of one byte on a write stream is refused for its access, but a length of 0 succeeds
    // there too.
    EXPECT_EQ(streamSkipBytes(out.get(), 0), out.get());
    EXPECT_TRUE(takeError() == noError);
}

// The camera chunk.

std::vector<std::uint8_t> cameraStruct(std::size_t bytes)
{
    // Eight 4-byte fields make a body of 32 bytes. The resize cuts it, so that 16 leaves only the
    // view window and view offset, or pads it with 0xEE.
    ChunkWriter fields;
    fields.f32(2.0f).f32(1.5f).f32(0.25f).f32(-0.25f).f32(0.1f).f32(500.0f).f32(250.0f).u32(2);
    std::vector<std::uint8_t> body = fields.data();
    body.resize(bytes, 0xEE);
    return body;
}

TEST_F(Streams, CameraChunkRecord)
{
    assetwriter::CameraFields fields;
    fields.viewWindow[0] = 2.0f;
    fields.viewOffset[1] = -0.25f;
    fields.farPlane = 500.0f;
    fields.projection = 2;
    ChunkWriter w;
    w.cameraChunk(fields);
    MemoryReader in(w.data());
    ASSERT_TRUE(streamSeekChunk(in.get(), chunkCamera, nullptr, nullptr));
    CameraChunkRecord record{};
    ASSERT_TRUE(cameraChunkReadRecord(in.get(), &record));
    EXPECT_EQ(record.viewWindow[0], 2.0f);
    // Fields not set above carry the defaults of CameraFields, here 1.0 and further down 0.05 and
    // 5.0.
    EXPECT_EQ(record.viewWindow[1], 1.0f);
    EXPECT_EQ(record.viewOffset[1], -0.25f);
    EXPECT_EQ(record.nearPlane, 0.05f);
    EXPECT_EQ(record.farPlane, 500.0f);
    EXPECT_EQ(record.fogPlane, 5.0f);
    EXPECT_EQ(record.projection, 2u);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        ErrorRecord error;
    };
    auto bytes = [](const ChunkWriter& c) { return c.data(); };
    // A body shorter than the 32-byte record is accepted and the rest of the record is zero, while
    // a longer one is refused. The huge length gives the same error as 36 does, not {1, 5}, so it
    // is refused for its size before the data runs out. A body that promises 32 bytes but holds 20
    // ends in {1, 5}.
    const std::vector<Case> cases = {
        {"short body leaves zeros", bytes(ChunkWriter().structChunk(cameraStruct(16))), true, noError},
        {"empty body", bytes(ChunkWriter().structChunk({})), true, noError},
        {"longer body", bytes(ChunkWriter().structChunk(cameraStruct(36))), false, {0, 0x8000001Au}},
        {"huge body", bytes(ChunkWriter().header(1, 0xFFFFFFF0u).bytes(cameraStruct(32))), false,
         {0, 0x8000001Au}},
        {"truncated body", bytes(ChunkWriter().header(1, 32).bytes(cameraStruct(20))), false, {1, 5}},
        {"old version", bytes(ChunkWriter().header(1, 32, 0x34000).bytes(cameraStruct(32))), false,
         {0, 0x80000004u}},
        {"no struct", bytes(ChunkWriter().extensionChunk({})), false, {1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader in(c.bytes);
        CameraChunkRecord r;
        // The 0x77 fill makes sure that a zero seen below was written by the read.
        std::memset(&r, 0x77, sizeof r);
        EXPECT_EQ(cameraChunkReadRecord(in.get(), &r), c.ok);
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == c.error) << describe(e);
        if (c.ok) {
            EXPECT_EQ(r.nearPlane, 0.0f);
            EXPECT_EQ(r.projection, 0u);
        }
    }
}

TEST_F(Streams, CameraChunkMakesACamera)
{
    assetwriter::CameraFields fields;
    fields.viewWindow[0] = 2.0f;
    fields.viewWindow[1] = 0.5f;
    fields.viewOffset[0] = 0.25f;
    fields.nearPlane = 0.5f;
    fields.farPlane = 200.0f;
    fields.fogPlane = 50.0f;
    fields.projection = 2;
    ChunkWriter w;
    w.cameraChunk(fields);
    MemoryReader in(w.data());
    ASSERT_TRUE(streamSeekChunk(in.get(), chunkCamera, nullptr, nullptr));
    Camera* camera = cameraStreamRead(in.get());
    ASSERT_NE(camera, nullptr) << describe(takeError());
    EXPECT_EQ(camera->viewWindow.x, 2.0f);
    // The chunk does not hold the reciprocal; it is derived from the view window as 1 / 0.5 = 2.
    EXPECT_EQ(camera->recipViewWindow.y, 2.0f);
    EXPECT_EQ(camera->viewOffset.x, 0.25f);
    EXPECT_EQ(camera->nearPlane, 0.5f);
    EXPECT_EQ(camera->farPlane, 200.0f);
    EXPECT_EQ(camera->fogPlane, 50.0f);
    EXPECT_EQ(camera->projection, cameraParallel);
    EXPECT_TRUE(cameraObjectDestroy(camera));

    // A projection the camera does not know fails the read and leaves nothing.
    fields.projection = 3;
    ChunkWriter bad;
    bad.cameraChunk(fields);
    MemoryReader badIn(bad.data());
    ASSERT_TRUE(streamSeekChunk(badIn.get(), chunkCamera, nullptr, nullptr));
    EXPECT_EQ(cameraStreamRead(badIn.get()), nullptr);
    // The other fields keep the values that worked above, so the projection alone causes this
    // error.
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000003u}));
}

}  // namespace
