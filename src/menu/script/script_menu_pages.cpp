// The leftover pages of the script-driven menus, which no menu of the game
// uses: a two-player driver selection with skill bars, the briefing pages
// with their scrolling text, an unlock notice, a results page, an upgrade
// shop and an objectives list. Their drivers, texts and keys are ours.
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "objects/video_player.h"
#include "kit/loop/window.h"
#include "menu/pages/menu_pages.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "menu/script/script_menu_internal.h"
#include "menu/script/script_menu_services.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "sound/sound.h"

// The record the pages hand on to each other. The selection page writes chosen, the briefing turns
// it into skills when it is accepted, and the results page prints the counters. A chosen of -1
// means that the player confirmed nobody.
LeftoverPlayerStats leftoverPlayers[2] = {{-1, {}, 0, 0, 0, 0, 0}, {-1, {}, 0, 0, 0, 0, 0}};
// Index into both missions and objectives. The readers clamp or range-check it, so a stray value
// shows a valid mission or no text instead of reading outside the tables.
std::int32_t leftoverMission;
// Raised the first time the unlock page runs in game mode 1. Nothing in these pages lowers it
// again, so the notice comes up once.
std::int32_t leftoverUnlockFlag;
std::int32_t leftoverUnlockShown;
std::int32_t upgradePoints;
// Bought levels by character, then by stat: 0 is health and 1 is power. The shop works on its own
// copies and writes back here only when a purchase is confirmed.
std::int32_t upgradeLevels[4][2];

namespace {

// The back test of these pages reads the pad's cancel button.
constexpr std::uint32_t padBitCancel = 0x0010;
// Counted in calls of the page's input handler, not in seconds. Pad presses are ignored until it
// reaches zero.
constexpr std::int32_t selectionStartDelay = 40;
constexpr std::int32_t selectionFadeStep = 6;
constexpr std::int32_t blinkPeriod = 90;
// Each mode has its own run of portrait slots, indexed by the choice within that mode: choice 2 is
// slot 311 for one player and slot 315 for two.
constexpr std::int32_t firstPictureOnePlayer = 309;
constexpr std::int32_t firstPictureTwoPlayers = 313;
constexpr std::int32_t panelPicture = 317;
constexpr std::int32_t twoPlayerEntryBase = 5;
constexpr std::int32_t afterSelectionDelay = 10;
constexpr float confirmVolume = 5.0f;
constexpr float briefSpeed = 0.65f;
constexpr float briefFastSpeed = 2.5f;
// Stands in as the scroll limit until the first draw has measured the text. Without a large value
// here the scroll would count as finished before the height is known.
constexpr float briefNoLimit = 9999.0f;
constexpr float briefDelaySeconds = 0.5f;
constexpr std::int32_t briefStartDelay = 40;
constexpr std::int32_t briefFadeFrames = 30;
constexpr std::int32_t missionsOnePlayer = 4;
constexpr std::int32_t reloadCredits = 6;
constexpr std::int32_t creditsGameMode = 99;
constexpr std::int32_t upgradeFadeStep = 8;
constexpr std::int32_t upgradeRows = 5;  // health, power, purchase, next character, exit
constexpr std::int32_t upgradeMaxLevel = 9;
constexpr std::int32_t msgBoxYesNo = 2;
constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA dim{90, 90, 90, 255};
constexpr ColourRGBA heading{255, 255, 0, 255};
constexpr ColourRGBA shadow{0, 0, 0, 128};

const char* const skillNames[selectionSkillCount] = {"Steering Skill", "Power Control", "Reaction Speed", "Braking",
                                                     "Mechanic Team"};

struct Entry {
    const char* name;
    std::int32_t skills[selectionSkillCount];
};
// The row number is the entry id that entryId produces. One-player drivers start at row 0 and
// two-player teams at row 5; the blank row 4 keeps the teams at that base, so removing it would
// shift every team by one.
constexpr Entry entries[9] = {
    {"Rita Calloway", {7, 6, 8, 5, 6}},  {"Dex Morrow", {5, 8, 6, 6, 7}},   {"June Okafor", {8, 5, 7, 7, 5}},
    {"Hal Brennick", {6, 7, 5, 8, 8}},   {"", {0, 0, 0, 0, 0}},             {"Team Ironside", {7, 7, 6, 6, 6}},
    {"Team Blue Comet", {6, 8, 7, 5, 6}}, {"Team Salt Flat", {8, 6, 6, 7, 5}}, {"Team Night Shift", {5, 6, 8, 6, 8}},
};

struct Mission {
    const char* text;
    const char* video;  // played when the mission is the first or the last; none of ours has one
};
// The first missionsOnePlayer rows belong to one player and the rest to two; stepMission relies on
// that split. The row order must also match objectives, because leftoverMission indexes both
// tables.
constexpr Mission missions[missionCount] = {
    {"Qualifying day. Make three clean passes down the strip and get your car into the field of sixteen. "
     "Watch the tree, keep it straight, and do not break anything before Sunday.",
     nullptr},
    {"First round. Your opponent leaves early and runs hard. Stage shallow, stay calm and let the car do "
     "the work on the top end.",
     nullptr},
    {"The track is hot and the grip has gone away. Take some power out, trust the crew chief and stay in "
     "the groove.",
     nullptr},
    {"Final round. Everything you have learned comes down to one pass. Win it and the trophy is yours.", nullptr},
    {"Side by side: two drivers, one strip. Race your friend over three rounds; the better two passes win.",
     nullptr},
    {"Grudge match. One pass, no second chances, and the loser buys the fuel.", nullptr},
};

struct Objective {
    const char* text;
    const char* key;  // object definition counted in the pool
    std::int32_t total;
};
// A row with fewer than two goals is filled up with a null text, which the drawing code skips.
constexpr Objective objectives[missionCount][2] = {
    {{"Knock down the practice cones", "cone", 6}, {"Clear the staging lanes", "barrel", 2}},
    {{"Knock down the practice cones", "cone", 6}, {nullptr, nullptr, 0}},
    {{"Clear the staging lanes", "barrel", 2}, {nullptr, nullptr, 0}},
    {{"Knock down the practice cones", "cone", 6}, {"Clear the staging lanes", "barrel", 2}},
    {{"Clear the staging lanes", "barrel", 2}, {nullptr, nullptr, 0}},
    {{"Knock down the practice cones", "cone", 6}, {nullptr, nullptr, 0}},
};

bool hidden(const OldMenuObject* object)
{
    return (object->flags & oldMenuHidden) != 0;
}

// The back test: plays menu sound 0 when the pad's cancel button is new.
bool backPressed(std::int32_t pad)
{
    if (!(oldMenuPadPressed(pad) & padBitCancel))
        return false;
    oldMenuPlaySound();
    return true;
}

// Either pad will do, whether or not it is bound to a player; compare boundPadAccepts.
bool anyPad(std::uint32_t bits)
{
    return ((oldMenuPadPressed(0) | oldMenuPadPressed(1)) & bits) != 0;
}

// Position goes through the menu's coordinate scaling, but the text size is passed on as given.
void print(float x, float y, const char* text, float size, const ColourRGBA* colour)
{
    const Vector2 at{oldMenuX(x), oldMenuY(y)};
    textPrintSized(&at, text, size, 1.0f, colour);
}

void fullScreenShade(std::int32_t alpha)
{
    // Clamping comes before the cast because a byte would wrap: 260 would turn into 4, a nearly
    // clear shade in place of a black one.
    const ColourRGBA black{0, 0, 0, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))};
    draw2dRectFill(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight), &black);
}

// ---- selection ----

std::int32_t entryId(std::int32_t choice)
{
    // Turns a position in the current mode's list into a row of entries. Choice 2 gives id 2 (June
    // Okafor) for one player and id 7 (Team Salt Flat) for two.
    return (twoPadModeWord ? twoPlayerEntryBase : 0) + choice;
}

// Puts both players straight into choosing and remembers the mode it was started for.
// selectionInput compares that mode on later calls and starts over when it has changed, since the
// same choice then means another entry.
void selectionStart(OldMenuSelection* s)
{
    for (OldMenuSelectionPlayer& p : s->players) {
        p.state = 2;
        p.choice = 0;
        p.chosen = -1;
        p.fade = 255;
        p.detail = 0;
    }
    s->startDelay = selectionStartDelay;
    s->twoPlayer = twoPadModeWord;
}

// One player's step through four states: 0 has no pad, 1 waits for START, 2 is choosing, 3 has
// confirmed. The branches are exclusive, so the START press that moves 1 to 2 cannot also confirm
// the driver in the same call.
void selectionPlayer(OldMenuSelection* s, std::int32_t i)
{
    OldMenuSelectionPlayer& p = s->players[i];
    OldMenuSelectionPlayer& other = s->players[1 - i];
    const bool present = !oldMenuPadLost(i);
    // Only the change from present to lost resets the slot. When the pad returns, the player goes
    // through state 1 and has to press START again, and the earlier confirmation is gone.
    if (!present && p.present) {
        p.state = 0;
        p.chosen = -1;
    }
    p.present = present;
    const std::uint32_t pressed = oldMenuPadPressed(i);
    if (p.state == 0) {
        if (present)
            p.state = 1;
    } else if (p.state == 1) {
        if (pressed & padBitStart)
            p.state = 2;
    } else if (p.state == 2) {
        if (pressed & padBitLeft)
            p.choice = p.choice > 0 ? p.choice - 1 : selectionEntryCount - 1;
        else if (pressed & padBitRight)
            p.choice = p.choice + 1 < selectionEntryCount ? p.choice + 1 : 0;
        if (pressed & (padBitStart | padBitAccept)) {
            const std::int32_t id = entryId(p.choice);
            // Two players cannot hold the same entry. Player 0 is handled first, so if both
            // confirm the same one in the same call, player 0 gets it and player 1 stays in state
            // 2 without a sound.
            if (!(other.state == 3 && other.chosen == id)) {
                p.state = 3;
                p.chosen = id;
                oldMenuPlaySound(confirmVolume);
            }
        }
        if (pressed & padBitBack)
            p.detail = !p.detail;
    }
    if (!backPressed(i))
        return;
    // Back undoes one step: a confirmed driver returns to choosing, and choosing returns to the
    // START prompt. From states 0 and 1 there is nothing left to undo, so the press leaves the
    // page and drops the music.
    if (p.state == 2 || p.state == 3) {
        --p.state;
        p.chosen = -1;
        return;
    }
    musicStop();
    musicUnload();
    oldMenuGoBack();
}

// ---- briefing ----

void briefingReset(OldMenuBriefing* b)
{
    b->scroll = 0.0f;
    b->speed = briefSpeed;
    b->fastSpeed = briefFastSpeed;
    b->limit = briefNoLimit;
    b->phase = 0;
    b->delay = briefDelaySeconds;
    b->startDelay = briefStartDelay;
    b->fadeOut = 0;
    b->videoPlayed = 0;
    b->fadeIn = leftoverMission == 0 || leftoverMission == missionCount - 1 ? briefFadeFrames : 0;
}

// Moves within the missions of the current mode and wraps at both ends. Adding count keeps the
// left side of the remainder from going negative: one player at mission 0 stepping by -1 gives (0
// - 1 + 4) % 4 = 3. A mission left over from the other mode is first clamped into this mode's
// range.
void stepMission(std::int32_t by)
{
    const std::int32_t first = twoPadModeWord ? missionsOnePlayer : 0;
    const std::int32_t count = twoPadModeWord ? missionCount - missionsOnePlayer : missionsOnePlayer;
    const std::int32_t at = std::clamp(leftoverMission - first, 0, count - 1);
    leftoverMission = first + (at + by + count) % count;
}

// Only a pad that is bound to a player may start the mission; an unbound pad's START is ignored.
bool boundPadAccepts()
{
    for (std::int32_t pad = 0; pad < 2; ++pad) {
        if (padPlayerBinding[pad] >= 0 && (oldMenuPadPressed(pad) & (padBitStart | padBitAccept)))
            return true;
    }
    return false;
}

// ---- upgrade shop ----

std::int32_t upgradeCost(std::int32_t level)
{
    // Price of going from this level to the next: 100 from level 0, 300 from level 2.
    return (level + 1) * 100;
}

// Adds up the price of each level between the bought and the pending one, for the character on
// show. Raising health from 1 to 3 costs 200 + 300 = 500. With levels equal to pending it is zero.
std::int32_t pendingCost(const OldMenuUpgrade* u)
{
    std::int32_t cost = 0;
    for (std::int32_t stat = 0; stat < 2; ++stat)
        for (std::int32_t l = u->levels[u->character][stat]; l < u->pending[u->character][stat]; ++l)
            cost += upgradeCost(l);
    return cost;
}

bool hasPending(const OldMenuUpgrade* u)
{
    for (std::int32_t c = 0; c < 4; ++c)
        for (std::int32_t stat = 0; stat < 2; ++stat)
            if (u->pending[c][stat] != u->levels[c][stat])
                return true;
    return false;
}

// Characters 2 and 3 are never skipped, because only the first two have a pad binding to look at.
// The range test on c also keeps the index inside the two bindings.
bool characterSkipped(std::int32_t c)
{
    return c < 2 && padPlayerBinding[c] >= 5 && padPlayerBinding[c] <= 8;
}

// Polled on each input call while a message box is open. A result of 0 means no answer yet, 1 is
// yes, and anything else just closes the box and leaves the pending levels as they were.
void upgradeAnswer(OldMenuUpgrade* u)
{
    const std::int32_t result = msgBoxResult(u->box);
    if (result == 0)
        return;
    msgBoxClose(u->box);
    u->box = 0;
    if (result != 1)
        return;
    if (u->question == 1) {
        // The points must be taken off before the levels are copied: the cost is the gap between
        // pending and bought levels, which the copy closes.
        u->points -= pendingCost(u);
        std::memcpy(u->levels, u->pending, sizeof u->levels);
        std::memcpy(upgradeLevels, u->levels, sizeof upgradeLevels);
        upgradePoints = u->points;
    } else {
        oldMenuReturnSilently();
    }
}

}  // namespace

// Returns null for an id outside the table, including the -1 of a player without a driver. Callers
// have to test for it; selectionName returns an empty string instead.
const std::int32_t* selectionSkills(std::int32_t entry)
{
    return entry >= 0 && entry < static_cast<std::int32_t>(std::size(entries)) ? entries[entry].skills : nullptr;
}

const char* selectionName(std::int32_t entry)
{
    return entry >= 0 && entry < static_cast<std::int32_t>(std::size(entries)) ? entries[entry].name : "";
}

const char* missionText(std::int32_t mission)
{
    return mission >= 0 && mission < missionCount ? missions[mission].text : "";
}

// Counts live pool objects whose definition carries this name, ignoring case. Free slots (id 0)
// and objects on the dead list are left out, as are objects without a definition or a name.
std::int32_t objectiveCountAlive(const char* key)
{
    if (!key)
        return 0;
    std::int32_t alive = 0;
    for (const GenObject& o : objectPool) {
        if (o.id == 0 || o.stateList == objectDeadList)
            continue;
        const ObjDef* definition = objDefGet(o.definition);
        if (definition && definition->name && strcasecmp(definition->name, key) == 0)
            ++alive;
    }
    return alive;
}

// ---- selection ------------------------------------------------------------------------------

std::int32_t selectionInput(OldMenuObject* object, OldMenuInput input)
{
    auto* s = oldMenuData<OldMenuSelection>(object);
    if (input & (oldMenuLeave | oldMenuInactive))
        return 1;
    // A change between one and two players restarts the page, because the choices already made
    // refer to the other list of entries.
    if ((input & oldMenuEnter) || s->twoPlayer != twoPadModeWord) {
        selectionStart(s);
        return 1;
    }
    if (s->startDelay > 0) {
        --s->startDelay;
        return 1;
    }
    for (std::int32_t i = 0; i < 2; ++i) {
        selectionPlayer(s, i);
        // Back may have moved the focus to another page. Stopping here keeps the second player's
        // input, and the start test below, from acting on a page that is no longer in focus.
        if (oldMenuCurrent() && oldMenuCurrent()->focus != object)
            return 1;
    }
    bool choosing = false, confirmed = false;
    for (const OldMenuSelectionPlayer& p : s->players) {
        choosing = choosing || p.state == 2;
        confirmed = confirmed || p.state == 3;
    }
    // Goes on once nobody is still choosing and at least one player has confirmed. A player in
    // state 0 or 1 does not hold up the other and is stored as -1.
    if (!choosing && confirmed) {
        for (std::int32_t i = 0; i < 2; ++i)
            leftoverPlayers[i].chosen = s->players[i].state == 3 ? s->players[i].chosen : -1;
        menuStartLevelDelay = afterSelectionDelay;
        OldMenuInput word = 0;
        oldMenuDescend(&word);
    }
    return 1;
}

std::int32_t selectionDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    auto* s = oldMenuData<OldMenuSelection>(object);
    // One cycle is 180 draws: the prompt is on for the first 90 and off for the next 90. Hidden
    // draws return earlier and do not advance it.
    if (++s->blink >= 2 * blinkPeriod)
        s->blink = 0;
    const bool blinkOn = s->blink < blinkPeriod;
    const float half = static_cast<float>(screenWidth) / 2.0f;
    const std::int32_t firstPicture = twoPadModeWord ? firstPictureTwoPlayers : firstPictureOnePlayer;
    for (std::int32_t i = 0; i < 2; ++i) {
        OldMenuSelectionPlayer& p = s->players[i];
        const float x = i == 0 ? half - 165.0f : half + 36.0f, y = oldMenuY(100.0f);
        const bool showing = p.state >= 2;
        // The portrait brightens while the player is choosing or confirmed and darkens otherwise.
        // From 0 it takes 43 draws to reach 255 in steps of 6, the last step being cut off by the
        // minimum.
        p.fade = showing ? std::min(255, p.fade + selectionFadeStep) : std::max(0, p.fade - selectionFadeStep);
        spriteDraw(spriteSlotTexture(panelPicture), static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 130,
                   260, &white);
        const auto level = static_cast<std::uint8_t>(p.fade);
        // The fade goes into the colour and not into alpha, so a portrait darkens to black inside
        // its panel rather than becoming see-through.
        const ColourRGBA shade{level, level, level, 255};
        spriteDraw(spriteSlotTexture(firstPicture + std::clamp(p.choice, 0, selectionEntryCount - 1)),
                   static_cast<std::int32_t>(x) + 5, static_cast<std::int32_t>(y) + 5, 120, 120, &shade);
        if (p.state < 2) {
            if (blinkOn) {
                const Vector2 at{x + 10.0f, y + 135.0f};
                textPrintSized(&at, p.state == 0 ? "Connect a controller" : "Press START", 16.0f, 1.0f, &white);
            }
            continue;
        }
        const std::int32_t id = entryId(std::clamp(p.choice, 0, selectionEntryCount - 1));
        const Vector2 nameAt{x + 5.0f, y + 130.0f};
        textPrintSized(&nameAt, selectionName(id), 16.0f, 1.0f, p.state == 3 ? &heading : &white);
        const std::int32_t* skills = selectionSkills(id);
        for (std::int32_t k = 0; skills && k < selectionSkillCount; ++k) {
            const float rowY = y + 155.0f + 20.0f * static_cast<float>(k);
            const Vector2 labelAt{x + 5.0f, rowY};
            textPrintSized(&labelAt, skillNames[k], 11.0f, 1.0f, &white);
            // Ten blocks per skill, 12 apart and 10 wide. A skill of 7 lights blocks 0 to 6 and
            // leaves three dim.
            for (std::int32_t b = 0; b < 10; ++b)
                draw2dRectFill(x + 5.0f + 12.0f * static_cast<float>(b), rowY + 11.0f, 10.0f, 6.0f,
                               b < skills[k] ? &heading : &dim);
        }
    }
    return 0;
}

// ---- briefing -------------------------------------------------------------------------------

std::int32_t briefingInput(OldMenuObject* object, OldMenuInput input)
{
    auto* b = oldMenuData<OldMenuBriefing>(object);
    if (input & oldMenuEnter) {
        for (PadState& pad : padStates)
            pad.justPressed &= ~(padBitShiftDown | padBitShiftUp);
        briefingReset(b);
        if (gameMode == creditsGameMode) {
            // The roll's end starts this page's fade-out, and with it the mission.
            GenObject* roll = menuReadTextFile("SCRIPTS/CREDITS.TXT", -1, 0);
            // The roll keeps a pointer into this page's data, so that data must outlive the roll.
            // A positive value written through it starts the same countdown as accepting the
            // briefing does.
            if (roll && roll->data)
                static_cast<CreditsRoll*>(roll->data)->fadeWord = &b->fadeOut;
            levelReloadRequest = reloadCredits;
        }
        return 1;
    }
    // Handled before the start delay, so missions can be stepped while the rest of the page is
    // still waiting.
    if (buttonSequenceFlags[0]) {
        if (anyPad(padBitShiftDown))
            stepMission(-1);
        else if (anyPad(padBitShiftUp))
            stepMission(1);
    }
    if (b->startDelay > 0) {
        --b->startDelay;
        return 1;
    }
    // While the fade-out runs, this branch returns before the pads are read below, so a second
    // press cannot restart it and back cannot leave. The mission starts when the count comes down
    // to 1.
    if (b->fadeOut > 0) {
        if (--b->fadeOut <= 1) {
            b->fadeOut = 0;
            menuSelectStartLevel(object, menuStartNow);
        }
        return 1;
    }
    if (b->fadeIn == briefFadeFrames && !b->videoPlayed) {
        b->videoPlayed = 1;
        if (const char* video = missions[std::clamp(leftoverMission, 0, missionCount - 1)].video)
            videoPlayByPath(video);
    }
    // This second wait is in seconds and starts only after the call-counted start delay. Then
    // phase 0 scrolls by itself until the limit, and phase 1 hands the scroll to the up and down
    // buttons.
    if (b->delay > 0.0f) {
        b->delay -= frameTime;
    } else if (b->phase == 0) {
        b->scroll = std::min(b->limit, b->scroll + b->speed);
        if (b->scroll >= b->limit)
            b->phase = 1;
    } else {
        if (anyPad(padBitUp))
            b->scroll = std::max(0.0f, b->scroll - b->fastSpeed);
        if (anyPad(padBitDown))
            b->scroll = std::min(b->limit, b->scroll + b->fastSpeed);
    }
    // Accepting works in either phase, so the player need not wait for the text to finish.
    if (boundPadAccepts()) {
        b->fadeOut = briefFadeFrames;
        for (LeftoverPlayerStats& p : leftoverPlayers) {
            // The chosen id is resolved to skills only now. A player without a driver gets zeros,
            // which also clears values from an earlier run.
            const std::int32_t* skills = selectionSkills(p.chosen);
            for (std::int32_t k = 0; k < selectionSkillCount; ++k)
                p.skills[k] = skills ? skills[k] : 0;
        }
        return 1;
    }
    // The second pad is not asked when the first has already gone back, so the sound plays once.
    if (gameMode == 0 && (backPressed(0) || backPressed(1)))
        oldMenuReturnSilently();
    return 1;
}

std::int32_t briefingDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    auto* b = oldMenuData<OldMenuBriefing>(object);
    const bool picture = object->kind == oldKindBriefingPicture;
    const float left = oldMenuX(110.0f), width = oldMenuX(picture ? 270.0f : 420.0f);
    const float top = oldMenuY(120.0f), bottom = oldMenuY(400.0f);
    if (picture)
        spriteDraw(spriteSlotTexture(scriptMenuPictureFirst + 4), static_cast<std::int32_t>(left + width + 10.0f),
                   static_cast<std::int32_t>(top), static_cast<std::int32_t>(oldMenuX(256.0f)),
                   static_cast<std::int32_t>(oldMenuY(256.0f)), &white);
    textSetSmallFont();
    textSetPixelSize(18, 1.0f);
    textSetAlign(0);
    textSetWrap(1);
    textSetLineSpacing(picture ? 1.0f : 1.5f);
    textSetColor(&white);
    textSetShadow(1, 4.0f, 4.0f, &shadow);
    const char* text = missionText(leftoverMission);
    textSetBox(left, left + width, top, bottom);
    // Measured only after font, wrap, spacing and box are set, since the height depends on them.
    // The limit is the part that does not fit: a text 400 high in a box of 280 gives 120, or 185
    // scroll steps of 0.65. A text that fits gives 0, so automatic scrolling ends on its first
    // step.
    b->limit = std::max(0.0f, textMeasureHeight(text) - (bottom - top));
    textSetPosition(left, top - b->scroll);
    textPrint(text);
    // These text settings persist between calls, so shadow, spacing and wrap are put back for
    // whatever is drawn next.
    textSetShadow(0, 0.0f, 0.0f, nullptr);
    textSetLineSpacing(1.0f);
    textSetWrap(0);
    // The fade-in is counted here, once per visible draw, while the fade-out is counted in
    // briefingInput. Black goes from full at 30 to half at 15, and the fade-out runs the same
    // scale the other way.
    if (b->fadeIn > 0) {
        fullScreenShade(b->fadeIn * 255 / briefFadeFrames);
        --b->fadeIn;
    }
    if (b->fadeOut > 0)
        fullScreenShade((briefFadeFrames - b->fadeOut) * 255 / briefFadeFrames);
    return 0;
}

// ---- unlock notice --------------------------------------------------------------------------

std::int32_t unlockInput(OldMenuObject*, OldMenuInput input)
{
    if (input & oldMenuLeave)
        return 1;
    // The notice holds only for the call that raises the flag. Any later call, or any other game
    // mode, moves straight on to the next page without waiting for a button.
    if (gameMode == 1 && !leftoverUnlockFlag) {
        leftoverUnlockFlag = 1;
        leftoverUnlockShown = 1;
        return 1;
    }
    leftoverUnlockShown = 0;
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    return 1;
}

std::int32_t unlockDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    spriteDraw(spriteSlotTexture(scriptMenuBackgroundSlot), 0, 0, screenWidth, screenHeight, &white);
    // The two vertical bounds come first, then the two horizontal ones.
    menuDrawPanel(oldMenuY(205.0f), oldMenuY(315.0f), oldMenuX(55.0f), oldMenuX(585.0f));
    const Vector2 at{0.0f, oldMenuY(222.0f)};
    textPrintCentred(&at, "The night-time strips are open", 24.0f, 1.0f, &white);
    return 0;
}

// ---- results --------------------------------------------------------------------------------

std::int32_t resultsInput(OldMenuObject*, OldMenuInput input)
{
    if (input & oldMenuLeave)
        return 1;
    if (input & oldMenuEnter) {
        soundStopAll();
        musicStop();
        musicUnload();
        for (LeftoverPlayerStats& p : leftoverPlayers)
            p.detail = 0;
        return 1;
    }
    for (std::int32_t i = 0; i < 2; ++i)
        if (oldMenuPadPressed(i) & padBitBack)
            leftoverPlayers[i].detail = !leftoverPlayers[i].detail;
    return 1;
}

std::int32_t resultsDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    const char* labels[4] = {"Opponents defeated", "Kills", "Experience", "Level"};
    for (std::int32_t i = 0; i < 2; ++i) {
        const LeftoverPlayerStats& p = leftoverPlayers[i];
        const std::int32_t values[4] = {p.opponentsDefeated, p.kills, p.experience, p.level};
        const float x = i == 0 ? 60.0f : 340.0f;
        for (std::int32_t k = 0; k < 4; ++k) {
            char line[64];
            std::snprintf(line, sizeof line, "%s: %d", labels[k], values[k]);
            print(x, 160.0f + 30.0f * static_cast<float>(k), line, 18.0f, &white);
        }
    }
    return 0;
}

// ---- upgrade shop ---------------------------------------------------------------------------

std::int32_t upgradeInput(OldMenuObject* object, OldMenuInput input)
{
    auto* u = oldMenuData<OldMenuUpgrade>(object);
    if (input & oldMenuEnter) {
        // The page starts with pending equal to bought, so levels picked on an earlier visit but
        // never purchased are dropped.
        std::memcpy(u->levels, upgradeLevels, sizeof u->levels);
        std::memcpy(u->pending, upgradeLevels, sizeof u->pending);
        u->points = upgradePoints;
        u->character = characterSkipped(0) ? 1 : 0;
        u->button = 0;
        u->fade = 0;
        u->box = 0;
        return 1;
    }
    if (input & oldMenuLeave)
        return 1;
    // An open box takes over all input, so the pending levels cannot change between the question
    // and its answer.
    if (u->box) {
        upgradeAnswer(u);
        return 1;
    }
    const std::uint32_t pressed = oldMenuPadPressed(0) | oldMenuPadPressed(1);
    // Adding upgradeRows before the remainder lets the cursor wrap upwards: row 0 becomes (0 + 5 -
    // 1) % 5 = 4.
    if (pressed & padBitUp)
        u->button = (u->button + upgradeRows - 1) % upgradeRows;
    if (pressed & padBitDown)
        u->button = (u->button + 1) % upgradeRows;
    if (u->button < 2 && (pressed & (padBitLeft | padBitRight))) {
        // A reference into pending, so the steps below change the stored level directly.
        std::int32_t& level = u->pending[u->character][u->button];
        const std::int32_t base = u->levels[u->character][u->button];
        // A level can be added only if the whole pending cost plus the new step is covered. With
        // health going from 1 to 3 and power unchanged, 500 is pending and the next step costs
        // 400, so 900 points are just enough. Lowering stops at the bought level, which means
        // bought levels cannot be sold back.
        if ((pressed & padBitRight) && level < upgradeMaxLevel && pendingCost(u) + upgradeCost(level) <= u->points)
            ++level;
        else if ((pressed & padBitLeft) && level > base)
            --level;
        oldMenuPlaySound();
    }
    if (!(pressed & (padBitAccept | padBitStart)))
        return 1;
    oldMenuPlaySound();
    if (u->button == 2 && hasPending(u)) {
        u->question = 1;
        u->box = msgBoxOpen("Confirm purchase?", msgBoxYesNo, 1, 1, nullptr, 0);
    } else if (u->button == 3) {
        // Looks for the next character that is not skipped. From 3 with character 0 skipped, it
        // tries 0 and settles on 1. Pending levels are kept per character, so switching does not
        // lose them.
        for (std::int32_t step = 1; step <= 4; ++step) {
            const std::int32_t c = (u->character + step) % 4;
            if (!characterSkipped(c)) {
                u->character = c;
                break;
            }
        }
    } else if (u->button == 4) {
        if (hasPending(u)) {
            oldMenuReturnSilently();
        } else {
            u->question = 2;
            u->box = msgBoxOpen("Continue with no upgrade?", msgBoxYesNo, 1, 1, nullptr, 0);
        }
    }
    return 1;
}

std::int32_t upgradeDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    auto* u = oldMenuData<OldMenuUpgrade>(object);
    // Text fades in over 32 visible draws, the last step being capped at 255.
    u->fade = std::min(255, u->fade + upgradeFadeStep);
    const auto alpha = static_cast<std::uint8_t>(u->fade);
    const ColourRGBA text{255, 255, 255, alpha};
    const ColourRGBA chosen{202, 62, 62, alpha};
    static const char* const statText[2] = {
        "@Health Level %i#\n\nCurrent Health:$ %i\n\nHealth represents how much damage you can take.",
        "@Power Level %i#\n\nCurrent Power:$ %i\n\nPower represents how much energy you have to use powers.",
    };
    for (std::int32_t stat = 0; stat < 2; ++stat) {
        char line[256];
        const std::int32_t values[2] = {u->pending[u->character][stat], u->levels[u->character][stat]};
        menuFormatInts(line, sizeof line, statText[stat], values, 2);
        print(60.0f + 280.0f * static_cast<float>(stat), 120.0f, line, 16.0f, u->button == stat ? &chosen : &text);
    }
    char line[64];
    std::snprintf(line, sizeof line, "Points Available: %i", u->points - pendingCost(u));
    print(60.0f, 300.0f, line, 18.0f, &text);
    // Only rows 0 and 1 have a level. On the button rows the cost shown stays that of the next
    // power level.
    const std::int32_t row = std::min(u->button, 1);
    std::snprintf(line, sizeof line, "Cost: %i", upgradeCost(u->pending[u->character][row]));
    print(340.0f, 300.0f, line, 18.0f, &text);
    const char* buttons[3] = {"Purchase Upgrade", "Next Character", "Exit"};
    for (std::int32_t k = 0; k < 3; ++k)
        print(60.0f + 190.0f * static_cast<float>(k), 360.0f, buttons[k], 18.0f,
              u->button == k + 2 ? &chosen : &text);
    return 0;
}

// ---- objectives -----------------------------------------------------------------------------

std::int32_t objectivesInput(OldMenuObject*, OldMenuInput)
{
    return 1;
}

std::int32_t objectivesDraw(OldMenuObject* object, std::int32_t)
{
    if (hidden(object))
        return 0;
    print(60.0f, 100.0f, "Objectives", 24.0f, &heading);
    const Objective* list = objectives[std::clamp(leftoverMission, 0, missionCount - 1)];
    float y = 150.0f;
    for (std::int32_t k = 0; k < 2; ++k, y += 40.0f) {
        const Objective& o = list[k];
        if (!o.text)
            continue;
        // Progress is worked out from what is still standing: 6 cones in total with 2 alive gives
        // 4. More alive than the total, say 8, would give -2 and is shown as 0.
        const std::int32_t done = std::max(0, o.total - objectiveCountAlive(o.key));
        char line[160];
        // The objective's text is an argument, never the format.
        std::snprintf(line, sizeof line, "%s (%i/%i)", o.text, done, o.total);
        print(60.0f, y, line, 18.0f, &white);
        print(480.0f, y, done >= o.total ? "Complete" : "Incomplete", 18.0f, done >= o.total ? &heading : &dim);
    }
    return 0;
}

// Connects a menu object to its handlers by its kind. Any kind not listed falls through to the
// objectives page, so a new page needs its own case here.
void oldMenuConstructPage(OldMenuObject* object)
{
    object->destroy = oldMenuFreeName;
    switch (object->kind) {
    case 24:
        object->input = selectionInput;
        object->draw = selectionDraw;
        break;
    case oldKindBriefing:
    case oldKindBriefingPicture:
        object->input = briefingInput;
        object->draw = briefingDraw;
        break;
    case 27:
        object->input = unlockInput;
        object->draw = unlockDraw;
        break;
    case 28:
        object->input = resultsInput;
        object->draw = resultsDraw;
        break;
    case 29:
        object->input = upgradeInput;
        object->draw = upgradeDraw;
        break;
    default:
        object->input = objectivesInput;
        object->draw = objectivesDraw;
        break;
    }
}
