// The plain kinds of the script-driven menus: static text and images, the
// row kinds (text, buttons, checkbox, radio, slider, title), the countdowns
// back to the parent level, the two prompts, the window and the setting
// switch; the constructor of every kind and the "MENUITEM_DATA:" reader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "objects/video_player.h"
#include "kit/loop/window.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "menu/script/script_menu_internal.h"
#include "menu/script/script_menu_services.h"
#include "objects/script/script_reader.h"
#include "sound/sound.h"

// Turns a kind number into behaviour: one switch gives a cleared object its callbacks and starting
// data, another picks the reader for a data line. The checkbox, radio and slider share a pattern:
// the enter message loads the bound variable into the menu item, later messages change the item
// and write the variable back at once, and drawing shows the item. A variable changed elsewhere is
// therefore not noticed until the next enter. Countdowns, fades and picture animation advance by
// calls, not by time. The helpers at the end serve the other menu files as well.
std::int32_t settingSwitchWord;

namespace {

constexpr float rowX = 205.0f;
constexpr float rowTop = 180.0f;
constexpr float rowStep = 29.0f;
constexpr float rowTextSize = 20.0f;
constexpr float rowGap = 20.0f;
constexpr float checkboxScale = 0.8f;
constexpr float titleY = 70.0f;
constexpr float titleSize = 25.0f;
// The front-end image goes to the front. Our screen depths run from 0 at the
// near plane to 1, so the front is the near depth itself: no offset (the
// original's offset of -65535 would land far outside the depth range).
constexpr float staticImageDepth = 0.0f;
// Counted in input calls after the enter message.
constexpr std::int32_t loadGameCalls = 20;
constexpr std::int32_t playVideoCalls = 29;
constexpr std::int32_t sliderSoundRepeat = 15;
// One hundredth of the range per call, so crossing the whole slider takes about 100 calls, or 50
// with the fast step.
constexpr float sliderStep = 0.01f;
constexpr float sliderFastStep = 0.02f;
constexpr std::int32_t promptPulseStart = 128;
constexpr std::int32_t promptFadeStep = 8;
// In screen pixels, since promptBox does not scale it: on a 640 pixel screen the box runs from 164
// to 476.
constexpr float promptBoxInset = 164.0f;
constexpr float exitTextScaleX = 0.6f;
constexpr float exitTextScaleY = 0.5f;
constexpr std::int32_t backgroundSlot = scriptMenuBackgroundSlot;
// The order is tied to the prompt's choice: 0 is the first entry and 1 the second, and both prompt
// input callbacks act on those numbers.
const char* const yesNo[2] = {"Yes", "No"};

bool hidden(const OldMenuObject* object)
{
    return (object->flags & oldMenuHidden) != 0;
}

// Works in layout units and converts at the end, so rows keep their proportions at any screen
// size. Row 3 stands at 180 + 3 * 29 = 267 of 480.
Vector2 rowPoint(std::int32_t row, float dx = 0.0f)
{
    return Vector2{oldMenuX(rowX + dx), oldMenuY(rowTop + rowStep * static_cast<float>(row))};
}

// ---- static text and image ----

std::int32_t staticTextDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object) || !object->name)
        return 0;
    auto* data = oldMenuData<OldMenuStaticText>(object);
    // The colour from the script applies to plain text alone; once one of the three flags is set,
    // the text follows the row colours so that its state can be seen.
    const bool own = !(object->flags & (oldMenuSelectable | oldMenuGhosted | oldMenuHighlighted));
    const Vector2 at{data->x, data->y};
    textPrintAt(&at, object->name, data->scaleX, data->scaleY, own ? &data->colour : oldMenuRowColour(object));
    return 0;
}

// Advances the animation and draws in one go, so the picture moves on by one count for each
// visible draw and stops while hidden.
std::int32_t staticImageDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    auto* image = oldMenuData<OldMenuStaticImage>(object);
    // The test follows the decrement: a reload of 3 changes the cell on every third draw, while 0
    // and 1 both change it on every draw.
    if (--image->countdown <= 0) {
        // Walks along a row of cells, then to the next row, and from the last cell back to the
        // first. A plain image is a 1 x 1 grid, so it always returns to its one cell.
        if (++image->column >= image->columns) {
            image->column = 0;
            if (++image->row >= image->rows)
                image->row = 0;
        }
        image->countdown = image->reload;
    }
    Texture* texture = spriteSlotTexture(image->texture);
    const ColourRGBA white{255, 255, 255, 255};
    const auto x = static_cast<std::int32_t>(image->x), y = static_cast<std::int32_t>(image->y);
    const auto w = static_cast<std::int32_t>(image->width), h = static_cast<std::int32_t>(image->height);
    // The grid cell and the depth count in this mode only; in the others the whole picture is
    // drawn, though the cell counters keep running.
    if (gameMode == 0) {
        // Column 2 of 4 has a step of 0.25 and shows u from 0.5 to 0.75.
        const float u = static_cast<float>(image->column) * image->uStep;
        const float v = static_cast<float>(image->row) * image->vStep;
        spriteDrawUVDepth(texture, x, y, staticImageDepth, w, h, u, v, u + image->uStep, v + image->vStep, &white);
    } else {
        spriteDraw(texture, x, y, w, h, &white);
    }
    return 0;
}

// ---- rows ----

std::int32_t titleDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object) || !object->name)
        return 0;
    const Vector2 at{0.0f, oldMenuY(titleY)};
    textPrintCentred(&at, object->name, titleSize, 1.0f, &oldMenuHighlightColour);
    return 0;
}

// A negative row number means the object is used as the title of its level, so it is drawn at the
// title's place instead.
std::int32_t centredRowDraw(OldMenuObject* object, std::int32_t row)
{
    if (row < 0)
        return titleDraw(object, row);
    if (hidden(object) || !object->name)
        return 0;
    const Vector2 at = rowPoint(row);
    // The bounds lie a full screen width to either side, so the middle of the box is the row's own
    // x.
    const auto big = static_cast<std::int32_t>(screenWidth);
    const auto cx = static_cast<std::int32_t>(at.x);
    textPrintCentredInBox(&at, object->name, rowTextSize, 1.0f, cx - big, cx + big, oldMenuRowColour(object));
    return 0;
}

// Differs from the centred row in that the text is printed from the row's x and needs no box.
std::int32_t leftRowDraw(OldMenuObject* object, std::int32_t row)
{
    if (row < 0)
        return titleDraw(object, row);
    if (hidden(object) || !object->name)
        return 0;
    const Vector2 at = rowPoint(row);
    textPrintSized(&at, object->name, rowTextSize, 1.0f, oldMenuRowColour(object));
    return 0;
}

// Prints the name of a row and returns where the value goes after it.
float rowName(OldMenuObject* object, std::int32_t row, float scale)
{
    const Vector2 at = rowPoint(row);
    // A row without a name still shows its value, which then stands just after the gap.
    const char* name = object->name ? object->name : "";
    // A positive scale selects the scaled print; 0 selects the row text size. Either call returns
    // the printed width, on which the place of the value depends.
    const std::int32_t width = scale > 0.0f ? textPrintAt(&at, name, scale, scale, oldMenuRowColour(object))
                                            : textPrintSized(&at, name, rowTextSize, 1.0f, oldMenuRowColour(object));
    // The width is already in pixels, while the gap is in layout units and has to be converted.
    return at.x + static_cast<float>(width) + oldMenuX(rowGap);
}

std::int32_t checkboxDraw(OldMenuObject* object, std::int32_t row)
{
    if (hidden(object))
        return 0;
    auto* box = oldMenuData<OldMenuCheckbox>(object);
    // rowName prints the name as well as returning the x for the mark, so calling it a second time
    // would draw the name twice.
    const Vector2 mark{rowName(object, row, checkboxScale), rowPoint(row).y};
    textPrintAt(&mark, box->checked ? "[+]" : "[ ]", checkboxScale, checkboxScale, oldMenuRowColour(object));
    return 0;
}

// Enter only reads the variable; up, down and accept all toggle, since there are just two states
// to move between.
std::int32_t checkboxInput(OldMenuObject* object, OldMenuInput input)
{
    auto* box = oldMenuData<OldMenuCheckbox>(object);
    if (input & oldMenuEnter) {
        // With both bindings set, the integer decides what is read here, while a toggle writes to
        // both.
        if (box->boundInt)
            box->checked = *box->boundInt != 0;
        else if (box->boundBits)
            box->checked = (*box->boundBits >> box->bit & 1u) != 0;
        return 1;
    }
    if (input & (oldMenuUp | oldMenuDown | oldMenuAccept)) {
        box->checked = !box->checked;
        if (box->boundInt)
            *box->boundInt = box->checked;
        if (box->boundBits) {
            // Changes the one bit and leaves the others alone: for bit 3 the mask is 8, and 5
            // becomes 13 when checked. The bit number must lie between 0 and 31 for the shift to
            // be defined.
            const std::uint32_t bit = 1u << box->bit;
            *box->boundBits = box->checked ? *box->boundBits | bit : *box->boundBits & ~bit;
        }
        oldMenuPlaySound();
    }
    return 1;
}

std::int32_t radioDraw(OldMenuObject* object, std::int32_t row)
{
    if (hidden(object))
        return 0;
    auto* radio = oldMenuData<OldMenuRadio>(object);
    const Vector2 value{rowName(object, row, 0.0f), rowPoint(row).y};
    // A radio that has been given no options has no current one and prints an empty value.
    const char* text = radio->current && radio->current->text ? radio->current->text : "";
    textPrintSized(&value, text, rowTextSize, 1.0f, oldMenuRowColour(object));
    return 0;
}

std::int32_t radioInput(OldMenuObject* object, OldMenuInput input)
{
    menuSelectPads(object, input);
    auto* radio = oldMenuData<OldMenuRadio>(object);
    // Past this point the ring has at least one option, and current was set with the first of
    // them, so the moves below can follow its links.
    if (!radio->first)
        return 1;
    if (input & oldMenuEnter) {
        if (radio->bound) {
            // Goes once round the ring. If no option has the bound value, the loop ends back at
            // the first one, which is then selected and written to the variable: with options 1, 2
            // and 3 a bound 7 becomes 1.
            OldMenuRadioOption* option = radio->first;
            do {
                if (option->value == *radio->bound)
                    break;
                option = option->next;
            } while (option != radio->first);
            radio->current = option;
            *radio->bound = option->value;
        }
        return 1;
    }
    if (input & oldMenuInactive)
        return 1;
    // Stays null unless a direction was pressed, so the variable is not written and no sound is
    // played on an idle call.
    OldMenuRadioOption* moved = nullptr;
    // The ring makes the choice wrap: next from the last option is the first.
    if (input & oldMenuDown)
        moved = radio->current->next;
    else if (input & oldMenuUp)
        moved = radio->current->previous;
    if (moved) {
        radio->current = moved;
        if (radio->bound)
            *radio->bound = moved->value;
        oldMenuPlaySound();
    }
    return 1;
}

void radioDestroy(OldMenuObject* object)
{
    auto* radio = oldMenuData<OldMenuRadio>(object);
    OldMenuRadioOption* option = radio->first;
    // Counts the options because the list is a ring and never reaches null.
    for (std::int32_t i = 0; option && i < radio->count; ++i) {
        // Read before the option is freed, since its link goes with it.
        OldMenuRadioOption* next = option->next;
        std::free(option->text);
        std::free(option);
        option = next;
    }
    // Clearing the links and the count lets a second call pass over the options without freeing
    // them again.
    radio->first = radio->current = nullptr;
    radio->count = 0;
    oldMenuFreeName(object);
}

// Appends an option to the ring in the order of the script lines. The option and its copy of the
// text belong to the radio until radioDestroy frees them.
std::int32_t radioAddOption(OldMenuObject* object, std::int32_t value, const char* text)
{
    auto* radio = oldMenuData<OldMenuRadio>(object);
    if (radio->count >= oldMenuRadioOptionLimit) {
        scriptReport("MENUITEM_DATA: a radio takes at most %d options", oldMenuRadioOptionLimit);
        return 0;
    }
    // Allocated with calloc to match the std::free in radioDestroy; a new or delete on either side
    // would not pair up.
    auto* option = static_cast<OldMenuRadioOption*>(std::calloc(1, sizeof(OldMenuRadioOption)));
    if (!option)
        return 0;
    option->text = scriptStringCopy(text);
    option->value = value;
    if (!radio->first) {
        // A lone option is its own neighbour on both sides, so the code that follows links needs
        // no special case. It also becomes the current choice until the enter message reads the
        // variable.
        option->next = option->previous = option;
        radio->first = radio->current = option;
    } else {
        // The last option is the one before the first, so no walk is needed. Adding C to A and B
        // links B to C and C to A, both ways.
        OldMenuRadioOption* last = radio->first->previous;
        option->previous = last;
        option->next = radio->first;
        last->next = option;
        radio->first->previous = option;
    }
    ++radio->count;
    return 1;
}

float sliderRange(const OldMenuSlider* slider)
{
    return slider->maximum - slider->minimum;
}

std::int32_t sliderInput(OldMenuObject* object, OldMenuInput input)
{
    menuSelectPads(object, input);
    auto* slider = oldMenuData<OldMenuSlider>(object);
    // Counts down on every call, moving or not, so after a pause the next move is heard at once.
    if (slider->soundRepeat > 0)
        --slider->soundRepeat;
    const float range = sliderRange(slider);
    // Maps a value to its share of the range: 70 between 20 and 120 gives 0.5. An empty range
    // gives 0 instead of a division by 0.
    auto fractionOf = [&](float value) { return range != 0.0f ? (value - slider->minimum) / range : 0.0f; };
    if (input & oldMenuEnter) {
        // These are separate tests, so with several bindings the last one read wins, the float
        // before the integer and the integer before the byte; a move writes to all of them.
        if (slider->boundByte)
            slider->fraction = fractionOf(static_cast<float>(*slider->boundByte));
        if (slider->boundInt)
            slider->fraction = fractionOf(static_cast<float>(*slider->boundInt));
        if (slider->boundFloat)
            slider->fraction = fractionOf(*slider->boundFloat);
        // A variable outside the slider's range shows as the nearer end. The variable itself is
        // left alone until the slider is moved.
        slider->fraction = std::clamp(slider->fraction, 0.0f, 1.0f);
        return 1;
    }
    const float step = (input & oldMenuFastStep) ? sliderFastStep : sliderStep;
    // When both directions arrive together, the increase wins.
    const bool up = (input & oldMenuIncrease) != 0, down = !up && (input & oldMenuDecrease) != 0;
    if (!up && !down)
        return 1;
    const float moved = slider->fraction + (up ? step : -step);
    // A move that would reach or pass an end lands exactly on it and makes no sound: 0.995 plus
    // 0.01 becomes 1. This keeps rounding from leaving the slider just short of its limits.
    if (up ? moved < 1.0f : moved > 0.0f) {
        slider->fraction = moved;
        if (slider->soundRepeat == 0) {
            oldMenuPlaySound();
            // While a direction is held the sound comes on every fifteenth call.
            slider->soundRepeat = sliderSoundRepeat;
        }
    } else {
        slider->fraction = up ? 1.0f : 0.0f;
    }
    // The inverse of fractionOf: 0.5 between 20 and 120 gives 70 again.
    const float value = range * slider->fraction + slider->minimum;
    // Clamped before the cast, because converting a float that does not fit the byte is undefined.
    if (slider->boundByte)
        *slider->boundByte = static_cast<std::uint8_t>(std::clamp(std::trunc(value), 0.0f, 255.0f));
    if (slider->boundInt)
        *slider->boundInt = scriptFloatToInt(value);
    if (slider->boundFloat)
        *slider->boundFloat = value;
    return 1;
}

std::int32_t sliderDraw(OldMenuObject* object, std::int32_t row)
{
    if (hidden(object))
        return 0;
    auto* slider = oldMenuData<OldMenuSlider>(object);
    char percent[16];
    // The fraction is cut, not rounded, so 0.999 shows as 99% and 100% appears only at the very
    // end.
    std::snprintf(percent, sizeof percent, "%i%%", static_cast<int>(slider->fraction * 100.0f));
    const Vector2 value{rowName(object, row, 0.0f), rowPoint(row).y};
    textPrintSized(&value, percent, rowTextSize, 1.0f, oldMenuRowColour(object));
    return 0;
}

// ---- countdowns back to the parent level ----

std::int32_t loadGameInput(OldMenuObject* object, OldMenuInput input)
{
    auto* data = oldMenuData<OldMenuCountdown>(object);
    if (input & oldMenuEnter) {
        data->countdown = loadGameCalls;
        return 1;
    }
    // The count stays at or below 0 once it has run out, so each later call asks to return again
    // until an enter message sets it back.
    if (--data->countdown <= 0)
        oldMenuReturnSilently();
    return 1;
}

std::int32_t playVideoInput(OldMenuObject* object, OldMenuInput input)
{
    auto* data = oldMenuData<OldMenuCountdown>(object);
    if (input & oldMenuEnter) {
        data->countdown = playVideoCalls;
        return 1;
    }
    // Tests for exactly 0, so the video starts once for each enter message; later calls count on
    // below 0 and do nothing. Without a path the level still returns to its parent.
    if (--data->countdown == 0) {
        if (data->path[0])
            videoPlayByPath(data->path);
        oldMenuReturnSilently();
    }
    return 1;
}

// ---- the setting switch, the prompts, the window ----

std::int32_t settingSwitchDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    // The edge is taken, with the click, only when it changes the word.
    if (settingSwitchWord >= 1) {
        if (padTakePressed8000(0, 1))
            --settingSwitchWord;
    } else if (padTakePressed2000(0, 1)) {
        ++settingSwitchWord;
    }
    return 0;
}

// The choice moves of both prompts: up to the first choice, down to the second.
void promptChoiceMoves(OldMenuPrompt* prompt)
{
    // Any of the four pads can move the choice. The choice is tested before the press is taken, so
    // a press that would change nothing is left for others.
    for (std::int32_t pad = 0; pad < 4; ++pad) {
        if (prompt->choice == 1 && padTakePressed1000(pad, 1))
            prompt->choice = 0;
        if (prompt->choice == 0 && padTakePressed4000(pad, 1))
            prompt->choice = 1;
    }
}

// The enter message restarts the fade but not the choice, which keeps the answer last selected.
std::int32_t savePromptInput(OldMenuObject* object, OldMenuInput input)
{
    auto* prompt = oldMenuData<OldMenuPrompt>(object);
    if (input & oldMenuEnter) {
        menuPulse = promptPulseStart;
        prompt->fade = 0;
        return 1;
    }
    // Moves and accepts are ignored during the fade, which takes 32 calls: 31 steps of 8 make 248,
    // and the next is cut at 255.
    if (prompt->fade < 255) {
        prompt->fade = std::min(255, prompt->fade + promptFadeStep);
        return 1;
    }
    promptChoiceMoves(prompt);
    // Both answers descend a level and unload the music. What differs is the end: the first answer
    // goes on to menuSelectExit, the second just plays the sound.
    if (input & oldMenuAccept) {
        OldMenuInput word = 0;
        oldMenuDescend(&word);
        musicStop();
        musicUnload();
        if (prompt->choice == 1)
            oldMenuPlaySound();
        else
            menuSelectExit(object, oldMenuAccept);
    }
    return 1;
}

// Shared by both prompts, which differ in the title alone; the object's data must be an
// OldMenuPrompt.
void promptBox(OldMenuObject* object, const char* title)
{
    auto* prompt = oldMenuData<OldMenuPrompt>(object);
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    menuDrawTextSmall(promptBoxInset, w - promptBoxInset, h * 0.5f, title, 2, yesNo, prompt->choice);
}

std::int32_t savePromptDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    auto* prompt = oldMenuData<OldMenuPrompt>(object);
    const std::int32_t w = screenWidth, h = screenHeight;
    spriteDraw(spriteSlotTexture(backgroundSlot), 0, 0, w, h, nullptr);
    promptBox(object, "Save game?");
    // The cover thins as the fade grows: alpha 255 at fade 0, 191 at 64, and 0 at 255. It is drawn
    // last so that it hides the prompt box along with the background.
    const ColourRGBA black{0, 0, 0, static_cast<std::uint8_t>(255 - std::clamp(prompt->fade, 0, 255))};
    draw2dRectFill(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), &black);
    return 0;
}

// Has no fade, so the choice can be moved from the first call after the enter message.
std::int32_t exitPromptInput(OldMenuObject* object, OldMenuInput input)
{
    auto* prompt = oldMenuData<OldMenuPrompt>(object);
    if (input & oldMenuEnter) {
        menuPulse = promptPulseStart;
        textSetScale(exitTextScaleX, exitTextScaleY);
        return 1;
    }
    promptChoiceMoves(prompt);
    if (input & oldMenuAccept) {
        // The second answer goes back, and the first goes on through menuSelectRaceStart.
        if (prompt->choice == 1)
            menuSelectGoBack(object, oldMenuAccept);
        else
            menuSelectRaceStart(object, oldMenuAccept);
    }
    return 1;
}

std::int32_t exitPromptDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    // The scale is set again before each draw, because text drawn in between may have changed it.
    textSetScale(exitTextScaleX, exitTextScaleY);
    promptBox(object, "Are you sure?");
    return 0;
}

std::int32_t windowDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    auto* window = oldMenuData<OldMenuWindow>(object);
    menuDrawPanel(static_cast<float>(window->a), static_cast<float>(window->b), static_cast<float>(window->c),
                  static_cast<float>(window->d));
    return 0;
}

// The default destroy frees the name and nothing else. A kind that owns further memory has to pass
// its own, as the radio does, and free the name there too.
void set(OldMenuObject* object, OldMenuInputCallback input, OldMenuDrawCallback draw,
         OldMenuDestroyCallback destroy = oldMenuFreeName)
{
    object->input = input;
    object->draw = draw;
    object->destroy = destroy;
}

// ---- data lines ----

bool tooFew(ScriptLine* line, std::int32_t needed, const char* kind)
{
    // Tested before a value is taken, so a short line leaves the object's data as it was.
    if (scriptArgsLeft(line) >= needed)
        return false;
    scriptReport("MENUITEM_DATA: a %s takes %d values, this line has %d", kind, needed, scriptArgsLeft(line));
    return true;
}

// Limits a script value to what a channel can hold: 300 becomes 255 and -5 becomes 0, where a bare
// cast would wrap.
std::uint8_t colourByte(ScriptLine* line)
{
    return static_cast<std::uint8_t>(std::clamp(scriptArgInt(line), 0, 255));
}

std::int32_t readStaticText(OldMenuObject* object, ScriptLine* line)
{
    if (tooFew(line, 8, "static text"))
        return 1;
    auto* data = oldMenuData<OldMenuStaticText>(object);
    // One statement for each value keeps the order of the line; as arguments of a single call they
    // could be read in any order. x and y are used as they stand, without layout scaling.
    data->x = scriptArgFloat(line);
    data->y = scriptArgFloat(line);
    data->colour.red = colourByte(line);
    data->colour.green = colourByte(line);
    data->colour.blue = colourByte(line);
    data->colour.alpha = colourByte(line);
    data->scaleX = scriptArgFloat(line);
    data->scaleY = scriptArgFloat(line);
    return 1;
}

// The grid of a flip-book image: at most this many cells a side.
constexpr std::int32_t imageGridLimit = 64;

// Accepts two forms of five values. A first value of 0 or more names a picture and its rectangle;
// a negative one sets the animation grid. The picture line resets the grid to 1 x 1, so for an
// animated image the grid line has to come second.
std::int32_t readStaticImage(OldMenuObject* object, ScriptLine* line)
{
    if (tooFew(line, 5, "static image"))
        return 1;
    auto* image = oldMenuData<OldMenuStaticImage>(object);
    const std::int32_t first = scriptArgInt(line);
    if (first >= 0) {
        if (first >= spriteSlotCount) {
            scriptReport("MENUITEM_DATA: picture %d is outside the %d menu pictures", first, spriteSlotCount);
            return 1;
        }
        image->texture = first;
        // Scaled once, when the line is read: x 320 becomes 640 on a 1280 pixel screen. A later
        // change of the screen size does not move the image until its line is read again.
        const float sx = static_cast<float>(screenWidth) / 640.0f, sy = static_cast<float>(screenHeight) / 480.0f;
        image->x = static_cast<float>(scriptArgInt(line)) * sx;
        image->y = static_cast<float>(scriptArgInt(line)) * sy;
        image->width = static_cast<float>(scriptArgInt(line)) * sx;
        image->height = static_cast<float>(scriptArgInt(line)) * sy;
        image->countdown = image->reload = 0;
        image->column = image->row = 0;
        image->columns = image->rows = 1;
        image->uStep = image->vStep = 1.0f;
        return 1;
    }
    const std::int32_t delay = scriptArgInt(line);
    // Taken and dropped, so that the next two values are the columns and the rows.
    scriptArgInt(line);
    const std::int32_t columns = scriptArgInt(line), rows = scriptArgInt(line);
    // A side of 0 would make the step below a division by 0. The test comes before any store, so a
    // refused line keeps the earlier grid.
    if (columns < 1 || rows < 1 || columns > imageGridLimit || rows > imageGridLimit || delay < 0) {
        scriptReport("MENUITEM_DATA: an image grid of %d x %d cells every %d calls is out of range", columns, rows,
                     delay);
        return 1;
    }
    image->countdown = image->reload = delay;
    image->column = image->row = 0;
    image->columns = columns;
    image->rows = rows;
    // The share of the picture one cell covers: 4 columns give steps of 0.25.
    image->uStep = 1.0f / static_cast<float>(columns);
    image->vStep = 1.0f / static_cast<float>(rows);
    return 1;
}

std::int32_t readRadio(OldMenuObject* object, ScriptLine* line)
{
    if (tooFew(line, 2, "radio option"))
        return 1;
    const std::int32_t value = scriptArgInt(line);
    // One option per line, so a radio is built up from several lines and shows them in that order.
    // The line counts as handled even when the option could not be added.
    radioAddOption(object, value, scriptArgNext(line));
    return 1;
}

std::int32_t readPlayVideo(OldMenuObject* object, ScriptLine* line)
{
    std::int32_t size = 0;
    const char* path = scriptArgNext(line, &size);
    // The size includes the terminator, as the report's size - 1 shows, so a size equal to the
    // buffer still fits. A path that is too long is refused whole rather than cut, as a cut path
    // would name another file.
    if (size > static_cast<std::int32_t>(oldMenuPathSize)) {
        scriptReport("MENUITEM_DATA: a video path of %d characters is longer than %d", size - 1,
                     static_cast<int>(oldMenuPathSize) - 1);
        return 1;
    }
    oldMenuCopyText(oldMenuData<OldMenuCountdown>(object)->path, oldMenuPathSize, path);
    return 1;
}

std::int32_t readWindow(OldMenuObject* object, ScriptLine* line)
{
    if (tooFew(line, 4, "window"))
        return 1;
    auto* window = oldMenuData<OldMenuWindow>(object);
    window->a = scriptArgInt(line);
    window->b = scriptArgInt(line);
    window->c = scriptArgInt(line);
    window->d = scriptArgInt(line);
    return 1;
}

}  // namespace

// Expects a cleared object: the kinds without callbacks rely on the pointers already being null,
// and the data fields not set here start from 0.
void oldMenuConstruct(OldMenuObject* object, std::int32_t kind)
{
    // Stored before the switch, because oldMenuConstructEffect reads the kind from the object to
    // choose the draw callback and the size of the working data.
    object->kind = kind;
    switch (kind) {
    case oldKindStaticText: {
        set(object, nullptr, staticTextDraw);
        auto* data = oldMenuData<OldMenuStaticText>(object);
        // Values to draw with until a data line replaces them.
        data->x = data->y = 50.0f;
        data->colour = oldMenuNormalColour;
        data->scaleX = data->scaleY = 1.0f;
        break;
    }
    case oldKindStaticImage: {
        set(object, menuSelectPads, staticImageDraw);
        auto* image = oldMenuData<OldMenuStaticImage>(object);
        // A whole picture as one cell. With the cleared 0 in place of the steps, the image would
        // be drawn from an empty part of the texture.
        image->columns = image->rows = 1;
        image->uStep = image->vStep = 1.0f;
        break;
    }
    case oldKindRipple:
    case oldKindBubble:
    case oldKindGodray:
    case oldKindWobbly:
        oldMenuConstructEffect(object);
        break;
    case oldKindLoadGame:
        set(object, loadGameInput, oldMenuDrawNothing);
        break;
    case 8:
    case 10:
        set(object, oldMenuAlwaysTrue, oldMenuDrawNothing);
        break;
    case 9:
        set(object, oldMenuAlwaysTrue, settingSwitchDraw);
        break;
    case 11:
        set(object, oldMenuAlwaysTrue, titleDraw);
        break;
    case 12:
        set(object, menuSelectPads, centredRowDraw);
        break;
    // Kinds 12 and 13 differ in how the row is aligned; kind 14 below looks like 12 but does not
    // pass its input to menuSelectPads.
    case 13:
        set(object, menuSelectPads, leftRowDraw);
        break;
    case 14:
        set(object, oldMenuAlwaysTrue, centredRowDraw);
        break;
    case 15:
        set(object, checkboxInput, checkboxDraw);
        break;
    case oldKindRadio:
        set(object, radioInput, radioDraw, radioDestroy);
        break;
    case 17:
        set(object, sliderInput, sliderDraw);
        break;
    case oldKindModel:
    case oldKindVerticalModel:
        oldMenuConstructModel(object);
        break;
    // Callbacks may be null: static text and windows have no input, and this kind has no destroy
    // either, so a caller has to test them first.
    case 20:
        set(object, nullptr, oldMenuDrawNothing, nullptr);
        break;
    case oldKindPlayVideo:
        set(object, playVideoInput, oldMenuDrawNothing);
        break;
    case oldKindController:
        oldMenuConstructController(object);
        break;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 32:
        oldMenuConstructPage(object);
        break;
    case 30:
        set(object, savePromptInput, savePromptDraw);
        break;
    case 31:
        set(object, exitPromptInput, exitPromptDraw);
        break;
    case oldKindWindow:
        set(object, nullptr, windowDraw);
        break;
    case oldKindNoConstructor:
        // Kind 0 has no case in either switch, so the object stays without callbacks and later
        // data lines for it are passed over.
        object->kind = 0;
        break;
    case oldKindExtras:
        set(object, extrasScreenInput, extrasScreenDraw);
        break;
    default:  // 18, 35 and 36 have no callbacks
        break;
    }
}

// Returns 0 when there is no object or the line is empty. A kind without a reader gives 1, so its
// data line is dropped without a report.
std::int32_t oldMenuReadObjectData(OldMenuObject* object, ScriptLine* line)
{
    if (!object || scriptArgsLeft(line) < 1)
        return 0;
    switch (object->kind) {
    case oldKindStaticText:
        return readStaticText(object, line);
    case oldKindStaticImage:
        return readStaticImage(object, line);
    case oldKindRipple:
    case oldKindBubble:
    case oldKindGodray:
    case oldKindWobbly:
        return oldMenuEffectReadData(object, line);
    case oldKindRadio:
        return readRadio(object, line);
    case oldKindModel:
    case oldKindVerticalModel:
        return oldMenuModelReadData(object, line);
    case oldKindPlayVideo:
        return readPlayVideo(object, line);
    case oldKindController:
        return oldMenuControllerReadData(object, line);
    case oldKindWindow:
        return readWindow(object, line);
    default:
        return 1;
    }
}

std::uint32_t oldMenuPadPressed(std::int32_t pad)
{
    return pad >= 0 && pad < padCount ? padStates[pad].justPressed : 0;
}

bool oldMenuPadLost(std::int32_t pad)
{
    // The range is tested first, so padStates is never indexed with a number outside it.
    return pad < 0 || pad >= padCount || !padStates[pad].connected;
}

void oldMenuCopyText(char* out, std::size_t size, const char* text)
{
    if (!out || size == 0)
        return;
    // snprintf cuts the text to the buffer and terminates it in either case. Passing the text as
    // an argument of "%s" keeps a percent sign in it from being read as a format.
    std::snprintf(out, size, "%s", text ? text : "");
}

float oldMenuX(float x)
{
    return menuLayoutX(x);
}

float oldMenuY(float y)
{
    return menuLayoutY(y);
}
