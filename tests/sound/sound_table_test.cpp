// The race set of the game sound table in a game directory of the test's:
// every phrase the announcer's sequences name is loaded before they are
// built, so each phrase is followed by the pause of its own length, and a
// phrase that is missing leaves no word 0 (which would ask for sample 0).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/level_transition.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "sound/sound.h"
#include "sound/sound_test_support.h"
#include "support/debug_capture.h"

using namespace soundtest;

namespace {

struct Named {
    std::int32_t id;
    std::string path;
};

// The files the race set asks for, read from what the loader prints.
std::vector<Named> filesAsked(const std::string& output)
{
    std::vector<Named> files;
    std::size_t at = 0;
    const std::string head = "Loading sound FX id:";
    while ((at = output.find(head, at)) != std::string::npos) {
        at += head.size();
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        const std::size_t file = line.find(" file :");
        if (file != std::string::npos)
            files.push_back({std::stoi(line.substr(0, file)), line.substr(file + 7)});
    }
    return files;
}

// The descriptors as a program that has loaded nothing yet has them.
void freshProcess()
{
    soundFreeAllSamples();
    std::memset(sampleDescriptors, 0, sizeof sampleDescriptors);
}

// The seconds of sound in each id's file (two ids may share one file).
std::map<std::int32_t, double> secondsOf;

// The pause of a phrase of `id`: its own file's length factor, which must be
// that of the file written for it.
std::int32_t ownPause(std::int32_t id)
{
    EXPECT_EQ(sampleDescriptors[id].id, id) << "not loaded";
    EXPECT_NEAR(sampleDescriptors[id].lengthFactor, 2.0 * 1.74661464379469 * secondsOf[id], 0.01) << id;
    return static_cast<std::int32_t>(-1000.0f * sampleDescriptors[id].lengthFactor);
}

class SoundTable : public SoundFixture {
protected:
    TempDir game{true};
    std::vector<Named> files;

    void SetUp() override
    {
        SoundFixture::SetUp();
        soundDriverFlaggedHook = rosterDriverFlagged;  // as start-up sets it
        levelNumber = 3;
        gameMode = 1;
        raceClass = 0;
        versusFlag = 0;
        laneCarNumber[0] = 4;
        laneCarNumber[1] = 9;
        rosterSoundFlags[0] = 1;
        // Learn the file names with nothing on disk, then give each id a
        // file of its own length: 0.1 s and 1 ms per id.
        captureDebug();
        soundLoadGameSounds();
        files = filesAsked(capturedDebug());
        ASSERT_GT(files.size(), 80u);
        std::map<std::string, double> written;
        for (const Named& f : files) {
            std::filesystem::create_directories(std::filesystem::path(f.path).parent_path());
            if (!written.count(f.path)) {
                written[f.path] = 0.1 + 0.001 * f.id;
                writeFile(f.path, wavFile(WavSpec{}, 440.0, written[f.path]));
            }
        }
        for (const Named& f : files)
            secondsOf[f.id] = written[f.path];
        freshProcess();
    }

    void TearDown() override
    {
        levelNumber = 0;
        gameMode = 0;
        rosterSoundFlags[0] = rosterSoundFlags[1] = 0;
        versusFlag = 0;
        freshProcess();
        SoundFixture::TearDown();
    }
};

constexpr std::int32_t P = -99999;  // in an expectation: the pause of the phrase before

std::vector<std::int32_t> sequence(const std::int32_t* words)
{
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < announcerSequenceLength; ++i) {
        out.push_back(words[i]);
        if (words[i] == announcerEnd)
            break;
    }
    return out;
}

std::vector<std::int32_t> expected(std::initializer_list<std::int32_t> words)
{
    std::vector<std::int32_t> out;
    for (std::int32_t w : words)
        out.push_back(w == P ? ownPause(out.back()) : w);
    return out;
}

TEST_F(SoundTable, EveryPhraseOfTheFirstRaceIsFollowedByThePauseOfItsOwnLength)
{
    soundLoadGameSounds();
    const AnnouncerSequences& s = announcerSequences;
    constexpr std::int32_t M = announcerMarker, E = announcerEnd;
    struct Case {
        const char* name;
        const std::int32_t* words;
        std::vector<std::int32_t> want;
    };
    const Case cases[] = {
        {"unbelievable crash", s.unbelievableCrash, expected({-1000, M, 323, P, 254, P, 324, -1000, E})},
        {"red light", s.redLight, expected({-1000, M, 319, P, 255, E})},
        {"lost a cylinder", s.lostCylinder, expected({-1000, M, 309, P, 255, P, 310, P, E})},
        {"dramatic crash", s.dramaticCrash, expected({-1000, M, 297, P, 254, P, 298, -1000, E})},
        {"great win", s.greatWin, expected({M, -1000, 288, P, 254, P, E})},
        {"great run", s.greatRun, expected({M, -1000, 254, P, 280, P, E})},
        {"269 alone", s.justHadGreatRun, expected({269, P, E})},
        {"first exclamation", s.exclamations[0], expected({M, -1000, 365, P, E})},
        {"last exclamation", s.exclamations[12], expected({M, -1000, 377, P, E})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sequence(c.words), c.want) << c.name;

    // Whatever was drawn for the greeting, the lane intro and the call to
    // race: each phrase has its own pause, and no word asks for sample 0.
    for (const std::int32_t* words : {s.trackGreeting, s.laneIntro, s.callToRace}) {
        const std::vector<std::int32_t> got = sequence(words);
        ASSERT_EQ(got.back(), announcerEnd);
        for (std::size_t i = 0; i + 1 < got.size(); ++i) {
            EXPECT_NE(got[i], 0) << "word " << i;
            if (got[i] > 0 && got[i] < soundSampleCount)
                EXPECT_EQ(got[i + 1], ownPause(got[i])) << "after " << got[i];
        }
    }
}

// The file each id of the table asks for, as the loader prints them.
std::map<std::int32_t, std::string> tableLoaded()
{
    captureDebug();
    soundLoadGameSounds();
    std::map<std::int32_t, std::string> asked;
    for (const Named& f : filesAsked(capturedDebug()))
        asked[f.id] = f.path;
    return asked;
}

// The names the announcer speaks for the two lanes: a named driver of the
// roster by that name outside a career, the player as "player one" or, in a
// career, by the nickname; the roster's names in a demo race and a watched
// pairing; lane 1 always by the roster.
TEST_F(SoundTable, EachLaneIsAnnouncedByTheDriverItCarries)
{
    struct Case {
        const char* what;
        std::int32_t mode, versus, demo, watched, lane0, lane1, nickname;
        const char* name0;
        const char* name1;
    };
    const Case cases[] = {
        {"quick race, a named Top Fuel driver", 1, 0, 0, 0, 5, 20, 0, "drivers/driver005.wav", "drivers/driver020.wav"},
        {"quick race, a driver without a name", 1, 0, 0, 0, 20, 5, 0, "drivers/player1.wav", "drivers/driver005.wav"},
        {"quick race, Funny Car opponent", 1, 0, 0, 0, 53, 70, 0, "drivers/driver053.wav", "drivers/driver070.wav"},
        {"quick race, Pro Stock", 1, 0, 0, 0, 115, 104, 0, "drivers/player1.wav", "drivers/driver104.wav"},
        {"single event, the player's slot", 2, 0, 0, 0, 142, 7, 0, "drivers/player1.wav", "drivers/driver007.wav"},
        {"single event, a watched pairing", 2, 0, 0, 1, 25, 30, 0, "drivers/driver025.wav", "drivers/driver030.wav"},
        {"career, the player's livery", 3, 0, 0, 0, 20, 3, 12, "DriverNick/nick12.wav", "drivers/driver003.wav"},
        {"career, a named livery keeps the nickname", 3, 0, 0, 0, 5, 3, 32, "DriverNick/nick32.wav", "drivers/driver003.wav"},
        {"career, a watched pairing", 3, 0, 0, 1, 40, 41, 12, "drivers/driver040.wav", "drivers/driver041.wav"},
        {"demo race of two drivers without a name", 0, 0, 1, 0, 30, 31, 0, "drivers/driver030.wav", "drivers/driver031.wav"},
        {"two local players", 1, 1, 0, 0, 5, 6, 0, "drivers/player1.wav", "drivers/player2.wav"},
    };
    for (const Case& c : cases) {
        gameMode = c.mode;
        versusFlag = c.versus;
        rosterSoundFlags[0] = c.demo;
        rosterSoundFlags[1] = c.watched;
        laneCarNumber[0] = c.lane0;
        laneCarNumber[1] = c.lane1;
        careerRecord.nickname = c.nickname;
        std::map<std::int32_t, std::string> asked = tableLoaded();
        EXPECT_EQ(asked[254], std::string("sounds/") + c.name0) << c.what;
        EXPECT_EQ(asked[255], std::string("sounds/") + c.name1) << c.what;
    }
    careerRecord.nickname = 0;
}

// A lane driver or a nickname outside their tables loads no name (and reads
// no table out of its bounds).
TEST_F(SoundTable, ANameOutsideItsTableIsNotLoaded)
{
    struct Case {
        std::int32_t mode, lane0, lane1, nickname;
        bool loaded0, loaded1;
    };
    const Case cases[] = {
        {1, -1, 143, 0, true, false},    // player one; no driver 143
        {3, 20, -7, 33, false, false},   // no nickname 33
        {3, 20, 7, -1, false, true},
    };
    for (const Case& c : cases) {
        gameMode = c.mode;
        rosterSoundFlags[0] = 0;
        laneCarNumber[0] = c.lane0;
        laneCarNumber[1] = c.lane1;
        careerRecord.nickname = c.nickname;
        const std::map<std::int32_t, std::string> asked = tableLoaded();
        EXPECT_EQ(asked.count(254) != 0, c.loaded0) << c.mode << " " << c.lane0 << " " << c.nickname;
        EXPECT_EQ(asked.count(255) != 0, c.loaded1) << c.lane1;
    }
    careerRecord.nickname = 0;
}

TEST_F(SoundTable, AMissingPhraseLeavesNoWordForSampleZeroAndTheRestLoads)
{
    for (const Named& f : files) {
        if (f.id == 323 || f.id == 254)
            std::filesystem::remove(f.path);
    }
    soundLoadGameSounds();
    EXPECT_EQ(sampleDescriptors[323].id, 0);
    EXPECT_EQ(sampleDescriptors[324].id, 324);
    EXPECT_EQ(sequence(announcerSequences.unbelievableCrash),
              (std::vector<std::int32_t>{-1000, announcerMarker, 323, -1, 254, -1, 324, -1000, announcerEnd}));
    const auto* all = reinterpret_cast<const std::int32_t(*)[announcerSequenceLength]>(&announcerSequences);
    const std::size_t count = sizeof announcerSequences / sizeof all[0];
    for (std::size_t k = 0; k < count; ++k) {
        const std::vector<std::int32_t> got = sequence(all[k]);
        for (std::size_t i = 0; i + 1 < got.size(); ++i)
            EXPECT_NE(got[i], 0) << "sequence " << k << " word " << i;
    }
    // The pause of a name that is not loaded is never taken from what an
    // earlier level left in its descriptor.
    sampleDescriptors[254].lengthFactor = 2.0f;
    EXPECT_EQ(announcerPauseAfter(254), -1);
    EXPECT_EQ(announcerPauseAfter(-5), -1);
    EXPECT_EQ(announcerPauseAfter(soundSampleCount), -1);
}

}  // namespace
