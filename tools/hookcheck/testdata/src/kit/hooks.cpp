#include "kit/hooks.h"

void (*listedHook)();
void (*plantedHook)(int, int);
Panel panelLink;
DrawCallback drawCallback;
void ownDefault() {}
// The kit points its own hook at its own routine: not a handler.
void (*ownHook)() = ownDefault;
int plainWord;
