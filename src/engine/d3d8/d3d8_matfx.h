// Material-effects rendering on Direct3D 8: the atomic and world-sector
// pipelines whose all-in-one nodes draw each mesh with its material's effect
// (environment map, dual texture pass, texture-coordinate transform, bump
// map), and the device capabilities and pixel shaders they rely on.
#pragma once

#include <cstdint>

#include "engine/d3d8/d3d8_mesh_instance.h"
#include "platform/d3d8/d3d8.h"

struct Pipeline;

// What the device offers the effects, read when the pipelines are made.
struct MatFxDeviceCaps {
    std::uint32_t blendStages;
    bool multiTexture;  // two or more simultaneous textures
    bool multiplyAdd;
    bool modulate2x;
    // Validation of the two combinations that need it: pending until first
    // used, then the result.
    bool envAddPending;
    bool envAddValid;
    bool modulate2xPending;
};

// The six pixel shaders, 0 when the device has no version 1.0 shaders.
enum MatFxShader {
    matFxShaderBump,
    matFxShaderEnvOverTexture,
    matFxShaderEnvUntextured,
    matFxShaderBumpEnv,
    matFxShaderBumpEnvFbAlpha,    // environment raster with alpha
    matFxShaderBumpEnvFbNoAlpha,  // environment raster without alpha
    matFxShaderCount,
};

// The version 1.0 token stream of a shader.
const DWORD* matFxShaderTokens(MatFxShader shader);

const MatFxDeviceCaps* matFxD3D8Caps();
DWORD matFxD3D8Shader(MatFxShader shader);

// The plug-in's hooks: both pipelines (plug-in id 0x120) with the render
// callback replaced, the caps read and the shaders made; and their undoing.
bool matFxD3D8PipelinesCreate(Pipeline** atomicPipeline, Pipeline** sectorPipeline);
void matFxD3D8PipelinesDestroy(Pipeline* atomicPipeline, Pipeline* sectorPipeline);

// The render callback.
void matFxD3D8Render(ResourceEntry* data, void* object, std::uint8_t kind, std::uint32_t flags);

// Hands the hooks to the material-effects plug-in.
void d3d8MatFxInstall();
