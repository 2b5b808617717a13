// Sprites and 2D primitives: screen-space quads, lines and bars drawn at once
// through the engine's immediate-mode 2D. Coordinates are screen pixels, x to
// the right and y downwards; colours point at four bytes R, G, B, A (a null
// colour draws opaque white).
//
// Textured quads add half a texel to their texture coordinates, and switch
// the addressing to wrap when the right u or the bottom v exceeds 1 (clamp
// otherwise). A null texture draws nothing, except for spriteDrawRotated,
// which then draws untextured.
#pragma once

#include <cstdint>

struct ColourRGBA;
struct Texture;

// Sprite slots: textures by number, filled by the menu and race art loaders.
// Markup images and block text draw from them.
constexpr std::int32_t spriteSlotCount = 1024;
extern Texture* spriteSlots[spriteSlotCount];
// Null for a slot outside the table.
Texture* spriteSlotTexture(std::int32_t slot);

// Height of the cinematic letterbox bars; negative means none (-1 at start).
extern float letterboxBarHeight;

// The whole texture on x..x+w, y..y+h; addressing clamp.
void spriteDraw(Texture* texture, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                const ColourRGBA* colour);
// A texture rectangle on x..x+w, y..y+h.
void spriteDrawUV(Texture* texture, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float leftU,
                  float topV, float rightU, float bottomV, const ColourRGBA* colour);
// As spriteDrawUV, with the offset added to the near screen depth.
void spriteDrawUVDepth(Texture* texture, std::int32_t x, std::int32_t y, float depthOffset, std::int32_t w,
                       std::int32_t h, float leftU, float topV, float rightU, float bottomV, const ColourRGBA* colour);
// A quad centred on (cx, cy) turned by angle degrees; depth 0..1 runs from
// the near to the far screen depth. A null texture draws untextured.
void spriteDrawRotated(Texture* texture, std::int32_t cx, std::int32_t cy, float depth, std::int32_t w,
                       std::int32_t h, float angle, float leftU, float topV, float rightU, float bottomV,
                       const ColourRGBA* colour);
// The same placed by its top-left corner.
void spriteDrawRotatedAt(Texture* texture, std::int32_t x, std::int32_t y, float depth, std::int32_t w,
                         std::int32_t h, float angle, float leftU, float topV, float rightU, float bottomV,
                         const ColourRGBA* colour);
// A quad centred on (cx, cy) cut to the clip rectangle, its texture
// coordinates cut in proportion; drawn at the far screen depth.
void spriteDrawClipped(Texture* texture, float cx, float cy, float w, float h, float leftU, float topV,
                       float rightU, float bottomV, const ColourRGBA* colour, float clipTop, float clipBottom,
                       float clipLeft, float clipRight);
// A bar of the given width and length turned about its centre; at 90
// degrees it stands upright. Gauge needles.
void spriteDrawNeedle(Texture* texture, std::int32_t cx, std::int32_t cy, std::int32_t width, float length,
                      float angle, const ColourRGBA* colour);
void draw2dLine(float x0, float y0, float x1, float y1, const ColourRGBA* colour);
// Untextured and alpha-blended.
void draw2dRectFill(float x, float y, float w, float h, const ColourRGBA* colour);
// The two cinematic bars of letterboxBarHeight at the top and bottom of the
// screen.
void letterboxBarsDraw();

// Shared with the text layer.
// A colour packed for a 2D vertex: A<<24 | R<<16 | G<<8 | B; null is white.
std::uint32_t colourPack(const ColourRGBA* colour);
// True when the engine has a device that draws 2D.
bool draw2dReady();
// An engine render state with an integer value, and the texture raster state.
void draw2dSetState(std::int32_t state, std::uint32_t value);
struct Raster;
void draw2dSetRaster(Raster* raster);
// 1 / the main camera's near-plane distance (1 without a camera).
float mainCameraRecipNear();
// The engine's near and far screen depths.
float screenDepthNear();
float screenDepthFar();
