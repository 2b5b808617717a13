// The league pass: a short text the player may set, hashed with the game's
// version text into the league id that match-making compares. It is read and
// written with the rest of the settings, so it sits with them.
#pragma once

#include <cstdint>

constexpr const char* leaguePassDefault = "tindle";
constexpr const char* gameVersionText = "r1002.1127";
constexpr std::int32_t gameBuildNumber = 1002;

extern char leaguePass[17];
extern std::int32_t leagueId;

// h = h * 5 + c over the text's characters, each taken as signed (32-bit
// wrap-around); 0 for none. The league id and the match password hash.
std::uint32_t NetLobby_TextHash(const char* text);
// Reads "LeaguePass" from the settings file (lengths below 4 fall back to the
// default), computes the league id, stores and returns it.
std::int32_t NetLobby_ReadLeaguePass();
// Writes the pass back ("tindle" when it is empty).
void NetLobby_WriteLeaguePass();
