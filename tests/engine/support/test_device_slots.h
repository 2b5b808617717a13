// Inside the stand-in device: the image and texture standard functions and
// what they share with the raster ones.
#pragma once

#include <cstdint>

#include "test_device.h"

bool testRecordRasterCall(int slot, const Raster* raster, std::int32_t integer);
// The pixels behind a top raster, or null.
TestRasterPixels* testRasterStore(const Raster* top);

bool testStdImageFromRaster(void* out, void* in, std::int32_t integer);
bool testStdRasterFromImage(void* out, void* in, std::int32_t integer);
bool testStdFindImageFormat(void* out, void* in, std::int32_t integer);
bool testStdNativeTextureRead(void* out, void* in, std::int32_t integer);
