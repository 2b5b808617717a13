// Value widgets: the option spinner (type 11), the value slider (type 5) and
// the meter that the tuning screens draw directly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/input/input_bindings.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "sound/sound.h"

namespace {

// Runs the input and drawing of two adjustable menu items and paints a separate meter. For spinner
// and slider, an init function takes a menu task and hooks in an update callback, which turns
// player actions and mouse clicks into a new value, and a draw callback, which shows it from the
// same item data. The spinner steps an index held outside its own data, while the slider keeps its
// own value and copies it out on a change. Arrow positions come from shared helpers, so what is
// clicked matches what is drawn. Sliders also share one drag owner and one preview state.
constexpr ColourRGBA whiteColour{255, 255, 255, 255};
constexpr ColourRGBA greyColour{127, 127, 127, 255};
constexpr float repeatAfterSeconds = 0.2f;

// The slider that took the current mouse press, if any. While the button stays down, only the
// owner goes on dragging or repeating, even when the pointer crosses another slider.
MenuItem* dragOwner;

// Checks the type before the cast, because typeData has a different layout for each type. Callers
// treat null as nothing to do.
MenuSliderData* sliderOf(MenuItem* item)
{
    return item && item->type == 5 ? static_cast<MenuSliderData*>(item->typeData) : nullptr;
}

MenuSpinnerData* spinnerOf(MenuItem* item)
{
    return item && item->type == 11 ? static_cast<MenuSpinnerData*>(item->typeData) : nullptr;
}

// Decides whether an item reacts to the mouse and whether a slider shows its arrows. A fully faded
// item counts as not visible. The item must not be null.
bool visible(const MenuItem* item)
{
    return item->colour.alpha != 0 && !item->hidden && !item->disabled;
}

// ---- spinner ----

void spinnerDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    MenuSpinnerData* spinner = spinnerOf(item);
    if (!spinner || item->hidden || !item->page || item->page->state == 0)
        return;
    // Without its own text scale a spinner uses 0.8.
    const float scale = spinner->textScaleFlag ? spinner->textScale : 0.8f;
    textSetFont(spinner->font);
    textSetAlign(2);
    textSetWrap(0);
    textSetScale(scale * item->scaleX, scale * item->scaleY);
    textSetShadow(0, 3.0f, 3.0f, nullptr);
    textSetDepth(menuTextDepth(item->z));
    textSetColor(&item->colour);
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    // The box reaches one full screen beyond each edge, so it does not confine the text to the
    // item.
    textSetBox(-sw, 2.0f * sw, -sh, 2.0f * sh);
    // A missing index pointer reads as entry 0; an index out of range or a null entry prints an
    // empty string instead of reading past the list.
    const std::int32_t index = spinner->selected ? *spinner->selected : 0;
    const char* entry = spinner->entries && index >= 0 && index < spinner->count && spinner->entries[index]
                            ? spinner->entries[index]
                            : "";
    textSetPosition(item->x, item->y - menuSpaceHeight() * 0.5f);
    textPrint(entry);
    for (std::int32_t direction : {-1, 1}) {
        float x, y, w, h;
        // At the first or last entry the arrow that could go no further has no rectangle, so it is
        // not drawn.
        if (!menuListArrowRect(item, direction, &x, &y, &w, &h, 0))
            continue;
        const bool over = menuMouseInRect(x, y, w, h, 0, 0) != 0;
        ColourRGBA colour = over ? whiteColour : greyColour;
        // Taking the item's alpha makes the arrows fade together with the text.
        colour.alpha = item->colour.alpha;
        menuDrawSprite(spinner->arrow, x, y, item->z, w, h, 0.0f, &colour);
    }
}

// ---- slider ----

void sliderChanged(MenuSliderData* slider)
{
    // Publishes a new value: first to the variable being edited, then to the shared preview state.
    if (slider->edited)
        *slider->edited = slider->value;
    const float range = slider->maximum - slider->minimum;
    // Limits that are equal would divide by zero, so the word is then 0.
    menuSliderValueWord = range != 0.0f ? slider->value / range : 0.0f;
    menuPreviewActive = 1;
    menuSetAmbientSound(slider->previewCode);
}

// Returns true only when the stored value really changed, so pushing against a limit does not
// restart the preview: at 10 of 0 to 10, a step up is clamped back to 10 and gives false.
bool sliderSet(MenuSliderData* slider, float value)
{
    // Sorting the limits first lets a slider run from high to low; std::clamp needs its lower
    // bound not to exceed the upper.
    value = std::clamp(value, std::min(slider->minimum, slider->maximum), std::max(slider->minimum, slider->maximum));
    if (value == slider->value)
        return false;
    slider->value = value;
    return true;
}

// Centres and sizes in screen pixels, used for both hit tests and arrow drawing.
struct SliderRects {
    float barX, barY, barW, barH;
    float rightX, rightY, leftX, leftY, arrowW, arrowH;
};

SliderRects sliderRects(const MenuItem* item, const MenuSliderData* slider)
{
    SliderRects r{};
    r.barW = menuTextureWidth(slider->bar) * item->scaleX;
    r.barH = menuTextureHeight(slider->bar) * item->scaleY;
    r.barX = item->x;
    r.barY = item->y;
    r.arrowW = menuTextureWidth(slider->rightArrow) * item->scaleX;
    r.arrowH = menuTextureHeight(slider->rightArrow) * item->scaleY;
    // The arrows sit this far from the item's centre, scaled with it. At x 320 with a half length
    // of 60 and scale 1 they stand at 380 and 260. When stacked, the right arrow takes the smaller
    // y.
    const float reach = static_cast<float>(slider->halfLength);
    if (slider->flags & menuSliderStacked) {
        r.rightX = r.leftX = item->x;
        r.rightY = item->y - reach * item->scaleY;
        r.leftY = item->y + reach * item->scaleY;
    } else {
        r.rightX = item->x + reach * item->scaleX;
        r.leftX = item->x - reach * item->scaleX;
        r.rightY = r.leftY = item->y;
    }
    return r;
}

// Set as the task's release callback, so that freeing the task also ends the preview.
void sliderRelease(MenuTask*)
{
    menuPreviewActive = 0;
    menuPreviewStop();
}

// Handles one frame in a fixed order: page end, mouse release, mouse input, player input, then a
// single publish of the result.
void sliderUpdate(MenuTask* task, MenuMaps maps)
{
    MenuItem* item = task->item;
    if (!item->page || item->page->state == 0) {
        // The drag owner is dropped before the task goes, or it would keep pointing at an item
        // whose page has closed.
        if (dragOwner == item)
            dragOwner = nullptr;
        menuTaskFree(task);
        // Freeing clears the task, so nothing may use it after this.
        return;
    }
    MenuSliderData* slider = sliderOf(item);
    if (!slider)
        return;
    MenuObject* menu = menuOf(item);
    const bool stacked = slider->flags & menuSliderStacked;
    const bool inputOpen = !msgBoxAnyOpen() && menuGetInputOwner() == 0;
    bool changed = false;
    const SliderRects r = sliderRects(item, slider);
    const bool down = menuMouseDown(0), click = menuMouseClicked(0);
    // Runs even while input is blocked, so a button let go under a message box still ends the drag
    // and the arrow repeat.
    if (!down) {
        if (dragOwner == item)
            dragOwner = nullptr;
        slider->flags &= ~menuSliderDragging;
        slider->heldDirection = 0;
    }
    if (inputOpen && slider->takesMouse && visible(item)) {
        const bool onBar = slider->bar && menuMouseInRect(r.barX, r.barY, r.barW, r.barH, 0, 0);
        // A press must begin on the bar, but a drag then goes on wherever the pointer moves until
        // the button is released.
        if ((click && onBar) || (down && dragOwner == item && (slider->flags & menuSliderDragging))) {
            // The bar is centred on its position, so half its size is taken off to reach the edge.
            // With the bar at x 320, 200 wide, a pointer at 270 gives (270 - 220) / 200 = 0.25,
            // which on a range of 0 to 80 sets 20. The floor of 1 keeps a bar of no size from
            // dividing by zero.
            const float t = stacked ? std::clamp((menuMouseY() - (r.barY - r.barH * 0.5f)) / std::max(r.barH, 1.0f), 0.0f, 1.0f)
                                    : std::clamp((menuMouseX() - (r.barX - r.barW * 0.5f)) / std::max(r.barW, 1.0f), 0.0f, 1.0f);
            changed |= sliderSet(slider, slider->minimum + (slider->maximum - slider->minimum) * t);
            // Only the first frame of a press plays the tick and takes ownership; the frames of
            // the drag that follow just move the value.
            if (click) {
                menuPlayTick(-0.01f);
                dragOwner = item;
                slider->flags |= menuSliderDragging;
            }
        } else if (click && menuMouseInRect(r.rightX, r.rightY, r.arrowW, r.arrowH, 0, 0)) {
            changed |= sliderSet(slider, slider->value + slider->step);
            // Remembers which arrow was pressed so that holding the button can repeat it.
            slider->heldDirection = 1;
            dragOwner = item;
            menuGoToItem(item);
        } else if (click && menuMouseInRect(r.leftX, r.leftY, r.arrowW, r.arrowH, 0, 0)) {
            changed |= sliderSet(slider, slider->value - slider->step);
            slider->heldDirection = -1;
            dragOwner = item;
            menuGoToItem(item);
        } else if (down && dragOwner == item && slider->heldDirection != 0 &&
                   menuMouseHeldSeconds(0) > repeatAfterSeconds) {
            // Once the button has been held for more than 0.2 seconds, each update adds another
            // step. The pointer is not tested again, so moving off the arrow does not stop it.
            changed |= sliderSet(slider, slider->value + slider->step * static_cast<float>(slider->heldDirection));
        }
    }

    // Player input needs both focus and page state 3; the mouse part above needs neither.
    const bool active = item->hasFocus && item->page->state == 3;
    if (inputOpen && active) {
        for (std::int32_t p = 0; p < 2; ++p) {
            if (!menuPlayerEnabled(menu, p))
                continue;
            ActionMap* map = maps[p];
            // A slider without mouse support has to be opened with accept before directions change
            // it.
            if (!slider->takesMouse && !slider->editing) {
                if (menuActionPressed(map, menuActionAccept)) {
                    slider->editing = 1;
                    // Kept so that cancel can bring back the value from before editing.
                    slider->backup = slider->value;
                    // Clearing the actions keeps the press that opens the slider from being acted
                    // on again by code that reads this map later.
                    for (std::int32_t action = 0; action < 65; ++action)
                        menuActionClear(map, action);
                }
                // Skips the rest for this player, so the accept that starts editing cannot also
                // finish it in the same frame.
                continue;
            }
            const std::int32_t raise = stacked ? menuActionUp : menuActionRight;
            const std::int32_t lower = stacked ? menuActionDown : menuActionLeft;
            // If both directions trigger at once, raising wins.
            if (menuActionTriggered(map, raise))
                changed |= sliderSet(slider, slider->value + slider->step);
            else if (menuActionTriggered(map, lower))
                changed |= sliderSet(slider, slider->value - slider->step);
            // Accept keeps the value as it stands, since each change has already been published.
            if (!slider->takesMouse && menuActionPressed(map, menuActionAccept)) {
                slider->editing = 0;
                menuActionClear(map, menuActionAccept);
            } else if (!slider->takesMouse && menuActionPressed(map, menuActionCancel)) {
                // Changes made while editing were already copied out, so the restored value has to
                // count as a change and be published too.
                changed |= sliderSet(slider, slider->backup);
                slider->editing = 0;
                menuActionClear(map, menuActionCancel);
            }
        }
    }
    // Published once after all input, so several changes in one frame lead to one update of the
    // preview.
    if (changed)
        sliderChanged(slider);
    // Up or down away from a horizontal slider ends its preview.
    if (!stacked && !item->hasFocus && menuPreviewActive && task->param == item) {
        // The task's param still holds the item from the last update, so this runs in the update
        // where focus is first found gone and not in later ones.
        menuPreviewStop();
        soundStopSample(103);
        soundStopSample(99);
    }
    // Records the focus for the next update; set any earlier, it would hide the loss of focus from
    // the check above.
    task->param = item->hasFocus ? item : nullptr;
}

}  // namespace

// ---- spinner ----

void menuSpinnerInit(MenuItem* item)
{
    MenuSpinnerData* spinner = spinnerOf(item);
    // With the wrong item type or no free task nothing is hooked up, and the spinner then neither
    // draws nor reacts.
    MenuTask* task = spinner ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->update = menuSpinnerTask;
    task->draw = spinnerDraw;
    task->layer = 5;
    task->item = item;
}

// Collects at most one step per update from both players and the mouse, then applies it to the
// selected index.
void menuSpinnerTask(MenuTask* task, MenuMaps maps)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    MenuSpinnerData* spinner = spinnerOf(item);
    // A count below 1 would give the clamps below an upper bound under their lower one, which
    // std::clamp does not allow.
    if (!spinner || !spinner->selected || spinner->count < 1)
        return;
    if (msgBoxAnyOpen() || menuGetInputOwner() != 0)
        return;
    MenuObject* menu = menuOf(item);
    bool next = false, previous = false;
    if (item->hasFocus && item->page->state == 3) {
        for (std::int32_t p = 0; p < 2; ++p) {
            if (!menuPlayerEnabled(menu, p))
                continue;
            if (spinner->vertical) {
                previous |= menuActionTriggered(maps[p], menuActionUp) != 0;
                next |= menuActionTriggered(maps[p], menuActionDown) != 0;
            } else {
                next |= menuActionTriggered(maps[p], menuActionRight) != 0;
                previous |= menuActionTriggered(maps[p], menuActionLeft) != 0;
            }
        }
    }
    // The mouse works without focus; a click on an arrow moves the focus to the spinner if it was
    // elsewhere.
    if (visible(item) && menuMouseClicked(0)) {
        float x, y, w, h;
        if (menuListArrowRect(item, -1, &x, &y, &w, &h, 0) && menuMouseInRect(x, y, w, h, 0, 0)) {
            previous = true;
            if (menu->focused != item)
                menuGoToItem(item);
        } else if (menuListArrowRect(item, 1, &x, &y, &w, &h, 0) && menuMouseInRect(x, y, w, h, 0, 0)) {
            next = true;
            if (menu->focused != item)
                menuGoToItem(item);
        }
    }
    // Equal flags mean either no input or two opposite inputs that cancel out.
    if (next == previous)
        return;
    // Clamping the old index first brings a stale one back into the list: with 3 entries and a
    // stored 7 it counts as 2, so a step back gives 1.
    const std::int32_t old = std::clamp(*spinner->selected, 0, spinner->count - 1);
    const std::int32_t index = std::clamp(old + (next ? 1 : -1), 0, spinner->count - 1);
    *spinner->selected = index;
    // At the end of the list the clamped index has been stored, but there is no sound and no
    // callback.
    if (index == old)
        return;
    // The volume comes out 0.01 below the effects volume: 0.5 gives 0.49.
    soundRequestObjectVolume(menuSoundObject, nullptr, nullptr, menuSoundTick, 0.99f - (1.0f - menuEffectsVolume()));
    // The stored index is already the new one when the callback runs.
    if (spinner->changed)
        spinner->changed(old, index);
}

void menuSpinnerRelease(MenuItem* item)
{
    MenuSpinnerData* spinner = spinnerOf(item);
    if (!spinner)
        return;
    // Only the array is freed here, not the strings it points to.
    if (spinner->ownsEntries)
        std::free(spinner->entries);
    spinner->entries = nullptr;
    // An arrow taken from the shared slot belongs to the slot and must outlive this item.
    if (spinner->arrow && spinner->arrow != menuSlot(menuSlotArrow))
        textureRelease(spinner->arrow);
    // With both pointers cleared, a second call finds nothing left to release.
    spinner->arrow = nullptr;
}

// Gives the centre and size of one arrow, direction above 0 for the next entry and below 0 for the
// previous one. One side comes back with a negative width, or a negative height when vertical, so
// one texture can serve both directions; code that measures must take the absolute size. On false
// the outputs are not written.
bool menuListArrowRect(MenuItem* item, std::int32_t direction, float* x, float* y, float* width, float* height,
                       std::int32_t ignoreLimits)
{
    MenuSpinnerData* spinner = spinnerOf(item);
    if (!spinner || direction == 0)
        return false;
    const std::int32_t a = spinner->align;
    if (a != 0 && a != 1 && a != 3)
        return false;
    // An arrow that could not move the index is refused, which removes both its picture and its
    // click area. ignoreLimits is for callers that need the full extent whatever the selection.
    if (!ignoreLimits && spinner->selected) {
        if (direction > 0 && *spinner->selected >= spinner->count - 1)
            return false;
        if (direction < 0 && *spinner->selected <= 0)
            return false;
    }
    const float w = menuTextureWidth(spinner->arrow) * item->scaleX;
    const float h = menuTextureHeight(spinner->arrow) * item->scaleY;
    *width = w;
    *height = h;
    if (spinner->vertical) {
        // Spacing and gap fall back to 40 and 20 when not positive, which puts the arrows 40 / 2 +
        // 20 = 40 pixels above and below the item.
        const float s = spinner->spacing > 0.0f ? spinner->spacing : 40.0f;
        const float g = spinner->gap > 0.0f ? spinner->gap : 20.0f;
        *x = a == 0 ? item->x + 20.0f : a == 1 ? item->x : item->x - 20.0f;
        *y = direction > 0 ? item->y - (s / 2.0f + g) : item->y + (s / 2.0f + g);
        if (direction < 0)
            *height = -h;
        return true;
    }
    // The defaults are 86 and 20. With an arrow texture 16 wide and the item at x 320, align 1
    // puts the arrows at 320 + 8 + 43 + 20 = 391 and 320 - 43 - 20 - 8 = 249. Align 0 leaves the
    // whole spacing to the right of x, and align 3 leaves it to the left.
    const float s = spinner->spacing > 0.0f ? spinner->spacing : 86.0f;
    const float g = spinner->gap > 0.0f ? spinner->gap : 20.0f;
    const float tw = menuTextureWidth(spinner->arrow);
    if (direction > 0) {
        *x = a == 0 ? item->x + tw / 2.0f + g + s : a == 1 ? item->x + tw / 2.0f + s / 2.0f + g : item->x + tw / 2.0f + g;
        *y = item->y + (spinner->arrowOffset != 0.0f ? spinner->arrowOffset : 0.8f);
    } else {
        *x = a == 0 ? item->x - g - tw / 2.0f : a == 1 ? item->x - s / 2.0f - g - tw / 2.0f : item->x - s - g - tw / 2.0f;
        *y = item->y;
        *width = -w;
    }
    return true;
}

// Works for horizontal spinners only. It changes the current text font and scale, so set those
// again before printing.
bool menuGetItemBounds(MenuItem* item, float* x, float* y, float* width, float* height)
{
    MenuSpinnerData* spinner = spinnerOf(item);
    if (!spinner || spinner->vertical)
        return false;
    textSetFont(spinner->font);
    // The height is measured at scale 1 and then multiplied by the spinner's text scale, so a
    // scale left over from other text does not count.
    textSetScale(1.0f, 1.0f);
    const float textHeight = menuSpaceHeight() * (spinner->textScaleFlag ? spinner->textScale : 0.8f);
    float px, py, pw, ph, nx, ny, nw, nh;
    // Limits are ignored so that the bounds keep their size when an end arrow disappears.
    menuListArrowRect(item, -1, &px, &py, &pw, &ph, 1);
    menuListArrowRect(item, 1, &nx, &ny, &nw, &nh, 1);
    // Half the absolute width is used because the previous arrow has a negative one. With 16-pixel
    // arrows at 249 and 391 the edges are 241 and 399, and the margin of 10 makes x 231 and the
    // width 178.
    const float left = std::min(px - std::fabs(pw) * 0.5f, nx - std::fabs(nw) * 0.5f);
    const float right = std::max(px + std::fabs(pw) * 0.5f, nx + std::fabs(nw) * 0.5f);
    const float top = std::min(py - std::fabs(ph) * 0.5f, ny - std::fabs(nh) * 0.5f);
    const float bottom = std::max(py + std::fabs(ph) * 0.5f, ny + std::fabs(nh) * 0.5f);
    *x = left - 10.0f;
    *width = right + 10.0f - *x;
    *height = textHeight + 12.0f;
    *y = (top + bottom) * 0.5f + 2.0f;
    return true;
}

// ---- slider ----

void menuSliderInit(MenuItem* item)
{
    MenuSliderData* slider = sliderOf(item);
    MenuTask* task = slider ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->update = sliderUpdate;
    task->draw = menuSliderDraw;
    task->release = sliderRelease;
    task->layer = 4;
    task->item = item;
    // Drag and edit state left from an earlier showing must not carry over.
    slider->flags &= ~menuSliderDragging;
    slider->editing = 0;
    // With a step of 0 the arrows and direction keys could not move the value.
    if (slider->step == 0.0f)
        slider->step = 1.0f;
    float value = slider->edited ? *slider->edited : slider->value;
    // Clamping would let a NaN through, since comparisons with it are false, so it is replaced
    // beforehand.
    if (!std::isfinite(value))
        value = slider->minimum;
    slider->value = std::clamp(value, std::min(slider->minimum, slider->maximum),
                               std::max(slider->minimum, slider->maximum));
    // The edited variable is brought within the limits at once, without starting a preview.
    if (slider->edited)
        *slider->edited = slider->value;
}

// Pads with zeros to the field width and adds a space and the unit: 0.5 with factor 100, width 3,
// precision 0 and unit % gives 050 %. The space stays when there is no unit, and text too long for
// the buffer is cut.
void menuSliderFormatValue(const MenuSliderData* slider, char* out, std::size_t size)
{
    if (!slider || !out || size == 0)
        return;
    const int width = std::clamp(slider->fieldWidth, 0, 32);
    const int precision = std::clamp(slider->precision, 0, 9);
    std::snprintf(out, size, "%0*.*f %s", width, precision,
                  static_cast<double>(slider->value * slider->displayFactor), slider->unit ? slider->unit : "");
}

// Draws the label, bar and knob first, then the arrows, and last the value beside them.
void menuSliderDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    MenuSliderData* slider = sliderOf(item);
    if (!slider || item->hidden || !item->page || item->page->state == 0)
        return;
    ColourRGBA grey = greyColour, white = whiteColour;
    grey.alpha = white.alpha = item->colour.alpha;
    const float x = item->x, y = item->y;
    textSetFont(slider->font);
    textSetAlign(1);
    textSetWrap(0);
    textSetScale(item->scaleX * slider->textScaleX, item->scaleY * slider->textScaleY);
    textSetShadow(0, 3.0f, 3.0f, nullptr);
    textSetDepth(menuTextDepth(item->z));
    textSetColor(&item->colour);
    const float sh = static_cast<float>(screenHeight);
    textSetBox(x - 100.0f, x + 100.0f, -sh, 2.0f * sh);
    const float range = slider->maximum - slider->minimum;
    // The knob's place along the bar from 0 to 1: a value of 20 in 0 to 80 gives 0.25. Equal
    // limits give 0.
    const float f = range != 0.0f ? std::clamp((slider->value - slider->minimum) / range, 0.0f, 1.0f) : 0.0f;
    const float knobH = menuTextureHeight(slider->knob) * item->scaleY;
    const float barW = menuTextureWidth(slider->bar) * item->scaleX;
    const float barH = menuTextureHeight(slider->bar) * item->scaleY;
    const float knobW = menuTextureWidth(slider->knob) * item->scaleX;
    const float half = static_cast<float>(slider->halfLength);
    char value[64];
    menuSliderFormatValue(slider, value, sizeof value);
    // Centred text is centred in its box both ways: the box is the line.
    auto print = [](float px, float py, const char* text) {
        // Left and right are read back from the text state, so the horizontal box set before the
        // call still holds and only the height shrinks to one line.
        textSetBox(textState.boxLeft, textState.boxRight, py, py + menuSpaceHeight());
        textSetPosition(px, py);
        textPrint(text);
    };
    if (!(slider->flags & menuSliderStacked)) {
        // Without a bar the value itself is printed in the middle.
        if (!slider->bar) {
            if (slider->label)
                print(x, y - 20.0f, slider->label);
            if (slider->flags & menuSliderValueText) {
                textSetColor(&white);
                print(x, y - 10.0f, value);
            }
        } else {
            if (slider->label)
                print(x, y - 25.0f - knobH * 0.5f, slider->label);
            menuDrawSprite(slider->bar, x, y, item->z, barW, barH, 0.0f, &white);
            // This reverses the mouse calculation in sliderUpdate: with x 320, a bar 200 wide and
            // a fraction of 0.25 the knob lands at 270.
            menuDrawSprite(slider->knob, x - barW / 2.0f + barW * f, y, item->z, knobW, knobH, 0.0f, &white);
        }
    } else {
        const float arrowH = menuTextureHeight(slider->rightArrow);
        if (slider->label)
            print(x, y - 10.0f - (arrowH + half) * item->scaleY, slider->label);
        if (!slider->bar && (slider->flags & menuSliderValueText)) {
            textSetColor(&white);
            print(x, y - 10.0f, value);
        } else if (slider->bar) {
            menuDrawSprite(slider->bar, x, y, item->z, barW, barH, 0.0f, &white);
            menuDrawSprite(slider->knob, x, y - barH / 2.0f + barH * f, item->z, knobW, knobH, 0.0f, &white);
        }
    }
    const SliderRects r = sliderRects(item, slider);
    // A disabled slider still shows its bar and label but loses its arrows.
    if (visible(item) && slider->rightArrow) {
        const bool overRight = menuMouseInRect(r.rightX, r.rightY, r.arrowW, r.arrowH, 0, 0) != 0;
        const bool overLeft = menuMouseInRect(r.leftX, r.leftY, r.arrowW, r.arrowH, 0, 0) != 0;
        const bool stacked = slider->flags & menuSliderStacked;
        // When stacked, the same texture is turned a quarter instead of needing one of its own.
        menuDrawSprite(slider->rightArrow, r.rightX, r.rightY, item->z, r.arrowW, stacked ? -r.arrowH : r.arrowH,
                       stacked ? -90.0f : 0.0f, overRight ? &white : &grey);
        // Without a left arrow texture the right one is used again, with a negative width when not
        // stacked.
        Texture* left = slider->leftArrow ? slider->leftArrow : slider->rightArrow;
        const float lw = slider->leftArrow ? r.arrowW : -r.arrowW;
        menuDrawSprite(left, r.leftX, r.leftY, item->z, stacked ? r.arrowW : lw, r.arrowH, stacked ? 90.0f : 0.0f,
                       overLeft ? &white : &grey);
    }
    const float arrowHalf = menuTextureWidth(slider->rightArrow) * 0.5f;
    // Both flags are needed to put the value on the left; the left flag alone prints nothing. With
    // x 320, a half arrow of 8, a half length of 60 and scale 1, the text box ends at 320 - 78 =
    // 242.
    if ((slider->flags & (menuSliderValueText | menuSliderValueLeft)) == (menuSliderValueText | menuSliderValueLeft)) {
        const float at = x - (arrowHalf + half + 10.0f) * item->scaleX;
        textSetAlign(3);
        textSetBox(at - 100.0f, at, -sh, 2.0f * sh);
        textSetColor(&white);
        print(at, y - 10.0f, value);
    } else if ((slider->flags & menuSliderValueText) && slider->bar) {
        const float at = x + (arrowHalf + half + 10.0f) * item->scaleX;
        textSetAlign(0);
        textSetBox(at, at + 100.0f, -sh, 2.0f * sh);
        textSetColor(&white);
        print(at, y - 10.0f, value);
    }
}

void menuSliderRelease(MenuItem* item)
{
    MenuSliderData* slider = sliderOf(item);
    if (!slider)
        return;
    // Textures from the shared slots stay with the slots.
    Texture* owned[4] = {slider->rightArrow, slider->leftArrow, slider->bar, slider->knob};
    // Textures found in one of the shared slots are skipped, because other widgets go on using
    // them. The loop relies on the slot numbers from the meter bar to the arrow being consecutive.
    for (Texture* texture : owned) {
        bool shared = false;
        for (std::int32_t slot = menuSlotMeterBar; slot <= menuSlotArrow; ++slot)
            shared |= texture == menuSlot(slot);
        if (texture && !shared)
            textureRelease(texture);
    }
    slider->rightArrow = slider->leftArrow = slider->bar = slider->knob = nullptr;
}

// ---- meter ----

void menuDrawMeter(std::int32_t x, std::int32_t y, float minimum, float maximum, float value, std::int32_t arrowMode,
                   const char*, std::int32_t highlighted)
{
    // Only the position follows the screen size; the offsets and most sizes below are fixed
    // pixels.
    const float sx = static_cast<float>(x) * static_cast<float>(screenWidth) * 0.0015625f;
    const float sy = static_cast<float>(y) * static_cast<float>(screenHeight) * 0.0020833334f;
    // Equal limits would divide by zero: the marker then stands at the left end.
    const float range = maximum - minimum;
    // The fraction is not clamped, so the value has to lie within the limits for the marker to
    // stay on its track. A value of 5 in 0 to 10 gives 0.5 and puts the marker at sx - 70 + 70,
    // the middle.
    const float fraction = range != 0.0f ? (value - minimum) / range : 0.0f;
    const ColourRGBA& body = highlighted ? greyColour : whiteColour;
    Texture* bar = menuSlot(menuSlotMeterBar);
    menuDrawSprite(bar, sx, sy, 1.0f, menuTextureWidth(bar), menuTextureHeight(bar), 0.0f, &body);
    menuDrawSprite(menuSlot(menuSlotMeterMarker), sx - 70.0f + fraction * 140.0f, sy, 1.0f, 11.0f, 17.0f, 0.0f,
                   &body);
    const bool overRight = menuMouseInRect(sx + 85.0f, sy, 14.0f, 16.0f, 0, 0) != 0;
    const bool overLeft = menuMouseInRect(sx - 85.0f, sy, 14.0f, 16.0f, 0, 0) != 0;
    // One texture serves both arrows, the left one with a negative width. Mode 2 lights the right
    // arrow and mode 3 the left, even without the mouse over it.
    Texture* arrow = menuSlot(menuSlotMeterArrow);
    menuDrawSprite(arrow, sx + 85.0f, sy, 1.0f, 14.0f, 16.0f, 0.0f,
                   overRight || arrowMode == 2 ? &whiteColour : &greyColour);
    menuDrawSprite(arrow, sx - 85.0f, sy, 1.0f, -14.0f, 16.0f, 0.0f,
                   overLeft || arrowMode == 3 ? &whiteColour : &greyColour);
    menuDrawSprite(menuSlot(menuSlotMeterValueBox), sx + 140.0f, sy - 10.0f, 1.0f, 73.0f, 37.0f, 0.0f, &body);
    const ColourRGBA black{0, 0, 0, 255};
    // Nothing is printed here: the black colour, scale, position, box and alignment stay set for
    // the text printed next.
    textSetColor(&black);
    textSetScale(0.8f, 0.8f);
    textSetPosition(sx + 120.0f, sy - 20.0f);
    textSetBox(sx + 100.0f, sx + 180.0f, 0.0f, static_cast<float>(screenHeight));
    textSetAlign(1);
}
