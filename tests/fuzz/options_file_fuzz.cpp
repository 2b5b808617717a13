// The options file reader on any bytes: it either refuses with a reason or
// gives a record of one of the three versions with its settings in range,
// which writes back as version 1.04 and reads the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "career/save_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OptionsRecord record;
    std::int32_t version = 0;
    const char* error = nullptr;
    if (!optionsFileParse(data, size, &record, &version, &error)) {
        if (!error || !*error)
            std::abort();
        return 0;
    }
    if (size < optionsFileBytes || version < 102 || version > 104)
        std::abort();
    if (!(record.musicVolume >= 0.0f && record.musicVolume <= 1.0f) ||
        !(record.steeringDeadBand >= 0.0f && record.steeringDeadBand <= 100.0f) ||
        !std::isfinite(record.controllerSetting))
        std::abort();
    for (std::int32_t k = 0; k < 3; ++k)
        if (!std::memchr(record.worldRecordTimeHolder[k], 0, 30) || !std::memchr(record.worldRecordSpeedHolder[k], 0, 30))
            std::abort();
    std::uint8_t again[optionsFileBytes];
    optionsFileBuild(record, again);
    OptionsRecord back;
    std::int32_t backVersion = 0;
    if (!optionsFileParse(again, sizeof again, &back, &backVersion, nullptr) || backVersion != 104 ||
        std::memcmp(&back, &record, sizeof back) != 0)
        std::abort();
    return 0;
}
