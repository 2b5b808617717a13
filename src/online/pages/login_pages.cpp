/*
 * Runs the login page and the new-account page as two state machines, each held in its own
 * NetAccountPage. A button handler checks the typed text, starts the lobby, makes the request and
 * sets a waiting state; the page's update function then drives the request, and a result function
 * records the outcome. That outcome shows as a message box, and the update function waits for its
 * answer or, after a success, for a time limit before it moves on. Both pages work on the same
 * netLobbyTexts buffers, and each handler returns at once in a state it does not expect, so
 * repeated clicks and late reports change nothing.
 */
#include "online/pages/login_pages.h"

#include <cstring>

#include "kit/loop/clocks.h"
#include "kit/settings/password_crypt.h"
#include "kit/settings/settings.h"
#include "menu/menu.h"
#include "kit/draw2d/message_table.h"
#include "online/lobby/lobby_clock.h"
#include "online/lobby/lobby_errors.h"
#include "net/services/common/codes.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "online/online_choice.h"
#include "online/pages/online_requests.h"
#include "online/version_check.h"
#include "platform/win32/messages.h"
#include "platform/win32/shell.h"

NetAccountPage netLoginPage;
NetAccountPage netNewAccountPage;
const char* const netNewAccountLimitText =
    "Your address has reached its limit of new accounts. Please try again later.";
std::int32_t netLoginSaveChoice = 1;

namespace {

constexpr std::uint32_t onlineMainFirstItemId = 0xABDAD5;
constexpr std::uint32_t loginPageId = 0xABDE5A;
constexpr std::uint32_t racePageId = 0xABDE23;
constexpr std::uint32_t newAccountPageId = 0xABDE5B;
constexpr std::uint32_t newAccountFirstItemId = 0xABDAD6;
// The box for this result is opened with kind 2 instead of 1, and answer 1 to it leads to the
// new-account page.
constexpr std::int32_t errorNeedsNewAccount = 5;
// Results above this leave the online pages.
constexpr std::int32_t lastInputResult = 3;

void goToOnlineMain()
{
    if (MenuItem* item = menuFindItem(onlineMainFirstItemId))
        menuGoToItem(item);
}

// The offer moves forward to an item of the new-account page; otherwise the menu backs out to the
// login page's parent. A page or item that is not found leaves the menu where it is.
void leaveLogin(bool newAccountOffer)
{
    if (newAccountOffer) {
        if (MenuItem* item = menuFindItem(newAccountFirstItemId))
            menuGoToItem(item);
        return;
    }
    if (MenuPage* page = menuFindPage(loginPageId))
        menuBackOut(page->parent);
}

void backToLogin()
{
    if (MenuPage* page = menuFindPage(newAccountPageId))
        menuBackOut(page->parent);
}

// The item count is tested first because items[0] is taken as the target.
void leaveOnline()
{
    if (MenuPage* page = menuFindPage(racePageId); page && page->itemCount > 0)
        menuGoBackToItem(&page->items[0]);
}

void openUpdatePage(const char* url)
{
    ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

// Called right after NetLobby_Start. Besides a fresh start it accepts the states left by a
// cancelled login, a created account and a logout, so a further request can follow any of them.
bool lobbyReady()
{
    const std::int32_t state = NetLobby_GetState();
    return state == NetLobbyBackend::Initialised || state == NetLobbyBackend::LoginCancelled ||
           state == NetLobbyBackend::AccountCreated || state == NetLobbyBackend::LoggedOut;
}

// A page owns one box at a time: the old one is closed first, or its id would be lost and nothing
// here could close it by that id.
void openBox(NetAccountPage& page, const char* text, std::int32_t kind)
{
    if (page.box)
        msgBoxClose(page.box);
    page.box = msgBoxOpen(text, kind, 1, 0, nullptr, 0);
}

void closeBox(NetAccountPage& page)
{
    if (page.box)
        msgBoxClose(page.box);
    page.box = 0;
}

// Closes from the top of the stack down. The loop ends only because msgBoxClose lowers
// msgBoxCount.
void closeAllBoxes()
{
    while (msgBoxCount > 0)
        msgBoxClose(msgBoxStack[msgBoxCount - 1].id);
}

double secondsSince(std::int64_t stamp)
{
    return clockToSeconds(clockNow() - stamp);
}

}  // namespace

// Each of these pointers is tested before its call, so null skips the step. A null version check
// counts as not connected.
void (*netLoginGoToOnlineMain)() = goToOnlineMain;
void (*netLoginLeave)(bool newAccountOffer) = leaveLogin;
void (*netNewAccountBackToLogin)() = backToLogin;
void (*netNewAccountLeaveOnline)() = leaveOnline;
bool (*netLoginCheckVersion)(bool* connected) = NetLobby_CheckVersion;
void (*netLoginOpenUpdatePage)(const char* url) = openUpdatePage;

void netLoginPageInit()
{
    std::memcpy(netLobbyTexts.userName, settingsRecord.userName, sizeof netLobbyTexts.userName);
    // The copy takes the whole buffer, so the terminator is forced in case the stored name fills
    // it.
    netLobbyTexts.userName[sizeof netLobbyTexts.userName - 1] = '\0';
    std::memset(netLobbyTexts.password, 0, sizeof netLobbyTexts.password);
    // A recall that fails may have written part of the buffer, so it is cleared again and the
    // field starts empty.
    if (settingsRecord.savePassword && !passwordRecall(netLobbyTexts.password, sizeof netLobbyTexts.password))
        std::memset(netLobbyTexts.password, 0, sizeof netLobbyTexts.password);
    netLoginSaveChoice = settingsRecord.savePassword ? 0 : 1;
}

void netLoginPageEnter()
{
    closeAllBoxes();
    // The zeroed state is NetLoginCheckVersion, so each entry makes the next update run the
    // version check before input is accepted.
    netLoginPage = NetAccountPage{};
}

void netLoginPageLeave()
{
    NetLobby_Shutdown();
}

void netLoginPageLogin(MenuItem*)
{
    NetAccountPage& page = netLoginPage;
    if (page.state != NetLoginInput)
        return;
    menuPlayTickFlat();
    // Result 1 is not above lastInputResult, so once the box is answered the page stays open with
    // the typed text.
    if (!netLobbyTexts.userName[0] || !netLobbyTexts.password[0]) {
        openBox(page, getMessageString(136), 1);
        page.result = 1;
        page.state = NetLoginMessage;
        return;
    }
    NetLobby_Start();
    // Result 15 is above lastInputResult: answering this box leaves the page, unless 15 equals
    // lobbyLostErrorCode.
    if (!lobbyReady()) {
        openBox(page, getMessageString(250), 1);
        page.result = 15;
        page.state = NetLoginMessage;
        return;
    }
    NetLobby_EnterLeaguePass();
    netLoginRequested = 1;
    if (!page.box)
        page.box = msgBoxOpen(getMessageString(134), 0, 1, 0, nullptr, 0);
    page.state = NetLoginWaiting;
    page.result = 0;
}

// Ends the wait begun by netLoginPageLogin. Name and password reach the settings only on success,
// so a failed try leaves the remembered ones alone.
void netLoginPageResult(bool success)
{
    NetAccountPage& page = netLoginPage;
    if (page.state != NetLoginWaiting)
        return;
    if (success) {
        std::memcpy(settingsRecord.userName, netLobbyTexts.userName, sizeof settingsRecord.userName);
        settingsRecord.userName[sizeof settingsRecord.userName - 1] = '\0';
        const bool save = netLoginSaveChoice == 0;
        // savePassword is set only when the password was really stored. A player who declines and
        // a store that fails both end in passwordForget, so the flag does not promise a password
        // that is not there.
        if (save && passwordRemember(netLobbyTexts.password))
            settingsRecord.savePassword = 1;
        else {
            passwordForget();
            settingsRecord.savePassword = 0;
        }
        netOnlineChoiceRestore();
        openBox(page, getMessageString(135), 0);
        page.stamp = clockNow();
        page.state = NetLoginDone;
        return;
    }
    // The code and text are read while the lobby is still up, before the shutdown below.
    const std::int32_t code = NetLobby_GetErrorCode();
    openBox(page, NetLobby_GetErrorText(), code == errorNeedsNewAccount ? 2 : 1);
    page.result = code;
    NetLobby_Shutdown();
    page.state = NetLoginMessage;
}

// Advances the login page by one step. A box answer of 0 means the player has not answered yet,
// and the state is then kept for the next call.
void netLoginPageUpdate()
{
    NetAccountPage& page = netLoginPage;
    switch (page.state) {
    case NetLoginCheckVersion: {
        closeBox(page);
        bool connected = false;
        const bool update = netLoginCheckVersion && netLoginCheckVersion(&connected);
        // A needed update takes precedence: the prompt opens whatever the connected flag says.
        if (update) {
            openBox(page, getMessageString(233), 2);
            page.state = NetLoginUpdatePrompt;
        } else if (!connected) {
            openBox(page, getMessageString(234), 1);
            page.result = 15;
            page.state = NetLoginMessage;
        } else {
            page.state = NetLoginInput;
        }
        break;
    }
    case NetLoginWaiting:
        NetMatch_StartOnline();
        break;
    case NetLoginDone:
        if (msgBoxResult(page.box) != 0 || secondsSince(page.stamp) >= lobbyLimitSeconds(netAccountMessageSeconds)) {
            closeBox(page);
            // The state goes back to input before the menu is moved, so the page is not left in a
            // finished state if the move finds no target.
            page.state = NetLoginInput;
            if (netLoginGoToOnlineMain)
                netLoginGoToOnlineMain();
        }
        break;
    case NetLoginMessage: {
        const std::int32_t answer = msgBoxResult(page.box);
        if (answer == 0)
            break;
        closeBox(page);
        // The result is copied out because the page is reset before the decision. Result 1 stays
        // here; result 5 with answer 1 goes to the new-account page; result 5 with another answer
        // backs out.
        const std::int32_t result = page.result;
        page.result = 0;
        page.state = NetLoginInput;
        // A lost back end may be back for the next try: the page stays, with
        // what the player typed.
        if (result > lastInputResult && result != lobbyLostErrorCode && netLoginLeave)
            netLoginLeave(result == errorNeedsNewAccount && answer == 1);
        break;
    }
    case NetLoginUpdatePrompt: {
        const std::int32_t answer = msgBoxResult(page.box);
        if (answer == 0)
            break;
        closeBox(page);
        page.state = NetLoginInput;
        // Accepting opens the web page and ends the program, while declining leaves the login
        // page, so an outdated program does not go on to log in from here.
        if (answer == 1) {
            if (netLoginOpenUpdatePage)
                netLoginOpenUpdatePage(netUpdatePageUrl);
            NetLobby_Shutdown();
            PostQuitMessage(0);
        } else if (netLoginLeave) {
            netLoginLeave(false);
        }
        break;
    }
    default:
        break;
    }
}

// The user name is kept on purpose of the shared buffer: what was typed on the login page carries
// over, while both passwords and the e-mail start empty.
void netNewAccountPageEnter()
{
    closeAllBoxes();
    std::memset(netLobbyTexts.password, 0, sizeof netLobbyTexts.password);
    std::memset(netLobbyTexts.confirmPassword, 0, sizeof netLobbyTexts.confirmPassword);
    std::memset(netLobbyTexts.email, 0, sizeof netLobbyTexts.email);
    netNewAccountPage = NetAccountPage{};
    netLobbyAccountResultHook = netNewAccountPageResult;
}

// Drops a request still in progress, so it does not run on after the page is gone. The lobby
// itself is not shut down here.
void netNewAccountPageLeave()
{
    netLobbyFlow = NetLobbyFlowIdle;
    netLobbyRequest = NetLobbyRequestFlags{};
}

void netNewAccountPageCreate(MenuItem*)
{
    NetAccountPage& page = netNewAccountPage;
    if (page.state != NetNewAccountInput)
        return;
    menuPlayTickFlat();
    const NetLobbyTexts& t = netLobbyTexts;
    // The e-mail is not among the required fields.
    if (!t.userName[0] || !t.password[0] || !t.confirmPassword[0]) {
        openBox(page, getMessageString(142), 1);
        page.result = 1;
        page.state = NetNewAccountMessage;
        return;
    }
    // Compares at most 16 characters. Result 2 makes the update function clear both password
    // fields once the box is answered, whereas result 1 keeps them.
    if (std::strncmp(t.password, t.confirmPassword, 16) != 0) {
        openBox(page, getMessageString(143), 1);
        page.result = 2;
        page.state = NetNewAccountMessage;
        return;
    }
    NetLobby_Start();
    if (!lobbyReady()) {
        openBox(page, getMessageString(250), 1);
        page.result = 15;
        page.state = NetNewAccountMessage;
        return;
    }
    // The hook is set before the request goes out, so the report finds this page.
    netLobbyAccountResultHook = netNewAccountPageResult;
    NetLobby_RequestAccountCreation();
    if (!page.box)
        page.box = msgBoxOpen(getMessageString(140), 0, 1, 0, nullptr, 0);
    page.state = NetNewAccountWaiting;
    page.result = 0;
}

// Reports outside the waiting state are ignored. A failure reads outcome, text and code before the
// lobby is shut down.
void netNewAccountPageResult(bool success)
{
    NetAccountPage& page = netNewAccountPage;
    if (page.state != NetNewAccountWaiting)
        return;
    if (success) {
        closeBox(page);
        page.stamp = clockNow();
        openBox(page, getMessageString(141), 1);
        page.state = NetNewAccountDone;
        return;
    }
    // A creation the back end refuses outright is refused for this address's
    // count of new accounts, its one limit on creating: said as such, not as
    // an unexpected error.
    const bool limited = NetLobbyBackend::GetInstance().GetErrorOutcome() == net::BackEndCode::kAccessDenied;
    openBox(page, limited ? netNewAccountLimitText : NetLobby_GetErrorText(), 1);
    page.result = NetLobby_GetErrorCode();
    NetLobby_Shutdown();
    page.state = NetNewAccountMessage;
}

// Polls the running request and works off its box. A success moves on when the box is answered or
// the time limit has passed, whichever comes first.
void netNewAccountPageUpdate()
{
    NetAccountPage& page = netNewAccountPage;
    switch (page.state) {
    case NetNewAccountWaiting:
        NetLobby_PollAccountCreation();
        break;
    case NetNewAccountDone:
        if (msgBoxResult(page.box) != 0 || secondsSince(page.stamp) >= lobbyLimitSeconds(netAccountMessageSeconds)) {
            closeBox(page);
            page.state = NetNewAccountInput;
            if (netNewAccountBackToLogin)
                netNewAccountBackToLogin();
        }
        break;
    case NetNewAccountMessage: {
        if (msgBoxResult(page.box) == 0)
            break;
        menuPlayTickFlat();
        closeBox(page);
        const std::int32_t result = page.result;
        NetLobbyTexts& t = netLobbyTexts;
        // Result 2 (differing passwords) and result 4 clear both passwords; result 4 clears the
        // user name as well. Other results keep the text for another try.
        if (result == 2 || result == 4) {
            std::memset(t.password, 0, sizeof t.password);
            std::memset(t.confirmPassword, 0, sizeof t.confirmPassword);
        }
        if (result == 4)
            std::memset(t.userName, 0, sizeof t.userName);
        page.result = 0;
        page.state = NetNewAccountInput;
        // Results up to 4 can be corrected on this page, so it stays open; higher ones leave the
        // online pages, except a lost back end.
        if (result > 4 && result != lobbyLostErrorCode && netNewAccountLeaveOnline)
            netNewAccountLeaveOnline();
        break;
    }
    default:
        break;
    }
}
