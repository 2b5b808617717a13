/*
 * Filters render and texture stage states on their way to Direct3D 8, so that the device is called
 * just for values that really change. Engine-level calls update the engine struct and pass device
 * values on to a pending table, where each changed entry is put on a dirty list once.
 * d3d8RenderStateFlush walks those lists and sends the entries that differ from the last values
 * sent, so it has to run before a draw that depends on them. Texture and palette bindings skip the
 * pending tables and go to the device at once. d3d8RenderStateInit must fill the tables before
 * other calls rely on them, and d3d8RenderStateRestore rebuilds the device from the engine struct
 * after its states are lost.
 */
#include "engine/d3d8/d3d8_renderstate.h"

#include <bit>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_raster.h"

namespace {

// Marks a value as not known. It is compared like an ordinary value, so setting 0xFFFFFFFF on an
// entry that still holds this marker counts as no change.
constexpr std::uint32_t unknown = 0xFFFFFFFFu;
constexpr int stageStateCount = d3d8StageCount * d3d8StageStateTypes;

// A state's wanted value, which may be newer than what the device holds.
struct Pending {
    std::uint32_t value;
    // True while the entry's index is on the dirty list. This keeps an index from being listed
    // twice, so a list as long as the table cannot overflow.
    bool dirty;
};

// Device level.
std::uint32_t rsDevice[d3d8RenderStateCount];
Pending rsPending[d3d8RenderStateCount];
// Indices of the render states changed since the last flush, in the order of their first change.
// The first rsDirtyCount entries are valid.
std::uint32_t rsDirty[d3d8RenderStateCount];
int rsDirtyCount = 0;

// The stage tables are flat: the entry for a stage and type is at stage * d3d8StageStateTypes +
// type. Flush recovers the two by division and remainder.
std::uint32_t tsDevice[stageStateCount];
Pending tsPending[stageStateCount];
std::uint16_t tsDirty[stageStateCount];
int tsDirtyCount = 0;

// Engine level: the values last set through the engine interface.
struct StageState {
    // The raster as the caller passed it, which may be a sub-raster or one without a texture. It
    // is compared by pointer to skip repeated binds.
    Raster* raster;
    // An index into filterTable, 0 to 6, or the unknown marker after resetAnisotropy was told to
    // forget it.
    std::uint32_t filter;
    std::uint32_t addressU;
    std::uint32_t addressV;
    std::uint32_t border;
    std::uint8_t maxAnisotropy;
};

// What the engine asked for, kept apart from the device tables so that it survives
// clearDeviceShadow. Restore reads its values from here, so a new state that must outlive a reset
// needs a field here or has to be saved there, as the fog range and alpha reference are.
struct EngineStates {
    std::uint32_t zTest;
    std::uint32_t zWrite;
    std::uint32_t stencilEnable;
    std::uint32_t stencilFail;
    std::uint32_t stencilZFail;
    std::uint32_t stencilPass;
    std::uint32_t stencilFunction;
    std::uint32_t stencilRef;
    std::uint32_t stencilMask;
    std::uint32_t stencilWriteMask;
    std::uint32_t srcBlend;
    std::uint32_t destBlend;
    // Alpha blending is on when vertexAlpha or textureAlpha is set. The two also choose the alpha
    // operation of stage 0.
    bool vertexAlpha;
    // Whether the raster on stage 0 has a texture with alpha. It is derived by d3d8StageRasterSet,
    // not set by the engine directly.
    bool textureAlpha;
    std::uint32_t alphaTestFunction;
    // False when the alpha test function is D3DCMP_ALWAYS, since such a test would reject nothing.
    // The test is then left off even while blending is on.
    bool alphaTestActive;
    std::uint32_t cull;
    std::uint32_t shade;
    std::uint32_t fogEnable;
    std::uint32_t fogType;
    float fogDensity;
    std::uint32_t fogColour;
    StageState stages[d3d8StageCount];
};
EngineStates engine{};

struct Filter {
    std::uint32_t minMag;
    std::uint32_t mip;
};
// Indexed by the engine filter mode. Mode 4, for example, gives linear minify and magnify filters
// with point selection between mip levels, while modes 1 and 2 use no mip levels.
constexpr Filter filterTable[7] = {
    {D3DTEXF_NONE, D3DTEXF_NONE},   {D3DTEXF_POINT, D3DTEXF_NONE},   {D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_POINT, D3DTEXF_POINT}, {D3DTEXF_LINEAR, D3DTEXF_POINT}, {D3DTEXF_POINT, D3DTEXF_LINEAR},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};
// Indexed by engine fog type, whose order differs from Direct3D's: type 1 is linear fog, which is
// D3DFOG_LINEAR with the value 3. Callers must keep the type within 0 to 3.
constexpr std::uint32_t fogTable[4] = {D3DFOG_NONE, D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2};

std::uint32_t rasterCaps()
{
    return d3d8State.caps.RasterCaps;
}

bool hasLinearFilter()
{
    return (d3d8State.caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) != 0;
}

void rs(std::uint32_t state, std::uint32_t value)
{
    d3d8RenderStateSet(state, value);
}

void ts(std::uint32_t stage, std::uint32_t type, std::uint32_t value)
{
    d3d8TextureStageStateSet(stage, type, value);
}

std::uint32_t pendingRs(std::uint32_t state)
{
    return rsPending[state].value;
}

// Forgets what the device holds, so that the next value set for nearly every state is sent even if
// it equals the old one. Both pending tables are overwritten too, so a value that exists just
// there must be read out first, as Restore does.
void clearDeviceShadow()
{
    for (int i = 0; i < d3d8RenderStateCount; ++i)
        rsDevice[i] = unknown;
    // These four start known as 0: a default of 0xFFFFFFFF is then sent,
    // a default of 0 is not.
    rsDevice[D3DRS_FOGCOLOR] = 0;
    rsDevice[D3DRS_STENCILMASK] = 0;
    rsDevice[D3DRS_STENCILWRITEMASK] = 0;
    rsDevice[D3DRS_AMBIENT] = 0;
    // Pending starts equal to the device table with nothing dirty. A state nobody sets is
    // therefore never sent.
    for (int i = 0; i < d3d8RenderStateCount; ++i)
        rsPending[i] = {rsDevice[i], false};
    rsDirtyCount = 0;
    for (int i = 0; i < stageStateCount; ++i) {
        tsDevice[i] = unknown;
        tsPending[i] = {unknown, false};
    }
    tsDirtyCount = 0;
}

// Unbinds the stage's texture directly, as bindings have no pending entry. Engine-level records
// are not touched, so the caller has to clear the stage's raster itself.
void setTextureNow(std::uint32_t stage)
{
    if (d3d8Device)
        d3d8Device->SetTexture(stage, nullptr);
}

// The table and vertex fog modes for an engine fog type: table fog when the
// device has both table and w fog.
void sendFogModes(std::uint32_t type)
{
    std::uint32_t mode = fogTable[type];
    // One of the two modes is always sent as D3DFOG_NONE, so that a mode left from an earlier
    // choice does not stay in force beside the new one.
    if (!(rasterCaps() & D3DPRASTERCAPS_FOGTABLE) || !(rasterCaps() & D3DPRASTERCAPS_WFOG)) {
        rs(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        rs(D3DRS_FOGVERTEXMODE, mode);
    } else {
        rs(D3DRS_FOGTABLEMODE, mode);
        rs(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    }
}

// Turning fog off always goes through. Turning it on is dropped when the device has neither vertex
// nor table fog, although the engine struct still records the request.
void sendFogEnable(std::uint32_t enable)
{
    if (!enable)
        rs(D3DRS_FOGENABLE, 0);
    else if (rasterCaps() & (D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE))
        rs(D3DRS_FOGENABLE, 1);
}

// The mode must be 0 to 6, as it indexes filterTable unchecked. Minify and magnify share one
// filter.
void sendStageFilter(std::uint32_t stage, std::uint32_t mode)
{
    ts(stage, D3DTSS_MINFILTER, filterTable[mode].minMag);
    ts(stage, D3DTSS_MAGFILTER, filterTable[mode].minMag);
    ts(stage, D3DTSS_MIPFILTER, filterTable[mode].mip);
}

// Anisotropy is kept at 1: a stage found above it goes back to 1 and its
// filter is sent again.
void resetAnisotropy(std::uint32_t stage, bool forgetFilter)
{
    StageState& s = engine.stages[stage];
    if (s.maxAnisotropy <= 1)
        return;
    s.maxAnisotropy = 1;
    ts(stage, D3DTSS_MAXANISOTROPY, 1);
    // Forgetting the filter makes the comparison in setFilter fail, so the new mode is sent even
    // if it equals the old one. Otherwise the current filter is sent again here.
    if (forgetFilter)
        s.filter = unknown;
    else
        sendStageFilter(stage, s.filter);
}

// Modes above 6 are refused before anything changes. Anisotropy is reset first, because that may
// forget the recorded filter and so decide whether the new one is sent.
bool setFilter(std::uint32_t stage, std::uint32_t mode)
{
    if (mode > 6)
        return false;
    resetAnisotropy(stage, true);
    StageState& s = engine.stages[stage];
    if (s.filter != mode) {
        s.filter = mode;
        sendStageFilter(stage, mode);
    }
    return true;
}

// The recorded mode is compared first, so an unchanged mode costs no table access. Modes above 4
// are refused and leave the old one in place.
bool setAddressU(std::uint32_t stage, std::uint32_t mode)
{
    if (mode > 4)
        return false;
    if (engine.stages[stage].addressU != mode) {
        engine.stages[stage].addressU = mode;
        ts(stage, D3DTSS_ADDRESSU, mode);
    }
    return true;
}

bool setAddressV(std::uint32_t stage, std::uint32_t mode)
{
    if (mode > 4)
        return false;
    if (engine.stages[stage].addressV != mode) {
        engine.stages[stage].addressV = mode;
        ts(stage, D3DTSS_ADDRESSV, mode);
    }
    return true;
}

// Direct3D writes no depth while ZENABLE is off, so it must stay on if either testing or writing
// is wanted. With writing alone, ZFUNC is D3DCMP_ALWAYS and every pixel passes.
void sendDepthEnable()
{
    rs(D3DRS_ZENABLE, (engine.zTest || engine.zWrite) ? 1 : 0);
}

// Looks up the extension on the top raster, so that a sub-raster is drawn with its parent's
// texture. Gives null for a null raster.
const D3d8RasterExtension* topExtension(Raster* raster)
{
    Raster* top = raster ? rasterGetTop(raster) : nullptr;
    return top ? d3d8RasterExt(top) : nullptr;
}

// A value of an engine state kept in a table of device numbers 0..limit.
bool inTable(std::uint32_t value, std::uint32_t limit)
{
    return value <= limit;
}

// Updates the engine field and the pending state together, so the two stay in step. It returns
// true for an unchanged value as well, because callers pass the result on as success.
bool setCompared(std::uint32_t& field, std::uint32_t value, std::uint32_t state)
{
    if (field != value) {
        field = value;
        rs(state, value);
    }
    return true;
}

}  // namespace

// ---- device level ---------------------------------------------------------------

bool d3d8RenderStateSet(std::uint32_t state, std::uint32_t value)
{
    if (state >= static_cast<std::uint32_t>(d3d8RenderStateCount))
        return false;
    Pending& p = rsPending[state];
    // The comparison is with the pending value, not the device's. Comparing with the device would
    // lose a change back to the old value while another one is waiting.
    if (p.value == value)
        return true;
    p.value = value;
    if (!p.dirty) {
        p.dirty = true;
        rsDirty[rsDirtyCount++] = state;
    }
    return true;
}

// Gives the pending value, which the device may not have received yet. A state that was never set
// reads as 0xFFFFFFFF.
bool d3d8RenderStateGet(std::uint32_t state, std::uint32_t* out)
{
    if (state >= static_cast<std::uint32_t>(d3d8RenderStateCount) || !out)
        return false;
    *out = rsPending[state].value;
    return true;
}

// Works as d3d8RenderStateSet does, on the flat stage table. Both indices are checked, since a
// type past its limit would otherwise land in the next stage's entries.
bool d3d8TextureStageStateSet(std::uint32_t stage, std::uint32_t type, std::uint32_t value)
{
    if (stage >= static_cast<std::uint32_t>(d3d8StageCount) || type >= static_cast<std::uint32_t>(d3d8StageStateTypes))
        return false;
    std::uint32_t index = stage * d3d8StageStateTypes + type;
    Pending& p = tsPending[index];
    if (p.value == value)
        return true;
    p.value = value;
    if (!p.dirty) {
        p.dirty = true;
        tsDirty[tsDirtyCount++] = static_cast<std::uint16_t>(index);
    }
    return true;
}

bool d3d8TextureStageStateGet(std::uint32_t stage, std::uint32_t type, std::uint32_t* out)
{
    if (stage >= static_cast<std::uint32_t>(d3d8StageCount) || type >= static_cast<std::uint32_t>(d3d8StageStateTypes) ||
        !out)
        return false;
    *out = tsPending[stage * d3d8StageStateTypes + type].value;
    return true;
}

// Sends the waiting changes, render states first and then stage states, and empties both lists.
// The second comparison with the device table drops changes that were undone in between: with
// D3DCULL_CW on the device, setting CCW and then CW again leaves one dirty entry and makes no
// device call.
void d3d8RenderStateFlush()
{
    for (int i = 0; i < rsDirtyCount; ++i) {
        std::uint32_t state = rsDirty[i];
        Pending& p = rsPending[state];
        // Cleared even when nothing is sent, because the list is emptied below and the next change
        // must be able to list the entry again.
        p.dirty = false;
        if (p.value != rsDevice[state] && d3d8Device) {
            d3d8Device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), p.value);
            rsDevice[state] = p.value;
        }
    }
    rsDirtyCount = 0;
    for (int i = 0; i < tsDirtyCount; ++i) {
        std::uint32_t index = tsDirty[i];
        Pending& p = tsPending[index];
        p.dirty = false;
        if (p.value != tsDevice[index] && d3d8Device) {
            d3d8Device->SetTextureStageState(index / d3d8StageStateTypes,
                                             static_cast<D3DTEXTURESTAGESTATETYPE>(index % d3d8StageStateTypes),
                                             p.value);
            tsDevice[index] = p.value;
        }
    }
    tsDirtyCount = 0;
}

// Brings the engine struct, the tables and the device to the same defaults. The struct is filled
// directly and the device values are set separately below, so a changed default has to be changed
// in both places, and in the matching lines of Restore where the value is fixed.
void d3d8RenderStateInit()
{
    clearDeviceShadow();

    // Filter mode 2 is linear and mode 1 is point, both without mip levels.
    std::uint32_t filter = hasLinearFilter() ? 2 : 1;
    engine = EngineStates{};
    engine.zTest = 1;
    engine.zWrite = 1;
    engine.stencilEnable = 0;
    engine.stencilFail = D3DSTENCILOP_KEEP;
    engine.stencilZFail = D3DSTENCILOP_KEEP;
    engine.stencilPass = D3DSTENCILOP_KEEP;
    engine.stencilFunction = D3DCMP_ALWAYS;
    engine.stencilRef = 0;
    engine.stencilMask = 0xFFFFFFFFu;
    engine.stencilWriteMask = 0xFFFFFFFFu;
    engine.vertexAlpha = false;
    engine.textureAlpha = false;
    engine.cull = D3DCULL_CW;
    engine.fogEnable = 0;
    engine.fogType = 1;
    engine.fogDensity = 1.0f;
    engine.fogColour = 0;
    engine.shade = D3DSHADE_GOURAUD;
    for (StageState& s : engine.stages)
        s = {nullptr, filter, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, 0xFF000000u, 1};
    engine.srcBlend = D3DBLEND_SRCALPHA;
    engine.destBlend = D3DBLEND_INVSRCALPHA;
    engine.alphaTestFunction = D3DCMP_GREATER;
    // True because the default function is D3DCMP_GREATER. The test itself still starts disabled
    // below, as it is switched on together with blending.
    engine.alphaTestActive = true;

    rs(D3DRS_FOGENABLE, 0);
    sendFogModes(1);
    rs(D3DRS_FOGCOLOR, 0);
    rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    rs(D3DRS_ZWRITEENABLE, 1);
    rs(D3DRS_ZENABLE, 1);
    rs(D3DRS_STENCILENABLE, 0);
    rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    rs(D3DRS_STENCILREF, 0);
    // Sent because clearDeviceShadow recorded this state as 0. Had it been left at the unknown
    // marker, this value would look unchanged and be dropped.
    rs(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    for (std::uint32_t stage = 0; stage < d3d8StageCount; ++stage) {
        setTextureNow(stage);
        sendStageFilter(stage, filter);
        ts(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        ts(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        ts(stage, D3DTSS_BORDERCOLOR, 0xFF000000u);
        ts(stage, D3DTSS_MAXANISOTROPY, 1);
        // Stages above 0 stay disabled until a texture is bound to them. Stage 0 gets its
        // untextured setup further down.
        if (stage > 0) {
            ts(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            ts(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    rs(D3DRS_ALPHAREF, 0);
    rs(D3DRS_ALPHABLENDENABLE, 0);
    rs(D3DRS_ALPHATESTENABLE, 0);
    rs(D3DRS_LIGHTING, 0);
    rs(D3DRS_CULLMODE, D3DCULL_CW);
    // With no texture bound, stage 0 passes the vertex colour through: SELECTARG2 takes the second
    // argument, which is the diffuse colour.
    ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    rs(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    // The capability bit has the value 1, so the masked result serves directly as the on or off
    // value.
    rs(D3DRS_DITHERENABLE, rasterCaps() & D3DPRASTERCAPS_DITHER);
    rs(D3DRS_SPECULARENABLE, 0);
    rs(D3DRS_LOCALVIEWER, 0);
    rs(D3DRS_AMBIENT, 0xFFFFFFFFu);
    rs(D3DRS_NORMALIZENORMALS, 0);
    d3d8RenderStateFlush();
}

// Sends the engine's current states again to a device that has lost them. Stage textures are not
// bound again: every stage ends with no raster, so callers must set their rasters afterwards.
void d3d8RenderStateRestore()
{
    // These three have no field in the engine struct and live in the pending table alone, so they
    // are read before it is cleared. A fog distance that was never set is still the unknown
    // marker, and setting it again below does nothing.
    std::uint32_t fogStart = pendingRs(D3DRS_FOGSTART);
    std::uint32_t fogEnd = pendingRs(D3DRS_FOGEND);
    std::uint32_t alphaRef = pendingRs(D3DRS_ALPHAREF);
    clearDeviceShadow();

    // Float states travel as their bit pattern, since SetRenderState takes a 32-bit integer.
    rs(D3DRS_FOGDENSITY, std::bit_cast<std::uint32_t>(engine.fogDensity));
    sendFogEnable(engine.fogEnable);
    sendFogModes(engine.fogType);
    rs(D3DRS_FOGSTART, fogStart);
    rs(D3DRS_FOGEND, fogEnd);
    rs(D3DRS_FOGCOLOR, engine.fogColour);
    rs(D3DRS_SHADEMODE, engine.shade);
    rs(D3DRS_ZWRITEENABLE, engine.zWrite);
    rs(D3DRS_ZFUNC, engine.zTest ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    sendDepthEnable();
    rs(D3DRS_STENCILENABLE, engine.stencilEnable);
    rs(D3DRS_STENCILFAIL, engine.stencilFail);
    rs(D3DRS_STENCILZFAIL, engine.stencilZFail);
    rs(D3DRS_STENCILPASS, engine.stencilPass);
    rs(D3DRS_STENCILFUNC, engine.stencilFunction);
    rs(D3DRS_STENCILREF, engine.stencilRef);
    rs(D3DRS_STENCILMASK, engine.stencilMask);
    rs(D3DRS_STENCILWRITEMASK, engine.stencilWriteMask);
    for (std::uint32_t stage = 0; stage < d3d8StageCount; ++stage) {
        StageState& s = engine.stages[stage];
        setTextureNow(stage);
        // Without this, setting the same raster again would match the record and return early,
        // leaving the texture unbound.
        s.raster = nullptr;
        // A filter forgotten by resetAnisotropy is outside filterTable and must not be used as an
        // index.
        if (s.filter <= 6)
            sendStageFilter(stage, s.filter);
        ts(stage, D3DTSS_ADDRESSU, s.addressU);
        ts(stage, D3DTSS_ADDRESSV, s.addressV);
        ts(stage, D3DTSS_BORDERCOLOR, s.border);
        s.maxAnisotropy = 1;
        ts(stage, D3DTSS_MAXANISOTROPY, 1);
        if (stage > 0) {
            ts(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            ts(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    rs(D3DRS_SRCBLEND, engine.srcBlend);
    rs(D3DRS_DESTBLEND, engine.destBlend);
    rs(D3DRS_ALPHAFUNC, engine.alphaTestFunction);
    rs(D3DRS_ALPHAREF, alphaRef);
    rs(D3DRS_ALPHABLENDENABLE, engine.vertexAlpha ? 1 : 0);
    rs(D3DRS_ALPHATESTENABLE, engine.vertexAlpha && engine.alphaTestActive ? 1 : 0);
    // No texture is bound now, so blending above depends on vertex alpha alone. The next raster
    // with alpha on stage 0 turns this on again.
    engine.textureAlpha = false;
    rs(D3DRS_LIGHTING, 0);
    rs(D3DRS_CULLMODE, engine.cull);
    ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ts(0, D3DTSS_ALPHAOP, engine.vertexAlpha ? D3DTOP_SELECTARG2 : D3DTOP_DISABLE);
    ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    rs(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    rs(D3DRS_DITHERENABLE, rasterCaps() & D3DPRASTERCAPS_DITHER);
    rs(D3DRS_SPECULARENABLE, 0);
    rs(D3DRS_LOCALVIEWER, 0);
    rs(D3DRS_AMBIENT, 0xFFFFFFFFu);
    rs(D3DRS_NORMALIZENORMALS, 0);
    d3d8RenderStateFlush();
}

// ---- stages ---------------------------------------------------------------------

bool d3d8StageRasterSet(Raster* raster, std::uint32_t stage)
{
    if (stage >= static_cast<std::uint32_t>(d3d8StageCount))
        return false;
    const D3d8RasterExtension* ext = topExtension(raster);
    bool hasTexture = ext && ext->texture;
    // Done before the check for an unchanged raster, so blending follows the texture's alpha flag
    // even when the raster is already bound. With vertex alpha on, blending is on already and the
    // states need no change.
    if (stage == 0) {
        bool textureAlpha = hasTexture && ext->hasAlpha;
        if (textureAlpha != engine.textureAlpha) {
            engine.textureAlpha = textureAlpha;
            if (!engine.vertexAlpha) {
                rs(D3DRS_ALPHABLENDENABLE, textureAlpha ? 1 : 0);
                rs(D3DRS_ALPHATESTENABLE, textureAlpha && engine.alphaTestActive ? 1 : 0);
            }
        }
    }
    StageState& s = engine.stages[stage];
    if (s.raster == raster)
        return true;
    if (!hasTexture) {
        if (d3d8Device)
            d3d8Device->SetTexture(stage, nullptr);
        if (stage != 0) {
            ts(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            ts(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        } else {
            ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            if (!engine.vertexAlpha) {
                ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            } else {
                ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            }
        }
    } else {
        if (d3d8Device) {
            d3d8Device->SetTexture(stage, ext->texture);
            // Direct3D 8 has one current palette for the whole device, not one per stage, so the
            // last palettised raster bound decides it.
            if (ext->palette)
                d3d8Device->SetCurrentTexturePalette(ext->palette->number);
        }
        if (stage == 0) {
            ts(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            // Alpha comes from whichever sources are active. Texture alone selects argument 1,
            // vertex alone selects argument 2, and both are multiplied: 0.5 in each gives 0.25.
            // With neither, the alpha operation is disabled.
            if (engine.textureAlpha) {
                if (!engine.vertexAlpha) {
                    ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                    ts(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                } else {
                    ts(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                    ts(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                    ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
                }
            } else if (!engine.vertexAlpha) {
                ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            } else {
                ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            }
        } else {
            ts(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
            ts(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ts(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
            // A higher stage multiplies its alpha in when both its own texture and that of stage 0
            // have alpha. If not, it hands on the alpha of the stage before, or disables the
            // operation when no alpha is in use.
            if (engine.textureAlpha && ext->hasAlpha) {
                ts(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                ts(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                ts(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            } else if (!engine.textureAlpha && !engine.vertexAlpha) {
                ts(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            } else {
                ts(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                ts(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            }
        }
    }
    s.raster = raster;
    return true;
}

Raster* d3d8StageRasterGet(std::uint32_t stage)
{
    return stage < static_cast<std::uint32_t>(d3d8StageCount) ? engine.stages[stage].raster : nullptr;
}

// Sets raster, filter and addressing from one packed word: filter in bits 0 to 7, U mode in bits 8
// to 11, V mode in bits 12 to 15. For example, 0x1302 means filter 2, U mode 3 and V mode 1. Modes
// out of range are skipped and the stage keeps its old ones, with true still returned.
bool d3d8StageTextureSetParts(Raster* raster, std::uint32_t filterAddressing, bool bindNothing, std::uint32_t stage)
{
    if (stage >= static_cast<std::uint32_t>(d3d8StageCount))
        return false;
    // Unbinding leaves the stage's filter and addressing as they are, and the packed word is not
    // read.
    if (bindNothing) {
        d3d8StageRasterSet(nullptr, stage);
        resetAnisotropy(stage, false);
        return true;
    }
    d3d8StageRasterSet(raster, stage);
    std::uint32_t filter = filterAddressing & 0xFF;
    std::uint32_t u = (filterAddressing >> 8) & 0xF;
    std::uint32_t v = (filterAddressing >> 12) & 0xF;
    setAddressU(stage, u);
    setAddressV(stage, v);
    if (filter <= 6 && engine.stages[stage].filter != filter) {
        engine.stages[stage].filter = filter;
        sendStageFilter(stage, filter);
    }
    return true;
}

// ---- blending ---------------------------------------------------------------------

bool d3d8VertexAlphaEnabled()
{
    return engine.vertexAlpha;
}

// Switches vertex alpha and rebuilds the alpha setup of stage 0 to match what d3d8StageRasterSet
// would choose. When the texture has alpha, blending is on either way and just the operation
// changes.
bool d3d8VertexAlphaSet(bool enable)
{
    if (enable == engine.vertexAlpha)
        return true;
    engine.vertexAlpha = enable;
    if (enable) {
        if (!engine.textureAlpha) {
            rs(D3DRS_ALPHABLENDENABLE, 1);
            rs(D3DRS_ALPHATESTENABLE, engine.alphaTestActive ? 1 : 0);
            ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        } else {
            ts(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            ts(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        }
        // Shared by both cases above: argument 2 is the vertex alpha, whether selected alone or
        // multiplied with the texture's.
        ts(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    } else if (engine.textureAlpha) {
        // Blending stays on for the texture's alpha.
        ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        ts(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
        rs(D3DRS_ALPHABLENDENABLE, 0);
        rs(D3DRS_ALPHATESTENABLE, 0);
        ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    return true;
}

// Accepts factors up to D3DBLEND_SRCALPHASAT, which shuts out the combined source-and-destination
// factors numbered above it.
bool d3d8SrcBlendSet(std::uint32_t blend)
{
    if (!inTable(blend, D3DBLEND_SRCALPHASAT))
        return false;
    return setCompared(engine.srcBlend, blend, D3DRS_SRCBLEND);
}

bool d3d8DestBlendSet(std::uint32_t blend)
{
    if (!inTable(blend, D3DBLEND_SRCALPHASAT))
        return false;
    return setCompared(engine.destBlend, blend, D3DRS_DESTBLEND);
}

// ---- engine level ---------------------------------------------------------------

bool renderStateSet(std::int32_t state, void* value)
{
    auto v = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    StageState& s0 = engine.stages[0];
    switch (state) {
    case reRENDERSTATETEXTURERASTER:
        return d3d8StageRasterSet(static_cast<Raster*>(value), 0);
    case reRENDERSTATETEXTUREADDRESS:
        // Checked once before both calls, so a refused mode changes neither direction.
        if (v > 4)
            return false;
        setAddressU(0, v);
        setAddressV(0, v);
        return true;
    case reRENDERSTATETEXTUREADDRESSU:
        return setAddressU(0, v);
    case reRENDERSTATETEXTUREADDRESSV:
        return setAddressV(0, v);
    case reRENDERSTATETEXTUREPERSPECTIVE:
        // Nothing is stored or sent: asking for perspective correction succeeds, and asking to
        // turn it off is refused.
        return v != 0;
    case reRENDERSTATEZTESTENABLE: {
        std::uint32_t flag = v ? 1 : 0;
        if (engine.zTest == flag)
            return true;
        engine.zTest = flag;
        rs(D3DRS_ZFUNC, flag ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
        // While depth writing is on, ZENABLE is already 1 and has to stay so. With writing off it
        // follows the test alone, so turning the test off here also sends 0.
        if (!engine.zWrite)
            rs(D3DRS_ZENABLE, flag);
        return true;
    }
    case reRENDERSTATESHADEMODE:
        if (!inTable(v, D3DSHADE_GOURAUD))
            return false;
        return setCompared(engine.shade, v, D3DRS_SHADEMODE);
    case reRENDERSTATEZWRITEENABLE: {
        std::uint32_t flag = v ? 1 : 0;
        if (engine.zWrite == flag)
            return true;
        engine.zWrite = flag;
        rs(D3DRS_ZWRITEENABLE, flag);
        // The mirror of the test case: ZENABLE changes here just when the depth test is not
        // already holding it on.
        if (!engine.zTest)
            rs(D3DRS_ZENABLE, flag);
        return true;
    }
    case reRENDERSTATETEXTUREFILTER:
        return setFilter(0, v);
    case reRENDERSTATESRCBLEND:
        return d3d8SrcBlendSet(v);
    case reRENDERSTATEDESTBLEND:
        return d3d8DestBlendSet(v);
    case reRENDERSTATEVERTEXALPHAENABLE:
        return d3d8VertexAlphaSet(v != 0);
    case reRENDERSTATEBORDERCOLOR:
        if (s0.border != v) {
            s0.border = v;
            ts(0, D3DTSS_BORDERCOLOR, v);
        }
        return true;
    case reRENDERSTATEFOGENABLE: {
        std::uint32_t flag = v ? 1 : 0;
        if (engine.fogEnable == flag)
            return true;
        engine.fogEnable = flag;
        sendFogEnable(flag);
        return true;
    }
    case reRENDERSTATEFOGCOLOR:
        return setCompared(engine.fogColour, v, D3DRS_FOGCOLOR);
    case reRENDERSTATEFOGTYPE: {
        if (v > 3)
            return false;
        if (engine.fogType != v) {
            engine.fogType = v;
            sendFogModes(v);
        }
        // Linear fog runs from the fog distance to the far plane of the
        // camera being rendered: sent again each time.
        Camera* camera = renderEngine->currentCamera;
        // Runs even when the type is unchanged, as the camera or its planes may differ from the
        // last call. Without a current camera the earlier range stays.
        if (v == 1 && camera) {
            rs(D3DRS_FOGSTART, std::bit_cast<std::uint32_t>(camera->fogPlane));
            rs(D3DRS_FOGEND, std::bit_cast<std::uint32_t>(camera->farPlane));
        }
        return true;
    }
    case reRENDERSTATEFOGDENSITY: {
        if (!value)
            return false;
        float density = *static_cast<const float*>(value);
        // Compares bit patterns, so a NaN equals itself and is not sent repeatedly, while 0.0 and
        // -0.0 count as different.
        if (std::bit_cast<std::uint32_t>(density) != std::bit_cast<std::uint32_t>(engine.fogDensity)) {
            engine.fogDensity = density;
            rs(D3DRS_FOGDENSITY, std::bit_cast<std::uint32_t>(density));
        }
        return true;
    }
    case reRENDERSTATECULLMODE:
        if (!inTable(v, D3DCULL_CCW))
            return false;
        return setCompared(engine.cull, v, D3DRS_CULLMODE);
    case reRENDERSTATESTENCILENABLE:
        return setCompared(engine.stencilEnable, v ? 1 : 0, D3DRS_STENCILENABLE);
    case reRENDERSTATESTENCILFAIL:
        return inTable(v, D3DSTENCILOP_DECR) && setCompared(engine.stencilFail, v, D3DRS_STENCILFAIL);
    case reRENDERSTATESTENCILZFAIL:
        return inTable(v, D3DSTENCILOP_DECR) && setCompared(engine.stencilZFail, v, D3DRS_STENCILZFAIL);
    case reRENDERSTATESTENCILPASS:
        return inTable(v, D3DSTENCILOP_DECR) && setCompared(engine.stencilPass, v, D3DRS_STENCILPASS);
    case reRENDERSTATESTENCILFUNCTION:
        return inTable(v, D3DCMP_ALWAYS) && setCompared(engine.stencilFunction, v, D3DRS_STENCILFUNC);
    case reRENDERSTATESTENCILFUNCTIONREF:
        return setCompared(engine.stencilRef, v, D3DRS_STENCILREF);
    case reRENDERSTATESTENCILFUNCTIONMASK:
        return setCompared(engine.stencilMask, v, D3DRS_STENCILMASK);
    case reRENDERSTATESTENCILFUNCTIONWRITEMASK:
        return setCompared(engine.stencilWriteMask, v, D3DRS_STENCILWRITEMASK);
    case reRENDERSTATEALPHATESTFUNCTION:
        if (!inTable(v, D3DCMP_ALWAYS))
            return false;
        if (engine.alphaTestFunction == v)
            return true;
        engine.alphaTestFunction = v;
        engine.alphaTestActive = v != D3DCMP_ALWAYS;
        // The test is on just while blending is, so it is changed only then. The pending value
        // covers both vertex and texture alpha. If blending is off, alphaTestActive is picked up
        // when it is next turned on.
        if (pendingRs(D3DRS_ALPHABLENDENABLE) == 1)
            rs(D3DRS_ALPHATESTENABLE, engine.alphaTestActive ? 1 : 0);
        rs(D3DRS_ALPHAFUNC, v);
        return true;
    case reRENDERSTATEALPHATESTFUNCTIONREF:
        // Kept in the pending table alone, which is why the getter reads it there and Restore
        // saves it before clearing.
        rs(D3DRS_ALPHAREF, v);
        return true;
    default:
        return false;
    }
}

// Answers from the engine struct, so the result is what was last accepted, whether or not it was
// flushed. Fog density comes back as the float's bits written to out, although the setter takes a
// pointer to it. Texture perspective has no stored value and returns false.
bool renderStateGet(std::int32_t state, void* out)
{
    if (!out)
        return false;
    // Handled apart from the rest because it writes a whole pointer, so out must have room for
    // one. The other states write 32 bits.
    if (state == reRENDERSTATETEXTURERASTER) {
        *static_cast<Raster**>(out) = engine.stages[0].raster;
        return true;
    }
    auto* word = static_cast<std::uint32_t*>(out);
    const StageState& s0 = engine.stages[0];
    switch (state) {
    case reRENDERSTATETEXTUREADDRESS:
        // One answer cannot describe two different modes, so 0 is written and false returned. The
        // separate U and V states still give each one.
        if (s0.addressU != s0.addressV) {
            *word = 0;
            return false;
        }
        *word = s0.addressU;
        return true;
    case reRENDERSTATETEXTUREADDRESSU:
        *word = s0.addressU;
        return true;
    case reRENDERSTATETEXTUREADDRESSV:
        *word = s0.addressV;
        return true;
    case reRENDERSTATEZTESTENABLE:
        *word = engine.zTest;
        return true;
    case reRENDERSTATESHADEMODE:
        *word = engine.shade;
        return true;
    case reRENDERSTATEZWRITEENABLE:
        *word = engine.zWrite;
        return true;
    case reRENDERSTATETEXTUREFILTER:
        *word = s0.filter;
        return true;
    case reRENDERSTATESRCBLEND:
        *word = engine.srcBlend;
        return true;
    case reRENDERSTATEDESTBLEND:
        *word = engine.destBlend;
        return true;
    case reRENDERSTATEVERTEXALPHAENABLE:
        *word = engine.vertexAlpha ? 1 : 0;
        return true;
    case reRENDERSTATEBORDERCOLOR:
        *word = s0.border;
        return true;
    case reRENDERSTATEFOGENABLE:
        *word = engine.fogEnable;
        return true;
    case reRENDERSTATEFOGCOLOR:
        *word = engine.fogColour;
        return true;
    case reRENDERSTATEFOGTYPE:
        *word = engine.fogType;
        return true;
    case reRENDERSTATEFOGDENSITY:
        *word = std::bit_cast<std::uint32_t>(engine.fogDensity);
        return true;
    case reRENDERSTATECULLMODE:
        *word = engine.cull;
        return true;
    case reRENDERSTATESTENCILENABLE:
        *word = engine.stencilEnable;
        return true;
    case reRENDERSTATESTENCILFAIL:
        *word = engine.stencilFail;
        return true;
    case reRENDERSTATESTENCILZFAIL:
        *word = engine.stencilZFail;
        return true;
    case reRENDERSTATESTENCILPASS:
        *word = engine.stencilPass;
        return true;
    case reRENDERSTATESTENCILFUNCTION:
        *word = engine.stencilFunction;
        return true;
    case reRENDERSTATESTENCILFUNCTIONREF:
        *word = engine.stencilRef;
        return true;
    case reRENDERSTATESTENCILFUNCTIONMASK:
        *word = engine.stencilMask;
        return true;
    case reRENDERSTATESTENCILFUNCTIONWRITEMASK:
        *word = engine.stencilWriteMask;
        return true;
    case reRENDERSTATEALPHATESTFUNCTION:
        *word = engine.alphaTestFunction;
        return true;
    case reRENDERSTATEALPHATESTFUNCTIONREF:
        *word = pendingRs(D3DRS_ALPHAREF);
        return true;
    default:
        return false;
    }
}
