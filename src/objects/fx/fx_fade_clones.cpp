#include <cstdlib>
#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_clones.h"

FadeClonePair fadeClonePairs[fadeClonePairCount];
void* fadeClonePieceSets[fadeClonePieceSetCount];

namespace {

constexpr std::int32_t lastPieceFrames = 49;
constexpr std::uint8_t alphaStep = 3;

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
    TransformFrame* frame = atomicGetFrame(atomic);
    atomicDestroy(atomic);
    if (frame)
        frameDestroy(frame);
}

void releasePieces(FadePieces& record, bool all)
{
    for (std::int32_t i = 0; record.pieces && i < record.count; ++i) {
        FadePiece& piece = record.pieces[i];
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
    clone = FadeClone{};
}

void stepPieces(FadePieces& record)
{
    if (--record.frames <= 0) {
        releasePieces(record, false);
        return;
    }
    for (std::int32_t i = 0; record.pieces && i < record.count; ++i) {
        FadePiece& piece = record.pieces[i];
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
        if (piece.spin > 10000.0f * record.deceleration)
            piece.spin -= 10000.0f * record.deceleration;
        if (piece.speed > record.deceleration)
            piece.speed -= record.deceleration;
        Vector3 step{};
        vectorNormalize(&step, &piece.velocity);
        step = Vector3{step.x * piece.speed, step.y * piece.speed - record.fall, step.z * piece.speed};
        frameTranslate(frame, &step, matrixCombinePostConcat);
    }
}

void stepClone(FadeClone& clone)
{
    ++clone.age;
    if (--clone.frames <= 0) {
        releaseClone(clone);
        return;
    }
    TransformFrame* frame = clone.model ? atomicGetFrame(clone.model) : nullptr;
    if (frame) {
        const Vector3 fall{0.0f, -clone.fall, 0.0f};
        frameTranslate(frame, &fall, matrixCombinePostConcat);
    }
    if (clone.frames <= 84)
        eachMaterial(clone.model, [](Material* m) {
            if (m->colour.alpha >= alphaStep)
                m->colour.alpha = static_cast<std::uint8_t>(m->colour.alpha - alphaStep);
        });
}

}  // namespace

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
        std::free(set);
        set = nullptr;
    }
}
