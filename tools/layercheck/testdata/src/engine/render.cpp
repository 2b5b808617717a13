#include "platform/window.h"
#include "kit/words.h"
