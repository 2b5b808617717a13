/*
 * Turns effect pools into textured triangle lists for immediate mode. Sprites are moved into
 * camera space, where they are sized, culled and laid out facing the screen; the batch then goes
 * out with the inverse of the view, which carries it back into the world. Trails and strips do the
 * same for groups of slots joined into a ribbon, while plain decals are sent directly with their
 * world corners. The vertex buffer and the ribbon scratch are shared and overwritten by the next
 * draw, so these functions must not be nested or run at the same time.
 */
#include "objects/fx/fx_draw.h"

#include <cmath>
#include <cstdlib>

#include "kit/loop/frame_words.h"
#include "kit/state/startup_words.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/primitive.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "kit/state/graphics_options.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_internal.h"
#include "objects/objects.h"

Im3dVertex EffectVertexBuffer[effectVertexLimit];

namespace {

constexpr float sizeFactor = 0.25f;
constexpr float nearestDepth = 0.005f;
constexpr float largestShare = 0.35f;
constexpr float fadeShare = 0.25f;
// The inverse of the 0.1 between fadeShare and largestShare: the fade takes the whole alpha just
// where the sprite would be dropped, so sprites do not pop out of view.
constexpr float fadeSlope = 10.000001f;
constexpr float sparkCorner = 0.7071f;
constexpr std::int32_t squareVertices = 6;
constexpr std::int32_t fanVertices = 12;
constexpr std::uint32_t addressWrap = 1;
constexpr std::uint32_t addressClamp = 3;
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr std::uint32_t blendDestAlpha = 7;
constexpr std::uint8_t screenCopyEffectsBit = 4;

void setState(std::int32_t state, std::uint32_t value)
{
    if (renderEngine && renderEngine->device.renderStateSet)
        renderEngine->device.renderStateSet(state, renderStateValue(value));
}

std::uint32_t getState(std::int32_t state)
{
    // Stays 0 when there is no engine or no getter to fill it.
    std::uint32_t value = 0;
    if (renderEngine && renderEngine->device.renderStateGet)
        renderEngine->device.renderStateGet(state, &value);
    return value;
}

void bindTexture(const Texture* texture)
{
    // A null texture sets a null raster, so the batch does not pick up whatever the previous draw
    // had bound.
    if (renderEngine && renderEngine->device.renderStateSet)
        renderEngine->device.renderStateSet(reRENDERSTATETEXTURERASTER, texture ? texture->raster : nullptr);
}

void drawBatch(Im3dVertex* vertices, std::int32_t count, const Matrix* matrix)
{
    if (count <= 0)
        return;
    // Drawing and releasing belong to a successful prepare; when it fails, neither may run. A null
    // matrix is for vertices that are already in world space.
    if (im3dPrepareVertices(vertices, static_cast<std::uint32_t>(count), matrix, im3dVertexUV)) {
        im3dDrawPrimitive(primitiveTriangleList);
        im3dReleaseVertices();
    }
}

Im3dVertex vertex(const Vector3& p, std::uint32_t colour, float u, float v)
{
    return Im3dVertex{p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, colour, u, v};
}

// Packs alpha into the top byte, unlike slot colours, which hold red in the lowest. Each channel
// is cut to a byte, so a doubled slot channel of 128 or more wraps: 128 x 2 gives 0.
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// The view of the camera being drawn and its inverse; false without one.
struct View {
    Matrix matrix;
    Matrix inverse;
};

bool cameraView(View* view, bool lockedToCamera = false)
{
    const Camera* camera = fxRenderCamera();
    if (!camera)
        return false;
    view->matrix = camera->viewMatrix;
    // Without the translation, slot positions count as offsets from the camera along the world's
    // axes, so the effect travels with it. The inverse must be taken after this change to undo the
    // same matrix.
    if (lockedToCamera)
        view->matrix.position = Vector3{};
    matrixInvert(&view->inverse, &view->matrix);
    return true;
}

float viewScale()
{
    const float scale = viewportScale[fxCurrentSlot()];
    // Callers divide by the result, so a zero, negative or non-finite scale is replaced by 1.
    return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

float screenAspect()
{
    return screenHeight > 0 ? static_cast<float>(screenWidth / screenHeight) : 1.0f;
}

// A sprite's place in camera space and what survives of it: false when it is
// too near or covers too much of the view; else its half extent and alpha.
struct SpriteView {
    Vector3 p;
    float half;
    std::uint32_t alpha;
};

bool spriteInView(const ObjectSlot& slot, const Matrix& view, float k, SpriteView* out)
{
    vectorTransformPoint(&out->p, &slot.position, &view);
    out->half = k * slot.size;
    const float z = out->p.z;
    // Written as a negation so that a depth that is not a number is refused too; the same goes for
    // the share below.
    if (!(z > nearestDepth))
        return false;
    // The half extent over the depth is the sprite's size on screen. With slot alpha 100 and a
    // share of 0.3, the doubled alpha 200 loses 200 x 0.05 x 10 = 100, which leaves about 100.
    const float share = out->half / z;
    if (!(share < largestShare))
        return false;
    const float alpha = 2.0f * static_cast<float>(slotAlpha(slot.colour));
    const float fade = share > fadeShare ? alpha * (share - fadeShare) * fadeSlope : 0.0f;
    out->alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>(alpha - fade)) & 0xFF;
    return true;
}

// The vertices of `squares` squares: the shared buffer, or one allocated for
// this draw when it would not fit (null when that fails).
class SquareBuffer {
public:
    explicit SquareBuffer(std::int32_t squares)
    {
        // Counted in 64 bits, so that a large number of squares cannot overflow before it is
        // compared with the limit.
        const std::int64_t needed = static_cast<std::int64_t>(squares) * squareVertices;
        if (needed <= effectVertexLimit) {
            data_ = EffectVertexBuffer;
        } else {
            // When the allocation fails get() returns null, and the caller has to give up its
            // draw.
            owned_ = static_cast<Im3dVertex*>(std::malloc(static_cast<std::size_t>(needed) * sizeof(Im3dVertex)));
            data_ = owned_;
        }
    }
    // The destructor frees the owned block, so a copy would free it a second time.
    SquareBuffer(const SquareBuffer&) = delete;
    SquareBuffer& operator=(const SquareBuffer&) = delete;
    // owned_ is null while the shared buffer is in use, and freeing null does nothing.
    ~SquareBuffer() { std::free(owned_); }
    Im3dVertex* get() { return data_; }

private:
    Im3dVertex* data_ = nullptr;
    Im3dVertex* owned_ = nullptr;
};

// Two triangles that share the edge from b to c; a and d are the opposite corners, so callers pass
// the corners row by row and not around the rim.
void putSquare(Im3dVertex* out, const Im3dVertex& a, const Im3dVertex& b, const Im3dVertex& c, const Im3dVertex& d)
{
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = c;
    out[4] = b;
    out[5] = d;
}

// An invisible or empty pool is turned away before any texture is bound.
bool slotsDrawable(const GenObject* object)
{
    return object && object->visible && object->slots && object->slotsUsed > 0;
}

// Camera-space screen direction of a ribbon segment and its perpendicular.
Vector3 screenDirection(const Vector3& from, const Vector3& to)
{
    // Dividing by the depth first gives the direction as seen on screen, so a segment that mostly
    // runs away from the camera still gets a side that faces the viewer.
    Vector3 d{to.x / to.z - from.x / from.z, to.y / to.z - from.y / from.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Points that coincide on screen, or lie at depth 0, give a zero direction. The sides built
    // from it are zero as well, and that part of the ribbon collapses instead of spreading broken
    // coordinates.
    if (!(length > 0.0f) || !std::isfinite(length))
        return Vector3{};
    return Vector3{d.x / length, d.y / length, 0.0f};
}

Vector3 perpendicular(const Vector3& d)
{
    return Vector3{d.y, -d.x, 0.0f};
}

// Returns zero when the two sides cancel out, as they do where a ribbon doubles straight back.
Vector3 normalised2d(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > 0.0f) || !std::isfinite(length))
        return Vector3{};
    return Vector3{v.x / length, v.y / length, 0.0f};
}

Vector3 along(const Vector3& p, const Vector3& d, float t)
{
    return Vector3{p.x + d.x * t, p.y + d.y * t, p.z + d.z * t};
}

// The points of one ribbon in camera space with their sides.
struct Ribbon {
    Vector3 points[ribbonPointLimit];
    Vector3 sides[ribbonPointLimit];
    Vector3 directions[ribbonPointLimit];
};
Ribbon ribbon;

// Fills the shared scratch for one group of m slots. Needs m of at least 2, since the last side
// reads direction m - 2, and no more than ribbonPointLimit points.
void buildRibbon(const ObjectSlot* slots, std::int32_t m, const Matrix& view)
{
    for (std::int32_t k = 0; k < m; ++k)
        vectorTransformPoint(&ribbon.points[k], &slots[k].position, &view);
    for (std::int32_t k = 0; k + 1 < m; ++k)
        ribbon.directions[k] = screenDirection(ribbon.points[k], ribbon.points[k + 1]);
    ribbon.sides[0] = perpendicular(ribbon.directions[0]);
    // An inner point takes the mean of its neighbours' perpendiculars, so adjoining segments share
    // an edge and leave no gap. For directions (1, 0) and (0, 1) the perpendiculars are (0, -1)
    // and (1, 0), which gives the side (0.707, -0.707).
    for (std::int32_t k = 1; k + 1 < m; ++k) {
        const Vector3 a = perpendicular(ribbon.directions[k - 1]);
        const Vector3 b = perpendicular(ribbon.directions[k]);
        ribbon.sides[k] = normalised2d(Vector3{a.x + b.x, a.y + b.y, 0.0f});
    }
    ribbon.sides[m - 1] = perpendicular(ribbon.directions[m - 2]);
}

// Groups of M slots that fit a ribbon: at least two points, and no more than
// the shared buffer holds.
bool ribbonDrawable(const GenObject* object, std::int32_t maxPoints)
{
    return object && object->visible && object->slots && object->slotsPerRequest >= 2 &&
           object->slotsPerRequest <= maxPoints;
}

}  // namespace

// Converts a slot colour to the vertex order and doubles each channel. Nothing is masked here, so
// channels have to be at most 127: a larger red, green or blue would spill into the channel above
// it.
std::uint32_t fxRibbonColour(std::uint32_t c)
{
    const std::uint32_t r = slotRed(c), g = slotGreen(c), b = slotBlue(c), a = slotAlpha(c);
    return (a * 2) << 24 | (r * 2) << 16 | (g * 2) << 8 | b * 2;
}

// Adds half a width of ribbon behind the point, against `direction`. u0 belongs to the outer edge
// and u1 to the edge through the point, so a cap at the far end needs the direction reversed.
void trailQuadCap(Im3dVertex* out, const Vector3& point, std::uint32_t colour, const Vector3& side,
                  const Vector3& direction, float width, float u0, float u1)
{
    const float half = width * 0.5f;
    const Vector3 plus = along(point, side, half);
    const Vector3 minus = along(point, side, -half);
    putSquare(out, vertex(along(plus, direction, -half), colour, u0, 0.0f), vertex(plus, colour, u1, 0.0f),
              vertex(along(minus, direction, -half), colour, u0, 1.0f), vertex(minus, colour, u1, 1.0f));
}

void trailQuadSegment(Im3dVertex* out, const Vector3& p0, const Vector3& side0, float width0, const Vector3& p1,
                      const Vector3& side1, float width1, std::uint32_t colour0, std::uint32_t colour1)
{
    const float half0 = width0 * 0.5f;
    const float half1 = width1 * 0.5f;
    // Both ends use u = 0.5, which stretches the middle column of the texture along the trail; the
    // caps supply the halves to either side and meet the segments at the same 0.5.
    putSquare(out, vertex(along(p0, side0, half0), colour0, 0.5f, 0.0f),
              vertex(along(p1, side1, half1), colour1, 0.5f, 0.0f),
              vertex(along(p0, side0, -half0), colour0, 0.5f, 1.0f),
              vertex(along(p1, side1, -half1), colour1, 0.5f, 1.0f));
}

// Unlike a trail segment, each end brings its own texture coordinates for the left and right edge,
// so the texture can run along the strip.
void stripQuadSegment(Im3dVertex* out, const Vector3& p0, const Vector3& side0, float width0, Vector2 left0,
                      Vector2 right0, std::uint32_t colour0, const Vector3& p1, const Vector3& side1, float width1,
                      std::uint32_t colour1, Vector2 left1, Vector2 right1)
{
    const float half0 = width0 * 0.5f;
    const float half1 = width1 * 0.5f;
    putSquare(out, vertex(along(p0, side0, half0), colour0, left0.x, left0.y),
              vertex(along(p1, side1, half1), colour1, left1.x, left1.y),
              vertex(along(p0, side0, -half0), colour0, right0.x, right0.y),
              vertex(along(p1, side1, -half1), colour1, right1.x, right1.y));
}

void fxDrawSpark(GenObject* object)
{
    View view;
    if (!slotsDrawable(object) || !cameraView(&view))
        return;
    bindTexture(object->texture);
    // Sized for all used slots. Culled ones leave no hole, because `count` advances only after a
    // square has been written.
    SquareBuffer buffer(object->slotsUsed);
    Im3dVertex* out = buffer.get();
    if (!out)
        return;
    const float k = sizeFactor / viewScale();
    const float aspect = screenAspect();
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < object->slotsUsed; ++i) {
        const ObjectSlot& slot = object->slots[i];
        SpriteView s;
        if (!spriteInView(slot, view.matrix, k, &s))
            continue;
        // Brings the corners, rather than the sides, to about the half extent from the centre when
        // the aspect is 1.
        const float h = sparkCorner * s.half;
        // The added 1 lets a channel of 127 reach the full 255; a channel of 0 becomes 1.
        const std::uint32_t colour = argb(s.alpha, slotRed(slot.colour) * 2 + 1, slotGreen(slot.colour) * 2 + 1,
                                          slotBlue(slot.colour) * 2 + 1);
        const Vector3& p = s.p;
        putSquare(out + count, vertex({p.x - h, p.y + aspect * h, p.z}, colour, 0.0f, 1.0f),
                  vertex({p.x - h, p.y - aspect * h, p.z}, colour, 0.0f, 0.0f),
                  vertex({p.x + h, p.y + aspect * h, p.z}, colour, 1.0f, 1.0f),
                  vertex({p.x + h, p.y - aspect * h, p.z}, colour, 1.0f, 0.0f));
        count += squareVertices;
    }
    drawBatch(out, count, &view.inverse);
}

void fxDrawHalo(GenObject* object)
{
    fxDrawSpark(object);
}

void fxDrawSprite(GenObject* object)
{
    View view;
    if (!slotsDrawable(object) || !cameraView(&view))
        return;
    bindTexture(object->texture);
    SquareBuffer buffer(object->slotsUsed);
    Im3dVertex* out = buffer.get();
    if (!out)
        return;
    float k = sizeFactor / viewScale();
    // The factor also feeds the culling, so doubled sprites fade and vanish at twice the distance.
    if (spriteDoubleSizeFlags[0] && spriteDoubleSizeFlags[1])
        k *= 2.0f;
    float aspect = screenAspect();
    // Only the vertical extent uses the aspect, so this flattens the sprites without narrowing
    // them.
    if (viewportLayout == 2)
        aspect *= 0.5f;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < object->slotsUsed; ++i) {
        const ObjectSlot& slot = object->slots[i];
        SpriteView s;
        if (!spriteInView(slot, view.matrix, k, &s))
            continue;
        // The table entry is sine, then cosine. At angle 0 the square stands on a corner, with its
        // corners straight above, below and beside the centre; at 45 degrees its sides are
        // upright.
        const float* turn = rotationTable[rotationIndex(slot.angle)];
        const float e = s.half * turn[0];
        const float g = s.half * turn[1];
        const std::uint32_t colour =
            argb(s.alpha, slotRed(slot.colour) * 2, slotGreen(slot.colour) * 2, slotBlue(slot.colour) * 2);
        const Vector3& p = s.p;
        putSquare(out + count, vertex({p.x - e, p.y - aspect * g, p.z}, colour, 0.0f, 0.0f),
                  vertex({p.x + g, p.y - aspect * e, p.z}, colour, 1.0f, 0.0f),
                  vertex({p.x - g, p.y + aspect * e, p.z}, colour, 0.0f, 1.0f),
                  vertex({p.x + e, p.y + aspect * g, p.z}, colour, 1.0f, 1.0f));
        count += squareVertices;
    }
    drawBatch(out, count, &view.inverse);
}

// Draws each slot as a fan of four triangles whose texture coordinates are projected positions, so
// that it shows the picture behind it, displaced in the middle.
void fxDrawFeedback(GenObject* object)
{
    View view;
    // This draw has no allocated fallback: a pool whose slots, at 12 vertices each, exceed the
    // shared buffer is skipped whole.
    if (!slotsDrawable(object) || static_cast<std::int64_t>(object->slotsUsed) * fanVertices > effectVertexLimit ||
        !cameraView(&view, fxCameraLocked(object) != 0))
        return;
    bindTexture(object->texture);
    const float k = sizeFactor / viewScale();
    // One pixel expressed as a texture coordinate, or no shift while the screen size is not known.
    const float du0 = screenWidth > 0 ? 1.0f / static_cast<float>(screenWidth) : 0.0f;
    const float dv0 = screenHeight > 0 ? 1.0f / static_cast<float>(screenHeight) : 0.0f;
    Im3dVertex* out = EffectVertexBuffer;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < object->slotsUsed; ++i) {
        const ObjectSlot& slot = object->slots[i];
        SpriteView s;
        if (!spriteInView(slot, view.matrix, k, &s))
            continue;
        const float* turn = rotationTable[rotationIndex(slot.angle)];
        const float e = s.half * turn[0];
        const float g = s.half * turn[1];
        const Vector3& p = s.p;
        const float z = p.z;
        // Rim vertices have zero alpha and sample the texture at their own projected place, so the
        // sprite blends into its surroundings without a visible border.
        auto projected = [&](float x, float y) {
            return vertex({x, y, z}, 0x00FFFFFFu, x / z + du0, y / z + dv0);
        };
        const Im3dVertex k1 = projected(p.x + g, p.y - e);
        const Im3dVertex k2 = projected(p.x + e, p.y + g);
        const Im3dVertex k3 = projected(p.x - g, p.y + e);
        const Im3dVertex k4 = projected(p.x - e, p.y - g);
        // Only the centre is shifted, by the slot's first two effect words. The shift shrinks to
        // nothing towards the rim, which bends the picture smoothly; equal shifts all round would
        // merely move it.
        const Im3dVertex c =
            vertex(p, argb(s.alpha, slotRed(slot.colour) * 2, slotGreen(slot.colour) * 2, slotBlue(slot.colour) * 2),
                   (p.x + slot.effect[0].f) / z + du0, (p.y + slot.effect[1].f) / z + dv0);
        const Im3dVertex fan[fanVertices] = {c, k4, k1, c, k1, k2, c, k2, k3, c, k3, k4};
        for (const Im3dVertex& v : fan)
            out[count++] = v;
    }
    // A batch with every slot culled is not handed over: immediate mode
    // refuses an empty one.
    drawBatch(out, count, &view.inverse);
}

void fxDrawTrail(GenObject* object)
{
    // A trail of m points takes m - 1 segments and two caps, m + 1 squares in all, hence one point
    // fewer than the buffer holds squares.
    constexpr std::int32_t maxPoints = effectVertexLimit / squareVertices - 1;
    View view;
    if (!ribbonDrawable(object, maxPoints) || !cameraView(&view))
        return;
    bindTexture(object->texture);
    const std::int32_t m = object->slotsPerRequest;
    // An incomplete group at the end is not drawn. Each group is its own batch, because the next
    // one reuses both the scratch and the buffer.
    for (std::int32_t first = 0; first + m <= object->slotsUsed; first += m) {
        const ObjectSlot* slots = object->slots + first;
        buildRibbon(slots, m, view.matrix);
        Im3dVertex* out = EffectVertexBuffer;
        const Vector3& d0 = ribbon.directions[0];
        trailQuadCap(out, ribbon.points[0], fxRibbonColour(slots[0].colour), ribbon.sides[0], d0, slots[0].size,
                     0.0f, 0.5f);
        out += squareVertices;
        for (std::int32_t k = 0; k + 1 < m; ++k, out += squareVertices)
            trailQuadSegment(out, ribbon.points[k], ribbon.sides[k], slots[k].size, ribbon.points[k + 1],
                             ribbon.sides[k + 1], slots[k + 1].size, fxRibbonColour(slots[k].colour),
                             fxRibbonColour(slots[k + 1].colour));
        // Reversed so that the end cap reaches beyond the last point instead of back over the
        // ribbon.
        const Vector3& dl = ribbon.directions[m - 2];
        trailQuadCap(out, ribbon.points[m - 1], fxRibbonColour(slots[m - 1].colour), ribbon.sides[m - 1],
                     Vector3{-dl.x, -dl.y, -dl.z}, slots[m - 1].size, 1.0f, 0.5f);
        // Three points give two segments and two caps: 4 squares, 24 vertices.
        drawBatch(EffectVertexBuffer, squareVertices * (m + 1), &view.inverse);
    }
}

void fxDrawStrip(GenObject* object)
{
    // A strip has no caps, so m points need only m - 1 squares and one more point than squares
    // fits.
    constexpr std::int32_t maxPoints = effectVertexLimit / squareVertices + 1;
    View view;
    if (!ribbonDrawable(object, maxPoints) || !cameraView(&view))
        return;
    bindTexture(object->texture);
    // The slots' own coordinates may run past 1, where the texture has to repeat. The mode is
    // shared device state, so no return may be added between here and the reset to clamping at the
    // end.
    setState(reRENDERSTATETEXTUREADDRESS, addressWrap);
    // Strip widths shrink with the viewport scale; trail widths are taken from the slot unscaled.
    const float widthScale = 0.5f / viewScale();
    const std::int32_t m = object->slotsPerRequest;
    for (std::int32_t first = 0; first + m <= object->slotsUsed; first += m) {
        const ObjectSlot* slots = object->slots + first;
        buildRibbon(slots, m, view.matrix);
        Im3dVertex* out = EffectVertexBuffer;
        for (std::int32_t k = 0; k + 1 < m; ++k, out += squareVertices) {
            const ObjectSlot& a = slots[k];
            const ObjectSlot& b = slots[k + 1];
            stripQuadSegment(out, ribbon.points[k], ribbon.sides[k], widthScale * a.size,
                             Vector2{a.effect[0].f, a.effect[1].f}, Vector2{a.effect[2].f, a.effect[3].f},
                             fxRibbonColour(a.colour), ribbon.points[k + 1], ribbon.sides[k + 1], widthScale * b.size,
                             fxRibbonColour(b.colour), Vector2{b.effect[0].f, b.effect[1].f},
                             Vector2{b.effect[2].f, b.effect[3].f});
        }
        drawBatch(EffectVertexBuffer, squareVertices * (m - 1), &view.inverse);
    }
    setState(reRENDERSTATETEXTUREADDRESS, addressClamp);
}

void fxDrawDecal(GenObject* object)
{
    // A pool that would not fit the shared buffer is skipped whole, not drawn in part.
    if (!object || !object->decals || object->decalsUsed <= 0 ||
        static_cast<std::int64_t>(object->decalsUsed) * squareVertices > effectVertexLimit)
        return;
    bindTexture(object->texture);
    static constexpr std::int32_t order[squareVertices] = {0, 1, 2, 2, 1, 3};
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < object->decalsUsed; ++i) {
        const DecalSlot& decal = object->decals[i];
        // Slots without a state are passed over, so the batch may hold fewer squares than
        // decalsUsed.
        if (!decal.state)
            continue;
        for (std::int32_t corner : order)
            EffectVertexBuffer[count++] = vertex(decal.corners[corner], fxRibbonColour(decal.colours[corner]),
                                                 decal.texCoords[corner].x, decal.texCoords[corner].y);
    }
    // The corners are already in world space, so no matrix is given and no camera is needed.
    drawBatch(EffectVertexBuffer, count, nullptr);
}

void fxDrawPuddle(GenObject* object)
{
    View view;
    if (!object || !object->decals || object->decalsUsed <= 0 ||
        static_cast<std::int64_t>(object->decalsUsed) * squareVertices > effectVertexLimit || !cameraView(&view))
        return;
    const bool ownTexture = (graphicsOptionFlags & screenCopyEffectsBit) || !effectTextures.water;
    bindTexture(ownTexture ? object->texture : effectTextures.water);
    // The blend states are read before they are changed, because they are put back after the batch
    // for whatever draws next.
    const std::uint32_t source = getState(reRENDERSTATESRCBLEND);
    const std::uint32_t destination = getState(reRENDERSTATEDESTBLEND);
    const std::uint32_t vertexAlpha = getState(reRENDERSTATEVERTEXALPHAENABLE);
    setState(reRENDERSTATESRCBLEND, blendSrcAlpha);
    setState(reRENDERSTATEDESTBLEND, blendDestAlpha);
    setState(reRENDERSTATEVERTEXALPHAENABLE, 1);

    const float du0 = screenWidth > 0 ? 1.0f / static_cast<float>(screenWidth) : 0.0f;
    const float dv0 = screenHeight > 0 ? 1.0f / static_cast<float>(screenHeight) : 0.0f;
    // The ripple is a function of the race frame counter alone, so it stands still whenever that
    // counter does.
    const auto ripple = static_cast<float>(raceFrameCounter);
    static constexpr std::int32_t order[squareVertices] = {0, 1, 2, 2, 1, 3};
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < object->decalsUsed; ++i) {
        const DecalSlot& decal = object->decals[i];
        Vector3 corners[4];
        Vector2 uv[4];
        // Texture coordinates come from the projected corners, so they are needed in camera space;
        // the inverse view takes the quad back to its place when it is drawn.
        vectorTransformPoints(corners, decal.corners, 4, &view.matrix);
        const bool rippling = decal.effect[puddleModeWord].i != 0;
        for (std::int32_t c = 0; c < 4; ++c) {
            const float z = corners[c].z;
            // A quad that does not ripple adds its stored coordinates to the corner before the
            // division. This is where the swinging corner 2 offset of decalShinyPuddleCode becomes
            // visible.
            const Vector2 offset = rippling ? Vector2{} : decal.texCoords[c];
            uv[c] = Vector2{(corners[c].x + offset.x) / z + du0, (corners[c].y + offset.y) / z + dv0};
        }
        if (rippling) {
            float vmin = 1.0f;
            float vmax = 0.0f;
            for (const Vector2& t : uv) {
                vmin = std::fmin(vmin, t.y);
                vmax = std::fmax(vmax, t.y);
            }
            float span = vmin - vmax;
            if (span == 0.0f)
                span = 0.01f;
            // Slots alternate in runs of four: 0 to 3 use 0.35, 4 to 7 use 0.95.
            const float f = (i & 4) ? 0.95f : 0.35f;
            const float s1 = std::sin(ripple * decal.effect[puddleFrequencyWords].f);
            const float s2 = std::sin(ripple * decal.effect[puddleFrequencyWords + 1].f);
            for (Vector2& t : uv) {
                // Mirrors the quad about its smallest v, as a reflection would. With v from 0.4 to
                // 0.6 and a factor of 0.35, v 0.4 stays 0.4 and v 0.6 becomes (1 - 0.35) x 0.4 =
                // 0.26.
                t.y = ((vmin - t.y) / std::fabs(span) * f + 1.0f) * vmin;
                t.x += 0.015f * s1;
                t.y += 0.035f * s2;
                // The wobble can push a coordinate below 0, where it would sample outside the
                // picture; only this lower side is limited.
                if (t.x < 0.0f)
                    t.x = 0.0f;
                if (t.y < 0.0f)
                    t.y = 0.0f;
            }
        }
        for (std::int32_t corner : order)
            EffectVertexBuffer[count++] =
                vertex(corners[corner], fxRibbonColour(decal.colours[corner]), uv[corner].x, uv[corner].y);
    }
    drawBatch(EffectVertexBuffer, count, &view.inverse);

    setState(reRENDERSTATESRCBLEND, source);
    setState(reRENDERSTATEDESTBLEND, destination);
    setState(reRENDERSTATEVERTEXALPHAENABLE, vertexAlpha);
}
