// The models the level set-up loads for the race before it starts: the
// parachute a car lets out past the finish line, and seven pieces of debris
// that a crash throws about. Plain shapes in plain colours, lit by the
// scene's lights.
#include <cmath>
#include <string>
#include <vector>

#include "contentgen/generators.h"
#include "contentgen/mesh.h"
#include "contentgen/tracks.h"

namespace contentgen {

namespace {

constexpr int debrisCount = 7;

// An open canopy in two bands of colour, its mouth towards -z (the car), on
// a short pack.
Mesh parachute()
{
    Mesh m;
    const std::uint16_t red = m.material("", {200, 30, 30, 255}), white = m.material("", {235, 235, 230, 255});
    const std::uint16_t pack = m.material("", {40, 40, 44, 255});
    Mesh canopy;
    canopy.cylinder({0.0f, 0.0f, 0.0f}, 0.12f, 0.09f, 0.03f, 16, red);
    canopy.cylinder({0.0f, 0.03f, 0.0f}, 0.09f, 0.01f, 0.05f, 16, white);
    // Turned so the canopy's axis runs along the strip.
    for (const MeshVertex& v : canopy.vertices())
        m.addVertex({{v.position.x, v.position.z, v.position.y}, {v.normal.x, v.normal.z, v.normal.y}, v.u, v.v});
    for (const MeshTriangle& t : canopy.triangles())
        m.addTriangle(t.vertex[0], t.vertex[2], t.vertex[1], t.material);
    m.box({-0.015f, -0.015f, -0.04f}, {0.015f, 0.015f, 0.0f}, pack);
    return m;
}

// Piece i: a panel, a bracket or a shard, each its own size and colour.
Mesh debris(int i)
{
    Mesh m;
    static const Rgba colours[debrisCount] = {{180, 30, 30, 255},  {40, 40, 44, 255},    {200, 200, 200, 255},
                                              {30, 60, 160, 255},  {120, 120, 125, 255}, {220, 180, 20, 255},
                                              {70, 70, 70, 255}};
    const std::uint16_t paint = m.material("", colours[i]);
    const float s = 0.012f + 0.004f * static_cast<float>(i % 4);
    switch (i % 3) {
    case 0:  // a flat panel
        m.box({-s, -0.002f, -s * 0.7f}, {s, 0.002f, s * 0.7f}, paint, 0.0f, true);
        break;
    case 1:  // a bent bracket
        m.box({-s, -0.003f, -0.003f}, {s, 0.003f, 0.003f}, paint, 0.0f, true);
        m.box({s - 0.006f, 0.003f, -0.003f}, {s, s, 0.003f}, paint, 0.0f, true);
        break;
    default: {  // a shard: a wedge
        const Vec3 a{-s, 0.0f, -s * 0.5f}, b{s, 0.0f, -s * 0.3f}, c{0.0f, 0.0f, s}, top{0.0f, s * 0.4f, 0.0f};
        const float uv[6] = {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f};
        const Vec3 centre{0.0f, s * 0.1f, 0.0f};
        m.triangleFacing(a, c, b, uv, paint, {0.0f, -1.0f, 0.0f});
        for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
            const Vec3 mid = (p + q) * 0.5f;
            m.triangleFacing(p, q, top, uv, paint, mid - centre);
        }
        break;
    }
    }
    return m;
}

}  // namespace

std::vector<std::string> racePieceNames()
{
    std::vector<std::string> names = {"parachute"};
    for (int i = 1; i <= debrisCount; ++i)
        names.push_back("debris" + std::to_string(i));
    return names;
}

std::string racePieceModelPath(const std::string& name)
{
    return "art/cars/" + name + ".dff";
}

void generateRacePieces(Context& context)
{
    context.out.write(racePieceModelPath("parachute"), clumpBytes(parachute()));
    for (int i = 0; i < debrisCount; ++i)
        context.out.write(racePieceModelPath("debris" + std::to_string(i + 1)), clumpBytes(debris(i)));
}

}  // namespace contentgen
