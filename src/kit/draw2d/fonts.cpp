/*
 * Builds the glyph records and code tables of two fonts, loads and frees their textures, and draws
 * block text from a separate sprite sheet. The records start with texel positions from the shared
 * layout; glyphTablesNormalise turns these into texture coordinates in place, once, and the code
 * tables see the change because they hold pointers to the records. Block text uses none of these
 * records: blockTextDraw places each character and passes it through blockCharDraw or
 * blockCharDrawWide to blockQuad, which draws one textured rectangle from the sheet in
 * blockTextSlot.
 */
#include "kit/draw2d/fonts.h"

#include <array>
#include <cctype>
#include <string>

#include "kit/draw2d/font_layout.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/call_trace.h"
#include "kit/engine/texture_path.h"
#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/image.h"
#include "engine/core/primitive.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"

namespace {

constexpr std::int32_t font0RecordCount = 110;
constexpr std::int32_t font1RecordCount = 100;
static_assert(fontLayouts[0].cellCount == font0RecordCount && fontLayouts[1].cellCount == font1RecordCount);

// The records from the sheet layout; positions are texels until normalised.
template <std::size_t N>
constexpr std::array<GlyphRecord, N> fontRecords(const FontLayout& layout)
{
    std::array<GlyphRecord, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const GlyphCell& c = layout.cells[i];
        // Record 2 of font 0, code 33, follows cells 12 and 3 wide with a texel after each, so x
        // runs from 17 to 20 and y from 0 to 29.
        const CellRect r = fontCellRect(layout, static_cast<std::int32_t>(i));
        GlyphRecord& g = out[i];
        g.advance = c.advance;
        g.width = c.width;
        g.height = static_cast<std::int16_t>(layout.lineHeight);
        g.leftU = static_cast<float>(r.x);
        g.topV = static_cast<float>(r.y);
        g.rightU = static_cast<float>(r.x + r.width);
        g.bottomV = static_cast<float>(r.y + r.height);
        g.leftBearing = c.bearing;
    }
    return out;
}

std::array<GlyphRecord, font0RecordCount> font0Records = fontRecords<font0RecordCount>(fontLayouts[0]);
std::array<GlyphRecord, font1RecordCount> font1Records = fontRecords<font1RecordCount>(fontLayouts[1]);

template <std::size_t N>
std::array<GlyphRecord*, glyphTableSize> buildTable(const FontLayout& layout, std::array<GlyphRecord, N>& records)
{
    std::array<GlyphRecord*, glyphTableSize> table{};
    // Codes the font lacks show record 0, so a lookup within the table never gives null.
    table.fill(&records[0]);
    for (std::size_t i = 0; i < N; ++i)
        table[layout.cells[i].code] = &records[i];
    return table;
}

const std::array<GlyphRecord*, glyphTableSize> font0Table = buildTable(fontLayouts[0], font0Records);
const std::array<GlyphRecord*, glyphTableSize> font1Table = buildTable(fontLayouts[1], font1Records);

}  // namespace

GlyphTable fontGlyphTables[fontCount] = {font0Table.data(), font1Table.data()};
FontMetrics fontMetrics[fontCount] = {{256, 256, font0Records.data(), font0RecordCount},
                                      {256, 256, font1Records.data(), font1RecordCount}};

GlyphTable fontGlyphTable(std::int32_t font)
{
    if (font == 0)
        return font0Table.data();
    if (font == 1)
        return font1Table.data();
    return nullptr;
}

namespace {
bool glyphTablesNormalised;
}

Texture* fontTextures[fontCount];

void fontsLoad()
{
    static const char* const names[fontCount] = {"Impact Size 18", "Arial Size 18"};
    if (fontTextures[0] && fontTextures[1])
        return;
    callTrace("fontsLoad");
    const char* current = imageGetPath();
    // Copied before setTexturePath, so that restoring the path does not depend on what the old
    // pointer shows after the change.
    const std::string saved = current ? current : "";
    setTexturePath("art/fonts", "fonts");
    for (std::int32_t font = 0; font < fontCount; ++font) {
        // A slot left null is tried again on the next call, while a texture already loaded is
        // kept.
        if (!fontTextures[font])
            fontTextures[font] = textureLoad(names[font], nullptr);
    }
    if (current)
        imageSetPath(saved.c_str());
}

void fontsFree()
{
    callTrace("fontsFree");
    for (Texture*& texture : fontTextures) {
        if (!texture)
            continue;
        // The printer must not keep a texture that is gone.
        if (textState.font == texture)
            textState.font = nullptr;
        textureRelease(texture);
        texture = nullptr;
    }
}

void glyphTablesNormalise()
{
    if (glyphTablesNormalised)
        return;
    // A second pass would cut the fractions to 0 and leave every coordinate at 0.5 / size.
    // fontsFree leaves the flag set, since the records stay converted.
    glyphTablesNormalised = true;
    for (const FontMetrics& font : fontMetrics) {
        if (!font.records || font.textureWidth <= 0 || font.textureHeight <= 0)
            continue;
        const float width = static_cast<float>(font.textureWidth);
        const float height = static_cast<float>(font.textureHeight);
        for (std::int32_t i = 0; i < font.recordCount; ++i) {
            GlyphRecord& g = font.records[i];
            // Half a texel moves the coordinate to a texel centre: 17 becomes 17.5 / 256, about
            // 0.068.
            g.leftU = (static_cast<float>(static_cast<std::int32_t>(g.leftU)) + 0.5f) / width;
            g.rightU = (static_cast<float>(static_cast<std::int32_t>(g.rightU)) + 0.5f) / width;
            g.topV = (static_cast<float>(static_cast<std::int32_t>(g.topV)) + 0.5f) / height;
            g.bottomV = (static_cast<float>(static_cast<std::int32_t>(g.bottomV)) + 0.5f) / height;
        }
    }
}

std::int32_t blockTextSlot = -1;

namespace {

constexpr std::int32_t blockStateTextureFilter = 9;
constexpr std::int32_t blockStateVertexAlpha = 12;
constexpr std::int32_t blockSheetCells = 64;

// Cells here are character codes less 32, so these are the apostrophe, comma, hyphen, full stop
// and I.
bool narrowCell(std::int32_t cell)
{
    return cell == 7 || cell == 12 || cell == 13 || cell == 14 || cell == 41;
}

void blockQuad(float x, float y, float w, float h, std::int32_t cell, const ColourRGBA* colour, float cellU)
{
    Texture* sheet = spriteSlotTexture(blockTextSlot);
    if (!sheet || !draw2dReady())
        return;
    // The sheet is 8 by 8 cells, numbered along the rows: cell 41 is column 1 of row 5, at u 0.125
    // and v 0.625.
    const float u = static_cast<float>(cell % 8) / 8.0f;
    const float v = static_cast<float>(cell / 8) / 8.0f;
    const float z = screenDepthNear();
    const float rhw = mainCameraRecipNear();
    const std::uint32_t packed = colourPack(colour);
    Im2DVertex q[4] = {{x + w, y, z, rhw, packed, u + cellU, v},
                       {x + w, y + h, z, rhw, packed, u + cellU, v + 0.125f},
                       {x, y, z, rhw, packed, u, v},
                       {x, y + h, z, rhw, packed, u, v + 0.125f}};
    draw2dSetState(blockStateVertexAlpha, 1);
    draw2dSetState(blockStateTextureFilter, textureFilterLinear);
    draw2dSetRaster(sheet->raster);
    renderEngine->device.im2dRenderPrimitive(primitiveTriangleStrip, q, 4);
    draw2dSetState(blockStateVertexAlpha, 0);
}

}  // namespace

float blockCellWidth(std::int32_t cell)
{
    return narrowCell(cell) ? 0.0625f : 0.125f;
}

void blockCharDraw(float x, float y, float w, float h, std::int32_t cell, const ColourRGBA* colour, float cellU)
{
    if (cell < 0 || cell >= blockSheetCells || !spriteSlotTexture(blockTextSlot))
        return;
    // Only the drawn width is halved here; the caller must pass the matching cellU, which
    // blockCellWidth gives.
    blockQuad(x, y, narrowCell(cell) ? w / 2.0f : w, h, cell, colour, cellU);
}

void blockCharDrawWide(float x, float y, float w, float h, std::int32_t cell, const ColourRGBA* colour, float cellU)
{
    if (cell < 0 || cell >= blockSheetCells)
        return;
    blockQuad(x, y, w, h, cell, colour, cellU);
}

// Stops at count characters, a colon or the end of the text, whichever comes first; a count of 0
// or less draws nothing.
void blockTextDraw(const Vector2* position, const char* text, float sx, float sy, const ColourRGBA* colour,
                   std::int32_t first, std::int32_t count)
{
    if (!position || !text || first < 0)
        return;
    // first may lie past the end of a short text.
    for (std::int32_t i = 0; i < first; ++i)
        if (!text[i])
            return;
    const float w = 20.0f * sx;
    const float h = 20.0f * sy;
    float pen = 0.0f;
    const char* p = text + first;
    for (std::int32_t n = 0; n < count && *p && *p != ':'; ++n, ++p) {
        // Plain char may be signed, which would turn codes from 128 up negative and send them down
        // the wrong branch.
        const auto code = static_cast<unsigned char>(*p);
        // Only the drawn position is cut to whole pixels; pen keeps its fraction, so the error
        // does not build up. With w = 6.6 from x = 0 the cells start at 0, 6 and 13.
        const float x = static_cast<float>(static_cast<std::int32_t>(position->x + pen));
        const float y = static_cast<float>(static_cast<std::int32_t>(position->y));
        if (code >= 126) {
            // Codes 126..191 reach no cell of the sheet and stay undrawn.
            const std::int32_t cell = code - 192;
            const bool half = (cell >= 12 && cell <= 15) || (cell >= 44 && cell <= 47);
            blockCharDrawWide(x, y, w, h, cell, colour, half ? 0.0625f : 0.125f);
            pen += half ? w / 2.0f : w;
        } else {
            // Small letters share the capitals' cells: i becomes I, 73 - 32 = 41, a narrow one. A
            // control code gives a negative cell, which draws nothing but still moves the pen.
            const std::int32_t cell = std::toupper(code) - 32;
            blockCharDraw(x, y, w, h, cell, colour, blockCellWidth(cell));
            pen += narrowCell(cell) ? w / 2.0f : w;
        }
    }
}
