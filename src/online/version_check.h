// The version check: asks the version file's web server for the newest build
// before the player goes online. The address is the "VersionURL" setting.
#pragma once

constexpr const char* versionUrlDefault = "http://localhost:30090/versions/zeptvyt.txt";
constexpr const char* versionAgent = "Palvento Update Agent";

// True when the server names a build newer than ours. connected (may be
// null) tells whether the internet could be reached at all.
bool NetLobby_CheckVersion(bool* connected);
