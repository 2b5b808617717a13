// The "career" page set: the builder that chains every page a career passes
// through between races and picks the page it opens on; the car damage page,
// the career intro, the quit confirmation, and the driver bios page.
#include "career/career_set.h"

#include <algorithm>
#include <cstdio>

#include "kit/common/event_log.h"
#include "car/car_data.h"
#include "car/damage/damage.h"
#include "car/event/event_ladder.h"
#include "career/career_content.h"
#include "career/career_page_kit.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "career/challenge_pages.h"
#include "career/crew_chief_page.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "career/select_pages.h"
#include "engine/core/texture.h"
#include "kit/loop/window.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "menu/script/script_menu.h"
#include "tuning/tuning_pages.h"

// The index is shared with careerDamageCosts and the car's partDamage, so the names must keep the
// car's part order.
const char* const careerDamagePartNames[careerDamageParts] = {
    "Chassis",     "Front Wing",          "Rear Wing",   "Left Door", "Right Door", "Bodywork",
    "Hood",        "Front Wheels",        "Rear Wheels", "Rear Wing FrameWork",   "Wheelie Bar",
    "Engine",      "Windshield",          "Clutch",      "Drivetrain", "Brakes",    "General Expenses",
};
// An empty string means nothing to pay for that part, and buildDamagePage then leaves its row out.
char careerDamageCosts[careerDamageParts][20];
char careerDamageTotalText[20];
char careerDamageFundsText[20];
std::int32_t careerDamageFlag;
float careerDamageTotal;
char careerClassText[32];
char careerSponsorText[40];
char careerCrewChiefText[40];
char careerIntroText[1024];
std::int32_t driverBioSelected;
// Owns one reference to the photo in view, or to the blank image a bios page starts with.
Texture* driverBioPhoto;

namespace {

// The page count with both optional pages, damage and champion. A page added to menuBuildCareerSet
// needs this raised, because place builds nothing once the slots run out.
constexpr std::int32_t setPages = 30;
constexpr std::int32_t lastEvent = 22;
constexpr std::uint32_t quitPageId = menuPageId(0x1D);
constexpr std::int32_t photoLoadAttempts = 3;
const char* const biosFolder = "art/menus/driver bios/";
// Entries out of view wait with their left edge on the screen's right edge:
// centred on it, half of each would show.
constexpr float bioEntryOutX = 640.0f + 128.0f;

// Each slot owns one reference to its bio's photo, loaded on first show and kept until
// driverBioPhotoRelease.
Texture* bioPhotos[careerBioCount];
// The photo that was in view before the present one. Its reference is dropped at the next change,
// so a texture just replaced stays alive for one change more.
Texture* heldBackPhoto;
char bioText[600];

// The item that has the focus on entry: the focused one, or the first that
// leads somewhere.
std::int32_t entryIndex(const MenuPage* page)
{
    // Focus is searched over the whole page before links are, so a focused item 3 wins over a
    // linked item 0. With neither, item 0 is taken, and -1 means the page has no items.
    for (std::int32_t i = 0; i < page->itemCount; ++i)
        if (page->items[i].hasFocus)
            return i;
    for (std::int32_t i = 0; i < page->itemCount; ++i)
        if (page->items[i].itemLinkId || page->items[i].onSelect)
            return i;
    return page->itemCount > 0 ? 0 : -1;
}

// Builds one page with its page id and gives its entry item the item id.
template <class Build>
std::int32_t place(MenuObject* menu, std::uint32_t* pageIds, MenuItemIds itemIds, std::int32_t slot,
                   std::uint32_t pageId, std::uint32_t entryId, Build build)
{
    // A slot past the end comes back unchanged and nothing is built, so a layout with too many
    // pages loses its last ones instead of writing outside the arrays.
    if (slot < 0 || slot >= menu->pageCount)
        return slot;
    pageIds[slot] = pageId;
    const std::int32_t next = build(slot);
    // The entry can be looked up only after build, which is what sets focus and links. A non-zero
    // entryId then replaces whatever id the builder stored for that item; 0 keeps the builder's
    // own ids.
    const std::int32_t entry = entryIndex(&menu->pages[slot]);
    if (entryId && entry >= 0)
        itemIds[slot][entry] = entryId;
    return next;
}

// pageIds and menu->pages share their index. The first page with the id decides, and null means
// that no page has it or that the page has no items.
MenuItem* findIn(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t pageId)
{
    for (std::int32_t p = 0; p < menu->pageCount; ++p) {
        if (pageIds[p] != pageId)
            continue;
        const std::int32_t entry = entryIndex(&menu->pages[p]);
        return entry >= 0 ? &menu->pages[p].items[entry] : nullptr;
    }
    return nullptr;
}

void goToId(MenuItem* from, std::uint32_t id)
{
    MenuItem* target = menuFindItem(id);
    if (target && target != from)
        menuGoToItem(target);
}

std::int32_t chooseNextEvent(void* argument)
{
    auto* item = static_cast<MenuItem*>(argument);
    // The link is looked up when the condition is tested, not when the page is built, so it
    // follows the career's state at that moment. The condition holds only if the target item
    // exists.
    item->itemLink = menuFindItem(careerNextEventTarget());
    return item->itemLink ? 1 : 0;
}

// The damage page returns where the results settle state says.
std::uint32_t damageTarget()
{
    // Read while the set is being built, before menuBuildCareerSet puts eventEntry back to -1.
    // Cases 1 to 3 match the page the set would open on with no damage to pay.
    switch (eventEntry) {
    case 1: return careerRoundIntroItemId;
    case 2: return careerEventResultsItemId;
    case 3: return careerChallengeItemId;
    default: return careerBracketItemId;
    }
}

std::int32_t buildDamagePage(MenuObject* menu, MenuItemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    // The 17 named parts can take 34 texts and the totals four more, which leaves ten of the 48
    // items for the driver, background, header, prompt bar and continue.
    if (!menuAllocItems(page, 48))
        return slot + 1;
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "car damages", "car-damage-header");
    // Only rows that are shown move y on. With two damaged parts the rows sit at 90 and 110, the
    // total at 150 and the cash at 180.
    float y = 90.0f;
    for (std::int32_t part = 0; part < careerDamageParts; ++part) {
        if (!careerDamageCosts[part][0])
            continue;
        careerText(page, n++, careerDamagePartNames[part], 140.0f, y, 0, 260.0f, 0.8f);
        careerText(page, n++, careerDamageCosts[part], 500.0f, y, 3, 260.0f, 0.8f);
        y += 20.0f;
    }
    y += 20.0f;
    careerText(page, n++, "Total Cost", 140.0f, y, 0, 260.0f, 0.8f);
    careerText(page, n++, careerDamageTotalText, 500.0f, y, 3, 260.0f, 0.8f);
    y += 30.0f;
    if (MenuItem* cash = careerText(page, n++, "Current Cash", 140.0f, y, 0, 260.0f, 0.8f))
        cash->colour = careerHighlight;
    careerText(page, n++, careerDamageFundsText, 500.0f, y, 3, 260.0f, 0.8f);
    n = menuAddPromptBar(page, n, 1);
    if (MenuItem* next = careerContinueItem(page, n++, damageTarget()))
        next->hasFocus = 1;
    return slot + 1;
}

std::int32_t buildIntroPage(MenuObject* menu, MenuItemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, 8))
        return slot + 1;
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    // The names are composed on entry, so the text shows the record as it stands then and not as
    // it stood when the set was built.
    careerAddCall(driver, menuOnEnter, careerFillNames);
    n = menuAddBackgroundItem(page, n, 0);
    if (MenuItem* prompts = menuInitItem(page, n)) {
        menuAddScrollTextItem(page, n);
        if (auto* set = static_cast<MenuPromptSetData*>(prompts->typeData)) {
            set->texts[4] = getMessageString(221);
            set->texts[5] = nullptr;
            set->texts[11] = nullptr;
        }
        ++n;
    }
    if (MenuItem* intro = menuInitItem(page, n++)) {
        menuSetItemPosRaw(intro, 50.0f, 85.0f, 0.3f);
        if (MenuTextData* text = menuMakeText(intro, 2, careerIntroText, 0, 0,
                                              static_cast<float>(screenWidth) - 100.0f, 320.0f)) {
            text->styleScaleX = text->styleScaleY = 0.8f;
        }
        intro->mouseSelectable = 0;
        intro->acceptEnabled = 0;
    }
    n = menuAddPromptBar(page, n, 1);
    if (MenuItem* next = careerContinueItem(page, n++, careerSeasonIntroItemId))
        next->hasFocus = 1;
    return slot + 1;
}

// "quit" on the player report: yes leaves the career, no goes back.
std::int32_t buildQuitPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, 6))
        return slot + 1;
    page->parentId = careerPlayerReportPageId;
    careerPageDriver(page, 0);
    // Both answers are drawn at the same place and size. The hit tests tell them apart for the
    // mouse, and the focus fades below show one and hide the other.
    MenuItem* yes = careerImage(page, 1, "art/menus/player report", "are_you_sure_yes", 320.0f, 270.0f, 232, 126);
    MenuItem* no = careerImage(page, 2, "art/menus/player report", "are_you_sure_no", 320.0f, 270.0f, 232, 126);
    itemIds[slot][1] = careerQuitYesItemId;
    itemIds[slot][2] = careerQuitNoItemId;
    const struct {
        MenuItem* item;
        std::uint32_t link;
        std::int32_t (*hit)(MenuItem*);
    } answers[2] = {{yes, commonLeaveModeItemId, menuLeftArrowHit}, {no, careerPlayerReportItemId, menuRightArrowHit}};
    for (const auto& a : answers) {
        if (!a.item)
            continue;
        a.item->mouseSelectable = 1;
        a.item->acceptEnabled = 1;
        a.item->itemLinkId = a.link;
        if (auto* image = static_cast<MenuImageData*>(a.item->typeData))
            image->hitTest = a.hit;
        // Only the chosen answer shows.
        if (MenuCommand* on = menuAddCommand(a.item, menuOnActiveFocused, 3, 0.0f, 0.0f, -1.0f, 1)) {
            static_cast<MenuFadeData*>(on->data)->target = careerWhite;
            static_cast<MenuFadeData*>(on->data)->alphaFlag = 1;
        }
        if (MenuCommand* off = menuAddCommand(a.item, menuOnActiveUnfocused, 3, 0.0f, 0.0f, -1.0f, 1)) {
            static_cast<MenuFadeData*>(off->data)->target = ColourRGBA{255, 255, 255, 0};
            static_cast<MenuFadeData*>(off->data)->alphaFlag = 1;
        }
    }
    // Each answer links only to the other, and the focus starts on no, so an accept pressed at
    // once returns to the player report instead of leaving the career.
    menuLinkItem(yes, 0, 0, 0, careerQuitNoItemId);
    menuLinkItem(no, 0, 0, careerQuitYesItemId, 0);
    menuSetArrowItems(yes, no);
    if (no)
        no->hasFocus = 1;
    menuAddPromptBar(page, 3, 1);
    // The question sits on the career pages' own background, not on an
    // empty screen.
    menuAddBackgroundItem(page, 4, 0);
    return slot + 1;
}

// The continue of the winner page: the champion after the season's last
// event, the player report otherwise.
void winnerContinue(MenuItem* item)
{
    // The champion page is built only when currentEvent is 22 at build time, while this test wants
    // event 0 of a later season, so the record must move on between the two.
    goToId(item, careerRecord.currentEvent == 0 && careerRecord.season > 0 ? careerChampionItemId
                                                                            : careerPlayerReportItemId);
}

}  // namespace

// Has to run before menuBuildCareerSet: the total decides whether there is a damage page, and the
// empty strings decide which rows it gets.
void careerFillDamageRows(const CarData& car)
{
    for (std::int32_t part = 0; part < careerDamageParts; ++part) {
        const float amount = part < carDamageParts ? car.partDamage[part] : car.runningCost;
        if (amount > 0.0f)
            menuFormatMoney(careerDamageCosts[part], sizeof careerDamageCosts[part], amount);
        else
            careerDamageCosts[part][0] = '\0';
    }
    menuFormatMoney(careerDamageTotalText, sizeof careerDamageTotalText, car.totalDamage);
    menuFormatMoney(careerDamageFundsText, sizeof careerDamageFundsText, careerRecord.money);
    careerDamageTotal = car.totalDamage;
}

void careerFillNames()
{
    const CareerRecord& c = careerRecord;
    careerCopyText(careerClassText, careerClassName(c.carClass));
    careerCopyText(careerSponsorText, careerHasSponsor(c) ? careerSponsorName(c.sponsor) : "none");
    // The bound is crewChiefCount, not the crewChiefRowCount that the record check uses; an index
    // outside it gives an empty name instead of a read past the chiefs.
    careerCopyText(careerCrewChiefText,
                   c.crewChief >= 0 && c.crewChief < crewChiefCount ? crewChiefTable[c.crewChief].name : "");
    // The argument order has to match the placeholders of careerIntroFormat. Text that does not
    // fit is cut at 1023 characters and still terminated.
    std::snprintf(careerIntroText, sizeof careerIntroText, careerIntroFormat, careerClassText, c.playerName,
                  careerCrewChiefText, careerSponsorText);
    // The words the page shows, for scripted runs.
    EventLine("careerIntro").add("text", careerIntroText);
}

// Lays the pages out in order through the at lambda, which gives each builder the next free slot
// and keeps the slot it returns, then chooses the opening page. The damage words, eventEntry,
// careerLoadedFlag and careerRecord must be set beforehand, because the builders and the choice
// read them; the one-shot ones are cleared at the end. Null means the pages could not be
// allocated; otherwise the result is the page to open. Links go by item id, so a page may lead to
// one that is built later.
MenuPage* menuBuildCareerSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    // The career's bracket leads to its own race pages, never to the
    // information panel: the browser's flag that sends the other sets' race
    // links there is done with.
    infoPanelLinkFlag = 0;
    // Taken once and used for the page count, the page itself and the opening choice, which have
    // to agree. At event 5 with no damage the count is 30 - 1 - 1 = 28; at event 22 with damage it
    // is 30.
    const bool damage = !careerDamageFlag && careerDamageTotal > 0.0f;
    const std::int32_t pages = setPages - (damage ? 0 : 1) - (careerRecord.currentEvent == lastEvent ? 0 : 1);
    if (!menuAllocPages(menu, pages))
        return nullptr;
    menu->active = 1;
    std::int32_t slot = 0;
    const auto at = [&](std::uint32_t pageId, std::uint32_t entryId, auto build) {
        slot = place(menu, pageIds, itemIds, slot, pageId, entryId, build);
    };

    if (damage)
        at(careerDamagePageId, careerDamageItemId, [&](std::int32_t s) { return buildDamagePage(menu, itemIds, s); });

    // The bracket page.
    at(careerBracketPageId, careerBracketItemId, [&](std::int32_t s) {
        MenuPage* page = &menu->pages[s];
        page->parentId = careerRoundIntroPageId;
        if (!menuAllocItems(page, 8))
            return s + 1;
        std::int32_t n = 0;
        careerPageDriver(page, n++);
        n = menuAddBackgroundItem(page, n, 0);
        n = careerHeader(page, n, "event bracket", "event-bracket-header");
        const std::int32_t bracket = n;
        n = menuBuildEventBracketItem(page, n);
        MenuItem* item = &page->items[bracket];
        item->hasFocus = 1;
        eventBracketSetLinks(item, careerRaceItemId, commonStartRaceItemId, menuPageId(0x10), menuPageId(0x11),
                             careerEventResultsItemId);
        menuAddPromptBar(page, n, 1);
        return s + 1;
    });

    // The entry id is 0 because the builder is given the list item's id itself; the tuning pages
    // below get the same ids, and so their save and load keys lead here.
    at(menuPageId(0x03), 0, [&](std::int32_t s) {
        return menuBuildLoadSavePage(menu, itemIds, s, menuPageId(0x0A), tuneSaveListItemId[0], careerTuningItemId,
                                     0, 7);
    });
    at(menuPageId(0x04), 0, [&](std::int32_t s) {
        return menuBuildLoadSavePage(menu, itemIds, s, menuPageId(0x0A), tuneLoadListItemId[0], careerTuningItemId,
                                     0, 6);
    });
    at(menuPageId(0x05), careerSaveItemId, [&](std::int32_t s) {
        return menuBuildLoadSavePage(menu, itemIds, s, careerPlayerReportPageId, careerSaveItemId,
                                     careerPlayerReportItemId, 0, 3);
    });
    // The way to a race: season intro, track details, round intro, bracket, each page linking to
    // the next one's item. Page ids are not slot numbers, since slots shift when the damage or
    // champion page is missing.
    at(careerSeasonIntroPageId, careerSeasonIntroItemId,
       [&](std::int32_t s) { return menuBuildSeasonIntroPage(menu, itemIds, s, careerTrackDetailsItemId); });
    at(careerTrackDetailsPageId, careerTrackDetailsItemId,
       [&](std::int32_t s) { return menuBuildTrackDetailsPage(menu, itemIds, s, 0, careerRoundIntroItemId); });
    at(menuPageId(0x08), careerChallengeTrackItemId,
       [&](std::int32_t s) { return menuBuildTrackDetailsPage(menu, itemIds, s, 1, careerRaceItemId); });
    at(careerRoundIntroPageId, careerRoundIntroItemId,
       [&](std::int32_t s) { return menuBuildRoundIntroPage(menu, itemIds, s, careerBracketItemId); });
    at(menuPageId(0x0A), 0, [&](std::int32_t s) {
        return menuBuildTuningPages(menu, itemIds, s, careerBracketPageId, careerTuningItemId, commonStartRaceItemId,
                                    tuneSaveListItemId[0], tuneLoadListItemId[0], 0, "");
    });
    at(careerEventResultsPageId, careerEventResultsItemId,
       [&](std::int32_t s) { return menuBuildEventResultsPage(menu, itemIds, s, careerWinnerItemId, 0); });
    at(careerWinnerPageId, careerWinnerItemId, [&](std::int32_t s) {
        // No next item is given, because the target depends on the record at the time of the
        // press. winnerContinue goes on the same item that place then gives careerWinnerItemId,
        // since both use entryIndex.
        const std::int32_t next = menuBuildWinnerPage(menu, itemIds, s, 0, 0);
        const std::int32_t entry = entryIndex(&menu->pages[s]);
        if (entry >= 0)
            menu->pages[s].items[entry].onSelect = winnerContinue;
        return next;
    });
    if (careerRecord.currentEvent == lastEvent) {
        at(careerChampionPageId, careerChampionItemId,
           [&](std::int32_t s) { return menuBuildWinnerPage(menu, itemIds, s, 1, careerSeasonResultsItemId); });
    }
    at(careerPlayerReportPageId, 0, [&](std::int32_t s) { return menuBuildPlayerReportPage(menu, itemIds, s); });
    at(menuPageId(0x0F), 0, [&](std::int32_t s) {
        return menuBuildCrewChiefHirePage(menu, itemIds, s, careerCrewChiefItemId, careerPlayerReportItemId,
                                          careerPlayerReportPageId);
    });
    at(menuPageId(0x10), careerChartItemId,
       [&](std::int32_t s) { return menuBuildQualifyingChartPage(menu, itemIds, s, careerBracketItemId, 0, 0); });
    at(menuPageId(0x11), careerStandingsItemId,
       [&](std::int32_t s) { return menuBuildSeasonResultsPage(menu, itemIds, s, careerBracketItemId); });
    at(careerSeasonResultsPageId, careerSeasonResultsItemId,
       [&](std::int32_t s) { return menuBuildSeasonResultsPage(menu, itemIds, s, careerPlayerReportItemId); });
    // After a settled challenge race its results, which go back to the
    // player report (its continue then takes a route page), else the
    // challenge offer (which skips itself when there is none) on the way to
    // the next event.
    at(menuPageId(0x13), 0, [&](std::int32_t s) {
        if (eventEntry == 3)
            return menuBuildChallengeResultsPage(menu, itemIds, s, careerChallengeItemId, careerPlayerReportItemId);
        const ChallengeRoutes routes{careerNextEventItemId, careerNextEventItemId, careerFinalReportItemId};
        return menuBuildDriverChallengePage(menu, itemIds, s, careerChallengeItemId, careerNextEventItemId,
                                            careerChallengeTrackItemId, routes);
    });
    for (std::int32_t k = 0; k < 2; ++k) {
        at(menuPageId(0x14u + static_cast<std::uint32_t>(k)), 0, [&](std::int32_t s) {
            return menuBuildCareerRoutePage(menu, itemIds, s, careerRouteItemIds[k], careerNextEventItemId,
                                            careerFinalReportItemId);
        });
    }
    at(careerFinalReportPageId, 0, [&](std::int32_t s) { return menuBuildFinalReportPage(menu, itemIds, s); });
    at(menuPageId(0x17), 0, [&](std::int32_t s) { return menuBuildCommonPage(menu, itemIds, s); });
    at(careerSponsorAwardPageId, careerSponsorAwardItemId,
       [&](std::int32_t s) { return menuBuildSponsorAwardPage(menu, itemIds, s, careerSponsorLossItemId); });
    at(menuPageId(0x19), careerSponsorLossItemId,
       [&](std::int32_t s) { return menuBuildSponsorLossPage(menu, itemIds, s, careerSponsorOfferItemId); });
    at(menuPageId(0x1A), careerSponsorOfferItemId,
       [&](std::int32_t s) { return menuBuildSponsorOfferPage(menu, itemIds, s, careerNextEventItemId); });
    at(careerIntroPageId, careerIntroItemId, [&](std::int32_t s) { return buildIntroPage(menu, itemIds, s); });
    at(quitPageId, 0, [&](std::int32_t s) { return buildQuitPage(menu, itemIds, s); });
    // The way on to the next event: a page whose one item leaves at once for
    // the page the career's state calls for.
    at(menuPageId(0x1E), careerNextEventItemId, [&](std::int32_t s) {
        MenuPage* page = &menu->pages[s];
        if (menuAllocItems(page, 4)) {
            careerPageDriver(page, 1);
            // The continue item gets link id 0, since chooseNextEvent fills in its link; it takes
            // itself as the argument for that. Focus makes it the entry, so careerNextEventItemId
            // names it.
            MenuItem* item = careerContinueItem(page, 0, 0);
            item->hasFocus = 1;
            careerAddCondition(item, chooseNextEvent, item);
            // A frame drawn on the way shows the pages' background, not an
            // empty screen.
            menuAddBackgroundItem(page, 2, 0);
        }
        return s + 1;
    });
    at(menuPageId(0x1F), 0, [&](std::int32_t s) {
        return menuBuildInfoPanelPage(menu, itemIds, s, 0, careerBracketPageId, careerTuningItemId);
    });
    // Slots the layout did not use stay empty pages.
    for (; slot < menu->pageCount; ++slot)
        menuAllocItems(&menu->pages[slot], 1);

    // The page the set opens on.
    const CareerRecord& c = careerRecord;
    MenuItem* open = nullptr;
    // A loaded career that is under way opens on the player report: season 0, event 3 gives 3. One
    // still at season 0, event 0 falls through to the choices below, as if it were not loaded.
    if (careerLoadedFlag && c.currentEvent + c.season > 0) {
        open = findIn(menu, pageIds, careerPlayerReportPageId);
    } else if (eventEntry == -1) {
        open = findIn(menu, pageIds, careerIntroPageId);
    } else if (damage) {
        // Damage comes before the results, and damageTarget then leads on to the page the switch
        // would have opened.
        open = findIn(menu, pageIds, careerDamagePageId);
    } else {
        switch (eventEntry) {
        case 1: open = findIn(menu, pageIds, careerRoundIntroPageId); break;
        case 2: open = findIn(menu, pageIds, careerEventResultsPageId); break;
        case 3: open = findIn(menu, pageIds, menuPageId(0x13)); break;
        default: open = findIn(menu, pageIds, careerBracketPageId); break;
        }
    }
    // Cleared only now, because the page builders above read eventEntry too. A set built again
    // without new values opens on the intro.
    careerLoadedFlag = 0;
    careerDamageFlag = 0;
    eventEntry = -1;
    if (!open)
        return &menu->pages[0];
    for (std::int32_t i = 0; i < open->page->itemCount; ++i)
        open->page->items[i].hasFocus = 0;
    open->hasFocus = 1;
    menu->focused = open;
    return open->page;
}

// ---- driver bios ----

void driverBioPhotoShow(std::int32_t bio)
{
    // Each change shifts references by one step: showing A, B, then C, the call for B moves A's
    // view reference to heldBackPhoto, and the call for C releases it, while bioPhotos keeps its
    // own. An invalid bio drops only the held-back photo and leaves the view as it is.
    if (heldBackPhoto)
        textureRelease(heldBackPhoto);
    heldBackPhoto = nullptr;
    if (bio < 0 || bio >= careerBioCount)
        return;
    if (!bioPhotos[bio]) {
        char key[48];
        std::snprintf(key, sizeof key, "photo%s", careerBios[bio].key);
        // After three failed loads the slot stays null, so the next show of this bio tries again,
        // and the text and selection change all the same.
        for (std::int32_t attempt = 0; attempt < photoLoadAttempts && !bioPhotos[bio]; ++attempt)
            bioPhotos[bio] = menuLoadTexture(biosFolder, key);
    }
    // The photo in view keeps a reference of its own, so that the slot's
    // texture may go while the photo is still shown.
    heldBackPhoto = driverBioPhoto;
    driverBioPhoto = bioPhotos[bio];
    if (driverBioPhoto)
        ++driverBioPhoto->refCount;
    careerCopyText(bioText, careerBios[bio].text);
    driverBioSelected = bio;
}

// Runs on leaving a bios page and from careerPagesReleaseArt. Each pointer is nulled as it is
// released, so a second run finds nothing to release.
void driverBioPhotoRelease()
{
    for (Texture*& photo : bioPhotos) {
        if (photo)
            textureRelease(photo);
        photo = nullptr;
    }
    for (Texture** held : {&heldBackPhoto, &driverBioPhoto}) {
        if (*held)
            textureRelease(*held);
        *held = nullptr;
    }
    bioText[0] = '\0';
}

std::int32_t driverBioItem(MenuPage* page, std::int32_t index, std::int32_t bio, std::uint32_t previousId,
                           std::uint32_t nextId)
{
    // An invalid bio takes no item and gives the index back; a failed image still takes one, so
    // the items after it keep their places.
    if (bio < 0 || bio >= careerBioCount)
        return index;
    char key[48];
    std::snprintf(key, sizeof key, "name%s", careerBios[bio].key);
    // Entries whose bio has no text sit at 248 instead of 124; the moves below use the same y, so
    // entries slide only sideways.
    const float y = careerBios[bio].text[0] ? 124.0f : 248.0f;
    MenuItem* item = careerImage(page, index, biosFolder, key, bioEntryOutX, y, 256, 68);
    if (!item)
        return index + 1;
    item->mouseSelectable = 1;
    item->acceptEnabled = 1;
    item->width = 256;
    item->height = 68;
    menuLinkItem(item, previousId, nextId, 0, 0);
    if (MenuCommand* in = menuAddCommand(item, menuOnActiveFocused, 0, 0.0f, 0.2f, -1.0f, 1)) {
        auto* move = static_cast<MenuMoveData*>(in->data);
        move->x = menuLayoutX(460.0f);
        move->y = menuLayoutY(y);
        move->z = item->z;
    }
    if (MenuCommand* show = menuAddCommand(item, menuOnActiveFocused, 19, 0.0f, 0.0f, -1.0f, 1)) {
        auto* call = static_cast<MenuCallDrawData*>(show->data);
        call->update = [](MenuItem*, std::int32_t b, std::int32_t) { driverBioPhotoShow(b); };
        call->a = bio;
    }
    if (MenuCommand* out = menuAddCommand(item, menuOnActiveUnfocused, 0, 0.0f, 0.2f, -1.0f, 1)) {
        auto* move = static_cast<MenuMoveData*>(out->data);
        move->x = menuLayoutX(bioEntryOutX);
        move->y = menuLayoutY(y);
        move->z = item->z;
    }
    return index + 1;
}

namespace {

// A bios page of the bios whose drivers race in the class (-1: every bio);
// its first entry takes firstId.
std::int32_t buildBiosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t parentPageId,
                           std::uint32_t linkItemId, std::int32_t carClass, std::uint32_t firstId)
{
    MenuPage* page = careerPageIn(menu, slot, 9 + careerBioCount);
    if (!page)
        return careerNextSlot(menu, slot);
    page->parentId = parentPageId;
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnBack, driverBioPhotoRelease);
    careerAddCall(driver, menuOnLeaveUnfocused, driverBioPhotoRelease);
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "driver bios", "driver-photos-header");
    // The blank image stands in until an entry gets focus; it is then passed to heldBackPhoto like
    // any other photo and released one change later.
    if (!driverBioPhoto)
        driverBioPhoto = menuLoadTexture(biosFolder, "blankImage");
    // The image gets the address of driverBioPhoto, not the texture, so that driverBioPhotoShow
    // can change the picture by changing the pointer.
    if (MenuItem* photo = menuInitItem(page, n++)) {
        menuSetItemPos(photo, 170.0f, 235.0f, 0.5f);
        // Sized in layout units, as the bio text beside it is.
        menuMakeStaticImage(photo, &driverBioPhoto, careerLayoutWidth(200.0f), careerLayoutHeight(240.0f), 3);
    }
    std::int32_t bios[careerBioCount];
    std::int32_t count = 0;
    for (std::int32_t b = 0; b < careerBioCount; ++b) {
        const std::int32_t id = careerBios[b].driverId;
        // Driver ids up to 50 are class 0, 51 to 100 class 1, and 101 upwards class 2; a negative
        // carClass takes each bio.
        const std::int32_t bioClass = id < 51 ? 0 : id < 101 ? 1 : 2;
        if (carClass < 0 || bioClass == carClass)
            bios[count++] = b;
    }
    // Computed from the position, since an entry links down to one whose id is not stored yet.
    // With firstId menuItemId(0xB8) the run is 0xB8, 0xB9, 0xBA; with menuItemId(0x50) it is 0x50,
    // 0xB9, 0xBA.
    const auto entryId = [&](std::int32_t k) {
        return k == 0 ? firstId : menuItemId(0xB8u + static_cast<std::uint32_t>(k));
    };
    const std::int32_t first = n;
    for (std::int32_t k = 0; k < count; ++k) {
        itemIds[slot][n] = entryId(k);
        n = driverBioItem(page, n, bios[k], k > 0 ? entryId(k - 1) : 0, k + 1 < count ? entryId(k + 1) : 0);
    }
    // With no bios for the class, items[first] is the text item added next, which must not get
    // focus or a link.
    if (count > 0) {
        page->items[first].hasFocus = 1;
        page->items[first].itemLinkId = linkItemId;
    }
    if (MenuItem* textItem = careerText(page, n++, bioText, 340.0f, 200.0f, 0, 280.0f, 0.7f)) {
        if (auto* t = static_cast<MenuTextData*>(textItem->typeData)) {
            t->boxHeight = 200.0f;
            t->scrollMode = 1;
        }
    }
    n = menuAddScrollTextItem(page, n);
    if (auto* set = static_cast<MenuPromptSetData*>(page->items[n - 1].typeData))
        set->texts[12] = "scroll speed";
    // The bar shows the scroll-text item's prompts.
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

}  // namespace

std::int32_t menuBuildDriverBiosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                     std::uint32_t parentPageId, std::uint32_t linkItemId)
{
    return buildBiosPage(menu, itemIds, slot, parentPageId, linkItemId, -1, menuItemId(0xB8));
}

std::int32_t menuBuildDriverPhotosPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                       std::int32_t carClass, std::int32_t)
{
    // A class outside 0 to 2 is treated as 0. Class 2, for example, gives its first entry
    // menuItemId(0x51).
    const std::int32_t c = carClass >= 0 && carClass < 3 ? carClass : 0;
    return buildBiosPage(menu, itemIds, slot, menuPageId(0x17), 0, c, menuItemId(0x4Fu + static_cast<std::uint32_t>(c)));
}
