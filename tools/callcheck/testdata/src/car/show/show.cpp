/*
 * Keeps the car's lane plus showWord's position in the global shown.
 */
#include "car/show/show.h"

#include "car/data/record.h"

int shown;

void showCar(const CarRecord* car)
{
    shown = car->lane + showWord::position;
}
