/*
 * Holds the online-play words, zero or empty at start, and answers from netOnline alone.
 */
#include "kit/state/online_words.h"

std::int32_t netOnline;
std::int32_t netOnlineStarted;
std::int32_t onlineHostFlag;
std::int32_t onlineRaceLock;
std::int32_t onlinePauseWord;
char onlineResultLine[96];
std::int32_t onlineOpponentRunOver;

bool NetMatch_IsOnline()
{
    return netOnline != 0;
}
