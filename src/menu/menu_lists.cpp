// Lists over ordinary items of a page: the selector (type 9), the paged list
// (type 10) and the free-scrolling panel (type 13). They move their children
// in whole steps or by offsets and fade them out towards the window's edges.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/loop/window.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"

namespace {

// Each init function attaches a task to an item: its update turns keys and clicks into a new
// selection or offset, and its draw paints the arrows. Scrolling changes the children's own
// coordinates, and their alpha is then recomputed from the new positions, so moving has to come
// before fading. The paged list reads that alpha back to learn which children are in view. In the
// selector the stored index decides which child has the focus, while in the paged list the focused
// child decides the index. The panel has no selection and remembers only how far it has shifted
// its children.
constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA grey{127, 127, 127, 255};
// A press on an arrow has to last longer than this before the paged list goes on stepping; from
// then on it steps once per update until the button or the pointer leaves the arrow.
constexpr float pagedRepeatSeconds = 0.4f;
constexpr float panelRepeatSeconds = 0.2f;
// Turns an input strength into distance per update: the panel's arrows count as 127, and 127 *
// 0.03937008 gives 5 units.
constexpr float scrollPerUnit = 0.03937008f;

// The outer limits and the window inside them. A child is opaque within the window, fades between
// window and limit, and is invisible beyond the limit.
struct Bounds {
    std::int32_t minY, maxY, minX, maxX;
    std::int32_t winMinY, winMaxY, winMinX, winMaxX;
};

// Lets lists and panels share one fade routine, since both data types carry the same eight field
// names. The values are filled in by position, so their order must follow the member order of
// Bounds.
template <class T>
Bounds boundsOf(const T* data)
{
    return Bounds{data->minY, data->maxY, data->minX, data->maxX, data->winMinY, data->winMaxY, data->winMinX,
                  data->winMaxX};
}

// Alpha for one axis, falling in a straight line from the window's edge to the outer limit. With
// lo 0 and winLo 100, a child at 25 gets 255 * 25 / 100 = 63.75; at 100 it is fully opaque, and at
// -1 it gets 0.
float axisAlpha(float v, float lo, float winLo, float winHi, float hi)
{
    if (v < lo || v > hi)
        return 0.0f;
    if (v < winLo)
        return winLo > lo ? 255.0f * (v - lo) / (winLo - lo) : 255.0f;
    if (v > winHi)
        return hi > winHi ? 255.0f * (hi - v) / (hi - winHi) : 255.0f;
    return 255.0f;
}

// Bit 2 of the flags fades along x and bit 1 along y. With both set the lower alpha wins, so a
// child outside on either axis disappears; with neither set it stays opaque. Only the alpha is
// written, the other colour channels keep their values.
void fade(const Bounds& b, std::uint32_t flags, MenuItem* child)
{
    if (!child)
        return;
    float alpha = 255.0f;
    if (flags & 2)
        alpha = std::min(alpha, axisAlpha(child->x, static_cast<float>(b.minX), static_cast<float>(b.winMinX),
                                          static_cast<float>(b.winMaxX), static_cast<float>(b.maxX)));
    if (flags & 1)
        alpha = std::min(alpha, axisAlpha(child->y, static_cast<float>(b.minY), static_cast<float>(b.winMinY),
                                          static_cast<float>(b.winMaxY), static_cast<float>(b.maxY)));
    child->colour.alpha = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
}

// Types 9 and 10 share one data layout. The type is checked before the cast because typeData
// carries no type of its own; other items, and null, give null.
MenuListData* listOf(MenuItem* item)
{
    return item && (item->type == 9 || item->type == 10) ? static_cast<MenuListData*>(item->typeData) : nullptr;
}

MenuPanelData* panelOf(MenuItem* item)
{
    return item && item->type == 13 ? static_cast<MenuPanelData*>(item->typeData) : nullptr;
}

// Lists react only while no modal box is waiting for an answer, the input owner is 0 and the page
// is in state 3. The item itself must not be null.
bool listInputOpen(const MenuItem* item)
{
    return !msgBoxAnyOpen() && menuGetInputOwner() == 0 && item->page && item->page->state == 3;
}

void fadeAll(MenuListData* list)
{
    for (std::int32_t k = 0; k < list->count; ++k)
        menuListFade(list, list->items[k]);
}

// Null covers a missing array or index, an empty list, an index out of range and an empty slot, so
// callers need one test only.
MenuItem* selectedChild(MenuListData* list)
{
    if (!list->items || !list->selected || list->count < 1)
        return nullptr;
    const std::int32_t index = *list->selected;
    return index >= 0 && index < list->count ? list->items[index] : nullptr;
}

// Moves the index by one and either wraps or stops at the ends. With 5 entries and index 4, a step
// of +1 gives 5, which becomes 0 when wrapping and 4 otherwise. The old child loses its focus
// here, but the new one receives it later in selectorTask, which takes the missing focus as its
// sign to scroll.
void selectStep(MenuListData* list, std::int32_t direction)
{
    if (!list->selected || list->count < 1)
        return;
    const std::int32_t old = *list->selected;
    std::int32_t index = old + direction;
    if (index >= list->count)
        index = list->wrap ? 0 : list->count - 1;
    if (index < 0)
        index = list->wrap ? list->count - 1 : 0;
    // A list of one entry, or a step against a closed end, changes nothing and therefore plays no
    // tick.
    if (index == old)
        return;
    // This must run before the index is overwritten, because selectedChild looks the old child up
    // through it.
    if (MenuItem* previous = selectedChild(list))
        previous->hasFocus = 0;
    *list->selected = index;
    menuPlayTickFlat();
}

// The hover test uses the same rectangle as the sprite, including a negative width or height where
// the caller passes one.
void drawArrow(Texture* arrow, float x, float y, float w, float h, float rotation, float depth)
{
    const bool over = menuMouseInRect(x, y, w, h, 0, 0) != 0;
    menuDrawSprite(arrow, x, y, depth, w, h, rotation, over ? &white : &grey);
}

// ---- type 9 ----

void selectorTask(MenuTask* task, MenuMaps maps)
{
    // Nothing of the task may be used after this reports true, since the task has ended along with
    // its page.
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    MenuListData* list = listOf(item);
    if (!list || !listInputOpen(item))
        return;
    MenuObject* menu = menuOf(item);
    std::int32_t step = 0;
    // Clicks are read even when the item lacks the focus, and move it there. Only horizontal
    // selectors take them; vertical ones are driven by keys alone.
    if ((list->flags & 2) && menuMouseClicked(0)) {
        float x, y, w, h;
        if (menuStripArrowRect(item, -1, &x, &y, &w, &h) && menuMouseInRect(x, y, w, h, 0, 0))
            step = -1;
        else if (menuStripArrowRect(item, 1, &x, &y, &w, &h) && menuMouseInRect(x, y, w, h, 0, 0))
            step = 1;
        if (step != 0 && menu->focused != item)
            menuGoToItem(item);
    }
    if (item->hasFocus) {
        // Presses of both players add up, so opposite presses in one update cancel out.
        for (std::int32_t p = 0; p < 2; ++p) {
            if (!menuPlayerEnabled(menu, p))
                continue;
            if (list->flags & 1) {
                step += menuActionTriggered(maps[p], menuActionDown) ? 1 : 0;
                step -= menuActionTriggered(maps[p], menuActionUp) ? 1 : 0;
            }
            if (list->flags & 2) {
                step += menuActionTriggered(maps[p], menuActionRight) ? 1 : 0;
                step -= menuActionTriggered(maps[p], menuActionLeft) ? 1 : 0;
            }
        }
    }
    // The sum is cut to a single step: two players pressing right together, which gives 2, still
    // move by one entry.
    if (step != 0)
        selectStep(list, step > 0 ? 1 : -1);
    MenuItem* child = selectedChild(list);
    // A selected child without focus means the index has changed since the last update, through
    // selectStep or by a write from elsewhere. Setting the focus at once keeps the scrolling to
    // one run per change.
    if (child && !child->hasFocus) {
        child->hasFocus = 1;
        menuListScrollTo(list, child);
    }
}

void selectorDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    MenuListData* list = listOf(item);
    if (!list || !list->arrow || item->hidden)
        return;
    const float w = menuTextureWidth(list->arrow) * item->scaleX;
    const float h = menuTextureHeight(list->arrow) * item->scaleY;
    const float offset = static_cast<float>(list->arrowOffset);
    // These positions and signs repeat those of menuStripArrowRect, which does the hit test for
    // clicks. Both have to change together, or a click would no longer land on the drawn arrow.
    if (list->flags & 2) {
        drawArrow(list->arrow, item->x - offset, item->y, -w, h, 0.0f, 0.5f);
        drawArrow(list->arrow, item->x + offset, item->y, w, h, 0.0f, 0.5f);
    } else if (list->flags & 1) {
        drawArrow(list->arrow, item->x, item->y + offset, w, -h, 0.0f, 0.5f);
        drawArrow(list->arrow, item->x, item->y - offset, w, h, 0.0f, 0.5f);
    }
}

// ---- type 10 ----

struct PagedArrows {
    float backX, backY, forwardX, forwardY, rotationBack, rotationForward;
    bool backShown, forwardShown;
};

// Finds the first and last child with an alpha above 0 and offers an arrow where more children lie
// beyond them. With 6 children of which 2 to 4 show, both arrows appear; with 0 to 4 showing, only
// the forward one does. If none shows, neither appears. The result is only as current as the last
// fade.
PagedArrows pagedArrows(MenuListData* list)
{
    PagedArrows a{};
    std::int32_t first = -1, last = -1;
    for (std::int32_t k = 0; k < list->count; ++k) {
        if (list->items[k] && list->items[k]->colour.alpha != 0) {
            if (first < 0)
                first = k;
            last = k;
        }
    }
    a.backShown = first > 0;
    a.forwardShown = last >= 0 && last < list->count - 1;
    const float inset = menuLayoutX(20.0f);
    // Vertical lists carry their arrows on the right edge, at the top and bottom of the window;
    // horizontal ones carry them at its two upper corners and need no rotation.
    if (list->flags & 1) {
        a.backX = static_cast<float>(list->winMaxX) - inset;
        a.backY = static_cast<float>(list->winMinY);
        a.forwardX = static_cast<float>(list->winMaxX) - inset;
        a.forwardY = static_cast<float>(list->winMaxY);
        a.rotationBack = -90.0f;
        a.rotationForward = 90.0f;
    } else {
        a.backX = static_cast<float>(list->winMinX) + inset;
        a.backY = static_cast<float>(list->winMinY);
        a.forwardX = static_cast<float>(list->winMaxX) - inset;
        a.forwardY = static_cast<float>(list->winMinY);
    }
    return a;
}

void pagedListTask(MenuTask* task, MenuMaps maps)
{
    MenuItem* item = task->item;
    MenuListData* list = listOf(item);
    // The held direction lives in the list's data and outlasts the task, so it is cleared before
    // the task is freed; otherwise a page opened again could start with an old direction.
    if (!item->page || item->page->state == 0) {
        if (list)
            list->heldDirection = 0;
        menuTaskFree(task);
        return;
    }
    if (!list || !list->items)
        return;
    std::int32_t first = -1, last = -1;
    for (std::int32_t k = 0; k < list->count; ++k) {
        if (list->items[k] && list->items[k]->colour.alpha != 0) {
            if (first < 0)
                first = k;
            last = k;
        }
    }
    std::int32_t move = 0;
    if (listInputOpen(item)) {
        if (list->arrow) {
            const bool clicked = menuMouseClicked(0);
            const bool held = menuMouseDown(0) && menuMouseHeldSeconds(0) > pagedRepeatSeconds;
            // Once the button is up, a later hold has to begin with a new click on an arrow.
            if (!menuMouseDown(0))
                list->heldDirection = 0;
            const PagedArrows a = pagedArrows(list);
            const float w = menuTextureWidth(list->arrow), h = menuTextureHeight(list->arrow);
            // A hold repeats only for the arrow on which the press began. Dragging a held button
            // from one arrow onto the other therefore does not reverse the list.
            if (a.backShown && menuMouseInRect(a.backX, a.backY, w, h, 0, 0) &&
                (clicked || (held && list->heldDirection == -1))) {
                move = -1;
                menuPlayTick();
                if (clicked)
                    list->heldDirection = -1;
            } else if (a.forwardShown && menuMouseInRect(a.forwardX, a.forwardY, w, h, 0, 0) &&
                       (clicked || (held && list->heldDirection == 1))) {
                move = 1;
                menuPlayTick();
                if (clicked)
                    list->heldDirection = 1;
            }
        }
        // Keys count only when the mouse has not already moved the list, and the first player with
        // a usable press ends the loop.
        for (std::int32_t p = 0; p < 2 && move == 0; ++p) {
            const std::int32_t backAction = list->flags & 1 ? menuActionScrollUp : menuActionScrollLeft;
            const std::int32_t forwardAction = list->flags & 1 ? menuActionScrollDown : menuActionScrollRight;
            if (first > 0 && menuActionTriggered(maps[p], backAction))
                move = -1;
            else if (last >= 0 && last < list->count - 1 && menuActionTriggered(maps[p], forwardAction))
                move = 1;
        }
    }
    // The target is the neighbour of the visible range, not of the selected child. If 2 to 4 show
    // and 3 is selected, forward goes to 5 and back goes to 1. An empty slot there cancels the
    // move.
    if (move < 0 && first > 0 && list->items[first - 1])
        menuGoToItem(list->items[first - 1]);
    else if (move > 0 && last >= 0 && last + 1 < list->count && list->items[last + 1])
        menuGoToItem(list->items[last + 1]);
    MenuItem* child = selectedChild(list);
    // Here the index follows the focus. When the selected child has lost it, the first child that
    // has it becomes the selection and is scrolled into view; if no child has it, the index stays
    // as it is.
    if (child && !child->hasFocus && list->selected) {
        for (std::int32_t k = 0; k < list->count; ++k) {
            if (list->items[k] && list->items[k]->hasFocus) {
                *list->selected = k;
                menuListScrollTo(list, list->items[k]);
                break;
            }
        }
    }
}

void pagedListDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    MenuListData* list = listOf(item);
    if (!list || !list->arrow || !item->page || item->page->state == 0)
        return;
    const PagedArrows a = pagedArrows(list);
    const float w = menuTextureWidth(list->arrow), h = menuTextureHeight(list->arrow);
    // The back arrow of a horizontal list is turned by its negative width, that of a vertical list
    // by the rotation from pagedArrows.
    const bool horizontal = !(list->flags & 1);
    if (a.backShown)
        drawArrow(list->arrow, a.backX, a.backY, horizontal ? -w : w, h, a.rotationBack, 1.0f);
    if (a.forwardShown)
        drawArrow(list->arrow, a.forwardX, a.forwardY, w, h, a.rotationForward, 1.0f);
}

// ---- type 13 ----

void panelFadeAll(MenuPanelData* panel)
{
    const Bounds b = boundsOf(panel);
    for (std::int32_t k = 0; k < panel->count; ++k)
        fade(b, panel->flags, panel->items[k]);
}

// Scrolls while the panel has the focus. Mouse arrows take precedence over keys, and the wanted
// shift is limited to the allowed range before it reaches the children.
void panelTask(MenuTask* task, MenuMaps maps)
{
    MenuItem* item = task->item;
    MenuPanelData* panel = panelOf(item);
    if (!item->page || item->page->state == 0) {
        // The children's coordinates were shifted in place, so the whole offset is taken back
        // before the task goes. Without this they would stay displaced while menuPanelInit starts
        // again from an offset of 0.
        if (panel && panel->items) {
            for (std::int32_t k = 0; k < panel->count; ++k) {
                if (MenuItem* child = panel->items[k]) {
                    child->x -= panel->offsetX;
                    child->y -= panel->offsetY;
                }
            }
            panel->offsetX = panel->offsetY = 0.0f;
        }
        menuTaskFree(task);
        return;
    }
    if (!panel || !panel->items || !listInputOpen(item))
        return;
    MenuObject* menu = menuOf(item);
    float back = 0.0f, forward = 0.0f;
    if (menuMouseClicked(0) || (menuMouseDown(0) && menuMouseHeldSeconds(0) > panelRepeatSeconds)) {
        float x, y, w, h, r;
        if (menuPanelArrowRect(item, -1, &x, &y, &w, &h, &r) && menuMouseInRect(x, y, w, h, 0, 0))
            back = 127.0f;
        else if (menuPanelArrowRect(item, 1, &x, &y, &w, &h, &r) && menuMouseInRect(x, y, w, h, 0, 0))
            forward = 127.0f;
        // A click focuses the panel only if it accepts input. Otherwise the focus test below ends
        // the update and the click scrolls nothing.
        if ((back > 0.0f || forward > 0.0f) && !item->hasFocus && item->acceptEnabled)
            menuGoToItem(item);
    }
    if (!item->hasFocus)
        return;
    // The loop ends as soon as one source has supplied a strength, so two players never add up to
    // a faster scroll.
    for (std::int32_t p = 0; p < 2 && back == 0.0f && forward == 0.0f; ++p) {
        if (!menuPlayerEnabled(menu, p))
            continue;
        if (panel->flags & 1) {
            if (menuActionIsDown(maps[p], menuActionScrollDown))
                forward = static_cast<float>(menuActionAnalog(maps[p], menuActionScrollDown));
            else if (menuActionIsDown(maps[p], menuActionScrollUp))
                back = static_cast<float>(menuActionAnalog(maps[p], menuActionScrollUp));
        } else {
            if (menuActionIsDown(maps[p], menuActionScrollLeft))
                back = static_cast<float>(menuActionAnalog(maps[p], menuActionScrollLeft));
            else if (menuActionIsDown(maps[p], menuActionScrollRight))
                forward = static_cast<float>(menuActionAnalog(maps[p], menuActionScrollRight));
        }
    }
    const float amount = (back - forward) * scrollPerUnit;
    float dx = 0.0f, dy = 0.0f;
    // Vertical movement is cut to whole units: a strength of 25 gives 0.98 and so no movement,
    // while 26 gives 1. Horizontal movement keeps its fraction.
    if (panel->flags & 1)
        dy = std::trunc(amount);
    else
        dx = amount;
    // Offsets run from minOffset up to 0, and what remains in dx is the shift really possible. At
    // -98 with a minimum of -100, a forward shift of -5 becomes -2. The inner min turns a positive
    // minimum into 0, which stops the scrolling and keeps the lower bound of std::clamp from
    // exceeding the upper one.
    dx = std::clamp(panel->offsetX + dx, std::min(panel->minOffsetX, 0.0f), 0.0f) - panel->offsetX;
    dy = std::clamp(panel->offsetY + dy, std::min(panel->minOffsetY, 0.0f), 0.0f) - panel->offsetY;
    if (dx == 0.0f && dy == 0.0f)
        return;
    panel->offsetX += dx;
    panel->offsetY += dy;
    for (std::int32_t k = 0; k < panel->count; ++k) {
        if (MenuItem* child = panel->items[k]) {
            child->x += dx;
            child->y += dy;
        }
    }
    // Alpha depends on position, so it is renewed once the children have moved.
    panelFadeAll(panel);
}

void panelDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    if (!panelOf(item) || !item->page || item->page->state == 0)
        return;
    for (std::int32_t direction : {-1, 1}) {
        float x, y, w, h, r;
        if (menuPanelArrowRect(item, direction, &x, &y, &w, &h, &r))
            drawArrow(menuSlot(menuSlotArrow), x, y, w, h, r, 0.5f);
    }
}

// If no task can be allocated the item is left without input handling and arrows, and the caller
// is not told.
void installListTask(MenuItem* item, MenuTaskUpdate update, MenuTaskDraw draw)
{
    MenuTask* task = menuTaskAlloc(menuOf(item), 1);
    if (!task)
        return;
    task->update = update;
    task->draw = draw;
    task->layer = 2;
    task->item = item;
}

// Shared start of both list types. The task is installed before the check for children, so an
// empty list still gets one.
void listInit(MenuItem* item, bool paged)
{
    MenuListData* list = listOf(item);
    if (!list)
        return;
    // Only the selector falls back to a default arrow. A paged list without one draws no arrows
    // and is moved by keys alone.
    if (!list->arrow && !paged)
        list->arrow = menuLoadTexture("art/menus/generic", "MeterRightArrow");
    installListTask(item, paged ? pagedListTask : selectorTask, paged ? pagedListDraw : selectorDraw);
    if (!list->items || list->count < 1)
        return;
    // The clamp relies on the count being at least 1, as checked above; an empty list would give
    // it an upper bound of -1.
    if (list->selected)
        *list->selected = std::clamp(*list->selected, 0, list->count - 1);
    MenuItem* child = selectedChild(list);
    if (!child)
        return;
    child->hasFocus = 1;
    menuListScrollTo(list, child);
    // menuListScrollTo fades only after a move, so a child already within the window would leave
    // the starting alphas unset without this call.
    fadeAll(list);
    // In a paged list the children themselves take the menu's focus; for a selector the menu's
    // focused item is left alone.
    if (paged) {
        if (MenuObject* menu = menuOf(item))
            menu->focused = child;
    }
}

}  // namespace

void menuListFade(MenuListData* list, MenuItem* child)
{
    if (list)
        fade(boundsOf(list), list->flags, child);
}

// Shifts the whole list by whole steps until the child lies in the window. With a step of 50 and a
// window from 0 to 100, a child at 220 passes 170 and 120 and stops at 70. A step of 0 or less is
// refused, as it could not bring the child closer.
void menuListScrollTo(MenuListData* list, MenuItem* child)
{
    if (!list || !child || !list->items || list->step <= 0)
        return;
    const bool vertical = list->flags & 1;
    const float winMin = static_cast<float>(vertical ? list->winMinY : list->winMinX);
    const float winMax = static_cast<float>(vertical ? list->winMaxY : list->winMaxX);
    const float lowest = static_cast<float>(vertical ? list->minY : list->minX) - static_cast<float>(list->step);
    const float step = static_cast<float>(list->step), span = static_cast<float>(list->span);
    // A window narrower than a step could never hold the child: stop after
    // every child has passed once.
    for (std::int32_t guard = 0; guard <= list->count + 1; ++guard) {
        const float at = vertical ? child->y : child->x;
        float delta = 0.0f;
        if (at > winMax)
            delta = -step;
        else if (at < winMin)
            delta = step;
        else
            break;
        for (std::int32_t k = 0; k < list->count; ++k) {
            MenuItem* other = list->items[k];
            if (!other)
                continue;
            float& v = vertical ? other->y : other->x;
            v += delta;
            // A wrapping list is a ring of length span. With a minimum of 0, a step of 50 and a
            // span of 300, positions are kept from -50 to 250: a child pushed to -80 comes back at
            // 220.
            if (list->wrap && span > 0.0f) {
                if (v < lowest)
                    v += span;
                else if (v > lowest + span)
                    v -= span;
            }
        }
        fadeAll(list);
    }
}

// Gives the panel's drawing and its hit test the same rectangle. Direction -1 is back and 1 is
// forward; the output values are written only when the result is true. The width can be negative.
bool menuPanelArrowRect(MenuItem* item, std::int32_t direction, float* x, float* y, float* width, float* height,
                        float* rotation)
{
    MenuPanelData* panel = panelOf(item);
    Texture* arrow = menuSlot(menuSlotArrow);
    if (!panel || !arrow || direction == 0)
        return false;
    const float w = menuTextureWidth(arrow), h = menuTextureHeight(arrow);
    const float inset = menuLayoutX(20.0f);
    *width = w;
    *height = h;
    *rotation = 0.0f;
    // A vertical panel shows its arrows on one side, chosen by arrowSide, and tells them apart by
    // rotation instead of by a negative width.
    if (panel->flags & 1) {
        *x = panel->arrowSide ? static_cast<float>(panel->winMinX) + inset : static_cast<float>(panel->winMaxX) - inset;
        *y = static_cast<float>(direction < 0 ? panel->winMinY : panel->winMaxY);
        *rotation = direction < 0 ? -90.0f : 90.0f;
    } else {
        *y = static_cast<float>(panel->winMinY);
        if (direction < 0) {
            *x = static_cast<float>(panel->winMaxX) - inset;
        } else {
            *x = static_cast<float>(panel->winMinX) + inset;
            *width = -w;
        }
    }
    return true;
}

// Hit rectangle of a selector's arrow, with the horizontal layout winning if both flag bits are
// set. With the item at x 200 and an arrowOffset of 60, direction -1 lies at 140 and 1 at 260. The
// outputs stay untouched when it returns false.
bool menuStripArrowRect(MenuItem* item, std::int32_t direction, float* x, float* y, float* width, float* height)
{
    MenuListData* list = listOf(item);
    if (!list || direction == 0 || !(list->flags & 3))
        return false;
    const float w = menuTextureWidth(list->arrow) * item->scaleX;
    const float h = menuTextureHeight(list->arrow) * item->scaleY;
    const float spacing = static_cast<float>(list->arrowOffset);
    *x = item->x;
    *y = item->y;
    *width = w;
    *height = h;
    if (list->flags & 2) {
        *x += direction > 0 ? spacing : -spacing;
        if (direction < 0)
            *width = -w;
    } else {
        *y += direction > 0 ? -spacing : spacing;
        if (direction < 0)
            *height = -h;
    }
    return true;
}

void menuSelectorInit(MenuItem* item)
{
    listInit(item, false);
}

void menuPagedListInit(MenuItem* item)
{
    listInit(item, true);
}

// Frees the two arrays and gives up the arrow texture, but not the children, which the list only
// points to. The arrays must come from the malloc family. Null pointers and a count of 0 make a
// second call harmless and leave later loops nothing to visit.
void menuListRelease(MenuItem* item)
{
    MenuListData* list = listOf(item);
    if (!list)
        return;
    std::free(list->items);
    std::free(list->itemIds);
    list->items = nullptr;
    list->itemIds = nullptr;
    list->count = 0;
    if (list->arrow)
        textureRelease(list->arrow);
    list->arrow = nullptr;
}

// Expects the children at their unshifted places, because the offset starts at 0 and scrolling is
// measured from there.
void menuPanelInit(MenuItem* item)
{
    MenuPanelData* panel = panelOf(item);
    if (!panel)
        return;
    installListTask(item, panelTask, panelDraw);
    panel->offsetX = panel->offsetY = 0.0f;
    if (panel->items)
        panelFadeAll(panel);
}

// No texture is released here: the panel's arrow comes from a shared menu slot and does not belong
// to it.
void menuPanelRelease(MenuItem* item)
{
    MenuPanelData* panel = panelOf(item);
    if (!panel)
        return;
    std::free(panel->items);
    std::free(panel->itemIds);
    panel->items = nullptr;
    panel->itemIds = nullptr;
    panel->count = 0;
}
