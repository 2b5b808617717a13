/*
 * Reads two test settings from the environment, parsed on first use and then kept, so changing a
 * variable later has no effect.
 */
#include "car/start/test_hooks.h"

#include <cstdlib>

namespace {

std::int32_t hookMs(const char* variable)
{
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Trailing characters spoil the number: 250 passes, 250ms gives 0.
    return *end == '\0' && value >= 1 && value <= 60000 ? static_cast<std::int32_t>(value) : 0;
}

}  // namespace

std::int32_t carTestFinishMs()
{
    static const std::int32_t ms = hookMs("ZEPT_TEST_FINISH_MS");
    return ms;
}

std::int32_t carTestTreeLateMs()
{
    static const std::int32_t ms = hookMs("ZEPT_TEST_TREE_LATE_MS");
    return ms;
}
