// A machine-readable record of what the program does, for scripted runs and
// the tests that read them: one event a line,
//   <frame> <kind> key=value key="text with blanks" ...
// where <frame> is the number of game frames run so far. Written to the file
// that "--event-log FILE" names; also handed to the key script, whose waits
// follow it. Building an event costs nothing while neither wants it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EventField {
    std::string key;
    std::string value;
};

struct Event {
    std::uint64_t sequence;  // 1, 2, ... in the order logged
    std::int32_t frame;
    std::string kind;
    std::vector<EventField> fields;
    // The value of a field, or null when the event has none of that name.
    const std::string* field(const std::string& key) const;
};

// Opens (truncates) the log file; false, with the reason printed, when it
// cannot be written.
bool eventLogOpen(const char* path);
void eventLogClose();
// True while a log file is open or a listener is set: events are built only then.
bool eventLogWanted();
// The one listener (the key script); null for none.
void eventLogSetListener(void (*listener)(const Event& event));
// The sequence number of the last event logged (0 before the first).
std::uint64_t eventLogLastSequence();
// Game frames the loop has run: each event carries the count, which the loop
// keeps here so that the log needs nothing above it.
extern std::int32_t appFramesRun;

// Builds one event and logs it when it goes out of scope:
//   EventLine("page").add("set", "main").hex("id", 0xABDE00);
class EventLine {
public:
    explicit EventLine(const char* kind);
    ~EventLine();
    EventLine(const EventLine&) = delete;
    EventLine& operator=(const EventLine&) = delete;

    EventLine& add(const char* key, const char* value);
    EventLine& add(const char* key, const std::string& value) { return add(key, value.c_str()); }
    EventLine& add(const char* key, std::int64_t value);
    EventLine& add(const char* key, std::int32_t value) { return add(key, static_cast<std::int64_t>(value)); }
    EventLine& add(const char* key, std::uint32_t value) { return add(key, static_cast<std::int64_t>(value)); }
    EventLine& add(const char* key, double value, int decimals);
    // Six hex digits at least, upper case: how page and item ids are written.
    EventLine& hex(const char* key, std::uint32_t value);

private:
    bool wanted;
    Event event;
};

// Parses one line of a log file; false for a line that is not an event.
bool eventParseLine(const std::string& line, Event* out);
// Formats an event as a log line, without the newline.
std::string eventFormat(const Event& event);
