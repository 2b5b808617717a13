// Staging, launch and the start tree: each car rolls up to the line, does its
// burnout, backs up and creeps into the beams; once every running car is
// staged the tree counts down and turns green; a car that leaves before the
// green fouls.
#pragma once

struct CarData;

// Track distances of the staging beams, from the start line to a wheel.
constexpr float beamPreStage = -0.03965f;
constexpr float beamStage = -0.0244f;
constexpr float beamDeep = -0.00732f;
constexpr float beamLeft = 0.01f;
constexpr float waterBoxZ = -3.5814f;
constexpr float waterBoxTyre = 0.15f;
constexpr float greenDelayMs = 1000.0f;
constexpr float greenDelayProStockMs = 1400.0f;
constexpr float amberMs = 345.0f;
constexpr float amberSplitScreenMs = 60.0f;
constexpr float photoFinishSide = 0.65f;

void carStagingStep(CarData* car);
// The staging clock starts again from this tick (the race reset).
void carStagingReset();
// The tree for both cars, once a frame from each car's step.
void raceTreeSequencer();
// The staging beams a wheel at a distance from the line breaks: bit 1 the
// pre-stage beam, bit 2 the stage beam.
int stagingBeamsAt(float distance);
