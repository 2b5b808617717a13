// The draw routines of the effect pools. Each turns the slots of one effect
// object into textured, vertex-coloured triangles and hands them to immediate
// mode as one triangle-list batch (one per trail or strip for ribbons).
// Sprites and ribbons are built in the space of the camera being drawn, so
// they always face it, and handed over with the inverse of its view matrix;
// decals are handed over in world space.
//
// Slot colour bytes hold half intensities (0 to 127) that the routines double.
#pragma once

#include <cstdint>

#include "engine/core/im3d.h"
#include "engine/core/vector.h"

struct GenObject;

// The shared vertex buffer: a pool is drawn and released before the next.
constexpr std::int32_t effectVertexLimit = 4000;
extern Im3dVertex EffectVertexBuffer[effectVertexLimit];

// One camera-facing square per slot, colours doubled plus one.
void fxDrawSpark(GenObject* object);
// The generic halo pool's routine: the spark routine.
void fxDrawHalo(GenObject* object);
// One camera-facing square per slot turned by the slot's angle.
void fxDrawSprite(GenObject* object);
// Ribbons through each group of slots, with textured end caps.
void fxDrawTrail(GenObject* object);
// Ribbons through each group of slots, each point with its own texture
// coordinates (effect words 1 to 4), drawn with wrapping addressing.
void fxDrawStrip(GenObject* object);
// One world-space quad per decal whose state word is set.
void fxDrawDecal(GenObject* object);
// A fan of four triangles per slot sampling the screen copy.
void fxDrawFeedback(GenObject* object);
// Decal quads sampling the water (or the pool's own) texture at their
// projected positions, with a ripple.
void fxDrawPuddle(GenObject* object);

// Ribbon builders: each writes six vertices, corners a, b, c, d as the
// triangles a-b-c and c-b-d.
void trailQuadCap(Im3dVertex* out, const Vector3& point, std::uint32_t colour, const Vector3& side,
                  const Vector3& direction, float width, float u0, float u1);
void trailQuadSegment(Im3dVertex* out, const Vector3& p0, const Vector3& side0, float width0, const Vector3& p1,
                      const Vector3& side1, float width1, std::uint32_t colour0, std::uint32_t colour1);
void stripQuadSegment(Im3dVertex* out, const Vector3& p0, const Vector3& side0, float width0, Vector2 left0,
                      Vector2 right0, std::uint32_t colour0, const Vector3& p1, const Vector3& side1, float width1,
                      std::uint32_t colour1, Vector2 left1, Vector2 right1);

// The ribbon routines' vertex colour of a slot colour: each byte doubled
// and shifted into place unmasked, so a byte above 127 spills into the next.
std::uint32_t fxRibbonColour(std::uint32_t slotColour);
