// The driver's texture rasters on FakeDevice: format choice and its fallbacks,
// the size fitted to the device, device textures per raster type, palettes and
// their numbers, locks, automatic mip levels, the reset list, clears and
// copies of texture rasters, and a texture's sampler states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d8_texture_fixture.h"
#include "engine/d3d8/d3d8_renderstate.h"

namespace {

// Device configurations by what they lack.
struct Device {
    // Removed from the fake before the engine starts; restoreFormats puts a format back only if it
    // is one of the eight it lists, so a case that takes away another one must extend that list.
    std::vector<D3DFORMAT> missing;  // texture formats the device does not have
    DWORD textureCapsOff = 0;
    D3DFORMAT desktop = D3DFMT_X8R8G8B8;
};

// The table tests share one fake device across their cases, so each case shuts the engine down,
// undoes the last case's changes where they matter, and starts again on its own device.
class D3d8TextureRasters : public D3d8Textures {
protected:
    // The fake's texture formats and caps as they came.
    void restoreFormats()
    {
        // These four come back as render targets and the four below as plain textures. The
        // difference decides the camera texture cases: 4444 and 1555 exist there but cannot be
        // rendered into.
        for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5})
            fake.setFormat(D3DRTYPE_TEXTURE, f, D3DUSAGE_RENDERTARGET);
        for (D3DFORMAT f : {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_L8, D3DFMT_P8})
            fake.setFormat(D3DRTYPE_TEXTURE, f);
        // Of the capability bits only this one is restored. A case that switches off another
        // through textureCapsOff would leave it off for the cases after it.
        fake.caps().TextureCaps |= D3DPTEXTURECAPS_ALPHAPALETTE;
    }

    // Changes the device first and starts the engine last, so the engine never runs on a device
    // that alters under it. It only takes away: without restoreFormats before it, the losses of
    // successive cases add up.
    bool startWith(const Device& d)
    {
        for (D3DFORMAT f : d.missing)
            fake.removeFormat(D3DRTYPE_TEXTURE, f);
        fake.caps().TextureCaps &= ~d.textureCapsOff;
        return startOn(d.desktop);
    }
};

// Asks for the choice alone, without creating a raster, so that the result depends on just the
// type, the flags and the device.
TEST_F(D3d8TextureRasters, FormatChoiceFallsBackToWhatTheDeviceHas)
{
    struct Case {
        const char* name;
        Device device;
        std::uint32_t type;
        std::uint32_t flags;
        std::uint32_t expected;
    };
    const Device full;
    const Device no8888{{D3DFMT_A8R8G8B8}};
    // With both gone, 1555 is the one alpha format left for the 8888 and 4444 requests to fall
    // back to.
    const Device noAlpha{{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}};
    const Device no888{{D3DFMT_X8R8G8B8}};
    const Device noP8{{D3DFMT_P8}};
    const Device noAlphaPalettes{{}, D3DPTEXTURECAPS_ALPHAPALETTE};
    // The row names give the codes: 0x100 is 1555, 0x200 565, 0x300 4444, 0x400 LUM8, 0x500 8888,
    // 0x600 888, 0x2000 PAL8 and 0x4000 PAL4. Without alpha palettes, 0x2500 loses its palette bit
    // and becomes 0x500, as the alpha was asked for; 0x2000 names no format, so it keeps the
    // palette and becomes 0x2600. Flags outside the format normally survive, as 0x1300 to 0x1500
    // shows, but 0x9A00 ends as a bare 0x600.
    const Case cases[] = {
        {"8888 kept", full, 4, 0x500, 0x500},
        {"8888 to 4444", no8888, 4, 0x500, 0x300},
        {"8888 to 1555", noAlpha, 4, 0x500, 0x100},
        {"4444 to 1555", noAlpha, 0, 0x300, 0x100},
        {"888 to 565", no888, 4, 0x600, 0x200},
        {"LUM8 to 888", {{D3DFMT_L8}}, 4, 0x400, 0x600},
        {"LUM8 to 565", {{D3DFMT_L8, D3DFMT_X8R8G8B8}}, 4, 0x400, 0x200},
        {"mip bits kept", no888, 4, 0x600 | 0x9000, 0x200 | 0x9000},
        {"no format: 8888", full, 4, 0, 0x500},
        {"no format: 4444", no8888, 4, 0, 0x300},
        {"PAL8 888 kept", full, 4, 0x2600, 0x2600},
        {"PAL4 becomes PAL8", full, 4, 0x4600, 0x2600},
        {"PAL8 without P8 dropped, 888 kept", noP8, 4, 0x2600, 0x600},
        {"PAL8 without P8 dropped, 888 to 565", {{D3DFMT_P8, D3DFMT_X8R8G8B8}}, 4, 0x2600, 0x200},
        {"PAL8 8888 without alpha palettes", noAlphaPalettes, 4, 0x2500, 0x500},
        {"PAL8 no format, alpha palettes", full, 4, 0x2000, 0x2500},
        {"PAL8 no format, no alpha palettes", noAlphaPalettes, 4, 0x2000, 0x2600},
        {"PAL8 no format without P8", noP8, 4, 0x2000, 0x500},
        {"camera texture: 888", full, 5, 0, 0x600},
        {"camera texture: 565 becomes 888", full, 5, 0x200, 0x600},
        {"camera texture: 4444 becomes 8888", full, 5, 0x1300, 0x1500},
        {"camera texture: 555 becomes exactly 888", full, 5, 0x9A00, 0x600},
        // 4444 and 1555 are no render targets here: on to 565.
        {"camera texture, 16-bit depth: 8888 to 4444 and on", {{}, 0, D3DFMT_R5G6B5}, 5, 0x500, 0x200},
        {"camera texture, 16-bit depth: 888 to 565", {{}, 0, D3DFMT_R5G6B5}, 5, 0x600, 0x200},
        {"camera texture, 16-bit depth: none to 565", {{}, 0, D3DFMT_R5G6B5}, 5, 0, 0x200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the fake is changed, since the engine of the previous case is still
        // running on it. It also runs on the first pass, when this test has started nothing yet.
        testEngineShutdown();
        restoreFormats();
        ASSERT_TRUE(startWith(c.device));
        EXPECT_EQ(d3d8RasterFormatChoose(c.type, c.flags), c.expected);
        // Falling back is a normal result and must leave no error record.
        EXPECT_TRUE(takeError() == noError);
    }
}

TEST_F(D3d8TextureRasters, FormatChoiceRefusesWhatNoTypeCanHold)
{
    ASSERT_TRUE(startOn());
    // For a type the choice does not handle, the flags come back unchanged, so the error record is
    // the only sign of the refusal.
    EXPECT_EQ(d3d8RasterFormatChoose(reRASTERTYPEZBUFFER, 0x500), 0x500u);
    EXPECT_TRUE(takeError() == (driverError(d3d8ErrorUnsupported)));
    EXPECT_EQ(d3d8RasterFormatChoose(3, 0x200), 0x200u);
    EXPECT_TRUE(takeError() == (driverError(d3d8ErrorUnsupported)));
    // A camera raster follows the display: startOn was called with its default desktop, X8R8G8B8,
    // and that is the format expected here.
    EXPECT_EQ(d3d8RasterFormatChoose(reRASTERTYPECAMERA, 0), d3d8FormatRasterCode(D3DFMT_X8R8G8B8));
}

// Checks that the choice made at creation is carried through to the raster record, its depth and
// the call that reaches the device.
TEST_F(D3d8TextureRasters, CreatedTexturesTakeTheFallbackFormats)
{
    struct Case {
        const char* name;
        Device device;
        std::uint32_t flags;
        std::uint32_t format;  // the raster's format code
        std::int32_t depth;
        D3DFORMAT d3dFormat;
    };
    // A request without a format follows the display depth: 8888 on the 32-bit desktop, but 4444
    // on the 565 one although the device has 8888.
    const Case cases[] = {
        {"wide display: 8888", {}, 0, 0x500, 32, D3DFMT_A8R8G8B8},
        {"16-bit display: 4444", {{}, 0, D3DFMT_R5G6B5}, 0, 0x300, 16, D3DFMT_A4R4G4B4},
        {"no 8888: 4444", {{D3DFMT_A8R8G8B8}}, 0, 0x300, 16, D3DFMT_A4R4G4B4},
        {"no 8888 or 4444: 1555", {{D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}}, 0, 0x100, 16, D3DFMT_A1R5G5B5},
        {"565 as asked", {}, 0x200, 0x200, 16, D3DFMT_R5G6B5},
        {"LUM8 as asked", {}, 0x400, 0x400, 8, D3DFMT_L8},
        {"PAL8, alpha palettes", {}, 0x2000, 0x2500, 8, D3DFMT_P8},
        {"PAL8 888", {}, 0x2600, 0x2600, 8, D3DFMT_P8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testEngineShutdown();
        restoreFormats();
        ASSERT_TRUE(startWith(c.device));
        // Taken after the start, so that the comparison below sees only the calls made for this
        // raster.
        std::size_t from = fake.log().size();
        Raster* raster = rasterCreate(8, 4, 0, reRASTERTYPETEXTURE | c.flags);
        ASSERT_NE(raster, nullptr);
        // The raster keeps its format code without the low eight bits: 0x2500 is stored as 0x25
        // and shifted back here for the comparison.
        EXPECT_EQ(static_cast<std::uint32_t>(raster->format) << 8, c.format);
        EXPECT_EQ(raster->depth, c.depth);
        // Comparing the whole list also proves that there was exactly one attempt: the missing
        // formats are ruled out beforehand, not found by letting the device refuse them.
        EXPECT_EQ(fake.log().texts({"CreateTexture"}, from),
                  (std::vector<std::string>{fakeCall("CreateTexture", 8, 4, 1, 0, c.d3dFormat, D3DPOOL_MANAGED)}));
        EXPECT_EQ(d3d8RasterD3dFormat(raster), c.d3dFormat);
        rasterDestroy(raster);
    }
}

// Each size is checked twice, once from the fitting function alone and once on a created raster,
// so that the two cannot drift apart.
TEST_F(D3d8TextureRasters, SizesAreFittedToTheDevice)
{
    struct Case {
        const char* name;
        DWORD capsOn;
        UINT maxSize;
        std::uint32_t flags;
        std::int32_t width, height;
        std::int32_t fittedWidth, fittedHeight;
    };
    constexpr DWORD pow2 = D3DPTEXTURECAPS_POW2;
    // The conditional bit counts only together with the power-of-two bit: it allows other sizes
    // under restrictions, one of them being a single mip level.
    constexpr DWORD conditional = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    constexpr std::uint32_t mip = reRASTERTYPETEXTURE | reRASTERFORMATMIPMAP;
    // Sides are rounded down, never up: 300 x 200 becomes 256 x 128, and a square-only device then
    // takes the smaller side, 128 x 128. The maximum is applied before the rounding: 1024 is cut
    // to 200 and then to 128. Each side is limited by itself, so 1024 x 64 becomes 256 x 64 and
    // loses its proportions.
    const Case cases[] = {
        {"any size", 0, 2048, mip, 300, 200, 300, 200},
        {"powers of two", pow2, 2048, mip, 300, 200, 256, 128},
        {"powers of two, square only", pow2 | D3DPTEXTURECAPS_SQUAREONLY, 2048, mip, 300, 200, 128, 128},
        {"square only", D3DPTEXTURECAPS_SQUAREONLY, 2048, reRASTERTYPETEXTURE, 300, 200, 200, 200},
        {"conditional, one level", conditional, 2048, reRASTERTYPETEXTURE, 300, 200, 300, 200},
        {"conditional, mip levels", conditional, 2048, mip, 300, 200, 256, 128},
        {"device maximum", 0, 256, reRASTERTYPETEXTURE, 1024, 64, 256, 64},
        {"maximum, then powers of two", pow2, 200, mip, 1024, 1024, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testEngineShutdown();
        // All the bits a case may set are cleared first, since those of the previous case are
        // still in the caps.
        fake.caps().TextureCaps &= ~(pow2 | conditional | D3DPTEXTURECAPS_SQUAREONLY);
        fake.caps().TextureCaps |= c.capsOn;
        fake.caps().MaxTextureWidth = fake.caps().MaxTextureHeight = c.maxSize;
        ASSERT_TRUE(startOn());
        // The function writes the fitted size over its arguments, so it is given copies and the
        // case stays intact for rasterCreate.
        std::int32_t w = c.width, h = c.height;
        d3d8TextureSizeClamp(&w, &h, c.flags | reRASTERFORMAT565);
        EXPECT_EQ(w, c.fittedWidth);
        EXPECT_EQ(h, c.fittedHeight);
        Raster* raster = rasterCreate(c.width, c.height, 0, c.flags | reRASTERFORMAT565);
        ASSERT_NE(raster, nullptr) << joinLines(fake.refusals());
        EXPECT_EQ(raster->width, c.fittedWidth);
        EXPECT_EQ(raster->height, c.fittedHeight);
        rasterDestroy(raster);
    }
}

TEST_F(D3d8TextureRasters, CreationFailuresSayWhy)
{
    ASSERT_TRUE(startOn());
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::uint32_t flags;
        ErrorRecord error;
    };
    // The record expected when the failure is reported under the driver's own module with code 2,
    // unlike the codes that go through driverError.
    const ErrorRecord message{d3d8DriverModuleId, 2};
    // Two unknown formats fail differently: 0xB00 leaves the unsupported error, while 0x800
    // returns null with no record at all. Callers therefore have to test the pointer and not the
    // error.
    const Case cases[] = {
        {"palettised 565", 4, 4, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT565, message},
        {"palettised camera texture", 4, 4, reRASTERTYPECAMERATEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT888,
         message},
        {"PAL4", 4, 4, reRASTERTYPETEXTURE | reRASTERFORMATPAL4 | reRASTERFORMAT888,
         driverError(d3d8ErrorUnsupported)},
        {"format 0x800", 4, 4, reRASTERTYPETEXTURE | 0x800, noError},
        {"format 0xB00", 4, 4, reRASTERTYPETEXTURE | 0xB00, driverError(d3d8ErrorUnsupported)},
        {"type 3", 4, 4, 3, driverError(d3d8ErrorUnsupported)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted per case: a refused creation must release whatever it had already made on the
        // device.
        std::size_t live = fake.liveObjects();
        EXPECT_EQ(rasterCreate(c.width, c.height, 0, c.flags), nullptr);
        EXPECT_TRUE(takeError() == c.error) << describe(takeError());
        EXPECT_EQ(fake.liveObjects(), static_cast<int>(live));
    }

    // A 0 x 0 texture is a record without a device texture.
    std::size_t from = fake.log().size();
    Raster* empty = rasterCreate(0, 0, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    ASSERT_NE(empty, nullptr);
    // The flag stands alone, and the depth below is still that of 565, so the format is settled
    // even though nothing is allocated.
    EXPECT_EQ(empty->flags, reRASTERDONTALLOCATE);
    EXPECT_EQ(empty->depth, 16);
    EXPECT_EQ(fake.log().count("CreateTexture", from), 0u);
    EXPECT_EQ(rasterLockPixels(empty, 0, rasterLockRead), nullptr);
    rasterDestroy(empty);

    // The device refusing the texture.
    fake.failNext("CreateTexture", D3DERR_INVALIDCALL);
    EXPECT_EQ(rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565), nullptr);
    EXPECT_TRUE(takeError() == message);
}

// Follows palette numbers through creation, release, a failed creation and a device reset. The
// steps build on each other: b keeps number 1 throughout, which is what later checks rely on.
TEST_F(D3d8TextureRasters, PaletteNumbersAreReusedAndPalettesReachTheDevice)
{
    ASSERT_TRUE(startOn());
    auto pal8 = [] { return rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMATPAL8 | reRASTERFORMAT888); };
    auto number = [](Raster* r) { return d3d8RasterExt(r)->palette->number; };
    Raster* a = pal8();
    Raster* b = pal8();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(number(a), 0u);
    EXPECT_EQ(number(b), 1u);
    EXPECT_EQ(d3d8RasterExt(a)->hasAlpha, 0);

    // Written palettes are sent under their number.
    std::uint8_t* palette = rasterLockPalette(b, rasterLockWrite);
    ASSERT_NE(palette, nullptr);
    // Both bits are set while the write lock is held, and both are clear again after the unlock.
    EXPECT_EQ(b->privateFlags & 0x18, 0x18);
    EXPECT_EQ(rasterLockPalette(b, rasterLockRead), nullptr) << "already locked";
    EXPECT_TRUE(takeError() == (driverError(d3d8ErrorLocked)));
    palette[0] = 10;
    // Entries are four bytes each, red first, so this is the blue byte of the last entry, at
    // offset 1022. With the first byte written above, it shows that the whole palette is sent.
    palette[4 * 255 + 2] = 20;
    std::size_t from = fake.log().size();
    rasterUnlockPalette(b);
    EXPECT_EQ(b->palette, nullptr);
    EXPECT_EQ(b->privateFlags & 0x18, 0);
    // The unlock does the sending, in one call, and under number 1 because b was created second.
    ASSERT_EQ(fake.log().count("SetPaletteEntries", from), 1u);
    ASSERT_NE(fake.palette(1), nullptr);
    EXPECT_EQ(fake.palette(1)[0].peRed, 10);
    EXPECT_EQ(fake.palette(1)[255].peBlue, 20);

    // A read lock sends nothing.
    from = fake.log().size();
    ASSERT_NE(rasterLockPalette(b, rasterLockRead), nullptr);
    rasterUnlockPalette(b);
    EXPECT_EQ(fake.log().count("SetPaletteEntries", from), 0u);

    // Binding selects the palette.
    d3d8StageRasterSet(b, 0);
    EXPECT_EQ(fake.currentPalette(), 1u);
    d3d8StageRasterSet(nullptr, 0);

    // A released number is the next one handed out, also after a failure.
    rasterDestroy(a);
    fake.failNext("CreateTexture", D3DERR_INVALIDCALL);
    // Number 0 is free after a is destroyed. If the failed creation kept it, c below would get 2,
    // as b still holds 1.
    EXPECT_EQ(pal8(), nullptr);
    takeError();
    Raster* c = pal8();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(number(c), 0u);

    // Palettes go to the device again after a reset.
    from = fake.log().size();
    ASSERT_TRUE(d3d8DeviceReset());
    // One call each for b and c. The entries written into b must still be there, so the driver
    // needs its own copy to send.
    EXPECT_EQ(fake.log().count("SetPaletteEntries", from), 2u);
    EXPECT_EQ(fake.palette(1)[0].peRed, 10);

    // Rasters without palettes have none to lock.
    Raster* plain = rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    EXPECT_EQ(rasterLockPalette(plain, rasterLockRead), nullptr);
    Raster* depth = rasterCreate(16, 16, 0, reRASTERTYPEZBUFFER);
    EXPECT_EQ(rasterLockPalette(depth, rasterLockRead), nullptr);
    EXPECT_TRUE(takeError() == (driverError(d3d8ErrorLocked)));
    for (Raster* r : {b, c, plain, depth})
        rasterDestroy(r);
}

TEST_F(D3d8TextureRasters, LocksReportTheLevelAndRefuseASecondLock)
{
    ASSERT_TRUE(startOn());
    // The longer side sets the number of levels: 256 halves down to 1 in eight steps, which makes
    // nine levels.
    Raster* raster = rasterCreate(256, 64, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565 | reRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(rasterGetNumLevels(raster), 9);
    std::uint8_t* pixels = rasterLockPixels(raster, 2, rasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    // While a lock is held the raster describes the locked level: 256 x 64 at level 2 is 64 x 16,
    // and 64 texels of two bytes give a stride of 128. The unlock brings back the full size and
    // sets the stride to 0, so these fields must be read before it.
    EXPECT_EQ(raster->width, 64);
    EXPECT_EQ(raster->height, 16);
    EXPECT_EQ(raster->stride, 128);
    EXPECT_EQ(rasterLockPixels(raster, 0, rasterLockRead), nullptr);
    EXPECT_TRUE(takeError() == (driverError(d3d8ErrorLocked)));
    EXPECT_EQ(raster->pixels, pixels) << "the first lock stays";
    rasterUnlockPixels(raster);
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->height, 64);
    EXPECT_EQ(raster->stride, 0);

    // At the last level the height would have reached 0 by halving (64 >> 8); each side stops at
    // 1.
    ASSERT_NE(rasterLockPixels(raster, 8, rasterLockRead), nullptr);
    EXPECT_EQ(raster->width, 1);
    EXPECT_EQ(raster->height, 1);
    rasterUnlockPixels(raster);
    EXPECT_EQ(rasterLockPixels(raster, 9, rasterLockRead), nullptr) << "no such level";

    // Called through the device function table, to reach the driver's own check for a raster that
    // is not locked.
    EXPECT_FALSE(renderEngine->standardFunctions[rasterStdUnlock](nullptr, raster, 0));
    EXPECT_TRUE(takeError() == (driverError(d3d8ErrorNotLocked)));

    // Destroyed while locked: the lock goes with it.
    ASSERT_NE(rasterLockPixels(raster, 0, rasterLockWrite), nullptr);
    rasterDestroy(raster);
}

TEST_F(D3d8TextureRasters, WritingLevelZeroBuildsTheAutomaticLevels)
{
    ASSERT_TRUE(startOn());
    Raster* raster = rasterCreate(
        4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT8888 | reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(rasterGetNumLevels(raster), 3);
    // The two colours alternate along each row of four, so every row is the same and red averages
    // (200 + 0) / 2 = 100, while the other channels stay equal.
    Image* image = image32(4, 4, {{200, 100, 40, 255}, {0, 100, 40, 255}});
    ASSERT_NE(rasterSetImage(raster, image), nullptr);
    imageDestroy(image);
    // Building the lower levels must leave none of them locked: the field is back at 255 once the
    // image is set.
    EXPECT_EQ(d3d8RasterExt(raster)->lockedLevel, 255u);
    EXPECT_EQ(rasterTexel(raster, 0, 1, 0), (Texel{0, 100, 40, 255}));
    EXPECT_EQ(rasterTexel(raster, 2, 0, 0), (Texel{100, 100, 40, 255}));

    // Without the automatic bit the lower levels stay as they were.
    Raster* plain = rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT8888 | reRASTERFORMATMIPMAP);
    image = image32(4, 4, {{200, 100, 40, 255}});
    ASSERT_NE(rasterSetImage(plain, image), nullptr);
    imageDestroy(image);
    // The image went into level 0 only; level 2 still holds the zeros the fake's texture began
    // with.
    EXPECT_EQ(rasterTexel(plain, 2, 0, 0), (Texel{0, 0, 0, 0}));
    rasterDestroy(plain);
    rasterDestroy(raster);
}

// Direct3D 8 refuses a reset while textures in the default pool exist, so the driver has to
// release these before it and create them anew afterwards. The raster stays valid, but its texture
// pointer changes.
TEST_F(D3d8TextureRasters, CameraTexturesAreRebuiltAroundAReset)
{
    ASSERT_TRUE(startOn());
    std::size_t from = fake.log().size();
    Raster* target = rasterCreate(64, 64, 0, reRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(fake.log().texts({"CreateTexture"}, from),
              (std::vector<std::string>{
                  fakeCall("CreateTexture", 64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT)}));
    // Copied before the reset, because the texture it names is released there.
    std::string before = fakeName(d3d8RasterExt(target)->texture);
    ASSERT_TRUE(d3d8DeviceReset()) << joinLines(fake.refusals());
    ASSERT_NE(d3d8RasterExt(target)->texture, nullptr);
    EXPECT_NE(fakeName(d3d8RasterExt(target)->texture), before);
    rasterDestroy(target);

    // Out of video memory twice.
    fake.outOfVideoMemory(2);
    EXPECT_EQ(rasterCreate(64, 64, 0, reRASTERTYPECAMERATEXTURE), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{d3d8DriverModuleId, 2}));
    // The first failure makes the driver empty the resource manager and try once more; the second
    // ends the attempt, so there is one discard and not two.
    EXPECT_EQ(fake.log().count("ResourceManagerDiscardBytes"), 1u);

    // A texture the device will not render into is made in the display format.
    fake.failNext("CreateTexture", D3DERR_INVALIDCALL);
    from = fake.log().size();
    Raster* fallback = rasterCreate(32, 32, 0, reRASTERTYPECAMERATEXTURE | reRASTERFORMAT565);
    ASSERT_NE(fallback, nullptr);
    // The last call is the one that succeeded: no render target usage, still the default pool. The
    // request for 565 is given up, and format and depth follow the display.
    EXPECT_EQ(fake.log().texts({"CreateTexture"}, from).back(),
              fakeCall("CreateTexture", 32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT));
    EXPECT_EQ(static_cast<std::uint32_t>(fallback->format) << 8, reRASTERFORMAT888);
    EXPECT_EQ(fallback->depth, 32);
    rasterDestroy(fallback);
}

TEST_F(D3d8TextureRasters, ClearsAndCopiesOfTextureContexts)
{
    ASSERT_TRUE(startOn());
    Raster* target = rasterCreate(8, 8, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    Raster* source = rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    Raster* other = rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    ASSERT_TRUE(target && source && other);
    ASSERT_TRUE(rasterPushContext(source));
    // The clear has no raster argument: it fills the raster on top of the context stack. The value
    // is written as a raw 565 word, not converted from a colour.
    ASSERT_TRUE(renderEngine->standardFunctions[rasterStdClear](nullptr, nullptr, 0x1234));
    rasterPopContext();

    ASSERT_TRUE(rasterPushContext(target));
    // The fields are x, y, width and height, so the area covers columns 2 to 4 and rows 3 to 4.
    // The checks take its first and last texel, then one just past it on each side.
    RasterRect area{2, 3, 3, 2};
    ASSERT_TRUE(renderEngine->standardFunctions[rasterStdClearRect](nullptr, &area, 0xF800));
    EXPECT_EQ(pixelWord(target, 0, 2, 3), 0xF800u);
    EXPECT_EQ(pixelWord(target, 0, 4, 4), 0xF800u);
    EXPECT_EQ(pixelWord(target, 0, 5, 4), 0u);
    EXPECT_EQ(pixelWord(target, 0, 2, 5), 0u);

    // The 4 x 4 source lands on columns and rows 4 to 7, overwriting the corner of the cleared
    // area at (4, 4) and leaving (3, 3) as it was.
    ASSERT_NE(rasterDrawAt(source, 4, 4), nullptr);
    EXPECT_EQ(pixelWord(target, 0, 4, 4), 0x1234u);
    EXPECT_EQ(pixelWord(target, 0, 7, 7), 0x1234u);
    EXPECT_EQ(pixelWord(target, 0, 3, 3), 0xF800u);
    takeError();
    std::size_t from = fake.log().size();
    RasterPosition at{0, 0};
    // The driver has to refuse 8888 into 565 by itself, before it calls the device: CopyRects does
    // not convert formats.
    EXPECT_FALSE(renderEngine->standardFunctions[rasterStdRender](other, &at, 0)) << "formats differ";
    EXPECT_TRUE(takeError() == (ErrorRecord{d3d8DriverModuleId, 2}));
    EXPECT_EQ(fake.log().count("CopyRects", from), 0u);
    rasterPopContext();
    for (Raster* r : {target, source, other})
        rasterDestroy(r);
}

TEST_F(D3d8TextureRasters, ATexturesFilterAndAddressingReachTheSampler)
{
    ASSERT_TRUE(startOn());
    Raster* raster = rasterCreate(4, 4, 0, reRASTERTYPETEXTURE | reRASTERFORMAT565);
    Texture* texture = textureCreate(raster);
    ASSERT_NE(texture, nullptr);
    struct Case {
        std::uint32_t filterAddressing;
        DWORD minFilter, mipFilter, addressU, addressV;
    };
    // The low byte is the filter, the next four bits the U addressing and the four above those V.
    // In 0x3202, filter 2 is linear without mip levels, U is 2 for mirror and V is 3 for clamp.
    const Case cases[] = {
        {0x3202, D3DTEXF_LINEAR, D3DTEXF_NONE, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP},
        {0x1106, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {0x4301, D3DTEXF_POINT, D3DTEXF_NONE, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterAddressing);
        texture->filterAddressing = c.filterAddressing;
        ASSERT_TRUE(d3d8StageTextureSet(texture, 1));
        // State changes are held back until the flush, so the fake is read only after it.
        d3d8RenderStateFlush();
        EXPECT_EQ(fake.texture(1), d3d8RasterExt(raster)->texture);
        EXPECT_EQ(fake.textureStageState(1, D3DTSS_MINFILTER), c.minFilter);
        EXPECT_EQ(fake.textureStageState(1, D3DTSS_MIPFILTER), c.mipFilter);
        EXPECT_EQ(fake.textureStageState(1, D3DTSS_ADDRESSU), c.addressU);
        EXPECT_EQ(fake.textureStageState(1, D3DTSS_ADDRESSV), c.addressV);
    }
    ASSERT_TRUE(d3d8SetTexture(nullptr, 1));
    d3d8RenderStateFlush();
    EXPECT_EQ(fake.texture(1), nullptr);
    // The raster is 565, which has no alpha bits.
    EXPECT_TRUE(d3d8TextureHasAlpha(texture) == false);
    textureRelease(texture);
}

}  // namespace
