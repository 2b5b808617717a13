// The strip worlds: one per track, shared by its day and night levels. The
// strip between its walls, the launch pad, water box, shutdown area and sand
// trap, the walkways and the land around, and the gantry with its display
// board past the finish line. The look of each comes from the level's
// texture dictionary, which holds the textures named here.
#include <algorithm>
#include <cmath>
#include <set>

#include "contentgen/generators.h"
#include "contentgen/mesh.h"
#include "contentgen/strip.h"

namespace contentgen {

float strip::wallXAt(float z)
{
    if (z <= flareStart)
        return wallX;
    if (z >= flareEnd)
        return shutdownX;
    return wallX + (shutdownX - wallX) * (z - flareStart) / (flareEnd - flareStart);
}

namespace {

using namespace strip;

// Sector planes along the strip: the leaves hold about ten units each.
std::vector<float> sectorPlanes(const Track& t)
{
    std::vector<float> planes = {-8.0f, 2.0f, 12.0f, 22.0f, 32.0f, 42.0f, 54.0f, 66.0f, 78.0f};
    if (!t.sandTrap)
        planes.push_back(96.0f);
    return planes;
}

// The flip-book frames of the gantry's display board.
constexpr int boardFrames = 4;

struct Materials {
    std::uint16_t asphalt, launchpad, burnout, concrete, plain, sand, ground, wall, catchwall, metal, board;
};

Materials makeMaterials(Mesh& m)
{
    Materials s{};
    s.asphalt = m.material("asphalt");
    s.launchpad = m.material("launchpad");
    s.burnout = m.material("launchpad", {150, 158, 176, 255});
    s.concrete = m.material("concrete");
    s.plain = m.material("asphalt_plain");
    s.sand = m.material("sand");
    s.ground = m.material("ground");
    s.wall = m.material("wall");
    s.catchwall = m.material("catchwall");
    s.metal = m.material("metal");
    s.board = m.material("zeptboard0", {255, 255, 255, 255}, true);
    // The other frames: materials of the world that the level's texture
    // animation finds by name and turns through.
    for (int i = 1; i < boardFrames; ++i)
        m.material("zeptboard" + std::to_string(i), {255, 255, 255, 255}, true);
    return s;
}

// A flat piece of floor at height y over [x0, x1] x [z0, z1], textured in
// world space (u = x / su + ou, v = z / sv), cut at the sector planes.
void floorPiece(Mesh& m, const std::vector<float>& planes, float x0, float x1, float z0, float z1, float y,
                std::uint16_t material, float su, float ou, float sv)
{
    std::vector<float> cuts = {z0};
    for (float p : planes)
        if (p > z0 && p < z1)
            cuts.push_back(p);
    cuts.push_back(z1);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        float a = cuts[i], b = cuts[i + 1];
        const float uv[8] = {x0 / su + ou, b / sv, x1 / su + ou, b / sv, x1 / su + ou, a / sv, x0 / su + ou, a / sv};
        m.quad({x0, y, b}, {x1, y, b}, {x1, y, a}, {x0, y, a}, uv, material);
    }
}

// The strip's own surfaces: u across the lanes (0 at the wall at -x, 1 at the
// one at +x), one texture repeat every four units along.
void stripSurface(Mesh& m, const std::vector<float>& planes, float z0, float z1, std::uint16_t material)
{
    floorPiece(m, planes, -wallX, wallX, z0, z1, 0.0f, material, 2.0f * wallX, 0.5f, 4.0f);
}

// A wall along a polyline of inner-face points on one side (side: the sign
// of its x), its texture running on along the whole length.
void sideWall(Mesh& m, const std::vector<Vec3>& line, int side, std::uint16_t material)
{
    float along = 0.0f;
    const Vec3 outward{static_cast<float>(side), 0.0f, 0.0f}, inward = outward * -1.0f;
    const Vec3 up{0.0f, wallHeight, 0.0f};
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        Vec3 a = line[i], b = line[i + 1];
        Vec3 d = b - a;
        float length = std::sqrt(d.x * d.x + d.z * d.z);
        Vec3 out = normalised({d.z, 0.0f, -d.x});
        if (out.x * outward.x < 0.0f)
            out = out * -1.0f;
        Vec3 ao = a + out * wallThickness, bo = b + out * wallThickness;
        const float u0 = along / 2.0f, u1 = (along + length) / 2.0f;
        const float face[8] = {u0, 1.0f, u1, 1.0f, u1, 0.0f, u0, 0.0f};
        m.quadFacing(a, b, b + up, a + up, face, material, inward);
        m.quadFacing(ao, bo, bo + up, ao + up, face, material, out);
        // The top shows the painted band at the top of the texture.
        const float top[8] = {u0, 0.0f, u1, 0.0f, u1, 0.15f, u0, 0.15f};
        m.quadFacing(a + up, b + up, bo + up, ao + up, top, material, {0.0f, 1.0f, 0.0f});
        along += length;
    }
}

void gantry(Mesh& m, const Materials& s)
{
    const float pillarX = walkwayX - 0.1f, h0 = 0.36f, h1 = gantryHeight;
    for (float side : {-1.0f, 1.0f})
        m.box({side * pillarX - 0.03f, 0.0f, gantryZ - 0.03f}, {side * pillarX + 0.03f, h1, gantryZ + 0.03f}, s.metal);
    m.box({-pillarX - 0.06f, h0, gantryZ - 0.03f}, {pillarX + 0.06f, h1, gantryZ + 0.03f}, s.metal, 0.0f, true);
    // The display board faces the cars coming down the strip.
    const float bx = 0.45f, z = gantryZ - 0.032f;
    const float uv[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    m.quadFacing({bx, h0 + 0.01f, z}, {-bx, h0 + 0.01f, z}, {-bx, h1 - 0.01f, z}, {bx, h1 - 0.01f, z}, uv, s.board,
                 {0.0f, 0.0f, -1.0f});
}

// The scene lights the game sets for a level (its two directional lights,
// the first falling along (1, -1, -1), and its ambient light), which shade
// the props; the world takes the same shading in its vertex colours.
WorldLighting levelLighting(int level)
{
    const float k = 0.57735026f;
    const float flip = level == 6 ? -1.0f : 1.0f;
    WorldLighting l{{{k, -k, -k * flip}, {-k, k, k * flip}}, {}, {0.25f, 0.25f, 0.25f}};
    const float day[2][3] = {{0.82f, 0.82f, 0.92f}, {0.7f, 0.56f, 0.5f}};
    const float night[2][3] = {{0.52f, 0.5f, 0.6f}, {0.2f, 0.2f, 0.23f}};
    const float level5[2][3] = {{0.95f, 0.95f, 0.95f}, {0.75f, 0.56f, 0.5f}};
    const auto& set = level == 5 ? level5 : (level & 1) ? day : night;
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            l.colour[i][c] = set[i][c];
    return l;
}

Mesh stripMesh(const Track& t)
{
    Mesh m;
    const Materials s = makeMaterials(m);
    const std::vector<float> planes = sectorPlanes(t);
    const float end = endZ(t);
    const float padEnd = std::clamp(static_cast<float>(t.padFeet) * feet, burnoutEnd + 0.5f, flareStart - 0.5f);
    const float apronZ = -8.0f;
    const float runEnd = t.sandTrap ? runoffZ : end;

    // The strip.
    stripSurface(m, planes, backZ, burnoutStart, s.concrete);
    stripSurface(m, planes, burnoutStart, burnoutEnd, s.burnout);
    stripSurface(m, planes, burnoutEnd, padEnd, s.launchpad);
    stripSurface(m, planes, padEnd, runEnd, s.asphalt);
    // The shutdown area either side of the lanes, opening out with the walls.
    const Vec3 up{0.0f, 1.0f, 0.0f};
    for (float side : {-1.0f, 1.0f}) {
        Vec3 a{side * wallX, 0.0f, flareStart}, b{side * wallX, 0.0f, flareEnd}, c{side * shutdownX, 0.0f, flareEnd};
        const float uv[6] = {a.x / 2, a.z / 2, b.x / 2, b.z / 2, c.x / 2, c.z / 2};
        m.triangleFacing(a, b, c, uv, s.plain, up);
        float x0 = side < 0 ? -shutdownX : wallX, x1 = side < 0 ? -wallX : shutdownX;
        floorPiece(m, planes, x0, x1, flareEnd, runEnd, 0.0f, s.plain, 2.0f, 0.0f, 2.0f);
    }
    if (t.sandTrap)
        floorPiece(m, planes, -shutdownX, shutdownX, runoffZ, end, -sandDepth, s.sand, 1.0f, 0.0f, 1.0f);

    // The walls.
    for (int side : {-1, 1}) {
        const float f = static_cast<float>(side);
        std::vector<Vec3> line = {{f * wallX, -sandDepth, backZ},
                                  {f * wallX, -sandDepth, flareStart},
                                  {f * shutdownX, -sandDepth, flareEnd},
                                  {f * shutdownX, -sandDepth, end + wallThickness}};
        sideWall(m, line, side, s.wall);
    }
    const float catchX = shutdownX + wallThickness;
    m.box({-catchX, -sandDepth, end}, {catchX, catchHeight, end + wallThickness}, s.wall, 2.0f);
    {
        // Chevrons on the face the cars run at.
        const float z = end - 0.001f, reps = 2.0f * catchX / 0.5f;
        const float uv[8] = {0.0f, 1.0f, reps, 1.0f, reps, 0.0f, 0.0f, 0.0f};
        m.quadFacing({catchX, -sandDepth, z}, {-catchX, -sandDepth, z}, {-catchX, catchHeight, z},
                     {catchX, catchHeight, z}, uv, s.catchwall, {0.0f, 0.0f, -1.0f});
    }

    // Walkways beside the lane walls and the apron behind the start.
    for (float side : {-1.0f, 1.0f}) {
        float x0 = side < 0 ? -walkwayX : wallX + wallThickness;
        float x1 = side < 0 ? -(wallX + wallThickness) : walkwayX;
        floorPiece(m, planes, x0, x1, backZ, flareStart, 0.0f, s.concrete, 1.0f, 0.0f, 1.0f);
    }
    floorPiece(m, planes, -walkwayX, walkwayX, apronZ, backZ, 0.0f, s.concrete, 1.0f, 0.0f, 1.0f);

    // The land: around the walkways up to the flare, then around the
    // shutdown walls, then everywhere.
    const float shutdownOuter = 2.5f;
    for (float side : {-1.0f, 1.0f}) {
        // Beside the flare, between the wall's outer face and shutdownOuter.
        Vec3 a{side * (wallX + wallThickness), 0.0f, flareStart};
        Vec3 b{side * (shutdownX + wallThickness), 0.0f, flareEnd};
        Vec3 c{side * shutdownOuter, 0.0f, flareEnd};
        Vec3 d{side * shutdownOuter, 0.0f, flareStart};
        const float uv[8] = {a.x / 3, a.z / 3, b.x / 3, b.z / 3, c.x / 3, c.z / 3, d.x / 3, d.z / 3};
        m.quadFacing(a, b, c, d, uv, s.ground, up);
        // Beside the shutdown walls.
        float x0 = side < 0 ? -shutdownOuter : shutdownX + wallThickness;
        float x1 = side < 0 ? -(shutdownX + wallThickness) : shutdownOuter;
        floorPiece(m, planes, x0, x1, flareEnd, end + wallThickness, 0.0f, s.ground, 3.0f, 0.0f, 3.0f);
    }
    floorPiece(m, planes, -shutdownOuter, shutdownOuter, end + wallThickness, end + 1.0f, 0.0f, s.ground, 3.0f, 0.0f,
               3.0f);

    // The surrounding land, in tiles that leave out what is covered above.
    std::set<float> xs = {-groundReach, -30.0f, -12.0f, -5.0f, -shutdownOuter, -walkwayX,
                          walkwayX,     shutdownOuter, 5.0f, 12.0f, 30.0f, groundReach};
    std::set<float> zs = {-groundReach, -30.0f, apronZ, flareStart, end + 1.0f, end + 30.0f, end + groundReach};
    for (float p : planes)
        zs.insert(p);
    auto covered = [&](float x0, float x1, float z0, float z1) {
        bool nearStrip = z0 >= apronZ && z1 <= flareStart && x0 >= -walkwayX && x1 <= walkwayX;
        bool nearShutdown = z0 >= flareStart && z1 <= end + 1.0f && x0 >= -shutdownOuter && x1 <= shutdownOuter;
        return nearStrip || nearShutdown;
    };
    std::vector<float> xv(xs.begin(), xs.end()), zv(zs.begin(), zs.end());
    for (std::size_t i = 0; i + 1 < xv.size(); ++i)
        for (std::size_t j = 0; j + 1 < zv.size(); ++j)
            if (!covered(xv[i], xv[i + 1], zv[j], zv[j + 1]))
                floorPiece(m, {}, xv[i], xv[i + 1], zv[j], zv[j + 1], 0.0f, s.ground, 3.0f, 0.0f, 3.0f);

    gantry(m, s);
    return m;
}

}  // namespace

strip::Point strip::worldCentre(const Track& t)
{
    Vec3 low, high;
    stripMesh(t).bounds(low, high);
    return {(low.x + high.x) / 2.0f, (low.y + high.y) / 2.0f, (low.z + high.z) / 2.0f};
}

void generateWorlds(Context& context)
{
    for (const Track& t : readTracks(context)) {
        const Mesh mesh = stripMesh(t);
        for (bool night : {false, true}) {
            const WorldLighting light = levelLighting(night ? t.nightLevel() : t.dayLevel());
            context.out.write(worldPath(t, night), worldBytes(mesh, sectorPlanes(t), &light));
        }
    }
}

}  // namespace contentgen
