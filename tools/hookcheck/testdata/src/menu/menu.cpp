/*
 * Sets a hook whose declaration goes through a function-pointer alias.
 */
#include "kit/hooks.h"

void menuDraw(int) {}

void menuStart()
{
    drawCallback = menuDraw;
}
