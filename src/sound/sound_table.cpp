// The game sound table: which WAV file each sample id plays, by level, car
// class and lane drivers, and the announcer's phrase sequences built from the
// loaded phrases.
#include <cstdio>
#include <cstring>

#include "kit/common/event_log.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "kit/state/career_record.h"
#include "sound/career_nicknames.h"
#include "kit/state/front_end_state.h"
#include "kit/state/race_choice.h"
#include "sound/sound.h"

// Filled by buildSequences on each race load. A sequence mixes sample ids with negative pauses and
// markers, and closes with announcerEnd.
AnnouncerSequences announcerSequences;
// Which of the four lane introductions, 1 to 4, buildSequences last wrote.
std::int32_t announcerLaneIntroVariant = 1;
// If either is nonzero, lane 0 is announced by its roster name in a race without two local
// players.
std::int32_t rosterSoundFlags[2];
// May be null. loadDriverNames asks it only when no roster flag is set and gameMode is below 3.
bool (*soundDriverFlaggedHook)(std::int32_t driverId);

namespace {

// Two levels share a track, so the names cover levels 1 to 40.
constexpr std::int32_t trackCount = 20;

// The id serves both as the sample's number and as its index in sampleDescriptors. The file may be
// a whole path or a bare name that loadAll puts a folder in front of.
struct TableEntry {
    std::int32_t id;
    const char* file;
};

// Loaded at level 0 only, with whole paths.
constexpr TableEntry frontEndSounds[] = {
    {100, "sounds/menuSliderLOOP.wav"},
    {104, "sounds/pitCrewLoop-L.wav"},
    {184, "sounds/wrench.wav"},
    {101, "sounds/MenuButtonSelect.wav"},
    {102, "sounds/MenuWhoosh01.wav"},
    {106, "sounds/MenuButtonStop.wav"},
    {103, "sounds/Ann/ANR-WelcomeToZEPTVYT.wav"},
    {99, "sounds/carSFX/topfuelidleLoop2.wav"},
};

// Uses ids 100 to 103 as the front end does, but 103 stands for another file here.
constexpr TableEntry raceMenuSounds[] = {
    {100, "sounds/menuSliderLOOP.wav"},
    {102, "sounds/MenuWhoosh01.wav"},
    {101, "sounds/MenuButtonSelect.wav"},
    {103, "sounds/Welcome.wav"},
};

// Has the same four ids as topFuelEngines, so code that plays an engine need not know the class. A
// change of ids must be made in both tables.
constexpr TableEntry proStockEngines[] = {
    {196, "sounds/carSFX/PS_enginePowerLOOP_New.wav"},
    {197, "sounds/carSFX/PS_engineIdleLOOP_New.wav"},
    {232, "sounds/carSFX/PS_enginePowerLoopAi_New.wav"},
    {233, "sounds/carSFX/PS_engineIdleLoopAI_New.wav"},
};

constexpr TableEntry topFuelEngines[] = {
    {196, "sounds/carSFX/topfuelpowerLoopAI_New.wav"},
    {197, "sounds/carSFX/topfuelidleLoop_New.wav"},
    {232, "sounds/carSFX/topfuelpowerLoop2_New.wav"},
    {233, "sounds/carSFX/topfuelidleLoop2_New.wav"},
};

constexpr TableEntry carEffects[] = {
    {190, "SkidLoop.wav"},           {193, "GearShift.wav"},          {200, "ParachuteOpen.wav"},
    {201, "ParachuteLoop.wav"},      {206, "EngineBlow.wav"},         {207, "EngineBurnLoop.wav"},
    {211, "CarHitWall.wav"},         {222, "TF_Fwheel_Bounce.wav"},   {223, "TF_Fwheel_Break.wav"},
    {224, "TF_Fwing_Bounce.wav"},    {225, "TF_Fwing_Break.wav"},     {226, "TF_Rwheel_Bounce.wav"},
    {227, "TF_Rwheel_Break.wav"},    {228, "TF_Rwing_Bounce.wav"},    {229, "TF_Rwing_Break.wav"},
    {230, "TF_wingSupport_Bounce.wav"}, {231, "TF_wingSupport_Break.wav"}, {234, "TF_chassi_Bounce.wav"},
    {235, "debri01.wav"},            {236, "debri02.wav"},            {237, "sandImpact.wav"},
    {212, "WallScrapeLoop01.wav"},   {213, "CarMetalHit.wav"},        {204, "CrowdCheer_small11kL.wav"},
    {245, "TF_SCREECH01.wav"},
};

constexpr TableEntry negativeComments[] = {
    {297, "NEG-DramaticCrashForPt1.wav"}, {298, "NEG-DramaticCrashForPt2.wav"}, {300, "NEG-EngineFirePt1.wav"},
    {301, "NEG-EngineFirePt2.wav"},       {305, "NEG-HavingToughTime.wav"},     {307, "NEG-JustIsnt.wav"},
    {308, "NEG-LooksLikeEngineFire.wav"}, {309, "NEG-LostCylinderPt1.wav"},     {310, "NEG-LostCylinderPt2.wav"},
    {319, "NEG-ThatsRedLightFor.wav"},    {323, "NEG-UnbelievableCrashPt1.wav"}, {324, "NEG-UnbelievableCrashPt2.wav"},
};

// 269 and 280 share one file but are separate samples: justHadGreatRun plays 269 alone, and
// greatRun plays 280 after the driver's name.
constexpr TableEntry positiveComments[] = {
    {269, "POS-JustHadGreatRun.wav"}, {280, "POS-JustHadGreatRun.wav"}, {284, "POS-SoildRunFor.wav"},
    {287, "POS-TerrificWinBy.wav"},   {288, "POS-WhatGreatWinFor.wav"},
};

// The ids must stay consecutive from 365 and number 13, because buildSequences reaches them as 365
// + i.
constexpr TableEntry exclamations[] = {
    {365, "not_fan_ds.wav"},          {366, "wow_cross_centerl.wav"}, {367, "great_day_drag.wav"},
    {368, "not_make_sp_happy.wav"},   {369, "oh_look_pice_fly.wav"},  {370, "oh_thats_gona_leave_budge.wav"},
    {371, "problems_left_lane.wav"},  {372, "problems_right_lane.wav"}, {373, "see_that_deep_stage.wav"},
    {374, "wow_great_race.wav"},      {375, "wow_huge_crash.wav"},    {376, "wow_on_fire.wav"},
    {377, "wow_sand_trap.wav"},
};

// Whole paths, so loadAll gets an empty folder. buildSequences names these ids directly; one
// missing here would get just the shortest pause.
constexpr TableEntry announcerPhrases[] = {
    {361, "sounds/Ann/ANR-WelcomeToZEPTVYT.wav"}, {364, "sounds/ANR-WeveGotGreatDayAt.wav"},
    {336, "sounds/ANR-HereWeAreAt.wav"},          {339, "sounds/ANR-InTheLeftLaneWeHave.wav"},
    {340, "sounds/ANR-InTheRightLaneWeHave.wav"}, {341, "sounds/ANR-IsInTheLeftLane.wav"},
    {342, "sounds/ANR-IsInTheRightLane.wav"},     {345, "sounds/ANR-PutsAgainstPt1.wav"},
    {346, "sounds/ANR-PutsAgainstPt2.wav"},       {347, "sounds/ANR-PutsAgainstPt3.wav"},
    {355, "sounds/ANR-WeHaveLanePt1.wav"},        {356, "sounds/ANR-WeHaveLanePt2.wav"},
    {357, "sounds/ANR-WeHaveLanePt3.wav"},        {328, "sounds/Ann/ANR-2LetsGetRdyToRace.wav"},
    {329, "sounds/ANR-CarsTunedDriversRdy.wav"},  {330, "sounds/ANR-DriversRdyTimeToRace.wav"},
    {343, "sounds/ANR-ItsTimeToRace.wav"},        {344, "sounds/ANR-LetsGetRdyToRace.wav"},
    {354, "sounds/ANR-TimeToSeeWhatDrivers.wav"},
};

// The id is used as an index without a check, so a table entry has to lie within
// sampleDescriptors.
void load(std::int32_t id, const char* path)
{
    soundLoadSample(nullptr, path, id, &sampleDescriptors[id]);
}

// The array's length is taken from its type, so a table can grow without a count to keep up. A
// path beyond 159 characters would be cut off.
template <std::size_t N>
void loadAll(const TableEntry (&entries)[N], const char* folder)
{
    for (const TableEntry& entry : entries) {
        char path[160];
        std::snprintf(path, sizeof path, "%s%s", folder, entry.file);
        load(entry.id, path);
    }
}


// Writes a sequence; the list's ids are followed by their pauses unless
// negative (a fixed pause) or a marker.
class Sequence {
public:
    // Keeps the pointer and writes in place. The target must have room for announcerSequenceLength
    // words.
    explicit Sequence(std::int32_t* words) : words_(words) {}
    Sequence& word(std::int32_t w)
    {
        // The last place is held back for announcerEnd, so words that do not fit are dropped and
        // end can still close the sequence.
        if (count_ < announcerSequenceLength - 1)
            words_[count_++] = w;
        return *this;
    }
    // Adds the id and then a pause taken from the sample's length. Where a fixed pause or none is
    // wanted, word is called with the bare id instead.
    Sequence& phrase(std::int32_t id) { return word(id).word(announcerPauseAfter(id)); }
    // Has to be the last call on a sequence. The zeros wipe what a longer sequence from an earlier
    // race may have left behind the end.
    void end()
    {
        words_[count_++] = announcerEnd;
        for (std::int32_t i = count_; i < announcerSequenceLength; ++i)
            words_[i] = 0;
    }

private:
    std::int32_t* words_;
    std::int32_t count_ = 0;
};

// Depends on loaded samples, since each phrase takes its pause from the sample's length. Random
// draws choose the greeting, the lane introduction and the call to race; the other sequences have
// a fixed order.
void buildSequences()
{
    AnnouncerSequences& s = announcerSequences;
    // The spoken welcome belongs to level 1 of game mode 3. Other races get a sequence with just
    // the marker and a pause.
    if (gameMode == 3 && levelNumber == 1)
        Sequence(s.welcome).word(announcerMarker).word(-2000).phrase(361).end();
    else
        Sequence(s.welcome).word(announcerMarker).word(-2000).end();

    // A draw below 5 takes 364, otherwise 336; the track name, sample 257, follows.
    Sequence(s.trackGreeting).word(announcerMarker).word(-1000).phrase(randomFloat() * 10.0f < 5.0f ? 364 : 336)
        .phrase(257).end();

    // The thresholds are tested from the top down. A draw of 6.5 fails the first and passes the
    // second, giving 254, 341, 255, 342 and variant 2. The driver names 254 and 255 occur in every
    // variant.
    const float r = randomFloat() * 10.0f;
    Sequence intro(s.laneIntro);
    intro.word(announcerMarker).word(-1000);
    if (r >= 8.0f) {
        intro.phrase(339).phrase(254).phrase(340).phrase(255);
        announcerLaneIntroVariant = 1;
    } else if (r >= 6.0f) {
        intro.phrase(254).phrase(341).phrase(255).phrase(342);
        announcerLaneIntroVariant = 2;
    } else if (r >= 3.0f) {
        intro.phrase(345).phrase(254).phrase(346).phrase(255).phrase(347);
        announcerLaneIntroVariant = 3;
    } else {
        intro.phrase(355).phrase(254).phrase(356).phrase(255).phrase(357);
        announcerLaneIntroVariant = 4;
    }
    intro.end();

    // Steps of 2 choose the phrase: a random value of 0.75 gives 9.0 and so 329, while a value
    // below 2 gives 354.
    const float call = randomPoolFloat(".\\Gamefiles\\code\\Sound\\aquaSound.c") * 12.0f;
    const std::int32_t callId = call >= 10.0f ? 328 : call >= 8.0f ? 329 : call >= 6.0f ? 330 : call >= 4.0f ? 343
                                : call >= 2.0f ? 344 : 354;
    // The final pause is added to the one phrase already wrote. It is shorter after 328 than after
    // the other calls.
    Sequence(s.callToRace).word(announcerMarker).word(-1000).phrase(callId).word(callId == 328 ? -1000 : -2000).end();

    // The pause comes before the marker here, the reverse of positive below. The returned copy
    // shares the target words and carries the count, so chained calls go on after these two
    // entries.
    auto negative = [](std::int32_t* words) {
        Sequence seq(words);
        seq.word(-1000).word(announcerMarker);
        return seq;
    };
    // The closing phrase is written with word and a fixed -1000 in place of a pause from its
    // length.
    negative(s.unbelievableCrash).phrase(323).phrase(254).word(324).word(-1000).end();
    // The name is followed directly by the end, with no pause.
    negative(s.redLight).phrase(319).word(255).end();
    negative(s.engineFireSeen).phrase(308).word(-1000).end();
    negative(s.justIsnt).phrase(254).word(307).word(-1000).end();
    negative(s.engineFire).phrase(300).phrase(255).word(301).word(-1000).end();
    negative(s.toughTime).phrase(254).phrase(305).end();
    negative(s.lostCylinder).phrase(309).phrase(255).phrase(310).end();
    negative(s.dramaticCrash).phrase(297).phrase(254).word(298).word(-1000).end();

    auto positive = [](std::int32_t* words) {
        Sequence seq(words);
        seq.word(announcerMarker).word(-1000);
        return seq;
    };
    positive(s.greatWin).phrase(288).phrase(254).end();
    positive(s.terrificWin).phrase(287).phrase(254).end();
    positive(s.solidRun).phrase(284).phrase(254).end();
    positive(s.greatRun).phrase(254).phrase(280).end();
    // Has neither marker nor opening pause, unlike the sequences above.
    Sequence(s.justHadGreatRun).phrase(269).end();
    // Covers ids 365 to 377, one sequence for each entry of the exclamations table and in its
    // order.
    for (std::int32_t i = 0; i < 13; ++i)
        Sequence(s.exclamations[i]).word(announcerMarker).word(-1000).phrase(365 + i).end();
}

// A spoken driver name: the announcer's id 254 names lane 0, 255 lane 1.
void loadName(std::int32_t id, const char* path)
{
    // Subtracting 254 gives the lane: 254 is logged as lane 0 and 255 as lane 1.
    load(id, path);
    EventLine("driverName").add("lane", id - 254).add("file", path);
}

void loadDriverNames()
{
    char path[160];
    // Two local players are both announced by number, so neither the roster nor the nickname is
    // looked at.
    const bool twoLocalPlayers = versusFlag != 0;
    if (twoLocalPlayers) {
        loadName(254, "sounds/drivers/player1.wav");
        loadName(255, "sounds/drivers/player2.wav");
        return;
    }
    const std::int32_t lane0 = laneCarNumber[0];
    const bool rosterNames = rosterSoundFlags[0] || rosterSoundFlags[1];
    const char* rosterFile = soundDriverNameFile(lane0);
    // Outside a career a named driver keeps the name; the player is "player
    // one" otherwise. In a career the player goes by the nickname.
    const bool named = rosterNames || (gameMode < 3 && soundDriverFlaggedHook && soundDriverFlaggedHook(lane0));
    // A named driver without a roster file falls through to the cases below. In a career, a
    // nickname out of range then loads nothing for 254.
    if (named && rosterFile) {
        std::snprintf(path, sizeof path, "sounds/drivers/%s", rosterFile);
        loadName(254, path);
    } else if (gameMode < 3) {
        loadName(254, "sounds/drivers/player1.wav");
    } else if (const char* nickname = soundNicknameFile(careerRecord.nickname)) {
        std::snprintf(path, sizeof path, "sounds/DriverNick/%s", nickname);
        loadName(254, path);
    }
    // Lane 1 goes by its roster file whatever the mode; a car number outside the roster loads
    // nothing.
    if (const char* lane1 = soundDriverNameFile(laneCarNumber[1])) {
        std::snprintf(path, sizeof path, "sounds/drivers/%s", lane1);
        loadName(255, path);
    }
}

}  // namespace

std::int32_t announcerPauseAfter(std::int32_t id)
{
    // A word of 0 would be read as sample 0: a phrase that is not loaded, or
    // too short to give a pause, is followed by the shortest pause instead.
    if (id < 0 || id >= soundSampleCount || sampleDescriptors[id].id != id)
        return -1;
    // A lengthFactor of 1.5 gives -1500. One of 0.0004 is cut to 0, which the next line turns into
    // -1.
    const auto pause = static_cast<std::int32_t>(-1000.0f * sampleDescriptors[id].lengthFactor);
    return pause < 0 ? pause : -1;
}

// Levels 1 and 2 give track 1, and 39 and 40 give track 20; levels below 1 or above 40 give null.
// The path is relative to the sounds folder.
const char* soundTrackNameFile(std::int32_t level)
{
    // One static buffer per track, so the pointer stays valid and a call for another track does
    // not overwrite it.
    static char names[trackCount][32];
    const std::int32_t track = (level + 1) / 2;
    if (level < 1 || track < 1 || track > trackCount)
        return nullptr;
    char* name = names[track - 1];
    std::snprintf(name, sizeof names[0], "tracks/track%02d.wav", track);
    return name;
}

// Driver 7 gives driver007.wav without its folder, which loadDriverNames adds. Numbers outside the
// roster give null, and callers test for that.
const char* soundDriverNameFile(std::int32_t driver)
{
    static char names[rosterDriverCount][32];
    if (driver < 0 || driver >= rosterDriverCount)
        return nullptr;
    std::snprintf(names[driver], sizeof names[0], "driver%03d.wav", driver);
    return names[driver];
}

// Nickname 7 gives nick07.wav. As with the drivers, the folder is left to the caller and a number
// out of range gives null.
const char* soundNicknameFile(std::int32_t nickname)
{
    static char names[careerNicknameCount][32];
    if (nickname < 0 || nickname >= careerNicknameCount)
        return nullptr;
    std::snprintf(names[nickname], sizeof names[0], "nick%02d.wav", nickname);
    return names[nickname];
}

// Level 0 loads the front end's sounds and one music loop; other levels load the race set and then
// build the announcer's sequences. The two string arguments are not used.
void soundLoadGameSounds(const char*, const char*)
{
    if (levelNumber == 0) {
        for (const TableEntry& entry : frontEndSounds)
            load(entry.id, entry.file);
        static const char* const musicLoops[3] = {"sounds/bgmusic/2loop.wav", "sounds/bgmusic/1loop.wav",
                                                  "sounds/bgmusic/4loop.wav"};
        // Guards the index into the three loops. Without a game mode or with a class outside 0 to
        // 2, the fourth file is loaded instead.
        const bool classChosen = gameMode != 0 && raceClass >= 0 && raceClass < 3;
        load(soundMusicLoopId, classChosen ? musicLoops[raceClass] : "sounds/bgmusic/3loop.wav");
    } else {
        loadAll(raceMenuSounds, "");
        // Class 2 takes the pro stock engines, and every other value takes the top fuel ones.
        loadAll(raceClass == 2 ? proStockEngines : topFuelEngines, "");
        loadAll(carEffects, "sounds/carSFX/");
        // Sample 257 is the track name that the greeting sequence ends with. A level beyond the
        // last track leaves it unloaded here.
        if (const char* track = soundTrackNameFile(levelNumber)) {
            char path[160];
            std::snprintf(path, sizeof path, "sounds/%s", track);
            load(257, path);
        }
        loadDriverNames();
        loadAll(announcerPhrases, "");
        // The sequences take each phrase's length from its loaded file, so
        // every phrase they name is loaded first.
        loadAll(negativeComments, "sounds/neg/");
        loadAll(positiveComments, "sounds/pos/");
        loadAll(exclamations, "sounds/Ann/Voxlen/");
        // Must stay after the loads above: a phrase not yet loaded would get a pause of -1.
        buildSequences();
    }
    // Adds up the whole descriptor table, not just what this call loaded, and skips entries
    // without a positive file size. A total of 3145728 bytes gives 3.0.
    double bytes = 0.0;
    for (const SampleDescriptor& descriptor : sampleDescriptors) {
        if (descriptor.fileSize > 0)
            bytes += descriptor.fileSize;
    }
    soundLoadedMegabytes = static_cast<float>(bytes / 1024.0 / 1024.0);
}
