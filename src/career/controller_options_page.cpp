/*
 * Builds the controller options page and runs its confirm, its cancel and the live input test. The
 * meters work on fields of optionsRecord, so an edit reaches the record at once and the way out
 * decides whether it stays. Entering drops clashing bindings and then takes a copy, a plain back
 * restores that copy, and the two confirm rows load the bindings into the action map and take a
 * new copy. The flag confirmedLeave tells the back handler which kind of back it is serving. The
 * test bars only read the first pad: one function computes the fills and another places them.
 */
#include "career/controller_options_page.h"

#include <algorithm>

#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "career/career_page_kit.h"
#include "kit/settings/options_record.h"
#include "career/page_items.h"
#include "kit/draw2d/message_table.h"

namespace {

// The two menu actions that yield to driving; the same numbers index bindingUsed in the options
// record.
constexpr std::int32_t menuActions[2] = {menuActionAccept, menuActionCancel};
// Accelerate, brake, steer left, steer right.
constexpr std::int32_t drivingActions[4] = {3, 4, 1, 2};
constexpr float labelX = 156.0f;
constexpr float meterX = 380.0f;
// The test bars stand in the right column below the meters, beside the rows
// that have no meter, with their labels between the two columns: level with
// the meters they would cover the meters' values.
constexpr float barLeft = 420.0f;
constexpr float barWidth = 150.0f;
// Tied to the rows table: with a step of 30 the bars stand at 295, 325 and 355, the heights of the
// last three rows.
constexpr float barFirstY = 295.0f;
constexpr float barLabelWidth = 120.0f;
constexpr float barStep = 30.0f;
constexpr float barHeight = 25.0f;
constexpr std::int32_t barLeftSlot = 688, barMiddleSlot = 691, barRightSlot = 694;
constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA fillColour{250, 176, 40, 255};

struct Row {
    const char* folder;
    const char* name;
    const char* selected;
    float y;
};
// The order matters: the first five rows pair with values[0] to values[4] in the page builder, and
// rows 5, 6 and 7 get their links and handlers there by number.
constexpr Row rows[8] = {
    {"art/menus/P1-P2 options", "acceleration-sens", "acceleration-sens-sel", 145.0f},
    {"art/menus/P1-P2 options", "brake-sens", "brake-sens-sel", 175.0f},
    {"art/menus/P1-P2 options", "steering-sens", "steering-sens-sel", 205.0f},
    {"art/menus/controller options", "SteeringDeadband", "SteeringDeadband-SEL", 235.0f},
    {"art/menus/controller options", "ForceFeedback", "ForceFeedback-SEL", 265.0f},
    {"art/menus/controller options", "KeyMappings", "KeyMappings_Sel", 295.0f},
    {"art/menus/general options", "confirm-options", "confirm-options-sel", 325.0f},
    {"art/menus/general options", "confirm-save-options", "confirm-save-options-sel", 355.0f},
};

// Set by the confirm row, which leaves like a back: that back keeps the edits.
std::int32_t confirmedLeave;

// A slot whose binding cannot be read matches nothing, so a failed GetBinding never counts as a
// clash.
bool sameBinding(const ActionMap& map, std::int32_t a, std::int32_t sa, std::int32_t b, std::int32_t sb)
{
    BindingCode x{}, y{};
    return map.GetBinding(a, sa, &x) && map.GetBinding(b, sb, &y) && x == y;
}

// The slider is given the address of the value, which therefore has to outlive the page; the
// caller passes fields of optionsRecord. Null means that the item itself could not be made; if
// only the slider fails, the item is still returned.
MenuItem* meter(MenuPage* page, std::int32_t index, float* value, float maximum, float step, float y)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, meterX, y, 0.3f);
    item->colour = white;
    item->width = static_cast<std::int32_t>(menuLayoutX(200.0f));
    item->height = 24;
    if (MenuSliderData* slider = menuMakeSlider(item, "", value, 0.0f, maximum, step)) {
        slider->flags = menuSliderValueText;
        // Two decimals for steering, which moves by 0.01, and none for the meters that move by 1.
        slider->precision = step < 1.0f ? 2 : 0;
    }
    pageOnPrompt(item, menuOnActiveFocused, 10, "adjust");
    pageOnPrompt(item, menuOnActiveFocused, 4, "");
    return item;
}

// The label takes no selection of its own, so it is linked to its meter and follows that item. The
// cast holds only for command 8, whose data is a MenuFollowData.
void follow(MenuItem* item, MenuItem* leader)
{
    if (MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 8, 0.0f, pageForeverSeconds, -1.0f, 1)) {
        auto* data = static_cast<MenuFollowData*>(command->data);
        data->link = leader;
        data->flags = 1;
    }
}

// The clashes go before the copy is taken; the other way round, a cancel would bring the dropped
// bindings back into the record. Clearing the flag keeps a confirm from an earlier visit from
// affecting this one.
void pageEnter()
{
    controllerDropMenuBindingClashes();
    optionsSnapshot();
    confirmedLeave = 0;
}

// Resetting the flag after use makes one confirm count for one back only.
void pageBack()
{
    if (!confirmedLeave)
        controllerOptionsApply(0, 1);
    confirmedLeave = 0;
}

// For the row that goes on to the save page instead of back. It needs no flag: the copy now equals
// the edited record, so a later back restores the values just confirmed.
void applyAndKeep()
{
    controllerOptionsApply(0, 0);
}

void confirmAndLeave(MenuItem* item)
{
    controllerOptionsApply(0, 0);
    // Set ahead of menuBackOut, since pageBack reads it when the page's back event runs.
    confirmedLeave = 1;
    if (item && item->page && item->page->parent)
        menuBackOut(item->page->parent);
}

void drawInputTest(MenuItem*, std::int32_t, std::int32_t)
{
    controllerDrawInputTest();
}

// Takes pixels: the left edge and the vertical centre. The height of 22 layout units is a
// difference of two converted positions, so a layout offset cancels out.
void drawFill(float left, float centreY, float width)
{
    if (width <= 0.0f)
        return;
    spriteDraw(spriteSlots[menuSlotMeterMarker], static_cast<std::int32_t>(left),
               static_cast<std::int32_t>(centreY - menuLayoutY(11.0f) + menuLayoutY(0.0f)),
               static_cast<std::int32_t>(width), static_cast<std::int32_t>(menuLayoutY(22.0f) - menuLayoutY(0.0f)),
               &fillColour);
}

}  // namespace

// Changes the map alone. If slot 1 of Accept holds the same code as slot 0 of action 3, only slot
// 1 of Accept is unbound; its other slots and the driving binding stay.
void controllerDropMenuBindingClashesIn(ActionMap& map)
{
    for (std::int32_t menuAction : menuActions) {
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
            if (!map.HasBinding(menuAction, slot))
                continue;
            // Once set, clash also stops the inner loop for the remaining driving actions, so a
            // later comparison cannot overwrite it.
            bool clash = false;
            for (std::int32_t driving : drivingActions)
                for (std::int32_t other = 0; other < actionBindingSlots && !clash; ++other)
                    clash = map.HasBinding(driving, other) && sameBinding(map, menuAction, slot, driving, other);
            if (clash)
                map.Unbind(menuAction, slot);
        }
    }
}

void controllerDropMenuBindingClashes()
{
    ActionMap& map = playerActionMaps[0];
    controllerDropMenuBindingClashesIn(map);
    // Covers each menu slot now empty in the map, whether it was just unbound or had been empty
    // before.
    for (std::int32_t menuAction : menuActions)
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot)
            if (!map.HasBinding(menuAction, slot))
                optionsRecord.bindingUsed[menuAction][slot] = 0;
}

void controllerOptionsApply(std::int32_t, std::int32_t cancel)
{
    // Cancel returns before the map is touched; only a confirm reloads the bindings.
    if (cancel) {
        optionsRevert();
        return;
    }
    actionMapLoadBindings(0, &optionsRecord);
    optionsSnapshot();
}

// With a width of 150, a full accelerator fills 148 pixels, a reading of 128 about 74, and
// steering of -64 about 36.8 of the 73 in the left half. Readings out of range are clamped, and a
// width smaller than the margins gives 0, not a negative fill.
InputTestFill controllerInputTestFill(std::int32_t accelerator, std::int32_t brake, std::int32_t steering,
                                      float width)
{
    const float full = std::max(0.0f, width - 2.0f);
    const float half = std::max(0.0f, width * 0.5f - 2.0f);
    auto part = [](float value, float range) { return std::clamp(value / range, 0.0f, 1.0f); };
    InputTestFill f{};
    f.accelerator = part(static_cast<float>(accelerator), 255.0f) * full;
    f.brake = part(static_cast<float>(brake), 255.0f) * full;
    f.steerLeft = steering < 0 ? part(static_cast<float>(-steering), 127.0f) * half : 0.0f;
    f.steerRight = steering > 0 ? part(static_cast<float>(steering), 127.0f) * half : 0.0f;
    return f;
}

void controllerDrawInputTest()
{
    const PadState* pad = padList[0];
    const std::int32_t accelerator = pad ? pad->pressure[6] : 0;
    const std::int32_t brake = pad ? pad->pressure[7] : 0;
    // Halving brings the stick into the range the fill expects: -200 becomes -100. Without a pad
    // the readings are 0 and the bars are drawn empty.
    const std::int32_t steering = pad ? std::clamp(pad->stick[2] / 2, -127, 127) : 0;
    const float left = menuLayoutX(barLeft);
    const float width = menuLayoutX(barLeft + barWidth) - left;
    const float height = menuLayoutY(barHeight) - menuLayoutY(0.0f);
    const InputTestFill fill = controllerInputTestFill(accelerator, brake, steering, width);

    textSetFont(0);
    textSetAlign(1);
    textSetScale(0.6f, 0.6f);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
    textSetColor(&white);
    const char* labels[3] = {"Acceleration Test", "Brake Test", "Steering Test"};
    for (std::int32_t i = 0; i < 3; ++i) {
        const float y = menuLayoutY(barFirstY + barStep * static_cast<float>(i));
        if (i < 2) {
            menuDrawThreePartBar(left, y, width, height, 0, barLeftSlot, barMiddleSlot, barRightSlot, &white);
            drawFill(left + 1.0f, y, i == 0 ? fill.accelerator : fill.brake);
        } else {
            const float half = width * 0.5f;
            menuDrawThreePartBar(left, y, half, height, 0, barLeftSlot, barMiddleSlot, barRightSlot, &white);
            menuDrawThreePartBar(left + half, y, half, height, 0, barLeftSlot, barMiddleSlot, barRightSlot, &white);
            // The left fill grows outwards from the middle: its right edge stays one pixel short
            // of the centre while its left edge moves. With a half of 75 and a full fill of 73 it
            // starts at left + 1.
            drawFill(left + half - 1.0f - fill.steerLeft, y, fill.steerLeft);
            drawFill(left + half + 1.0f, y, fill.steerRight);
        }
        // The 0.6 repeats the scale set above, and the two have to change together.
        const float textHeight = textGetCharHeight('A') * 0.6f;
        const float labelLeft = left - menuLayoutX(barLabelWidth) + menuLayoutX(0.0f);
        textSetBox(labelLeft, left - 10.0f, 0.0f, 10000.0f);
        textSetPosition(labelLeft, y - textHeight * 0.5f - 0.3f * textHeight);
        textPrint(labels[i]);
    }
}

std::int32_t menuBuildControllerOptionsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                            const ControllerOptionsLinks& links)
{
    // An unusable slot is handed back unchanged; from here on the slot counts as used, so each
    // later exit returns slot + 1.
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    page->parentId = links.parentPageId;
    // The rows alone take 13 of these items, since five of them need both a label and a meter.
    if (!menuAllocItems(page, 20))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    n = menuAddBackgroundItem(page, n, 0);
    // Relies on the prompt bar filling item 0 and nothing more.
    MenuItem* background = &page->items[1];
    pageRefreshCommands(background);
    careerAddCall(background, menuOnEnter, pageEnter);
    pageOnPrompt(background, menuOnEnter, 11, "scroll choices");
    pageOnPrompt(background, menuOnEnter, 5, getMessageString(224));
    careerAddCall(background, menuOnBack, pageBack);
    pageOnItemCall(background, menuOnEnterNow, nullptr, 0, 0, pageForeverSeconds, drawInputTest);
    n = menuAddArtItem(page, n, "controller options", "controller-options-header");

    float* values[5] = {&optionsRecord.accelSensitivity, &optionsRecord.brakeSensitivity,
                        &optionsRecord.steeringSensitivity, &optionsRecord.steeringDeadBand,
                        &optionsRecord.wheelEffectStrength};
    MenuItem* controls[8] = {};
    for (std::int32_t r = 0; r < 8; ++r) {
        const Row& row = rows[r];
        MenuItem* label = pageImageWithFocus(page, n++, row.folder, row.name, row.selected, labelX, row.y, 180, 24);
        if (!label)
            return slot + 1;
        if (r < 5) {
            label->mouseSelectable = 0;
            label->acceptEnabled = 0;
            const bool steering = r == 2;
            // Here n has already moved past the label, so the id goes to the meter, the item that
            // takes the input.
            if (r == 0 && links.firstItemId)
                itemIds[slot][n] = links.firstItemId;
            // Steering runs from 0 to 1, the other four from 0 to 100.
            controls[r] = meter(page, n++, values[r], steering ? 1.0f : 100.0f, steering ? 0.01f : 1.0f, row.y);
            if (controls[r])
                follow(label, controls[r]);
            continue;
        }
        controls[r] = label;
        label->mouseFocusMode = 1;
        pageOnPrompt(label, menuOnActiveFocused, 10, "");
        pageOnPrompt(label, menuOnActiveFocused, 4, getMessageString(222));
    }
    // Rows 5 to 7 cannot be null here, because the loop returns as soon as a label fails; a meter
    // among the first five can be.
    controls[5]->itemLinkId = links.keyMappingItemId;
    controls[6]->onSelect = confirmAndLeave;
    controls[7]->itemLinkId = links.saveItemId;
    careerAddCall(controls[7], menuOnLeaveFocused, applyAndKeep);
    pageChain(controls, 8, true);
    menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr, 0);
    return slot + 1;
}
