/*
 * Builds the page on which a level is picked and acts on the choice. Each entry is a picture that
 * takes the focus, with a logo and a description tied to it, and all three slide in together and
 * out again to the sides. Focusing a picture writes its level id to trackNumber, and the command
 * on the page's background later reads that word to settle the mode, the level, the ladder and the
 * career record. The key functions hand the builder strings that outlive the call.
 */
#include "career/track_select_page.h"

#include <cstdio>

#include "kit/state/level_words.h"
#include "kit/loop/window.h"
#include "car/event/event_ladder.h"
#include "car/parts/roster.h"
#include "car/setup/level_presets.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "kit/state/front_end_state.h"
#include "career/page_items.h"
#include "career/select_pages.h"
#include "kit/draw2d/message_table.h"

namespace {

constexpr const char* trackFolder = "art/menus/track select";
constexpr const char* eventFolder = "art/menus/event details";
// One layout width. An item waits this far to the side of its resting x: the picture rests at 450
// and waits at 1090, the logo rests at 190 and waits at -450.
constexpr float offScreen = 640.0f;
// The driver index at which each car class's sponsor liveries begin, indexed by
// careerRecord.carClass.
constexpr std::int32_t classFirstLivery[3] = {17, 65, 111};
constexpr std::int32_t sponsorNone = 20;

// Both members point at string literals, so the getters below can return them without a copy.
struct TrackArt {
    const char* logo;
    const char* description;
};
// By track index; the words after the breaks are our own.
constexpr TrackArt tracks[trackSelectTrackCount] = {
    {"tslogo_palomar", "\n\n\n    A dry lakebed strip where the air is thin and the surface is fast."},
    {"tslogo_trailhead", "\n\n\n    Pine forest on both sides and a launch pad that bites early."},
    {"tslogo_redmesa", "\n\n\n    Red rock, hot afternoons and a shutdown area that runs uphill."},
    {"tslogo_peachtree", "\n\n\n    Humid evenings that reward a careful clutch."},
    {"tslogo_everglade", "\n\n\n    Sea-level air and a track that stays greasy after rain."},
    {"tslogo_northwood", "\n\n\n    Cool northern nights make for big power and bigger tire smoke."},
    {"tslogo_corvasse", "\n\n\n    A fast, even surface with grandstands close to the wall."},
    {"tslogo_longhorn", "\n\n\n    Wide open plains, long shutdown, and wind from the west."},
    {"tslogo_neonvalley", "\n\n\n    Racing under the lights of the strip city in the desert."},
    {"tslogo_badger", "\n\n\n    A classic country track with a loyal crowd."},
    {"tslogo_oldhighway", "\n\n\n    Built beside the old road west, bumps and all."},
    {"tslogo_gatorland", "\n\n\n    Swamp heat and a surface that changes by the hour."},
    {"tslogo_maplewood", "\n\n\n    Tree-lined and tricky, with a crown in the right lane."},
    {"tslogo_cascade", "\n\n\n    Mountain air and cool asphalt on the coast range."},
    {"tslogo_crossroads", "\n\n\n    Where the highways meet, the fastest quarter mile in the east."},
    {"tslogo_cornfield", "\n\n\n    Flat farm country and a prepped groove that holds all day."},
    {"tslogo_empire", "\n\n\n    A big-city track with a big-city crowd."},
    {"tslogo_delta", "\n\n\n    River delta humidity and a short shutdown."},
    {"tslogo_saltbasin", "\n\n\n    High altitude salt flats: thin air, long runs, no excuses."},
};

// One flag for each page slot, because the confirm callback receives only an item. The builder
// writes and trackSelectConfirm reads with the same modulo, and the two must stay alike.
std::int32_t modeFlags[menuMaxPages];

bool eventPlay()
{
    return gameMode == 2;
}

// Two neighbouring level ids share a track: 1 and 2 give 0, 37 and 38 give 18.
std::int32_t trackOf(std::int32_t levelId)
{
    return (levelId - 1) / 2;
}

// The focus, not the accept, records the level, so trackNumber already holds the choice when the
// confirm runs.
void entryFocused(MenuItem*, std::int32_t levelId, std::int32_t)
{
    trackNumber = levelId;
}

// Takes x and y in layout units and scales them here. z is copied from the item, so the move
// leaves its depth alone.
void move(MenuItem* item, MenuListId list, float x, float y)
{
    if (MenuCommand* command = menuAddCommand(item, list, 0, 0.0f, 0.25f, -1.0f, 1)) {
        auto* data = static_cast<MenuMoveData*>(command->data);
        data->x = menuLayoutX(x);
        data->y = menuLayoutY(y);
        data->z = item->z;
    }
}

// The logo and the description follow the picture's focus.
void follow(MenuItem* item, MenuItem* picture)
{
    // The link starts on page entry and lasts pageForeverSeconds. The logo and the text have their
    // own moves on the focus lists, but only the picture is set up to be selected, so they need
    // its focus passed on.
    if (MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 8, 0.0f, pageForeverSeconds, -1.0f, 1)) {
        auto* data = static_cast<MenuFollowData*>(command->data);
        data->link = picture;
        data->flags = 1;
    }
}

// The order matters: the mode is settled first, then the level, then the ladder that uses it. A
// levelNumber already at 1 or above is kept.
void trackSelectConfirm(MenuItem* item, std::int32_t, std::int32_t)
{
    // This comes before the eventPlay tests below, so a flagged page counts as mode 4 there and
    // skips the event setup even if it was entered in mode 2.
    if (modeFlags[menuPageIndex(item->page) % menuMaxPages])
        gameMode = 4;
    // The focused track is the level raced: the ladder copies its conditions,
    // which the track settings page then shows and edits. An event's rounds
    // set their own.
    if (!eventPlay() && levelNumber < 1 && trackNumber >= 1 && trackNumber <= levelPresetLevels)
        levelNumber = trackNumber;
    eventBuildLadder();
    if (eventPlay())
        eventSetupFromSelection();
}

}  // namespace

// Each track has its own static buffer, so the keys of all entries stay valid side by side; one
// shared buffer would leave them all reading the last key. Track 7 gives "track-07".
const char* trackSelectPictureKey(std::int32_t track)
{
    static char keys[trackSelectTrackCount][16];
    if (track < 0 || track >= trackSelectTrackCount)
        return "";
    std::snprintf(keys[track], sizeof keys[track], "track-%02d", static_cast<int>(track));
    return keys[track];
}

const char* trackSelectLogoKey(std::int32_t track)
{
    return track >= 0 && track < trackSelectTrackCount ? tracks[track].logo : "";
}

const char* trackSelectDescription(std::int32_t track)
{
    return track >= 0 && track < trackSelectTrackCount ? tracks[track].description : "";
}

const char* trackSelectEventLogoKey(std::int32_t event)
{
    static char keys[trackSelectEventCount][16];
    if (event < 0 || event >= trackSelectEventCount)
        return "";
    std::snprintf(keys[event], sizeof keys[event], "event-%02d", static_cast<int>(event));
    return keys[event];
}

// Uses index to index + 2. If the picture can't be made, index comes back unchanged and the next
// entry takes the same place; a failed logo or text still counts, so later entries keep their
// positions.
std::int32_t trackSelectAddEntry(MenuPage* page, std::int32_t index, std::uint32_t link, std::int32_t levelId,
                                 const char* logoFolder, const char* logoKey, const char* pictureKey,
                                 const char* description)
{
    MenuItem* picture = pageImage(page, index, trackFolder, pictureKey, 450.0f + offScreen, 160.0f, 256, 160);
    if (!picture)
        return index;
    // Only the picture answers the mouse and accept, and it carries the link that accepting leads
    // to.
    picture->mouseSelectable = 1;
    picture->acceptEnabled = 1;
    picture->itemLinkId = link;
    move(picture, menuOnActiveFocused, 450.0f, 160.0f);
    move(picture, menuOnActiveUnfocused, 450.0f + offScreen, 160.0f);
    pageOnItemCall(picture, menuOnActiveFocused, entryFocused, levelId);
    careerAddCall(picture, menuOnActiveFocused, trackSelectPrompt);
    if (MenuItem* logo = pageImage(page, index + 1, logoFolder, logoKey, 190.0f - offScreen, 160.0f, 256, 128)) {
        follow(logo, picture);
        move(logo, menuOnActiveFocused, 190.0f, 160.0f);
        move(logo, menuOnActiveUnfocused, 190.0f - offScreen, 160.0f);
    }
    if (MenuItem* text = pageLabel(page, index + 2, description, 50.0f + offScreen, 240.0f, 0, 0,
                                   menuLayoutX(540.0f), menuLayoutY(150.0f), 0.8f)) {
        follow(text, picture);
        move(text, menuOnActiveFocused, 50.0f, 240.0f);
        move(text, menuOnActiveUnfocused, 50.0f + offScreen, 240.0f);
    }
    return index + 3;
}

// Runs from each picture's focus command, so the prompt is set again whenever the focus reaches
// another entry.
void trackSelectPrompt()
{
    menuSetPrompt(4, getMessageString(222), -1, nullptr, 0, 1.0f);
}

// Relies on trackNumber holding the focused level and on careerRecord.carClass being set
// beforehand. A class outside 0 to 2 leaves the sponsor as it was.
void eventSetupFromSelection()
{
    const std::int32_t driver = carSelectLaneDriver(0);
    careerSetPlayerName(&careerRecord, rosterDriverFlagged(driver) ? rosterDriverName(driver) : "Player");
    const std::int32_t carClass = careerRecord.carClass;
    if (carClass >= 0 && carClass < 3) {
        // Only a sponsor livery names a sponsor; any other car races for none.
        const std::int32_t sponsor = driver - classFirstLivery[carClass];
        // In class 1, driver 67 gives 67 - 65 = 2, while driver 60 gives -5 and is stored as
        // sponsorNone.
        careerRecord.sponsor = sponsor >= 0 && sponsor < careerSponsorCount ? sponsor : sponsorNone;
    }
    // The first event held on the level wins. If no event uses it, currentEvent keeps its earlier
    // value.
    for (std::int32_t n = 0; n < eventCount; ++n) {
        if (eventLevelTable[n] == trackNumber) {
            careerRecord.currentEvent = n;
            break;
        }
    }
}

std::int32_t menuBuildTrackSelectPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t,
                                      std::uint32_t firstItemId, std::uint32_t linkItemId, std::int32_t flag)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    const bool events = eventPlay();
    const std::int32_t entries = events ? trackSelectEventCount : trackSelectTrackCount;
    modeFlags[slot % menuMaxPages] = flag;
    MenuPage* page = &menu->pages[slot];
    // Three items an entry and six for the rest: 75 in event play, 63 otherwise.
    if (!menuAllocItems(page, 3 + 3 * entries + 3))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    n = menuAddBackgroundItem(page, n, 0);
    // Index 1 holds only while the prompt bar takes exactly one item ahead of the background.
    MenuItem* background = &page->items[1];
    pageRefreshCommands(background);
    pageOnPrompt(background, menuOnEnter, 5, getMessageString(223));
    // One command on the background serves every entry, since the choice is read from trackNumber.
    pageOnItemCall(background, menuOnLeaveUnfocused, trackSelectConfirm);
    MenuItem* pictures[trackSelectEventCount] = {};
    for (std::int32_t e = 0; e < entries; ++e) {
        // Outside event play the first 19 rows of the event table supply the levels, so their
        // order is also the order of the tracks.
        const std::int32_t level = eventLevelTable[e];
        const std::int32_t track = trackOf(level);
        if (e == 0 && firstItemId)
            itemIds[slot][n] = firstItemId;
        // Taken before the call below moves n past the entry's three items.
        pictures[e] = &page->items[n];
        n = trackSelectAddEntry(page, n, linkItemId, level, events ? eventFolder : trackFolder,
                                events ? trackSelectEventLogoKey(e) : trackSelectLogoKey(track),
                                trackSelectPictureKey(track), trackSelectDescription(track));
    }
    pageChain(pictures, entries, false);
    n = menuAddArtItem(page, n, "track select", "track-select-header");
    menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr, 0);
    return slot + 1;
}
