#include "career/results_pages.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "objects/script/camera_objects.h"
#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "car/presentation/timing_board.h"
#include "kit/state/level_words.h"
#include "kit/loop/window.h"
#include "car/parts/car_parts.h"
#include "car/presentation/dashboard.h"
#include "car/presentation/replay.h"
#include "car/race.h"
#include "career/career_page_kit.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "career/career_set.h"
#include "kit/state/front_end_state.h"
#include "career/menu_pause.h"
#include "career/page_items.h"
#include "kit/draw2d/message_table.h"
#include "menu/script/script_menu.h"
#include "kit/state/online_words.h"

char resultsTimeSpeedTexts[2][64];

namespace {

constexpr const char* resultsFolder = "art/menus/race results";
constexpr std::uint32_t resultsPageId = menuPageId(0x3A);
constexpr std::uint32_t closeItemId = menuItemId(0x30);
constexpr std::uint32_t continueItemId = menuItemId(0x3A);
constexpr float columnX[2] = {152.0f, 488.0f};
// Half the room between a row's label and its value, layout units.
constexpr float labelGap = 3.0f;
// Input actions of the prompts that carry one.
constexpr std::int32_t replayAction = 53;
constexpr std::int32_t retryAction = 59;
constexpr std::int32_t mainMenuAction = menuActionCancel;

// The page opens over a race level, whose world covers the menu's first
// three layers: its pictures draw on the first layer above the world, under
// its texts.
void overTheLevel(MenuItem* item)
{
    if (item && item->type == 1)
        static_cast<MenuImageData*>(item->typeData)->layer = 3;
}

struct SlipRow {
    float offset;  // pixels from the screen's centre line
    const char* label;
    SlipField field;
};
constexpr SlipRow slipRows[] = {
    {-17.0f, "MOV :", slipMargin}, {7.0f, "1000 ft :", slip1000}, {33.0f, "660 ft :", slip660},
    {57.0f, "330 ft :", slip330},  {83.0f, "60 ft :", slip60},    {107.0f, "RT :", slipReaction},
};

bool eventPlay()
{
    return gameMode == 2 || gameMode == 3;
}

bool challengeLevel()
{
    return levelIdAtLeast39(levelNumber);
}

float centreLine()
{
    return static_cast<float>(screenHeight) * 0.5f;
}

MenuItem* slipText(MenuPage* page, std::int32_t index, const char* text, std::int32_t lane, float offset,
                   std::int32_t align, float dx)
{
    MenuItem* item = pageLabel(page, index, text, columnX[lane], 240.0f, 0, align, 250.0f, 30.0f, 0.7f);
    if (item)
        menuSetItemPosRaw(item, menuLayoutX(columnX[lane] + dx), centreLine() + offset, 0.3f);
    return item;
}

// Online the page opens on the own run's end: the other's run comes over
// the link, perhaps seconds later. Its column says so until it is in.
constexpr const char* waitingText = "Waiting for finish...";
// Online an exact tie names no winner: both columns say it.
constexpr const char* tieText = "TIE";

bool resultsWaiting;

bool exactTie()
{
    const RaceResultCar& a = raceResultRecord.cars[0];
    const RaceResultCar& b = raceResultRecord.cars[1];
    return a.state == phasePastFinish && b.state == phasePastFinish &&
           a.reactionTime + a.elapsedTime == b.reactionTime + b.elapsedTime;
}

void logSlip(const char* kind, std::int32_t lane)
{
    const SlipTexts& t = slipTextTable[lane];
    EventLine(kind)
        .add("lane", lane)
        .add("driver", t.fields[slipDriver])
        .add("winner", t.fields[slipWinner])
        .add("et", t.fields[slipElapsed])
        .add("speed", t.fields[slipSpeed])
        .add("margin", t.fields[slipMargin])
        .add("rt", t.fields[slipReaction])
        .add("ft60", t.fields[slip60])
        .add("ft330", t.fields[slip330])
        .add("ft660", t.fields[slip660])
        .add("ft1000", t.fields[slip1000])
        .add("record", menuWorldRecordText(lane));
}

void fillTimeSpeed()
{
    const bool online = NetMatch_IsOnline();
    resultsWaiting = online && !onlineOpponentRunOver;
    if (resultsWaiting)
        std::snprintf(slipTextTable[1].fields[slipWinner], slipFieldSize, "%s", waitingText);
    else if (online && exactTie())
        for (SlipTexts& t : slipTextTable)
            std::snprintf(t.fields[slipWinner], slipFieldSize, "%s", tieText);
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const SlipTexts& t = slipTextTable[lane];
        std::snprintf(resultsTimeSpeedTexts[lane], sizeof resultsTimeSpeedTexts[lane], "%s AT %s",
                      t.fields[slipElapsed], t.fields[slipSpeed]);
    }
    // The slips as the page shows them: the own alone while the other's is
    // still to come, both once they are in.
    if (resultsWaiting) {
        logSlip("slipWaiting", 0);
        return;
    }
    for (std::int32_t lane = 0; lane < 2; ++lane)
        logSlip("slip", lane);
}

// Each frame of the page: the other's run, once in, fills its column and
// names the winner.
void followOtherRun(MenuItem*, std::int32_t, std::int32_t)
{
    if (!resultsWaiting || !onlineOpponentRunOver)
        return;
    timingBoardCapture(carOfLane(0), carOfLane(1));
    fillTimeSpeed();
}

// The race run is over: what it left for the results page goes, and so do
// the bars of a camera list it started (a wall hit), which would hide the
// next run's prompts and gauges.
void clearRaceEnd()
{
    raceOverFlag = 0;
    humansStoppedFlag = 0;
    resultsCaptured = 0;
    actionListStop();
}

void resultsContinue()
{
    if (eventPlay())
        (challengeLevel() ? careerSettleChallengeRace : menuDrawWorldRecord)();
    // The race is over and left: its end must not open the next race
    // level's results page before that race has run (an online race waits
    // for its start there).
    clearRaceEnd();
    levelReloadRequest = 2;
}

void resultsRetry()
{
    clearRaceEnd();
    raceStartFlag = 0;
    replayClearBuffers();
    carsRollDriverSkill();
}

void resultsReplay()
{
    clearRaceEnd();
    replayStartPlayback();
}

// Online, what became of the race's result: the page says it as the online
// match writes it, and the log has each change of it.
char resultLineLogged[sizeof onlineResultLine];

void resultLineEnter()
{
    resultLineLogged[0] = '\0';
    EventLine("resultLine").add("text", onlineResultLine);
    std::snprintf(resultLineLogged, sizeof resultLineLogged, "%s", onlineResultLine);
}

void resultLineStep()
{
    if (std::strcmp(resultLineLogged, onlineResultLine) == 0)
        return;
    std::snprintf(resultLineLogged, sizeof resultLineLogged, "%s", onlineResultLine);
    EventLine("resultLine").add("text", onlineResultLine);
}

// The confirmation shows the image of the focused answer only.
void answerStep(MenuItem* item, std::int32_t, std::int32_t)
{
    item->hidden = item->hasFocus ? 0 : 1;
}

// A hidden item that answers an action from anywhere on the page by leaving
// for its link, with the prompt that names it.
MenuItem* actionItem(MenuPage* page, std::int32_t index, std::int32_t action, std::uint32_t link)
{
    MenuItem* item = pageHiddenItem(page, index);
    if (!item)
        return nullptr;
    item->itemLinkId = link;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    pageOnHotkey(item, action);
    return item;
}

void buildResultsPage(MenuObject* menu, std::uint32_t (*itemIds)[menuMaxItems], std::int32_t slot)
{
    MenuPage* page = &menu->pages[slot];
    const bool event = eventPlay();
    const bool online = NetMatch_IsOnline();
    const bool records = event && !challengeLevel();
    if (!menuAllocItems(page, 72))
        return;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    const float layoutScale = h / 480.0f;
    std::int32_t n = 0;

    MenuItem* background = pageImage(page, n++, resultsFolder, "raceresultsbkd", 320.0f, 240.0f,
                                     static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    overTheLevel(background);
    pageRefreshCommands(background);
    careerAddCall(background, menuOnEnter, fillTimeSpeed);
    if (online)
        pageOnItemCall(background, menuOnEnterNow, followOtherRun, 0, 0, pageForeverSeconds);

    // Continue: the first item that takes the focus.
    MenuItem* onward = pageHiddenItem(page, n);
    itemIds[slot][n++] = continueItemId;
    onward->itemLinkId = closeItemId;
    careerAddSetWord(onward, menuOnLeaveFocused, &trackNumber, 0);
    careerAddSetWord(onward, menuOnLeaveFocused, &replayPlaying, 0);
    careerAddCall(onward, menuOnLeaveFocused, resultsContinue);

    n = menuAddPromptBar(page, n, 1);
    pageOnPrompt(background, menuOnEnter, 4, getMessageString(221));
    // Online only continue: a replay, a retry or the main menu would leave
    // the match's race for one of this game's own, so none is offered (nor
    // a button without a word).
    if (!online) {
        MenuItem* replay = actionItem(page, n++, replayAction, closeItemId);
        careerAddCall(replay, menuOnLeaveFocused, resultsReplay);
        pageOnPrompt(background, menuOnEnter, 6, "replay", replayAction);
    }
    if (!event && !online) {
        MenuItem* retry = actionItem(page, n++, retryAction, closeItemId);
        careerAddCall(retry, menuOnLeaveFocused, resultsRetry);
        pageOnPrompt(background, menuOnEnter, 3, "retry", retryAction);
        pageOnPrompt(background, menuOnEnter, 8, "main menu", mainMenuAction);
    }
    n = menuAddArtItem(page, n, "race results", "race-results-header");

    if (records) {
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            MenuItem* line = pageLabel(page, n++, menuWorldRecordText(lane), columnX[lane], 240.0f, 1, 1, 260.0f,
                                       60.0f, 0.8f);
            // Centred over its lane's column (a centred text stands on its
            // x), its two lines above the driver's name panel.
            if (line)
                menuSetItemPosRaw(line, menuLayoutX(columnX[lane]), centreLine() - 172.0f - 15.0f * layoutScale, 0.3f);
        }
    }

    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const float x = columnX[lane];
        SlipTexts& slip = slipTextTable[lane];
        if (MenuItem* frame = pageImage(page, n++, "art/menus/tuning", "crewchief_frame", x, 240.0f, 280, 222)) {
            menuSetItemPosRaw(frame, menuLayoutX(x), centreLine() + 32.0f, 0.6f);
            overTheLevel(frame);
        }
        if (MenuItem* art = pageImage(page, n++, resultsFolder, "race-results-name", x, 240.0f, 253, 47)) {
            menuSetItemPosRaw(art, menuLayoutX(x), centreLine() - 120.0f, 0.5f);
            overTheLevel(art);
        }
        slipText(page, n++, slip.fields[slipDriver], lane, -135.0f, 2, 0.0f);
        slipText(page, n++, slip.fields[slipWinner], lane, -67.0f, 2, 0.0f);
        slipText(page, n++, resultsTimeSpeedTexts[lane], lane, -43.0f, 2, 0.0f);
        for (const SlipRow& row : slipRows) {
            slipText(page, n++, row.label, lane, row.offset, 3, -labelGap);
            slipText(page, n++, slip.fields[row.field], lane, row.offset, 0, labelGap);
        }
    }

    if (online) {
        if (MenuItem* line = pageLabel(page, n++, onlineResultLine, 320.0f, 240.0f, 0, 2, 600.0f, 30.0f, 0.7f)) {
            menuSetItemPosRaw(line, menuLayoutX(320.0f), centreLine() + 160.0f, 0.3f);
            careerAddCall(background, menuOnEnter, resultLineEnter);
            // On the list the other's run is followed on: it runs on under a
            // box over the page (the back end lost) and after its answer.
            pageOnFrameCall(background, menuOnEnterNow, resultLineStep);
        }
    }

    if (!event && !online) {
        // The main-menu confirmation: yes leaves for the main menu, no goes
        // back to continue.
        MenuItem* yes = pageImage(page, n++, "art/menus/player report", "are_you_sure_yes", 320.0f, 270.0f, 232, 126);
        MenuItem* no = pageImage(page, n++, "art/menus/player report", "are_you_sure_no", 320.0f, 270.0f, 232, 126);
        for (MenuItem* answer : {yes, no}) {
            if (!answer)
                continue;
            overTheLevel(answer);
            answer->hidden = 1;
            answer->mouseSelectable = 1;
            answer->acceptEnabled = 1;
            pageOnItemCall(answer, menuOnEnterNow, answerStep, 0, 0, pageForeverSeconds);
        }
        if (yes && no) {
            static_cast<MenuImageData*>(yes->typeData)->hitTest = menuLeftArrowHit;
            static_cast<MenuImageData*>(no->typeData)->hitTest = menuRightArrowHit;
            menuSetArrowItems(yes, no);
            yes->right = no;
            no->left = yes;
            yes->itemLinkId = closeItemId;
            careerAddCall(yes, menuOnLeaveFocused, menuLeaveRaceForMainMenu);
            no->itemLinkId = continueItemId;
            // Main menu (Menu Cancel) asks first: the focus goes to "no"; a
            // second press goes back to continue.
            if (MenuCommand* keys = menuAddCommand(no, menuOnEnterNow, 21, 0.0f, pageForeverSeconds)) {
                auto* data = static_cast<MenuFocusKeysData*>(keys->data);
                data->actionA = data->actionB = data->actionC = mainMenuAction;
                data->targetId = continueItemId;
            }
        }
    }
}

}  // namespace

MenuPage* menuBuildResultsSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 4))
        return nullptr;
    menu->active = 0;
    menu->activateCallback = [](MenuObject* m, MenuMaps) { return resultsPageOpen(m); };

    pageIds[0] = resultsPageId;
    buildResultsPage(menu, itemIds, 0);

    pageIds[1] = menuPageId(0x3B);
    std::int32_t slot = menuBuildLoadSavePage(menu, itemIds, 1, resultsPageId, 0, 0, 0, 1);

    // The page that closes the menu and gives the game its saved state back.
    pageIds[slot] = menuPageId(0x3C);
    MenuPage* close = &menu->pages[slot];
    if (menuAllocItems(close, 1)) {
        MenuItem* item = pageHiddenItem(close, 0);
        itemIds[slot][0] = closeItemId;
        if (MenuCommand* first = menuAddCommand(item, menuOnEnterNow, 19, 0.0f, 1.0f)) {
            auto* call = static_cast<MenuCallDrawData*>(first->data);
            call->update = menuCloseOwnPage;
            call->skipFirst = 1;
        }
        menuAddCommand(item, menuOnEnterNow, 12, 0.0f, 0.0f);
    }
    ++slot;

    pageIds[slot] = menuPageId(0x11);
    menuBuildCommonPage(menu, itemIds, slot);
    return nullptr;
}

std::int32_t resultsPageOpen(MenuObject* menu)
{
    if (!menu || menu->pageCount < 1 || !raceOverFlag || gameState == 3 || levelReloadRequest != 0)
        return 0;
    // Cars that stop within the board's delay would leave the slips empty
    // (or those of the last race): the page shows this race's. Online the
    // board's capture may predate the other's run coming in: taken again.
    if ((!resultsCaptured || NetMatch_IsOnline()) && (carOfLane(0) || carOfLane(1)))
        timingBoardCapture(carOfLane(0), carOfLane(1));
    MenuPage* page = &menu->pages[0];
    MenuItem* focus = nullptr;
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        MenuItem& item = page->items[i];
        item.hasFocus = 0;
        if (!focus && item.mouseSelectable && item.acceptEnabled)
            focus = &item;
    }
    if (!focus && page->itemCount > 0)
        focus = &page->items[0];
    menu->active = 1;
    menu->focused = focus;
    if (focus)
        focus->hasFocus = 1;
    menuSendPageEvent(page, 1);
    gameStatePrevious = 2;
    gameState = 3;
    return 1;
}

bool careerPlayerLost(const CarData& player, const CarData& opponent)
{
    if (player.racePhase != opponent.racePhase)
        return player.racePhase > opponent.racePhase;
    if (player.racePhase == phasePastFinish)
        return player.slip.totalTime > opponent.slip.totalTime;
    return player.finishTick < opponent.finishTick;
}

void careerSettleChallengeRace()
{
    if (eventEntry >= 0 || !playerCar || !opponentCar)
        return;
    const CarData& car = *playerCar;
    CareerRecord& r = careerRecord;
    if (careerPlayerLost(car, *opponentCar)) {
        r.wager = -r.wager;
    } else {
        ++r.challengesWon;
        r.challengeWinnings += r.wager;
    }
    r.money -= car.totalDamage;
    careerFillDamageRows(car);
    const float reaction = static_cast<float>(car.slip.reactionTime);
    const float elapsed = static_cast<float>(car.slip.elapsedTime);
    if (reaction > 0.0f && reaction < r.bestReactionTime)
        r.bestReactionTime = reaction;
    if (car.slip.trapSpeed > r.bestSpeed)
        r.bestSpeed = car.slip.trapSpeed;
    if (elapsed > 0.0f && elapsed < r.bestElapsedTime)
        r.bestElapsedTime = elapsed;
    eventEntry = 3;
}
