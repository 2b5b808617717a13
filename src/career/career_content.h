// The career pages' own content: picture keys of the event banners, event
// and track pictures, the track descriptions, the driver bios, the legends
// of each class, the unlock messages and the long texts (career intro,
// endings). Every text and name is made up for this game; the pictures are
// drawn by the content generator under the same keys. Lookups take any
// index and give an empty text outside their table.
#pragma once

#include <cstdint>

constexpr std::int32_t careerBioCount = 6;

struct DriverBio {
    const char* key;       // "name<key>" and "photo<key>" in "art/menus/driver bios/"
    std::int32_t driverId;  // the roster id the bio is about
    const char* text;      // empty: the entry shows the name alone
};
extern const DriverBio careerBios[careerBioCount];

// "event-banner-NN" ("art/menus/event bracket/"), "event-NN" ("art/menus/event
// details/") by event, and "track-NN" ("art/menus/track select/") by track
// index ((level - 1) / 2).
const char* careerEventBannerKey(std::int32_t event);
const char* careerEventPictureKey(std::int32_t event);
const char* careerTrackPictureKey(std::int32_t track);
const char* careerTrackDescription(std::int32_t track);
// "sponsor-logo-NN" in "art/menus/car select/".
const char* careerSponsorLogoKey(std::int32_t sponsor);
// The text of the driver challenge track.
extern const char* const careerChallengeTrackText;
constexpr const char* careerChallengeTrackPicture = "track-challenge";

// Two legend drivers (roster ids) of a class, named by the final report.
std::int32_t careerLegendDriver(std::int32_t carClass, std::int32_t which);
// The champion's unlock message of a class.
const char* careerUnlockMessage(std::int32_t carClass);

// The career intro: class name, player name, crew chief, sponsor.
extern const char* const careerIntroFormat;
// The endings of the final report.
extern const char* const careerEndingFirstSeason;
extern const char* const careerEndingBroke;
// With the class name.
extern const char* const careerEndingGreatRun;
// With the two legend names.
extern const char* const careerEndingChampion;
// With the count and the two legend names.
extern const char* const careerEndingMultiChampion;
