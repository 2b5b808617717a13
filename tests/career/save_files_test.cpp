// The three save files: their bytes at the offsets of the layouts, lengths,
// headers and versions, the checks on every loaded field, what a load makes
// current, and saves that never leave a half-written file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

#include "kit/input/input_bindings.h"
#include "car/event/event_ladder.h"
#include "car/setup/tuning.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/save_files.h"
#include "career/select_pages.h"
#include "career_test_support.h"
#include "platform/win32/file_replace.h"

#include <unistd.h>

namespace {

// careerSave takes its file name from saveCurrentName, so a test that saves and then reads this
// path has to put "Ada" there first.
const std::string careerPath = "SavedGames/Career/Ada";

// A career with a different value in every field, and the bytes the file
// must hold for it, placed at the layout's offsets by hand.
CareerRecord sampleCareer()
{
    // The record starts zeroed because sameCareer compares raw bytes, and a field left unset would
    // hold whatever was in memory.
    CareerRecord r{};
    careerSetPlayerName(&r, "Ada Brannock");
    // The values are distinct, so that two swapped fields show, yet inside the ranges the loader
    // accepts. That matters where the sample is damaged one field at a time: nothing else in it
    // may cause the refusal.
    r.nickname = 7;
    r.carClass = 1;
    r.face = 5;
    r.currentEvent = 11;
    r.season = 2;
    r.sponsor = 13;
    r.crewChief = 19;
    r.contractTerm = 4;
    r.salary = 45000.0f;
    r.eventsLeft = 3;
    // The remainder keeps results in 0 to 6, since 7 is refused. As 23 is no multiple of 7 the
    // rows differ from each other: row 0 starts with 0, row 1 with 23 % 7 = 2.
    for (std::int32_t s = 0; s < careerSeasons; ++s)
        for (std::int32_t e = 0; e < careerEventsPerSeason; ++e)
            r.eventResults[s][e] = (s * careerEventsPerSeason + e) % 7;
    r.money = 123456.5f;
    r.totalWinnings = 98000.0f;
    r.lastEventWinnings = 11000.0f;
    r.lastEventDamages = 2500.25f;
    r.challengesOffered = 3;
    r.challengesAccepted = 2;
    r.challengesWon = 1;
    r.challengeWinnings = 15000.0f;
    for (std::int32_t s = 0; s < careerSeasons; ++s)
        r.seasonRank[s] = s * 3 + 1;
    r.bestReactionTime = 412.0f;
    r.bestSpeed = 301.5f;
    r.bestElapsedTime = 4712.0f;
    for (std::int32_t i = 0; i < 35; ++i)
        r.classPoints[i] = 500 + i;
    r.playerPoints = 777;
    for (std::int32_t i = 0; i < 4; ++i) {
        // The first three offers are 1, 3 and 5. The last is -1, which passes the loader's checks
        // and reads back unchanged.
        r.offerSponsor[i] = i == 3 ? -1 : 2 * i + 1;
        r.offerPayment[i] = 20000.0f + 1000.0f * static_cast<float>(i);
        r.offerTerm[i] = i + 2;
    }
    r.challenger = 40;
    // A negative wager is a legal amount and stands for a stake that was lost; careerPayChallenge
    // adds it to the money as it is.
    r.wager = -25000.0f;
    for (std::int32_t i = 0; i < 5; ++i)
        r.sponsorBonus[i] = 1000.0f * static_cast<float>(i + 1);
    r.raceWord = 0x5A5A;
    // The product is cut to a byte, so it wraps: index 36 gives 252 and index 37 gives 259 - 256 =
    // 3. A block shifted by some bytes would not match this pattern.
    for (std::size_t i = 0; i < sizeof r.reserved820; ++i)
        r.reserved820[i] = static_cast<std::uint8_t>(i * 7);
    r.ladderEntrants = 33;
    return r;
}

// The expected file is put together without careerFileBuild, so a wrong offset shared by the
// builder and the loader still shows. The size is a 28-byte header plus a 968-byte record, whose
// last field is the four bytes at 964.
Bytes careerBytes(const CareerRecord& r)
{
    Bytes b(996, 0);
    putText(b, 0, "ZEPT");
    putText(b, 4, "CRER");
    putText(b, 8, "1.00");
    // These are the eight 16-bit words of a SYSTEMTIME, where the day of the week stands third,
    // before the day. They must equal fixedStamp. Each is stored low byte first: 2007 is 0x07D7
    // and becomes D7 07.
    const std::uint16_t stamp[8] = {2007, 3, 3, 14, 9, 26, 53, 589};
    for (int i = 0; i < 8; ++i) {
        b[12 + 2 * i] = static_cast<std::uint8_t>(stamp[i]);
        b[13 + 2 * i] = static_cast<std::uint8_t>(stamp[i] >> 8);
    }
    // The record follows three four-character fields and the 16-byte stamp: 12 + 16 = 28. The
    // offsets below count from there.
    const std::size_t o = 28;
    putText(b, o + 0, r.playerName);
    putI32(b, o + 32, r.nickname);
    putI32(b, o + 36, r.carClass);
    putI32(b, o + 40, r.face);
    putI32(b, o + 44, r.currentEvent);
    putI32(b, o + 48, r.season);
    putI32(b, o + 52, r.sponsor);
    putI32(b, o + 56, r.crewChief);
    putI32(b, o + 60, r.contractTerm);
    putF32(b, o + 64, r.salary);
    putI32(b, o + 68, r.eventsLeft);
    // The results lie season by season, 23 to a row, so k = 24 is season 1, event 1. The 115
    // values take 460 bytes and end at 532, where the money begins.
    for (std::size_t k = 0; k < 5 * 23; ++k)
        putI32(b, o + 72 + 4 * k, r.eventResults[k / 23][k % 23]);
    putF32(b, o + 532, r.money);
    putF32(b, o + 536, r.totalWinnings);
    putF32(b, o + 540, r.lastEventWinnings);
    putF32(b, o + 544, r.lastEventDamages);
    putI32(b, o + 548, r.challengesOffered);
    putI32(b, o + 552, r.challengesAccepted);
    putI32(b, o + 556, r.challengesWon);
    putF32(b, o + 560, r.challengeWinnings);
    for (std::size_t s = 0; s < 5; ++s)
        putI32(b, o + 564 + 4 * s, r.seasonRank[s]);
    putF32(b, o + 584, r.bestReactionTime);
    putF32(b, o + 588, r.bestSpeed);
    putF32(b, o + 592, r.bestElapsedTime);
    for (std::size_t i = 0; i < 35; ++i)
        putI32(b, o + 596 + 4 * i, r.classPoints[i]);
    putI32(b, o + 736, r.playerPoints);
    // The offers are stored as three arrays one after the other, not as four groups: sponsors from
    // 740, payments from 756, terms from 772, each 16 bytes long.
    for (std::size_t i = 0; i < 4; ++i) {
        putI32(b, o + 740 + 4 * i, r.offerSponsor[i]);
        putF32(b, o + 756 + 4 * i, r.offerPayment[i]);
        putI32(b, o + 772 + 4 * i, r.offerTerm[i]);
    }
    putI32(b, o + 788, r.challenger);
    putF32(b, o + 792, r.wager);
    for (std::size_t i = 0; i < 5; ++i)
        putF32(b, o + 796 + 4 * i, r.sponsorBonus[i]);
    putI32(b, o + 816, r.raceWord);
    // The reserved block is carried through byte for byte; 820 + 144 = 964 is where the entrants
    // start.
    for (std::size_t i = 0; i < 144; ++i)
        b[o + 820 + i] = r.reserved820[i];
    putI32(b, o + 964, r.ladderEntrants);
    return b;
}

// Makes the event's tables hold what the sample's mirrored fields say, so
// that a save writes the sample as it stands.
void mirrorSample(const CareerRecord& r)
{
    // careerSave refreshes the mirrored fields from these tables before it writes, so without this
    // the file would hold the tables' old values. 53 is the first driver id of class 1, the
    // sample's class; a sample of another class would need another base.
    for (std::int32_t i = 0; i < 35; ++i)
        seasonPoints[53 + i] = r.classPoints[i];
    seasonPoints[playerDriverId] = r.playerPoints;
    fieldSize = r.ladderEntrants;
}

bool sameCareer(const CareerRecord& a, const CareerRecord& b)
{
    // Comparing bytes covers the reserved block too, and tells apart floats that == would call
    // equal, such as 0 and -0.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything a load may change, taken whole.
struct Snapshot {
    CareerRecord career;
    OptionsRecord options;
    TuningRecord lanes[2];
    std::int32_t points[rosterSize];
    std::int32_t entrants;
    std::int32_t tuningClass;
    BindingCode codes[actionMapSize][actionBindingSlots];
    std::uint32_t used[actionMapSize];

    static Snapshot take()
    {
        // Everything is zeroed first, because operator== compares raw memory: `used` is built up
        // bit by bit, and any gap between fields must be the same in two snapshots.
        Snapshot s{};
        s.career = careerRecord;
        s.options = optionsRecord;
        s.lanes[0] = tuningLaneRecords[0];
        s.lanes[1] = tuningLaneRecords[1];
        std::copy(std::begin(seasonPoints), std::end(seasonPoints), s.points);
        s.entrants = fieldSize;
        s.tuningClass = tuningCurrentClass;
        for (std::int32_t a = 0; a < actionMapSize; ++a) {
            for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
                // The code is set to 0 before the lookup, so an unbound slot has a known value.
                // Whether a slot is bound goes into `used` separately, one bit for each slot: slot
                // 2 sets the value 4. That keeps a slot bound to code 0 distinct from an empty
                // one.
                s.codes[a][slot] = 0;
                if (playerActionMaps[0].GetBinding(a, slot, &s.codes[a][slot]))
                    s.used[a] |= 1u << slot;
            }
        }
        return s;
    }
    // memcmp also makes a NaN equal to itself, where a comparison of the float fields would report
    // a change that never happened.
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

class SaveFilesTest : public SaveFixture {};

// ---- bytes ------------------------------------------------------------------------------

TEST_F(SaveFilesTest, ACareerIsWrittenFieldByFieldAtItsOffsetsAndReadsBackTheSame)
{
    const CareerRecord sample = sampleCareer();
    careerRecord = sample;
    // The tables are set from the sample before the save; otherwise the refresh inside careerSave
    // would alter the record and the bytes would differ from the expected ones.
    mirrorSample(sample);
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_EQ(careerSave(), 1);
    const Bytes written = readBytes(careerPath);
    ASSERT_EQ(written.size(), 996u);
    EXPECT_EQ(written, careerBytes(sample));

    // The record and the stamp start zeroed, so any match with the sample can only have come from
    // the file.
    CareerRecord back{};
    SYSTEMTIME stamp{};
    ASSERT_EQ(careerLoad("Ada", &back, &stamp), 1);
    EXPECT_TRUE(sameCareer(back, sample));
    EXPECT_EQ(std::memcmp(&stamp, &fixedStamp, sizeof stamp), 0);
}

TEST_F(SaveFilesTest, ATuneIsTheStampedRecordOfThirtySevenFloats)
{
    // Each field is moved by 0.5 where its limits leave room, so the file differs from the plain
    // defaults while the tune stays legal for class 0.
    TuningRecord tune = tuningClassDefaults[0];
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        tuningField(tune, k) = std::clamp(tuningField(tune, k) + 0.5f, tuningField(tuningLimitMin[0], k),
                                          tuningField(tuningLimitMax[0], k));
    tuningLaneRecords[0] = tune;
    std::snprintf(saveCurrentName, saveNameSize, "dry run");
    ASSERT_EQ(tuneSave(), 1);
    const Bytes written = readBytes("SavedGames/Tuning/TF/dry run");
    ASSERT_EQ(written.size(), 176u);
    Bytes expected(176, 0);
    putText(expected, 0, "ZEPTTUNE1.00");
    const std::uint16_t stamp[8] = {2007, 3, 3, 14, 9, 26, 53, 589};
    for (int i = 0; i < 8; ++i) {
        expected[12 + 2 * i] = static_cast<std::uint8_t>(stamp[i]);
        expected[13 + 2 * i] = static_cast<std::uint8_t>(stamp[i] >> 8);
    }
    // The floats follow the 28-byte header in the order of tuningField: field 0 at 28 and field 36
    // at 28 + 144 = 172, which ends the file at 176.
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        putF32(expected, 28 + 4 * static_cast<std::size_t>(k), tuningField(tune, k));
    EXPECT_EQ(written, expected);

    TuningRecord back{};
    ASSERT_EQ(tuneLoad("dry run", &back, nullptr), 1);
    EXPECT_EQ(std::memcmp(&back, &tune, sizeof tune), 0);
}

TEST_F(SaveFilesTest, TheOptionsAreWrittenAsVersionOneOFourWithTheBindingsOfTheActions)
{
    const BindingCode keyA = bindingCodeMake(bindingDeviceKeyboard, 30);
    const BindingCode stick = bindingCodeMake(bindingDeviceJoystick, 144);
    // One binding is near the start of the table in slot 0, the other far along in slot 2, so that
    // a wrong stride in actions or in slots puts at least one of them in the wrong place.
    ASSERT_TRUE(playerActionMaps[0].SetBinding(3, keyA, 0));
    ASSERT_TRUE(playerActionMaps[0].SetBinding(100, stick, 2));
    ASSERT_EQ(optionsSave(), 1);
    const Bytes written = readBytes("SavedGames/Options/options.dat");
    ASSERT_EQ(written.size(), 3340u);

    Bytes expected(3340, 0);
    putText(expected, 0, "ZEPTOPTN1.04");
    // The options have no time stamp, so their record begins right after the 12 bytes of text, and
    // 12 + 3328 gives the 3340 bytes. Whatever is not set below must be zero in the file.
    const std::size_t o = 12;
    putF32(expected, o + 4, 1.0f);
    putF32(expected, o + 8, 1.0f);
    putF32(expected, o + 12, 1.0f);
    putI32(expected, o + 16, 1);
    putF32(expected, o + 20, 0.73f);
    putF32(expected, o + 24, 0.73f);
    for (std::size_t w = 0; w < 18; ++w)
        putI32(expected, o + 28 + 4 * w, 1);
    putI32(expected, o + 108, 1);
    putI32(expected, o + 112, 1);
    putI32(expected, o + 124, 21);
    putI32(expected, o + 128, 21);
    const float times[3] = {4.437f, 4.665f, 6.633f}, speeds[3] = {336.15f, 333.58f, 208.23f};
    // A holder's name has 30 bytes. Three of them from 156 end at 246, so two zero bytes remain
    // before the speeds at 248; the second group ends at 350 in the same way, two bytes before
    // 352.
    for (std::size_t k = 0; k < 3; ++k) {
        putF32(expected, o + 144 + 4 * k, times[k]);
        putText(expected, o + 156 + 30 * k, optionsRecord.worldRecordTimeHolder[k]);
        putF32(expected, o + 248 + 4 * k, speeds[k]);
        putText(expected, o + 260 + 30 * k, optionsRecord.worldRecordSpeedHolder[k]);
    }
    putF32(expected, o + 352, 68.0f);
    putF32(expected, o + 356, 71.0f);
    putF32(expected, o + 376, 12.0f);
    putF32(expected, o + 380, 100.0f);
    putI32(expected, o + 564, 6);
    // An action has four codes of four bytes, 16 in all. Action 3, slot 0 is at 568 + 48 = 616,
    // and action 100, slot 2 at 568 + 1600 + 8 = 2176.
    putU32(expected, o + 568 + 16 * 3 + 4 * 0, keyA);
    putU32(expected, o + 568 + 16 * 100 + 4 * 2, stick);
    // After the codes of 128 actions, 568 + 2048 = 2616, comes one byte for each slot that says
    // whether it is bound. It is needed because a code of 0 alone would not tell a bound slot from
    // an empty one.
    expected[o + 2616 + 4 * 3 + 0] = 1;
    expected[o + 2616 + 4 * 100 + 2] = 1;
    EXPECT_EQ(written, expected);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NE(optionsRecord.worldRecordTimeHolder[k][0], '\0') << "each record has a holder";

    // The live record and the bindings are moved away from what was saved, so the load has to
    // bring back both the difficulty and the two bindings.
    optionsRecordDefaults(&optionsRecord);
    optionsRecord.difficulty = 1;
    playerActionMaps[0].Clear();
    ASSERT_EQ(optionsLoad(), 1);
    EXPECT_EQ(optionsRecord.difficulty, 0);
    BindingCode code = 0;
    EXPECT_TRUE(playerActionMaps[0].GetBinding(3, 0, &code));
    EXPECT_EQ(code, keyA);
    EXPECT_TRUE(playerActionMaps[0].GetBinding(100, 2, &code));
    EXPECT_EQ(code, stick);
}

// ---- lengths, headers, versions ---------------------------------------------------------

TEST_F(SaveFilesTest, FilesLoadOnlyAtTheirFullLengthAndIgnoreWhatFollows)
{
    careerRecord = sampleCareer();
    mirrorSample(careerRecord);
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_EQ(careerSave(), 1);
    tuningLaneRecords[0] = tuningClassDefaults[1];
    // The class is switched to 0 after the career was saved, because tuneSave picks its folder by
    // the class and the path read below is the one in TF.
    careerRecord.carClass = 0;
    ASSERT_EQ(tuneSave(), 1);
    ASSERT_EQ(optionsSave(), 1);
    const Bytes career = readBytes(careerPath);
    const Bytes tune = readBytes("SavedGames/Tuning/TF/Ada");
    const Bytes options = readBytes("SavedGames/Options/options.dat");

    struct Case {
        const char* kind;
        std::size_t length;
        bool loads;
    };
    // The lengths sit on either side of the places where a reader may stop: the end of the header
    // text at 12, the end of the stamp at 28, and the full size of each kind, with one byte less
    // and one more.
    const Case cases[] = {
        {"career", 0, false},   {"career", 4, false},    {"career", 11, false},  {"career", 12, false},
        {"career", 27, false},  {"career", 28, false},   {"career", 995, false}, {"career", 996, true},
        {"career", 997, true},  {"tune", 175, false},    {"tune", 176, true},    {"tune", 177, true},
        {"options", 3339, false}, {"options", 3340, true}, {"options", 3341, true},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        const Bytes& whole = kind == "career" ? career : kind == "tune" ? tune : options;
        // The file is cut to at most its real length, and the resize then fills anything beyond it
        // with 0x7E. For 997 that leaves the whole career and one stray byte, which the loader
        // must ignore.
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(c.length, whole.size())));
        cut.resize(c.length, 0x7E);
        std::int32_t result = 0;
        if (kind == "career") {
            writeBytes(careerPath, cut);
            // Without outputs the load still reads and checks the file, so the result alone tells
            // whether it would be accepted.
            result = careerLoad("Ada", nullptr, nullptr);
        } else if (kind == "tune") {
            writeBytes("SavedGames/Tuning/TF/Ada", cut);
            result = tuneLoad("Ada", nullptr, nullptr);
        } else {
            writeBytes("SavedGames/Options/options.dat", cut);
            result = optionsLoad();
        }
        EXPECT_EQ(result, c.loads ? 1 : 0) << c.kind << " of " << c.length << " bytes";
    }
}

TEST_F(SaveFilesTest, HeadersMatchOnlyWhenAllFourBytesOfEachFieldDo)
{
    careerRecord = sampleCareer();
    mirrorSample(careerRecord);
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_EQ(careerSave(), 1);
    ASSERT_EQ(optionsSave(), 1);
    const Bytes career = readBytes(careerPath);
    const Bytes options = readBytes("SavedGames/Options/options.dat");
    struct Case {
        bool options;
        std::size_t at;
        const char* text;
        bool loads;
    };
    // A career is accepted as 1.00 and the options as 1.02 to 1.04, compared as text: "1.4 " is
    // refused although it reads as the same number as 1.40. "ZEP" with a zero byte is there
    // because a comparison that stops at the end of a string could miss the fourth character.
    const Case cases[] = {
        {false, 0, "zept", false}, {false, 0, "ZEP\0", false}, {false, 4, "TUNE", false}, {false, 4, "OPTN", false},
        {false, 8, "1.01", false}, {false, 8, "1.04", false},  {true, 0, "ZEPt", false},  {true, 4, "CRER", false},
        {true, 8, "1.01", false},  {true, 8, "1.05", false},   {true, 8, "1.4 ", false},  {true, 8, "1.02", true},
        {true, 8, "1.03", true},   {true, 8, "1.04", true},
    };
    for (const Case& c : cases) {
        Bytes b = c.options ? options : career;
        // Four bytes are copied whatever they are. A string copy would stop at the zero byte
        // inside one of the cases and leave the original T in place.
        std::memcpy(b.data() + c.at, c.text, 4);
        std::int32_t result;
        if (c.options) {
            writeBytes("SavedGames/Options/options.dat", b);
            result = optionsLoad();
        } else {
            writeBytes(careerPath, b);
            result = careerLoad("Ada", nullptr, nullptr);
        }
        // The length is given explicitly, so that the case with a zero byte is printed with all
        // four characters.
        EXPECT_EQ(result, c.loads ? 1 : 0) << (c.options ? "options" : "career") << " field " << c.at << " '"
                                           << std::string(c.text, 4) << "'";
    }
}

// In a 1.02 file the numbers from 15 up mean the action two places higher. The load has to shift
// them, and this test places bindings on both sides of each boundary of that shift.
TEST_F(SaveFilesTest, AVersionOneOTwoFileBindsActionsFifteenAndUpTwoHigher)
{
    const BindingCode low = bindingCodeMake(bindingDeviceKeyboard, 16);
    const BindingCode first = bindingCodeMake(bindingDeviceKeyboard, 17);
    const BindingCode last = bindingCodeMake(bindingDeviceKeyboard, 18);
    const BindingCode dropped = bindingCodeMake(bindingDeviceJoystick, 77);
    OptionsRecord file;
    optionsRecordDefaults(&file);
    // The bindings go straight into the record that is turned into a file, not through an
    // ActionMap, so they keep the old numbering the file is meant to have.
    const auto bind = [&](std::int32_t action, std::int32_t slot, BindingCode code) {
        file.bindingUsed[action][slot] = 1;
        file.bindingCodes[action][slot] = code;
    };
    bind(14, 0, low);
    bind(15, 0, first);
    // 125 is the highest number that still fits after the shift, 125 + 2 = 127. 126 and 127 would
    // become 128 and 129, past the end of a table of 128 actions.
    bind(125, 1, last);
    bind(126, 0, dropped);
    bind(127, 3, dropped);
    Bytes b(optionsFileBytes);
    optionsFileBuild(file, b.data());
    // The builder is used for the layout and the version is then overwritten in bytes 8 to 11, as
    // the layout itself is the same for these versions.
    std::memcpy(b.data() + 8, "1.02", 4);
    writeBytes(saveOptionsPath, b);
    ASSERT_EQ(optionsLoad(), 1);

    const ActionMap& map = playerActionMaps[0];
    BindingCode code = 0;
    EXPECT_TRUE(map.GetBinding(14, 0, &code));
    EXPECT_EQ(code, low) << "actions below 15 stay";
    EXPECT_TRUE(map.GetBinding(17, 0, &code));
    EXPECT_EQ(code, first) << "action 15 moves to 17";
    EXPECT_TRUE(map.GetBinding(127, 1, &code));
    EXPECT_EQ(code, last) << "action 125 moves to 127";
    // The shift leaves a gap of two. Nothing in the file maps to 15 or 16, and the old binding of
    // 15 must not remain there beside its copy at 17.
    for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
        EXPECT_FALSE(map.HasBinding(15, slot));
        EXPECT_FALSE(map.HasBinding(16, slot));
    }
    // The whole map is searched, since a shift without a bounds check could put the dropped code
    // under any action.
    for (std::int32_t a = 0; a < actionMapSize; ++a)
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot)
            if (map.GetBinding(a, slot, &code)) {
                EXPECT_NE(code, dropped) << "actions 126 and 127 of the file are dropped (" << a << ")";
            }
    // The live record follows the actions as bound, so a copy of it binds
    // them the same way again.
    EXPECT_EQ(optionsRecord.bindingUsed[17][0], 1);
    EXPECT_EQ(optionsRecord.bindingUsed[15][0], 0);

    // The same bytes under the next version must not be shifted, which ties the move to the
    // version text and not to the contents.
    std::memcpy(b.data() + 8, "1.03", 4);
    writeBytes(saveOptionsPath, b);
    ASSERT_EQ(optionsLoad(), 1);
    EXPECT_TRUE(playerActionMaps[0].GetBinding(15, 0, &code));
    EXPECT_EQ(code, first) << "a 1.03 file binds as it stands";
}

// ---- checks on every field ----------------------------------------------------------------

struct FieldCase {
    const char* what;
    // Changes one field of a record that would otherwise load, so a refusal can be put down to
    // that field.
    std::function<void(CareerRecord&)> damage;
};

TEST_F(SaveFilesTest, ACareerWithAFieldOutOfRangeOrNotFiniteLoadsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Most of the numbers lie one step outside the accepted range, which pins the limit itself.
    // The damaged result is the last cell of the table, so a check that covers only part of the
    // rows or columns is caught. Offers 20 and 22 are refused on either side of 21, which is
    // accepted.
    const FieldCase cases[] = {
        {"name without end", [](CareerRecord& r) { std::memset(r.playerName, 'x', sizeof r.playerName); }},
        {"nickname 33", [](CareerRecord& r) { r.nickname = 33; }},
        {"nickname -1", [](CareerRecord& r) { r.nickname = -1; }},
        {"class 3", [](CareerRecord& r) { r.carClass = 3; }},
        {"face 8", [](CareerRecord& r) { r.face = 8; }},
        {"event 23", [](CareerRecord& r) { r.currentEvent = 23; }},
        {"season 6", [](CareerRecord& r) { r.season = 6; }},
        {"season -1", [](CareerRecord& r) { r.season = -1; }},
        {"crew chief 33", [](CareerRecord& r) { r.crewChief = 33; }},
        {"term 6", [](CareerRecord& r) { r.contractTerm = 6; }},
        {"events left 6", [](CareerRecord& r) { r.eventsLeft = 6; }},
        {"result 7", [](CareerRecord& r) { r.eventResults[4][22] = 7; }},
        {"rank 144", [](CareerRecord& r) { r.seasonRank[0] = 144; }},
        {"offer 20", [](CareerRecord& r) { r.offerSponsor[1] = 20; }},
        {"offer 22", [](CareerRecord& r) { r.offerSponsor[0] = 22; }},
        {"offer term 6", [](CareerRecord& r) { r.offerTerm[2] = 6; }},
        {"challenger 143", [](CareerRecord& r) { r.challenger = 143; }},
        {"challenges -1", [](CareerRecord& r) { r.challengesWon = -1; }},
        {"entrants 51", [](CareerRecord& r) { r.ladderEntrants = 51; }},
        {"money NaN", [=](CareerRecord& r) { r.money = nan; }},
        {"wager infinite", [=](CareerRecord& r) { r.wager = -inf; }},
        {"best speed NaN", [=](CareerRecord& r) { r.bestSpeed = nan; }},
        {"bonus infinite", [=](CareerRecord& r) { r.sponsorBonus[4] = inf; }},
        {"payment NaN", [=](CareerRecord& r) { r.offerPayment[3] = nan; }},
    };
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    for (const FieldCase& c : cases) {
        CareerRecord bad = sampleCareer();
        c.damage(bad);
        Bytes b(careerFileBytes);
        // The builder writes the damaged value as it stands; the checking is done when the file is
        // loaded.
        careerFileBuild(bad, fixedStamp, b.data());
        writeBytes(careerPath, b);
        careerRecord = sampleCareer();
        // The live state is made to differ from the file in the money and the tuning class, so
        // that a load which applied a part before it failed would change the snapshot.
        careerRecord.money = 5.0f;
        tuningCurrentClass = 2;
        const Snapshot before = Snapshot::take();
        // The output begins as the undamaged sample and differs from the file in the damaged
        // field, so even copying the record and failing afterwards would be noticed.
        CareerRecord out = sampleCareer();
        SYSTEMTIME stamp{};
        EXPECT_EQ(careerLoad("Ada", &out, &stamp), 0) << c.what;
        EXPECT_TRUE(sameCareer(out, sampleCareer())) << c.what << ": the output stays";
        // The stamp began as zero and the file's year is not zero, so 0 means that the stamp was
        // not handed out either.
        EXPECT_EQ(stamp.wYear, 0) << c.what;
        // The same file is now loaded by way of saveCurrentName, the path that would replace the
        // live career, the points, the entrants and the lane tunes.
        EXPECT_EQ(careerApplyLoaded(), 0) << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what << ": a failed load changes nothing";
    }
}

TEST_F(SaveFilesTest, NegativeSponsorsAndChallengersReadAsNoneAndTheSixthSeasonLoads)
{
    CareerRecord r = sampleCareer();
    // Unlike the other fields out of range, a negative sponsor or challenger does not refuse the
    // file. The sponsor becomes careerSponsorCount, which careerHasSponsor takes as none, and the
    // challenger becomes -1.
    r.sponsor = -48;
    r.challenger = -7;
    r.season = careerLastSeason;
    r.offerSponsor[0] = 21;
    Bytes b(careerFileBytes);
    careerFileBuild(r, fixedStamp, b.data());
    writeBytes(careerPath, b);
    CareerRecord out{};
    ASSERT_EQ(careerLoad("Ada", &out, nullptr), 1);
    EXPECT_EQ(out.sponsor, careerSponsorCount);
    EXPECT_FALSE(careerHasSponsor(out));
    EXPECT_EQ(out.challenger, -1);
    EXPECT_EQ(out.season, careerLastSeason);
    // Result and rank rows exist for seasons 0 to 4, so a career in its last season gets a null
    // pointer here. Callers have to test for it before they read a result or a rank.
    EXPECT_EQ(careerEventResult(&out, out.season, 0), nullptr) << "no results row for the sixth season";
    EXPECT_EQ(careerSeasonRank(&out, out.season), nullptr);
    // The last cell of the table is still reachable, so the bound cuts off neither a season nor an
    // event too early.
    EXPECT_NE(careerEventResult(&out, 4, 22), nullptr);
}

TEST_F(SaveFilesTest, ACorruptTuneOrOptionsFileChangesNothing)
{
    careerRecord.carClass = 0;
    std::snprintf(saveCurrentName, saveNameSize, "t");
    tuningLaneRecords[0] = tuningClassDefaults[0];
    ASSERT_EQ(tuneSave(), 1);
    ASSERT_EQ(optionsSave(), 1);
    const Bytes tune = readBytes("SavedGames/Tuning/TF/t");
    const Bytes options = readBytes(saveOptionsPath);
    struct Case {
        const char* what;
        bool options;
        std::size_t at;
        float value;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case overwrites one float. The tune counts from byte 28 and takes the first and the
    // last of its 37 fields; the options count from byte 12, so 12 + 252 is the second record
    // speed. The finite values lie outside the range of their field.
    const Case cases[] = {
        {"tune NaN wing", false, 28, nan},
        {"tune infinite gear", false, 28 + 4 * 36, std::numeric_limits<float>::infinity()},
        {"music volume 1.5", true, 12 + 4, 1.5f},
        {"sound volume NaN", true, 12 + 8, nan},
        {"steering 2", true, 12 + 20, 2.0f},
        {"brake -1", true, 12 + 356, -1.0f},
        {"dead band 101", true, 12 + 376, 101.0f},
        {"particles NaN", true, 12 + 380, nan},
        {"wheel 200", true, 12 + 3128, 200.0f},
        {"record time NaN", true, 12 + 144, nan},
        {"record speed -5", true, 12 + 252, -5.0f},
    };
    // This binding is made after the options were saved, so the file does not have it. A refused
    // load that had already cleared or replaced the bindings would lose it, and the snapshot would
    // differ.
    playerActionMaps[0].SetBinding(5, bindingCodeMake(bindingDeviceKeyboard, 44), 1);
    for (const Case& c : cases) {
        Bytes b = c.options ? options : tune;
        putF32(b, c.at, c.value);
        writeBytes(c.options ? saveOptionsPath : "SavedGames/Tuning/TF/t", b);
        // Both live values are set apart from those in the files, so a record that was copied
        // before its check failed is noticed.
        optionsRecord.difficulty = 3;
        tuningLaneRecords[0].frontWing = 2.5f;
        const Snapshot before = Snapshot::take();
        if (c.options)
            EXPECT_EQ(optionsLoad(), 0) << c.what;
        else
            EXPECT_EQ(tuneApplyLoaded(), 0) << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what;
        // The sound bytes go back after each case, so that a file damaged for one case is not left
        // lying for the others.
        writeBytes(c.options ? saveOptionsPath : "SavedGames/Tuning/TF/t", c.options ? options : tune);
    }
    Bytes unterminated = options;
    // All 30 bytes of the first holder's name are filled. Without a zero byte among them the text
    // would run on into the next field when it is used.
    std::memset(unterminated.data() + 12 + 156, 'h', 30);
    writeBytes(saveOptionsPath, unterminated);
    EXPECT_EQ(optionsLoad(), 0) << "a record holder's name without an end";
}

// The online class and car ride in the options record: written at their
// offsets, read back; a file from before they were kept (zero there, any
// version) and one whose choice names no class and car of it load with none
// chosen and every other option kept.
TEST_F(SaveFilesTest, TheOnlineClassAndCarLoadBackAndAnOldOrBadOneLoadsAsNoneChosen)
{
    const std::int32_t funnyCar = carSelectClassCar(1, -1);
    // A negative id would make the cases below meaningless, because several of them rely on this
    // being a real car of class 1.
    ASSERT_GE(funnyCar, 0);
    optionsRecord.difficulty = 1;
    optionsRecord.musicVolume = 0.5f;
    optionsRecord.onlineChosen = 1;
    optionsRecord.onlineCarClass = 1;
    optionsRecord.onlineCar = funnyCar;
    ASSERT_EQ(optionsSave(), 1);
    const Bytes written = readBytes(saveOptionsPath);
    ASSERT_EQ(written.size(), 3340u);
    // The choice takes three words in a row: the flag at 3132, the class at 3136 and the car at
    // 3140, all counted from the record's start at byte 12.
    EXPECT_EQ(getU32(written, 12 + 3132), 1u);
    EXPECT_EQ(getU32(written, 12 + 3136), 1u);
    EXPECT_EQ(getU32(written, 12 + 3140), static_cast<std::uint32_t>(funnyCar));
    optionsRecordDefaults(&optionsRecord);
    ASSERT_EQ(optionsLoad(), 1);
    EXPECT_EQ(optionsRecord.onlineChosen, 1);
    EXPECT_EQ(optionsRecord.onlineCarClass, 1);
    EXPECT_EQ(optionsRecord.onlineCar, funnyCar);
    EXPECT_EQ(optionsRecord.difficulty, 1);

    // In the first two cases the three words are zero, as in files that never stored them. The
    // others set the flag but break one rule each: the class must exist, the car must belong to
    // that class, and the flag itself must be 0 or 1.
    const struct {
        const char* what;
        const char* version;
        std::int32_t chosen, carClass, car;
    } cases[] = {
        {"a 1.04 file from before", "1.04", 0, 0, 0},
        {"a 1.03 file", "1.03", 0, 0, 0},
        {"a class past the last", "1.04", 1, 7, funnyCar},
        {"a negative class", "1.04", 1, -1, funnyCar},
        {"a car of another class", "1.04", 1, 1, carSelectClassCar(0, -1)},
        {"a car past the roster", "1.04", 1, 1, 100000},
        {"a negative car", "1.04", 1, 2, -3},
        {"a flag that is no flag", "1.04", 9, 1, funnyCar},
    };
    for (const auto& c : cases) {
        // Each case starts again from the bytes that were saved, with volume 0.5 and difficulty 1,
        // so both can be checked as having survived.
        Bytes b = written;
        putText(b, 8, c.version);
        putI32(b, 12 + 3132, c.chosen);
        putI32(b, 12 + 3136, c.carClass);
        putI32(b, 12 + 3140, c.car);
        writeBytes(saveOptionsPath, b);
        optionsRecordDefaults(&optionsRecord);
        // The flag is raised before the load, so the 0 expected afterwards must have been set by
        // the load and is not just the default left over.
        optionsRecord.onlineChosen = 1;
        // The load succeeds here, where other fields out of range refuse the whole file: a bad
        // online choice costs the player that choice and not the rest of the settings.
        ASSERT_EQ(optionsLoad(), 1) << c.what;
        EXPECT_EQ(optionsRecord.onlineChosen, 0) << c.what;
        EXPECT_EQ(optionsRecord.onlineCarClass, 0) << c.what;
        EXPECT_EQ(optionsRecord.onlineCar, 0) << c.what;
        EXPECT_EQ(optionsRecord.musicVolume, 0.5f) << c.what << ": the other options load";
        EXPECT_EQ(optionsRecord.difficulty, 1) << c.what;
    }
}

// Going online keeps the difficulty and the online choice in the file, and
// writes it only when it does not hold them already.
TEST_F(SaveFilesTest, TheOnlineChoiceIsKeptByWritingTheFileOnlyWhenItDiffers)
{
    // The test relies on starting without an options file, as the first call has to create one.
    EXPECT_FALSE(exists(saveOptionsPath));
    ASSERT_EQ(optionsKeepOnline(), 1);
    ASSERT_TRUE(exists(saveOptionsPath)) << "no file: written";

    // The volume acts as a marker. It differs from the file but is no part of the online choice,
    // so it reaches the file only if the call writes.
    optionsRecord.musicVolume = 0.25f;  // confirmed, not saved
    ASSERT_EQ(optionsKeepOnline(), 1);
    // The live record is reset before the load, so the volume checked next is the one the file
    // holds.
    optionsRecordDefaults(&optionsRecord);
    ASSERT_EQ(optionsLoad(), 1);
    EXPECT_EQ(optionsRecord.musicVolume, 1.0f) << "the file held the choice: not written again";

    // Each change of the difficulty or the choice writes the file, whole.
    CarSelectEntry proStocks[2];
    // Two different cars of class 2 are needed, so that the last change can alter the car alone.
    ASSERT_EQ(carSelectRoster(2, false, proStocks, 2), 2);
    const std::int32_t proStock = proStocks[0].driverId;
    OptionsRecord live = optionsRecord;
    // The changes build on each other in `live`. Class and car are changed together in the third,
    // since a car that does not belong to the class would load as none chosen and the comparison
    // below would fail.
    const std::function<void(OptionsRecord&)> changes[] = {
        [](OptionsRecord& o) { o.difficulty = 1; },
        [](OptionsRecord& o) { o.onlineChosen = 1; },  // Top Fuel's car 0
        [&](OptionsRecord& o) {
            o.onlineCarClass = 2;
            o.onlineCar = proStock;
        },
        [&](OptionsRecord& o) { o.onlineCar = proStocks[1].driverId; },
    };
    for (const auto& change : changes) {
        change(live);
        // At this point the file holds volume 1.0 and the previous choice. Reading 0.25 back
        // therefore proves that the change led to a write, and that the write took the whole
        // record and not just the choice.
        live.musicVolume = 0.25f;
        optionsRecord = live;
        ASSERT_EQ(optionsKeepOnline(), 1);
        optionsRecordDefaults(&optionsRecord);
        ASSERT_EQ(optionsLoad(), 1);
        EXPECT_EQ(optionsRecord.musicVolume, 0.25f) << "written whole";
        EXPECT_EQ(optionsRecord.difficulty, live.difficulty);
        EXPECT_EQ(optionsRecord.onlineChosen, live.onlineChosen);
        EXPECT_EQ(optionsRecord.onlineCarClass, live.onlineCarClass);
        EXPECT_EQ(optionsRecord.onlineCar, live.onlineCar);
        // The new choice is saved with the volume back at 1.0, so the next round again starts from
        // a file that differs in the marker and in one change.
        live.musicVolume = 1.0f;
        optionsRecord = live;
        ASSERT_EQ(optionsSave(), 1);
    }
}

// ---- making a load current ----------------------------------------------------------------

TEST_F(SaveFilesTest, ALoadedCareerPutsItsClassPointsPlayerPointsAndEntrantsBack)
{
    careerRecord = sampleCareer();  // class 1: ids 53 to 87
    // Every driver gets a number that names its id, so a value from the wrong place can be traced:
    // 10053 can only have come from id 53.
    for (std::int32_t i = 0; i < rosterSize; ++i)
        seasonPoints[i] = 10000 + i;
    fieldSize = 29;
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_EQ(careerSave(), 1);
    EXPECT_EQ(careerRecord.classPoints[0], 10053) << "the save refreshes the live record's mirrors";
    EXPECT_EQ(careerRecord.classPoints[34], 10087);
    EXPECT_EQ(careerRecord.playerPoints, 10142);
    EXPECT_EQ(careerRecord.ladderEntrants, 29);

    // The copy is taken after the save, because the save has refreshed the mirrored fields and the
    // file holds those and not the sample's.
    const CareerRecord saved = careerRecord;
    careerRecord = CareerRecord{};
    // The points are filled with -1, which no saved value equals, so the loop below can tell an
    // entry that was written from one left alone.
    std::fill(std::begin(seasonPoints), std::end(seasonPoints), -1);
    fieldSize = 0;
    tuningCurrentClass = 0;
    // The wing is set to a value of no use, so that the class defaults expected at the end must
    // have been put there by the load.
    tuningLaneRecords[0].frontWing = 99.0f;
    ASSERT_EQ(careerApplyLoaded(), 1);
    EXPECT_TRUE(sameCareer(careerRecord, saved));
    for (std::int32_t id = 0; id < rosterSize; ++id) {
        // The file carries the points of 35 drivers and of the player, so just ids 53 to 87 and
        // playerDriverId come back. The other drivers keep the -1: a load does not reset them.
        const bool mirrored = (id >= 53 && id <= 87) || id == playerDriverId;
        EXPECT_EQ(seasonPoints[id], mirrored ? 10000 + id : -1) << "driver " << id;
    }
    EXPECT_EQ(fieldSize, 29);
    EXPECT_EQ(tuningCurrentClass, 1);
    EXPECT_FLOAT_EQ(tuningLaneRecords[0].frontWing, tuningClassDefaults[1].frontWing)
        << "the lane tunes take the loaded class's defaults";
}

TEST_F(SaveFilesTest, TunesUseTheFolderOfTheCareersClassAndTheDialogsPlayersLane)
{
    careerRecord.carClass = 1;
    TuningRecord second = tuningClassDefaults[1];
    // The two lanes differ in this one field, which is how the checks below tell whose tune was
    // written.
    second.tirePressure = tuningLimitMax[1].tirePressure;
    tuningLaneRecords[0] = tuningClassDefaults[1];
    tuningLaneRecords[1] = second;
    // The current player chooses the lane for both tuneSave and tuneApplyLoaded, so it has to be
    // set before either is called.
    frontEndCurrentPlayer = 1;
    std::snprintf(saveCurrentName, saveNameSize, "second");
    ASSERT_EQ(tuneSave(), 1);
    ASSERT_TRUE(exists("SavedGames/Tuning/FC/second"));
    TuningRecord back{};
    ASSERT_EQ(tuneLoad("second", &back, nullptr), 1);
    EXPECT_FLOAT_EQ(back.tirePressure, second.tirePressure) << "the second player's own tune was saved";

    // The second lane returns to the defaults and the first is copied, so the load must visibly
    // change the one and must not touch the other.
    tuningLaneRecords[1] = tuningClassDefaults[1];
    const TuningRecord first = tuningLaneRecords[0];
    ASSERT_EQ(tuneApplyLoaded(), 1);
    EXPECT_FLOAT_EQ(tuningLaneRecords[1].tirePressure, second.tirePressure);
    EXPECT_EQ(std::memcmp(&tuningLaneRecords[0], &first, sizeof first), 0) << "the first lane is not touched";

    // The name is the same but the class now points to another folder, so a tune of one class
    // cannot be loaded by that name in another.
    careerRecord.carClass = 0;
    EXPECT_EQ(tuneLoad("second", nullptr, nullptr), 0) << "Top Fuel reads TF/, where there is no such tune";
}

TEST_F(SaveFilesTest, ALoadedTuneKeepsInsideTheLimitsOfTheCurrentClass)
{
    careerRecord.carClass = 2;
    TuningRecord wild = tuningClassDefaults[0];
    for (std::int32_t k = 0; k < tuningFieldCount; ++k)
        tuningField(wild, k) = k % 2 ? 1.0e6f : -1.0e6f;
    Bytes b(tuneFileBytes);
    tuneFileBuild(wild, fixedStamp, b.data());
    writeBytes("SavedGames/Tuning/PS/wild", b);
    std::snprintf(saveCurrentName, saveNameSize, "wild");
    ASSERT_EQ(tuneApplyLoaded(), 1);
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        const float v = tuningField(tuningLaneRecords[0], k);
        EXPECT_GE(v, tuningField(tuningLimitMin[2], k)) << "field " << k;
        // The lower limit is exact, while the upper check leaves room for four steps of the field.
        // The tune must also satisfy tuningTimesValid, which is tested for the whole record after
        // the loop.
        EXPECT_LE(v, tuningField(tuningLimitMax[2], k) + tuningField(tuningStep[2], k) * 4.0f) << "field " << k;
    }
    EXPECT_TRUE(tuningTimesValid(tuningLaneRecords[0]));
}

TEST_F(SaveFilesTest, ASoundFileValidatesWithoutOutputs)
{
    careerRecord = sampleCareer();
    mirrorSample(careerRecord);
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_EQ(careerSave(), 1);
    EXPECT_EQ(careerLoad("Ada", nullptr, nullptr), 1);
    EXPECT_EQ(careerLoad("Bob", nullptr, nullptr), 0) << "no such file";
}

// ---- names, folders and safe writing -------------------------------------------------------

TEST_F(SaveFilesTest, SaveNamesThatAreNotPlainFileNamesAreRefused)
{
    careerRecord = sampleCareer();
    mirrorSample(careerRecord);
    // The refused names cover path separators, characters Windows forbids, a dot at the start, a
    // dot or space at the end, and the Windows device names, which are reserved in any case and
    // with any extension, as in con.txt.
    const char* refused[] = {"",        "../escape", "a/b",      "a\\b",      "c:x",  "what?", "star*",
                             "\"q\"",   "<in>",      "pi|pe",    ".",         "..",   ".hid",  "dot.",
                             "space ",  "CON",       "con.txt",  "Lpt1",      "com9.sav", "nul"};
    for (const char* name : refused) {
        std::snprintf(saveCurrentName, saveNameSize, "%s", name);
        EXPECT_EQ(careerSave(), 0) << "'" << name << "'";
        // Loading is tested with the same names, because the check has to guard reading as well as
        // writing.
        EXPECT_EQ(careerLoad(name, nullptr, nullptr), 0) << "'" << name << "'";
    }
    // From the career folder "../escape" would lead to SavedGames/escape, so that is one of the
    // places where a name taken as a path would have left a file.
    EXPECT_FALSE(exists("escape"));
    EXPECT_FALSE(exists("SavedGames/escape"));
    const std::string longest(49, 'n'), tooLong(50, 'n');
    std::snprintf(saveCurrentName, saveNameSize, "%s", longest.c_str());
    EXPECT_EQ(careerSave(), 1);
    EXPECT_EQ(careerLoad(longest.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(careerLoad(tooLong.c_str(), nullptr, nullptr), 0) << "no save name holds 50 characters";
    // These are near misses that have to work: a dot inside a name, and comet and con2, which
    // begin like device names but are none. A check by prefix would refuse them.
    const char* taken[] = {"New Save Game", "Tom's #1 (2)", "x.y", "comet", "con2", "a~b@c"};
    for (const char* name : taken) {
        std::snprintf(saveCurrentName, saveNameSize, "%s", name);
        EXPECT_EQ(careerSave(), 1) << name;
        EXPECT_EQ(careerLoad(name, nullptr, nullptr), 1) << name;
    }
}

TEST_F(SaveFilesTest, MissingFoldersAreMadeAndAFolderInTheWayFailsTheSave)
{
    careerRecord = sampleCareer();
    mirrorSample(careerRecord);
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_FALSE(exists("SavedGames"));
    ASSERT_EQ(careerSave(), 1);
    EXPECT_TRUE(exists("SavedGames/Career/Ada"));
    ASSERT_EQ(tuneSave(), 1);
    // One save makes the folders of all three classes, although the tune itself goes to the folder
    // of the career's class.
    for (const char* folder : {"SavedGames/Tuning/TF", "SavedGames/Tuning/FC", "SavedGames/Tuning/PS"})
        EXPECT_TRUE(exists(folder)) << folder;
    ASSERT_EQ(optionsSave(), 1);
    EXPECT_TRUE(exists(saveOptionsPath));

    // The folder has the name of the save and is not empty, so it can be neither replaced by the
    // file nor removed without losing what is inside. The save has to report failure.
    std::filesystem::create_directories("SavedGames/Career/Taken/inside");
    std::snprintf(saveCurrentName, saveNameSize, "Taken");
    EXPECT_EQ(careerSave(), 0);
    EXPECT_TRUE(exists("SavedGames/Career/Taken/inside")) << "the folder in the way is untouched";
    EXPECT_EQ(careerLoad("Taken", nullptr, nullptr), 0);
}

// The number of bytes budgetedWrite may still pass on. It is shared through a global because the
// hook is a plain function with no context argument, and it is set anew before each save.
std::size_t writeBudget;

// Writes until the budget is spent, then fails as a full disk does.
ssize_t budgetedWrite(int fd, const void* data, std::size_t size)
{
    if (writeBudget == 0) {
        errno = ENOSPC;
        return -1;
    }
    // A write larger than the budget is cut short and not refused. With 10 bytes left and 996
    // asked for, 10 are written and reported, and the failure comes with the next call, so the
    // caller must handle short writes too.
    const std::size_t n = std::min(size, writeBudget);
    const ssize_t done = ::write(fd, data, n);
    // Only bytes that really were written are charged, as the system may accept fewer than asked.
    if (done > 0)
        writeBudget -= static_cast<std::size_t>(done);
    return done;
}

TEST_F(SaveFilesTest, ASaveThatFailsAfterAnyNumberOfBytesLeavesThePreviousFileWhole)
{
    careerRecord = sampleCareer();
    mirrorSample(careerRecord);
    std::snprintf(saveCurrentName, saveNameSize, "Ada");
    ASSERT_EQ(careerSave(), 1);
    const Bytes previous = readBytes(careerPath);

    // The record is changed after the good copy was read, so even a partly replaced file would
    // differ from `previous`.
    careerRecord.money = 1.0f;
    careerRecord.season = 4;
    fileReplaceSetWriteHook(budgetedWrite);
    // The save is made to fail after every possible number of bytes from 0 to 995, which covers
    // each field boundary and also the last byte. Whatever the point of failure, the old file must
    // stay as it was.
    for (std::size_t k = 0; k < careerFileBytes; ++k) {
        writeBudget = k;
        ASSERT_EQ(careerSave(), 0) << "failure after " << k << " bytes";
        ASSERT_EQ(readBytes(careerPath), previous) << "failure after " << k << " bytes";
        // The folder listing has to show the career alone, so a temporary file must be removed on
        // the failure path as well.
        ASSERT_EQ(folderEntries("SavedGames/Career"), std::vector<std::string>{"Ada"})
            << "no temporary is left after " << k << " bytes";
    }
    // A budget of exactly the file size lets the save through. This shows that the failures above
    // came from the budget and that no more than the file's own bytes are written.
    writeBudget = careerFileBytes;
    ASSERT_EQ(careerSave(), 1);
    // The budget is used up by now, so any later write through the hook would fail; it is taken
    // out before the file is read back.
    fileReplaceSetWriteHook(nullptr);
    CareerRecord back{};
    ASSERT_EQ(careerLoad("Ada", &back, nullptr), 1);
    EXPECT_EQ(back.season, 4);
}

TEST_F(SaveFilesTest, AnOptionsFileThatCannotBeReadIsKeptAsideBeforeASaveReplacesIt)
{
    Bytes newer(optionsFileBytes);
    optionsFileBuild(optionsRecord, newer.data());
    // A version the loader does not know makes the file unreadable for it, though the layout is
    // whole. The odd byte at 100 marks the file, so the kept copy can be recognised.
    std::memcpy(newer.data() + 8, "1.05", 4);
    newer[100] = 0xAB;
    writeBytes(saveOptionsPath, newer);
    EXPECT_EQ(optionsLoad(), 0);
    // The save looks at the file it is about to replace. Since that one does not load, it is first
    // put under saveOptionsKeptPath, so settings written in a version unknown here are not lost.
    ASSERT_EQ(optionsSave(), 1);
    EXPECT_EQ(readBytes(saveOptionsKeptPath), newer);
    EXPECT_EQ(optionsLoad(), 1);

    const Bytes current = readBytes(saveOptionsPath);
    // This time the file on disk loads, so it is replaced without being kept. Keeping it as well
    // would overwrite the unreadable file saved before.
    optionsRecord.difficulty = 1;
    ASSERT_EQ(optionsSave(), 1);
    EXPECT_EQ(readBytes(saveOptionsKeptPath), newer) << "a readable file is simply replaced";
}

// ---- the record's helpers --------------------------------------------------------------------

TEST(CareerRecordTest, NamesAreCutToTheFieldAndChallengesPayOnce)
{
    CareerRecord r{};
    careerSetPlayerName(&r, "A driver whose name runs on far past the field's room");
    // The field has 32 bytes, so 31 characters and the ending zero fit. The nickname follows
    // directly at offset 32, which is why a copy that ran too far would show up there.
    EXPECT_EQ(std::strlen(r.playerName), 31u);
    EXPECT_EQ(r.nickname, 0) << "the copy stays inside the name";
    // A null name is accepted and gives an empty one.
    careerSetPlayerName(&r, nullptr);
    EXPECT_STREQ(r.playerName, "");

    r.money = 1000.0f;
    r.challenger = 12;
    r.wager = 500.0f;
    // The first call adds the wager, 1000 + 500 = 1500, and sets the challenger to -1. That value
    // makes the second call return false and leave the money alone.
    EXPECT_TRUE(careerPayChallenge(&r));
    EXPECT_FALSE(careerPayChallenge(&r)) << "a second entry pays nothing";
    EXPECT_FLOAT_EQ(r.money, 1500.0f);
    EXPECT_EQ(r.challenger, -1);
    // A new challenger makes a payment possible again. The wager carries its sign, so the same
    // addition takes the stake away: 1500 - 200 = 1300.
    r.challenger = 3;
    r.wager = -200.0f;
    EXPECT_TRUE(careerPayChallenge(&r));
    EXPECT_FLOAT_EQ(r.money, 1300.0f) << "a lost challenge costs the stake";
}

}  // namespace
