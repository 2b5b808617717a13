// The first two online pages: the login page (user name, password, whether
// to remember it, and the login) and the new-account page. Both keep a state
// word, a message box, a result code and a time stamp, and share the text
// buffers of the lobby's requests (netLobbyTexts).
#pragma once

#include <cstdint>

struct MenuItem;

struct NetAccountPage {
    std::uint32_t box;  // open message box, 0 none
    std::int32_t state;
    std::int32_t result;
    std::int64_t stamp;  // clockNow ticks
};

enum NetLoginState : std::int32_t {
    NetLoginCheckVersion = 0,
    NetLoginInput = 1,
    NetLoginWaiting = 2,
    NetLoginDone = 3,
    NetLoginMessage = 4,
    NetLoginUpdatePrompt = 5,
};
enum NetNewAccountState : std::int32_t {
    NetNewAccountInput = 0,
    NetNewAccountWaiting = 1,
    NetNewAccountDone = 2,
    NetNewAccountMessage = 3,
};

extern NetAccountPage netLoginPage;
extern NetAccountPage netNewAccountPage;
// The login page's "Save password" choice: 0 yes, 1 no.
extern std::int32_t netLoginSaveChoice;

// How long a success message stays before the page moves on.
constexpr double netAccountMessageSeconds = 2.0;
// The web page the update prompt opens.
constexpr const char* netUpdatePageUrl = "https://zept.example.org/support";

// The login page opens: the user name from the settings and the remembered
// password when there is one.
void netLoginPageInit();
void netLoginPageEnter();
void netLoginPageLeave();
// The "Login" item.
void netLoginPageLogin(MenuItem* item);
void netLoginPageUpdate();

void netNewAccountPageEnter();
void netNewAccountPageLeave();
// The "Create Account" item.
void netNewAccountPageCreate(MenuItem* item);
void netNewAccountPageUpdate();
// The account request's report (the lobby's account hook).
void netNewAccountPageResult(bool success);
// What a creation refused for the address's limit of new accounts says.
extern const char* const netNewAccountLimitText;

// Where the pages go: the online main menu after a login, the login page
// after a new account, out of the online pages after a network failure, the
// new-account page from the expired-account offer. Replaceable for tests.
extern void (*netLoginGoToOnlineMain)();
extern void (*netLoginLeave)(bool newAccountOffer);
extern void (*netNewAccountBackToLogin)();
extern void (*netNewAccountLeaveOnline)();
// The version check the login page runs first; replaceable for tests.
extern bool (*netLoginCheckVersion)(bool* connected);
// Opens the update web page (shell "open"); replaceable for tests.
extern void (*netLoginOpenUpdatePage)(const char* url);
