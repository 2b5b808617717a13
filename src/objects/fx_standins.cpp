/*
 * Gives object set-up do-nothing handlers and fixed answers: no slot (-1), no attachment points,
 * and a point's own height (0 for null).
 */
#include "objects/fx_standins.h"

GenObject* fxGenericPool;

void slidingObjectCode(GenObject*) {}
void distanceFadeDraw(GenObject*) {}
void fogBankProximity(GenObject*) {}

std::int32_t fxSlotAddTracked(GenObject*, const Vector3*, float, const std::uint32_t*)
{
    return -1;
}

float groundHeightAtFar(const Vector3* point)
{
    return point ? point->y : 0.0f;
}

void levelLowerFloorToGround(const Vector3*) {}

std::int32_t characterUpdateAttachPoints(GenObject*)
{
    return 0;
}
