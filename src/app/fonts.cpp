/*
 * Builds the glyph metrics and sheet positions of two fonts, mostly at compile time. A list of
 * character codes fixes the record order, the packer gives each record a cell in that order, and a
 * lookup table maps codes to records. Positions start as texels, and glyphTablesNormalise turns
 * them into texture coordinates in place, so it has to run before they are used as such. Metrics
 * and tables share the same records, so both see the change.
 */
#include "app/fonts.h"

#include <array>

namespace {

// One default record, 95 codes from 32 to 126, and the extras: 1 + 95 + 14 = 110 here and 1 + 95 +
// 4 = 100 for font 1. Adding an extra code means raising its count.
constexpr std::int32_t font0RecordCount = 110;
constexpr std::int32_t font1RecordCount = 100;

// Codes with a record of their own, beyond 32..126.
constexpr std::uint8_t font0Extra[] = {130, 145, 146, 147, 148, 153, 169, 174, 176, 182, 183, 186, 215, 247};
constexpr std::uint8_t font1Extra[] = {153, 169, 174, 176};

// Drawn width of a glyph in pixels, by letter shape; the font art is
// rasterised to fit these cells.
constexpr std::int16_t glyphWidth(std::uint8_t code, std::int32_t font)
{
    // Codes above 127 can turn negative as a char, so those are compared through code instead.
    const char c = static_cast<char>(code);
    if (code == 0)
        return 12;
    if (c == ' ')
        return 3;
    // W, A and M are tested before the A to Z range, which would otherwise give them 13.
    if (c == 'W')
        return font == 0 ? 19 : 21;
    if (c == 'A')
        return font == 0 ? 13 : 16;
    if (c == 'M' || c == 'm' || c == 'w' || c == '@' || c == '%' || code == 153 || code == 169 || code == 174)
        return 17;
    if (c == 'i' || c == 'l' || c == 'j' || c == '!' || c == '\'' || c == '.' || c == ',' || c == ':' ||
        c == ';' || c == '|' || code == 130 || (code >= 145 && code <= 148) || code == 183)
        return 5;
    if (c >= 'A' && c <= 'Z')
        return 13;
    if (c >= '0' && c <= '9')
        return 11;
    return 10;
}

// Normally the drawn width plus one pixel of space: a digit is 11 wide and advances 12. In font 1
// the A is 16 wide but advances 15, so the next glyph overlaps it by a pixel.
constexpr std::int16_t glyphAdvance(std::uint8_t code, std::int32_t font)
{
    if (code == 0)
        return 12;
    if (code == ' ')
        return 4;
    if (code == 'A' && font == 1)
        return 15;  // the A leans into its neighbours
    return static_cast<std::int16_t>(glyphWidth(code, font) + 1);
}

template <std::size_t N>
struct FontCodes {
    std::array<std::uint8_t, N> codes{};
};

// The record order: the default record (code 0), then 32..126, then the
// extras.
template <std::size_t N, std::size_t E>
constexpr FontCodes<N> fontCodes(const std::uint8_t (&extra)[E])
{
    // Ties the record count to the codes, so a wrong count stops the build instead of leaving
    // stray zero codes or writing past the array.
    static_assert(N == 1 + 95 + E);
    FontCodes<N> out;
    std::size_t n = 0;
    out.codes[n++] = 0;
    for (int c = 32; c <= 126; ++c)
        out.codes[n++] = static_cast<std::uint8_t>(c);
    for (std::uint8_t c : extra)
        out.codes[n++] = c;
    return out;
}

// Glyph cells packed left to right in rows one pixel apart on a 256 x 256
// sheet; positions are texels until normalised.
template <std::size_t N>
constexpr std::array<GlyphRecord, N> fontRecords(const FontCodes<N>& codes, std::int32_t font, std::int16_t height)
{
    std::array<GlyphRecord, N> out{};
    std::int32_t x = 0, y = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint8_t code = codes.codes[i];
        const std::int16_t w = glyphWidth(code, font);
        // With x at 245, a glyph 11 wide would end at 256, so it starts the next row, 30 texels
        // lower for font 0 with its height of 29.
        if (x + w > 255) {  // the right edge stays a texel inside the sheet
            x = 0;
            y += height + 1;
        }
        GlyphRecord& g = out[i];
        g.advance = glyphAdvance(code, font);
        g.width = w;
        g.height = height;
        g.leftU = static_cast<float>(x);
        g.topV = static_cast<float>(y);
        g.rightU = static_cast<float>(x + w);
        g.bottomV = static_cast<float>(y + height);
        x += w + 1;
    }
    return out;
}

constexpr auto font0Codes = fontCodes<font0RecordCount>(font0Extra);
constexpr auto font1Codes = fontCodes<font1RecordCount>(font1Extra);
// Not const, because normalising rewrites the positions in place.
std::array<GlyphRecord, font0RecordCount> font0Records = fontRecords(font0Codes, 0, 29);
std::array<GlyphRecord, font1RecordCount> font1Records = fontRecords(font1Codes, 1, 27);

template <std::size_t N>
std::array<GlyphRecord*, glyphTableSize> buildTable(const FontCodes<N>& codes, std::array<GlyphRecord, N>& records)
{
    std::array<GlyphRecord*, glyphTableSize> table{};
    // A code without a record of its own falls back to the default record, so a lookup never
    // yields null.
    table.fill(&records[0]);
    for (std::size_t i = 0; i < N; ++i)
        table[codes.codes[i]] = &records[i];
    return table;
}

const std::array<GlyphRecord*, glyphTableSize> font0Table = buildTable(font0Codes, font0Records);
const std::array<GlyphRecord*, glyphTableSize> font1Table = buildTable(font1Codes, font1Records);

}  // namespace

GlyphTable fontGlyphTables[fontCount] = {font0Table.data(), font1Table.data()};
FontMetrics fontMetrics[fontCount] = {{256, 256, font0Records.data(), font0RecordCount},
                                      {256, 256, font1Records.data(), font1RecordCount}};

// Reads the built tables directly, so replacing an entry of fontGlyphTables does not change its
// result. Any other font number gives null.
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

void glyphTablesNormalise()
{
    // A second pass would ruin the positions: 13 becomes 13.5 / 256, about 0.053, which would
    // truncate to 0 and come out as 0.5 / 256.
    if (glyphTablesNormalised)
        return;
    glyphTablesNormalised = true;
    for (const FontMetrics& font : fontMetrics) {
        if (!font.records || font.textureWidth <= 0 || font.textureHeight <= 0)
            continue;
        const float width = static_cast<float>(font.textureWidth);
        const float height = static_cast<float>(font.textureHeight);
        for (std::int32_t i = 0; i < font.recordCount; ++i) {
            GlyphRecord& g = font.records[i];
            // The half texel aims at texel centres. The first glyph of font 0 spans 0 to 12 and
            // gets 0.5 / 256 to 12.5 / 256. The packer's limit of 255 keeps the largest right edge
            // at 255.5 / 256, below 1.
            g.leftU = (static_cast<float>(static_cast<std::int32_t>(g.leftU)) + 0.5f) / width;
            g.rightU = (static_cast<float>(static_cast<std::int32_t>(g.rightU)) + 0.5f) / width;
            g.topV = (static_cast<float>(static_cast<std::int32_t>(g.topV)) + 0.5f) / height;
            g.bottomV = (static_cast<float>(static_cast<std::int32_t>(g.bottomV)) + 0.5f) / height;
        }
    }
}
