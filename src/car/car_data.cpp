#include "car/car_data.h"

#include "car/parts/car_parts.h"
#include "kit/state/online_words.h"

float trackHalfWidth = 0.877824f;
float trackRunOffEnd = 90.586555f;
float trackBackWall = -5.3658404f;

CarData* playerCar;
CarData* opponentCar;
std::int32_t replayPlaying;
std::int32_t raceComputerOnly;

bool raceIsComputerOnly()
{
    return raceComputerOnly != 0 && !NetMatch_IsOnline();
}

bool playerCarGear(std::int32_t* gear, std::int32_t* carClass)
{
    if (!playerCar)
        return false;
    *gear = playerCar->gear;
    *carClass = playerCar->carClass;
    return true;
}

std::int32_t cameraAutoFlags[2];
std::int32_t cameraFollowPlayer;
std::int32_t cameraFollowOpponent;
GenObject* cameraTargetObject;


bool carFullRateAnimation(const CarData* car)
{
    return (car->flags & carFlagFullRateAnimation) != 0;
}

// The near model is the driver's full-size skin, the far one the lane's small skin.
void carLaneModel(CarData* car, std::int32_t nearModel)
{
    carApplySkin(car, nearModel != 0);
}

float ffSpeed[2];
float ffSteer[2];
std::int32_t ffActive[2];
float ffImpactA[2];
float ffImpactB[2];
std::int32_t ffWaveform[2];
std::int32_t ffVibration[2];
std::int32_t ffVibrationPeriod[2];
std::int32_t ffPause[2];
std::int32_t ffSlippery[2];
std::int32_t ffClock[2];
float ffCentring[2];
float ffDamping[2];

float wheelSteerInput[2];
float wheelThrottleInput[2];
float wheelBrakeInput[2];
float ffShared[2];
float ffSharedPrevious[2];
float ffSharedExtra[2];
