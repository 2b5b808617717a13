// The track shadows: a flat model per level that the level set-up lays over
// the ground at the world's centre. By day the sun (from the level's first
// light, falling along (1, -1, -1)) casts the walls, grandstands, tower,
// gantry and light poles; by night only the ground under and beside them is
// darker.
#include "contentgen/generators.h"
#include "contentgen/layouts.h"
#include "contentgen/mesh.h"

namespace contentgen {

namespace {

using namespace strip;

constexpr float lift = 0.002f;  // above the ground, under the cars

class ShadowMesh {
public:
    // Untextured: the level set-up gives it the game's shadow texture.
    ShadowMesh(Point centre) : centre_(centre), material_(mesh_.material("", {40, 40, 44, 255})) {}

    // A convex polygon on the ground, corners in order.
    void polygon(const std::vector<std::pair<float, float>>& corners)
    {
        const float uv[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        for (std::size_t i = 1; i + 1 < corners.size(); ++i)
            mesh_.triangleFacing(at(corners[0]), at(corners[i]), at(corners[i + 1]), uv, material_, {0.0f, 1.0f, 0.0f});
    }
    void rectangle(float x0, float x1, float z0, float z1) { polygon({{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}); }
    // What a box standing on the ground casts: its footprint swept along the
    // sun by its height (towards +x and -z).
    void cast(float x0, float x1, float z0, float z1, float h)
    {
        polygon({{x0, z1}, {x0, z0}, {x0 + h, z0 - h}, {x1 + h, z0 - h}, {x1 + h, z1 - h}, {x1, z1}});
    }
    const Mesh& mesh() const { return mesh_; }

private:
    Vec3 at(std::pair<float, float> p) const { return {p.first - centre_.x, lift - centre_.y, p.second - centre_.z}; }

    Point centre_;
    Mesh mesh_;
    std::uint16_t material_;
};

Mesh trackShadows(const Track& t, const TrackLayout& layout, bool night)
{
    ShadowMesh s(worldCentre(t));
    const float wallEnd = flareStart;
    if (night) {
        for (float side : {-1.0f, 1.0f}) {
            float inner = side * wallX, outer = side * (wallX + wallThickness);
            s.rectangle(std::min(inner, inner - side * 0.03f), std::max(inner, inner - side * 0.03f), backZ, wallEnd);
            s.rectangle(std::min(outer, outer + side * 0.03f), std::max(outer, outer + side * 0.03f), backZ, wallEnd);
        }
        for (const Solid& b : layout.solids)
            s.rectangle(b.x0 - 0.05f, b.x1 + 0.05f, b.z0 - 0.05f, b.z1 + 0.05f);
        return s.mesh();
    }
    // The lane walls up to the flare.
    for (float side : {-1.0f, 1.0f}) {
        float x0 = side < 0 ? -(wallX + wallThickness) : wallX, x1 = x0 + wallThickness;
        s.cast(x0, x1, backZ, wallEnd, wallHeight);
    }
    for (const Solid& b : layout.solids)
        s.cast(b.x0, b.x1, b.z0, b.z1, b.height);
    // The gantry's beam, lifted off the ground, and its pillars.
    const float h = gantryHeight - 0.06f, reach = walkwayX;
    s.rectangle(-reach + h, reach + h, gantryZ - 0.03f - h, gantryZ + 0.03f - h);
    for (const Placement& p : layout.objects)
        if (p.definition == "lightpole")
            s.polygon({{p.position.x - 0.01f, p.position.z},
                       {p.position.x + 0.01f, p.position.z - 0.01f},
                       {p.position.x + 1.0f, p.position.z - 1.0f},
                       {p.position.x + 0.99f, p.position.z - 0.99f}});
    return s.mesh();
}

}  // namespace

void generateShadows(Context& context)
{
    const std::vector<PropDefinition> props = readProps(context);
    for (const Track& t : readTracks(context))
        for (bool night : {false, true})
            context.out.write(shadowModelPath(t, night),
                              clumpBytes(trackShadows(t, trackLayout(t, props, night, false), night), false));
}

}  // namespace contentgen
