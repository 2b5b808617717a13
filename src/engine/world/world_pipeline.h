// The render pipelines as the world library uses them. Atomics, world
// sectors, materials and worlds hold pipeline pointers; drawing one runs its
// pipeline, or the current default for its kind when it has none. The world
// library's own defaults (the Direct3D 8 all-in-one pipelines) and the strip
// builder come from the pipeline code through the hooks below, which the
// world module calls when it opens and closes.
#pragma once

#include <cstdint>

#include "engine/core/pipeline.h"

struct Atomic;
struct WorldSector;
struct MeshBuilder;
struct MeshHeader;

struct WorldPipelineHooks {
    // Makes the world library's own atomic and world-sector pipelines; false
    // fails the engine start.
    bool (*openDefaults)(Pipeline** atomic, Pipeline** sector);
    void (*closeDefaults)(Pipeline* atomic, Pipeline* sector);
    // The strip builder and its datum (the parity flag); without one, strips
    // are built as triangle lists.
    MeshHeader* (*stripBuilder)(MeshBuilder* builder, std::uint32_t datum);
    std::uint32_t stripBuilderDatum;
};

// Null removes them.
void worldSetPipelineHooks(const WorldPipelineHooks* hooks);
const WorldPipelineHooks* worldGetPipelineHooks();

// The world module's open and close: the own defaults made and destroyed.
bool worldPipelinesOpen();
void worldPipelinesClose();

// The current defaults; setting null restores the world library's own.
// Each returns the pipeline now in use.
Pipeline* atomicSetDefaultPipeline(Pipeline* pipeline);
Pipeline* sectorSetDefaultPipeline(Pipeline* pipeline);
Pipeline* atomicGetDefaultPipeline();
Pipeline* sectorGetDefaultPipeline();

// Runs the pipeline, or the current default when null, on the object; false
// when there is none or a node fails.
bool worldPipelineExecuteAtomic(Pipeline* pipeline, Atomic* atomic);
bool worldPipelineExecuteSector(Pipeline* pipeline, WorldSector* sector);
