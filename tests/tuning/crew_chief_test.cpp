// The crew chief's words: the help for the row with the focus (lanes,
// expertise, weather), the conditions panel, the advice table's shape, the
// key names put into the texts, the areas of the rows and the recommended
// band on a meter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "car/setup/tuning.h"
#include "career/career_record.h"
#include "car/setup/crew_chief.h"
#include "kit/state/front_end_state.h"
#include "tuning/crew_chief_panel.h"
#include "tuning/tuning_subscreen.h"

namespace {

// An empty part is found in any text, so a check for absence needs a part that is not empty.
bool has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// A neutral starting point: the lanes grip alike, and altitude, humidity and air temperature lie
// between the values that bring a weather remark. Each test changes just the members it is about,
// so a difference in the text comes from those.
LevelPreset mildDay()
{
    LevelPreset p{};
    p.day = 1;
    p.cloud = 1;
    p.airTemperature = 75.0f;
    p.surfaceTemperature = 90.0f;
    p.grip[0] = p.grip[1] = p.grip[2] = 1.0f;
    p.altitude = 500.0f;
    p.humidity = 40.0f;
    p.one = 1.0f;
    p.overallGrip = 1.0f;
    return p;
}

TEST(CrewChiefConditions, TrackGripLines)
{
    // One sample inside each of the five grades; the exact borders between them are not pinned
    // down here.
    const struct {
        float grip;
        const char* line;
    } cases[] = {{1.03f, "Track Grip : High"}, {1.015f, "Track Grip : Good"}, {1.0f, "Track Grip : Average"},
                 {0.98f, "Track Grip : Poor"}, {0.97f, "Track Grip : Bad"}};
    for (const auto& c : cases) {
        LevelPreset p = mildDay();
        // The grade is read from overallGrip; the three lane values stay at 1.0.
        p.overallGrip = c.grip;
        EXPECT_TRUE(has(crewChiefConditionsText(p), c.line)) << c.grip;
    }
}

TEST(CrewChiefConditions, ListTheWeatherInWholeFiguresAndNameTheBetterLane)
{
    // The fractions are chosen to tell cutting off from rounding: 71.9 must show as 71, where
    // rounding would give 72, and 5280.7 as 5280.
    LevelPreset p = mildDay();
    p.day = 0;
    p.cloud = 3;
    p.airTemperature = 71.9f;
    p.humidity = 45.5f;
    p.altitude = 5280.7f;
    p.grip[0] = 1.02f;
    p.grip[1] = 1.0f;
    p.grip[2] = 0.99f;
    const std::string text = crewChiefConditionsText(p);
    EXPECT_TRUE(has(text, "Time : Night \n"));
    EXPECT_TRUE(has(text, "Cloud Cover : Overcast\n"));
    // Only the start of this line is matched, so whatever follows the figure is left open, unlike
    // the humidity and altitude lines.
    EXPECT_TRUE(has(text, "Air Temperature : 71"));
    EXPECT_TRUE(has(text, "Humidity : 45%\n"));
    EXPECT_TRUE(has(text, "Altitude : 5280 ft\n"));
    EXPECT_TRUE(has(text, "The left lane has the highest grip,\nbut is not very consistent today.\n"));
    // An unknown cover must drop the whole line, label included, instead of reading past the
    // names.
    p.cloud = 9;
    EXPECT_FALSE(has(crewChiefConditionsText(p), "Cloud Cover")) << "no line for a cover outside the four";
}

TEST(CrewChiefHelp, LaneRowsDescribeTheLanesAndTheirPull)
{
    LevelPreset p = mildDay();
    std::string text = crewChiefHelpText(28, p, 0.8f);
    // rfind with position 0 can match only at the very start, so this checks that the lane heading
    // opens the text.
    EXPECT_EQ(text.rfind("Current Lane Conditions:-\n", 0), 0u);
    EXPECT_TRUE(has(text, "Both lanes seem to have have equal grip today.\n"));
    EXPECT_FALSE(has(text, "pulling"));

    // Against grip[1], the left side differs by 0.02 and the right by -0.01. The first is large
    // enough for a remark about pulling, the second is not.
    p.grip[0] = 1.02f;
    p.grip[1] = 1.0f;
    p.grip[2] = 0.99f;
    text = crewChiefHelpText(29, p, 0.8f);
    EXPECT_TRUE(has(text, "The left lane seems to have the highest grip."));
    EXPECT_TRUE(has(text, "I've also noticed that the left lane is not very consistent today."));
    EXPECT_TRUE(has(text, "The left lane may be pulling a little to the left.\n"));
    EXPECT_FALSE(has(text, "The right lane may be pulling")) << "sR = -0.01 lies inside the dead band";

    // The uneven grips are still set, so it is the row number alone that keeps the lane text out.
    EXPECT_FALSE(has(crewChiefHelpText(8, p, 0.8f), "Current Lane Conditions")) << "only the lane rows";
}

TEST(CrewChiefHelp, ExpertiseAndWeatherChooseTheRemarks)
{
    const LevelPreset mild = mildDay();
    const std::string description = tuningHelpText(0, helpDescription);
    // Exact equality shows two things at once: a middling chief adds no remark, and neither does
    // mild weather. That makes this preset and 0.8 a quiet base for the cases below.
    EXPECT_EQ(crewChiefHelpText(0, mild, 0.8f), description) << "a chief of 0.8 adds nothing";
    EXPECT_TRUE(has(crewChiefHelpText(0, mild, 0.9f), tuningHelpText(0, helpExpert)));
    EXPECT_TRUE(has(crewChiefHelpText(0, mild, 0.7f), tuningHelpText(0, helpNovice)));

    // The cases sit on and beside the thresholds, which are strict for humidity 50 and 30 and for
    // 85 degrees: 50.0 brings no humid remark while 50.5 does. The other two readings stay mild,
    // so one condition is tested at a time.
    const struct {
        const char* name;
        float altitude, humidity, air;
        std::int32_t remark;  // the text that must appear, or -1
        std::int32_t absent;  // the text that must not, or -1
    } cases[] = {
        {"High", 1600.0f, 40.0f, 75.0f, helpAltitude, -1},
        {"Humid", 500.0f, 50.5f, 75.0f, helpHumid, -1},
        {"HumidityFiftyIsNotHumid", 500.0f, 50.0f, 75.0f, -1, helpHumid},
        {"Dry", 500.0f, 29.0f, 75.0f, helpDry, -1},
        {"HumidityThirtyIsNotDry", 500.0f, 30.0f, 75.0f, -1, helpDry},
        {"Cold", 500.0f, 40.0f, 60.0f, helpCold, -1},
        {"EightyFiveIsNotHot", 500.0f, 40.0f, 85.0f, -1, helpHot},
        {"Hot", 500.0f, 40.0f, 85.5f, helpHot, -1},
    };
    for (const auto& c : cases) {
        LevelPreset p = mild;
        p.altitude = c.altitude;
        p.humidity = c.humidity;
        p.airTemperature = c.air;
        // Row 7 has a text for each condition used here. On a row without one, tuningHelpText
        // gives an empty string, which would satisfy the positive check without proving anything
        // and make the negative one fail.
        const std::string text = crewChiefHelpText(7, p, 0.8f);
        if (c.remark >= 0)
            EXPECT_TRUE(has(text, tuningHelpText(7, c.remark))) << c.name;
        if (c.absent >= 0)
            EXPECT_FALSE(has(text, tuningHelpText(7, c.absent))) << c.name;
    }
    // Rows below and above the table fall back to row 0, for callers that pass a row with no help
    // of its own.
    EXPECT_EQ(crewChiefHelpText(-5, mild, 0.8f), crewChiefHelpText(0, mild, 0.8f)) << "a row outside the table";
    EXPECT_EQ(crewChiefHelpText(400, mild, 0.8f), crewChiefHelpText(0, mild, 0.8f));
}

// Which of the nine texts each row has.
TEST(CrewChiefHelp, TheAdviceTableHasTheTextsOfEachRow)
{
    // A text that a row lacks must come back as an empty string, not as null, since the first
    // character is read directly.
    auto present = [](std::int32_t row, std::int32_t k) { return *tuningHelpText(row, k) != '\0'; };
    for (std::int32_t row = 0; row < helpRowCount; ++row) {
        EXPECT_TRUE(present(row, helpDescription)) << row;
        // Row 19 and the two lane rows, 28 and 29, carry a description and nothing else, so the
        // chief's skill cannot change the advice on them.
        const bool onlyDescription = row == 19 || row == 28 || row == 29;
        EXPECT_EQ(present(row, helpExpert), !onlyDescription && row != 13 && row != 14) << row;
        EXPECT_EQ(present(row, helpNovice), !onlyDescription && row != 21 && row != 26) << row;
        const bool allWeather = row == 0 || row == 7;
        // Cold and hot remarks reach further than the other weather: rows 18, 22 and 25 have them
        // in addition to rows 0 and 7.
        const bool coldHot = allWeather || row == 18 || row == 22 || row == 25;
        EXPECT_EQ(present(row, helpAltitude), allWeather) << row;
        EXPECT_EQ(present(row, helpDry), allWeather) << row;
        EXPECT_EQ(present(row, helpHumid), allWeather) << row;
        EXPECT_EQ(present(row, helpCold), coldHot) << row;
        // No row has a mild text, which is why mild weather leaves a description unchanged.
        EXPECT_FALSE(present(row, helpMild)) << row;
        EXPECT_EQ(present(row, helpHot), coldHot) << row;
    }
    // One past the end in either index gives an empty string, so the lookup checks both the row
    // and the kind of text.
    EXPECT_STREQ(tuningHelpText(helpRowCount, 0), "");
    EXPECT_STREQ(tuningHelpText(0, helpTextCount), "");
}

// The bindings and the texts made from them are global and outlive a test. TearDown clears the map
// first and then rebuilds the texts, because helpTextBindButtons works from the bindings it finds;
// the other order would leave key names in the texts for later tests.
class HelpButtons : public ::testing::Test {
protected:
    void TearDown() override
    {
        playerActionMaps[0].Clear();
        helpTextBindButtons();
    }
};

// Every text that names the conditions button gets the keys' names, as many
// and as long as they are; without a binding it names the button.
TEST_F(HelpButtons, EveryPlaceholderIsReplacedWithoutABound)
{
    playerActionMaps[0].Clear();
    helpTextBindButtons();
    // Counts the texts that held the placeholder, so the loop cannot pass merely because none was
    // found.
    std::int32_t rewritten = 0;
    for (std::int32_t row = 0; row < helpRowCount; ++row) {
        for (std::int32_t k = 0; k < helpTextCount; ++k) {
            const char* source = tuningHelpTexts[row][k];
            // Table entries may be null, and strstr must not be given a null pointer, so that test
            // comes first.
            if (!source || !std::strstr(source, "<the START button>"))
                continue;
            ++rewritten;
            const std::string shown = tuningHelpText(row, k);
            EXPECT_FALSE(has(shown, "<the START button>")) << row;
            EXPECT_TRUE(has(shown, "the Conditions button")) << row;
        }
    }
    EXPECT_GT(rewritten, 2) << "more than two texts name the button, and all are rewritten";

    // Fills each slot of the action to get the longest list of names. The shown numbers are one
    // higher than the codes: slot 0 is made with 4 and appears as Joy B5, slot 3 as Joy B8.
    for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot)
        ASSERT_TRUE(playerActionMaps[0].SetBinding(crewChiefConditionsAction, bindingCodeMake(2, 4 + slot), slot));
    helpTextBindButtons();
    const std::string names = tuningBindingNames(crewChiefConditionsAction);
    for (const char* key : {"Joy B5", "Joy B6", "Joy B7", "Joy B8"})
        EXPECT_TRUE(has(names, key)) << key;
    const std::string shown = tuningHelpText(28, helpDescription);
    // The complete list must appear in one piece, so a text cut to a fixed length would fail here.
    EXPECT_TRUE(has(shown, names.c_str())) << shown;
    EXPECT_FALSE(has(shown, "<the START button>"));
    EXPECT_FALSE(has(shown, "the Conditions button"));
    // Bound again, the texts start from the table, not from the last result.
    playerActionMaps[0].Clear();
    // Working from its own earlier result, the function would find no placeholder left and the Joy
    // names would stay.
    helpTextBindButtons();
    EXPECT_TRUE(has(tuningHelpText(28, helpDescription), "the Conditions button"));
}

TEST(CrewChiefAreas, EveryRowReadsOneOfTheSixFactors)
{
    // The range runs three rows past each end, since the result is used to pick a factor and has
    // to be a valid area even for a row that does not exist.
    for (std::int32_t row = -3; row < helpRowCount + 3; ++row) {
        const std::int32_t area = crewChiefRowArea(row);
        EXPECT_GE(area, 0) << row;
        EXPECT_LT(area, crewChiefAreaCount) << row;
    }
    EXPECT_EQ(crewChiefRowArea(0), crewChiefAreaDrivetrain) << "the clutch";
    EXPECT_EQ(crewChiefRowArea(33), crewChiefAreaDrivetrain) << "the gears";
    EXPECT_EQ(crewChiefRowArea(8), crewChiefAreaEngine);
    EXPECT_EQ(crewChiefRowArea(12), crewChiefAreaFuel);
    EXPECT_EQ(crewChiefRowArea(19), crewChiefAreaTires);
    EXPECT_EQ(crewChiefRowArea(21), crewChiefAreaSuspension);
    EXPECT_EQ(crewChiefRowArea(24), crewChiefAreaWings);
    EXPECT_EQ(crewChiefRowArea(27), crewChiefAreaSuspension) << "the wheelie bar";
    for (std::int32_t row : {16, 17, 28, 29, 37, 38, 39})
        EXPECT_EQ(crewChiefRowArea(row), crewChiefAreaTires) << row << ": no area reads the first factor";

    // The default crew is global, so it is copied and put back. The checks in between are EXPECT,
    // which carry on after a failure and so still reach the restore.
    const CrewChiefSkill saved = careerCrewChief;
    // These indices belong to quality, not to the areas: the checks below read 2 for the engine, 5
    // for the drivetrain and 1 for the wings.
    careerCrewChief.quality[2] = 0.93f;
    careerCrewChief.quality[5] = std::numeric_limits<float>::quiet_NaN();
    careerCrewChief.quality[1] = 7.0f;
    EXPECT_FLOAT_EQ(crewChiefFactor(crewChiefAreaEngine), 0.93f);
    EXPECT_FLOAT_EQ(crewChiefFactor(crewChiefAreaDrivetrain), 1.0f) << "a factor that is not a number";
    EXPECT_FLOAT_EQ(crewChiefFactor(crewChiefAreaWings), 1.0f) << "held to 0..1";
    // An area outside 0 to 5 yields the neutral factor 1.0 and reads no entry.
    EXPECT_FLOAT_EQ(crewChiefFactor(-1), 1.0f);
    EXPECT_FLOAT_EQ(crewChiefFactor(6), 1.0f);
    careerCrewChief = saved;
}

TEST(CrewChiefAreas, ACareerIsAdvisedByItsHiredChief)
{
    const std::int32_t savedMode = gameMode;
    const CareerRecord savedCareer = careerRecord;
    struct Case {
        const char* name;
        std::int32_t mode;
        std::int32_t chief;
        std::int32_t carClass;
        std::int32_t row;
    };
    // The set-up row: the class's spare row, in a career and outside it.
    const Case cases[] = {
        {"a hired Pro Stock chief", 3, 25, 2, 32},
        {"a hired Top Fuel chief", 3, 3, 0, 30},
        {"no chief hired yet: the class's empty row", 3, 32, 2, 32},
        {"out of the career: the default crew", 1, 25, 2, 32},
        {"out of the career in a Funny Car", 1, 12, 1, 31},
    };
    // The mode decides whose skill counts: mode 3 takes the chief named in careerRecord, any other
    // mode here takes careerCrewChief. The set-up row depends on the class alone and is 30 plus
    // the class in each case, so chief 25 in class 2 gives row 32, and so does having no chief.
    for (const Case& c : cases) {
        gameMode = c.mode;
        careerRecord.carClass = c.carClass;
        tuningCurrentClass = c.carClass;
        careerRecord.crewChief = c.chief;
        const float expected = c.mode == 3 ? crewChiefTable[c.chief].quality[chiefSkillEngine]
                                           : careerCrewChief.quality[chiefSkillEngine];
        EXPECT_FLOAT_EQ(crewChiefFactor(crewChiefAreaEngine), expected) << c.name;
        EXPECT_EQ(crewChiefSkillInUse().tuningRow, c.row) << c.name;
    }
    // If the two qualities were equal, the loop above would pass even with the wrong chief in use.
    EXPECT_NE(crewChiefTable[25].quality[chiefSkillEngine], careerCrewChief.quality[chiefSkillEngine])
        << "the cases must tell the hired chief from the default crew";
    gameMode = savedMode;
    careerRecord = savedCareer;
}

TEST(AdviceBand, StaysOnTheMeterAndWidensWithAPoorChief)
{
    // An expert's narrow band in the middle: 10 px at the suggested value.
    TuningAdviceBand band = tuningAdviceBand(105.0f, 80.0f, 130.0f, 1.0f, 40.0f);
    // (105 - 80) / (130 - 80) = 0.5. With a skill of 1.0 the widening is (1 - 1) x 40 = 0, so just
    // the basic 10 px remain.
    EXPECT_FLOAT_EQ(band.centre, 0.5f);
    EXPECT_FLOAT_EQ(band.width, 10.0f);
    // A poorer chief: (1 - 0.5) x 5 = 2.5 either side on a 10-wide range.
    band = tuningAdviceBand(60.0f, 55.0f, 65.0f, 0.5f, 5.0f);
    // 5 units out of 10 take half of 144 px, and the basic 10 px are added: 72 + 10 = 82.
    EXPECT_NEAR(band.width, 2.0f * 2.5f / 10.0f * 144.0f + 10.0f, 1e-4f);
    // At the top of the range the band is cut at the meter's end.
    band = tuningAdviceBand(65.0f, 55.0f, 65.0f, 0.5f, 5.0f);
    // The centre is a fraction of a 140 px meter, so this sum is the band's right edge. Uncut, an
    // 82 px band centred on 140 would reach 181.
    EXPECT_LE(band.centre * 140.0f + band.width * 0.5f, 140.0f + 1e-3f);
    EXPECT_GT(band.width, 0.0f);
    band = tuningAdviceBand(55.0f, 55.0f, 65.0f, 0.5f, 5.0f);
    // The same at the bottom: uncut, the band would start at -41, left of the meter.
    EXPECT_GE(band.centre * 140.0f - band.width * 0.5f, -1e-3f);
    // A fixed field or a suggestion that is not a number: a narrow band in the middle.
    for (const TuningAdviceBand b : {tuningAdviceBand(100.0f, 100.0f, 100.0f, 0.5f, 5.0f),
                                     tuningAdviceBand(std::nanf(""), 0.0f, 1.0f, 0.5f, 5.0f)}) {
        // A fixed field has a range of 0, which cannot serve as a divisor, and a NaN suggestion
        // would spread into the position. Both must end in the plain middle band.
        EXPECT_FLOAT_EQ(b.centre, 0.5f);
        EXPECT_FLOAT_EQ(b.width, 10.0f);
    }
}

}  // namespace
