#pragma once
#include "menu/menu.h"
#include "car/car.h"
