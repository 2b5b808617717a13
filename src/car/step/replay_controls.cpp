/*
 * Turns mouse and menu actions into replay commands and draws the overlay that goes with them. An
 * update lays out the buttons, decides whether the race advances or is held this frame, lets the
 * mouse choose a button, runs the chosen one through activate and last steps the selection by pad.
 * Two shared values carry the result: gameState, where 2 runs, 4 is paused and 7 holds, and
 * replayState, whose pauseRequest of 1 brings state 4 back on later updates until it is cleared.
 * Starting playback rewinds the recording before it resets the cars, so both begin together.
 */
#include "car/step/replay_controls.h"

#include <algorithm>
#include <cstdio>

#include "car/car_data.h"
#include "car/presentation/replay.h"
#include "car/race.h"
#include "car/step/car_object.h"
#include "engine/core/colour.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/engine/camera_viewports.h"
#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/loop/frame_words.h"
#include "kit/loop/window.h"
#include "kit/state/hud_words.h"
#include "kit/state/online_words.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t clickSound = 101;
constexpr std::int32_t actionLeft = 29;
constexpr std::int32_t actionRight = 30;
constexpr std::int32_t actionAccept = 31;
constexpr std::int32_t repeatLimit = 31;
constexpr std::int32_t slowModeFrames = 5;

const ColourRGBA buttonColour{200, 200, 200, 220};
const ColourRGBA highlightColour{255, 210, 60, 255};
const ColourRGBA panelColour{0, 0, 0, 150};
const ColourRGBA barColour{70, 120, 255, 230};
const ColourRGBA white{255, 255, 255, 255};

void playSound()
{
    soundPlay(nullptr, clickSound, 10000.0f, soundEffectsVolumeOption);
}

bool framesRemain()
{
    // One unfinished lane is enough. The frame limit caps the recorded count: with 500 frames and
    // a limit of 400, a buffer is done at position 400.
    for (const ReplayLaneBuffer& buffer : replayBuffers) {
        if (buffer.position < std::min(buffer.frameCount, replayFrameLimit))
            return true;
    }
    return false;
}

void pickRaceCamera()
{
    // The unsigned remainder keeps the row between 0 and tracksideRowCount - 1. The count must not
    // be zero, since a remainder by zero is undefined.
    tracksideRow = static_cast<std::int32_t>(randomPoolInt() % static_cast<std::uint32_t>(tracksideRowCount));
    tracksideVisibilityCounter = 100;
}

// A run starts anew: both lanes take their first frame again.
void rearmLanes()
{
    for (CarLaneState& lane : carLanes) {
        lane.firstFrameDone = 0;
        lane.replayRestored = 0;
        lane.startSnapshotSaved = 0;
    }
}

void resetCars()
{
    rearmLanes();
    raceResetAll();
}

ActionState* menuAction(std::int32_t action)
{
    return inputGetPlayerAction(0, action);
}

bool actionPressed(std::int32_t action)
{
    const ActionState* state = menuAction(action);
    // A missing action counts as not pressed, and a repeat counts as a press, so holding the input
    // keeps acting.
    return state && (state->pressed || state->repeated);
}

std::int32_t buttonUnder(float x, float y)
{
    for (std::int32_t i = 0; i < replayButtonCount; ++i) {
        const float* b = replayLayout.buttons[i];
        // The right and bottom edges are excluded because neighbours touch: button 0 spans x 30 to
        // 62, and x = 62 belongs to button 1 alone.
        if (x >= b[0] && x < b[0] + b[2] && y >= b[1] && y < b[1] + b[3])
            return i;
    }
    return -1;
}

void resume(std::int32_t speedMode)
{
    replayState.speedMode = speedMode;
    // Must be cleared along with gameState, or replayUpdate would put state 4 back on its next
    // call.
    replayState.pauseRequest = 0;
    replayState.slowFrame = 0;
    gameState = 2;
}

void activate(std::int32_t button)
{
    playSound();
    const bool paused = gameState == 4;
    switch (button) {
    case 0:
        // A successful start sets gameState to 2, so a paused replay is returned to state 4 and
        // waits, rewound, at its start.
        replayStartPlayback();
        if (paused)
            gameState = 4;
        break;
    case 1:
        if (!framesRemain())
            break;
        // Passing the current speed mode back lets slow mode survive a pause. The -1 has to be
        // written after resume, which sets pauseRequest to 0.
        if (paused) {
            resume(replayState.speedMode);
            replayState.pauseRequest = -1;
        } else {
            replayState.pauseRequest = 1;
            gameState = 4;
        }
        break;
    case 2:
        // Also ends a pause, through resume. With no frames left this button, like its neighbours
        // on either side, does nothing beyond the click sound.
        if (framesRemain())
            resume(0);
        break;
    case 3:
        if (framesRemain())
            resume(5);
        break;
    case 4:
        pickRaceCamera();
        cameraAutoFlags[0] = cameraAutoFlags[1] = 1;
        replayPlaying = 0;
        // The press that chose this button is wiped, so code that reads the accept action
        // afterwards does not take it as a second press.
        if (ActionState* accept = menuAction(actionAccept))
            accept->pressed = accept->down = accept->repeated = 0;
        gameState = 2;
        break;
    default:
        break;
    }
}

void stepSelection(std::int32_t action, std::int32_t delta, std::int32_t& repeat)
{
    if (!actionPressed(action)) {
        repeat = 0;
        return;
    }
    // Adding the count before the remainder keeps the result from going negative: with five
    // buttons, a step of -1 from 0 gives (0 - 1 + 5) % 5 = 4.
    replayState.selected = (replayState.selected + delta + replayButtonCount) % replayButtonCount;
    playSound();
    // Counts the steps of one hold without growing forever: after 31 it alternates between 30 and
    // 31 until the release sets it to 0.
    repeat = repeat >= repeatLimit ? repeatLimit - 1 : repeat + 1;
}

}  // namespace

void replayStartPlayback()
{
    // Without a successful rewind the cars and gameState stay as they were.
    if (!replayRewind())
        return;
    resetCars();
    gameState = 2;
}

void replayClearBuffers()
{
    replayClearRecording();
    resetCars();
}

void replayClearBuffersAlt()
{
    replayClearRecording();
    if (!NetMatch_IsOnline())
        resetCars();
}

// Laid out afresh each time (the screen may have changed size); the race
// camera is picked the first time only.
void replayControlsInit()
{
    const float y = static_cast<float>(screenHeight - 100);
    for (std::int32_t i = 0; i < replayButtonCount; ++i) {
        float* b = replayLayout.buttons[i];
        // Buttons sit side by side without gaps, at x = 30, 62, 94 and so on, and five of them
        // fill the 160 pixel label strip.
        b[0] = 30.0f + 32.0f * static_cast<float>(i);
        b[1] = y;
        b[2] = b[3] = 32.0f;
    }
    replayLayout.label[0] = 30.0f;
    replayLayout.label[1] = y;
    replayLayout.label[2] = 160.0f;
    replayLayout.label[3] = 32.0f;
    if (!replayLayout.made) {
        pickRaceCamera();
        replayLayout.made = true;
    }
}

void replayUpdate(std::int32_t)
{
    if (!replayState.available || gameState == 3)
        return;
    replayControlsInit();
    // The slow mode holds the race still (cameras running) on all but one
    // frame in five, a photo-finish shot on all but one in its slow-motion
    // level while the shot runs.
    if (replayPlaying && (gameState == 2 || gameState == 7) && replayState.pauseRequest != 1) {
        std::int32_t period = 1;
        // The chosen slow mode wins over the photo-finish slow motion when both apply.
        if (replayState.speedMode == 5)
            period = slowModeFrames;
        else if (startCameraCountdown > 0 && slowMotionLevel > 1)
            period = slowMotionLevel;
        if (period > 1) {
            // With a period of 5 the counter runs 1, 2, 3, 4, 0, which gives four held frames (7)
            // and then one that runs (2).
            replayState.slowFrame = (replayState.slowFrame + 1) % period;
            gameState = replayState.slowFrame == 0 ? 2 : 7;
        } else if (gameState == 7) {
            // Slow motion may end on a held frame; without this step gameState would stay at 7 and
            // the race would not move on.
            replayState.slowFrame = 0;
            gameState = 2;
        }
    }
    bool click = false;
    // The pointer selects only when it moves or clicks, so a mouse resting on a button does not
    // undo a choice made by pad.
    const bool moved = mouseState.dx != 0.0f || mouseState.dy != 0.0f;
    const ControlState* button = inputGetMouseButton(0);
    const bool pressed = button && button->pressed;
    if (moved || pressed) {
        const std::int32_t under = buttonUnder(static_cast<float>(mouseState.x), static_cast<float>(mouseState.y));
        if (under >= 0) {
            replayState.selected = under;
            click = pressed;
        }
    }
    // Set before activate, which reads gameState to tell a pause from a resume.
    if (replayState.pauseRequest == 1)
        gameState = 4;
    if (click)
        activate(replayState.selected);
    else if (actionPressed(actionAccept))
        activate(replayState.selected);
    // Checked after activate, since button 4 ends playback and the selection should then stay put.
    if (replayPlaying) {
        stepSelection(actionRight, 1, replayState.repeatRight);
        stepSelection(actionLeft, -1, replayState.repeatLeft);
    }
}

void replayDrawHud()
{
    if (!replayState.available || !replayPlaying)
        return;
    replayControlsInit();
    const ReplayLayout& l = replayLayout;
    if (replayState.pauseRequest == 1) {
        const float w = static_cast<float>(screenWidth);
        const float h = static_cast<float>(screenHeight);
        draw2dRectFill(w * 0.5f - 170.0f, h * 0.5f - 20.0f, 340.0f, 40.0f, &panelColour);
        textSetFont(0);
        textSetScale(0.8f, 0.8f);
        textSetColor(&white);
        textSetBox(0.0f, w, 0.0f, h);
        textSetAlign(1);
        textSetPosition(w * 0.5f, h * 0.5f - 8.0f);
        textPrint(" UN-PAUSE REPLAY TO CONTINUE");
    }
    draw2dRectFill(l.label[0], l.label[1], l.label[2], l.label[3], &panelColour);
    // Three pixels below the 32 pixel buttons: on a 720 pixel high screen the buttons start at y
    // 620 and the bar at 655.
    const float barY = l.buttons[0][1] + 35.0f;
    draw2dRectFill(30.0f, barY, replayProgressBarLength, 10.0f, &panelColour);
    const float progress = std::max(replayState.progress[0], replayState.progress[1]);
    // Progress is already in pixels of bar length, so the clamp alone keeps the fill inside its
    // panel.
    const float filled = std::clamp(progress, 0.0f, replayProgressBarLength);
    draw2dRectFill(30.0f, barY, filled, 10.0f, &barColour);
    for (std::int32_t i = 0; i < replayButtonCount; ++i) {
        const float* b = l.buttons[i];
        // Drawn two pixels in on each side, as a 28 pixel square; the mouse area remains the full
        // 32.
        draw2dRectFill(b[0] + 2.0f, b[1] + 2.0f, b[2] - 4.0f, b[3] - 4.0f, &buttonColour);
        if (i == replayState.selected)
            draw2dRectFill(b[0] + 2.0f, b[1] + 2.0f, b[2] - 4.0f, b[3] - 4.0f, &highlightColour);
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, " %1.2fs", replayPlaying ? replayState.clock : 0.0f);
    textSetFont(0);
    textSetScale(0.7f, 0.7f);
    textSetColor(&white);
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textSetAlign(0);
    textSetPosition(l.label[0] + 4.0f, l.label[1] - 20.0f);
    textPrint(clock);
}
