/*
 * Reads the player's pass from the settings, replaces it with the default when its length is
 * unusable, and hashes it with the version text into the league id.
 */
#include "kit/settings/league_pass.h"

#include <cstring>
#include <string>

#include "kit/settings/settings.h"

char leaguePass[17];
std::int32_t leagueId;

std::uint32_t NetLobby_TextHash(const char* text)
{
    // For "ab" this gives 97 * 5 + 98 = 583.
    std::uint32_t h = 0;
    if (text)
        for (const char* c = text; *c; ++c)
            h = h * 5u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
    return h;
}

std::int32_t NetLobby_ReadLeaguePass()
{
    DWORD length = settingsGetString("LeaguePass", leaguePassDefault, leaguePass, sizeof leaguePass);
    // Lengths 4 to 16 pass; 16 leaves one of the 17 bytes for the terminator.
    if (length < 4 || length >= sizeof leaguePass)
        std::strcpy(leaguePass, leaguePassDefault);

    const std::string joined = std::string(leaguePass) + gameVersionText;
    leagueId = static_cast<std::int32_t>(NetLobby_TextHash(joined.c_str()));
    return leagueId;
}

void NetLobby_WriteLeaguePass()
{
    leaguePass[sizeof leaguePass - 1] = '\0';
    settingsSetString("LeaguePass", leaguePass[0] ? leaguePass : leaguePassDefault);
}
