/*
 * Checks how player actions become a pad report, and how that report becomes button bits, edges,
 * stick values and pressures. The throttle, shift and camera cases push keys, run a frame and read
 * padStates[0], which the input poll fills. The stick and rumble tests bypass the keyboard: they
 * set reports, options and level requests by hand and call the pad functions directly. The last
 * two tests cover typed characters, which can be taken once and only during the frame they arrived
 * in.
 */
#include "kit/input/pads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_test_support.h"
#include "kit/loop/window.h"

namespace {

class Pads : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // The car is only prepared here; playerCar stays null until a test points it at this one.
        car = {};
        createDevices();
    }
    // The first pad's pressed buttons after a frame, without bit 16.
    std::uint32_t buttons() const { return padStates[0].buttons & 0xFFFF; }

    CarData car;
};

// A resting stick byte is 127 while the centre is 128, so centred is 127 - 128 = -1 and stick is
// twice that, -2.
TEST_F(Pads, NoActionsGiveCentredSticksAndNothingPressed)
{
    frame();
    const PadState& pad = padStates[0];
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(pad.report.sticks[s], 127) << s;
        EXPECT_EQ(pad.stick[s], -2) << s;
        EXPECT_EQ(pad.centred[s], -1) << s;
    }
    // The report's buttons are active low: 0xFF means nothing is down, whereas the derived buttons
    // word has a bit set for each pressed one.
    EXPECT_EQ(pad.report.buttons[0], 0xFF);
    EXPECT_EQ(pad.report.buttons[1], 0xFF);
    // Bit 16 is set even with nothing pressed, and on a pad that does not report as well, which is
    // why buttons() masks it off.
    EXPECT_EQ(pad.buttons, 0x10000u);
    EXPECT_EQ(pad.justPressed, 0u);
    EXPECT_EQ(pad.notReporting, 0);
    EXPECT_EQ(pad.pressure[6], 0);
    EXPECT_EQ(pad.full, 255);
    EXPECT_EQ(pad.refreshWords[0], 25);

    // The second pad is never written: it reads nothing pressed and centred sticks.
    const PadState& second = padStates[1];
    // With notReporting set the sticks read exactly 0, not the -2 that a resting byte gives.
    EXPECT_EQ(second.notReporting, 1);
    EXPECT_EQ(second.buttons, 0x10000u);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(second.stick[s], 0);
    EXPECT_EQ(padSnapshots[1].buttons, 0x10000u);
}

// A case holds its keys together for two frames. Stick byte 0 is full left or zoom in and 255 the
// opposite; left and right together cancel out to 127, while shift up wins over shift down.
TEST_F(Pads, ActionsBecomeButtonsPressuresAndSticks)
{
    // With these two sensitivities a key reaches its full value in one frame, so no ramp shows in
    // the expected bytes.
    optionsRecord.steeringSensitivity = 1.0f;
    optionsRecord.accelSensitivity = 100.0f;
    struct Case {
        std::vector<SDL_Scancode> keys;
        std::uint32_t buttons;
        // A full throttle of 127 first loses the threshold of 32: 95 x 1.3368421 falls just short
        // of 127 and truncates to 126, and 126 x 2.007874 truncates to 252.
        int steerByte, zoomByte, throttle;
    } cases[] = {
        {{SDL_SCANCODE_UP}, 0x40, 127, 127, 252},  // (127 - 32) x 1.3368421 truncates to 126
        {{SDL_SCANCODE_LSHIFT}, 0x01, 127, 127, 0},
        {{SDL_SCANCODE_SPACE}, 0x08, 127, 127, 0},        // shift up
        {{SDL_SCANCODE_R}, 0x04, 127, 127, 0},            // shift down
        {{SDL_SCANCODE_SPACE, SDL_SCANCODE_R}, 0x08, 127, 127, 0},
        {{SDL_SCANCODE_KP_7}, 0x200, 127, 127, 0},        // camera previous
        {{SDL_SCANCODE_KP_3}, 0x400, 127, 127, 0},        // camera next
        {{SDL_SCANCODE_KP_5}, 0x100, 127, 127, 0},        // camera reset while racing
        {{SDL_SCANCODE_Q}, 0x20, 127, 127, 0},            // chute
        {{SDL_SCANCODE_LEFT}, 0x00, 0, 127, 0},           // full left
        {{SDL_SCANCODE_D}, 0x00, 255, 127, 0},            // full right
        {{SDL_SCANCODE_LEFT, SDL_SCANCODE_D}, 0x00, 127, 127, 0},
        {{SDL_SCANCODE_KP_8}, 0x00, 127, 0, 0},           // zoom in
        {{SDL_SCANCODE_KP_2}, 0x00, 127, 255, 0},         // zoom out
    };
    for (const Case& c : cases) {
        for (SDL_Scancode k : c.keys)
            pushKey(k, true);
        frame();
        frame();  // a ramp at the top sensitivity is full at once; the second frame checks it holds
        SCOPED_TRACE("first key " + std::to_string(c.keys[0]));
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_EQ(padStates[0].report.sticks[2], c.steerByte);
        EXPECT_EQ(padStates[0].report.sticks[1], c.zoomByte);
        EXPECT_EQ(padStates[0].report.pressure[6], c.throttle);
        EXPECT_EQ(padStates[0].pressure[6], c.throttle);
        for (SDL_Scancode k : c.keys)
            pushKey(k, false);
        // The key ups are polled before the next case, so that no button carries over into it.
        frame();
        EXPECT_EQ(buttons(), 0u);
    }
}

// The button is down from the first frame, but pressure starts only once the ramp is past 32. The
// ramp gains 21 a frame: 21 gives no pressure, and 42 gives 10 x 1.3368421, cut to 13, then 13 x
// 2.007874, cut to 26.
TEST_F(Pads, DigitalThrottleBelowTheThresholdPressesWithoutPressure)
{
    optionsRecord.accelSensitivity = 68.0f;  // ramp step 21
    pushKey(SDL_SCANCODE_W, true);
    frame();
    EXPECT_EQ(buttons(), 0x40u);
    EXPECT_EQ(padStates[0].pressure[6], 0);  // (21 - 32) x 1.34 is below 0
    frame();
    EXPECT_EQ(padStates[0].pressure[6], static_cast<int>(static_cast<int>((42 - 32) * 1.3368421f) * 2.007874f));
    pushKey(SDL_SCANCODE_W, false);
}

// One key serves both directions: it asks for shift down from gear 1 and for shift up from gear
// -1. The choice is made at the press and kept until the release; read anew each frame, it would
// flip as soon as the gear changed under a held key.
TEST_F(Pads, ShiftToggleDecidesByTheGearAtThePress)
{
    playerCar = &car;
    car.carClass = 0;
    car.gear = 1;
    pushKey(SDL_SCANCODE_E, true);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(buttons(), 0x04u);  // every frame of the press
        // The button stays down for the whole press, but its edge lasts one frame.
        EXPECT_EQ(padStates[0].justPressed & 0xFFFF, i == 0 ? 0x04u : 0u);
        car.gear = -1;  // the gear the press began with still decides
    }
    pushKey(SDL_SCANCODE_E, false);
    frame();
    EXPECT_EQ(buttons(), 0u);
    EXPECT_EQ(padStates[0].justReleased & 0x04, 0x04u);

    // A new press looks at the gear again, which is now -1.
    pushKey(SDL_SCANCODE_E, true);
    frame();
    EXPECT_EQ(buttons(), 0x08u);  // from reverse
    pushKey(SDL_SCANCODE_E, false);
    frame();
}

// Neutral gives no direction, so the requests take turns: up, down, up. The gear stays 0
// throughout, so the change can only come from what the previous press left behind.
TEST_F(Pads, ProStockToggleFromNeutralAlternates)
{
    playerCar = &car;
    car.carClass = 2;
    car.gear = 0;
    std::vector<std::uint32_t> asked;
    for (int press = 0; press < 3; ++press) {
        pushKey(SDL_SCANCODE_E, true);
        frame();
        asked.push_back(buttons());
        // The key has to be polled as up between presses, or the next key down would not count as
        // a new press.
        pushKey(SDL_SCANCODE_E, false);
        frame();
    }
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{0x08, 0x04, 0x08}));

    gameState = 3;  // not racing: the toggle does nothing
    pushKey(SDL_SCANCODE_E, true);
    frame();
    EXPECT_EQ(buttons(), 0u);
    pushKey(SDL_SCANCODE_E, false);
}

// Works on the second pad, whose report the input poll does not write, and calls padUpdateAll()
// directly. A stick value is (byte - 128) x 2: 0x00 gives -256, 0xFF gives 254 and 0x40 gives
// -128.
TEST_F(Pads, DerivedStickValues)
{
    PadState& pad = padStates[1];
    // This pad starts as not reporting, and while it is, the values written to its report have no
    // effect.
    pad.notReporting = 0;
    pad.report.buttons[0] = 0xFF;
    pad.report.buttons[1] = 0xFF;
    pad.report.sticks[0] = 0x00;
    pad.report.sticks[1] = 0x80;
    pad.report.sticks[2] = 0xFF;
    pad.report.sticks[3] = 0x40;
    pad.report.pressure[12] = 9;
    padUpdateAll();
    EXPECT_EQ(pad.stick[0], -256);
    EXPECT_EQ(pad.stick[1], 0);
    EXPECT_EQ(pad.stick[2], 254);
    EXPECT_EQ(pad.stick[3], -128);
    // Split magnitudes of sticks 2, 3, 0, 1, negative first.
    EXPECT_EQ(pad.split[0], 0);
    EXPECT_EQ(pad.split[1], 254);
    EXPECT_EQ(pad.split[2], 128);
    EXPECT_EQ(pad.split[3], 0);
    EXPECT_EQ(pad.split[4], 256);
    EXPECT_EQ(pad.split[5], 0);
    EXPECT_EQ(pad.split[6], 0);
    EXPECT_EQ(pad.split[7], 0);
    // The float arrays divide by 255 and use another order than the integer ones: stick 0 is at
    // index 2 here, and its negative part is at 6 in splitFloat but at 4 in split. As -256 / 255
    // is -1.004, values can pass -1 slightly.
    EXPECT_NEAR(pad.stickFloat[2], -1.004, 0.001);  // stick 0
    EXPECT_NEAR(pad.stickFloat[0], 0.996, 0.001);   // stick 2
    EXPECT_FLOAT_EQ(pad.stickFloat[3], 0.0f);       // stick 1
    EXPECT_NEAR(pad.splitFloat[0], 128.0 / 255, 1e-6);  // stick 3 negative
    EXPECT_NEAR(pad.splitFloat[6], 256.0 / 255, 1e-6);  // stick 0 negative
    EXPECT_EQ(pad.buttons, 0x10000u | 0x1 | 0x8);       // pressure byte 12 presses bits 0 and 3
    // Byte 0x00 lies 128 from the centre; this value is not doubled as stick is.
    EXPECT_EQ(padStickMax[0], 128);
    EXPECT_EQ(padCombinedButtons & 0xFFFF, 0x9u);
    EXPECT_EQ(padCombinedPressed & 0xFFFF, 0x9u);
    // The same report again: the buttons are still down, but none is newly pressed.
    padUpdateAll();
    EXPECT_EQ(padCombinedPressed, 0u);

    pad.notReporting = 1;  // whatever the report held
    padUpdateAll();
    EXPECT_EQ(pad.buttons, 0x10000u);
    EXPECT_EQ(pad.stick[0], 0);
    // The report still holds its pressure bits, yet the buttons end with a release edge, so
    // nothing stays stuck when a pad stops reporting.
    EXPECT_EQ(pad.justReleased, 0x9u);
    EXPECT_EQ(padCombinedReleased & 0xFFFF, 0x9u);
}

TEST_F(Pads, Rumble)
{
    // The second strength is capped from 1.5 to 1.0, and 0.5 x 1.0 x 255 = 127.5 truncates to a
    // motor value of 127. The duration counts updates: with 3.0 the rumble lasts through two and
    // ends at the third.
    padRumbleStart(0, 7, 8, 0.5f, 1.5f, 3.0f);
    const RumbleRecord& r = padRumble[0];
    EXPECT_EQ(r.active, 1);
    EXPECT_FLOAT_EQ(r.scale, 1.0f);  // capped
    EXPECT_EQ(r.motor, 127);
    EXPECT_EQ(r.motor2, 255);
    EXPECT_EQ(r.a, 7);
    for (int i = 0; i < 2; ++i) {
        padRumbleUpdate();
        EXPECT_EQ(r.active, 1);
    }
    padRumbleUpdate();
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.motor, 0);

    // A start is refused for a pad out of range, under level requests 5 and 9, and when the pad's
    // rumble option is 2. Pad 1's record is checked in every case, also in those that name pads 4
    // and -1.
    struct Refused {
        int pad;
        int levelReload;
        int rumbleOption;
    } refused[] = {{4, 0, 1}, {-1, 0, 1}, {1, 5, 1}, {1, 9, 1}, {1, 0, 2}};
    for (const Refused& c : refused) {
        levelReloadRequest = c.levelReload;
        optionsRecord.rumble[1] = c.rumbleOption;
        padRumbleStart(c.pad, 1, 1, 1.0f, 1.0f, 10.0f);
        EXPECT_EQ(padRumble[1].active, 0) << c.pad << " " << c.levelReload << " " << c.rumbleOption;
    }
    levelReloadRequest = 0;
    optionsRecord.rumble[1] = 1;
    padRumbleStartForDevice(3, 0, 0, 1.0f, 0.5f, 10.0f);
    EXPECT_EQ(padRumble[3].active, 1);
    // The factors are the other way round here: 1.0 x 0.5 x 255 truncates to 127 as well.
    EXPECT_EQ(padRumble[3].motor, 127);
    levelReloadRequest = 4;  // a level change ends every rumble
    padRumbleUpdate();
    EXPECT_EQ(padRumble[3].active, 0);
}

TEST_F(Pads, TypedCharacterLastsItsFrame)
{
    typedChar = 'q';
    // A character counts only in the frame it is stamped with, so the stamp has to be set along
    // with it.
    typedCharFrame = frameCounter;
    EXPECT_EQ(inputGetTypedChar(), 'q');
    EXPECT_EQ(inputGetTypedChar(), 0) << "taken once";
    frame();
    EXPECT_EQ(inputGetTypedChar(), 0);
}

// Typed faster than the frames come: every character of the frame is taken,
// in order and once; what was not taken in its frame is gone by the next.
TEST_F(Pads, EveryCharacterTypedInAFrameIsTakenOnce)
{
    for (char c : std::string("secret1"))
        inputCharTyped(c);
    std::string taken;
    // A 0 means that nothing is waiting and ends the loop. All seven characters came without a
    // frame in between, so storage for a single one would yield just the last.
    for (std::int32_t c = inputGetTypedChar(); c != 0; c = inputGetTypedChar())
        taken += static_cast<char>(c);
    EXPECT_EQ(taken, "secret1");
    EXPECT_EQ(typedChar, '1') << "the last one, as ever";
    // This one is left untaken, so the 0 after the frame shows that it expired and not that it was
    // read before.
    inputCharTyped('x');
    frame();
    EXPECT_EQ(inputGetTypedChar(), 0);
}

}  // namespace
