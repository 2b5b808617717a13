/*
 * Draws screen-space quads, lines and bars straight away through the engine's immediate-mode 2D,
 * and holds the table of sprite textures. A textured draw checks for a device, picks the texture
 * addressing, shifts the texture coordinates by half a texel and hands a four-vertex strip to the
 * device; an untextured one binds a null raster instead. draw2dReady has to pass before the state
 * setters are called, because they go through renderEngine without a test. Render states are set
 * just before a draw and are not put back afterwards.
 */
#include "kit/draw2d/sprites.h"

#include <cmath>

#include "kit/state/camera_words.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/colour.h"
#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"

Texture* spriteSlots[spriteSlotCount];
float letterboxBarHeight = -1.0f;

namespace {

// Engine render states used here.
constexpr std::int32_t stateTextureRaster = 1;
constexpr std::int32_t stateTextureAddress = 2;
constexpr std::int32_t stateFogEnable = 14;
constexpr std::int32_t stateSrcBlend = 10;
constexpr std::int32_t stateDestBlend = 11;
constexpr std::int32_t stateVertexAlpha = 12;
constexpr std::uint32_t addressWrap = 1;
constexpr std::uint32_t addressClamp = 3;
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr std::uint32_t blendInvSrcAlpha = 6;

// Supplies rhw for the 2D vertices. The negated comparison sends a NaN near plane to the fallback
// of 1, along with zero and negative ones; a near plane of 0.5 gives 2.
float recipNear(const Camera* camera)
{
    if (!camera || !(camera->nearPlane > 0.0f))
        return 1.0f;
    return 1.0f / camera->nearPlane;
}

// The camera whose view the game is drawing: the current slot's, else the
// main camera.
const Camera* viewCamera()
{
    if (currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount && cameraSlots[currentCameraSlot].camera)
        return cameraSlots[currentCameraSlot].camera;
    return mainCamera;
}

std::uint32_t addressingFor(float rightU, float bottomV)
{
    // Callers pass the coordinates as they stand before halfTexel shifts them. After the shift a
    // plain 0..1 sprite would exceed 1 and be switched to wrap; exactly 1 still clamps.
    return rightU > 1.0f || bottomV > 1.0f ? addressWrap : addressClamp;
}

void halfTexel(const Texture* texture, float& leftU, float& topV, float& rightU, float& bottomV)
{
    // Changes the four coordinates in place. Both edges move the same way, so the span is
    // unchanged: on a raster 64 wide, u 0..1 becomes 0.0078125..1.0078125.
    const Raster* raster = texture ? texture->raster : nullptr;
    if (!raster || raster->width <= 0 || raster->height <= 0)
        return;
    const float du = 0.5f / static_cast<float>(raster->width);
    const float dv = 0.5f / static_cast<float>(raster->height);
    leftU += du;
    rightU += du;
    topV += dv;
    bottomV += dv;
}

// Top-right, bottom-right, top-left, bottom-left as a strip.
void drawQuad(float left, float top, float right, float bottom, float z, float rhw, std::uint32_t colour,
              float leftU, float topV, float rightU, float bottomV)
{
    // The strip forms its triangles from vertices 0, 1, 2 and 1, 2, 3, so this corner order is
    // what makes them cover the rectangle.
    Im2DVertex v[4] = {{right, top, z, rhw, colour, rightU, topV},
                       {right, bottom, z, rhw, colour, rightU, bottomV},
                       {left, top, z, rhw, colour, leftU, topV},
                       {left, bottom, z, rhw, colour, leftU, bottomV}};
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, v, 4);
}

void drawTexturedRect(Texture* texture, float left, float top, float right, float bottom, float z, float leftU,
                      float topV, float rightU, float bottomV, std::uint32_t addressing, const ColourRGBA* colour)
{
    // The texture is dereferenced below, so callers must have rejected null first. The addressing
    // comes in ready-made because halfTexel is about to alter the coordinates it depends on.
    draw2dSetState(stateTextureAddress, addressing);
    halfTexel(texture, leftU, topV, rightU, bottomV);
    draw2dSetRaster(texture->raster);
    drawQuad(left, top, right, bottom, z, mainCameraRecipNear(), colourPack(colour), leftU, topV, rightU, bottomV);
}

}  // namespace

std::uint32_t colourPack(const ColourRGBA* colour)
{
    if (!colour)
        return 0xFFFFFFFFu;
    // Each shifted byte is widened first, so that an alpha of 128 or more does not run into the
    // sign bit of an int. Red 255, green 128, blue 0, alpha 255 packs to 0xFFFF8000.
    return static_cast<std::uint32_t>(colour->alpha) << 24 | static_cast<std::uint32_t>(colour->red) << 16 |
           static_cast<std::uint32_t>(colour->green) << 8 | colour->blue;
}

bool draw2dReady()
{
    // The engine pointer is tested before its device is read. All three entry points are required,
    // as the draws rely on both primitive calls and the state setter.
    return renderEngine && renderEngine->device.im2dRenderPrimitive && renderEngine->device.im2dRenderIndexedPrimitive &&
           renderEngine->device.renderStateSet;
}

void draw2dSetState(std::int32_t state, std::uint32_t value)
{
    // The device call takes a pointer-sized value, so the integer is widened and travels in the
    // pointer itself; nothing is pointed at.
    renderEngine->device.renderStateSet(state, reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)));
}

void draw2dSetRaster(Raster* raster)
{
    renderEngine->device.renderStateSet(stateTextureRaster, raster);
}

float mainCameraRecipNear()
{
    return recipNear(mainCamera);
}

float screenDepthNear()
{
    return renderEngine ? renderEngine->device.zNear : 0.0f;
}

float screenDepthFar()
{
    return renderEngine ? renderEngine->device.zFar : 1.0f;
}

Texture* spriteSlotTexture(std::int32_t slot)
{
    if (slot < 0 || slot >= spriteSlotCount)
        return nullptr;
    return spriteSlots[slot];
}

void spriteDraw(Texture* texture, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                const ColourRGBA* colour)
{
    if (!texture || !draw2dReady())
        return;
    drawTexturedRect(texture, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                     static_cast<float>(y + h), screenDepthNear(), 0.0f, 0.0f, 1.0f, 1.0f, addressClamp, colour);
}

void spriteDrawUV(Texture* texture, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float leftU,
                  float topV, float rightU, float bottomV, const ColourRGBA* colour)
{
    spriteDrawUVDepth(texture, x, y, 0.0f, w, h, leftU, topV, rightU, bottomV, colour);
}

void spriteDrawUVDepth(Texture* texture, std::int32_t x, std::int32_t y, float depthOffset, std::int32_t w,
                       std::int32_t h, float leftU, float topV, float rightU, float bottomV, const ColourRGBA* colour)
{
    if (!texture || !draw2dReady())
        return;
    drawTexturedRect(texture, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                     static_cast<float>(y + h), screenDepthNear() + depthOffset, leftU, topV, rightU, bottomV,
                     addressingFor(rightU, bottomV), colour);
}

void spriteDrawRotated(Texture* texture, std::int32_t cx, std::int32_t cy, float depth, std::int32_t w,
                       std::int32_t h, float angle, float leftU, float topV, float rightU, float bottomV,
                       const ColourRGBA* colour)
{
    if (!draw2dReady())
        return;
    draw2dSetState(stateTextureAddress, addressingFor(rightU, bottomV));
    if (texture)
        halfTexel(texture, leftU, topV, rightU, bottomV);
    // fmax and fmin return the other operand when one is NaN, so a NaN depth ends up as 0, the
    // near depth.
    depth = std::fmin(std::fmax(depth, 0.0f), 1.0f);
    const float nearZ = screenDepthNear();
    const float z = nearZ + depth * (screenDepthFar() - nearZ);
    const float rhw = cameraNearDistance > 0.0f ? 1.0f / cameraNearDistance : 1.0f;
    const std::uint32_t packed = colourPack(colour);
    const float fx = static_cast<float>(cx);
    const float fy = static_cast<float>(cy);
    Im2DVertex v[4];
    if (angle == 0.0f) {
        // Integer halves: an odd size keeps its full width, the extra pixel
        // on the right (or bottom).
        const float left = static_cast<float>(cx - w / 2);
        const float right = static_cast<float>(cx + (w - w / 2));
        const float top = static_cast<float>(cy - h / 2);
        const float bottom = static_cast<float>(cy + (h - h / 2));
        v[0] = {right, top, z, rhw, packed, rightU, topV};
        v[1] = {right, bottom, z, rhw, packed, rightU, bottomV};
        v[2] = {left, top, z, rhw, packed, leftU, topV};
        v[3] = {left, bottom, z, rhw, packed, leftU, bottomV};
    } else {
        const float a = angle * 3.1415927f / 180.0f;
        const float c = std::cos(a);
        const float s = std::sin(a);
        const float hw = static_cast<float>(w) / 2.0f;
        const float hh = static_cast<float>(h) / 2.0f;
        // The corner offsets go through a plain 2D rotation. As y points down, positive angles
        // turn clockwise on screen: at 90 degrees with hw 10 and hh 5, the top-right offset (10,
        // -5) becomes (5, 10).
        v[0] = {fx + hh * s + hw * c, fy - hh * c + hw * s, z, rhw, packed, rightU, topV};
        v[1] = {fx - hh * s + hw * c, fy + hh * c + hw * s, z, rhw, packed, rightU, bottomV};
        v[2] = {fx + hh * s - hw * c, fy - hh * c - hw * s, z, rhw, packed, leftU, topV};
        v[3] = {fx - hh * s - hw * c, fy + hh * c - hw * s, z, rhw, packed, leftU, bottomV};
    }
    draw2dSetRaster(texture ? texture->raster : nullptr);
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, v, 4);
}

void spriteDrawRotatedAt(Texture* texture, std::int32_t x, std::int32_t y, float depth, std::int32_t w,
                         std::int32_t h, float angle, float leftU, float topV, float rightU, float bottomV,
                         const ColourRGBA* colour)
{
    // Halves in integers as the unrotated branch does, so at angle 0 an odd size still starts
    // exactly at x: x 8 and w 5 give centre 10, whose left edge is 8 again.
    spriteDrawRotated(texture, x + w / 2, y + h / 2, depth, w, h, angle, leftU, topV, rightU, bottomV, colour);
}

void spriteDrawClipped(Texture* texture, float cx, float cy, float w, float h, float leftU, float topV,
                       float rightU, float bottomV, const ColourRGBA* colour, float clipTop, float clipBottom,
                       float clipLeft, float clipRight)
{
    if (!texture || w == 0.0f || h == 0.0f || !draw2dReady())
        return;
    const float top = cy - h / 2.0f;
    const float bottom = cy + h / 2.0f;
    const float left = cx - w / 2.0f;
    const float right = cx + w / 2.0f;
    // Written so that NaN sizes or clips draw nothing.
    if (!(top <= clipBottom && clipTop <= bottom && left <= clipRight && clipLeft <= right))
        return;
    float t = top, b = bottom, l = left, r = right;
    float tv = topV, bv = bottomV, lu = leftU, ru = rightU;
    // The cut moves v by the share of the height removed: a quad from 0 to 100 with clipTop 25 and
    // v 0..1 gets tv 0.25.
    if (top < clipTop) {
        t = clipTop;
        tv = topV + (clipTop - top) / (bottom - top) * (bottomV - topV);
    }
    // Here the share is negative and counts back from bottomV: clipBottom 75 on the same quad
    // gives 1 - 0.25 = 0.75. Both cuts work from the uncut span, so neither disturbs the other.
    if (bottom > clipBottom) {
        b = clipBottom;
        bv = bottomV + (clipBottom - bottom) / (bottom - top) * (bottomV - topV);
    }
    if (left < clipLeft) {
        l = clipLeft;
        lu = leftU + (clipLeft - left) / (right - left) * (rightU - leftU);
    }
    if (right > clipRight) {
        r = clipRight;
        ru = rightU + (clipRight - right) / (right - left) * (rightU - leftU);
    }
    drawTexturedRect(texture, l, t, r, b, screenDepthFar(), lu, tv, ru, bv, addressingFor(ru, bv), colour);
}

void spriteDrawNeedle(Texture* texture, std::int32_t cx, std::int32_t cy, std::int32_t width, float length,
                      float angle, const ColourRGBA* colour)
{
    if (!texture || !draw2dReady())
        return;
    // Half the width is truncated to whole pixels: width 5 gives 2, so the bar is 4 wide. The
    // length keeps its fraction.
    const float r = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(width) * 0.5f));
    const float hl = length * 0.5f;
    // The corners lie around the origin in drawQuad's order with the length along y, so the
    // rotation turns the bar about its own centre before cx and cy are added.
    const Vector3 corners[4] = {{r, -hl, 0.0f}, {r, hl, 0.0f}, {-r, -hl, 0.0f}, {-r, hl, 0.0f}};
    Vector3 turned[4];
    Matrix m{};
    const Vector3 axis{0.0f, 0.0f, 1.0f};
    // The unturned bar already stands upright, hence the 90 subtracted: angle 90 means no rotation
    // and angle 0 lays it flat. If either call fails, nothing is drawn.
    if (!matrixRotate(&m, &axis, angle - 90.0f, matrixCombineReplace) ||
        !vectorTransformPoints(turned, corners, 4, &m))
        return;
    float leftU = 0.0f, topV = 0.0f, rightU = 1.0f, bottomV = 1.0f;
    halfTexel(texture, leftU, topV, rightU, bottomV);
    const float z = screenDepthNear();
    const float rhw = mainCameraRecipNear();
    const std::uint32_t packed = colourPack(colour);
    const float fx = static_cast<float>(cx);
    const float fy = static_cast<float>(cy);
    Im2DVertex v[4] = {{turned[0].x + fx, turned[0].y + fy, z, rhw, packed, rightU, topV},
                       {turned[1].x + fx, turned[1].y + fy, z, rhw, packed, rightU, bottomV},
                       {turned[2].x + fx, turned[2].y + fy, z, rhw, packed, leftU, topV},
                       {turned[3].x + fx, turned[3].y + fy, z, rhw, packed, leftU, bottomV}};
    draw2dSetState(stateTextureAddress, addressClamp);
    draw2dSetRaster(texture->raster);
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, v, 4);
}

void draw2dLine(float x0, float y0, float x1, float y1, const ColourRGBA* colour)
{
    if (!draw2dReady())
        return;
    const float z = screenDepthNear();
    // The line takes the near plane of the current view's camera, whereas the filled rectangle and
    // the bars take the main camera's.
    const float rhw = recipNear(viewCamera());
    const std::uint32_t packed = colourPack(colour);
    Im2DVertex v[2] = {{x0, y0, z, rhw, packed, 0.0f, 0.0f}, {x1, y1, z, rhw, packed, 0.0f, 0.0f}};
    std::uint16_t indices[2] = {0, 1};
    draw2dSetState(stateVertexAlpha, 1);
    draw2dSetRaster(nullptr);
    renderEngine->device.im2dRenderIndexedPrimitive(primitiveLineList, v, 2, indices, 2);
}

void draw2dRectFill(float x, float y, float w, float h, const ColourRGBA* colour)
{
    if (!draw2dReady())
        return;
    draw2dSetState(stateVertexAlpha, 1);
    draw2dSetRaster(nullptr);
    draw2dSetState(stateFogEnable, 0);
    draw2dSetState(stateSrcBlend, blendSrcAlpha);
    draw2dSetState(stateDestBlend, blendInvSrcAlpha);
    drawQuad(x, y, x + w, y + h, screenDepthNear(), mainCameraRecipNear(), colourPack(colour), 0.0f, 0.0f, 0.0f,
             0.0f);
}

void letterboxBarsDraw()
{
    if (!draw2dReady())
        return;
    const float b = letterboxBarHeight;
    const float width = static_cast<float>(screenWidth);
    const float height = static_cast<float>(screenHeight);
    const ColourRGBA bar{5, 5, 5, 255};
    const std::uint32_t packed = colourPack(&bar);
    const float z = screenDepthNear();
    const float rhw = mainCameraRecipNear();
    draw2dSetState(stateVertexAlpha, 0);
    draw2dSetRaster(nullptr);
    // A negative height leaves both quads off the screen: at -1 the first lies between 0 and -1,
    // above the top edge, and the second starts at height + 3.
    drawQuad(0.0f, 0.0f, width, b, z, rhw, packed, 0.0f, 0.0f, 0.0f, 0.0f);
    // The bottom bar ends two pixels past the screen: with height 480 and b 60 it runs from 422 to
    // 482.
    drawQuad(0.0f, height + 2.0f - b, width, height + 2.0f, z, rhw, packed, 0.0f, 0.0f, 0.0f, 0.0f);
}
