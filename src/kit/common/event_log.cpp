/*
 * Turns events into text lines for a log file and a listener, and parses such lines back. An
 * EventLine collects fields while it lives; its destructor numbers the event, stamps the frame,
 * writes and flushes the line, then calls the listener. Debugger output enters through a hook that
 * eventLogOpen installs and eventLogClose removes. Text from the opening thread is logged at once,
 * while other threads' lines wait under a mutex until that thread finishes an event or the log is
 * closed. eventFormat and eventParseLine share one quoting scheme and must change together.
 */
#include "kit/common/event_log.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/loop/frame_words.h"
#include "platform/win32/debug.h"

namespace {

std::FILE* logFile;
void (*logListener)(const Event&);
// Not reset by eventLogOpen, so numbering runs on from one log file to the next.
std::uint64_t lastSequence;

// Debugger output becomes "debug" events. The log is the thread's that opened
// it: lines from other threads wait here until that thread logs next.
std::atomic<std::thread::id> logThread;
std::mutex pendingLock;
std::vector<std::string> pendingDebug;
// Set and cleared under pendingLock together with the list, but read without the lock, so an event
// with nothing queued costs no locking.
std::atomic<bool> debugWaiting{false};
constexpr std::size_t pendingDebugLimit = 10000;

void logDebugLine(const std::string& text)
{
    EventLine("debug").add("text", text);
}

void flushPendingDebug()
{
    std::vector<std::string> lines;
    {
        // The lines are taken out under the lock and logged after it is released, so other threads
        // can queue more without waiting for file writes. Clearing the flag before logging also
        // keeps the EventLine of each line from flushing again for the lines already taken.
        std::lock_guard<std::mutex> hold(pendingLock);
        lines.swap(pendingDebug);
        debugWaiting.store(false);
    }
    for (const std::string& line : lines)
        logDebugLine(line);
}

// One event a line of the text; blank lines are dropped.
void logDebugText(const char* text)
{
    const bool here = std::this_thread::get_id() == logThread.load();
    const char* start = text;
    for (const char* p = text;; ++p) {
        // The terminating null ends a line too, so text without a final newline is still logged:
        // "one\r\n\ntwo" gives the events one and two.
        if (*p != '\n' && *p != '\0')
            continue;
        std::string line(start, p);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty()) {
            if (here) {
                logDebugLine(line);
            } else {
                std::lock_guard<std::mutex> hold(pendingLock);
                if (pendingDebug.size() < pendingDebugLimit)
                    pendingDebug.push_back(std::move(line));
                debugWaiting.store(true);
            }
        }
        if (*p == '\0')
            break;
        start = p + 1;
    }
}

// Covers every character that appendValue escapes, so a value written bare needs no decoding. An
// empty value is quoted to stay visible as key="".
bool needsQuotes(const std::string& value)
{
    if (value.empty())
        return true;
    for (const char c : value) {
        if (c == ' ' || c == '"' || c == '\\' || c == '=' || static_cast<unsigned char>(c) < 0x20)
            return true;
    }
    return false;
}

void appendValue(std::string& out, const std::string& value)
{
    if (!needsQuotes(value)) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other control bytes become two hex digits, byte 7 giving \x07; bytes from 0x80 up
            // pass through unchanged, hence the unsigned compare.
            if (static_cast<unsigned char>(c) < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += code;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

bool validName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char c : name) {
        if (c == ' ' || c == '"' || c == '=' || c == '\\' || static_cast<unsigned char>(c) < 0x21)
            return false;
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted value from just after its opening quote; pos ends past the
// closing one. False when it never closes or holds a bad escape.
bool readQuoted(const std::string& line, std::size_t& pos, std::string& out)
{
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const char e = line[pos++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Needs two digits, as appendValue writes them: \x1f gives 1 * 16 + 15 = 31.
            if (pos + 2 > line.size() || hexDigit(line[pos]) < 0 || hexDigit(line[pos + 1]) < 0)
                return false;
            out += static_cast<char>(hexDigit(line[pos]) * 16 + hexDigit(line[pos + 1]));
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    return false;
}

}  // namespace

// The first match wins when a key repeats. The pointer is into this event and dies with it or with
// a change to fields.
const std::string* Event::field(const std::string& key) const
{
    for (const EventField& f : fields) {
        if (f.key == key)
            return &f.value;
    }
    return nullptr;
}

bool eventLogOpen(const char* path)
{
    eventLogClose();
    logFile = std::fopen(path, "w");
    if (!logFile) {
        std::fprintf(stderr, "zept: the event log %s cannot be written (%s)\n", path, std::strerror(errno));
        return false;
    }
    logThread.store(std::this_thread::get_id());
    debugOutputSetLog(logDebugText);
    return true;
}

void eventLogClose()
{
    if (logFile) {
        // The hook comes out before the queue is emptied, and the queue is emptied while the file
        // is still open, or its lines would miss the file.
        debugOutputSetLog(nullptr);
        flushPendingDebug();
        std::fclose(logFile);
    }
    logFile = nullptr;
}

bool eventLogWanted()
{
    return logFile || logListener;
}

void eventLogSetListener(void (*listener)(const Event&))
{
    logListener = listener;
}

std::uint64_t eventLogLastSequence()
{
    return lastSequence;
}

// Decided once: an event begun while nobody wants it stays unlogged even if a log opens before it
// ends.
EventLine::EventLine(const char* kind) : wanted(eventLogWanted())
{
    if (wanted)
        event.kind = kind;
}

EventLine::~EventLine()
{
    if (!wanted)
        return;
    // Queued lines go out before this event takes its number, so they get lower sequence numbers
    // than it.
    if (debugWaiting.load() && std::this_thread::get_id() == logThread.load())
        flushPendingDebug();
    event.sequence = ++lastSequence;
    event.frame = appFramesRun;
    if (logFile) {
        const std::string line = eventFormat(event);
        std::fprintf(logFile, "%s\n", line.c_str());
        // A run that ends in a crash still leaves every event before it.
        std::fflush(logFile);
    }
    if (logListener)
        logListener(event);
}

EventLine& EventLine::add(const char* key, const char* value)
{
    if (wanted)
        event.fields.push_back({key, value ? value : ""});
    return *this;
}

EventLine& EventLine::add(const char* key, std::int64_t value)
{
    if (wanted)
        event.fields.push_back({key, std::to_string(value)});
    return *this;
}

EventLine& EventLine::add(const char* key, double value, int decimals)
{
    if (wanted) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        event.fields.push_back({key, text});
    }
    return *this;
}

EventLine& EventLine::hex(const char* key, std::uint32_t value)
{
    if (wanted) {
        char text[16];
        std::snprintf(text, sizeof text, "%06" PRIX32, value);
        event.fields.push_back({key, text});
    }
    return *this;
}

std::string eventFormat(const Event& event)
{
    std::string out = std::to_string(event.frame);
    out += ' ';
    out += event.kind;
    for (const EventField& f : event.fields) {
        out += ' ';
        out += f.key;
        out += '=';
        appendValue(out, f.value);
    }
    return out;
}

bool eventParseLine(const std::string& line, Event* out)
{
    Event event{};
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
    };
    auto word = [&] {
        const std::size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '=')
            ++pos;
        return line.substr(start, pos - start);
    };
    skipBlanks();
    const std::string frame = word();
    // Nine digits at most keeps std::stoi in range: 999999999 fits in 32 bits, while a ten-digit
    // number could make it throw.
    if (frame.empty() || frame.size() > 9 || frame.find_first_not_of("0123456789") != std::string::npos)
        return false;
    event.frame = std::stoi(frame);
    skipBlanks();
    event.kind = word();
    // A word followed by = is a field, so "12 page=1" is refused for having no kind.
    if (!validName(event.kind) || (pos < line.size() && line[pos] == '='))
        return false;
    for (;;) {
        skipBlanks();
        if (pos >= line.size())
            break;
        EventField f;
        f.key = word();
        if (!validName(f.key) || pos >= line.size() || line[pos] != '=')
            return false;
        ++pos;
        if (pos < line.size() && line[pos] == '"') {
            ++pos;
            if (!readQuoted(line, pos, f.value))
                return false;
        } else {
            const std::size_t start = pos;
            while (pos < line.size() && line[pos] != ' ')
                ++pos;
            f.value = line.substr(start, pos - start);
        }
        if (pos < line.size() && line[pos] != ' ')
            return false;
        event.fields.push_back(std::move(f));
    }
    // The caller's event changes only on success, and a null out just tests the line. The sequence
    // stays 0, since the text does not carry it.
    if (out)
        *out = std::move(event);
    return true;
}
