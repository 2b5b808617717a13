/*
 * Holds the fixed texts and small tables of the career pages and looks them up by event, track,
 * sponsor or class. Picture keys are formatted on first request into static storage, one table per
 * kind of key, and later requests return the same string. Range checks give an empty text, or -1
 * for a driver id, so callers can pass an index they have not tested. The long texts are plain
 * strings or printf formats whose placeholders the caller fills in.
 */
#include "career/career_content.h"

#include <cstdio>

#include "career/career_tables.h"

namespace {

constexpr std::int32_t eventCount = careerEventNameCount;
constexpr std::int32_t trackCount = careerTrackCount;

template <std::int32_t N>
const char* keyOf(char (&keys)[N][24], const char* format, std::int32_t index)
{
    // N comes from the array itself, so the check follows the table's size. The result is never
    // null.
    if (index < 0 || index >= N)
        return "";
    // Static tables start zeroed, so an empty first character means the key has not been built
    // yet. Once built it is not rewritten, and pointers handed out earlier stay valid.
    if (!keys[index][0])
        std::snprintf(keys[index], sizeof keys[index], format, static_cast<int>(index));
    return keys[index];
}

// Position is the track index, so reordering lines moves descriptions to other tracks. If
// trackCount grows without a new line, the added entries are null pointers, not empty texts; too
// many lines fail to compile.
const char* const trackDescriptions[trackCount] = {
    "A wide sea-level strip with a long concrete pad. The palms give no shade, so the surface runs hot by noon.",
    "A tree-lined country strip, quick in the cool of the evening and slippery when the sun is on it.",
    "High desert: the thin air robs the engines, and the wind off the mesa pushes the cars about.",
    "Humid and heavy air, a grippy track and the loudest crowd of the season.",
    "Flat and fast beside the wetlands. Afternoon storms can wash the rubber off in minutes.",
    "A northern strip in the pines. Cold mornings, a tight shutdown area and a long tradition.",
    "The oldest concrete on the tour. The launch pad is rough, but the air is cool and dense.",
    "Big stands, a big sky and a long pad. The track takes rubber well and rewards patience.",
    "Desert heat by day, neon by night. The track cools fast once the sun goes down.",
    "A short pad and a quick shutdown: lift late and you will find the sand.",
    "A two-lane strip on the old highway, with the grandstands right up against the wall.",
    "Sticky southern asphalt. Run it hard in the morning before the heat sets in.",
    "A tidy park strip with a steep crown. Keep the car in the groove.",
    "Cool ocean air and a smooth surface: records fall here when the clouds hang low.",
    "At the crossing of two highways, fast and bumpy, with a crowd that stays to the end.",
    "Out among the corn fields: a wide open strip, rough at the far end.",
    "The biggest stadium of the tour. Every seat looks straight down the launch pad.",
    "River delta damp: the air is heavy and the track stays green late into the day.",
    "A salt basin with a hard white surface, blinding by day and ice cold at night.",
};

}  // namespace

// The driver ids are the same six that careerLegendDriver returns, so a changed legend needs a
// change in both tables.
const DriverBio careerBios[careerBioCount] = {
    {"marling", 0,
     "Kit Marling has raced nitro for three decades and still sets the pace. Known for a gentle launch and a "
     "ruthless top end, Kit has more final-round wins than anyone on the tour."},
    {"gallay", 1,
     "Mira Gallay came from the motorbike strips and never looked back. Mira reads a track faster than any crew "
     "chief and is famous for changing the tune minutes before a final."},
    {"thorard", 51,
     "Wynn Thorard built a first Funny Car body in a barn with a grandfather's tools. Today it is the quickest "
     "privately owned car in the field."},
    {"rendford", 52, "Soren Rendford is the quiet one in the pits and the loud one on the tree."},
    {"kilvale", 101,
     "Bram Kilvale: a former gearbox engineer who shifts a Pro Stock car faster than anyone has timed."},
    {"thormere", 102, ""},
};

const char* careerEventBannerKey(std::int32_t event)
{
    // Each function needs its own table. If banners and pictures shared one, whichever key was
    // asked for first would be returned for both. Event 7 gives "event-banner-07" here.
    static char keys[eventCount][24];
    return keyOf(keys, "event-banner-%02d", event);
}

const char* careerEventPictureKey(std::int32_t event)
{
    static char keys[eventCount][24];
    return keyOf(keys, "event-%02d", event);
}

const char* careerTrackPictureKey(std::int32_t track)
{
    // By the index rule in the header, level 5 is track (5 - 1) / 2 = 2, whose key is "track-02".
    static char keys[trackCount][24];
    return keyOf(keys, "track-%02d", track);
}

const char* careerSponsorLogoKey(std::int32_t sponsor)
{
    static char keys[careerSponsorNameCount][24];
    return keyOf(keys, "sponsor-logo-%02d", sponsor);
}

const char* careerTrackDescription(std::int32_t track)
{
    return track >= 0 && track < trackCount ? trackDescriptions[track] : "";
}

// A const pointer at namespace scope is local to its source file by default. The extern
// declaration in the included header is what makes this and the texts below visible to other
// files.
const char* const careerChallengeTrackText =
    "The challenge strip: no crowd, no sponsors, no excuses. One run decides who takes the money.";

std::int32_t careerLegendDriver(std::int32_t carClass, std::int32_t which)
{
    static const std::int32_t legends[3][2] = {{0, 1}, {51, 52}, {101, 102}};
    // Failure is -1 because 0 is a real driver id. Class 1 with which 0 gives 51, the id of the
    // first Funny Car bio.
    if (carClass < 0 || carClass > 2 || which < 0 || which > 1)
        return -1;
    return legends[carClass][which];
}

const char* careerUnlockMessage(std::int32_t carClass)
{
    // Same class order as the legends table: Top Fuel, Funny Car, Pro Stock.
    static const char* const messages[3] = {
        "Congratulations, you've unlocked the Top Fuel legends Kit Marling and Mira Gallay. Race them in quick "
        "race and head to head.",
        "Congratulations, you've unlocked the Funny Car legends of the tour. Race them in quick race and head to "
        "head.",
        "Congratulations, you've unlocked an alternate car for the Pro Stock legend. Find it in car select.",
    };
    return carClass >= 0 && carClass < 3 ? messages[carClass] : "";
}

// The four placeholders are filled by position, so a rewording must keep class, player, crew chief
// and sponsor in this order or the names land in the wrong places.
const char* const careerIntroFormat =
    "Welcome to the white-knuckled life of a ZEPT %s drag racer, %s. Your crew chief, %s, has the car ready "
    "and the tools packed: listen to the advice, it is worth every dollar of the fee. %s has put its name on "
    "your car for the first events of the season. Win, and the offers will follow; lose, and you will be racing "
    "on your own money. The first event is waiting.";

const char* const careerEndingFirstSeason =
    "Not everybody is meant to be a ZEPT driver. The money ran out before the season did, and the sponsors "
    "have moved on. Maybe next year.";

const char* const careerEndingBroke =
    "Tough break. You've run out of both cash and sponsors. You showed what you can do on the strip, but a "
    "race team needs more than a fast driver.";

// Takes one string. The two endings above have no placeholders and can be shown as they are.
const char* const careerEndingGreatRun =
    "You've had a great run in the ZEPT as a driver. You are one of the few people who can handle the power "
    "of a %s car.";

const char* const careerEndingChampion =
    "You are a ZEPT Champion. Your name is going down in ZEPT history with the likes of %s and %s.";

// Unlike the single-title ending, the first argument is an integer; leaving it out would make the
// formatter read a name pointer as the number.
const char* const careerEndingMultiChampion =
    "You are a %d time ZEPT Champion. Your name is going down in ZEPT history with the likes of %s and %s.";
