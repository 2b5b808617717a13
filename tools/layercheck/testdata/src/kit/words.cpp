#include "words.h"
#include "car/car.h"
  #  include "frame/frame.h"  // a wrong include, spaced out
