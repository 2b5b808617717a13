#pragma once

// Key-script routes into the online pages, shared by the scenarios that
// need a back end.

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace scenario {

// The rows of a query on a back end's file, each row's numbers (a fresh
// connection each time: the server keeps writing it).
inline std::vector<std::vector<std::int64_t>> storeRows(const std::string& database, const std::string& sql)
{
    std::vector<std::vector<std::int64_t>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::vector<std::int64_t> row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i)
                    row.push_back(sqlite3_column_int64(statement, i));
                rows.push_back(std::move(row));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The player id of an account on a back end's file (0 when none).
inline std::int64_t accountPid(const std::string& database, const std::string& name)
{
    const auto rows = storeRows(database, "SELECT pid FROM accounts WHERE name = '" + name + "'");
    return rows.empty() ? 0 : rows[0][0];
}

// How many events of the kind with those fields the running game has logged.
inline int loggedCount(const Game& game, const std::string& kind, const Fields& fields = {})
{
    int n = 0;
    for (const Event& event : game.eventsSoFar()) {
        if (event.kind != kind)
            continue;
        bool match = true;
        for (const auto& [key, value] : fields) {
            const std::string* got = event.field(key);
            match = match && got && *got == value;
        }
        n += match ? 1 : 0;
    }
    return n;
}

// A back end that can be killed and started again on its file and ports.
class RestartableBackEnd {
public:
    explicit RestartableBackEnd(std::string database) : m_database(std::move(database)) {}
    bool start() { return startAgain(); }
    void kill() { m_process->Kill(); }
    bool startAgain()
    {
        m_process = std::make_unique<servicestest::BackEndProcess>(m_database, m_ports.Options());
        return m_ports.Port() != 0 && m_process->Start() && m_process->AuthPort() == m_ports.Port();
    }
    std::uint16_t port() const { return m_ports.Port(); }
    const std::string& database() const { return m_database; }
    // The games' settings for it.
    std::string settings() const
    {
        return "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\nOnlineHost=127.0.0.1:" + std::to_string(port()) + "\n";
    }

private:
    std::string m_database;
    servicestest::ReservedPorts m_ports;
    std::unique_ptr<servicestest::BackEndProcess> m_process;
};

// Keys that type a text into the focused field (letters come out in lower
// case), opened and closed with Return.
inline std::string typed(const std::string& text)
{
    std::string keys = "+10 Return\n";
    for (char c : text)
        keys += std::string("+4 ") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+6 Return\n";
}

// The same into a field that may hold a text already: what it held is
// erased first.
inline std::string retyped(const std::string& text)
{
    std::string keys = "+10 Return\n";
    for (int i = 0; i < 12; ++i)
        keys += "+3 Backspace\n";
    for (char c : text)
        keys += std::string("+4 ") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+6 Return\n";
}

// The login page, entered from the race page, to the online main menu
// logged in as an existing account.
inline std::string anotherLogin(const std::string& user, const std::string& password)
{
    return retyped(user) + "+6 Down\n" + retyped(password) + R"(+6 Down
+6 Down
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
)";
}

// The race page (focus on its first button) to the login page.
inline const char* const racePageToLogin = R"(+10 Down
+10 Down
+10 Down
+10 Return          # online: the login page
wait pageReady set=main id=ABDE5A
)";

// Title page to the race page.
inline const char* const titleToRacePage = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Return
wait pageReady set=main id=ABDE23
)";

// The route to the green with the brake held on through it until the other
// car has finished and its game is gone, then let go: a late start that is
// still racing when the other's game dies, however slowly either game runs.
inline std::string leaveAfterTheOtherIsGone()
{
    std::string route = fuelCarToTheGreen;
    const std::string release = "release +12 Down";
    route.replace(route.find(release), release.size(), "wait netOpponentLeft finished=1 within 120s\nrelease +30 Down");
    return route;
}

// Title page to the new-account page, ready for its fields; by another way
// to the race page when one is given.
inline std::string toNewAccountPage(const char* toRacePage = titleToRacePage)
{
    return std::string(toRacePage) + racePageToLogin + R"(+10 Down
+6 Down
+6 Down
+6 Down
+6 Return          # new account
wait pageReady set=main id=ABDE5B
)";
}

// Title page to the online main menu: a new account made and logged in.
inline std::string toOnlineMain(const std::string& user, const char* toRacePage = titleToRacePage)
{
    std::string script = toNewAccountPage(toRacePage);
    script += typed(user) + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed(user + ".e") +
              "+6 Down\n+6 Return\n";
    script += R"(wait msgbox kind=1 within 150s
+10 Return          # "Account created successfully."
wait pageReady set=main id=ABDE5A
+10 Up
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
)";
    return script;
}

// Matches: two games and a back end.

inline std::string settingsFor(const servicestest::BackEndProcess& server)
{
    return "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\nOnlineHost=127.0.0.1:" +
           std::to_string(server.AuthPort()) + "\n";
}

// A match: its back end and its two games, set to use it.
struct Match {
    Game host;  // keeps the back end's files
    Game joiner;
    servicestest::BackEndProcess server{(host.dir().parent_path() / "backend.db").string()};

    bool start()
    {
        if (!server.Start())
            return false;
        host.writeSettings(settingsFor(server));
        joiner.writeSettings(settingsFor(server));
        return true;
    }
};

inline double secondsSince(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

// A word each game waits for after a moment of its own (its opponent lost,
// stalled): the seconds from that moment until the word was seen, -1 for
// one not seen within the time. Every game is read as it goes: waiting on
// one after the other would count the first one's wait against the next.
struct Awaited {
    Game* game;
    Fields fields;
    std::chrono::steady_clock::time_point from;
};
inline std::vector<double> secondsUntilLogged(const std::vector<Awaited>& games, const std::string& kind,
                                              int seconds)
{
    std::vector<double> noticed(games.size(), -1.0);
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
        bool waiting = false;
        for (std::size_t i = 0; i < games.size(); ++i) {
            if (noticed[i] >= 0.0)
                continue;
            if (games[i].game->waitFor(kind, games[i].fields, 0))
                noticed[i] = secondsSince(games[i].from);
            else
                waiting = true;
        }
        if (!waiting || secondsSince(begun) > scaledTimeout(seconds))
            return noticed;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The track page of the match's own set, from the online main menu (or the
// browser): Create, then the class and the car (Funny Car).
inline std::string toHostTrack(const std::string& set, bool inBrowser = false, bool again = false)
{
    // Create is taken once the browser's first search has ended.
    std::string script =
        inBrowser ? "" : "+10 Return\nwait pageReady set=" + set + " id=ABDE5D within 600\nwait netBrowser within 150s\n";
    script += "+30 C\nwait pageReady set=" + set + " id=ABDE49\n";
    if (!again) {
        script += "+10 Down\n+10 Return\n";
        script += "wait pageReady set=" + set + " id=ABDE43\n+10 Right\n+30 Return\n";
        return script + "wait menuSet name=onlinePlay within 900\n";
    }
    // After a race the menus run at real pace on a loaded machine: each step
    // pressed until it is taken; the same car as the first time.
    script += "+30 Down until focus set=" + set + " page=ABDE49 item=111111 within 600\n";
    script += "+30 Return until pageReady set=" + set + " id=ABDE43 within 600\n";
    script += "+30 Right until driver lane=0 id=57 within 600\n";
    return script + "+30 Return until menuSet name=onlinePlay within 900\n";
}

// The track page to the match panel of a hosted match named "match"; the
// hosting page's picture is taken when one is named.
inline std::string hostFromTrack(const std::string& picture)
{
    std::string script = R"(
wait pageReady set=onlinePlay id=ABDE06
+10 Return          # the track: the hosting page
wait pageReady set=onlinePlay id=ABDE46 within 600
)";
    script += typed("match");
    if (!picture.empty()) {
        // The conditions are drawn at random: a day without clouds for the
        // picture (the password row is passed while it is off), then the
        // focus back on the name.
        script += "+6 Down\n+6 Down\n+6 Right\n+6 Down\n+6 Left\n+6 Left\n+6 Left\n+6 Up\n+6 Up\n+6 Up\n";
        script += "+20 screenshot " + picture + "\n";
    }
    for (int i = 0; i < 10; ++i)
        script += "+6 Down\n";
    script += "+6 Return          # confirm: the match panel\nwait matchPanel state=1 within 150s\n";
    return script;
}

// Online main menu to the match panel of a hosted match named "match", in
// Funny Car.
inline std::string hostMatch(const std::string& set, const std::string& picture, bool inBrowser = false, bool again = false)
{
    return toHostTrack(set, inBrowser, again) + hostFromTrack(picture);
}

// The match panel's start (the host's) or its wait (the joiner's) to the race.
// The race starts when the other game is ready, or when its loss is known (a
// stalled host goes on 30 s past its stall): a wait on the network, bounded
// in real seconds. A bound in frames ran out early after a stall, when the
// online clock's frames run unpaced to catch up with real time.
inline const char* const toRace = R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait state value=2 within 150s
)";

// The host's start by its key, the given frames after its panel can give it.
inline std::string hostStartsAfter(int frames)
{
    return "wait matchPanel state=5 within 667s\n+" + std::to_string(frames) + " Return          # start\n";
}

inline const std::string hostToRace = hostStartsAfter(30);

// Online main menu: a car chosen, then the browser, refreshed until the host's
// match is listed (both games start together, so the host may not have
// opened it yet), joined: its panel open (connecting; a host that starts at
// once moves it on before it waits).
inline const char* const joinMatch = R"(
+10 Down
+10 Return          # options: the class and car to race with
wait pageReady set=main id=ABDE49
+10 Down
+10 Return
wait pageReady set=main id=ABDE43
+10 Left
+30 Return
wait pageReady set=main id=ABDE5C
+10 Up
+10 Return          # play: the browser
wait netBrowser
+120 R until netBrowser matches=1 within 300s
+10 Down
+10 J
wait netJoin
wait matchPanel state=9 within 150s
)";

// Told in the race that the other racer is gone: the box answered over the
// race, then the pause menu's way back to the match browser.
inline const char* const toldInTheRace = R"(
wait netOpponentLost within 667s
+30 Return          # the box, over the race
+60 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # exit to the match browser
wait pageReady set=pause index=1
+10 Down
+10 Return          # yes
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)";

inline std::string field(const Event* event, const char* name)
{
    const std::string* value = event ? event->field(name) : nullptr;
    return value ? *value : "";
}

// The networking core's own word that its teardown gave up (a session left
// that waited out its time-out, the player with it), or "" when none.
inline std::string coreTeardownReport(const Outcome& run)
{
    // The layer's lines go to the debugger output; the terminal is looked at
    // too.
    const std::string debug = run.debugText();
    for (const std::string* text : {&debug, &run.output})
        for (const char* said : {"JobTerminateDOCore timed out", "An error has been detected in the DOCore."}) {
            const std::size_t at = text->find(said);
            if (at != std::string::npos)
                return text->substr(at, text->find('\n', at) - at);
        }
    return "";
}

// The one-button boxes (messages to the player) opened after an event.
inline std::vector<std::string> boxesAfter(const Outcome& run, const Event* after)
{
    std::vector<std::string> texts;
    for (const Event* box = run.find("msgbox", {{"kind", "1"}}, after); box;
         box = run.find("msgbox", {{"kind", "1"}}, box))
        texts.push_back(field(box, "text"));
    return texts;
}

}  // namespace scenario
