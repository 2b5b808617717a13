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
constexpr std::size_t deviceTokenSize = 32;

struct DeviceTokenEntry {
    std::string backEnd;
    std::string userName;
    std::vector<std::uint8_t> token;
};

// The file's lines, in order (most recently used last); a line that is no
// entry (fields missing, a tab too many, a token that is not 64 lowercase
// hexadecimal digits) is left out and counted in damaged.
std::vector<DeviceTokenEntry> DeviceTokens_Parse(const char* bytes, std::size_t size, std::size_t* damaged);
// The file's text for the entries.
std::string DeviceTokens_Format(const std::vector<DeviceTokenEntry>& entries);

// The token kept for the account at the back end; empty for none. A damaged
// line is left out (and said once on stderr), never read as a token.
std::vector<std::uint8_t> DeviceTokens_Find(const std::string& backEnd, const std::string& userName);
// Keeps the token for the account at the back end (replacing its old one);
// an empty token forgets it. False, with a line on stderr, when the file
// cannot be written; the old file stays whole.
bool DeviceTokens_Keep(const std::string& backEnd, const std::string& userName,
                       const std::vector<std::uint8_t>& token);
