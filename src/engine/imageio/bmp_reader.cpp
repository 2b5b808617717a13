/*
 * Turns a BMP file into an image: indexed for up to 8 bits a pixel, 32-bit for the rest. The
 * headers are parsed and checked first, then the image is made, the palette read, the gap before
 * the pixel data skipped and each row passed through one buffer to bmpConvertRow. The stream is
 * only read forwards, so these steps must keep the file's order. imageReadBmp owns the stream, the
 * image and the row buffer, and cleans up after a failure at any step.
 */
#include "engine/imageio/bmp_reader.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

constexpr std::uint32_t hintRowBuffer = 0x10000;
constexpr std::uint16_t bmpSignature = 0x4D42;  // "BM"
constexpr std::uint32_t headerBufferSize = 1024;
constexpr std::uint32_t compressionNone = 0;
constexpr std::uint32_t compressionRle8 = 1;
constexpr std::uint32_t compressionRle4 = 2;

void fail(std::uint32_t code)
{
    errorPostCode(bmpReaderModuleId, code);
}

// Put together byte by byte, low byte first, so neither the machine's byte order nor the alignment
// of p matters: 0x42, 0x4D gives 0x4D42.
std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool knownBitCount(std::int32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

struct BmpInfo {
    std::uint32_t headerSize;
    std::uint32_t dataOffset;
    // 64 bits wide, so that negating the lowest 32-bit height and multiplying width by rows cannot
    // overflow.
    std::int64_t width;
    std::int64_t height;  // negative: rows stored top-down
    std::int32_t bits;
    std::uint32_t compression;
    std::uint32_t coloursUsed;
};

// File header and bitmap header; the stream is left after the header.
bool readHeaders(Stream* stream, BmpInfo* info)
{
    // The 14-byte file header and the first 4 bytes of the bitmap header, which give that header's
    // size.
    std::uint8_t start[18];
    // Only 4 bytes are read before the signature test, so another kind of file is refused early.
    if (!streamReadExactly(stream, start, 4))
        return false;
    if (u16(start) != bmpSignature) {
        fail(errorBadImageDepth);
        return false;
    }
    if (!streamReadExactly(stream, start + 4, 14))
        return false;
    info->dataOffset = u32(start + 10);
    info->headerSize = u32(start + 14);
    // The header is read whole into a buffer of its own; sizes that do not
    // hold the fields, or do not fit, are refused.
    if (info->headerSize < 12 || info->headerSize > headerBufferSize + 4) {
        fail(errorBadImageDepth);
        return false;
    }
    std::uint8_t header[headerBufferSize] = {};
    // The size field is already consumed, so offsets in this buffer are 4 less than in the bitmap
    // header: a 40-byte header leaves 36 bytes, and its colour count at 32 is found at 28.
    if (!streamReadExactly(stream, header, info->headerSize - 4))
        return false;
    // The 12-byte header has 16-bit sizes and no compression or colour count, so those two are
    // filled in here.
    if (info->headerSize == 12) {
        info->width = static_cast<std::int16_t>(u16(header));
        info->height = static_cast<std::int16_t>(u16(header + 2));
        info->bits = u16(header + 6);
        info->compression = compressionNone;
        info->coloursUsed = 0;
    } else {
        // Fields a short header lacks read as zero.
        info->width = static_cast<std::int32_t>(u32(header));
        info->height = static_cast<std::int32_t>(u32(header + 4));
        info->bits = u16(header + 10);
        info->compression = u32(header + 12);
        info->coloursUsed = u32(header + 28);
    }
    return true;
}

// Everything that can be refused before the image is made.
bool acceptable(const BmpInfo& info)
{
    if (info.headerSize != 12 && info.compression == compressionRle4) {
        fail(errorBadImageDepth);
        return false;
    }
    if (!knownBitCount(info.bits)) {
        fail(errorBadImageFormat);
        return false;
    }
    // Rows of 24 and 32 bits are read as plain pixels whatever other compression value the header
    // has; the remaining depths need 0, or run-length data at 8 bits.
    bool plain = info.compression == compressionNone || info.bits == 24 || info.bits == 32;
    bool runLength = info.compression == compressionRle8 && info.bits == 8;
    if (!plain && !runLength) {
        fail(errorBadImageDepth);
        return false;
    }
    // The palette is read straight after the header, with an entry size that readPalette derives
    // from these two header sizes.
    if (info.bits <= 8 && info.headerSize != 12 && info.headerSize != 40) {
        fail(errorBadImageDepth);
        return false;
    }
    // The sign of the height only gives the row order, so the limits apply to its absolute value.
    // readBitmap narrows both sizes to 32 bits only after this check.
    std::int64_t rows = info.height < 0 ? -info.height : info.height;
    if (info.width < 1 || rows < 1 || info.width > imageMaxReadDimension || rows > imageMaxReadDimension ||
        info.width * rows > imageMaxReadPixels) {
        fail(errorBadImageDepth);
        return false;
    }
    return true;
}

// File palette entries become (red, green, blue, 255); entries the file does
// not give are opaque black. Returns the bytes read, or 0 on a short read.
std::uint32_t readPalette(Stream* stream, const BmpInfo& info, Image* image)
{
    // A colour count of 0, or one too large for the depth, means a full palette. With 4 bits and a
    // count of 10, 10 x 4 = 40 bytes are read and entries 10 to 15 become black. The count is at
    // least 1, so a result of 0 can only mean failure. The depth must be 8 bits or less, or the
    // local buffer would be too small.
    std::uint32_t entrySize = info.headerSize == 12 ? 3 : 4;
    std::uint32_t full = 1u << info.bits;
    std::uint32_t count = info.coloursUsed >= 1 && info.coloursUsed <= full ? info.coloursUsed : full;
    std::uint8_t entries[256 * 4];
    if (!streamReadExactly(stream, entries, count * entrySize))
        return 0;
    // Counted from the image's depth and not the file's: a 1-bit file fills a 4-bit image, so 2
    // entries are read and 16 written.
    std::uint32_t imageEntries = 1u << image->depth;
    for (std::uint32_t i = 0; i < imageEntries; ++i) {
        std::uint8_t* p = image->palette + 4 * i;
        if (i < count) {
            const std::uint8_t* e = entries + entrySize * i;
            // The file stores blue, green, red.
            p[0] = e[2];
            p[1] = e[1];
            p[2] = e[0];
        } else {
            p[0] = p[1] = p[2] = 0;
        }
        p[3] = 255;
    }
    return count * entrySize;
}

// One line of 8-bit run-length data into the row buffer. Runs and literal
// strings that reach past the width are refused. Sets endOfBitmap at the
// end-of-bitmap escape.
bool decodeRunLengthLine(Stream* stream, std::uint8_t* line, std::int32_t width, bool* endOfBitmap)
{
    // The line ends only at an escape, even when x has reached the width; another run at that
    // point is refused. The bytes 3, 7, 0, 0 give three pixels of index 7 and then the end of the
    // line.
    std::int32_t x = 0;
    for (;;) {
        std::uint8_t pair[2];
        if (!streamReadExactly(stream, pair, 2))
            return false;
        std::int32_t count = pair[0], value = pair[1];
        if (count > 0) {
            // Tested against the space left before writing, as the count comes from the file and
            // the buffer is sized for the width.
            if (count > width - x) {
                fail(errorBadImageDepth);
                return false;
            }
            std::memset(line + x, value, static_cast<std::size_t>(count));
            x += count;
            continue;
        }
        switch (value) {
        case 0:
            return true;
        case 1:
            *endOfBitmap = true;
            return true;
        case 2:
            // Position deltas are not supported.
            fail(errorBadImageDepth);
            return false;
        default: {
            // Values from 3 up are a count of literal indexes. An odd count is followed by a
            // padding byte, which must be consumed or the next pair would be read one byte off.
            if (value > width - x) {
                fail(errorBadImageDepth);
                return false;
            }
            std::uint8_t pad;
            if (!streamReadExactly(stream, line + x, static_cast<std::size_t>(value)) ||
                ((value & 1) && !streamReadExactly(stream, &pad, 1)))
                return false;
            x += value;
            break;
        }
        }
    }
}

// The image and the buffer are handed out as soon as they exist, so that the caller can free them
// whichever step fails afterwards.
bool readBitmap(Stream* stream, Image** imageOut, std::uint8_t** rowBufferOut)
{
    BmpInfo info;
    if (!readHeaders(stream, &info) || !acceptable(info))
        return false;
    auto width = static_cast<std::int32_t>(info.width);
    auto rows = static_cast<std::int32_t>(info.height < 0 ? -info.height : info.height);
    bool topDown = info.height < 0;
    // 1-bit and 4-bit files both become 4-bit images; 15, 16, 24 and 32 bits become 32.
    std::int32_t depth = info.bits <= 4 ? 4 : info.bits == 8 ? 8 : 32;
    // File rows are padded to 4 bytes. At 24 bits and width 5 the pixels take 15 bytes and the row
    // 16.
    std::size_t fileRow = static_cast<std::size_t>(((std::int64_t{info.bits} * width + 7) / 8 + 3) & ~std::int64_t{3});
    const bool runLength = info.compression == compressionRle8 && info.bits == 8;

    // Refuse a size the file cannot back before allocating for it: plain rows
    // need their bytes, and run-length data at least an escape (2 bytes) a
    // line.
    const std::uint64_t headers = std::uint64_t{info.headerSize} + 14;
    const std::uint64_t pixelData = runLength ? std::uint64_t{2} * static_cast<std::uint64_t>(rows)
                                              : std::uint64_t{fileRow} * static_cast<std::uint64_t>(rows);
    // The gap between the headers and the pixel data, which includes any palette, is counted as
    // well. The comparison keeps the unsigned subtraction from wrapping when the offset is too
    // small; such a file is refused further down.
    if (!streamMayHold(stream, (info.dataOffset > headers ? info.dataOffset - headers : 0) + pixelData))
        return false;

    Image* image = imageCreate(width, rows, depth);
    if (!image)
        return false;
    *imageOut = image;
    if (!imageAllocatePixels(image))
        return false;

    // Bytes read so far: the 14-byte file header and the bitmap header, whose size includes its
    // own size field.
    std::uint64_t consumed = std::uint64_t{info.headerSize} + 14;
    if (info.bits <= 8) {
        std::uint32_t paletteBytes = readPalette(stream, info, image);
        if (paletteBytes == 0)
            return false;
        consumed += paletteBytes;
    }
    // The pixel data may not begin inside the headers or the palette, and the subtraction below
    // relies on that. A 40-byte header with 256 colours gives 14 + 40 + 1024 = 1078, so an offset
    // of 1078 skips nothing.
    if (info.dataOffset < consumed) {
        fail(errorBadImageDepth);
        return false;
    }
    if (!streamSkipBytes(stream, info.dataOffset - consumed))
        return false;

    // The width is rounded up to 8 pixels of whole bytes, which leaves room for the row padding:
    // width 5 at 24 bits gives 8 x 3 = 24 bytes for a 16-byte row.
    std::size_t bufferSize = (static_cast<std::size_t>(width + 7) & ~std::size_t{7}) *
                             static_cast<std::size_t>((info.bits + 7) / 8);
    auto* buffer = static_cast<std::uint8_t*>(engineAlloc(bufferSize, hintRowBuffer));
    if (!buffer) {
        fail(errorOutOfMemory);
        return false;
    }
    *rowBufferOut = buffer;

    if (runLength) {
        // Rows that the data never reaches stay index 0.
        std::memset(image->pixels, 0, static_cast<std::size_t>(image->stride) * static_cast<std::size_t>(rows));
        for (std::int32_t i = 0; i < rows; ++i) {
            // Cleared for each line, so pixels after an early end of line are index 0 and not left
            // over from the line before.
            std::memset(buffer, 0, bufferSize);
            bool endOfBitmap = false;
            if (!decodeRunLengthLine(stream, buffer, width, &endOfBitmap))
                return false;
            // Rows are normally stored bottom-up, so with 100 rows the first one read goes to row
            // 99. The line that met the end of the bitmap is still stored before the loop stops.
            if (!bmpConvertRow(image, topDown ? i : rows - 1 - i, buffer, info.bits, true))
                return false;
            if (endOfBitmap)
                break;
        }
        return true;
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        if (!streamReadExactly(stream, buffer, fileRow))
            return false;
        if (!bmpConvertRow(image, topDown ? i : rows - 1 - i, buffer, info.bits, false))
            return false;
    }
    return true;
}

}  // namespace

// The source must hold a whole row at bitsPerPixel for the image's width; only the pointers and
// the row number are checked. A pair of source depth and image depth with no branch below is
// refused and nothing is written.
bool bmpConvertRow(Image* image, std::int32_t row, const std::uint8_t* source, std::int32_t bitsPerPixel, bool)
{
    if (!image || !source || !image->pixels || row < 0 || row >= image->height) {
        fail(errorNullArgument);
        return false;
    }
    std::uint8_t* out = image->pixels + static_cast<std::ptrdiff_t>(row) * image->stride;
    std::int32_t width = image->width;
    std::int32_t depth = image->depth;
    bool indexed = depth == 4 || depth == 8;
    auto put = [out](std::int32_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        out[4 * x] = r;
        out[4 * x + 1] = g;
        out[4 * x + 2] = b;
        out[4 * x + 3] = 255;
    };
    // The leftmost pixel is in the highest bit: x = 10 reads byte 1, shifted right by 5. Likewise
    // an even x takes the upper half of its byte in nibble.
    auto bit = [source](std::int32_t x) { return static_cast<std::uint8_t>((source[x >> 3] >> (7 - (x & 7))) & 1); };
    auto nibble = [source](std::int32_t x) {
        return static_cast<std::uint8_t>((x & 1) ? source[x >> 1] & 0x0F : source[x >> 1] >> 4);
    };

    if (bitsPerPixel == 8 && depth == 8) {
        std::memcpy(out, source, static_cast<std::size_t>(width));
    } else if (bitsPerPixel == 1 && indexed) {
        // Indexed images take one byte a pixel, at depth 4 too, so the packed indexes are spread
        // out.
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = bit(x);
    } else if (bitsPerPixel == 4 && indexed) {
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = nibble(x);
    } else if ((bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8) && depth == 32 && image->palette) {
        // Serves callers that pass a 32-bit image with a palette; readBitmap gives files of these
        // depths an indexed image.
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t index = bitsPerPixel == 1 ? bit(x) : bitsPerPixel == 4 ? nibble(x) : source[x];
            std::memcpy(out + 4 * x, image->palette + 4 * index, 4);
        }
    } else if ((bitsPerPixel == 15 || bitsPerPixel == 16) && depth == 32) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Each channel is moved to the top of its byte and the low bits stay 0, so a full
            // 5-bit channel becomes 248 and a full 6-bit green 252. For the 16-bit value 0xF800
            // the result is red 248, green 0, blue 0.
            std::uint32_t v = u16(source + 2 * x);
            if (bitsPerPixel == 15)
                put(x, static_cast<std::uint8_t>((v >> 7) & 0xF8), static_cast<std::uint8_t>((v >> 2) & 0xF8),
                    static_cast<std::uint8_t>((v << 3) & 0xFF));
            else
                put(x, static_cast<std::uint8_t>((v >> 8) & 0xF8), static_cast<std::uint8_t>((v >> 3) & 0xFC),
                    static_cast<std::uint8_t>((v << 3) & 0xFF));
        }
    } else if (bitsPerPixel == 24 && depth == 32) {
        for (std::int32_t x = 0; x < width; ++x)
            put(x, source[3 * x + 2], source[3 * x + 1], source[3 * x]);
    } else if (bitsPerPixel == 32 && depth == 32) {
        // The fourth source byte is ignored; the pixel becomes opaque.
        for (std::int32_t x = 0; x < width; ++x)
            put(x, source[4 * x + 2], source[4 * x + 1], source[4 * x]);
    } else {
        fail(errorBadImageFormat);
        return false;
    }
    return true;
}

Image* imageReadBmp(const char* fileName)
{
    if (!fileName) {
        fail(errorNullArgument);
        return nullptr;
    }
    Stream* stream = streamOpen(streamTypeFileName, streamAccessRead, fileName);
    if (!stream)
        return nullptr;
    Image* image = nullptr;
    std::uint8_t* rowBuffer = nullptr;
    // The row buffer and the stream are released whatever the result. A partly filled image is
    // destroyed, so the caller gets either a complete image, which it then owns, or null.
    bool ok = readBitmap(stream, &image, &rowBuffer);
    engineFree(rowBuffer);
    streamClose(stream, nullptr);
    if (!ok && image) {
        imageDestroy(image);
        image = nullptr;
    }
    return image;
}
