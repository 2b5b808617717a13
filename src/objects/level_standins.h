// The calls the game loop makes into code that is not built yet. Only the
// least is here; each goes when its own code lands.
#pragma once

#include <cstdint>

void frontEndRecordsReset();
void frontEndDriverRecordsReset();

// The 800 effect records: the first word of each (-1 while free).
constexpr std::int32_t effectRecordCount = 800;
extern std::int32_t effectRecordState[effectRecordCount];
void characterShadowListFree();
void characterDecalListFree();
