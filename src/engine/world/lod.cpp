/*
 * Swaps an atomic's geometry by depth at render time. The first set-up call makes a record, stores
 * it in the atomic's extension slot and puts lodRenderAtomic in place of the atomic's render
 * callback. Each render then asks the record's chooser for a level, sets that level's geometry on
 * the atomic and calls the saved callback. Records come from a free list that exists between
 * module open and close, and hold a reference to each geometry in their levels. Attaching comes
 * first, since it registers both the module and the slot.
 */
#include "engine/world/lod.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/world/geometry.h"

namespace {

constexpr std::uint32_t recordsPerBlock = 32;

struct LodModuleData {
    FreeList* records;
};

// This offset holds only between module open and close, while extensionOffset is set once by
// attaching and stays.
std::int32_t moduleOffset = -1;
std::int32_t extensionOffset = -1;

FreeList* records()
{
    auto* data = static_cast<LodModuleData*>(renderEnginePluginData(moduleOffset));
    return data ? data->records : nullptr;
}

// The extension is a single pointer inside the atomic; returning its address lets callers both
// read it and fill it.
LodRecord** slotOf(const Atomic* atomic)
{
    // The module is open only in an engine that registered the extension.
    if (!atomic || moduleOffset < 0 || extensionOffset < 0)
        return nullptr;
    return reinterpret_cast<LodRecord**>(
        reinterpret_cast<std::uint8_t*>(const_cast<Atomic*>(atomic)) + extensionOffset);
}

// Drops the reference held for each filled level before the block goes back. The slot that pointed
// to the record is the caller's to clear.
void freeRecord(LodRecord* record)
{
    for (Geometry*& level : record->levels) {
        if (level)
            geometryRelease(level);
        level = nullptr;
    }
    if (FreeList* list = records())
        freeListFree(list, record);
}

LodRecord* newRecord()
{
    FreeList* list = records();
    return list ? static_cast<LodRecord*>(freeListAlloc(list, lodRecordHint)) : nullptr;
}

// The atomic's record, made when it has none: level 0 is its own geometry.
LodRecord* ensureRecord(Atomic* atomic)
{
    LodRecord** slot = slotOf(atomic);
    if (!slot)
        return nullptr;
    if (*slot)
        return *slot;
    LodRecord* record = newRecord();
    if (!record)
        return nullptr;
    record->enabled = 0;
    record->savedRenderCallback = nullptr;
    record->chooser = lodChooseByDepth;
    record->range = -1.0f;
    // Until a range is set, this scale turns any positive depth into a negative product and so
    // into level 0.
    record->levelScale = -1.0f;
    record->currentLevel = -1;
    for (Geometry*& level : record->levels)
        level = nullptr;
    // The record needs a reference of its own, because the atomic may be showing another level's
    // geometry when level 0 is wanted again.
    if (atomic->geometry)
        record->levels[0] = geometryAddRef(atomic->geometry);
    *slot = record;
    return record;
}

// Installs at most once per record. A second pass would save lodRenderAtomic as the callback to
// forward to, and rendering would call itself without end.
void enable(LodRecord* record, Atomic* atomic)
{
    if (record->enabled)
        return;
    record->savedRenderCallback = atomic->renderCallback;
    atomic->renderCallback = lodRenderAtomic;
    record->enabled = 1;
}

void* moduleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<LodModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    data->records = freeListCreate(sizeof(LodRecord), recordsPerBlock, alignof(LodRecord), 0, lodRecordHint);
    if (!data->records)
        return nullptr;
    moduleOffset = offset;
    return instance;
}

void* moduleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<LodModuleData*>(renderEnginePluginData(offset));
    if (data && data->records) {
        freeListDestroy(data->records);
        data->records = nullptr;
    }
    moduleOffset = -1;
    return instance;
}

void* extensionConstruct(void* object, std::int32_t offset, std::int32_t)
{
    *reinterpret_cast<LodRecord**>(static_cast<std::uint8_t*>(object) + offset) = nullptr;
    return object;
}

// The record's geometry references go with it.
void* extensionDestruct(void* object, std::int32_t offset, std::int32_t)
{
    auto** slot = reinterpret_cast<LodRecord**>(static_cast<std::uint8_t*>(object) + offset);
    if (*slot)
        freeRecord(*slot);
    *slot = nullptr;
    return object;
}

// A clone gets a record of its own with the same levels; when none can be
// had it keeps drawing through the callback the source had before.
void* extensionCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    auto** to = reinterpret_cast<LodRecord**>(static_cast<std::uint8_t*>(destination) + offset);
    const LodRecord* from =
        *reinterpret_cast<LodRecord* const*>(static_cast<const std::uint8_t*>(source) + offset);
    *to = nullptr;
    if (!from)
        return destination;
    LodRecord* record = newRecord();
    auto* atomic = static_cast<Atomic*>(destination);
    if (!record) {
        // Without a record lodRenderAtomic would return null and draw nothing, so the clone must
        // not keep it.
        if (from->enabled)
            atomic->renderCallback = from->savedRenderCallback;
        return destination;
    }
    *record = *from;
    // The assignment above copied bare pointers. Both records will release their levels when
    // freed, so the clone's needs references of its own.
    for (Geometry* level : record->levels)
        if (level)
            geometryAddRef(level);
    *to = record;
    return destination;
}

}  // namespace

bool lodPluginAttach()
{
    if (renderEngineRegisterPlugin(sizeof(LodModuleData), lodPluginId, moduleOpen, moduleClose) < 0)
        return false;
    extensionOffset = atomicRegisterPlugin(sizeof(LodRecord*), lodPluginId, extensionConstruct, extensionDestruct,
                                           extensionCopy);
    return extensionOffset >= 0;
}

LodRecord* lodGetRecord(const Atomic* atomic)
{
    LodRecord** slot = slotOf(atomic);
    return slot ? *slot : nullptr;
}

Atomic* lodSetAtomicLevelGeometry(Atomic* atomic, std::int32_t level, Geometry* geometry)
{
    // Checked before ensureRecord, so a bad level neither makes a record nor changes the render
    // callback.
    if (level < 0 || level >= lodLevelCount)
        return nullptr;
    LodRecord* record = ensureRecord(atomic);
    if (!record)
        return nullptr;
    // Taking the new reference before dropping the old one matters when the same geometry is set
    // again: if the level held the last reference, releasing first would free it.
    if (geometry)
        geometryAddRef(geometry);
    if (record->levels[level])
        geometryRelease(record->levels[level]);
    record->levels[level] = geometry;
    enable(record, atomic);
    return atomic;
}

Atomic* lodSetAtomicRange(Atomic* atomic, float range)
{
    LodRecord* record = ensureRecord(atomic);
    if (!record)
        return nullptr;
    record->range = range;
    // A range of 50 gives a scale of 0.2, so depth 23 becomes 4.6 and level 4. The 10 matches
    // lodLevelCount and has to change with it.
    record->levelScale = 10.0f / range;
    enable(record, atomic);
    return atomic;
}

Atomic* lodEnableAtomic(Atomic* atomic)
{
    LodRecord* record = lodGetRecord(atomic);
    if (!record)
        return nullptr;
    enable(record, atomic);
    return atomic;
}

std::int32_t lodLevelForDepth(float depth, float levelScale)
{
    const float level = depth * levelScale;
    // Not a number (a range of 0 at depth 0) counts as near.
    if (!(level >= 1.0f))
        return 0;
    // Clamping comes before the conversion, because converting a float too large for the integer,
    // or infinity, is undefined.
    if (level >= static_cast<float>(lodLevelCount))
        return lodLevelCount - 1;
    return static_cast<std::int32_t>(level);
}

std::int32_t lodChooseByDepth(Atomic* atomic)
{
    const LodRecord* record = lodGetRecord(atomic);
    Camera* camera = renderEngine ? renderEngine->currentCamera : nullptr;
    TransformFrame* frame = atomic ? atomicGetFrame(atomic) : nullptr;
    if (!record || !camera || !cameraGetFrame(camera) || !frame)
        return -1;
    const Vector3 p = frameGetWorldMatrix(frame)->position;
    const Matrix* view = frameGetWorldMatrix(cameraGetFrame(camera));
    const Vector3 d{p.x - view->position.x, p.y - view->position.y, p.z - view->position.z};
    // The offset is projected on the camera's at axis, so sideways distance does not count. With
    // the camera at the origin looking along z, an atomic at (30, 0, 40) has depth 40, not 50; a
    // range of 80 then gives level 5.
    const float depth = view->at.x * d.x + view->at.y * d.y + view->at.z * d.z;
    return lodLevelForDepth(depth, record->levelScale);
}

Atomic* lodRenderAtomic(Atomic* atomic)
{
    LodRecord* record = lodGetRecord(atomic);
    if (!record)
        return nullptr;
    std::int32_t level = record->chooser ? record->chooser(atomic) : -1;
    // When the chooser has no answer, for example without a current camera, the last level is
    // kept, or level 0 before the first choice.
    if (level < 0)
        level = record->currentLevel >= 0 ? record->currentLevel : 0;
    if (level >= lodLevelCount)
        level = lodLevelCount - 1;
    Geometry* geometry = record->levels[level];
    // Recorded even when the level turns out empty, so a later fallback stays on the hidden level.
    record->currentLevel = level;
    // A level without geometry hides the atomic; its last geometry stays on
    // it for whoever else looks at it.
    if (!geometry)
        return nullptr;
    // The atomic is left untouched while its level stays the same.
    if (geometry != atomic->geometry)
        atomicSetGeometry(atomic, geometry, 0);
    return record->savedRenderCallback ? record->savedRenderCallback(atomic) : atomic;
}
