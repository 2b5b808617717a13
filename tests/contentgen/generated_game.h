// The game directory the content generator writes from content/, made once
// for the whole test program, and a few readers of what it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The directory, copied from the build's (or written) on first use.
const std::filesystem::path& generatedGame();

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
// Every file below a directory, as paths relative to it with "/" between
// folders, sorted; the generator's manifest left out.
std::vector<std::string> listFiles(const std::filesystem::path& root);
// The quoted strings of the lines of a script that start with the keyword.
std::vector<std::vector<std::string>> scriptLines(const std::string& text, const std::string& keyword);
