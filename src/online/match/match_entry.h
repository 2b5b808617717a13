// One hosted match as the match browser lists it and the match requests keep
// it, filled from the match's gathering. Names from the network are cut to
// their fields and always end with a zero.
#pragma once

#include <cstdint>

class ZEPTOnlineGame;

struct MatchEntry {
    std::uint32_t gatheringId;
    std::uint32_t hostId;
    std::uint32_t passwordHash;  // 0: no password; matchPasswordChecked: the back end checks it
    char hostName[17];
    char gameName[19];
    std::uint32_t level;
    std::uint32_t hostCar;
    std::uint32_t carClass;
    std::uint32_t difficulty;
    std::uint8_t valid;
    std::uint32_t daytime;
    std::uint32_t cloudCover;
    float airTemp;
    float surfaceTemp;
    float humidity;
};

// The password hash a back end that checks passwords itself lists for a match
// with one; the joining player then proves the password to the back end.
constexpr std::uint32_t matchPasswordChecked = 1;

// The entry of a match's gathering: the description splits at the 0xF7
// separator into the host's name and the game's name.
void NetMatch_CopyGathering(const ZEPTOnlineGame& game, MatchEntry* entry);
