// The main set: the title page with its attract video, the main menu, the
// race, career and extras menus, the driver bios and records pages, the
// options menu and the credits, and around them the pages that other parts
// of the game build (car and class select, driver creation, the online
// pages, the load and save pages, the extras lists and their videos). The
// same builder serves "main" and "onlineMain": the online flag decides where
// the focus starts and where the options page goes back to.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "career/career_pages.h"
#include "kit/state/career_record.h"
#include "career/controller_options_page.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/select_pages.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "frame/sets/menu_sets.h"
#include "menu/pages/pages_internal.h"
#include "menu/video_panel_item.h"
#include "online/match/net_match.h"
#include "kit/state/online_words.h"
#include "online/online_choice.h"
#include "online/online_pages.h"

using namespace menupages;

// Nonzero makes menuBuildMainSet put the title page in front of the main page, which then also
// takes the first focus unless a return point names another item.
std::int32_t menuIntroFlag = 1;
// The records page's text buffers, filled by menuFormatWorldRecords when that page is entered. The
// first index is the class; the second is time, time holder, speed, speed holder. An entry holds
// 47 characters and the terminator.
char menuWorldRecordTexts[3][4][48];

namespace {

// The pages of the set with the title page; without it menuBuildMainSet allocates one fewer. The
// page builders here index menu->pages by slot without a bounds check, so this count has to grow
// with any page added to the set.
constexpr std::int32_t setPageCount = 57;
// An end time for commands that should last as long as a page can stay open: about 115 days.
constexpr float foreverSeconds = 9999999.0f;
// Starting x positions in the 640-wide layout, 120 units beyond the left and right edges. A
// centred button of 196 units reaches 98 units to either side, so it starts wholly out of view.
constexpr float leftOff = -120.0f;
constexpr float rightOff = 760.0f;
constexpr std::int32_t titleVideo = 2;
constexpr std::int32_t mainMenuVideo = 1;
constexpr std::int32_t startGameMessage = 218;
constexpr std::int32_t startAction = 55;
constexpr float demoRaceSeconds = 30.0f;
constexpr float creditsSeconds = 199.0f;
const char* const versionText = "r1002.1127";

// Page and item ids of the set.
constexpr std::uint32_t introPageId = 0xABDE09, mainPageId = 0xABDE00, racePageId = 0xABDE23;
constexpr std::uint32_t driverBiosPageId = 0xABDE17, recordsPageId = 0xABDE18, optionsPageId = 0xABDE20;
constexpr std::uint32_t careerPageId = 0xABDE24, extrasPageId = 0xABDE25, onlineMainPageId = 0xABDE5C;
// The id of the main page's first button. The title page's video and start button link to it,
// menuIntroStartGame searches for it, and buildMainPage registers it; the three have to agree.
constexpr std::uint32_t raceButtonId = 0xABDA18, matchBrowserItemId = 0xABDAD3;
// The entry items of the car select pages.
constexpr std::uint32_t quickCarItemId = 0xABDA0A, opponentItemId = 0xABDA0B, eventCarItemId = 0xABDA11;
constexpr std::uint32_t onlineCarItemId = 0xABDA8F;
constexpr std::uint32_t onlineMainFirstItemId = 0xABDAD5;
// The level change into the set of the mode chosen: where a career saved, a
// ghost loaded and a match joined go on.
constexpr std::uint32_t frontEndChangeItemId = 0xABDA1F;

// The credits logos of the text's image tags, by sprite slot.
constexpr std::int32_t creditsLogoSlots[6] = {0, 1, 2, 3, 4, 34};

// The last select of a quick race or a single event starts that mode's set;
// the race's end brings the focus back to the page it was started from.
void startQuickRace()
{
    // menuBuildMainSet reads 1 as a return to the opponent select page with game mode 1, then
    // clears the word.
    frontEndReturnPoint = 1;
    carSelectStartModeSet();
}

void startSingleEvent()
{
    // menuBuildMainSet reads 2 as a return to the single event's car select page with game mode 2,
    // then clears the word.
    frontEndReturnPoint = 2;
    carSelectStartModeSet();
}

// The online car chosen: a host goes on to the match's own set (track,
// conditions, name and password); otherwise the car is kept for joining and
// the player returns to the online main menu.
void chooseOnlineCar()
{
    netOnlineChoiceKeep();
    if (onlineHostFlag) {
        gameMode = 1;
        carSelectStartModeSet();
        return;
    }
    // If the current set has no such item, the choice stays kept and no move is made.
    if (MenuItem* item = menuFindItem(onlineMainFirstItemId))
        menuGoBackToItem(item);
}

// One row of a page's button table. x and y are the resting place and from is the x it slides in
// from, all in layout units. The slide and trail pairs are times for two enter commands; rows
// shift them by 0.05 or so to stagger the entry. link is the id of the item the button leads to.
struct ButtonLayout {
    const char* normal;
    const char* selected;
    float x, y;
    float from;
    float slide0, slide1, trail0, trail1;
    std::uint32_t link;
    std::int32_t drawW = 0, drawH = 0;  // 0: the texture's size
};

// Pixels per layout unit, taken from the width alone: a 1280-pixel screen gives 2.
float screenScale()
{
    return static_cast<float>(screenWidth) / 640.0f;
}

Texture* loadArt(const char* folder, const char* name)
{
    char path[160];
    std::snprintf(path, sizeof path, "art/menus/%s", folder);
    return menuLoadTexture(path, name);
}

// A type-1 button with its normal texture while unfocused and its selected
// texture while focused, drawn at the textures' size (or the given size). Its
// leave list is the caller's: the page closes by its kind-4 command.
MenuItem* imageButton(MenuPage* page, std::int32_t index, const char* folder, const ButtonLayout& layout, float homeX,
                      std::int32_t hitW, std::int32_t hitH)
{
    // The drawn size is settled in three steps for each side: the size given in the layout, else
    // the selected texture's size, else the hit size. The normal texture's size is not consulted,
    // so both pictures are drawn at one size. The hit area stays hitW x hitH whatever is drawn.
    const std::int32_t drawW = layout.drawW, drawH = layout.drawH;
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    Texture* normal = loadArt(folder, layout.normal);
    Texture* selected = loadArt(folder, layout.selected);
    const std::int32_t w = drawW ? drawW : selected ? static_cast<std::int32_t>(menuTextureWidth(selected)) : hitW;
    const std::int32_t h = drawH ? drawH : selected ? static_cast<std::int32_t>(menuTextureHeight(selected)) : hitH;
    addSelectedLook(menuMakeImage(item, normal, w, h, 4), selected);
    item->colour = white;
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    menuSetItemPos(item, homeX, layout.y, 0.5f);
    item->width = hitW;
    item->height = hitH;
    item->itemLinkId = layout.link;

    // In from off the screen, then a short trail behind it.
    if (MenuCommand* place = menuAddCommand(item, menuOnEnter, 0, 0.0f, 0.0f)) {
        auto* move = static_cast<MenuMoveData*>(place->data);
        move->x = menuLayoutX(layout.from);
        move->y = item->y;
        move->z = item->z;
    }
    // The slide ends at the item's own position, so menuSetItemPos has to run before these
    // commands are built.
    if (MenuCommand* slide = menuAddCommand(item, menuOnEnter, 0, layout.slide0, layout.slide1)) {
        auto* move = static_cast<MenuMoveData*>(slide->data);
        move->x = item->x;
        move->y = item->y;
        move->z = item->z;
    }
    // The trail's times enclose those of the slide: a slide with 0.1 and 0.3 has a trail with 0.0
    // and 0.32, so the trail outlasts the move a little.
    if (MenuCommand* trail = menuAddCommand(item, menuOnEnter, 14, layout.trail0, layout.trail1))
        static_cast<MenuTrailData*>(trail->data)->length = 10;
    return item;
}

// Buttons linked top to bottom; a ring when asked.
void chainButtons(MenuItem* const* items, std::int32_t count, bool ring)
{
    // With four items and a ring, item 0 goes up to item 3 and item 3 down to item 0; without a
    // ring those two links are null. A ring of one item links it to itself.
    for (std::int32_t i = 0; i < count; ++i) {
        items[i]->up = i > 0 ? items[i - 1] : ring ? items[count - 1] : nullptr;
        items[i]->down = i + 1 < count ? items[i + 1] : ring ? items[0] : nullptr;
    }
}

// The big buttons of a page from item 3 on, centred, 196 x 57, each closing
// the page when chosen (after storing 0 into the row word, when given).
bool addButtons(MenuPage* page, const char* folder, const ButtonLayout* layouts, std::int32_t count, MenuItem** buttons,
                std::int32_t* rowWord = nullptr)
{
    // Item 2 is the page's header, so the buttons begin at 3 and the caller's back button follows
    // at 3 + count: four race buttons take 3 to 6 and back takes 7. The page must have been
    // allocated with room for them. The first button that cannot be made ends the loop with false,
    // and the callers then return before linking anything.
    for (std::int32_t b = 0; b < count; ++b) {
        buttons[b] = imageButton(page, 3 + b, folder, layouts[b], layouts[b].x, 196, 57);
        if (!buttons[b])
            return false;
        // The options page passes optionsRowIndex here, so whichever of its buttons is chosen, the
        // row word is back at 0 on leaving.
        if (rowWord)
            addStore(buttons[b], menuOnLeaveFocused, rowWord, 0);
        addAt(buttons[b], menuOnLeaveFocused, 4, 0.0f);
    }
    return true;
}

// The options and driver bios pages: above the first button the header,
// below the last the back button. The header leads down again, so the focus
// can come back from it.
void chainToHeaderAndBack(MenuItem* const* items, std::int32_t count, MenuItem* header, MenuItem* back)
{
    // chainButtons writes null at both open ends, so it has to run before the header and back
    // links are put there. count must be at least 1, as the first and last items are used
    // directly. A null header or back simply leaves that end open.
    chainButtons(items, count, false);
    items[0]->up = header;
    if (header)
        header->down = items[0];
    items[count - 1]->down = back;
    if (back)
        back->up = items[count - 1];
}

MenuItem* textItem(MenuPage* page, std::int32_t index, const char* text, float x, float y, std::int32_t font,
                   float scale, std::int32_t align, float boxWidth, float boxHeight)
{
    // A type-2 text that neither the mouse nor accept can choose. The item is returned so that the
    // caller can still set its width and height, as the title page does for the version text.
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.01f);
    item->colour = white;
    item->scaleX = item->scaleY = item->scaleZ = scale;
    menuMakeText(item, 2, text, font, align, boxWidth, boxHeight);
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

// The measured size of a text in a font at a scale.
void measure(const char* text, std::int32_t font, float scale, float* w, float* h)
{
    // Font, scale and wrapping are settings shared by the text calls, and they stay as set here
    // after the return; code that draws or measures next has to set its own.
    textSetFont(font);
    textSetScale(scale, scale);
    textSetWrap(0);
    *w = textMeasureWidth(text);
    *h = textMeasureHeight(text);
}

// The start key chooses the item wherever the focus is on its page.
void addStartHotkey(MenuItem* item)
{
    if (MenuCommand* hotkey = menuAddCommand(item, menuOnEnterNow, 6, 0.0f, 0.0f))
        static_cast<MenuHotkeyData*>(hotkey->data)->action = startAction;
}

// ---- the pages the builder writes ----

MenuItem* buildIntroPage(MenuObject* menu, MenuIdTable, std::int32_t slot)
{
    // Three items: the video, the version text and the start button. The video is returned because
    // it holds the focus while the title page is open, so the commands that follow the page's life
    // sit on it and not on the button.
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, 3))
        return nullptr;

    MenuItem* video = menuInitItem(page, 0);
    menuSetItemPos(video, 320.0f, 240.0f, 1.0f);
    video->type = 8;
    video->typeData = videoPanelCreate(titleVideo, screenWidth, screenHeight, 0);
    video->colour = white;
    video->scaleX = video->scaleY = video->scaleZ = 1.0f;
    video->width = screenWidth;
    video->height = screenHeight;
    // Choosing the video leads to the main page's first button, the same target as the start
    // button below.
    video->itemLinkId = raceButtonId;
    addAt(video, menuOnEnter, 4, 0.0f);
    // attractFlag is raised while the video has the focus and is cleared on both leave lists,
    // focused and unfocused, so either way out of the page drops it. A new way of leaving has to
    // clear it too.
    addStore(video, menuOnActiveFocused, &attractFlag, 1);
    // After a while on the title page the game plays a race by itself.
    addStore(video, menuOnActiveFocused, &randomRaceSetupPending, 1, demoRaceSeconds, 1);
    addStore(video, menuOnLeaveUnfocused, &attractFlag, 0);
    addAt(video, menuOnLeaveUnfocused, 4, 0.0f);
    // Chosen itself (Menu Accept, a click), the video leaves the page the
    // same way: nothing else on the page would close it.
    addStore(video, menuOnLeaveFocused, &attractFlag, 0);
    addAt(video, menuOnLeaveFocused, 4, 0.0f);
    addLock(video, menuOnEnterNow, -1, 1e10f);

    // Text boxes are measured unscaled (the item's scale applies to them),
    // a little wider than the text, which a centred line must not reach.
    float w = 0.0f, h = 0.0f;
    measure(versionText, 1, 1.0f, &w, &h);
    if (MenuItem* version = textItem(page, 1, versionText, 5.0f, 460.0f, 1, 0.5f, 0, w + 1.0f, h)) {
        // The item is drawn at scale 0.5, while w and h were measured at scale 1, so the hit size
        // is halved here: a text 99 wide gets a box of 100 and a hit width of 50.
        version->width = static_cast<std::int32_t>((w + 1.0f) * 0.5f);
        version->height = static_cast<std::int32_t>(h * 0.5f);
    }

    const char* start = getMessageString(startGameMessage);
    measure(start, 0, 1.0f, &w, &h);
    // Two units wider than the measured line, so the centred text stays clear of its box edge.
    w += 2.0f;
    MenuItem* button = menuInitItem(page, 2);
    menuSetItemPos(button, 320.0f, 378.0f, 0.01f);
    button->colour = white;
    button->scaleX = button->scaleY = button->scaleZ = 1.0f;
    menuMakeText(button, 3, start, 0, 2, w, h);
    button->width = static_cast<std::int32_t>(w);
    button->height = static_cast<std::int32_t>(h);
    // Accept is off for the button because the focus stays on the video. The start key reaches it
    // through the hotkey command, and choosing it runs menuIntroStartGame.
    button->acceptEnabled = 0;
    button->itemLinkId = raceButtonId;
    button->onSelect = menuIntroStartGame;
    addStartHotkey(button);
    if (MenuCommand* hover = menuAddCommand(button, menuOnEnterNow, 27, 0.0f, foreverSeconds, -1.0f, 1)) {
        // The colours for the button's text: one for hovering, and two that differ in alpha alone,
        // 255 and 0, with pulse set, so the text fades in and out between them.
        auto* data = static_cast<MenuHoverData*>(hover->data);
        data->hover = ColourRGBA{31, 90, 197, 255};
        data->colourA = ColourRGBA{255, 255, 255, 255};
        data->colourB = ColourRGBA{255, 255, 255, 0};
        data->pulse = 1;
    }
    return video;
}

MenuItem* buildMainPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::uint32_t parentId)
{
    MenuPage* page = &menu->pages[slot];
    // The title page's id, or 0 when the set is built without that page.
    page->parentId = parentId;
    // Item 0 is the video, 1 the logo, 2 to 5 the four buttons, and 6 goes to
    // menuAddBackSelectButtons. The first button is returned: it takes the focus when there is no
    // title page, and also for return point 3.
    if (!menuAllocItems(page, 7))
        return nullptr;

    MenuItem* video = menuInitItem(page, 0);
    menuSetItemPos(video, 320.0f, 240.0f, 1.0f);
    video->type = 8;
    video->typeData = videoPanelCreate(mainMenuVideo, screenWidth, screenHeight, 0);
    video->colour = white;
    video->scaleX = video->scaleY = video->scaleZ = 1.0f;
    video->mouseSelectable = 0;
    video->acceptEnabled = 0;
    addAt(video, menuOnEnter, 4, 0.5f);
    addAt(video, menuOnEnter, 23, 0.0f);
    addPrompt(video, menuOnEnter, 5, getMessageString(223));
    addAt(video, menuOnBack, 4, 0.0f);

    static const char* const logos[3] = {"MainMenuLogo_640.png", "MainMenuLogo_800.png", "MainMenuLogo_1024.png"};
    MenuItem* logo = menuInitItem(page, 1);
    // The index is clamped to the three pictures, so a resolution setting beyond the table uses
    // the 1024 logo and a negative one the 640 logo.
    Texture* logoTexture = loadArt("main menu", logos[std::clamp(resolutionIndex, 0, 2)]);
    if (MenuImageData* image = menuMakeImage(logo, logoTexture, static_cast<std::int32_t>(menuTextureWidth(logoTexture)),
                                             static_cast<std::int32_t>(menuTextureHeight(logoTexture)), 4)) {
        image->anchorX = 1;
        image->anchorY = 1;
    }
    menuSetItemPos(logo, 0.0f, 0.0f, 0.0f);
    logo->colour = white;
    logo->scaleX = logo->scaleY = logo->scaleZ = 1.0f;
    logo->mouseSelectable = 0;
    logo->acceptEnabled = 0;

    // The race page's career entry forgets the driver chosen last.
    careerRecord.sponsor = 0;

    static const ButtonLayout layouts[4] = {
        {"race-button", "race-button-select", 532.0f, 269.0f, leftOff, 0.1f, 0.3f, 0.0f, 0.32f, 0xABDA31},
        {"options-button", "options-button-select", 539.0f, 317.0f, leftOff, 0.15f, 0.35f, 0.05f, 0.37f, 0xABDA29},
        {"zept-extras-button", "zept-extras-button-select", 539.0f, 366.0f, leftOff, 0.2f, 0.4f, 0.1f, 0.42f,
         0xABDA35},
        {"quit-game-button", "quit-game-button-select", 538.0f, 415.0f, leftOff, 0.2f, 0.4f, 0.1f, 0.42f, 0xABDA35},
    };
    static const std::int32_t hit[4][2] = {{165, 44}, {162, 45}, {162, 45}, {162, 45}};
    const float k = screenScale();
    MenuItem* buttons[4] = {};
    for (std::int32_t b = 0; b < 4; ++b) {
        // Loaded just to learn the width that homeX depends on, then released at once, since
        // imageButton loads its own copy. The width has to be read before the release. If the
        // texture is missing, the hit width stands in for it.
        Texture* probe = loadArt("main menu", layouts[b].selected);
        const float w = probe ? menuTextureWidth(probe) : static_cast<float>(hit[b][0]);
        if (probe)
            textureRelease(probe);
        // Drawn at their pixel size, the buttons keep their right-hand edge.
        const float homeX = layouts[b].x - (w * k - w) / (2.0f * k);
        // At 640 pixels k is 1 and homeX equals the layout's x. At 1280 a texture 160 wide gives
        // (320 - 160) / 4 = 40, so the race button's 532 becomes 492.
        buttons[b] = imageButton(page, 2 + b, "main menu", layouts[b], homeX, hit[b][0], hit[b][1]);
        if (!buttons[b])
            return nullptr;
        addAt(buttons[b], menuOnLeaveFocused, 4, 0.0f);
        // Index 0 is not written here: the four buttons fill entries 1 to 4 with their resting x,
        // converted by menuLayoutX and cut to a whole number.
        menuButtonRestX[b + 1] = static_cast<std::int32_t>(menuLayoutX(homeX));
    }
    // Item 2 is the first button. Without this entry the title page's links and menuIntroStartGame
    // would have no item with raceButtonId to go to.
    itemIds[slot][2] = raceButtonId;
    addLock(buttons[0], menuOnEnterNow, -1, 1e10f);
    // The quit button has the same link id as the extras button above it, so this extra command on
    // leaving is what sets the two choices apart.
    menuAddCommand(buttons[3], menuOnLeaveFocused, 26, 0.0f, 0.0f);
    chainButtons(buttons, 4, true);
    menuAddBackSelectButtons(page, 6, 0.45f, 0, 0, 1, nullptr);
    return buttons[0];
}

void buildRacePage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = mainPageId;
    if (!menuAllocItems(page, 8))
        return;
    menuAddBackgroundItem(page, 0, 0);
    // The background item doubles as the page's controller: it carries the commands that belong to
    // the page as a whole and not to one button.
    MenuItem* controller = &page->items[0];
    addPageController(controller, 0.55f, 1e18f);
    // Entering the page wipes an earlier choice, -1 for the level preset and 0 for the game mode;
    // the button chosen then stores its own mode on leaving.
    addStore(controller, menuOnEnter, &levelPresetChoice, -1);
    addStore(controller, menuOnEnter, &gameMode, 0);
    menuAddArtItem(page, 2, "race", "race-header");

    static const ButtonLayout layouts[4] = {
        {"quick-race-button", "quick-race-sel-button", 320.0f, 165.0f, leftOff, 0.15f, 0.35f, 0.05f, 0.37f,
         0xABDA09},
        {"single-event-button", "single-event-sel-button", 320.0f, 230.0f, rightOff, 0.2f, 0.4f, 0.1f, 0.42f,
         0xABDA10},
        {"career-button", "career-sel-button", 320.0f, 295.0f, leftOff, 0.25f, 0.45f, 0.15f, 0.47f, 0xABDA34},
        {"online-button", "online-sel-button", 320.0f, 360.0f, rightOff, 0.3f, 0.5f, 0.2f, 0.52f, 0xABDAD0},
    };
    // In the order of the buttons: quick race 1, single event 2, career 3, online 1. Online shares
    // its mode with the quick race, so the mode alone does not tell the two apart; netOnline is
    // handled separately below.
    static const std::int32_t modes[4] = {1, 2, 3, 1};
    MenuItem* buttons[4] = {};
    if (!addButtons(page, "race", layouts, 4, buttons))
        return;
    for (std::int32_t b = 0; b < 4; ++b) {
        addStore(buttons[b], menuOnLeaveFocused, &gameMode, modes[b]);
        // The three offline buttons clear netOnline when chosen. The online button must not do so
        // on leaving; it clears the word on entering the page instead, so coming back from the
        // online pages also starts from 0.
        if (b < 3)
            addStore(buttons[b], menuOnLeaveFocused, &netOnline, 0);
    }
    // The main page's race button links to this id, so item 3, the quick race button, is where the
    // focus lands.
    itemIds[slot][3] = 0xABDA31;
    MenuItem* online = buttons[3];
    addCall(online, menuOnLeaveFocused, [] { netLoginPagePrepare(); });
    addStore(online, menuOnEnter, &netOnline, 0);
    menuAddCommand(online, menuOnEnterNow, 20, 0.0f, foreverSeconds, -1.0f, 1);
    chainButtons(buttons, 4, true);
    menuAddBackSelectButtons(page, 7, 0.45f, 0, 0, 1, nullptr);
}

void buildDriverBiosPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = extrasPageId;
    if (!menuAllocItems(page, 7))
        return;
    menuAddBackgroundItem(page, 0, 0);
    // Item 0 is the background and carries the page's commands; the three buttons take items 3 to
    // 5 and the back button item 6, which makes the seven allocated.
    addPageController(&page->items[0], 0.5f, 1e7f);
    addAt(&page->items[0], menuOnLeaveUnfocused, 4, 0.0f);
    menuAddArtItem(page, 2, "driver bios", "driver-photos-header");
    static const ButtonLayout layouts[3] = {
        {"top-fuel-button", "top-fuel-sel-button", 320.0f, 163.0f, leftOff, 0.1f, 0.3f, 0.0f, 0.32f, 0xABDA4F},
        {"funny-car-button", "funny-car-sel-button", 320.0f, 233.0f, rightOff, 0.15f, 0.35f, 0.05f, 0.37f,
         0xABDA50},
        {"pro-stock-button", "pro-stock-sel-button", 320.0f, 303.0f, leftOff, 0.2f, 0.4f, 0.1f, 0.42f, 0xABDA51},
    };
    MenuItem* buttons[3] = {};
    if (!addButtons(page, "driver bios", layouts, 3, buttons))
        return;
    // The first button of the extras page links to this id, so the focus enters on the top fuel
    // button.
    itemIds[slot][3] = 0xABDA26;
    menuAddBackSelectButtons(page, 6, 0.4f, 0, 0, 1, nullptr);
    // Called after the header and back button have been built, since it writes links into both as
    // well as into the three buttons.
    chainToHeaderAndBack(buttons, 3, &page->items[2], &page->items[6]);
}

void buildRecordsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = extrasPageId;
    // The count is exact: items 0 to 4 are the prompt bar, the background, the header and the
    // prompt set, then each of the three classes takes seven, a logo and two rows of three texts.
    // 5 + 3 x 7 = 26, so a further row or class needs a larger count.
    if (!menuAllocItems(page, 26))
        return;
    menuAddPromptBar(page, 0, 1);
    menuAddBackgroundItem(page, 1, 0);
    MenuItem* controller = &page->items[1];
    addAt(controller, menuOnEnter, 4, 0.5f);
    // The texts are formatted anew on each entry, so a record set since the set was built is
    // shown.
    addCall(controller, menuOnEnter, menuFormatWorldRecords);
    addAt(controller, menuOnBack, 4, 0.0f);
    addLock(controller, menuOnEnterNow, -1, foreverSeconds);
    menuAddArtItem(page, 3, "records", "records-header");
    // The records button of the extras page links to this id. It sits on the header item, as the
    // page has no buttons of its own to land on.
    itemIds[slot][3] = 0xABDA27;

    MenuItem* prompts = menuInitItem(page, 4);
    prompts->type = 33;
    auto* set = static_cast<MenuPromptSetData*>(std::calloc(1, sizeof(MenuPromptSetData)));
    if (set) {
        // calloc leaves the actions at 0, so each is set to -1 before the one text this page uses
        // is filled in. If the allocation fails, the item keeps null data.
        for (std::int32_t& action : set->actions)
            action = -1;
        set->texts[5] = getMessageString(223);
    }
    prompts->typeData = set;
    prompts->mouseSelectable = 0;
    prompts->acceptEnabled = 0;

    static const char* const logos[3][2] = {{"top-fuel-logo", "top-fuel-logo-selected"},
                                            {"funny-car-logo", "funny-car-logo-selected"},
                                            {"pro-stock-logo", "pro-stock-logo-selected"}};
    static const float logoY[3] = {147.0f, 250.0f, 335.0f};
    constexpr std::int32_t recordsLogoWidth = 140;
    static const float rowY[3] = {115.0f, 215.0f, 315.0f};
    std::int32_t n = 5;
    for (std::int32_t c = 0; c < 3; ++c) {
        MenuItem* logo = menuInitItem(page, n++);
        Texture* texture = loadArt("records", logos[c][0]);
        Texture* selected = loadArt("records", logos[c][1]);
        // No wider than the gap left of the "Best ET:" column.
        std::int32_t w = texture ? static_cast<std::int32_t>(menuTextureWidth(texture)) : 120;
        std::int32_t h = texture ? static_cast<std::int32_t>(menuTextureHeight(texture)) : 60;
        // The height has to be scaled first, while w still holds the texture's own width: 200 x 80
        // becomes 80 x 140 / 200 = 56 high, then 140 wide. Whole-number division drops the
        // fraction. Narrower logos keep their size.
        if (w > recordsLogoWidth) {
            h = h * recordsLogoWidth / w;
            w = recordsLogoWidth;
        }
        addSelectedLook(menuMakeImage(logo, texture, w, h, 4), selected);
        menuSetItemPos(logo, 104.0f, logoY[c], 0.5f);
        logo->colour = white;
        logo->scaleX = logo->scaleY = logo->scaleZ = 1.0f;
        logo->mouseSelectable = 0;
        logo->acceptEnabled = 0;
        // Row 0 is the best time and row 1 the best speed, 25 units lower: 115 and 140 for the
        // first class. row * 2 picks the value's buffer and row * 2 + 1 its holder's, which
        // matches the order menuFormatWorldRecords writes.
        for (std::int32_t row = 0; row < 2; ++row) {
            const float y = rowY[c] + 25.0f * static_cast<float>(row);
            textItem(page, n++, row == 0 ? "Best ET:" : "Best Speed:", 180.0f, y, 0, 0.8f, 0, 220.0f, 30.0f);
            textItem(page, n++, menuWorldRecordTexts[c][row * 2], 405.0f, y, 0, 0.8f, 2, 200.0f, 30.0f);
            // The holder ends at its x, so a long name stays on the screen.
            textItem(page, n++, menuWorldRecordTexts[c][row * 2 + 1], 600.0f, y, 0, 0.8f, 3, 200.0f, 30.0f);
        }
    }
}

void setOptionsParent(MenuItem* item, std::int32_t, std::int32_t)
{
    // The back button leaves the way Menu Cancel does.
    MenuPage* page = item ? item->page : nullptr;
    // Item 7 is the back button that buildOptionsPage makes. The count test keeps a page with
    // fewer items from being indexed past its end; such a page passes null, and just its parent is
    // set.
    MenuItem* back = page && page->itemCount > 7 ? &page->items[7] : nullptr;
    menuOptionsSetParent(item, back);
}

void buildOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    // The parent as built. setOptionsParent chooses it again on each entry, because the same page
    // is reached from the main page and from the online main page.
    page->parentId = mainPageId;
    if (!menuAllocItems(page, 8))
        return;
    menuAddBackgroundItem(page, 0, 0);
    MenuItem* controller = &page->items[0];
    // Run on entry and not once at build time, since whether a match is online can change while
    // the set stays loaded.
    addItemCall(controller, menuOnEnter, setOptionsParent);
    addPageController(controller, 0.5f, 1e7f);
    // Every forward move into a sub-page keeps the options to go back to.
    addCall(controller, menuOnLeaveUnfocused, optionsSnapshot);
    menuAddArtItem(page, 2, "options", "options-header");
    static const ButtonLayout layouts[4] = {
        {"general-options", "general-options-sel", 320.0f, 128.0f, leftOff, 0.1f, 0.3f, 0.0f, 0.32f, 0xABDA4E},
        {"player-1-options", "player-1-options-sel", 320.0f, 198.0f, rightOff, 0.15f, 0.35f, 0.05f, 0.37f,
         0xABDA4C},
        {"ControllerOptions", "ControllerOptions_sel", 320.0f, 268.0f, leftOff, 0.2f, 0.4f, 0.1f, 0.42f, 0xABDAE1},
        {"GraphicsOptions", "GraphicsOptions_sel", 320.0f, 338.0f, leftOff, 0.2f, 0.4f, 0.1f, 0.42f, 0xABDA84},
    };
    MenuItem* buttons[4] = {};
    // These buttons also set optionsRowIndex to 0 when chosen, so a sub-page does not begin with a
    // row left over from another one.
    if (!addButtons(page, "options", layouts, 4, buttons, &optionsRowIndex))
        return;
    // The target of the main page's options button. The load and save pages built for the options
    // further down are given the same id.
    itemIds[slot][3] = 0xABDA29;
    menuAddBackSelectButtons(page, 7, 0.4f, 0, 0, 1, nullptr);
    // The column is not a ring: up from the first button reaches the header and down from the last
    // reaches the back button.
    chainToHeaderAndBack(buttons, 4, &page->items[2], &page->items[7]);
}

void buildCareerPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = racePageId;
    if (!menuAllocItems(page, 6))
        return;
    menuAddBackgroundItem(page, 0, 0);
    addAt(&page->items[0], menuOnEnter, 4, 0.45f);
    addAt(&page->items[0], menuOnBack, 4, 0.0f);
    menuAddArtItem(page, 2, "career", "career-header");
    static const ButtonLayout layouts[2] = {
        {"create-driver-button", "create-driver-selected", 320.0f, 198.0f, leftOff, 0.1f, 0.3f, 0.0f, 0.32f,
         0xABDA21},
        {"load-game-button", "load-game-selected", 320.0f, 268.0f, rightOff, 0.15f, 0.35f, 0.05f, 0.37f, 0xABDA28},
    };
    MenuItem* buttons[2] = {};
    if (!addButtons(page, "career", layouts, 2, buttons))
        return;
    MenuItem* create = buttons[0];
    // The race page's career button links here, so the focus starts on the create driver button.
    itemIds[slot][3] = 0xABDA34;
    addAt(create, menuOnEnter, 23, 0.0f);
    addPrompt(create, menuOnEnter, 5, getMessageString(223));
    // The name is reset when the create button is chosen; choosing the load button leaves it
    // alone.
    addCall(create, menuOnLeaveFocused, careerResetPlayerName);
    addLock(create, menuOnEnterNow, -1, 1e7f);
    chainButtons(buttons, 2, true);
    // Two buttons take items 3 and 4, so the back button is item 5, the last of the six allocated.
    menuAddBackSelectButtons(page, 5, 0.35f, 0, 0, 1, nullptr);
}

void buildExtrasPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = mainPageId;
    if (!menuAllocItems(page, 7))
        return;
    menuAddBackgroundItem(page, 0, 0);
    addPageController(&page->items[0], 0.5f, 1e7f);
    menuAddArtItem(page, 2, "zept extras", "zept-extras-header");
    // The credits row gives its own drawing size, 240 x 80, in place of the texture's. Its hit
    // area is still the 196 x 57 that addButtons passes for all its buttons.
    static const ButtonLayout layouts[3] = {
        {"driver-photos-button", "driver-photos-sel-button", 320.0f, 163.0f, rightOff, 0.15f, 0.35f, 0.05f, 0.37f,
         0xABDA26},
        {"records-button", "records-sel-button", 320.0f, 233.0f, leftOff, 0.2f, 0.4f, 0.1f, 0.42f, 0xABDA27},
        {"ZEPT-credits-button", "ZEPT-credits-sel-button", 320.0f, 303.0f, rightOff, 0.2f, 0.4f, 0.1f, 0.42f,
         0xABDA5F, 240, 80},
    };
    MenuItem* buttons[3] = {};
    if (!addButtons(page, "zept extras", layouts, 3, buttons))
        return;
    // The main page's extras button links to this id, and so does the timer that ends the credits;
    // both land on the driver photos button.
    itemIds[slot][3] = 0xABDA35;
    chainButtons(buttons, 3, true);
    menuAddBackSelectButtons(page, 6, 0.4f, 0, 0, 1, nullptr);
}

// The condition of the credits timer's wait. As it holds at once, the command's start time alone
// decides when the page ends.
std::int32_t alwaysTrue(void*)
{
    return 1;
}

// The logos go into the text's sprite slots and belong to a hidden image
// item of the page, which releases them with the set.
void loadCreditsLogos(MenuItem* holder)
{
    // Cleared before anything can fail, so after an early return the text finds empty slots and
    // not pointers to the logos of a set built before.
    for (std::int32_t slot : creditsLogoSlots)
        spriteSlots[slot] = nullptr;
    if (!holder)
        return;
    holder->type = 1;
    holder->hidden = 1;
    holder->mouseSelectable = 0;
    holder->acceptEnabled = 0;
    MenuImageData* image = menuMakeImage(holder, nullptr, 0, 0, 0);
    // menuMakeImage must have supplied a frame array at index 3, because that array is replaced
    // below. Without it no logo is loaded and the slots stay null.
    if (!image || !image->frames[3])
        return;
    // Taken from the heap because it replaces an array released with std::free; a local or static
    // array could not stand in its place.
    auto* logos = static_cast<Texture**>(std::calloc(6, sizeof(Texture*)));
    if (!logos)
        return;
    for (std::int32_t i = 0; i < 6; ++i) {
        char name[32];
        // File numbers start at 1 while the slots come from the table: i = 0 loads credits-logo-1
        // into slot 0, and i = 5 loads credits-logo-6 into slot 34.
        std::snprintf(name, sizeof name, "credits-logo-%d", static_cast<int>(i + 1));
        logos[i] = loadArt("credits", name);
        spriteSlots[creditsLogoSlots[i]] = logos[i];
    }
    // The old array is freed before its pointer is overwritten, or it would leak. The count of 6
    // has to match the new array, since the release of the logos goes by it.
    std::free(image->frames[3]);
    image->frames[3] = logos;
    image->frameCount[3] = 6;
}

void buildCreditsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = extrasPageId;
    if (!menuAllocItems(page, 6))
        return;
    menuAddPromptBar(page, 0, 1);
    menuAddBackgroundItem(page, 1, 0);
    MenuItem* controller = &page->items[1];
    addAt(controller, menuOnEnter, 4, 0.5f);
    addAt(controller, menuOnBack, 4, 0.0f);
    addAt(controller, menuOnLeaveUnfocused, 4, 0.0f);
    addLock(controller, menuOnEnterNow, -1, foreverSeconds);
    addPrompt(controller, menuOnEnterNow, 5, getMessageString(223));
    // Item 5 draws nothing and exists to own the logos. They are loaded before the text that
    // refers to their sprite slots is made.
    loadCreditsLogos(menuInitItem(page, 5));

    MenuItem* text = menuInitItem(page, 3);
    menuSetItemPos(text, 320.0f, 50.0f, 1.0f);
    text->colour = white;
    text->scaleX = text->scaleY = text->scaleZ = 1.0f;
    // The box is given in layout units, 540 x 348, and converted to the screen; scrollMode makes
    // the text move through it.
    if (MenuTextData* data = menuMakeText(text, 2, menuCreditsText, 0, 2, menuLayoutX(540.0f), menuLayoutY(348.0f)))
        data->scrollMode = 1;
    text->mouseSelectable = 0;
    // The credits button of the extras page links to this id, so the text item takes the focus.
    itemIds[slot][3] = 0xABDA5F;

    // The timer can be neither clicked nor accepted, and the text holds the focus, so its wait
    // sits on the list for unfocused items. After 199 seconds the link carries the focus to the
    // extras page's first button.
    MenuItem* timer = menuInitItem(page, 4);
    menuSetItemPos(timer, 320.0f, 50.0f, 1.0f);
    timer->type = 7;
    timer->mouseSelectable = 0;
    timer->acceptEnabled = 0;
    timer->itemLinkId = 0xABDA35;
    // Long after the last line the focus goes back to the extras page.
    if (MenuCommand* wait = menuAddCommand(timer, menuOnActiveUnfocused, 7, creditsSeconds, 99999.0f, -1.0f, 1))
        static_cast<MenuWaitData*>(wait->data)->condition = alwaysTrue;
}

// The item of a page with an id, or the first item with the focus flag.
MenuItem* findOnPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::uint32_t id)
{
    // Slots outside the set give null, as does a page without a match, and the caller then falls
    // back to its default focus. An id of 0 is not searched for: it asks for the item already
    // flagged as the page's own focus.
    if (slot < 0 || slot >= menu->pageCount)
        return nullptr;
    MenuPage* page = &menu->pages[slot];
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        if (id ? itemIds[slot][i] == id : page->items[i].hasFocus != 0)
            return &page->items[i];
    }
    return nullptr;
}

}  // namespace

// Builds the whole set in slot order, then decides where the focus starts. slot runs in step
// through menu->pages, pageIds and itemIds: a page built in this file takes one slot, while the
// builders from elsewhere return the next free one. Moving a page therefore shifts the slots after
// it, which is why the slots needed for the focus are remembered as they are passed.
MenuPage* menuBuildMainSet(MenuObject* menu, std::uint32_t* pageIds, MenuIdTable itemIds)
{
    eventEntry = -1;
    // Back at the main menu the demo race is over: the next race is the player's.
    demoRaceActive = 0;
    menu->active = 1;
    const bool intro = menuIntroFlag != 0;
    if (!menuAllocPages(menu, intro ? setPageCount : setPageCount - 1))
        return nullptr;
    // With a title page the video's commands raise and clear this flag; without one nothing in the
    // set would clear it.
    if (!intro)
        attractFlag = 0;

    std::int32_t slot = 0;
    MenuItem* video = nullptr;
    if (intro) {
        pageIds[slot] = introPageId;
        video = buildIntroPage(menu, itemIds, slot++);
    }
    pageIds[slot] = mainPageId;
    MenuItem* raceButton = buildMainPage(menu, itemIds, slot++, intro ? introPageId : 0);
    pageIds[slot] = racePageId;
    buildRacePage(menu, itemIds, slot++);

    // Gives the page just built its parent. The builders return the next free slot, so callers
    // pass slot - 1, and the bounds test ignores a slot outside the set.
    auto parentOf = [&](std::int32_t built, std::uint32_t parent) {
        if (built >= 0 && built < menu->pageCount)
            menu->pages[built].parentId = parent;
    };
    pageIds[slot] = 0xABDE01;
    slot = menuBuildClassSelectPage(menu, itemIds, slot, 0xABDA09, quickCarItemId, racePageId);
    parentOf(slot - 1, racePageId);
    pageIds[slot] = 0xABDE03;
    slot = menuBuildCarSelectPage(menu, itemIds, slot, quickCarItemId, opponentItemId, 0xABDE01, "carselectheader1", 0);
    parentOf(slot - 1, 0xABDE01);
    // Kept because a quick race starts from this page and return point 1 comes back to it.
    const std::int32_t opponentSlot = slot;
    pageIds[slot] = 0xABDE05;
    // The last step of the quick race: there is no next item, so 0 is passed, and startQuickRace
    // is given to run instead. The player's car page before it leads on to opponentItemId and has
    // no such function.
    slot = menuBuildCarSelectPage(menu, itemIds, slot, opponentItemId, 0, 0xABDE03, "opponent-select-header", 1, 0,
                                  startQuickRace);
    parentOf(slot - 1, 0xABDE03);
    pageIds[slot] = 0xABDE02;
    slot = menuBuildClassSelectPage(menu, itemIds, slot, 0xABDA10, eventCarItemId, racePageId);
    parentOf(slot - 1, racePageId);
    const std::int32_t eventCarSlot = slot;
    pageIds[slot] = 0xABDE04;
    // A single event has no opponent page, so its one car page already ends the selection with
    // startSingleEvent.
    slot = menuBuildCarSelectPage(menu, itemIds, slot, eventCarItemId, 0, 0xABDE02, "carselectheader1", 0, 0,
                                  startSingleEvent);
    parentOf(slot - 1, 0xABDE02);
    pageIds[slot] = 0xABDE49;
    slot = menuBuildClassSelectPage(menu, itemIds, slot, 0xABDA8E, onlineCarItemId, onlineMainPageId);
    parentOf(slot - 1, onlineMainPageId);
    const std::int32_t onlineCarSlot = slot;
    pageIds[slot] = 0xABDE43;
    // The same page kind again, ending in chooseOnlineCar, which starts a set for a host and goes
    // back to the online main page for a joining player.
    slot = menuBuildCarSelectPage(menu, itemIds, slot, onlineCarItemId, 0, 0xABDE49, "carselectheader1", 0, 0,
                                  chooseOnlineCar);
    parentOf(slot - 1, 0xABDE49);
    pageIds[slot] = 0xABDE11;
    slot = menuBuildCommonPage(menu, itemIds, slot, frontEndChangeItemId);
    pageIds[slot] = 0xABDE12;
    slot = menuBuildDriverCreatePage(menu, itemIds, slot);
    pageIds[slot] = 0xABDE5A;
    slot = menuBuildLoginPage(menu, itemIds, slot);
    pageIds[slot] = 0xABDE5B;
    slot = menuBuildNewAccountPage(menu, itemIds, slot);
    pageIds[slot] = onlineMainPageId;
    slot = menuBuildOnlineMainPage(menu, itemIds, slot);
    // Kept for the online case below, where the focus starts in the match browser.
    const std::int32_t browserSlot = slot;
    pageIds[slot] = 0xABDE5D;
    slot = menuBuildMatchBrowserPage(menu, itemIds, slot);
    pageIds[slot] = 0xABDE5E;
    slot = menuBuildLeaderboardsPage(menu, itemIds, slot);
    pageIds[slot] = driverBiosPageId;
    buildDriverBiosPage(menu, itemIds, slot++);
    static const std::int32_t photoDrivers[3] = {17, 14, 9};
    // One photo page per class, with the driver number each is built with. All three hang under
    // the driver bios page, so going back from one returns to the class buttons.
    for (std::int32_t c = 0; c < 3; ++c) {
        slot = menuBuildDriverPhotosPage(menu, itemIds, slot, c, photoDrivers[c]);
        parentOf(slot - 1, driverBiosPageId);
    }
    pageIds[slot] = recordsPageId;
    buildRecordsPage(menu, itemIds, slot++);
    // Three load and save pages, told apart by their ids and their last number. The second is
    // built with 0xABDA28, the id that the career page's load button links to.
    slot = menuBuildLoadSavePage(menu, itemIds, slot, 0xABDE12, 0xABDA2F, 0xABDA1F, 0, 3);
    // A career loaded goes on into the career set (the race page chose the
    // career mode).
    slot = menuBuildLoadSavePage(menu, itemIds, slot, careerPageId, 0xABDA28, commonLevelResetItemId, 0, 2);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, racePageId, 0xABDA40, 0xABDA1F, 0, 0);
    pageIds[slot] = optionsPageId;
    buildOptionsPage(menu, itemIds, slot++);
    pageIds[slot] = 0xABDE27;
    slot = menuBuildGeneralOptionsPage(menu, itemIds, slot);
    pageIds[slot] = 0xABDE58;
    slot = menuBuildPlayerOptionsPage(menu, itemIds, slot, 0);
    pageIds[slot] = 0xABDE59;
    slot = menuBuildGraphicsOptionsPage(menu, itemIds, slot);
    pageIds[slot] = 0xABDE71;
    // The first of these ids is the one the options page's controller button links to, and the
    // last is the options page's own.
    slot = menuBuildControllerOptionsPage(menu, itemIds, slot, {0xABDAE1, 0xABDAE0, 0xABDA3D, optionsPageId});
    slot = menuBuildLoadSavePage(menu, itemIds, slot, 0xABDE27, 0xABDA3D, 0xABDA29, 0, 5);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, 0xABDE27, 0xABDA5C, 0xABDA29, 0, 4);
    slot = menuBuildLoadSavePage(menu, itemIds, slot, 0xABDE58, 0xABDA3E, 0xABDA29, 0, 5);
    pageIds[slot] = 0xABDE70;
    slot = keyMapBuildPage(menu, itemIds, slot);
    pageIds[slot] = careerPageId;
    buildCareerPage(menu, itemIds, slot++);
    pageIds[slot] = extrasPageId;
    buildExtrasPage(menu, itemIds, slot++);
    // The credits share the extras page's id; the extras page answers it,
    // so only the extras page's credits button leads here.
    pageIds[slot] = extrasPageId;
    buildCreditsPage(menu, itemIds, slot++);
    pageIds[slot] = 0xABDE26;
    // The two list pages divide one run of entries: 12 with a last argument of 0, then 6 with 12.
    // Changing the first count means changing the second page's last argument as well.
    slot = menuBuildExtrasListPage(menu, itemIds, slot, 12, extrasPageId, 0);
    pageIds[slot] = 0xABDE16;
    slot = menuBuildExtrasListPage(menu, itemIds, slot, 6, racePageId, 12);
    // One video page per entry. extrasEntryCount is part of setPageCount, so a new entry needs a
    // new page in that count.
    for (std::int32_t entry = 0; entry < extrasEntryCount; ++entry)
        slot = menuBuildExtrasVideoPage(menu, itemIds, slot, entry);

    // Where the focus starts: after a race the player comes back to the page
    // the race was started from.
    MenuItem* focus = nullptr;
    // An online match comes before the return point: the focus goes to the match browser whatever
    // frontEndReturnPoint holds, and that word is still cleared below.
    if (NetMatch_IsOnline()) {
        focus = findOnPage(menu, itemIds, browserSlot, matchBrowserItemId);
        gameMode = 1;
    } else {
        // The game mode is stored again with the page, because the choice that set it was made in
        // an earlier set. Passing 0 to findOnPage takes the item the page's builder flagged. Any
        // other value leaves the focus to the default below.
        switch (frontEndReturnPoint) {
        case 1:
            focus = findOnPage(menu, itemIds, opponentSlot, 0);
            gameMode = 1;
            break;
        case 2:
            focus = findOnPage(menu, itemIds, eventCarSlot, 0);
            gameMode = 2;
            break;
        case 3:
            focus = raceButton;
            break;
        case 4:
            focus = findOnPage(menu, itemIds, onlineCarSlot, 0);
            // The online car select page is entered as a two-player choice with game mode 1.
            twoPlayerFlag = 1;
            gameMode = 1;
            break;
        default:
            break;
        }
    }
    // Reached without a return point and also when the wanted page or item was not found. The
    // title video comes first, then the race button.
    if (!focus)
        focus = video ? video : raceButton;
    // Used once: the next build of the set starts from the default unless a race sets the word
    // again.
    frontEndReturnPoint = 0;
    // Neither the video nor the race button could be built, so the first page is returned with no
    // item focused.
    if (!focus)
        return &menu->pages[0];
    // The item's flag and the menu's pointer have to name the same item, so both are set together.
    focus->hasFocus = 1;
    menu->focused = focus;
    return focus->page;
}

void menuFormatWorldRecords()
{
    // Each class fills its four buffers in the order the records page reads them. t points at
    // whole 48-character rows, so sizeof t[0] is the buffer size and not that of a pointer. The
    // precision of 30 stops the read of a holder's name there, even when no terminator comes
    // sooner.
    const OptionsRecord& r = optionsRecord;
    for (std::int32_t c = 0; c < 3; ++c) {
        char (*t)[48] = menuWorldRecordTexts[c];
        std::snprintf(t[0], sizeof t[0], "%0.3f sec", static_cast<double>(r.worldRecordTime[c]));
        std::snprintf(t[1], sizeof t[1], "%.*s", 30, r.worldRecordTimeHolder[c]);
        std::snprintf(t[2], sizeof t[2], "%0.2f mph", static_cast<double>(r.worldRecordSpeed[c]));
        std::snprintf(t[3], sizeof t[3], "%.*s", 30, r.worldRecordSpeedHolder[c]);
    }
}

void menuIntroStartGame(MenuItem*)
{
    // Goes to the main page's first button by its id; if the current set does not contain it, the
    // choice does nothing.
    if (MenuItem* race = menuFindItem(raceButtonId))
        menuGoToItem(race);
}

void menuOptionsSetParent(MenuItem* item, MenuItem* other)
{
    if (!item || !item->page)
        return;
    // While online, back leads to the online main page, otherwise to the main page. The page's
    // parent and the back button's link get the same page, so Menu Cancel and the button cannot
    // lead to different places.
    MenuPage* parent = menuFindPage(NetMatch_IsOnline() ? onlineMainPageId : mainPageId);
    item->page->parent = parent;
    if (other)
        other->pageLink = parent;
}
