/*
 * Lets a test play one player in straight steps by turning the client library's asynchronous calls
 * into blocking ones. Each call gets a reference-counted context, is waited for through WaitCall
 * and comes back as a plain code or CallOutcome. Login fills the credentials that ConnectServices
 * needs to bind its clients, and the destructor unbinds before it logs out. Pushed events land in
 * a lock-guarded list that the test can wait on. A gathering record and a leaderboard request
 * repeat the game's own wire formats.
 */
#include "player.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "net/services/common/wire.h"
#include "net/transport/network.h"

namespace servicestest {

void RecordingHandler::ProcessNotificationEvent(net::NotificationEvent* event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A null text is stored as an empty string, since a std::string cannot be built from a null
    // pointer.
    m_events.push_back({event->m_uiSource, event->GetType(), event->GetSubType(), event->m_uiFirst,
                        event->m_uiSecond, event->m_strText.CStr() ? event->m_strText.CStr() : ""});
    m_changed.notify_all();
}

bool RecordingHandler::WaitFor(std::uint32_t type, std::uint32_t subtype, EventRecord* found, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The condition is checked before the first sleep, so an event that came earlier counts too.
    // Events stay in the list, so a second wait for the same type and subtype finds the same one
    // again.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (const EventRecord& event : m_events) {
            if (event.type == type && event.subtype == subtype) {
                if (found)
                    *found = event;
                return true;
            }
        }
        return false;
    });
}

std::vector<EventRecord> RecordingHandler::Events()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

CallOutcome WaitCall(net::CallContext& call, std::int32_t timeoutMs)
{
    if (!call.Wait(timeoutMs))
        return {};
    return {call.GetState(), call.GetOutcome().GetReturnCode()};
}

void WaitOutRun(std::chrono::steady_clock::time_point joined, float seconds)
{
    // The cast drops fractions of a millisecond, so one is added: 1.2345 s gives 1234 + 1 = 1235
    // ms.
    std::this_thread::sleep_until(joined + std::chrono::milliseconds(static_cast<int>(seconds * 1000.0f) + 1));
}

bool MatchGathering::IsAKindOf(const char* name) const
{
    return (name && std::strcmp(name, "ZEPTOnlineGame") == 0) || Gathering::IsAKindOf(name);
}

bool MatchGathering::Add(net::Message& m) const
{
    // Floats travel as their bit pattern, 0.5 as 0x3F000000; memcpy takes the bits without
    // breaking the aliasing rules.
    auto bits = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    return Gathering::Add(m) && m.AppendU32(m_CarType) && m.AppendU32(m_HostCar) && m.AppendU32(m_Difficulty) &&
           m.AppendU32(m_Level) && m.AppendU32(m_CloudCover) && m.AppendU8(m_DayTime) && m.AppendU32(bits(m_AirTemp)) &&
           m.AppendU32(bits(m_SurfaceTemp)) && m.AppendU32(bits(m_Humidity)) && m.AppendU64(m_PasswordHash) &&
           m.AppendU64(m_data);
}

bool MatchGathering::Extract(net::Message& m)
{
    // Zeroed because a failed read ends the chain early while the copies below still run: a float
    // that was not reached becomes 0.
    std::uint32_t air = 0, surface = 0, humidity = 0;
    bool ok = Gathering::Extract(m) && m.ExtractU32(&m_CarType) && m.ExtractU32(&m_HostCar) &&
              m.ExtractU32(&m_Difficulty) && m.ExtractU32(&m_Level) && m.ExtractU32(&m_CloudCover) &&
              m.ExtractU8(&m_DayTime) && m.ExtractU32(&air) && m.ExtractU32(&surface) && m.ExtractU32(&humidity) &&
              m.ExtractU64(&m_PasswordHash) && m.ExtractU64(&m_data);
    std::memcpy(&m_AirTemp, &air, 4);
    std::memcpy(&m_SurfaceTemp, &surface, 4);
    std::memcpy(&m_Humidity, &humidity, 4);
    return ok;
}

bool LeaderboardProtocol::DecodeResponse(std::uint32_t method, net::ResponseReader& reader)
{
    if (method != 2)
        return false;
    // Names come before statistics on the wire, and Fetch lists its targets in this same order.
    reader.Records<net::IdTwoTextRecord>() && reader.Records<net::StatsRecord>();
    return true;
}

bool LeaderboardProtocol::Fetch(net::ProtocolCallContext* call, std::uint32_t ranking,
                                std::vector<net::IdTwoTextRecord>* names, std::vector<net::StatsRecord>* stats)
{
    return Call(
        call, 2, [&](net::Message& m) { return m.AppendU32(ranking) && net::wire::AppendString(m, ""); },
        {names, stats});
}

NetworkFixture::NetworkFixture() : m_core(nettest::CoreFixture::WorkerThread)
{
    // m_core is already built here and is destroyed after the destructor's body, so the network
    // reference lies within the core's lifetime.
    net::Network::AcquireInstance();
}

NetworkFixture::~NetworkFixture()
{
    net::Network::ReleaseInstance();
}

Player::Player(std::uint16_t serverPort, std::string serverHost) : port(serverPort), host(std::move(serverHost))
{
    net::BackEndServices::SetAccessKey(kAccessKey);
    services.SetLoginTimeout(kWaitMs);
}

Player::~Player()
{
    UnbindServices();
    if (credentials)
        Logout();
    matchMaking.reset();
    competition.reset();
    accounts.reset();
}

std::uint32_t Player::Login(const std::string& name, const std::string& password)
{
    auto* call = new net::ProtocolCallContext;
    net::Result outcome;
    std::uint32_t code = 0;
    trust.waitSeconds = 0;
    if (services.Login(call, &outcome, name.c_str(), password.c_str(), host.c_str(), port, &credentials, nullptr,
                       nullptr, &trust)) {
        // Waits 17000 ms against the login time-out of 15000 set in the constructor, so the
        // login's own time-out can end the call first.
        CallOutcome result = WaitCall(*call, kWaitMs + 2000);
        code = result.state ? result.code : 0;
    }
    call->ReleaseRef();
    return code;
}

std::uint32_t Player::Logout()
{
    auto* call = new net::ProtocolCallContext;
    std::uint32_t code = 0;
    if (services.Logout(call, credentials))
        code = WaitCall(*call).code;
    // Cleared even when the logout failed or did not finish, so PID() gives 0 and the destructor
    // does not log out again.
    credentials = nullptr;
    call->ReleaseRef();
    return code;
}

bool Player::ConnectServices()
{
    if (!credentials)
        return false;
    if (!matchMaking)
        matchMaking = std::make_unique<net::MatchMakingClient>();
    if (!competition)
        competition = std::make_unique<net::CompetitionClient>(matchMaking.get());
    if (!accounts)
        accounts = std::make_unique<net::AccountManagementClient>();
    services.RegisterNotificationHandler(&events);
    return matchMaking->Bind(credentials) && competition->Bind(credentials) && accounts->Bind(credentials);
}

void Player::UnbindServices()
{
    // Missing and unbound clients are skipped, so this also works after ConnectServices stopped
    // half-way.
    for (net::ServiceClient* client : {static_cast<net::ServiceClient*>(matchMaking.get()),
                                       static_cast<net::ServiceClient*>(competition.get()),
                                       static_cast<net::ServiceClient*>(accounts.get())})
        if (client && client->IsBound())
            client->Unbind();
    services.UnregisterNotificationHandler(&events);
}

CallOutcome Player::CreateAccount(std::uint16_t port, const std::string& name, const std::string& password,
                                  const std::string& host)
{
    // Set here too, because this static method may run before a Player was constructed.
    net::BackEndServices::SetAccessKey(kAccessKey);
    auto* call = new net::ProtocolCallContext;
    CallOutcome result;
    if (net::AccountManagementClient::RegisterNewAccount(call, kGuestPassword, host.c_str(), port, name.c_str(),
                                                         password.c_str(), 32, "player@example.org"))
        result = WaitCall(*call, 2 * kWaitMs);
    call->ReleaseRef();
    return result;
}

}  // namespace servicestest
