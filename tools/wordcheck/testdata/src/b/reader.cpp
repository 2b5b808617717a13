#include <cstdio>

#include "a/words.h"

std::int32_t read()
{
    // shownNowhere = 5; a comment is not a use
    const char* text = "shownNowhere";
    std::printf("%s %s\n", nameBuffer, text);
    const Record& first = records[0];
    return readNowhereElse + keptAtStart + counted + record.speed + first.spare + limit + staleExcuse +
           static_cast<std::int32_t>(record.fade[1]);
}
