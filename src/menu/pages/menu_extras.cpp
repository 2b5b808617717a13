// The extra material: the lists of shop and tutorial videos with one
// full-screen video page per entry, the credits (the text of the credits page
// and the roll read from "SCRIPTS/CREDITS.TXT") and the gallery of the script
// menus.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "objects/video_player.h"
#include "kit/loop/window.h"
#include "kit/state/level_words.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/menu_pages.h"
#include "menu/pages/pages_internal.h"
#include "menu/script/script_menu.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "menu/video_panel_item.h"
#include "sound/sound.h"

using namespace menupages;

// Two page builders turn the title table into linked menu pages: a list entry and its full-screen
// video item point at each other through ids computed from the same entry number, and a poll
// function reports when the video is over. The credits roll lives in one object whose draw routine
// paints the lines, moves them on by a step and finally destroys the object. The gallery keeps its
// selection and textures in extrasGalleryState: entering loads the background, input moves the
// selection or opens an entry, drawing reads the state, and leaving releases both textures.
const char* const extrasEntryTitles[extrasEntryCount] = {
    "ZEPT Montage",
    "Driver Montage",
    "Tuning Montage",
    "Night Runs at Kestrelmoor",
    "Top Fuel: Four Seconds Flat",
    "Funny Car Burnouts",
    "Pro Stock Gear Changes",
    "Final Round Highlights",
    "Parachutes Out",
    "The Crew at Work",
    "Season Champions",
    "Sponsor Day",
    "Top Fuel/Funny Car - Burnout",
    "Top Fuel/Funny Car - Staging and Racing",
    "Top Fuel/Funny Car - Sample Run",
    "Pro Stock - Burnout",
    "Pro Stock - Staging and Racing",
    "Pro Stock - Sample Run",
};
// Both list pages pass the address of this one word to menuMakeList, so the shop and tutorial
// lists share it.
std::int32_t extrasListSelection;


// The credits page's text: colour tags for the headings, image tags for the
// logos loaded into sprite slots 0-4 and 34.
const char* const menuCreditsText =
    "<FONT IMAGE SPRITE 0 WIDTH 256 HEIGHT 64>\n"
    "\n"
    "For everyone who ever rolled into the beams and waited for the last amber.\n"
    "\n"
    "<FONT+ COLOR BLUE 0>Game Design<FONT- COLOR BLUE 255>\n"
    "The ZEPT design team\n"
    "\n"
    "<FONT IMAGE SPRITE 1 WIDTH 128 HEIGHT 32>\n"
    "<FONT+ COLOR BLUE 0>Game Programming<FONT- COLOR BLUE 255>\n"
    "Race simulation\nMenus and interface\nCareer and tuning\n"
    "\n"
    "<FONT IMAGE SPRITE 2 WIDTH 128 HEIGHT 32>\n"
    "<FONT+ COLOR BLUE 0>3D Engine<FONT- COLOR BLUE 255>\n"
    "Rendering\nWorlds and models\nAnimation\n"
    "\n"
    "<FONT IMAGE SPRITE 3 WIDTH 128 HEIGHT 32>\n"
    "<FONT+ COLOR BLUE 0>Networking<FONT- COLOR BLUE 255>\n"
    "Transport\nDuplicated objects\nOnline services\n"
    "\n"
    "<FONT IMAGE SPRITE 4 WIDTH 128 HEIGHT 32>\n"
    "<FONT+ COLOR BLUE 0>Content<FONT- COLOR BLUE 255>\n"
    "Tracks, cars and art drawn by code\nSounds synthesised\nFonts from a free font\n"
    "\n"
    "<FONT+ COLOR BLUE 0>Testing<FONT- COLOR BLUE 255>\n"
    "Every build, every run\n"
    "\n"
    "<FONT IMAGE SPRITE 34 WIDTH 128 HEIGHT 32>\n"
    "<FONT+ COLOR BLUE 0>Production<FONT- COLOR BLUE 255>\n"
    "The ZEPT project\n"
    "\n"
    "Thanks for playing.\n";

namespace {

constexpr std::uint32_t shopListPageId = 0xABDE26;
constexpr std::uint32_t tutorialListPageId = 0xABDE16;
// The entry number is added to this base, so entry 3 has the item id 0xABDA63. The video page uses
// the same sum to link back to its list entry.
constexpr std::uint32_t firstEntryItemId = 0xABDA60;
// This base lies exactly 18 ids above firstEntryItemId, one for each title. With a nineteenth
// title the last list entry would get the id of the first video item, so the two bases have to
// move apart when titles are added.
constexpr std::uint32_t firstVideoItemId = 0xABDA72;
// Offset from an entry number to the index videoPanelCreate takes: entry 0 plays video 9 and entry
// 17 plays video 26.
constexpr std::int32_t firstExtrasVideo = 9;
// Entries 0 to 11 belong to the shop list and 12 to 17 to the tutorials. The split decides the
// header, the music muting and the parent page of a video.
constexpr std::int32_t shopEntries = 12;
constexpr ColourRGBA yellow{255, 255, 0, 255};
constexpr ColourRGBA cyan{0, 255, 255, 255};
constexpr ColourRGBA green{0, 255, 0, 255};
constexpr ColourRGBA galleryRed{202, 62, 62, 255};
// Menu sound 0 of the script menus.
constexpr std::int32_t scriptMenuSound = 0;
constexpr float scriptMenuSoundRange = 5.0f;
constexpr std::int32_t creditsTries = 20;
// Added to 20 steps per line to end the roll. Without extra spacing the last line then stands at
// 480 - 20 - 808 = -348, well above the top of the screen.
constexpr std::int32_t creditsEndFrames = 808;
constexpr std::int32_t creditsStateList = 39;
constexpr std::int32_t creditsRenderList = 38;
constexpr std::int32_t creditsFadeLevel = 99;

// The level the script menus show; null while none is installed.
const OldMenuObject* scriptMenuLevel()
{
    const OldMenuContext* context = oldMenuCurrent();
    return context ? context->level : nullptr;
}

// The target colour goes into the data of the command just added. If no command could be added,
// the item simply goes without this fade.
void fadeTo(MenuItem* item, MenuListId list, ColourRGBA colour)
{
    if (MenuCommand* fade = menuAddCommand(item, list, 3, 0.0f, 0.0f))
        static_cast<MenuFadeData*>(fade->data)->target = colour;
}

// Given to addCall as a callback for shop entries, run when a focused entry is left. The list
// page's enter command calls unmuteMusic, so the music returns when the player comes back from a
// video.
void muteMusic()
{
    soundMuteMusic();
}

void unmuteMusic()
{
    soundUnmuteMusic();
}

void playScriptMenuSound()
{
    soundPlay(nullptr, scriptMenuSound, scriptMenuSoundRange, 1.0f);
}

// Multiplies two colours channel by channel, with 255 standing for one. A fade of 255 leaves the
// colour as it is, and a green of 255 under a fade of 128 becomes 255 * 128 / 255 = 128. The
// division rounds down, and the alpha is scaled like the colours.
ColourRGBA scaled(const ColourRGBA& colour, const ColourRGBA& fade)
{
    auto channel = [](std::uint8_t c, std::uint8_t f) {
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(c) * f / 255);
    };
    return ColourRGBA{channel(colour.red, fade.red), channel(colour.green, fade.green), channel(colour.blue, fade.blue),
                      channel(colour.alpha, fade.alpha)};
}

// Extra height, in units of the 480-line layout, that a line asks for by its first character. An
// empty line starts with its terminator and so gives 0.
std::int32_t spacingOf(char mark)
{
    switch (mark) {
    case '%': return 230;
    case '&': return 48;
    case '@': return 50;
    default: return 0;
    }
}

// Installed as the object's destroyCallback by menuReadTextFile, so the background goes with the
// object however the roll ends. Clearing the pointer keeps a repeated call from releasing the
// texture twice.
void creditsDestroy(GenObject* object)
{
    auto* roll = static_cast<CreditsRoll*>(object->data);
    if (roll && roll->background) {
        textureRelease(roll->background);
        roll->background = nullptr;
    }
}

// The bounds test comes before the table is read, because extrasGalleryInput passes in positions
// one step outside it, such as list -1 or 4. Kind 2 is a video and kind 3 a still. Headings (1),
// gaps (4) and the unfilled rest of a column, which is zero-initialised to kind 0, are refused.
bool galleryPlayable(std::int32_t list, std::int32_t entry)
{
    if (list < 0 || list > 3 || entry < 0 || entry > 11)
        return false;
    const std::int32_t kind = extrasGallery[list][entry].kind;
    return kind == 2 || kind == 3;
}

// The pointer doubles as the sign that a still is open: input and drawing both test it, so it has
// to become null together with the release.
void releaseShown()
{
    if (extrasGalleryState.shown)
        textureRelease(extrasGalleryState.shown);
    extrasGalleryState.shown = nullptr;
}

void drawFullScreen(Texture* texture)
{
    const ColourRGBA white{255, 255, 255, 255};
    spriteDraw(texture, 0, 0, screenWidth, screenHeight, &white);
}

}  // namespace

// ---- the video lists ----

std::int32_t menuBuildExtrasListPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::int32_t count,
                                     std::uint32_t parentId, std::int32_t firstEntry)
{
    // Both page builders return the next free slot: the same slot when the arguments rule a page
    // out, and slot + 1 once the page has been started, even if its items could not be allocated.
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    // Keeps the entries inside the title table. With firstEntry 12 and a count of 10 the limit is
    // 18 - 12 = 6, and a firstEntry past the end leaves no entries.
    count = std::clamp(count, 0, extrasEntryCount - std::clamp(firstEntry, 0, extrasEntryCount));
    MenuPage* page = &menu->pages[slot];
    page->parentId = parentId;
    // Six items are reserved for the background, header, buttons and list, and one more for each
    // entry.
    if (!menuAllocItems(page, 6 + count))
        return slot + 1;
    const bool shop = firstEntry < shopEntries;
    std::int32_t n = menuAddBackgroundItem(page, 0, 0);
    // The background item is always the first, so the commands that concern the whole page hang on
    // it.
    MenuItem* controller = &page->items[0];
    addAt(controller, menuOnEnter, 4, 0.0f);
    addCall(controller, menuOnEnter, unmuteMusic);
    addAt(controller, menuOnEnter, 23, 0.0f);
    addPrompt(controller, menuOnEnter, 5, getMessageString(223));
    addAt(controller, menuOnBack, 4, 0.0f);
    addAt(controller, menuOnLeaveUnfocused, 4, 0.0f);
    addLock(controller, menuOnEnterNow, -1, 9999999.0f);
    n = shop ? menuAddArtItem(page, n, "zept shop", "zept-shop-header")
             : menuAddArtItem(page, n, "tutorial", "tutorial_header");
    n = menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr);

    // The list takes its index before the entries, which therefore follow it directly, but its
    // item is filled in last because menuMakeList needs the finished ids.
    const std::int32_t listIndex = n++;
    std::uint32_t ids[extrasEntryCount] = {};
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t entry = firstEntry + k;
        MenuItem* item = menuInitItem(page, n);
        if (!item)
            break;
        ids[k] = firstEntryItemId + static_cast<std::uint32_t>(entry);
        // The id table must hold an item's id at the item's own index on the page, so n moves on
        // only after the id is stored.
        itemIds[slot][n++] = ids[k];
        // Rows are 30 units apart from 90 down: the third entry, k = 2, sits at 150.
        menuSetItemPos(item, 40.0f, 90.0f + 30.0f * static_cast<float>(k), 0.01f);
        item->colour = white;
        item->scaleX = item->scaleY = item->scaleZ = 1.0f;
        menuMakeText(item, 2, extrasEntryTitles[entry], 0, 0, 540.0f, 300.0f);
        // Measuring uses the current text state, so font, scale and wrapping are set first.
        // Without this the item's size would depend on whatever was printed last.
        textSetFont(0);
        textSetScale(1.0f, 1.0f);
        textSetWrap(0);
        item->width = static_cast<std::int32_t>(textMeasureWidth(extrasEntryTitles[entry]));
        item->height = static_cast<std::int32_t>(textMeasureHeight(extrasEntryTitles[entry]));
        // The link leads to the video item with the same entry number, and that item links back
        // here.
        item->itemLinkId = firstVideoItemId + static_cast<std::uint32_t>(entry);
        // The neighbours form a chain that ends in 0 at the top and the bottom. The id above is
        // already in the array, while the one below has not been stored yet and is computed
        // instead.
        item->upId = k > 0 ? ids[k - 1] : 0;
        item->downId = k + 1 < count ? firstEntryItemId + static_cast<std::uint32_t>(entry + 1) : 0;
        fadeTo(item, menuOnActiveUnfocused, white);
        fadeTo(item, menuOnActiveFocused, yellow);
        // Shop videos silence the menu music as their entry is left. Tutorial entries leave it
        // playing.
        if (shop)
            addCall(item, menuOnLeaveFocused, muteMusic);
    }
    // Relies on the first entry standing right behind the list item.
    if (count > 0)
        page->items[listIndex + 1].hasFocus = 1;

    MenuItem* list = menuInitItem(page, listIndex);
    menuSetItemPos(list, 320.0f, 240.0f, 0.01f);
    list->colour = white;
    list->scaleX = list->scaleY = list->scaleZ = 1.0f;
    // The list item is just the frame around the entries, so it takes neither the mouse nor accept
    // itself.
    list->mouseSelectable = 0;
    list->acceptEnabled = 0;
    if (MenuListData* data = menuMakeList(list, 10, ids, count, &extrasListSelection, 1)) {
        // The window runs from 45 to 385 in the 480-line layout. On a screen 600 high that gives
        // 56 and 481, the fractions being cut off.
        data->minY = data->winMinY = static_cast<std::int32_t>(static_cast<float>(screenHeight) / 480.0f * 45.0f);
        data->maxY = data->winMaxY = static_cast<std::int32_t>(static_cast<float>(screenHeight) / 480.0f * 385.0f);
        data->minX = data->winMinX = 0;
        data->maxX = data->winMaxX = screenWidth;
        data->arrow = menuLoadTexture("art/menus/generic", "MeterRightArrow");
    }
    return slot + 1;
}

std::int32_t menuBuildExtrasVideoPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::int32_t entry)
{
    if (!menu || slot < 0 || slot >= menu->pageCount || entry < 0 || entry >= extrasEntryCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    // Going back from a video leads to the list its entry belongs to.
    page->parentId = entry < shopEntries ? shopListPageId : tutorialListPageId;
    if (!menuAllocItems(page, 1))
        return slot + 1;
    MenuItem* video = menuInitItem(page, 0);
    menuSetItemPos(video, 320.0f, 240.0f, 0.5f);
    video->type = 8;
    // Type 8 goes together with a VideoPanel in typeData. menuVideoEndPoll checks the type before
    // it casts, so the two must be set as a pair.
    video->typeData = videoPanelCreate(firstExtrasVideo + entry, screenWidth, screenHeight, 1);
    video->colour = white;
    video->scaleX = video->scaleY = video->scaleZ = 1.0f;
    video->width = screenWidth;
    video->height = screenHeight;
    itemIds[slot][0] = firstVideoItemId + static_cast<std::uint32_t>(entry);
    video->itemLinkId = firstEntryItemId + static_cast<std::uint32_t>(entry);
    addAt(video, menuOnEnter, 4, 0.0f);
    addAt(video, menuOnLeaveFocused, 4, 0.0f);
    addAt(video, menuOnBack, 4, 0.0f);
    // Back to the list once the video has played.
    if (MenuCommand* wait = menuAddCommand(video, menuOnActiveFocused, 7, 5.0f, 99999.0f, -1.0f, 1)) {
        auto* data = static_cast<MenuWaitData*>(wait->data);
        // The condition receives the item rather than the panel and looks the panel up at each
        // call.
        data->condition = menuVideoEndPoll;
        data->argument = video;
    }
    addLock(video, menuOnEnterNow, -1, 1e10f);
    return slot + 1;
}

// Returns 1 when the page may be left. An argument that is null, of another type or without a
// panel also counts as finished, so the page cannot wait for something that will never play.
std::int32_t menuVideoEndPoll(void* argument)
{
    auto* item = static_cast<MenuItem*>(argument);
    auto* panel = item && item->type == 8 ? static_cast<VideoPanel*>(item->typeData) : nullptr;
    if (!panel)
        return 1;
    // The count is used up here, not merely read. If it stayed above zero, the next visit to the
    // page would end at the first poll.
    if (panel->playCount > 0) {
        panel->playCount = 0;
        return 1;
    }
    // A video that never opened is over as well: the page does not wait on
    // a black screen.
    return videoDisabled || (videoState.currentIndex != panel->videoIndex && !videoState.video) ? 1 : 0;
}

// ---- the credits roll ----

std::int32_t creditsSplitLines(CreditsRoll* roll, const char* text, std::size_t length)
{
    if (!roll)
        return 0;
    // Clearing the slots also supplies the terminators: at most creditsLineSize - 1 characters are
    // written to a slot, so its last byte stays zero.
    std::memset(roll->lines, 0, sizeof roll->lines);
    roll->lineCount = 0;
    if (!text)
        return 0;
    length = std::min(length, static_cast<std::size_t>(creditsFileLimit));
    std::int32_t line = 0;
    std::int32_t column = 0;
    bool open = false;
    for (std::size_t i = 0; i < length && text[i] && line < creditsLineSlots; ++i) {
        const char c = text[i];
        // Carriage returns are dropped, so files with either kind of line ending split the same
        // way.
        if (c == '\r')
            continue;
        // Tested before the length check below, so a line that exactly fills its slot does not
        // leave an empty slot behind it.
        if (c == '\n') {
            ++line;
            column = 0;
            open = false;
            continue;
        }
        // A long line goes on in the next slot.
        if (column == creditsLineSize - 1) {
            if (++line >= creditsLineSlots)
                break;
            column = 0;
        }
        roll->lines[line][column++] = c;
        open = true;
    }
    // A last line without a line feed still counts, but a closing line feed adds nothing: "A\n"
    // gives 1 line and "A\n\nB" gives 3, the middle one empty. The cap covers text that ran out of
    // slots.
    roll->lineCount = std::min(line + (open ? 1 : 0), creditsLineSlots);
    return roll->lineCount;
}

// Opens the file first, so a missing file returns null before the music or an object has been
// started. On success the caller gets an object that draws, advances and destroys itself through
// creditsDraw.
GenObject* menuReadTextFile(const char* path, std::int32_t extraText, std::int32_t callerWord)
{
    Stream* stream = nullptr;
    // A failed open is repeated up to 20 times. A null path skips the loop and ends in the null
    // return below.
    for (std::int32_t attempt = 0; attempt < creditsTries && !stream && path; ++attempt)
        stream = streamOpen(streamTypeFileName, streamAccessRead, path);
    if (!stream)
        return nullptr;
    musicSetVolume(1.0f, 1.0f);
    musicPlay();
    GenObject* object = objectCreateWithData(nullptr, -1, objKindCode, nullptr, sizeof(CreditsRoll),
                                             creditsRenderList, creditsStateList);
    if (!object || !object->data) {
        // The stream is still open at this point and has to be closed on this way out too.
        streamClose(stream, nullptr);
        if (object)
            objectDestroy(object);
        return nullptr;
    }
    auto* roll = static_cast<CreditsRoll*>(object->data);
    roll->fade = ColourRGBA{255, 255, 255, 255};
    object->drawRoutine = creditsDraw;
    object->destroyCallback = creditsDestroy;
    // The extra byte holds the terminator when the file fills the whole limit. The buffer is
    // static and overwritten by the next call, which is harmless because creditsSplitLines copies
    // the text into the roll.
    static char text[creditsFileLimit + 1];
    const std::size_t length = streamReadBytes(stream, text, creditsFileLimit);
    streamClose(stream, nullptr);
    text[length] = '\0';
    creditsSplitLines(roll, text, length);
    (void)extraText;  // no leftover titles are appended by the game's only caller
    roll->scroll = 0;
    roll->callerWord = callerWord;
    roll->firstFrame = 1;
    // Remembered so that creditsAdvance notices when another level, or none, takes its place. If
    // it is null here, only the scroll distance ends the roll.
    roll->scriptLevel = scriptMenuLevel();
    roll->background = menuLoadTexture("art/menus/credits", "credits-background");
    return object;
}

// Returns false when the roll is over. It moves one unit per drawn frame, so the speed follows the
// frame rate: 100 lines last 20 * 100 + 808 = 2808 frames.
bool creditsAdvance(CreditsRoll* roll)
{
    ++roll->scroll;
    roll->firstFrame = 0;
    const bool levelGone = roll->scriptLevel && scriptMenuLevel() != roll->scriptLevel;
    return !(levelGone || roll->scroll >= 20 * roll->lineCount + creditsEndFrames);
}

void creditsDraw(GenObject* object)
{
    auto* roll = object ? static_cast<CreditsRoll*>(object->data) : nullptr;
    if (!roll)
        return;
    // The text state is global, so it is saved here and put back before the roll can be destroyed
    // or the menu changed.
    const TextState saved = textState;
    spriteDraw(roll->background, 0, 0, screenWidth, screenHeight, &roll->fade);
    const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
    // A size is the height of the font's cell in pixels.
    textSetFont(0);
    textSetScale(1.0f, 1.0f);
    // Measured at scale 1, so that setSize can turn a wanted height into a scale. With a cell of
    // 32 on a screen 960 high, size 24 becomes 24 * 2 / 32 = 1.5. The lower limit of 1 prevents a
    // division by zero.
    const float cell = std::max(1.0f, textGetCharHeight(' '));
    auto setSize = [&](float size) { textSetScale(size * sy / cell, size * sy / cell); };
    setSize(24.0f);
    textSetAlign(1);
    textSetWrap(0);
    textSetBox(40.0f * sx, 600.0f * sx, 0.0f, static_cast<float>(screenHeight));
    textSetClip(40.0f * sx, 600.0f * sx, 0.0f, static_cast<float>(screenHeight));
    textSetDepth(0.0f);
    float extra = 0.0f;
    for (std::int32_t i = 0; i < roll->lineCount; ++i) {
        const char* line = roll->lines[i];
        // Positions are in the 480-line layout: at scroll 0 the first line sits at the bottom
        // edge, with the next ones 20 units apart below it.
        const float y = 480.0f + 20.0f * static_cast<float>(i) - static_cast<float>(roll->scroll) + extra;
        // Lines further on lie lower still, so the loop can stop at the first one below the
        // screen.
        if (static_cast<float>(screenHeight) < y * sy)
            break;
        if (y + 230.0f < 0.0f) {
            extra += static_cast<float>(spacingOf(line[0]));
            continue;
        }
        std::int32_t size = 19;
        ColourRGBA colour = scaled(cyan, roll->fade);
        const char* shown = line;
        // A leading '#' gives the plain fade colour at size 20 and '$' green at size 18. The mark
        // itself is not printed. Other lines are cyan at size 19.
        if (line[0] == '#') {
            size = 20;
            colour = roll->fade;
            ++shown;
        } else if (line[0] == '$') {
            size = 18;
            colour = scaled(green, roll->fade);
            ++shown;
        }
        setSize(static_cast<float>(size));
        textSetColor(&colour);
        textSetPosition(0.0f, y * sy);
        textPrint(shown);
    }
    textState = saved;
    if (creditsAdvance(roll))
        return;
    // Worked out before the object is destroyed, because the roll is the object's data. The fade
    // pointer is copied out for the same reason.
    const bool levelCurrent = roll->scriptLevel && scriptMenuLevel() == roll->scriptLevel;
    std::int32_t* const fadeWord = roll->fadeWord;
    // This routine is running on the very object it ends, so the object is detached from it first.
    object->drawRoutine = nullptr;
    objectDestroy(object);
    // If the level has changed or there never was one, there is no menu of the roll's own to go
    // back from.
    if (!levelCurrent)
        return;
    // On this level the roll starts a fade instead of going back. A word that is not 0 is left
    // alone, so a fade already running is not started again.
    if (levelNumber == creditsFadeLevel) {
        if (fadeWord && *fadeWord == 0)
            *fadeWord = 30;
    } else {
        oldMenuGoBack();
    }
}

// ---- the gallery of the script menus ----

const ExtrasGalleryEntry extrasGallery[4][12] = {
    {
        {"  Videos", 1, nullptr, 0, 0},
        {"Montage", 2, "videos\\MONTAGE.BIK", 0, 0},
        {"Drivers", 2, "videos\\DMONTAGE.BIK", 0, 0},
        {"Tuning", 2, "videos\\TUNING.BIK", 0, 0},
        {"Sponsors", 2, "videos\\SPONSOR.BIK", 0, 0},
    },
    {
        {"  Tutorials", 1, nullptr, 0, 0},
        {"Burnout", 2, "videos\\TFBURN.BIK", 0, 0},
        {"Staging", 2, "videos\\TFSTAGE.BIK", 0, 0},
        {"Sample Run", 2, "videos\\TFRUN.BIK", 0, 0},
        {"Pro Stock Run", 2, "videos\\PSRUN.BIK", 0, 0},
    },
    {
        {"  Stills", 1, nullptr, 0, 0},
        {"The Strip", 3, "still-strip", 512, 384},
        {"Top Fuel", 3, "still-topfuel", 600, 390},
        {"Funny Car", 3, "still-funnycar", 512, 384},
        {"Pro Stock", 3, "still-prostock", 512, 384},
    },
    {
        {"  Stills", 1, nullptr, 0, 0},
        {"The Tree", 3, "still-tree", 384, 512},
        {"Night", 3, "still-night", 512, 384},
        {"", 4, nullptr, 0, 0},
        {"Trophy", 3, "still-trophy", 512, 384},
    },
};
// The selection starts on the first video.
ExtrasGalleryState extrasGalleryState{0, 1, nullptr, nullptr, 0, 0};

void extrasGalleryEnter()
{
    // Entering twice keeps the texture already held instead of loading a second one over it.
    if (!extrasGalleryState.background)
        extrasGalleryState.background = menuLoadTexture("art/menus/extras/extras", "extras_640x480");
}

void extrasGalleryLeave()
{
    if (extrasGalleryState.background)
        textureRelease(extrasGalleryState.background);
    extrasGalleryState.background = nullptr;
    releaseShown();
}

// Shrinks a picture to at most 544 by 408 while keeping its proportions; smaller ones pass
// unchanged. 600 by 390 becomes 544 by 353, and 384 by 512 becomes 306 by 408. The height is
// tested after the width has been reduced, so both limits hold. Sizes below 1 are raised to 1 to
// keep the aspect defined.
void extrasGalleryFit(std::int32_t w, std::int32_t h, std::int32_t* outW, std::int32_t* outH)
{
    float width = static_cast<float>(std::max(w, 1)), height = static_cast<float>(std::max(h, 1));
    const float aspect = width / height;
    if (width > 544.0f) {
        width = 544.0f;
        height = 544.0f / aspect;
    }
    if (height > 408.0f) {
        height = 408.0f;
        width = aspect * 408.0f;
    }
    *outW = static_cast<std::int32_t>(width);
    *outH = static_cast<std::int32_t>(height);
}

// Returns 1 just when back (0x80) is pressed with no still open. With a still open, the same input
// closes the still and the gallery stays.
std::int32_t extrasGalleryInput(std::uint32_t input)
{
    ExtrasGalleryState& s = extrasGalleryState;
    if (input & 0x80) {
        playScriptMenuSound();
        if (s.shown) {
            releaseShown();
            return 0;
        }
        return 1;
    }
    // While a still covers the list, the selection must not move unseen.
    if (s.shown)
        return 0;
    // The step is tried on copies, and one direction counts per call, a change of list going
    // before a change of entry.
    std::int32_t list = s.list, entry = s.entry;
    if (input & 0x04)
        --list;
    else if (input & 0x08)
        ++list;
    else if (input & 0x10)
        --entry;
    else if (input & 0x20)
        ++entry;
    // A step onto something that cannot be opened is dropped, not skipped over. In the last list,
    // moving down from "Night" stops at the gap; "Trophy" is reached sideways from "Pro Stock".
    if ((list != s.list || entry != s.entry) && galleryPlayable(list, entry)) {
        s.list = list;
        s.entry = entry;
        playScriptMenuSound();
    }
    // Uses the selection after the step, so a direction and accept arriving together open the
    // newly selected entry.
    if (!(input & 0x40) || !galleryPlayable(s.list, s.entry))
        return 0;
    const ExtrasGalleryEntry& chosen = extrasGallery[s.list][s.entry];
    playScriptMenuSound();
    if (chosen.kind == 2) {
        videoPlayByPath(chosen.path);
    } else {
        s.shown = menuLoadTexture("art/menus/extras/extras", chosen.path);
        // The size comes from the table, in units of the 640 by 480 layout; drawing scales it to
        // the screen.
        extrasGalleryFit(chosen.width, chosen.height, &s.shownWidth, &s.shownHeight);
    }
    return 0;
}

void extrasGalleryDraw()
{
    const ExtrasGalleryState& s = extrasGalleryState;
    const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
    if (s.shown) {
        drawFullScreen(s.background);
        const ColourRGBA white{255, 255, 255, 255};
        // The still is centred on 320, 240. At 1280 by 960 a 512 by 384 picture becomes 1024 by
        // 768 and starts at 128, 96.
        const float w = static_cast<float>(s.shownWidth) * sx, h = static_cast<float>(s.shownHeight) * sy;
        spriteDraw(s.shown, static_cast<std::int32_t>(320.0f * sx - w * 0.5f),
                   static_cast<std::int32_t>(240.0f * sy - h * 0.5f), static_cast<std::int32_t>(w),
                   static_cast<std::int32_t>(h), &white);
        return;
    }
    drawFullScreen(s.background);
    menuDrawExtraControl(40.0f * sx, 70.0f * sy, 560.0f * sx, 370.0f * sy);
    const TextState saved = textState;
    textSetFont(0);
    textSetAlign(0);
    textSetWrap(0);
    textSetDepth(0.0f);
    for (std::int32_t r = 0; r < 4; ++r) {
        // The columns start at 60, 195, 344 and 465, the third pushed 14 units to the right.
        const float x = (60.0f + 135.0f * static_cast<float>(r) + (r == 2 ? 14.0f : 0.0f)) * sx;
        for (std::int32_t k = 0; k < 12; ++k) {
            const ExtrasGalleryEntry& e = extrasGallery[r][k];
            // Unfilled slots have a null label and kind 0, so they must be skipped before anything
            // is printed.
            if (!e.label || e.kind == 4 || e.kind == 0)
                continue;
            const float y = (95.0f + 28.0f * static_cast<float>(k)) * sy;
            const bool heading = e.kind == 1;
            textSetPixelSize(static_cast<std::int32_t>((heading ? 19.0f : 15.0f) * sy), 1.0f);
            // Enlarges the scale that textSetPixelSize has just set, so the order of the two calls
            // matters.
            if (heading)
                textSetScale(textState.scaleX * 1.2f, textState.scaleY * 1.2f);
            const bool selected = r == s.list && k == s.entry;
            textSetColor(heading ? &yellow : selected ? &galleryRed : &white);
            textSetPosition(x, heading ? y - 4.0f * sy : y);
            textPrint(e.label);
        }
    }
    textState = saved;
}
