/*
 * Multiplies the lobby's limits by one process-wide scale.
 */
#include "online/lobby/lobby_clock.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<double> timeScale{1.0};

}  // namespace

void lobbySetTimeScale(double scale)
{
    // A scale of zero or less, an infinite one or a NaN falls back to 1.0.
    timeScale.store(scale > 0.0 && std::isfinite(scale) ? scale : 1.0);
}

std::int32_t lobbyLimitMs(std::int32_t ms)
{
    // Rounds up: 250 ms at a scale of 0.01 is 2.5 and becomes 3.
    const double scaled = std::ceil(ms * timeScale.load());
    return scaled < 1.0 ? 1 : static_cast<std::int32_t>(scaled);
}

double lobbyLimitSeconds(double seconds)
{
    return seconds * timeScale.load();
}
