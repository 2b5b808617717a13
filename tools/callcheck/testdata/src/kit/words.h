#pragma once

struct CarRecord;

// Declared here, defined by the car: a call up that no include shows.
void carHonk(int lane);
extern int kitFrame;
int kitClamp(int value);
