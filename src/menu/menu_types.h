// The menu framework's shared types, as far as the item-type handlers built
// so far read them, and its task pool. Only the least is here: the page and
// item fields those handlers use, until the page and item tree lands.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

class ActionMap;
struct MenuItem;
struct MenuObject;
struct MenuTask;

// A per-frame worker of the menu object: update runs once a frame with the
// two players' action maps, draw in the render pass of its layer, release
// when the task is freed.
using MenuTaskUpdate = void (*)(MenuTask* task, ActionMap* maps);
using MenuTaskCallback = void (*)(MenuTask* task);

struct MenuTask {
    MenuTaskUpdate update;
    MenuTaskCallback draw;
    std::int32_t layer;  // 0 to 7; 1 after allocation
    MenuTaskCallback release;
    std::uint32_t param;
    MenuItem* item;
    std::uint32_t inUse;
};

constexpr std::int32_t menuTaskCount = 800;

struct MenuObject {
    MenuTask tasks[menuTaskCount];
};

struct MenuPage {
    MenuObject* owner;
};

struct MenuItem {
    MenuPage* page;
    float x, y, z;  // screen pixels; z a depth
    ColourRGBA colour;
    std::int32_t type;
    void* typeData;  // owned by the item; its layout goes by the type
    std::uint32_t hidden;
};

// A free task of the range (0: records 0-9, 1: 10-789, any other: 790-799),
// cleared, with layer 1; null when the range is full or there is no menu.
MenuTask* menuTaskAlloc(MenuObject* menu, std::int32_t range);
// Runs the task's release and clears it; null is ignored.
void menuTaskFree(MenuTask* task);
