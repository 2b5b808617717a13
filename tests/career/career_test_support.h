// Shared by the career tests: a fresh working directory for the save files,
// a fixed local clock, the live records back at their starting values, and
// byte helpers for fixtures laid out at the files' offsets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/systime.h"
#include "support/temp_dir.h"

using Bytes = std::vector<std::uint8_t>;

// The clock the saves stamp: 2007-03-14 (a Wednesday) 09:26:53.589.
constexpr SYSTEMTIME fixedStamp{2007, 3, 3, 14, 9, 26, 53, 589};

void putU32(Bytes& b, std::size_t at, std::uint32_t v);
void putI32(Bytes& b, std::size_t at, std::int32_t v);
void putF32(Bytes& b, std::size_t at, float v);
void putText(Bytes& b, std::size_t at, const char* text);
std::uint32_t getU32(const Bytes& b, std::size_t at);

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
bool exists(const std::string& path);
// Every entry of a folder, hidden ones too.
std::vector<std::string> folderEntries(const std::string& folder);

// The records as a new game has them, and the tables they mirror.
void resetLiveState();

class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TempDir dir{true};
};
