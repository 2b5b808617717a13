/*
 * Derives fixed HUD positions from the screen size; they are stored values, so hudAnchorsInit must
 * run again whenever the size changes.
 */
#include "view/hud/hud.h"

#include "kit/loop/window.h"

HudAnchors hudAnchors;

void hudAnchorsInit()
{
    hudAnchors.right170 = screenWidth - 170;
    hudAnchors.right70 = screenWidth - 70;
    hudAnchors.bottom200 = screenHeight - 200;
    hudAnchors.bottom100 = screenHeight - 100;
    hudAnchors.bottom150 = screenHeight - 150;
    hudAnchors.bottom85 = screenHeight - 85;
    hudAnchors.centre = screenWidth / 2;
    hudAnchors.centre55 = screenWidth / 2 - 55;
}

