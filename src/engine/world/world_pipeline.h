// What the world library needs of the render pipelines. Atomics, world
// sectors, materials and worlds hold pipeline pointers; drawing one runs its
// pipeline, or the current default for its kind when it has none. The
// pipeline objects, the Direct3D 8 nodes and the default pipelines belong to
// the pipeline code, which installs its operations here; until it does,
// nothing is drawn and every render reports failure.
#pragma once

#include <cstdint>

struct Pipeline;
struct Atomic;
struct WorldSector;
struct MeshBuilder;
struct MeshHeader;

struct WorldPipelineHooks {
    // Runs the pipeline (null: the current default for the kind) on the
    // object; false when a node fails.
    bool (*executeAtomic)(Pipeline* pipeline, Atomic* atomic);
    bool (*executeSector)(Pipeline* pipeline, WorldSector* sector);
    // The plug-in id and datum a pipeline carries; the right-to-render
    // extension writes them.
    std::uint32_t (*pluginId)(const Pipeline* pipeline);
    std::uint32_t (*pluginData)(const Pipeline* pipeline);
    // Run by the world module's open and close: the default pipelines. A
    // false open fails the engine start.
    bool (*openDefaults)();
    void (*closeDefaults)();
    // The strip builder and its datum (the parity flag); without one, strips
    // are built as triangle lists.
    MeshHeader* (*stripBuilder)(MeshBuilder* builder, std::uint32_t datum);
    std::uint32_t stripBuilderDatum;
};

// All null until the pipelines install theirs; null restores that.
void worldSetPipelineHooks(const WorldPipelineHooks* hooks);
const WorldPipelineHooks* worldGetPipelineHooks();

// Through the hooks: false without one.
bool worldPipelineExecuteAtomic(Pipeline* pipeline, Atomic* atomic);
bool worldPipelineExecuteSector(Pipeline* pipeline, WorldSector* sector);
// 0 without a pipeline or a hook.
std::uint32_t worldPipelinePluginId(const Pipeline* pipeline);
std::uint32_t worldPipelinePluginData(const Pipeline* pipeline);
