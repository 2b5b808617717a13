// A player of the tests: a back-end login with its service clients, waiting
// for every call the way the game does, and a record of the events the back
// end pushed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/runtime/call_context.h"
#include "net/services/accounts/account_management.h"
#include "net/services/competition/competition_client.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/services/notifications/notification_events.h"
#include "net/services/tickets/login_proof.h"
#include "net_test_support.h"

namespace servicestest {

constexpr const char* kAccessKey = "Qt4m7";
constexpr const char* kGuestPassword = "r4kdwoznqpa";
constexpr std::int32_t kWaitMs = 15000;

struct EventRecord {
    std::uint32_t source = 0;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string text;
};

class RecordingHandler : public net::NotificationHandler {
public:
    void ProcessNotificationEvent(net::NotificationEvent* event) override;
    // Waits until an event of the type and subtype came; false on time-out.
    bool WaitFor(std::uint32_t type, std::uint32_t subtype, EventRecord* found, int timeoutMs = kWaitMs);
    std::vector<EventRecord> Events();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<EventRecord> m_events;
};

// The outcome of a finished call: success, or its failure code; 0 when it
// did not finish.
struct CallOutcome {
    std::uint32_t state = 0;
    std::uint32_t code = 0;
    bool Succeeded() const { return state == net::CallContext::CallSuccess && !(code & 0x80000000u); }
};
CallOutcome WaitCall(net::CallContext& call, std::int32_t timeoutMs = kWaitMs);

// The back end takes a race's final report only once the runs it reports
// could have been raced since the later racer joined: waits until `seconds`
// have passed since `joined` (taken after that join was answered).
void WaitOutRun(std::chrono::steady_clock::time_point joined, float seconds);

// The game's match gathering, as its class writes it: the base fields, then
// car class, host car, difficulty, level, cloud cover, day (a byte), three
// floats, the password hash and the league hash (u64 each).
class MatchGathering : public net::Gathering {
public:
    net::TypedRecord* CreateInstance() const override { return new MatchGathering; }
    net::String GetTypeName() const override { return net::String("ZEPTOnlineGame"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(net::Message& message) const override;
    bool Extract(net::Message& message) override;

    std::uint32_t m_CarType = 0, m_HostCar = 0, m_Difficulty = 0, m_Level = 0, m_CloudCover = 0;
    std::uint8_t m_DayTime = 0;
    float m_AirTemp = 0, m_SurfaceTemp = 0, m_Humidity = 0;
    std::uint64_t m_PasswordHash = 0, m_data = 0;
};

// The networking core with its Network held, as the game's facade holds it:
// back-end jobs never let the last reference go on the worker thread.
class NetworkFixture {
public:
    NetworkFixture();
    ~NetworkFixture();
    NetworkFixture(const NetworkFixture&) = delete;
    NetworkFixture& operator=(const NetworkFixture&) = delete;

private:
    nettest::CoreFixture m_core;
};

// The game's leaderboard request (protocol 102, method 2): the ranking and a
// text; the answer is the players' names and their statistics.
class LeaderboardProtocol : public net::ServiceProtocol {
public:
    LeaderboardProtocol() : net::ServiceProtocol(102) {}
    bool DecodeResponse(std::uint32_t method, net::ResponseReader& reader) override;
    bool Fetch(net::ProtocolCallContext* call, std::uint32_t ranking, std::vector<net::IdTwoTextRecord>* names,
               std::vector<net::StatsRecord>* stats);
};

class Player {
public:
    explicit Player(std::uint16_t port, std::string host = "127.0.0.1");
    ~Player();

    // The login's outcome code (success 0x00010001). The player is a device
    // of its own: its logins carry the token the back end gave it last
    // (trust.deviceToken, which a test may set), and trust gets what each
    // login learned.
    std::uint32_t Login(const std::string& name, const std::string& password);
    std::uint32_t Logout();
    // Binds the account, match-making and competition clients and registers
    // the event handler.
    bool ConnectServices();
    void UnbindServices();
    std::uint32_t PID() const { return credentials ? credentials->m_uiPrincipalID : 0; }

    // Guest login, creation, guest logout.
    static CallOutcome CreateAccount(std::uint16_t port, const std::string& name, const std::string& password,
                                     const std::string& host = "127.0.0.1");

    std::uint16_t port;
    std::string host;
    net::BackEndServices services;
    net::Credentials* credentials = nullptr;
    std::unique_ptr<net::MatchMakingClient> matchMaking;
    std::unique_ptr<net::CompetitionClient> competition;
    std::unique_ptr<net::AccountManagementClient> accounts;
    RecordingHandler events;
    net::LoginTrust trust;
};

}  // namespace servicestest
