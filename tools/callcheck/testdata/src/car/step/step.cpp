#include "car/data/record.h"

int raceLaneWord(int lane);
void showCar(const CarRecord* car);  // declared here, defined above

void carStep(CarRecord* car)
{
    car->lane = raceLaneWord(car->lane);
    showCar(car);
}
