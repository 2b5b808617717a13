#include "car/presentation/data_logger.h"

void datalogSample(CarData*) {}

void datalogEngineValues(const CarData*, float out[2])
{
    out[0] = 0.0f;
    out[1] = 0.0f;
}

void datalogClear() {}
