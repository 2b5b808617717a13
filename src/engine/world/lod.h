// Level-of-detail atomics: an atomic may carry up to ten geometries, levels 0
// to 9, and show the one that suits its depth in front of the camera. Its
// render callback is replaced by one that chooses the level, swaps the
// geometry in and calls the callback the atomic had before. The record is an
// atomic extension, made by the first set-up call.
#pragma once

#include <cstdint>

#include "engine/world/atomic.h"

struct Geometry;

constexpr std::uint32_t lodPluginId = 0x10F;
constexpr std::int32_t lodLevelCount = 10;
constexpr std::uint32_t lodRecordHint = 0x30112;

using LodChooser = std::int32_t (*)(Atomic* atomic);

struct LodRecord {
    std::int32_t enabled;  // 1 once lodRenderAtomic is installed
    AtomicRenderCallback savedRenderCallback;
    LodChooser chooser;
    float range;       // -1 until set
    float levelScale;  // 10 / range
    std::int32_t currentLevel;  // the last level chosen, -1 before
    Geometry* levels[lodLevelCount];  // one reference each
};

// Registers the engine-level plug-in (the record free list, from start to
// stop) and the atomic extension; call between engine initialise and open.
bool lodPluginAttach();

// The atomic's record, or null.
LodRecord* lodGetRecord(const Atomic* atomic);
// Level 0 to 9 shows the geometry (null: nothing) from now on. Null when the
// level is out of range or no record can be made.
Atomic* lodSetAtomicLevelGeometry(Atomic* atomic, std::int32_t level, Geometry* geometry);
// The levels change every range / 10 units of depth; null when no record can
// be made.
Atomic* lodSetAtomicRange(Atomic* atomic, float range);
// Installs the render callback on an atomic that has a record; null without.
Atomic* lodEnableAtomic(Atomic* atomic);
// The render callback.
Atomic* lodRenderAtomic(Atomic* atomic);
// depth x levelScale, truncated, within 0 to 9, depth being the distance
// along the current camera's view direction; -1 without a record, a camera
// or frames.
std::int32_t lodChooseByDepth(Atomic* atomic);
// The level for a depth at a scale: 0 for negative depths, 9 from 10 on.
std::int32_t lodLevelForDepth(float depth, float levelScale);
