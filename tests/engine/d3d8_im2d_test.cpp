/*
 * Checks immediate-mode 2D drawing by reading back the locks, draws and states that a fake
 * Direct3D 8 device recorded. Each test first calls startDrawing, which decides whether the driver
 * keeps its own vertex buffer; tests that count calls then note the log's length, so that set-up
 * calls stay out of the count. The generated vertices carry their own index in x, which shows
 * which vertices reached a draw and in what order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d8_fixture.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_renderstate.h"

namespace {

class Immediate2D : public D3d8Test {
protected:
    void startDrawing(bool hardwareTnL)
    {
        // The caps are cleared before start(), because the driver opens on the device there. With
        // DevCaps at 0 it draws from its own vertex buffer.
        if (!hardwareTnL)
            fake.caps().DevCaps = 0;
        ASSERT_TRUE(start());
        ASSERT_TRUE(d3d8BeginScene());
    }

    void TearDown() override
    {
        // The scene is ended on the device directly, so the driver's flag is cleared by hand to
        // match. Both happen before the base TearDown shuts the engine down and reads the fake's
        // violations.
        if (d3d8Device && d3d8State.sceneOpen) {
            d3d8Device->EndScene();
            d3d8State.sceneOpen = false;
        }
        D3d8Test::TearDown();
    }

    static std::vector<Im2DVertex> vertices(std::size_t n)
    {
        std::vector<Im2DVertex> v(n);
        // Vertex 2 gets x 2, y 4 and colour 0xFF000002, so a moved or reordered vertex can be told
        // from its neighbours.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = {static_cast<float>(i), static_cast<float>(2 * i), 0.0f, 1.0f, 0xFF000000u | static_cast<std::uint32_t>(i),
                    0.5f, 0.25f};
        return v;
    }

    static const Im2DVertex* drawn(const FakeDraw& d, std::size_t i)
    {
        // The recorded vertices are raw bytes; i counts whole Im2DVertex records and must stay
        // below the number the draw used.
        return reinterpret_cast<const Im2DVertex*>(d.vertices.data()) + i;
    }

    FakeCall lastLock(std::size_t from)
    {
        // With no lock since from, an empty call comes back, so comparing its arguments fails
        // instead of reading past the list.
        auto locks = fake.log().filter({"Lock"}, from);
        return locks.empty() ? FakeCall{} : locks.back();
    }
};

TEST_F(Immediate2D, TheOwnBufferWrapsAtItsEnd)
{
    startDrawing(false);
    ASSERT_TRUE(im2dHasOwnVertexBuffer());
    // The buffer holds 9362 vertices, so 9360 leave room for two. The line fills these, locking 56
    // bytes at offset 9360 x 28 without overwriting; the triangle's three no longer fit, so it
    // discards the buffer and starts again at 0.
    std::vector<Im2DVertex> v = vertices(9360);
    ASSERT_TRUE(im2dRenderPrimitive(primitiveTriangleList, v.data(), 9360));
    EXPECT_EQ(im2dVertexPosition(), 9360u);

    std::size_t from = fake.log().size();
    ASSERT_TRUE(im2dRenderLine(v.data(), 4, 2, 3));
    FakeCall lock = lastLock(from);
    EXPECT_EQ(lock.args, (std::vector<std::string>{fakeArg(std::uint64_t{9360 * 28}), "56",
                                                   fakeArg(std::uint64_t{D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK})}));
    EXPECT_EQ(im2dVertexPosition(), 9362u);
    ASSERT_FALSE(fake.draws().empty());
    const FakeDraw& line = fake.draws().back();
    EXPECT_EQ(line.type, D3DPT_LINELIST);
    EXPECT_EQ(line.primitiveCount, 1u);
    EXPECT_EQ(drawn(line, 0)->x, 2.0f);
    EXPECT_EQ(drawn(line, 1)->x, 3.0f);

    from = fake.log().size();
    ASSERT_TRUE(im2dRenderTriangle(v.data(), 5, 4, 1, 0));
    lock = lastLock(from);
    EXPECT_EQ(lock.args,
              (std::vector<std::string>{"0", "84", fakeArg(std::uint64_t{D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK})}));
    EXPECT_EQ(im2dVertexPosition(), 3u);
    EXPECT_EQ(drawn(fake.draws().back(), 0)->x, 4.0f);
}

TEST_F(Immediate2D, MoreVerticesThanTheOwnBufferHoldsAreRefused)
{
    startDrawing(false);
    // One vertex above the capacity is refused before any lock or draw, while exactly 9362 still
    // go through.
    std::vector<Im2DVertex> v = vertices(9363);
    std::size_t from = fake.log().size();
    EXPECT_FALSE(im2dRenderPrimitive(primitiveTriangleStrip, v.data(), 9363));
    EXPECT_EQ(fake.log().count("Lock", from), 0u);
    EXPECT_EQ(fake.log().count("DrawPrimitive", from), 0u);
    EXPECT_TRUE(im2dRenderPrimitive(primitiveTriangleStrip, v.data(), 9362));
}

TEST_F(Immediate2D, IndicesMustNameTheCallersVertices)
{
    startDrawing(true);
    std::vector<Im2DVertex> v = vertices(4);
    // With four vertices the highest valid index is 3, so the 4 at the end has to be refused on
    // the indexed path and the de-indexed one alike.
    std::uint16_t beyond[6] = {0, 1, 2, 2, 1, 4};
    std::size_t from = fake.log().size();
    EXPECT_FALSE(im2dRenderIndexedPrimitive(primitiveTriangleList, v.data(), 4, beyond, 6));
    std::uint16_t beyondDeIndexed[3] = {0, 1, 4};
    EXPECT_FALSE(im2dRenderIndexedPrimitive(primitiveTriangleList, v.data(), 4, beyondDeIndexed, 3));
    EXPECT_FALSE(im2dRenderLine(v.data(), 4, 0, 4));
    EXPECT_FALSE(im2dRenderTriangle(v.data(), 4, -1, 1, 2));
    EXPECT_EQ(fake.log().count("Lock", from), 0u);
    std::vector<std::uint16_t> many(10001, 0);
    EXPECT_FALSE(im2dRenderIndexedPrimitive(primitiveTriangleList, v.data(), 4, many.data(), 10001));
    EXPECT_EQ(fake.log().count("DrawIndexedPrimitive", from), 0u);
}

TEST_F(Immediate2D, IndexedCallsUseTheIndexBufferOrAreDeIndexed)
{
    startDrawing(true);
    EXPECT_FALSE(im2dHasOwnVertexBuffer());
    std::vector<Im2DVertex> v = vertices(6);
    // Six indices over four vertices go through the index buffer; six over six are expanded into a
    // plain draw, whose vertices arrive in index order, here reversed.
    std::uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::size_t from = fake.log().size();
    ASSERT_TRUE(im2dRenderIndexedPrimitive(primitiveTriangleList, v.data(), 4, quad, 6));
    EXPECT_EQ(fake.log().count("DrawIndexedPrimitive", from), 1u);
    EXPECT_EQ(im2dIndexPosition(), 6u);
    const FakeDraw& indexed = fake.draws().back();
    EXPECT_EQ(indexed.primitiveCount, 2u);
    EXPECT_EQ(indexed.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));

    from = fake.log().size();
    std::uint16_t order[6] = {5, 4, 3, 2, 1, 0};
    ASSERT_TRUE(im2dRenderIndexedPrimitive(primitiveTriangleList, v.data(), 6, order, 6));
    EXPECT_EQ(fake.log().count("DrawIndexedPrimitive", from), 0u);
    const FakeDraw& plain = fake.draws().back();
    EXPECT_EQ(plain.method, "DrawPrimitive");
    EXPECT_EQ(drawn(plain, 0)->x, 5.0f);
    EXPECT_EQ(drawn(plain, 5)->x, 0.0f);
}

TEST_F(Immediate2D, PointsDrawNothing)
{
    startDrawing(true);
    std::vector<Im2DVertex> v = vertices(3);
    std::size_t from = fake.log().size();
    EXPECT_TRUE(im2dRenderPrimitive(primitivePointList, v.data(), 3));
    EXPECT_EQ(fake.log().count("DrawPrimitive", from), 0u);
    // Points succeed without drawing, but an unknown primitive type is an error.
    EXPECT_FALSE(im2dRenderPrimitive(7, v.data(), 3));
}

TEST_F(Immediate2D, VerticesFollowTheTargetsOffset)
{
    startDrawing(true);
    Raster* screen = rasterCreate(640, 480, 0, reRASTERTYPECAMERA);
    Raster* part = rasterCreate(0, 0, 0, reRASTERTYPECAMERA);
    ASSERT_NE(rasterMakeSubRect(part, screen, 16, 8, 64, 64), nullptr);
    std::vector<Im2DVertex> v = vertices(3);

    ASSERT_TRUE(im2dRenderPrimitive(primitiveTriangleList, v.data(), 3));
    EXPECT_EQ(std::memcmp(fake.draws().back().vertices.data(), v.data(), 3 * sizeof(Im2DVertex)), 0)
        << "no offset: copied as they are";

    ASSERT_TRUE(rasterPushContext(part));
    ASSERT_TRUE(im2dRenderPrimitive(primitiveTriangleList, v.data(), 3));
    // Vertex 2 starts at (2, 4) and lands at (18, 12) under the (16, 8) offset; colour and texture
    // coordinates stay as given.
    const Im2DVertex* moved = drawn(fake.draws().back(), 2);
    EXPECT_EQ(moved->x, 2.0f + 16.0f);
    EXPECT_EQ(moved->y, 4.0f + 8.0f);
    EXPECT_EQ(moved->colour, v[2].colour);
    EXPECT_EQ(moved->u, 0.5f);
    rasterPopContext();

    EXPECT_EQ(fake.vertexShader(), im2dVertexFormat);
    EXPECT_EQ(fake.renderState(D3DRS_CLIPPING), 0u);
    EXPECT_EQ(fake.renderState(D3DRS_LIGHTING), 0u);
    rasterDestroy(part);
    rasterDestroy(screen);
}

}  // namespace
