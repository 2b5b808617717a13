#include "kit/words.h"

int kitFrame;

namespace {
// Private, and named like the menu's.
int menuScore() { return 1; }
}  // namespace

int kitClamp(int value)
{
    const int carLanes = 2;  // a local named like a car global
    CarRecord* record = nullptr;  // an opaque handle the car fills
    (void)record;
    carHonk(value);
    return value < carLanes ? menuScore() : value;
}
