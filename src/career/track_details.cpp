// The track details page, in its three uses (a career event, the driver
// challenge track, a ghost race), and the common page block whose items
// reset the level and mode words before the game leaves a mode.
#include <cstdio>
#include <initializer_list>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "car/presentation/replay.h"
#include "career/career_content.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/challenge_pages.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"

char trackDetailsText[6][10];
std::int32_t savedGameMode;
std::int32_t modeExitWord;

namespace {

constexpr std::int32_t formCareer = 0;
constexpr std::int32_t formChallenge = 1;
constexpr std::int32_t formGhost = 2;
const char* const trackFolder = "art/menus/track select/";
const char* const eventFolder = "art/menus/event details/";

char humidityText[16];
char altitudeText[16];
char descriptionText[400];
Texture* trackPicture;
Texture* eventPicture;

void swapPicture(Texture** slot, const char* folder, const char* key)
{
    if (*slot)
        textureRelease(*slot);
    *slot = menuLoadTexture(folder, key);
}

std::int32_t eventTrack()
{
    const std::int32_t event = careerRecord.currentEvent;
    if (event < 0 || event >= eventCount)
        return -1;
    return (eventLevelTable[event] - 1) / 2;
}

// The pictures and the description of the form; run on entry, after the
// conditions are set.
template <std::int32_t Form>
void enterPictures()
{
    std::int32_t track;
    if (Form == formChallenge) {
        swapPicture(&trackPicture, trackFolder, careerChallengeTrackPicture);
        careerCopyText(descriptionText, careerChallengeTrackText);
    } else {
        if (Form == formGhost)
            track = levelPresetCurrent.levelId > 0 ? (levelPresetCurrent.levelId - 1) / 2 : -1;
        else if (careerFlowFlag || eventEntry == 3 || gameMode == 3)
            track = eventTrack();
        else
            track = trackNumber > 0 ? (trackNumber - 1) / 2 : eventTrack();
        swapPicture(&trackPicture, trackFolder, careerTrackPictureKey(track));
        careerCopyText(descriptionText, careerTrackDescription(track));
    }
    swapPicture(&eventPicture, eventFolder, careerEventPictureKey(careerRecord.currentEvent));
}

// The challenge races on its own level, not the one behind the front end:
// its conditions are shown, and the race keeps them.
void challengeConditions()
{
    levelPresetTableBuild();
    levelPresetCurrent = levelPresetTable[challengeLevelId];
}

void formatWord(char* out, float value)
{
    std::snprintf(out, 10, "%d", static_cast<int>(value));
}

}  // namespace

void trackDetailsPicturesRelease()
{
    for (Texture** picture : {&trackPicture, &eventPicture}) {
        if (*picture)
            textureRelease(*picture);
        *picture = nullptr;
    }
}

void trackDetailsFillText()
{
    const LevelPreset& p = levelPresetCurrent;
    careerCopyText(trackDetailsText[0], getMessageString(p.day ? 211 : 212));
    if (p.cloud >= 0 && p.cloud <= 3)
        careerCopyText(trackDetailsText[1], getMessageString(213 + p.cloud));
    formatWord(trackDetailsText[2], p.airTemperature);
    formatWord(trackDetailsText[3], p.surfaceTemperature);
    formatWord(trackDetailsText[4], p.humidity);
    formatWord(trackDetailsText[5], p.altitude);
    std::snprintf(humidityText, sizeof humidityText, "%s%%", trackDetailsText[4]);
    std::snprintf(altitudeText, sizeof altitudeText, "%sft", trackDetailsText[5]);
    // The words the page shows, for scripted runs.
    EventLine("trackDetails")
        .add("time", trackDetailsText[0])
        .add("cloud", trackDetailsText[1])
        .add("humidity", humidityText)
        .add("altitude", altitudeText)
        .add("description", descriptionText);
}

std::int32_t menuBuildTrackDetailsPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::int32_t form,
                                       std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 24);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    switch (form) {
    case formChallenge:
        careerAddCall(driver, menuOnEnter, challengeConditions);
        careerAddCall(driver, menuOnEnter, enterPictures<formChallenge>);
        break;
    case formGhost:
        careerAddCall(driver, menuOnEnter, [] { levelPresetRestore(); });
        careerAddCall(driver, menuOnEnter, enterPictures<formGhost>);
        break;
    default:
        careerAddCall(driver, menuOnEnter, eventBuildLadder);
        careerAddCall(driver, menuOnEnter, enterPictures<formCareer>);
        break;
    }
    careerAddCall(driver, menuOnEnter, trackDetailsFillText);
    careerAddPrompt(driver, menuOnEnter, 4, getMessageString(221));
    if (form == formGhost)
        careerAddPrompt(driver, menuOnEnter, 5, getMessageString(223));

    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "track details", "track-details-header");
    // The crew chief frame holds the readings.
    careerImage(page, n++, "art/menus/tuning", "crewchief_frame", 470.0f, 188.0f, careerLayoutWidth(300.0f),
                careerLayoutHeight(200.0f));
    struct Row {
        const char* label;
        const char* reading;
    };
    const Row rows[6] = {
        {"time", trackDetailsText[0]},       {"cloud cover", trackDetailsText[1]},
        {"air temp.", trackDetailsText[2]},  {"track temp.", trackDetailsText[3]},
        {"humidity", humidityText},          {"altitude", altitudeText},
    };
    for (std::int32_t r = 0; r < 6; ++r) {
        const float y = 108.0f + 28.0f * static_cast<float>(r);
        careerText(page, n++, rows[r].label, 340.0f, y, 0, 130.0f, 0.8f);
        careerText(page, n++, rows[r].reading, 600.0f, y, 3, 120.0f, 0.8f);
    }
    if (MenuItem* track = menuInitItem(page, n++)) {
        menuSetItemPos(track, 160.0f, 150.0f, 0.5f);
        menuMakeStaticImage(track, &trackPicture, 256, 160, 3);
    }
    if (MenuItem* picture = menuInitItem(page, n++)) {
        menuSetItemPos(picture, 160.0f, 320.0f, 0.5f);
        menuMakeStaticImage(picture, &eventPicture, 256, 128, 3);
    }
    // Every description fits its box below the readings: it stands there,
    // where a crawl would carry it up under the readings' frame and away.
    if (MenuItem* description = careerText(page, n++, descriptionText, 340.0f, 300.0f, 0, 260.0f, 0.7f)) {
        if (auto* text = static_cast<MenuTextData*>(description->typeData))
            text->boxHeight = 110.0f;
    }
    n = menuAddPromptBar(page, n, 1);
    MenuItem* next = careerContinueItem(page, n++, nextItemId);
    if (next)
        next->hasFocus = 1;
    return slot + 1;
}

std::int32_t menuBuildCommonPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    return menuBuildCommonPage(menu, itemIds, slot, 0);
}

std::int32_t menuBuildCommonPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                 std::uint32_t frontEndChangeItemId)
{
    MenuPage* page = careerPageIn(menu, slot, frontEndChangeItemId ? 4 : 3);
    if (!page)
        return careerNextSlot(menu, slot);

    // Leaving a mode: back to the front end's level and mode words.
    MenuItem* leave = menuInitItem(page, 0);
    leave->type = 7;
    itemIds[slot][0] = commonLeaveModeItemId;
    careerAddSetWord(leave, menuOnOpenFocused, &trackNumber, 0);
    careerAddSetWord(leave, menuOnOpenFocused, &savedGameMode, 0, &gameMode);
    careerAddSetWord(leave, menuOnOpenFocused, &modeExitWord, 0);
    careerAddSetWord(leave, menuOnOpenFocused, &spectatorFlag, 0);
    careerAddSetWord(leave, menuOnOpenFocused, &gameMode, 0);
    careerAddSetWord(leave, menuOnReturnFocused, &trackNumber, 0);
    careerAddSetWord(leave, menuOnReturnFocused, &gameMode, 0);
    careerAddSetWord(leave, menuOnReturnFocused, &modeExitWord, 0);
    careerAddSetWord(leave, menuOnReturnFocused, &spectatorFlag, 0);
    // Without a level change the words alone would leave the player on this
    // empty page.
    careerAddSetWord(leave, menuOnOpenFocused, &levelReloadRequest, 2);
    careerAddSetWord(leave, menuOnReturnFocused, &levelReloadRequest, 2);

    // Leaving the front end for the race.
    MenuItem* race = menuInitItem(page, 1);
    race->type = 7;
    itemIds[slot][1] = commonStartRaceItemId;
    menuAddCommand(race, menuOnOpenFocused, 10, 0.0f, 0.0f);

    // The target of a new career: the level to load is the front end's.
    MenuItem* reset = menuInitItem(page, 2);
    reset->type = 7;
    itemIds[slot][2] = commonLevelResetItemId;
    careerAddSetWord(reset, menuOnOpenFocused, &trackNumber, 0);
    careerAddSetWord(reset, menuOnOpenFocused, &levelReloadRequest, 2);

    if (frontEndChangeItemId) {
        MenuItem* change = menuInitItem(page, 3);
        change->type = 7;
        itemIds[slot][3] = frontEndChangeItemId;
        careerAddSetWord(change, menuOnOpenFocused, &trackNumber, 0);
        careerAddSetWord(change, menuOnOpenFocused, &levelReloadRequest, 2);
    }
    return slot + 1;
}
