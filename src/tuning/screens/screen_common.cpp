/*
 * Common ground for the tuning sub-screens: reading and changing class-limited record fields,
 * gating input, and drawing. A builder calls tuningScreenBuild, which stores the item's home
 * position and queues its slides. An install handler then calls tuningScreenTask, and the update
 * it hands over asks tuningScreenBegin each frame whether it may act. That gate compares the
 * item's position with the stored home, so the type data must start with TuningScreenBase. The
 * prompt memo and the two glow textures are shared by the whole program, not kept per screen.
 */
#include "tuning/screens/screen_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kit/input/action_map.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/presentation/menu_car.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"
#include "objects/level.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"

namespace {

constexpr const char* tuningFolder = "art/menus/tuning";
constexpr const char* genericFolder = "art/menus/generic";
constexpr float slideSeconds = 0.3f;
constexpr float repeatAfterSeconds = 0.5f;
// The order here is the index into PromptMemo's arrays and the loops that run to 6, so a slot
// added here means raising those sizes too.
constexpr std::int32_t promptSlots[] = {4, 5, 6, 7, 10, 11};

// Index 0 is the meter glow and 1 the graph glow; null means not loaded, which is what makes
// tuningScreenGlowTexture load it.
Texture* glows[2];

// The prompts set last, to set them only when they change.
struct PromptMemo {
    const char* text[6];
    std::int32_t action[6];
};
PromptMemo promptMemo;

// Maps a prompt slot to its memo index, for example slot 10 to 4; -1 marks a slot that these
// screens do not manage.
std::int32_t memoIndex(std::int32_t slot)
{
    for (std::int32_t i = 0; i < 6; ++i) {
        if (promptSlots[i] == slot)
            return i;
    }
    return -1;
}

// The command number and the struct its data is cast to belong together: 0 goes with MenuMoveData
// here, 11 with MenuSetWordData in addSetWord. If no command can be had, the move is left out
// silently. The item's own z is copied, so its position must be set before this is called.
void addMove(MenuItem* item, MenuListId list, float x, float y, float endTime)
{
    if (MenuCommand* move = menuAddCommand(item, list, 0, 0.0f, endTime)) {
        auto* data = static_cast<MenuMoveData*>(move->data);
        data->x = x;
        data->y = y;
        data->z = item->z;
    }
}

void addSetWord(MenuItem* item, MenuListId list, std::int32_t* target, std::int32_t value)
{
    if (MenuCommand* set = menuAddCommand(item, list, 11, 0.0f, 0.0f)) {
        auto* data = static_cast<MenuSetWordData*>(set->data);
        data->target = target;
        data->value = value;
    }
}

}  // namespace

float tuningLimitLow(std::int32_t k)
{
    return tuningMinOf(tuningClass(), k);
}

float tuningLimitHigh(std::int32_t k)
{
    return tuningMaxOf(tuningClass(), k);
}

float tuningLimitStep(std::int32_t k)
{
    return tuningStepOf(tuningClass(), k);
}

// Returns false for a null record, otherwise whatever tuningSetField reports.
bool tuningScreenSet(TuningRecord* record, std::int32_t k, float value)
{
    return record && tuningSetField(*record, tuningClass(), k, value);
}

void tuningScreenStep(TuningRecord* record, std::int32_t k, std::int32_t direction)
{
    if (record)
        tuningStepField(*record, tuningClass(), k, direction);
}

// Any lane other than 1 gives record 0, so the index can never leave the pair.
TuningRecord* tuningScreenRecord(std::int32_t lane)
{
    return &tuningLaneRecords[lane == 1 ? 1 : 0];
}

// The half-pixel tolerance absorbs rounding left by the slide. An item without type data has no
// home to compare with and counts as not still, which keeps input away from a screen whose
// allocation failed.
bool tuningScreenStill(const MenuItem* item)
{
    if (!item || !item->page || item->page->state != menuPageActive || !item->typeData)
        return false;
    const auto* base = static_cast<const TuningScreenBase*>(item->typeData);
    return std::fabs(item->x - base->homeX) < 0.5f && std::fabs(item->y - base->homeY) < 0.5f;
}

void tuningScreenSwallow(ActionMap* map)
{
    inputClearMenuButtons(map, 0);
    for (std::int32_t action : {menuActionLeft, menuActionRight, 45, 46})
        menuActionClear(map, action);
}

// The order of the tests matters. The closed page comes first, so the task is freed even while the
// item is off its home; the caller must not touch the task after that. A page in another inactive
// state only fails the stillness test and keeps its task. The two outputs are written only when
// true is returned.
bool tuningScreenBegin(MenuTask* task, MenuMaps maps, std::int32_t* player, ActionMap** map)
{
    MenuItem* item = task ? task->item : nullptr;
    if (!item || !item->page || item->page->state == menuPageClosed) {
        menuTaskFree(task);
        return false;
    }
    const MenuObject* menu = menuOf(item);
    std::int32_t p = 0;
    // Slot 1 is taken only when slot 0 is disabled and slot 1 is enabled; with both disabled the
    // player stays 0.
    if (menu && !menuPlayerEnabled(menu, 0) && menuPlayerEnabled(menu, 1))
        p = 1;
    ActionMap* m = maps ? maps[p] : nullptr;
    if (!tuningScreenStill(item))
        return false;
    // A box over the page takes the keys: a screen would clear its answer.
    if (msgBoxAnyOpen())
        return false;
    // Tested after the message box, so that an open box still finds its keys uncleared even when
    // the panel is open as well.
    if (crewChiefPanelOpen) {
        tuningScreenSwallow(m);
        return false;
    }
    *player = p;
    *map = m;
    return true;
}

// Builds the full set for all six slots, so a slot missing from the list is emptied: going from
// the choose set to the header set clears 11 and 5 and fills 7 and 6. A slot not in promptSlots is
// skipped, and of two entries for one slot the later wins.
void tuningScreenPrompts(std::initializer_list<TuningPrompt> prompts)
{
    PromptMemo next{};
    for (const TuningPrompt& p : prompts) {
        const std::int32_t i = memoIndex(p.slot);
        if (i >= 0) {
            next.text[i] = p.text;
            next.action[i] = p.action;
        }
    }
    for (std::int32_t i = 0; i < 6; ++i) {
        // Texts are compared by pointer, not by content, so a caller whose words change must pass
        // a different pointer. The mask test sets a prompt again when its slot has been cleared
        // elsewhere, although the memo still matches.
        const bool same = next.text[i] == promptMemo.text[i] && next.action[i] == promptMemo.action[i] &&
                          (next.text[i] == nullptr || (menuPrompts.mask >> promptSlots[i] & 1u));
        if (!same)
            menuSetPrompt(promptSlots[i], next.text[i], next.text[i] ? next.action[i] : -1, nullptr, 0, 1.0f);
    }
    promptMemo = next;
}

// Actions 45 and 46, offered here for saving and loading, are among those tuningScreenSwallow
// clears while the crew-chief panel is open.
void tuningPromptsHeader()
{
    tuningScreenPrompts({{7, "save tune", 45}, {6, "load tune", 46}, {4, "select", -1}});
}

void tuningPromptsChoose()
{
    tuningScreenPrompts({{11, "choose", -1}, {4, "adjust", -1}, {5, "back out", -1}});
}

void tuningPromptsEdit(const char* right, const char* up)
{
    tuningScreenPrompts({{10, right, -1}, {11, up, -1}, {4, "confirm", -1}, {5, getMessageString(224), -1}});
}

// The right and bottom edges are outside, so two boxes that touch never both claim the pointer: x
// 100 with width 20 covers 100 up to but not including 120.
bool tuningMouseIn(float x, float y, float width, float height)
{
    const float mx = menuMouseX(), my = menuMouseY();
    return mx >= x && mx < x + width && my >= y && my < y + height;
}

// Several arrows can share one hold, each asking with its own control number. The number must not
// be 0, since that means nothing is held.
bool tuningArrowFires(TuningArrowHold* hold, std::int32_t control, bool over)
{
    if (!menuMouseDown(0)) {
        hold->control = 0;
        return false;
    }
    if (menuMouseClicked(0)) {
        // A press elsewhere leaves the hold as it is, because another control sharing it may
        // already have claimed this same press in this frame.
        if (!over)
            return false;
        hold->control = control;
        return true;
    }
    // Sliding off the arrow pauses the repeat and sliding back resumes it, as the claim lasts
    // until the button is released. At 0.49 seconds nothing fires; from 0.5 on every call does.
    return hold->control == control && over && menuMouseHeldSeconds(0) >= repeatAfterSeconds;
}

Texture* tuningScreenLoad(const char* name)
{
    return menuLoadTexture(tuningFolder, name);
}

// Each entry is set to null after its release, so a second call on the same array does nothing and
// the glows can be loaded again later.
void tuningScreenRelease(Texture** textures, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (textures[i])
            textureRelease(textures[i]);
        textures[i] = nullptr;
    }
}

void tuningScreenGlowsRelease()
{
    tuningScreenRelease(glows, 2);
}

Texture* tuningScreenGlowTexture(std::int32_t which)
{
    which = which == 1 ? 1 : 0;
    // While the slot is null every request tries the load again, so a failed load is not
    // remembered.
    if (!glows[which])
        glows[which] = menuLoadTexture(genericFolder, which ? "crewchief_graphglow" : "crewchief_meterglow");
    return glows[which];
}

void tuningScreenDrawArt(Texture* texture, float cx, float cy, float width, float height, const ColourRGBA* colour)
{
    if (!texture)
        return;
    spriteDrawRotated(texture, static_cast<std::int32_t>(std::lround(cx)), static_cast<std::int32_t>(std::lround(cy)),
                      0.0f, static_cast<std::int32_t>(std::lround(width)),
                      static_cast<std::int32_t>(std::lround(height)), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, colour);
}

// Sets every piece of text state it depends on, because the state persists between draws and a box
// or wrap left by an earlier one would otherwise clip or move this text.
void tuningScreenText(float x, float y, float scale, const ColourRGBA& colour, const char* text)
{
    textSetFont(0);
    textSetScale(scale, scale);
    textSetColor(&colour);
    textSetAlign(0);
    textSetWrap(0);
    textSetShadow(0, 0.0f, 0.0f, nullptr);
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textSetPosition(x, y);
    textPrint(text);
}

// Type and position are set before the allocation, so when that fails the item remains on the page
// without neighbours, commands or a home.
void* tuningScreenBuild(MenuPage* page, std::int32_t index, float x, float y, std::int32_t type, std::size_t size,
                        std::int32_t firstRow, std::int32_t view)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.5f);
    item->type = type;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    // The size is raised to at least that of the base, so writing the home position stays inside
    // the block even if the caller asks for less.
    item->typeData = std::calloc(1, std::max(size, sizeof(TuningScreenBase)));
    if (!item->typeData)
        return nullptr;
    auto* base = static_cast<TuningScreenBase*>(item->typeData);
    base->homeX = item->x;
    base->homeY = item->y;
    // Neighbours follow the item index; the first item gets no left link here and the last no
    // right link.
    if (index > 0)
        item->left = &page->items[index - 1];
    if (index + 1 < page->itemCount)
        item->right = &page->items[index + 1];
    // One layout width to the left of home. If menuLayoutX(640) gives 1280, an item whose home is
    // 900 waits at -380. The enter command puts it there with an end time of 0, so the later slide
    // has somewhere to start.
    const float outX = item->x - menuLayoutX(640.0f);
    addMove(item, menuOnEnter, outX, item->y, 0.0f);
    for (MenuListId list : {menuOnOpenFocused, menuOnReturnFocused, menuOnActiveFocused}) {
        addMove(item, list, base->homeX, base->homeY, slideSeconds);
        // A negative first row leaves tuningRow untouched, for screens that must not move the
        // focus when brought up.
        if (firstRow >= 0)
            addSetWord(item, list, reinterpret_cast<std::int32_t*>(&tuningRow), firstRow);
        addSetWord(item, list, &menuViewValue, view);
    }
    for (MenuListId list : {menuOnOpenUnfocused, menuOnReturnUnfocused, menuOnActiveUnfocused})
        addMove(item, list, outX, item->y, slideSeconds);
    return item->typeData;
}

// The item is stored in the task because tuningScreenBegin reaches the page, and so learns when to
// free the task, through it.
MenuTask* tuningScreenTask(MenuItem* item, MenuTaskUpdate update, MenuTaskDraw draw)
{
    MenuTask* task = item ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return nullptr;
    task->update = update;
    task->draw = draw;
    task->layer = 4;
    task->item = item;
    return task;
}

void tuningScreenTextRight(float right, float y, float scale, const ColourRGBA& colour, const char* text)
{
    // Font and scale must be set before measuring, or the width would belong to whatever was drawn
    // last. With right at 600 and a width of 80, the text starts at 520.
    textSetFont(0);
    textSetScale(scale, scale);
    tuningScreenText(right - textMeasureWidth(text), y, scale, colour, text);
}

// Leaves alignment, box and position alone on purpose: they come from the meter, so this must
// follow its draw before other text changes them.
void tuningScreenMeterText(const ColourRGBA& colour, const char* text)
{
    textSetFont(0);
    textSetScale(0.7f, 0.7f);
    textSetColor(&colour);
    textSetWrap(0);
    textSetShadow(0, 0.0f, 0.0f, nullptr);
    textPrint(text);
}
