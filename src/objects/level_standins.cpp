#include "objects/level_standins.h"

#include "app/frame/call_trace.h"

std::int32_t effectRecordState[effectRecordCount];

void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}

void characterShadowListFree() {}
void characterDecalListFree() {}

GenObject* levelCarCreate(std::int32_t lane, std::int32_t computer, std::int32_t online)
{
    callTrace("levelCarCreate", lane * 100 + computer * 10 + online);
    return nullptr;
}

void levelCarPartsPrepare()
{
    callTrace("levelCarPartsPrepare");
}

void levelCarLaneSetup(std::int32_t lane)
{
    callTrace("levelCarLaneSetup", lane);
}

void levelCarReplayClear()
{
    callTrace("levelCarReplayClear");
}

std::int32_t levelCarFinalSetup()
{
    callTrace("levelCarFinalSetup");
    return 0;
}

void levelTreeLightsCreate()
{
    callTrace("levelTreeLightsCreate");
}

void levelScoreBoardCreate()
{
    callTrace("levelScoreBoardCreate");
}
