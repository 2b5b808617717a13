/*
 * Builds the car parts, race objects and menu models as meshes from code and paints the textures
 * they wear. The list made by models is the centre: generateCars builds each entry and writes one
 * .dff for it, while carDefinitions turns the same list into pairs of name and path without
 * building anything. An entry's twins are further names that share its file. Meshes and pictures
 * are tied together by material name alone, so a name used in a builder must match the one its
 * texture is written under. Parts of a car are separate models in one common space, so positions
 * in one builder often repeat numbers from another.
 */
#include "contentgen/cars.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>

#include "assetwriter/chunk_writer.h"
#include "assetwriter/native_texture.h"
#include "car/parts/roster_names.h"
#include "contentgen/generators.h"
#include "contentgen/mesh.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace aw = assetwriter;

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Folder names end in a slash, since model names are appended to them directly.
constexpr const char* trackObjectFolder = "art/levels/track objects/";
constexpr const char* menuModelFolder = "art/menus/models/";

// Each class's geometry in track units (10 m), from the body's origin: the
// rear axle's height above the ground, half-way along the wheelbase's centre
// of mass. The wheels stand where the game's chassis table puts them, with
// its radii, so the car drives on the wheels it shows.
struct ClassGeometry {
    // Positive z points to the nose. For topFuel the axles are 0.55 + 0.212 = 0.762 units apart,
    // which is 7.62 m.
    float frontAxleZ, rearAxleZ;
    // From the car's centre line to the middle of the wheel, whereas the widths below are those of
    // the whole tyre.
    float frontHalfTrack, rearHalfTrack;
    float frontRadius, rearRadius;
    float frontWidth, rearWidth;
};
constexpr ClassGeometry topFuel{0.55f, -0.212f, 0.045f, 0.062f, 0.0286f, 0.035135f, 0.008f, 0.042f};
constexpr ClassGeometry funnyCar{0.2f, -0.118f, 0.075f, 0.075f, 0.0305f, 0.035135f, 0.012f, 0.042f};
constexpr ClassGeometry proStock{0.15f, -0.117f, 0.075f, 0.07f, 0.031f, 0.0378f, 0.02f, 0.033f};

// Corners go bottom left, bottom right, top right, top left, with v = 1 at the bottom. Quads that
// use it must list their corners in that order or the texture turns.
const float faceUv[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};

// The materials of the car parts, each added to the mesh when first used;
// the names carry what the game looks for ("carSkin" takes the driver's
// skin, "TF25ft", "FC_", "PS_", "glass", "rim" and "chrome" take the shine).
struct Materials {
    // A reference, so the Mesh must outlive this object; the builders keep both as locals of one
    // function.
    Mesh& m;
    const char* paintName;
    std::uint16_t paint() { return m.material(paintName); }
    std::uint16_t frame() { return m.material("metal_dark"); }
    std::uint16_t chrome() { return m.material("chrome"); }
    std::uint16_t rim() { return m.material("rim"); }
    std::uint16_t tyre() { return m.material("tyre"); }
    // The same name as the opaque parts use for their textures, but with a tint whose alpha of 120
    // makes the pane see-through.
    std::uint16_t glass() { return m.material("glass", {200, 220, 255, 120}); }
    std::uint16_t suit() { return m.material("driver_suit"); }
    std::uint16_t helmet() { return m.material("helmet"); }
    std::uint16_t engine() { return m.material("engine_block"); }
    std::uint16_t plain() { return m.material("metal_dark", {150, 150, 150, 255}); }
};

Materials materials(Mesh& m, const char* paint)
{
    return {m, paint};
}

// A solid of eight corners: bottom four then top four, each going round
// (-x -z), (+x -z), (+x +z), (-x +z); every face turned outward.
void hexa(Mesh& m, const Vec3 c[8], std::uint16_t material)
{
    // The average of the corners lies inside the solid, so the direction from it to a face's
    // middle points outward. That direction settles which way a face is turned, and the table
    // below need not keep a consistent winding. It holds for convex shapes.
    Vec3 centre{};
    for (int i = 0; i < 8; ++i)
        centre = centre + c[i] * 0.125f;
    // Bottom, top, front (+z), back, +x side, -x side.
    static const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {3, 2, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {0, 3, 7, 4}};
    for (const auto& f : faces) {
        const Vec3 mid = (c[f[0]] + c[f[1]] + c[f[2]] + c[f[3]]) * 0.25f;
        m.quadFacing(c[f[0]], c[f[1]], c[f[2]], c[f[3]], faceUv, material, mid - centre);
    }
}

// A box whose top is narrowed by `inset` on each side and its front end
// lowered by `drop`: noses, cabins and scoops.
void taper(Mesh& m, Vec3 low, Vec3 high, float inset, float drop, std::uint16_t material)
{
    // The inset acts on x alone, and the drop lowers just the top edge at +z. A box from y =
    // -0.016 to 0.004 with a drop of 0.012 is 0.008 high at its front. Keep the drop below the
    // height and twice the inset below the width, or the faces cross.
    const Vec3 c[8] = {
        {low.x, low.y, low.z},          {high.x, low.y, low.z},
        {high.x, low.y, high.z},        {low.x, low.y, high.z},
        {low.x + inset, high.y, low.z}, {high.x - inset, high.y, low.z},
        {high.x - inset, high.y - drop, high.z}, {low.x + inset, high.y - drop, high.z},
    };
    hexa(m, c, material);
}

// A wheel turning about x: the tread and a rim disc on each side. Sixteen
// steps from the top round, so its box is exactly twice the radius high.
void wheel(Mesh& m, Vec3 centre, float radius, float width, Materials& mat)
{
    // A multiple of four, so that ring points fall exactly at the top (i = 4) and the bottom (i =
    // 12). Otherwise the wheel would stand slightly above the ground.
    constexpr int sides = 16;
    const float x0 = centre.x - width * 0.5f, x1 = centre.x + width * 0.5f;
    auto ring = [&](int i) {
        const float a = 2.0f * pi * static_cast<float>(i) / sides;
        return Vec3{0.0f, std::sin(a) * radius, std::cos(a) * radius};
    };
    for (int i = 0; i < sides; ++i) {
        const Vec3 p = ring(i), q = ring(i + 1);
        // The sum of two neighbouring spokes points through the middle of the tread piece between
        // them.
        const Vec3 out = normalised(p + q);
        const float uv[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        m.quadFacing(centre + Vec3{x0 - centre.x, p.y, p.z}, centre + Vec3{x1 - centre.x, p.y, p.z},
                     centre + Vec3{x1 - centre.x, q.y, q.z}, centre + Vec3{x0 - centre.x, q.y, q.z}, uv, mat.tyre(),
                     out);
        for (float side : {-1.0f, 1.0f}) {
            const float x = side < 0.0f ? x0 : x1;
            // Maps the wheel's circle onto the largest circle in the texture: the hub is at 0.5,
            // 0.5 and a point at full radius touches the border. The discs of paintRim are centred
            // the same way.
            const float tri[6] = {0.5f, 0.5f, 0.5f + p.z / radius * 0.5f, 0.5f - p.y / radius * 0.5f,
                                  0.5f + q.z / radius * 0.5f, 0.5f - q.y / radius * 0.5f};
            m.triangleFacing(Vec3{x, centre.y, centre.z}, Vec3{x, centre.y + p.y, centre.z + p.z},
                             Vec3{x, centre.y + q.y, centre.z + q.z}, tri, mat.rim(), {side, 0.0f, 0.0f});
        }
    }
}

using Builder = std::function<Mesh()>;

// ---- Top Fuel: a long dragster with its wings and big rear slicks ----

Mesh tfChassis(int frame)
{
    Mesh m;
    Materials t = materials(m, "TF25ft_carSkin");
    // Frames differ in length: the nose ends at 0.65 for frame 1 and at 0.68 for frame 4. The
    // rails and the cone are measured back from it, while the front axle beam stays at topFuel's
    // 0.55.
    const float nose = 0.64f + 0.01f * static_cast<float>(frame);
    // Rails from behind the rear axle to the nose, the nose cone painted.
    for (float x : {-0.02f, 0.014f})
        m.box({x, -0.014f, -0.26f}, {x + 0.006f, -0.006f, nose - 0.06f}, t.frame());
    // Starts 0.02 behind the rails' front ends, so the overlap leaves no gap between rails and
    // cone.
    taper(m, {-0.022f, -0.016f, nose - 0.08f}, {0.022f, 0.004f, nose}, 0.008f, 0.012f, t.paint());
    // The cockpit's painted sides ahead of the engine.
    taper(m, {-0.028f, -0.016f, -0.09f}, {0.028f, 0.03f, 0.02f}, 0.006f, 0.0f, t.paint());
    // Front axle beam.
    m.box({-0.045f, -0.01f, 0.545f}, {0.045f, -0.004f, 0.555f}, t.frame());
    return m;
}

// A flat blade with an upright plate at each end. The plates lie within the blade's width, from
// 0.046 to 0.05 on the +x side.
Mesh tfFrontWing()
{
    Mesh m;
    Materials t = materials(m, "TF25ft_carSkin");
    m.box({-0.05f, 0.004f, 0.6f}, {0.05f, 0.008f, 0.64f}, t.paint());
    for (float x : {-0.05f, 0.046f})
        m.box({x, -0.004f, 0.6f}, {x + 0.004f, 0.014f, 0.645f}, t.paint());
    return m;
}

// Two blades, one above the other, between end plates that stand just outside them. The lower
// blade's underside at 0.1 is where the struts of tfWingSupport end, so the two heights go
// together.
Mesh tfRearWing()
{
    Mesh m;
    Materials t = materials(m, "TF25ft_carSkin");
    m.box({-0.06f, 0.1f, -0.34f}, {0.06f, 0.106f, -0.26f}, t.paint());
    m.box({-0.06f, 0.116f, -0.33f}, {0.06f, 0.12f, -0.28f}, t.paint());
    for (float x : {-0.064f, 0.06f})
        m.box({x, 0.09f, -0.345f}, {x + 0.004f, 0.13f, -0.255f}, t.paint());
    return m;
}

Mesh tfWingSupport(bool special)
{
    Mesh m;
    Materials t = materials(m, special ? "TF25ft_carSkin" : "metal_dark");
    // A box is given by its low corner, so a pair mirrored about x = 0 needs -0.03 and 0.03 -
    // 0.004 = 0.026.
    for (float x : {-0.03f, 0.026f})
        m.box({x, 0.0f, -0.3f}, {x + 0.004f, 0.1f, -0.29f}, special ? t.paint() : t.frame());
    m.box({-0.03f, 0.05f, -0.3f}, {0.03f, 0.054f, -0.22f}, t.frame());
    return m;
}

Mesh tfEngine(int kind)
{
    Mesh m;
    Materials t = materials(m, "TF25ft_carSkin");
    m.box({-0.022f, -0.012f, -0.19f}, {0.022f, 0.03f, -0.1f}, t.engine());
    // The blower and its scoop; each engine a little different.
    const float h = 0.05f + 0.005f * static_cast<float>(kind);
    m.box({-0.012f, 0.03f, -0.175f}, {0.012f, h, -0.115f}, t.chrome());
    taper(m, {-0.014f, h, -0.17f}, {0.014f, h + 0.018f, -0.12f}, 0.004f, 0.004f, t.paint());
    // Headers on both sides.
    for (float x : {-0.03f, 0.024f})
        m.box({x, 0.0f, -0.18f}, {x + 0.006f, 0.006f, -0.11f}, t.chrome());
    return m;
}

Mesh tfFlaps()
{
    Mesh m;
    Materials t = materials(m, "TF25ft_carSkin");
    // Lies just above the upper blade of tfRearWing, whose top is at 0.12, and reaches over its
    // front edge.
    m.box({-0.05f, 0.122f, -0.285f}, {0.05f, 0.125f, -0.27f}, t.paint());
    return m;
}

// Places one wheel in the body's space. The origin is at the height of the rear axle, so a rear
// wheel is centred at y = 0 and a front one at the difference of the radii: 0.0286 - 0.035135 =
// -0.0065 for topFuel. Both then touch the same ground at -rearRadius.
Mesh wheelModel(const ClassGeometry& g, bool front, bool left = false, const char* paint = "TF25ft_carSkin")
{
    Mesh m;
    Materials t = materials(m, paint);
    const float side = left ? -1.0f : 1.0f;
    if (front)
        wheel(m, {side * g.frontHalfTrack, g.frontRadius - g.rearRadius, g.frontAxleZ}, g.frontRadius, g.frontWidth, t);
    else
        wheel(m, {side * g.rearHalfTrack, 0.0f, g.rearAxleZ}, g.rearRadius, g.rearWidth, t);
    return m;
}

// Both wheels of the left side, for the menu cars.
Mesh leftWheels(const ClassGeometry& g)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    // The same positions as in wheelModel, mirrored to -x, so the two must change together.
    wheel(m, {-g.frontHalfTrack, g.frontRadius - g.rearRadius, g.frontAxleZ}, g.frontRadius, g.frontWidth, t);
    wheel(m, {-g.rearHalfTrack, 0.0f, g.rearAxleZ}, g.rearRadius, g.rearWidth, t);
    return m;
}

Mesh driverModel(float z, float seat)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    m.box({-0.01f, seat, z - 0.03f}, {0.01f, seat + 0.03f, z}, t.suit());
    m.cylinder({0.0f, seat + 0.03f, z - 0.012f}, 0.009f, 0.007f, 0.016f, 10, t.helmet());
    return m;
}

// A single pane whose bottom edge is at high.z and whose top edge lies lean further back. The
// facing direction tilts up a little to suit that slope.
Mesh windshield(Vec3 low, Vec3 high, float lean)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    m.quadFacing({low.x, low.y, high.z}, {high.x, low.y, high.z}, {high.x, high.y, high.z - lean},
                 {low.x, high.y, high.z - lean}, faceUv, t.glass(), {0.0f, 0.3f, 1.0f});
    return m;
}

Mesh smallBox(Vec3 low, Vec3 high, const char* texture)
{
    Mesh m;
    m.box(low, high, m.material(texture));
    return m;
}

// Gives either the dashboard or the steering wheel alone. They are separate definitions, placed
// from the same z and seat so that they fit together.
Mesh cockpit(float z, float seat, bool wheelOnly)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    if (wheelOnly) {
        m.cylinder({0.0f, seat + 0.02f, z + 0.01f}, 0.008f, 0.008f, 0.002f, 12, t.plain());
    } else {
        m.box({-0.024f, seat, z}, {0.024f, seat + 0.012f, z + 0.02f}, t.frame());
        m.box({-0.02f, seat + 0.012f, z + 0.016f}, {0.02f, seat + 0.016f, z + 0.02f}, t.chrome());
    }
    return m;
}

Mesh carShadow(float halfWidth, float back, float front, float ground)
{
    Mesh m;
    // Raised by 0.001, or 1 cm, because a quad lying exactly in the ground's plane would flicker
    // against it. The ground height is given in the body's space and is therefore negative.
    m.quadFacing({-halfWidth, ground + 0.001f, back}, {halfWidth, ground + 0.001f, back},
                 {halfWidth, ground + 0.001f, front}, {-halfWidth, ground + 0.001f, front}, faceUv,
                 m.material("carshadow", {255, 255, 255, 255}, true), {0.0f, 1.0f, 0.0f});
    return m;
}

// ---- Funny Car: a one-piece body over a short frame ----

Mesh fcBody(int shape)
{
    Mesh m;
    Materials t = materials(m, "FC_carSkin");
    // fcHatch and fcWindshield repeat this formula to sit on the roof and under it, so a change
    // here belongs in all three. The roof goes from 0.035 for shape 0 to 0.044 for shape 3.
    const float roof = 0.035f + 0.003f * static_cast<float>(shape);
    // The nose is 0.038 high, so even the largest drop, 0.032 for shape 3, leaves 0.006 at the
    // front edge.
    const float noseDrop = 0.02f + 0.004f * static_cast<float>(shape);
    // Nose, cabin and tail in one shell over the wheels.
    taper(m, {-0.09f, -0.028f, 0.0f}, {0.09f, 0.01f, 0.29f}, 0.01f, noseDrop, t.paint());
    taper(m, {-0.09f, -0.028f, -0.2f}, {0.09f, 0.012f, 0.0f}, 0.005f, 0.0f, t.paint());
    // Stands on the tail shell, whose top is at 0.012.
    taper(m, {-0.07f, 0.012f, -0.16f}, {0.07f, roof, -0.02f}, 0.015f, 0.0f, t.paint());
    // The spoiler at the tail.
    m.box({-0.09f, 0.012f, -0.205f}, {0.09f, 0.022f, -0.19f}, t.paint());
    return m;
}

Mesh fcHatch(int shape)
{
    Mesh m;
    Materials t = materials(m, "FC_carSkin");
    const float roof = 0.035f + 0.003f * static_cast<float>(shape);
    m.box({-0.02f, roof, -0.12f}, {0.02f, roof + 0.003f, -0.08f}, t.paint());
    return m;
}

Mesh fcWindshield(int shape)
{
    const float roof = 0.035f + 0.003f * static_cast<float>(shape);
    // Ends 0.001 under the roof, with its foot just ahead of the cabin's front at z = -0.02.
    return windshield({-0.055f, 0.013f, 0.0f}, {0.055f, roof - 0.001f, -0.018f}, 0.025f);
}

Mesh fcChassis()
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    for (float x : {-0.03f, 0.024f})
        m.box({x, -0.018f, -0.16f}, {x + 0.006f, -0.01f, 0.24f}, t.frame());
    // The axle beam, centred on funnyCar's front axle at 0.2 and as wide as its half track of
    // 0.075 on either side.
    m.box({-0.075f, -0.01f, 0.195f}, {0.075f, -0.004f, 0.205f}, t.frame());
    return m;
}

Mesh fcEngine(bool second)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    m.box({-0.025f, -0.015f, 0.02f}, {0.025f, 0.01f, 0.12f}, t.engine());
    // The second engine has a taller blower, and the cap above is placed from the same value.
    const float top = second ? 0.034f : 0.03f;
    m.box({-0.012f, 0.01f, 0.04f}, {0.012f, top, 0.1f}, t.chrome());
    m.box({-0.014f, top, 0.05f}, {0.014f, top + 0.008f, 0.09f}, t.frame());
    return m;
}

Mesh fcFlaps(bool own)
{
    Mesh m;
    Materials t = materials(m, "FC_carSkin");
    // Rises from the top of the spoiler in fcBody, at 0.022; a shape's own flaps are twice as high
    // as the shared ones.
    m.box({-0.085f, 0.022f, -0.205f}, {0.085f, own ? 0.03f : 0.026f, -0.198f}, t.paint());
    return m;
}

// from is the front end and to the rear end. Both are negative and to is the smaller, as a box
// takes its low corner first.
Mesh wheelieBar(float from, float to, float half)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    for (float x : {-half, half - 0.004f})
        m.box({x, -0.02f, to}, {x + 0.004f, -0.014f, from}, t.frame());
    m.box({-half, -0.03f, to}, {half, -0.014f, to + 0.008f}, t.frame());
    return m;
}

// ---- Pro Stock: a sedan with its hood scoop, doors and glass ----

struct SedanShape {
    // Heights shared by the Pro Stock parts: the hood's value is also the foot of the cabin, the
    // top of the doors and the lower edge of the glass.
    float roof, hood, tail;
};
// In the order of proStockKeys, because one index picks both.
constexpr SedanShape sedanShapes[3] = {{0.06f, 0.03f, 0.032f}, {0.055f, 0.028f, 0.036f}, {0.052f, 0.026f, 0.03f}};

Mesh psChassis(const SedanShape& s)
{
    Mesh m;
    Materials t = materials(m, "PS_carSkin");
    taper(m, {-0.09f, -0.025f, 0.06f}, {0.09f, s.hood, 0.26f}, 0.004f, 0.01f, t.paint());
    taper(m, {-0.09f, -0.025f, -0.22f}, {0.09f, s.tail, -0.08f}, 0.004f, 0.0f, t.paint());
    // The cabin's roof between the glass.
    taper(m, {-0.075f, s.hood, -0.08f}, {0.075f, s.roof, 0.04f}, 0.012f, 0.0f, t.paint());
    // The floor fills the gap between front and rear bodywork. The doors span the same stretch of
    // z and start at its top, -0.015.
    m.box({-0.09f, -0.025f, -0.08f}, {0.09f, -0.015f, 0.06f}, t.frame());
    return m;
}

Mesh psHood(const SedanShape& s)
{
    Mesh m;
    Materials t = materials(m, "PS_carSkin");
    m.box({-0.07f, s.hood, 0.07f}, {0.07f, s.hood + 0.003f, 0.24f}, t.paint());
    return m;
}

Mesh psBlower(const SedanShape& s)
{
    Mesh m;
    Materials t = materials(m, "PS_carSkin");
    // Starts 0.003 above the hood line, on top of the panel psHood lays there.
    taper(m, {-0.02f, s.hood + 0.003f, 0.1f}, {0.02f, s.hood + 0.02f, 0.2f}, 0.003f, 0.006f, t.paint());
    return m;
}

Mesh psDoor(const SedanShape& s, float side)
{
    Mesh m;
    Materials t = materials(m, "PS_carSkin");
    // The door is a skin 0.002 thick outside the body's side at 0.09. On the negative side the low
    // corner is the outer one, hence -0.092.
    const float x = side > 0.0f ? 0.09f : -0.092f;
    m.box({x, -0.015f, -0.08f}, {x + 0.002f, s.hood, 0.06f}, t.paint());
    return m;
}

Mesh psGlass(const SedanShape& s, float side)
{
    Mesh m;
    Materials t = materials(m, "metal_dark");
    // The pane leans in by 0.01, from 0.082 at the foot to 0.072 at the top. That keeps it outside
    // the painted cabin, which narrows from 0.075 to 0.063.
    const float x = side * 0.082f;
    m.quadFacing({x, s.hood, -0.07f}, {x, s.hood, 0.03f}, {x - side * 0.01f, s.roof - 0.002f, 0.03f},
                 {x - side * 0.01f, s.roof - 0.002f, -0.07f}, faceUv, t.glass(), {side, 0.0f, 0.0f});
    return m;
}

Mesh psWindshield(const SedanShape& s)
{
    return windshield({-0.07f, s.hood, 0.0f}, {0.07f, s.roof - 0.002f, 0.065f}, 0.03f);
}

// ---- the parachute, the debris ----

// An open cone trailing behind the origin along -z.
Mesh parachute()
{
    Mesh m;
    const std::uint16_t canopy = m.material("parachute");
    const std::uint16_t line = m.material("metal_dark");
    constexpr int sides = 12;
    // The mouth opens 0.15 behind the origin and the canopy runs on to -0.23, narrowing from a
    // radius of 0.04 to 0.01.
    const float length = 0.08f, mouth = 0.04f, crown = 0.01f, tail = -0.15f;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2.0f * pi * static_cast<float>(i) / sides, a1 = 2.0f * pi * static_cast<float>(i + 1) / sides;
        const Vec3 p0{std::cos(a0) * mouth, std::sin(a0) * mouth, tail}, p1{std::cos(a1) * mouth, std::sin(a1) * mouth, tail};
        const Vec3 q0{std::cos(a0) * crown, std::sin(a0) * crown, tail - length},
            q1{std::cos(a1) * crown, std::sin(a1) * crown, tail - length};
        // The picture goes once round the canopy, with v = 1 at the mouth, so the upright stripes
        // of paintChute run from mouth to crown.
        const float uv[8] = {static_cast<float>(i) / sides, 1.0f, static_cast<float>(i + 1) / sides, 1.0f,
                             static_cast<float>(i + 1) / sides, 0.0f, static_cast<float>(i) / sides, 0.0f};
        const Vec3 out = normalised(Vec3{std::cos(a0) + std::cos(a1), std::sin(a0) + std::sin(a1), 0.0f});
        m.quadFacing(p0, p1, q1, q0, uv, canopy, out);
        // The same quad turned inward, so that the canopy can also be seen from inside through its
        // open mouth.
        m.quadFacing(p0, p1, q1, q0, uv, canopy, out * -1.0f);
    }
    m.box({-0.001f, -0.001f, tail}, {0.001f, 0.001f, 0.0f}, line);
    return m;
}

Mesh debris(int kind)
{
    Mesh m;
    const std::uint16_t metal = m.material("metal_dark"), paint = m.material("debris_paint");
    // The size cycles with the kind: 0.006 for kind 1, 0.01 for kind 3, 0.004 for kind 4, and 0.01
    // again for kind 7, which is built by the default case.
    const float s = 0.004f + 0.002f * static_cast<float>(kind % 4);
    switch (kind) {
    case 1:
        m.box({-s, -s, -s}, {s, s, s}, metal);
        break;
    case 2:
        m.box({-s * 2.0f, -0.001f, -s}, {s * 2.0f, 0.001f, s}, paint);
        break;
    case 3:
        m.cylinder({0.0f, -s, 0.0f}, s * 0.5f, s * 0.5f, s * 2.0f, 8, metal);
        break;
    case 4: {
        // A wedge: the top is cut back on the +x side alone, to -0.2 s, while the other side stays
        // upright.
        const Vec3 c[8] = {{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s},
                           {-s, s, -s},  {-s * 0.2f, s, -s}, {-s * 0.2f, s, s}, {-s, s, s}};
        hexa(m, c, paint);
        break;
    }
    case 5:
        m.box({-s * 3.0f, -0.0008f, -s * 0.5f}, {s * 3.0f, 0.0008f, s * 0.5f}, metal);
        break;
    case 6:
        m.cylinder({0.0f, -s * 0.3f, 0.0f}, s * 1.5f, s, s * 0.6f, 10, paint);
        break;
    default:
        taper(m, {-s, -s, -s * 2.0f}, {s, s, s * 2.0f}, s * 0.4f, s * 0.5f, metal);
        break;
    }
    return m;
}

// ---- the start tree and the scoreboard ----

// The tree faces the cars coming up to the line (towards -z); column 0
// (names ending "_l") shows the left lane, which lies at +x.
Mesh startTree()
{
    Mesh m;
    const std::uint16_t metal = m.material("tree_housing"), housing = metal;
    m.box({-0.004f, 0.0f, -0.004f}, {0.004f, 0.14f, 0.004f}, metal);
    m.box({-0.028f, 0.14f, -0.006f}, {0.028f, 0.3f, 0.006f}, housing);
    const char* lamps[5] = {"tree_prestagelight", "tree_stagelight", "tree_green_yellow", "tree_green_light",
                            "tree_green_red"};
    for (int column = 0; column < 2; ++column) {
        const float x = column == 0 ? 0.014f : -0.014f;
        for (int i = 0; i < 5; ++i) {
            // The lamp's material name carries its row and column, and generateCars writes a
            // texture under the same name. Renaming a lamp means changing both lists.
            const std::string name = std::string(lamps[i]) + (column == 0 ? "_l" : "");
            const std::uint16_t lamp = m.material(name, {255, 255, 255, 255}, true);
            // Five lamps from 0.285 down to 0.165 with a radius of 0.011 stay inside the housing,
            // which spans 0.14 to 0.3. Their z lies 0.0005 in front of its face, so the housing
            // does not cover them.
            const float y = 0.285f - 0.03f * static_cast<float>(i), r = 0.011f, z = -0.0065f;
            m.quadFacing({x - r, y - r, z}, {x + r, y - r, z}, {x + r, y + r, z}, {x - r, y + r, z}, faceUv, lamp,
                         {0.0f, 0.0f, -1.0f});
        }
    }
    return m;
}

// Two columns of ten digit slots, each slot a quad of its own material:
// slots 1 to 5 the elapsed time, 6 to 10 the trap speed; column L (the left
// lane) at +x. The board faces down the strip towards -z.
Mesh scoreboard()
{
    Mesh m;
    const std::uint16_t metal = m.material("scoreboard_panel"), panel = metal;
    for (float x : {-0.3f, 0.28f})
        m.box({x, 0.0f, -0.01f}, {x + 0.02f, 0.4f, 0.01f}, metal);
    m.box({-0.32f, 0.4f, -0.012f}, {0.32f, 0.72f, 0.012f}, panel);
    const float w = 0.045f, h = 0.09f, z = -0.0125f;
    for (int column = 0; column < 2; ++column) {
        // Each column is five slots wide and ends 0.253 after its start: 0.03 to 0.283 and -0.29
        // to -0.037, both within the panel's 0.32.
        const float x0 = column == 0 ? 0.03f : -0.29f;
        for (int slot = 1; slot <= 10; ++slot) {
            char name[16];
            // The same format is used for the slot textures in generateCars.
            std::snprintf(name, sizeof name, "slot_%d_%c", slot, column == 0 ? 'L' : 'R');
            const std::uint16_t digit = m.material(name, {255, 255, 255, 255}, true);
            // Slot 7 falls in the second row at i = 1, which puts it at x = 0.082 and y = 0.48 in
            // column L.
            const int row = slot <= 5 ? 0 : 1, i = (slot - 1) % 5;
            const float x = x0 + static_cast<float>(i) * (w + 0.007f);
            const float y = 0.6f - static_cast<float>(row) * (h + 0.03f);
            // Starts at the larger x, because for someone facing the board from -z the +x side is
            // on the left. In the other order the digits would be mirrored.
            m.quadFacing({x + w, y, z}, {x, y, z}, {x, y + h, z}, {x + w, y + h, z}, faceUv, digit, {0.0f, 0.0f, -1.0f});
        }
    }
    return m;
}

// ---- the menus' trophies, spring and backdrop ----

Mesh trophy(bool season)
{
    Mesh m;
    // The season trophy differs in its base and plate materials and in the extra block carrying
    // the decal; the figure is the same.
    const std::uint16_t dude = m.material("vorlo_dude"), base = m.material(season ? "vorlo_black" : "vorlo_wood"),
                        plate = m.material(season ? "vorlo_plate_2" : "vorlo_plate");
    m.box({-0.04f, 0.0f, -0.04f}, {0.04f, 0.03f, 0.04f}, base);
    // Sticks out 0.0005 from the base, so the plate is not hidden in its face.
    m.box({-0.025f, 0.008f, -0.0405f}, {0.025f, 0.022f, -0.04f}, plate);
    if (season)
        m.box({-0.02f, 0.03f, -0.02f}, {0.02f, 0.034f, 0.02f}, m.material("vorlo_decal"));
    // A figure holding a wheel over its head.
    m.cylinder({0.0f, 0.03f, 0.0f}, 0.012f, 0.008f, 0.07f, 10, dude);
    m.cylinder({0.0f, 0.1f, 0.0f}, 0.008f, 0.006f, 0.016f, 10, dude);
    m.cylinder({0.0f, 0.118f, 0.0f}, 0.02f, 0.02f, 0.006f, 14, dude);
    return m;
}

Mesh trophyGlass()
{
    Mesh m;
    // Wider than the trophy's base, 0.045 against 0.04, and higher than the raised wheel, so the
    // trophy fits inside.
    m.box({-0.045f, 0.0f, -0.045f}, {0.045f, 0.16f, 0.045f}, m.material("vorlo_clear", {220, 235, 255, 80}));
    return m;
}

Mesh spring()
{
    Mesh m;
    const std::uint16_t coil = m.material("spring");
    // Rings 0.003 thick on a step of 0.006, so the gaps are as high as the rings; the rod below
    // passes through them.
    for (int i = 0; i < 8; ++i)
        m.cylinder({0.0f, 0.006f * static_cast<float>(i), 0.0f}, 0.02f, 0.02f, 0.003f, 14, coil);
    m.cylinder({0.0f, -0.01f, 0.0f}, 0.008f, 0.008f, 0.07f, 10, m.material("chrome"));
    return m;
}

Mesh carSelectBackground()
{
    Mesh m;
    m.cylinder({0.0f, -0.04f, 0.0f}, 0.3f, 0.3f, 0.005f, 32, m.material("carselect_edge"));
    // The floor is a fan of triangles around the centre at -0.035, the height where the edge
    // cylinder ends. Its texture coordinates fit the disc into the square picture, whose corners
    // stay unused.
    const std::uint16_t floor = m.material("carselectdisk");
    constexpr int sides = 32;
    for (int i = 0; i < sides; ++i) {
        const float a0 = 2.0f * pi * static_cast<float>(i) / sides, a1 = 2.0f * pi * static_cast<float>(i + 1) / sides;
        const float uv[6] = {0.5f, 0.5f, 0.5f + std::cos(a0) * 0.5f, 0.5f + std::sin(a0) * 0.5f,
                             0.5f + std::cos(a1) * 0.5f, 0.5f + std::sin(a1) * 0.5f};
        m.triangleFacing({0.0f, -0.035f, 0.0f}, {std::cos(a0) * 0.3f, -0.035f, std::sin(a0) * 0.3f},
                         {std::cos(a1) * 0.3f, -0.035f, std::sin(a1) * 0.3f}, uv, floor, {0.0f, 1.0f, 0.0f});
    }
    return m;
}

// ---- the list of definitions ----

struct Model {
    // Becomes both the file's name and the first definition's name.
    std::string name;
    std::string folder;
    // Called when generateCars writes the file, so listing the definitions costs no mesh building.
    Builder build;
    std::vector<std::string> twins;  // other definitions that use this file
};

// The position in this list is the shape number handed to fcBody, fcHatch and fcWindshield.
const char* const funnyCarKeys[4] = {"arrow", "bolt", "crest", "dart"};
const char* const proStockKeys[3] = {"sedan", "coupe", "wedge"};

// Replaces the last letter, whatever it is, so the name must not be empty and should end in its
// lane letter: tf1chassisA gives tf1chassisB.
std::string twinB(const std::string& name)
{
    std::string b = name;
    b.back() = 'B';
    return b;
}

// Makes the full list afresh on each call. The builders run after this function has returned, so
// they capture frame numbers, shapes and geometry by value; a captured reference to a loop
// variable would be dangling by then.
std::vector<Model> models()
{
    const std::string cars = carModelFolder;
    std::vector<Model> list;
    // A lane-letter model: the "A" file serves the "B" definition too.
    auto laned = [&](const std::string& name, Builder b) { list.push_back({name, cars, std::move(b), {twinB(name)}}); };
    auto single = [&](const std::string& name, Builder b, const std::string& folder = carModelFolder) {
        list.push_back({name, folder, std::move(b), {}});
    };
    const ClassGeometry& tf = topFuel;
    // The body's origin is at the rear axle, so the ground lies one rear radius below it.
    const float tfGround = -tf.rearRadius;

    // Top Fuel.
    for (int frame = 1; frame <= 4; ++frame) {
        const std::string n = "tf" + std::to_string(frame);
        laned(n + "chassisA", [frame] { return tfChassis(frame); });
        laned(n + "frontwingA", tfFrontWing);
        laned(n + "engineA", [frame] { return tfEngine(frame); });
    }
    laned("tf1flapsA", tfFlaps);
    laned("tf2flapsA", tfFlaps);
    laned("tf4flapsA", tfFlaps);
    single("TFwingsupport", [] { return tfWingSupport(false); });
    single("TFwingsupportA_vennick", [] { return tfWingSupport(true); });
    // Adds to the entry made just before, so it must follow that call directly. These names end in
    // a suffix after the lane letter, which twinB cannot handle.
    list.back().twins.push_back("TFwingsupportB_vennick");
    single("TFchutebox", [] { return smallBox({-0.012f, 0.0f, -0.285f}, {0.012f, 0.016f, -0.26f}, "metal_dark"); });
    single("TF_shadow", [tfGround] { return carShadow(0.08f, -0.3f, 0.66f, tfGround); });
    laned("TFdriverA", [] { return driverModel(-0.03f, -0.004f); });
    laned("tfwindshieldA", [] { return windshield({-0.02f, 0.03f, 0.0f}, {0.02f, 0.045f, 0.02f}, 0.01f); });
    single("tfwindshieldA_vennick", [] { return windshield({-0.024f, 0.03f, 0.0f}, {0.024f, 0.05f, 0.022f}, 0.012f); });
    list.back().twins.push_back("tfwindshieldB_vennick");
    laned("TFrearwingA", tfRearWing);
    laned("TFfrontwheelA", [tf] { return wheelModel(tf, true); });
    laned("TFrearwheelA", [tf] { return wheelModel(tf, false); });
    laned("TFcockpitA", [] { return cockpit(-0.02f, 0.0f, false); });
    laned("TFcockpitwheelA", [] { return cockpit(-0.02f, 0.0f, true); });
    laned("TFwindshieldcockpitA", [] { return windshield({-0.018f, 0.03f, 0.0f}, {0.018f, 0.042f, 0.018f}, 0.01f); });
    single("TFleftWheels", [tf] { return leftWheels(tf); });

    // Funny Car.
    const ClassGeometry& fc = funnyCar;
    single("FCchutebox", [] { return smallBox({-0.014f, 0.0f, -0.24f}, {0.014f, 0.018f, -0.205f}, "metal_dark"); });
    single("FC_shadow", [] { return carShadow(0.095f, -0.22f, 0.3f, -0.0374f); });
    single("FCwheeliebar", [] { return wheelieBar(-0.18f, -0.34f, 0.02f); });
    laned("FCchassisA", fcChassis);
    laned("FCdriverA", [] { return driverModel(-0.05f, -0.01f); });
    laned("FCfrontwheelA", [fc] { return wheelModel(fc, true, false, "FC_carSkin"); });
    laned("FCrearwheelA", [fc] { return wheelModel(fc, false, false, "FC_carSkin"); });
    laned("FCcockpitA", [] { return cockpit(-0.04f, 0.0f, false); });
    laned("FCcockpitwheelA", [] { return cockpit(-0.04f, 0.0f, true); });
    laned("FCengineA", [] { return fcEngine(false); });
    laned("FCengine2A", [] { return fcEngine(true); });
    single("FCflapsA", [] { return fcFlaps(false); });
    single("fc_crest_flapsA", [] { return fcFlaps(true); });
    for (int shape = 0; shape < 4; ++shape) {
        const std::string n = std::string("fc_") + funnyCarKeys[shape];
        laned(n + "_bodyA", [shape] { return fcBody(shape); });
        laned(n + "_hatchA", [shape] { return fcHatch(shape); });
        laned(n + "_windshieldA", [shape] { return fcWindshield(shape); });
    }
    single("FCleftWheels", [fc] { return leftWheels(fc); });

    // Pro Stock.
    const ClassGeometry& ps = proStock;
    laned("PSdriverA", [] { return driverModel(-0.02f, -0.012f); });
    laned("PSfrontwheelA", [ps] { return wheelModel(ps, true, false, "PS_carSkin"); });
    laned("PSrearwheelA", [ps] { return wheelModel(ps, false, false, "PS_carSkin"); });
    laned("PScockpitA", [] { return cockpit(0.0f, 0.0f, false); });
    for (int shape = 0; shape < 3; ++shape) {
        const std::string n = std::string("ps_") + proStockKeys[shape];
        // One shape serves the whole set of parts, which is what makes hood, doors and glass meet
        // at the same heights.
        const SedanShape& s = sedanShapes[shape];
        laned(n + "_chassisA", [s] { return psChassis(s); });
        laned(n + "_blowerA", [s] { return psBlower(s); });
        laned(n + "_hoodA", [s] { return psHood(s); });
        // The l and left parts are built at +x, the r and right ones at -x.
        laned(n + "_ldoorA", [s] { return psDoor(s, 1.0f); });
        laned(n + "_rdoorA", [s] { return psDoor(s, -1.0f); });
        laned(n + "_windshieldA", [s] { return psWindshield(s); });
        laned(n + "_leftglassA", [s] { return psGlass(s, 1.0f); });
        laned(n + "_rightglassA", [s] { return psGlass(s, -1.0f); });
        single(n + "_wheeliebar", [] { return wheelieBar(-0.2f, -0.3f, 0.018f); });
        single(n + "_chutebox", [] { return smallBox({-0.014f, 0.0f, -0.235f}, {0.014f, 0.016f, -0.22f}, "metal_dark"); });
    }
    single("PSleftWheels", [ps] { return leftWheels(ps); });

    // Race objects.
    single("parachute", parachute);
    // The second parachute is another name for the same file.
    list.back().twins.push_back("parachute2");
    for (int i = 1; i <= 7; ++i)
        single("debris" + std::to_string(i), [i] { return debris(i); });
    single("starttree", startTree, trackObjectFolder);
    single("scoreboard", scoreboard, trackObjectFolder);

    // The menus.
    single("vorlo", [] { return trophy(false); }, menuModelFolder);
    single("vorlo_season", [] { return trophy(true); }, menuModelFolder);
    single("vorlo_season_glass", trophyGlass, menuModelFolder);
    single("spring", spring, menuModelFolder);
    single("car_select_background", carSelectBackground, menuModelFolder);
    return list;
}

// ---- pictures ----

Rgba driverColour(int id, int which)
{
    // The same id and which give the same colour, so a driver's full and small skins agree without
    // storing anything. A hash of 0.37 picks entry 3, and the remainder keeps a value of 1 inside
    // the palette.
    const double h = hash01(0xC0FFEEu + static_cast<std::uint32_t>(which), id, which);
    static const Rgba palette[10] = {{200, 30, 30, 255},  {30, 60, 190, 255},  {240, 200, 20, 255}, {20, 150, 60, 255},
                                     {240, 120, 20, 255}, {120, 40, 160, 255}, {230, 230, 230, 255}, {30, 30, 30, 255},
                                     {20, 170, 190, 255}, {190, 30, 120, 255}};
    return palette[static_cast<int>(h * 10.0) % 10];
}

// A driver's paint: the base colour, a stripe in the second colour, the
// car's number and a sponsor band; made at full size and at a quarter.
Picture paintSkin(int id, int size)
{
    const Rgba base = driverColour(id, 0);
    Rgba stripe = driverColour(id, 1);
    // Two draws from ten colours can coincide, and the stripe would vanish; a dark shade of the
    // base takes its place.
    if (stripe == base)
        stripe = shade(base, 0.45);
    Picture p(size, size, base);
    // Measures are fractions of the size. At 128 the band is 25, halved to 12 on either side of
    // the middle: rows 52 to 75.
    const int band = size / 5;
    fillRect(p, 0, size / 2 - band / 2, size, size / 2 + band / 2, stripe);
    fillRect(p, 0, size - size / 8, size, size, shade(base, 0.6));
    fillDisc(p, size * 0.3, size * 0.25, size * 0.16, {250, 250, 250, 255});
    // Just the last two digits are drawn, so driver 101 carries a 1 and the number fits its disc.
    drawText(p, std::to_string(id % 100), size * 0.3, size * 0.25, size / 6, size / 4, {10, 10, 10, 255});
    return p;
}

// Averages blocks of factor by factor pixels, channel by channel, rounding down: 10, 20, 30 and 41
// give 101 / 4 = 25. Rows and columns left over when the size is not a multiple of the factor are
// dropped.
Picture shrink(const Picture& p, int factor)
{
    Picture out(p.width / factor, p.height / factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sum[4] = {};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p.at(x * factor + dx, y * factor + dy)[c];
            for (int c = 0; c < 4; ++c)
                out.at(x, y)[c] = static_cast<std::uint8_t>(sum[c] / (factor * factor));
        }
    return out;
}

Picture paintChute(int design, int size)
{
    const Rgba a = driverColour(design + 200, 0), b = driverColour(design + 300, 1);
    Picture p(size, size, {240, 240, 240, 255});
    // Six upright stripes, alternately coloured. Even designs colour the first, third and fifth,
    // odd ones the others. At size 64 the first stripe ends after x = 10, since 11 * 6 / 64 is 1.
    for (int x = 0; x < size; ++x)
        if ((x * 6 / size) % 2 == design % 2)
            fillRect(p, x, 0, x + 1, size, a);
    // Painted last, so the cross band lies over the stripes.
    fillRect(p, 0, size / 3, size, size / 3 + size / 8, b);
    return p;
}

Picture flat(int size, Rgba colour, double grain = 0.0, std::uint32_t seed = 1)
{
    Picture p(size, size, colour);
    if (grain > 0.0)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                p.at(x, y) = shade(colour, 1.0 - grain + 2.0 * grain * hash01(seed, x, y));
    return p;
}

Picture paintTyre(int size)
{
    Picture p = flat(size, {34, 34, 36, 255}, 0.08, 7);
    // A darker line every fourth row, for the grooves.
    for (int y = 0; y < size; y += 4)
        fillRect(p, 0, y, size, y + 1, {24, 24, 26, 255});
    return p;
}

Picture paintRim(int size)
{
    Picture p(size, size, {40, 40, 40, 255});
    // The wheel's edge lies at half the size, so a radius of 0.36 covers 72 percent of it and
    // leaves a dark ring outside.
    fillDisc(p, size / 2.0, size / 2.0, size * 0.36, {200, 200, 205, 255});
    fillDisc(p, size / 2.0, size / 2.0, size * 0.12, {90, 90, 95, 255});
    return p;
}

Picture paintLamp(Rgba colour, int size)
{
    Picture p(size, size, {15, 15, 15, 255});
    fillDisc(p, size / 2.0, size / 2.0, size * 0.42, colour);
    // A highlight up and to the left of the middle, half way from the lamp's colour to white.
    fillDisc(p, size * 0.4, size * 0.38, size * 0.12, mix(colour, {255, 255, 255, 255}, 0.5));
    return p;
}

// A scoreboard digit: light segments on black.
Picture paintDigit(int digit, int width, int height)
{
    Picture p(width, height, {0, 0, 0, 255});
    // A negative digit leaves the picture black, which serves as an empty slot.
    if (digit >= 0)
        drawText(p, std::to_string(digit), width / 2.0, height / 2.0, height * 3 / 4, width - 2, {255, 190, 40, 255});
    return p;
}

Picture paintShadow(int size)
{
    Picture p(size, size, {0, 0, 0, 0});
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Measured from pixel centres, so the picture is symmetrical, and scaled to run from
            // -1 to 1.
            const double dx = (x + 0.5) / size * 2.0 - 1.0, dy = (y + 0.5) / size * 2.0 - 1.0;
            const double d = std::max(std::fabs(dx), std::fabs(dy));
            // The larger of the two distances gives a rectangular shadow. Alpha stays at its cap
            // of 150 up to d = 0.625 and then falls in a straight line towards 0 at the edge,
            // which softens the outline.
            p.at(x, y) = {0, 0, 0, static_cast<std::uint8_t>(std::clamp((1.0 - d) * 400.0, 0.0, 150.0))};
        }
    return p;
}

Picture paintShine(int size, bool chrome)
{
    Picture p(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double v = static_cast<double>(y) / size;
            // Chrome gets bands: bright at the top, darkest about a third of the way down and
            // bright again at about 0.7. The plain shine fades steadily from 250 to about 98.
            const double sky = chrome ? 0.5 + 0.5 * std::cos(v * 9.0) : 1.0 - v * 0.8;
            const auto c = static_cast<std::uint8_t>(std::clamp(60.0 + sky * 190.0, 0.0, 255.0));
            // A slight blue cast; the sum is an int, so min can cap it at 255 before it is
            // narrowed to a byte.
            p.at(x, y) = {c, c, static_cast<std::uint8_t>(std::min(255, c + 20)), 255};
        }
    return p;
}

std::vector<std::uint8_t> dictionary(const std::vector<std::pair<std::string, Picture>>& pictures)
{
    // The entries are collected first because the chunk is written in one call from the complete
    // list.
    std::vector<aw::DictionaryTexture> entries;
    for (const auto& [name, p] : pictures) {
        const aw::D3d8NativeTexture t = aw::d3d8CompressedTextureFromRgba(
            name, static_cast<std::uint16_t>(p.width), static_cast<std::uint16_t>(p.height), p.pixels, 1, true);
        entries.push_back({aw::d3d8NativeTextureWriter(t), {}});
    }
    aw::ChunkWriter w;
    w.textureDictionaryChunk(1, entries);
    return w.data();
}

// Adds the .png itself, so callers pass paths without an extension.
void writePicture(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path + ".png", static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

}  // namespace

// Lists a twin with its model's path: tf1chassisA and tf1chassisB both point to tf1chassisA.dff.
// No file exists under a twin's own name, so nothing should derive a path from it.
std::vector<CarDefinition> carDefinitions()
{
    std::vector<CarDefinition> out;
    for (const Model& m : models()) {
        const std::string path = m.folder + m.name + ".dff";
        out.push_back({m.name, path});
        for (const std::string& twin : m.twins)
            out.push_back({twin, path});
    }
    return out;
}

// Writes the models first and then their textures, group by group. Builders and pictures share no
// state here, so the groups do not depend on each other's order; what must agree are the names.
void generateCars(Context& context)
{
    for (const Model& m : models())
        context.out.write(m.folder + m.name + ".dff", clumpBytes(m.build()));

    // The parts' own textures, beside the models.
    const std::string parts = std::string(carModelFolder) + "textures/";
    // The names are those the Materials methods and the race objects pass to Mesh::material. The
    // three carSkin pictures are plain light grey, as the driver's skin takes their place.
    const std::pair<const char*, Picture> partPictures[] = {
        {"TF25ft_carSkin", flat(16, {235, 235, 235, 255})},
        {"FC_carSkin", flat(16, {235, 235, 235, 255})},
        {"PS_carSkin", flat(16, {235, 235, 235, 255})},
        {"metal_dark", flat(16, {70, 72, 76, 255}, 0.1, 3)},
        {"chrome", flat(16, {210, 212, 218, 255})},
        {"rim", paintRim(32)},
        {"tyre", paintTyre(32)},
        {"glass", flat(8, {160, 190, 220, 255})},
        {"driver_suit", flat(16, {200, 40, 30, 255}, 0.1, 5)},
        {"helmet", flat(16, {240, 240, 240, 255})},
        {"engine_block", flat(16, {55, 55, 60, 255}, 0.15, 9)},
        {"carshadow", paintShadow(32)},
        {"parachute", paintChute(0, 32)},
        {"debris_paint", flat(16, {180, 40, 40, 255}, 0.2, 11)},
    };
    for (const auto& [name, p] : partPictures)
        writePicture(context, parts + name, p);

    // Skins by driver: full size and "_256" small; the small ones also make
    // up their class's dictionary.
    const char* const folders[3] = {"TFskins", "FCskins", "PSskins"};
    const char* const dictionaries[3] = {"art/topfuel.dic", "art/funnycar.dic", "art/prostock.dic"};
    // One list for each class, in the order of folders and dictionaries; cls indexes all three.
    std::vector<std::pair<std::string, Picture>> classSkins[3];
    // Stops before the roster's last entry, which gets no skin.
    for (int id = 0; id < rosterNameCount - 1; ++id) {
        // Ids 0 to 50 are Top Fuel, 51 to 100 Funny Car and those from 101 Pro Stock.
        const int cls = id <= 50 ? 0 : id <= 100 ? 1 : 2;
        char name[48];
        std::snprintf(name, sizeof name, "%s/driver%03d", folders[cls], id);
        const Picture full = paintSkin(id, 128);
        // The small skin is scaled down from the full one instead of being painted anew, so the
        // number and stripe keep their places. It comes to 64 pixels a side; the _256 is part of
        // the name and not its size.
        const Picture small = shrink(full, 2);
        writePicture(context, std::string("art/vehicles/") + name, full);
        writePicture(context, std::string("art/vehicles/") + name + "_256", small);
        // The entry's name keeps the class folder, as in TFskins/driver007_256, and matches the
        // path of the loose picture below art/vehicles.
        classSkins[cls].push_back({std::string(name) + "_256", small});
    }
    // Runs after the driver loop, since a dictionary needs its class's complete list.
    for (int cls = 0; cls < 3; ++cls)
        context.out.write(dictionaries[cls], dictionary(classSkins[cls]));
    writePicture(context, "art/vehicles/TFskins/TF25ft_wingmenu_256", paintSkin(9, 64));
    // Design 0 is also the picture on the parachute model itself, there at half this size.
    for (int design = 0; design < 8; ++design)
        writePicture(context, "art/vehicles/chutes/chute" + std::to_string(design), paintChute(design, 64));

    // The start tree's lamps: the model's own textures, and the dim and lit
    // ones the lamp object swaps in.
    const std::string objects = std::string(trackObjectFolder) + "textures/";
    // Grey, unlit lamps for both columns under the names startTree gives its materials.
    for (const char* lamp : {"tree_prestagelight", "tree_stagelight", "tree_green_yellow", "tree_green_light",
                             "tree_green_red"})
        for (const char* column : {"_l", ""})
            writePicture(context, objects + lamp + column, paintLamp({60, 60, 60, 255}, 16));
    // A dim and a lit picture for each of four colours. They go straight into art/levels and not
    // beside the model.
    const std::pair<const char*, Rgba> lamps[] = {
        {"tree_green_dim", {0, 80, 0, 255}},     {"tree_green_lit", {6, 253, 18, 255}},
        {"tree_yellow_dim", {80, 80, 0, 255}},   {"tree_yellow_lit", {246, 255, 2, 255}},
        {"tree_red_dim", {80, 0, 0, 255}},       {"tree_red_lit", {246, 0, 0, 255}},
        {"tree_amber_dim", {80, 50, 0, 255}},    {"tree_amber_lit", {254, 204, 2, 255}},
    };
    for (const auto& [name, colour] : lamps)
        writePicture(context, std::string("art/levels/") + name, paintLamp(colour, 16));
    writePicture(context, objects + "tree_housing", flat(16, {25, 25, 28, 255}, 0.1, 13));
    writePicture(context, objects + "scoreboard_panel", flat(16, {12, 12, 14, 255}, 0.1, 17));
    for (int column = 0; column < 2; ++column)
        for (int slot = 1; slot <= 10; ++slot) {
            char name[16];
            std::snprintf(name, sizeof name, "slot_%d_%c", slot, column == 0 ? 'L' : 'R');
            // The board starts with black slots; the digits written below have the same 16 by 32
            // size, so they can replace them without stretching.
            writePicture(context, objects + name, paintDigit(-1, 16, 32));
        }
    for (int digit = 0; digit <= 9; ++digit) {
        char name[16];
        std::snprintf(name, sizeof name, "score_%02d_l", digit);
        writePicture(context, objects + name, paintDigit(digit, 16, 32));
    }
    writePicture(context, objects + "number_black", paintDigit(-1, 16, 32));

    // The menus' models' textures (the shine is the effect sprites' brushed
    // chrome).
    const std::string menus = std::string(menuModelFolder) + "textures/";
    // chrome appears here as well as among the car parts because the menu models have a texture
    // folder of their own.
    const std::pair<const char*, Picture> menuPictures[] = {
        {"vorlo_dude", flat(16, {215, 180, 60, 255})},  {"vorlo_wood", flat(16, {110, 70, 35, 255}, 0.2, 19)},
        {"vorlo_plate", flat(16, {200, 200, 205, 255})}, {"vorlo_black", flat(16, {20, 20, 22, 255})},
        {"vorlo_plate_2", flat(16, {220, 200, 120, 255})}, {"vorlo_decal", flat(16, {180, 30, 30, 255})},
        {"vorlo_clear", flat(8, {230, 240, 255, 255})},  {"spring", flat(16, {190, 190, 60, 255})},
        {"chrome", flat(16, {210, 212, 218, 255})},      {"carselect_edge", flat(16, {90, 95, 110, 255})},
        {"carselectdisk", flat(32, {45, 48, 60, 255}, 0.05, 23)},
    };
    for (const auto& [name, p] : menuPictures)
        writePicture(context, menus + name, p);
    // True asks paintShine for the banded chrome look, false for the plain fade.
    const std::pair<const char*, Picture> menuShine[] = {
        {"carselectdisk_shiny", paintShine(32, false)}, {"vorlo_shiny", paintShine(32, true)},
        {"vorlo_shiny_02", paintShine(32, false)},      {"vorlo_shiny_03", paintShine(32, true)},
    };
    for (const auto& [name, p] : menuShine)
        writePicture(context, std::string("art/menus/textures/") + name, p);
}

}  // namespace contentgen
