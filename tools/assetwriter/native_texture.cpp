/*
 * Turns RGBA pictures into Direct3D 8 texture levels and writes a finished texture as a struct
 * chunk. The two FromRgba functions set the header fields, then give addLevels a callback that
 * packs one level, either to plain words (packPixels) or to 4x4 blocks (packDxt). Between levels
 * the picture is halved as RGBA, so a smaller level never inherits the rounding of a packed one.
 * The writer puts the chunk length down before the data, so d3d8NativeTextureSize has to count
 * exactly the bytes that d3d8NativeTextureWriter emits.
 */
#include "assetwriter/native_texture.h"

#include <algorithm>

namespace assetwriter {

namespace {

// Level 0 of the texture's size packed, then, with mipmaps, every halving
// down to one texel (sampling between levels).
template <typename Pack>
void addLevels(D3d8NativeTexture& t, const std::vector<Rgba>& pixels, bool mipmaps, Pack pack)
{
    // Only the filter byte changes; the addressing bits above it stay, so the default 0x1101
    // becomes 0x1106.
    if (mipmaps)
        t.filterAddressing = (t.filterAddressing & ~0xFFu) | 6;
    std::vector<Rgba> level = pixels;
    std::uint32_t w = t.width, h = t.height;
    for (;;) {
        t.levels.push_back(pack(level, w, h));
        // The chain ends at 1x1, not when the first side reaches 1: 8x2 gives 8x2, 4x1, 2x1 and
        // 1x1, four levels.
        if (!mipmaps || (w == 1 && h == 1))
            break;
        // Halve before w and h change, since halveRgba needs the size of the level it reads. The
        // two lines below must round as it does, or the next pack gets a size that does not fit
        // its pixels.
        level = halveRgba(level, w, h);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}

// Returns the word in the low bits of the result. Channels are cut to their width, not rounded:
// for 565, (255, 128, 0) gives 0xF800 | 0x400 = 0xFC00.
std::uint32_t packOne(std::uint32_t format, const Rgba& c)
{
    const std::uint32_t r = c[0], g = c[1], b = c[2], a = c[3];
    switch (format & 0xF00) {
    // One bit of alpha: 128 and above sets bit 15, the same threshold the DXT1 code uses.
    case formatCode1555: return (a & 0x80) << 8 | (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
    case formatCode565: return (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
    case formatCode4444: return (a & 0xF0) << 8 | (r & 0xF0) << 4 | (g & 0xF0) | b >> 4;
    // The weights add up to 100, so white stays 255. There is no room for alpha, so it darkens the
    // result instead: white at alpha 128 gives 128.
    case formatCodeLum8: return (30 * r + 59 * g + 11 * b) / 100 * a / 255;
    case formatCode8888: return a << 24 | r << 16 | g << 8 | b;
    // The fourth byte is filled with 255 whatever the pixel's alpha is.
    case formatCode888: return 0xFF000000u | r << 16 | g << 8 | b;
    case formatCode555: return (r >> 3) << 10 | (g & 0xF8) << 2 | b >> 3;
    default: return 0;
    }
}

// Gives 0 for a format packOne does not know, which is how packPixels comes to return nothing for
// it.
std::uint32_t bytesPerPixel(std::uint32_t format)
{
    switch (format & 0xF00) {
    case formatCode8888:
    case formatCode888: return 4;
    case formatCodeLum8: return 1;
    case formatCode1555:
    case formatCode565:
    case formatCode4444:
    case formatCode555: return 2;
    default: return 0;
    }
}

// PAL8 is tested first, so it decides the size if both bits are set.
std::size_t paletteSize(const D3d8NativeTexture& t)
{
    return (t.formatFlags & formatPal8) ? 1024 : (t.formatFlags & 0x4000) ? 128 : 0;
}

}  // namespace

std::size_t d3d8NativeTextureSize(const D3d8NativeTexture& t)
{
    // 12 bytes of chunk header, then 88 of fixed fields: two words (8), name and mask (64), two
    // words and two 16-bit sizes (12), four single bytes (4). A field added to the writer must be
    // added here too.
    std::size_t size = 12 + 88 + paletteSize(t);
    // Counts the bytes the levels really have, not storedByteCounts, so a false count in a fixture
    // leaves the chunk length right.
    for (const auto& level : t.levels)
        size += 4 + level.size();
    return size;
}

NativeTextureWriter d3d8NativeTextureWriter(const D3d8NativeTexture& t)
{
    // The texture is captured by value, so the writer can run after the caller's texture has
    // changed or gone.
    return [t](ChunkWriter& w) {
        w.header(typeStruct, static_cast<std::uint32_t>(d3d8NativeTextureSize(t) - 12));
        w.u32(t.platform).u32(t.filterAddressing);
        for (const std::string* text : {&t.name, &t.mask}) {
            // Both fields take exactly 32 bytes. A shorter text is filled with zeros; one of 32
            // characters or more leaves no terminating zero.
            std::string field = text->substr(0, 32);
            field.resize(32, '\0');
            w.bytes(field.data(), field.size());
        }
        w.u32(t.formatFlags).u32(t.hasAlpha).u16(t.width).u16(t.height);
        // Any negative storedLevels means the real count. The loop below writes every level in
        // either case, whatever count is stored here.
        w.u8(t.depth).u8(static_cast<std::uint8_t>(t.storedLevels < 0 ? t.levels.size() : t.storedLevels));
        w.u8(t.type).u8(t.compression);
        std::vector<std::uint8_t> palette = t.palette;
        // Forces the palette to the size the chunk length was computed with: short ones are filled
        // with zeros, and one held without a palette bit is dropped.
        palette.resize(paletteSize(t), 0);
        w.bytes(palette);
        for (std::size_t i = 0; i < t.levels.size(); ++i) {
            // Levels past the end of storedByteCounts get their real size, so a fixture need only
            // list entries up to the one it falsifies.
            std::int64_t count = i < t.storedByteCounts.size() ? t.storedByteCounts[i]
                                                               : static_cast<std::int64_t>(t.levels[i].size());
            w.u32(static_cast<std::uint32_t>(count));
            w.bytes(t.levels[i]);
        }
    };
}

std::vector<std::uint8_t> packPixels(std::uint32_t format, const std::vector<Rgba>& pixels)
{
    std::uint32_t bytes = bytesPerPixel(format);
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size() * bytes);
    for (const Rgba& c : pixels) {
        std::uint32_t v = packOne(format, c);
        // Lowest byte first: the 565 word 0xFC00 goes out as 00 FC.
        for (std::uint32_t i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return out;
}

// Expects width * height pixels. Sides are halved rounding down but not below 1, so a width of 5
// gives 2 texels, read from columns 0 to 3.
std::vector<Rgba> halveRgba(const std::vector<Rgba>& pixels, std::uint32_t width, std::uint32_t height)
{
    std::uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    std::vector<Rgba> out(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Colour by alpha, so that what is cut out (whatever colour it
            // was left) does not tint the smaller levels; alpha plainly.
            std::uint32_t weighted[3] = {}, plain[3] = {}, alpha = 0, n = 0;
            for (std::uint32_t dy = 0; dy < 2; ++dy)
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                    std::uint32_t sx = x * 2 + dx, sy = y * 2 + dy;
                    // Happens only along a side of length 1, where the second sample does not
                    // exist. n then counts the 1 or 2 texels really read, and the averages divide
                    // by that.
                    if (sx >= width || sy >= height)
                        continue;
                    const Rgba& p = pixels[std::size_t{sy} * width + sx];
                    for (int k = 0; k < 3; ++k) {
                        weighted[k] += p[static_cast<std::size_t>(k)] * std::uint32_t{p[3]};
                        plain[k] += p[static_cast<std::size_t>(k)];
                    }
                    alpha += p[3];
                    ++n;
                }
            Rgba& o = out[std::size_t{y} * w + x];
            // An opaque red texel beside three clear green ones gives pure red, not a greenish
            // mix. Adding alpha / 2 rounds to nearest. When all the texels are clear the weights
            // add up to 0, so the plain average is used, which also avoids dividing by zero.
            for (int k = 0; k < 3; ++k)
                o[static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(alpha > 0 ? (weighted[k] + alpha / 2) / alpha : plain[k] / n);
            // The red texel with three clear ones ends at 255 / 4 = 63.
            o[3] = static_cast<std::uint8_t>(alpha / n);
        }
    }
    return out;
}

D3d8NativeTexture d3d8TextureFromRgba(const std::string& name, std::uint16_t width, std::uint16_t height,
                                      const std::vector<Rgba>& pixels, std::uint32_t format, bool mipmaps)
{
    D3d8NativeTexture t;
    t.name = name;
    t.width = width;
    t.height = height;
    // Keeps just the format code and sets the mipmap bit from the argument. Other modifier bits
    // passed in, such as PAL8, are dropped, so no palette is written.
    t.formatFlags = (format & 0xF00) | (mipmaps ? formatMipmap : 0);
    // Follows the stored size, so 888 has depth 32 because its pixels take four bytes.
    t.depth = static_cast<std::uint8_t>(bytesPerPixel(format) * 8);
    std::uint32_t code = format & 0xF00;
    // LUM8 counts as having no alpha, since packOne has already multiplied it into the brightness.
    t.hasAlpha = code == formatCode1555 || code == formatCode4444 || code == formatCode8888;
    addLevels(t, pixels, mipmaps, [format](const std::vector<Rgba>& level, std::uint32_t, std::uint32_t) {
        return packPixels(format, level);
    });
    return t;
}

namespace {

std::uint16_t to565(int r, int g, int b)
{
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Widens by repeating the top bits in the low ones, so that the full range is reached: 31 becomes
// 248 | 7 = 255, and 0 stays 0.
void from565(std::uint16_t c, int out[3])
{
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = r << 3 | r >> 2;
    out[1] = g << 2 | g >> 4;
    out[2] = b << 3 | b >> 2;
}

// One colour block (8 bytes). With threeColour, texels marked transparent
// take index 3 and the block uses the mode whose fourth entry is transparent.
void colourBlock(const Rgba texels[16], const bool transparent[16], bool threeColour, std::uint8_t out[8])
{
    // The ends of the block's colour line: the two texels farthest apart.
    int low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    // Starting below zero lets a texel paired with itself (j == i, distance 0) be taken, so a
    // block of one colour gets that colour at both ends. If every texel is transparent, both ends
    // stay black.
    int farthest = -1;
    for (int i = 0; i < 16; ++i) {
        if (transparent[i])
            continue;
        for (int j = i; j < 16; ++j) {
            if (transparent[j])
                continue;
            int d = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                int diff = texels[i][k] - texels[j][k];
                d += diff * diff;
            }
            if (d > farthest) {
                farthest = d;
                for (std::size_t k = 0; k < 3; ++k) {
                    high[k] = texels[i][k];
                    low[k] = texels[j][k];
                }
            }
        }
    }
    // Different colours can become equal here, as 565 drops the low bits.
    std::uint16_t c0 = to565(high[0], high[1], high[2]), c1 = to565(low[0], low[1], low[2]);
    // Four colours need c0 > c1, three need c0 <= c1.
    if (threeColour ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    int e0[3], e1[3], table[4][3];
    // The table is built from the rounded ends, so the search below compares texels with the
    // colours a decoder will produce rather than with the source colours.
    from565(c0, e0);
    from565(c1, e1);
    int entries = 4;
    for (int k = 0; k < 3; ++k) {
        table[0][k] = e0[k];
        table[1][k] = e1[k];
        if (threeColour) {
            table[2][k] = (e0[k] + e1[k]) / 2;
            table[3][k] = 0;
        } else {
            table[2][k] = (2 * e0[k] + e1[k]) / 3;
            table[3][k] = (e0[k] + 2 * e1[k]) / 3;
        }
    }
    // Entry 3 is the transparent one, so opaque texels must not be matched against it.
    if (threeColour)
        entries = 3;
    // With equal ends a DXT1 decoder takes the three-colour mode, where index 3 is transparent.
    // Using index 0 alone keeps such a block opaque.
    if (!threeColour && c0 == c1)
        entries = 1;
    std::uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        std::uint32_t best = 0;
        if (transparent[i]) {
            best = 3;
        } else {
            // Larger than any distance, the largest being 3 * 255 * 255 = 195075. The strict
            // comparison below gives ties to the lower index.
            int bestDistance = 1 << 30;
            for (int e = 0; e < entries; ++e) {
                int d = 0;
                for (int k = 0; k < 3; ++k) {
                    int diff = texels[i][static_cast<std::size_t>(k)] - table[e][k];
                    d += diff * diff;
                }
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<std::uint32_t>(e);
                }
            }
        }
        // Two bits a texel, the first texel lowest: index 2 for texel 5 adds 2 << 10.
        indices |= best << (2 * i);
    }
    out[0] = static_cast<std::uint8_t>(c0 & 0xFF);
    out[1] = static_cast<std::uint8_t>(c0 >> 8);
    out[2] = static_cast<std::uint8_t>(c1 & 0xFF);
    out[3] = static_cast<std::uint8_t>(c1 >> 8);
    for (int k = 0; k < 4; ++k)
        out[4 + k] = static_cast<std::uint8_t>(indices >> (8 * k));
}

}  // namespace

std::vector<std::uint8_t> packDxt(int compression, const std::vector<Rgba>& pixels, std::uint32_t width,
                                  std::uint32_t height)
{
    // The block loop reads pixels by width and height without further checks, so a picture of
    // another size is turned away here with an empty result.
    if ((compression != 1 && compression != 3) || pixels.size() != std::size_t{width} * height)
        return {};
    // Decided for the whole picture, so one texel below 128 puts all its blocks in three-colour
    // mode. addLevels calls once per level, so a smaller level can decide differently.
    bool anyTransparent = false;
    if (compression == 1)
        for (const Rgba& p : pixels)
            anyTransparent |= p[3] < 128;
    std::vector<std::uint8_t> out;
    // Rounded up, so a 2x2 or 1x1 level still takes one full block.
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            Rgba texels[16];
            bool transparent[16];
            // Texels past the edge repeat the last row or column.
            for (std::uint32_t i = 0; i < 16; ++i) {
                // With a width of 6, the second block reads columns 4, 5, 5 and 5.
                std::uint32_t x = std::min(bx * 4 + i % 4, width - 1), y = std::min(by * 4 + i / 4, height - 1);
                texels[i] = pixels[std::size_t{y} * width + x];
                transparent[i] = anyTransparent && texels[i][3] < 128;
            }
            std::uint8_t block[16];
            if (compression == 3) {
                for (int i = 0; i < 8; ++i) {
                    // Alpha is rounded to 0..15, so 128 gives 2047 / 255 = 8. The even texel takes
                    // the low four bits.
                    int a0 = (texels[2 * i][3] * 15 + 127) / 255, a1 = (texels[2 * i + 1][3] * 15 + 127) / 255;
                    block[i] = static_cast<std::uint8_t>(a0 | a1 << 4);
                }
                // Alpha has its own 8 bytes in DXT3, so no texel is marked and clear ones also
                // help choose the block's colours.
                const bool opaque[16] = {};
                colourBlock(texels, opaque, false, block + 8);
                out.insert(out.end(), block, block + 16);
            } else {
                colourBlock(texels, transparent, anyTransparent, block);
                out.insert(out.end(), block, block + 8);
            }
        }
    }
    return out;
}

D3d8NativeTexture d3d8CompressedTextureFromRgba(const std::string& name, std::uint16_t width, std::uint16_t height,
                                                const std::vector<Rgba>& pixels, int compression, bool mipmaps)
{
    D3d8NativeTexture t;
    t.name = name;
    t.width = width;
    t.height = height;
    t.depth = 16;
    t.compression = static_cast<std::uint8_t>(compression);
    bool alpha = compression == 3;
    // The same threshold as in packDxt, so hasAlpha and the format code agree with the mode level
    // 0 is packed in.
    if (compression == 1)
        for (const Rgba& p : pixels)
            alpha |= p[3] < 128;
    t.hasAlpha = alpha ? 1 : 0;
    // The code names the uncompressed format with matching alpha: four bits for DXT3, one bit for
    // DXT1 with transparent texels, none for opaque DXT1.
    t.formatFlags = (compression == 3 ? formatCode4444 : alpha ? formatCode1555 : formatCode565) |
                    (mipmaps ? formatMipmap : 0);
    addLevels(t, pixels, mipmaps, [compression](const std::vector<Rgba>& level, std::uint32_t w, std::uint32_t h) {
        return packDxt(compression, level, w, h);
    });
    return t;
}

}  // namespace assetwriter
