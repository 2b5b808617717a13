#include "car/parts/car_parts.h"

#include "car/car_data.h"
#include "car/race.h"

const char* careerPlayerName = "Player 1";
std::int32_t careerEventLevel = 3;

DriverProfile driverProfileFor(std::int32_t driverId)
{
    // The class's own computer tuning row follows the driver's class.
    const std::int32_t carClass = driverId >= 101 ? classProStock : driverId >= 51 ? classFunnyCar : classTopFuel;
    return DriverProfile{0.85f, 0.85f, 1.0f, 0.5f, 0.5f, 0.1f, 0.5f, 0.9f, 30 + carClass};
}

const char* rosterDriverName(std::int32_t)
{
    return "Driver";
}

bool rosterDriverFlagged(std::int32_t)
{
    return false;
}

std::int32_t driverBodyKind(std::int32_t)
{
    return 0;
}

void carApplySkins(CarData*) {}

void carCentreParts(std::int32_t) {}
