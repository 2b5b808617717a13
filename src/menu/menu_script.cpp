/*
 * Begin and end accept any line unread; the other two return 1 only when enough arguments are
 * left, and none touches the state.
 */
#include "menu/menu_script.h"

#include "menu/menu.h"

#include "objects/script/script_reader.h"

std::int32_t sCmd_menuItem_begin(ScriptLine*, std::int32_t*)
{
    return 1;
}

std::int32_t sCmd_menuItem_end(ScriptLine*, std::int32_t*)
{
    return 1;
}

std::int32_t sCmd_menuItem_data(ScriptLine* line, std::int32_t*)
{
    return scriptArgsLeft(line) >= 1 ? 1 : 0;
}

std::int32_t sCmd_menuItem_prop(ScriptLine* line, std::int32_t*)
{
    return scriptArgsLeft(line) >= 2 ? 1 : 0;
}

void oldMenuFocusFirst() {}
