// The prop models of content/props.txt and the textures they share on every
// track (distance boards, cones, trees, shadows). Textures that change from
// track to track are in the level dictionaries.
#include "contentgen/props.h"

#include <charconv>
#include <cmath>
#include <set>

#include "contentgen/generators.h"
#include "contentgen/mesh.h"
#include "contentgen/pictures.h"

namespace contentgen {

namespace {

// Settings are given in metres and converted by Settings::length, while the plain numbers in the
// builders are already world units: 0.012 is 12 centimetres.
constexpr float metre = 0.1f;  // world units

// Gives the builders checked access to a prop's settings. It holds a reference, so the
// PropDefinition must outlive it, and a missing or malformed value raises a ContentError that
// names the prop.
struct Settings {
    const PropDefinition& prop;

    const std::string& text(const std::string& name) const
    {
        auto it = prop.settings.find(name);
        if (it == prop.settings.end())
            throw ContentError("prop \"" + prop.name + "\" needs " + name + "=");
        return it->second;
    }
    // A length in metres as world units, above 0 and at most limit metres.
    float length(const std::string& name, float limit = 100.0f) const
    {
        const std::string& t = text(name);
        float v = 0.0f;
        auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The end pointer must reach the end of the text, so "12m" is refused instead of being
        // read as 12. Writing the range test as a negation also refuses NaN, for which both
        // comparisons are false.
        if (error != std::errc() || end != t.data() + t.size() || !(v > 0.0f && v <= limit))
            throw ContentError("prop \"" + prop.name + "\": " + name + "=" + t + " is not a length of 0 to " +
                               std::to_string(static_cast<int>(limit)) + " m");
        return v * metre;
    }
};

const Vec3 facingStrip{-1.0f, 0.0f, 0.0f};
// A picture on a face towards -x, corners given from +z: seen from the strip
// (looking along +x) +z is on the right, so u runs from -z to +z.
const float facingStripUv[8] = {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// Props face -x: towards the strip from its +x side; the layout turns those
// on the -x side round.
Mesh grandstand(const Settings& s)
{
    Mesh m;
    const float length = s.length("length"), depth = s.length("depth"), height = s.length("height");
    const float half = length / 2.0f, parapet = 0.012f;
    const std::uint16_t crowd = m.material("crowd_01"), frame = m.material("stands_01"), metal = m.material("metal");
    // The seating, rising away from the strip, with the crowd on it: the
    // crowd picture holds 32 seats of half a metre across.
    const float repeats = length / (32.0f * 0.05f);
    const float seat[8] = {repeats, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, repeats, 0.0f};
    m.quadFacing({0.0f, parapet, half}, {0.0f, parapet, -half}, {depth, height, -half}, {depth, height, half}, seat,
                 crowd, {-1.0f, 1.0f, 0.0f});
    // The ends, the back and the parapet in front.
    for (float z : {-half, half}) {
        // The lower front corner is only parapet high, so its v stops just above the bottom of the
        // picture. This keeps the texture in proportion on the sloping end instead of squeezing it
        // into the corner.
        const float uv[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f - parapet / height};
        m.quadFacing({0.0f, 0.0f, z}, {depth, 0.0f, z}, {depth, height, z}, {0.0f, parapet, z}, uv, frame,
                     {0.0f, 0.0f, z});
    }
    // The picture repeats every 0.2 units, or 2 metres, along the back.
    const float back[8] = {0.0f, 1.0f, length / 0.2f, 1.0f, length / 0.2f, 0.0f, 0.0f, 0.0f};
    m.quadFacing({depth, 0.0f, -half}, {depth, 0.0f, half}, {depth, height, half}, {depth, height, -half}, back, frame,
                 {1.0f, 0.0f, 0.0f});
    m.box({-0.01f, 0.0f, -half}, {0.0f, parapet, half}, metal);
    if (s.prop.settings.count("roof")) {
        const std::uint16_t roof = m.material("roof_01");
        // The roof setting is the rise above the top of the stand, not a height from the ground:
        // height 12 and roof 3 put the top of the roof at 1.5 units. The front posts end at the
        // underside of the slab, 0.02 lower.
        const float top = height + s.length("roof");
        for (float z : {-half + 0.02f, 0.0f, half - 0.02f}) {
            m.box({depth - 0.02f, 0.0f, z - 0.01f}, {depth, top, z + 0.01f}, metal);
            m.box({0.02f, 0.0f, z - 0.006f}, {0.032f, top - 0.02f, z + 0.006f}, metal);
        }
        m.box({-0.05f, top - 0.02f, -half - 0.03f}, {depth + 0.03f, top, half + 0.03f}, roof, 0.2f, true);
    }
    return m;
}

Mesh tower(const Settings& s)
{
    Mesh m;
    // The width is halved because the model is centred on z = 0, while the depth runs back from
    // the front face at x = 0. The other builders with a width do the same.
    const float w = s.length("width") / 2.0f, d = s.length("depth"), h = s.length("height");
    const std::uint16_t facade = m.material("tower_01"), metal = m.material("metal");
    // Three storeys: the facade texture once a storey on every side.
    const float storey = h / 3.0f;
    for (int i = 0; i < 3; ++i) {
        float y0 = storey * static_cast<float>(i), y1 = y0 + storey;
        m.box({0.0f, y0, -w}, {d, y1, w}, facade);
    }
    // The roof slab and the mast stand on top of h, so the model is taller than the height setting
    // by 0.25 units.
    m.box({-0.02f, h, -w - 0.02f}, {d + 0.02f, h + 0.015f, w + 0.02f}, metal, 0.0f, true);
    m.box({d * 0.5f - 0.005f, h, -0.005f}, {d * 0.5f + 0.005f, h + 0.25f, 0.005f}, metal);
    return m;
}

Mesh lightpole(const Settings& s)
{
    Mesh m;
    const float h = s.length("height", 40.0f);
    const std::uint16_t metal = m.material("metal"), lamp = m.material("lamp_01", {255, 255, 255, 255}, true);
    m.cylinder({0.0f, 0.0f, 0.0f}, 0.014f, 0.009f, h, 8, metal);
    // The lamp head reaches out over the strip side.
    m.box({-0.09f, h - 0.01f, -0.004f}, {0.0f, h, 0.004f}, metal);
    const float x0 = -0.12f, x1 = -0.08f, y0 = h - 0.06f, y1 = h + 0.02f, z = 0.09f;
    // The housing starts 0.005 behind the lamp picture, so the two surfaces do not share a plane
    // and flicker against each other.
    m.box({x0 + 0.005f, y0, -z}, {x1, y1, z}, metal, 0.0f, true);
    m.quadFacing({x0, y0, z}, {x0, y0, -z}, {x0, y1, -z}, {x0, y1, z}, facingStripUv, lamp, facingStrip);
    return m;
}

Mesh billboard(const Settings& s)
{
    Mesh m;
    // The height setting covers the panel alone; the legs lift it by 1.5 metres, so a height of 4
    // gives a top edge at 5.5 metres.
    const float w = s.length("width") / 2.0f, h = s.length("height"), base = 0.15f;
    const std::uint16_t face = m.material(s.text("texture"), {255, 255, 255, 255}, true), metal = m.material("metal");
    for (float z : {-w * 0.7f, w * 0.7f})
        m.box({0.01f, 0.0f, z - 0.006f}, {0.022f, base, z + 0.006f}, metal);
    m.box({0.005f, base, -w}, {0.02f, base + h, w}, metal, 0.0f, true);
    m.quadFacing({0.004f, base, w}, {0.004f, base, -w}, {0.004f, base + h, -w}, {0.004f, base + h, w}, facingStripUv,
                 face, facingStrip);
    return m;
}

// A flat sign to hang on the face of a wall: it stands just in front of x = 0.
Mesh banner(const Settings& s)
{
    Mesh m;
    const float w = s.length("width") / 2.0f, h = s.length("height"), y0 = 0.01f;
    const std::uint16_t face = m.material(s.text("texture"), {255, 255, 255, 255}, true);
    // A single face without posts or a back, since the wall is behind it. The small offset keeps
    // it from flickering against a wall at x = 0.
    m.quadFacing({-0.002f, y0, w}, {-0.002f, y0, -w}, {-0.002f, y0 + h, -w}, {-0.002f, y0 + h, w}, facingStripUv,
                 face, facingStrip);
    return m;
}

Mesh marker(const Settings& s)
{
    Mesh m;
    const std::uint16_t face = m.material(s.text("texture"), {255, 255, 255, 255}, true), metal = m.material("metal");
    // The board has a fixed size of 2 by 1 metres, the same 2:1 shape as the 64 x 32 picture that
    // propPictures paints for it.
    const float y0 = 0.14f, y1 = 0.24f, w = 0.1f;
    m.box({0.004f, 0.0f, -0.006f}, {0.016f, y0, 0.006f}, metal);
    m.box({0.004f, y0, -w}, {0.016f, y1, w}, metal, 0.0f, true);
    m.quadFacing({0.002f, y0, w}, {0.002f, y0, -w}, {0.002f, y1, -w}, {0.002f, y1, w}, facingStripUv, face,
                 facingStrip);
    return m;
}

Mesh cone(const Settings& s)
{
    Mesh m;
    // All other measures are fractions of the height, so one setting scales the cone and its
    // square foot together.
    const float h = s.length("height", 2.0f);
    m.cylinder({0.0f, 0.0f, 0.0f}, h * 0.33f, h * 0.05f, h, 10, m.material("cone"));
    m.box({-h * 0.4f, 0.0f, -h * 0.4f}, {h * 0.4f, h * 0.06f, h * 0.4f}, m.material("cone"));
    return m;
}

// Two crossed pictures, seen from every side.
Mesh tree(const Settings& s)
{
    Mesh m;
    // w is half the width, so the picture is half as wide as it is tall, which matches the 64 x
    // 128 tree art.
    const float h = s.length("height"), w = h * 0.25f;
    const std::uint16_t leaves = m.material(s.text("texture"), {255, 255, 255, 255}, true);
    const float uv[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        // The first pass lays the picture along x and the second along z.
        const float c = i == 0 ? 1.0f : 0.0f, sn = i == 0 ? 0.0f : 1.0f;
        Vec3 a{-w * c, 0.0f, -w * sn}, b{w * c, 0.0f, w * sn};
        Vec3 n = normalised(cross(b - a, {0.0f, 1.0f, 0.0f}));
        m.quadFacing(a, b, b + Vec3{0.0f, h, 0.0f}, a + Vec3{0.0f, h, 0.0f}, uv, leaves, n);
        // The same plane again with its corners in reverse order and the normal turned round, so
        // that the picture also shows from behind.
        m.quadFacing(b, a, a + Vec3{0.0f, h, 0.0f}, b + Vec3{0.0f, h, 0.0f}, uv, leaves, n * -1.0f);
    }
    return m;
}

Mesh shadow(const Settings& s)
{
    Mesh m;
    const float r = s.length("size", 20.0f) / 2.0f;
    const float uv[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    // Lies 0.001 above the ground to keep it from flickering against the surface below. The size
    // setting is the full width, so r is half of it.
    m.quadFacing({-r, 0.001f, r}, {r, 0.001f, r}, {r, 0.001f, -r}, {-r, 0.001f, -r}, uv,
                 m.material("shadow_blob", {255, 255, 255, 255}, true), {0.0f, 1.0f, 0.0f});
    return m;
}

using Builder = Mesh (*)(const Settings&);

// The names that the builder setting of a prop may take. readProps checks against this list and
// generateProps looks the function up in it, so a new builder has to be entered here; if it needs
// a shared texture, propPictures needs a case as well.
const std::map<std::string, Builder>& builders()
{
    static const std::map<std::string, Builder> list = {
        {"grandstand", grandstand}, {"tower", tower}, {"lightpole", lightpole}, {"billboard", billboard},
        {"banner", banner},         {"marker", marker}, {"cone", cone},         {"tree", tree},
        {"shadow", shadow},
    };
    return list;
}

}  // namespace

// Empty for a prop without a model, so callers must check for that before using it as a path.
std::string PropDefinition::modelPath() const
{
    return builder == "-" ? std::string() : std::string(propFolder) + name + ".dff";
}

std::vector<PropDefinition> readProps(const Context& context)
{
    std::vector<PropDefinition> props;
    std::set<std::string> names;
    for (const TableRow& row : readTable(context.content / "props.txt")) {
        PropDefinition p{row.text(0), row.text(1), row.text(2), row.settings(3), {}};
        // The name becomes part of the model's file name, so separators, dots and spaces are kept
        // out.
        for (char c : p.name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                row.fail("a prop's name is letters, digits and _: \"" + p.name + "\"");
        if (!names.insert(p.name).second)
            row.fail("prop \"" + p.name + "\" is listed twice");
        if (p.kind != "basic" && p.kind != "code")
            row.fail("a prop's kind is basic or code, not \"" + p.kind + "\"");
        // Both sides must agree: a code prop has "-" as its builder and a basic prop has anything
        // else. The comparison is true for either mismatch, and the message then tells which one
        // it was.
        if ((p.kind == "code") != (p.builder == "-"))
            row.fail(p.kind == "code" ? "a code prop has no model: its builder is -" : "a basic prop needs a builder");
        // Checked here so that the at() lookup in generateProps finds an entry for each builder it
        // is given.
        if (p.builder != "-" && !builders().count(p.builder))
            row.fail("\"" + p.builder + "\" is not a prop builder");
        // The setup value moves to its own field and leaves the map, so settings keeps only the
        // remaining entries.
        if (auto it = p.settings.find("setup"); it != p.settings.end()) {
            p.setup = it->second;
            p.settings.erase(it);
        }
        props.push_back(std::move(p));
    }
    return props;
}

std::vector<PropPicture> propPictures(const std::vector<PropDefinition>& props)
{
    std::vector<PropPicture> out;
    std::set<std::string> painted;
    // The first picture under a name wins and later ones are dropped, so props can share a
    // texture. Two markers with the same texture but different text would both show the text of
    // the first.
    auto add = [&](const std::string& name, Picture picture, Trees trees = Trees::None) {
        if (painted.insert(name).second)
            out.push_back({name, std::move(picture), trees});
    };
    static const std::map<std::string, Trees> treeKinds = {
        {"tree_pine", Trees::Pine}, {"tree_broadleaf", Trees::Broadleaf}, {"tree_palm", Trees::Palm},
        {"cactus", Trees::Cactus}};
    // Only textures painted here are collected. A billboard or banner names its texture too, but
    // has no case, so nothing is added for it.
    for (const PropDefinition& p : props) {
        const Settings s{p};
        if (p.builder == "marker") {
            add(s.text("texture"), paintDistanceBoard(s.text("text"), 64, 32));
        } else if (p.builder == "cone") {
            add("cone", paintCone(32));
        } else if (p.builder == "shadow") {
            add("shadow_blob", paintShadowBlob(32));
        } else if (p.builder == "tree") {
            auto it = treeKinds.find(s.text("texture"));
            // A tree texture must be one of the four names above; an unknown one stops the run
            // instead of leaving a model without its picture.
            if (it == treeKinds.end())
                throw ContentError("prop \"" + p.name + "\": no tree is painted for texture " + s.text("texture"));
            add(it->first, paintTree(it->second, 64, 128), it->second);
        }
    }
    return out;
}

// Reads the whole table before building anything, so the checks in readProps come ahead of the
// first model. A missing or bad setting shows up later, when the mesh or picture of that prop is
// made.
void generateProps(Context& context)
{
    const std::vector<PropDefinition> props = readProps(context);
    for (const PropDefinition& p : props) {
        if (p.builder == "-")
            continue;
        Mesh mesh = builders().at(p.builder)(Settings{p});
        context.out.write(p.modelPath(), clumpBytes(mesh));
    }
    for (const PropPicture& p : propPictures(props))
        context.out.writePng(std::string(propFolder) + "textures/" + p.name + ".png",
                             static_cast<unsigned>(p.picture.width), static_cast<unsigned>(p.picture.height),
                             p.picture.bytes());
}

}  // namespace contentgen
