// Protocol calls through two request brokers joined by loopback end points:
// requests, responses, unknown protocols, postponed methods and local calls.
#include <gtest/gtest.h>

#include <string>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/call_context.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "objdup_test_support.h"

namespace {

using net::CallContext;
using net::Message;
using objduptest::FromHex;
using objduptest::Harness;
using objduptest::Hex;
using Scope = net::DOCore::Scope;

// Leads the response payloads spelled out in hex below as the byte 07, so a new value here means
// new hex strings there.
constexpr std::uint8_t kCalculator = 7;

// Method 1 adds two numbers; method 2 answers 99 after postponing itself
// once by 30 ms.
class Calculator : public net::ServerProtocol {
public:
    Calculator() { SetProtocolID(kCalculator); }
    // Reads the method id first, then the parameters, in the order Call wrote them. An outcome is
    // set only by method 1 and the unknown case; method 2's second run sets none and its caller
    // still sees CallSuccess.
    void DispatchCall(Message& request, Message& result, bool& responseWanted, net::EndPoint*) override
    {
        // Counts every entry, the postponed one included, which is how a test can tell a rerun
        // from a first run.
        ++calls;
        responseWanted = true;
        switch (ExtractMethodID(request)) {
        case 1: {
            std::uint32_t a = 0, b = 0;
            // Both reads must succeed before anything is appended, so a request that is cut short
            // leaves the result empty and carries only the failure code.
            if (request.ExtractU32(&a) && request.ExtractU32(&b)) {
                result.AppendU32(a + b);
                SetCallOutcome(net::Result(net::ResultCode::kSuccess));
            } else {
                SetCallOutcome(net::Result(0x8001000A));
            }
            return;
        }
        case 2:
            // The entry count is 1 on the first run only. Without this check the rerun would
            // postpone itself again and the 99 would never be sent. No answer leaves for the
            // postponed run, although responseWanted is already true.
            if (GetCurrentCall()->GetEntryCount() == 1) {
                GetCurrentCall()->Postpone(30);
                return;
            }
            result.AppendU32(99);
            return;
        // The caller sees this as a CallFailure with kUnknownOutcome.
        default: SetUnknownMethod(); return;
        }
    }
    int calls = 0;
};

// Unregisters itself and lets its reference go while it answers a call, as
// an owner on another thread may; it notes whether it was destroyed before
// the broker was done with the call.
class Departing : public net::ServerProtocol {
public:
    // Differs from kCalculator because a broker takes one server per id, and both are registered
    // with the same broker.
    static constexpr std::uint8_t kID = 8;
    Departing(net::ProtocolRequestBroker* broker, bool* destroyed, bool* destroyedInCall)
        : m_pBroker(broker), m_pDestroyed(destroyed), m_pDestroyedInCall(destroyedInCall)
    {
        SetProtocolID(kID);
    }
    // A current call at this point means that the broker is still inside DispatchCall. Both flags
    // belong to the test and must outlive this object.
    ~Departing() override
    {
        *m_pDestroyed = true;
        *m_pDestroyedInCall = GetCurrentCall() != nullptr;
    }
    // The answer is written before the protocol lets itself go. ReleaseRef comes last and drops
    // the reference that new gave, so the test must not release this object itself.
    void DispatchCall(Message&, Message& result, bool& responseWanted, net::EndPoint*) override
    {
        result.AppendU32(7);
        SetCallOutcome(net::Result(net::ResultCode::kSuccess));
        responseWanted = true;
        m_pBroker->UnregisterProtocol(this);
        ReleaseRef();
    }

private:
    net::ProtocolRequestBroker* m_pBroker;
    bool* m_pDestroyed;
    bool* m_pDestroyedInCall;
};

class CalculatorClient : public net::ClientProtocol {
public:
    // The id can be chosen so that a test can address a protocol that nobody serves, or one other
    // than the calculator.
    explicit CalculatorClient(std::uint8_t id = kCalculator) { SetProtocolID(id); }
    // Takes the single 32-bit value of a response and stores it through the pointer that Call
    // added at index 0. A response too short for that value returns false and leaves the caller's
    // variable as it was.
    bool ReadResponse(Message& response, CallContext* call) override
    {
        auto* context = static_cast<net::ProtocolCallContext*>(call);
        std::uint32_t value = 0;
        if (!response.ExtractU32(&value))
            return false;
        if (auto* out = static_cast<std::uint32_t*>(context->GetReturnValuePointer(0)))
            *out = value;
        return true;
    }
};

// Station 0's broker calls station 1's, which serves the calculator.
class Brokers : public ::testing::Test {
protected:
    // Wires the path client, broker A, link A, link B, broker B, server. The links are connected
    // and have their listeners before any test can send.
    Brokers()
    {
        m_pLinkA = new net::LoopbackEndPoint(&h.Core(0));
        m_pLinkB = new net::LoopbackEndPoint(&h.Core(1));
        net::LoopbackEndPoint::Connect(m_pLinkA, m_pLinkB);
        m_pBrokerA = new net::ProtocolRequestBroker;
        m_pBrokerB = new net::ProtocolRequestBroker;
        m_pLinkA->SetListener(m_pBrokerA);
        m_pLinkB->SetListener(m_pBrokerB);
        m_pServer = new Calculator;
        m_pClient = new CalculatorClient;
        EXPECT_TRUE(m_pBrokerB->RegisterProtocol(m_pServer));
        EXPECT_TRUE(m_pBrokerA->RegisterProtocol(m_pClient));
        m_pClient->SetEndPoint(m_pLinkA);
    }
    ~Brokers() override
    {
        // Lets outstanding work finish while the protocols are still registered and the links
        // still exist; only then is everything unregistered and released.
        h.Pump();
        m_pBrokerA->UnregisterProtocol(m_pClient);
        m_pBrokerB->UnregisterProtocol(m_pServer);
        m_pServer->ReleaseRef();
        m_pClient->ReleaseRef();
        m_pBrokerA->ReleaseRef();
        m_pBrokerB->ReleaseRef();
        m_pLinkA->ReleaseRef();
        m_pLinkB->ReleaseRef();
    }

    // A request of the client for the protocol id and method.
    net::ProtocolCallContext* Call(std::uint8_t protocol, std::uint32_t method, std::uint32_t* result,
                                   bool send = true)
    {
        // The new context is returned with its reference, so each test releases the call it gets.
        // The variable behind result must live until the answer has been read, which is usually in
        // a later Pump.
        auto* call = new net::ProtocolCallContext;
        Message* request = new Message;
        // The order is the wire format: protocol id, call id, method id, then parameters.
        // DispatchCall extracts the method id and the two numbers from what follows the call id,
        // so moving one of these lines breaks the reading side.
        net::AppendProtocolID(*request, protocol, true);
        EXPECT_TRUE(net::Protocol::AddCallID(*request, call));
        net::Protocol::AddMethodID(*request, method);
        // These operands go out with every method, even those that do not read them. Method 1
        // makes 40 + 2 = 42 of them.
        request->AppendU32(40);
        request->AppendU32(2);
        call->AddReturnValuePointer(result);
        if (send)
            m_pBrokerA->SendProtocolMessage(m_pClient, call, *request);
        request->ReleaseRef();
        return call;
    }

    // Two stations. As a member it is destroyed after the destructor's body, so the cores still
    // exist while links and brokers are released.
    Harness h{2};
    net::LoopbackEndPoint* m_pLinkA;
    net::LoopbackEndPoint* m_pLinkB;
    net::ProtocolRequestBroker* m_pBrokerA;
    net::ProtocolRequestBroker* m_pBrokerB;
    Calculator* m_pServer;
    CalculatorClient* m_pClient;
};

TEST_F(Brokers, ARequestIsAnsweredWithItsResult)
{
    Scope scope(&h.Core(0));
    std::uint32_t sum = 0;
    net::ProtocolCallContext* call = Call(kCalculator, 1, &sum);
    // Nothing has been answered before this; the request, the dispatch and the response all happen
    // while pumping.
    h.Pump();
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(call->GetOutcome().GetReturnCode(), net::ResultCode::kSuccess);
    EXPECT_EQ(sum, 42u);
    call->ReleaseRef();
}

TEST_F(Brokers, ResponsesCarryTheOutcomeBeforeTheCallID)
{
    Scope scope(&h.Core(0));
    // Keeps the responses on station 1's side so that their bytes can be examined before station 0
    // reads them.
    m_pLinkB->Hold();
    std::uint32_t sum = 0;
    net::ProtocolCallContext* ok = Call(kCalculator, 1, &sum);
    net::ProtocolCallContext* unknown = Call(kCalculator, 5, &sum);
    h.Pump();
    ASSERT_EQ(m_pLinkB->GetHeldCount(), 2u);
    auto payload = [](const net::Buffer* b) {
        // Skips the four bytes in front of the protocol id. The stray answer in a later test shows
        // them as a length: 0a000000 is 10, the number of bytes after it.
        return std::vector<std::uint8_t>(b->GetContentPtr() + 4, b->GetContentPtr() + b->GetContentSize());
    };
    std::uint32_t first = ok->GetCallID();
    std::uint32_t second = unknown->GetCallID();
    // Writes a number as hex with its low byte first, as in the message: 1 becomes 01000000. The
    // call ids are known only at run time, so they cannot be part of a fixed string.
    auto word = [](std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
        return std::string(text);
    };
    // Success: the id, the result. Failure: the code, then the id.
    EXPECT_EQ(Hex(payload(m_pLinkB->PeekHeld(0))), Hex(FromHex("07 01 " + word(first) + " 2a000000")));
    // After the 00 that marks a failure, 01000180 is 0x80010001 with its low byte first.
    EXPECT_EQ(Hex(payload(m_pLinkB->PeekHeld(1))), Hex(FromHex("07 00 01000180 " + word(second))));
    m_pLinkB->ReleaseHeld();
    h.Pump();
    EXPECT_EQ(ok->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(unknown->GetState(), CallContext::CallFailure);
    EXPECT_EQ(unknown->GetOutcome().GetReturnCode(), net::ResultCode::kUnknownOutcome);
    ok->ReleaseRef();
    unknown->ReleaseRef();
}

TEST_F(Brokers, UnknownProtocolsGetAFailureExceptProtocolOne)
{
    nettest::TraceCapture lines;
    std::uint32_t sum = 0;
    Scope scope(&h.Core(0));
    // A client for protocol 9 and one for protocol 1, neither served.
    auto* nine = new CalculatorClient(9);
    auto* one = new CalculatorClient(1);
    m_pBrokerA->RegisterProtocol(nine);
    m_pBrokerA->RegisterProtocol(one);
    nine->SetEndPoint(m_pLinkA);
    one->SetEndPoint(m_pLinkA);
    // Call always sends for m_pClient, so the member is exchanged for the client under test. The
    // last two swaps undo the first two in reverse order, which puts every pointer back before the
    // fixture's destructor uses m_pClient.
    std::swap(m_pClient, nine);
    net::ProtocolCallContext* toNine = Call(9, 1, &sum);
    std::swap(m_pClient, one);
    net::ProtocolCallContext* toOne = Call(1, 1, &sum);
    std::swap(m_pClient, one);
    std::swap(m_pClient, nine);
    h.Pump();
    EXPECT_EQ(toNine->GetState(), CallContext::CallFailure);
    EXPECT_EQ(toNine->GetOutcome().GetReturnCode(), net::ResultCode::kUnknownProtocol);
    // Protocol 1 gets no failure response, so its caller is left pending even after the pump.
    EXPECT_EQ(toOne->GetState(), CallContext::CallInProgress);
    EXPECT_TRUE(lines.Contains("unknown protocol (ID 9, Type server)"));
    for (CalculatorClient* client : {nine, one}) {
        m_pBrokerA->UnregisterProtocol(client);
        client->ReleaseRef();
    }
    toNine->ReleaseRef();
    toOne->ReleaseRef();
}

TEST_F(Brokers, OneProtocolPerIdAndRole)
{
    auto* second = new Calculator;
    // Refused because m_pServer already holds this id as a server. The client below has the same
    // id but another role, so it is accepted, and each lookup by role finds its own object.
    EXPECT_FALSE(m_pBrokerB->RegisterProtocol(second));
    auto* client = new CalculatorClient;
    EXPECT_TRUE(m_pBrokerB->RegisterProtocol(client));
    EXPECT_EQ(m_pBrokerB->FindProtocolByID(kCalculator, net::Protocol::ServerRole), m_pServer);
    EXPECT_EQ(m_pBrokerB->FindProtocolByID(kCalculator, net::Protocol::ClientRole), client);
    m_pBrokerB->UnregisterProtocol(client);
    second->ReleaseRef();
    client->ReleaseRef();
}

TEST_F(Brokers, AResponseForNoPendingCallIsConsumed)
{
    Scope scope(&h.Core(0));
    std::uint32_t sum = 0;
    net::ProtocolCallContext* call = Call(kCalculator, 1, &sum);
    // An answer for a call id nobody waits for.
    std::vector<std::uint8_t> stray = FromHex("0a000000 07 01 39300000 05000000");
    // The bytes say success for call id 0x3039 (12345) with the result 5. The real call is still
    // open and must end with its own 42.
    m_pLinkA->Inject(stray.data(), static_cast<std::uint32_t>(stray.size()));
    h.Pump();
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(sum, 42u);
    call->ReleaseRef();
}

TEST_F(Brokers, APostponedMethodRunsAgainAndAnswersOnce)
{
    Scope scope(&h.Core(0));
    // Holding the answers lets the test count them: none after the postponed run, exactly one
    // after the rerun.
    m_pLinkB->Hold();
    std::uint32_t value = 0;
    net::ProtocolCallContext* call = Call(kCalculator, 2, &value);
    h.Pump();
    EXPECT_EQ(m_pServer->calls, 1);
    EXPECT_EQ(m_pLinkB->GetHeldCount(), 0u);
    // One millisecond short of the 30 asked for, so the method must not have run again yet.
    h.Advance(29);
    EXPECT_EQ(m_pServer->calls, 1);
    h.Advance(1);
    EXPECT_EQ(m_pServer->calls, 2);
    EXPECT_EQ(m_pLinkB->GetHeldCount(), 1u);
    m_pLinkB->ReleaseHeld();
    h.Pump();
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(value, 99u);
    call->ReleaseRef();
}

TEST_F(Brokers, AProtocolLetGoDuringItsCallLivesUntilTheCallEnds)
{
    Scope scope(&h.Core(0));
    bool destroyed = false, destroyedInCall = false;
    // The test keeps no pointer, since the object releases its own reference in DispatchCall. From
    // then on only the broker can keep it alive until the call is over.
    ASSERT_TRUE(m_pBrokerB->RegisterProtocol(new Departing(m_pBrokerB, &destroyed, &destroyedInCall)));
    auto* client = new CalculatorClient(Departing::kID);
    ASSERT_TRUE(m_pBrokerA->RegisterProtocol(client));
    client->SetEndPoint(m_pLinkA);
    std::swap(m_pClient, client);
    std::uint32_t value = 0;
    net::ProtocolCallContext* call = Call(Departing::kID, 1, &value);
    std::swap(m_pClient, client);
    h.Pump();
    EXPECT_TRUE(destroyed);
    // Together with the check above: the object did go, but only once the call was no longer
    // current.
    EXPECT_FALSE(destroyedInCall);
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(m_pBrokerB->FindProtocolByID(Departing::kID, net::Protocol::ServerRole), nullptr);
    m_pBrokerA->UnregisterProtocol(client);
    client->ReleaseRef();
    call->ReleaseRef();
}

TEST_F(Brokers, ALocalCallIsDispatchedAtOnce)
{
    // Client and server both live at station 1 here, so that station's core is the current one.
    Scope scope(&h.Core(1));
    auto* local = new CalculatorClient;
    local->SetLocal(true);
    ASSERT_TRUE(m_pBrokerB->RegisterProtocol(local));
    std::swap(m_pClient, local);
    // Call sends through m_pBrokerA, so the brokers trade places for its duration. The local
    // client is given no end point, and the call is already finished when Call returns: no Pump
    // stands between it and the checks.
    std::swap(m_pBrokerA, m_pBrokerB);
    std::uint32_t sum = 0;
    net::ProtocolCallContext* call = Call(kCalculator, 1, &sum);
    std::swap(m_pBrokerA, m_pBrokerB);
    std::swap(m_pClient, local);
    EXPECT_EQ(call->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(sum, 42u);
    m_pBrokerB->UnregisterProtocol(local);
    local->ReleaseRef();
    call->ReleaseRef();
}

}  // namespace
