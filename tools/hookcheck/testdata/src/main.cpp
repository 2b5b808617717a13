/*
 * Sets a kit hook from the process entry, above every folder.
 */
#include "kit/hooks.h"

void plan(int, int) {}

int main()
{
    plantedHook = plan;
    return 0;
}
