#include "kit/loop/key_script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "kit/common/event_log.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/loop/screenshot.h"
#include "platform/dinput/dinput.h"

namespace {

constexpr std::int32_t frameCeiling = 100000000;
// Events kept for the waits still to come; older ones are dropped.
constexpr std::size_t historyLimit = 100000;

enum class LineKind { key, release, wait, quit, screenshot, repeat, dialog };
// Taps of a repeat line: each goes up before the next comes down.
constexpr std::int32_t shortestRepeat = 4;
// "within Ns": at most an hour of real time.
constexpr std::int32_t secondsCeiling = 3600;
// While a wait is bounded in real seconds, frames run no faster than a
// player's (60 a second): what it waits for runs on real time, in other
// processes that need the processor too.
constexpr std::chrono::microseconds pacedFrame{16667};
// Lines timed in seconds: at most an hour; a tap lasts 50 ms.
constexpr double secondsLimit = 3600.0;
constexpr double timedTapSeconds = 0.05;
// A key timed in seconds is handed on this far ahead of its time (the
// longest frame the race steps through, and one step), so that it reaches
// the step whose time it falls in whatever the frame rate; the input keeps
// it until then.
constexpr double timedLookAhead = 0.1 + 1.0 / 59.94 + 0.001;
using SteadyClock = std::chrono::steady_clock;

struct ScriptLine {
    LineKind kind;
    bool relative;
    std::int32_t from;  // frame, or offset from the mark
    std::int32_t to;  // release frame or offset; -1: a tap, up two frames after down
    bool timed;  // from and to in seconds (fromSeconds, toSeconds) instead
    double fromSeconds;  // since the run's start ("@") or the mark ("+")
    double toSeconds;  // -1: a tap
    std::string name;  // key name, or the event kind waited for
    std::string until;  // repeat: the event kind whose last one it waits for
    std::vector<EventField> match;
    std::int32_t within;  // frames; -1: waits as long as the run goes on
    std::int32_t withinSeconds;  // real seconds instead; -1: none
    std::int32_t source;  // 1-based line of its text
};

struct HeldKey {
    std::string name;
    std::int32_t up;  // frame
    std::int64_t upTime;  // clock ticks instead, when not 0
};

// An event with the time the game took its input for when it was logged.
struct TimedEvent {
    Event event;
    std::int64_t time;
};

std::vector<ScriptLine> lines;
std::size_t current;
// The start-up dialog's keys, apart from the frames' lines; how many there were.
std::deque<std::string> dialogKeys;
std::int32_t dialogLineCount;
std::int32_t markFrame;
std::uint64_t markSequence;
std::int64_t markTime;
// A key timed in seconds marks its time: the events that follow it are
// those of its time on, whenever it was handed on.
bool markByTime;
// The run's start on the clock, and the latest time a key was handed on for.
bool started;
std::int64_t runStart;
std::int64_t lastKeyTime;
std::vector<HeldKey> held;
// The characters of keys timed ahead, typed when their time has come (text
// fields take characters by frame, not by time).
struct PendingText {
    std::string name;
    std::int64_t due;
};
std::vector<PendingText> pendingText;
std::deque<TimedEvent> history;
// The last event of each kind, for repeat lines.
std::map<std::string, Event> latest;
bool repeating;  // the current repeat line has begun
// The line a real-time bound runs for, when it began, and the last paced frame.
std::size_t timedLine = SIZE_MAX;
SteadyClock::time_point timedFrom;
SteadyClock::time_point lastPaced;
std::int32_t repeatDue;  // its next tap
void (*pressHook)(const char* name, bool down, std::int64_t at);

bool waitsAhead()
{
    for (std::size_t i = current; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::wait || lines[i].kind == LineKind::repeat)
            return true;
    }
    return false;
}

void keepEvent(const Event& event)
{
    if (!waitsAhead())
        return;
    latest[event.kind] = event;
    history.push_back({event, gameInputTime()});
    if (history.size() > historyLimit)
        history.pop_front();
}

void setMark(std::int32_t frame, std::uint64_t sequence, std::int64_t time, bool byTime = false)
{
    markFrame = frame;
    markSequence = sequence;
    markTime = time;
    markByTime = byTime;
    while (!history.empty() && history.front().event.sequence <= sequence &&
           (!byTime || history.front().time < time))
        history.pop_front();
}

bool afterMark(const TimedEvent& seen)
{
    return markByTime ? seen.time >= markTime : seen.event.sequence > markSequence;
}

std::int64_t ticksOf(double seconds)
{
    return clockSecondsToTicks(seconds);
}

bool matches(const ScriptLine& line, const Event& event)
{
    if (event.kind != (line.kind == LineKind::repeat ? line.until : line.name))
        return false;
    for (const EventField& want : line.match) {
        const std::string* have = event.field(want.key);
        if (!have || *have != want.value)
            return false;
    }
    return true;
}

// True once a wait or repeat line is past its bound: frames after the mark,
// or real seconds since the line came up (frames paced meanwhile).
bool pastBound(const ScriptLine& line, std::int32_t frame)
{
    if (line.withinSeconds < 0)
        return line.within >= 0 && frame > markFrame + line.within;
    const SteadyClock::time_point now = SteadyClock::now();
    if (timedLine != current) {
        timedLine = current;
        timedFrom = now;
    }
    if (now - timedFrom > std::chrono::seconds(line.withinSeconds))
        return true;
    if (now - lastPaced < pacedFrame)
        std::this_thread::sleep_for(pacedFrame - (now - lastPaced));
    lastPaced = SteadyClock::now();
    return false;
}

// "N frames" or "N s", for a time-out's message.
std::string boundText(const ScriptLine& line)
{
    return line.withinSeconds >= 0 ? std::to_string(line.withinSeconds) + " s"
                                   : std::to_string(line.within) + " frames";
}

// A non-negative frame number; false for anything else.
bool frameNumber(const std::string& text, std::int32_t* out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > frameCeiling)
        return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

// "S.Ss": seconds, 0 to an hour.
bool secondsNumber(const std::string& text, double* out)
{
    if (text.size() < 2 || text.back() != 's')
        return false;
    const std::string number = text.substr(0, text.size() - 1);
    if (number.find_first_not_of("0123456789.") != std::string::npos || number.find('.') != number.rfind('.') ||
        number.front() == '.' || number.back() == '.')
        return false;
    const double value = std::strtod(number.c_str(), nullptr);
    if (!(value <= secondsLimit))
        return false;
    *out = value;
    return true;
}

// "@S", "@S-T", "+S" or "+S-T", in seconds ("@2.5s-3s").
bool parseTimedTiming(const std::string& text, ScriptLine* line)
{
    if (text.size() < 3 || (text[0] != '@' && text[0] != '+') || text.back() != 's')
        return false;
    line->relative = text[0] == '+';
    line->timed = true;
    line->toSeconds = -1.0;
    const std::string rest = text.substr(1);
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos)
        return secondsNumber(rest, &line->fromSeconds);
    return secondsNumber(rest.substr(0, dash), &line->fromSeconds) &&
           secondsNumber(rest.substr(dash + 1), &line->toSeconds) && line->toSeconds > line->fromSeconds;
}

bool looksTimed(const std::string& text)
{
    return !text.empty() && (text[0] == '@' || (text[0] == '+' && text.back() == 's'));
}

// "F", "F-G", "+N" or "+N-M".
bool parseTiming(const std::string& text, ScriptLine* line)
{
    std::string rest = text;
    line->relative = !rest.empty() && rest[0] == '+';
    if (line->relative)
        rest.erase(0, 1);
    const std::size_t dash = rest.find('-');
    line->to = -1;
    if (dash == std::string::npos)
        return frameNumber(rest, &line->from);
    return frameNumber(rest.substr(0, dash), &line->from) && frameNumber(rest.substr(dash + 1), &line->to) &&
           line->to > line->from;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The "key=value... [within N]" of a wait or a repeat.
template <typename Fail>
bool parseMatch(std::istream& words, ScriptLine* line, const Fail& fail)
{
    std::string word;
    while (words >> word) {
        if (word == "within") {
            std::string bound;
            if (!(words >> bound) || line->within >= 0 || line->withinSeconds >= 0)
                return fail("within needs a number of frames or of seconds (30s)");
            std::int32_t* into = &line->within;
            if (bound.size() > 1 && bound.back() == 's') {
                bound.pop_back();
                into = &line->withinSeconds;
            }
            if (!frameNumber(bound, into) || *into == 0 || (into == &line->withinSeconds && *into > secondsCeiling)) {
                *into = -1;
                return fail("within needs a number of frames or of seconds (30s)");
            }
            continue;
        }
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0 || line->within >= 0 || line->withinSeconds >= 0)
            return fail("fields go as key=value, before within");
        line->match.push_back({word.substr(0, equals), word.substr(equals + 1)});
    }
    return true;
}

bool parseLine(const std::string& raw, std::int32_t source, std::vector<ScriptLine>& out, std::string* error)
{
    std::string text = raw;
    const std::size_t comment = text.find('#');
    if (comment != std::string::npos)
        text.erase(comment);
    text = trimmed(text);
    if (text.empty())
        return true;
    auto fail = [&](const char* reason) {
        if (error)
            *error = "line " + std::to_string(source) + ": " + reason + ": " + raw;
        return false;
    };

    std::istringstream words(text);
    std::string first;
    words >> first;
    ScriptLine line{LineKind::key, false, 0, -1, false, 0.0, -1.0, {}, {}, {}, -1, -1, source};
    if (first == "quit") {
        std::string extra;
        if (words >> extra)
            return fail("quit takes nothing after it");
        line.kind = LineKind::quit;
        line.relative = true;
        out.push_back(line);
        return true;
    }
    if (first == "dialog") {
        line.kind = LineKind::dialog;
        std::getline(words, line.name);
        line.name = trimmed(line.name);
        if (line.name.empty())
            return fail("dialog needs a key");
        if (!dinputKeyNameKnown(line.name.c_str()))
            return fail("no key has this name");
        out.push_back(line);
        return true;
    }
    if (first == "wait") {
        line.kind = LineKind::wait;
        line.relative = true;
        if (!(words >> line.name))
            return fail("wait needs an event kind");
        if (!parseMatch(words, &line, fail))
            return false;
        out.push_back(line);
        return true;
    }
    // "screenshot FILE" now, or "+N screenshot FILE" (a frame, +N) later.
    std::string picture;
    if (first == "release") {
        // "release +N KEY": lets go of a held key before its time.
        line.kind = LineKind::release;
        if (!(words >> first))
            return fail("release needs a frame or +N, then a key");
        if (looksTimed(first) ? !parseTimedTiming(first, &line) || line.toSeconds >= 0.0
                              : !parseTiming(first, &line) || line.to >= 0)
            return fail("release needs a frame or +N, then a key");
    } else if (first == "screenshot") {
        line.relative = true;
        line.from = 0;
        picture = "screenshot";
    } else if (looksTimed(first)) {
        if (!parseTimedTiming(first, &line))
            return fail("a time is @S, @S-T, +S or +S-T in seconds (@2.5s, +0.5s-1.2s)");
    } else if (!parseTiming(first, &line)) {
        return fail("a frame, a frame range, +N or +N-M, wait, release, screenshot or quit");
    } else if (line.to < 0) {
        const std::streampos at = words.tellg();
        std::string word;
        if (words >> word && word == "screenshot")
            picture = word;
        else
            words.seekg(at);
    }
    // "+N quit" or "+Ns quit": the run ends that long after the mark.
    if (line.kind == LineKind::key && picture.empty() && line.to < 0 && line.toSeconds < 0.0) {
        const std::streampos at = words.tellg();
        std::string word, extra;
        if (words >> word && word == "quit") {
            if (words >> extra)
                return fail("quit takes nothing after it");
            line.kind = LineKind::quit;
            out.push_back(line);
            return true;
        }
        words.clear();
        words.seekg(at);
    }
    if (!picture.empty()) {
        std::string path;
        std::getline(words, path);
        line.kind = LineKind::screenshot;
        line.name = trimmed(path);
        if (line.name.empty())
            return fail("screenshot needs a file");
        out.push_back(line);
        return true;
    }
    std::string name;
    std::getline(words, name);
    // "+N KEY until KIND key=value... [within M]": the key again every N
    // frames until the last event of that kind holds those values.
    const std::size_t until = (" " + name + " ").find(" until ");
    if (until != std::string::npos) {
        std::istringstream condition(name.substr(std::min(until + 6, name.size())));
        name.erase(until == 0 ? 0 : until - 1);
        if (!line.relative || line.timed || line.to >= 0 || line.from < shortestRepeat)
            return fail("until repeats a tap, +N with N of 4 frames or more");
        line.kind = LineKind::repeat;
        if (!(condition >> line.until))
            return fail("until needs an event kind");
        if (!parseMatch(condition, &line, fail))
            return false;
    }
    line.name = trimmed(name);
    if (line.name.empty())
        return fail("no key named");
    if (!dinputKeyNameKnown(line.name.c_str()))
        return fail("no key has this name");
    out.push_back(line);
    return true;
}

// A key down or up now (at 0) or at a time of the clock.
void pressKey(const std::string& name, bool down, std::int64_t at = 0)
{
    lastKeyTime = std::max(lastKeyTime, at);
    if (pressHook) {
        pressHook(name.c_str(), down, at);
        return;
    }
    if (!(at != 0 ? dinputPushKeyAt(name.c_str(), down, at) : dinputPushKey(name.c_str(), down)))
        std::printf("zept: the key \"%s\" could not be sent\n", name.c_str());
    if (at != 0 && down)
        pendingText.push_back({name, at});
}

void typeDueText(std::int64_t now)
{
    for (std::size_t i = 0; i < pendingText.size();) {
        if (pendingText[i].due <= now) {
            dinputPushKeyText(pendingText[i].name.c_str());
            pendingText.erase(pendingText.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace

bool keyScriptAddText(const std::string& text, std::string* error)
{
    std::vector<ScriptLine> parsed;
    std::istringstream in(text);
    std::string raw;
    std::int32_t source = 0;
    while (std::getline(in, raw)) {
        if (!parseLine(raw, ++source, parsed, error))
            return false;
    }
    for (const ScriptLine& line : parsed) {
        if (line.kind == LineKind::dialog) {
            dialogKeys.push_back(line.name);
            ++dialogLineCount;
        } else {
            lines.push_back(line);
        }
    }
    eventLogSetListener(keepEvent);
    return true;
}

bool keyScriptAddFile(const char* path, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error)
            *error = std::string(path) + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string reason;
    if (!keyScriptAddText(text.str(), &reason)) {
        if (error)
            *error = std::string(path) + ": " + reason;
        return false;
    }
    return true;
}

bool keyScriptAddOption(const char* text)
{
    // "F:NAME" or "F-G:NAME", as a script line "F NAME".
    const std::string option = text ? text : "";
    const std::size_t colon = option.find(':');
    if (colon == std::string::npos || colon == 0 || option[0] == '+')
        return false;
    const std::string name = option.substr(colon + 1);
    if (name.empty() || name.find(' ') != std::string::npos)
        return false;
    std::vector<ScriptLine> parsed;
    if (!parseLine(option.substr(0, colon) + " " + name, 1, parsed, nullptr) || parsed.size() != 1 ||
        parsed[0].kind == LineKind::dialog)
        return false;
    lines.push_back(parsed[0]);
    return true;
}

void keyScriptClear()
{
    lines.clear();
    dialogKeys.clear();
    dialogLineCount = 0;
    current = 0;
    markFrame = 0;
    markSequence = 0;
    markTime = 0;
    markByTime = false;
    started = false;
    runStart = 0;
    lastKeyTime = 0;
    held.clear();
    pendingText.clear();
    history.clear();
    latest.clear();
    repeating = false;
    timedLine = SIZE_MAX;
    eventLogSetListener(nullptr);
}

std::int32_t keyScriptLineCount()
{
    return static_cast<std::int32_t>(lines.size()) + dialogLineCount;
}

std::int32_t keyScriptDialogKeysLeft()
{
    return static_cast<std::int32_t>(dialogKeys.size());
}

bool keyScriptTypeDialogKey()
{
    if (dialogKeys.empty())
        return false;
    const std::string name = dialogKeys.front();
    dialogKeys.pop_front();
    pressKey(name, true);
    pressKey(name, false);
    return true;
}

std::int32_t keyScriptStep(std::int32_t frame)
{
    const std::int64_t now = clockNow();
    if (!started) {
        started = true;
        runStart = markTime = now;
    }
    const std::int64_t horizon = now + ticksOf(timedLookAhead);
    typeDueText(now);
    for (std::size_t i = 0; i < held.size();) {
        if (held[i].upTime != 0 ? held[i].upTime <= horizon : held[i].up <= frame) {
            pressKey(held[i].name, false, held[i].upTime);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    while (current < lines.size()) {
        const ScriptLine& line = lines[current];
        if (line.kind == LineKind::key && line.timed) {
            const std::int64_t base = line.relative ? markTime : runStart;
            const std::int64_t due = base + ticksOf(line.fromSeconds);
            if (due > horizon)
                return -1;
            const std::int64_t up =
                line.toSeconds < 0.0 ? due + ticksOf(timedTapSeconds) : base + ticksOf(line.toSeconds);
            pressKey(line.name, true, due);
            held.push_back({line.name, 0, up});
            setMark(frame, eventLogLastSequence(), due, true);
            ++current;
            continue;
        }
        if (line.kind == LineKind::key) {
            const std::int32_t due = line.relative ? markFrame + line.from : line.from;
            if (due > frame)
                return -1;
            std::int32_t up = line.to < 0 ? due + 2 : (line.relative ? markFrame + line.to : line.to);
            // Late after a wait: pressed now, held as long as written.
            up += frame - due;
            pressKey(line.name, true);
            held.push_back({line.name, up, 0});
            setMark(frame, eventLogLastSequence(), now);
            ++current;
            continue;
        }
        if (line.kind == LineKind::repeat) {
            if (!repeating) {
                repeating = true;
                repeatDue = markFrame + line.from;
            }
            const auto last = latest.find(line.until);
            if (last != latest.end() && matches(line, last->second)) {
                repeating = false;
                setMark(frame, eventLogLastSequence(), now);
                ++current;
                continue;
            }
            if (pastBound(line, frame)) {
                EventLine("scriptTimeout").add("line", line.source).add("waitingFor", line.until);
                std::printf("zept: the key script repeated %s for %s at line %d for \"%s\"\n", line.name.c_str(),
                            boundText(line).c_str(), line.source, line.until.c_str());
                return 3;
            }
            if (repeatDue <= frame) {
                pressKey(line.name, true);
                held.push_back({line.name, frame + 2, 0});
                repeatDue = frame + line.from;
            }
            return -1;
        }
        if (line.kind == LineKind::screenshot) {
            // The frame drawn last; the mark stays where it was.
            const std::int32_t due = line.relative ? markFrame + line.from : line.from;
            if (due > frame) {
                screenshotDrawFrame(due);
                return -1;
            }
            // Due at once (after a wait) in a run that leaves the drawing
            // out: the next frame is drawn for it.
            if (!screenshotLastFrameDrawn())
                return -1;
            screenshotWrite(line.name.c_str());
            ++current;
            continue;
        }
        if (line.kind == LineKind::release) {
            std::int64_t at = 0;
            if (line.timed) {
                at = (line.relative ? markTime : runStart) + ticksOf(line.fromSeconds);
                if (at > horizon)
                    return -1;
            } else if ((line.relative ? markFrame + line.from : line.from) > frame) {
                return -1;
            }
            for (std::size_t i = 0; i < held.size();) {
                if (held[i].name == line.name) {
                    pressKey(held[i].name, false, at);
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            setMark(frame, eventLogLastSequence(), at != 0 ? at : now, at != 0);
            ++current;
            continue;
        }
        if (line.kind == LineKind::wait) {
            const TimedEvent* found = nullptr;
            for (const TimedEvent& seen : history) {
                if (afterMark(seen) && matches(line, seen.event)) {
                    found = &seen;
                    break;
                }
            }
            if (found) {
                setMark(found->event.frame, found->event.sequence, found->time);
                ++current;
                continue;
            }
            if (pastBound(line, frame)) {
                EventLine("scriptTimeout").add("line", line.source).add("waitingFor", line.name);
                std::printf("zept: the key script waited %s at line %d for \"%s\"\n", boundText(line).c_str(),
                            line.source, line.name.c_str());
                return 3;
            }
            // A picture due within a frame of the event is of the frame the
            // event comes in, which is not known ahead: each one is drawn.
            if (current + 1 < lines.size()) {
                const ScriptLine& next = lines[current + 1];
                if (next.kind == LineKind::screenshot && next.relative && next.from <= 1)
                    screenshotDrawFrame(frame + 1);
            }
            return -1;
        }
        // quit, at its time if it has one, once every key is up again (keys
        // timed ahead at their time)
        if (line.timed ? (line.relative ? markTime : runStart) + ticksOf(line.fromSeconds) > now
                       : (line.relative ? markFrame : 0) + line.from > frame)
            return -1;
        if (!held.empty() || lastKeyTime > now)
            return -1;
        ++current;
        return 0;
    }
    return -1;
}

bool keyScriptDone()
{
    return current >= lines.size() && held.empty();
}

std::int32_t keyScriptCurrentLine()
{
    return current < lines.size() ? lines[current].source : 0;
}

bool keyScriptKeyAt(std::int32_t n, KeyScriptKey* out)
{
    if (n < 0 || static_cast<std::size_t>(n) >= lines.size() || lines[n].kind != LineKind::key || lines[n].timed)
        return false;
    const ScriptLine& line = lines[n];
    out->name = line.name;
    out->down = line.relative ? -1 : line.from;
    out->up = line.relative ? -1 : (line.to < 0 ? line.from + 2 : line.to);
    return true;
}

void keyScriptSetPressHook(void (*press)(const char* name, bool down, std::int64_t at))
{
    pressHook = press;
}
