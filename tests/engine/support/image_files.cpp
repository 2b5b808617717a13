/*
 * Builds BMP and PNG files in memory from plain descriptions and can write the bytes to disk. A
 * bitmap is assembled field by field in little-endian order around a pixel block that is copied
 * unchanged, usually one laid out beforehand by the row builder. A PNG goes through libpng, whose
 * write callback appends to the result vector. BMP fields are not checked against each other, so a
 * description can also produce an inconsistent file.
 */
#include "image_files.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace fixtures {

namespace {

// Low byte first, and bits above 15 are dropped: 0x12345 is stored as 45 23.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The io pointer is the vector handed to png_set_write_fn; libpng calls this many times per file,
// so data is appended.
void pngWriteBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Must exist although it does nothing: given a null flush function, libpng falls back to one that
// treats the io pointer as a FILE.
void pngFlush(png_structp) {}

// Samples per pixel; types 0 and 3 have one, and so does a type that is not listed.
int channels(int colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// One row in libpng's layout: samples below 8 bits packed from the most
// significant bit, 16-bit samples big-endian.
Bytes packRow(const PngSpec& spec, std::uint32_t y)
{
    std::size_t perRow = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(channels(spec.colourType));
    Bytes row;
    if (spec.bitDepth < 8) {
        // Rounded up to whole bytes: five 2-bit samples take 10 bits, so 2 bytes.
        row.assign((perRow * static_cast<std::size_t>(spec.bitDepth) + 7) / 8, 0);
        for (std::size_t i = 0; i < perRow; ++i) {
            std::size_t bitPos = i * static_cast<std::size_t>(spec.bitDepth);
            std::uint16_t v = spec.samples[y * perRow + i];
            // With 2-bit samples, sample 1 starts at bit 2 and is shifted by 8 - 2 - 2 = 4, so a 3
            // becomes 0x30. A sample must fit its depth, or its upper bits land in the previous
            // one.
            row[bitPos / 8] = static_cast<std::uint8_t>(row[bitPos / 8] |
                                                        (v << (8 - spec.bitDepth - static_cast<int>(bitPos % 8))));
        }
    } else {
        for (std::size_t i = 0; i < perRow; ++i) {
            std::uint16_t v = spec.samples[y * perRow + i];
            if (spec.bitDepth == 16)
                row.push_back(static_cast<std::uint8_t>(v >> 8));
            row.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return row;
}

}  // namespace

Bytes bmpFile(const BmpSpec& spec)
{
    // Palette entries take three bytes after a 12-byte header and four, the last zero, after the
    // others.
    std::size_t entry = spec.headerSize == 12 ? 3 : 4;
    std::size_t paletteBytes = spec.palette.size() * entry;
    // A given offset is only written into the header; the pixels do not move. Otherwise a 40-byte
    // header with two colours gives 14 + 40 + 8 = 62.
    std::uint32_t offset = spec.dataOffset >= 0
                               ? static_cast<std::uint32_t>(spec.dataOffset)
                               : static_cast<std::uint32_t>(14 + spec.headerSize + paletteBytes + spec.gap.size());
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32(b, static_cast<std::uint32_t>(offset + spec.pixels.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, spec.headerSize);
    Bytes header;
    if (spec.headerSize == 12) {
        put16(header, static_cast<std::uint16_t>(spec.width));
        put16(header, static_cast<std::uint16_t>(spec.height));
        put16(header, 1);
        put16(header, spec.bits);
    } else {
        put32(header, static_cast<std::uint32_t>(spec.width));
        put32(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, spec.bits);
        put32(header, spec.compression);
        put32(header, static_cast<std::uint32_t>(spec.pixels.size()));
        put32(header, 2835);
        put32(header, 2835);
        put32(header, spec.coloursUsed);
        put32(header, 0);
    }
    // The size field itself is already written, hence the 4 less. The fields above fill exactly 36
    // bytes of a 40-byte header; a larger one is padded with zeros and a smaller one is cut.
    header.resize(spec.headerSize >= 4 ? spec.headerSize - 4 : 0, 0);
    b.insert(b.end(), header.begin(), header.end());
    for (const auto& c : spec.palette) {
        b.push_back(c[2]);
        b.push_back(c[1]);
        b.push_back(c[0]);
        if (entry == 4)
            b.push_back(0);
    }
    b.insert(b.end(), spec.gap.begin(), spec.gap.end());
    b.insert(b.end(), spec.pixels.begin(), spec.pixels.end());
    return b;
}

Bytes bmpRows(std::uint16_t bits, std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& values,
              bool topDown)
{
    // Bits round up to bytes, then bytes to a multiple of 4: three 24-bit pixels take 9 bytes and
    // are stored in 12.
    std::size_t stride = ((static_cast<std::size_t>(bits) * static_cast<std::size_t>(width) + 7) / 8 + 3) & ~std::size_t{3};
    Bytes out;
    for (std::int32_t i = 0; i < height; ++i) {
        std::int32_t y = topDown ? i : height - 1 - i;
        Bytes row(stride, 0);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t v = values[static_cast<std::size_t>(y * width + x)];
            auto ux = static_cast<std::size_t>(x);
            switch (bits) {
            case 1:
                // The leftmost pixel goes into the highest bit; likewise at 4 bits an even x takes
                // the high half of the byte.
                row[ux / 8] = static_cast<std::uint8_t>(row[ux / 8] | (v & 1) << (7 - ux % 8));
                break;
            case 4:
                row[ux / 2] = static_cast<std::uint8_t>(row[ux / 2] | (v & 15) << (ux % 2 ? 0 : 4));
                break;
            case 8:
                row[ux] = static_cast<std::uint8_t>(v);
                break;
            case 15:
            case 16:
                row[2 * ux] = static_cast<std::uint8_t>(v);
                row[2 * ux + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            case 24:
                row[3 * ux] = static_cast<std::uint8_t>(v);
                row[3 * ux + 1] = static_cast<std::uint8_t>(v >> 8);
                row[3 * ux + 2] = static_cast<std::uint8_t>(v >> 16);
                break;
            default:
                for (std::size_t k = 0; k < 4; ++k)
                    row[4 * ux + k] = static_cast<std::uint8_t>(v >> (8 * k));
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes pngFile(const PngSpec& spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    // Rows are made before the jump buffer is armed: nothing with a
    // destructor is created after it.
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < spec.height; ++y)
        rows.push_back(packRow(spec, y));
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    std::vector<png_color> colours;
    for (const auto& c : spec.palette)
        colours.push_back(png_color{c[0], c[1], c[2]});
    Bytes alphas = spec.transparency;
    // An error raised by libpng in the calls below jumps back here, where partial output is
    // discarded. A failed info allocation takes the same path.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(png, &out, pngWriteBytes, pngFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!colours.empty())
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!alphas.empty())
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    png_write_info(png, info);
    // Given whole rows, libpng makes the interlace passes itself, so the rows are the same either
    // way.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector may have a null data pointer, so nothing is passed to fwrite then.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first so the file is closed even after a short write; it also flushes, so its
    // failure counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

}  // namespace fixtures
