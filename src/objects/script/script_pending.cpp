// Temporary: what the pool will give.
#include "objects/script/level_commands.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_setup.h"
void levelObjectCommandsRegister() {}
void objectCommandsRegister() {}
void engineSetupNamesRegister() {}
void objectScriptRecordsFree() {}
void objectPropertiesRegister() {}
// The result is the constant 1 on each call, and no state is read or changed to get it.
std::int32_t gameSetupNamesRegister() { return 1; }
