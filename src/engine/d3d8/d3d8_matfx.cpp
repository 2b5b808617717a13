/*
 * Draws the meshes of an atomic or a world sector with their material's effect: environment map,
 * bump map, both together, a second texture, or a texture transform. matFxD3D8PipelinesCreate
 * builds a pipeline for each of the two object kinds with matFxD3D8Render as the node's render
 * callback, then reads the device's abilities and creates the pixel shaders. The callback looks up
 * each mesh's effect record and hands a MeshDraw to drawPlain, drawEnvMap, drawDual or drawBump,
 * which fall back to two blended passes where one pass will not do. These paths share the caps and
 * the shader handles, and caps changes while drawing, because two stage combinations are tried on
 * the device when first met. Device state carries over from mesh to mesh, so the paths undo their
 * stage changes after drawing.
 */
#include "engine/d3d8/d3d8_matfx.h"

#include <cmath>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_pipelines.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/plugins/matfx.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

// ---- pixel shaders ------------------------------------------------------------------
// Version 1.0 tokens: registers r (temporary), v (colour), c (constant),
// t (texture).

constexpr DWORD psVersion = 0xFFFF0100u;
constexpr DWORD psEnd = 0x0000FFFFu;
constexpr DWORD opMov = 1, opAdd = 2, opMad = 4, opMul = 5, opTex = 66;

// Packs a destination token: bit 31 marks a parameter, the register type starts at bit 28, the
// write mask at bit 16, and the register number is at the bottom. dst(R, 0, rgb) gives 0x80070000,
// which writes the colour of r0 and leaves its alpha alone.
constexpr DWORD dst(DWORD type, DWORD n, DWORD mask = 0xF)
{
    return 0x80000000u | type << 28 | mask << 16 | n;
}
// Packs a source token, with the modifier from bit 24 and the swizzle from bit 16. The default
// swizzle 0xE4 keeps the components in their own order. src(T, 0, aaaa, complement) gives
// 0xB6FF0000, read as 1 - t0.a.
constexpr DWORD src(DWORD type, DWORD n, DWORD swizzle = 0xE4, DWORD modifier = 0)
{
    return 0x80000000u | type << 28 | modifier << 24 | swizzle << 16 | n;
}
constexpr DWORD R = 0, V = 1, C = 2, T = 3;
constexpr DWORD rgb = 0x7, alpha = 0x8, aaaa = 0xFF, complement = 6;

// TEX and BUMP expand to bare token lists to be spliced into the arrays below; psEnd still has to
// close each array.
#define TEX(n) opTex, dst(T, n)
// r0 = v0 x (t0 x (1 - t0.a) + t1 x t1.a), leaving r1 free.
#define BUMP                                                  \
    opMul, dst(R, 1), src(T, 1), src(T, 1, aaaa),             \
    opMad, dst(R, 0), src(T, 0), src(T, 0, aaaa, complement), src(R, 1), \
    opMul, dst(R, 0), src(R, 0), src(V, 0)

// t0 and t1 are the same texture at the plain and the shifted coordinates. Where both fetches give
// the same texel the weights add up to 1, for example 0.75 + 0.25 at a height of 0.25, so flat
// areas keep the texture's own colour.
const DWORD shaderBump[] = {psVersion, TEX(0), TEX(1), BUMP, psEnd};
// The environment, weighted by its own alpha and by the coefficient in c0, is added to base x
// diffuse. The last instruction writes colour alone, so the alpha stays that of base x diffuse.
const DWORD shaderEnvOverTexture[] = {
    psVersion, TEX(0), TEX(1),
    opMul, dst(R, 1), src(T, 1), src(T, 1, aaaa),
    opMul, dst(R, 0), src(T, 0), src(V, 0),
    opMad, dst(R, 0, rgb), src(R, 1), src(C, 0), src(R, 0),
    psEnd};
// Without a base texture the environment sits on stage 0 and is added to the diffuse colour; the
// separate mov is what carries the diffuse alpha into r0.
const DWORD shaderEnvUntextured[] = {
    psVersion, TEX(0),
    opMul, dst(R, 1), src(T, 0), src(T, 0, aaaa),
    opMov, dst(R, 0, alpha), src(V, 0),
    opMad, dst(R, 0, rgb), src(R, 1), src(C, 0), src(V, 0),
    psEnd};
const DWORD shaderBumpEnv[] = {
    psVersion, TEX(0), TEX(1), TEX(2), BUMP,
    opMul, dst(R, 1), src(T, 2), src(T, 2, aaaa),
    opMad, dst(R, 0, rgb), src(R, 1), src(C, 0), src(R, 0),
    psEnd};
// As shaderBumpEnv, but the environment is also multiplied by the alpha that the bump step left in
// r0.
const DWORD shaderBumpEnvFbAlpha[] = {
    psVersion, TEX(0), TEX(1), TEX(2), BUMP,
    opMul, dst(R, 1), src(T, 2), src(T, 2, aaaa),
    opMul, dst(R, 1), src(R, 1), src(R, 0, aaaa),
    opMad, dst(R, 0, rgb), src(R, 1), src(C, 0), src(R, 0),
    psEnd};
// For an environment texture without alpha: r0.a alone weights it, in place of the texture's own
// alpha.
const DWORD shaderBumpEnvFbNoAlpha[] = {
    psVersion, TEX(0), TEX(1), TEX(2), BUMP,
    opMul, dst(R, 1), src(T, 2), src(R, 0, aaaa),
    opMad, dst(R, 0, rgb), src(R, 1), src(C, 0), src(R, 0),
    psEnd};
#undef BUMP
#undef TEX

// Indexed by MatFxShader, as is the handle array below, so the order here has to follow that
// enumeration.
const DWORD* const shaderTokens[matFxShaderCount] = {shaderBump,    shaderEnvOverTexture,
                                                     shaderEnvUntextured, shaderBumpEnv,
                                                     shaderBumpEnvFbAlpha, shaderBumpEnvFbNoAlpha};

// ---- state ----------------------------------------------------------------------------

MatFxDeviceCaps caps{};
// Device handles, 0 where there is none. Either every entry is set or none is, which lets a path
// test one handle and rely on another.
DWORD shaders[matFxShaderCount]{};

constexpr std::uint32_t rasterFlagSeparatePass = 0x20;  // format byte: palettised

// Without device caps this leaves one blend stage and everything else off, which sends the effects
// to their two-pass forms. The pending flags mean that a combination has not yet been tried on the
// device; drawEnvMap and drawDual clear them at the first mesh that needs the answer.
void readCaps()
{
    caps = MatFxDeviceCaps{};
    const D3DCAPS8* c = d3d8GetCaps();
    caps.blendStages = c ? c->MaxTextureBlendStages : 1;
    if (c && caps.blendStages >= 2) {
        caps.multiTexture = c->MaxSimultaneousTextures >= 2;
        caps.multiplyAdd = (c->TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) != 0;
        caps.modulate2x = (c->TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) != 0;
        caps.envAddPending = true;
        caps.modulate2xPending = true;
    }
}

// Clears each handle after deleting it, so a second call finds nothing left to delete.
void deleteShaders()
{
    for (DWORD& s : shaders) {
        if (s)
            d3d8DeletePixelShader(s);
        s = 0;
    }
}

void createShaders()
{
    const D3DCAPS8* c = d3d8GetCaps();
    // The low word holds major and minor version, so 0x0101 for version 1.1 passes. A device below
    // 1.0 keeps zero handles and the paths go by blend stages alone.
    if (!c || (c->PixelShaderVersion & 0xFFFF) < 0x0100)
        return;
    for (int i = 0; i < matFxShaderCount; ++i) {
        if (!d3d8CreatePixelShader(shaderTokens[i], &shaders[i])) {
            // All six or none: the paths assume as much.
            shaders[i] = 0;
            deleteShaders();
            return;
        }
    }
}

// Builds a pipeline of one node and hangs the render callback on that node, found by its name once
// the pipeline is unlocked. If locking, adding or unlocking fails, the half-built pipeline is
// destroyed and null is returned.
Pipeline* makePipeline(NodeDefinition* definition, std::uint32_t kind, const char* nodeName)
{
    Pipeline* p = pipelineCreate();
    if (!p)
        return nullptr;
    p->kind = kind;
    p->pluginId = matFxPluginId;
    if (!pipelineLock(p) || !pipelineAddNodes(p, nullptr, definition, nullptr) || !pipelineUnlock(p)) {
        pipelineDestroy(p);
        return nullptr;
    }
    meshInstanceSetRenderCallback(pipelineFindNode(p, nodeName, nullptr, nullptr), matFxD3D8Render);
    return p;
}

// ---- helpers --------------------------------------------------------------------------

bool rasterHasAlpha(const Raster* raster)
{
    if (!raster)
        return false;
    // A raster that has a parent is judged by the parent's extension, not its own.
    const D3d8RasterExtension* ext = d3d8RasterExt(raster->parent ? raster->parent : raster);
    return ext && ext->hasAlpha;
}

bool textureHasAlpha(const Texture* t)
{
    return t && rasterHasAlpha(t->raster);
}

// False for a missing texture or raster, so an untextured mesh is not forced into separate passes
// by this test.
bool separatePassRaster(const Texture* t)
{
    return t && t->raster && (t->raster->format & rasterFlagSeparatePass);
}

std::uint32_t renderState(std::uint32_t state)
{
    DWORD v = 0;
    d3d8RenderStateGet(state, &v);
    return v;
}

// Reads by the engine's own state numbers, while renderState reads by the device's. The blend
// factors are saved through this one because they are put back through srcBlendSet and
// destBlendSet.
std::uint32_t engineState(std::int32_t state)
{
    std::uint32_t v = 0;
    renderStateGet(state, &v);
    return v;
}

void ts(std::uint32_t stage, std::uint32_t type, std::uint32_t value)
{
    d3d8TextureStageStateSet(stage, type, value);
}

// The rows are right, up, at and position, with the fourth column set to 0, 0, 0, 1. The matrix
// flags are not carried over.
D3DMATRIX toD3D(const Matrix& m)
{
    D3DMATRIX d{};
    d._11 = m.right.x, d._12 = m.right.y, d._13 = m.right.z;
    d._21 = m.up.x, d._22 = m.up.y, d._23 = m.up.z;
    d._31 = m.at.x, d._32 = m.at.y, d._33 = m.at.z;
    d._41 = m.position.x, d._42 = m.position.y, d._43 = m.position.z;
    d._44 = 1.0f;
    return d;
}

// With row vectors the product applies a first and b second; envStageSet relies on this to put its
// coordinate mapping last.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.m[r][k] * b.m[k][c];
            out.m[r][c] = s;
        }
    return out;
}

// The texture transform of a coordinate-transform matrix: u and v from the
// right, up and position rows.
D3DMATRIX uvTransform(const Matrix& m)
{
    D3DMATRIX d{};
    d._11 = m.right.x, d._12 = m.right.y;
    d._21 = m.up.x, d._22 = m.up.y;
    // Two-component coordinates reach the transform as (u, v, 1), so the offset belongs in the
    // third row: u' = u x _11 + v x _21 + _31. In the fourth row it would have no effect.
    d._31 = m.position.x, d._32 = m.position.y;
    return d;
}

void setUvTransform(std::uint32_t stage, const Matrix* m)
{
    // Nothing is touched for a null or identity matrix, not even the stage's flags. A caller whose
    // stage may still have a transform on must disable it first.
    if (!m || (m->flags & matrixFlagIdentity))
        return;
    const D3DMATRIX d = uvTransform(*m);
    ts(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    d3d8SetTransform(D3DTS_TEXTURE0 + stage, &d);
}

// Turns the coefficient into a byte: 0.5 gives 128, 1.5 gives 255, and 0.001 rounds to 0. Callers
// take 0 as no environment at all and 255 as needing no scaling. Negative values and NaN fail the
// comparison and give 0.
std::uint8_t envScale(float coefficient)
{
    // Saturates: a coefficient above 1 must not come out weaker.
    const float scaled = std::nearbyint(coefficient * 255.0f);
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

// Null when there is no engine or no current camera; the callers handle that case.
TransformFrame* cameraFrame()
{
    Camera* camera = renderEngine ? renderEngine->currentCamera : nullptr;
    return camera ? cameraGetFrame(camera) : nullptr;
}

// The environment texture on a stage, with the coordinates it is looked up by.
void envStageSet(std::uint32_t stage, Texture* texture, TransformFrame* frame)
{
    // The texture must not be null, since its raster is read below; drawEnvMap and drawBump check
    // that first.
    d3d8SetTexture(texture, stage);
    TransformFrame* camFrame = cameraFrame();
    Matrix* camera = camFrame ? frameGetWorldMatrix(camFrame) : nullptr;
    D3DMATRIX d{};
    if (texture->raster && d3d8RasterIsCube(texture->raster)) {
        ts(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        ts(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        // The reflection vector arrives in camera space and the camera's world matrix turns it to
        // world space for the cube lookup. Negating the right row flips the vector's x on the way
        // in. The position is cleared because a direction must not be moved.
        if (camera) {
            Matrix m = *camera;
            m.right = Vector3{-m.right.x, -m.right.y, -m.right.z};
            m.position = Vector3{0.0f, 0.0f, 0.0f};
            d = toD3D(m);
        } else {
            d._11 = d._22 = d._33 = d._44 = 1.0f;
        }
    } else {
        ts(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        ts(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
        // Maps a normal's x and y from -1..1 to texture coordinates: u = 0.5x + 0.5 and v = 0.5 -
        // 0.5y. A normal along z looks up the middle (0.5, 0.5), and x = 1 gives u = 1. Normals
        // come with three components and a fourth of 1, so here the offset does go in the fourth
        // row.
        D3DMATRIX fixed{};
        fixed._11 = 0.5f, fixed._22 = -0.5f, fixed._33 = 1.0f;
        fixed._41 = 0.5f, fixed._42 = 0.5f, fixed._44 = 1.0f;
        d = fixed;
        // Given both a frame and a camera, the normal is turned by the two of them before the
        // mapping, so the highlight follows the frame's orientation. Otherwise the plain mapping
        // stands.
        if (frame && camera) {
            Matrix inverse, m;
            matrixInvert(&inverse, frameGetWorldMatrix(frame));
            matrixMultiply(&m, &inverse, camera);
            m.right = Vector3{-m.right.x, -m.right.y, -m.right.z};
            m.position = Vector3{0.0f, 0.0f, 0.0f};
            d = multiply(toD3D(m), fixed);
        }
    }
    d3d8SetTransform(D3DTS_TEXTURE0 + stage, &d);
}

// Setting the coordinate index to the stage's own number also clears the generated-coordinate
// flags held in the same state. On stage 0 the colour operation is left alone, so a caller that
// changed it must call stage0Modulate as well.
void stageReset(std::uint32_t stage)
{
    d3d8SetTexture(nullptr, stage);
    ts(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    ts(stage, D3DTSS_TEXCOORDINDEX, stage);
    if (stage > 0) {
        ts(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        ts(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

void stage0Modulate()
{
    ts(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
}

// ValidateDevice judges the state that is set at that moment, so the stages must be complete and
// the render states flushed before the call. A combination that needs more than one pass counts as
// refused, as does having no device.
bool validatesInOnePass()
{
    if (!d3d8Device)
        return false;
    d3d8RenderStateFlush();
    DWORD passes = 0;
    return SUCCEEDED(d3d8Device->ValidateDevice(&passes)) && passes == 1;
}

// ---- drawing ----------------------------------------------------------------------------

struct MeshDraw {
    // Borrowed from the entry's instanced data for the length of one draw.
    const MeshInstance* m;
    std::uint32_t flags;
    bool lighting;
    bool textured() const { return (flags & (geometryTextured | geometryTextured2)) != 0; }
    // Null for geometry without texture coordinates even if the material has a texture. The
    // reverse also occurs: textured() can be true with no texture to show, so callers test both.
    Texture* baseTexture() const { return textured() && m->material ? m->material->texture : nullptr; }
};

// Textures, stages, shaders and blending must be set by the caller. Without an index buffer
// baseVertex is the first vertex to draw; the vertices rebuilt for bump maps come this way.
void drawMesh(const MeshInstance& m)
{
    d3d8SetVertexShader(m.vertexShader);
    d3d8SetStreamSource(0, m.vertexBuffer, m.stride);
    const auto type = static_cast<D3DPRIMITIVETYPE>(m.primitiveType);
    if (m.indexBuffer) {
        d3d8SetIndices(m.indexBuffer, m.baseVertex);
        d3d8DrawIndexedPrimitive(type, 0, m.vertexCount, 0, m.indexCount);
    } else {
        d3d8DrawPrimitive(type, m.baseVertex, m.vertexCount);
    }
}

// Blending goes on for vertex alpha or a material alpha below 255. The diffuse colour comes from
// the vertices only when they carry alpha; otherwise prelit colours enter through the emissive
// source that matFxD3D8Render selects.
void alphaAndSource(const MeshDraw& d)
{
    const Material* material = d.m->material;
    d3d8AlphaBlendSet(d.m->vertexAlpha || (material && material->colour.alpha < 255));
    d3d8RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, d.m->vertexAlpha ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
}

void drawPlain(const MeshDraw& d)
{
    // The record is looked up here so that the UV transform effect, which has no path of its own,
    // is drawn by this one. Other effects that end up here get no transform.
    const MatFxRecord* record = d.m->material ? matFxGetRecord(d.m->material) : nullptr;
    const Matrix* base = nullptr;
    if (d.textured()) {
        d3d8SetTexture(d.baseTexture(), 0);
        if (record && record->effectType == matFxEffectUvTransform &&
            record->slots[0].slotType == matFxSlotUvTransform)
            base = record->slots[0].uv.baseMatrix;
        // An identity counts as no matrix, so the reset after the draw happens only when a
        // transform was really switched on.
        if (base && (base->flags & matrixFlagIdentity))
            base = nullptr;
        setUvTransform(0, base);
    } else {
        d3d8SetTexture(nullptr, 0);
    }
    alphaAndSource(d);
    d3d8SetPixelShader(0);
    drawMesh(*d.m);
    if (base)
        ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Draws the environment as a pass of its own over what is there.
void envTwoPass(const MeshDraw& d, const MatFxEnvMap& env, std::uint8_t scale, bool drawBase)
{
    // For a bump map the base is on screen already and drawBase is false. The states are saved
    // after the base is drawn and put back after the environment.
    if (drawBase)
        drawPlain(d);
    const std::uint32_t src = engineState(reRENDERSTATESRCBLEND);
    const std::uint32_t dest = engineState(reRENDERSTATEDESTBLEND);
    const std::uint32_t lighting = renderState(D3DRS_LIGHTING);
    const std::uint32_t zwrite = renderState(D3DRS_ZWRITEENABLE);
    const std::uint32_t fog = renderState(D3DRS_FOGENABLE);
    const std::uint32_t fogColour = renderState(D3DRS_FOGCOLOR);

    envStageSet(0, env.texture, env.frame);
    d3d8AlphaBlendSet(true);
    srcBlendSet(5);
    destBlendSet(2);
    if (scale == 255) {
        ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    } else {
        // Multiplying by 0x01010101 copies the byte into the four channels: 128 becomes
        // 0x80808080.
        d3d8RenderStateSet(D3DRS_TEXTUREFACTOR, scale * 0x01010101u);
        ts(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        ts(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    }
    ts(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    ts(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // The environment is not lit, and the pass before it has already written the depth.
    d3d8RenderStateSet(D3DRS_LIGHTING, FALSE);
    d3d8RenderStateSet(D3DRS_ZWRITEENABLE, FALSE);
    // The pixels underneath are fogged already. With a black fog colour the environment fades out
    // with distance instead of adding the fog colour a second time.
    if (fog)
        d3d8RenderStateSet(D3DRS_FOGCOLOR, 0);
    d3d8SetPixelShader(0);
    drawMesh(*d.m);
    if (fog)
        d3d8RenderStateSet(D3DRS_FOGCOLOR, fogColour);
    d3d8RenderStateSet(D3DRS_ZWRITEENABLE, zwrite);
    d3d8RenderStateSet(D3DRS_LIGHTING, lighting);
    stage0Modulate();
    ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    ts(0, D3DTSS_TEXCOORDINDEX, 0);
    // Blending is left off here whatever it was before; alphaAndSource sets it again for the next
    // mesh.
    d3d8AlphaBlendSet(false);
    srcBlendSet(src);
    destBlendSet(dest);
}

// secondPass: after a bump map, which drew the base already.
void drawEnvMap(const MeshDraw& d, const MatFxEnvMap& env, bool secondPass)
{
    // The choice runs from the cases that must have their own pass, through the shaders for an
    // environment texture with alpha, to the blend stages for one without. With nothing to add the
    // base is still drawn, unless a bump map drew it before.
    const std::uint8_t scale = envScale(env.coefficient);
    if (scale == 0 || !env.texture) {
        if (!secondPass)
            drawPlain(d);
        return;
    }
    alphaAndSource(d);
    if (secondPass) {
        envTwoPass(d, env, scale, false);
        return;
    }
    const Texture* base = d.baseTexture();
    const bool textured = d.textured() && base;
    const bool envAlpha = textureHasAlpha(env.texture);
    const bool separate = textured && base != env.texture && separatePassRaster(base) && separatePassRaster(env.texture);
    // In a single pass the base's transparency would also thin out the environment. Unless the
    // effect asks for just that with useFrameBufferAlpha, the environment gets its own pass.
    const bool blendsBelow = !env.useFrameBufferAlpha &&
                             (d.m->vertexAlpha || (d.m->material && d.m->material->colour.alpha < 255) ||
                              textureHasAlpha(base));
    if (separate || blendsBelow) {
        envTwoPass(d, env, scale, true);
        return;
    }

    if (envAlpha) {
        const DWORD shader = shaders[textured ? matFxShaderEnvOverTexture : matFxShaderEnvUntextured];
        if (!shader) {
            envTwoPass(d, env, scale, true);
            return;
        }
        // The shader takes the coefficient itself, not the rounded byte, which here served only to
        // rule out zero.
        const float c = env.coefficient;
        const float constant[4] = {c, c, c, c};
        d3d8SetPixelShaderConstant(0, constant, 1);
        const std::uint32_t stage = textured ? 1 : 0;
        if (textured)
            d3d8SetTexture(base, 0);
        envStageSet(stage, env.texture, env.frame);
        d3d8SetPixelShader(shader);
        drawMesh(*d.m);
        d3d8SetPixelShader(0);
        stageReset(stage);
        return;
    }

    // Plain addition has no room for a factor, so it serves full scale alone. At a scale of 254
    // the device must have multiply-add, or the environment becomes a second pass.
    const bool useAdd = scale == 255 && (!textured || caps.envAddValid || caps.envAddPending);
    if (!caps.multiplyAdd && !useAdd) {
        envTwoPass(d, env, scale, true);
        return;
    }
    d3d8SetPixelShader(0);
    if (textured)
        d3d8SetTexture(base, 0);
    else
        d3d8SetTexture(nullptr, 0);
    std::uint32_t stage = 1;
    // With no base and no scaling one stage is enough: environment plus diffuse.
    if (!textured && scale == 255) {
        stage = 0;
        envStageSet(0, env.texture, env.frame);
        ts(0, D3DTSS_COLOROP, D3DTOP_ADD);
        ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    } else {
        envStageSet(1, env.texture, env.frame);
        if (scale == 255) {
            ts(1, D3DTSS_COLOROP, D3DTOP_ADD);
            ts(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ts(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        } else {
            // Multiply-add gives argument 0 + argument 1 x argument 2, here the lit base plus the
            // environment times its scale.
            d3d8RenderStateSet(D3DRS_TEXTUREFACTOR, scale * 0x01010101u);
            ts(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
            ts(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
            ts(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ts(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        }
        ts(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        ts(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        // Asked once, with the stages set up as they would be drawn; the answer stays in caps for
        // later meshes.
        if (scale == 255 && textured && caps.envAddPending) {
            caps.envAddPending = false;
            caps.envAddValid = validatesInOnePass();
            if (!caps.envAddValid) {
                // Not drawn in a combination the device refused.
                stageReset(1);
                envTwoPass(d, env, scale, true);
                return;
            }
        }
    }
    drawMesh(*d.m);
    stageReset(stage);
    // stageReset leaves the addition set on stage 0, which would otherwise carry over to the next
    // mesh.
    if (stage == 0)
        stage0Modulate();
}

// ---- dual pass -------------------------------------------------------------------------

bool alphaTestOffPair(std::uint32_t src, std::uint32_t dest)
{
    // The same pairs that drawDual turns into MODULATE or MODULATE2X when it can use a single
    // pass. The second pass then runs without the alpha test, so it is not cut out by the dual
    // texture's alpha.
    return (src == 9 && dest == 1) || (src == 1 && dest == 3) || (src == 9 && dest == 3);
}

void dualTwoPass(const MeshDraw& d, const MatFxDual& dual, const MatFxUvTransform* uv, std::uint32_t dualSet)
{
    // The first pass draws the base as it is.
    drawMesh(*d.m);
    // Saved after the first draw, which needs the states as the caller left them: base texture on
    // stage 0 and blending by the mesh's own alpha.
    const std::uint32_t src = engineState(reRENDERSTATESRCBLEND);
    const std::uint32_t dest = engineState(reRENDERSTATEDESTBLEND);
    const std::uint32_t zwrite = renderState(D3DRS_ZWRITEENABLE);
    const std::uint32_t fog = renderState(D3DRS_FOGENABLE);
    const std::uint32_t fogColour = renderState(D3DRS_FOGCOLOR);
    const std::uint32_t alphaTest = renderState(D3DRS_ALPHATESTENABLE);

    d3d8SetTexture(dual.texture, 0);
    if (uv) {
        // The base's transform may still be on, and setUvTransform would leave it there if the
        // dual matrix is null or an identity.
        ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        setUvTransform(0, uv->dualMatrix);
    }
    ts(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d3d8AlphaBlendSet(true);
    const bool testOff = alphaTestOffPair(dual.srcBlend, dual.destBlend);
    if (testOff)
        d3d8RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
    srcBlendSet(dual.srcBlend);
    destBlendSet(dual.destBlend);
    d3d8RenderStateSet(D3DRS_ZWRITEENABLE, FALSE);
    // The fog colour has to be one that leaves the fogged first pass unchanged: black where the
    // pass adds, white where it multiplies. Other blends keep the real fog colour.
    if (fog) {
        if (dual.destBlend == 2)
            d3d8RenderStateSet(D3DRS_FOGCOLOR, 0);
        else if (dual.srcBlend == 9 || dual.destBlend == 3)
            d3d8RenderStateSet(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
    }
    ts(0, D3DTSS_TEXCOORDINDEX, dualSet);
    drawMesh(*d.m);
    d3d8RenderStateSet(D3DRS_ZWRITEENABLE, zwrite);
    if (fog)
        d3d8RenderStateSet(D3DRS_FOGCOLOR, fogColour);
    ts(0, D3DTSS_TEXCOORDINDEX, 0);
    if (testOff)
        d3d8RenderStateSet(D3DRS_ALPHATESTENABLE, alphaTest);
    d3d8AlphaBlendSet(false);
    srcBlendSet(src);
    destBlendSet(dest);
}

void drawDual(const MeshDraw& d, const MatFxDual& dual, const MatFxUvTransform* uv)
{
    if (!dual.texture) {
        drawPlain(d);
        return;
    }
    Texture* base = d.baseTexture();
    // Geometry with one set of coordinates uses it for both textures.
    const std::uint32_t dualSet = (d.flags & geometryTextured2) ? 1 : 0;
    d3d8SetPixelShader(0);
    alphaAndSource(d);
    if (d.textured())
        d3d8SetTexture(base, 0);
    else
        d3d8SetTexture(nullptr, 0);
    if (uv) {
        // Both matrices are set for the usual layout, base on stage 0 and dual on stage 1. The
        // branch without a base moves the dual matrix to stage 0, and the two-pass form sets its
        // own.
        ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        setUvTransform(0, uv->baseMatrix);
        setUvTransform(1, uv->dualMatrix);
    }

    const std::uint32_t src = dual.srcBlend, dest = dual.destBlend;
    bool twoPass = (base != dual.texture && separatePassRaster(base) && separatePassRaster(dual.texture)) ||
                   !caps.multiTexture;
    // Stays 0 when no stage operation matches the blend pair on this device, and 0 means two
    // passes. A pair that is not listed is therefore still drawn with its own blend factors.
    std::uint32_t op = 0;
    if (!twoPass) {
        if ((src == 9 && dest == 1) || (src == 1 && dest == 3))
            op = D3DTOP_MODULATE;
        else if (src == 5 && dest == 6)
            op = !base || caps.blendStages >= 3 ? std::uint32_t{D3DTOP_BLENDTEXTUREALPHA} : 0;
        else if (src == 9 && dest == 3)
            // A pending combination is validated below, with the stages set.
            op = caps.modulate2x ? std::uint32_t{D3DTOP_MODULATE2X} : 0;
        else if (src == 2 && dest == 2)
            op = !base ? std::uint32_t{D3DTOP_ADD} : caps.multiplyAdd ? std::uint32_t{D3DTOP_MULTIPLYADD} : 0;
        else if (src == 1 && dest == 5)
            op = D3DTOP_MODULATE;
        twoPass = op == 0;
    }

    if (!twoPass) {
        if (base) {
            // With three stages the diffuse colour is multiplied in last; with two it goes in at
            // stage 0. For a product both agree: base 0.5, dual 0.5 and diffuse 0.8 give 0.2
            // either way.
            const bool three = caps.blendStages >= 3;
            const std::uint32_t baseOp = three ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE;
            ts(0, D3DTSS_COLOROP, baseOp);
            ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            d3d8SetTexture(dual.texture, 1);
            ts(1, D3DTSS_TEXCOORDINDEX, dualSet);
            ts(1, D3DTSS_COLOROP, op);
            if (op == D3DTOP_MULTIPLYADD) {
                ts(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
                ts(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                ts(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            } else {
                // For the pair 1 and 5 the dual texture's alpha is the factor, not its colour, so
                // alpha is copied over the colour channels.
                ts(1, D3DTSS_COLORARG1, src == 1 && dest == 5 ? D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE : D3DTA_TEXTURE);
                ts(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            }
            // The alphas are combined only if both textures have one. Otherwise the alpha of the
            // earlier stage passes through unchanged.
            const bool alphaToo = textureHasAlpha(base) && textureHasAlpha(dual.texture);
            ts(1, D3DTSS_ALPHAOP, alphaToo ? op : D3DTOP_SELECTARG1);
            ts(1, D3DTSS_ALPHAARG1, alphaToo ? D3DTA_TEXTURE : D3DTA_CURRENT);
            ts(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            if (three) {
                ts(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
                ts(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
                ts(2, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                ts(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                ts(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
            }
        } else {
            d3d8SetTexture(dual.texture, 0);
            ts(0, D3DTSS_TEXCOORDINDEX, dualSet);
            // The dual texture is on stage 0 here, so its matrix moves there too and the transform
            // set on stage 1 above is switched off.
            if (uv) {
                ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
                setUvTransform(0, uv->dualMatrix);
                ts(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            }
            if (op == D3DTOP_BLENDTEXTUREALPHA) {
                // White stands in for the missing base. A texel of 0.2 with alpha 0.25 gives 0.05
                // + 0.75 = 0.8, which stage 1 then multiplies by the diffuse colour.
                d3d8RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
                ts(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
                ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                ts(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
                ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                ts(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
                ts(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                ts(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            } else if (op == D3DTOP_ADD) {
                ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                ts(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
                ts(1, D3DTSS_COLOROP, D3DTOP_ADD);
                ts(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                ts(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            } else {
                ts(0, D3DTSS_COLOROP, op);
                ts(0, D3DTSS_COLORARG1, src == 1 && dest == 5 ? D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE : D3DTA_TEXTURE);
                ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                if (src == 1 && dest == 5)
                    ts(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            }
        }
        // The test has to wait until the stages above are set. If the device refuses, this mesh
        // switches to two passes and caps sends later ones there directly.
        if (op == D3DTOP_MODULATE2X && caps.modulate2xPending) {
            caps.modulate2xPending = false;
            if (!validatesInOnePass()) {
                caps.modulate2x = false;
                twoPass = true;
            }
        }
    }

    if (twoPass) {
        // Back to the base alone for the first pass.
        stage0Modulate();
        // The attempt above may have left the dual's coordinate set, texture and matrix on these
        // stages, so they are cleared before the base goes back on.
        ts(0, D3DTSS_TEXCOORDINDEX, 0);
        stageReset(1);
        stageReset(2);
        d3d8SetTexture(d.textured() ? base : nullptr, 0);
        if (uv) {
            ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            setUvTransform(0, uv->baseMatrix);
        }
        alphaAndSource(d);
        dualTwoPass(d, dual, uv, dualSet);
    } else {
        drawMesh(*d.m);
    }

    // Brings the stages back to what the next mesh expects, whichever form was drawn.
    stage0Modulate();
    ts(0, D3DTSS_TEXCOORDINDEX, 0);
    for (std::uint32_t s = 1; s <= 2; ++s) {
        d3d8SetTexture(nullptr, s);
        ts(s, D3DTSS_TEXCOORDINDEX, s);
        ts(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        ts(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    if (uv) {
        ts(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        ts(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}

// ---- bump map ------------------------------------------------------------------------

// The rebuilt vertex of a bump-mapped mesh: position, normal, colour, the
// texture coordinates and the same shifted along the light.
constexpr DWORD bumpVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;
// The member order is fixed by the vertex format: position, normal, diffuse, then the coordinate
// sets in turn. A change here needs the same change in bumpVertexFormat.
struct BumpVertex {
    Vector3 position;
    Vector3 normal;
    std::uint32_t colour;
    TexCoords uv;
    TexCoords shifted;
};
// 12 + 12 + 4 + 8 + 8 bytes. The device reads the fields at these packed offsets, so padding would
// shift the ones behind it.
static_assert(sizeof(BumpVertex) == 44);

constexpr std::uint32_t hintBumpScratch = 0x10120;

// The vertices a mesh indexes: an atomic's geometry (morph target 0) or a
// world sector.
struct BumpSource {
    // Pointers into the geometry or sector, not copies. bumpSource fills either normals or
    // packedNormals, depending on the kind of object.
    std::uint32_t vertexCount = 0;
    const Vector3* positions = nullptr;
    const Vector3* normals = nullptr;
    const PackedNormal* packedNormals = nullptr;
    const ColourRGBA* prelit = nullptr;
    const TexCoords* uv = nullptr;
    const MeshHeader* header = nullptr;
    const Matrix* world = nullptr;  // null: identity

    Vector3 normal(std::uint32_t v) const
    {
        if (normals)
            return normals[v];
        // The factor is 1/128, so a packed 64 reads as 0.5.
        if (packedNormals)
            return {packedNormals[v].x * 0.0078125f, packedNormals[v].y * 0.0078125f, packedNormals[v].z * 0.0078125f};
        // A zero normal makes the second tangent in buildBumpVertices zero as well, and the
        // texture is then shifted along u alone.
        return {0.0f, 0.0f, 0.0f};
    }
};

// The kind decides what the pointer is cast to, and anything but an atomic is read as a world
// sector. False, for a missing object or missing positions, makes drawBump draw the mesh plain.
bool bumpSource(void* object, std::uint8_t kind, BumpSource& out)
{
    if (!object)
        return false;
    if (kind == meshRenderAtomic) {
        const auto* atomic = static_cast<const Atomic*>(object);
        const Geometry* g = atomic->geometry;
        if (!g || g->morphTargetCount < 1 || !g->morphTargets || !g->morphTargets[0].positions)
            return false;
        out.vertexCount = static_cast<std::uint32_t>(g->vertexCount);
        out.positions = g->morphTargets[0].positions;
        out.normals = g->morphTargets[0].normals;
        out.prelit = (g->formatFlags & geometryPrelit) ? g->prelit : nullptr;
        out.uv = g->texCoordSetCount > 0 ? g->texCoords[0] : nullptr;
        out.header = g->meshes;
        out.world = atomic->object.parent ? frameGetWorldMatrix(atomic->object.parent) : nullptr;
        return true;
    }
    const auto* sector = static_cast<const WorldSector*>(object);
    if (!sector->positions)
        return false;
    out.vertexCount = sector->vertexCount;
    out.positions = sector->positions;
    out.packedNormals = sector->normals;
    out.prelit = sector->prelit;
    out.uv = sector->texCoords[0];
    out.header = sector->meshes;
    return true;
}

Vector3 sub(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector is returned as it is rather than divided by zero. A triangle without usable
// coordinates then has a zero tangent and no shift.
Vector3 normalised(const Vector3& v)
{
    const float length = std::sqrt(dot(v, v));
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : v;
}

// Stores the first light it meets and returns null to end the visit; returning the object lets the
// visit go on.
FramedObjectHeader* firstLight(FramedObjectHeader* object, void* data)
{
    if (object->type != lightObjectType)
        return object;
    *static_cast<FramedObjectHeader**>(data) = object;
    return nullptr;
}

// Where the light comes from, in the mesh's own space: a direction (the
// frame's first light is directional or a spot: its at vector reversed) or
// a point (the frame's place). False when there is no frame to go by.
bool bumpLight(const MatFxBumpMap& bump, const Matrix* world, Vector3& light, bool& directional)
{
    // A bump map without a frame of its own is lit from the camera.
    TransformFrame* frame = bump.frame ? bump.frame : cameraFrame();
    if (!frame)
        return false;
    FramedObjectHeader* found = nullptr;
    frameVisitObjects(frame, firstLight, &found);
    directional = found && (found->subtype == lightDirectional || found->subtype == lightSpot ||
                            found->subtype == lightSoftSpot);
    const Matrix* m = frameGetWorldMatrix(frame);
    Matrix inverse;
    if (world)
        matrixInvert(&inverse, world);
    if (directional) {
        // Each component is a dot product with a column of the inverse's rotation part, which is
        // the vector times the matrix without the offset. A scaled world matrix changes the
        // length, hence the normalising.
        const Vector3 along{-m->at.x, -m->at.y, -m->at.z};
        light = world ? Vector3{dot(along, {inverse.right.x, inverse.up.x, inverse.at.x}),
                                dot(along, {inverse.right.y, inverse.up.y, inverse.at.y}),
                                dot(along, {inverse.right.z, inverse.up.z, inverse.at.z})}
                      : along;
        light = normalised(light);
    } else {
        // As for a direction, but with the offset added. In a mesh moved to (10, 0, 0), a light at
        // (12, 0, 0) ends up at (2, 0, 0).
        const Vector3& p = m->position;
        light = world ? Vector3{dot(p, {inverse.right.x, inverse.up.x, inverse.at.x}) + inverse.position.x,
                                dot(p, {inverse.right.y, inverse.up.y, inverse.at.y}) + inverse.position.y,
                                dot(p, {inverse.right.z, inverse.up.z, inverse.at.z}) + inverse.position.z}
                      : p;
    }
    return true;
}

// The corners of the mesh's triangles in drawing order (a strip unrolled,
// its odd triangles turned back to the common winding); false when an index
// lies outside the vertices.
bool meshCorners(const Mesh& mesh, bool strip, std::uint32_t vertexCount, std::uint16_t* out, std::uint32_t* count)
{
    // The output must have room for the whole unrolled mesh: three corners for each index after
    // the second in a strip, one for each index in a list.
    std::uint32_t n = 0;
    if (strip) {
        // The strip 0, 1, 2, 3 becomes the triangles 0, 1, 2 and 2, 1, 3. Comparing i + 2 with the
        // count, rather than subtracting from it, keeps meshes of fewer than three indices from
        // wrapping round.
        for (std::uint32_t i = 0; i + 2 < mesh.indexCount; ++i) {
            const std::uint16_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
            out[n++] = i % 2 ? b : a;
            out[n++] = i % 2 ? a : b;
            out[n++] = c;
        }
    } else {
        // Indices left over after the last full triangle are dropped: 7 indices give 6 corners.
        for (std::uint32_t i = 0; i + 2 < mesh.indexCount; i += 3)
            for (int k = 0; k < 3; ++k)
                out[n++] = mesh.indices[i + static_cast<std::uint32_t>(k)];
    }
    // The caller reads positions and coordinates by these corners without checking again, so a bad
    // index has to be caught here.
    for (std::uint32_t i = 0; i < n; ++i)
        if (out[i] >= vertexCount)
            return false;
    *count = n;
    return true;
}

// Rebuilds the mesh into the dynamic ring as an unindexed triangle list with
// the shifted coordinates; the instance to draw it with, or false.
bool buildBumpVertices(const MeshDraw& d, const MatFxBumpMap& bump, const BumpSource& source, const Mesh& mesh,
                       MeshInstance& out)
{
    const bool strip = (source.header->flags & meshFlagTriangleStrip) != 0;
    // The upper bound that sizes the scratch array: a strip of 5 indices unrolls to 9 corners.
    const std::uint32_t maxCorners = strip ? 3 * (mesh.indexCount > 2 ? mesh.indexCount - 2 : 0) : mesh.indexCount;
    if (maxCorners == 0)
        return false;
    // The per-vertex scratch covers only the range the mesh indexes and is addressed by vertex
    // minus first. For vertices 100 to 109 that is 10 entries, with vertex 104 in entry 4.
    std::uint32_t first = 0, span = 0;
    meshIndexRange(mesh.indices, mesh.indexCount, &span, &first);
    auto* corners = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * maxCorners, hintBumpScratch));
    auto* tangents = static_cast<Vector3*>(engineAlloc(sizeof(Vector3) * span, hintBumpScratch));
    auto* done = static_cast<std::uint8_t*>(engineAlloc(span, hintBumpScratch));
    // Every return after the allocations has to go through this, or the scratch memory leaks.
    auto finish = [&](bool ok) {
        engineFree(corners);
        engineFree(tangents);
        engineFree(done);
        return ok;
    };
    std::uint32_t count = 0;
    // The allocations are tested before meshCorners, which writes to the corners.
    if (!corners || !tangents || !done || !meshCorners(mesh, strip, source.vertexCount, corners, &count) ||
        count == 0)
        return finish(false);

    // Each vertex's tangent from the first triangle that uses it, with the
    // vertex as its first corner.
    std::memset(done, 0, span);
    const TexCoords zero{0.0f, 0.0f};
    auto uvOf = [&](std::uint32_t v) { return source.uv ? source.uv[v] : zero; };
    for (std::uint32_t t = 0; t + 2 < count; t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v0 = corners[t + static_cast<std::uint32_t>(k)];
            if (done[v0 - first])
                continue;
            const std::uint32_t v1 = corners[t + static_cast<std::uint32_t>((k + 1) % 3)];
            const std::uint32_t v2 = corners[t + static_cast<std::uint32_t>((k + 2) % 3)];
            const Vector3 e1 = sub(source.positions[v1], source.positions[v0]);
            const Vector3 e2 = sub(source.positions[v2], source.positions[v0]);
            const float dv1 = uvOf(v1).v - uvOf(v0).v, dv2 = uvOf(v2).v - uvOf(v0).v;
            // Combining the edges this way cancels their change in v, so the tangent runs along u.
            // With corners at (0,0,0), (1,0,0), (0,1,0) and coordinates (0,0), (1,0), (0,1), dv1
            // is 0 and dv2 is 1, which gives (1, 0, 0).
            tangents[v0 - first] = normalised({dv2 * e1.x - dv1 * e2.x, dv2 * e1.y - dv1 * e2.y, dv2 * e1.z - dv1 * e2.z});
            done[v0 - first] = 1;
        }
    }

    Vector3 light{0.0f, 0.0f, 0.0f};
    bool directional = false;
    // Settled before the ring is locked, so that no failure can return with the buffer still
    // locked.
    if (!bumpLight(bump, source.world, light, directional))
        return finish(false);
    IDirect3DVertexBuffer8* ring = nullptr;
    BYTE* locked = nullptr;
    UINT base = 0;
    if (!d3d8DynamicVertexBufferLock(sizeof(BumpVertex), count, &ring, &locked, &base))
        return finish(false);
    // The largest shift as a part of the texture: a coefficient of 2 with an invWidth of 1/128
    // moves u by 0.015625 where the tangent points straight at the light.
    const float shift = bump.coefficient * bump.invWidth;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t v = corners[i];
        // This is the vertex being built and hides the MeshInstance parameter of the same name
        // until the end of the loop.
        BumpVertex out{};
        out.position = source.positions[v];
        out.normal = source.normal(v);
        const ColourRGBA c = source.prelit ? source.prelit[v] : ColourRGBA{255, 255, 255, 255};
        // Packed with alpha in the top byte, then red, green and blue: alpha 255 with 16, 32, 48
        // gives 0xFF102030. Geometry without prelit colours gets opaque white.
        out.colour = std::uint32_t{c.alpha} << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
        out.uv = uvOf(v);
        // A point light is seen in a different direction from each vertex; a directional one is
        // the same for the whole mesh.
        const Vector3 toLight = directional ? light : normalised(sub(light, out.position));
        const Vector3& t = tangents[v - first];
        const Vector3& n = out.normal;
        const Vector3 b{t.y * n.z - t.z * n.y, t.z * n.x - t.x * n.z, t.x * n.y - t.y * n.x};
        // The shift is the light's direction measured along the tangent and along its cross
        // product with the normal. It shrinks to nothing where the light stands straight above the
        // surface.
        out.shifted = {out.uv.u - shift * dot(t, toLight), out.uv.v - shift * dot(b, toLight)};
        std::memcpy(locked + std::size_t{i} * sizeof(BumpVertex), &out, sizeof out);
    }
    d3d8VertexBufferUnlock(ring);
    // Keeps the mesh's material and vertex alpha and replaces what describes the buffers. The null
    // index buffer makes drawMesh draw it unindexed.
    out = *d.m;
    out.vertexShader = bumpVertexFormat;
    out.stride = sizeof(BumpVertex);
    out.vertexBuffer = ring;
    out.baseVertex = base;
    out.indexBuffer = nullptr;
    out.indexCount = 0;
    out.vertexCount = count;
    out.primitiveType = D3DPT_TRIANGLELIST;
    return finish(true);
}

// The bump map, and for effect type 3 the environment map with it.
void drawBump(const MeshDraw& d, const MatFxRecord& record, void* object, std::uint8_t kind, std::uint32_t meshIndex)
{
    const MatFxBumpMap* bump = record.slots[0].slotType == matFxSlotBumpMap ? &record.slots[0].bump : nullptr;
    const MatFxEnvMap* env = record.effectType == matFxEffectBumpEnvMap && record.slots[1].slotType == matFxSlotEnvMap
                                 ? &record.slots[1].env
                                 : nullptr;
    Texture* base = d.baseTexture();
    // The height is read from the texture's alpha. A base texture with alpha stands in for a
    // missing bump texture; with neither, the mesh is drawn plain.
    Texture* texture = bump && bump->bumpTexture ? bump->bumpTexture : textureHasAlpha(base) ? base : nullptr;
    BumpSource source;
    MeshInstance rebuilt{};
    // The conditions are in order of need: source is filled by bumpSource before its header is
    // read, and the index is checked against the header's mesh count before it is used.
    const bool built = bump && texture && bumpSource(object, kind, source) && source.header &&
                       meshIndex < source.header->meshCount &&
                       buildBumpVertices(d, *bump, source, meshHeaderMeshes(source.header)[meshIndex], rebuilt);
    if (!built) {
        drawPlain(d);
        if (env)
            drawEnvMap(d, *env, true);
        return;
    }
    alphaAndSource(d);
    const std::uint32_t src = engineState(reRENDERSTATESRCBLEND);
    const std::uint32_t dest = engineState(reRENDERSTATEDESTBLEND);
    const std::uint32_t blending = renderState(D3DRS_ALPHABLENDENABLE);
    const std::uint32_t alphaTest = renderState(D3DRS_ALPHATESTENABLE);
    const std::uint32_t zwrite = renderState(D3DRS_ZWRITEENABLE);
    const DWORD bumpShader = shaders[matFxShaderBump];
    const DWORD bumpEnvShader = shaders[matFxShaderBumpEnv];
    const Texture* envTexture = env ? env->texture : nullptr;
    // Whether the environment still needs a pass of its own at the end; the combined shader clears
    // it.
    bool envAfter = envTexture != nullptr;

    if (!bumpShader && (!envTexture || !bumpEnvShader)) {
        // Two passes: the texture less its height, then the texture moved
        // towards the light weighted by its height.
        d3d8SetPixelShader(0);
        d3d8SetTexture(texture, 0);
        stage0Modulate();
        d3d8AlphaBlendSet(true);
        d3d8RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
        srcBlendSet(6);
        destBlendSet(1);
        drawMesh(rebuilt);
        d3d8RenderStateSet(D3DRS_ALPHATESTENABLE, TRUE);
        srcBlendSet(5);
        destBlendSet(2);
        d3d8RenderStateSet(D3DRS_ZWRITEENABLE, FALSE);
        // The second pass reads the shifted coordinates, which are the second set of the rebuilt
        // vertex.
        ts(0, D3DTSS_TEXCOORDINDEX, 1);
        drawMesh(rebuilt);
        ts(0, D3DTSS_TEXCOORDINDEX, 0);
    } else {
        d3d8SetTexture(texture, 0);
        d3d8SetTexture(texture, 1);
        // Off even though the texture has alpha: the shader writes the
        // finished colour.
        d3d8RenderStateSet(D3DRS_ALPHABLENDENABLE, FALSE);
        d3d8RenderStateSet(D3DRS_ALPHATESTENABLE, FALSE);
        ts(1, D3DTSS_TEXCOORDINDEX, 1);
        const std::uint8_t scale = env ? envScale(env->coefficient) : 0;
        if (envTexture && bumpEnvShader && scale != 0) {
            const float c = env->coefficient;
            const float constant[4] = {c, c, c, c};
            d3d8SetPixelShaderConstant(0, constant, 1);
            envStageSet(2, env->texture, env->frame);
            // With useFrameBufferAlpha the environment is weighted by the bumped alpha. The two
            // variants differ in whether the environment texture's own alpha counts too.
            MatFxShader which = matFxShaderBumpEnv;
            if (env->useFrameBufferAlpha)
                which = textureHasAlpha(env->texture) ? matFxShaderBumpEnvFbAlpha : matFxShaderBumpEnvFbNoAlpha;
            d3d8SetPixelShader(shaders[which]);
            drawMesh(rebuilt);
            stageReset(2);
            envAfter = false;
        } else {
            d3d8SetPixelShader(bumpShader ? bumpShader : bumpEnvShader);
            drawMesh(rebuilt);
            // With the combined shader at hand this branch is reached only without an environment
            // or with a scale of 0, and neither leaves anything to add.
            envAfter = envAfter && !bumpEnvShader;
        }
        d3d8SetPixelShader(0);
        stageReset(1);
    }
    d3d8RenderStateSet(D3DRS_ZWRITEENABLE, zwrite);
    d3d8RenderStateSet(D3DRS_ALPHATESTENABLE, alphaTest);
    d3d8AlphaBlendSet(false);
    d3d8RenderStateSet(D3DRS_ALPHABLENDENABLE, blending);
    srcBlendSet(src);
    destBlendSet(dest);
    // Drawn with the original mesh, and as a second pass so that the base is not drawn over the
    // bump.
    if (envAfter)
        drawEnvMap(d, *env, true);
}

void drawBlack(const MeshInstance& m)
{
    drawMesh(m);
}

}  // namespace

// ---- public ----------------------------------------------------------------------------

const DWORD* matFxShaderTokens(MatFxShader shader)
{
    // Null for a value outside the enumeration.
    return shader >= 0 && shader < matFxShaderCount ? shaderTokens[shader] : nullptr;
}

// Points at the live values: the entries for the two tried combinations can change after the first
// draws.
const MatFxDeviceCaps* matFxD3D8Caps()
{
    return &caps;
}

// 0 for a value out of range and also when the device has no shaders of its own to offer.
DWORD matFxD3D8Shader(MatFxShader shader)
{
    return shader >= 0 && shader < matFxShaderCount ? shaders[shader] : 0;
}

// Both pipelines or neither: on failure the two results stay null and nothing is left allocated.
// The caps and shaders follow only after both succeed, and a lack of pixel shaders is not a
// failure.
bool matFxD3D8PipelinesCreate(Pipeline** atomicPipeline, Pipeline** sectorPipeline)
{
    *atomicPipeline = *sectorPipeline = nullptr;
    Pipeline* a = makePipeline(nodeD3D8AtomicAllInOneGetDefinition(), pipelineKindAtomic, nodeD3D8AtomicAllInOneName);
    if (!a)
        return false;
    Pipeline* s = makePipeline(nodeD3D8WorldSectorAllInOneGetDefinition(), pipelineKindWorldSector,
                               nodeD3D8WorldSectorAllInOneName);
    if (!s) {
        pipelineDestroy(a);
        return false;
    }
    *atomicPipeline = a;
    *sectorPipeline = s;
    readCaps();
    createShaders();
    return true;
}

// Either pipeline may be null; the shaders are deleted regardless.
void matFxD3D8PipelinesDestroy(Pipeline* atomicPipeline, Pipeline* sectorPipeline)
{
    if (atomicPipeline)
        pipelineDestroy(atomicPipeline);
    if (sectorPipeline)
        pipelineDestroy(sectorPipeline);
    deleteShaders();
}

void matFxD3D8Render(ResourceEntry* entry, void* object, std::uint8_t kind, std::uint32_t flags)
{
    // The entry is tested first because its instanced data is read next. Objects out of view
    // return before any state is changed.
    if (!entry || instancedData(entry)->meshCount == 0 || meshInstanceOutsideView(object, kind))
        return;
    const std::uint32_t meshCount = instancedData(entry)->meshCount;
    MeshInstance* meshes = instancedMeshes(entry);
    const bool prelit = (flags & geometryPrelit) != 0;
    // Prelit colours enter as the emissive part, so the lights add to them; without them the
    // material supplies it.
    d3d8RenderStateSet(D3DRS_COLORVERTEX, prelit ? TRUE : FALSE);
    d3d8RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);

    meshInstanceSetClipping(object, kind);
    d3d8SetPixelShader(0);

    const bool lighting = renderState(D3DRS_LIGHTING) != 0;
    // Neither lights nor vertex colours give the meshes any colour here, so the effects are passed
    // over and opaque black comes from the texture factor.
    if (!lighting && !prelit) {
        // Unlit and uncoloured: black, whatever the effect.
        d3d8SetTexture(nullptr, 0);
        d3d8RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF000000u);
        ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        ts(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        for (std::uint32_t i = 0; i < meshCount; ++i)
            if (meshes[i].vertexCount != 0 && meshes[i].vertexBuffer)
                drawBlack(meshes[i]);
        ts(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        ts(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        return;
    }

    for (std::uint32_t i = 0; i < meshCount; ++i) {
        const MeshInstance& m = meshes[i];
        if (m.vertexCount == 0 || !m.vertexBuffer)
            continue;
        const Material* material = m.material;
        if (lighting && material) {
            // The coefficients are kept ambient, specular, diffuse.
            SurfaceProperties surface{material->surface[0], material->surface[1], material->surface[2]};
            d3d8SetSurfaceMaterial(&material->colour, &surface, (flags & geometryModulateColour) != 0);
        }
        const MeshDraw d{&m, flags, lighting};
        const MatFxRecord* record = material ? matFxGetRecord(material) : nullptr;
        // A mesh without a material or a record gets type 0 and is expected to end in the default
        // case.
        const std::uint32_t type = record ? record->effectType : 0;
        // Each case checks the slot's type before using its contents, and a record that does not
        // match its effect is drawn plain.
        switch (type) {
        case matFxEffectBumpMap:
        case matFxEffectBumpEnvMap:
            // The mesh index goes along because the rebuild finds the source mesh by the same
            // position in the object's mesh header.
            drawBump(d, *record, object, kind, i);
            break;
        case matFxEffectEnvMap:
            if (record->slots[0].slotType == matFxSlotEnvMap)
                drawEnvMap(d, record->slots[0].env, false);
            else
                drawPlain(d);
            break;
        case matFxEffectDual:
            if (record->slots[0].slotType == matFxSlotDual)
                drawDual(d, record->slots[0].dual, nullptr);
            else
                drawPlain(d);
            break;
        // This effect keeps the transforms in slot 0 and the dual texture in slot 1, unlike the
        // plain dual effect, which has its texture in slot 0.
        case matFxEffectDualUvTransform:
            if (record->slots[1].slotType == matFxSlotDual && record->slots[0].slotType == matFxSlotUvTransform)
                drawDual(d, record->slots[1].dual, &record->slots[0].uv);
            else
                drawPlain(d);
            break;
        // The plain UV transform arrives here too; drawPlain finds its matrix in the record.
        default:
            drawPlain(d);
            break;
        }
    }
}

// Hands the plugin the create and destroy functions. The caps are read and the shaders made when
// the create hook runs, so the device has to be ready by then, not here.
void d3d8MatFxInstall()
{
    const MatFxPipelineHooks hooks{matFxD3D8PipelinesCreate, matFxD3D8PipelinesDestroy};
    matFxSetPipelineHooks(&hooks);
}
