// The track select and track settings pages, and the controller options
// page: entries and levels, the career identity taken from the chosen car,
// the conditions picture, the hosting checks against a recording service,
// the clash drop, the test bars, and cancel against confirm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "car/event/event_ladder.h"
#include "car/parts/roster.h"
#include "car/setup/level_presets.h"
#include "career/career_record.h"
#include "career/controller_options_page.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/select_pages.h"
#include "career/track_select_page.h"
#include "career/track_settings_page.h"
#include "career_pages_support.h"
#include "objects/objects.h"
#include "online/net_lobby.h"

namespace {

constexpr std::uint32_t selectFirst = menuItemId(0x70);
constexpr std::uint32_t settingsFirst = menuItemId(0x8B);
constexpr std::uint32_t nextItem = menuItemId(0x8A);
// Reaches the select page's build through trackSet, whose signature has no parameter for it, so a
// test sets it before open(). SetUp clears it.
std::int32_t modeFlag;

// Builds three linked pages: accepting a track leads to the first settings item, and the settings
// lead on to nextItem on a plain test page that is only a place to land. The build slots give
// page(0) for the select page and page(1) for the settings. Null means the pages could not be
// allocated, which open() turns into a failure.
MenuPage* trackSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 3))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x07);
    menuBuildTrackSelectPage(menu, itemIds, 0, menuPageId(0x07), selectFirst, settingsFirst, modeFlag);
    pageIds[1] = menuPageId(0x28);
    menuBuildTrackSettingsPage(menu, itemIds, 1, menuPageId(0x28), settingsFirst, nextItem, 0);
    menu->pages[1].parentId = menuPageId(0x07);
    pageIds[2] = menuPageId(0x47);
    buildTestPage(menu, itemIds, 2, nextItem);
    return &menu->pages[0];
}

// The pages under test work on global state, so the fixture resets the preset, the hosting fields
// and the recorder before a test and puts the offline service back after it. The calls vector is
// static because the service's lambdas capture nothing and could not reach a member of one test
// object.
class TrackPages : public CareerPageTest {
protected:
    void SetUp() override
    {
        CareerPageTest::SetUp();
        modeFlag = 0;
        levelPresetCurrent = levelPresetNeutral();
        levelPresetCurrent.day = 1;
        hostGameName[0] = hostPassword[0] = '\0';
        hostPasswordProtected = 0;
        calls.clear();
        matchHostService = MatchHostService{
            [](const char* name, const char* password) {
                // A null password is recorded as "(none)": building a string from null is
                // undefined, and the text also keeps "no password" apart from an empty one.
                calls.push_back(std::string("create ") + name + " " + (password ? password : "(none)"));
            },
            [] { calls.emplace_back("update"); },
            [] { calls.emplace_back("end"); },
        };
    }
    void TearDown() override
    {
        matchHostServiceOffline();
        netOnline = 0;
        CareerPageTest::TearDown();
    }
    void open()
    {
        // A failed ASSERT here ends only open(), not the test that called it.
        ASSERT_NE(build(trackSet), nullptr);
        ASSERT_TRUE(settle());
    }
    // The number of track entries on the select page.
    std::int32_t entries()
    {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < page(0)->itemCount; ++i)
            n += page(0)->items[i].itemLink && page(0)->items[i].type == 1 ? 1 : 0;
        return n;
    }
    static const char* topBox() { return msgBoxCount > 0 ? msgBoxStack[msgBoxCount - 1].text : ""; }
    static std::vector<std::string> calls;
};

std::vector<std::string> TrackPages::calls;

TEST_F(TrackPages, OutsideEventPlayTheNineteenTracksAndTheRecordIsLeftAlone)
{
    gameMode = 1;
    // The name, sponsor 4 and event 7 are markers: event setup would overwrite them, so the memcmp
    // below shows that accepting a track left the whole record alone.
    careerSetPlayerName(&careerRecord, "Ada");
    careerRecord.sponsor = 4;
    careerRecord.currentEvent = 7;
    const CareerRecord before = careerRecord;
    open();
    EXPECT_EQ(entries(), 19);
    EXPECT_EQ(focusedId(), selectFirst);
    // Nineteen entries are eighteen steps apart, so the last pass checks without moving and the
    // accept below falls on the last entry. trackNumber is compared before any accept, so it has
    // to follow the focus alone.
    for (std::int32_t k = 0; k < 19; ++k) {
        EXPECT_EQ(trackNumber, eventLevelTable[k]) << k;
        if (k < 18)
            act(menuActionRight);
    }
    act(menuActionAccept);
    EXPECT_EQ(focusedSlot(), 1);
    EXPECT_EQ(std::memcmp(&before, &careerRecord, sizeof before), 0);
    EXPECT_EQ(currentRound, 0) << "the ladder is built";
    EXPECT_GT(fieldSize, 0);
    EXPECT_EQ(gameMode, 1);
}

TEST_F(TrackPages, InEventPlayTheLastEventGivesTheFirst)
{
    gameMode = 2;
    carSelectSetLaneDriver(0, 20);
    open();
    EXPECT_EQ(entries(), 23);
    // 22 steps from entry 0 reach the 23rd and last entry, whose level is 1.
    act(menuActionRight, 22);
    EXPECT_EQ(trackNumber, 1);
    act(menuActionAccept);
    EXPECT_EQ(careerRecord.currentEvent, 0) << "level 1 is event 0 first";
    EXPECT_STREQ(careerRecord.playerName, "Player");
    EXPECT_EQ(careerRecord.sponsor, 3);
}

TEST_F(TrackPages, TheModeFlagMakesTheGameModeFour)
{
    gameMode = 2;
    modeFlag = 1;
    careerRecord.currentEvent = 6;
    open();
    act(menuActionAccept);
    EXPECT_EQ(gameMode, 4);
    EXPECT_EQ(careerRecord.currentEvent, 6) << "no longer event play: the record is left alone";
}

TEST(EventSetup, NameSponsorAndEventFromTheCarAndTheLevel)
{
    // Each row goes straight through eventSetupFromSelection, with no menu: class, driver and
    // level go in; name, sponsor and event come out. The flagged drivers give their own name and
    // sponsor 20, but driver 37 gets 20 without being flagged, so 20 does not by itself mean a
    // named driver.
    struct Case {
        std::int32_t carClass;
        std::int32_t driver;
        std::int32_t level;
        bool named;
        std::int32_t sponsor;
        std::int32_t event;
    } cases[] = {
        {0, 20, 15, false, 3, 3},  {1, 70, 21, false, 5, 9},   {2, 130, 17, false, 19, 4},
        {0, 36, 1, false, 19, 0},  {0, 9, 35, true, 20, 5},    {1, 53, 29, true, 20, 17},
        {2, 101, 25, true, 20, 18}, {0, 37, 2, false, 20, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.driver) + " on level " + std::to_string(c.level));
        careerRecord = CareerRecord{};
        careerRecord.carClass = c.carClass;
        // Sponsor and event start at the marker 11 so that a kept value can be told from a new
        // one. In the last row level 2 belongs to no event, so event 11 stays while the sponsor
        // still becomes 20.
        careerRecord.sponsor = 11;
        careerRecord.currentEvent = 11;
        carSelectSetLaneDriver(0, c.driver);
        trackNumber = c.level;
        eventSetupFromSelection();
        EXPECT_EQ(rosterDriverFlagged(c.driver), c.named);
        EXPECT_STREQ(careerRecord.playerName, c.named ? rosterDriverName(c.driver) : "Player");
        EXPECT_EQ(careerRecord.sponsor, c.sponsor) << "a named driver's car names no sponsor";
        EXPECT_EQ(careerRecord.currentEvent, c.event) << "a level of no event keeps the event";
        EXPECT_EQ(careerRecord.playerName[sizeof careerRecord.playerName - 1], '\0');
    }
    careerRecord = CareerRecord{};
    trackNumber = -1;
}

TEST(ConditionsPreview, TheSkyOfTheConditions)
{
    // A day of 7 counts as day just as 1 does, and the cloud value is held to 0 to 3: 9 gives the
    // same sky as 3, and -4 the same as 0.
    const struct {
        std::int32_t day, cloud;
        const char* name;
    } cases[] = {
        {0, 3, "cloudy_night"}, {1, 0, "clear_day"}, {0, 0, "clear_night"}, {1, 2, "medium_cloudy_day"},
        {1, 9, "cloudy_day"},   {0, -4, "clear_night"}, {7, 1, "light_clouds_day"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(conditionsPreviewNames[conditionsPreviewIndex(c.day, c.cloud)], c.name) << c.day << c.cloud;
}

TEST_F(TrackPages, OfflineTheSettingsContinueToTheirLink)
{
    open();
    act(menuActionAccept);
    ASSERT_EQ(focusedId(), settingsFirst);
    EXPECT_STREQ(prompt(4), "continue");
    // The first row is the time of day: right is day, left night.
    act(menuActionLeft);
    EXPECT_EQ(levelPresetCurrent.day, 0);
    // Two rows below the time of day is the air temperature, which moves by 1.0 a step. The accept
    // that follows is pressed on this same row, so offline the page continues without a separate
    // confirm item.
    act(menuActionDown, 2);
    const float before = levelPresetCurrent.airTemperature;
    act(menuActionRight, 3);
    EXPECT_FLOAT_EQ(levelPresetCurrent.airTemperature, before + 3.0f);
    act(menuActionAccept);
    EXPECT_EQ(focusedId(), nextItem);
    EXPECT_TRUE(calls.empty()) << "offline asks nothing of the online layer";
}

TEST_F(TrackPages, EnteringOnlineStartsEmptyAndEndsAnyParticipation)
{
    netOnline = 1;
    std::snprintf(hostGameName, sizeof hostGameName, "old game");
    std::snprintf(hostPassword, sizeof hostPassword, "secret");
    hostPasswordProtected = 1;
    open();
    act(menuActionAccept);
    EXPECT_STREQ(hostGameName, "");
    EXPECT_STREQ(hostPassword, "");
    EXPECT_EQ(hostPasswordProtected, 0);
    EXPECT_EQ(hostPasswordDisabled, 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "end");
    // The way back reads "back", also once a text field that was edited
    // leaves its "cancel" behind.
    EXPECT_STREQ(prompt(5), "back");
    menuSetPrompt(5, "cancel", -1, nullptr, 0, 1.0f);
    trackSettingsUpdate();
    EXPECT_STREQ(prompt(5), "back");
}

TEST_F(TrackPages, TheHostingChecks)
{
    netOnline = 1;
    // A null request means the check must stop before the service is asked. The two accepted rows
    // mark the edges: with the switch off, "ab" is not checked and goes out as null, recorded as
    // "(none)"; with it on, three characters are just enough, and a one-letter name will do.
    struct Case {
        const char* name;
        std::int32_t protectedFlag;
        const char* password;
        const char* box;
        const char* request;
    } cases[] = {
        {"", 0, "", "The game name cannot be blank.", nullptr},
        {"", 1, "abc", "The game name cannot be blank.", nullptr},
        {"race", 1, "ab", "The password must be at least 3 characters long.", nullptr},
        {"race", 0, "ab", "Creating a match...", "create race (none)"},
        {"r", 1, "abc", "Creating a match...", "create r abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        // No answer comes in this test, so an accepted row leaves its box up and hostPending at 1;
        // without this reset both would carry over into the next row.
        msgBoxReset();
        calls.clear();
        hostPending = 0;
        std::snprintf(hostGameName, sizeof hostGameName, "%s", c.name);
        std::snprintf(hostPassword, sizeof hostPassword, "%s", c.password);
        hostPasswordProtected = c.protectedFlag;
        netHostMatchConfirm(nullptr);
        EXPECT_STREQ(topBox(), c.box);
        EXPECT_EQ(hostPending, c.request ? 1 : 0);
        if (c.request) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], c.request);
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
    hostPending = 0;
}

TEST_F(TrackPages, AnAnsweredRequestMovesOnOrShowsTheRefusal)
{
    netOnline = 1;
    open();
    act(menuActionAccept);
    std::snprintf(hostGameName, sizeof hostGameName, "evening");
    netHostMatchConfirm(nullptr);
    ASSERT_EQ(hostPending, 1);
    frame();
    EXPECT_EQ(calls.back(), "update") << "the request runs while pending";
    // Plays the service's answer: 0 refuses, and its text replaces the waiting box on top.
    // hostNextItem stays null, so nothing moves on.
    netHostMatchDone(0, "That name is taken.");
    EXPECT_EQ(hostPending, 0);
    EXPECT_EQ(hostNextItem, nullptr);
    EXPECT_STREQ(topBox(), "That name is taken.");
    EXPECT_STREQ(hostGameName, "evening") << "the fields stay as they were";
    // The refusal is cleared first, so a count of 0 at the end shows that the accepted answer
    // closed the second request's own box.
    msgBoxReset();
    netHostMatchConfirm(nullptr);
    netHostMatchDone(1, nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedId(), nextItem);
    EXPECT_EQ(msgBoxCount, 0);
}

TEST_F(TrackPages, OfflineTheOnlineLayerRefuses)
{
    netOnline = 1;
    // SetUp installed the recorder, so the offline service replaces it here, while netOnline stays
    // 1 to keep the page on its hosting path.
    matchHostServiceOffline();
    open();
    act(menuActionAccept);
    std::snprintf(hostGameName, sizeof hostGameName, "evening");
    netHostMatchConfirm(nullptr);
    frame();
    EXPECT_EQ(hostPending, 0);
    EXPECT_STREQ(topBox(), "Online play is not available.");
    EXPECT_EQ(focusedId(), settingsFirst);
}

// ---- controller options ----

constexpr std::uint32_t controllerFirst = menuItemId(0xE1);

MenuPage* controllerSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 2))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x20);
    buildTestPage(menu, itemIds, 0, menuItemId(0x29), controllerFirst);
    pageIds[1] = menuPageId(0x71);
    menuBuildControllerOptionsPage(menu, itemIds, 1, {controllerFirst, 0, 0, menuPageId(0x20)});
    return &menu->pages[0];
}

TEST_F(CareerPageTest, MenuBindingsThatDriveTheCarAreDroppedOnEntry)
{
    ActionMap& map = playerActionMaps[0];
    map.Clear();
    const BindingCode shared = bindingCodeMake(bindingDeviceKeyboard, 0x1C);
    const BindingCode own = bindingCodeMake(bindingDeviceKeyboard, 0x39);
    // A clash is a matter of codes, not of slots: accelerate holds the shared code in slot 1 and
    // accept in slot 0, steer right holds own + 1 in slot 0 and cancel in slot 3. Accept's second
    // binding, own, drives nothing and must survive.
    ASSERT_TRUE(map.SetBinding(3, shared, 1));
    ASSERT_TRUE(map.SetBinding(menuActionAccept, shared, 0));
    ASSERT_TRUE(map.SetBinding(menuActionAccept, own, 1));
    ASSERT_TRUE(map.SetBinding(2, own + 1, 0));
    ASSERT_TRUE(map.SetBinding(menuActionCancel, own + 1, 3));
    optionsRecord.bindingUsed[menuActionAccept][0] = 1;
    optionsRecord.bindingUsed[menuActionAccept][1] = 1;
    ASSERT_NE(build(controllerSet), nullptr);
    ASSERT_TRUE(settle());
    act(menuActionAccept);
    ASSERT_EQ(focusedId(), controllerFirst);
    EXPECT_FALSE(map.HasBinding(menuActionAccept, 0)) << "shared with accelerate";
    EXPECT_TRUE(map.HasBinding(menuActionAccept, 1));
    EXPECT_FALSE(map.HasBinding(menuActionCancel, 3)) << "shared with steer right";
    EXPECT_TRUE(map.HasBinding(3, 1)) << "the driving control keeps it";
    EXPECT_EQ(optionsRecord.bindingUsed[menuActionAccept][0], 0) << "and a confirm does not bring it back";
    EXPECT_EQ(optionsRecord.bindingUsed[menuActionAccept][1], 1);
    map.Clear();
}

TEST_F(CareerPageTest, CancelRestoresTheMetersAndConfirmKeepsThem)
{
    ASSERT_NE(build(controllerSet), nullptr);
    ASSERT_TRUE(settle());
    act(menuActionAccept);
    ASSERT_EQ(focusedId(), controllerFirst);
    // The meter writes to the record at each step, 68 + 4 = 72, before anything is confirmed.
    // Cancel therefore has to put the value from entry back.
    act(menuActionRight, 4);
    EXPECT_FLOAT_EQ(optionsRecord.accelSensitivity, 72.0f);
    act(menuActionCancel);
    EXPECT_EQ(focusedSlot(), 0);
    EXPECT_FLOAT_EQ(optionsRecord.accelSensitivity, 68.0f) << "cancel restores";
    act(menuActionAccept);
    act(menuActionDown, 2);
    act(menuActionRight, 5);
    EXPECT_NEAR(optionsRecord.steeringSensitivity, 0.78f, 1e-5);
    act(menuActionDown, 4);
    act(menuActionAccept);
    EXPECT_EQ(focusedSlot(), 0);
    EXPECT_NEAR(optionsRecord.steeringSensitivity, 0.78f, 1e-5) << "confirm keeps";
}

TEST(InputTestBars, FillsByThePadsValues)
{
    // At a width of 150 the accelerator and brake fill up to 148 and each steering side up to 73.
    // Pedals scale over 255 and steering over 127: 51 / 255 * 148 = 29.6. Readings outside the
    // range are held to it, so 300 fills like 255, -20 like 0 and -300 like -127. Negative
    // steering fills the left side only.
    const float width = 150.0f;
    const struct {
        std::int32_t accelerator, brake, steering;
        float accel, brakeFill, left, right;
    } cases[] = {
        {0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {255, 51, -127, 148.0f, 29.6f, 73.0f, 0.0f},
        {300, -20, 127, 148.0f, 0.0f, 0.0f, 73.0f},
        {128, 255, 64, 128.0f / 255.0f * 148.0f, 148.0f, 0.0f, 64.0f / 127.0f * 73.0f},
        {0, 0, -300, 0.0f, 0.0f, 73.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.accelerator) + " " + std::to_string(c.brake) + " " +
                     std::to_string(c.steering));
        const InputTestFill f = controllerInputTestFill(c.accelerator, c.brake, c.steering, width);
        EXPECT_NEAR(f.accelerator, c.accel, 1e-3);
        EXPECT_NEAR(f.brake, c.brakeFill, 1e-3);
        EXPECT_NEAR(f.steerLeft, c.left, 1e-3);
        EXPECT_NEAR(f.steerRight, c.right, 1e-3);
    }
}

struct Box {
    float left, top, right, bottom;
};

bool overlaps(const Box& a, const Box& b)
{
    // Strict comparisons: boxes that only share an edge do not overlap, so a field ending exactly
    // where the picture begins passes.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// At 640x480 the hosting rows take the top of the page: the conditions
// picture stands lower, and neither the name and password fields nor the
// confirm item reach into it or into the row below their own.
TEST_F(TrackPages, OnlineAt640TheHostingFieldsStayClearOfThePictureAndOfEachOther)
{
    netOnline = 1;
    open();
    const MenuPage* settings = page(1);
    const MenuItem* preview = nullptr;
    std::vector<const MenuItem*> fields;
    const MenuItem* confirm = nullptr;
    // Items are found by type or handler, not by index, so the test does not depend on their
    // positions in the page. Fields are collected in page order, and the check against the switch
    // row relies on the name field coming first.
    for (std::int32_t i = 0; i < settings->itemCount; ++i) {
        const MenuItem& item = settings->items[i];
        if (item.type == conditionsPreviewItemType)
            preview = &item;
        else if (item.type == 12)
            fields.push_back(&item);
        else if (item.onSelect == netHostMatchConfirm)
            confirm = &item;
    }
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(fields.size(), 2u);
    ASSERT_NE(confirm, nullptr);
    EXPECT_FLOAT_EQ(preview->x, 505.0f);
    EXPECT_FLOAT_EQ(preview->y, 315.0f);
    // The picture is centred on its position and measures 225 by 293: x from 392.5 to 617.5 and y
    // from 168.5 to 461.5, inside the 640x480 page.
    const Box picture{preview->x - 112.5f, preview->y - 146.5f, preview->x + 112.5f, preview->y + 146.5f};
    for (const MenuItem* field : fields) {
        // Drawn down from its y, 200 wide and 29 high.
        const Box box{field->x, field->y, field->x + 200.0f, field->y + 29.0f};
        EXPECT_FALSE(overlaps(box, picture)) << field->y;
    }
    // The password switch's row, below the name's: its text stands about 10
    // pixels either side of its y.
    const MenuItem* spinnerRow = nullptr;
    for (std::int32_t i = 0; i < settings->itemCount; ++i) {
        const MenuItem& item = settings->items[i];
        if (item.type == 11 && (!spinnerRow || item.y < spinnerRow->y))
            spinnerRow = &item;
    }
    ASSERT_NE(spinnerRow, nullptr);
    EXPECT_LT(fields[0]->y + 29.0f, spinnerRow->y - 8.0f) << "the name field covers the switch row";
    // Unlike the fields, whose position is their top left corner, the confirm item is taken as
    // centred on its position, 200 by 30.
    const Box button{confirm->x - 100.0f, confirm->y - 15.0f, confirm->x + 100.0f, confirm->y + 15.0f};
    EXPECT_FALSE(overlaps(button, picture));
}

}  // namespace
