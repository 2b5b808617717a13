// What the game-loop tests share: a record of the calls that reach the
// stand-ins, a driven millisecond clock, and the game's globals put back to
// their start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/loop/call_trace.h"
#include "view/camera/cameras.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "frame/level_world.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "online/net_lobby.h"
#include "platform/win32/timers.h"
#include "sound/sound.h"

struct TracedCall {
    std::string call;
    std::string text;
    std::int32_t value;
};

inline std::vector<TracedCall>& tracedCalls()
{
    static std::vector<TracedCall> calls;
    return calls;
}

inline void recordCall(const char* call, const char* text, std::int32_t value)
{
    tracedCalls().push_back({call, text ? text : "", value});
}

// The calls of one name, in order, as "name" or "name:text" or "name=value".
inline std::vector<std::string> traced(std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const TracedCall& c : tracedCalls()) {
        for (const char* name : names) {
            if (c.call != name)
                continue;
            std::string line = c.call;
            if (!c.text.empty())
                line += ":" + c.text;
            else if (c.value)
                line += "=" + std::to_string(c.value);
            out.push_back(line);
        }
    }
    return out;
}

// Milliseconds of the tick clock and the multimedia timer; the performance
// counter counts microseconds, `us` of them past `ms`.
struct GameClock {
    static inline std::int64_t ms = 0;
    static inline std::int64_t us = 0;
    static std::int64_t micros() { return ms * 1000 + us; }
    static void setMicros(std::int64_t total)
    {
        ms = total / 1000;
        us = total % 1000;
    }
};

inline const Win32TimeSource gameClockSource{
    [] { return static_cast<DWORD>(GameClock::ms); },
    [] { return static_cast<DWORD>(GameClock::ms); },
    [](LARGE_INTEGER* c) {
        c->QuadPart = GameClock::micros();
        return BOOL(TRUE);
    },
    [](LARGE_INTEGER* f) {
        f->QuadPart = 1000000;
        return BOOL(TRUE);
    },
    [](DWORD ms) { GameClock::ms += ms; },  // sleeping moves the clock on
};

inline void resetGameGlobals()
{
    gameState = 0;
    levelReloadRequest = 0;
    randomRaceSetupPending = 0;
    stepsPerFrame = 1;
    fastForward = 0;
    fastForwardDrawHook = nullptr;
    skipRaceWord = 0;
    pauseRequest = 0;
    // The next frame is measured from now.
    lastTick = static_cast<std::uint64_t>(GameClock::ms);
    frameMs = 0;
    frameTime = frameTimeSmoothed = frameTimeRaw = frameTimeCopy = 0.0f;
    frameRatio = frameRatioSmoothed = frameRatioRaw = frameRatioRawSmoothed = 0.0f;
    gameClockMs[0] = gameClockMs[1] = 0;
    gameTimeMs = 0;
    framesPerSecond = fpsWindowMs = fpsWindowFrames = 0;
    frameCounter = 0;
    raceFrameCounter = 0;
    raceTimeSeconds = 0.0f;
    raceClockRestart();
    soundsResumed = 0;
    renderOptionWord = 0;
    levelNumber = 0;
    trackNumber = 0;
    alternateLayout = 0;
    versusFlag = 0;
    gameMode = 0;
    levelWorld = nullptr;
    levelWorld2 = nullptr;
    mainCamera = nullptr;
    viewportCount = 1;
    activeCameraObject = nullptr;
    playerCar = nullptr;
    opponentCar = nullptr;
    replayPlaying = 0;
    netOnline = 0;
    netMatchState = 0;
    loadingScreenShown = 0;
    playerSoundObject = nullptr;
    bgmControlObject = nullptr;
    carStepRatio = 1.0f;
    frameRateDrop = 0.0f;
    objectPoolInit();
}

// A code object moved to the state list.
inline GenObject* objectOnList(std::int32_t list, ObjectCode update, const char* name)
{
    GenObject* object = objectCreateNamed(nullptr, -1, objKindCode, update, name);
    objectSetStateList(object, list);
    return object;
}

// Records the stand-ins' calls and drives the clocks for one test.
class GameLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameClock::ms = 100000;
        GameClock::us = 0;
        win32SetTimeSource(&gameClockSource);
        clockInit();
        resetGameGlobals();
        tracedCalls().clear();
        callTraceHook = recordCall;
    }
    void TearDown() override
    {
        // Level worlds the test's game modes made go before its engine.
        if (levelWorld2 && levelWorld2 != levelWorld)
            levelWorldDestroy(levelWorld2);
        levelWorldDestroy(levelWorld);
        levelWorld = levelWorld2 = nullptr;
        callTraceHook = nullptr;
        win32SetTimeSource(nullptr);
        clockInit();
    }
};
