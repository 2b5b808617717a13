/*
 * Holds the effect record states beside reset and free calls that do nothing.
 */
#include "objects/level_standins.h"

std::int32_t effectRecordState[effectRecordCount];

void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}

void characterShadowListFree() {}
void characterDecalListFree() {}
