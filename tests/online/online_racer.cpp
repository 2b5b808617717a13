// One side of an online match, headless, as its own process: the game's
// online code (lobby, front-end requests, match interface, race
// synchronisation) with the race harness's strip in place of the level and
// the menus. It makes an account, logs in through the login flow, hosts a
// match or finds one with the match browser's search and quick-joins it,
// then runs the handshake and the race at 60 frames a second, the game
// frame's order: the lobby tick, the synchronisation, the cars.
//
//   online_racer --backend PORT --user NAME --role host|join [--local-port P]
//                [--latency MS] [--loss P] [--host-again] [--driver ID]
//
// It prints one line per milestone ("hosted", "joined", "racing", "final
// win=W loss=L tie=T", "left", "lobby 0x42", "hosted again", "done") and
// exits 0 when it got to the end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kit/loop/frame_words.h"
#include "kit/settings/settings.h"
#include "car/harness/race_harness.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "career/career_record.h"
#include "kit/settings/options_record.h"
#include "engine/plugins/random.h"
#include "net/runtime/scheduler.h"
#include "net/services/matchmaking/match_making_client.h"
#include "online/classes/net_car.h"
#include "net/transport/network.h"
#include "net/transport/udp_transport.h"
#include "online/classes/zept_online_game.h"
#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "online/net_lobby.h"
#include "platform/win32/debug.h"
#include "test_device.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int backendPort = 0;
    std::string user;
    std::string role = "host";
    int localPort = 0;
    int latency = 0;
    float loss = 0.0f;
    bool hostAgain = false;
    int driver = -1;
    float overdrive = -1.0f;  // the own tune's engine overdrive; below 0 the class's
    int pace = 0;             // seconds of stamped positions instead of a race
};

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::printf("@ %s\n", line);
    std::fflush(stdout);
}

int fail(const char* what)
{
    say("failed %s", what);
    NetLobby_Shutdown();
    return 1;
}

// Runs the frame step at 60 Hz until it says done or the time runs out.
template <class Step>
bool frames(int seconds, Step step)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next = Clock::now();
    while (Clock::now() < end) {
        if (step())
            return true;
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    return false;
}

NetLobbyBackend& lobby()
{
    return NetLobbyBackend::GetInstance();
}

bool logIn(const Options& o)
{
    if (!lobby().CreateAccount(o.user.c_str(), "secret", "racer@example.org", true))
        return false;
    std::snprintf(netLobbyTexts.userName, sizeof netLobbyTexts.userName, "%s", o.user.c_str());
    std::snprintf(netLobbyTexts.password, sizeof netLobbyTexts.password, "%s", "secret");
    netLobbyFlow = NetLobbyFlowStart;
    netLoginRequested = 1;
    return frames(30, [] {
        lobby().Tick();
        const std::int32_t flow = NetMatch_StartOnline();
        return flow == NetLobbyFlowSucceeded || netLobbyFlow == NetLobbyFlowIdle;
    }) && netLobbyFlow == NetLobbyFlowSucceeded;
}

void emulate(const Options& o)
{
    if (o.latency == 0 && o.loss == 0.0f)
        return;
    net::Network* network = net::Network::GetInstance();
    net::UDPTransport* transport = network ? network->GetTransport() : nullptr;
    if (!transport)
        return;
    // Each side delays what it sends: the round trip is twice the latency.
    net::NetworkEmulationSettings& out = transport->GetOutgoingEmulation();
    out.latency = static_cast<std::uint32_t>(o.latency);
    out.lossProbability = o.loss;
    out.enabled = 1;
}

bool host()
{
    NetMatch_CreateMatch("evening run", nullptr);
    NetMatch_UpdateRequest();
    return netLobbyFlow == NetLobbyFlowSucceeded && netMatchState == NetMatchWaiting;
}

// The match browser's path: the search, then a quick join of the first
// match it lists.
bool join()
{
    bool joined = false;
    frames(60, [&] {
        NetLobby_RequestSearch(false);
        const bool searched = frames(10, [] {
            lobby().Tick();
            NetMatch_SearchMatches();
            return netLobbyFlow != NetLobbyFlowWaiting && netLobbyFlow != NetLobbyFlowReady;
        });
        net::TypedRecordList* results = nullptr;
        if (!searched || !lobby().TakeQueryResults(&results) || !results || results->Size() == 0) {
            NetLobby_ResetAll();
            return false;
        }
        auto* game = dynamic_cast<ZEPTOnlineGame*>(results->At(0));
        if (!game)
            return false;
        MatchEntry entry;
        NetMatch_CopyGathering(*game, &entry);
        say("found %s by %s", entry.gameName, entry.hostName);
        if (!NetMatch_JoinSelected(&entry, nullptr))
            return false;
        frames(60, [] {
            lobby().Tick();
            NetMatch_UpdateRequest();
            return netLobbyFlow == NetLobbyFlowSucceeded || netLobbyFlow == NetLobbyFlowFailed ||
                   netLobbyFlow == NetLobbyFlowIdle;
        });
        joined = netLobbyFlow == NetLobbyFlowSucceeded && netMatchState == NetMatchWaiting;
        if (!joined)
            say("join refused %d", static_cast<int>(netMatchJoinResult));
        return joined;
    });
    return joined;
}

RaceSetup raceSetup(const Options& o)
{
    RaceSetup setup;
    setup.carClass = careerRecord.carClass;
    // The own car drives with the computer driver through its pad; the
    // opponent's car is the remote one.
    setup.lanes[0].computerDriven = false;
    setup.lanes[0].driverId = laneCarNumber[0];
    if (o.overdrive >= 0.0f) {
        setup.lanes[0].tune = tuningClassDefaults[setup.carClass];
        setup.lanes[0].tune.engineOverdrive = o.overdrive;
        setup.lanes[0].tuneGiven = true;
    }
    setup.lanes[1].computerDriven = true;
    setup.lanes[1].driverId = laneCarNumber[1];
    setup.frameLimit = 60 * 90;
    return setup;
}

// The handshake as the game frame runs it, with the level load of the match
// waiting page: once the match is confirmed the race is set up between sync
// states 3 and 4.
bool handshake(const Options& o)
{
    gameState = 1;
    bool loaded = false;
    return frames(60, [&] {
        if (NetLobby_IsConnected() && (gameState == 1 || gameState == 8 || gameState == 9)) {
            const std::int32_t match = NetMatch_ExchangeResults();
            if (match == 3 || match == 4)
                gameState = 9;
            else if (match == 5)
                gameState = 2;
        }
        if (!loaded && netMatch.matchConfirmed && (netMatchState == 3 || netMatchState == 4)) {
            NetMatch_SetSyncState(3);
            if (!raceHarnessBegin(raceSetup(o)))
                return true;
            gameState = 9;
            NetMatch_SetSyncState(4);
            loaded = true;
        }
        return loaded && gameState == 2 && netMatchState == NetMatchRacing;
    });
}

// The race: the frame's lobby step, the synchronisation, the cars, and the
// own run's end sent on the step it ends; it ends when the match has been
// left after the final report.
void race()
{
    int frame = 0;
    frames(120, [&] {
        NetLobby_IsConnected();
        if (netMatchState != NetMatchRacing)
            return true;
        NetMatch_SyncRace();
        raceHarnessFrame();
        NetMatch_AfterRaceStep();
        if (++frame % 60 == 0) {
            const CarData* own = carOfLane(0);
            const CarData* other = carOfLane(1);
            say("frame %d own %d opponent %d", frame, own ? own->racePhase : -1, other ? other->racePhase : -1);
        }
        return false;
    });
}

double monotonicSeconds()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void pace(int seconds)
{
    std::vector<double> delays;
    float lastX = -1.0f;
    float lastZ = -1.0f;
    frames(seconds, [&] {
        NetLobby_IsConnected();
        CarData* own = carOfLane(0);
        if (!own || netMatchState != NetMatchRacing)
            return true;
        const double now = monotonicSeconds();
        own->body.position = Vector3{static_cast<float>(std::fmod(std::floor(now), 4096.0)), 0.0f,
                                     static_cast<float>(now - std::floor(now))};
        NetMatch_SyncRace();
        net::CoreLock lock;
        for (std::int32_t i = 0; i < netMatchCars.count; ++i) {
            NetCar* car = netMatchCars.cars[i];
            if (!car || car->IsADuplicationMaster())
                continue;
            const CarPosition& p = car->m_dsCarPosition;
            if ((p.x == lastX && p.z == lastZ) || (p.x == 0.0f && p.z == 0.0f))
                continue;
            lastX = p.x;
            lastZ = p.z;
            double sent = std::floor(now) - std::fmod(std::floor(now), 4096.0) + p.x + p.z;
            if (sent > now + 1.0)
                sent -= 4096.0;
            delays.push_back((now - sent) * 1.0e6);
        }
        return false;
    });
    std::sort(delays.begin(), delays.end());
    auto at = [&](double q) {
        return delays.empty() ? 0.0 : delays[std::min(delays.size() - 1, static_cast<std::size_t>(q * delays.size()))];
    };
    say("delay %.0f %.0f %.0f %.0f %zu", at(0.5), at(0.95), at(0.99), delays.empty() ? 0.0 : delays.back(),
        delays.size());
}

}  // namespace

int main(int argc, char** argv)
{
    // The tests count the lobby's lines (its reports among them) in what
    // this prints.
    debugOutputSetSink([](const char* text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    });
    Options o;
    for (int i = 1; i + 1 < argc || (i < argc && std::strcmp(argv[i], "--host-again") == 0); ++i) {
        const std::string key = argv[i];
        if (key == "--host-again") {
            o.hostAgain = true;
            continue;
        }
        const char* value = argv[++i];
        if (key == "--backend")
            o.backendPort = std::atoi(value);
        else if (key == "--user")
            o.user = value;
        else if (key == "--role")
            o.role = value;
        else if (key == "--local-port")
            o.localPort = std::atoi(value);
        else if (key == "--latency")
            o.latency = std::atoi(value);
        else if (key == "--loss")
            o.loss = static_cast<float>(std::atof(value));
        else if (key == "--driver")
            o.driver = std::atoi(value);
        else if (key == "--pace")
            o.pace = std::atoi(value);
        else if (key == "--overdrive")
            o.overdrive = static_cast<float>(std::atof(value));
    }
    if (o.backendPort == 0 || o.user.empty())
        return 2;

    TestEngine engine{0x10000, randomPluginAttach};
    careerRecord.carClass = classTopFuel;
    optionsRecord.difficulty = 1;
    laneCarNumber[0] = o.driver >= 0 ? o.driver : firstDriverOfClass(classTopFuel);
    laneCarNumber[1] = -1;
    framesPerSecond = 60;

    netLobbyGlobalsConstruct();
    char address[64];
    std::snprintf(address, sizeof address, "127.0.0.1:%d", o.backendPort);
    settingsSetString("OnlineHost", address);
    if (o.localPort) {
        char port[16];
        std::snprintf(port, sizeof port, "%d", o.localPort);
        settingsSetString("OnlineLocalPort", port);
    }
    NetLobby_Start();
    if (lobby().GetState() != NetLobbyBackend::Initialised)
        return fail("start");
    if (!logIn(o))
        return fail("login");
    say("logged in %u", lobby().GetOwnPID());
    emulate(o);

    if (o.role == "host") {
        if (!host())
            return fail("host");
        say("hosted %u", netMatch.gatheringId);
    } else {
        if (!join())
            return fail("join");
        say("joined %u", netMatch.gatheringId);
    }
    if (!handshake(o))
        return fail("handshake");
    say("racing opponent %d", static_cast<int>(laneCarNumber[1]));
    if (o.pace > 0) {
        pace(o.pace);
        raceHarnessEnd();
        NetMatch_Leave();
        NetLobby_Shutdown();
        say("done");
        return 0;
    }
    race();
    const CarData* own = carOfLane(0);
    const CarData* other = carOfLane(1);
    if (own && other) {
        say("slip own phase %d et %d rt %d opponent phase %d et %d rt %d", own->racePhase, own->slip.elapsedTime,
            own->slip.reactionTime, other->racePhase, other->slip.elapsedTime, other->slip.reactionTime);
        const net::StatsRecord mine =
            NetMatch_BuildReport(netMatchResults[0], netMatchResults[1], own->racePhase, true);
        say("final win=%u loss=%u tie=%u", mine.values[0], mine.values[1], mine.values[2]);
        say("ranking %u pid %u", NetMatch_GetRankingId(careerRecord.carClass), lobby().GetOwnPID());
    }
    raceHarnessEnd();
    if (netMatchState != NetMatchNone)
        return fail("race");
    say("left");
    lobby().Tick();
    say("lobby 0x%x", lobby().GetState());

    if (o.hostAgain) {
        if (!host())
            return fail("host again");
        say("hosted again %u", netMatch.gatheringId);
        NetMatch_Leave();
    }
    NetLobby_Shutdown();
    say("done");
    return 0;
}
