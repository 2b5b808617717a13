#pragma once
#include "kit/words.h"
#include "net/socket.h"
