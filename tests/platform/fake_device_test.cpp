/*
 * Checks a fake Direct3D 8 implementation by calling it through the ordinary interfaces and then
 * asking the fake what it stored, refused or recorded. The fixture installs the fake, creates the
 * top-level interface from it and, after the test body, releases the device and that interface and
 * expects no object to be left. A test therefore has to give back each reference it takes, which
 * the small holder template does at the end of a scope. Tests start the device themselves, so that
 * they can change the fake or the presentation parameters first. Many of them walk a table of
 * cases, each giving an input and the exact result code expected.
 */
#include "platform/d3d8/fake_device.h"
#include "platform/d3d8/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

// Holds one reference and releases it at the end of the scope.
template <typename T>
struct Held {
    // Public, so that a reference obtained outside out() can be put in directly, as SetUp does
    // with the result of Direct3DCreate8. The holder takes that reference over and adds none of
    // its own.
    T* p = nullptr;
    Held() = default;
    // A copy would hold the same pointer without a reference of its own, and the one reference
    // would be released twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    // Clears the pointer after the release, so a second call does nothing. TearDown relies on this
    // when a test has already reset the device itself.
    void reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    // Gives a creation or getter call the place to store its result. The old reference is dropped
    // first, so one holder can serve several calls in a row without leaking, but the old object is
    // let go even if the new call then fails.
    T** out()
    {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    // Lets a holder be passed where the API wants a plain interface pointer. No reference is
    // added, so the pointer is only borrowed for as long as the holder keeps it.
    operator T*() const { return p; }
};

// Made-up handle values: no window is created, and the numbers only have to differ from each
// other. SetUp gives a client size to the first one alone.
const HWND mainWindow = reinterpret_cast<HWND>(std::uintptr_t{0x1000});
const HWND otherWindow = reinterpret_cast<HWND>(std::uintptr_t{0x2000});

// Gives each test a fresh fake and the top-level interface, but no device. A test calls
// startDevice, or createDevice with its own parameters, once it has configured what it needs.
class FakeDeviceTest : public ::testing::Test {
protected:
    // The fake must be installed before Direct3DCreate8 is called, because that call is meant to
    // return the fake's interface. The ASSERT stops a test from running on a null one.
    void SetUp() override
    {
        fake.install();
        // The windowed parameters leave the back buffer size at zero, which means the client area
        // of the window. Tests that index back buffer pixels by hand count on this width of 320.
        fake.setClientSize(mainWindow, 320, 240);
        d3d.p = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d.p, nullptr);
    }

    // Runs after the test body, when the holders local to the test have already released their
    // objects. What is still alive after the device and the interface go is a reference somebody
    // kept, and the message prints the names of those objects.
    void TearDown() override
    {
        device.reset();
        d3d.reset();
        EXPECT_EQ(fake.liveObjects(), 0) << ::testing::PrintToString(fake.liveNames());
    }

    // Parameters that are accepted with the default capabilities, so a test can spoil one field
    // and know the cause of a refusal. Width, height and presentation interval stay zero, and a
    // windowed device needs the interval to be zero.
    static D3DPRESENT_PARAMETERS windowed()
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = mainWindow;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        return pp;
    }

    // The parameters come by value because CreateDevice takes a pointer to a struct it may write
    // to, and the caller's copy should stay as it was. A device already in the holder is released
    // before the new one is made.
    HRESULT createDevice(D3DPRESENT_PARAMETERS pp, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING)
    {
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, mainWindow, flags, &pp, device.out());
    }

    // Returns void because the ASSERT macros leave the function with a plain return.
    void startDevice() { ASSERT_EQ(createDevice(windowed()), D3D_OK); }

    // Declared before the two holders, and members are destroyed in reverse order, so the fake
    // outlives any reference they still hold.
    FakeDevice fake;
    Held<IDirect3D8> d3d;
    Held<IDirect3DDevice8> device;
};

// ---- layouts ---------------------------------------------------------------------

TEST_F(FakeDeviceTest, LockedLevelsHaveATightPitchPerFormat)
{
    startDevice();
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        RECT rect;
        // Bytes from one row to the next. For the compressed formats a row is a row of 4 x 4
        // blocks, not of pixels.
        INT pitch;
        std::size_t offset;  // of the rectangle's first byte
        UINT size;           // of the whole level
    };
    // For 5 x 3 A8R8G8B8 the pitch is 5 * 4 = 20, the rectangle at (1, 1) starts at 1 * 20 + 1 * 4
    // = 24 and the level takes 3 * 20 = 60 bytes. The odd widths show that rows are not padded:
    // five R5G6B5 pixels take 10 bytes, not 12. For 10 x 6 DXT1 the pitch is 3 * 8 = 24, and (4,
    // 4) is one block down and one across, 24 + 8 = 32.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3, {1, 1, 3, 2}, 20, 24, 60},
        {D3DFMT_X8R8G8B8, 5, 3, {4, 2, 5, 3}, 20, 56, 60},
        {D3DFMT_R5G6B5, 5, 3, {1, 1, 3, 2}, 10, 12, 30},
        {D3DFMT_A1R5G5B5, 7, 2, {6, 1, 7, 2}, 14, 26, 28},
        {D3DFMT_A4R4G4B4, 3, 3, {0, 2, 1, 3}, 6, 12, 18},
        {D3DFMT_L8, 5, 3, {2, 1, 4, 3}, 5, 7, 15},
        {D3DFMT_P8, 6, 2, {5, 1, 6, 2}, 6, 11, 12},
        {D3DFMT_DXT1, 10, 6, {4, 4, 10, 6}, 24, 32, 48},  // 3 x 2 blocks of 8 bytes; edge blocks are partial
        {D3DFMT_DXT3, 8, 8, {4, 0, 8, 4}, 32, 16, 64},
        {D3DFMT_DXT5, 8, 8, {0, 4, 4, 8}, 32, 32, 64},
        {D3DFMT_DXT5, 2, 2, {0, 0, 2, 2}, 16, 0, 16},  // smaller than one block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << std::hex << c.format);
        Held<IDirect3DTexture8> texture;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, texture.out()), D3D_OK);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Size, c.size);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

        Held<IDirect3DSurface8> level;
        ASSERT_EQ(texture->GetSurfaceLevel(0, level.out()), D3D_OK);
        D3DLOCKED_RECT whole{};
        ASSERT_EQ(level->LockRect(&whole, nullptr, 0), D3D_OK);
        // Kept beyond the unlock and compared with the pointer from the next lock, so the test
        // needs the fake to hand out the same memory for both locks.
        auto* base = static_cast<std::uint8_t*>(whole.pBits);
        EXPECT_EQ(whole.Pitch, c.pitch);
        ASSERT_EQ(level->UnlockRect(), D3D_OK);

        D3DLOCKED_RECT part{};
        ASSERT_EQ(level->LockRect(&part, &c.rect, D3DLOCK_NOSYSLOCK), D3D_OK);
        EXPECT_EQ(part.Pitch, c.pitch);
        EXPECT_EQ(static_cast<std::uint8_t*>(part.pBits) - base, static_cast<std::ptrdiff_t>(c.offset));
        *static_cast<std::uint8_t*>(part.pBits) = 0xAB;
        ASSERT_EQ(level->UnlockRect(), D3D_OK);
        // Looks at the level's storage without a lock. The byte written through the locked pointer
        // has to turn up at the same offset, which ties the pointer arithmetic to the real
        // contents.
        std::span<std::uint8_t> bytes = fake.bytes(level);
        // An ASSERT, because the next line indexes the span and must not run on one that is too
        // short.
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes[c.offset], 0xAB);
    }
    EXPECT_TRUE(fake.violations().empty());
}

TEST_F(FakeDeviceTest, MipChainsAndCubeFacesHaveTheirOwnLevels)
{
    startDevice();
    Held<IDirect3DTexture8> texture;
    // Zero levels asks for the full chain. Each side is halved but never goes below 1: 8 x 4, 4 x
    // 2, 2 x 1, 1 x 1, which makes four.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out()), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    const UINT sizes[] = {8 * 4 * 4, 4 * 2 * 4, 2 * 1 * 4, 1 * 1 * 4};
    for (UINT level = 0; level < 4; ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        EXPECT_EQ(desc.Size, sizes[level]) << level;
    }
    D3DSURFACE_DESC desc{};
    // Valid levels are 0 to 3, so the count itself is the first index to be refused.
    EXPECT_EQ(texture->GetLevelDesc(4, &desc), D3DERR_INVALIDCALL);

    Held<IDirect3DCubeTexture8> cube;
    // The edge is 4 with two levels, so level 1 is 2 x 2. That is smaller than a block but still
    // takes up a whole one.
    ASSERT_EQ(device->CreateCubeTexture(4, 2, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, cube.out()), D3D_OK);
    Held<IDirect3DSurface8> plusX, minusZ, minusZSmall;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, plusX.out()), D3D_OK);
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, minusZ.out()), D3D_OK);
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 1, minusZSmall.out()), D3D_OK);
    EXPECT_NE(plusX.p, minusZ.p);
    ASSERT_EQ(minusZSmall->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Size, 8u);  // one DXT1 block
    // A write to one face must not show in another. The zero expected from the untouched face also
    // means that new levels start out cleared.
    fake.bytes(minusZ)[0] = 7;
    EXPECT_EQ(fake.bytes(plusX)[0], 0);
}

TEST_F(FakeDeviceTest, PalettizedTexturesKeepIndicesAndThePaletteApart)
{
    startDevice();
    Held<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, texture.out()), D3D_OK);
    Held<IDirect3DSurface8> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, level.out()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
    // Writes 16 bytes in one run over all four rows, which is right only because a 4 pixel wide P8
    // level has a pitch of exactly 4.
    std::iota(static_cast<std::uint8_t*>(locked.pBits), static_cast<std::uint8_t*>(locked.pBits) + 16, std::uint8_t{0});
    ASSERT_EQ(level->UnlockRect(), D3D_OK);
    EXPECT_EQ(fake.bytes(level)[15], 15);

    PALETTEENTRY entries[256];
    // Red is i, green is 255 - i, and the flags byte, which carries the alpha, is 0x80 for odd
    // entries and 0xFF for even ones. Entry 1 thus has green 254 and flags 0x80, the values
    // checked below.
    for (int i = 0; i < 256; ++i)
        entries[i] = {BYTE(i), BYTE(255 - i), 0, BYTE(i & 1 ? 0x80 : 0xFF)};
    EXPECT_EQ(device->SetCurrentTexturePalette(3), D3DERR_INVALIDCALL);  // never set
    ASSERT_EQ(device->SetPaletteEntries(3, entries), D3D_OK);
    ASSERT_EQ(device->SetCurrentTexturePalette(3), D3D_OK);
    ASSERT_NE(fake.palette(3), nullptr);
    EXPECT_EQ(fake.palette(3)[1].peGreen, 254);
    EXPECT_EQ(fake.palette(3)[1].peFlags, 0x80);
    EXPECT_EQ(fake.currentPalette(), 3u);

    // Without alpha palettes every entry must be opaque.
    fake.caps().TextureCaps &= ~D3DPTEXTURECAPS_ALPHAPALETTE;
    // The same entries were accepted for palette 3. With the capability bit cleared, the 0x80 in
    // the odd ones is enough to refuse the whole palette. The change reaches a device that already
    // exists, so the fake looks at its caps on each such call.
    EXPECT_EQ(device->SetPaletteEntries(4, entries), D3DERR_INVALIDCALL);
    for (PALETTEENTRY& e : entries)
        e.peFlags = 0xFF;
    EXPECT_EQ(device->SetPaletteEntries(4, entries), D3D_OK);
}

TEST_F(FakeDeviceTest, LocksFollowTheLockabilityRules)
{
    startDevice();
    // Four textures that differ in usage, pool or format, so that the table below can tell apart
    // the reasons for which a lock is refused.
    Held<IDirect3DTexture8> target, plain, dynamic, managed;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, plain.out()), D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, dynamic.out()),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, managed.out()), D3D_OK);
    Held<IDirect3DSurface8> targetLevel, plainLevel, dynamicLevel, dxtLevel, back, depth;
    ASSERT_EQ(target->GetSurfaceLevel(0, targetLevel.out()), D3D_OK);
    ASSERT_EQ(plain->GetSurfaceLevel(0, plainLevel.out()), D3D_OK);
    ASSERT_EQ(dynamic->GetSurfaceLevel(0, dynamicLevel.out()), D3D_OK);
    ASSERT_EQ(managed->GetSurfaceLevel(0, dxtLevel.out()), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.out()), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(depth.out()), D3D_OK);

    struct Case {
        const char* what;
        // Borrowed from the holders above, which outlive the table.
        IDirect3DSurface8* surface;
        const RECT* rect;
        HRESULT expected;
    };
    // The first rectangle runs from x = 2 to 6, neither a multiple of 4. The second ends at 17 on
    // a surface 16 wide. The third has equal left and right sides and so no area.
    const RECT offBlock{2, 0, 6, 4};
    const RECT outside{0, 0, 17, 4};
    const RECT empty{4, 4, 4, 8};
    // The rectangle cases use surfaces that can be locked: the dynamic level, whose whole-surface
    // lock succeeds in the third row, and a managed level for the block grid. The rectangle is
    // then the only possible reason for the refusal.
    const Case cases[] = {
        {"render-target level", targetLevel, nullptr, D3DERR_INVALIDCALL},
        {"default-pool level", plainLevel, nullptr, D3DERR_INVALIDCALL},
        {"dynamic default-pool level", dynamicLevel, nullptr, D3D_OK},
        {"back buffer without the lockable flag", back, nullptr, D3DERR_INVALIDCALL},
        {"depth-stencil surface", depth, nullptr, D3DERR_INVALIDCALL},
        {"compressed rectangle off the block grid", dxtLevel, &offBlock, D3DERR_INVALIDCALL},
        {"rectangle beyond the surface", dynamicLevel, &outside, D3DERR_INVALIDCALL},
        {"empty rectangle", dynamicLevel, &empty, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        D3DLOCKED_RECT locked{};
        HRESULT hr = c.surface->LockRect(&locked, c.rect, 0);
        EXPECT_EQ(hr, c.expected) << c.what;
        // A lock left open would make the later rows on the same surface fail because of it and
        // not because of their rectangle.
        if (SUCCEEDED(hr))
            c.surface->UnlockRect();
    }

    D3DLOCKED_RECT first{}, second{};
    ASSERT_EQ(dynamicLevel->LockRect(&first, nullptr, D3DLOCK_READONLY), D3D_OK);
    // A surface takes one lock at a time. The refused attempt leaves the first lock in force, so
    // its pointer is still good for the write below.
    EXPECT_EQ(dynamicLevel->LockRect(&second, nullptr, 0), D3DERR_INVALIDCALL);
    static_cast<std::uint8_t*>(first.pBits)[3] = 1;  // a write under a read lock
    ASSERT_EQ(dynamicLevel->UnlockRect(), D3D_OK);
    // The one successful lock has been given back, so there is nothing left to unlock.
    EXPECT_EQ(dynamicLevel->UnlockRect(), D3DERR_INVALIDCALL);
    // The list must hold this entry and nothing else. The refused locks above and the surplus
    // unlock return an error but are not noted as violations.
    EXPECT_EQ(fake.violations(), std::vector<std::string>{fakeName(dynamicLevel) + ": written under a read-only lock"});
}

// ---- copies and clears -------------------------------------------------------------

TEST_F(FakeDeviceTest, CopyRectsMovesRectanglesBetweenSurfacesOfOneFormat)
{
    startDevice();
    Held<IDirect3DSurface8> image, other, wrongFormat;
    ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, image.out()), D3D_OK);
    ASSERT_EQ(device->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, other.out()), D3D_OK);
    ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_R5G6B5, wrongFormat.out()), D3D_OK);
    // Works for formats of 4 bytes per pixel with a tight pitch. The width has to be passed
    // because the surfaces compared here are 4 and 8 pixels wide, and memcpy avoids reading a
    // 32-bit value through a byte pointer.
    auto pixel = [&](IDirect3DSurface8* s, UINT width, UINT x, UINT y) {
        std::uint32_t v = 0;
        std::memcpy(&v, &fake.bytes(s)[(y * width + x) * 4], 4);
        return v;
    };
    std::span<std::uint8_t> src = fake.bytes(image);
    // Each pixel holds its own index under an opaque alpha, so a value found in the destination
    // tells where it came from: pixel (1, 1) of the 4-wide image is 1 * 4 + 1 = 5.
    for (std::size_t i = 0; i < src.size() / 4; ++i) {
        std::uint32_t v = 0xFF000000u | std::uint32_t(i);
        std::memcpy(&src[i * 4], &v, 4);
    }

    // The first rectangle is 2 x 1 and lands on (5, 6) and (6, 6) with the values 5 and 6. The
    // second is the single pixel (0, 3), index 3 * 4 = 12 or 0x0C, and lands on (7, 0). A point
    // gives only the top left corner, and the size comes from the rectangle.
    const RECT rects[] = {{1, 1, 3, 2}, {0, 3, 1, 4}};
    const POINT points[] = {{5, 6}, {7, 0}};
    ASSERT_EQ(device->CopyRects(image, rects, 2, other, points), D3D_OK);
    EXPECT_EQ(pixel(other, 8, 5, 6), 0xFF000005u);  // source (1, 1)
    EXPECT_EQ(pixel(other, 8, 6, 6), 0xFF000006u);
    EXPECT_EQ(pixel(other, 8, 7, 0), 0xFF00000Cu);  // source (0, 3)
    // The neighbour just left of the copied pair must stay untouched.
    EXPECT_EQ(pixel(other, 8, 4, 6), 0u);

    // NULL rectangles: the whole source, to the same place.
    ASSERT_EQ(device->CopyRects(image, nullptr, 0, other, nullptr), D3D_OK);
    EXPECT_EQ(pixel(other, 8, 3, 3), 0xFF00000Fu);

    // Nothing is copied when any rectangle is bad.
    const RECT goodThenBad[] = {{0, 0, 1, 1}, {3, 3, 5, 4}};
    // The first rectangle is good and would put 0xFF000000 at (5, 6), which now holds 0xFF000005.
    // If the fake copied before checking the second, whose right side of 5 exceeds the image width
    // of 4, the comparison with this snapshot would fail.
    std::vector<std::uint8_t> before(fake.bytes(other).begin(), fake.bytes(other).end());
    EXPECT_EQ(device->CopyRects(image, goodThenBad, 2, other, points), D3DERR_INVALIDCALL);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), fake.bytes(other).begin()));
    // The first rectangle is 2 wide, so from x = 7 it would end at 9 on a surface 8 wide. The
    // source is fine, and only the destination is at fault.
    const POINT tooFar[] = {{7, 7}};
    EXPECT_EQ(device->CopyRects(image, rects, 1, other, tooFar), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CopyRects(image, nullptr, 0, wrongFormat, nullptr), D3DERR_INVALIDCALL);

    // Compressed surfaces copy whole blocks.
    Held<IDirect3DTexture8> dxtA, dxtB;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, dxtA.out()), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, dxtB.out()), D3D_OK);
    Held<IDirect3DSurface8> a, b;
    ASSERT_EQ(dxtA->GetSurfaceLevel(0, a.out()), D3D_OK);
    ASSERT_EQ(dxtB->GetSurfaceLevel(0, b.out()), D3D_OK);
    // Fills the level with 1 to 64, so that its four blocks all differ.
    std::iota(fake.bytes(a).begin(), fake.bytes(a).end(), std::uint8_t{1});
    // An 8 x 8 DXT5 level has two blocks of 16 bytes per row, a pitch of 32. The block at (4, 4)
    // starts at 32 + 16 = 48 and is the last 16 bytes of the source, and it has to arrive as the
    // first 16 of the destination.
    const RECT block{4, 4, 8, 8};
    const POINT origin{0, 0};
    ASSERT_EQ(device->CopyRects(a, &block, 1, b, &origin), D3D_OK);
    EXPECT_TRUE(std::equal(fake.bytes(a).begin() + 48, fake.bytes(a).end(), fake.bytes(b).begin()));
    // As wide as one block, yet refused, because its edges at 2 and 6 cut through two of them.
    const RECT halfBlock{2, 0, 6, 4};
    EXPECT_EQ(device->CopyRects(a, &halfBlock, 1, b, &origin), D3DERR_INVALIDCALL);
}

TEST_F(FakeDeviceTest, ClearWritesTheViewportOrTheRectanglesWithinIt)
{
    D3DPRESENT_PARAMETERS pp = windowed();
    pp.AutoDepthStencilFormat = D3DFMT_D24X8;  // no stencil
    ASSERT_EQ(createDevice(pp), D3D_OK);
    // Borrowed from the fake without a reference, so it is not released here, unlike a surface
    // from GetBackBuffer.
    IDirect3DSurface8* back = fake.backBuffer();
    // Covers the pixels 10 to 29 in both directions, since the right and bottom edges at 30 are
    // exclusive.
    const D3DVIEWPORT8 view{10, 10, 20, 20, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&view), D3D_OK);
    const D3DRECT rects[] = {{0, 0, 15, 15}};
    // Clears only the overlap of viewport and rectangle. From 10 to 29 and 0 to 14 that leaves 10
    // to 14, hence the probes at 10 and 14 inside, 9 and 15 outside.
    ASSERT_EQ(device->Clear(1, rects, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    auto pixel = [&](UINT x, UINT y) {
        std::uint32_t v = 0;
        std::memcpy(&v, &fake.bytes(back)[(y * 320 + x) * 4], 4);
        return v;
    };
    EXPECT_EQ(pixel(10, 10), 0xFF336699u);
    EXPECT_EQ(pixel(14, 14), 0xFF336699u);
    EXPECT_EQ(pixel(9, 9), 0u);    // outside the viewport
    EXPECT_EQ(pixel(15, 15), 0u);  // outside the rectangle
    // With no rectangles the whole viewport is cleared, up to pixel 29 but not 30.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x11223344u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pixel(29, 29), 0x11223344u);
    EXPECT_EQ(pixel(30, 30), 0u);
    // The depth format chosen for this device has no stencil bits to clear.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // A count of 1 without an array contradicts itself and is refused.
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // A null target keeps the current one, while a null depth surface removes the depth buffer.
    // The depth clear that follows then has nothing to write to.
    ASSERT_EQ(device->SetRenderTarget(nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

// ---- the reset rule and lost devices -----------------------------------------------

TEST_F(FakeDeviceTest, ResetFailsWhileADefaultPoolResourceOrSwapChainIsAlive)
{
    startDevice();
    D3DPRESENT_PARAMETERS pp = windowed();
    // Selects the creation call in the switch below, because each kind needs its own method and
    // its own pointer type.
    enum Kind { RenderTargetTexture, DefaultVertexBuffer, DepthSurface, SwapChain, ManagedTexture, ImageSurface };
    struct Case {
        const char* what;
        Kind kind;
        bool blocks;
    };
    const Case cases[] = {
        {"render-target texture", RenderTargetTexture, true}, {"default-pool vertex buffer", DefaultVertexBuffer, true},
        {"depth-stencil surface", DepthSurface, true},        {"additional swap chain", SwapChain, true},
        {"managed texture", ManagedTexture, false},           {"image surface", ImageSurface, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The common base interface lets the code after the switch name and release the object
        // without knowing its kind. It is a plain pointer because the moment of the release is
        // part of the test.
        IUnknown* object = nullptr;
        HRESULT hr = E_FAIL;
        switch (c.kind) {
        case RenderTargetTexture: {
            IDirect3DTexture8* t = nullptr;
            hr = device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t);
            object = t;
            break;
        }
        case DefaultVertexBuffer: {
            IDirect3DVertexBuffer8* b = nullptr;
            hr = device->CreateVertexBuffer(1024, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &b);
            object = b;
            break;
        }
        case DepthSurface: {
            IDirect3DSurface8* s = nullptr;
            hr = device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, &s);
            object = s;
            break;
        }
        case SwapChain: {
            // A copy, since pp itself is used for the resets below and must keep the main window.
            D3DPRESENT_PARAMETERS chain = pp;
            chain.hDeviceWindow = otherWindow;
            chain.EnableAutoDepthStencil = FALSE;
            IDirect3DSwapChain8* s = nullptr;
            hr = device->CreateAdditionalSwapChain(&chain, &s);
            object = s;
            break;
        }
        case ManagedTexture: {
            IDirect3DTexture8* t = nullptr;
            hr = device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
            object = t;
            break;
        }
        case ImageSurface: {
            IDirect3DSurface8* s = nullptr;
            hr = device->CreateImageSurface(64, 64, D3DFMT_A8R8G8B8, &s);
            object = s;
            break;
        }
        }
        ASSERT_EQ(hr, D3D_OK);
        // A refused Reset does not leave the device as it was. It then reports that it is waiting
        // for a reset, and Present fails as on a lost device until a Reset succeeds.
        if (c.blocks) {
            EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
            // Only the object made in this row is named. The back buffer and depth surface that
            // belong to the device do not count as blockers.
            EXPECT_EQ(fake.resetBlockers(), std::vector<std::string>{fakeName(object)});
            EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
            EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
        }
        // Drops the only reference. Reset with the same parameters then has to succeed, which also
        // hands the next row a working device.
        object->Release();
        EXPECT_EQ(device->Reset(&pp), D3D_OK);
        EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    }
}

TEST_F(FakeDeviceTest, BoundDefaultPoolResourcesBlockAResetUntilUnbound)
{
    startDevice();
    D3DPRESENT_PARAMETERS pp = windowed();
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    ASSERT_EQ(device->SetTexture(1, target), D3D_OK);
    EXPECT_EQ(target->Release(), 1u);  // the device holds the other reference
    // The test has no reference of its own any more, so the binding to stage 1 alone keeps the
    // texture alive and blocks the reset.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    // Unbinding drops the last reference and destroys the texture, so target must not be used
    // after this.
    ASSERT_EQ(device->SetTexture(1, nullptr), D3D_OK);
    EXPECT_EQ(device->Reset(&pp), D3D_OK);

    // A managed texture bound at the reset is simply unbound by it.
    Held<IDirect3DTexture8> managed;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out()), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, managed), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    IDirect3DSurface8* oldBack = fake.backBuffer();
    // The name is saved and not only the pointer, because a surface made after the reset could be
    // given the address of the old one.
    std::string oldBackName = fakeName(oldBack);
    pp.BackBufferWidth = 200;
    pp.BackBufferHeight = 100;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(fake.texture(0), nullptr);
    // Reset also forgets render states. The state set above reads as never set, not as some
    // default value.
    EXPECT_FALSE(fake.renderState(D3DRS_LIGHTING).has_value());
    EXPECT_NE(fakeName(fake.backBuffer()), oldBackName);  // the implicit surfaces are made anew
    // The viewport follows the new back buffer, whose size is now given outright and no longer
    // taken from the window.
    EXPECT_EQ(fake.viewport().Width, 200u);
    // Counts successful resets only: the first of the three attempts was refused.
    EXPECT_EQ(fake.resetCount(), 2);
}

TEST_F(FakeDeviceTest, ALostDeviceIsResetOnlyOnceItCanBe)
{
    startDevice();
    D3DPRESENT_PARAMETERS pp = windowed();
    // One row puts the device into a state and gives the result of each call made in it, then the
    // state in which Reset leaves it.
    struct Step {
        FakeDeviceState state;
        HRESULT cooperative;
        HRESULT present;
        HRESULT reset;
        FakeDeviceState after;
    };
    // A lost device refuses even Reset and stays lost. Once it reports that it can be reset,
    // Present still fails but Reset brings it back to work.
    const Step steps[] = {
        {FakeDeviceState::Operational, D3D_OK, D3D_OK, D3D_OK, FakeDeviceState::Operational},
        {FakeDeviceState::Lost, D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICELOST, FakeDeviceState::Lost},
        {FakeDeviceState::NotReset, D3DERR_DEVICENOTRESET, D3DERR_DEVICELOST, D3D_OK, FakeDeviceState::Operational},
    };
    for (const Step& s : steps) {
        // Set afresh for each row, so no row depends on how the one before it ended.
        fake.setDeviceState(s.state);
        EXPECT_EQ(device->TestCooperativeLevel(), s.cooperative);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), s.present);
        // Scenes and draws are accepted and dropped while lost.
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        EXPECT_EQ(device->EndScene(), D3D_OK);
        EXPECT_EQ(device->Reset(&pp), s.reset);
        EXPECT_EQ(fake.deviceState(), s.after);
    }
    // Only the Present made in the operational row counts; the two refused ones do not.
    EXPECT_EQ(fake.presentCount(), 1);

    // A Reset refused for its parameters leaves the device waiting for a good one.
    D3DPRESENT_PARAMETERS wrongFormat = pp;
    wrongFormat.BackBufferFormat = D3DFMT_R5G6B5;  // the desktop runs X8R8G8B8
    // The device was operational before this call, so the refusal itself is what takes it out of
    // service.
    EXPECT_EQ(device->Reset(&wrongFormat), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
}

// ---- creation rules and injected failures --------------------------------------------

TEST_F(FakeDeviceTest, DeviceCreationChecksBehaviourAndPresentationParameters)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each receives the parameters, the behaviour flags and the fake, and changes just what
        // its row is about.
        void (*change)(D3DPRESENT_PARAMETERS&, DWORD&, FakeDevice&);
        HRESULT expected;
    };
    const Case cases[] = {
        {"windowed defaults", [](D3DPRESENT_PARAMETERS&, DWORD&, FakeDevice&) {}, D3D_OK},
        {"hardware processing without the capability",
         [](D3DPRESENT_PARAMETERS&, DWORD&, FakeDevice& f) { f.caps().DevCaps = 0; }, D3DERR_INVALIDCALL},
        {"software processing without the capability",
         [](D3DPRESENT_PARAMETERS&, DWORD& flags, FakeDevice& f) {
             // The same empty capabilities as in the row before. Only the kind of vertex
             // processing differs, and software processing does not need them.
             f.caps().DevCaps = 0;
             flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
         },
         D3D_OK},
        {"pure device without the capability",
         [](D3DPRESENT_PARAMETERS&, DWORD& flags, FakeDevice& f) {
             // Hardware transform stays available, so the pure device flag is the only thing the
             // adapter cannot satisfy.
             f.caps().DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
             flags |= D3DCREATE_PUREDEVICE;
         },
         D3DERR_INVALIDCALL},
        {"windowed back buffer in another format than the desktop",
         [](D3DPRESENT_PARAMETERS& p, DWORD&, FakeDevice&) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_INVALIDCALL},
        {"windowed with a presentation interval",
         [](D3DPRESENT_PARAMETERS& p, DWORD&, FakeDevice&) {
             p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
         },
         D3DERR_INVALIDCALL},
        {"depth format the adapter lacks",
         [](D3DPRESENT_PARAMETERS& p, DWORD&, FakeDevice&) { p.AutoDepthStencilFormat = D3DFMT_D32; },
         D3DERR_INVALIDCALL},
        {"depth format that does not match the back buffer",
         [](D3DPRESENT_PARAMETERS&, DWORD&, FakeDevice& f) {
             // Declares a mismatch for the very pair that windowed() asks for, so the parameters
             // need no change.
             f.setDepthStencilMismatch(D3DFMT_X8R8G8B8, D3DFMT_D24S8);
         },
         D3DERR_INVALIDCALL},
        {"multisampling with the copy swap effect",
         [](D3DPRESENT_PARAMETERS& p, DWORD&, FakeDevice& f) {
             // The sample type is first made available on the adapter. Without this the row could
             // be refused for the sample type and would prove nothing about the swap effect.
             f.adapters()[0].multiSampleTypes = {D3DMULTISAMPLE_2_SAMPLES};
             p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
         },
         D3DERR_INVALIDCALL},
        {"full screen in an enumerated mode",
         [](D3DPRESENT_PARAMETERS& p, DWORD&, FakeDevice&) {
             // Full screen turns several rules around: the size must be given, the format need not
             // be that of the desktop, and a presentation interval is allowed.
             p.Windowed = FALSE;
             p.BackBufferWidth = 800;
             p.BackBufferHeight = 600;
             p.BackBufferFormat = D3DFMT_R5G6B5;
             p.SwapEffect = D3DSWAPEFFECT_FLIP;
             p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
             p.AutoDepthStencilFormat = D3DFMT_D16;
         },
         D3D_OK},
        {"full screen in a mode the adapter lacks",
         [](D3DPRESENT_PARAMETERS& p, DWORD&, FakeDevice&) {
             p.Windowed = FALSE;
             p.BackBufferWidth = 1280;
             p.BackBufferHeight = 1024;
             p.SwapEffect = D3DSWAPEFFECT_FLIP;
         },
         D3DERR_INVALIDCALL},
        {"creation made to fail",
         [](D3DPRESENT_PARAMETERS&, DWORD&, FakeDevice& f) { f.failCreateDevice(D3DERR_NOTAVAILABLE); },
         D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases) {
        // Each row gets its own fake, because the changes to capabilities, adapters and mismatches
        // stay in effect once made. The fixture's fake remains the installed one, so the interface
        // comes from create() and not from Direct3DCreate8. The order of declaration lets the
        // device go first, then the interface, then the fake.
        FakeDevice local;
        Held<IDirect3D8> localD3d;
        localD3d.p = local.create();
        D3DPRESENT_PARAMETERS pp = windowed();
        DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        // Runs when the interface already exists, so the fake has to read its configuration at the
        // time of CreateDevice.
        c.change(pp, flags, local);
        Held<IDirect3DDevice8> created;
        EXPECT_EQ(localD3d->CreateDevice(0, D3DDEVTYPE_HAL, mainWindow, flags, &pp, created.out()), c.expected)
            << c.what << ": " << ::testing::PrintToString(local.refusals());
        // A refused creation has to leave the pointer null; otherwise the holder would release
        // something that was never created.
        EXPECT_EQ(created.p != nullptr, c.expected == D3D_OK) << c.what;
    }
}

TEST_F(FakeDeviceTest, FormatQueriesAnswerFromTheConfiguredTable)
{
    // Removed for plain textures only. The cube texture row in the table shows that the other
    // resource type keeps the format.
    fake.removeFormat(D3DRTYPE_TEXTURE, D3DFMT_DXT1);
    fake.setFormat(D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DUSAGE_DEPTHSTENCIL);
    fake.setDepthStencilMismatch(D3DFMT_X8R8G8B8, D3DFMT_D16);
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    // The answer depends on usage, resource type and format together: A4R4G4B4 is refused here as
    // a render target, and DXT1 is refused as a texture but accepted as a cube texture.
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << c.usage << " " << c.type << " " << std::hex << c.format;
    // The mismatch was declared for D16 alone, so D24S8 still matches the same target format.
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16),
              D3DERR_NOTAVAILABLE);

    // Creation honours the same table.
    startDevice();
    Held<IDirect3DTexture8> texture;
    // The same gap gives different codes: the query answers that the format is not available,
    // while the creation call reports an invalid call.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, texture.out()), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, texture.out()),
              D3DERR_INVALIDCALL);
    // This format is accepted as a render target elsewhere, so only the pool can be the reason
    // here.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.out()),
              D3DERR_INVALIDCALL);  // render targets live in the default pool
}

TEST_F(FakeDeviceTest, TextureSizesFollowTheCapabilities)
{
    startDevice();
    struct Case {
        DWORD textureCaps;
        UINT width, height, levels;
        HRESULT expected;
    };
    const DWORD base = D3DPTEXTURECAPS_MIPMAP;
    // Zero levels asks for a full chain, which matters twice. Without the mip-map bit 64 x 64
    // fails with 0 levels but passes with 1. With the conditional bit, a 300 x 200 texture on
    // power-of-two hardware is allowed with a single level only. An 8 x 8 chain is 8, 4, 2, 1, so
    // a fifth level does not exist.
    const Case cases[] = {
        {base, 300, 200, 0, D3D_OK},
        {base, 4096, 4, 1, D3DERR_INVALIDCALL},  // beyond MaxTextureWidth
        {base, 8, 8, 5, D3DERR_INVALIDCALL},     // a chain of 8 x 8 has 4 levels
        {base | D3DPTEXTURECAPS_POW2, 300, 200, 1, D3DERR_INVALIDCALL},
        {base | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 300, 200, 1, D3D_OK},
        {base | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 300, 200, 0, D3DERR_INVALIDCALL},
        {base | D3DPTEXTURECAPS_SQUAREONLY, 256, 128, 1, D3DERR_INVALIDCALL},
        {0, 64, 64, 0, D3DERR_INVALIDCALL},  // no mip-mapping
        {0, 64, 64, 1, D3D_OK},
    };
    for (const Case& c : cases) {
        // Assigned as a whole, so no bit from the row before carries over. The next CreateTexture
        // on the running device already goes by it.
        fake.caps().TextureCaps = c.textureCaps;
        Held<IDirect3DTexture8> texture;
        EXPECT_EQ(
            device->CreateTexture(c.width, c.height, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.out()),
            c.expected)
            << std::hex << c.textureCaps << std::dec << " " << c.width << "x" << c.height << " levels " << c.levels;
    }
}

TEST_F(FakeDeviceTest, InjectedFailuresHitTheNamedCallsOnly)
{
    startDevice();
    // Out of video memory on the next two video-memory creations; system memory is not counted.
    fake.outOfVideoMemory(2);
    Held<IDirect3DSurface8> image, depth;
    Held<IDirect3DTexture8> target;
    // An image surface lives in system memory, so it succeeds and both pending failures are left
    // for the next two calls.
    EXPECT_EQ(device->CreateImageSurface(16, 16, D3DFMT_X8R8G8B8, image.out()), D3D_OK);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, depth.out()),
              D3DERR_OUTOFVIDEOMEMORY);
    // The same call that failed above, now that the two failures are used up.
    EXPECT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, target.out()),
              D3D_OK);

    // Render targets refused: a texture level cannot be selected, the back buffer can.
    Held<IDirect3DSurface8> level, back;
    ASSERT_EQ(target->GetSurfaceLevel(0, level.out()), D3D_OK);
    // Takes a reference to the original target, which is needed to select it again after the
    // switches below.
    ASSERT_EQ(device->GetRenderTarget(back.out()), D3D_OK);
    fake.refuseRenderTargets(true);
    EXPECT_EQ(device->SetRenderTarget(level, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(back, fake.depthStencil()), D3D_OK);
    fake.refuseRenderTargets(false);
    EXPECT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
    EXPECT_EQ(fake.renderTarget(), level.p);
    // The back buffer was 320 wide, so this value can only come from the 16 x 16 level.
    EXPECT_EQ(fake.viewport().Width, 16u);  // a new render target brings its own viewport
    // Puts the original surfaces back. While the level stays selected, the device would hold on to
    // a default-pool texture and the Reset further down would be blocked by it.
    ASSERT_EQ(device->SetRenderTarget(back, fake.depthStencil()), D3D_OK);

    // failNext: the named method, the given number of times, whatever the object.
    fake.failNext("Lock", D3DERR_INVALIDCALL, 2);
    // Without a count the failure applies once. It stays pending through the calls in between and
    // hits only the first Reset below.
    fake.failNext("Reset", D3DERR_INVALIDCALL);
    Held<IDirect3DVertexBuffer8> vb;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, vb.out()), D3D_OK);
    BYTE* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // The default-pool target has to go completely, both texture and level, or the second Reset
    // would fail for a reason of its own. The managed vertex buffer may stay alive.
    image.reset();
    target.reset();
    level.reset();
    D3DPRESENT_PARAMETERS pp = windowed();
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Reset(&pp), D3D_OK);

    // An adapter without caps.
    fake.adapters()[0].capsAvailable = false;
    D3DCAPS8 caps{};
    // The device exists already, so the fake consults the adapter's setting at each query.
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
}

// ---- references -------------------------------------------------------------------

TEST_F(FakeDeviceTest, ReferenceCountsKeepContainersAliveAndShowLeaks)
{
    startDevice();
    // Plain pointers, because this test checks what each Release returns, and the holder would
    // discard it.
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    // Taken while both the texture and its level are referenced, as the mark for the comparisons
    // below.
    const int withTexture = fake.liveObjects();
    EXPECT_EQ(texture->Release(), 1u);  // the level's reference keeps the texture
    EXPECT_EQ(fake.liveObjects(), withTexture);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 4u);
    // The level's reference was the last one keeping the texture, so both go together. The count
    // drops by just one, which shows that a level is not counted apart from its texture.
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(fake.liveObjects(), withTexture - 1);

    // A surface fetched and never released outlives the device: that is a leak.
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::string backName = fakeName(back);
    device.reset();
    // The device is no longer listed although its back buffer is. The names come in a fixed order,
    // with the interface before the surface.
    EXPECT_EQ(fake.liveNames(), (std::vector<std::string>{fakeName(d3d), backName}));
    // Needed for TearDown, which expects nothing to be left alive.
    back->Release();
}

// ---- draws ------------------------------------------------------------------------

TEST_F(FakeDeviceTest, DrawsRecordTheVerticesTheyReadAndCheckTheirRanges)
{
    startDevice();
    // The order of the fields must follow the vertex format below: four floats of position, a
    // colour, one pair of texture coordinates, 16 + 4 + 8 = 28 bytes in all.
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
        float u, v;
    };
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    Held<IDirect3DVertexBuffer8> vb;
    Held<IDirect3DIndexBuffer8> ib;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(Vertex), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, fvf,
                                         D3DPOOL_DEFAULT, vb.out()),
              D3D_OK);
    // Twelve bytes hold exactly the six 16-bit indices copied in below.
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.out()), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    // The x of each vertex is its own index, so the recorded vertices show which ones a draw has
    // read.
    for (int i = 0; i < 8; ++i) {
        Vertex v{float(i), 0, 0, 1, 0xFF000000u | DWORD(i), 0, 0};
        std::memcpy(data + i * sizeof(Vertex), &v, sizeof v);
    }
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    const std::uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);

    // In Direct3D 8 a vertex format code passed here selects fixed-function processing with that
    // layout.
    ASSERT_EQ(device->SetVertexShader(fvf), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, sizeof(Vertex)), D3D_OK);
    // The base vertex belongs to SetIndices in this API, not to the draw call. It is added to each
    // index when the vertices are fetched.
    ASSERT_EQ(device->SetIndices(ib, 4), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no scene
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // One strip triangle from vertex 5 reads 5, 6 and 7, the last vertex the buffer has.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 5, 1), D3D_OK);
    // Two triangles take all six indices. They range from 0 to 3, and with the base of 4 they
    // reach the vertices 4 to 7, again just inside the buffer.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    // The draw refused outside the scene is not recorded, so two remain. An ASSERT, because the
    // lines below index the list.
    ASSERT_EQ(fake.draws().size(), 2u);
    // Steps through the recorded bytes one stride at a time and reads the first float of each
    // vertex, which is x.
    auto xs = [](const FakeDraw& d) {
        std::vector<float> out;
        for (std::size_t at = 0; at < d.vertices.size(); at += d.stride) {
            float x = 0;
            std::memcpy(&x, &d.vertices[at], 4);
            out.push_back(x);
        }
        return out;
    };
    EXPECT_EQ(xs(fake.draws()[0]), (std::vector<float>{5, 6, 7}));
    EXPECT_EQ(xs(fake.draws()[1]), (std::vector<float>{4, 5, 6, 6, 5, 7}));  // base vertex 4
    // The indices are recorded as they stand in the buffer, widened to 32 bits and without the
    // base vertex, while the vertices above already include it.
    EXPECT_EQ(fake.draws()[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(fake.draws()[1].vertexShader, fvf);
    EXPECT_TRUE(fake.violations().empty()) << ::testing::PrintToString(fake.violations());

    // Reading past the buffer, or from a locked one, is refused and noted.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    // The range 0 to 2 is fine, so the open lock alone causes the refusal.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // One note for each of the two refused draws. The draw outside a scene left none, as the empty
    // list above showed.
    EXPECT_EQ(fake.violations().size(), 2u);

    // Drawing from user memory leaves stream 0 and the indices unset.
    Vertex user[3]{};
    const std::uint16_t userIndices[] = {0, 2, 1};
    ASSERT_EQ(
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, userIndices, D3DFMT_INDEX16, user, sizeof(Vertex)),
        D3D_OK);
    EXPECT_EQ(fake.streamSource(0), nullptr);
    EXPECT_EQ(fake.indices(), nullptr);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// ---- the call log -------------------------------------------------------------------

TEST_F(FakeDeviceTest, TheLogRecordsEveryCallWithItsArgumentsAndResult)
{
    startDevice();
    // Remembers where the log ends now, so the queries below leave out what the fixture and the
    // creation of the device have logged.
    const std::size_t mark = fake.log().size();
    Held<IDirect3DVertexBuffer8> vb;
    ASSERT_EQ(device->CreateVertexBuffer(0x40000, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, vb.out()),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 28, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, vb, 28), D3D_OK);
    const D3DVIEWPORT8 view{0, 0, 64, 32, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&view), D3D_OK);
    // Stages run from 0 to 7. The refused call is made last on purpose: it has to appear in the
    // log too, with its error as the result.
    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);

    // An empty name list selects every call after the mark. The comparison is exact in order and
    // number, so an extra entry would fail it as well. Calls on the buffer carry its name through
    // fakeCallOn, while calls on the device do not.
    EXPECT_EQ(fake.log().texts({}, mark), (std::vector<std::string>{
                                              fakeCall("CreateVertexBuffer", 0x40000, 0x208, 0, D3DPOOL_DEFAULT),
                                              fakeCallOn(vb, "Lock", 0, 28, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK),
                                              fakeCallOn(vb, "Unlock"),
                                              fakeCall("SetRenderState", D3DRS_LIGHTING, FALSE),
                                              fakeCall("SetRenderState", D3DRS_AMBIENT, 0xFFFFFFFFu),
                                              fakeCall("SetTextureStageState", 0, D3DTSS_COLOROP, D3DTOP_SELECTARG2),
                                              fakeCall("SetStreamSource", 0, vb.p, 28),
                                              fakeCall("SetViewport", &view),
                                              fakeCall("SetTextureStageState", 8, D3DTSS_COLOROP, D3DTOP_DISABLE),
                                          }));
    // Spells the text out by hand, so the check does not rest on fakeCall alone. The two states
    // appear as their numbers 137 and 139, the value 0 in decimal and the value with all bits set
    // in hexadecimal.
    EXPECT_EQ(fake.log().texts({"SetRenderState"}, mark),
              (std::vector<std::string>{"SetRenderState(137, 0)", "SetRenderState(139, 0xFFFFFFFF)"}));
    // The flags 0x2000 and 0x800 combined are the 0x2800 that the lock above was logged with;
    // offset and size stay decimal.
    EXPECT_EQ(fakeCallOn(vb, "Lock", 0, 28, 0x2800), fakeName(vb) + ".Lock(0, 28, 0x2800)");
    // Counts the refused call along with the accepted one.
    EXPECT_EQ(fake.log().count("SetTextureStageState", mark), 2u);
    // The last entry is still the refused stage call, so reading the log and building the expected
    // texts add no entries.
    EXPECT_EQ(fake.log().all().back().result, D3DERR_INVALIDCALL);
    EXPECT_EQ(fake.log().filter({"SetStreamSource", "SetViewport"}, mark).size(), 2u);
}

}  // namespace
