/*
 * Lays out and draws text from one shared textState, which holds the pen, box, clip, alignment,
 * colours and font; the setters fill it and the layout code reads it. textPrint takes a line at a
 * time from breakLine, handles its tags and passes characters to textEmitGlyph, which adds quads
 * to a shared batch that textBatchFlush draws. The measuring functions run the same line breaker
 * without drawing. The printers at the end set font, colour, scale and box, then measure and
 * print. A font must be set before printing, and the clip after the box, since setting the box
 * resets the clip.
 */
#include "kit/draw2d/text.h"

#include <algorithm>
#include <cmath>

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text_markup.h"
#include "kit/loop/window.h"
#include "engine/core/engine.h"
#include "engine/core/texture.h"

TextState textState;
std::uint8_t textUnderline;
std::int32_t textOverlayFlag;

// Glyph quads gather here until a flush. The indices count from the start of the vertex array, so
// the two used counts must be reset together.
Im2DVertex textBatchVertices[textBatchVertexCount];
std::int32_t textBatchVertexUsed;
std::uint16_t textBatchIndices[textBatchIndexCount];
std::int32_t textBatchIndexUsed;

namespace {

constexpr std::int32_t stateTextureRaster = 1;
constexpr std::int32_t stateDepthTest = 6;
constexpr std::int32_t stateShadeMode = 7;
constexpr std::int32_t stateDepthWrite = 8;
constexpr std::int32_t stateVertexAlpha = 12;
constexpr std::uint32_t shadeGouraud = 2;

constexpr ColourRGBA defaultWhite{255, 255, 255, 255};
constexpr ColourRGBA defaultShadow{50, 50, 50, 50};
// Measuring gives up on text laid out this far down.
constexpr float measureLimit = 48000.0f;

float referencePixelSize = 18.0f;

const GlyphRecord* glyphOf(unsigned char code)
{
    return textState.glyphTable ? textState.glyphTable[code] : nullptr;
}

// A missing glyph has no advance, so the pen stays put and the character takes no room.
float advanceOf(unsigned char code)
{
    const GlyphRecord* g = glyphOf(code);
    return g ? static_cast<float>(g->advance) * textState.scaleX : 0.0f;
}

float glyphHeightOf(unsigned char code)
{
    const GlyphRecord* g = glyphOf(code);
    return g ? static_cast<float>(g->height) * textState.scaleY : 0.0f;
}

float lineHeight()
{
    // The glyph of character 0 supplies the line height for the whole font, whatever characters
    // the line holds.
    return glyphHeightOf(0);
}

float lineAdvance()
{
    return lineHeight() * textState.lineSpacing;
}

float nextTabStop(float pen)
{
    const float tab = textState.tabWidth;
    if (!(tab > 0.0f))
        return pen;
    // The next stop lies strictly beyond the pen: with tabs of 50, pen 30 goes to 50 and pen 50
    // goes to 100.
    return (std::floor(pen / tab) + 1.0f) * tab;
}

// The wrap width of the first line at pen x; alignments 1 to 3 wrap
// whatever the wrap flag says.
float firstWrapWidth(float x, std::int32_t& wrap)
{
    const TextState& s = textState;
    // In a box of 0..640 with x 200, centred text gets 640, right-aligned text gets the 200 to the
    // left of x, and left-aligned text the 440 to its right. The last two are held at 0 when x
    // lies outside the box.
    switch (s.align) {
    case 1:
    case 2:
        wrap = 1;
        return s.boxRight - s.boxLeft;
    case 3:
        wrap = 1;
        return std::max(x - s.boxLeft, 0.0f);
    default:
        return std::max(s.boxRight - x, 0.0f);
    }
}

// Lines after the first wrap at the box width.
float laterWrapWidth(float first)
{
    const std::int32_t align = textState.align;
    // Left- and right-aligned text starts its later lines at a box edge, so the full box width is
    // available there even if the first line began part-way across.
    return align == 1 || align == 2 ? first : textState.boxRight - textState.boxLeft;
}

// Printing uses wrap or cut according to the wrap setting, and textLayoutHeight follows it.
// textMeasureWidth and textMeasureHeight use measure.
enum class BreakRule {
    wrap,     // stop before the character that would reach the wrap width; back to the last separator
    cut,      // take characters until the running width has reached the wrap width
    measure,  // stop once the running width has reached it; back to the last separator
};

struct Line {
    const char* end;  // one past the last character of the line
    float width;
};

// One line from start: the characters up to a newline, the end of the text or
// the wrap width. A word wider than the line is broken before the character
// that does not fit (at least one character a line), so layout always moves on.
Line breakLine(const char* start, float wrapWidth, BreakRule rule, bool tags)
{
    float width = 0.0f;
    const char* q = start;
    const char* separatorEnd = nullptr;
    float separatorWidth = 0.0f;
    bool broke = false;
    while (*q && *q != '\n') {
        if (tags && *q == '<') {
            // The parser is given the running width to work on. A pointer that has not moved means
            // no tag was taken, and the '<' is then laid out as a plain character.
            const char* after = textParseMarkup(q, markupMeasure, &width);
            if (after != q) {
                q = after;
                continue;
            }
        }
        // A tab is not tested against the wrap width itself; the character after it is. It also
        // serves as a place to break, like a space.
        if (*q == '\t') {
            width = nextTabStop(width);
            ++q;
            separatorEnd = q;
            separatorWidth = width;
            continue;
        }
        const float advance = advanceOf(static_cast<unsigned char>(*q));
        // With characters 10 wide and a limit of 100, wrap stops at width 90, as the next
        // character would reach 100; the other rules take that character and stop at 100.
        const bool stop = rule == BreakRule::wrap ? width + advance >= wrapWidth : width >= wrapWidth;
        if (stop) {
            broke = true;
            break;
        }
        width += advance;
        ++q;
        if (q[-1] == ' ') {
            separatorEnd = q;
            separatorWidth = width;
        }
    }
    if (!broke || rule == BreakRule::cut)
        return {q, width};
    // A space that hits the limit is swallowed, so the next line does not open with it, and its
    // advance is left out of the width.
    if (*q == ' ')
        return {q + 1, width};
    // Goes back to just after the last space or tab. Under wrap, with characters 10 wide and a
    // limit of 65, "one two" overflows in its second word, and the line becomes "one " with width
    // 40, trailing space included.
    if (separatorEnd)
        return {separatorEnd, separatorWidth};
    // Nothing fitted, so one character is taken regardless; an empty line here would leave the
    // caller looping on the same text.
    if (q == start)
        return {start + 1, advanceOf(static_cast<unsigned char>(*start))};
    return {q, width};
}

void recordFirstVisible(const char* at)
{
    textState.firstVisible = at;
    textState.firstVisibleX = textState.x;
    textState.firstVisibleY = textState.y;
}

bool boxOffScreen()
{
    const TextState& s = textState;
    return s.boxLeft > static_cast<float>(screenWidth) || s.boxRight < 0.0f ||
           s.boxTop > static_cast<float>(screenHeight) || s.boxBottom < 0.0f;
}

std::uint32_t packed(const ColourRGBA& c, float alphaFactor = 1.0f)
{
    ColourRGBA out = c;
    // A factor of 1 or more leaves alpha alone and a negative one gives 0. Between them the result
    // is rounded: alpha 255 at 0.5 gives 128.
    if (alphaFactor < 1.0f)
        out.alpha = static_cast<std::uint8_t>(static_cast<float>(c.alpha) * std::max(alphaFactor, 0.0f) + 0.5f);
    return colourPack(&out);
}

// Flushes first when `vertices` more (after `threshold` already used) or
// `indices` more would not fit.
void batchMakeRoom(std::int32_t threshold, std::int32_t vertices, std::int32_t indices)
{
    // Must run before the caller reads textBatchVertexUsed as its base, because a flush sets it
    // back to 0. Passing textBatchVertexCount as the threshold leaves only the two room tests in
    // force.
    if (textBatchVertexUsed > threshold || textBatchVertexUsed + vertices > textBatchVertexCount ||
        textBatchIndexUsed + indices > textBatchIndexCount)
        textBatchFlush();
}

// Four vertices top-right, bottom-right, top-left, bottom-left as two
// triangles.
void batchAddQuad(float left, float top, float right, float bottom, float z, float rhw, const GlyphRecord& g,
                  std::uint32_t tr, std::uint32_t br, std::uint32_t tl, std::uint32_t bl)
{
    const std::int32_t base = textBatchVertexUsed;
    Im2DVertex* v = textBatchVertices + base;
    v[0] = {right, top, z, rhw, tr, g.rightU, g.topV};
    v[1] = {right, bottom, z, rhw, br, g.rightU, g.bottomV};
    v[2] = {left, top, z, rhw, tl, g.leftU, g.topV};
    v[3] = {left, bottom, z, rhw, bl, g.leftU, g.bottomV};
    textBatchVertexUsed += 4;
    std::uint16_t* i = textBatchIndices + textBatchIndexUsed;
    const auto b = static_cast<std::uint16_t>(base);
    // For base 8 the triangles are 8, 9, 10 and 9, 11, 10, which both run the same way round.
    i[0] = b;
    i[1] = static_cast<std::uint16_t>(b + 1);
    i[2] = static_cast<std::uint16_t>(b + 2);
    i[3] = static_cast<std::uint16_t>(b + 1);
    i[4] = static_cast<std::uint16_t>(b + 3);
    i[5] = static_cast<std::uint16_t>(b + 2);
    textBatchIndexUsed += 6;
}

// The cut positions of a glyph span lo..hi along one axis: the box edges
// and any clip edge strictly inside. Returns how many (2 to 4).
std::int32_t cutPositions(float lo, float hi, float boxLo, float boxHi, float clipLo, float clipHi, float* out)
{
    // A glyph over 10..30 in box 0..100 with clip 20..80 gives 10, 20, 30. The caller has already
    // checked that the glyph overlaps the box.
    std::int32_t n = 0;
    const float a = std::max(lo, boxLo);
    const float b = std::min(hi, boxHi);
    out[n++] = a;
    if (clipLo > a && clipLo < b)
        out[n++] = clipLo;
    // The last test keeps an empty clip range, where both edges coincide, from yielding the same
    // cut twice.
    if (clipHi > a && clipHi < b && clipHi != clipLo)
        out[n++] = clipHi;
    out[n++] = b;
    return n;
}

// t for a point in the band between a clip edge and its box edge: 0 at the
// box edge, 1 at the clip edge; false outside both bands.
bool bandPosition(float p, float boxLo, float boxHi, float clipLo, float clipHi, float& t)
{
    float d;
    if (p < clipLo) {
        d = clipLo - boxLo;
        // With the box edge at 0 and the clip edge at 20, p 5 gives 0.25. A band with no width
        // counts as 1 in place of a division by zero.
        t = d > 0.0f ? (p - boxLo) / d : 1.0f;
    } else if (p > clipHi) {
        d = boxHi - clipHi;
        t = d > 0.0f ? (boxHi - p) / d : 1.0f;
    } else {
        return false;
    }
    t = std::min(std::max(t, 0.0f), 1.0f);
    return true;
}

std::uint8_t lerpByte(std::uint8_t a, std::uint8_t b, float t)
{
    // Adding 0.5 rounds to the nearest value: halfway from 0 to 255 gives 128. t must lie in 0..1
    // for the result to stay between a and b.
    return static_cast<std::uint8_t>(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t + 0.5f);
}

ColourRGBA lerpColour(const ColourRGBA& a, const ColourRGBA& b, float t)
{
    return {lerpByte(a.red, b.red, t), lerpByte(a.green, b.green, t), lerpByte(a.blue, b.blue, t),
            lerpByte(a.alpha, b.alpha, t)};
}

// A glyph that crosses the clip rectangle: cut at the box, split at the clip
// edges into up to three columns and rows, faded towards the box edges.
void emitClippedGlyph(const GlyphRecord& g, float gx, float gy, float w, float h, float z, float rhw)
{
    const TextState& s = textState;
    float xs[4];
    float ys[4];
    const std::int32_t nx = cutPositions(gx, gx + w, s.boxLeft, s.boxRight, s.clipLeft, s.clipRight, xs);
    const std::int32_t ny = cutPositions(gy, gy + h, s.boxTop, s.boxBottom, s.clipTop, s.clipBottom, ys);
    const std::int32_t count = nx * ny;
    const std::int32_t indexCount = (nx - 1) * (ny - 1) * 6;

    Im2DVertex glyph[16];
    float fade[16];
    for (std::int32_t j = 0; j < ny; ++j) {
        float tv;
        const bool vertical = bandPosition(ys[j], s.boxTop, s.boxBottom, s.clipTop, s.clipBottom, tv);
        // clipFade is the alpha factor at the box edge, rising to 1 at the clip edge; 0 fades
        // right out and 1 turns fading off.
        const float fv = vertical ? s.clipFade + (1.0f - s.clipFade) * tv : 1.0f;
        const float ft = h > 0.0f ? (ys[j] - gy) / h : 0.0f;
        for (std::int32_t i = 0; i < nx; ++i) {
            float th;
            float f = fv;
            // In a corner the smaller of the horizontal position and the vertical fade wins: with
            // clipFade 0, th 0.25 and fv 0.5 give 0.25.
            if (bandPosition(xs[i], s.boxLeft, s.boxRight, s.clipLeft, s.clipRight, th))
                f = s.clipFade + (1.0f - s.clipFade) * std::min(th, fv);
            const float fs = w > 0.0f ? (xs[i] - gx) / w : 0.0f;
            // Colour and texture coordinates are both interpolated by how far into the uncut glyph
            // this point lies, so the pieces join up as if the glyph had not been split.
            const ColourRGBA top = lerpColour(s.colour, s.colourTopRight, fs);
            const ColourRGBA bottom = lerpColour(s.colourBottomLeft, s.colourBottomRight, fs);
            const std::int32_t k = j * nx + i;
            fade[k] = f;
            glyph[k] = {xs[i], ys[j], z, rhw, packed(lerpColour(top, bottom, ft), f),
                        g.leftU + fs * (g.rightU - g.leftU), g.topV + ft * (g.bottomV - g.topV)};
        }
    }

    auto addGrid = [&](const Im2DVertex* grid) {
        const std::int32_t base = textBatchVertexUsed;
        std::copy(grid, grid + count, textBatchVertices + base);
        textBatchVertexUsed += count;
        std::uint16_t* out = textBatchIndices + textBatchIndexUsed;
        for (std::int32_t j = 0; j + 1 < ny; ++j) {
            for (std::int32_t i = 0; i + 1 < nx; ++i) {
                const auto tl = static_cast<std::uint16_t>(base + j * nx + i);
                const auto tr = static_cast<std::uint16_t>(tl + 1);
                const auto bl = static_cast<std::uint16_t>(tl + nx);
                const auto br = static_cast<std::uint16_t>(bl + 1);
                *out++ = tr;
                *out++ = br;
                *out++ = tl;
                *out++ = br;
                *out++ = bl;
                *out++ = tl;
            }
        }
        textBatchIndexUsed += indexCount;
    };

    // The shadow reuses the cut grid and its fade values, moved by the shadow offset, and goes
    // into the batch first so that the glyph is drawn over it.
    if (s.shadowOn) {
        Im2DVertex shadow[16];
        for (std::int32_t k = 0; k < count; ++k) {
            shadow[k] = glyph[k];
            shadow[k].x += s.shadowX;
            shadow[k].y += s.shadowY;
            shadow[k].z = z - 0.001f;
            shadow[k].colour = packed(s.shadowColour, fade[k]);
        }
        batchMakeRoom(textBatchVertexCount, count, indexCount);
        addGrid(shadow);
    }
    batchMakeRoom(textBatchVertexCount, count, indexCount);
    addGrid(glyph);
}

}  // namespace

// Leaves no font set, so textSetFont has to follow before anything prints. The clip is reset
// through textSetBox, while clipFade and the highlight keep their values.
void textResetState()
{
    TextState& s = textState;
    s.x = s.y = 0.0f;
    s.depth = 0.0f;
    s.align = 0;
    s.tabWidth = 50.0f;
    s.lineSpacing = 1.0f;
    s.scaleX = s.scaleY = 1.0f;
    s.colour = s.colourTopRight = s.colourBottomLeft = s.colourBottomRight = defaultWhite;
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    s.wrap = 1;
    s.shadowOn = 0;
    s.shadowX = s.shadowY = 3.0f;
    s.shadowColour = defaultShadow;
    s.font = nullptr;
    s.glyphTable = nullptr;
    glyphTablesNormalise();
}

void textSetPosition(float x, float y)
{
    textState.x = x;
    textState.y = y;
}

void textGetPosition(float* x, float* y)
{
    if (x)
        *x = textState.x;
    if (y)
        *y = textState.y;
}

void textSetDepth(float depth)
{
    textState.depth = depth;
}

void textSetAlign(std::int32_t align)
{
    textState.align = align;
}

void textSetTabWidth(float width)
{
    textState.tabWidth = width;
}

void textSetLineSpacing(float factor)
{
    textState.lineSpacing = factor;
}

void textSetScale(float sx, float sy)
{
    textState.scaleX = sx;
    textState.scaleY = sy;
}

// The first colour is the top-left corner. A gradient is used only when all three other corners
// are given; if one is missing the text is plain. A null first colour changes nothing.
void textSetColor(const ColourRGBA* colour, const ColourRGBA* topRight, const ColourRGBA* bottomLeft,
                  const ColourRGBA* bottomRight)
{
    if (!colour)
        return;
    TextState& s = textState;
    s.colour = *colour;
    if (topRight && bottomLeft && bottomRight) {
        s.colourTopRight = *topRight;
        s.colourBottomLeft = *bottomLeft;
        s.colourBottomRight = *bottomRight;
    } else {
        s.colourTopRight = s.colourBottomLeft = s.colourBottomRight = *colour;
    }
}

void textSetBox(float left, float right, float top, float bottom)
{
    TextState& s = textState;
    s.boxLeft = left;
    s.boxRight = right;
    s.boxTop = top;
    s.boxBottom = bottom;
    // A clip set earlier is lost here, so textSetClip has to come after this call. With the clip
    // equal to the box there is no band left to fade in.
    textSetClip(left, right, top, bottom);
}

void textSetClip(float left, float right, float top, float bottom)
{
    TextState& s = textState;
    s.clipLeft = left;
    s.clipRight = right;
    s.clipTop = top;
    s.clipBottom = bottom;
}

void textSetClipFade(float factor)
{
    textState.clipFade = factor;
}

void textSetWrap(std::int32_t on)
{
    textState.wrap = on;
}

void textSetShadow(std::int32_t on, float dx, float dy, const ColourRGBA* colour)
{
    textState.shadowOn = on;
    textState.shadowX = dx;
    textState.shadowY = dy;
    if (colour)
        textState.shadowColour = *colour;
}

void textSetHighlight(const ColourRGBA* colour)
{
    if (colour)
        textState.highlightColour = *colour;
    textState.highlightOn = 1;
}

void textClearHighlight()
{
    textState.highlightOn = 0;
}

void textSetFont(std::int32_t index)
{
    // An index out of range clears both pointers; text then draws nothing and its characters have
    // no width.
    if (index < 0 || index >= fontCount) {
        textState.font = nullptr;
        textState.glyphTable = nullptr;
        return;
    }
    textState.font = fontTextures[index];
    textState.glyphTable = fontGlyphTables[index];
}

float textGetCharAdvance(std::uint8_t code)
{
    const GlyphRecord* g = glyphOf(code);
    return g ? static_cast<float>(g->advance) : 0.0f;
}

float textGetCharHeight(std::uint8_t code)
{
    const GlyphRecord* g = glyphOf(code);
    return g ? static_cast<float>(g->height) : 0.0f;
}

void textBatchReset()
{
    textBatchVertexUsed = 0;
    textBatchIndexUsed = 0;
    textUnderline = 0;
}

void textBatchFlush()
{
    if (textBatchVertexUsed > 0 && draw2dReady()) {
        // One raster serves the whole batch and is read now, not when the glyphs were added, so
        // the batch must be flushed before the font changes.
        draw2dSetRaster(textState.font ? textState.font->raster : nullptr);
        draw2dSetState(stateVertexAlpha, 1);
        draw2dSetState(stateDepthTest, 0);
        draw2dSetState(stateDepthWrite, 1);
        renderEngine->device.im2dRenderIndexedPrimitive(primitiveTriangleList, textBatchVertices,
                                                         textBatchVertexUsed, textBatchIndices, textBatchIndexUsed);
    }
    // Emptied even when there is no device to draw with; otherwise the batch would fill up and
    // later glyphs would run past its arrays.
    textBatchVertexUsed = 0;
    textBatchIndexUsed = 0;
}

// Returns 1 when the glyph was batched and 0 when it was skipped. The pen is not moved; that is
// left to the caller.
std::int32_t textEmitGlyph(std::uint8_t code)
{
    const TextState& s = textState;
    const GlyphRecord* g = glyphOf(code);
    if (!s.font || !g)
        return 0;
    const float w = static_cast<float>(g->width) * s.scaleX;
    const float h = static_cast<float>(g->height) * s.scaleY;
    const float gx = s.x + static_cast<float>(g->leftBearing) * s.scaleX;
    const float gy = s.y;
    // Written so that NaN positions count as outside.
    if (!(gy < s.boxBottom && gy + h > s.boxTop && gx < s.boxRight && gx + w > s.boxLeft))
        return 0;
    const float z = screenDepthNear() - s.depth;
    const float rhw = mainCameraRecipNear();
    if (gy + h <= s.clipBottom && gy >= s.clipTop && gx + w <= s.clipRight && gx >= s.clipLeft) {
        if (s.shadowOn) {
            batchMakeRoom(textBatchVertexCount - 4, 4, 6);
            const std::uint32_t c = packed(s.shadowColour);
            batchAddQuad(gx + s.shadowX, gy + s.shadowY, gx + s.shadowX + w, gy + s.shadowY + h, z, rhw, *g, c, c, c,
                         c);
        }
        batchMakeRoom(textBatchVertexCount - 6, 4, 6);
        batchAddQuad(gx, gy, gx + w, gy + h, z, rhw, *g, packed(s.colourTopRight), packed(s.colourBottomRight),
                     packed(s.colour), packed(s.colourBottomLeft));
        return 1;
    }
    emitClippedGlyph(*g, gx, gy, w, h, z, rhw);
    return 1;
}

// Drawn immediately at the pen while glyphs wait in the batch, so calling it before a line's
// glyphs are added puts it beneath them.
void textDrawHighlight(float width, float height)
{
    if (!draw2dReady())
        return;
    const TextState& s = textState;
    const float z = screenDepthNear();
    const float rhw = mainCameraRecipNear();
    const std::uint32_t c = packed(s.highlightColour);
    Im2DVertex v[4] = {{s.x + width, s.y, z, rhw, c, 0.0f, 0.0f},
                       {s.x + width, s.y + height, z, rhw, c, 0.0f, 0.0f},
                       {s.x, s.y, z, rhw, c, 0.0f, 0.0f},
                       {s.x, s.y + height, z, rhw, c, 0.0f, 0.0f}};
    draw2dSetState(stateShadeMode, shadeGouraud);
    draw2dSetState(stateDepthTest, 0);
    draw2dSetState(stateVertexAlpha, 1);
    draw2dSetRaster(nullptr);
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, v, 4);
    draw2dSetState(stateVertexAlpha, 0);
}

// Returns where the first visible text is: a glyph, the tag around it, or a newline. The result is
// null when nothing shows, the text is null or the box is off screen. The pen is left where layout
// stopped.
const char* textPrint(const char* text)
{
    TextState& s = textState;
    s.firstVisible = nullptr;
    s.markupDepth = 0;
    s.outerTag = nullptr;
    textUnderline = 0;
    if (!text)
        return nullptr;
    std::int32_t wrap = s.wrap;
    if (boxOffScreen())
        return nullptr;
    // Alignment 1 centres in the box and ignores the pen's x, while alignment 2 centres on the
    // pen.
    if (s.align == 1)
        s.x = (s.boxLeft + s.boxRight) / 2.0f;
    const float anchor = s.x;
    const float firstWidth = firstWrapWidth(s.x, wrap);
    float wrapWidth = firstWidth;
    textBatchReset();

    const char* p = text;
    while (*p && s.y < s.boxBottom) {
        const Line line = breakLine(p, wrapWidth, wrap ? BreakRule::wrap : BreakRule::cut, true);

        // Turns the anchor into a left edge: anchor 320 and line width 100 start at 270. A
        // right-aligned line steps back from its right edge by its own width.
        if (s.align == 1 || s.align == 2)
            s.x = anchor - line.width / 2.0f;
        else if (s.align == 3)
            s.x -= line.width;
        // Tab stops count from the line's start, as the line was measured:
        // counted from the screen's edge, a column of "9.<tab>" and
        // "10.<tab>" lines would break apart wherever the text stands.
        const float lineLeft = s.x;

        if (s.highlightOn) {
            float bar = 0.0f;
            for (const char* c = p; c < line.end; ++c) {
                if (*c != '\t')
                    bar = std::max(bar, glyphHeightOf(static_cast<unsigned char>(*c)));
            }
            textDrawHighlight(line.width, bar);
        }

        const char* q = p;
        while (q < line.end && *q) {
            if (*q == '<') {
                const char* after = textParseMarkup(q, markupDraw, nullptr);
                if (after != q) {
                    q = after;
                    continue;
                }
            }
            if (*q == '\t') {
                s.x = lineLeft + nextTabStop(s.x - lineLeft);
                ++q;
                continue;
            }
            const auto code = static_cast<unsigned char>(*q);
            const float advance = advanceOf(code);
            if (textEmitGlyph(code)) {
                // Set once per print, by the first glyph that was batched. Inside markup the start
                // of the outer tag is stored in place of the character.
                if (!s.firstVisible)
                    recordFirstVisible(s.markupDepth > 0 && s.outerTag ? s.outerTag : q);
                if (textUnderline) {
                    // Drawn at once, so it lies beneath the batched glyphs.
                    const float gh = static_cast<float>(glyphOf(code)->height);
                    spriteDrawRotated(nullptr, static_cast<std::int32_t>(s.x + advance / 2.0f),
                                      static_cast<std::int32_t>(s.y + (gh - 2.0f) * s.scaleY), 0.5f,
                                      static_cast<std::int32_t>(advance), 2, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                                      &s.colourBottomLeft);
                }
            }
            // Skipped glyphs advance the pen too, so text outside the box still takes up its room.
            s.x += advance;
            ++q;
        }
        p = std::max(q, line.end);

        if (!wrap) {
            // The rest of a cut line is not drawn, but its tags still count.
            while (*p && *p != '\n') {
                if (*p == '<') {
                    const char* after = textParseMarkup(p, markupDraw, nullptr);
                    if (after != p) {
                        p = after;
                        continue;
                    }
                }
                ++p;
            }
        }

        if (*p) {
            const float lineTop = s.y;
            s.x = s.align == 1 || s.align == 2 ? anchor : s.align == 3 ? s.boxRight : s.boxLeft;
            s.y += lineAdvance();
            wrapWidth = laterWrapWidth(firstWidth);
            if (*p == '\n') {
                if (!s.firstVisible && lineTop >= s.boxTop && lineTop < s.boxBottom)
                    recordFirstVisible(p);
                ++p;
                while (*p == '\n') {
                    // Each further newline in a run adds half a line: with line height 20 and
                    // spacing 1, text after two newlines stands 30 below the line before them.
                    s.y += s.lineSpacing * 0.5f * lineHeight();
                    if (!s.firstVisible && s.y >= s.boxTop)
                        recordFirstVisible(p);
                    ++p;
                }
            }
        }
    }
    textBatchFlush();
    return s.firstVisible;
}

float textMeasureWidth(const char* text)
{
    if (!text)
        return 0.0f;
    const TextState& s = textState;
    const float x = s.align == 1 ? (s.boxLeft + s.boxRight) / 2.0f : s.x;
    std::int32_t wrap = s.wrap;
    const float firstWidth = firstWrapWidth(x, wrap);
    float wrapWidth = firstWidth;
    float y = 0.0f;
    float widest = 0.0f;
    const char* p = text;
    while (*p && y < measureLimit) {
        // The measure rule applies whether or not wrapping is on, so the result can pass the wrap
        // width by up to one character.
        const Line line = breakLine(p, wrapWidth, BreakRule::measure, true);
        widest = std::max(widest, line.width);
        const char* last = line.end > p ? line.end - 1 : line.end;
        p = line.end;
        if (*p) {
            y += glyphHeightOf(static_cast<unsigned char>(*last)) * s.lineSpacing;
            wrapWidth = laterWrapWidth(firstWidth);
            if (*p == '\n')
                ++p;
        }
    }
    return widest;
}

namespace {

// The height of the lines, from the first line's top to the last line's
// top, plus `foot`: laid out as the measures do (markup counted as
// characters), or as printing does.
float linesHeight(const char* text, bool printing, float foot)
{
    const TextState& s = textState;
    const float x = s.align == 1 ? (s.boxLeft + s.boxRight) / 2.0f : s.x;
    std::int32_t wrap = s.wrap;
    const float firstWidth = firstWrapWidth(x, wrap);
    const BreakRule rule = !printing ? BreakRule::measure : wrap ? BreakRule::wrap : BreakRule::cut;
    float wrapWidth = firstWidth;
    float y = 0.0f;
    const char* p = text;
    while (*p && y < measureLimit) {
        const Line line = breakLine(p, wrapWidth, rule, printing);
        p = line.end;
        // Printing skips the rest of a cut line.
        if (rule == BreakRule::cut) {
            while (*p && *p != '\n')
                ++p;
        }
        // Only a line with something after it adds height, so y runs between the first and last
        // line tops. A trailing newline counts as one more line.
        if (*p) {
            y += lineAdvance();
            wrapWidth = laterWrapWidth(firstWidth);
            if (*p == '\n') {
                ++p;
                while (*p == '\n') {
                    y += s.lineSpacing * 0.5f * lineHeight();
                    ++p;
                }
            }
        }
    }
    return y + foot;
}

}  // namespace

float textMeasureHeight(const char* text)
{
    if (!text)
        return 0.0f;
    // Three lines of height 20 at spacing 1 give 40 + 20 = 60. Empty text still gives the height
    // of character 0 times the spacing.
    return linesHeight(text, false, glyphHeightOf(static_cast<unsigned char>(text[0])) * textState.lineSpacing);
}

float textLayoutHeight(const char* text)
{
    if (!text)
        return 0.0f;
    // The last line adds its plain height without the spacing factor: two lines of height 20 at
    // spacing 1.5 give 30 + 20 = 50.
    return linesHeight(text, true, lineHeight());
}

namespace {

// Settings not touched here, such as depth, shadow and tab width, carry over from earlier calls. A
// null position prints from the current pen.
void printerState(const Vector2* position, float boxLeft, float boxRight, std::int32_t align)
{
    textSetBox(boxLeft, boxRight, 0.0f, static_cast<float>(screenHeight));
    if (position)
        textSetPosition(position->x, position->y);
    textSetAlign(align);
    textSetLineSpacing(1.0f);
    textClearHighlight();
    textSetWrap(1);
}

// Measured before printing: printing moves the pen, and with it the wrap
// width.
float measureThenPrint(const char* text)
{
    const float width = textMeasureWidth(text);
    textPrint(text);
    return width;
}

}  // namespace

std::int32_t textPrintAt(const Vector2* position, const char* text, float sx, float sy, const ColourRGBA* colour)
{
    textSetFont(0);
    textSetColor(colour);
    textSetScale(sx, sy);
    // Left-aligned text wraps at the box's right edge of 1280, so a position x of 100 leaves 1180
    // for the first line.
    printerState(position, -640.0f, 1280.0f, 0);
    return static_cast<std::int32_t>(measureThenPrint(text));
}

void textSetDefaultFont()
{
    textSetFont(1);
    textSetScale(0.7f, 0.7f);
    referencePixelSize = 18.0f;
}

void textSetSmallFont()
{
    textSetFont(0);
    textSetScale(0.75f, 0.75f);
    referencePixelSize = 18.0f;
}

void textSetPixelSize(std::int32_t size, float aspect)
{
    // A size of 27 against the reference of 18 gives scaleY 1.5, and with aspect 0.8 scaleX is
    // 1.2. This has to follow textSetDefaultFont or textSetSmallFont, which write the scale
    // themselves.
    textState.scaleY = static_cast<float>(size) / referencePixelSize;
    textState.scaleX = textState.scaleY * aspect;
}

std::int32_t textPrintSized(const Vector2* position, const char* text, float size, float aspect,
                            const ColourRGBA* colour)
{
    textSetSmallFont();
    textSetColor(colour);
    textSetPixelSize(static_cast<std::int32_t>(size), aspect);
    printerState(position, -640.0f, 1280.0f, 0);
    return static_cast<std::int32_t>(measureThenPrint(text));
}

std::int32_t textPrintCentredInBox(const Vector2* position, const char* text, float size, float aspect,
                                   std::int32_t boxLeft, std::int32_t boxRight, const ColourRGBA* colour)
{
    textSetSmallFont();
    textSetColor(colour);
    textSetPixelSize(static_cast<std::int32_t>(size), aspect);
    // Alignment 1 takes x from the middle of the box, so only the y of the position has an effect:
    // a box of 100..300 centres the text at 200.
    printerState(position, static_cast<float>(boxLeft), static_cast<float>(boxRight), 1);
    return static_cast<std::int32_t>(measureThenPrint(text) / 2.0f);
}

std::int32_t textPrintCentred(const Vector2* position, const char* text, float size, float aspect,
                              const ColourRGBA* colour)
{
    textSetSmallFont();
    textSetColor(colour);
    textSetPixelSize(static_cast<std::int32_t>(size), aspect);
    const float w = static_cast<float>(screenWidth);
    // The middle of -w..2w is w / 2, the centre of the screen, while a line may grow to three
    // screen widths before it wraps. With w 640 the box is -640..1280 and the centre 320.
    printerState(position, -w, 2.0f * w, 1);
    return static_cast<std::int32_t>(measureThenPrint(text) / 2.0f);
}
