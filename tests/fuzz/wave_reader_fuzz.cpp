// The WAV reader on any bytes: it either reads a header whose data chunk lies
// inside the input or refuses with a reason.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/wave_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WaveFileReader reader;
    if (FAILED(reader.openMemory(data, size))) {
        if (!reader.error() || !*reader.error())
            std::abort();
        return 0;
    }
    if (!reader.format() || reader.dataOffset() + reader.dataSize() > size || reader.dataSize() == 0)
        std::abort();
    std::vector<BYTE> out(reader.dataSize() + 16);
    DWORD got = 0;
    reader.read(out.data(), static_cast<DWORD>(out.size()), &got);
    if (got != reader.dataSize())
        std::abort();
    return 0;
}
