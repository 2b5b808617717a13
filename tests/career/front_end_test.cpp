// The front end's pad routines, option switch, race-start flag and default
// words.
#include <gtest/gtest.h>

#include "kit/input/pads.h"
#include "menu/front_end_input.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "sound/sound.h"

namespace {

// Counts the requests for menuSoundTick still in the one-shot list. It is a total and not a
// change, so tests that provoke clicks read it before and after and compare the difference.
std::int32_t clicks()
{
    std::int32_t n = 0;
    for (const SoundRequest* r = soundOneShotRequests; r; r = r->next)
        n += r->id == menuSoundTick ? 1 : 0;
    return n;
}

class FrontEndTest : public ::testing::Test {
protected:
    // Pads, sound requests and alternates are globals that outlive a test, so they are put back
    // both before and after each one.
    void SetUp() override
    {
        padResetAll();
        soundUpdateRequests();
        for (PadAlternates& a : padAlternates)
            a = PadAlternates{};
    }
    void TearDown() override
    {
        padResetAll();
        soundUpdateRequests();
        for (PadAlternates& a : padAlternates)
            a = PadAlternates{};
    }
};

// One row per take routine, so that a single loop body can check them all.
struct TakeCase {
    const char* name;
    std::int32_t (*take)(std::int32_t player, std::int32_t sound);
    std::uint32_t bit;
    // A pointer to member lets the loop reach a different word of padAlternates[player] for each
    // row.
    std::uint32_t PadAlternates::*alternate;  // null: the member has none
    // Set for the routines without a sound argument: they must click even in the round where sound
    // is 0.
    bool alwaysClicks;
};

// Gives the routine the two-argument signature that TakeCase::take needs; the sound argument is
// dropped.
std::int32_t take0080(std::int32_t p, std::int32_t)
{
    return padTakePressed0080(p);
}
std::int32_t take0004(std::int32_t p, std::int32_t)
{
    return padTakePressed0004(p);
}
std::int32_t take0008(std::int32_t p, std::int32_t)
{
    return padTakePressed0008(p);
}

const TakeCase takeCases[] = {
    {"0800", padTakePressed0800, 0x0800, nullptr, false},
    {"8000", padTakePressed8000, 0x8000, &PadAlternates::pressed8000, false},
    {"2000", padTakePressed2000, 0x2000, &PadAlternates::pressed2000, false},
    {"1000", padTakePressed1000, 0x1000, &PadAlternates::pressed1000, false},
    {"4000", padTakePressed4000, 0x4000, &PadAlternates::pressed4000, false},
    {"0040", padTakePressed0040, 0x0040, nullptr, false},
    {"0080", take0080, 0x0080, nullptr, true},
    {"0004", take0004, 0x0004, nullptr, true},
    {"0008", take0008, 0x0008, nullptr, true},
};

TEST_F(FrontEndTest, AnEdgeIsTakenOnceWithTheClickAsAsked)
{
    for (const TakeCase& c : takeCases) {
        for (std::int32_t sound : {0, 1}) {
            for (std::int32_t player : {0, 1}) {
                PadState& pad = padStates[player];
                // 0x0001 belongs to no row, so it shows that a take clears its own bit alone: for
                // the 8000 row the word starts as 0x8001 and must end as 0x0001.
                pad.justPressed = c.bit | 0x0001;
                const std::int32_t before = clicks();
                EXPECT_EQ(c.take(player, sound), 1) << c.name << " player " << player;
                EXPECT_EQ(c.take(player, sound), 0) << c.name << ": the edge is gone";
                EXPECT_EQ(pad.justPressed, 0x0001u) << c.name << ": other bits stay";
                // Reads as (sound || alwaysClicks) ? 1 : 0. Two takes have run since the first
                // count, so a difference of 1 also proves that the take that found nothing was
                // silent.
                EXPECT_EQ(clicks() - before, sound || c.alwaysClicks ? 1 : 0) << c.name;
                // With the edge word empty, the alternate is the only thing left that can make the
                // next take return 1.
                pad.justPressed = 0;
                if (c.alternate) {
                    padAlternates[player].*c.alternate = 1;
                    EXPECT_EQ(c.take(player, sound), 1) << c.name << ": the alternate counts";
                    // A take consumes the alternate just as it consumes an edge, so the call after
                    // it must return 0.
                    EXPECT_EQ(padAlternates[player].*c.alternate, 0u);
                    EXPECT_EQ(c.take(player, sound), 0);
                }
                soundUpdateRequests();
            }
        }
    }
}

TEST_F(FrontEndTest, APlayerWithoutAPadHasNothingToTakeAndHearsNothing)
{
    // Every bit the cases look for is set, so the zeros below can come only from the missing
    // padList entry and not from an idle pad.
    padStates[0].justPressed = 0xFFFF;
    padStates[0].buttons = 0xFFFF;
    padList[0] = nullptr;
    for (const TakeCase& c : takeCases)
        EXPECT_EQ(c.take(0, 1), 0) << c.name;
    EXPECT_EQ(padHeld1000(0), 0);
    EXPECT_EQ(padHeld4000(0), 0);
    // Indexes past either end, 2 here and -1 below, must yield 0 as well.
    EXPECT_EQ(padTakePressed8000(2, 1), 0) << "no third player";
    EXPECT_EQ(padTakePressed0004(-1), 0);
    EXPECT_EQ(clicks(), 0);
}

TEST_F(FrontEndTest, HeldButtonsCountTheirHeldAlternatesAndConsumeNothing)
{
    PadState& pad = padStates[1];
    pad.buttons = 0x1000;
    EXPECT_EQ(padHeld1000(1), 1);
    EXPECT_EQ(padHeld4000(1), 0);
    // The pad itself holds only 0x1000, so the 1 for 4000 can come only from this alternate. Both
    // words are checked afterwards because a held query, unlike a take, must leave them as they
    // were.
    padAlternates[1].held4000 = 1;
    EXPECT_EQ(padHeld4000(1), 1);
    EXPECT_EQ(pad.buttons, 0x1000u);
    EXPECT_EQ(padAlternates[1].held4000, 1u);
}

TEST_F(FrontEndTest, TheFirstPadSwitchesTheFirstOptionWord)
{
    struct Case {
        std::int32_t word;
        std::uint32_t held;
        std::int32_t after;
        std::int32_t clicks;
    };
    // Holding 0x8000 turns the word from 1 to 0 and holding 0x2000 turns it from 0 to 1. A button
    // that asks for the value already there changes nothing and stays silent.
    const Case cases[] = {
        {1, 0x8000, 0, 1}, {0, 0x2000, 1, 1}, {0, 0x8000, 0, 0}, {1, 0x2000, 1, 0}, {1, 0x0000, 1, 0},
    };
    for (const Case& c : cases) {
        frontEndOptionWords[0] = c.word;
        padStates[0].buttons = c.held;
        const std::int32_t before = clicks();
        menuToggleOptionByPad();
        EXPECT_EQ(frontEndOptionWords[0], c.after) << c.word << " with " << c.held;
        EXPECT_EQ(clicks() - before, c.clicks);
    }
    // A value other than 0 or 1 shows that the flag comes back whole and is not reduced to a truth
    // value.
    menuSetRaceStartFlag(0xA5);
    EXPECT_EQ(menuGetRaceStartFlag(), 0xA5);
}

TEST_F(FrontEndTest, TheDefaultsResetTheSessionWordsAndThePlayerOptionTable)
{
    // These words start away from their defaults, so one that the reset skipped would show.
    gameMode = 3;
    frontEndModeWord = 7;
    frontEndCounter = 9;
    frontEndLevelIndex = 4;
    for (auto& row : menuPlayerOptionWords)
        for (auto& w : row)
            w = 9;
    for (auto& w : frontEndOptionWords)
        w = 5;
    frontEndDefaultsReset();
    EXPECT_EQ(gameMode, 0);
    EXPECT_EQ(frontEndModeWord, 1);
    EXPECT_EQ(frontEndCounter, 1);
    EXPECT_EQ(frontEndLevelIndex, 0);
    EXPECT_EQ(frontEndLevelSelect, frontEndLevelSelectDefault);
    EXPECT_FLOAT_EQ(frontEndVolumeFactor[0], 1.0f);
    EXPECT_FLOAT_EQ(frontEndVolumeFactor[1], 1.0f);
    for (std::int32_t flag : frontEndFlags)
        EXPECT_EQ(flag, 1);
    const std::int32_t options[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (std::int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(frontEndOptionWords[i], options[i]) << "option word " << i;
    // A 9 is the filler from above and marks a cell the reset must not write. Rows 0 to 5 are
    // written in words 0 to 3, rows 6 and 7 in words 1 to 4.
    const std::int32_t table[8][10] = {
        {1, 2, 3, 2, 9, 9, 9, 9, 9, 9}, {2, 2, 3, 2, 9, 9, 9, 9, 9, 9}, {1, 2, 3, 1, 9, 9, 9, 9, 9, 9},
        {3, 2, 1, 2, 9, 9, 9, 9, 9, 9}, {3, 2, 1, 3, 9, 9, 9, 9, 9, 9}, {0, 0, 0, 0, 9, 9, 9, 9, 9, 9},
        {9, 0, 0, 0, 0, 9, 9, 9, 9, 9}, {9, 0, 0, 0, 0, 9, 9, 9, 9, 9},
    };
    for (std::int32_t r = 0; r < 8; ++r)
        for (std::int32_t w = 0; w < 10; ++w)
            EXPECT_EQ(menuPlayerOptionWords[r][w], table[r][w]) << "row " << r << " word " << w;
}

}  // namespace
