// The strip builder: on random meshes every triangle ends in exactly one
// strip with its winding kept, and the builder's output equals that of a
// plain reference written here, which finds neighbours by walking one list
// of edges and takes strips and joins by scanning.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <list>
#include <random>
#include <vector>

#include "engine/d3d8/d3d8_strip_builder.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/material.h"
#include "engine/world/world_attach.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

using Triangle = std::array<std::uint16_t, 3>;
using Strip = std::vector<std::uint16_t>;

// ---- the reference ---------------------------------------------------------------

Strip referenceStrip(const std::vector<Triangle>& tris, bool keepWinding)
{
    const int count = static_cast<int>(tris.size());
    // The joining step at the end starts from the first strip, so at least one triangle is needed
    // from here on.
    if (count == 0)
        return {};
    // The corner number wraps, so edge e runs from corner e to corner e + 1 and edge 2 closes the
    // triangle back to corner 0.
    auto vertex = [&](int t, int corner) { return tris[static_cast<std::size_t>(t)][static_cast<std::size_t>(corner % 3)]; };

    // Adjacency: every edge record ever made in one list, newest first.
    struct Edge {
        int from, to, triangle, edge;
        bool matched;
    };
    std::list<Edge> edges;
    // For each triangle and edge, the triangle across it and that triangle's own number for the
    // shared edge; -1 means nothing is there.
    std::vector<std::array<int, 3>> neighbour(tris.size(), {-1, -1, -1});
    std::vector<std::array<int, 3>> neighbourEdge(tris.size(), {-1, -1, -1});
    // How many edges of a triangle still lead to an unused triangle. It also names the list in
    // byCount that holds the triangle, so the two must change together.
    std::vector<int> freeCount(tris.size(), 0);
    for (int t = 0; t < count; ++t) {
        for (int e = 0; e < 3; ++e) {
            int from = vertex(t, e), to = vertex(t, e + 1);
            // Neighbours with the same winding run along their shared edge in opposite directions,
            // hence from against to. A triangle never pairs with itself, which matters for one
            // like {3, 1, 1}, whose edges 3-1 and 1-3 would otherwise match.
            auto match = std::find_if(edges.begin(), edges.end(), [&](const Edge& r) {
                return !r.matched && r.from == to && r.to == from && r.triangle != t;
            });
            if (match == edges.end()) {
                edges.push_front({from, to, t, e, false});
                continue;
            }
            // An edge is paired once only. When more than two triangles share an edge, the next
            // one finds no open record and waits for a partner of its own.
            match->matched = true;
            neighbour[t][e] = match->triangle;
            neighbourEdge[t][e] = match->edge;
            neighbour[match->triangle][match->edge] = t;
            neighbourEdge[match->triangle][match->edge] = e;
            ++freeCount[t];
            ++freeCount[match->triangle];
        }
    }

    // Strips.
    std::array<std::list<int>, 4> byCount;
    // Appending in index order settles ties between triangles with equal counts, and the builder
    // must settle them the same way for the outputs to be equal.
    for (int t = 0; t < count; ++t)
        byCount[freeCount[t]].push_back(t);
    std::vector<bool> used(tris.size(), false);
    auto isFree = [&](int t) { return t >= 0 && !used[t]; };
    // Uses up a triangle and moves each unused neighbour one list down, to the front, so recently
    // affected triangles are picked first. A neighbour joined by two edges moves down twice.
    auto take = [&](int t) {
        used[t] = true;
        byCount[freeCount[t]].remove(t);
        for (int e = 0; e < 3; ++e) {
            int n = neighbour[t][e];
            if (!isFree(n))
                continue;
            byCount[freeCount[n]].remove(n);
            --freeCount[n];
            byCount[freeCount[n]].push_front(n);
        }
    };
    std::vector<Strip> strips;
    for (;;) {
        int start = -1;
        // Starts from the list with the fewest free neighbours, so isolated triangles and ends of
        // patches go before triangles that can still be reached in other ways.
        for (auto& l : byCount)
            if (start < 0 && !l.empty())
                start = l.front();
        if (start < 0)
            break;
        int r = 0;
        // Turns the first triangle so that its last two strip vertices, corners r + 1 and r + 2,
        // lie on an edge with a free neighbour. With no such edge r stays 0 and the strip is one
        // triangle.
        for (int k = 0; k < 3; ++k)
            if (isFree(neighbour[start][(k + 1) % 3])) {
                r = k;
                break;
            }
        take(start);
        Strip s{vertex(start, r), vertex(start, r + 1), vertex(start, r + 2)};
        int current = start, edge = (r + 1) % 3;
        while (isFree(neighbour[current][edge])) {
            int n = neighbour[current][edge];
            int entry = neighbourEdge[current][edge];
            // Taken before anything is added, because its parity tells which way round the next
            // triangle lies in the strip.
            std::size_t length = s.size();
            take(n);
            // The corner opposite the shared edge is the only vertex the strip does not have yet.
            std::uint16_t added = vertex(n, entry + 2);
            // The onward edge joins the strip's last vertex to the new one. After a, b, c (length
            // 3) the neighbour's shared edge runs c to b, so with new vertex d the edge d to c is
            // entry + 2; at length 4 the direction is reversed and it is entry + 1.
            int onward = length % 2 == 0 ? (entry + 1) % 3 : (entry + 2) % 3;
            int back = length % 2 == 0 ? (entry + 2) % 3 : (entry + 1) % 3;
            if (isFree(neighbour[n][onward])) {
                s.push_back(added);
                current = n;
                edge = onward;
            } else if (isFree(neighbour[n][back]) && length % 2 == 0) {
                // Repeating the vertex before the last turns the strip to leave by the other edge:
                // a, b, c, d becomes a, b, c, d, c, e. The triangle c, d, c draws nothing, and the
                // strip now ends on the edge c-e.
                s.push_back(s[s.size() - 2]);
                s.push_back(added);
                current = n;
                edge = back;
            } else {
                s.push_back(added);
                break;
            }
        }
        strips.push_back(s);
    }

    // Joining.
    std::vector<bool> taken(strips.size(), false);
    Strip out = strips[0];
    taken[0] = true;
    for (std::size_t joined = 1; joined < strips.size(); ++joined) {
        // Copied by value, since the vector grows below and a reference into it could dangle.
        const std::uint16_t last = out.back(), beforeLast = out[out.size() - 2];
        // A strip appended at an even position keeps its winding, because odd triangles are drawn
        // with two corners swapped. Each branch below therefore pads to an even length when
        // winding matters.
        const bool odd = out.size() % 2 != 0;
        auto firstWith = [&](std::uint16_t v) -> int {
            for (std::size_t i = 0; i < strips.size(); ++i)
                if (!taken[i] && strips[i][0] == v)
                    return static_cast<int>(i);
            return -1;
        };
        int s = firstWith(last);
        if (s >= 0) {
            // From {0, 1, 2} to a strip starting with 2, one extra 2 moves its start from position
            // 3 to position 4.
            if (keepWinding && odd)
                out.push_back(last);
        } else if ((s = firstWith(beforeLast)) >= 0) {
            // Going back to the vertex before the last costs one index, which makes an even length
            // odd; that is why the second copy is added for even lengths here and for odd ones in
            // the other branches.
            out.push_back(beforeLast);
            if (keepWinding && !odd)
                out.push_back(beforeLast);
        } else {
            s = static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
            // With no shared vertex, the last vertex and the next strip's first are both doubled,
            // so every triangle across the gap has a repeated corner.
            out.push_back(last);
            out.push_back(strips[static_cast<std::size_t>(s)][0]);
            if (keepWinding && odd)
                out.push_back(strips[static_cast<std::size_t>(s)][0]);
        }
        taken[static_cast<std::size_t>(s)] = true;
        out.insert(out.end(), strips[static_cast<std::size_t>(s)].begin(), strips[static_cast<std::size_t>(s)].end());
    }
    return out;
}

// ---- meshes ------------------------------------------------------------------------------

// A patch of a grid with holes, each cell split along a random diagonal,
// the triangles shuffled; with some duplicates, some faces doubled back to
// back and some stray triangles over a few shared vertices.
std::vector<Triangle> randomMesh(std::mt19937& random, int width, int height)
{
    std::vector<Triangle> tris;
    // Vertices are numbered row by row with width + 1 to a row: at width 2, the vertex at (1, 1)
    // is 4.
    auto at = [&](int x, int y) { return static_cast<std::uint16_t>(y * (width + 1) + x); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (random() % 7 == 0)
                continue;
            std::uint16_t a = at(x, y), b = at(x + 1, y), c = at(x, y + 1), d = at(x + 1, y + 1);
            // Both splits wind the same way, so neighbouring cells always meet along opposite
            // edges and can be joined.
            if (random() % 2) {
                tris.push_back({a, b, c});
                tris.push_back({b, d, c});
            } else {
                tris.push_back({a, b, d});
                tris.push_back({a, d, c});
            }
        }
    // Fixed before the extras are added, so they are drawn from grid triangles only. Fewer than 20
    // triangles give no extras, and an empty mesh never reaches the modulo.
    std::size_t base = tris.size();
    for (std::size_t i = 0; i < base / 20; ++i) {
        Triangle t = tris[random() % base];
        switch (random() % 3) {
        case 0:
            tris.push_back(t);
            break;
        case 1:
            // Swapping two corners reverses the winding, giving a back face over the same
            // vertices.
            tris.push_back({t[1], t[0], t[2]});
            break;
        default: {
            std::uint16_t v[3];
            // Drawn again until the corners differ. With just six vertices to choose from, the
            // strays tend to crowd edges that already have two triangles.
            do {
                for (std::uint16_t& k : v)
                    k = static_cast<std::uint16_t>(random() % 6);
            } while (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]);
            tris.push_back({v[0], v[1], v[2]});
        }
        }
    }
    std::shuffle(tris.begin(), tris.end(), random);
    return tris;
}

// A triangle turned to start at its smallest index: winding kept.
Triangle canonical(Triangle t)
{
    // A rotation and not a sort, since sorting would lose the winding: {5, 2, 9} becomes {2, 9,
    // 5}.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// The triangles a strip draws, degenerate ones left out.
std::vector<Triangle> stripTriangles(const Strip& s)
{
    std::vector<Triangle> out;
    // Written as i + 2 < size because size - 2 would wrap round for a strip shorter than two.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        // Every second triangle of a strip is wound the other way, so its first two corners are
        // swapped back.
        Triangle t = i % 2 == 0 ? Triangle{s[i], s[i + 1], s[i + 2]} : Triangle{s[i + 1], s[i], s[i + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        out.push_back(canonical(t));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Puts a mesh in the same sorted form as stripTriangles, with duplicates kept, so the two can be
// compared. Degenerate triangles are not removed here and must be left out by the caller.
std::vector<Triangle> canonicalAll(std::vector<Triangle> tris)
{
    for (Triangle& t : tris)
        t = canonical(t);
    std::sort(tris.begin(), tris.end());
    return tris;
}

class StripBuilder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started()); }

    static Strip build(const std::vector<Triangle>& tris, bool keepWinding)
    {
        // The builder is given no buffer size, so room for the largest possible result is made
        // first and cut to the returned count afterwards.
        Strip out(stripMaxIndices(static_cast<std::uint32_t>(tris.size())));
        std::uint32_t n = stripBuildMaterial(tris.empty() ? nullptr : tris[0].data(),
                                             static_cast<std::uint32_t>(tris.size()), keepWinding, out.data());
        out.resize(n);
        return out;
    }

    TestEngine engine{0x10000, worldPluginAttach};
};

TEST_F(StripBuilder, EveryTriangleOnceWithItsWinding)
{
    // A fixed seed makes a failing round come out the same on the next run.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round) {
        std::vector<Triangle> tris = randomMesh(random, 2 + static_cast<int>(random() % 14), 1 + static_cast<int>(random() % 9));
        // On a small grid every cell can be a hole, and the check for a non-empty strip would then
        // fail.
        if (tris.empty())
            continue;
        Strip s = build(tris, true);
        ASSERT_FALSE(s.empty());
        ASSERT_LE(s.size(), stripMaxIndices(static_cast<std::uint32_t>(tris.size())));
        EXPECT_EQ(stripTriangles(s), canonicalAll(tris)) << "round " << round;
        // Without the parity flag a triangle may come out turned over, but
        // still once.
        std::vector<Triangle> loose = stripTriangles(build(tris, false));
        std::vector<Triangle> wanted = canonicalAll(tris);
        for (auto* set : {&loose, &wanted}) {
            // Sorting the corners drops the winding, so {1, 3, 2} and {1, 2, 3} count as the same
            // triangle. The lists are then sorted again, since their order may have changed.
            for (Triangle& t : *set)
                std::sort(t.begin(), t.end());
            std::sort(set->begin(), set->end());
        }
        EXPECT_EQ(loose, wanted) << "round " << round;
    }
}

TEST_F(StripBuilder, EqualsTheListReference)
{
    std::mt19937 random(99);
    for (int round = 0; round < 60; ++round) {
        // Larger grids than in the test above, and empty ones are not skipped: both sides must
        // then return an empty strip.
        std::vector<Triangle> tris = randomMesh(random, 1 + static_cast<int>(random() % 30), 1 + static_cast<int>(random() % 20));
        for (bool keepWinding : {true, false})
            EXPECT_EQ(build(tris, keepWinding), referenceStrip(tris, keepWinding))
                << "round " << round << " keep " << keepWinding;
    }
}

// Triangles that repeat a corner draw nothing, but must not upset the
// builder.
TEST_F(StripBuilder, DegenerateTrianglesAreHarmless)
{
    std::vector<Triangle> tris = {{0, 1, 2}, {1, 1, 2}, {2, 1, 3}, {4, 4, 4}, {3, 1, 1}, {1, 3, 4}};
    for (bool keepWinding : {true, false}) {
        Strip s = build(tris, keepWinding);
        EXPECT_EQ(s, referenceStrip(tris, keepWinding));
        if (keepWinding) {
            // Only the three triangles with distinct corners remain. The check is made with
            // winding kept, since without it they may come out turned over.
            EXPECT_EQ(stripTriangles(s), canonicalAll({{0, 1, 2}, {2, 1, 3}, {1, 3, 4}}));
        }
    }
}

// A band of quads in order makes one strip with no degenerate triangle.
TEST_F(StripBuilder, ABandIsOneStrip)
{
    std::vector<Triangle> band;
    for (std::uint16_t i = 0; i < 10; ++i) {
        auto a = static_cast<std::uint16_t>(2 * i);
        band.push_back({a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2)});
        band.push_back({static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 3),
                        static_cast<std::uint16_t>(a + 2)});
    }
    Strip s = build(band, true);
    // One unbroken strip needs two indices more than it has triangles: 10 quads are 20 triangles,
    // so 22.
    EXPECT_EQ(s.size(), band.size() + 2);
    EXPECT_EQ(stripTriangles(s), canonicalAll(band));
}

// The builder's header: flags 1, one strip per material in the list order
// (opaque first), a fresh serial.
TEST_F(StripBuilder, OneStripPerMaterial)
{
    Material* opaque = materialCreate();
    Material* seeThrough = materialCreate();
    seeThrough->colour.alpha = 100;
    MeshBuilder* builder = meshBuilderCreate(0);
    std::mt19937 random(5);
    std::vector<Triangle> tris = randomMesh(random, 8, 6);
    std::vector<Triangle> forOpaque, forSeeThrough;
    for (std::size_t i = 0; i < tris.size(); ++i) {
        // The first triangle goes to the translucent material, so the opaque one can come first in
        // the result only through sorting and not through the order of adding.
        bool first = i % 3 == 0;
        (first ? forSeeThrough : forOpaque).push_back(tris[i]);
        meshBuilderAddTriangle(builder, first ? seeThrough : opaque, tris[i][0], tris[i][1], tris[i][2],
                               first ? 0 : 1, 0, 0, 0);
    }
    // This call uses up one serial, so the header must carry the next one; the cast lets the
    // comparison wrap at 16 bits.
    std::uint16_t serial = binMeshNextSerial();
    MeshHeader* h = meshBuildStrips(builder, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags, meshFlagTriangleStrip);
    EXPECT_EQ(h->serial, static_cast<std::uint16_t>(serial + 1));
    // Fatal on failure, because both meshes are read below.
    ASSERT_EQ(h->meshCount, 2);
    const Mesh* meshes = meshHeaderMeshes(h);
    EXPECT_EQ(meshes[0].material, opaque);
    EXPECT_EQ(meshes[1].material, seeThrough);
    EXPECT_EQ(h->totalIndices, meshes[0].indexCount + meshes[1].indexCount);
    EXPECT_EQ(stripTriangles(Strip(meshes[0].indices, meshes[0].indices + meshes[0].indexCount)), canonicalAll(forOpaque));
    EXPECT_EQ(stripTriangles(Strip(meshes[1].indices, meshes[1].indices + meshes[1].indexCount)),
              canonicalAll(forSeeThrough));
    meshHeaderDestroy(h);
    meshBuilderDestroy(builder);
    // A null builder gives the shared empty header, compared by address and not destroyed.
    EXPECT_EQ(meshBuildStrips(nullptr, 1), &meshHeaderEmpty);
    // Released last, after the header and the builder that refer to them are gone.
    materialRelease(opaque);
    materialRelease(seeThrough);
}

}  // namespace
