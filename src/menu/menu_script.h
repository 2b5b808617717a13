// The keywords of the older, script-driven menus, which stand in the
// object-script keyword table. Only the least is here so far: each checks its
// argument count and builds nothing yet.
#pragma once

#include <cstdint>

struct ScriptLine;

// "MENUITEM_BEGIN:": kind, optional name, optional set-up name.
std::int32_t sCmd_menuItem_begin(ScriptLine* line, std::int32_t* state);
// "MENUITEM_END:".
std::int32_t sCmd_menuItem_end(ScriptLine* line, std::int32_t* state);
// "MENUITEM_DATA:": 0 without an argument.
std::int32_t sCmd_menuItem_data(ScriptLine* line, std::int32_t* state);
// "MENUITEM_PROP:": property name and yes/no; 0 with fewer.
std::int32_t sCmd_menuItem_prop(ScriptLine* line, std::int32_t* state);
