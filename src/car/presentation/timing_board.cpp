#include "car/presentation/timing_board.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "kit/state/camera_words.h"
#include "kit/common/event_log.h"
#include "kit/state/hud_words.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "kit/state/online_words.h"

SlipTexts slipTextTable[2];
RaceResultRecord raceResultRecord;
std::int32_t resultsCaptured;
std::int32_t resultShown;
std::int32_t raceResultDisplay = 1;

namespace {

constexpr float finishLine = 40.2336f;
constexpr std::int32_t captureDelayMs = 5000;
// A reaction time at or below this means the car never made a valid start.
constexpr std::int32_t noValidStart = -4000;

std::int32_t slotOf(const CarData* car)
{
    return car->lane == 1 ? 1 : 0;
}

void setField(SlipTexts& texts, SlipField field, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(texts.fields[field], slipFieldSize, format, args);
    va_end(args);
}

float seconds(std::int32_t ms)
{
    return static_cast<float>(ms) * 0.001f;
}

void fillTexts(const CarData* car)
{
    SlipTexts& t = slipTextTable[slotOf(car)];
    const TimingSlip& s = car->slip;
    setField(t, slipDriver, "%s", car->driverName ? car->driverName : "");
    for (SlipField f : {slipElapsed, slipSpeed, slip1000, slip660, slip330, slip60, slipReaction})
        setField(t, f, " - ");
    if (s.reactionTime <= noValidStart)
        return;
    // A car can be given the win in phase 12 without a run (the other car
    // crashed before the green): it has no marks to show.
    if (car->racePhase == phasePastFinish && s.distance >= finishLine) {
        setField(t, slipElapsed, "%2.3fs", seconds(s.elapsedTime));
        setField(t, slipSpeed, "%3.2f MPH", s.trapSpeed);
        setField(t, slip1000, "%2.3fs", seconds(s.time1000));
        setField(t, slip660, "%2.3fs", seconds(s.time660));
        setField(t, slip330, "%2.3fs", seconds(s.time330));
        setField(t, slip60, "%2.3fs", seconds(s.time60));
        setField(t, slipReaction, "%2.3fs", seconds(s.reactionTime));
        return;
    }
    if (car->launched && s.distance >= finishLine && car->racePhase != phaseRunFailed) {
        setField(t, slipElapsed, "%0.3fs", seconds(s.elapsedTime));
        setField(t, slipSpeed, "%0.2f (DQ)", s.trapSpeed);
    }
    // The splits from the farthest mark reached back to the start.
    const std::int32_t marks[5] = {s.time1000, s.time660, s.time330, s.time60, s.reactionTime};
    const SlipField fields[5] = {slip1000, slip660, slip330, slip60, slipReaction};
    std::int32_t first = 0;
    while (first < 5 && marks[first] == 0)
        ++first;
    for (std::int32_t i = first; i < 5; ++i)
        setField(t, fields[i], "%2.3fs", seconds(marks[i]));
}

void copyResult(RaceResultCar& out, const CarData* car)
{
    const TimingSlip& s = car->slip;
    out = {s.reactionTime, s.time60, s.time330, s.time660, s.time1000, s.elapsedTime,
           car->racePhase, s.finishTime, s.trapSpeed};
}

// Of two valid runs the one that reached the line first wins: the earlier
// finish counted from the green, reaction and elapsed time together, as the
// event ladder settles the pair (the elapsed time alone would name the
// slower starter).
std::int32_t firstAcross(const CarData* car, const CarData* other)
{
    return car->slip.totalTime < other->slip.totalTime ? 0 : 1;
}

// 0 when the first car won, 1 when the other did, -1 for no winner.
std::int32_t slipWinnerOf(const CarData* car, const CarData* other)
{
    const bool carValid = car->racePhase == phasePastFinish;
    const bool otherValid = other->racePhase == phasePastFinish;
    const bool online = NetMatch_IsOnline();
    // Online both screens must name the same car: an exact tie names none,
    // as both racers report a tie.
    if (carValid && otherValid)
        return online && car->slip.totalTime == other->slip.totalTime ? -1 : firstAcross(car, other);
    // Online a run not yet over here may still end over the link; a run
    // over short of the line (counted out, disqualified) is decided.
    if (online && (car->racePhase < phasePastFinish || other->racePhase < phasePastFinish))
        return -1;
    // A disqualified run wins nothing: with one valid run that car wins.
    if (carValid != otherValid)
        return carValid ? 0 : 1;
    return -1;
}

bool qualifyingRound()
{
    return (gameMode == 2 || gameMode == 3) && currentRound < 4;
}

void resultLine(const CarData* car, bool winner, float x)
{
    const std::int32_t slot = slotOf(car);
    if (viewportCount == 2)
        textSetBox(0.0f, static_cast<float>(screenWidth / 2), 0.0f, static_cast<float>(screenHeight));
    else
        textSetBox(100.0f + 220.0f * static_cast<float>(slot) + x, 320.0f + 220.0f * static_cast<float>(slot) + x,
                   0.0f, static_cast<float>(screenHeight));
    textSetFont(0);
    textSetAlign(1);
    textSetWrap(0);
    textSetScale(0.8f, 0.6f);
    textSetHighlight(&hudHighlight);
    textSetColor(&hudTextColour);
    char text[64];
    const TimingSlip& s = car->slip;
    if (car->racePhase < phaseRunOver) {
        std::snprintf(text, sizeof text, "ET : %0.3fs  AT  %0.2f MPH", seconds(s.elapsedTime), s.trapSpeed);
    } else if (car->launched && car->racePhase != phaseRunFailed) {
        std::snprintf(text, sizeof text, "ET : %0.3fs  AT  %0.2f (DQ)", seconds(s.elapsedTime), s.trapSpeed);
        textSetColor(&hudDisqualifiedColour);
    } else {
        std::snprintf(text, sizeof text, "ET :  -  AT  -");
    }
    textSetPosition(0.0f, 80.0f);
    textPrint(text);
    resultShown = 1;
    if (winner && !qualifyingRound()) {
        textSetColor(&hudTextColour);
        textSetPosition(0.0f, 60.0f);
        textPrint("WINNER");
    }
}

}  // namespace

std::int32_t raceFinishStamp(const CarData* a, const CarData* b)
{
    std::int32_t stamp = 0;
    for (const CarData* car : {a, b})
        if (car && car->finishTick != 0 && (stamp == 0 || car->finishTick < stamp))
            stamp = car->finishTick;
    return stamp;
}

std::int32_t raceCompareFinish(const CarData* car, const CarData* other)
{
    if (!car || !other || car->slip.distance < finishLine || other->slip.distance < finishLine)
        return -1;
    const bool carValid = car->racePhase == phasePastFinish;
    const bool otherValid = other->racePhase == phasePastFinish;
    if (carValid && otherValid)
        return firstAcross(car, other);
    if (carValid != otherValid)
        return carValid ? 0 : 1;
    return car->slip.finishTime < other->slip.finishTime ? 0 : 1;
}

void timingBoardCapture(const CarData* car, const CarData* other)
{
    resultsCaptured = 1;
    for (const CarData* c : {car, other})
        if (c)
            copyResult(raceResultRecord.cars[slotOf(c)], c);
    for (std::int32_t i = 0; i < 2; ++i)
        raceResultRecord.elapsedSeconds[i] = seconds(raceResultRecord.cars[i].elapsedTime);
    const std::int32_t gap = std::abs(raceResultRecord.cars[0].elapsedTime - raceResultRecord.cars[1].elapsedTime);
    raceResultRecord.marginFlag = gap > 50 ? 1 : 0;

    for (const CarData* c : {car, other})
        if (c)
            fillTexts(c);
    for (SlipTexts& t : slipTextTable) {
        setField(t, slipWinner, "");
        setField(t, slipMargin, "");
    }
    const std::int32_t winner = car && other ? slipWinnerOf(car, other) : -1;
    for (std::int32_t slot = 0; slot < 2; ++slot) {
        const RaceResultCar& r = raceResultRecord.cars[slot];
        EventLine("board")
            .add("slot", slot)
            .add("state", r.state)
            .add("rtMs", r.reactionTime)
            .add("etMs", r.elapsedTime)
            .add("mph", static_cast<double>(r.finishSpeed), 2)
            .add("winner", winner < 0 ? -1 : slotOf(winner == 0 ? car : other) == slot ? 1 : 0);
    }
    if (winner < 0)
        return;
    const CarData* w = winner == 0 ? car : other;
    const CarData* l = winner == 0 ? other : car;
    SlipTexts& t = slipTextTable[slotOf(w)];
    setField(t, slipWinner, "WINNER");
    // A win without a run of its own has no lead to show. Two valid runs
    // are decided at the line, so the lead is there too: the quicker
    // elapsed time can lose on a later start.
    if (w->slip.elapsedTime <= 0)
        setField(t, slipMargin, " - ");
    else if (w->racePhase == phasePastFinish && l->racePhase == phasePastFinish)
        setField(t, slipMargin, "%2.3fs", seconds(l->slip.totalTime - w->slip.totalTime));
    else
        setField(t, slipMargin, "%2.3fs", std::abs(seconds(l->slip.elapsedTime) - seconds(w->slip.elapsedTime)));
}

void hudTimingBoard(CarData* car, float x)
{
    if (!car)
        return;
    CarData* other = carOfLane(car->lane == 1 ? 0 : 1);
    const std::int32_t stamp = raceFinishStamp(car, other);
    if (stamp == 0)
        resultsCaptured = 0;  // a new run: the board shows again
    if ((!treeGreen && stamp == 0) || resultsCaptured)
        return;
    if (raceResultDisplay || viewportCount == 2) {
        // Online the lines name the winner the slips will.
        const std::int32_t winner = NetMatch_IsOnline() && other ? slipWinnerOf(car, other) : raceCompareFinish(car, other);
        if (car->slip.distance >= finishLine)
            resultLine(car, winner == 0, 0.0f);
        if (viewportCount != 2 && other && other->slip.distance >= finishLine)
            resultLine(other, winner == 1, x);
    }
    if (stamp != 0 && carRaceTick - stamp > captureDelayMs && timingBoardRunsOver(car, other))
        timingBoardCapture(car, other);
}

bool timingBoardRunsOver(const CarData* car, const CarData* other)
{
    // Online the other car's phase comes over the link and may never come.
    if (NetMatch_IsOnline())
        return true;
    for (const CarData* c : {car, other})
        if (c && c->racePhase < phasePastFinish)
            return false;
    return true;
}
