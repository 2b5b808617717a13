/*
 * Moves the video mode and the remembered login between globals and one section of an INI file
 * through the Win32 profile calls. Loading fills settingsRecord and then checks its sizes; saving
 * writes the same keys back, so key names and byte packing must match in both functions. Numbers
 * are stored as decimal text, and the binary buffers are spread over numbered keys. The lobby's
 * string keys go into the same section.
 */
#include "kit/settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/loop/window.h"
#include "kit/settings/league_pass.h"
#include "platform/win32/profile.h"

SettingsRecord settingsRecord;

namespace {

std::int32_t readInt(const char* key, int defaultValue)
{
    return static_cast<std::int32_t>(GetPrivateProfileIntA(appTitle, key, defaultValue, settingsFileName));
}

void writeSigned(const char* key, std::int32_t value)
{
    // The longest value, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA(appTitle, key, text, settingsFileName);
}

void writeUnsigned(const char* key, std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    WritePrivateProfileStringA(appTitle, key, text, settingsFileName);
}

}  // namespace

// Returns the number of characters copied, without the terminator; a value too long for the buffer
// is cut to fit.
DWORD settingsGetString(const char* key, const char* defaultValue, char* buffer, DWORD size)
{
    return GetPrivateProfileStringA(appTitle, key, defaultValue, buffer, size, settingsFileName);
}

// A null value deletes the key instead of storing an empty string.
BOOL settingsSetString(const char* key, const char* value)
{
    return WritePrivateProfileStringA(appTitle, key, value, settingsFileName);
}

void settingsLoad()
{
    SettingsRecord& s = settingsRecord;
    NetLobby_ReadLeaguePass();

    // A hand-edited index is pulled into 0 to 2, so a stored 7 becomes 2.
    resolutionIndex = std::clamp(readInt("Resolution", 0), 0, 2);
    fullScreen = readInt("FullScreen", 1) != 0;
    GetPrivateProfileStringA(appTitle, "Username", "", s.userName, sizeof s.userName, settingsFileName);
    s.savePassword = readInt("SavePassword", 0) != 0;

    char key[32];
    for (int n = 0; n < settingsBlobCapacity / 4; ++n) {
        // Each key holds four blob bytes, lowest byte first, so 140 bytes use BlobData000 to
        // BlobData034. A stored 67305985 (0x04030201) unpacks to 1, 2, 3, 4.
        std::snprintf(key, sizeof key, "BlobData%03d", n);
        std::uint32_t word = static_cast<std::uint32_t>(readInt(key, 0));
        for (int b = 0; b < 4; ++b)
            s.keyBlob[4 * n + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    for (int n = 0; n < settingsPasswordCapacity; ++n) {
        std::snprintf(key, sizeof key, "EncryptedPassword%02d", n);
        s.encryptedPassword[n] = static_cast<std::uint8_t>(readInt(key, 0));
    }
    s.blobDataSize = readInt("BlobDataSize", 0);
    s.encryptedPasswordSize = readInt("EncryptedPasswordSize", 0);

    // Sizes beyond the buffers cannot describe a stored password: forget it
    // rather than let the password store read past the buffers.
    if (s.blobDataSize < 0 || s.blobDataSize > settingsBlobCapacity || s.encryptedPasswordSize < 0 ||
        s.encryptedPasswordSize > settingsPasswordCapacity) {
        s.blobDataSize = 0;
        s.encryptedPasswordSize = 0;
        s.savePassword = 0;
    }

    // Has to follow the size check, which can also turn savePassword off.
    if (!s.savePassword)
        std::memset(s.encryptedPassword, 0, sizeof s.encryptedPassword);
}

void settingsSave()
{
    SettingsRecord& s = settingsRecord;
    NetLobby_WriteLeaguePass();

    // With savePassword off the file must receive zeros, yet the running game keeps its password:
    // the bytes are set aside here, cleared for the writes and put back at the end.
    std::uint8_t kept[settingsPasswordCapacity];
    std::memcpy(kept, s.encryptedPassword, sizeof kept);
    if (!s.savePassword)
        std::memset(s.encryptedPassword, 0, sizeof s.encryptedPassword);

    writeSigned("Resolution", resolutionIndex);
    writeSigned("FullScreen", fullScreen);
    // The copy is cut to 16 characters, so the write finds a terminator even if the record's name
    // fills its array.
    char name[sizeof s.userName];
    std::memcpy(name, s.userName, sizeof name);
    name[sizeof name - 1] = '\0';
    WritePrivateProfileStringA(appTitle, "Username", name, settingsFileName);
    writeSigned("SavePassword", s.savePassword);

    char key[32];
    for (int n = 0; n < settingsBlobCapacity / 4; ++n) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= static_cast<std::uint32_t>(s.keyBlob[4 * n + b]) << (8 * b);
        std::snprintf(key, sizeof key, "BlobData%03d", n);
        writeUnsigned(key, word);
    }
    for (int n = 0; n < settingsPasswordCapacity; ++n) {
        std::snprintf(key, sizeof key, "EncryptedPassword%02d", n);
        writeUnsigned(key, s.encryptedPassword[n]);
    }
    writeSigned("BlobDataSize", s.blobDataSize);
    writeSigned("EncryptedPasswordSize", s.encryptedPasswordSize);

    if (!s.savePassword)
        std::memcpy(s.encryptedPassword, kept, sizeof kept);
}
