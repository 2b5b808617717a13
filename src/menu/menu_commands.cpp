// The run handlers of the timed item commands. Most take a task from the
// menu object's pool whose update carries the effect to the command's end
// time; the task ends when the command is no longer started (its phase ended).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/presentation/menu_car.h"
#include "kit/state/front_end_state.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "objects/level.h"
#include "menu/menu_quit.h"
#include "platform/win32/messages.h"
#include "sound/sound.h"

namespace {

// Lower limit that menuCmdFlipBook puts on a book's frameTime. With a zero frameTime the catch-up
// loop in flipBookUpdate would never advance lastStep and would run to its step cap on each
// update.
constexpr float flipBookMinimumFrame = 0.01668335f;
// Points of one arc, giving 24 segments. Each point takes three floats, x, y and alpha, so point i
// starts at index i * 3 and the fixed end point is number 24.
constexpr std::int32_t arcPoints = 25;
constexpr float pi = 3.14159265f;
constexpr std::int32_t wrenchSound = 184;
const char* const arcTag = "src/menu/menu_commands.cpp";

// Holds for tasks made by takeTask, which puts the command into param.
MenuCommand* commandOf(MenuTask* task)
{
    return static_cast<MenuCommand*>(task->param);
}

// An unchecked cast: T must be the data type of this command's kind. A null data pointer comes
// back as null.
template <class T>
T* dataOf(MenuCommand* command)
{
    return static_cast<T*>(command->data);
}

// Shared first step of the run handlers. The task only points at its command, and the progress of
// an effect lives in command->data, so the command must outlive the task and a second run writes
// over the state of the first. Null means no task could be had; the handlers then return without
// the effect. A handler that needs cleanup sets task->release itself afterwards.
MenuTask* takeTask(MenuCommand* command, std::int32_t range, MenuTaskUpdate update, MenuTaskDraw draw = nullptr,
                   std::int32_t layer = 1)
{
    MenuTask* task = menuTaskAlloc(menuOf(command->owner), range);
    if (!task)
        return nullptr;
    task->update = update;
    task->draw = draw;
    task->layer = layer;
    task->param = command;
    task->item = command->owner;
    return task;
}

// Moves v by this frame's share of the time left, which gives a straight line without storing the
// start value. From 0 to 100 with dt 0.1, end time 1.0 and t 0.5, the step is 100 * 0.1 / 0.6 =
// 16.7; at t 0.6 it is 83.3 * 0.1 / 0.5, again 16.7. A change made to v from elsewhere is
// absorbed, as the rest is spread anew over the remaining time.
float approach(float v, float target, float t, float endTime)
{
    const float dt = frameTime;
    // t already includes this frame, so dt is added back to count the frame being stepped. At t
    // equal to endTime the quotient is 1 and v lands on the target.
    const float denominator = (endTime - t) + dt;
    if (denominator <= 0.0f)
        return target;
    return v + (target - v) * dt / denominator;
}

// The fraction is cut off on each call, so a rise from 100 to 100.6 stays at 100 while a fall to
// 99.4 becomes 99. The path is therefore uneven for slow fades, and fadeUpdate writes the exact
// target at the end.
std::uint8_t approachByte(std::uint8_t v, std::uint8_t target, float t, float endTime)
{
    const float next = approach(static_cast<float>(v), static_cast<float>(target), t, endTime);
    return static_cast<std::uint8_t>(std::clamp(next, 0.0f, 255.0f));
}

// ---- 0 move, 1 scale, 3 colour fade ----

void moveUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    MenuItem* item = command->owner;
    auto* move = dataOf<MenuMoveData>(command);
    const float t = command->started ? menuCommandClock(command) : move->ownClock + frameTime;
    move->ownClock = t;
    // A command stopped early takes the same way out as one that reached its end time: the item
    // jumps to the target and the task ends. Scale and fade differ here, as they leave the item
    // where it was when stopped.
    if (t < command->endTime && command->started) {
        item->x = approach(item->x, move->x, t, command->endTime);
        item->y = approach(item->y, move->y, t, command->endTime);
        item->z = approach(item->z, move->z, t, command->endTime);
        menuMovedItemFlag = 1;
        return;
    }
    item->x = move->x;
    item->y = move->y;
    item->z = move->z;
    menuMovedItemFlag = 1;
    menuTaskFree(task);
}

void scaleUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    MenuItem* item = command->owner;
    auto* scale = dataOf<MenuScaleData>(command);
    const float t = menuCommandClock(command);
    // The last step is a plain assignment below, so the scale ends exactly on the target whatever
    // the frame times added up to.
    if (t < command->endTime) {
        item->scaleX = approach(item->scaleX, scale->x, t, command->endTime);
        item->scaleY = approach(item->scaleY, scale->y, t, command->endTime);
        item->scaleZ = approach(item->scaleZ, scale->z, t, command->endTime);
        return;
    }
    item->scaleX = scale->x;
    item->scaleY = scale->y;
    item->scaleZ = scale->z;
    menuTaskFree(task);
}

// Fades the owner's colour between delay and endTime, once or once per period. Alpha takes part
// only when alphaFlag is set; otherwise something else may drive it at the same time.
void fadeUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    MenuItem* item = command->owner;
    auto* fade = dataOf<MenuFadeData>(command);
    // Time within the current pass. With a period of 2 and one pass done, a clock of 2.3 gives t =
    // 0.3. Just after a pass ends t can be negative, which the delay test below treats as waiting.
    const float t = menuCommandClock(command) - static_cast<float>(fade->count) * command->period;
    if (t < command->delay)
        return;
    ColourRGBA& c = item->colour;
    if (t < command->endTime) {
        c.red = approachByte(c.red, fade->target.red, t, command->endTime);
        c.green = approachByte(c.green, fade->target.green, t, command->endTime);
        c.blue = approachByte(c.blue, fade->target.blue, t, command->endTime);
        if (fade->alphaFlag)
            c.alpha = approachByte(c.alpha, fade->target.alpha, t, command->endTime);
        return;
    }
    c.red = fade->target.red;
    c.green = fade->target.green;
    c.blue = fade->target.blue;
    if (fade->alphaFlag)
        c.alpha = fade->target.alpha;
    // A repeating fade keeps its task and moves t back by one period. Without a period the fade is
    // finished and the task goes.
    if (command->period > 0.0f)
        ++fade->count;
    else
        menuTaskFree(task);
}

// ---- 4 page event, 5 flip-book, 7 wait, 8 follow ----

void pageEventUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    MenuPage* page = command->owner->page;
    // This task acts once. The page was read out beforehand, so nothing is taken from the task
    // after it is freed.
    menuTaskFree(task);
    // A page that a first command already closed stays closed: a second
    // command of the same leave would otherwise make it active again.
    if (page && page->state != menuPageClosed)
        menuSendPageEvent(page, page->state < 3 ? 3 : 0);
}

// Catches up with the command clock in whole frames and keeps the remainder in lastStep. With a
// frameTime of 0.1, lastStep 0 and a clock of 0.35, three frames pass and lastStep becomes 0.3, so
// the rate does not drift with the frame rate. The frame number wraps at frameCount.
void flipBookUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    auto* book = dataOf<MenuFlipBookData>(command);
    const float clock = menuCommandClock(command);
    // At most one frame a step of the minimum frame time; a long stall does
    // not spin here.
    for (std::int32_t steps = 0; book->lastStep + book->frameTime < clock && steps < 1000; ++steps) {
        book->frame = book->frameCount > 0 ? (book->frame + 1) % book->frameCount : 0;
        book->lastStep += book->frameTime;
    }
}

void flipBookDraw(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    auto* book = dataOf<MenuFlipBookData>(command);
    const MenuItem* owner = command->owner;
    // flipBookUpdate sets frame to 0 for an empty book, and that must not index the texture array.
    if (!book->textures || book->frame < 0 || book->frame >= book->frameCount)
        return;
    // Offset and size follow the owner's scale: an owner at x 100 with scale 0.5 puts an offset of
    // 20 at 110. The depth offset counts in thousandths and is not scaled.
    spriteDrawRotated(book->textures[book->frame],
                      static_cast<std::int32_t>(owner->x + book->offsetX * owner->scaleX),
                      static_cast<std::int32_t>(owner->y + book->offsetY * owner->scaleY),
                      owner->z + static_cast<float>(book->depthOffset) * 0.001f,
                      static_cast<std::int32_t>(book->width * owner->scaleX),
                      static_cast<std::int32_t>(book->height * owner->scaleY), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                      &book->colour);
}

// Polls a condition until it holds, then hands focus from this page to the owner's itemLink. If
// the command stops or its time runs out first, the task ends and focus is left alone.
void waitUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    auto* wait = dataOf<MenuWaitData>(command);
    MenuItem* owner = command->owner;
    MenuObject* menu = menuOf(owner);
    // Tested before the end time, so a condition that comes true on the very last update still
    // counts.
    if (wait->condition && wait->condition(wait->argument)) {
        MenuPage* page = owner->page;
        for (std::int32_t i = 0; i < page->itemCount; ++i) {
            MenuItem& item = page->items[i];
            if (!item.hasFocus)
                continue;
            // Focus is taken from the whole page, and the started marks of the active-focused
            // commands are cleared with it, so tasks that watch started end themselves.
            item.hasFocus = 0;
            for (std::int32_t c = 0; c < item.lists[menuOnActiveFocused].count; ++c)
                item.lists[menuOnActiveFocused].commands[c].started = 0;
        }
        // The owner holds focus only while event 4 is sent, so the event finds it as the page's
        // focused item. Its leave-focused commands are marked as not started right after.
        owner->hasFocus = 1;
        menuSendPageEvent(page, 4);
        owner->hasFocus = 0;
        for (std::int32_t c = 0; c < owner->lists[menuOnLeaveFocused].count; ++c)
            owner->lists[menuOnLeaveFocused].commands[c].started = 0;
        // Focus and item times on the link's page are reset before the link gets focus, which
        // leaves it as the one focused item there. Without a link, menu->focused keeps its old
        // value.
        if (MenuItem* link = owner->itemLink) {
            menu->focused = link;
            for (std::int32_t i = 0; i < link->page->itemCount; ++i) {
                link->page->items[i].hasFocus = 0;
                link->page->items[i].itemTime = 0.0f;
            }
            link->hasFocus = 1;
        }
        menuTaskFree(task);
        return;
    }
    if (!command->started || menuCommandClock(command) >= command->endTime)
        menuTaskFree(task);
}

// Copies chosen properties of the linked item to the owner for as long as the command is started.
// The flags are bits: 1 focus, 2 position plus offset, 4 alpha; a value of 5 copies focus and
// alpha but leaves the position.
void followUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    auto* follow = dataOf<MenuFollowData>(command);
    MenuItem* owner = command->owner;
    MenuItem* link = follow->link;
    if (!link)
        return;
    // Both sides are reduced to true or false first, as the call is a toggle and must run only
    // when the two really differ.
    if ((follow->flags & 1) && (link->hasFocus != 0) != (owner->hasFocus != 0))
        menuToggleFocus(owner);
    if (follow->flags & 2) {
        owner->x = link->x + follow->dx;
        owner->y = link->y + follow->dy;
        owner->z = link->z + follow->dz;
    }
    if (follow->flags & 4)
        owner->colour.alpha = link->colour.alpha;
}

// ---- 10 start race, 11 set a word, 12 resume ----

void startRaceUpdate(MenuTask* task, MenuMaps)
{
    menuTaskFree(task);
    menuStartRace();
}

// Operations 0, 1 and 2 all do the same plain store, and other values store nothing. valuePointer
// wins over value and is read at the moment of storing, not when the command was set up.
void storeWord(MenuSetWordData* set)
{
    if (!set->target || set->operation < 0 || set->operation > 2)
        return;
    *set->target = set->valuePointer ? *set->valuePointer : set->value;
}

// With action 0 the word is stored once and the task ends. Otherwise the task stays while the
// command is started and stores the word again each time it is triggered.
void setWordUpdate(MenuTask* task, MenuMaps maps)
{
    MenuCommand* command = commandOf(task);
    auto* set = dataOf<MenuSetWordData>(command);
    if (set->action == 0) {
        menuTaskFree(task);
        storeWord(set);
        return;
    }
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    MenuObject* menu = menuOf(command->owner);
    bool fired = false;
    // Players whose input is not enabled are passed over. The presses are collected first, so two
    // players pressing in the same frame cause one store.
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!menuPlayerEnabled(menu, p))
            continue;
        if (set->triggerMode == 0) {
            fired |= menuActionPressed(maps ? maps[p] : nullptr, set->action) != 0;
        } else if (set->triggerMode == 1) {
            fired = true;
            menuPlayTickFlat();
            soundRequestObjectVolume(menuSoundObject, nullptr, nullptr, wrenchSound,
                                     0.99f - (1.0f - menuEffectsVolume()));
        }
    }
    if (fired)
        storeWord(set);
}

// Runs in two stages. While the page is still in a non-zero state, it clears the started mark of
// each command on it, so that their tasks wind down; once the state is 0 it leaves the menu and
// restores the previous game state. It does not test its own started mark, because the first stage
// clears that one too.
void resumeUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    MenuPage* page = command->owner->page;
    if (page->state != 0) {
        for (std::int32_t i = 0; i < page->itemCount; ++i) {
            for (MenuCommandList& list : page->items[i].lists) {
                for (std::int32_t c = 0; c < list.count; ++c)
                    list.commands[c].started = 0;
            }
        }
        return;
    }
    MenuObject* menu = page->owner;
    menu->active = 0;
    gameState = gameStatePrevious;
    pauseRequest = 0;
    menuTaskFree(task);
    menuPreviewStop();
}

// ---- 13 lightning arc, 14 motion trail ----

void arcEnds(MenuCommand* command, float ends[2][2])
{
    auto* arc = dataOf<MenuArcData>(command);
    const MenuItem* owner = command->owner;
    const MenuItem* other = arc->other ? arc->other : owner;
    const float a[2] = {owner->x + arc->ownerOffsetX, owner->y + arc->ownerOffsetY};
    const float b[2] = {other->x + arc->otherOffsetX, other->y + arc->otherOffsetY};
    const float* first = arc->ownerFirst ? a : b;
    const float* last = arc->ownerFirst ? b : a;
    ends[0][0] = first[0];
    ends[0][1] = first[1];
    ends[1][0] = last[0];
    ends[1][1] = last[1];
}

// The arc first grows from point 0 towards the fixed last point, then fades out, then ends its
// task. Its life does not depend on the command's started mark or end time.
void arcUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    auto* arc = dataOf<MenuArcData>(command);
    float* p = arc->points;
    if (!p) {
        menuTaskFree(task);
        return;
    }
    if (arc->next < arcPoints) {
        // Five points per update at most. Points 1 to 23 are made in five updates, 5 + 5 + 5 + 5 +
        // 3; points 0 and 24 were placed by menuCmdArc.
        for (std::int32_t made = 0; made < 5 && arc->next < arcPoints - 1; ++made) {
            const std::int32_t i = arc->next;
            const float* previous = &p[(i - 1) * 3];
            const float* end = &p[(arcPoints - 1) * 3];
            const float dx = end[0] - previous[0], dy = end[1] - previous[1];
            const float distance = std::sqrt(dx * dx + dy * dy);
            // The distance still to go, shared among the points left, so a detour is made up for
            // later on. For i = 1 and a distance of 230 the step is 230 / 23 = 10; for i = 23 it
            // is the whole remaining distance.
            const float step = distance / static_cast<float>(arcPoints - 1 - i);
            const float r1 = randomPoolFloat(arcTag), r2 = randomPoolFloat(arcTag);
            // Along the line the point goes between -0.2 and 1.3 steps for r2 from 0 to 1, and
            // across it up to one step to either side for r1 from 0 to 1. With a step of 10, r2 =
            // 0.8 and r1 = 0.5, it moves 12 - 2 = 10 ahead and 0 sideways.
            const float along = step * 1.5f * r2 - step * 0.2f;
            const float across = (r1 - 0.5f) * step * 2.0f;
            // Unit direction to the end point. When the previous point already lies on the end, a
            // fixed direction replaces the division by zero; the step is 0 then, so the new point
            // stays there.
            const float ux = distance > 0.0f ? dx / distance : 1.0f, uy = distance > 0.0f ? dy / distance : 0.0f;
            p[i * 3 + 0] = previous[0] + ux * along - uy * across;
            p[i * 3 + 1] = previous[1] + uy * along + ux * across;
            ++arc->next;
        }
        // Setting next to the full count lets arcDraw include the last segment and switches later
        // updates to the fade.
        if (arc->next >= arcPoints - 1) {
            arc->next = arcPoints;
            arc->life = 1.0f;
        }
        return;
    }
    if (arc->life >= frameTime) {
        // Alpha drops by 255 over a life of 1.0, so the arc is about invisible when the task ends.
        for (std::int32_t i = 0; i < arcPoints; ++i)
            p[i * 3 + 2] = std::max(0.0f, p[i * 3 + 2] - frameTime * 255.0f);
        arc->life -= frameTime;
        return;
    }
    menuTaskFree(task);
}

void arcDraw(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    auto* arc = dataOf<MenuArcData>(command);
    const float* p = arc->points;
    if (!p)
        return;
    // While the arc grows only the points made so far are joined; the zeroed ones and the waiting
    // end point are left out.
    const std::int32_t made = std::min(arc->next, arcPoints);
    for (std::int32_t i = 1; i < made; ++i) {
        const float* a = &p[(i - 1) * 3];
        const float* b = i == made - 1 && made < arcPoints ? &p[i * 3] : &p[i * 3];
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float length = std::sqrt(dx * dx + dy * dy);
        ColourRGBA colour = textState.colour;
        colour.alpha = static_cast<std::uint8_t>(std::clamp(a[2], 0.0f, 255.0f));
        // One stretched sprite per segment, centred between its points. From (0, 0) to (30, 40) it
        // is 50 long, centred on (15, 20) and turned by about 53 degrees. Its alpha is that of the
        // segment's first point.
        spriteDrawRotated(arc->texture, static_cast<std::int32_t>((a[0] + b[0]) * 0.5f),
                          static_cast<std::int32_t>((a[1] + b[1]) * 0.5f), 0.5f, static_cast<std::int32_t>(length),
                          10, std::atan2(dy, dx) * 180.0f / pi, 0.0f, 0.0f, 1.0f, 1.0f, &colour);
    }
}

void arcRelease(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    auto* arc = dataOf<MenuArcData>(command);
    std::free(arc->points);
    // menuCmdArc frees this pointer when the command runs again, so it must not keep the old
    // address. arcUpdate and arcDraw also read null as no arc.
    arc->points = nullptr;
}

// Records the owner's position and draws the older positions as fading copies. The task has no
// update routine, so this one also has to end it when the command stops. One position is stored
// per draw, so the trail's length in time follows the frame rate.
void trailDraw(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    auto* trail = dataOf<MenuTrailData>(command);
    MenuItem* owner = command->owner;
    float* h = trail->history;
    const std::int32_t n = trail->length;
    if (!h || n < 1)
        return;
    // Shifted from the back so that no entry is overwritten before it is copied. The history holds
    // n + 1 entries, which makes index n valid.
    for (std::int32_t k = n; k > 0; --k) {
        h[k * 3 + 0] = h[(k - 1) * 3 + 0];
        h[k * 3 + 1] = h[(k - 1) * 3 + 1];
        h[k * 3 + 2] = h[(k - 1) * 3 + 2];
    }
    h[0] = owner->x;
    h[1] = owner->y;
    h[2] = owner->z;
    trail->filled = std::min(trail->filled + 1, n + 1);
    // Only items of type 1 carry the image data used below. Other owners still have their
    // positions recorded but draw no trail.
    if (owner->type != 1 || !owner->typeData)
        return;
    auto* image = static_cast<MenuImageData*>(owner->typeData);
    // An animation state without frames falls back to state 3; if that has none either, nothing is
    // drawn.
    const std::int32_t state = image->frameCount[image->animState] > 0 ? image->animState : 3;
    if (image->frameCount[state] <= 0 || !image->frames[state])
        return;
    Texture* texture = image->frames[state][std::clamp(image->frame, 0, image->frameCount[state] - 1)];
    const std::uint8_t alpha = owner->colour.alpha;
    // Oldest first, so newer copies are drawn later. Entry 0 is the current position and is
    // skipped.
    for (std::int32_t k = trail->filled - 1; k >= 1; --k) {
        ColourRGBA colour = owner->colour;
        // The newest copy has half the owner's alpha and the rest fall off evenly. With n = 4 and
        // an alpha of 200, k = 1 gives 4 * 25 = 100 and k = 4 gives 25.
        colour.alpha = static_cast<std::uint8_t>(
            std::clamp(static_cast<float>(n - k + 1) * (static_cast<float>(alpha) / 2.0f / static_cast<float>(n)),
                       0.0f, 255.0f));
        spriteDrawRotated(texture, static_cast<std::int32_t>(h[k * 3]), static_cast<std::int32_t>(h[k * 3 + 1]),
                          h[k * 3 + 2] + static_cast<float>(k) * 0.001f,
                          static_cast<std::int32_t>(static_cast<float>(image->width) * owner->scaleX),
                          static_cast<std::int32_t>(static_cast<float>(image->height) * owner->scaleY),
                          image->rotation, image->u0, image->v0, image->u1, image->v1, &colour);
    }
}

void trailRelease(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    auto* trail = dataOf<MenuTrailData>(command);
    std::free(trail->history);
    trail->history = nullptr;
}

// ---- 15 lock input ----

void lockRelease(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    auto* lock = dataOf<MenuLockData>(command);
    MenuObject* menu = menuOf(command->owner);
    for (std::int32_t p = 0; p < 2 && menu; ++p) {
        if (lock->applied[p] && menu->inputDisabled[p] > 0)
            --menu->inputDisabled[p];
        lock->applied[p] = 0;
    }
}

// Holds the lock for the command's duration. The counts are undone by lockRelease, the release
// routine set on the task, not here.
void lockUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started || menuCommandClock(command) >= command->endTime)
        menuTaskFree(task);
}

// ---- 18, 19 calls; 20 re-enable; 22, 23 prompts; 25 disable; 26 quit ----

void callUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    auto* call = dataOf<MenuCallData>(command);
    if (command->started && menuCommandClock(command) < command->endTime) {
        if (call->function)
            call->function();
        return;
    }
    menuTaskFree(task);
}

// Same pattern as callUpdate, with the owner and two stored arguments passed on. Ending the task
// here also ends the drawing, since callDrawDraw has no time check of its own.
void callDrawUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    auto* call = dataOf<MenuCallDrawData>(command);
    if (command->started && menuCommandClock(command) < command->endTime) {
        if (call->update)
            call->update(command->owner, call->a, call->b);
        return;
    }
    menuTaskFree(task);
}

void callDrawDraw(MenuTask* task)
{
    MenuCommand* command = commandOf(task);
    auto* call = dataOf<MenuCallDrawData>(command);
    if (call->draw)
        call->draw(command->owner, call->a, call->b);
}

// Enables the owner again at a fixed interval counted in updates, not in time, and once more when
// the command stops. Only the interval path also sets mouseSelectable and acceptEnabled.
void reenableUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    auto* reenable = dataOf<MenuReenableData>(command);
    MenuItem* owner = command->owner;
    if (!command->started) {
        reenable->state = 1;
        owner->colour.red = owner->colour.green = owner->colour.blue = 255;
        menuItemEnable(owner);
        menuTaskFree(task);
        return;
    }
    // From 15, fourteen updates return with 14 down to 1 left; the fifteenth reaches 0, enables
    // the item and starts the count again.
    if (--reenable->countdown > 0)
        return;
    reenable->state = 1;
    reenable->countdown = 15;
    owner->colour.red = owner->colour.green = owner->colour.blue = 255;
    owner->mouseSelectable = 1;
    owner->acceptEnabled = 1;
    menuItemEnable(owner);
}

void setPromptUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started || menuCommandClock(command) >= command->endTime) {
        menuTaskFree(task);
        return;
    }
    auto* prompt = dataOf<MenuSetPromptData>(command);
    const std::int32_t slot = prompt->slot;
    // The slot is used as a shift count and an array index below, so it has to be in range first.
    if (slot < 0 || slot >= menuPromptSlotCount)
        return;
    // Set again only when something else changed the slot: the expansion and
    // the measuring are not redone every frame.
    const bool intact = (menuPrompts.mask & (1u << slot)) && menuPrompts.callback[slot] == prompt->callback &&
                        (prompt->action < 0 || menuPrompts.action[slot] == prompt->action);
    if (!intact && prompt->text)
        menuSetPrompt(slot, prompt->text, prompt->action, prompt->callback, 0, 1.0f);
}

// Clears on each update, so prompts that others set while the command runs are removed again at
// its next update.
void clearPromptsUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started || menuCommandClock(command) >= command->endTime) {
        menuTaskFree(task);
        return;
    }
    menuClearPrompts();
}

// Follows a condition word and acts only when it changes, because disabling moves focus and
// relinks neighbours. applied is 0 before the first action, 1 after disabling and 2 after
// enabling. A null condition counts as false.
void disableWhileUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    auto* data = dataOf<MenuDisableWhileData>(command);
    MenuItem* owner = command->owner;
    if (!command->started) {
        // A stopped command leaves the item enabled, and applied goes back to 0 so that the next
        // run acts on its first update whatever the condition is.
        menuItemEnable(owner);
        data->applied = 0;
        menuTaskFree(task);
        return;
    }
    const bool disable = data->condition && *data->condition != 0;
    if (disable && data->applied != 1) {
        menuItemDisable(owner);
        data->applied = 1;
    } else if (!disable && data->applied != 2) {
        menuItemEnable(owner);
        data->applied = 2;
    }
}

void quitUpdate(MenuTask* task, MenuMaps)
{
    // The hook comes before the quit message is posted. Either call below only queues the message,
    // so this update still returns normally.
    netLobbyShutdownHook();
    menuTaskFree(task);
    if (appWindow.window)
        PostMessageA(appWindow.window, WM_QUIT, 0, 0);
    else
        PostQuitMessage(0);
}

// ---- 27 hover colour ----

void hoverUpdate(MenuTask* task, MenuMaps)
{
    MenuCommand* command = commandOf(task);
    if (!command->started) {
        menuTaskFree(task);
        return;
    }
    auto* hover = dataOf<MenuHoverData>(command);
    MenuItem* owner = command->owner;
    MenuItem* target = hover->target ? hover->target : owner;
    if (hover->visible && !hover->visible(target)) {
        owner->hidden = 1;
        return;
    }
    owner->hidden = 0;
    if (menuItemMouseOver(target)) {
        target->colour = hover->hover;
        // Makes the pulse start afresh from colourA once the mouse leaves.
        hover->pulsing = 0;
        return;
    }
    const std::int32_t now = static_cast<std::int32_t>(gameTimeMs);
    if (!hover->pulsing) {
        hover->pulsing = 1;
        hover->pulseStart = now;
    }
    if (!hover->pulse) {
        target->colour = hover->colourA;
        return;
    }
    // Position within a 1000 ms cycle. Adding 1000 before the second remainder keeps the result
    // from 0 to 999 even when the clock is behind pulseStart: -300 becomes 700.
    const std::int32_t elapsed = ((now - hover->pulseStart) % 1000 + 1000) % 1000;
    // Half a sine wave per cycle: 0 at the start, 1 at 500 ms and back towards 0. A channel going
    // from 100 to 200 is at about 170 after 250 ms and at 200 after 500 ms.
    const float s = std::sin(static_cast<float>(elapsed) * 0.001f * pi);
    auto mix = [s](std::uint8_t a, std::uint8_t b) {
        const float v = static_cast<float>(a) - (static_cast<float>(a) - static_cast<float>(b)) * s;
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    target->colour.red = mix(hover->colourA.red, hover->colourB.red);
    target->colour.green = mix(hover->colourA.green, hover->colourB.green);
    target->colour.blue = mix(hover->colourA.blue, hover->colourB.blue);
    target->colour.alpha = mix(hover->colourA.alpha, hover->colourB.alpha);
}

}  // namespace

void menuCmdMove(MenuCommand* command)
{
    if (takeTask(command, 1, moveUpdate))
        dataOf<MenuMoveData>(command)->ownClock = menuCommandClock(command);
}

void menuCmdScale(MenuCommand* command)
{
    takeTask(command, 1, scaleUpdate);
}

// The pass count is kept in the command's data and survives a run, so it is reset here; an old
// count would push the new fade's time back by whole periods.
void menuCmdFade(MenuCommand* command)
{
    if (takeTask(command, 1, fadeUpdate))
        dataOf<MenuFadeData>(command)->count = 0;
}

void menuCmdPageEvent(MenuCommand* command)
{
    takeTask(command, 0, pageEventUpdate);
}

void menuCmdFlipBook(MenuCommand* command)
{
    auto* book = dataOf<MenuFlipBookData>(command);
    // A book without a depth offset is drawn on layer 5, one with an offset on layer 3.
    if (!takeTask(command, 1, flipBookUpdate, flipBookDraw, book->depthOffset == 0 ? 5 : 3))
        return;
    book->frame = 0;
    book->colour = book->startColour;
    // Playback counts from the clock at this moment, so the first update does not skip frames for
    // time that passed before the start.
    book->lastStep = menuCommandClock(command);
    if (book->frameTime < flipBookMinimumFrame)
        book->frameTime = flipBookMinimumFrame;
}

// Gives back the textures and then the array that held them. The cleared pointer and count make a
// repeated release do nothing and stop flipBookDraw from drawing.
void menuCmdFlipBookRelease(MenuCommand* command)
{
    auto* book = dataOf<MenuFlipBookData>(command);
    if (!book)
        return;
    for (std::int32_t i = 0; i < book->frameCount && book->textures; ++i) {
        if (book->textures[i])
            textureRelease(book->textures[i]);
    }
    std::free(book->textures);
    book->textures = nullptr;
    book->frameCount = 0;
}

void menuCmdWaitThenGo(MenuCommand* command)
{
    takeTask(command, 0, waitUpdate);
}

void menuCmdFollow(MenuCommand* command)
{
    takeTask(command, 1, followUpdate);
}

// Only sets state words and returns; the change of state is carried out by whatever reads them.
void menuStartRace()
{
    // The game mode stays as the sets chose it: the race's rules (quick
    // race, event, career) are read from it all the way to the results.
    gameState = 2;
    levelReloadRequest = 2;
    pauseRequest = 0;
    menuViewValue = 0;
    levelEffectsWord = 0;
}

void menuCmdStartRace(MenuCommand* command)
{
    takeTask(command, 1, startRaceUpdate);
}

void menuCmdSetWord(MenuCommand* command)
{
    MenuTask* task = takeTask(command, 2, setWordUpdate);
    // A plain store is done at once rather than at the task's next update. The null maps are fine
    // here, as the action 0 path does not read them, and that path also frees the task.
    if (task && dataOf<MenuSetWordData>(command)->action == 0)
        setWordUpdate(task, nullptr);
}

void menuCmdResume(MenuCommand* command)
{
    takeTask(command, 1, resumeUpdate);
}

// Prepares the points that arcUpdate fills in. The end points are taken once, here, so the arc
// does not follow items that move later.
void menuCmdArc(MenuCommand* command)
{
    MenuTask* task = takeTask(command, 1, arcUpdate, arcDraw, 2);
    if (!task)
        return;
    task->release = arcRelease;
    auto* arc = dataOf<MenuArcData>(command);
    // Drops points left from an earlier run. This needs points to be null or a heap pointer before
    // the first run.
    std::free(arc->points);
    arc->points = static_cast<float*>(std::calloc(arcPoints * 3, sizeof(float)));
    if (!arc->points) {
        menuTaskFree(task);
        return;
    }
    // Point 0 is the start, placed below, so growth begins at point 1, which reads its
    // predecessor.
    arc->next = 1;
    arc->life = 0.0f;
    float ends[2][2];
    arcEnds(command, ends);
    arc->points[0] = ends[0][0];
    arc->points[1] = ends[0][1];
    arc->points[(arcPoints - 1) * 3] = ends[1][0];
    arc->points[(arcPoints - 1) * 3 + 1] = ends[1][1];
    for (std::int32_t i = 0; i < arcPoints; ++i)
        arc->points[i * 3 + 2] = 255.0f;
}

void menuCmdTrail(MenuCommand* command)
{
    auto* trail = dataOf<MenuTrailData>(command);
    MenuTask* task = takeTask(command, 1, nullptr, trailDraw, 3);
    if (!task)
        return;
    task->release = trailRelease;
    std::free(trail->history);
    trail->length = std::max(trail->length, 0);
    // One entry more than the length, for the current position. If the allocation fails, history
    // is null and trailDraw does nothing until the command stops.
    trail->history = static_cast<float*>(std::calloc(static_cast<std::size_t>(trail->length) + 1, 3 * sizeof(float)));
    trail->filled = 0;
}

// Locks from the moment the command runs, not from the first update. The release routine is set
// before the counts go up, so each count has its counterpart.
void menuCmdLockInput(MenuCommand* command)
{
    MenuTask* task = takeTask(command, 0, lockUpdate);
    if (!task)
        return;
    task->release = lockRelease;
    auto* lock = dataOf<MenuLockData>(command);
    MenuObject* menu = menuOf(command->owner);
    const std::int32_t code = lock->playerCode;
    // Codes 0 and -2 lock the first player, 1 and -1 the second, and values from 2 up or below -2
    // lock both.
    const bool first = code == 0 || code == -2 || code >= 2 || code < -2;
    const bool second = code == 1 || code == -1 || code >= 2 || code < -2;
    lock->applied[0] = first;
    lock->applied[1] = second;
    if (first)
        ++menu->inputDisabled[0];
    if (second)
        ++menu->inputDisabled[1];
}

void menuCmdCall(MenuCommand* command)
{
    auto* call = dataOf<MenuCallData>(command);
    if (!takeTask(command, 1, callUpdate, nullptr, 3))
        return;
    if (!call->skipFirst && call->function)
        call->function();
}

// The first update call is made here unless skipFirst is set; the draw routine is left to the
// task.
void menuCmdCallDraw(MenuCommand* command)
{
    auto* call = dataOf<MenuCallDrawData>(command);
    if (!takeTask(command, 1, callDrawUpdate, callDrawDraw, 3))
        return;
    if (!call->skipFirst && call->update)
        call->update(command->owner, call->a, call->b);
}

void menuCmdReenable(MenuCommand* command)
{
    if (!takeTask(command, 1, reenableUpdate, nullptr, 3))
        return;
    auto* reenable = dataOf<MenuReenableData>(command);
    reenable->state = 1;
    reenable->countdown = 15;
}

void menuCmdSetPrompt(MenuCommand* command)
{
    if (!takeTask(command, 1, setPromptUpdate))
        return;
    auto* prompt = dataOf<MenuSetPromptData>(command);
    menuSetPrompt(prompt->slot, prompt->text, prompt->action, prompt->callback, 0, 1.0f);
}

// Clears at once, so prompts do not stay up until the task's first update.
void menuCmdClearPrompts(MenuCommand* command)
{
    if (takeTask(command, 1, clearPromptsUpdate))
        menuClearPrompts();
}

void menuCmdDisableWhile(MenuCommand* command)
{
    takeTask(command, 1, disableWhileUpdate, nullptr, 3);
}

void menuCmdQuit(MenuCommand* command)
{
    takeTask(command, 1, quitUpdate, nullptr, 3);
}

void menuCmdHover(MenuCommand* command)
{
    takeTask(command, 1, hoverUpdate, nullptr, 3);
}

// Puts the item back into the navigation chain by pointing its neighbours at it again. This relies
// on menuItemDisable leaving the item's own four links alone. Red, green and blue return to 255,
// and alpha is kept.
void menuItemEnable(MenuItem* item)
{
    item->disabled = 0;
    item->colour.red = item->colour.green = item->colour.blue = 255;
    if (item->up)
        item->up->down = item;
    if (item->down)
        item->down->up = item;
    if (item->left)
        item->left->right = item;
    if (item->right)
        item->right->left = item;
}

// Greys the item and takes it out of the navigation chain. With A above B above C, disabling B
// makes A.down = C and C.up = A, while B still points to both, so menuItemEnable can undo it.
void menuItemDisable(MenuItem* item)
{
    item->disabled = 1;
    item->colour.red = item->colour.green = item->colour.blue = 128;
    MenuObject* menu = menuOf(item);
    if (menu && item->hasFocus) {
        // Focus goes to the first neighbour found in the order up, left, down, right. An item
        // without neighbours keeps the focus even though it is disabled.
        MenuItem* next = item->up ? item->up : item->left ? item->left : item->down ? item->down : item->right;
        if (next) {
            menu->focused = next;
            menuToggleFocus(item);
            menuToggleFocus(next);
        }
    }
    if (item->up)
        item->up->down = item->down;
    if (item->down)
        item->down->up = item->up;
    if (item->left)
        item->left->right = item->right;
    if (item->right)
        item->right->left = item->left;
}
