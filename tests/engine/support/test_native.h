// Native textures in the stand-in device's layout, for dictionary fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assetwriter/chunk_writer.h"
#include "test_device.h"

struct TestNativeTexture {
    std::string name;
    std::string mask;
    std::uint32_t filterAddressing = 0x1101;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::array<std::uint8_t, 4>> colours;  // red, green, blue, alpha; missing ones are zero
    std::uint32_t platform = testNativePlatform;
};

// Writes the texture's struct chunk; names are cut or padded to 32 bytes.
inline assetwriter::NativeTextureWriter testNativeWriter(const TestNativeTexture& t)
{
    return [t](assetwriter::ChunkWriter& w) {
        std::uint32_t pixels = t.width * t.height;
        w.header(assetwriter::typeStruct, testNativeHeaderSize + 4 * pixels);
        w.u32(t.platform).u32(t.filterAddressing);
        for (const std::string* text : {&t.name, &t.mask}) {
            std::string field = text->substr(0, 32);
            field.resize(32, '\0');
            w.bytes(field.data(), field.size());
        }
        w.u32(t.width).u32(t.height);
        for (std::uint32_t i = 0; i < pixels; ++i) {
            std::array<std::uint8_t, 4> c = i < t.colours.size() ? t.colours[i] : std::array<std::uint8_t, 4>{};
            w.bytes(c.data(), 4);
        }
    };
}
