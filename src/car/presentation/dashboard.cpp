#include "car/presentation/dashboard.h"

#include <cmath>
#include <cstdio>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "kit/state/hud_words.h"
#include "kit/input/input_bindings.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/drive/drivetrain.h"
#include "car/race.h"
#include "car/presentation/track_names.h"
#include "kit/state/front_end_state.h"
#include "engine/core/colour.h"
#include "engine/core/engine.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t cockpitCamera = 23;
constexpr float sweep = 4.712464f;  // 270 degrees
constexpr float sweepStart = 0.78541064f;
constexpr float lineLockAngle = 3.612889f;
constexpr float revBarFull = 11800.0f;

std::int32_t laneSlot(const CarData* car)
{
    return twoPlayerFlag ? (car->lane & 1) : 0;
}

bool inCockpit(const CarData* car)
{
    const std::int32_t index = laneSlot(car);
    const CameraSlot& slot = cameraSlots[index];
    if (slot.mode != cockpitCamera || !slot.target)
        return false;
    if (slot.target == car->object)
        return true;
    for (const GenObject* part : car->parts) {
        if (part && part == slot.target)
            return true;
    }
    return false;
}

void needle(float cx, float cy, float length, float sx, float sy, float angle, const ColourRGBA& colour)
{
    const float x = cx - length * sx * std::sin(angle);
    const float y = cy + length * sy * std::cos(angle);
    // Thickness: the same line shifted by one and two pixels.
    for (float d : {0.0f, 1.0f, 2.0f}) {
        draw2dLine(cx + d, cy, x + d, y, &colour);
        draw2dLine(cx, cy + d, x, y + d, &colour);
    }
}

void setBlendDestination(std::uint32_t value)
{
    if (renderEngine && renderEngine->device.renderStateSet)
        renderEngine->device.renderStateSet(reRENDERSTATEDESTBLEND, renderStateValue(value));
}

void proStockDials(const CarData* car, float x, float y, float sx, float sy)
{
    static const ColourRGBA needleColour{230, 40, 30, 255};
    static const ColourRGBA lightColour{70, 70, 255, 255};
    if (car->shiftLight && hudArt.shiftLight) {
        // Additive for the light, then back to the usual blend.
        setBlendDestination(2);
        spriteDraw(hudArt.shiftLight, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                   static_cast<std::int32_t>(50.0f * sx), static_cast<std::int32_t>(50.0f * sy), &lightColour);
        setBlendDestination(6);
    }
    needle(x + 171.0f * sx + 3.0f, y + 84.0f * sy + 1.0f, 25.0f, sx, sy, dashboardRevsAngle(car->revs), needleColour);
    needle(x + 81.0f * sx + 5.0f, y + 91.0f * sy + 1.0f, 17.0f, sx, sy, dashboardBrakeAngle(car), needleColour);
    const float oil = car->engineOff || car->engineBlown ? sweepStart : lineLockAngle;
    needle(x + 253.0f * sx + 5.0f, y + 91.0f * sy + 1.0f, 17.0f, sx, sy, oil, needleColour);
}

void revBar(const CarData* car)
{
    static const ColourRGBA frameColour{255, 255, 255, 255};
    const bool split = twoPlayerFlag != 0;
    const float lift = split ? 20.0f : 22.0f;
    const auto alpha = static_cast<std::uint8_t>((split ? 0.7f : 0.9f) * 255.0f);
    const ColourRGBA barColour{255, 255, 255, alpha};
    const float x = 25.0f;
    const float y = 67.0f - lift;
    const float fill = std::fmax(0.0f, std::fmin(car->revs / revBarFull, 1.0f));
    if (hudArt.gaugeBar) {
        spriteDrawUV(hudArt.gaugeBar, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 128, 32, 0.0f,
                     0.0f, 1.0f, 1.0f, &frameColour);
        spriteDrawUV(hudArt.gaugeBar, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     static_cast<std::int32_t>(128.0f * fill), 32, 0.0f, 0.0f, fill, 1.0f, &barColour);
    } else {
        draw2dRectFill(x, y, 128.0f * fill, 32.0f, &barColour);
    }
    const auto w = static_cast<float>(screenWidth);
    const auto h = static_cast<float>(screenHeight);
    char text[32];
    textSetFont(0);
    textSetAlign(0);
    textSetBox(0.0f, w, 0.0f, h);
    textSetScale(0.7f, 0.7f);
    textSetColor(&frameColour);
    std::snprintf(text, sizeof text, "%i ", static_cast<int>(car->revs));
    textSetPosition(25.0f, 67.0f);
    textPrint(text);
    std::snprintf(text, sizeof text, "%i mph", static_cast<int>(std::fabs(car->speedMph)));
    textSetPosition(25.0f, 74.0f);
    textPrint(text);
}

}  // namespace

// ---- the dashboard and the HUD ----

float dashboardRevsAngle(float revs)
{
    return revs * 0.0001f * sweep + sweepStart;
}

float dashboardBrakeAngle(const CarData* car)
{
    return car->lineLock ? lineLockAngle : car->filteredBrake * 0.01f * sweep + sweepStart;
}

void raceDrawDashboard(CarData* car)
{
    if (!car || !car->parts[carPartBody] || !inCockpit(car))
        return;
    const auto w = static_cast<float>(screenWidth);
    const auto h = static_cast<float>(screenHeight);
    const float sx = w / 640.0f;
    const float sy = h / 480.0f;
    const float x0 = (twoPlayerFlag ? w * 0.25f : w * 0.5f) - 52.0f * sx - carCameraShakeX * 9600.0f + 0.5f;
    const float y0 = 45.0f * sy + h * 0.5f + carCameraShakeY * 9600.0f + 0.5f;
    if (car->carClass == classProStock) {
        // The dial set stands at the right of the view's lower edge.
        proStockDials(car, x0 + 87.0f * sx, y0 - h * 0.5f + 289.0f * sy, sx, sy);
    } else {
        revBar(car);
    }
}

std::int32_t raceHudReset()
{
    soundStopAll();
    // Each lane's line-up indicator fades in anew with the run.
    lineUpLevel[0] = lineUpLevel[1] = 0;
    return 0;
}

void raceDashboardReset(CarData*)
{
    raceHudReset();
}

void carRegisterWithHud(CarData*) {}

bool carAccelIsAnalog(const CarData* car)
{
    if (!car)
        return false;
    return car->lane == 0 ? inputAccelIsAnalog(0) : car->accelAnalog != 0;
}

bool carBrakeIsAnalog(const CarData* car)
{
    if (!car)
        return false;
    return car->lane == 0 ? inputBrakeIsAnalog(0) : car->brakeAnalog != 0;
}

const char* trackNameGet(std::int32_t levelId)
{
    // Half the level id would split the twins (level 1 from level 2), so
    // the pair is counted from level 1.
    if (levelId < 1 || (levelId - 1) / 2 >= trackNameCount)
        return "";
    return trackNames[(levelId - 1) / 2];
}

bool levelIdAtLeast39(std::int32_t levelId)
{
    return levelId == 39 || levelId == 40;
}
