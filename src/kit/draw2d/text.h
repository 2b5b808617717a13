// 2D text: one global text state, set through small setters, and one
// printer. textPrint lays a zero-terminated 8-bit string out in lines inside
// the box, wraps at word boundaries, fades glyphs between the clip rectangle
// and the box, draws optional shadows, highlight bars and underlines, and
// sends every glyph as a textured quad into one batch drawn through the
// engine's immediate-mode 2D. Coordinates are screen pixels, y downwards.
#pragma once

#include <cstdint>

#include "kit/draw2d/fonts.h"
#include "engine/core/colour.h"
#include "engine/core/im2d.h"
#include "engine/core/vector.h"

struct Texture;

struct TextState {
    float x, y;  // pen: left end (or anchor, by alignment) and top of the line
    float depth;  // subtracted from the near screen depth
    // 0 left from x; 1 centred on the box centre; 2 centred on x; 3 right-aligned ending at x
    std::int32_t align;
    float tabWidth;
    float lineSpacing;
    float scaleX, scaleY;
    // The first visible position of the last print and the pen there.
    float firstVisibleX, firstVisibleY;
    const char* firstVisible;
    std::int32_t markupDepth;
    const char* outerTag;  // the '<' of the outermost open markup level
    ColourRGBA colour;  // also the top-left corner
    ColourRGBA colourTopRight, colourBottomLeft, colourBottomRight;
    float boxLeft, boxRight, boxTop, boxBottom;
    float clipLeft, clipRight, clipTop, clipBottom;
    float clipFade;  // alpha factor reached at the box edge
    std::int32_t wrap;
    std::int32_t shadowOn;
    float shadowX, shadowY;
    ColourRGBA shadowColour;
    std::int32_t highlightOn;
    ColourRGBA highlightColour;
    Texture* font;
    GlyphTable glyphTable;
};
extern TextState textState;
// Switched by markup; cleared at the start of every print.
extern std::uint8_t textUnderline;
// Set by text drawn over the frame; the game frame clears it before the render.
extern std::int32_t textOverlayFlag;

// The text batch: room for this many vertices, six indices a quad.
constexpr std::int32_t textBatchVertexCount = 1000;
constexpr std::int32_t textBatchIndexCount = textBatchVertexCount / 4 * 6;
extern Im2DVertex textBatchVertices[textBatchVertexCount];
extern std::int32_t textBatchVertexUsed;
extern std::uint16_t textBatchIndices[textBatchIndexCount];
extern std::int32_t textBatchIndexUsed;

void textResetState();
void textSetPosition(float x, float y);
void textGetPosition(float* x, float* y);
void textSetDepth(float depth);
void textSetAlign(std::int32_t align);
void textSetTabWidth(float width);
void textSetLineSpacing(float factor);
void textSetScale(float sx, float sy);
// With all three corner colours given the corners take them; otherwise every
// corner takes the colour. A null colour changes nothing.
void textSetColor(const ColourRGBA* colour, const ColourRGBA* topRight = nullptr,
                  const ColourRGBA* bottomLeft = nullptr, const ColourRGBA* bottomRight = nullptr);
// The box, and the clip rectangle set to the same values.
void textSetBox(float left, float right, float top, float bottom);
void textSetClip(float left, float right, float top, float bottom);
void textSetClipFade(float factor);
void textSetWrap(std::int32_t on);
// The colour only when given.
void textSetShadow(std::int32_t on, float dx, float dy, const ColourRGBA* colour);
void textSetHighlight(const ColourRGBA* colour);
void textClearHighlight();
// A font number outside the font slots selects no font, so nothing prints.
void textSetFont(std::int32_t index);
// Unscaled advance and height of a character's glyph; 0 without a font.
float textGetCharAdvance(std::uint8_t code);
float textGetCharHeight(std::uint8_t code);
void textBatchReset();
void textBatchFlush();

// Prints at the pen; returns the first visible position of the text, or null
// when nothing was visible. The pen stays where printing ended.
const char* textPrint(const char* text);
// The width of the widest line, laid out as textPrint would.
float textMeasureWidth(const char* text);
// The height of the laid-out text.
float textMeasureHeight(const char* text);
// The height the text takes as textPrint lays it out (its markup read, not
// counted as characters): from the first line's top to the last line's foot.
float textLayoutHeight(const char* text);
// 1 when the glyph overlaps the box and went into the batch.
std::int32_t textEmitGlyph(std::uint8_t code);
// The highlight bar of one line, at the pen.
void textDrawHighlight(float width, float height);

// Convenience printers: each sets the whole state it needs (which stays set
// afterwards), prints, and returns the measured width.
std::int32_t textPrintAt(const Vector2* position, const char* text, float sx, float sy, const ColourRGBA* colour);
// Font 1 at 0.7 x 0.7.
void textSetDefaultFont();
// Font 0 at 0.75 x 0.75.
void textSetSmallFont();
// Scale y := size / 18; scale x := scale y x aspect.
void textSetPixelSize(std::int32_t size, float aspect);
std::int32_t textPrintSized(const Vector2* position, const char* text, float size, float aspect,
                            const ColourRGBA* colour);
// Each line centred in left..right; returns half the measured width.
std::int32_t textPrintCentredInBox(const Vector2* position, const char* text, float size, float aspect,
                                   std::int32_t boxLeft, std::int32_t boxRight, const ColourRGBA* colour);
// Each line centred on the screen; returns half the measured width.
std::int32_t textPrintCentred(const Vector2* position, const char* text, float size, float aspect,
                              const ColourRGBA* colour);
