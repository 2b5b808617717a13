#include "frame/frame.h"
#include "kit/words.h"
