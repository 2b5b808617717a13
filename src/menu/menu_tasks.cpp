/*
 * Hands out task slots from the menu's own array, taking the first free one in the range asked
 * for, and resets a slot when it is freed. A full range gives null.
 */
#include "menu/menu_types.h"

namespace {

struct TaskRange {
    std::int32_t first;
    std::int32_t end;
};

TaskRange rangeOf(std::int32_t range)
{
    if (range == 0)
        return {0, 10};
    if (range == 1)
        return {10, 790};
    return {790, menuTaskCount};
}

}  // namespace

MenuTask* menuTaskAlloc(MenuObject* menu, std::int32_t range)
{
    if (!menu)
        return nullptr;
    const TaskRange r = rangeOf(range);
    for (std::int32_t i = r.first; i < r.end; ++i) {
        MenuTask& task = menu->tasks[i];
        if (!task.inUse) {
            task = MenuTask{};
            task.layer = 1;
            task.inUse = 1;
            return &task;
        }
    }
    return nullptr;
}

void menuTaskFree(MenuTask* task)
{
    if (!task)
        return;
    // Runs before the reset, while the task's fields can still be read.
    if (task->release)
        task->release(task);
    *task = MenuTask{};
}
