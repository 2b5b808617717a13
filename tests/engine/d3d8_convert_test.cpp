// Pixel conversion on FakeDevice: packing and unpacking of the seven formats,
// images into and out of rasters (levels, palettes, luminance, resampling),
// the format an image calls for, and conversions that cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetwriter/native_texture.h"
#include "d3d8_texture_fixture.h"

namespace {

using D3d8Convert = D3d8Textures;

// Each case is checked in both directions: the colour must pack to the given word, and that word
// must unpack to the colour the format can still hold. In 565, for instance, 255 becomes 31 and
// 128 becomes 32, giving 0xF800 + 0x0400 = 0xFC00, and 31 comes back as 31 * 8 = 248.
TEST(PixelPacking, SevenFormatsPackAndUnpack)
{
    struct Case {
        const char* name;
        std::uint32_t format;
        Texel colour;
        std::uint32_t pixel;
        Texel unpacked;  // low bits zero, never replicated
    };
    // Formats without alpha unpack as opaque, whatever alpha went in. 1555 keeps the top bit of
    // alpha, so 127 turns clear. LUM8 scales the grey by alpha before storing it: 100 * 51 / 255 =
    // 20.
    const Case cases[] = {
        {"8888", reRASTERFORMAT8888, {255, 128, 0, 255}, 0xFFFF8000u, {255, 128, 0, 255}},
        {"8888 alpha", reRASTERFORMAT8888, {0x11, 0x22, 0x33, 0x80}, 0x80112233u, {0x11, 0x22, 0x33, 0x80}},
        {"default packs as 8888", 0, {1, 2, 3, 4}, 0x04010203u, {1, 2, 3, 4}},
        {"888", reRASTERFORMAT888, {255, 128, 0, 7}, 0xFFFF8000u, {255, 128, 0, 255}},
        {"565", reRASTERFORMAT565, {255, 128, 0, 255}, 0xFC00u, {248, 128, 0, 255}},
        {"565 white", reRASTERFORMAT565, {255, 255, 255, 255}, 0xFFFFu, {248, 252, 248, 255}},
        {"1555", reRASTERFORMAT1555, {255, 128, 0, 255}, 0xFE00u, {248, 128, 0, 255}},
        {"1555 clear", reRASTERFORMAT1555, {8, 8, 8, 127}, 0x0421u, {8, 8, 8, 0}},
        {"555", reRASTERFORMAT555, {255, 128, 0, 255}, 0x7E00u, {248, 128, 0, 255}},
        {"4444", reRASTERFORMAT4444, {255, 128, 0, 255}, 0xFF80u, {240, 128, 0, 255}},
        {"4444 half alpha", reRASTERFORMAT4444, {0x10, 0x20, 0x30, 0x70}, 0x7123u, {0x10, 0x20, 0x30, 0x70}},
        {"LUM8", reRASTERFORMATLUM8, {255, 128, 0, 255}, 152u, {152, 152, 152, 255}},
        {"LUM8 scaled by alpha", reRASTERFORMATLUM8, {100, 100, 100, 51}, 20u, {20, 20, 20, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t pixel = 0;
        ASSERT_TRUE(pixelFromColour(&pixel, c.colour.data(), c.format));
        EXPECT_EQ(pixel, c.pixel);
        Texel back{};
        ASSERT_TRUE(colourFromPixel(back.data(), c.pixel, c.format));
        EXPECT_EQ(back, c.unpacked);
        // The packer looked up for a format must agree with pixelFromColour. Format 0 is left out,
        // as the default is tested through pixelFromColour alone.
        if (c.format) {
            ColourPacker pack = colourPackerFor(c.format);
            ASSERT_NE(pack, nullptr);
            EXPECT_EQ(pack(c.colour.data()), c.pixel);
        }
    }
    Texel colour{};
    // The single alpha bit widens to 255, not to 128, so an opaque texel stays opaque.
    ASSERT_TRUE(colourFromPixel(colour.data(), 0x8000, reRASTERFORMAT1555));
    EXPECT_EQ(colour, (Texel{0, 0, 0, 255}));
    // Full alpha in 4444 also comes back as 255, although a full colour channel comes back as 240.
    ASSERT_TRUE(colourFromPixel(colour.data(), 0xF000, reRASTERFORMAT4444));
    EXPECT_EQ(colour[3], 255);
    // With a palette flag the lowest byte is red, the reverse of plain 8888, where the same word
    // gives red 0x11 and blue 0x33.
    ASSERT_TRUE(colourFromPixel(colour.data(), 0x80112233u, reRASTERFORMATPAL8 | reRASTERFORMAT8888));
    EXPECT_EQ(colour, (Texel{0x33, 0x22, 0x11, 0x80})) << "the word as the colour's bytes";
    // A format without a packer yields null, so callers have to check before calling through the
    // result.
    EXPECT_EQ(colourPackerFor(reRASTERFORMAT16), nullptr);
}

// Textures written offline must hold the same bytes the driver would produce at run time, so the
// driver's own packing serves as the expected value here.
TEST(PixelPacking, TheAssetWriterPacksAsTheDriver)
{
    const std::vector<assetwriter::Rgba> colours = {{255, 128, 0, 255}, {1, 2, 3, 4}, {200, 100, 50, 129}};
    for (std::uint32_t format : {reRASTERFORMAT8888, reRASTERFORMAT888, reRASTERFORMAT565, reRASTERFORMAT1555,
                                 reRASTERFORMAT555, reRASTERFORMAT4444, reRASTERFORMATLUM8}) {
        SCOPED_TRACE(format);
        std::vector<std::uint8_t> expected;
        // The four-byte test relies on the 8888 and 888 constants enclosing none of the two-byte
        // formats in this list.
        std::uint32_t bytes = format == reRASTERFORMATLUM8 ? 1 : format >= reRASTERFORMAT8888 &&
                                                                         format <= reRASTERFORMAT888 ? 4 : 2;
        for (const assetwriter::Rgba& c : colours) {
            std::uint32_t pixel = 0;
            ASSERT_TRUE(pixelFromColour(&pixel, c.data(), format));
            // Pixels are stored low byte first, so 0xFC00 in a 565 texture is written as 0x00,
            // 0xFC.
            for (std::uint32_t i = 0; i < bytes; ++i)
                expected.push_back(static_cast<std::uint8_t>(pixel >> (8 * i)));
        }
        EXPECT_EQ(assetwriter::packPixels(format, colours), expected);
    }
}

// The same conversions, reached through the engine's function table, which is why the engine is
// started first. Formats the driver cannot convert must return false and record an error.
TEST_F(D3d8Convert, PackingThroughTheStandardFunctions)
{
    ASSERT_TRUE(startOn());
    Texel colour{255, 128, 0, 255};
    std::uint32_t pixel = 0;
    ASSERT_TRUE(renderEngine->standardFunctions[rasterStdPixelFromColour](&pixel, colour.data(), reRASTERFORMAT565));
    EXPECT_EQ(pixel, 0xFC00u);
    Texel back{};
    // The table entry takes the pixel by address, while colourFromPixel takes the word itself.
    ASSERT_TRUE(renderEngine->standardFunctions[rasterStdColourFromPixel](back.data(), &pixel, reRASTERFORMAT565));
    EXPECT_EQ(back, (Texel{248, 128, 0, 255}));
    EXPECT_FALSE(renderEngine->standardFunctions[rasterStdPixelFromColour](&pixel, colour.data(), 0x800));
    EXPECT_TRUE(takeError() == driverError(d3d8ErrorUnsupported));
    EXPECT_FALSE(renderEngine->standardFunctions[rasterStdColourFromPixel](back.data(), &pixel, 0x900));
    EXPECT_TRUE(takeError() == driverError(d3d8ErrorUnsupported));
}

// Writes eight colours into one mip level, reads them back and compares both the stored words and
// the resulting image. The expected values go through the packing functions, so a lossy format is
// held to its own rounding and not to the original colour.
TEST_F(D3d8Convert, ImagesRoundTripThroughEveryFormat)
{
    ASSERT_TRUE(startOn());
    const std::vector<Texel> colours = {
        {255, 128, 0, 255}, {10, 200, 30, 0}, {255, 255, 255, 255}, {64, 32, 16, 128},
        {0, 0, 0, 255},     {1, 2, 3, 4},     {200, 100, 50, 240},  {128, 128, 128, 16},
    };
    // Level 1 of a 8 x 4 raster is 4 x 2: the conversions use the locked level.
    for (std::uint32_t format : {reRASTERFORMAT8888, reRASTERFORMAT888, reRASTERFORMAT565, reRASTERFORMAT1555,
                                 reRASTERFORMAT555, reRASTERFORMAT4444, reRASTERFORMATLUM8}) {
        SCOPED_TRACE(format);
        Raster* raster = rasterCreate(8, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMATMIPMAP | format);
        ASSERT_NE(raster, nullptr);
        Image* in = image32(4, 2, colours);
        ASSERT_NE(rasterLockPixels(raster, 1, rasterLockWrite), nullptr);
        ASSERT_NE(rasterSetImage(raster, in), nullptr);
        rasterUnlockPixels(raster);
        // Had the image gone to the top level instead of the locked one, a packed colour would
        // show up here.
        EXPECT_EQ(pixelWord(raster, 0, 0, 0), 0u) << "level 0 untouched";

        // The image starts out filled with 9s, so a texel the conversion skipped would not match.
        Image* out = image32(4, 2, {{9, 9, 9, 9}});
        ASSERT_NE(rasterLockPixels(raster, 1, rasterLockRead), nullptr);
        ASSERT_NE(imageGetFromRaster(out, raster), nullptr);
        rasterUnlockPixels(raster);
        for (int i = 0; i < 8; ++i) {
            std::uint32_t packed;
            Texel expected;
            // Level 1 is four texels wide, so colour i sits at column i % 4, row i / 4; i = 6 is
            // at (2, 1).
            pixelFromColour(&packed, colours[static_cast<std::size_t>(i)].data(), format);
            colourFromPixel(expected.data(), packed, format);
            EXPECT_EQ(imageTexel(out, i % 4, i / 4), expected) << i;
            EXPECT_EQ(pixelWord(raster, 1, i % 4, i / 4), packed) << i;
        }
        imageDestroy(in);
        imageDestroy(out);
        rasterDestroy(raster);
    }
}

// The choice depends on three things: whether the image is opaque, has alpha of just 0 and 255, or
// has values between; how deep the display is; and which texture formats the device offers. A
// single in-between alpha makes the whole image translucent. When the better formats are absent, a
// translucent image falls back to 1555 and so keeps one bit of alpha instead of none.
TEST_F(D3d8Convert, TheFormatFollowsTheImagesAlpha)
{
    struct Case {
        const char* name;
        D3DFORMAT desktop;
        std::vector<D3DFORMAT> missing;
        std::vector<Texel> pixels;
        std::uint32_t expected;
    };
    const Texel opaque{10, 20, 30, 255};
    const Texel clear{10, 20, 30, 0};
    const Texel half{10, 20, 30, 128};
    const Case cases[] = {
        {"opaque, wide display", D3DFMT_X8R8G8B8, {}, {opaque}, reRASTERFORMAT888},
        {"opaque, wide display without 888", D3DFMT_X8R8G8B8, {D3DFMT_X8R8G8B8}, {opaque}, reRASTERFORMAT565},
        {"opaque, 16-bit display", D3DFMT_R5G6B5, {}, {opaque}, reRASTERFORMAT565},
        {"cut-out, 16-bit display", D3DFMT_R5G6B5, {}, {opaque, clear}, reRASTERFORMAT1555},
        {"cut-out, wide display", D3DFMT_X8R8G8B8, {}, {opaque, clear}, reRASTERFORMAT8888},
        {"cut-out, wide display without 8888", D3DFMT_X8R8G8B8, {D3DFMT_A8R8G8B8}, {opaque, clear},
         reRASTERFORMAT1555},
        {"translucent, wide display", D3DFMT_X8R8G8B8, {}, {opaque, half}, reRASTERFORMAT8888},
        {"translucent, 16-bit display", D3DFMT_R5G6B5, {}, {half, clear}, reRASTERFORMAT4444},
        {"translucent without 8888 or 4444", D3DFMT_X8R8G8B8, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, {half},
         reRASTERFORMAT1555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new start with its own desktop and formats. The formats that earlier
        // cases removed are put back first; otherwise the cases would depend on their order.
        testEngineShutdown();
        for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
            fake.setFormat(D3DRTYPE_TEXTURE, f, D3DUSAGE_RENDERTARGET);
        fake.setFormat(D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4);
        // Removed before the start, so that the engine never sees these formats as available.
        for (D3DFORMAT f : c.missing)
            fake.removeFormat(D3DRTYPE_TEXTURE, f);
        ASSERT_TRUE(startOn(c.desktop));
        Image* image = image32(4, 4, c.pixels);
        EXPECT_EQ(d3d8ImageChooseRasterFormat(image), c.expected);
        imageDestroy(image);
    }
}

// Only palette entries that some pixel refers to count towards alpha. Entry 2 is transparent, so
// an image using 0 and 1 still gets an opaque palette, while one that uses 2 needs 8888.
TEST_F(D3d8Convert, PalettisedImagesChoosePaletteFormatsByWhatTheyUse)
{
    ASSERT_TRUE(startOn());
    const std::vector<Texel> palette = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 0}};
    struct Case {
        const char* name;
        std::int32_t depth;
        std::vector<std::uint8_t> indices;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"8-bit, transparent entry unused", 8, {0, 1}, reRASTERFORMATPAL8 | reRASTERFORMAT888},
        {"8-bit, transparent entry used", 8, {0, 2}, reRASTERFORMATPAL8 | reRASTERFORMAT8888},
        {"4-bit, transparent entry unused", 4, {1, 0}, reRASTERFORMATPAL4 | reRASTERFORMAT888},
        {"4-bit, transparent entry used", 4, {2}, reRASTERFORMATPAL4 | reRASTERFORMAT8888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = image8(4, 4, palette, c.indices);
        image->depth = c.depth;  // indices below 16 serve both depths
        EXPECT_EQ(d3d8ImageChooseRasterFormat(image), c.expected);
        // Set back so that the image is destroyed with the depth it was created with.
        image->depth = 8;
        imageDestroy(image);
    }
    // All 256 entries opaque.
    std::vector<Texel> opaque(256, Texel{1, 2, 3, 255});
    // A full palette checks the scan at its upper limit, with no unset entries behind the colours.
    Image* image = image8(2, 2, opaque, {7});
    EXPECT_EQ(d3d8ImageChooseRasterFormat(image), reRASTERFORMATPAL8 | reRASTERFORMAT888);
    imageDestroy(image);
}

// The images and rasters are reused from step to step, so the order matters: indexed and opaque
// are sources throughout, while wide and narrow are overwritten by each read.
TEST_F(D3d8Convert, PalettesAndLuminance)
{
    ASSERT_TRUE(startOn());
    const std::vector<Texel> palette = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};

    // An 8-bit image into a palettised raster: its indices and its palette.
    Raster* pal8 = rasterCreate(4, 2, 0, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT888);
    ASSERT_NE(pal8, nullptr);
    Image* indexed = image8(4, 2, palette, {0, 1, 2, 1});
    ASSERT_NE(rasterSetImage(pal8, indexed), nullptr);
    EXPECT_EQ(pixelWord(pal8, 0, 2, 0), 2u);
    // Device palettes are addressed by number, and the raster's extension holds the number its
    // colours were sent under.
    ASSERT_NE(fake.palette(d3d8RasterExt(pal8)->palette->number), nullptr);
    EXPECT_EQ(fake.palette(d3d8RasterExt(pal8)->palette->number)[1].peGreen, 255);
    // Out again, as 32 bits and as 8 bits.
    Image* wide = image32(4, 2, {{0, 0, 0, 0}});
    ASSERT_NE(imageGetFromRaster(wide, pal8), nullptr);
    // The index list repeats over the image, so (3, 1), the eighth pixel, has index 1 and comes
    // out green.
    EXPECT_EQ(imageTexel(wide, 3, 1), (Texel{0, 255, 0, 255}));
    Image* narrow = image8(4, 2, {}, {0});
    ASSERT_NE(imageGetFromRaster(narrow, pal8), nullptr);
    EXPECT_EQ(narrow->pixels[2], 2);
    // A palette entry takes four bytes, so this is the blue byte of entry 2. The image began with
    // no colours, so they came from the raster.
    EXPECT_EQ(narrow->palette[4 * 2 + 2], 255);

    // A 32-bit image into it is quantised; opaque colours make it 888.
    Raster* alphaPal = rasterCreate(4, 2, 0, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT8888);
    ASSERT_NE(alphaPal, nullptr);
    EXPECT_EQ(d3d8RasterExt(alphaPal)->hasAlpha, 1);
    Image* opaque = image32(4, 2, {{255, 0, 0, 255}, {0, 0, 255, 255}});
    ASSERT_NE(rasterSetImage(alphaPal, opaque), nullptr);
    // Raster formats are kept shifted down by 8 bits, hence the shift before comparing. Storing an
    // opaque image changes the format of an existing raster, so code must not rely on the one it
    // was created with.
    EXPECT_EQ(static_cast<std::uint32_t>(alphaPal->format) << 8, reRASTERFORMATPAL8 | reRASTERFORMAT888);
    EXPECT_EQ(d3d8RasterExt(alphaPal)->hasAlpha, 0);
    ASSERT_NE(imageGetFromRaster(wide, alphaPal), nullptr);
    EXPECT_EQ(imageTexel(wide, 0, 0), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(imageTexel(wide, 1, 0), (Texel{0, 0, 255, 255}));

    // Luminance from 32-bit and from palettised images.
    Raster* lum = rasterCreate(4, 2, 0, reRASTERTYPETEXTURE | reRASTERFORMATLUM8);
    ASSERT_NE(lum, nullptr);
    ASSERT_NE(rasterSetImage(lum, opaque), nullptr);
    // Pure red gives a luminance of 76 and pure green, below, gives 150; the palettised image is
    // converted through its palette colours, not its indices.
    EXPECT_EQ(pixelWord(lum, 0, 0, 0), 76u);
    ASSERT_NE(rasterSetImage(lum, indexed), nullptr);
    EXPECT_EQ(pixelWord(lum, 0, 1, 0), 150u);
    ASSERT_NE(imageGetFromRaster(narrow, lum), nullptr);
    // The luminance values become the indices, and entry n of the palette is the grey n, so no
    // precision is lost.
    EXPECT_EQ(narrow->palette[4 * 9], 9) << "a grey ramp";

    // A 16-bit raster from an 8-bit image maps its palette.
    Raster* r565 = rasterCreate(4, 2, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    ASSERT_NE(rasterSetImage(r565, indexed), nullptr);
    // Index 2 is blue, which fills the low five bits of a 565 word.
    EXPECT_EQ(pixelWord(r565, 0, 2, 0), 0x001Fu);
    for (Image* i : {indexed, wide, narrow, opaque})
        imageDestroy(i);
    for (Raster* r : {pal8, alphaPal, lum, r565})
        rasterDestroy(r);
}

// A single colour comes through unchanged whatever filter is used, so the check needs no knowledge
// of the resampling. The last texel shows that the result reaches the far corner.
TEST_F(D3d8Convert, ImagesOfAnotherSizeAreResampled)
{
    ASSERT_TRUE(startOn());
    Raster* raster = rasterCreate(256, 256, 0, reRASTERTYPETEXTURE | reRASTERFORMAT888);
    ASSERT_NE(raster, nullptr);
    Image* image = image32(300, 300, {{40, 80, 120, 255}});
    ASSERT_NE(rasterSetImage(raster, image), nullptr);
    EXPECT_EQ(rasterTexel(raster, 0, 255, 255), (Texel{40, 80, 120, 255}));
    imageDestroy(image);
    rasterDestroy(raster);
}

// Every refusal must return null, record its error, and leave the raster unlocked with its
// contents as they were. The raster is filled with blue first, so that 0x001F at the end shows
// that nothing was written.
TEST_F(D3d8Convert, ConversionsThatCannotBeMadeFail)
{
    ASSERT_TRUE(startOn());
    Raster* r565 = rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    ASSERT_NE(r565, nullptr);
    // Known contents, to see that a failure leaves them.
    Image* blue = image32(4, 4, {{0, 0, 255, 255}});
    ASSERT_NE(rasterSetImage(r565, blue), nullptr);
    Image* eight = image8(4, 4, {{1, 1, 1, 255}}, {0});
    Image* four = imageCreate(4, 4, 4);
    ASSERT_TRUE(four && imageAllocatePixels(four));
    Image* small = image32(2, 2, {{0, 0, 0, 0}});

    struct Case {
        const char* name;
        Image* image;
        ErrorRecord error;
    };
    // An 8-bit image can be read from a palettised or LUM8 raster, but not from a 16-bit one.
    // Reading also demands equal sizes, whereas storing an image resamples it.
    const Case cases[] = {
        {"16-bit raster into an 8-bit image", eight, {d3d8DriverModuleId, 2}},
        {"raster into a 4-bit image", four, {d3d8DriverModuleId, 2}},
        {"raster into an image of another size", small, {0, errorSizeMismatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageGetFromRaster(c.image, r565), nullptr);
        EXPECT_TRUE(takeError() == c.error) << describe(takeError());
        EXPECT_EQ(r565->pixels, nullptr) << "unlocked again";
    }

    // A raster locked for reading cannot take an image.
    ASSERT_NE(rasterLockPixels(r565, 0, rasterLockRead), nullptr);
    // The size difference is not the reason for this failure, since storing would resample; the
    // error names the lock. The small image is all zero, so a write would have cleared the blue.
    EXPECT_EQ(rasterSetImage(r565, small), nullptr);
    EXPECT_TRUE(takeError() == driverError(d3d8ErrorLocked));
    rasterUnlockPixels(r565);
    EXPECT_EQ(pixelWord(r565, 0, 0, 0), 0x001Fu);

    // Nothing converts to or from compressed rasters.
    Raster* dxt = rasterCreate(4, 4, 0, reRASTERDONTALLOCATE | reRASTERTYPETEXTURE | reRASTERFORMAT565);
    // No storage is allocated. Overwriting the device format is enough for both directions to turn
    // the raster down.
    ASSERT_NE(dxt, nullptr);
    d3d8RasterExt(dxt)->d3dFormat = D3DFMT_DXT1;
    EXPECT_EQ(rasterSetImage(dxt, blue), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{d3d8DriverModuleId, 2}));
    EXPECT_EQ(imageGetFromRaster(blue, dxt), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{d3d8DriverModuleId, 2}));
    rasterDestroy(dxt);

    for (Image* i : {blue, eight, four, small})
        imageDestroy(i);
    rasterDestroy(r565);
}

// Starts from a 300 x 200 translucent image on a device limited to power-of-two textures. The
// capability is set before the start so that the engine runs with it from the beginning.
TEST_F(D3d8Convert, FindingTheFormatForAnImage)
{
    fake.caps().TextureCaps |= D3DPTEXTURECAPS_POW2;
    ASSERT_TRUE(startOn());
    Image* image = image32(300, 200, {{1, 2, 3, 128}});
    std::int32_t width, height, depth;
    std::uint32_t format;
    struct Case {
        std::uint32_t flags;
        std::int32_t width, height, depth;
        std::uint32_t format;
    };
    // Texture sizes are rounded down, not to the nearest power: 200 becomes 128 although 256 is
    // closer. The mipmap flags survive for a texture and are dropped for a normal raster. A camera
    // raster keeps the image's size and has no alpha, even though the image is translucent.
    const Case cases[] = {
        {reRASTERTYPETEXTURE | reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP, 256, 128, 32,
         reRASTERTYPETEXTURE | reRASTERFORMAT8888 | reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP},
        {reRASTERTYPENORMAL | reRASTERFORMATMIPMAP, 256, 128, 32, reRASTERFORMAT8888},
        {reRASTERTYPECAMERA, 300, 200, 32, reRASTERTYPECAMERA | reRASTERFORMAT888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_NE(imageFindRasterFormat(image, c.flags, &width, &height, &depth, &format), nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(format, c.format);
    }
    // A raster type that cannot be made from an image is refused with an error instead of falling
    // back to another type.
    EXPECT_EQ(imageFindRasterFormat(image, 3, &width, &height, &depth, &format), nullptr);
    EXPECT_TRUE(takeError() == driverError(d3d8ErrorUnsupported));
    imageDestroy(image);
}

}  // namespace
