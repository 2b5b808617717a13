// A station of a session, driven line by line over standard input, for tests
// that run several stations as processes on loopback. Every command answers
// one line starting with "ok" or "error" (dump answers its lines and "end").
//
//   station --port 9200 [--timeout 2000] [--lan-port 0] [--name A] [--app NAME]
//           [--version HEX] [--build HEX] [--options N] [--join-deadline MS]
//           [--defer-joins 1] [--loss P] [--latency MS]
//           [--nat-id N] [--connect-timeout MS]
//   create NAME | join PORT | joinurl URL | probe URL | publish N | update H SEQ [TEXT] | burst H COUNT
//   label H LENGTH | call H A B [FLAGS] | emigrate H STATION | delete H
//   bundling on|off | flush | dump | seen H | discover | describe KEY VALUE
//   clock | time | inject STATION HEX | pace H COUNT HZ | latency H | leave | crash
//   account PORT NAME PASSWORD | login PORT NAME PASSWORD | host | lookup PID | route PORT TO
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/ddl.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/facade/facade.h"
#include "net/objdup/facade/lan_discovery.h"
#include "net/objdup/facade/session_clock.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/session/join_jobs.h"
#include "net/objdup/session/session_description.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/extension_registry.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"
#include "net/services/accounts/account_management.h"
#include "net/services/clients/authentication_client.h"
#include "net/services/connectivity/connectivity_tester.h"
#include "net/services/gatherings/gathering.h"
#include "net/services/login/back_end_services.h"
#include "net/services/login/credentials.h"
#include "net/services/matchmaking/match_making_client.h"
#include "net/transport/network.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"

// The home router a test puts in front of this station: on loopback nothing
// passes a router unless it is sent there, so a datagram for a routed port
// (a peer's outside port) goes to the port the router gave for it.
namespace {
// Guards routes, which the "route" command writes on the main thread while the send wrappers below
// read it on whichever thread is sending.
std::mutex routeLock;
// Maps a destination port to the port that really gets the datagram, both in host byte order.
// After "route 9300 9201" a datagram for 9300 goes to 9201. A second "route" for the same port
// replaces the first, and nothing removes an entry.
std::map<std::uint16_t, std::uint16_t> routes;

// Copies the destination into *to and swaps the port when routes has an entry for it; the address
// stays. The lookup goes by port alone. It returns false for a missing or short name, a family
// other than IPv4 or an unlisted port, and callers must then send to the original name, as *to may
// be untouched or a plain copy.
bool routed(const void* name, socklen_t length, sockaddr_in* to)
{
    if (!name || length < sizeof(sockaddr_in))
        return false;
    // A copy rather than a cast: the caller's address stays as it was, and its buffer need not be
    // aligned for a sockaddr_in.
    std::memcpy(to, name, sizeof *to);
    if (to->sin_family != AF_INET)
        return false;
    std::lock_guard<std::mutex> guard(routeLock);
    // The port in the address is in network byte order and the map's keys are in host order, hence
    // ntohs here and htons on the way back.
    auto found = routes.find(ntohs(to->sin_port));
    if (found == routes.end())
        return false;
    to->sin_port = htons(found->second);
    return true;
}
}  // namespace

// Stands in for the C library's sendmsg in this process and passes the call on to it. A routed
// send gets a shallow copy of the header, because the caller's is const; the data and control
// buffers are still the caller's, and the new address needs to live only until the real call
// returns.
extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    using Real = ssize_t (*)(int, const struct msghdr*, int);
    // RTLD_NEXT looks past this definition, so the wrapper finds the library's function and not
    // itself, which would recurse without end. The static is filled once, on the first call.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmsg"));
    sockaddr_in to{};
    if (message && routed(message->msg_name, message->msg_namelen, &to)) {
        msghdr copy = *message;
        copy.msg_name = &to;
        copy.msg_namelen = sizeof to;
        return real(fd, &copy, flags);
    }
    return real(fd, message, flags);
}

// The real call writes the sent length into each element of the caller's array, so a copy of the
// array would lose those results. The destinations are therefore swapped in place and put back
// after the send, and no other thread may use the array meanwhile.
extern "C" int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags)
{
    using Real = int (*)(int, struct mmsghdr*, unsigned int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendmmsg"));
    // Sized up front and not grown afterwards: the headers point into this vector during the send,
    // and a reallocation would leave them dangling.
    std::vector<sockaddr_in> targets(count);
    std::vector<std::pair<void*, socklen_t>> names(count);
    for (unsigned int i = 0; messages && i < count; ++i) {
        // Saved before routed() decides, so the loop after the send can restore every header
        // without knowing which ones were changed.
        names[i] = {messages[i].msg_hdr.msg_name, messages[i].msg_hdr.msg_namelen};
        if (routed(messages[i].msg_hdr.msg_name, messages[i].msg_hdr.msg_namelen, &targets[i])) {
            messages[i].msg_hdr.msg_name = &targets[i];
            messages[i].msg_hdr.msg_namelen = sizeof targets[i];
        }
    }
    const int sent = real(fd, messages, count, flags);
    // The caller's headers as they were: the routed copies go with this call.
    for (unsigned int i = 0; messages && i < count; ++i) {
        messages[i].msg_hdr.msg_name = names[i].first;
        messages[i].msg_hdr.msg_namelen = names[i].second;
    }
    return sent;
}

// The address is an argument of its own here, so a routed send needs just another pointer. A null
// address, as on a connected socket, fails the test in routed() and the call goes through
// unchanged.
extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const struct sockaddr* address,
                          socklen_t length)
{
    using Real = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sendto"));
    sockaddr_in to{};
    if (routed(address, length, &to))
        return real(fd, data, size, flags, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return real(fd, data, size, flags, address, length);
}

namespace {

using net::DOHandle;

// A back-end call's end: true for a success.
bool finished(net::CallContext* call)
{
    // The order matters: state and outcome are read only once Wait has returned true. The top bit
    // of the return code marks a failure, so a code of 0x80000001 makes the call count as failed
    // even in the state CallSuccess.
    return call->Wait(20000) && call->GetState() == net::CallContext::CallSuccess &&
           !(call->GetOutcome().GetReturnCode() & 0x80000000u);
}

// The station's back-end login, with the connectivity tester (the relay's
// client and probe service) and match-making bound to it.
struct BackEnd {
    net::BackEndServices services;
    // Login receives the address of this pointer and fills it. While it is null the destructor has
    // nothing to log out.
    net::Credentials* credentials = nullptr;
    std::unique_ptr<net::GXConnectivityTester> tester;
    std::unique_ptr<net::MatchMakingClient> matchMaking;

    // Undoes the login backwards: the clients are unbound and destroyed while the credentials they
    // were bound to still exist, then the logout is sent. It is waited for because services is
    // destroyed right after this body. The logout's result is ignored, so a back end that has gone
    // away does not stop the teardown.
    ~BackEnd()
    {
        // The casts give both pointers one type, which the braced list needs to deduce its element
        // type. A client is null when the login failed before it was made, and may be unbound when
        // its Bind failed.
        for (net::ServiceClient* client : {static_cast<net::ServiceClient*>(tester.get()),
                                           static_cast<net::ServiceClient*>(matchMaking.get())})
            if (client && client->IsBound())
                client->Unbind();
        tester.reset();
        matchMaking.reset();
        if (credentials) {
            auto* call = new net::ProtocolCallContext;
            if (services.Logout(call, credentials))
                call->Wait(10000);
            call->ReleaseRef();
        }
    }
};

std::uint64_t monotonicMicroseconds()
{
    // One station subtracts a stamp that another process wrote, which relies on the steady clock
    // being the same for the whole machine, as it is on Linux. Unlike the wall clock it does not
    // jump when the time is set.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The data set that carries the sequence. Fields() names each member for the object layer, so a
// new member must be listed there as well to be part of it. m_ui64Sent is 0 until "pace" stamps
// it, and the receiver takes 0 as no stamp.
struct Counters {
    static constexpr const char* kTypeName = "Counters";
    std::uint32_t m_uiSeq = 0;
    std::uint64_t m_ui64Sent = 0;
    static constexpr auto Fields()
    {
        return std::make_tuple(net::ddl::MakeField("m_uiSeq", &Counters::m_uiSeq),
                               net::ddl::MakeField("m_ui64Sent", &Counters::m_ui64Sent));
    }
};

// Kept apart from Counters so that "label" can send a text alone and a plain "update" can send the
// sequence without the text.
struct Label {
    static constexpr const char* kTypeName = "Label";
    net::String m_strText;
    static constexpr auto Fields() { return std::make_tuple(net::ddl::MakeField("m_strText", &Label::m_strText)); }
};

// The test object: a sequence, a text and a method that adds.
class TestObject : public net::ddl::DDLObject<TestObject, net::RootDO> {
public:
    static constexpr const char* kClassName = "TestObject";
    Counters m_dsCounters;
    Label m_dsLabel;
    // The sequence values as they arrived here: their count, whether they
    // only grew, and the last one.
    std::uint32_t m_uiSeen = 0;
    // Turns false at the first value that does not grow and is not set back to true for the life
    // of the object.
    bool m_bIncreasing = true;
    std::uint32_t m_uiLastSeen = 0;
    // Microseconds from the master's write to the update here, for paced
    // updates (both clocks are this machine's).
    std::vector<std::uint64_t> m_vLatencies;

    bool CanEmigrate(std::uint32_t mode) const override { return mode != 1; }
    // Records arrivals for "seen" and "latency". The 1 given to Concerns is the id that DataSets()
    // gives m_dsCounters, so label updates are not counted. The base class gets every operation
    // afterwards, whether it was counted or not.
    void OperationBracket(net::Operation& operation, std::uint32_t phase) override
    {
        if (phase == 1 && operation.GetType() == net::Operation::UpdateDataSet && operation.Concerns(1)) {
            // The first arrival has no predecessor, hence the test of m_uiSeen. Arrivals of 1, 2
            // and 2 leave a count of 3, a last value of 2 and m_bIncreasing false, because a
            // repeat counts as not growing.
            if (m_uiSeen && m_dsCounters.m_uiSeq <= m_uiLastSeen)
                m_bIncreasing = false;
            ++m_uiSeen;
            m_uiLastSeen = m_dsCounters.m_uiSeq;
            std::uint64_t now = monotonicMicroseconds();
            // The comparison keeps the unsigned subtraction from wrapping to a huge latency. A
            // stamp of 1000 read at 1450 adds a sample of 450.
            if (m_dsCounters.m_ui64Sent && now >= m_dsCounters.m_ui64Sent)
                m_vLatencies.push_back(now - m_dsCounters.m_ui64Sent);
        }
        DuplicatedObject::OperationBracket(operation, phase);
    }
    // The operation comes from the object layer; a caller passes only the two numbers and a place
    // for the sum. The addition is unsigned and wraps, so 4294967295 and 2 give 1.
    void OnAdd(net::CallMethodOperation&, std::uint32_t a, std::uint32_t b, std::uint32_t* sum) { *sum = a + b; }

    static constexpr auto Methods() { return std::make_tuple(net::ddl::Call<&TestObject::OnAdd>{"Add"}); }
    static constexpr auto DataSets()
    {
        // OperationBracket tests for the id 1 as a bare number, so a change of ids here must be
        // made there too.
        return std::make_tuple(net::ddl::DataSet<&TestObject::m_dsCounters>{1, "m_dsCounters"},
                               net::ddl::DataSet<&TestObject::m_dsLabel>{2, "m_dsLabel"});
    }
};

using TestObjectDOClass = net::ddl::DDLClass<TestObject, net::RootDOClass>;

// Registers TestObject under an id taken at registration time rather than a constant; "publish"
// gets it back through ClassIDOf.
class TestModule : public net::DDLRegistration {
public:
    TestModule() : net::DDLRegistration(true) {}
    void RegisterClasses() override { TestObjectDOClass::RegisterClass(net::DDLRegistration::TakeClassID()); }
};

TestModule testModule;
// Global because registerApplication is called through a plain function pointer and takes no
// arguments. The option loop in main replaces it before that hook is installed.
std::string applicationName = "ZEPTStation";

// Handed to the runtime as its registration hook. IsLinked keeps a repeated call from registering
// the module a second time, while the name is simply set again.
void registerApplication()
{
    net::SetApplicationName(applicationName.c_str());
    if (!testModule.IsLinked())
        testModule.Register();
}

// A master that never makes up its mind about a join.
void deferJoin(net::JoinSessionOperation& operation)
{
    // Each request gets this same answer, neither an approval nor a refusal, with a delay of 100
    // ms.
    operation.m_uiDecision = net::JoinSessionOperation::Deferred;
    operation.m_uiDelayMs = 100;
}

// endl flushes, which matters here: standard output to a pipe is fully buffered, and a test
// waiting for the answer would otherwise wait on text still held in this process.
void reply(const std::string& text)
{
    std::cout << text << std::endl;
}

// Writes lower-case digits without a prefix, at most eight of them, so the buffer has room to
// spare. 31 becomes "1f", the form parseHandle reads back.
std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Accepts digits with or without "0x". Text that starts with no hex digit gives 0 and does not
// throw, unlike the std::stoul calls used for options.
std::uint32_t parseHandle(const std::string& text)
{
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The NAT traversal engine probes only while someone listens to it; in the
// game that is the back end's connectivity tester.
struct SilentObserver : net::NATObserver {
    void OnSecureURLs(const net::StationURLList&, const net::StationURL&) override {}
    void OnURLs(const net::StationURLList&) override {}
};
// Has static storage, so the pointer given to Attach stays good until main has detached it.
SilentObserver natObserver;

// Reads the runtime's recorded code, not the result of one particular call, so it belongs straight
// after the failure, before another call can record its own.
std::string lastError()
{
    return hex(net::SystemError::GetLastErrorCode());
}

// Gives null when the core or its store is missing, when the store finds nothing, and when the
// object is of another class, such as a station. Callers take a CoreLock before the lookup and
// keep it until they are done with the pointer; a new caller must do the same.
TestObject* findTest(DOHandle handle)
{
    net::DOCore* core = net::DOCore::GetInstance();
    return core && core->GetStore() ? dynamic_cast<TestObject*>(core->GetStore()->Find(handle)) : nullptr;
}

// Only the loopback address is announced: the tests talk on loopback only.
void keepLoopbackURLs(std::uint16_t port)
{
    net::Network* network = net::Network::GetInstance();
    if (!network)
        return;
    net::StationURLList urls;
    network->GetLocalURLs(urls);
    // The loop walks the list filled above, not the network's own, so removing entries as it goes
    // does not disturb it.
    for (const net::StationURL& url : urls)
        network->RemoveLocalURL(url);
    net::StationURL local;
    local.SetAddress("127.0.0.1");
    local.SetPortNumber(port);
    network->AddLocalURL(local);
}

void dump()
{
    // Held until "end" is written, so that the whole listing describes one state while the worker
    // thread is running.
    net::CoreLock lock;
    net::DOCore* core = net::DOCore::GetInstance();
    reply("local " + hex(net::Station::GetLocalStationHandle()) + " session " +
          std::to_string(net::Session::GetMasterState()));
    if (core && core->GetStore()) {
        for (net::DuplicatedObject* object : core->GetStore()->Snapshot(net::ObjectStore::AllObjects)) {
            std::ostringstream line;
            // A test object's line may read "obj 2c TestObject master 1f level 0 flags 3 refs 1
            // seq 7 text -". Handles and flags are in hex, the level and the sequence in decimal.
            line << "obj " << hex(object->GetHandle()) << " " << object->GetClassNameString() << " master "
                 << hex(object->GetMasterStation()) << " level " << int(object->GetMasterLevel()) << " flags "
                 << hex(object->GetFlags()) << " refs " << object->GetRelevanceCount();
            if (auto* test = dynamic_cast<TestObject*>(object)) {
                // An empty or null text is shown as "-", which keeps a word in that place for a
                // reader that splits the line at spaces.
                const char* text = test->m_dsLabel.m_strText.CStr();
                line << " seq " << test->m_dsCounters.m_uiSeq << " text " << (text && *text ? text : "-");
            }
            if (object->IsAStation()) {
                // The static_cast rests on the IsAStation test just before it.
                auto* station = static_cast<net::Station*>(object);
                line << " state " << station->GetStationState() << " version "
                     << hex(station->GetIdentification().m_uiProductVersion);
            }
            reply(line.str());
        }
    }
    reply("end");
}

}  // namespace

// Works in three stages: options, then process-wide settings that are in place before MPCore is
// built, then a loop that carries out one command per input line. The loop ends at "leave",
// "crash" or the end of input. core and engine are fetched once and belong to the running network,
// so they must not be used after mp is deleted. A transport that does not start ends the process
// with status 1 before "ready".
int main(int argc, char** argv)
{
    std::uint16_t port = 9103;
    std::uint32_t timeout = 5000;
    std::uint16_t lanPort = 0;
    std::string name = "station";
    std::uint32_t version = 0;
    std::uint32_t build = 0;
    bool deferJoins = false;
    float loss = 0.0f;
    std::uint32_t latency = 0;
    std::uint32_t options = 0;
    std::uint32_t natID = 0;
    // Options are read as pairs. A last key without a value is dropped, an unknown key is skipped
    // along with its value, and a value that is no number makes std::stoul throw. With "--port
    // 9200 --lan-port" only the port is set.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--port")
            port = static_cast<std::uint16_t>(std::stoul(value));
        else if (key == "--timeout")
            timeout = static_cast<std::uint32_t>(std::stoul(value));
        else if (key == "--lan-port")
            lanPort = static_cast<std::uint16_t>(std::stoul(value));
        else if (key == "--name")
            name = value;
        else if (key == "--app")
            applicationName = value;
        else if (key == "--version")
            version = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        else if (key == "--loss")
            loss = std::stof(value);
        else if (key == "--latency")
            latency = static_cast<std::uint32_t>(std::stoul(value));
        else if (key == "--join-deadline")
            net::JobJoinSession::SetDeadline(static_cast<std::uint32_t>(std::stoul(value)));
        else if (key == "--defer-joins")
            deferJoins = value == "1";
        else if (key == "--build")
            build = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        else if (key == "--options")
            options = static_cast<std::uint32_t>(std::stoul(value));
        else if (key == "--nat-id")
            natID = static_cast<std::uint32_t>(std::stoul(value));
        else if (key == "--connect-timeout")
            net::JobJoinSession::SetConnectTimeout(static_cast<std::uint32_t>(std::stoul(value)));
    }
    // Both are set before the core exists and before its worker thread starts further down.
    net::ProcessSettings().useThreads.store(true);
    net::ProcessSettings().threadSafe.store(true);
    // Traces go to standard error: standard output carries the answers.
    net::TraceLog::GetInstance().SetDevice(new net::DebuggerLogDevice);
    net::SetDefaultPort(port);
    net::LANSessionDiscovery::SetPort(lanPort);
    net::LANSessionDiscovery::SetProbeAddress("127.0.0.1");
    net::StreamSettings& settings = net::StreamSettings::GetSettings(1);
    settings.SetEndPointTimeOut(timeout);
    // A quarter of the timeout leaves room for several keep-alives before a silent peer is given
    // up: 2000 gives 500. A timeout below 4 would divide to 0, so 1 is used instead.
    settings.SetKeepAliveInterval(timeout / 4 ? timeout / 4 : 1);
    settings.SetWindowSize(128);
    settings.SetResendFactors(1.0f, 1.0f, 50);
    // Zero stands for an option that was not given and leaves the library's own value, so
    // "--version 0" has no effect; the same goes for the build.
    if (version)
        net::JobJoinSession::GetAuthentication().m_uiVersion = version;
    if (build)
        net::JobJoinSession::GetAuthentication().m_uiBuild = build;
    net::ProductFacade::SetStationTimeout(timeout);
    net::ProductFacade::SetTerminationTimeout(timeout * 2);
    net::SetApplicationRegistrationHook(&registerApplication);
    if (deferJoins)
        net::JoinRequestHandler::SetApprovalCallback(&deferJoin);

    // Owned by a raw pointer and deleted by hand, because it has to go after backEnd, whose
    // destructor still makes calls over it.
    auto* mp = new net::MPCore;
    net::Core::GetInstance()->GetScheduler().StartWorkerThread();
    net::DOCore* core = mp->GetFacade()->GetDOCore();
    if (!core || !core->StartTransport()) {
        reply("error transport");
        return 1;
    }
    // Filled in before "ready" is written, and so before a command can create or join a session.
    // The version is read back from the authentication data, which covers both the option and the
    // library's default.
    core->GetIdentification().m_strIdentificationToken = name.c_str();
    core->GetIdentification().m_strProcessName = "station";
    core->GetIdentification().m_uiProductVersion = net::JobJoinSession::GetAuthentication().m_uiVersion;
    core->GetProtocol()->SetOptions(options);
    if (loss > 0.0f || latency) {
        // Emulated loss and latency on everything this station sends.
        net::Network* network = net::Network::GetInstance();
        net::UDPTransport* transport = network ? network->GetTransport() : nullptr;
        if (transport) {
            transport->GetOutgoingEmulation().lossProbability.store(loss);
            transport->GetOutgoingEmulation().latency.store(latency);
            // Stored last, so that a thread already sending finds the loss and the latency in
            // place once it sees the flag.
            transport->GetOutgoingEmulation().enabled.store(1);
        }
    }
    // The port is asked of the core rather than taken from the option, so the announced address
    // and the "ready" line agree with the transport.
    keepLoopbackURLs(core->GetPort());
    net::NATTraversalEngine* engine =
        net::Network::GetInstance() ? net::Network::GetInstance()->GetNATTraversalEngine() : nullptr;
    // Without --nat-id no observer is attached. Both ways out of the loop repeat this condition
    // around Detach, so the three places must stay alike.
    if (natID && engine) {
        engine->SetLocalConnectionID(natID);
        engine->Attach(&natObserver);
    }
    // Written once the setup is done: it tells the driver that commands may be sent, and on which
    // port this station can be reached.
    reply("ready " + std::to_string(core->GetPort()));

    // Lives outside the loop so that a login serves the commands after it. It must be reset before
    // mp is deleted.
    std::unique_ptr<BackEnd> backEnd;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        // A blank line gets no answer at all, so a driver must not wait for one.
        if (command.empty())
            continue;
        if (command == "create") {
            std::string session;
            in >> session;
            // Held until the answer is written, so the handle reported belongs to the session just
            // created.
            net::CoreLock lock;
            bool ok = net::Session::CreateSession(session.c_str(), true);
            reply(ok ? "ok " + hex(net::Station::GetLocalStationHandle()) : "error " + lastError());
        } else if (command == "join") {
            unsigned peer = 0;
            in >> peer;
            net::StationURLList urls;
            net::StationURL url;
            url.SetAddress("127.0.0.1");
            url.SetPortNumber(static_cast<std::uint16_t>(peer));
            urls.push_back(url);
            bool ok = net::Session::Join(urls);
            reply(ok ? "ok " + hex(net::Station::GetLocalStationHandle()) : "error " + lastError());
        } else if (command == "joinurl") {
            std::string text;
            in >> text;
            net::StationURLList urls;
            // Like "join", but the whole address comes from the caller, so it may carry more than
            // a loopback port.
            urls.push_back(net::StationURL(text.c_str()));
            bool ok = net::Session::Join(urls);
            reply(ok ? "ok " + hex(net::Station::GetLocalStationHandle()) : "error " + lastError());
        } else if (command == "probe") {
            // A peer's address as the back end relays it: probing it opens
            // this station's NAT to that peer.
            std::string text;
            in >> text;
            // engine is null when there is no network, and the answer is then "error probe".
            bool ok = engine && engine->ProbeURL(net::StationURL(text.c_str()));
            reply(ok ? "ok" : "error probe");
        } else if (command == "publish") {
            // Without a COUNT the extraction fails before it touches the variable, and one object
            // is published. A word that is no number sets it to 0, and the answer is a bare "ok".
            unsigned count = 1;
            in >> count;
            std::string handles;
            bool ok = true;
            // Stops at the first failure. Objects published before it stay published, though the
            // error answer does not list them. On success "publish 2" may answer "ok 2c 2d".
            for (unsigned i = 0; i < count && ok; ++i) {
                net::DuplicatedObject* object =
                    net::DuplicatedObject::CreateMaster(net::ddl::ClassIDOf<TestObject>::value, 5000);
                ok = object && object->Publish(5000);
                if (ok)
                    handles += " " + hex(object->GetHandle());
            }
            reply(ok ? "ok" + handles : "error " + lastError());
        } else if (command == "update" || command == "burst") {
            std::string handle;
            unsigned value = 0;
            std::string text;
            in >> handle >> value >> text;
            bool ok = true;
            // One loop serves both commands: "burst H 5" writes 1 to 5, while "update H 5" starts
            // at 5 and runs once. "burst H 0" writes nothing and answers "ok".
            unsigned first = command == "burst" ? 1 : value;
            for (unsigned seq = first; seq <= value && ok; ++seq) {
                // Taken anew for each value, so the worker thread gets a turn between updates. The
                // object may be gone by then, which is why it is also looked up each time.
                net::CoreLock lock;
                TestObject* object = findTest(parseHandle(handle));
                ok = object != nullptr;
                if (!ok)
                    break;
                object->m_dsCounters.m_uiSeq = seq;
                if (!text.empty())
                    object->m_dsLabel.m_strText = text.c_str();
                // Without a text only the counters are passed to Update; with one the call names
                // no data set, so that the changed label is covered too.
                ok = text.empty() ? object->Update(&object->m_dsCounters) : object->Update();
            }
            reply(ok ? "ok" : "error " + lastError());
        } else if (command == "call") {
            std::string handle;
            unsigned a = 0;
            unsigned b = 0;
            unsigned flags = 0;
            in >> handle >> a >> b >> flags;
            // Reference counted: the ReleaseRef at the end gives back the reference held from new,
            // after the state and outcome have been read.
            auto* call = new net::RMCContext;
            call->SetFlag(flags);
            std::uint32_t sum = 0;
            // Not under the core lock: the call waits for its answer.
            net::ddl::Invoke<&TestObject::OnAdd>(*call, parseHandle(handle), std::uint32_t{a}, std::uint32_t{b},
                                                 &sum);
            // sum means something only in this state; otherwise it may still be the 0 it started
            // with.
            if (call->GetState() == net::CallContext::CallSuccess)
                reply("ok " + std::to_string(sum));
            else
                reply("error " + hex(call->GetOutcome().GetReturnCode()));
            call->ReleaseRef();
        } else if (command == "pace") {
            // COUNT updates at HZ, each stamped with the time it is written.
            std::string handle;
            unsigned count = 0;
            unsigned hz = 60;
            in >> handle >> count >> hz;
            // The division is in whole microseconds: 60 Hz gives 16666. A rate of 0 is taken as 1,
            // which avoids a division by zero.
            auto period = std::chrono::microseconds(1000000 / (hz ? hz : 1));
            auto next = std::chrono::steady_clock::now();
            bool ok = true;
            for (unsigned seq = 1; seq <= count && ok; ++seq) {
                {
                    // The inner block lets go of the lock before the sleep; holding it would keep
                    // the core from working between updates.
                    net::CoreLock lock;
                    TestObject* object = findTest(parseHandle(handle));
                    ok = object != nullptr;
                    if (!ok)
                        break;
                    object->m_dsCounters.m_uiSeq = seq;
                    // Stamped before Update, so the latency measured at the other end includes the
                    // time the update waits here before it is sent.
                    object->m_dsCounters.m_ui64Sent = monotonicMicroseconds();
                    ok = object->Update(&object->m_dsCounters);
                }
                // Deadlines are counted from the start, not from the end of each pass, so the time
                // spent writing does not add up. After a slow pass the next ones follow without
                // sleeping until the schedule is met again.
                next += period;
                std::this_thread::sleep_until(next);
            }
            reply(ok ? "ok" : "error " + lastError());
        } else if (command == "latency") {
            // The count and the 50th, 95th and 99th percentiles and the
            // largest, in microseconds; the samples start anew.
            std::string handle;
            in >> handle;
            net::CoreLock lock;
            TestObject* object = findTest(parseHandle(handle));
            // Besides a missing object this catches an empty list, for which size() - 1 below
            // would wrap.
            if (!object || object->m_vLatencies.empty()) {
                reply("error none");
                continue;
            }
            std::vector<std::uint64_t> samples;
            samples.swap(object->m_vLatencies);
            std::sort(samples.begin(), samples.end());
            auto at = [&](double share) {
                // The index is cut down to a whole number. With 10 samples, 0.5 gives 4.5 and
                // picks index 4, and both 0.95 and 0.99 pick index 8; the largest is reported
                // separately.
                std::size_t index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1));
                return std::to_string(samples[index]);
            };
            reply("ok " + std::to_string(samples.size()) + " " + at(0.5) + " " + at(0.95) + " " + at(0.99) + " " +
                  std::to_string(samples.back()));
        } else if (command == "label") {
            std::string handle;
            std::size_t length = 0;
            in >> handle >> length;
            net::CoreLock lock;
            TestObject* object = findTest(parseHandle(handle));
            bool ok = object != nullptr;
            if (ok) {
                // The text is LENGTH times the letter x. "seen" reports the length that arrived,
                // so a test can compare the two without printing a long text.
                object->m_dsLabel.m_strText = std::string(length, 'x').c_str();
                ok = object->Update(&object->m_dsLabel);
            }
            reply(ok ? "ok" : "error " + lastError());
        } else if (command == "inject") {
            // Raw bytes to a station, sent as a message with its checksum.
            std::string station;
            std::string bytes;
            in >> station >> bytes;
            net::CoreLock lock;
            net::Station* target = net::Station::Find(parseHandle(station));
            auto* message = new net::Message;
            // Two digits make a byte and an odd last digit is dropped: "0a1b2" sends 0x0a and
            // 0x1b. A pair that does not start with a hex digit makes std::stoul throw.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                message->AppendU8(static_cast<std::uint8_t>(std::stoul(bytes.substr(i, 2), nullptr, 16)));
            bool ok = target && target->Send(*message, net::ObjDupProtocol::SendReliable).IsSuccess();
            // Runs whether or not a target was found, since the message was made before that was
            // known.
            message->ReleaseRef();
            reply(ok ? "ok" : "error send");
        } else if (command == "emigrate") {
            std::string handle;
            std::string station;
            in >> handle >> station;
            net::CoreLock lock;
            TestObject* object = findTest(parseHandle(handle));
            bool ok = object && object->EmigrateTo(parseHandle(station));
            reply(ok ? "ok" : "error " + lastError());
        } else if (command == "delete") {
            std::string handle;
            in >> handle;
            net::CoreLock lock;
            TestObject* object = findTest(parseHandle(handle));
            bool ok = object && object->Delete();
            reply(ok ? "ok" : "error " + lastError());
        } else if (command == "bundling") {
            std::string mode;
            in >> mode;
            // Any word other than "on" switches bundling off.
            core->SetBundlingEnabled(mode == "on");
            reply("ok");
        } else if (command == "flush") {
            net::Station::FlushAll();
            reply("ok");
        } else if (command == "seen") {
            std::string handle;
            in >> handle;
            net::CoreLock lock;
            TestObject* object = findTest(parseHandle(handle));
            // After arrivals of 1, 2 and 2 and no label the answer is "ok 3 0 2 0": the count,
            // whether the values only grew, the last value and the length of the text.
            if (!object)
                reply("error absent");
            else
                reply("ok " + std::to_string(object->m_uiSeen) + " " + (object->m_bIncreasing ? "1" : "0") + " " +
                      std::to_string(object->m_uiLastSeen) + " " +
                      std::to_string(object->m_dsLabel.m_strText.GetLength()));
        } else if (command == "dump") {
            dump();
        } else if (command == "describe") {
            std::string key;
            std::string value;
            in >> key >> value;
            net::CoreLock lock;
            // The attribute goes in first, so that a running session publishes it at once. Before
            // "create" there is no session, and the attribute waits in the local description.
            bool ok = core->GetLocalDescription()->AddAttribute(key.c_str(), value.c_str());
            if (net::Session* session = net::Session::GetInstance())
                session->PublishDescription();
            reply(ok ? "ok" : "error refused");
        } else if (command == "discover") {
            net::LANSessionDiscovery* lan = mp->GetFacade()->GetDiscovery();
            if (!lan) {
                reply("error none");
                continue;
            }
            lan->SendProbe();
            // Looks 100 times at most, 20 ms apart, so it waits about two seconds. It stops as
            // soon as one session is known; another that answers later may be absent from this
            // reply. Finding none gives a bare "ok".
            for (int i = 0; i < 100 && lan->GetFoundCount() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::string found;
            for (net::SessionDescription* description : lan->TakeFound()) {
                found += std::string(" ") + description->GetSessionName() + " " + description->GetApplicationName();
                char attributes[1024];
                description->AttributesToText(attributes, sizeof attributes);
                found += std::string(" ") + (*attributes ? attributes : "-");
                // TakeFound leaves a reference with this loop, given back once the names and
                // attributes have been copied into the answer.
                description->ReleaseRef();
            }
            reply("ok" + found);
        } else if (command == "clock") {
            net::CoreLock lock;
            reply(std::string("ok ") + (net::SessionClock::IsClockSynchronised() ? "1" : "0"));
        } else if (command == "time") {
            // Whether synchronised, the session time in ms and this machine's
            // monotonic clock in microseconds, read together.
            net::CoreLock lock;
            net::TimeValue session = net::SessionClock::GetSessionTime();
            std::uint64_t now = monotonicMicroseconds();
            reply(std::string("ok ") + (net::SessionClock::IsClockSynchronised() ? "1 " : "0 ") +
                  std::to_string(session) + " " + std::to_string(now));
        } else if (command == "account") {
            unsigned serverPort = 0;
            std::string user, password;
            in >> serverPort >> user >> password;
            net::BackEndServices::SetAccessKey("Qt4m7");
            auto* call = new net::ProtocolCallContext;
            // finished() is reached only when the call could be started, so a request refused at
            // once does not wait.
            bool ok = net::AccountManagementClient::RegisterNewAccount(
                          call, "r4kdwoznqpa", "127.0.0.1", static_cast<std::uint16_t>(serverPort), user.c_str(),
                          password.c_str(), 32, "") &&
                      finished(call);
            reply(ok ? "ok" : "error " + hex(call->GetOutcome().GetReturnCode()));
            call->ReleaseRef();
        } else if (command == "login") {
            unsigned serverPort = 0;
            std::string user, password;
            in >> serverPort >> user >> password;
            // Made at the first login and kept even if that fails, so a later "login" uses the
            // same object. Its destructor copes with a login that stopped halfway.
            if (!backEnd)
                backEnd = std::make_unique<BackEnd>();
            net::BackEndServices::SetAccessKey("Qt4m7");
            auto* call = new net::ProtocolCallContext;
            bool ok = backEnd->services.Login(call, user.c_str(), password.c_str(), "127.0.0.1",
                                              static_cast<std::uint16_t>(serverPort), &backEnd->credentials) &&
                      finished(call) && backEnd->credentials;
            // The clients need credentials to bind to, so they are made only after the login has
            // ended well, and both must bind for the answer to be "ok".
            if (ok) {
                backEnd->tester = std::make_unique<net::GXConnectivityTester>();
                backEnd->matchMaking = std::make_unique<net::MatchMakingClient>();
                ok = backEnd->tester->Bind(backEnd->credentials) && backEnd->matchMaking->Bind(backEnd->credentials);
            }
            reply(ok ? "ok " + std::to_string(backEnd->credentials->m_uiPrincipalID)
                     : "error " + hex(call->GetOutcome().GetReturnCode()));
            call->ReleaseRef();
        } else if (command == "host") {
            // A match of two this player hosts and takes part in: its peers
            // may reach it.
            net::Gathering gathering;
            gathering.SetDescription(net::String("station"));
            gathering.m_uiMinParticipants = gathering.m_uiMaxParticipants = 2;
            auto* call = new net::ProtocolCallContext;
            // m_idMyself is used below as the new gathering's id, which is why the registration
            // must be finished before taking part.
            bool ok = backEnd && backEnd->matchMaking->CallRegisterGathering(call, &gathering) && finished(call);
            // Made even when the registration failed and it will not be used, so that the release
            // below needs no condition.
            auto* join = new net::ProtocolCallContext;
            ok = ok && backEnd->matchMaking->CallParticipate(join, gathering.m_idMyself, net::String("")) &&
                 finished(join);
            reply(ok ? "ok " + std::to_string(gathering.m_idMyself) : "error host");
            join->ReleaseRef();
            call->ReleaseRef();
        } else if (command == "takepart") {
            // Taking part in another player's gathering: the back end hands
            // a station's address only to its gathering's peers.
            unsigned gathering = 0;
            in >> gathering;
            auto* call = new net::ProtocolCallContext;
            // An id of 0, which is also what a missing or unreadable number leaves, is refused
            // without asking the back end.
            const bool ok = backEnd && gathering != 0 &&
                            backEnd->matchMaking->CallParticipate(call, gathering, net::String("")) && finished(call);
            reply(ok ? "ok" : "error takepart");
            call->ReleaseRef();
        } else if (command == "lookup") {
            // Another player's station as the back end hands it out.
            unsigned pid = 0;
            in >> pid;
            auto* call = new net::ProtocolCallContext;
            bool found = false;
            net::StationURLList urls;
            // found and urls are filled by the answer, so they are tested after finished(), never
            // before. Of several addresses the reply gives the first.
            bool ok = backEnd && backEnd->services.GetSecureConnectionClient() &&
                      backEnd->services.GetSecureConnectionClient()->CallPlayerURLs(call, pid, &found, &urls) &&
                      finished(call) && found && !urls.empty();
            reply(ok ? "ok " + std::string(urls.front().GetText()) : "error lookup");
            call->ReleaseRef();
        } else if (command == "natcid") {
            // Whether peers known by their back-end connection id are probed
            // before they are dialled.
            reply(net::JobConnectEndPoint::IsNATByConnectionID() ? "ok 1" : "ok 0");
        } else if (command == "route") {
            unsigned from = 0, to = 0;
            in >> from >> to;
            // Covers the write against wrappers reading on other threads; once "ok" is out, later
            // sends follow the new route.
            std::lock_guard<std::mutex> guard(routeLock);
            routes[static_cast<std::uint16_t>(from)] = static_cast<std::uint16_t>(to);
            reply("ok");
        } else if (command == "leave") {
            // The order is fixed: the observer is detached while the engine exists, the back end
            // logs out while the network still runs, and then the core goes. "ok" comes last, so a
            // driver that reads it knows the teardown is over.
            if (natID && engine)
                engine->Detach();
            backEnd.reset();
            delete mp;
            reply("ok");
            return 0;
        } else if (command == "crash") {
            // Ends the process at once with status 9: no destructors, no logout and no answer. The
            // other stations are left to notice the silence by themselves.
            std::_Exit(9);
        } else {
            reply("error unknown");
        }
    }
    // Input that ends without "leave" gets the same teardown in the same order, but no answer.
    if (natID && engine)
        engine->Detach();
    backEnd.reset();
    delete mp;
    return 0;
}
