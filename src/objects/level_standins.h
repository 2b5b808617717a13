// The calls the game loop and the level set-up make into code that is not
// built yet. Only the least is here; each goes when its own code lands.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;

void frontEndRecordsReset();
void frontEndDriverRecordsReset();

// The 800 effect records: the first word of each (-1 while free).
constexpr std::int32_t effectRecordCount = 800;
extern std::int32_t effectRecordState[effectRecordCount];
void characterShadowListFree();
void characterDecalListFree();

// The cars as the level set-up asks for them: each records its call and
// makes nothing until the car's own code is in.
// The car of a lane, driven by the computer or by a player (online: the
// remote player's in lane 1); null without a car.
GenObject* levelCarCreate(std::int32_t lane, std::int32_t computer, std::int32_t online);
// Prepares the car parts' models before the race.
void levelCarPartsPrepare();
// Player tuning, computer tuning and the further set-ups of one lane.
void levelCarLaneSetup(std::int32_t lane);
void levelCarReplayClear();
// The final car set-up; its result.
std::int32_t levelCarFinalSetup();
// The start tree's lamps and the scoreboard.
void levelTreeLightsCreate();
void levelScoreBoardCreate();
