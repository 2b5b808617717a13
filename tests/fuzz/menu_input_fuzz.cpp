// A built menu set driven by any sequence of key, pad and mouse input: each
// byte pair is one event (a menu action for either player, a mouse move, a
// click or hold, a message box, a typed character) followed by a frame. The
// driver must never crash, and the focus must always be an item of a page of
// the set, on a page that is not closed once the set has settled.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/input/pads.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "menu_fuzz_support.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

// The built items keep working on these variables through pointers, so they have static storage
// and are reset before each set is built.
std::int32_t selected;
std::int32_t spinnerIndex;
float sliderValue;
char entry[9];
const char* entries[4] = {"one", "two", "three", "four"};

// Goes on item 0 of each page. It cannot be accepted and serves to carry the page's commands for
// entering, going back and leaving.
void addDriver(MenuItem* item)
{
    item->type = 7;
    item->acceptEnabled = 0;
    menuAddCommand(item, menuOnEnter, 4, 0.1f, 0.1f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.05f, 0.05f);
}

// Builder passed to menuBuildSetWith: it fills the pages and both id tables and returns the first
// page, or null if the pages cannot be allocated. An item's id need not equal its index: on page
// 1, item 1 has id 0x10 and the list, item 5, has id 0x14. Links between items use ids.
MenuPage* fuzzSet(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(m, 3))
        return nullptr;
    m->active = 1;
    // Page 0: buttons, a prompt bar, a slider and a spinner.
    MenuPage* p0 = &m->pages[0];
    pageIds[0] = menuPageId(1);
    menuAllocItems(p0, 7);
    addDriver(menuInitItem(p0, 0));
    const char* labels[3] = {"Go on", "Values", "Quit"};
    for (std::int32_t i = 0; i < 3; ++i) {
        MenuItem* b = menuInitItem(p0, 1 + i);
        menuSetItemPos(b, 320.0f, 120.0f + 50.0f * static_cast<float>(i), 0.5f);
        menuMakeText(b, 3, labels[i], 0, 2, 200.0f, 30.0f);
        itemIds[0][1 + i] = menuItemId(static_cast<std::uint32_t>(1 + i));
    }
    // Items 1 to 5 form a closed ring: item 1 links to 5 and 2, and the spinner, item 5, links to
    // 4 and 1. The slider and spinner close it further down.
    menuLinkItem(&p0->items[1], menuItemId(5), menuItemId(2), 0, 0);
    menuLinkItem(&p0->items[2], menuItemId(1), menuItemId(3), 0, 0);
    menuLinkItem(&p0->items[3], menuItemId(2), menuItemId(4), 0, 0);
    // These ids lie on other pages: 0x10 is the first child on page 1 and 0x20 is the panel on
    // page 2.
    p0->items[1].itemLinkId = menuItemId(0x10);
    p0->items[2].itemLinkId = menuItemId(0x20);
    MenuItem* slider = menuInitItem(p0, 4);
    menuSetItemPos(slider, 320.0f, 300.0f, 0.5f);
    menuMakeSlider(slider, "Level", &sliderValue, 0.0f, 1.0f, 0.1f)->previewCode = 2;
    itemIds[0][4] = menuItemId(4);
    menuLinkItem(slider, menuItemId(3), menuItemId(5), 0, 0);
    MenuItem* spinner = menuInitItem(p0, 5);
    menuSetItemPos(spinner, 320.0f, 350.0f, 0.5f);
    menuMakeSpinner(spinner, entries, 4, &spinnerIndex);
    itemIds[0][5] = menuItemId(5);
    menuLinkItem(spinner, menuItemId(4), menuItemId(1), 0, 0);
    menuAddPromptBar(p0, 6, 1);
    // Command 22 carries MenuSetPromptData, hence the casts, and its data is touched only if the
    // command was added.
    if (MenuCommand* prompt = menuAddCommand(&p0->items[0], menuOnEnterNow, 22, 0.0f, 100.0f)) {
        static_cast<MenuSetPromptData*>(prompt->data)->text = "select";
        static_cast<MenuSetPromptData*>(prompt->data)->slot = 4;
    }

    // Page 1: a selector list over four children and a text field.
    MenuPage* p1 = &m->pages[1];
    pageIds[1] = menuPageId(2);
    p1->parentId = menuPageId(1);
    menuAllocItems(p1, 7);
    addDriver(menuInitItem(p1, 0));
    std::uint32_t ids[4];
    for (std::int32_t k = 0; k < 4; ++k) {
        MenuItem* child = menuInitItem(p1, 1 + k);
        child->type = 7;
        child->width = 80;
        child->height = 30;
        // The children stand at x = 100, 220, 340 and 460, so the first and last lie outside the
        // list's 150 to 450 window set below.
        menuSetItemPosRaw(child, 100.0f + 120.0f * static_cast<float>(k), 200.0f, 0.5f);
        ids[k] = menuItemId(static_cast<std::uint32_t>(0x10 + k));
        itemIds[1][1 + k] = ids[k];
    }
    MenuItem* list = menuInitItem(p1, 5);
    menuSetItemPosRaw(list, 300.0f, 260.0f, 0.5f);
    MenuListData* data = menuMakeList(list, 9, ids, 4, &selected, 2);
    data->wrap = 1;
    data->minX = 50;
    data->maxX = 550;
    data->winMinX = 150;
    data->winMaxX = 450;
    itemIds[1][5] = menuItemId(0x14);
    MenuItem* field = menuInitItem(p1, 6);
    menuSetItemPosRaw(field, 200.0f, 350.0f, 0.5f);
    menuMakeTextEntry(field, entry, sizeof entry);
    itemIds[1][6] = menuItemId(0x15);
    menuLinkItem(list, 0, menuItemId(0x15), 0, 0);
    menuLinkItem(field, menuItemId(0x14), 0, 0, 0);
    // Leads back to the first button on page 0, so input can go round between the two pages.
    p1->items[1].itemLinkId = menuItemId(1);

    // Page 2: a free-scrolling panel over two items.
    MenuPage* p2 = &m->pages[2];
    pageIds[2] = menuPageId(3);
    p2->parentId = menuPageId(1);
    menuAllocItems(p2, 4);
    addDriver(menuInitItem(p2, 0));
    std::uint32_t panelIds[2] = {menuItemId(0x21), menuItemId(0x22)};
    for (std::int32_t k = 0; k < 2; ++k) {
        MenuItem* child = menuInitItem(p2, 1 + k);
        child->type = 7;
        menuSetItemPosRaw(child, 300.0f, 200.0f + 150.0f * static_cast<float>(k), 0.5f);
        itemIds[2][1 + k] = panelIds[k];
    }
    MenuItem* panel = menuInitItem(p2, 3);
    MenuPanelData* pd = menuMakePanel(panel, panelIds, 2, 1);
    pd->minOffsetY = -200.0f;
    itemIds[2][3] = menuItemId(0x20);
    return p0;
}

// Runs before each event, so a press lasts for a single frame and does not run into the next
// event.
void clearInput()
{
    menuFuzzClearActions();
    for (ControlState& control : mouseDevice.controls)
        control = ControlState{};
}

// No focus at all is accepted. Otherwise the pointer is compared with each page's item array
// before it is followed, so a stale one is reported without being read, and the item's own page
// pointer must agree with the array it was found in.
bool focusIsOnTheSet(const MenuObject* menu)
{
    const MenuItem* focused = menu->focused;
    if (!focused)
        return true;
    for (std::int32_t p = 0; p < menu->pageCount; ++p) {
        const MenuPage& page = menu->pages[p];
        if (focused >= page.items && focused < page.items + page.itemCount)
            return focused->page == &page;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    menuFuzzSetUp();
    selected = 0;
    spinnerIndex = 0;
    sliderValue = 0.5f;
    entry[0] = '\0';
    MenuObject* menu = menuBuildSetWith(fuzzSet);
    if (!menu)
        std::abort();
    static const std::int32_t actions[16] = {27, 28, 29, 30, 31, 32, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};
    std::uint32_t lastBox = 0;
    // Events take two bytes each; an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        clearInput();
        const std::uint8_t kind = data[i], value = data[i + 1];
        switch (kind % 8) {
        case 0:
        case 1:
        case 2: {
            // For kinds 0 to 2 the parity picks the player, so 0 and 2 go to the first player and
            // 1 to the second.
            ActionState* state = playerActionMaps[kind % 2].GetAction(actions[value % 16]);
            state->pressed = state->triggered = state->down = 1;
            state->analog = 127;
            break;
        }
        case 3:
            // The low four bits give x in steps of 43 and the high four give y in steps of 32.
            // Value 0x2F gives 645, 64, just past the right edge of the 640 wide screen.
            inputSetMousePosition((value & 15) * 43, (value >> 4) * 32);
            break;
        case 4:
            mouseDevice.controls[value % 3].pressed = 1;
            mouseDevice.controls[value % 3].down = 1;
            break;
        case 5:
            // An odd value opens a box, which shares the text field's buffer; an even one closes
            // the last box opened. That id may be 0 or belong to a box already closed, and the
            // driver must bear both.
            if (value & 1)
                lastBox = msgBoxOpen("Are you sure?", value % 12 - 1, (value >> 1) & 1, 1, entry, sizeof entry);
            else
                msgBoxClose(lastBox);
            break;
        case 6:
            typedChar = value;
            // clearInput leaves typedChar alone. The stamp ties the character to this frame, since
            // frameCounter moves on after it.
            typedCharFrame = frameCounter;
            break;
        default:
            // Gives a frame of 0 to 0.255 seconds, zero included, which stays in force until
            // another such event.
            frameTime = frameTimeRaw = static_cast<float>(value) * 0.001f;
            break;
        }
        menuObjCode(menu->object);
        ++frameCounter;
        soundUpdateRequests();
        if (!focusIsOnTheSet(menu))
            std::abort();
        for (std::int32_t p = 0; p < menu->pageCount; ++p) {
            if (menu->pages[p].state < 0 || menu->pages[p].state > 5)
                std::abort();
        }
        // The limits follow from how the set was built: four entries and four children give
        // indices 0 to 3, and the slider runs from 0 to 1. The last byte of entry must stay zero
        // whatever was typed.
        if (spinnerIndex < 0 || spinnerIndex > 3 || selected < 0 || selected > 3 || sliderValue < 0.0f ||
            sliderValue > 1.0f || entry[sizeof entry - 1] != '\0')
            std::abort();
    }
    // Settled: a few quiet frames, then the focus stands on an open page.
    clearInput();
    // A box left open or a changed input owner would otherwise carry over into the quiet frames.
    msgBoxReset();
    menuSetInputOwner(0);
    frameTime = 1.0f / 60.0f;
    // Thirty frames at 1/60 make half a second for page changes still under way.
    for (std::int32_t k = 0; k < 30; ++k) {
        menuObjCode(menu->object);
        ++frameCounter;
    }
    if (menu->focused && menu->focused->page->state == 0)
        std::abort();
    objectDestroy(menu->object);
    objectReclaimDead();
    soundUpdateRequests();
    // menuFuzzSetUp does not reset this, so it is cleared here to keep the last character out of
    // the next input.
    typedChar = 0;
    return 0;
}
