// Building a set by name, filling the menu's handler tables, and the small
// race sets ("ghost", "vs", "onlinePlay", "quick", "event").
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kit/common/event_log.h"
#include "kit/loop/call_trace.h"
#include "career/career_pages.h"
#include "career/load_save_page.h"
#include "kit/settings/options_record.h"
#include "career/menu_pause.h"
#include "career/career_set.h"
#include "career/event_pages.h"
#include "career/results_pages.h"
#include "career/track_settings_page.h"
#include "menu/menu_internal.h"
#include "frame/sets/menu_sets.h"
#include "menu/pages/menu_pages.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "menu/video_panel_item.h"
#include "online/match/net_match.h"
#include "kit/state/online_words.h"
#include "tuning/tuning_pages.h"

// The page sets of the results and the career are built by their own pages'
// code, which enters its builder here.
MenuSetEntry menuSetTable[10] = {
    {"main", menuBuildMainSet, true},
    {"quick", menuBuildQuickSet, true},
    {"pause", menuBuildPauseSet, false},
    {"results", menuBuildResultsSet, false},
    {"career", menuBuildCareerSet, true},
    {"event", menuBuildEventSet, true},
    {"vs", menuBuildVsSet, true},
    {"onlinePlay", menuBuildOnlinePlaySet, true},
    {"onlineMain", menuBuildMainSet, true},
    {"ghost", menuBuildGhostSet, true},
};

namespace {

// Focus on item n of a page (by index) before the set is entered.
void focusItem(MenuObject* menu, std::int32_t slot, std::int32_t n)
{
    // An index out of range, or a page with too few items, leaves the focus as it was.
    if (slot < 0 || slot >= menu->pageCount)
        return;
    MenuPage* page = &menu->pages[slot];
    if (n < 0 || n >= page->itemCount)
        return;
    page->items[n].hasFocus = 1;
    // The item's own flag and the menu's pointer are set together; setting one without the other
    // would leave them disagreeing about where the focus is.
    menu->focused = &page->items[n];
}

// The first item of the track settings page, where the track select leads.
constexpr std::uint32_t trackSettingsItemId = menuItemId(0x8B);
// The race-start items of the tuning pages: the one page of the quick race,
// of the event, and of the head-to-head (player 1's, then player 2's) and
// online races.
constexpr std::uint32_t quickTuningItemId = menuItemId(0xA8);
constexpr std::uint32_t eventTuningItemId = menuItemId(0x89);
// Shared by the ghost, head-to-head and online sets. A set holds one menu at a time, so the same
// id can stand in several sets.
constexpr std::uint32_t firstTuningItemId = menuItemId(0x8A);
constexpr std::uint32_t secondTuningItemId = menuItemId(0x8C);
// The event's round intro, where its track settings lead: the bracket then
// sets up each run.
constexpr std::uint32_t eventRoundIntroItemId = menuItemId(0x2F);

// Picks the link out of the page before tuning. The flag is read while the set is being built, so
// changing it later has no effect on links already handed out; the set has to be built again.
std::uint32_t settingsLink(std::uint32_t normal)
{
    return infoPanelLinkFlag ? menuItemId(0) : normal;
}

}  // namespace

// Makes the menu object first, then looks the name up and hands the builder found to menuRunBuild.
// An unknown name still leaves an object behind, run with a null builder.
void menuBuildSet(const char* name)
{
    callTraceText("menuBuildSet", name);
    GenObject* object = menuCreateObject();
    if (!object)
        return;
    MenuSetBuilder builder = nullptr;
    for (const MenuSetEntry& entry : menuSetTable) {
        // A null name matches no entry and never reaches strcmp.
        if (name && std::strcmp(name, entry.name) == 0) {
            if (entry.resetVideo)
                videoStateReset();
            // Compares the builder rather than the name, so "main" and "onlineMain" both put the
            // two players' words back to 21.
            if (entry.builder == menuBuildMainSet)
                optionsRecord.playerSettings2[0] = optionsRecord.playerSettings2[1] = 21;
            builder = entry.builder;
            // Keeps the table's string, not the caller's, so the caller's text need not outlive
            // this call.
            static_cast<MenuObject*>(object->data)->setName = entry.name;
            break;
        }
    }
    // Logged before the builder runs: "built" says that a builder was found for the name, not that
    // its pages were allocated.
    EventLine("menuSet").add("name", name ? name : "").add("built", builder ? 1 : 0);
    menuRunBuild(object, builder);
    // A joining player races on the host's track, which the browser kept.
    if (builder == menuBuildOnlinePlaySet && NetMatch_IsOnline() && !onlineHostFlag)
        trackNumber = matchSettingsWords[0];
}

void menuBuildFrontEndSet()
{
    // An online session overrides the table below: mode 1 opens "onlinePlay" and every other mode
    // opens "onlineMain".
    if (NetMatch_IsOnline()) {
        menuBuildSet(gameMode == 1 ? "onlinePlay" : "onlineMain");
        return;
    }
    // Indexed by gameMode, so the order is fixed: 0 is "main", 3 is "career", 4 is "ghost".
    static const char* const sets[] = {"main", "quick", "event", "career", "ghost"};
    // A mode outside 0 to 4 builds nothing here; "vs", for one, is not reached by this path.
    if (gameMode >= 0 && gameMode <= 4)
        menuBuildSet(sets[gameMode]);
}

// Fills four tables indexed by number: an item's type picks its init and release handlers, a
// command's number picks its run and release handlers. The page builders write the same numbers
// into their items and commands, so an entry can't be moved here alone.
void menuRegisterHandlers()
{
    callTrace("menuRegisterHandlers");
    // All four tables are emptied first, so a number that gets no handler below holds null instead
    // of an entry from an earlier call.
    for (auto& h : menuCommandRunHandlers)
        h = nullptr;
    for (auto& h : menuCommandReleaseHandlers)
        h = nullptr;
    for (auto& h : menuItemInitHandlers)
        h = nullptr;
    for (auto& h : menuItemReleaseHandlers)
        h = nullptr;

    menuItemInitHandlers[0] = menuWatcherInit;
    menuItemInitHandlers[1] = menuImageInit;
    menuItemReleaseHandlers[1] = menuImageRelease;
    menuItemInitHandlers[2] = menuLabelInit;
    // Labels and buttons share one release handler, as do the selector and the paged list further
    // down; a change to either shared handler touches both types.
    menuItemReleaseHandlers[2] = menuTextRelease;
    menuItemInitHandlers[3] = menuButtonInit;
    menuItemReleaseHandlers[3] = menuTextRelease;
    menuItemInitHandlers[5] = menuSliderInit;
    menuItemReleaseHandlers[5] = menuSliderRelease;
    menuItemInitHandlers[8] = videoPanelInit;
    menuItemReleaseHandlers[8] = videoPanelRelease;
    menuItemInitHandlers[9] = menuSelectorInit;
    menuItemReleaseHandlers[9] = menuListRelease;
    menuItemInitHandlers[10] = menuPagedListInit;
    menuItemReleaseHandlers[10] = menuListRelease;
    menuItemInitHandlers[11] = menuSpinnerInit;
    menuItemReleaseHandlers[11] = menuSpinnerRelease;
    menuItemInitHandlers[12] = menuTextEntryInit;
    menuItemReleaseHandlers[12] = menuTextEntryRelease;
    menuItemInitHandlers[13] = menuPanelInit;
    menuItemReleaseHandlers[13] = menuPanelRelease;
    menuItemInitHandlers[14] = menuStaticImageInit;
    menuItemInitHandlers[conditionsPreviewItemType] = conditionsPreviewInstall;
    menuItemReleaseHandlers[conditionsPreviewItemType] = conditionsPreviewRelease;
    menuItemInitHandlers[eventBracketItemType] = eventBracketItemStart;
    menuItemReleaseHandlers[eventBracketItemType] = eventBracketRelease;
    menuItemInitHandlers[sponsorOfferItemType] = sponsorOfferItemStart;
    menuItemReleaseHandlers[sponsorOfferItemType] = sponsorOfferRelease;
    menuItemInitHandlers[27] = menuPromptBarItem;
    menuItemReleaseHandlers[27] = menuEmptyItemHandler;
    menuItemInitHandlers[saveListItemType] = saveListItemStart;
    menuItemReleaseHandlers[saveListItemType] = saveListItemRelease;
    menuItemInitHandlers[30] = menuItemStartSoundEmitter;
    menuItemInitHandlers[31] = menuWheelNoticeInit;
    menuItemInitHandlers[33] = menuPromptSetInit;
    menuItemInitHandlers[34] = keyMapListItem;
    // Has to come after the clearing loops, which would otherwise wipe out what the tuning pages
    // enter.
    tuningRegisterHandlers();

    // These are the numbers menuAddCommand is given. The event set's driver item, for example,
    // uses 4 for its page events and 15 for its input lock.
    menuCommandRunHandlers[0] = menuCmdMove;
    menuCommandRunHandlers[1] = menuCmdScale;
    menuCommandRunHandlers[3] = menuCmdFade;
    menuCommandRunHandlers[4] = menuCmdPageEvent;
    menuCommandRunHandlers[5] = menuCmdFlipBook;
    menuCommandRunHandlers[6] = menuCmdHotkey;
    menuCommandRunHandlers[7] = menuCmdWaitThenGo;
    menuCommandRunHandlers[8] = menuCmdFollow;
    menuCommandRunHandlers[9] = menuCmdRestartScroll;
    menuCommandRunHandlers[10] = menuCmdStartRace;
    menuCommandRunHandlers[11] = menuCmdSetWord;
    menuCommandRunHandlers[12] = menuCmdResume;
    menuCommandRunHandlers[13] = menuCmdArc;
    menuCommandRunHandlers[14] = menuCmdTrail;
    menuCommandRunHandlers[15] = menuCmdLockInput;
    menuCommandRunHandlers[17] = menuCmdConditionalPrompt;
    menuCommandRunHandlers[18] = menuCmdCall;
    menuCommandRunHandlers[19] = menuCmdCallDraw;
    menuCommandRunHandlers[20] = menuCmdReenable;
    menuCommandRunHandlers[21] = menuCmdFocusKeys;
    menuCommandRunHandlers[22] = menuCmdSetPrompt;
    menuCommandRunHandlers[23] = menuCmdClearPrompts;
    menuCommandRunHandlers[25] = menuCmdDisableWhile;
    menuCommandRunHandlers[26] = menuCmdQuit;
    menuCommandRunHandlers[27] = menuCmdHover;
    // Of the commands entered here, only number 5 gets a release handler; the others keep null in
    // that table.
    menuCommandReleaseHandlers[5] = menuCmdFlipBookRelease;

    // Pairs with menuReleaseTextureSlots, which mainReleaseMenuArt calls at shutdown.
    menuFillTextureSlots();
}

// Each page builder takes the slot to fill and returns the next free one, so the order of the
// calls is the order of the pages. The page's id is written into pageIds[slot] before the call
// that fills that slot. The other sets below are put together the same way.
MenuPage* menuBuildGhostSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    // One page for each builder call below: details, tuning, save, load and the common page.
    // Adding a call means raising this number.
    if (!menuAllocPages(menu, 5))
        return nullptr;
    menu->active = 1;
    // The details page is given the id of the tuning page's start item, and the tuning call below
    // is given the same id for that item: pages are joined by matching ids, not by pointers.
    std::int32_t slot = menuBuildTrackDetailsPage(menu, itemIds, 0, 2, firstTuningItemId);
    pageIds[slot] = menuPageId(0x47);
    slot = menuBuildTuningPages(menu, itemIds, slot, 0, firstTuningItemId, commonStartRaceItemId, tuneSaveListItemId[0],
                            tuneLoadListItemId[0], 0, "");
    // The save and the load list differ in their item id and in the last argument, 7 to save and 6
    // to load. Both are given the tuning page's id and its start item.
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneSaveListItemId[0], firstTuningItemId, 0, 7);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneLoadListItemId[0], firstTuningItemId, 0, 6);
    pageIds[slot] = menuPageId(0x11);
    menuBuildCommonPage(menu, itemIds, slot);
    return &menu->pages[0];
}

// The path runs from track select through track settings to player 1's tuning, then player 2's,
// and from there to the race start.
MenuPage* menuBuildVsSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    // Ten pages: track select, track settings, two tuning pages, a save and a load list for each
    // player, the common page and the info panel.
    if (!menuAllocPages(menu, 10))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x06);
    std::int32_t slot = menuBuildTrackSelectPage(menu, itemIds, 0, menuPageId(0x06), 0, trackSettingsItemId, 0);
    // Only works after the page is built, because focusItem checks the index against the page's
    // item count.
    focusItem(menu, 0, 3);
    pageIds[slot] = menuPageId(0x46);
    slot = menuBuildTrackSettingsPage(menu, itemIds, slot, menuPageId(0x46), trackSettingsItemId,
                                      settingsLink(firstTuningItemId), 0);
    // The builder returned the next free slot, so slot - 1 is the settings page just built. Its
    // parent is the track select.
    menu->pages[slot - 1].parentId = menuPageId(0x06);
    // Player 1's race start hands over to player 2's, whose starts the race.
    pageIds[slot] = menuPageId(0x47);
    slot = menuBuildTuningPages(menu, itemIds, slot, 0, firstTuningItemId, secondTuningItemId, tuneSaveListItemId[0],
                            tuneLoadListItemId[0], 0, "P1-");
    pageIds[slot] = menuPageId(0x48);
    // Player 2's page uses entry 1 of the save and load list ids, where player 1's uses entry 0;
    // sharing them would send both players to the same lists.
    slot = menuBuildTuningPages(menu, itemIds, slot, 0, secondTuningItemId, commonStartRaceItemId, tuneSaveListItemId[1],
                            tuneLoadListItemId[1], 1, "P2-");
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneSaveListItemId[0], firstTuningItemId, 0, 7);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneLoadListItemId[0], firstTuningItemId, 0, 6);
    // Player 2's lists name page 0x48 and the second start item, so they lead back to player 2's
    // tuning and not to player 1's.
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x48), tuneSaveListItemId[1], secondTuningItemId, 1, 7);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x48), tuneLoadListItemId[1], secondTuningItemId, 1, 6);
    pageIds[slot] = menuPageId(0x11);
    slot = menuBuildCommonPage(menu, itemIds, slot);
    // Gets the tuning item that settingsLink holds back when its flag is set, so the way to the
    // tuning page then goes through this panel.
    menuBuildInfoPanelPage(menu, itemIds, slot, 0, menuPageId(0x46), firstTuningItemId);
    return &menu->pages[0];
}

// Builds the same pages for host and joiner; only the page it opens on and the panel's page to go
// back to differ.
MenuPage* menuBuildOnlinePlaySet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 7))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x06);
    // Back from the host's first page leaves the mode through the shared
    // page, as the joiner's panel does: to the match browser.
    menu->pages[0].parentId = menuPageId(0x11);
    std::int32_t slot = menuBuildTrackSelectPage(menu, itemIds, 0, menuPageId(0x06), 0, trackSettingsItemId, 0);
    focusItem(menu, 0, 3);
    pageIds[slot] = menuPageId(0x46);
    slot = menuBuildTrackSettingsPage(menu, itemIds, slot, menuPageId(0x46), trackSettingsItemId,
                                      settingsLink(firstTuningItemId), 0);
    // The settings page goes back to the track select, whose own parent is the shared page set
    // above.
    menu->pages[slot - 1].parentId = menuPageId(0x06);
    pageIds[slot] = menuPageId(0x47);
    slot = menuBuildTuningPages(menu, itemIds, slot, 0, firstTuningItemId, commonStartRaceItemId, tuneSaveListItemId[0],
                            tuneLoadListItemId[0], 0, "");
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneSaveListItemId[0], firstTuningItemId, 0, 7);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneLoadListItemId[0], firstTuningItemId, 0, 6);
    pageIds[slot] = menuPageId(0x11);
    slot = menuBuildCommonPage(menu, itemIds, slot);
    // The panel's slot is kept before it is built, since the joiner's entry page is found by it.
    const std::int32_t last = slot;
    // The host goes back from the panel to the track settings. A joiner is given the shared page
    // instead, as the track is not the joiner's to choose.
    menuBuildInfoPanelPage(menu, itemIds, slot, 0, onlineHostFlag ? menuPageId(0x46) : menuPageId(0x11),
                           firstTuningItemId);
    // The host starts at the track select, a joiner directly at the info panel.
    return onlineHostFlag ? &menu->pages[0] : &menu->pages[last];
}

// Laid out like the online set, but with its own page ids, its own tuning start item and no
// difference between host and joiner.
MenuPage* menuBuildQuickSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 7))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x07);
    std::int32_t slot = menuBuildTrackSelectPage(menu, itemIds, 0, menuPageId(0x07), 0, trackSettingsItemId, 0);
    focusItem(menu, 0, 3);
    pageIds[slot] = menuPageId(0x28);
    slot = menuBuildTrackSettingsPage(menu, itemIds, slot, menuPageId(0x28), trackSettingsItemId,
                                      settingsLink(quickTuningItemId), 0);
    menu->pages[slot - 1].parentId = menuPageId(0x07);
    pageIds[slot] = menuPageId(0x47);
    // The same start item id goes to the settings link, this page, both lists and the info panel;
    // they have to agree or a link would find no item.
    slot = menuBuildTuningPages(menu, itemIds, slot, 0, quickTuningItemId, commonStartRaceItemId, tuneSaveListItemId[0],
                            tuneLoadListItemId[0], 0, "");
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneSaveListItemId[0], quickTuningItemId, 0, 7);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneLoadListItemId[0], quickTuningItemId, 0, 6);
    pageIds[slot] = menuPageId(0x11);
    slot = menuBuildCommonPage(menu, itemIds, slot);
    menuBuildInfoPanelPage(menu, itemIds, slot, 0, menuPageId(0x28), quickTuningItemId);
    return &menu->pages[0];
}

// The path runs from track select through track settings and round intro to the bracket, then to
// tuning and the race. After a race eventEntry picks the page where the event goes on. Several
// slots are kept in constants because that choice needs them once all pages are built.
MenuPage* menuBuildEventSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    // Twelve pages: the bracket in slot 0 and eleven from the builder calls below.
    if (!menuAllocPages(menu, 12))
        return nullptr;
    menu->active = 1;

    // The bracket page, built here.
    MenuPage* page = &menu->pages[0];
    pageIds[0] = menuPageId(0x32);
    // Page 0x54 is the round intro, built further down. Ids allow a page to name one that does not
    // exist yet.
    page->parentId = menuPageId(0x54);
    if (!menuAllocItems(page, 6))
        return nullptr;
    // n is the next free item index; each add call returns it moved on past what it used.
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    n = menuAddBackgroundItem(page, n, 0);
    // The index moves on even when no item comes back, so the items after it keep their places.
    if (MenuItem* driver = menuInitItem(page, n++)) {
        driver->type = 7;
        menuAddCommand(driver, menuOnEnter, 4, 0.2f, 0.2f);
        menuAddCommand(driver, menuOnBack, 4, 0.0f, 0.0f);
        menuAddCommand(driver, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
        // The player code has no argument in menuAddCommand and is written into the command's own
        // data. The cast fits number 15, whose handler is the input lock.
        if (MenuCommand* lock = menuAddCommand(driver, menuOnEnterNow, 15, 0.0f, 9999999.0f, -1.0f, 1))
            static_cast<MenuLockData*>(lock->data)->playerCode = -1;
    }
    // The index is kept because the next call moves n on, and the item's id is entered by index.
    const std::int32_t header = n;
    n = menuAddArtItem(page, n, "event bracket", "event-bracket-header");
    itemIds[0][header] = menuItemId(0x2B);
    const std::int32_t bracket = n;
    menuBuildEventBracketItem(page, n);
    itemIds[0][bracket] = menuItemId(0x2C);
    // The info panel switch applies to this link, not to the track settings page, because in this
    // set the bracket is what leads to tuning. Page 0x31 is the qualifying chart.
    eventBracketSetLinks(&page->items[bracket], settingsLink(eventTuningItemId), commonStartRaceItemId,
                         menuPageId(0x31), 0, menuItemId(0x2D));

    std::int32_t slot = 1;
    pageIds[slot] = menuPageId(0x36);
    const std::int32_t results = slot;
    // Item 0x2E, given here as a link, is the winner page's entry item; its id is entered in the
    // loop after the last page.
    slot = menuBuildEventResultsPage(menu, itemIds, slot, menuItemId(0x2E), menuItemId(0x2D));
    pageIds[slot] = menuPageId(0x37);
    const std::int32_t winner = slot;
    slot = menuBuildWinnerPage(menu, itemIds, slot, 0, 0);
    pageIds[slot] = menuPageId(0x31);
    // Item 0x2C is the bracket, so the chart returns to it.
    slot = menuBuildQualifyingChartPage(menu, itemIds, slot, menuItemId(0x2C), 0, 0);
    pageIds[slot] = menuPageId(0x06);
    const std::int32_t trackSelect = slot;
    slot = menuBuildTrackSelectPage(menu, itemIds, slot, menuPageId(0x06), 0, trackSettingsItemId, 0);
    pageIds[slot] = menuPageId(0x50);
    slot = menuBuildTrackSettingsPage(menu, itemIds, slot, menuPageId(0x50), trackSettingsItemId,
                                      eventRoundIntroItemId, 0);
    menu->pages[slot - 1].parentId = menuPageId(0x06);
    pageIds[slot] = menuPageId(0x54);
    const std::int32_t rounds = slot;
    slot = menuBuildRoundIntroPage(menu, itemIds, slot, menuItemId(0x2C));
    pageIds[slot] = menuPageId(0x47);
    slot = menuBuildTuningPages(menu, itemIds, slot, 0, eventTuningItemId, commonStartRaceItemId, tuneSaveListItemId[0],
                            tuneLoadListItemId[0], 0, "");
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneSaveListItemId[0], eventTuningItemId, 0, 7);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, menuPageId(0x47), tuneLoadListItemId[0], eventTuningItemId, 0, 6);
    pageIds[slot] = menuPageId(0x11);
    slot = menuBuildCommonPage(menu, itemIds, slot);
    menuBuildInfoPanelPage(menu, itemIds, slot, 0, menuPageId(0x50), eventTuningItemId);
    // The entry items of the winner and round intro pages, by id.
    for (const std::int32_t p : {winner, rounds}) {
        MenuPage* other = &menu->pages[p];
        for (std::int32_t i = 0; i < other->itemCount; ++i) {
            // The builders mark their entry item with the focus flag but do not return its index,
            // so it is looked up here: 0x2E for the winner page, 0x2F for the round intro.
            if (other->items[i].hasFocus)
                itemIds[p][i] = p == winner ? menuItemId(0x2E) : eventRoundIntroItemId;
        }
    }

    MenuItem* focus = nullptr;
    // -1 opens a new event at the track select, 0 opens on the bracket, 1 on the round intro and 2
    // on the event results.
    switch (eventEntry) {
    case -1: {
        MenuPage* select = &menu->pages[trackSelect];
        for (std::int32_t i = 0; i < select->itemCount && !focus; ++i) {
            // Takes the first item with a neighbour to its right, linked by id or by pointer.
            if (select->items[i].rightId || select->items[i].right)
                focus = &select->items[i];
        }
        // With no such item the first one takes the focus, so a page that has items still opens
        // with one focused.
        if (!focus && select->itemCount > 0)
            focus = &select->items[0];
        break;
    }
    case 0:
        // The index was noted before the item was built, so it is checked against the count of
        // items the page really has.
        focus = bracket < page->itemCount ? &page->items[bracket] : nullptr;
        break;
    case 1:
    case 2: {
        // The race ended a round: the round intro on its continue; it ended
        // the final: the event results on their list, whose continue goes on.
        MenuPage* target = &menu->pages[eventEntry == 1 ? rounds : results];
        for (std::int32_t i = 0; i < target->itemCount && !focus; ++i) {
            if (target->items[i].hasFocus)
                focus = &target->items[i];
        }
        break;
    }
    default:
        break;
    }
    // Used once: unless something sets it again, the next build opens at the track select.
    eventEntry = -1;
    // An unknown entry value or a page with no marked item opens the bracket page, with no focus
    // set here.
    if (!focus)
        return &menu->pages[0];
    focus->hasFocus = 1;
    menu->focused = focus;
    // Returning the focused item's own page keeps the page that opens and the focus together.
    return focus->page;
}
