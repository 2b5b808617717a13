// The skinned-atomic pipeline on Direct3D 8: one all-in-one node that
// instances a skinned geometry, blends its vertices on the processor from
// the atomic's hierarchy into vertex buffers every render, and hands the
// meshes to the default render callback. With hardware transform and
// lighting the blended vertices go into the dynamic vertex ring; without it,
// into vertex ranges of the buffer manager.
#pragma once

#include <cstdint>

#include "engine/core/pipeline.h"

constexpr const char* nodeD3D8SkinAtomicAllInOneName = "nodeD3D8SkinAtomicAllInOne.csl";

// The pipeline (plug-in id 0x116, plug-in data 1) with its one node; null
// when the node cannot be added.
Pipeline* skinD3D8PipelineCreate();
void skinD3D8PipelineDestroy(Pipeline* pipeline);

// Hands the skin plug-in this pipeline; the driver's attach calls it.
void d3d8SkinInstall();
