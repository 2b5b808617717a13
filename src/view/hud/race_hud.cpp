/*
 * Draws the race HUD for the viewport in currentCameraSlot. hudRace picks the car that belongs to
 * the view, then calls the drawing helpers in turn; these test the player's display options, set
 * up the text state they need and read the car without changing it. The helpers share hudPromptY
 * as the anchor for the centred lines. The camera banner timers and the line-up levels advance
 * while drawing, so their speed depends on how often the HUD is drawn. Phase tests compare with <
 * and >, which makes the order of the phase values matter.
 */
#include "view/hud/race_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/loop/call_trace.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud.h"
#include "view/hud/hud_art.h"
#include "car/presentation/timing_board.h"
#include "kit/input/input_bindings.h"
#include "kit/state/level_words.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/presentation/data_logger.h"
#include "car/race.h"
#include "car/step/replay_controls.h"
#include "car/presentation/dashboard.h"
#include "kit/settings/options_record.h"
#include "kit/state/online_words.h"

// Anchor for the prompt; the hurry-up line sits 30 pixels below it and the staging bar 60.
float hudPromptY = 35.0f;
// Width of the prompt last printed by drawPrompts, or 0 when none was; the out-of-fuel notice does
// not set it.
float hudPromptWidth;
// While set, hudRace leaves out the prompts, staging bar, line-up box, grip meters, shift light
// and power panel; the tree, dashboard and reaction time stay.
std::int32_t timingBoardOnly;

namespace {

constexpr std::int32_t lineUpStep = 4;
// A multiple of lineUpStep: the box takes 63 calls to fade in fully.
constexpr std::int32_t lineUpTop = 252;
constexpr float stagingBarLength = 128.0f;

struct CameraName {
    std::int32_t mode;
    const char* text;
};
constexpr CameraName cameraNames[] = {
    {6, "COCKPIT CAM"},        {15, "USER CAM"},          {16, "OPPONENT CAM"},   {17, "SIDE CAM"},
    {18, "USER CAR CAM"},      {19, "BLIMP CAM"},         {20, "HIGH CAM"},       {21, "CAR CAM"},
    {22, "WING CAM"},          {23, "SEAT CAM"},          {24, "HOOD CAM"},       {25, "NOSE CAM"},
    {26, "REAR NOSE CAM"},     {27, "CROWD CAM"},         {28, "REAR CAR CAM"},   {34, "START LINE CAM"},
    {35, "FINISH LINE CAM"},   {36, "FINISH LEFT CAM"},   {37, "FINISH RIGHT CAM"}, {38, "REPLAY TV CAM"},
};

// The text state every HUD line starts from.
void textLine(std::int32_t align, float sx, float sy, const ColourRGBA* colour, const ColourRGBA* highlight)
{
    textSetFont(0);
    textSetAlign(align);
    textSetScale(sx, sy);
    textSetColor(colour);
    textSetWrap(0);
    if (highlight)
        textSetHighlight(highlight);
    else
        textClearHighlight();
}

void print(float x, float y, const char* text)
{
    textSetPosition(x, y);
    textPrint(text);
}

// With two viewports each is half the screen wide and keeps the full height.
float viewportWidth()
{
    return static_cast<float>(viewportCount == 2 ? screenWidth / 2 : screenWidth);
}

// Undoes the box and alignment of a viewport-limited line, so later text is not confined to that
// viewport.
void wholeScreenBox()
{
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textSetAlign(0);
}

void drawCameraBanner(std::int32_t slot)
{
    std::int32_t& timer = cameraNameTimer[slot];
    if (timer <= 0)
        return;
    // The timer stands still in game states 3 and 4, so the banner stays up at its current
    // strength.
    if (gameState != 3 && gameState != 4)
        timer = std::max(0, timer - frameMs);
    // One alpha step per 8 ms, which fades the name as the time runs out: 1000 ms left gives 125.
    // The mask wraps above 2047 ms, where 2048 would give 0.
    const auto alpha = static_cast<std::uint8_t>((timer >> 3) & 0xFF);
    const ColourRGBA colour{hudTextColour.red, hudTextColour.green, hudTextColour.blue, alpha};
    const ColourRGBA highlight{10, 10, 50, static_cast<std::uint8_t>(alpha / 2)};
    textLine(1, 1.0f, 0.8f, &colour, &highlight);
    textSetBox(0.0f, viewportWidth(), 0.0f, static_cast<float>(screenHeight));
    print(32.0f, static_cast<float>(screenHeight - (viewportCount == 2 ? 140 : 50)),
          hudCameraName(cameraSlots[slot].mode));
    wholeScreenBox();
}

void drawReactionTime(const CarData* car, std::int32_t viewport)
{
    if (!hudOptionOn(hudOptionReactionTime, viewport) || raceIsComputerOnly() || demoRaceActive || !treeGreen ||
        car->racePhase >= phasePastFinish)
        return;
    char text[32];
    // Thousandths to seconds: 512 prints as 0.512. Zero or a negative value prints a dash instead.
    const float seconds = static_cast<float>(car->slip.reactionTime) * 0.001f;
    if (seconds > 0.0f)
        std::snprintf(text, sizeof text, "RT :%2.3f", seconds);
    else
        std::snprintf(text, sizeof text, "RT : -");
    textLine(0, 0.8f, 0.6f, &hudTextColour, &hudHighlight);
    print(40.0f, 35.0f, text);
}

PromptContext promptContext(const CarData* car, const CarData* other, std::int32_t viewport)
{
    PromptContext c{};
    c.other = other;
    c.online = NetMatch_IsOnline();
    c.gameState = gameState;
    // The player's lane asks the input layer; a computer car has its own flag.
    const bool player = !car->computerDriven;
    c.analogAccel = player && inputAccelIsAnalog(viewport);
    c.analogBrake = player && inputBrakeIsAnalog(viewport);
    c.pro = optionsRecord.difficulty != 0;
    c.unattended = demoRaceActive != 0 || attractMode != 0;
    return c;
}

// The prompt, the out-of-fuel notice and the hurry-up line.
void drawPrompts(const CarData* car, const CarData* other, std::int32_t viewport)
{
    // Reset before the option test, so that no width from an earlier prompt remains when help is
    // switched off.
    hudPromptWidth = 0.0f;
    if (!hudOptionOn(hudOptionTextHelp, viewport))
        return;
    const PromptContext context = promptContext(car, other, viewport);
    const char* chosen = hudPromptFor(car, context);
    const std::int32_t phase = car->racePhase;
    // The highlight box is dropped between launch and finish.
    const bool highlighted = phase <= phaseStagedDeep || phase >= phasePastFinish;
    textSetBox(0.0f, viewportWidth(), 0.0f, static_cast<float>(screenHeight));
    char text[64];
    if (chosen) {
        hudNormalisePrompt(chosen, text, sizeof text);
        textLine(1, 1.0f, 0.8f, &hudTextColour, highlighted ? &hudHighlight : nullptr);
        hudPromptWidth = textMeasureWidth(text);
        print(0.0f, hudPromptY, text);
    } else if (car->fuel <= 0.0f && !car->crashed) {
        // Reached only without a prompt, so a prompt takes precedence over the fuel notice.
        textLine(1, 1.0f, 0.8f, &hudTextColour, &hudHighlight);
        print(0.0f, hudPromptY, phase > phaseRunOver ? " OUT OF FUEL (DQ) " : " OUT OF FUEL ");
    }
    // Independent of the prompt above: both can show together until the car is staged.
    if (car->fuel > 0.0f && phase < phaseStaged &&
        hudHurryUpText(stagingTimeLeft, context.pro, text, sizeof text)) {
        textLine(1, 1.0f, 0.8f, &hudTextColour, &hudHighlight);
        print(0.0f, hudPromptY + 30.0f, text);
    }
    wholeScreenBox();
}

void drawStagingBar(const CarData* car, std::int32_t viewport, float scale)
{
    if (!hudOptionOn(hudOptionStagingBar, viewport) || car->racePhase < phaseSettling ||
        car->racePhase > phaseStagedDeep || !hudArt.stagingBar)
        return;
    const float length = stagingBarLength * scale;
    const float height = 16.0f * scale;
    const auto x = static_cast<std::int32_t>((viewportWidth() - length) / 2.0f);
    const auto y = static_cast<std::int32_t>(hudPromptY + 60.0f);
    const ColourRGBA frame{160, 160, 160, 180};
    spriteDraw(hudArt.stagingBar, x, y, static_cast<std::int32_t>(length), static_cast<std::int32_t>(height), &frame);
    const float f = hudStagingFill(car->slip.distance);
    // At 1 nothing is lit, and the dim bar stays alone.
    if (f >= 1.0f)
        return;
    spriteDrawUV(hudArt.stagingBar, x + static_cast<std::int32_t>(f * length), y,
                 static_cast<std::int32_t>((1.0f - f) * length), static_cast<std::int32_t>(height), f, 0.0f, 1.0f,
                 1.0f, &hudTextColour);
}

void drawLineUp(const CarData* car, std::int32_t viewport)
{
    const std::int32_t lane = car->lane == 1 ? 1 : 0;
    std::int32_t& level = lineUpLevel[lane];
    // Runs before the option test, so the level keeps following the car while the box is hidden.
    // It rises up to and including the deep-staged phase and falls after that or after a crash.
    if (car->racePhase <= phaseStagedDeep && !car->crashed)
        level = std::min(lineUpTop, level + lineUpStep);
    else
        level = std::max(0, level - lineUpStep);
    if (!hudOptionOn(hudOptionLineUp, viewport) || level == 0)
        return;
    // Scales the level to the box's strength: the top level of 252 gives alpha 196.
    const auto alpha = static_cast<std::uint8_t>(level * 200 / 256);
    const ColourRGBA box{10, 50, 10, alpha};
    const ColourRGBA mark{160, 200, 160, alpha};
    const float cx = viewportWidth() / 2.0f;
    const float top = static_cast<float>(screenHeight) - 130.0f;
    constexpr float w = 180.0f, h = 40.0f;
    draw2dRectFill(cx - w / 2.0f, top, w, h, &box);
    draw2dLine(cx, top, cx, top + h, &mark);
    draw2dLine(cx - 45.0f, top + h - 10.0f, cx - 45.0f, top + h, &mark);
    draw2dLine(cx + 45.0f, top + h - 10.0f, cx + 45.0f, top + h, &mark);
    // At 90 pixels per unit, the needle reaches the edge of the box one unit off the lane centre
    // and stops there.
    const float offset = std::clamp(hudLineUpOffset(car->body.position.x, car->laneCentreX), -w / 2.0f, w / 2.0f);
    const float angle = hudLineUpAngle(car->body.at.x, car->body.at.z);
    spriteDrawNeedle(hudArt.needle, static_cast<std::int32_t>(cx + offset), static_cast<std::int32_t>(top + h / 2.0f),
                     6, h - 6.0f, angle, &mark);
}

void drawGripMeters(const CarData* car, std::int32_t viewport)
{
    if (!hudOptionOn(hudOptionTireGrip, viewport) || !hudArt.gripMeter)
        return;
    constexpr std::int32_t w = 12, h = 64;
    const std::int32_t y = screenHeight - 150;
    for (std::int32_t wheel = 0; wheel < 2; ++wheel) {
        // Limited to 0 to 1, because the colour sums below would leave the byte range beyond that.
        const float use = std::clamp(car->tractionPercent[wheel] / 100.0f, 0.0f, 1.0f);
        const std::int32_t x = 20 + wheel * (w + 6);
        const ColourRGBA dim{90, 90, 90, 160};
        spriteDraw(hudArt.gripMeter, x, y, w, h, &dim);
        // Fills from the bottom: at 50 percent the lit part is 32 pixels high, starts 32 down and
        // samples v from 0.5. The colour moves from green towards red, here 167, 155, 60.
        const auto fill = static_cast<std::int32_t>(use * h);
        const ColourRGBA colour{static_cast<std::uint8_t>(80 + 175 * use), static_cast<std::uint8_t>(230 - 150 * use),
                                60, 230};
        if (fill > 0)
            spriteDrawUV(hudArt.gripMeter, x, y + h - fill, w, fill, 0.0f, 1.0f - use, 1.0f, 1.0f, &colour);
    }
}

void drawShiftLight(const CarData* car, std::int32_t viewport)
{
    if (!hudOptionOn(hudOptionShiftLight, viewport) || car->carClass != classProStock || !hudArt.shiftLight)
        return;
    // The lamp stays visible when off, as a dimmer red.
    const ColourRGBA colour = car->shiftLight ? ColourRGBA{255, 60, 40, 255} : ColourRGBA{90, 40, 40, 200};
    spriteDraw(hudArt.shiftLight, static_cast<std::int32_t>(viewportWidth()) - 190, screenHeight - 76, 28, 28,
               &colour);
}

void drawPowerPanel(const CarData* car, std::int32_t viewport)
{
    if (!hudOptionOn(hudOptionPowerPanel, viewport))
        return;
    const std::int32_t x = static_cast<std::int32_t>(viewportWidth()) - 150;
    const std::int32_t y = screenHeight - 84;
    if (hudArt.powerPanel) {
        const ColourRGBA panel{255, 255, 255, 210};
        spriteDraw(hudArt.powerPanel, x, y, 128, 64, &panel);
    }
    char text[32];
    textLine(0, 0.9f, 0.7f, &hudTextColour, nullptr);
    std::snprintf(text, sizeof text, "%i", static_cast<int>(car->revs));
    print(static_cast<float>(x + 10), static_cast<float>(y + 6), text);
    // The absolute value keeps the speed positive in reverse.
    std::snprintf(text, sizeof text, "%i", static_cast<int>(std::fabs(car->speedMph)));
    print(static_cast<float>(x + 10), static_cast<float>(y + 34), text);
    print(static_cast<float>(x + 84), static_cast<float>(y + 34), hudGearLabel(car->carClass, car->gear));
}

}  // namespace

// Viewport 1 reads the second player's column; other values, including an invalid slot, read the
// first.
bool hudOptionOn(HudOption option, std::int32_t viewport)
{
    const std::int32_t player = viewport == 1 ? 1 : 0;
    return optionsRecord.raceDisplay[option][player] != 0;
}

const char* hudCameraName(std::int32_t mode)
{
    for (const CameraName& n : cameraNames)
        if (n.mode == mode)
            return n.text;
    return "DEFAULT CAM";
}

// Appears below 26 seconds for pro and below 41 otherwise, so the minutes digit can stay a fixed
// 0. 25999 ms prints 0:25, and time already run out prints 0:00. When it returns false, the buffer
// is left untouched.
bool hudHurryUpText(std::int32_t stagingMsLeft, bool pro, char* out, std::int32_t size)
{
    if (stagingMsLeft >= (pro ? 26000 : 41000))
        return false;
    std::snprintf(out, static_cast<std::size_t>(size), " HURRY UP 0:%02d ", std::max(0, stagingMsLeft / 1000));
    return true;
}

// Returns where the lit part of the staging bar starts, so a smaller value lights more. At -0.1 it
// gives about 0.76; from about -0.138 downwards it is held at 1, a dark bar.
float hudStagingFill(float d)
{
    // Compresses -0.0244 to 0.01 into -0.0244 to 0. Within this window the result runs from about
    // 0.28 down to 0.129; from 0.01 on it falls below 0.129 and becomes 0, the fully lit bar.
    if (d > -0.0244f && d < 0.01f)
        d = (d + 0.0244f) * 0.709302f - 0.0244f;
    float f = d * -25.2207f * 0.25f + 0.129f;
    if (f < 0.129f)
        f = 0.0f;
    return std::min(f, 1.0f);
}

float hudLineUpOffset(float lateral, float laneReference)
{
    // The sign mirrors the offset: half a unit towards larger x puts the needle 45 pixels to the
    // left.
    return (lateral - laneReference) * -90.0f;
}

float hudLineUpAngle(float headingX, float headingZ)
{
    // A heading straight along positive z is 90 degrees and stays 90. Deviations are doubled to
    // make them visible: 95 becomes 100.
    const float degrees = std::atan2(headingZ, headingX) * 57.29578f;
    return (degrees - 90.0f) * 2.0f + 90.0f;
}

const char* hudGearLabel(std::int32_t carClass, std::int32_t gear)
{
    static const char* const proStockGears[] = {"1st", "2nd", "3rd", "4th", "5th", "6th"};
    if (gear < 0)
        return "REV";
    if (gear == 0)
        return "N";
    if (carClass != classProStock)
        return "FWD";
    // The gear is at least 1 here, so the index starts at 0; gears above 6 keep the last label.
    return gear <= 6 ? proStockGears[gear - 1] : "6th";
}

// Draws one tree for a car: the unlit picture first, then bands of the lit picture over it as the
// car's phase, foul and stage beams require. A null car draws nothing.
void hudStartTree(const CarData* car, float x, float scale, float y)
{
    if (!car)
        return;
    const std::int32_t viewport = currentCameraSlot;
    const bool tree = hudOptionOn(hudOptionStartTree, viewport);
    // The tree stands upright: its lamps run down its length.
    const float width = 32.0f * scale, length = 128.0f * scale;
    if (tree && hudArt.tree) {
        const ColourRGBA frame{170, 170, 170, 210};
        spriteDraw(hudArt.tree, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                   static_cast<std::int32_t>(width), static_cast<std::int32_t>(length), &frame);
    }
    // Does not depend on the tree option, and looks up its own option by the car's lane, not by
    // the viewport.
    if (car->lineLock && hudOptionOn(hudOptionLineLock, car->lane == 1 ? 1 : 0)) {
        const ColourRGBA mark{100, 100, 100, 180};
        textLine(0, 1.0f, 0.8f, &hudTextColour, &mark);
        print(x + width + 1.0f, y + 2.0f, "LL");
    }
    if (!tree || !hudArt.treeLit)
        return;
    // The same fractions place the band and pick its texture rows, so the lit lamps fall on their
    // unlit ones. At scale 1, 0.678 to 0.826 starts 86 pixels down and is 18 high.
    const auto band = [&](float from, float to) {
        spriteDrawUV(hudArt.treeLit, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y + from * length),
                     static_cast<std::int32_t>(width), static_cast<std::int32_t>((to - from) * length), 0.0f, from,
                     1.0f, to, &hudTextColour);
    };
    const bool started = car->started != 0;
    const bool fouled = car->foulTick != 0;
    if (started && !fouled)
        band(0.678f, 0.826f);  // green
    const std::int32_t phase = car->racePhase;
    if (phase >= phaseRunOver) {
        band(0.826f, 0.99f);  // red
        if (fouled)
            band(0.227f, 0.678f);
        // Once the run is over, the stage lamps below stay dark.
        return;
    }
    if ((phase == phaseStaged || phase == phaseStagedDeep) && treeRunning)
        band(0.227f, 0.678f);  // the ambers
    // The tests run in order and the phase can override the beams: in the deep-staged phase with
    // both bits set only the second band lights, because the second test matches before the third.
    const std::int32_t step = car->stageBeams & 3;
    if (phase == phasePreStaged || step == 1)
        band(0.0f, 0.125f);
    else if (phase == phaseStagedDeep || step == 2)
        band(0.125f, 0.227f);
    else if (phase == phaseStaged || step == 3)
        band(0.0f, 0.227f);
}

void hudRace()
{
    callTrace("hudRace");
    // An invalid slot is treated as viewport 0, which keeps the array accesses below in range.
    const std::int32_t viewport = currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount ? currentCameraSlot : 0;
    const CameraSlot& slot = cameraSlots[viewport];
    if (!slot.target || levelNumber < 1 || levelNumber > 98)
        return;
    CarData* car = viewport == 1 ? opponentCar : playerCar;
    // A single view that follows the opponent shows the opponent's readings.
    if (viewportCount != 2 && opponentCar && cameraSlots[0].target && cameraSlots[0].target == opponentCar->object)
        car = opponentCar;
    if (!car)
        return;
    CarData* other = car == playerCar ? opponentCar : playerCar;

    // The dashboard follows the camera's target, which may differ from the car chosen for the
    // other readings.
    raceDrawDashboard(slot.target == car->object || !other ? car : other);
    replayDrawHud();
    // The replay's controls and the run graph belong to the first viewport.
    if (viewport == 0) {
        // Limited to one viewport so that a split screen does not step the replay twice per frame.
        replayUpdate(0);
        datalogDrawGraph(viewport);
    }
    drawCameraBanner(viewport);

    const float scale = 1.0f;
    const float treeY = 35.0f;
    const float firstTree = static_cast<float>(screenWidth) - 120.0f;
    // 48 pixels right of the first tree; with trees 32 wide this leaves a gap of 16.
    const float secondTree = firstTree + 12.0f + 36.0f * scale;
    if (viewportCount == 2) {
        hudStartTree(car, viewportWidth() - 120.0f, scale, treeY);
    } else {
        hudStartTree(car, firstTree, scale, treeY);
        if (other) {
            // While both cars are still waiting on an active tree, the second tree repeats this
            // car's lamps; otherwise it shows the other car.
            const bool bothWaiting = car->racePhase <= phaseLaunched && other->racePhase <= phaseLaunched;
            const bool treeActive = treeRunning == 1 || treeGreen == 1;
            hudStartTree(bothWaiting && treeActive ? car : other, secondTree, scale, treeY);
        }
    }
    drawReactionTime(car, viewport);
    // A replay keeps the dashboard, trees and reaction time but none of the driving aids or the
    // timing board.
    if (replayPlaying)
        return;
    if (!timingBoardOnly) {
        drawPrompts(car, other, viewport);
        drawStagingBar(car, viewport, scale);
        drawLineUp(car, viewport);
    }
    hudTimingBoard(car, 0.0f);
    wholeScreenBox();
    if (timingBoardOnly)
        return;
    drawGripMeters(car, viewport);
    drawShiftLight(car, viewport);
    drawPowerPanel(car, viewport);
}
