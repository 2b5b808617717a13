/*
 * Breaks a model into separate triangles that drift, turn and fade out, and also runs records
 * whose pieces are whole atomics. Both kinds sit as independent halves of a pair in
 * fadeClonePairs. fadeCloneStart checks a model and fills a clone half; fadeCloneStep then
 * advances each active half once per call until its frame count runs out and it is released. A
 * successful start takes over the model, which is destroyed on release. The reset and clear
 * routines only forget pointers, so live records must first go through fadeCloneFreeAll and
 * fadeCloneTableFree.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_clones.h"
#include "objects/fx/fx_context.h"

FadeClonePair fadeClonePairs[fadeClonePairCount];
void* fadeClonePieceSets[fadeClonePieceSetCount];

namespace {

constexpr std::int32_t lastPieceFrames = 49;
constexpr std::uint8_t alphaStep = 3;

// Changes the Material objects themselves, so anything else using the same material changes too. A
// null atomic, a missing geometry and empty material entries are passed over. The change is a
// plain function pointer, so a lambda given here cannot capture.
void eachMaterial(Atomic* atomic, void (*change)(Material*))
{
    Geometry* geometry = atomic ? atomic->geometry : nullptr;
    if (!geometry)
        return;
    for (std::int32_t i = 0; i < geometry->materials.count; ++i) {
        if (Material* m = geometry->materials.materials[i])
            change(m);
    }
}

// A colour or alpha channel moves only while it stays within 1 to 254.
void lower(std::uint8_t& channel, std::uint8_t step)
{
    // Worked out in 32 bits so that going below zero shows as a negative value instead of
    // wrapping. A step that would leave the range is dropped whole: alpha 3 less 3 would be 0, so
    // it stays at 3.
    const std::int32_t value = channel - step;
    if (value >= 1 && value <= 254)
        channel = static_cast<std::uint8_t>(value);
}

void releaseAtomic(Atomic* atomic)
{
    if (!atomic)
        return;
    if (SceneWorld* world = atomicGetWorld(atomic))
        worldDetachAtomic(world, atomic);
    // The frame must be fetched while the atomic still exists, since it is destroyed after it.
    TransformFrame* frame = atomicGetFrame(atomic);
    atomicDestroy(atomic);
    if (frame)
        frameDestroy(frame);
}

void releasePieces(FadePieces& record, bool all)
{
    for (std::int32_t i = 0; record.pieces && i < record.count; ++i) {
        FadePiece& piece = record.pieces[i];
        // Unless all are to go, a lasting piece keeps its atomic, set back to opaque white, and
        // the record merely drops its pointer to it.
        if (piece.lasting && !all) {
            eachMaterial(piece.atomic, [](Material* m) {
                m->colour = ColourRGBA{255, 255, 255, 255};
            });
            continue;
        }
        releaseAtomic(piece.atomic);
        piece.atomic = nullptr;
    }
    std::free(record.pieces);
    record = FadePieces{};
}

void releaseClone(FadeClone& clone)
{
    releaseAtomic(clone.model);
    std::free(clone.triangles);
    // Blanking the record also clears active, which frees the slot for fadeCloneStart.
    clone = FadeClone{};
}

Geometry* editableGeometry(Atomic* model)
{
    Geometry* g = model ? model->geometry : nullptr;
    if (!g || !g->triangles || g->morphTargetCount < 1 || !g->morphTargets[0].positions)
        return nullptr;
    return g;
}

Vector3 centroid(const Vector3* p, const GeometryTriangle& t)
{
    const Vector3& a = p[t.vertex[0]];
    const Vector3& b = p[t.vertex[1]];
    const Vector3& c = p[t.vertex[2]];
    return Vector3{(a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f, (a.z + b.z + c.z) / 3.0f};
}

// Each triangle drifts out along its direction, slowing by the drag, and
// from the turning age turns about its own centroid.
void driftTriangles(FadeClone& clone)
{
    Geometry* g = editableGeometry(clone.model);
    if (!g || !clone.triangles)
        return;
    geometryBeginEdit(g, geometryLockPositions);
    Vector3* p = g->morphTargets[0].positions;
    const bool turning = clone.age >= fadeCloneTurnAge;
    for (std::int32_t i = 0; i < g->triangleCount; ++i) {
        const GeometryTriangle& t = g->triangles[i];
        FadeTriangle& piece = clone.triangles[i];
        const float speed = piece.speed;
        const Vector3 move{piece.direction.x * speed, piece.direction.y * speed, piece.direction.z * speed};
        // The move above uses the speed from before the drag: speed 10 with drag 0.1 moves 10,
        // then 9, then 8.1.
        piece.speed = speed - speed * clone.drag;
        Matrix turn{};
        const Vector3 c = centroid(p, t);
        if (turning) {
            turn.right = Vector3{1.0f, 0.0f, 0.0f};
            turn.up = Vector3{0.0f, 1.0f, 0.0f};
            turn.at = Vector3{0.0f, 0.0f, 1.0f};
            turn.flags = matrixFlagOrthonormal | matrixFlagIdentity;
            matrixRotate(&turn, &piece.turn.axis, piece.turn.angle, matrixCombinePostConcat);
        }
        // Positions are rewritten in place, which relies on fadeCloneStart having refused shared
        // vertices; otherwise a later triangle would read and move corners already moved. The turn
        // is applied to the current positions on each step, so it adds up.
        for (const std::uint16_t v : t.vertex) {
            Vector3 arm{p[v].x - c.x, p[v].y - c.y, p[v].z - c.z};
            if (turning)
                vectorTransformVector(&arm, &arm, &turn);
            p[v] = Vector3{c.x + arm.x + move.x, c.y + arm.y + move.y, c.z + arm.z + move.z};
        }
    }
    geometryEndEdit(g);
}

void stepPieces(FadePieces& record)
{
    if (--record.frames <= 0) {
        releasePieces(record, false);
        return;
    }
    for (std::int32_t i = 0; record.pieces && i < record.count; ++i) {
        FadePiece& piece = record.pieces[i];
        // A piece with a callback skips this alpha fade. The others lose 3 on each of the last 49
        // steps, so 255 ends at 108.
        if (piece.callback)
            piece.callback(&piece);
        else if (record.frames <= lastPieceFrames)
            eachMaterial(piece.atomic, [](Material* m) { lower(m->colour.alpha, alphaStep); });
        eachMaterial(piece.atomic, [](Material* m) {
            lower(m->colour.red, 1);
            lower(m->colour.green, 1);
            lower(m->colour.blue, 1);
        });
        TransformFrame* frame = piece.atomic ? atomicGetFrame(piece.atomic) : nullptr;
        if (!frame)
            continue;
        frameRotate(frame, &piece.axis, piece.spin, matrixCombinePreConcat);
        // Spin and speed drop only while larger than their step, so a positive value never reaches
        // zero or changes sign.
        if (piece.spin > 10000.0f * record.deceleration)
            piece.spin -= 10000.0f * record.deceleration;
        if (piece.speed > record.deceleration)
            piece.speed -= record.deceleration;
        Vector3 step{};
        // The velocity supplies only a direction; the speed replaces its length. The fall is a
        // fixed drop per step, not an acceleration.
        vectorNormalize(&step, &piece.velocity);
        step = Vector3{step.x * piece.speed, step.y * piece.speed - record.fall, step.z * piece.speed};
        frameTranslate(frame, &step, matrixCombinePostConcat);
    }
}

void stepClone(FadeClone& clone)
{
    ++clone.age;
    // Counted down before the work: a clone started with 1 frame is released on its first step,
    // one with 100 drifts for 99.
    if (--clone.frames <= 0) {
        releaseClone(clone);
        return;
    }
    driftTriangles(clone);
    TransformFrame* frame = clone.model ? atomicGetFrame(clone.model) : nullptr;
    if (frame) {
        const Vector3 fall{0.0f, -clone.fall, 0.0f};
        frameTranslate(frame, &fall, matrixCombinePostConcat);
    }
    // Counts 84 down to 1 take off 3 each, 252 in all, so an alpha of 255 stands at 3 on the last
    // step before release.
    if (clone.frames <= 84)
        eachMaterial(clone.model, [](Material* m) {
            if (m->colour.alpha >= alphaStep)
                m->colour.alpha = static_cast<std::uint8_t>(m->colour.alpha - alphaStep);
        });
}

}  // namespace

// Returns the index of the pair used, or -1 with nothing stored, in which case the model stays
// with the caller.
std::int32_t fadeCloneStart(Atomic* model, std::int32_t frames, float speed, float drag, float fall)
{
    Geometry* g = editableGeometry(model);
    if (!g || frames <= 0 || g->triangleCount <= 0)
        return -1;
    // Triangles sharing a vertex would pull it two ways.
    const std::int32_t n = g->triangleCount;
    std::vector<std::uint8_t> used(static_cast<std::size_t>(g->vertexCount), 0);
    for (std::int32_t i = 0; i < n; ++i) {
        for (const std::uint16_t v : g->triangles[i].vertex) {
            // The old count is tested, so the second use of a vertex fails, even within one
            // triangle.
            if (v >= g->vertexCount || used[v]++)
                return -1;
        }
    }
    // Only the clone half has to be free; pieces still running in the same pair are left alone.
    std::int32_t slot = 0;
    while (slot < fadeClonePairCount && fadeClonePairs[slot].clone.active)
        ++slot;
    if (slot == fadeClonePairCount)
        return -1;
    FadeClone clone{};
    clone.triangles = static_cast<FadeTriangle*>(std::malloc(sizeof(FadeTriangle) * n));
    if (!clone.triangles)
        return -1;
    const Vector3* p = g->morphTargets[0].positions;
    Vector3 centre{};
    for (std::int32_t v = 0; v < g->vertexCount; ++v)
        centre = Vector3{centre.x + p[v].x, centre.y + p[v].y, centre.z + p[v].z};
    // The count cannot be zero here: there is at least one triangle, and its indices would have
    // been refused above.
    const float share = 1.0f / static_cast<float>(g->vertexCount);
    centre = Vector3{centre.x * share, centre.y * share, centre.z * share};
    for (std::int32_t i = 0; i < n; ++i) {
        FadeTriangle& piece = clone.triangles[i];
        const Vector3 c = centroid(p, g->triangles[i]);
        Vector3 out{c.x - centre.x, c.y - centre.y, c.z - centre.z};
        // A triangle about the centre goes up.
        if (!(vectorNormalize(&piece.direction, &out) > 1.0e-6f))
            piece.direction = Vector3{0.0f, 1.0f, 0.0f};
        Vector3 axis{fxRandomSigned(), fxRandomSigned(), fxRandomSigned()};
        // The test is negated so that a NaN length takes the fallback axis as well.
        if (!(vectorNormalize(&piece.turn.axis, &axis) > 1.0e-6f))
            piece.turn.axis = Vector3{0.0f, 1.0f, 0.0f};
        piece.turn.angle = fxRandomSigned() * 6.0f;
        piece.speed = speed * (0.5f + 0.5f * fxRandomFloat());
    }
    clone.model = model;
    clone.frames = frames;
    clone.drag = drag;
    clone.fall = fall;
    clone.active = 1;
    fadeClonePairs[slot].clone = clone;
    return slot;
}

void fadeCloneReset()
{
    for (FadeClonePair& pair : fadeClonePairs)
        pair = FadeClonePair{};
}

void fadeCloneStep()
{
    for (FadeClonePair& pair : fadeClonePairs) {
        if (pair.clone.active)
            stepClone(pair.clone);
        if (pair.pieces.active)
            stepPieces(pair.pieces);
    }
}

void fadeCloneFreeAll()
{
    for (FadeClonePair& pair : fadeClonePairs) {
        if (pair.clone.active)
            releaseClone(pair.clone);
        // Unlike the normal end of a record, this destroys the lasting pieces too.
        if (pair.pieces.active)
            releasePieces(pair.pieces, true);
    }
}

void fadeCloneTableClear()
{
    for (void*& set : fadeClonePieceSets)
        set = nullptr;
}

void fadeCloneTableFree()
{
    for (void*& set : fadeClonePieceSets) {
        // The sets are released with free, so they must come from malloc or its relatives; null
        // entries are harmless.
        std::free(set);
        set = nullptr;
    }
}
