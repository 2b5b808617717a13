#include "scenarios/scenario.h"

#include <signal.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace scenario {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The harness decodes a photograph and its golden, up to some megabytes each,
// many times a test: kept in the heap rather than mapped afresh and given back
// each time, their pages are first touched once (a page scenario's harness
// took 2,700 page faults instead of 30,000, and a third less CPU).
[[maybe_unused]] const bool heapKept = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

// The start-up videos (the logos, the notice and the intro) would cost
// seconds of decoding before every run.
const char* const startupVideos[] = {"ESRB.bik", "Palvento.bik", "KORMIVEX.BIK", "RENDER.BIK", "GAME.BIK"};

bool fieldsMatch(const Event& event, const std::string& kind, const Fields& fields)
{
    if (event.kind != kind)
        return false;
    for (const auto& [key, value] : fields) {
        const std::string* have = event.field(key);
        if (!have || *have != value)
            return false;
    }
    return true;
}

std::vector<Event> readLog(const fs::path& path)
{
    std::vector<Event> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Event event{};
        // A line cut short by a kill is dropped; every other one parses.
        if (eventParseLine(line, &event))
            events.push_back(std::move(event));
    }
    return events;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string tail(const std::string& text, std::size_t lines)
{
    std::size_t pos = text.size();
    for (std::size_t n = 0; n <= lines && pos > 0; ++n) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) {
            pos = 0;
            break;
        }
    }
    return text.substr(pos);
}

// The state letter of a /proc stat file (after the name in parentheses),
// '?' when it cannot be read.
char procState(const fs::path& stat)
{
    const std::string text = readText(stat);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

const char* stateName(char state)
{
    switch (state) {
    case 'R': return "running";
    case 'S': return "sleeping";
    case 'D': return "waiting on a device";
    case 'T': return "stopped by a signal";
    case 't': return "stopped by a debugger";
    case 'Z': return "ended, not yet reaped";
    default: return "not readable";
    }
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// A game silent this long while not stopped is stuck somewhere: its stacks
// say where. Shorter silences are a game waiting on the other one.
constexpr long silenceForStacks = 60;
constexpr std::size_t stacksLimit = 30000;

// Every thread's stack, from the debugger if there is one (bounded in time).
std::string stacksOf(pid_t pid)
{
    if (!fs::exists("/usr/bin/gdb"))
        return {};
    const std::string command = "timeout 30 /usr/bin/gdb -p " + std::to_string(pid) +
                                " -batch -nx -ex 'thread apply all bt 20' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) && text.size() < stacksLimit) {
        // The stacks alone, without the debugger's own notes.
        if (line[0] == '#' || std::string(line).rfind("Thread ", 0) == 0)
            text += line;
    }
    ::pclose(pipe);
    return text.empty() ? std::string() : "  stacks:\n" + text;
}

// What a run that is about to be killed is doing: its state, its threads'
// and how long its log has been silent.
std::string processState(pid_t pid, const fs::path& log)
{
    std::ostringstream out;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    const char state = procState(proc / "stat");
    out << "process " << pid << ": " << stateName(state) << " (" << state << ")";
    std::error_code error;
    const auto written = fs::last_write_time(log, error);
    long silent = -1;
    if (!error) {
        silent = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - written).count());
        out << ", its log silent for " << silent << " s";
    }
    out << "\n";
    for (fs::directory_iterator task(proc / "task", error), end; !error && task != end; task.increment(error)) {
        const char threadState = procState(task->path() / "stat");
        const std::string wchan = firstLine(readText(task->path() / "wchan"));
        out << "  thread " << task->path().filename().string() << " " << firstLine(readText(task->path() / "comm"))
            << ": " << stateName(threadState) << " (" << threadState << ")";
        if (!wchan.empty() && wchan != "0")
            out << " in " << wchan;
        out << "\n";
    }
    if (state != 'T' && state != 't' && state != 'Z' && silent >= silenceForStacks)
        out << stacksOf(pid);
    return out.str();
}

}  // namespace

int scaledTimeout(int seconds)
{
    return sanitized() ? seconds * 4 : seconds;
}

const Event* Outcome::find(const std::string& kind, const Fields& fields, const Event* after) const
{
    bool searching = after == nullptr;
    for (const Event& event : events) {
        if (!searching) {
            searching = &event == after;
            continue;
        }
        if (fieldsMatch(event, kind, fields))
            return &event;
    }
    return nullptr;
}

std::string Outcome::debugText() const
{
    std::string text;
    for (const Event& event : events) {
        if (event.kind != "debug")
            continue;
        if (const std::string* line = event.field("text"))
            text += *line + "\n";
    }
    return text;
}

bool Outcome::completed() const
{
    return exitCode == 0 && !timedOut && !find("scriptUnfinished") && !find("scriptTimeout") &&
           sanitizerReport().empty() && find("exit", {{"threads", "1"}});
}

std::vector<const Event*> Outcome::all(const std::string& kind, const Fields& fields) const
{
    std::vector<const Event*> found;
    for (const Event& event : events) {
        if (fieldsMatch(event, kind, fields))
            found.push_back(&event);
    }
    return found;
}

std::vector<std::string> Outcome::pages() const
{
    std::vector<std::string> ids;
    for (const Event* event : all("page")) {
        const std::string* set = event->field("set");
        const std::string* id = event->field("id");
        ids.push_back((set ? *set : "") + ":" + (id ? *id : ""));
    }
    return ids;
}

std::string Outcome::sanitizerReport() const
{
    // A leak check that could not run ("Tracer caught signal") reports a
    // fatal error of its own instead of its findings.
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                             "ERROR: ThreadSanitizer", "WARNING: ThreadSanitizer",
                             "Sanitizer has encountered a fatal error"}) {
        const std::size_t at = output.find(mark);
        if (at != std::string::npos)
            return output.substr(at > 2000 ? at - 2000 : 0, 6000);
    }
    return {};
}

std::string Outcome::describe() const
{
    std::ostringstream out;
    out << "exit code " << exitCode << (timedOut ? " (timed out)" : "") << "\n--- last events:\n";
    const std::size_t first = events.size() > 60 ? events.size() - 60 : 0;
    for (std::size_t i = first; i < events.size(); ++i)
        out << eventFormat(events[i]) << "\n";
    out << "--- end of output:\n" << tail(output, 40);
    if (!stateAtKill.empty())
        out << "--- when it was killed:\n" << stateAtKill;
    const std::string report = sanitizerReport();
    if (!report.empty())
        out << "--- sanitizer report:\n" << report;
    return out.str();
}

std::string binary()
{
    const char* sanitizedBinary = std::getenv("ZEPT_SCENARIO_SANITIZED_BINARY");
    if (sanitizedBinary && *sanitizedBinary)
        return sanitizedBinary;
    const char* other = std::getenv("ZEPT_SCENARIO_BINARY");
    return other && *other ? other : ZEPT_BINARY;
}

bool sanitized()
{
    const char* binary = std::getenv("ZEPT_SCENARIO_SANITIZED_BINARY");
    const char* flag = std::getenv("ZEPT_SCENARIO_SANITIZED");
    return (binary && *binary) || (flag && *flag == '1');
}

Game::Game()
{
    char pattern[] = "/tmp/zept-scenario-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("no temporary directory");
    m_root = made;
    m_dir = m_root / "game";
    fs::copy(ZEPT_GAME_DIR, m_dir, fs::copy_options::recursive);
    for (const char* video : startupVideos)
        fs::remove(m_dir / "videos" / video);
    fs::create_directories(m_root / "runtime");
    ::chmod((m_root / "runtime").c_str(), 0700);
    fs::create_directories(m_root / "config");
    writeSettings("[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n");
}

Game::~Game()
{
    kill();
    std::error_code ignored;
    if (!std::getenv("ZEPT_SCENARIO_KEEP"))
        fs::remove_all(m_root, ignored);
}

void Game::writeSettings(const std::string& text) const
{
    std::ofstream(m_dir / "ZEPT.ini", std::ios::binary) << text;
}

void Game::start(const std::string& script, const Options& options)
{
    kill();
    ++m_runs;
    const std::string stem = "run" + std::to_string(m_runs);
    const fs::path scriptPath = m_root / (stem + ".keys");
    m_log = m_root / (stem + ".events");
    m_output = m_root / (stem + ".out");
    m_errors = m_root / (stem + ".err");
    std::ofstream(scriptPath) << script;

    const std::string program = options.program.empty() ? binary() : options.program.string();
    const fs::path directory = options.workingDirectory.empty() ? m_dir : options.workingDirectory;
    std::vector<std::string> arguments = {program, "--frames", std::to_string(options.frames), "--script",
                                          scriptPath.string(), "--event-log", m_log.string()};
    if (options.virtualTime)
        arguments.push_back("--virtual-time");
    if (!options.draw)
        arguments.push_back("--no-draw");
    arguments.insert(arguments.end(), options.extra.begin(), options.extra.end());

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    const std::string root = m_root.string();
    // The software GL driver draws in the game's own thread: its drawing
    // threads, woken and waited for on every frame, cost a quarter of a run
    // that draws nothing, and tests running side by side leave them no core.
    // The allocator's blocks on huge pages where the system allows them: a
    // game first touches nearly a hundred megabytes, and on a virtual machine
    // each fault of a small page costs tens of microseconds (a normal
    // scenario's CPU a tenth less; the sanitizers' allocator ignores it).
    for (std::string setting : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null",
                                "LP_NUM_THREADS=0", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"})
        environment.push_back(setting);
    environment.push_back("XDG_RUNTIME_DIR=" + root + "/runtime");
    environment.push_back("XDG_CONFIG_HOME=" + root + "/config");
    if (sanitized()) {
        environment.push_back(
            "ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=1:abort_on_error=0:verify_asan_link_order=0");
        environment.push_back(std::string("LSAN_OPTIONS=suppressions=") + ZEPT_LSAN_SUPPRESSIONS);
        environment.push_back("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1");
    }
    // The game keeps to the CPUs it was started on (pinned_cpus.cpp); a
    // test's own preload comes after that one.
    std::string preload = ZEPT_PINNED_CPUS_LIBRARY;
    // A test's own setting replaces one of the same name.
    for (const std::string& setting : options.environment) {
        if (setting.rfind("LD_PRELOAD=", 0) == 0) {
            preload += ":" + setting.substr(std::strlen("LD_PRELOAD="));
            continue;
        }
        const std::size_t equals = setting.find('=');
        const std::string name = setting.substr(0, equals) + "=";
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        if (equals != std::string::npos)
            environment.push_back(setting);
    }
    std::erase_if(environment, [](const std::string& e) { return e.rfind("LD_PRELOAD=", 0) == 0; });
    environment.push_back("LD_PRELOAD=" + preload);

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // The game dies with the test, so a failed test leaves nothing running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(126);
        const int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::close(out);
        ::close(err);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

bool Game::waitFor(const std::string& kind, const Fields& fields, int seconds, int pollMs)
{
    const auto end = Clock::now() + std::chrono::seconds(scaledTimeout(seconds));
    for (;;) {
        for (const Event& event : readLog(m_log)) {
            if (fieldsMatch(event, kind, fields))
                return true;
        }
        if (m_pid <= 0 || ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

std::vector<Event> Game::eventsSoFar() const
{
    return readLog(m_log);
}

bool Game::ended() const
{
    if (m_pid <= 0)
        return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
}

void Game::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void Game::signal(int number)
{
    if (m_pid > 0)
        ::kill(m_pid, number);
}

void Game::stop()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void Game::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

Outcome Game::finish(int seconds)
{
    Outcome run;
    const auto end = Clock::now() + std::chrono::seconds(scaledTimeout(seconds));
    while (m_pid > 0) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
            break;
        }
        if (Clock::now() > end) {
            run.timedOut = true;
            run.stateAtKill = processState(m_pid, m_log);
            kill();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.errors = readText(m_errors);
    run.output = readText(m_output) + run.errors;
    run.events = readLog(m_log);
    return run;
}

Outcome Game::run(const std::string& script, const Options& options)
{
    start(script, options);
    return finish(options.timeoutSeconds);
}

}  // namespace scenario
