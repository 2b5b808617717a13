/*
 * Builds the login, new account, online main, match browser and leaderboard pages of the menu.
 * Each builder fills one page at the given slot and returns the next slot; the page's items are
 * numbered by a running index n. The first item is a driver that runs the page's step each frame
 * and its calls on entering, and on leaving where there are any. Pages reach each other through
 * item ids: a builder notes an id in itemIds at the index its item is about to take, and a button
 * elsewhere links to that id.
 */
#include "online/online_pages.h"

#include <cstdio>
#include <cstring>

#include "kit/settings/settings.h"
#include "career/career_page_kit.h"
#include "career/page_items.h"
#include "kit/common/event_log.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/pages_internal.h"
#include "online/match/net_match.h"
#include "online/match/report_outbox.h"
#include "online/net_lobby.h"
#include "online/pages/leaderboard.h"
#include "online/pages/login_pages.h"
#include "online/pages/match_browser.h"
#include "online/pages/online_requests.h"

namespace {

// Page ids say where back leads, item ids what a button links to. A link works only if the same
// constant is noted in itemIds by the page it leads to.
constexpr std::uint32_t racePageId = 0xABDE23;
constexpr std::uint32_t loginPageId = 0xABDE5A;
constexpr std::uint32_t onlineMainPageId = 0xABDE5C;
constexpr std::uint32_t loginFirstItemId = 0xABDAD0;
constexpr std::uint32_t newAccountFirstItemId = 0xABDAD6;
constexpr std::uint32_t onlineMainFirstItemId = 0xABDAD5;
constexpr std::uint32_t browserItemId = 0xABDAD3;
constexpr std::uint32_t leaderboardItemId = 0xABDAD7;
constexpr std::uint32_t onlineClassItemId = 0xABDA8E;
constexpr std::uint32_t raceFirstButtonId = 0xABDA31;  // the race page's quick race
constexpr float labelX = 300.0f;
constexpr float fieldX = 320.0f;
constexpr float fieldWidth = 200.0f;
constexpr float rowGap = 42.0f;

// Filled in menuBuildLoginPage just before the spinner is made from it, and kept at file scope so
// that it outlasts that call.
const char* saveChoices[2];

// The page's driver with its per-frame step (and drawing) as a call command.
MenuItem* pageDriver(MenuPage* page, std::int32_t index, void (*step)(MenuItem*, std::int32_t, std::int32_t),
                     void (*draw)(MenuItem*, std::int32_t, std::int32_t))
{
    MenuItem* driver = careerPageDriver(page, index);
    if (!driver)
        return nullptr;
    // The command's data is read as MenuCallDrawData, so the command number and that type belong
    // together. A null draw is passed by pages whose ordinary items show everything.
    if (MenuCommand* call = menuAddCommand(driver, menuOnEnterNow, 19, 0.0f, 9999999.0f, -1.0f, 1)) {
        auto* data = static_cast<MenuCallDrawData*>(call->data);
        data->update = step;
        data->draw = draw;
    }
    return driver;
}

// Takes the same y as the entry beside it, and each applies its own offset: for a row at 150 the
// label stands at 144 and the field at 140.
MenuItem* label(MenuPage* page, std::int32_t index, std::int32_t message, float y)
{
    return careerText(page, index, getMessageString(message), labelX, y - 6.0f, 3, 260.0f, 0.8f);
}

// The callers pass the fields of netLobbyTexts, the same ones the account request reads, so what
// is typed needs no copying. The size is that of the whole array, end mark included.
MenuItem* entry(MenuPage* page, std::int32_t index, char* buffer, std::int32_t size, float y, bool masked)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, fieldX, y - 10.0f, 0.3f);
    if (MenuTextEntryData* data = menuMakeTextEntry(item, buffer, size)) {
        data->fieldWidth = menuLayoutX(fieldWidth);
        data->masked = masked ? 1 : 0;
    }
    item->width = static_cast<std::int32_t>(menuLayoutX(fieldWidth));
    return item;
}

MenuItem* button(MenuPage* page, std::int32_t index, const char* text, float y, MenuItemHandler action)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 320.0f, y, 0.3f);
    item->colour = careerWhite;
    menuMakeText(item, 3, text, 0, 2, 300.0f, 30.0f);
    item->width = static_cast<std::int32_t>(menuLayoutX(220.0f));
    item->height = 30;
    // Accepting and selecting do the same. The action may be null for a button that is given a
    // link to another page instead.
    item->onAccept = action;
    item->onSelect = action;
    return item;
}

// Links the items up and down in array order without wrapping: of six items the first has nothing
// above it and the last nothing below. Items that could not be made are null and are skipped.
void chain(MenuItem* const* items, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (!items[i])
            continue;
        items[i]->up = i > 0 ? items[i - 1] : nullptr;
        items[i]->down = i + 1 < count ? items[i + 1] : nullptr;
    }
}

void loginStep(MenuItem*, std::int32_t, std::int32_t)
{
    netLoginPageUpdate();
}

void newAccountStep(MenuItem*, std::int32_t, std::int32_t)
{
    netNewAccountPageUpdate();
}

void lostPassword(MenuItem*)
{
    menuPlayTickFlat();
    // Without a handler the button just makes its sound.
    if (netLoginOpenUpdatePage)
        netLoginOpenUpdatePage(netUpdatePageUrl);
}

// The online main menu's back: a question first; yes ends online play.
struct OnlineMainState {
    // The open question's handle, 0 while none is open. onlineMainStep goes by it to decide
    // whether it waits for an answer or watches for the back button.
    std::uint32_t box;
};
OnlineMainState onlineMain;

// What became of a report kept from an earlier race, as the page shows it:
// logged as it changes.
char keptLineLogged[sizeof onlineKeptResultLine];

void keptLineStep()
{
    // The copy holds the line logged last, so a line is logged once when it changes and not in
    // every frame. A line that becomes empty counts as a change too.
    if (std::strcmp(keptLineLogged, onlineKeptResultLine) == 0)
        return;
    std::snprintf(keptLineLogged, sizeof keptLineLogged, "%s", onlineKeptResultLine);
    EventLine("keptResultLine").add("text", onlineKeptResultLine);
}

// Takes the kept result first, so a change is logged even while the question is open. With a
// question open, nothing but its answer is looked at.
void onlineMainStep(MenuItem*, std::int32_t, std::int32_t)
{
    keptLineStep();
    ActionMap* maps[2] = {};
    menuFrameMaps(maps);
    if (onlineMain.box) {
        const std::int32_t answer = msgBoxResult(onlineMain.box);
        // 0 means that no answer has been given yet. 1 ends online play, and any other answer just
        // closes the box and leaves the player on this page.
        if (answer == 0)
            return;
        msgBoxClose(onlineMain.box);
        onlineMain.box = 0;
        // The input is given back before the page is left; otherwise the menu would go on with an
        // owner whose question is gone.
        menuSetInputOwner(0);
        if (answer == 1) {
            // Online play ends before the menu moves, so the race page is entered with the offline
            // state in place.
            NetLobby_Shutdown();
            if (MenuItem* race = menuFindItem(raceFirstButtonId))
                menuGoBackToItem(race);
        }
        return;
    }
    if (menuActionPressed(maps[0], menuActionCancel)) {
        // The press is used up here, so that nothing later takes the same one again, such as the
        // question opened below.
        menuActionClear(maps[0], menuActionCancel);
        menuPlayTickFlat();
        onlineMain.box = msgBoxOpen(getMessageString(144), 2, 1, 1, nullptr, 0);
        // The address of the page's state serves as an owner number of its own; the 0 set after
        // the answer releases it.
        menuSetInputOwner(reinterpret_cast<std::uintptr_t>(&onlineMain));
    }
}

void onlineMainEnter()
{
    onlineMain.box = 0;
    // Emptying the copy makes a line that is still standing look new, so it is logged again at
    // each entry to the page.
    keptLineLogged[0] = '\0';
    if (onlineKeptResultLine[0])
        keptLineStep();
}

MenuItem* pictureButton(MenuPage* page, std::int32_t index, const char* name, float y)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 320.0f, y, 0.3f);
    const char* folder = "art/menus/Network Main Menu";
    char selected[64];
    // The look for the selected button is a second texture whose name ends in "-sel": "Play" goes
    // with "Play-sel", both from the same folder.
    std::snprintf(selected, sizeof selected, "%s-sel", name);
    MenuImageData* image = menuMakeImage(item, menuLoadTexture(folder, name), 256, 48, 3);
    menupages::addSelectedLook(image, menuLoadTexture(folder, selected));
    item->width = 256;
    item->height = 48;
    return item;
}

}  // namespace

std::int32_t menuBuildLoginPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    // Set before the page is looked for, so the hook is in place even when the builder returns
    // early.
    netMatchLoginResultHook = netLoginPageResult;
    MenuPage* page = careerPageIn(menu, slot, 20);
    if (!page)
        return careerNextSlot(menu, slot);
    page->parentId = racePageId;
    std::int32_t n = 0;
    MenuItem* driver = pageDriver(page, n++, loginStep, nullptr);
    careerAddCall(driver, menuOnEnter, netLoginPageEnter);
    careerAddPrompt(driver, menuOnEnter, 5, getMessageString(223));
    careerAddCall(driver, menuOnBack, netLoginPageLeave);
    // The background and the header each return the next free index, so n is taken from them and
    // not counted on by hand.
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "network login", "network-login-header");
    saveChoices[0] = getMessageString(227);
    saveChoices[1] = getMessageString(228);

    MenuItem* items[6] = {};
    label(page, n++, 131, 150.0f);
    // Noted before n moves on, so the id belongs to the user name field made on the next line. An
    // item put in between would take the link instead.
    itemIds[slot][n] = loginFirstItemId;
    items[0] = entry(page, n++, netLobbyTexts.userName, sizeof netLobbyTexts.userName, 150.0f, false);
    label(page, n++, 132, 150.0f + rowGap);
    items[1] = entry(page, n++, netLobbyTexts.password, sizeof netLobbyTexts.password, 150.0f + rowGap, true);
    label(page, n++, 133, 150.0f + 2.0f * rowGap);
    if ((items[2] = menuInitItem(page, n++))) {
        menuSetItemPos(items[2], fieldX + 60.0f, 150.0f + 2.0f * rowGap, 0.3f);
        menuMakeSpinner(items[2], saveChoices, 2, &netLoginSaveChoice);
    }
    items[3] = button(page, n++, getMessageString(128), 300.0f, netLoginPageLogin);
    // No action is given: accepting follows the link set below to the first field of the new
    // account page.
    items[4] = button(page, n++, getMessageString(129), 340.0f, nullptr);
    if (items[4])
        items[4]->itemLinkId = newAccountFirstItemId;
    items[5] = button(page, n++, getMessageString(130), 380.0f, lostPassword);
    // The order of the array is the order in which the player moves through the page, whatever the
    // items' indices are.
    chain(items, 6);
    if (items[0])
        items[0]->hasFocus = 1;
    menuAddPromptBar(page, n++, 0);
    return slot + 1;
}

std::int32_t menuBuildNewAccountPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    MenuPage* page = careerPageIn(menu, slot, 20);
    if (!page)
        return careerNextSlot(menu, slot);
    page->parentId = loginPageId;
    std::int32_t n = 0;
    MenuItem* driver = pageDriver(page, n++, newAccountStep, nullptr);
    careerAddCall(driver, menuOnEnter, netNewAccountPageEnter);
    careerAddPrompt(driver, menuOnEnter, 5, getMessageString(223));
    careerAddCall(driver, menuOnBack, netNewAccountPageLeave);
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "network new account", "network-new-account-header");

    // The user name and password here are the very buffers the login page edits, so the two pages
    // are not independent of each other.
    NetLobbyTexts& t = netLobbyTexts;
    MenuItem* items[5] = {};
    // The four rows stand rowGap apart, at 140, 182, 224 and 266, which leaves the button at 340
    // clear of them.
    const float top = 140.0f;
    label(page, n++, 131, top);
    itemIds[slot][n] = newAccountFirstItemId;
    items[0] = entry(page, n++, t.userName, sizeof t.userName, top, false);
    label(page, n++, 132, top + rowGap);
    items[1] = entry(page, n++, t.password, sizeof t.password, top + rowGap, true);
    label(page, n++, 137, top + 2.0f * rowGap);
    items[2] = entry(page, n++, t.confirmPassword, sizeof t.confirmPassword, top + 2.0f * rowGap, true);
    label(page, n++, 138, top + 3.0f * rowGap);
    items[3] = entry(page, n++, t.email, sizeof t.email, top + 3.0f * rowGap, false);
    items[4] = button(page, n++, getMessageString(139), 340.0f, netNewAccountPageCreate);
    chain(items, 5);
    if (items[0])
        items[0]->hasFocus = 1;
    menuAddPromptBar(page, n++, 0);
    return slot + 1;
}

std::int32_t menuBuildOnlineMainPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    MenuPage* page = careerPageIn(menu, slot, 12);
    if (!page)
        return careerNextSlot(menu, slot);
    // Its back asks first (the page's own step), so the framework has no
    // parent to go to.
    page->parentId = 0;
    std::int32_t n = 0;
    MenuItem* driver = pageDriver(page, n++, onlineMainStep, nullptr);
    careerAddCall(driver, menuOnEnter, onlineMainEnter);
    careerAddPrompt(driver, menuOnEnter, 5, getMessageString(223));
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "Network Main Menu", "network-main-menu-header");
    MenuItem* items[3] = {};
    itemIds[slot][n] = onlineMainFirstItemId;
    items[0] = pictureButton(page, n++, "Play", 190.0f);
    items[1] = pictureButton(page, n++, "Options", 260.0f);
    items[2] = pictureButton(page, n++, "Leaderboards", 330.0f);
    if (items[0]) {
        // Play and Options each write onlineHostFlag as the page is left through them, 1 for Play
        // and 0 for Options, so the pages that follow can tell which way the player came.
        careerAddSetWord(items[0], menuOnLeaveFocused, &onlineHostFlag, 1);
        items[0]->itemLinkId = browserItemId;
        items[0]->hasFocus = 1;
    }
    if (items[1]) {
        careerAddSetWord(items[1], menuOnLeaveFocused, &onlineHostFlag, 0);
        items[1]->itemLinkId = onlineClassItemId;
    }
    if (items[2])
        items[2]->itemLinkId = leaderboardItemId;
    chain(items, 3);
    // Under the buttons: what became of an earlier race's kept result.
    pageLabel(page, n++, onlineKeptResultLine, 320.0f, 400.0f, 0, 2, 600.0f, 30.0f, 0.7f);
    menuAddPromptBar(page, n++, 0);
    return slot + 1;
}

std::int32_t menuBuildMatchBrowserPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    netMatchJoinResultHook = netBrowserJoinResult;
    MenuPage* page = careerPageIn(menu, slot, 10);
    if (!page)
        return careerNextSlot(menu, slot);
    page->parentId = onlineMainPageId;
    std::int32_t n = 0;
    // The driver carries the page's id itself, because the list is drawn and stepped by its two
    // functions and no separate item exists to link to.
    itemIds[slot][n] = browserItemId;
    MenuItem* driver = pageDriver(page, n++, netBrowserPageStep, netBrowserPageDraw);
    careerAddCall(driver, menuOnEnter, netBrowserPageEnter);
    if (driver) {
        // Focus and accept go to the driver for the same reason: it is the one item here that
        // takes the player's input.
        driver->hasFocus = 1;
        driver->acceptEnabled = 1;
    }
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "network match browser", "network-match-browser-header");
    menuAddPromptBar(page, n++, 0);
    return slot + 1;
}

std::int32_t menuBuildLeaderboardsPage(MenuObject* menu, OnlineItemIds itemIds, std::int32_t slot)
{
    netLeaderboardResultHook = netLeaderboardPageResult;
    MenuPage* page = careerPageIn(menu, slot, 10);
    if (!page)
        return careerNextSlot(menu, slot);
    page->parentId = onlineMainPageId;
    std::int32_t n = 0;
    itemIds[slot][n] = leaderboardItemId;
    MenuItem* driver = pageDriver(page, n++, leaderboardPageStep, leaderboardPageDraw);
    careerAddCall(driver, menuOnEnter, leaderboardPageEnter);
    // The page can be left in three ways, and the same clean-up hangs on each of them, so a change
    // to leaderboardPageLeave has to hold for all three.
    for (MenuListId leave : {menuOnBack, menuOnLeaveFocused, menuOnLeaveUnfocused})
        careerAddCall(driver, leave, leaderboardPageLeave);
    if (driver)
        driver->hasFocus = 1;
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "network leaderboards", "network-leaderboards-header");
    menuAddPromptBar(page, n++, 0);
    return slot + 1;
}

// Sets up the login page's state and then says whether the player's password is to be kept. The
// setting is read after the set-up, and any value but 0 counts as yes.
bool netLoginPagePrepare()
{
    netLoginPageInit();
    return settingsRecord.savePassword != 0;
}
