#include "objects/level_standins.h"

#include "app/call_trace.h"

std::int32_t effectRecordState[effectRecordCount];

void levelSetupScene()
{
    callTrace("levelSetupScene");
}
void levelLightsCreate() {}
void levelTexturesLoad() {}
void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}

void levelSetLightDirections() {}
void levelSetAmbient() {}

void characterShadowListFree() {}
void characterDecalListFree() {}
