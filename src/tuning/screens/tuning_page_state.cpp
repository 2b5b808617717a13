/*
 * Holds the focus and crew-chief state the tuning screens share, the tables that move the focus
 * between rows, and the rules that keep the clutch settings in order. A step changes one clutch
 * value, pulls it back inside the class limits and then pushes its neighbours where the order
 * would break. Two drawing helpers mark the allowed range and the advised band on a 140-wide
 * meter.
 */
#include "tuning/screens/tuning_page_state.h"

#include <algorithm>
#include <cmath>

#include "app/draw2d/sprites.h"
#include "app/draw2d/text.h"
#include "app/frame/window.h"
#include "menu/menu.h"
#include "tuning/screens/screen_common.h"

std::uint32_t tuningRow;
std::uint32_t tuningLane;
std::uint32_t crewChiefPanelOpen;
std::uint32_t crewChiefAdviceShown;

// Indexed by the current row, which must be below 40. An entry naming its own row stops the
// movement there, as row 7 does.
const std::uint8_t tuningRowUp[40] = {0,  0,  1,  2,  3,  4,  5,  7,  7,  8,  9,  11, 11, 12,
                                      13, 14, 15, 16, 18, 18, 20, 21, 22, 22, 22, 25, 25, 25,
                                      28, 28, 30, 30, 31, 32, 33, 34, 35, 37, 37, 37};
// Not simply the reverse of the table above: down from 22 goes to 24, while up from either 23 or
// 24 returns to 22.
const std::uint8_t tuningRowDown[40] = {1,  2,  3,  4,  5,  6,  6,  8,  9,  10, 10, 12, 13, 14,
                                        15, 16, 17, 17, 19, 19, 21, 21, 24, 23, 24, 26, 26, 27,
                                        29, 29, 31, 32, 33, 34, 35, 36, 36, 38, 38, 39};
// Most rows stay put. Rows 23 and 24, 26 and 27, and 38 and 39 are side by side, so left from 23
// gives 24; row 30 leads to 7 and row 37 to 28.
const std::uint8_t tuningRowLeft[40] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                        14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 24, 25, 26, 26,
                                        28, 29, 7,  31, 32, 33, 34, 35, 36, 28, 39, 39};
// The way back within the side-by-side pairs: right from 24 gives 23 and from 26 gives 27. Row 37
// leads to 0.
const std::uint8_t tuningRowRight[40] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 25, 27, 27,
                                         28, 29, 30, 31, 32, 33, 34, 35, 36, 0,  38, 38};

namespace {

// The three times sit in consecutive fields, 4 to 6, followed by the three locks in 7 to 9, which
// is why the helpers below can add a stage index to the first field.
constexpr std::int32_t timeField = 4;  // t1 at record offset 16
constexpr std::int32_t lockField = 7;  // p1 at record offset 28
constexpr float timeGap = 100.0f;

float timeMin(std::int32_t i)
{
    return tuningLimitLow(timeField + i);
}
float timeMax(std::int32_t i)
{
    return tuningLimitHigh(timeField + i);
}
float lockMin(std::int32_t i)
{
    return tuningLimitLow(lockField + i);
}
float lockMax(std::int32_t i)
{
    return tuningLimitHigh(lockField + i);
}

}  // namespace

// Works forwards, so each time is measured against a predecessor that is already settled. With
// minimums that do not interfere, 300, 350, 700 becomes 300, 400, 700. Upper limits are not looked
// at here.
void clutchTimesRaise(float t[3])
{
    t[0] = std::max(t[0], timeMin(0));
    for (std::int32_t i = 1; i < 3; ++i) {
        if (!(t[i - 1] + timeGap <= t[i] && t[i] >= timeMin(i)))
            t[i] = std::max(t[i - 1] + timeGap, timeMin(i));
    }
}

// The mirror of clutchTimesRaise, from the last time back to the first: 300, 350, 400 becomes 200,
// 300, 400 when no maximum interferes. Lower limits are not looked at here.
void clutchTimesLower(float t[3])
{
    t[2] = std::min(t[2], timeMax(2));
    for (std::int32_t i = 1; i >= 0; --i) {
        if (!(t[i + 1] - timeGap >= t[i] && t[i] <= timeMax(i)))
            t[i] = std::min(t[i + 1] - timeGap, timeMax(i));
    }
}

void clutchLocksRaiseToMin(float p[3])
{
    for (std::int32_t i = 0; i < 3; ++i)
        p[i] = std::max(p[i], lockMin(i));
}

void clutchLocksLowerToMax(float p[3])
{
    for (std::int32_t i = 0; i < 3; ++i)
        p[i] = std::min(p[i], lockMax(i));
}

// A time cannot push its predecessor down: from 200, 300, 400 a step of 10 on the middle one gives
// 290, and clutchTimesRaise puts it back to 300.
void clutchTimeStepDown(float t[3], std::int32_t i)
{
    i = std::clamp(i, 0, 2);
    t[i] -= tuningLimitStep(timeField + i);
    clutchTimesRaise(t);
}

// The index stops at 1 because the third lock is not adjustable and is held at its maximum. A lock
// raised past the next one carries it along: 60, 62, 100 with a step of 5 on the first gives 65,
// 65, 100, provided the class limits allow it.
void clutchLockStepUp(float p[3], std::int32_t i)
{
    i = std::clamp(i, 0, 1);
    p[i] += tuningLimitStep(lockField + i);
    clutchLocksLowerToMax(p);
    p[2] = lockMax(2);
    // Each pass either caps the lock at the final maximum and tests again, or copies it to the
    // next stage and moves on, so the loop ends.
    for (std::int32_t j = i; j < 2 && p[j] > p[j + 1];) {
        if (p[j] > lockMax(2))
            p[j] = lockMax(2);
        else
            p[j + 1] = p[j], ++j;
    }
    p[2] = lockMax(2);
}

// Lowering the second lock below the first drags the first down with it: 60, 62, 100 with a step
// of 5 on the second gives 57, 57, 100 when the minimums allow it. Lowering the first affects no
// other lock, so the loop does not run for it.
void clutchLockStepDown(float p[3], std::int32_t i)
{
    i = std::clamp(i, 0, 1);
    p[i] -= tuningLimitStep(lockField + i);
    clutchLocksRaiseToMin(p);
    p[2] = lockMax(2);
    for (std::int32_t j = i; j > 0 && p[j] < p[j - 1];) {
        // The value about to be handed to the first lock must respect that lock's minimum, which
        // can differ from the second's.
        if (p[j] < lockMin(0))
            p[j] = lockMin(0);
        else
            p[j - 1] = p[j], --j;
    }
}

void tuningDrawLimitMarks(float x, float y, float low, float high, std::int32_t highlighted)
{
    // The layout point is the meter's centre, so its left end lies 70 pixels before it; a fraction
    // of 0.25 then falls 35 pixels in from that end.
    const float left = menuLayoutX(x) - 70.0f;
    const float markY = menuLayoutY(y) + 8.0f + 10.0f;
    const ColourRGBA colour = highlighted ? ColourRGBA{255, 214, 64, 255} : ColourRGBA{150, 150, 150, 255};
    for (const float f : {low, high}) {
        const float fx = std::round(left + std::clamp(f, 0.0f, 1.0f) * 140.0f);
        draw2dRectFill(fx - 1.0f, markY - 10.0f, 2.0f, 20.0f, &colour);
    }
    const char* caption = "ZEPT Tuning Limits";
    // The whole screen as the box: a meter drawn before leaves its number
    // window's box set, which would clip the caption away.
    textSetFont(0);
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textSetWrap(0);
    textSetScale(0.75f, 0.75f);
    textSetColor(&colour);
    textSetAlign(0);
    const float width = textMeasureWidth(caption);
    // Half of low plus high, times 140, is the middle of the range, and half the caption's width
    // is taken off to centre it there. The next line keeps it at least 10 pixels from the screen's
    // left edge.
    float start = left + (low + high) * 70.0f - width * 0.5f;
    start = std::max(start, 10.0f);
    textSetPosition(start, markY + 20.0f);
    textPrint(caption);
}

void tuningDrawAdviceBand(float screenX, float screenY, float suggested, float low, float high, float factor,
                          float spread)
{
    const float range = high - low;
    // Written as a negation so that a range that is not a number is refused along with zero and
    // negative ones, before the divisions below.
    if (!(range > 0.0f) || !std::isfinite(suggested))
        return;
    float c = (suggested - low) / range;
    // The lower the factor, the wider the band. With limits 0 and 100, factor 0.5 and spread 10,
    // this is 5 and the width comes to 24.4 pixels; at factor 1 only the 10-pixel minimum remains.
    const float h = (1.0f - factor) * spread;
    float w = 2.0f * h / range * 144.0f + 10.0f;
    // Cuts off what sticks out on the right and recentres the rest, leaving the left edge where it
    // was. Continuing the example with 95 suggested, the band would span 120.8 to 145.2; it
    // becomes 19.2 wide, centred on 130.4, and ends at 140.
    if (c * 140.0f + w * 0.5f > 140.0f) {
        w -= c * 140.0f + w * 0.5f - 140.0f;
        c = (140.0f - w * 0.5f) / 140.0f;
    }
    // The same cut for the left end, done after the right one so that it works on the width
    // already reduced.
    if (c * 140.0f - w * 0.5f < 0.0f) {
        w += c * 140.0f - w * 0.5f;
        c = w * 0.5f / 140.0f;
    }
    const ColourRGBA glow{0, 235, 43, 255};
    tuningScreenDrawArt(tuningScreenGlowTexture(0), screenX - 70.0f + c * 140.0f, screenY, w, 30.0f, &glow);
}
