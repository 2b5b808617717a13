// zept_dialogfont OUT.cpp: writes the dialogs' font (platform/win32/dialog_font.h)
// as a C++ source: the printable ASCII characters of the Debian-packaged free
// font (fonts-dejavu-core) rasterised with hinting, as coverage bytes. The
// build runs it for the platform layer, whose dialogs draw their own text.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// About the size of a desktop's dialog text.
constexpr FT_UInt pixelSize = 12;
constexpr int firstCode = 32;
constexpr int lastCode = 126;

// Metrics in whole pixels; left and top place the bitmap relative to the pen and the baseline. Its
// width * height coverage bytes start at offset in the shared array.
struct Glyph {
    int advance, left, top, width, height;
    std::size_t offset;
};

}  // namespace

// Renders each character in turn into one coverage array, then prints the tables as source.
// Returns 2 for wrong usage and 1 for a failure, so a build step stops on either.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zept_dialogfont OUT.cpp\n");
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "dialogfont: FreeType could not start\n");
        return 1;
    }
    if (FT_New_Face(library, fontFile, 0, &face) != 0) {
        std::fprintf(stderr, "dialogfont: %s cannot be read: install fonts-dejavu-core (scripts/setup)\n", fontFile);
        FT_Done_FreeType(library);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    // FreeType metrics are in 1/64 pixel, so the shift gives whole pixels. The size must be set
    // first, as these values depend on it.
    const int ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    const int lineHeight = static_cast<int>(face->size->metrics.height >> 6);

    std::vector<Glyph> glyphs;
    std::vector<unsigned char> coverage;
    bool failed = false;
    for (int code = firstCode; code <= lastCode && !failed; ++code) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            std::fprintf(stderr, "dialogfont: the font has no glyph for code %d\n", code);
            failed = true;
            break;
        }
        // The face has one glyph slot that the next load overwrites, so everything needed is
        // copied out in this pass.
        const FT_GlyphSlot g = face->glyph;
        // Adding 32 rounds the advance to the nearest pixel: 490 (7.66 pixels) gives 522 >> 6 = 8.
        // coverage.size() is taken before this glyph's bytes are added, which makes it their
        // start.
        Glyph glyph{static_cast<int>((g->advance.x + 32) >> 6), g->bitmap_left, g->bitmap_top,
                    static_cast<int>(g->bitmap.width), static_cast<int>(g->bitmap.rows), coverage.size()};
        // Rows are stepped by pitch, which can exceed the width, and stored without padding. A
        // space has an empty bitmap and adds no bytes, but still gets a Glyph for its advance.
        for (int row = 0; row < glyph.height; ++row)
            for (int col = 0; col < glyph.width; ++col)
                coverage.push_back(g->bitmap.buffer[row * g->bitmap.pitch + col]);
        glyphs.push_back(glyph);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (failed)
        return 1;

    // The output file is opened only after all glyphs have rendered, so a font failure leaves an
    // existing file as it was.
    std::ostringstream out;
    out << "// Written by zept_dialogfont (tools/contentgen/dialog_font.cpp) from " << fontFile << ".\n"
        << "#include \"platform/win32/dialog_font.h\"\n\nnamespace {\n\n"
        << "const DialogGlyph glyphs[" << glyphs.size() << "] = {\n";
    for (const Glyph& g : glyphs)
        out << "    {" << g.advance << ", " << g.left << ", " << g.top << ", " << g.width << ", " << g.height << ", "
            << g.offset << "},\n";
    // C++ allows no array of length zero, so empty coverage becomes one element holding 0.
    out << "};\n\nconst unsigned char coverage[" << (coverage.empty() ? 1 : coverage.size()) << "] = {";
    // The cast makes the stream print numbers; an unsigned char would come out as a raw character.
    for (std::size_t i = 0; i < coverage.size(); ++i)
        out << (i % 24 == 0 ? "\n    " : " ") << static_cast<int>(coverage[i]) << ",";
    if (coverage.empty())
        out << "0";
    // These values are matched by position, so their order must follow DialogFont. A character's
    // glyph is at its code minus firstCode: "A" (65) is glyphs[33].
    out << "\n};\n\n}  // namespace\n\n"
        << "const DialogFont dialogFont{" << ascent << ", " << lineHeight << ", " << firstCode << ", " << lastCode
        << ", glyphs, coverage};\n";

    const std::string text = out.str();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) {
        std::fprintf(stderr, "dialogfont: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
