// The PNG reader over any bytes.
#include <vector>

#include "engine/core/image.h"
#include "engine/imageio/png_reader.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

// Copies the input, has the engine's file functions serve the copy, reads it once as a PNG, and
// destroys any image before dropping those functions and the error state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart();
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzFilesInstall(bytes.data(), bytes.size());
    if (Image* image = imageReadPng("input.png"))
        imageDestroy(image);
    renderEngineSetFileFunctions(nullptr);
    fuzzClearError();
    return 0;
}
