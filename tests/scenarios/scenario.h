// Scenarios of the real program: the zept binary started as a child process
// in a copy of the game directory the build makes, headless (offscreen video,
// no sound device), on virtual time, driven by a key script, and read back
// from the event log it writes (kit/common/event_log.h) and the files it
// leaves. ZEPT_SCENARIO_SANITIZED_BINARY names the sanitizer build's binary
// to run instead, whose sanitizer reports fail the run; ZEPT_SCENARIO_BINARY
// names any other.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kit/common/event_log.h"

namespace scenario {

using Fields = std::vector<std::pair<std::string, std::string>>;

// What one run of the program did.
struct Outcome {
    int exitCode = -1;  // -1: killed, or did not end in time
    bool timedOut = false;
    std::string output;  // stdout and stderr
    std::string errors;  // stderr alone
    std::vector<Event> events;
    // A run that did not end in time, as it stood when it was killed: the
    // process's state and each thread's (stopped by a signal, running,
    // sleeping and on what), how long its log had been silent, and for a
    // game silent a long while and not stopped, its threads' stacks.
    std::string stateAtKill;

    // What the program wrote to its debugger output: the log's "debug"
    // events' texts, a line each.
    std::string debugText() const;
    // Exit code 0 from the script's own quit or its last line, with no
    // sanitizer report and no thread left running at the exit: the run did
    // what its script asked and ended cleanly.
    bool completed() const;
    // The first event of the kind with these field values after `after`
    // (an event of this run, or null for the start); null when none.
    const Event* find(const std::string& kind, const Fields& fields = {}, const Event* after = nullptr) const;
    std::vector<const Event*> all(const std::string& kind, const Fields& fields = {}) const;
    // The ids of the pages opened, in order ("set:ID").
    std::vector<std::string> pages() const;
    // Sanitizer or runtime reports found in the output ("" when none).
    std::string sanitizerReport() const;
    // The end of the log and of the output, for failure messages.
    std::string describe() const;
};

struct Options {
    std::int32_t frames = 20000;  // the run's frame limit
    int timeoutSeconds = 600;  // wall time before the run is killed (scaled for sanitizer builds)
    bool virtualTime = true;
    // Every frame drawn; otherwise the run draws only the frames it
    // photographs ("--no-draw"), which costs a fraction: its pictures are
    // those of a run that draws every frame.
    bool draw = false;
    std::vector<std::string> extra{};  // more command-line options
    // More NAME=VALUE for the child; a NAME alone takes the variable away.
    std::vector<std::string> environment{};
    // Another program to run (an installed copy), and the folder it starts
    // in instead of the game directory.
    std::filesystem::path program{};
    std::filesystem::path workingDirectory{};
};

// The binary scenarios run, and whether it is a sanitizer build.
std::string binary();
bool sanitized();
// A time-out for the binary: the sanitized game runs some four times slower.
int scaledTimeout(int seconds);

// A game directory of its own, kept across runs (a program started again
// finds what the last run saved).
class Game {
public:
    // Copies the build's game directory, without the start-up videos (they
    // play in real time), and writes ZEPT.ini for 640x480 in a window.
    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    std::filesystem::path file(const std::string& name) const { return m_dir / name; }
    // Replaces ZEPT.ini's text.
    void writeSettings(const std::string& text) const;

    // Runs the program to its end with this key script.
    Outcome run(const std::string& script, const Options& options = {});

    // The same, started in the background: for scenarios of several programs.
    void start(const std::string& script, const Options& options = {});
    // Waits until the running program logs such an event; false when it ends
    // or the time runs out first. The log is read every pollMs.
    bool waitFor(const std::string& kind, const Fields& fields, int seconds, int pollMs = 50);
    // Events logged so far by the running program.
    std::vector<Event> eventsSoFar() const;
    // Whether the program started has ended (it is left for finish to reap).
    bool ended() const;
    // SIGKILL.
    void kill();
    // Sends the running program a signal (SIGTERM, SIGINT...).
    void signal(int number);
    // SIGSTOP and SIGCONT: the program stalls, alive but silent, and goes on.
    void stop();
    void resume();
    // Waits for the running program to end (killing it after the time) and
    // reads what it left.
    Outcome finish(int seconds);

private:
    std::filesystem::path m_root;
    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    int m_runs = 0;
    std::filesystem::path m_log;
    std::filesystem::path m_output;
    std::filesystem::path m_errors;
};

}  // namespace scenario
