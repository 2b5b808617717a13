// The shared vertex buffers: first fit with stride alignment, buffers made
// on demand, returned ranges merging with their neighbours, and everything
// released at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "d3d8_fixture.h"
#include "engine/d3d8/d3d8_vertex_buffers.h"

namespace {

struct Block {
    std::uint32_t key;
    std::uint32_t stride;
    std::uint32_t size;
    IDirect3DVertexBuffer8* buffer;
    std::uint32_t base;
};

struct Span {
    std::uint64_t offset;
    std::uint64_t size;
};

class VertexBuffers : public D3d8Test {
protected:
    void SetUp() override
    {
        D3d8Test::SetUp();
        ASSERT_TRUE(start());
        ASSERT_TRUE(vertexBufferManagerOpen());
    }
    void TearDown() override
    {
        vertexBufferManagerClose();
        D3d8Test::TearDown();
    }

    static constexpr std::uint32_t strideKey(std::uint32_t stride) { return stride * 65536u; }

    Block create(std::uint32_t stride, std::uint32_t size)
    {
        Block b{strideKey(stride), stride, size, nullptr, 0};
        EXPECT_TRUE(vertexBufferCreate(b.key, stride, size, &b.buffer, &b.base));
        return b;
    }

    static void destroy(const Block& b) { vertexBufferDestroy(b.key, b.stride, b.size, b.buffer, b.base); }

    // The free ranges of a pool, by buffer, sorted.
    static std::map<IDirect3DVertexBuffer8*, std::vector<Span>> freeRanges(std::uint32_t key)
    {
        std::map<IDirect3DVertexBuffer8*, std::vector<Span>> out;
        if (const VertexBufferPool* pool = vertexBufferPoolFind(key))
            for (const VertexBufferRange* r = pool->freeRanges; r; r = r->next)
                out[r->buffer].push_back({r->offset, r->size});
        for (auto& [buffer, spans] : out)
            std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
        return out;
    }

    std::uint64_t length(IDirect3DVertexBuffer8* buffer) { return fake.bytes(buffer).size(); }
};

// The first request at stride 24 makes a buffer of whole vertices and starts
// at vertex 0; the next starts at the first whole vertex after it.
TEST_F(VertexBuffers, FirstRequestsOfAStride)
{
    std::size_t from = fake.log().size();
    Block a = create(24, 100);
    EXPECT_EQ(a.base, 0u);
    EXPECT_EQ(fake.log().texts({"CreateVertexBuffer"}, from),
              std::vector<std::string>{fakeCall("CreateVertexBuffer", 131088u, D3DUSAGE_WRITEONLY, 0u, D3DPOOL_MANAGED)});
    Block b = create(24, 48);
    EXPECT_EQ(b.buffer, a.buffer);
    EXPECT_EQ(b.base, 5u);
    EXPECT_EQ(fake.log().count("CreateVertexBuffer", from), 1u);

    // A format code is the key, and goes to the device.
    IDirect3DVertexBuffer8* vb = nullptr;
    std::uint32_t base = 99;
    ASSERT_TRUE(vertexBufferCreateFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE, 32, &vb, &base));
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(fake.log().texts({"CreateVertexBuffer"}, from).back(),
              fakeCall("CreateVertexBuffer", 131072u, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED));
}

TEST_F(VertexBuffers, ARequestLargerThanTheDefaultGetsItsOwnSize)
{
    Block a = create(20, 200000);
    EXPECT_EQ(length(a.buffer), 200000u);
    EXPECT_EQ(a.base, 0u);
    // Used up whole: nothing of it is free.
    EXPECT_TRUE(freeRanges(strideKey(20)).empty());
}

// A range whose size equals the request is too small once the gap up to
// its first whole vertex is counted: the request goes to a new buffer
// instead of running past the end of the old one.
TEST_F(VertexBuffers, AnUnalignedRangeMustHoldTheGapToo)
{
    Block a = create(24, 100);
    const std::uint64_t whole = length(a.buffer);
    Block b = create(24, static_cast<std::uint32_t>(whole - 100));
    EXPECT_NE(b.buffer, a.buffer);
    EXPECT_EQ(b.base, 0u);
    EXPECT_LE(std::uint64_t{b.base} * 24 + b.size, length(b.buffer));
    // A request that fits with its gap still comes from the first buffer.
    Block c = create(24, static_cast<std::uint32_t>(whole - 120));
    EXPECT_EQ(c.buffer, a.buffer);
    EXPECT_EQ(c.base, 5u);
    EXPECT_EQ(std::uint64_t{c.base} * 24 + c.size, whole);
    // The gap stays free, so the buffer is whole again once all is back.
    for (const Block& blk : {a, b, c})
        destroy(blk);
    auto ranges = freeRanges(strideKey(24));
    ASSERT_EQ(ranges.size(), 2u);
    for (auto& [buffer, spans] : ranges) {
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].offset, 0u);
        EXPECT_EQ(spans[0].size, length(buffer));
    }
}

// Returning neighbours in any order leaves one free range over them.
TEST_F(VertexBuffers, ReturnedNeighboursMerge)
{
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (const std::vector<int>& order : orders) {
        vertexBufferManagerClose();
        ASSERT_TRUE(vertexBufferManagerOpen());
        std::vector<Block> blocks = {create(16, 160), create(16, 320), create(16, 48)};
        Block last = create(16, 16);  // keeps the rest of the buffer apart
        for (int i : order)
            destroy(blocks[static_cast<std::size_t>(i)]);
        auto ranges = freeRanges(strideKey(16));
        ASSERT_EQ(ranges.size(), 1u);
        const std::vector<Span>& spans = ranges.begin()->second;
        ASSERT_EQ(spans.size(), 2u) << "order " << order[0] << order[1] << order[2];
        EXPECT_EQ(spans[0].offset, 0u);
        EXPECT_EQ(spans[0].size, 528u);
        EXPECT_EQ(spans[1].offset, 544u);
        // The block between goes back too: one range over the whole buffer.
        destroy(last);
        auto all = freeRanges(strideKey(16));
        ASSERT_EQ(all.begin()->second.size(), 1u);
        EXPECT_EQ(all.begin()->second[0].size, length(last.buffer));
    }
}

// Random requests and returns of several strides: no two live blocks
// overlap, none reaches past its buffer or into a free range, and when all
// is back every buffer is one free range again.
TEST_F(VertexBuffers, RandomSequencesKeepBlocksApart)
{
    std::mt19937 random(7);
    const std::uint32_t strides[] = {12, 24, 28, 36};
    std::vector<Block> live;
    for (int step = 0; step < 3000; ++step) {
        if (live.empty() || random() % 5 < 3) {
            std::uint32_t stride = strides[random() % 4];
            std::uint32_t size = random() % 8 == 0 ? 1 + random() % 60000 : 1 + random() % 3000;
            live.push_back(create(stride, size));
        } else {
            std::size_t i = random() % live.size();
            destroy(live[i]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (step % 100 != 0)
            continue;
        std::map<IDirect3DVertexBuffer8*, std::vector<Span>> used;
        for (const Block& b : live) {
            Span s{std::uint64_t{b.base} * b.stride, b.size};
            ASSERT_LE(s.offset + s.size, length(b.buffer)) << "step " << step;
            used[b.buffer].push_back(s);
        }
        for (std::uint32_t stride : strides)
            for (auto& [buffer, spans] : freeRanges(strideKey(stride)))
                for (const Span& s : spans) {
                    ASSERT_LE(s.offset + s.size, length(buffer));
                    used[buffer].push_back(s);
                }
        for (auto& [buffer, spans] : used) {
            std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
            for (std::size_t i = 1; i < spans.size(); ++i)
                ASSERT_LE(spans[i - 1].offset + spans[i - 1].size, spans[i].offset) << "step " << step;
        }
    }
    for (const Block& b : live)
        destroy(b);
    for (std::uint32_t stride : strides) {
        for (auto& [buffer, spans] : freeRanges(strideKey(stride))) {
            ASSERT_EQ(spans.size(), 1u) << "stride " << stride;
            EXPECT_EQ(spans[0].offset, 0u);
            EXPECT_EQ(spans[0].size, length(buffer));
        }
    }
}

TEST_F(VertexBuffers, FailedCreationKeepsNothing)
{
    fake.failNext("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DVertexBuffer8* vb = nullptr;
    std::uint32_t base = 0;
    EXPECT_FALSE(vertexBufferCreate(strideKey(12), 12, 120, &vb, &base));
    EXPECT_TRUE(freeRanges(strideKey(12)).empty());
    Block a = create(12, 120);
    EXPECT_EQ(a.base, 0u);
    // Returns to a key with no pool are ignored.
    vertexBufferDestroy(strideKey(40), 40, 80, a.buffer, 0);
    EXPECT_EQ(vertexBufferPoolFind(strideKey(40)), nullptr);
}

TEST_F(VertexBuffers, CloseReleasesEveryBuffer)
{
    int before = fake.liveObjects();
    create(12, 100);
    create(12, 200000);
    create(32, 64);
    EXPECT_EQ(fake.liveObjects(), before + 3);
    vertexBufferManagerClose();
    EXPECT_EQ(fake.liveObjects(), before);
    EXPECT_EQ(vertexBufferPoolFind(strideKey(12)), nullptr);
}

TEST(VertexFormatStride, FromTheFormatCode)
{
    struct Case {
        std::uint32_t fvf;
        std::uint32_t stride;
    };
    const Case cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 40},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 24},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1), 24},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0), 36},
        {D3DFVF_XYZB5 | D3DFVF_PSIZE, 36},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vertexFormatStride(c.fvf), c.stride) << std::hex << c.fvf;
}

}  // namespace
