// The render-state cache. The driver never sends render or texture-stage
// states while drawing: it records them as pending values and sends, in one
// flush before each draw, only those that differ from what the device holds.
// On top sit the engine's own render states (ids 1 to 30), which game code
// sets and reads through renderStateSet and renderStateGet.
#pragma once

#include <cstdint>

#include "engine/core/texture.h"
#include "platform/d3d8/d3d8.h"

struct Raster;

constexpr int d3d8RenderStateCount = 180;
constexpr int d3d8StageCount = 8;
constexpr int d3d8StageStateTypes = 32;

// Engine render-state ids.
constexpr std::int32_t reRENDERSTATETEXTURERASTER = 1;
constexpr std::int32_t reRENDERSTATETEXTUREADDRESS = 2;
constexpr std::int32_t reRENDERSTATETEXTUREADDRESSU = 3;
constexpr std::int32_t reRENDERSTATETEXTUREADDRESSV = 4;
constexpr std::int32_t reRENDERSTATETEXTUREPERSPECTIVE = 5;
constexpr std::int32_t reRENDERSTATEZTESTENABLE = 6;
constexpr std::int32_t reRENDERSTATESHADEMODE = 7;
constexpr std::int32_t reRENDERSTATEZWRITEENABLE = 8;
constexpr std::int32_t reRENDERSTATETEXTUREFILTER = 9;
constexpr std::int32_t reRENDERSTATESRCBLEND = 10;
constexpr std::int32_t reRENDERSTATEDESTBLEND = 11;
constexpr std::int32_t reRENDERSTATEVERTEXALPHAENABLE = 12;
constexpr std::int32_t reRENDERSTATEBORDERCOLOR = 13;
constexpr std::int32_t reRENDERSTATEFOGENABLE = 14;
constexpr std::int32_t reRENDERSTATEFOGCOLOR = 15;
constexpr std::int32_t reRENDERSTATEFOGTYPE = 16;
constexpr std::int32_t reRENDERSTATEFOGDENSITY = 17;
constexpr std::int32_t reRENDERSTATECULLMODE = 20;
constexpr std::int32_t reRENDERSTATESTENCILENABLE = 21;
constexpr std::int32_t reRENDERSTATESTENCILFAIL = 22;
constexpr std::int32_t reRENDERSTATESTENCILZFAIL = 23;
constexpr std::int32_t reRENDERSTATESTENCILPASS = 24;
constexpr std::int32_t reRENDERSTATESTENCILFUNCTION = 25;
constexpr std::int32_t reRENDERSTATESTENCILFUNCTIONREF = 26;
constexpr std::int32_t reRENDERSTATESTENCILFUNCTIONMASK = 27;
constexpr std::int32_t reRENDERSTATESTENCILFUNCTIONWRITEMASK = 28;
constexpr std::int32_t reRENDERSTATEALPHATESTFUNCTION = 29;
constexpr std::int32_t reRENDERSTATEALPHATESTFUNCTIONREF = 30;

// Engine level. The value travels in the pointer: for id 1 it is the raster
// (or null), for id 17 a pointer to the float density, for every other id
// the integer itself (renderStateValue makes one). The get entry writes a
// Raster* for id 1 and a std::uint32_t for every other id (the density's
// bits for 17). Both are false for ids they do not handle.
bool renderStateSet(std::int32_t state, void* value);
bool renderStateGet(std::int32_t state, void* out);

inline void* renderStateValue(std::uint32_t value)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

// Device level: pending values, sent by the flush.
bool d3d8RenderStateSet(std::uint32_t state, std::uint32_t value);
bool d3d8RenderStateGet(std::uint32_t state, std::uint32_t* out);
bool d3d8TextureStageStateSet(std::uint32_t stage, std::uint32_t type, std::uint32_t value);
bool d3d8TextureStageStateGet(std::uint32_t stage, std::uint32_t type, std::uint32_t* out);
void d3d8RenderStateFlush();

// Device start: the whole cache with the default states, sent at once.
void d3d8RenderStateInit();
// After a device reset: every device state derived again from the engine level.
void d3d8RenderStateRestore();

// Binds a raster's texture to a stage with the stage operations it implies.
bool d3d8StageRasterSet(Raster* raster, std::uint32_t stage);
Raster* d3d8StageRasterGet(std::uint32_t stage);
// Binds a texture's raster and applies its filter and addressing word
// (filter mode in bits 0-7, address U in bits 8-11, address V in 12-15);
// the texture module's d3d8StageTextureSet passes its fields here, and null
// textures come as a null raster with bindNothing set.
bool d3d8StageTextureSetParts(Raster* raster, std::uint32_t filterAddressing, bool bindNothing, std::uint32_t stage);
// Binds a texture (or nothing, for null) to a stage.
inline bool d3d8StageTextureSet(const Texture* texture, std::uint32_t stage)
{
    return d3d8StageTextureSetParts(texture ? texture->raster : nullptr, texture ? texture->filterAddressing : 0,
                                    texture == nullptr, stage);
}
inline bool d3d8SetTexture(const Texture* texture, std::uint32_t stage)
{
    return d3d8StageTextureSet(texture, stage);
}

bool d3d8VertexAlphaEnabled();
bool d3d8VertexAlphaSet(bool enable);
bool d3d8SrcBlendSet(std::uint32_t blend);
bool d3d8DestBlendSet(std::uint32_t blend);

// Other names of the same operations.
inline bool textureStageStateSet(std::uint32_t stage, std::uint32_t type, std::uint32_t value)
{
    return d3d8TextureStageStateSet(stage, type, value);
}
inline void d3d8FlushRenderStates()
{
    d3d8RenderStateFlush();
}
inline bool d3d8AlphaBlendGet()
{
    return d3d8VertexAlphaEnabled();
}
inline bool d3d8AlphaBlendSet(bool enable)
{
    return d3d8VertexAlphaSet(enable);
}
inline bool srcBlendSet(std::uint32_t blend)
{
    return d3d8SrcBlendSet(blend);
}
inline bool destBlendSet(std::uint32_t blend)
{
    return d3d8DestBlendSet(blend);
}
inline Raster* d3d8GetTexture(std::uint32_t stage)
{
    return d3d8StageRasterGet(stage);
}
