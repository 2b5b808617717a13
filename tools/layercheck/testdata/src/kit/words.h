#pragma once
#include <cstdint>
#include "engine/render.h"
