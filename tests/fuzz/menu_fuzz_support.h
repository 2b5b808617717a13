// Shared by the fuzz targets that drive a built menu set: the text, the
// screen and the menu driver made ready without art, and the actions of
// both players cleared between events.
#pragma once

void menuFuzzSetUp();
void menuFuzzClearActions();
