// The devices' tokens: a back end gives a game a token for an account once
// it logged in with the right password, and a later login of that account
// with the token is held by no other guesser's wait. The game keeps them in
// the player's save folder, "SavedGames/Online/devices.txt" (owner-only),
// one line for each back end and account: the back end's host and port, the
// account's name (as typed, matched without regard to case) and the token in
// hexadecimal, separated by tabs. At most deviceTokensKept lines; the one
// used least recently gives way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* deviceTokensPath = "SavedGames/Online/devices.txt";
constexpr std::size_t deviceTokensKept = 64;

// The token kept for the account at the back end; empty for none. A damaged
// line is left out (and said once on stderr), never read as a token.
std::vector<std::uint8_t> DeviceTokens_Find(const std::string& backEnd, const std::string& userName);
// Keeps the token for the account at the back end (replacing its old one);
// an empty token forgets it. False, with a line on stderr, when the file
// cannot be written; the old file stays whole.
bool DeviceTokens_Keep(const std::string& backEnd, const std::string& userName,
                       const std::vector<std::uint8_t>& token);
