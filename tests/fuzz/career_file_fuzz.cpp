// The career file reader on any bytes: it either refuses with a reason or
// gives a record whose every index lies inside the tables the career screens
// read, with finite numbers, and which writes back to a file that reads the
// same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "career/career_tables.h"
#include "career/save_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CareerRecord record;
    SYSTEMTIME stamp;
    const char* error = nullptr;
    if (!careerFileParse(data, size, &record, &stamp, &error)) {
        if (!error || !*error)
            std::abort();
        return 0;
    }
    if (size < careerFileBytes || !std::memchr(record.playerName, 0, sizeof record.playerName))
        std::abort();
    if (!*careerNickname(record.nickname) || !*careerClassName(record.carClass) || !*careerYear(record.season) ||
        !*careerEventName(record.currentEvent) || !*careerEventTrackName(record.currentEvent))
        std::abort();
    if (record.face < 0 || record.face >= careerFaceCount || record.sponsor < 0 || record.challenger < -1 ||
        record.ladderEntrants < 0)
        std::abort();
    if (!std::isfinite(record.money) || !std::isfinite(record.wager) || !std::isfinite(record.bestSpeed))
        std::abort();
    std::uint8_t again[careerFileBytes];
    careerFileBuild(record, stamp, again);
    CareerRecord back;
    if (!careerFileParse(again, sizeof again, &back, nullptr, nullptr) ||
        std::memcmp(&back, &record, sizeof back) != 0)
        std::abort();
    return 0;
}
