#include "kit/draw2d/text_markup.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "engine/core/string_funcs.h"
#include "engine/core/texture.h"

namespace {

// Negative sprite numbers count up from this slot.
constexpr std::int64_t imageSlotBase = 640;

bool startsWith(const char* p, const char* word)
{
    return std::strncmp(p, word, std::strlen(word)) == 0;
}

// Past one separating character, but never past the tag's end or the text's.
const char* skipSeparator(const char* p)
{
    return (*p && *p != '>') ? p + 1 : p;
}

// To the next space or '>' (or the end of the text).
const char* toWordEnd(const char* p)
{
    while (*p && *p != ' ' && *p != '>')
        ++p;
    return p;
}

// To the '>' that closes the tag, or the end of the text.
const char* toTagEnd(const char* p)
{
    while (*p && *p != '>')
        ++p;
    return p;
}

// The number after a keyword of length n and one separator; p moves to the
// next space or '>'.
std::int32_t takeNumber(const char*& p, std::size_t n)
{
    const char* q = skipSeparator(p + n);
    const std::int32_t value = stringToInt(q);
    p = toWordEnd(q);
    return value;
}

// The words of a COLOR tag, p just past "COLOR".
const char* parseColour(const char* p)
{
    TextState& s = textState;
    ColourRGBA* target = &s.colour;
    bool cornerMarked = false;
    p = skipSeparator(p);
    while (*p && *p != '>') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (startsWith(p, "RED")) {
            target->red = static_cast<std::uint8_t>(takeNumber(p, 3));
        } else if (startsWith(p, "GREEN")) {
            target->green = static_cast<std::uint8_t>(takeNumber(p, 5));
        } else if (startsWith(p, "BLUE")) {
            target->blue = static_cast<std::uint8_t>(takeNumber(p, 4));
        } else if (startsWith(p, "ALPHA")) {
            target->alpha = static_cast<std::uint8_t>(takeNumber(p, 5));
        } else {
            if (startsWith(p, "TL")) {
                target = &s.colour;
                cornerMarked = true;
            } else if (startsWith(p, "TR")) {
                target = &s.colourTopRight;
                cornerMarked = true;
            } else if (startsWith(p, "BL")) {
                target = &s.colourBottomLeft;
                cornerMarked = true;
            } else if (startsWith(p, "BR")) {
                target = &s.colourBottomRight;
                cornerMarked = true;
            }
            // Any other word is passed over.
            p = toWordEnd(p);
        }
    }
    if (!cornerMarked) {
        s.colourTopRight = s.colour;
        s.colourBottomLeft = s.colour;
        s.colourBottomRight = s.colour;
    }
    return p;
}

float imageLineHeight()
{
    const TextState& s = textState;
    const GlyphRecord* g = s.glyphTable ? s.glyphTable[0] : nullptr;
    return g ? static_cast<float>(g->height) * s.scaleY : 0.0f;
}

// A glyph size in pixels: value / scale, truncated and kept within the
// record's field.
std::int16_t glyphSize(std::int32_t value, float scale)
{
    if (!(scale != 0.0f))
        return 0;
    const float size = static_cast<float>(value) / scale;
    if (!(size == size))
        return 0;
    return static_cast<std::int16_t>(std::clamp(size, -32768.0f, 32767.0f));
}

// The words of an IMAGE tag, p just past "IMAGE"; tag is the tag's '<'.
const char* parseImage(const char* tag, const char* p, std::int32_t mode, float* width)
{
    std::int32_t sprite = 0, w = 0, h = 0;
    p = skipSeparator(p);
    while (*p && *p != '>') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        if (startsWith(p, "SPRITE"))
            sprite = takeNumber(p, 6);
        else if (startsWith(p, "WIDTH"))
            w = takeNumber(p, 5);
        else if (startsWith(p, "HEIGHT"))
            h = takeNumber(p, 6);
        else
            p = toWordEnd(p);
    }

    TextState& s = textState;
    const float lineHeight = imageLineHeight();
    const float tallBy = static_cast<float>(h) > lineHeight ? static_cast<float>(h) - lineHeight : 0.0f;
    if (mode == markupMeasure) {
        if (width)
            *width += static_cast<float>(w);
        s.y += tallBy;
        return p;
    }

    // A slot number outside the table (a crafted string may carry any)
    // reads as an empty slot: nothing is drawn, the line still makes room.
    const std::int64_t slot = sprite < 0 ? imageSlotBase - sprite : sprite;
    Texture* texture =
        slot >= 0 && slot < spriteSlotCount ? spriteSlotTexture(static_cast<std::int32_t>(slot)) : nullptr;

    // A one-glyph font for the image.
    GlyphRecord record{};
    record.advance = glyphSize(w, s.scaleX);
    record.width = record.advance;
    record.height = glyphSize(h, s.scaleY);
    record.leftU = 0.0f;
    record.topV = 0.0f;
    record.rightU = 1.0f;
    record.bottomV = 1.0f;
    GlyphRecord* table[glyphTableSize];
    std::fill(std::begin(table), std::end(table), &record);

    textBatchFlush();
    Texture* const font = s.font;
    const GlyphTable glyphs = s.glyphTable;
    s.font = texture;
    s.glyphTable = table;
    s.y -= tallBy;
    if (textEmitGlyph(0) && !s.firstVisible) {
        s.firstVisible = s.markupDepth > 0 && s.outerTag ? s.outerTag : tag;
        s.firstVisibleX = s.x;
        s.firstVisibleY = s.y;
    }
    textBatchFlush();
    s.font = font;
    s.glyphTable = glyphs;
    s.y += tallBy;
    s.x += static_cast<float>(w);
    return p;
}

// One tag at p (a '<' followed by "FONT"); returns its closing '>' or the
// end of the text.
const char* parseTag(const char* p, std::int32_t mode, float* width)
{
    TextState& s = textState;
    const char* q = p + 4 + 1;
    if (*q == '+') {
        ++s.markupDepth;
        if (!s.outerTag)
            s.outerTag = p;
        ++q;
    } else if (*q == '-') {
        // Levels only count; an unmatched close leaves none open.
        if (s.markupDepth > 0)
            --s.markupDepth;
        if (s.markupDepth == 0)
            s.outerTag = nullptr;
        ++q;
    }
    q = skipSeparator(q);

    if (startsWith(q, "UNDERLINE")) {
        q += 9;
        if (*q == '+') {
            textUnderline = 1;
            ++q;
        } else if (*q == '-') {
            textUnderline = 0;
            ++q;
        }
    }

    if (startsWith(q, "COLOR") && mode == markupDraw)
        q = parseColour(q + 5);
    else if (startsWith(q, "IMAGE"))
        q = parseImage(p, q + 5, mode, width);
    return toTagEnd(q);
}

bool opensTag(const char* p)
{
    return p[0] == '<' && startsWith(p + 1, "FONT");
}

}  // namespace

const char* textParseMarkup(const char* p, std::int32_t mode, float* width)
{
    if (!p || !opensTag(p))
        return p;
    // Tags written back to back are one run; a loop, so that a long run of
    // tags cannot exhaust the stack.
    const char* q = p;
    while (opensTag(q)) {
        q = parseTag(q, mode, width);
        if (!*q)
            return q;
        ++q;  // past the '>'
    }
    return q;
}
