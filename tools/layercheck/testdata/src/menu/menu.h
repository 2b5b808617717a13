#pragma once
#include "car/car.h"
#include "kit/words.h"
