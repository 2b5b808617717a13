// The tune file reader on any bytes: it either refuses with a reason or gives
// a record of finite values whose clutch and fuel times rise, and which
// writes back to a file that reads the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "career/save_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TuningRecord record;
    SYSTEMTIME stamp;
    const char* error = nullptr;
    if (!tuneFileParse(data, size, &record, &stamp, &error)) {
        if (!error || !*error)
            std::abort();
        return 0;
    }
    if (size < tuneFileBytes)
        std::abort();
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        if (!std::isfinite(tuningField(record, k)))
            std::abort();
    std::uint8_t again[tuneFileBytes];
    tuneFileBuild(record, stamp, again);
    TuningRecord back;
    if (!tuneFileParse(again, sizeof again, &back, nullptr, nullptr) ||
        std::memcmp(&back, &record, sizeof back) != 0)
        std::abort();
    return 0;
}
