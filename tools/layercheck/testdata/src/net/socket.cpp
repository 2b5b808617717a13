#include "platform/window.h"
#include "engine/render.h"
