/*
 * Assigns two hooks of the kit, a plain pointer and a struct.
 */
#include "kit/hooks.h"

void frameListed() {}
int frameOnline() { return 1; }
void frameLeave() {}

void frameStart()
{
    listedHook = frameListed;
    panelLink = Panel{frameOnline, frameLeave};
}
