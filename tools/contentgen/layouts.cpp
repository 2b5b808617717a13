#include "contentgen/layouts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "contentgen/picture.h"

namespace contentgen {

namespace {

using namespace strip;

// A prop's size setting in world units (metres in the table).
float propSize(const std::vector<PropDefinition>& props, const std::string& name, const std::string& key)
{
    for (const PropDefinition& p : props) {
        if (p.name != name)
            continue;
        auto it = p.settings.find(key);
        float v = 0.0f;
        if (it == p.settings.end() ||
            std::from_chars(it->second.data(), it->second.data() + it->second.size(), v).ec != std::errc())
            throw ContentError("prop \"" + name + "\" needs a number " + key + "=");
        return v * 0.1f;
    }
    throw ContentError("the layouts need the prop \"" + name + "\" in props.txt");
}

// The heading that turns a prop on a side (-1 left, 1 right) to the strip.
float facing(int side)
{
    return side > 0 ? 0.0f : 180.0f;
}

Placement place(const std::string& definition, float x, float y, float z, float heading = 0.0f)
{
    return Placement{definition, {x, y, z}, heading, 1.0f, {}};
}

const char* treeDefinition(Trees t)
{
    switch (t) {
    case Trees::Pine: return "tree_pine";
    case Trees::Broadleaf: return "tree_broadleaf";
    case Trees::Palm: return "tree_palm";
    case Trees::Cactus: return "cactus";
    case Trees::None: break;
    }
    return nullptr;
}

}  // namespace

std::string cameraDefinition(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "camera%02d", index + 1);
    return name;
}

TrackLayout trackLayout(const Track& t, const std::vector<PropDefinition>& props, bool night, bool alternative)
{
    TrackLayout out;
    const std::uint32_t seed = t.seed() + (alternative ? 0x51EDu : 0u);

    // The timing tower beside the water box.
    const float towerX = walkwayX + 0.1f, towerZ = -4.6f;
    const float towerDepth = propSize(props, "tower", "depth"), towerWidth = propSize(props, "tower", "width");
    {
        const int side = t.towerSide;
        out.objects.push_back(place("tower", side * towerX, 0.0f, towerZ, facing(side)));
        float x0 = side * towerX, x1 = side * (towerX + towerDepth);
        out.solids.push_back({std::min(x0, x1), std::max(x0, x1), towerZ - towerWidth / 2, towerZ + towerWidth / 2,
                              propSize(props, "tower", "height")});
    }

    // Grandstands from the start line on, both sides.
    const std::string stand = t.roof ? "grandstand_roofed" : "grandstand";
    const float standLength = propSize(props, stand, "length"), standDepth = propSize(props, stand, "depth");
    const float standHeight = propSize(props, stand, "height") + (t.roof ? propSize(props, stand, "roof") : 0.0f);
    for (int side : {-1, 1}) {
        const int count = t.stands[side > 0 ? 0 : 1];
        const float x = side * (walkwayX + 0.02f);
        for (int i = 0; i < count; ++i) {
            float z = -3.0f + standLength / 2.0f + static_cast<float>(i) * (standLength + 0.2f);
            out.objects.push_back(place(stand, x, 0.0f, z, facing(side)));
            float xb = side * (walkwayX + 0.02f + standDepth);
            out.solids.push_back({std::min(x, xb), std::max(x, xb), z - standLength / 2, z + standLength / 2,
                                  standHeight});
        }
    }

    // Light poles along both walls; at night each lamp gets its halo.
    const float poleHeight = propSize(props, "lightpole", "height");
    for (int side : {-1, 1}) {
        const float x = side * (wallX + wallThickness + 0.03f);
        for (int i = 0; i < t.poles; ++i) {
            float z = -4.0f + 50.0f * static_cast<float>(i) / static_cast<float>(t.poles - 1);
            out.objects.push_back(place("lightpole", x, 0.0f, z, facing(side)));
            if (night)
                out.objects.push_back(place("lamp_halo", x - side * 0.12f, poleHeight - 0.02f, z));
        }
    }

    // The distance boards at the timing points.
    const std::pair<const char*, float> boards[] = {{"marker_60", 60 * feet},
                                                    {"marker_330", 330 * feet},
                                                    {"marker_660", 660 * feet},
                                                    {"marker_1000", 1000 * feet},
                                                    {"marker_1320", finishZ}};
    for (int side : {-1, 1})
        for (const auto& [name, z] : boards)
            out.objects.push_back(place(name, side * (wallX + wallThickness + 0.12f), 0.0f, z + 0.15f, facing(side)));

    // Sponsors: billboards beyond the walkways past the grandstands, banners
    // on the walls' faces.
    const int shift = alternative ? 2 : 0;
    for (int side : {-1, 1}) {
        int n = 0;
        for (float z = 9.0f; z <= 40.0f; z += 6.0f, ++n) {
            int sponsor = (n + (side > 0 ? 1 : 0) + shift) % 4 + 1;
            out.objects.push_back(place("sign_" + std::to_string(sponsor), side * (walkwayX + 0.15f), 0.0f, z, facing(side)));
        }
        n = 0;
        for (float z = 6.0f; z <= 38.0f; z += 4.0f, ++n) {
            int sponsor = (3 * n + (side > 0 ? 2 : 0) + shift) % 4 + 1;
            out.objects.push_back(place("banner_" + std::to_string(sponsor), side * wallX, 0.0f, z, facing(side)));
        }
    }

    // Trees in the land either side.
    if (const char* tree = treeDefinition(t.trees)) {
        for (int side : {-1, 1})
            for (int i = 0; i < 24; ++i) {
                float x = side * (4.0f + 8.0f * static_cast<float>(hash01(seed, i, side)));
                float z = -12.0f + 110.0f * static_cast<float>(hash01(seed + 1, i, side));
                Placement p = place(tree, x, 0.0f, z, 360.0f * static_cast<float>(hash01(seed + 2, i, side)));
                p.scale = 0.8f + 0.4f * static_cast<float>(hash01(seed + 3, i, side));
                out.objects.push_back(p);
            }
    }

    // Cones by the shutdown walls, which a car that runs wide knocks over.
    if (!alternative)
        for (int side : {-1, 1})
            for (int i = 0; i < 6; ++i)
                out.objects.push_back(place("cone", side * (shutdownX - 0.12f), 0.0f, 56.0f + 4.0f * i));

    // The display board's light chase: its frames turn every 9 frames.
    {
        Placement p = place("board_lights", 0.0f, gantryHeight, gantryZ);
        p.userProps = {"bspTextureSwap: \"zeptboard\" 1 0.15"};
        out.objects.push_back(p);
    }

    // Camera points, low and high, either side, down the strip; the race
    // cameras pick them by the third of the strip the cars are in.
    for (int i = 0; i < cameraPointCount; ++i) {
        int side = i % 2 ? 1 : -1;
        float x = side * (1.3f + 0.4f * static_cast<float>(i % 3));
        float y = 0.15f + 0.25f * static_cast<float>(i % 4);
        out.objects.push_back(place(cameraDefinition(i), x, y, -4.0f + 3.0f * static_cast<float>(i)));
    }

    // The cars' paths down the lanes.
    const float stops[] = {0.0f, 60 * feet, 330 * feet, 660 * feet, 1000 * feet, finishZ, 70.0f};
    for (const char* lane : {"left", "right"}) {
        float x = lane[0] == 'l' ? -laneX : laneX;
        for (std::size_t i = 0; i < std::size(stops); ++i) {
            std::string name = std::string(lane) + "_" + std::to_string(i);
            out.nodes.push_back({name, {x, 0.0f, stops[i]}});
            if (i > 0)
                out.connectors.push_back({std::string(lane) + "_" + std::to_string(i - 1), name});
        }
    }
    return out;
}

}  // namespace contentgen
