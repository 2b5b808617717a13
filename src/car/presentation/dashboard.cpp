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

Announcer announcer{0, 0.0f, 1, nullptr, nullptr};

namespace {

constexpr std::int32_t cockpitCamera = 23;
constexpr std::int32_t laneIntroVariant2 = 2;
constexpr float sweep = 4.712464f;  // 270 degrees
constexpr float sweepStart = 0.78541064f;
constexpr float lineLockAngle = 3.612889f;
constexpr float revBarFull = 11800.0f;

// The five scripts of the start line, all phrase sequences the sound table
// built for this level.
std::int32_t* script(std::int32_t n)
{
    AnnouncerSequences& s = announcerSequences;
    switch (n) {
    case 0:
        return s.exclamations[2];  // 367
    case 1:
        return s.trackGreeting;
    case 2:
        return s.laneIntro;
    case 3:
        return s.callToRace;
    default:
        return s.exclamations[0];  // 365
    }
}

std::int32_t* cueScript(AnnouncerCue cue)
{
    AnnouncerSequences& s = announcerSequences;
    switch (cue) {
    case AnnouncerCue::crossedCentre:
        return s.exclamations[1];  // 366
    case AnnouncerCue::deepStage:
        return s.exclamations[8];  // 373
    case AnnouncerCue::firstMisfire:
        return s.lostCylinder;
    case AnnouncerCue::closeFinish:
        return s.exclamations[9];  // 374
    case AnnouncerCue::fastRun:
        return s.greatRun;
    case AnnouncerCue::goodRun:
        return s.solidRun;
    case AnnouncerCue::engineBlownOut:
        return s.engineFireSeen;
    case AnnouncerCue::engineWreckedCost:
        return s.exclamations[5];  // 370
    case AnnouncerCue::engineWreckedParts:
        return s.exclamations[4];  // 369
    }
    return nullptr;
}

void start(std::int32_t* s)
{
    announcer.script = s;
    announcer.cursor = 0;
    announcer.timer = 0.0f;
    announcer.free = 0;
}

// The announcer's own draws come from the engine's generator: whether it is
// free depends on what the sound layer still plays, and the car's stream
// must not.
float draw()
{
    return randomFloat();
}

}  // namespace

void announcerFillLaneIntro()
{
    std::int32_t* s = announcerSequences.laneIntro;
    const std::int32_t first = announcerLaneIntroVariant == laneIntroVariant2 ? 2 : 4;
    for (std::int32_t side = 0; side < 2; ++side) {
        std::int32_t lane = side;
        for (std::int32_t l = 0; l < 2; ++l) {
            if (const CarData* car = carOfLane(l); car && car->inRightLane == side)
                lane = l;
        }
        const std::int32_t id = carLanes[lane].announcerNumber;
        const std::int32_t at = first + side * 4;
        if (at + 1 >= announcerSequenceLength || id < 0 || id >= soundSampleCount)
            continue;
        s[at] = id;
        s[at + 1] = announcerPauseAfter(id);
    }
}

namespace {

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

// ---- the announcer ----

void announcerStep(std::int32_t* s)
{
    if (!s || gameState == 3 || gameState == 4)
        return;
    Announcer& a = announcer;
    if (a.cursor < 0 || a.cursor >= announcerSequenceLength)
        a.cursor = 0;
    if (s[0] == announcerEnd || s[a.cursor] == announcerEnd) {
        if (s[0] != announcerEnd) {
            a.timer = 0.0f;
            s[0] = announcerEnd;
        }
        a.free = 1;
        a.cursor = 0;
        return;
    }
    a.free = 0;
    const auto now = static_cast<float>(gameClockMs[0]);
    const std::int32_t entry = s[a.cursor];
    if (entry == announcerMarker) {
        a.timer = now;
        ++a.cursor;
        return;
    }
    if (entry < 0) {
        const std::int32_t before = a.cursor > 0 ? s[a.cursor - 1] : -1;
        if (before >= 0 && before < soundSampleCount && soundIsPlaying(before))
            return;
        if (a.timer == 0.0f)
            a.timer = now;
        if (now - a.timer < static_cast<float>(-entry))
            return;
        a.timer = 0.0f;
        ++a.cursor;
        return;
    }
    if (entry < soundSampleCount)
        soundPlay(nullptr, entry, 10000.0f, soundSpeechVolumeOption);
    ++a.cursor;
}

void announcerSelect(CarData* car)
{
    if (!car)
        return;
    Announcer& a = announcer;
    const std::int32_t phase = car->racePhase;
    if (draw() > 0.8f) {
        if (a.free)
            start(script(0));
        else
            script(0)[0] = announcerEnd;
    }
    if (a.free && a.pending) {
        start(a.pending);
        a.pending = nullptr;
    }
    if (a.free && phase >= 0 && phase <= 3) {
        start(script(1));
    } else if (a.free && !NetMatch_IsOnline() && phase >= 3 && phase <= 6) {
        announcerFillLaneIntro();
        start(script(2));
    } else if (a.free && phase >= 7 && phase <= 10) {
        const CarData* other = carOfLane(car->lane == 0 ? 1 : 0);
        if (other && other->racePhase >= 7 && other->racePhase <= 10)
            start(script(3));
    }
    if (phase == 10 && a.free && draw() > 0.8f) {
        start(script(4));
        announcerStep(a.script);
        return;
    }
    if (a.script)
        announcerStep(a.script);
}

void raceAnnounce(CarData*, AnnouncerCue cue)
{
    std::int32_t* s = cueScript(cue);
    if (!s)
        return;
    if (announcer.free)
        start(s);
    else
        announcer.pending = s;
}

void raceAnnouncerReset()
{
    announcer = Announcer{0, 0.0f, 1, nullptr, nullptr};
    // Finished sequences speak again in the next run.
    AnnouncerSequences& s = announcerSequences;
    auto* words = reinterpret_cast<std::int32_t(*)[announcerSequenceLength]>(&s);
    const std::size_t count = sizeof s / sizeof s.welcome;
    for (std::size_t i = 0; i < count; ++i) {
        if (words[i][0] == announcerEnd)
            words[i][0] = announcerMarker;
    }
}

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
