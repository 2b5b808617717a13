/*
 * Builds the class select, car select and career route pages, and keeps the chosen class and each
 * lane's driver in step as the focus moves over them. The builders fill a page's items and attach
 * callbacks, which do their work later. Focusing a class logo sets the class; entering the car
 * select page then shows that class's roster entries and hides the rest, and a hidden entry item
 * passes the focus to a suitable driver. Focusing a driver stores it for the page's lane and loads
 * its car, texts and picture, and choosing it moves on. Much of this depends on a shared number
 * telling which lane is choosing, set when a page is entered and cleared when it is left.
 */
#include "career/select_pages.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "car/parts/car_parts.h"
#include "car/presentation/menu_car.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "car/setup/crew_chief.h"
#include "kit/state/front_end_state.h"
#include "career/page_items.h"
#include "kit/draw2d/message_table.h"

// 0 outside these pages, 1 or 2 while lane 0 or lane 1 picks a driver, 3 on the class select page.
// choosingLane turns it into a lane.
std::int32_t carSelectChoosingPlayer;
char carSelectNameText[300];
char carSelectRatingTexts[carSelectRatingCount][16];

namespace {

constexpr const char* classFolder = "art/menus/class select";
constexpr const char* carFolder = "art/menus/car select";
// Classes are numbered 0 to 2, and classLogos and classLists are indexed by that number, so their
// rows have to keep the same order.
constexpr std::int32_t classCount = 3;
// Where the car select page keeps its entry item; the roster follows the
// fixed items (the last two the back and select buttons).
constexpr std::int32_t carEntryIndex = 4;
// Four items come before the entry; then follow the entry, two frames, the picture, the name,
// eight rating labels, two arrows and two buttons: 4 + 1 + 2 + 1 + 1 + 8 + 2 + 2 = 21. Changing
// the fixed items means changing this number, as the page builder stops before the roster when
// they disagree.
constexpr std::int32_t carFixedItems = 21;
// Per class. The longest list is the extended one of class 0 with 51 entries; carSelectRoster
// drops whatever does not fit.
constexpr std::int32_t rosterCapacity = 60;
// The profile floats the ratings show: steering, throttle, reflex, tuning.
constexpr std::int32_t ratingColumns[carSelectRatingCount] = {0, 1, 6, 7};
// Matched by index with ratingColumns, so both have to be reordered together.
const char* const ratingLabels[carSelectRatingCount] = {"steering", "throttle", "reflex", "tuning"};

struct ClassLogo {
    const char* name;
    const char* focused;
    float y;
    std::int32_t width, height;
};
constexpr ClassLogo classLogos[classCount] = {
    {"top-fuel-logo", "top-fuel-logo-selected", 147.0f, 130, 113},
    {"funny-car-logo", "funny-car-logo-selected", 250.0f, 170, 83},
    {"pro-stock-logo", "pro-stock-logo-selected", 335.0f, 165, 90},
};

// The named drivers of each class in display order; the sponsor liveries
// and the locked legends follow as the lists say.
constexpr std::int32_t namedTopFuel[] = {9, 8, 3, 12, 11, 7, 2, 6, 5, 13, 15, 10, 4, 14, 16};
constexpr std::int32_t namedFunnyCar[] = {53, 57, 61, 54, 55, 58, 59, 60, 62, 56, 63, 64};
constexpr std::int32_t namedProStock[] = {103, 108, 104, 105, 109, 110, 106, 107, 102};

// Describes one class's drivers as one explicit list plus id ranges whose ends are included.
// carSelectRoster expands it into the short or the extended list.
struct ClassLists {
    const std::int32_t* named;
    std::int32_t namedCount;
    std::int32_t legendFirst, legendLast;  // below the class's roster range
    std::int32_t liveryFirst;              // 20 sponsor liveries
    std::int32_t extraLast;                // the extended list's further liveries, without ratings
    std::int32_t lastDriver;               // the extended list's last rated drivers up to this id
};
// Named drivers, legends and liveries together fill one unbroken id range per class: 0 to 50, 51
// to 100 and 101 to 141. The second number in each row has to equal the length of the named array.
constexpr ClassLists classLists[classCount] = {
    {namedTopFuel, 15, 0, 1, 17, 38, 50},
    {namedFunnyCar, 12, 51, 52, 65, 88, 100},
    {namedProStock, 9, 101, 101, 111, 132, 141},
};

std::int32_t currentClass()
{
    // A class outside 0 to 2 counts as 0, which keeps table lookups in range.
    const std::int32_t c = careerRecord.carClass;
    return c >= 0 && c < classCount ? c : 0;
}

std::int32_t choosingLane()
{
    // 1 gives lane 0 and 2 gives lane 1. The other values, 0 and 3, also give lane 0, so callers
    // get a usable index even when no car page is open.
    return carSelectChoosingPlayer == 1 || carSelectChoosingPlayer == 2 ? carSelectChoosingPlayer - 1 : 0;
}

// A roster entry's word: the class in bits 0 and 1, bit 7 the ratings
// panel, the driver from bit 8.
constexpr std::uint32_t entryRatingsBit = 1u << 7;

std::int32_t entryClass(const MenuItem* item)
{
    return static_cast<std::int32_t>(item->reserved & 3u);
}

std::int32_t entryDriver(const MenuItem* item)
{
    return static_cast<std::int32_t>(item->reserved >> 8);
}

bool isRosterEntry(const MenuItem* item)
{
    // The pointer difference is the item's index in its page; anything below carFixedItems is a
    // frame, label, arrow or button and not a driver.
    return item && item->page && item - item->page->items >= carFixedItems && item->type == 7;
}

MenuItem* pageEntry(MenuPage* page)
{
    return page && page->itemCount > carEntryIndex ? &page->items[carEntryIndex] : nullptr;
}

// ---- class select ----

void classFocused(MenuItem*, std::int32_t carClass, std::int32_t)
{
    // Runs on focus, not on accept, so the class changes as soon as the player moves to another
    // logo.
    carSelectSetClass(carClass);
}

void classSelectEnter()
{
    carSelectChoosingPlayer = 3;
}

void classSelectLeave()
{
    carSelectChoosingPlayer = 0;
    // Done on leaving, once the class is settled, rather than for each logo the focus passes.
    tuningSetClassDefaults();
}

// ---- car select ----

void rosterFocused(MenuItem* item, std::int32_t lane, std::int32_t driverId)
{
    // An entry without the focus must not store its driver, or it would replace the one the player
    // is on.
    if (!item->hasFocus || (lane != 0 && lane != 1))
        return;
    // Has to come first: the lock test and the info texts below look the driver up through the
    // lane.
    carSelectSetLaneDriver(lane, driverId);
    menuHighlightedDrivers[lane] = driverId;
    // rosterUnfocused compares against this to tell whether the picture belongs to the entry
    // losing the focus.
    carSelectHighlightedDriver = driverId;
    carSelectPlayerOne = lane == 0 ? 1 : 0;
    menuViewValue = 1 + lane;
    carSelectLoadClassCar();
    // Entries built without ratings get the name and empty rating texts.
    if (item->reserved & entryRatingsBit)
        carSelectShowDriverInfo();
    else
        carSelectClearDriverInfo();
    carSelectLoadTextures();
    EventLine("driver")
        .add("lane", lane)
        .add("id", driverId)
        .add("class", entryClass(item))
        .add("locked", carSelectDriverLocked());
}

void rosterUnfocused(MenuItem*, std::int32_t, std::int32_t driverId)
{
    // Only the entry that loaded the texture lets it go: when the page turns
    // active every other entry runs this list too.
    if (carSelectHighlightedDriver == driverId)
        carMenuDestroyTexture();
}

// The choice of each car select page, by page index.
void (*chosenActions[menuMaxPages])();

void rosterChoose(MenuItem* item)
{
    // Choosing a locked driver does nothing, and the page stays open.
    if (carSelectDriverLocked())
        return;
    MenuItem* entry = pageEntry(item->page);
    // The same remainder is used when the page builder stores the callback, so both reach the same
    // slot. The order below is a priority: the entry item's link, then the page's callback, then
    // simply leaving the page.
    void (*chosen)() = chosenActions[menuPageIndex(item->page) % menuMaxPages];
    if (entry && entry->itemLink)
        menuGoToItem(entry->itemLink);
    else if (chosen)
        chosen();
    else
        carSelectLeave(item);
}

// The entry item hands the focus to the class's first driver; a locked one
// is passed over while a later one can be chosen, and so, on the second
// lane's page (the opponent), is the first lane's own driver.
void entryFocused(MenuItem* item, std::int32_t, std::int32_t)
{
    if (!item->hasFocus)
        return;
    MenuPage* page = item->page;
    // On the entry item this word holds the bare lane, not the packed word of a roster entry. The
    // -1 used on the first lane's page matches no driver, so nothing is passed over as taken.
    const std::int32_t taken = item->reserved == 1 ? carSelectLaneDriver(0) : -1;
    MenuItem* first = nullptr;
    MenuItem* open = nullptr;
    // Stops at the first entry that can be chosen. In class 1, with 53 locked and 57 already taken
    // by the first lane, the focus goes to 61.
    for (std::int32_t i = carFixedItems; i < page->itemCount && !open; ++i) {
        MenuItem* e = &page->items[i];
        if (entryClass(e) != currentClass())
            continue;
        if (!first)
            first = e;
        if (driverSelectable(entryDriver(e)) && entryDriver(e) != taken)
            open = e;
    }
    // With no open driver the class's first one gets the focus even though it is locked or taken,
    // so the page still has a focused entry.
    if (MenuItem* target = open ? open : first)
        menuGoToItem(target);
}

// Only the entries of the current class take the focus.
void carSelectEnter(MenuItem* item, std::int32_t lane, std::int32_t)
{
    carSelectChoosingPlayer = 1 + lane;
    MenuPage* page = item->page;
    // The page holds the entries of all three classes from the start, so a change of class needs
    // this pass and no rebuild.
    for (std::int32_t i = carFixedItems; i < page->itemCount; ++i) {
        MenuItem* e = &page->items[i];
        const bool shown = entryClass(e) == currentClass();
        e->hidden = shown ? 0 : 1;
        e->mouseSelectable = shown ? 1 : 0;
        e->acceptEnabled = shown ? 1 : 0;
    }
}

void carSelectClose()
{
    // Attached both to leaving the page and to going back, so either way out clears the choosing
    // player and drops the picture.
    carSelectChoosingPlayer = 0;
    carMenuDestroyTexture();
}

std::int32_t lockedCondition()
{
    return carSelectDriverLocked();
}

void stepDriver(MenuItem* arrow, bool forward)
{
    MenuObject* menu = menuOf(arrow);
    MenuItem* focused = menu ? menu->focused : nullptr;
    // The arrows act on the driver that has the focus, not on themselves. When the focus is on
    // something else, or on another page, a press does nothing.
    if (!isRosterEntry(focused) || focused->page != arrow->page)
        return;
    // No neighbour on that side means no move and no tick sound.
    if (MenuItem* next = forward ? focused->right : focused->left) {
        menuPlayTick();
        menuGoToItem(next);
    }
}

// ---- career route ----

std::int32_t routeContinues(void*)
{
    return careerRouteCanContinue();
}

std::int32_t routeEnds(void*)
{
    return careerRouteIsOver();
}

}  // namespace

void carSelectSetClass(std::int32_t carClass)
{
    // An unknown class is ignored and the previous one stays in force everywhere.
    if (carClass < 0 || carClass >= classCount)
        return;
    // The class is held in several places: the career, the race, the tuning and both lanes. Set it
    // through this function so they agree; the crew chief row goes with it because it is looked up
    // by class.
    careerRecord.carClass = carClass;
    careerRecord.crewChief = crewChiefEmptyRow(carClass);
    raceClass = carClass;
    tuningCurrentClass = carClass;
    laneCarClass[0] = laneCarClass[1] = carClass;
}

std::int32_t menuBuildClassSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t firstItemId, std::uint32_t selectItemId,
                                      std::uint32_t parentPageId)
{
    // The return value is the next free page slot. It stays the same when the page cannot be built
    // at all, and moves on by one once the slot has been taken, even if building stops early.
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    page->parentId = parentPageId;
    if (!menuAllocItems(page, 8))
        return slot + 1;
    std::int32_t n = menuAddBackgroundItem(page, 0, 0);
    MenuItem* background = &page->items[0];
    pageRefreshCommands(background);
    careerAddCall(background, menuOnEnter, classSelectEnter);
    pageOnPrompt(background, menuOnEnter, 4, getMessageString(222));
    pageOnPrompt(background, menuOnEnter, 5, getMessageString(223));
    careerAddCall(background, menuOnLeaveUnfocused, classSelectLeave);
    n = menuAddArtItem(page, n, "class select", "class-header");
    MenuItem* logos[classCount] = {};
    for (std::int32_t c = 0; c < classCount; ++c) {
        const ClassLogo& logo = classLogos[c];
        MenuItem* item = pageImageWithFocus(page, n, classFolder, logo.name, logo.focused, 114.0f, logo.y,
                                            logo.width, logo.height);
        if (!item)
            return slot + 1;
        item->mouseFocusMode = 1;
        item->itemLinkId = selectItemId;
        // The loop index is the class number and reaches classFocused as its argument.
        pageOnItemCall(item, menuOnActiveFocused, classFocused, c);
        pageOnPrompt(item, menuOnActiveFocused, 4, getMessageString(222), menuActionAccept);
        // The first logo alone receives the id by which other items can link to this page; an id
        // of 0 leaves it as it was.
        if (c == 0 && firstItemId)
            itemIds[slot][n] = firstItemId;
        logos[c] = item;
        ++n;
    }
    pageChain(logos, classCount, true);
    // The select button chooses the focused logo.
    menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr, 0);
    return slot + 1;
}

// Returns how many entries were written, 0 for an unknown class or a null output. The order
// written is the order in which the page chains the drivers.
std::int32_t carSelectRoster(std::int32_t carClass, bool extended, CarSelectEntry* out, std::int32_t capacity)
{
    if (carClass < 0 || carClass >= classCount || !out)
        return 0;
    const ClassLists& c = classLists[carClass];
    std::int32_t n = 0;
    // Once the output is full, further drivers are dropped without notice, so the returned count
    // never exceeds the capacity.
    auto add = [&](std::int32_t id, bool ratings) {
        if (n < capacity)
            out[n++] = CarSelectEntry{id, ratings};
    };
    for (std::int32_t i = 0; i < c.namedCount; ++i)
        add(c.named[i], true);
    // For class 1 the extended list is 12 named drivers, legends 51 and 52, liveries 65 to 88
    // without ratings and 89 to 100 with them: 12 + 2 + 24 + 12 = 50.
    if (extended) {
        for (std::int32_t id = c.legendFirst; id <= c.legendLast; ++id)
            add(id, true);
        for (std::int32_t id = c.liveryFirst; id <= c.extraLast; ++id)
            add(id, false);
        for (std::int32_t id = c.extraLast + 1; id <= c.lastDriver; ++id)
            add(id, true);
        return n;
    }
    // The short list has exactly 20 liveries, here with ratings, and puts the legends last. For
    // class 1 that is 65 to 84, giving 12 + 20 + 2 = 34.
    for (std::int32_t id = c.liveryFirst; id < c.liveryFirst + 20; ++id)
        add(id, true);
    for (std::int32_t id = c.legendFirst; id <= c.legendLast; ++id)
        add(id, true);
    return n;
}

bool carSelectInClass(std::int32_t carClass, std::int32_t driverId)
{
    CarSelectEntry entries[rosterDriverCount];
    // The extended list is searched because it contains every id of the short one. An unknown
    // class gives an empty list and so false.
    const std::int32_t n = carSelectRoster(carClass, true, entries, rosterDriverCount);
    for (std::int32_t i = 0; i < n; ++i)
        if (entries[i].driverId == driverId)
            return true;
    return false;
}

std::int32_t carSelectClassCar(std::int32_t carClass, std::int32_t driverId)
{
    if (carClass < 0 || carClass >= classCount)
        return -1;
    // The lock bits are the class's own, read against the race's class.
    const std::int32_t savedRaceClass = raceClass;
    // Changed just for the lock tests below. Any new return added before the restore would leave
    // the race on the wrong class.
    raceClass = carClass;
    // The wanted driver is kept if it belongs to the class and is not locked. Otherwise the first
    // open driver of the short list is taken.
    std::int32_t car = carSelectInClass(carClass, driverId) && driverSelectable(driverId) ? driverId : -1;
    CarSelectEntry entries[rosterDriverCount];
    const std::int32_t n = carSelectRoster(carClass, false, entries, rosterDriverCount);
    for (std::int32_t i = 0; i < n && car < 0; ++i)
        if (driverSelectable(entries[i].driverId))
            car = entries[i].driverId;
    // With everything locked the first named driver is returned anyway, for example 103 for class
    // 2, so -1 comes back only for an unknown class.
    if (car < 0 && n > 0)
        car = entries[0].driverId;
    raceClass = savedRaceClass;
    return car;
}

std::int32_t carSelectAddDriverItem(MenuPage* page, std::int32_t index, std::int32_t showRatings, std::int32_t lane,
                                    std::int32_t driverId, std::int32_t carClass)
{
    MenuItem* item = pageHiddenItem(page, index);
    // Returning the index unchanged tells the caller that no item was used.
    if (!item)
        return index;
    menuSetItemPos(item, 128.0f, 160.0f, 0.4f);
    item->width = 151;
    item->height = 192;
    // Class 1, driver 53 with ratings packs to 53 * 256 + 128 + 1 = 13697; entryClass reads back
    // 13697 & 3 = 1 and entryDriver 13697 >> 8 = 53.
    item->reserved = static_cast<std::uint32_t>(carClass & 3) | (showRatings ? entryRatingsBit : 0u) |
                     static_cast<std::uint32_t>(driverId) << 8;
    item->onSelect = rosterChoose;
    // Slides in from the left when the page opens.
    if (MenuCommand* from = menuAddCommand(item, menuOnEnter, 0, 0.0f, 0.0f)) {
        auto* move = static_cast<MenuMoveData*>(from->data);
        // The item's own position is the end of the slide, so it has to be set before these
        // commands are filled. This start lies 102.4 layout units to its left.
        move->x = item->x - menuLayoutX(102.4f);
        move->y = item->y;
        move->z = item->z;
    }
    if (MenuCommand* in = menuAddCommand(item, menuOnEnter, 0, 0.0f, 0.3f)) {
        auto* move = static_cast<MenuMoveData*>(in->data);
        move->x = item->x;
        move->y = item->y;
        move->z = item->z;
    }
    // Lane and driver are fixed into the callbacks at build time, so a page serves one lane; a
    // second player needs a page of its own.
    pageOnItemCall(item, menuOnActiveFocused, rosterFocused, lane, driverId);
    pageOnItemCall(item, menuOnActiveUnfocused, rosterUnfocused, lane, driverId);
    // The select prompt, only while the driver is not locked.
    if (MenuCommand* hide = menuAddCommand(item, menuOnActiveFocused, 17, 0.0f, pageForeverSeconds, -1.0f, 1)) {
        auto* prompt = static_cast<MenuConditionalPromptData*>(hide->data);
        prompt->condition = lockedCondition;
        prompt->action = menuActionAccept;
        prompt->slot = 4;
        prompt->text = getMessageString(222);
    }
    return index + 1;
}

std::int32_t menuBuildCarSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                    std::uint32_t entryItemId, std::uint32_t selectItemId, std::uint32_t parentPageId,
                                    const char* header, std::int32_t lane, std::int32_t extended, void (*chosen)())
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    chosenActions[slot % menuMaxPages] = chosen;
    // Any lane other than 1 is treated as 0.
    lane = lane == 1 ? 1 : 0;
    CarSelectEntry lists[classCount][rosterCapacity];
    std::int32_t counts[classCount];
    std::int32_t total = 0;
    for (std::int32_t c = 0; c < classCount; ++c) {
        // The lists are made before the items because the page is allocated once, with room for
        // the whole roster. Extended lists give 51 + 50 + 41 = 142 drivers, so 163 items with the
        // fixed ones.
        counts[c] = carSelectRoster(c, extended != 0, lists[c], rosterCapacity);
        total += counts[c];
    }
    MenuPage* page = &menu->pages[slot];
    page->parentId = parentPageId;
    if (!menuAllocItems(page, carFixedItems + total))
        return slot + 1;

    std::int32_t n = menuAddPromptBar(page, 0, 1);
    n = menuAddBackgroundItem(page, n, 0);
    // The prompt bar took index 0, so the background is item 1 here, unlike on the class select
    // page.
    MenuItem* background = &page->items[1];
    pageRefreshCommands(background);
    pageOnItemCall(background, menuOnEnter, carSelectEnter, lane);
    pageOnPrompt(background, menuOnEnter, 5, getMessageString(223));
    careerAddCall(background, menuOnLeaveUnfocused, carSelectClose);
    careerAddCall(background, menuOnBack, carSelectClose);
    n = menuAddArtItem(page, n, "car select", header ? header : "carselectheader1");

    MenuItem* entry = pageHiddenItem(page, n);
    itemIds[slot][n] = entryItemId;
    // Not used when the entry hands on the focus; rosterChoose follows this link once a driver is
    // chosen.
    entry->itemLinkId = selectItemId;
    entry->reserved = static_cast<std::uint32_t>(lane);
    // The page opens on its entry, which hands the focus on.
    entry->hasFocus = 1;
    pageOnItemStep(entry, menuOnActiveFocused, entryFocused);
    ++n;

    pageImage(page, n++, "art/menus/tuning", "crewchief_frame", 128.0f, 176.0f, 175, 216);
    if (MenuItem* picture = menuInitItem(page, n++)) {
        menuSetItemPos(picture, 128.0f, 172.0f, 0.45f);
        picture->colour = ColourRGBA{255, 255, 255, 255};
        menuMakeStaticImage(picture, &carSelectPicture, 151, 192, 3);
        picture->mouseSelectable = 0;
        picture->acceptEnabled = 0;
    }
    pageImage(page, n++, "art/menus/tuning", "crewchief_frame", 450.0f, 230.0f, careerLayoutWidth(300.0f),
              careerLayoutHeight(250.0f));
    pageLabel(page, n++, carSelectNameText, 450.0f, 130.0f, 0, 2, 280.0f, 30.0f);
    for (std::int32_t r = 0; r < carSelectRatingCount; ++r) {
        // The four rows stand at 185, 225, 265 and 305, with the label on the left and its value
        // on the right.
        const float y = 185.0f + 40.0f * static_cast<float>(r);
        pageLabel(page, n++, ratingLabels[r], 330.0f, y, 0, 0, 160.0f, 30.0f, 0.8f);
        pageLabel(page, n++, carSelectRatingTexts[r], 560.0f, y, 0, 3, 60.0f, 30.0f, 0.8f);
    }
    n = menuAddMeterItems(page, n, 1, 30.0f, 160.0f, 1, 226.0f, 160.0f);
    // Relies on the two arrows being the last items just added, the previous arrow before the next
    // one. The buttons are added after this, so these lines cannot move below them.
    page->items[n - 2].onSelect = carSelectPreviousDriver;
    page->items[n - 1].onSelect = menuGoToSecondLinkedItem;
    n = menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr, 0);
    if (n != carFixedItems)
        return slot + 1;  // the roster would overwrite a fixed item
    n = carFixedItems;

    for (std::int32_t c = 0; c < classCount; ++c) {
        const std::int32_t first = n;
        for (std::int32_t i = 0; i < counts[c]; ++i)
            n = carSelectAddDriverItem(page, n, lists[c][i].ratings ? 1 : 0, lane, lists[c][i].driverId, c);
        MenuItem* row[rosterCapacity];
        for (std::int32_t i = first; i < n; ++i)
            row[i - first] = &page->items[i];
        // Each class is chained on its own, so stepping left or right does not lead into the
        // hidden entries of another class.
        pageChain(row, n - first, false);
    }
    return slot + 1;
}

std::int32_t carSelectLaneDriver(std::int32_t lane)
{
    // Any other lane gives -1, which is no driver's id.
    return lane == 0 || lane == 1 ? carLanes[lane].driverId : -1;
}

void carSelectSetLaneDriver(std::int32_t lane, std::int32_t driverId)
{
    if (lane != 0 && lane != 1)
        return;
    // The driver is kept in two tables, and the lane's class is refreshed with it, so that readers
    // of either table see the same car.
    carLanes[lane].driverId = driverId;
    laneCarNumber[lane] = driverId;
    laneCarClass[lane] = currentClass();
}

void carSelectShowDriverInfo()
{
    const std::int32_t driver = carSelectLaneDriver(choosingLane());
    // A locked driver shows neither name nor ratings, whichever kind of entry it has.
    if (carSelectDriverLocked()) {
        for (auto& text : carSelectRatingTexts)
            std::snprintf(text, sizeof text, "??");
        std::snprintf(carSelectNameText, sizeof carSelectNameText, "?????");
        return;
    }
    const DriverProfile profile = driverProfileFor(driver);
    // The order matters, as ratingColumns picks by position: 0, 1, 6 and 7 take launchSkill,
    // reactionSkill, reactionBase and aggression.
    const float columns[9] = {profile.launchSkill, profile.reactionSkill, profile.shiftFactor,
                              profile.skillA,      profile.skillB,        profile.randomRange,
                              profile.reactionBase, profile.aggression,  0.0f};
    for (std::int32_t r = 0; r < carSelectRatingCount; ++r) {
        // The factor is a little over 10 because the conversion cuts off decimals: 0.7 gives about
        // 7.000007 and shows 7, where a product just under 7 would show 6.
        const float value = columns[ratingColumns[r]] * 10.00001f;
        // Converting an infinite or undefined float to an integer has no defined result, so such a
        // value shows 0.
        const std::int32_t shown = std::isfinite(value) ? static_cast<std::int32_t>(value) : 0;
        std::snprintf(carSelectRatingTexts[r], sizeof carSelectRatingTexts[r], "%d", static_cast<int>(shown));
    }
    std::snprintf(carSelectNameText, sizeof carSelectNameText, "%s", rosterDriverName(driver));
}

void carSelectClearDriverInfo()
{
    // Empties the ratings but still fills in the name, for liveries that have no ratings to show.
    for (auto& text : carSelectRatingTexts)
        text[0] = '\0';
    std::snprintf(carSelectNameText, sizeof carSelectNameText, "%s",
                  rosterDriverName(carSelectLaneDriver(choosingLane())));
}

std::int32_t carSelectDriverLocked()
{
    return driverSelectable(carSelectLaneDriver(choosingLane())) ? 0 : 1;
}

void carSelectLoadClassCar()
{
    carLoadClassTextures(true, currentClass());
}

void carSelectStartModeSet()
{
    trackNumber = -1;
    levelReloadRequest = 2;
}

void carSelectLeave(MenuItem* item)
{
    // Goes back from the parent page when there is one, otherwise from the item's own page.
    if (item && item->page)
        menuBackOut(item->page->parent ? item->page->parent : item->page);
}

void menuGoToSecondLinkedItem(MenuItem* arrow)
{
    // Moves to the right-hand neighbour of the focused driver; no link of the arrow itself is
    // read.
    stepDriver(arrow, true);
}

void carSelectPreviousDriver(MenuItem* arrow)
{
    stepDriver(arrow, false);
}

std::int32_t menuBuildCareerRoutePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                      std::uint32_t firstItemId, std::uint32_t continueItemId,
                                      std::uint32_t endItemId)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, 3))
        return slot + 1;
    // Two items with opposite conditions decide where the page leads: this one when the career can
    // go on, the second when it is over. Exactly one of them holds at any time.
    MenuItem* onward = pageHiddenItem(page, 0);
    itemIds[slot][0] = firstItemId;
    onward->itemLinkId = continueItemId;
    careerAddCondition(onward, routeContinues);
    // The second item is the career pages' background, so a frame drawn
    // while the page is passed is not an empty screen.
    menuAddBackgroundItem(page, 1, 0);
    MenuItem* end = &page->items[1];
    end->itemLinkId = endItemId;
    careerAddCondition(end, routeEnds);
    // Whichever jumps, the page closes behind it.
    for (MenuItem* item : {onward, end}) {
        pageRefreshCommands(item);
        menuAddCommand(item, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    }
    return slot + 1;
}

std::int32_t careerRouteCanContinue()
{
    // Both conditions are needed: money of exactly 0 ends the career in any season, and reaching
    // the last season ends it however much money is left.
    return careerRecord.money > 0.0f && careerRecord.season != careerLastSeason ? 1 : 0;
}

std::int32_t careerRouteIsOver()
{
    // Defined as the opposite of the other test rather than worked out again, so the route page
    // cannot find both true or both false.
    return careerRouteCanContinue() ? 0 : 1;
}
