// Car smoke, flames and skid marks. Narrow stand-ins: nothing is emitted, and
// the groove table takes the rear wheel's x where the wheels spin.
#pragma once

struct CarData;

void carEmitEffects(CarData* car);
void carSmokeAndFire(CarData* car, float strength);
void carWaterSpray(CarData* car, bool rear);
// The groove entry of a z; -1 outside the table.
int carGrooveIndex(float z);
