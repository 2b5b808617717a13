/*
 * Defines the one shared pair of lane results, indexed by lane.
 */
#include "car/race_results.h"

RaceLaneResult raceLaneResults[2];
