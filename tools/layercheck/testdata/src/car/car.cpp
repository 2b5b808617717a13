#include "car.h"
#include "../kit/words.h"
#include "menu/menu.h"
