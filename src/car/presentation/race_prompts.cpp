/*
 * Picks the driving prompt with a switch on the car's race phase and tidies prompt text into a
 * compact form. Within a phase the tests stand in the order the driver must satisfy them, so the
 * first unmet condition returns and a later one is reached only when those before it hold. The
 * prompts are string literals, so the caller must not free or change them. Neither function keeps
 * state between calls.
 */
#include "car/presentation/race_prompts.h"

#include <cmath>

#include "car/car_data.h"

namespace {

const char* brakePrompt(const PromptContext& c)
{
    return c.analogBrake ? " PRESS BRAKE PEDAL " : " STOP          ";
}

}  // namespace

const char* hudPromptFor(const CarData* car, const PromptContext& c)
{
    // Rolling backwards counts as moving too.
    const float speed = std::fabs(car->speedMph);
    const bool proStock = car->carClass == classProStock;
    switch (car->racePhase) {
    case phaseRollUp:
        if (c.online && c.gameState != 2)
            return "WAITING FOR OPPONENT";
        if (car->gear < 1)
            return " SHIFT UP          ";
        return c.analogAccel ? " SOFT GAS PEDAL " : " FORWARD ";
    case phaseBurnoutBox:
        return speed > 0.5f ? brakePrompt(c) : " HOLD LINE-LOC          ";
    case phaseBurnout:
        if (speed > 0.5f)
            return brakePrompt(c);
        if (!car->lineLock)
            return " HOLD LINE-LOC          ";
        // Asks for one gear at a time: neutral or reverse asks for 1st, 1 for 2nd, 2 for 3rd, and
        // from 3 up the gas prompt follows.
        if (car->gear <= 0)
            return " SHIFT TO 1st          ";
        if (car->gear == 1)
            return " SHIFT TO 2nd          ";
        if (car->gear == 2)
            return " SHIFT TO 3rd          ";
        return c.analogAccel ? " PRESS GAS PEDAL " : " PRESS GAS          ";
    case phaseRollThrough:
        if (proStock) {
            if (car->lineLock)
                return " LET GO OF LINE-LOC ";
            return c.pro ? " BURNOUT " : " BURNOUT STRAIGHT ";
        }
        if (c.analogAccel)
            return " PRESS GAS PEDAL ";
        return c.pro ? " BURNOUT          " : " BURNOUT STRAIGHT          ";
    case phaseStopping:
        return brakePrompt(c);
    case phaseSettling:
        return c.analogBrake ? " PRESS BRAKE PEDAL " : " STOP         ";
    case phaseBackingUp:
        if (car->gear == -1)
            return c.analogAccel ? " SOFT GAS PEDAL " : " BACK UP SLOWLY          ";
        return " SHIFT DOWN             ";
    case phaseCreeping:
        if (car->gear < 0 && proStock)
            return " SHIFT TO NEUTRAL          ";
        if (car->gear == 0 && proStock)
            return " SHIFT TO 1st          ";
        if (car->gear <= 0)
            return " SHIFT UP          ";
        // More than 0.4572 short of the zero mark the car may still roll freely: -1.0 gives the
        // forward prompt, -0.3 the slow one.
        if (car->slip.distance < -0.4572f)
            return c.analogAccel ? " SOFT GAS PEDAL " : " FORWARD ";
        return c.analogBrake ? " LIGHT BRAKE PEDAL " : " SLOWLY FORWARD          ";
    case phasePreStaged:
        if (car->gear < 1)
            return " SHIFT UP          ";
        return c.analogAccel ? " INCH FORWARD " : " INCH FORWARD          ";
    case phaseStaged:
    case phaseStagedDeep:
        if (proStock) {
            // An opponent whose run is already over counts as ready, since waiting for it to stage
            // would hold the prompt back.
            const bool otherReady = c.other && (c.other->racePhase == phaseStaged || c.other->racePhase >= phaseRunOver);
            if (!car->lineLock || !otherReady)
                return " HOLD LINE-LOC          ";
            // Half throttle is the threshold: 40 scales to 0.4 and still asks for gas, 50 gives
            // 0.5 and reads as ready.
            if (car->throttle * 0.01f < 0.5f)
                return c.analogAccel ? " HOLD GAS PEDAL " : " HOLD GAS          ";
            return " READY ";
        }
        // The brake held against the launch: the car is ready to go.
        if (car->brakeInput > 0.4f)
            return " READY ";
        return c.analogAccel ? " PRESS BRAKES " : " STOP            ";
    case phasePastFinish:
        if (speed <= 60.0f || c.unattended || car->crashed)
            return nullptr;
        // At 150 with the chute in, the chute is asked for; at 90, or once it is out, the brakes
        // are.
        if (!car->chuteOut && speed > 120.0f)
            return " CHUTE !          ";
        return c.analogBrake ? " PRESS BRAKE PEDAL " : " SLOW DOWN          ";
    case phaseRunOver:
    case phaseRunFailed:
        return car->fuel > 0.0f ? " DISQUALIFIED " : " OUT OF FUEL (DQ) ";
    default:
        return nullptr;
    }
}

void hudNormalisePrompt(const char* text, char* out, std::int32_t size)
{
    if (!out || size <= 0)
        return;
    std::int32_t n = 0;
    const auto put = [&](char c) {
        // Keeps the last byte for the terminator; characters that do not fit are dropped.
        if (n < size - 1)
            out[n++] = c;
    };
    bool pendingBlank = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            pendingBlank = true;
            continue;
        }
        // A blank is written only once a word character follows it, which is what drops trailing
        // ones.
        if (pendingBlank)
            put(' ');
        pendingBlank = false;
        put(*p);
    }
    // Null or empty text therefore becomes a single blank, or an empty string when size is 1.
    put(' ');
    out[n] = '\0';
}
