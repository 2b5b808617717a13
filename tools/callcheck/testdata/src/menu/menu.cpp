/*
 * Adds pageScore's result to the global carLanes, declaring pageScore itself instead of including
 * a header.
 */
#include "car/data/record.h"

int pageScore();

int menuScore()
{
    return carLanes + pageScore();
}
