// The race data logger. Narrow stand-ins: nothing is logged, and the engine's
// two logged values (exhaust temperature and boost) stay 0.
#pragma once

struct CarData;

void datalogSample(CarData* car);
void datalogEngineValues(const CarData* car, float out[2]);
void datalogClear();
