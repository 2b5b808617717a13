/*
 * Fetches a build number over WinINet and compares it with gameBuildNumber. A false return also
 * covers a failed connection, session or download, so connected is what separates being offline
 * from having nothing newer.
 */
#include "online/version_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/common/random_pool.h"
#include "kit/settings/settings.h"
#include "kit/settings/league_pass.h"
#include "platform/net/wininet.h"

namespace {

constexpr DWORD requestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                               INTERNET_FLAG_PRAGMA_NOCACHE;

}  // namespace

bool NetLobby_CheckVersion(bool* connected)
{
    if (connected)
        *connected = false;
    if (InternetAttemptConnect(0) != ERROR_SUCCESS)
        return false;
    if (connected)
        *connected = true;
    HINTERNET session = InternetOpenA(versionAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session)
        return false;
    char base[512];
    settingsGetString("VersionURL", versionUrlDefault, base, sizeof base);
    char url[600];
    // The random number varies the URL between calls, so a cache on the way does not answer with
    // an older copy.
    std::snprintf(url, sizeof url, "%s?num=%d", base, static_cast<int>(randomPoolInt()));
    bool newer = false;
    if (HINTERNET file =
            InternetOpenUrlA(session, url, "Pragma: no-cache", static_cast<DWORD>(-1), requestFlags, 0)) {
        // Four characters at most go into eight zeroed bytes, so atoi always meets a terminator.
        char answer[8] = {};
        DWORD read = 0;
        if (InternetReadFile(file, answer, 4, &read))
            newer = std::atoi(answer) > gameBuildNumber;
        InternetCloseHandle(file);
    }
    InternetCloseHandle(session);
    return newer;
}
