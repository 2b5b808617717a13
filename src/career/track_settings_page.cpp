/*
 * Builds the page that edits the current level's conditions and, when online, hosts a match.
 * Spinners and sliders write straight into levelPresetCurrent, and a picture drawn by its own task
 * follows the day and cloud values. Online, confirming checks the name and password and hands them
 * to a replaceable service, which a repeated update then polls while the request is pending. The
 * service ends the request through netHostMatchDone, which either shows a message or goes on to
 * the linked item. The host words shared by these steps are reset on page entry.
 */
#include "career/track_settings_page.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/draw2d/sprites.h"
#include "kit/loop/window.h"
#include "kit/input/input_bindings.h"
#include "car/setup/level_presets.h"
#include "career/career_page_kit.h"
#include "career/page_items.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"
#include "kit/state/online_words.h"

std::int32_t hostPasswordProtected;
char hostGameName[hostTextSize];
char hostPassword[hostTextSize];
// The inverse of hostPasswordProtected, kept as a word of its own because the password field's
// disable command watches an address. trackSettingsUpdate refreshes it.
std::int32_t hostPasswordDisabled = 1;
// The box shown while a request runs; 0 means there is none.
std::uint32_t hostMsgBoxId;
// Set by the confirm and cleared by netHostMatchDone or page entry. While it is set, further
// confirms are ignored and the service is polled.
std::int32_t hostPending;
// Where to go if the pending request succeeds. It is looked up at confirm time and cleared by
// either outcome.
MenuItem* hostNextItem;

const char hostNameCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890 !\"$%&'()*+,-./:;?\\_`<=>@[]^{|}~#";

// The order is bound to conditionsPreviewIndex: four night pictures by rising cloud, then the same
// four by day.
const char* const conditionsPreviewNames[conditionsPreviewCount] = {
    "clear_night", "light_clouds_night", "medium_cloudy_night", "cloudy_night",
    "clear_day",   "light_clouds_day",   "medium_cloudy_day",   "cloudy_day",
};

namespace {

constexpr const char* folder = "art/menus/track settings";
constexpr const char* unavailable = "Online play is not available.";
// Labels end left of the choices' arrows, and the slider values end left of
// the conditions picture.
constexpr float labelX = 170.0f;
constexpr float choiceX = 265.0f;
constexpr float previewX = 500.0f;
// Under the rows, left of the conditions picture.
constexpr float confirmX = 200.0f;
constexpr float firstRow = 112.0f;
// One row step above firstRow. The eight online rows run from 82 to 292, the five offline rows
// from 112 to 232.
constexpr float onlineFirstRow = 82.0f;
constexpr float rowStep = 30.0f;
const char* dayChoices[2] = {"night", "day"};
// The position in the list is the value stored in the preset's cloud field.
const char* cloudChoices[4] = {"clear", "fair", "cloudy", "overcast"};
const char* switchChoices[2] = {"no", "yes"};

// The item the confirm leads to once the match exists.
std::uint32_t hostLinkItemId;

// Gives no answer here: the confirm sets its box and hostPending after this call returns, and
// would overwrite the result. offlineUpdate answers on the next poll instead.
void offlineCreate(const char*, const char*) {}

void offlineUpdate()
{
    netHostMatchDone(0, unavailable);
}

void offlineEnd() {}

// Belongs to the preview item through typeData. An entry may be null, and the draw then skips it.
struct PreviewData {
    Texture* images[conditionsPreviewCount];
};

// The type test guards the cast, because typeData holds other structures for other item types.
PreviewData* previewOf(MenuItem* item)
{
    return item && item->type == conditionsPreviewItemType ? static_cast<PreviewData*>(item->typeData) : nullptr;
}

// The focused picture's key is the name with "-sel" added, such as "time-option-sel". The label
// takes neither mouse nor accept; the control beside it does.
MenuItem* label(MenuPage* page, std::int32_t index, const char* name, float y)
{
    char selected[64];
    std::snprintf(selected, sizeof selected, "%s-sel", name);
    MenuItem* item = pageImageWithFocus(page, index, folder, name, selected, labelX, y, 150, 24);
    if (item) {
        // Over the level's world, which covers the layers below 3 in the
        // quick and event sets.
        static_cast<MenuImageData*>(item->typeData)->layer = 4;
        static_cast<MenuImageData*>(item->typeData)->anchorX = 2;
        item->mouseSelectable = 0;
        item->acceptEnabled = 0;
    }
    return item;
}

// The common base of the spinners, sliders and text fields. The width is scaled with the layout,
// the height is not.
MenuItem* control(MenuPage* page, std::int32_t index, float y)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, choiceX, y, 0.3f);
    item->colour = ColourRGBA{255, 255, 255, 255};
    item->width = static_cast<std::int32_t>(menuLayoutX(180.0f));
    item->height = 24;
    pageOnPrompt(item, menuOnActiveFocused, 10, "adjust");
    return item;
}

// selected is the address of the live word, so it must outlive the page.
MenuItem* spinner(MenuPage* page, std::int32_t index, float y, const char** entries, std::int32_t count,
                  std::int32_t* selected)
{
    MenuItem* item = control(page, index, y);
    if (item)
        menuMakeSpinner(item, entries, count, selected);
    return item;
}

MenuItem* slider(MenuPage* page, std::int32_t index, float y, float* value, float low, float high,
                 const char* unit)
{
    MenuItem* item = control(page, index, y);
    if (MenuSliderData* data = item ? menuMakeSlider(item, "", value, low, high, 1.0f) : nullptr) {
        data->unit = unit;
        data->halfLength = 60;
        data->flags = menuSliderValueText;
    }
    return item;
}

// A password field shows a mask for each character typed.
MenuItem* textEntry(MenuPage* page, std::int32_t index, float y, char* buffer, bool masked = false)
{
    MenuItem* item = control(page, index, y);
    if (MenuTextEntryData* entry = item ? menuMakeTextEntry(item, buffer, hostTextLength + 1) : nullptr) {
        entry->charset = hostNameCharacters;
        entry->fieldWidth = 200.0f;
        entry->masked = masked ? 1 : 0;
    }
    if (item) {
        // The 14.5 below is half of this height; change the two together.
        item->height = 29;
        // The field is drawn down from its y; centred on its row, it stays
        // clear of the row below.
        item->y -= 14.5f;
    }
    return item;
}

void openOneButtonBox(const char* text)
{
    msgBoxOpen(text, 1, 1, 1, nullptr, 0);
}

void updateStep(MenuItem*, std::int32_t, std::int32_t)
{
    trackSettingsUpdate();
}

}  // namespace

// Starts with the offline functions, so the page can call it before a real service is installed. A
// replacement has to end each request through netHostMatchDone, or hostPending stays set until the
// page is entered again.
MatchHostService matchHostService{offlineCreate, offlineUpdate, offlineEnd};

void matchHostServiceOffline()
{
    matchHostService = MatchHostService{offlineCreate, offlineUpdate, offlineEnd};
}

// Clears what an earlier visit left. Online, it also ends any earlier participation before a new
// match can be made, and empties the fields; offline, the host texts are left alone.
void trackSettingsEnter()
{
    msgBoxReset();
    hostMsgBoxId = 0;
    hostPending = 0;
    hostNextItem = nullptr;
    if (NetMatch_IsOnline()) {
        if (matchHostService.endParticipation)
            matchHostService.endParticipation();
        hostPasswordProtected = 0;
        hostGameName[0] = '\0';
        hostPassword[0] = '\0';
        menuSetPrompt(4, getMessageString(166), -1, nullptr, 0, 1.0f);
    } else {
        menuSetPrompt(4, getMessageString(221), -1, nullptr, 0, 1.0f);
    }
}

// Closes an answered box first, then refreshes prompts and the password switch while no request is
// pending, and polls the service last.
void trackSettingsUpdate()
{
    if (hostMsgBoxId != 0 && msgBoxResult(hostMsgBoxId) != 0) {
        msgBoxClose(hostMsgBoxId);
        hostMsgBoxId = 0;
    }
    if (!hostPending && NetMatch_IsOnline()) {
        menuSetPrompt(4, nullptr, -1, nullptr, 0, 1.0f);
        // "back", also over what a text field left there on its way out
        // ("cancel" while it was edited).
        char back[menuPromptTextSize];
        // Expanded the same way as the displayed prompt, so the two texts can be compared.
        inputExpandBindingText(back, sizeof back, getMessageString(223), menuActionCancel);
        // Prompt 5 is rewritten only if its mask bit (32) is off, its text differs or a callback
        // is still attached, not on every update.
        if (!(menuPrompts.mask & (1u << 5)) || std::strcmp(menuPrompts.text[5], back) != 0 ||
            menuPrompts.callback[5] != nullptr)
            menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
        hostPasswordDisabled = hostPasswordProtected ? 0 : 1;
    }
    // The service may finish the request inside this call and clear hostPending, so nothing after
    // it should assume the request still runs.
    if (hostPending && matchHostService.updateRequest)
        matchHostService.updateRequest();
}

// A failed check opens a box and returns with hostPending still 0, so the player can correct the
// field and confirm again.
void netHostMatchConfirm(MenuItem*)
{
    if (hostPending)
        return;
    // Ends both buffers before the tests below read them as strings.
    hostGameName[hostTextSize - 1] = '\0';
    hostPassword[hostTextSize - 1] = '\0';
    if (hostGameName[0] == '\0') {
        openOneButtonBox(getMessageString(176));
        return;
    }
    if (hostPasswordProtected && std::strlen(hostPassword) < static_cast<std::size_t>(hostPasswordMinimum)) {
        char text[160];
        const std::int32_t minimum = hostPasswordMinimum;
        menuFormatInts(text, sizeof text, getMessageString(177), &minimum, 1);
        openOneButtonBox(text);
        return;
    }
    // A null password stands for an open match, even if text remains in the field.
    if (matchHostService.createMatch)
        matchHostService.createMatch(hostGameName, hostPasswordProtected ? hostPassword : nullptr);
    hostMsgBoxId = msgBoxOpen(getMessageString(178), 0, 1, 0, nullptr, 0);
    // The result may be null; netHostMatchDone then goes nowhere.
    hostNextItem = menuFindItem(hostLinkItemId);
    hostPending = 1;
}

// A result of 0 is failure, and a null message falls back to the standard text. The waiting box is
// closed before the failure box opens.
void netHostMatchDone(std::int32_t result, const char* message)
{
    if (hostMsgBoxId != 0)
        msgBoxClose(hostMsgBoxId);
    hostMsgBoxId = 0;
    hostPending = 0;
    if (result == 0) {
        openOneButtonBox(message ? message : unavailable);
        hostNextItem = nullptr;
        return;
    }
    // The global is cleared before the jump, so nothing the jump runs finds the old target.
    MenuItem* next = hostNextItem;
    hostNextItem = nullptr;
    if (next)
        menuGoToItem(next);
}

// Day 1 with cloud 2 gives 6, "medium_cloudy_day". Cloud is held to 0 to 3, so 9 at night gives 3,
// and any nonzero day counts as 1.
std::int32_t conditionsPreviewIndex(std::int32_t day, std::int32_t cloud)
{
    return std::clamp(cloud, 0, 3) + 4 * (day != 0 ? 1 : 0);
}

// The preview is an item type of this page's own, so it gets a task to draw it, on the same layer
// as the labels.
void conditionsPreviewInstall(MenuItem* item)
{
    PreviewData* data = previewOf(item);
    MenuTask* task = data ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->draw = conditionsPreviewDraw;
    task->layer = 4;
    task->item = item;
}

void conditionsPreviewDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    // The task ends itself once its page is gone or at state 0, and must return at once because it
    // has just been freed. A hidden item only skips the draw and keeps its task.
    if (!item || !item->page || item->page->state == 0) {
        menuTaskFree(task);
        return;
    }
    PreviewData* data = previewOf(item);
    if (!data || item->hidden)
        return;
    // Chosen anew on each draw, so a change on the time or cloud spinner shows without any notice
    // to the preview.
    Texture* image = data->images[conditionsPreviewIndex(levelPresetCurrent.day, levelPresetCurrent.cloud)];
    if (!image)
        return;
    spriteDrawRotated(image, static_cast<std::int32_t>(item->x), static_cast<std::int32_t>(item->y), item->z,
                      static_cast<std::int32_t>(225.0f * item->scaleX),
                      static_cast<std::int32_t>(293.0f * item->scaleY),
                      0.0f, 0.0f, 0.0f, 1.0f, 1.0f, &item->colour);
}

void conditionsPreviewRelease(MenuItem* item)
{
    PreviewData* data = previewOf(item);
    if (!data)
        return;
    // Each pointer is nulled after its release, so a second call finds nothing to release. The
    // block itself stays with the item.
    for (Texture*& image : data->images) {
        if (image)
            textureRelease(image);
        image = nullptr;
    }
}

std::int32_t menuBuildTrackSettingsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t,
                                        std::uint32_t itemId, std::uint32_t linkItemId, std::int32_t)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    const bool online = NetMatch_IsOnline();
    // Kept for netHostMatchConfirm, which receives only the item selected.
    hostLinkItemId = linkItemId;
    MenuPage* page = &menu->pages[slot];
    // Online, the eight rows take 16 of these items, the preview and the confirm two more.
    if (!menuAllocItems(page, 28))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    n = menuAddBackgroundItem(page, n, 0);
    MenuItem* background = &page->items[1];
    pageRefreshCommands(background);
    pageOnPrompt(background, menuOnEnter, 11, "scroll choices");
    pageOnPrompt(background, menuOnEnter, 5, getMessageString(223));
    careerAddCall(background, menuOnEnter, trackSettingsEnter);
    // Repeats for pageForeverSeconds, so a pending request is polled for as long as the page is
    // open.
    pageOnItemCall(background, menuOnEnterNow, updateStep, 0, 0, pageForeverSeconds);
    n = menuAddArtItem(page, n, "track settings", "track-settings-header");

    if (MenuItem* preview = menuInitItem(page, n++)) {
        menuSetItemPos(preview, previewX, 225.0f, 0.5f);
        // At 640x480 the hosting rows above it need the room: lower.
        if (online && resolutionIndex == 0)
            menuSetItemPosRaw(preview, static_cast<float>(screenWidth) / 640.0f * 505.0f,
                              static_cast<float>(screenHeight) / 480.0f * 225.0f + 90.0f, 0.5f);
        preview->colour = ColourRGBA{255, 255, 255, 255};
        preview->mouseSelectable = 0;
        preview->acceptEnabled = 0;
        if (auto* data = static_cast<PreviewData*>(std::calloc(1, sizeof(PreviewData)))) {
            for (std::int32_t i = 0; i < conditionsPreviewCount; ++i)
                data->images[i] = menuLoadTexture(folder, conditionsPreviewNames[i]);
            // The item's former data is freed before the block replaces it, and the type is set
            // last, so previewOf accepts the item only once its data is in place. If the
            // allocation fails, the item keeps its old type and no preview is drawn.
            std::free(preview->typeData);
            preview->typeData = data;
            preview->type = conditionsPreviewItemType;
        }
    }

    // Room for exactly the three host rows and the five condition rows; another row needs a larger
    // array.
    MenuItem* controls[8] = {};
    std::int32_t count = 0;
    float y = online ? onlineFirstRow : firstRow;
    // Each row uses two indexes, the label's and then the control's, and moves y on even if the
    // control could not be made.
    auto addRow = [&](const char* name, auto makeControl) {
        label(page, n++, name, y);
        const std::int32_t index = n++;
        MenuItem* item = makeControl(index, y);
        if (item) {
            // The page's item id goes to the first control made: normally the game name online and
            // the time of day offline.
            if (count == 0 && itemId)
                itemIds[slot][index] = itemId;
            controls[count++] = item;
        }
        y += rowStep;
        return item;
    };
    if (online) {
        addRow("GameName", [&](std::int32_t i, float at) { return textEntry(page, i, at, hostGameName); });
        addRow("PasswordProtected", [&](std::int32_t i, float at) {
            return spinner(page, i, at, switchChoices, 2, &hostPasswordProtected);
        });
        MenuItem* password =
            addRow("Password", [&](std::int32_t i, float at) { return textEntry(page, i, at, hostPassword, true); });
        // The command holds the word's address, so switching protection on or off takes effect
        // while the page is open.
        if (MenuCommand* disable =
                password ? menuAddCommand(password, menuOnEnterNow, 25, 0.0f, pageForeverSeconds) : nullptr)
            static_cast<MenuDisableWhileData*>(disable->data)->condition = &hostPasswordDisabled;
    }
    // A reference to the global, not a copy: the controls keep the addresses of its fields after
    // this function returns.
    LevelPreset& p = levelPresetCurrent;
    addRow("time-option", [&](std::int32_t i, float at) { return spinner(page, i, at, dayChoices, 2, &p.day); });
    addRow("cloud-cover-option",
           [&](std::int32_t i, float at) { return spinner(page, i, at, cloudChoices, 4, &p.cloud); });
    addRow("temp-option",
           [&](std::int32_t i, float at) { return slider(page, i, at, &p.airTemperature, 15.0f, 125.0f, "\xB0"); });
    addRow("surface-temp-option", [&](std::int32_t i, float at) {
        return slider(page, i, at, &p.surfaceTemperature, 15.0f, 180.0f, "\xB0");
    });
    addRow("humidity-option",
           [&](std::int32_t i, float at) { return slider(page, i, at, &p.humidity, 0.0f, 100.0f, "%"); });
    pageChain(controls, count, true);

    if (online) {
        // After eight rows y is 82 + 240 = 322, which puts the confirm at 342.
        MenuItem* confirm = pageImageWithFocus(page, n++, folder, "confirm-settings-option",
                                               "confirm-settings-option-sel", confirmX, y + 20.0f, 200, 30);
        if (confirm) {
            // Over the level's world, as the labels.
            static_cast<MenuImageData*>(confirm->typeData)->layer = 4;
            // Calls the check instead of following a link, because the page has to stay until the
            // service answers.
            confirm->onSelect = netHostMatchConfirm;
            confirm->mouseFocusMode = 1;
            if (count > 0) {
                // The confirm is not in the controls array, so it is joined below the last row by
                // hand, after the chain is made.
                controls[count - 1]->down = confirm;
                confirm->up = controls[count - 1];
            }
        }
    } else {
        menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr, linkItemId);
        // Accept on a row chooses the select button's link too.
        for (std::int32_t i = 0; i < count; ++i)
            controls[i]->itemLinkId = linkItemId;
    }
    return slot + 1;
}
