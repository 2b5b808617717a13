#include "app/text_markup.h"

// No tag is recognised yet: every '<' prints as itself.
const char* textParseMarkup(const char* p, std::int32_t, float*)
{
    return p;
}
