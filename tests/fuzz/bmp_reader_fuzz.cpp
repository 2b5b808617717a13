// The BMP reader over any bytes.
#include <vector>

#include "engine/core/image.h"
#include "engine/imageio/bmp_reader.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart();
    // A copy of exactly the input's size, so any over-read is caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzFilesInstall(bytes.data(), bytes.size());
    if (Image* image = imageReadBmp("input.bmp"))
        imageDestroy(image);
    renderEngineSetFileFunctions(nullptr);
    fuzzClearError();
    return 0;
}
