/*
 * Emits the flames, smoke and shimmer at the engine's headers for the classes other than pro
 * stock. One gate draw decides whether the call shows anything; then the engine's position and
 * axes are worked out once, and each cylinder decides by its own draws whether it fires. The gate
 * uses the race's random stream and everything after it the effects' stream, and that split has to
 * stay.
 */
#include "car/damage/exhaust.h"

#include <cmath>

#include "kit/loop/frame_words.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/setup/level_presets.h"
#include "engine/core/frame.h"
#include "engine/core/vector_ops.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/objects.h"

namespace {

// The headers in firing order, and their banks by the cylinder's low bit.
constexpr std::int32_t firingOrder[8] = {0, 1, 6, 7, 2, 3, 4, 5};

// Without an engine part the frame falls back to the body's axes and the engine's place on the
// car. The axes may carry a scale, so the caller normalises them.
Matrix engineFrame(const CarData* car)
{
    const GenObject* engine = car->parts[carPartEngine];
    Matrix m = car->body;
    if (engine && engine->frame)
        m = engine->frame->localMatrix;
    m.position = carPartPosition(car, carPartEngine);
    if (engine)
        m.position = engine->position;
    return m;
}

float between(float low, float high)
{
    return low + (high - low) * fxRandomFloat();
}

}  // namespace

void carExhaustEffects(CarData* car)
{
    if (car->carClass == classProStock)
        return;
    // The gate draws from the car's stream whatever the density, so the
    // density never moves the draws of the race.
    const float gate = randomPoolFloat("exhaust");
    // The density works as a percentage: at 40, calls with a gate above 0.4 show nothing.
    if (!(effectsDensity > 0.0f) || gate > effectsDensity * 0.01f)
        return;
    const bool topFuel = car->carClass == classTopFuel;
    const Matrix m = engineFrame(car);
    const Vector3 right = vectorUnit(m.right);
    const Vector3 up = vectorUnit(m.up);
    const Vector3 forward = vectorUnit(m.at);
    const float throttle = car->throttle;
    const bool night = levelPresetCurrent.day == 0;
    for (const std::int32_t c : firingOrder) {
        const float u = fxRandomFloat();
        const bool extraPuff = (throttle < 15.0f && (fxRandomInt() & 3) == 0) ||
                               (throttle >= 15.0f && throttle < 30.0f && (fxRandomInt() & 7) == 0);
        // From 3000 revs the chance climbs with the revs: at 3000 a cylinder fires when u is above
        // 0.4375, at 8000 when it is above 0.1875. The frame counter adds one cylinder in turn, so
        // an idling engine still puffs.
        const bool fires = (car->revs >= 3000.0f && 1.0f - 2.0f * u < (car->revs - 3000.0f) * 0.0001f + 0.125f) ||
                           static_cast<std::int32_t>(frameCounter & 7u) == c;
        if (!fires)
            continue;
        const float bank = (c & 1) ? 1.0f : -1.0f;
        const float across = (topFuel ? 0.05f : 0.069f) * bank;
        const float down = topFuel ? 0.002f : 0.043f;
        // The low bit of c picks the side and c & 6 the place along the block, so cylinders 4 and
        // 5 sit opposite each other.
        const float along = topFuel ? 0.02f - static_cast<float>(c & 6) * 0.0063f
                                    : -0.004f - static_cast<float>(c & 6) * 0.00437f;
        const Vector3 header = vectorAdd(
            m.position, vectorAdd(vectorScaled(right, across), vectorAdd(vectorScaled(up, -down),
                                                                         vectorScaled(forward, along))));
        // Points up and outward at 45 degrees, leaning back by a quarter; the jitter changes the
        // length, hence the second normalising.
        Vector3 direction = vectorSub(vectorUnit(vectorAdd(up, vectorScaled(right, bank))), vectorScaled(forward, 0.25f));
        direction = vectorUnit(Vector3{direction.x + fxRandomSigned() * 0.15f, direction.y + fxRandomSigned() * 0.15f,
                                       direction.z + fxRandomSigned() * 0.15f});
        // Full throttle gives 1.3 at night and 1.0 by day.
        const float sizeFactor = night ? throttle * 0.0085f + 0.45f : throttle * 0.0065f + 0.35f;
        const float size = between(0.04f, 0.12f) * sizeFactor;
        // A dead cylinder skips the smoke and shimmer as well as the large flame.
        if (!car->cylinders[c]) {
            fireEmit(&header, 127, 0.0f, size * 0.1f + 0.011f, &car->velocity);
            continue;
        }
        // Before the launch a firing cylinder gives smoke but no flame.
        if (car->racePhase >= phaseLaunched) {
            const Vector3 flame = vectorAdd(car->velocity, vectorScaled(direction, 0.01f));
            fireEmit(&header, 127, 0.0f, size, &flame);
        }
        const float push = throttle * 0.00006f + 0.003f;
        // Unlike the flame, the smoke gets no share of the car's velocity.
        const Vector3 smoke{direction.x * push + fxRandomSigned() * 0.004f, direction.y * push + fxRandomSigned() * 0.004f,
                            direction.z * push + fxRandomSigned() * 0.004f};
        const std::uint32_t grey = slotRgba(70, 70, 70, 90);
        smokeEmit(&header, &smoke, size * 0.2f, 0.001f, &grey, 4, 0.05f, smokePools[0]);
        if (extraPuff) {
            const std::uint32_t shimmer = slotRgba(127, 127, 103, 127);
            const Vector3 drift = vectorAdd(vectorScaled(car->velocity, 0.5f), vectorScaled(direction, 0.005f));
            const float growth = 0.0025f + std::fabs(car->forwardSpeed10) * 0.01f + fxRandomFloat() * 0.005f;
            feedbackSpriteEmit(&header, growth, between(0.02f, 0.03f), &drift, 127, feedbackWobble, &shimmer);
        }
    }
}
