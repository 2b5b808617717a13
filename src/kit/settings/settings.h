// The settings file: the video mode, the online user name, the remembered
// password and the league pass, read once at start and written once at exit.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr const char* settingsFileName = ".\\ZEPT.ini";
constexpr int settingsBlobCapacity = 140;
constexpr int settingsPasswordCapacity = 24;

// The remembered login that the password store and the online login page fill
// and read.
struct SettingsRecord {
    char userName[17];
    std::int32_t savePassword;
    std::uint8_t keyBlob[settingsBlobCapacity];
    std::uint8_t encryptedPassword[settingsPasswordCapacity];
    std::int32_t blobDataSize;
    std::int32_t encryptedPasswordSize;
};
extern SettingsRecord settingsRecord;

void settingsLoad();
void settingsSave();

// A string key of the game's section, for the online lobby's own keys.
DWORD settingsGetString(const char* key, const char* defaultValue, char* buffer, DWORD size);
BOOL settingsSetString(const char* key, const char* value);
