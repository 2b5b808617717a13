#include "kit/state/online_words.h"

std::int32_t netOnline;
std::int32_t netOnlineStarted;

bool NetMatch_IsOnline()
{
    return netOnline != 0;
}
