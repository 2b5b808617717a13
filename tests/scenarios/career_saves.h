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

}  // namespace scenario
