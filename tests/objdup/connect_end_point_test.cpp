// Dialling a URL list: each URL gets its share of the time-out, URLs marked
// for traversal are probed first, and a peer heard from another port is
// dialled again on that port.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/objdup/connections/connection_manager.h"
#include "net/runtime/call_context.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"
#include "net/transport/network.h"
#include "net_test_support.h"

namespace {

using net::StationURL;
using nettest::CoreFixture;

// An end point that answers its connect at once, as the script says.
class ScriptedEndPoint : public net::EndPoint {
public:
    // Keeps a pointer to the factory's script, not a copy, so the script is looked up at each
    // connect and the factory has to outlive the end point.
    ScriptedEndPoint(const StationURL& url, std::function<bool(const StationURL&, std::int32_t)>* script)
        : EndPoint(nullptr, url), m_pScript(script)
    {
    }
    bool IsConnected() const override { return m_bConnected; }
    // The callback runs before this function returns, so whoever dials must cope with being
    // completed inside its own call. The return value only says that the attempt was started;
    // whether it worked goes to the callback, after the connected flag has been set.
    net::Result Connect(net::Buffer*, net::Buffer*, CompletionCallback callback, void* argument,
                        std::int32_t timeoutMs) override
    {
        m_bConnected = (*m_pScript)(GetPeerURL(), timeoutMs);
        callback(net::Result(m_bConnected ? 0x00010001u : 0x80030004u), argument);
        return net::Result(0x00010001u);
    }

private:
    std::function<bool(const StationURL&, std::int32_t)>* m_pScript;
    bool m_bConnected = false;
};

class ScriptedFactory : public net::EndPointFactory {
public:
    bool AcceptsURL(const StationURL&) const override { return true; }
    net::EndPoint* MakeEndPoint(const StationURL& url) override
    {
        auto* endPoint = new ScriptedEndPoint(url, &script);
        // One more reference is taken for the factory, so an end point stays alive after the
        // manager has let go of it. The destructor gives these references back.
        endPoint->IncrementUseCount();
        made.push_back(endPoint);
        return endPoint;
    }
    ~ScriptedFactory() override
    {
        for (net::EndPoint* endPoint : made)
            endPoint->ReleaseRef();
    }
    std::function<bool(const StationURL&, std::int32_t)> script;
    std::vector<net::EndPoint*> made;
};

// Claims that each probe went out but sends nothing, so the engine hears from a peer only when a
// test calls HearPeerFrom.
struct NoChannel : net::NATProbeChannel {
    bool SendTo(const StationURL&, net::Buffer&) override { return true; }
};
struct NoObserver : net::NATObserver {
    void OnSecureURLs(const net::StationURLList&, const StationURL&) override {}
    void OnURLs(const net::StationURLList&) override {}
};

// A probe from the peer with connection id 7, as it arrives from a port.
void HearPeerFrom(net::NATTraversalEngine* engine, std::uint16_t port)
{
    std::uint8_t probe[13] = {0, 7, 0, 0, 0};
    StationURL from("prudp:/address=127.0.0.1;stream=5;sid=1");
    // The URL above carries no port, so the argument alone decides where the peer appears to be.
    from.SetPortNumber(port);
    engine->OnMessage(from, probe, sizeof probe);
}

class ConnectEndPoint : public ::testing::Test {
protected:
    ConnectEndPoint()
    {
        m_pNetwork = net::Network::AcquireInstance();
        m_pEngine = m_pNetwork->GetNATTraversalEngine();
        m_pEngine->SetProbeChannel(&m_channel);
        m_pEngine->SetLocalConnectionID(3);
        m_pEngine->Attach(&m_observer);
        m_manager.AddEndPointFactory(&m_factory);
    }
    // The engine holds pointers to the fixture's own channel and observer, so both are taken away
    // before they are destroyed and while the network is still held. The connection id switch is
    // static and would otherwise carry over into other tests.
    ~ConnectEndPoint() override
    {
        m_pEngine->Detach();
        m_pEngine->SetProbeChannel(nullptr);
        net::JobConnectEndPoint::SetNATByConnectionID(false);
        net::Network::ReleaseInstance();
    }

    // Dials the list; the outcome code, with the attempts in the order made.
    std::uint32_t Dial(const std::vector<std::string>& urls, std::uint32_t timeoutMs)
    {
        net::StationURLList list;
        for (const std::string& text : urls)
            list.push_back(StationURL(text.c_str()));
        auto* call = new net::CallContext;
        net::EndPoint* slot = nullptr;
        // True means only that the call was started; even an empty list gets that far and fails
        // through the call's outcome.
        EXPECT_TRUE(m_manager.ConnectEndPoint(call, nullptr, list, &slot, timeoutMs));
        // The core runs on a single thread, so the job moves on only when it is dispatched from
        // here. The limit of 200 rounds keeps a call that never finishes from hanging the test.
        for (int i = 0; i < 200 && call->GetState() == net::CallContext::CallInProgress; ++i)
            net::Scheduler::DispatchInCallingThread(5);
        std::uint32_t code = call->GetOutcome().GetReturnCode();
        // The slot is filled exactly when the call succeeds; on a failure it is still null.
        EXPECT_EQ(slot != nullptr, code == 0x00010001u);
        net::ConnectionManager::ReleaseEndPoint(slot);
        call->ReleaseRef();
        return code;
    }

    CoreFixture m_core{CoreFixture::SingleThread};
    net::Network* m_pNetwork = nullptr;
    net::NATTraversalEngine* m_pEngine = nullptr;
    NoChannel m_channel;
    NoObserver m_observer;
    // Declared before the manager and so destroyed after it, because the manager is given a
    // pointer to this factory.
    ScriptedFactory m_factory;
    net::ConnectionManager m_manager{static_cast<net::TransportListener*>(nullptr), false};
};

TEST_F(ConnectEndPoint, EachURLGetsItsShareOfTheTimeOutAndAllFailingFailsTheCall)
{
    std::vector<std::int32_t> timeouts;
    m_factory.script = [&](const StationURL&, std::int32_t timeoutMs) {
        timeouts.push_back(timeoutMs);
        return false;
    };
    EXPECT_EQ(Dial({"prudp:/address=127.0.0.1;port=1001", "prudp:/address=127.0.0.1;port=1002",
                    "prudp:/address=127.0.0.1;port=1003"},
                   3000),
              0x80050002u);
    // 3000 split over three URLs gives 1000 for each. The next dial has no URL at all and fails
    // with the same code, and the size staying at 3 shows that nothing was tried.
    EXPECT_EQ(timeouts, (std::vector<std::int32_t>{1000, 1000, 1000}));
    EXPECT_EQ(Dial({}, 3000), 0x80050002u);
    EXPECT_EQ(timeouts.size(), 3u);
}

TEST_F(ConnectEndPoint, OnlyURLsMarkedForTraversalAreProbedBeforeTheyAreDialled)
{
    struct Case {
        const char* name;
        const char* url;
        bool byConnectionID;
        bool probed;
    };
    // Both low bits of the type are needed: 3 and 7 contain them, 1 and 2 hold just one each. With
    // the switch on, a connection id is enough without a type. Ports and ids differ from row to
    // row so that a probed URL counts as a new target.
    const Case cases[] = {
        {"both type bits", "prudp:/address=127.0.0.1;port=1001;type=3;GXCID=7", false, true},
        {"both bits among others", "prudp:/address=127.0.0.1;port=1002;type=7;GXCID=8", false, true},
        {"only the first bit", "prudp:/address=127.0.0.1;port=1003;type=1;GXCID=9", false, false},
        {"only the second bit", "prudp:/address=127.0.0.1;port=1004;type=2;GXCID=10", false, false},
        {"no type", "prudp:/address=127.0.0.1;port=1005;GXCID=11", false, false},
        {"a connection id with the switch on", "prudp:/address=127.0.0.1;port=1006;GXCID=12", true, true},
        {"no connection id with the switch on", "prudp:/address=127.0.0.2;port=1007", true, false},
    };
    m_factory.script = [](const StationURL&, std::int32_t) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::JobConnectEndPoint::SetNATByConnectionID(c.byConnectionID);
        // Targets from earlier rows stay in the engine, so each row is measured against the count
        // just before it.
        std::size_t before = m_pEngine->GetTargetCount();
        EXPECT_EQ(Dial({c.url}, 1000), 0x00010001u);
        EXPECT_EQ(m_pEngine->GetTargetCount(), before + (c.probed ? 1 : 0));
    }
}

TEST_F(ConnectEndPoint, APeerHeardFromAnotherPortIsDialledAgainThere)
{
    // The first dial goes to the port the peer was given by; while it fails
    // the peer's probe comes in from the port its NAT really uses.
    std::vector<std::uint16_t> dialled;
    m_factory.script = [&](const StationURL& url, std::int32_t) {
        dialled.push_back(url.GetPortNumber());
        // The probe is heard during the first attempt, before that attempt reports its failure.
        // Port 4000 then fails, the job finds 4111 known for the peer and dials once more.
        if (dialled.size() == 1)
            HearPeerFrom(m_pEngine, 4111);
        return url.GetPortNumber() == 4111;
    };
    EXPECT_EQ(Dial({"prudp:/address=127.0.0.1;port=4000;type=3;GXCID=7"}, 1000), 0x00010001u);
    EXPECT_EQ(dialled, (std::vector<std::uint16_t>{4000, 4111}));

    // Once the port is known the first dial already uses it.
    dialled.clear();
    // The URL still names port 4000; the engine remembers the peer's port from the call before.
    EXPECT_EQ(Dial({"prudp:/address=127.0.0.1;port=4000;type=3;GXCID=7"}, 1000), 0x00010001u);
    EXPECT_EQ(dialled, (std::vector<std::uint16_t>{4111}));
}

TEST_F(ConnectEndPoint, APeerThatKeepsMovingIsNotChasedForEver)
{
    std::vector<std::uint16_t> dialled;
    m_factory.script = [&](const StationURL& url, std::int32_t) {
        dialled.push_back(url.GetPortNumber());
        // Each attempt makes the peer show up on a port not heard before: 5001 after the first,
        // 5002 after the second, and so on. There is always a new port to try, and only the retry
        // bound ends it.
        HearPeerFrom(m_pEngine, static_cast<std::uint16_t>(5000 + dialled.size()));
        return false;
    };
    EXPECT_EQ(Dial({"prudp:/address=127.0.0.1;port=5000;type=3;GXCID=7", "prudp:/address=127.0.0.2;port=6000;type=2"},
                   4000),
              0x80050002u);
    // The first URL, then one retry per new port up to the bound, then the next URL.
    ASSERT_EQ(dialled.size(), 2 + net::JobConnectEndPoint::kMaxURLRetries);
    // The second URL has type 2 and is not probed, so it is dialled once, on its own port, with no
    // retries.
    EXPECT_EQ(dialled.back(), 6000);
}

}  // namespace
