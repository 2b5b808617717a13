#include "kit/hooks.h"

void carPlan(int, int) {}

// plantedHook = carPlan; in a comment is no assignment
const char* text = "plantedHook = carPlan";
struct Local { void (*plantedHook)(int, int); };
void carStart(Local* local)
{
    local->plantedHook = carPlan;
    if (plantedHook == carPlan) return;
    plainWord = 3;
}
