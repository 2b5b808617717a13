/*
 * Turns a car's state into event log lines, keeping a small record per lane so that changes and
 * peaks can be told from one frame to the next. Each frame carRunLogFrame first decides whether
 * the record still belongs to this run, then updates the peaks, logs prompt and shift light
 * changes, adds the periodic sample and finally writes the result line once. The order matters:
 * the reset must come before anything compares with the record, and the peaks must be up to date
 * before the result is written.
 */
#include "car/presentation/run_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "car/presentation/race_prompts.h"
#include "kit/input/input_bindings.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "kit/settings/options_record.h"
#include "kit/state/online_words.h"

namespace {

// Samples fall on frames 0, 30, 60 and so on of carRunFrames.
constexpr std::uint32_t sampleFrames = 30;

struct LaneLog {
    const CarData* car = nullptr;
    std::string prompt;
    // Set once the result line is written, so a finished car standing still does not log it every
    // frame.
    bool runLogged = false;
    float maxRevs = 0.0f;
    float maxMph = 0.0f;
    float maxSide = 0.0f;  // largest |x| from the lane's start x after the launch
    std::int32_t lastPhase = -1;
    std::int32_t shiftLight = 0;
};
LaneLog lanes[2];

// Makes a prompt into one word for the log: " SHIFT TO 1st     " is normalised, its blanks become
// underscores and the outer ones are trimmed, giving "SHIFT_TO_1st". The buffer cuts longer text
// to 95 characters.
std::string promptId(const char* text)
{
    char normal[96];
    hudNormalisePrompt(text, normal, sizeof normal);
    std::string id;
    for (const char* p = normal; *p; ++p)
        id += *p == ' ' ? '_' : *p;
    while (!id.empty() && id.front() == '_')
        id.erase(id.begin());
    while (!id.empty() && id.back() == '_')
        id.pop_back();
    return id;
}

void logPrompt(const CarData* car, LaneLog& log)
{
    if (car->computerDriven)
        return;
    // The unattended flag stays false, so prompts past the finish are logged in demo play as well.
    PromptContext c{};
    c.other = carOfLane(car->lane == 0 ? 1 : 0);
    c.online = NetMatch_IsOnline();
    c.gameState = gameState;
    c.analogAccel = inputAccelIsAnalog(car->playerIndex);
    c.analogBrake = inputBrakeIsAnalog(car->playerIndex);
    c.pro = optionsRecord.difficulty != 0;
    const char* text = hudPromptFor(car, c);
    // A phase without a prompt gets an id of its own, so a prompt going away is logged as a
    // change. The stored prompt starts empty, so the first id is logged too.
    const std::string id = text ? promptId(text) : std::string("NONE");
    if (id == log.prompt)
        return;
    log.prompt = id;
    EventLine("prompt").add("lane", car->lane).add("id", id).add("phase", car->racePhase);
}

}  // namespace

void carRunLogLaneReset(std::int32_t lane)
{
    if (lane == 0 || lane == 1)
        lanes[lane] = LaneLog{};
}

void carRunLogFrame(const CarData* car)
{
    if (!car || !eventLogWanted())
        return;
    // Keeps the index within the two records whatever the lane value is.
    const std::int32_t lane = car->lane & 1;
    LaneLog& log = lanes[lane];
    // A phase lower than the last one means the same car has begun another run, so the peaks and
    // the stored prompt must not carry over.
    if (log.car != car || car->racePhase < log.lastPhase) {
        log = LaneLog{};
        log.car = car;
    }
    log.lastPhase = car->racePhase;
    // Over, or done as the tree sequencer sees it: past the finish (or
    // crashed) and down to a walk.
    const bool done = car->racePhase >= phaseRunOver ||
                      ((car->racePhase == phasePastFinish || car->crashed) && std::fabs(car->speedMph) < 3.0f);
    // Arms the result line again once the car is back in a phase before the finish and not
    // crashed.
    if (car->racePhase < phasePastFinish && !car->crashed)
        log.runLogged = false;
    // Peaks count from the launch, so revs and speed from the burnout stay out of them.
    if (car->racePhase >= phaseLaunched) {
        log.maxRevs = std::max(log.maxRevs, car->revs);
        log.maxMph = std::max(log.maxMph, std::fabs(car->speedMph));
        log.maxSide = std::max(log.maxSide, std::fabs(car->body.position.x - car->startPosition.x));
    }
    logPrompt(car, log);
    // The stored light starts at 0, so a run that begins with it off logs nothing until it comes
    // on.
    if (car->shiftLight != log.shiftLight && !car->computerDriven) {
        log.shiftLight = car->shiftLight;
        EventLine("shiftLight").add("lane", lane).add("on", car->shiftLight).add("gear", car->gear);
    }

    if (carRunFrames % sampleFrames == 0) {
        EventLine("carSample")
            .add("lane", lane)
            .add("phase", car->racePhase)
            .add("z", static_cast<double>(car->slip.distance), 4)
            .add("x", static_cast<double>(car->body.position.x - car->startPosition.x), 4)
            .add("mph", static_cast<double>(car->speedMph), 2)
            .add("rpm", static_cast<double>(car->revs), 0)
            .add("gear", car->gear)
            .add("throttle", static_cast<double>(car->throttle), 1)
            .add("brake", static_cast<double>(car->brake), 1)
            .add("clutch", static_cast<double>(car->clutch), 3)
            .add("lineLock", car->lineLock)
            .add("tyre", static_cast<double>(car->tyreCondition), 3);
    }

    // Times are stored in milliseconds and logged in seconds, 8432 as 8.432. "finished" looks only
    // at the distance, so a disqualified run that crossed the line still reports 1.
    if (done && !log.runLogged) {
        log.runLogged = true;
        const TimingSlip& s = car->slip;
        EventLine("carRun")
            .add("lane", lane)
            .add("class", car->carClass)
            .add("computer", car->computerDriven)
            .add("phase", car->racePhase)
            .add("et", s.elapsedTime / 1000.0, 3)
            .add("reaction", s.reactionTime / 1000.0, 3)
            .add("trap", static_cast<double>(s.trapSpeed), 2)
            .add("finished", s.distance >= trackFinish ? 1 : 0)
            .add("foul", car->foulTick != 0 ? 1 : 0)
            .add("maxRpm", static_cast<double>(log.maxRevs), 0)
            .add("maxMph", static_cast<double>(log.maxMph), 2)
            .add("maxSide", static_cast<double>(log.maxSide), 4)
            .add("blown", car->engineBlown)
            .add("crashed", car->crashed)
            .add("chute", car->chuteOut)
            .add("preset", static_cast<std::int32_t>(levelPresetChoice));
    }
}
