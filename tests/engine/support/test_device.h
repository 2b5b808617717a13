// A stand-in for the engine's driver: answers the numbered device requests the
// way the driver does, records every request, and can be told to refuse some.
// Also a memory-function table that records hints and can fail allocations,
// and a scoped engine started on the stand-in.
//
// The raster standard functions behave as a driver's would, over CPU pixels:
// create (types 0, 1, 2, 4, 5; formats chosen or checked), destroy, set
// context, sub-raster, lock and unlock (mip levels, sub-raster rectangles),
// palette lock and unlock, mip-level count, render and show (recorded only).
// Unlocking a write lock of level 0 of an automatic-mip-map raster has the
// texture module build the other levels. The image functions convert
// between images and raster pixels (resampling an image to the raster's
// size) and choose a raster format for an image; the texture functions set
// a texture's raster and read a native texture of the stand-in's own layout
// (testNativePlatform below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/error.h"

struct Raster;

struct TestRasterCall {
    int slot;  // standard-function slot, or testRasterConstructed / testRasterDestructed
    const Raster* raster;
    std::int32_t integer;
};

// Pseudo-slots for the stand-in's raster extension, and for the mip-level
// generation it asks of the texture module.
constexpr int testRasterConstructed = 100;
constexpr int testRasterDestructed = 101;
constexpr int testRasterMipmapsGenerated = 102;

// The stand-in's native texture (standard function 26): a struct chunk
// holding u32 platform testNativePlatform, u32 filter and addressing, a
// 32-byte name, a 32-byte mask name, u32 width, u32 height, then width x
// height colours (red, green, blue, alpha bytes). The texture gets a
// texture raster in 8888 holding them.
constexpr std::uint32_t testNativePlatform = 0x7E57;
constexpr std::uint32_t testNativeHeaderSize = 80;

// The stand-in's raster extension, registered at attach like a driver's.
constexpr std::uint32_t testRasterExtensionId = 0x40C;
constexpr std::int32_t testRasterExtensionSize = 40;

// Pixels behind a top raster: one block per mip level, rows of width x bytes.
struct TestRasterPixels {
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<std::uint8_t> palette;  // 1024 bytes for palettised rasters
};

struct TestDevice {
    std::vector<std::int32_t> requests;  // every request, in order
    std::set<std::int32_t> refused;      // requests answered with false
    bool answersSubSystems = true;       // 13 to 16; else the engine answers
    std::int32_t subSystemCount = 2;
    std::int32_t currentSubSystem = 0;
    std::vector<VideoModeInfo> modes;
    std::int32_t currentMode = 0;
    bool started = false;
    bool attached = false;
    bool attachFails = false;
    const RenderMemoryFuncs* memoryFuncs = nullptr;  // kept from request 4
    const void* window = nullptr;                    // from the open request

    // Rasters.
    std::vector<TestRasterCall> rasterCalls;       // every raster standard call, in order
    std::set<int> refusedStandard;                 // standard-function slots answered with false
    std::map<const Raster*, TestRasterPixels> rasterPixels;  // per top raster with pixels
    const Raster* context = nullptr;               // from set context
    std::int32_t clientWidth = 640;                // camera rasters may not be larger
    std::int32_t clientHeight = 480;
    std::int32_t maxTextureSize = 4096;
    std::size_t outOfBoundsLocks = 0;              // lock requests reaching outside the top raster
    std::map<const Raster*, std::int32_t> lockedLevels;  // per locked raster

    // Images and textures.
    bool palettedTextures = false;   // 4- and 8-bit images get PAL8 rasters
    bool powerOfTwoTextures = false; // texture sizes rounded down to powers of two
    bool mipmaps = true;             // false: formats chosen lose the mip-map bits
    bool autoMipmaps = true;         // false: formats chosen lose the automatic bit
    std::uint16_t deviceId = 1;      // request 22

    std::size_t count(std::int32_t request) const;
    std::size_t rasterCount(int slot) const;
};

// The stand-in's state; testDeviceInstall resets it and installs it as the
// engine's driver. testDeviceRemove leaves the engine without a driver.
TestDevice& testDevice();
void testDeviceInstall();
void testDeviceRemove();

// Records each allocation's hint, and fails allocations on request.
struct TestMemory {
    std::vector<std::uint32_t> hints;  // allocate and reallocate, in order
    std::size_t live = 0;              // blocks not yet freed
    std::int64_t failAfter = -1;       // allocations left before they fail; -1 never
    std::uint32_t failHint = 0;        // fail allocations with this hint; 0 none
    std::size_t largest = 0;           // the largest block asked for

    bool sawHint(std::uint32_t hint) const;
};
TestMemory& testMemory();
// A table over malloc that feeds testMemory(); resets the record.
const RenderMemoryFuncs* testMemoryFuncs();

// Steps back through the life cycle from wherever the engine stands.
void testEngineShutdown();

// Initialise (with the given table, or the recording one), attach, open on
// the stand-in and start; shut down when it goes.
class TestEngine {
public:
    explicit TestEngine(std::size_t arenaSize = 0x10000, bool (*attach)() = nullptr,
                        const RenderMemoryFuncs* memoryFuncs = nullptr, std::uint32_t flags = 0);
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    bool started() const { return started_; }

private:
    bool started_ = false;
};
