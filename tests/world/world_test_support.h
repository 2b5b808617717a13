// Shared by the world library tests: an engine started with the world
// library attached, plug-ins that count the live objects of every class (so
// that a failed read can be shown to leave nothing behind), and helpers for
// chunk bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/world_chunks.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/engine_test_helpers.h"
#include "test_device.h"

using Bytes = std::vector<std::uint8_t>;

// Live objects per class, kept by counting plug-ins.
struct LiveCounts {
    int materials = 0;
    int geometries = 0;
    int atomics = 0;
    int clumps = 0;
    int lights = 0;
    int worlds = 0;
    int sectors = 0;
    int frames = 0;
    int cameras = 0;

    bool operator==(const LiveCounts&) const = default;
};
LiveCounts& liveCounts();
std::string describe(const LiveCounts& c);

// worldPluginAttach, then the counting plug-ins.
bool attachWorldForTests();

// Free lists give their blocks back when they empty, the first one too:
// making and dropping one object of every kind first leaves a block count
// that a test without leaks comes back to.
void warmFreeLists();

// The engine for one test; its memory functions record every block.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        takeError();
        warmFreeLists();
        takeError();
        baselineBlocks = testMemory().live;
        liveCounts() = LiveCounts{};
    }

    // Nothing the test made is left: no object of any class, no block.
    void expectNothingLeft(const char* what = "")
    {
        EXPECT_EQ(liveCounts(), LiveCounts{}) << what << " " << describe(liveCounts());
        EXPECT_EQ(testMemory().live, baselineBlocks) << what;
    }

    std::size_t baselineBlocks = 0;
    TestEngine engine{0x40000, attachWorldForTests};
};

// Seeks the chunk of the type, then calls the reader on the stream.
template <typename Reader>
auto readChunk(const Bytes& bytes, std::uint32_t type, Reader reader) -> decltype(reader(nullptr))
{
    MemoryReader in(bytes);
    std::uint32_t length;
    if (!streamSeekChunk(in.get(), type, &length, nullptr))
        return nullptr;
    return reader(in.get());
}

inline void patch32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t read32(const Bytes& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(bytes.at(at + static_cast<std::size_t>(i))) << (8 * i);
    return v;
}

// The offset of the n-th chunk header of the type found by walking the
// chunk tree; container chunks are entered, leaf bodies passed over.
std::size_t findChunk(const Bytes& bytes, std::uint32_t type, int nth = 0);

inline assetwriter::MaterialSlot material(std::uint8_t r = 255, std::uint8_t g = 255, std::uint8_t b = 255,
                                          std::uint8_t a = 255)
{
    assetwriter::MaterialSlot s;
    s.material.colour[0] = r;
    s.material.colour[1] = g;
    s.material.colour[2] = b;
    s.material.colour[3] = a;
    return s;
}

inline assetwriter::MaterialSlot reuse(std::int32_t slot)
{
    assetwriter::MaterialSlot s;
    s.reuse = slot;
    return s;
}

// A geometry of n vertices along x, with the triangles given and one morph
// target holding the positions (and normals when the flags ask).
assetwriter::GeometryFields stripGeometry(std::int32_t vertices, std::vector<assetwriter::TriangleFields> triangles,
                                          std::uint32_t flags = 0x12, int materials = 1);

inline Bytes bytesOf(const assetwriter::ChunkWriter& w)
{
    return w.data();
}
