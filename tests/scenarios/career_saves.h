// Career saves written for scenarios, as the game writes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "car/event/event_ladder.h"
#include "career/career_record.h"
#include "career/save_files.h"

namespace scenario {

// The driver "Tess" after the first event of a Top Fuel career.
inline void writeCareerSave(const std::filesystem::path& path)
{
    careerRecord = CareerRecord{};
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
    careerRecord.carClass = 0;
    careerRecord.face = 5;
    careerResetNew();
    careerRecord.currentEvent = 1;
    careerRecord.money += 25000.0f;
    const SYSTEMTIME stamp{2026, 12, 0, 13, 5, 0, 0, 0};
    std::uint8_t bytes[careerFileBytes];
    careerFileBuild(careerRecord, stamp, bytes);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A career of the class (0 Top Fuel, 1 Funny Car, 2 Pro Stock) saved with a
// driver's challenge waiting, at event `event` of season `season`: the
// class's challenger and a $25,000 wager.
inline void writeChallengeSave(const std::filesystem::path& path, std::int32_t season, std::int32_t event,
                               std::int32_t carClass = 0)
{
    constexpr std::int32_t challengers[3] = {2, 59, 105};
    careerRecord = CareerRecord{};
    std::snprintf(careerRecord.playerName, sizeof careerRecord.playerName, "Tess");
    careerRecord.carClass = carClass;
    careerRecord.face = 5;
    careerResetNew();
    careerRecord.sponsor = 3;
    careerRecord.season = season;
    careerRecord.currentEvent = event;
    careerRecord.eventsLeft = 4;
    careerRecord.money = 212500.0f;
    careerRecord.totalWinnings = 56000.0f;
    careerRecord.challenger = challengers[carClass];
    careerRecord.wager = 25000.0f;
    const SYSTEMTIME stamp{2026, 12, 0, 13, 5, 0, 0, 0};
    std::uint8_t bytes[careerFileBytes];
    careerFileBuild(careerRecord, stamp, bytes);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace scenario
