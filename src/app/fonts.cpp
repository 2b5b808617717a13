#include "app/fonts.h"

GlyphTable fontGlyphTables[fontCount];
FontMetrics fontMetrics[fontCount];

namespace {
bool glyphTablesNormalised;
}

void glyphTablesNormalise()
{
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
            g.leftU = (static_cast<float>(static_cast<std::int32_t>(g.leftU)) + 0.5f) / width;
            g.rightU = (static_cast<float>(static_cast<std::int32_t>(g.rightU)) + 0.5f) / width;
            g.topV = (static_cast<float>(static_cast<std::int32_t>(g.topV)) + 0.5f) / height;
            g.bottomV = (static_cast<float>(static_cast<std::int32_t>(g.bottomV)) + 0.5f) / height;
        }
    }
}
