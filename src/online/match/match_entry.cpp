/*
 * Flattens a match's gathering into a fixed-size entry, splitting the description into two
 * bounded, zero-ended names and copying the race settings across.
 */
#include "online/match/match_entry.h"

#include <cstring>

#include "online/classes/zept_online_game.h"

namespace {

void copyBounded(char* out, std::size_t size, const char* begin, std::size_t length)
{
    // One byte is kept for the zero, so size must be at least 1: with size 0, size - 1 would wrap.
    // A 20-byte host name going into 17 bytes keeps its first 16.
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

}  // namespace

void NetMatch_CopyGathering(const ZEPTOnlineGame& game, MatchEntry* entry)
{
    std::memset(entry, 0, sizeof *entry);
    entry->gatheringId = game.m_idMyself;
    entry->hostId = game.m_pidOwner;
    entry->passwordHash = static_cast<std::uint32_t>(game.m_PasswordHash);
    const char* description = game.m_strDescription.CStr() ? game.m_strDescription.CStr() : "";
    const std::size_t length = std::strlen(description);
    const char* separator = static_cast<const char*>(std::memchr(description, ZEPTOnlineGame::kNameSeparator, length));
    const std::size_t hostLength = separator ? static_cast<std::size_t>(separator - description) : length;
    copyBounded(entry->hostName, sizeof entry->hostName, description, hostLength);
    // Without a separator the whole description is the host's name, and gameName stays empty from
    // the memset above.
    if (separator)
        copyBounded(entry->gameName, sizeof entry->gameName, separator + 1, length - hostLength - 1);
    entry->level = game.m_Level;
    entry->hostCar = game.m_HostCar;
    entry->carClass = game.m_CarType;
    entry->difficulty = game.m_Difficulty;
    entry->valid = 1;
    entry->daytime = game.m_DayTime ? 1 : 0;
    entry->cloudCover = game.m_CloudCover;
    entry->airTemp = game.m_AirTemp;
    entry->surfaceTemp = game.m_SurfaceTemp;
    entry->humidity = game.m_Humidity;
}
