/*
 * Gives the object tests a class whose handlers leave traces in its members, and a harness that
 * runs several stations in one process. A test publishes through the harness, which enters the
 * core of the chosen station, creates and duplicates the object, flushes the bundles and pumps the
 * scheduler until the copies have arrived. The handlers then run inside those pumps, and the test
 * reads what they recorded. Classes have to be registered before a session is built and stay so
 * until it has gone, which the member order of the harness ensures. The remaining functions turn
 * message bytes into text and back for comparison.
 */
#include "objdup_test_support.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/method_ids.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"

namespace objduptest {

void TestObject::OperationBracket(net::Operation& operation, std::uint32_t phase)
{
    // Dataset 1 is m_dsCounters in DataSets(), so updates of the label or the position add nothing
    // to m_vSeen.
    if (phase == 1 && operation.GetType() == net::Operation::UpdateDataSet && operation.Concerns(1))
        m_vSeen.push_back(m_dsCounters.m_uiSeq);
    DuplicatedObject::OperationBracket(operation, phase);
}

void TestObject::OnAdd(net::CallMethodOperation&, std::uint32_t a, std::uint32_t b, std::uint32_t* sum)
{
    ++m_uiCalls;
    *sum = a + b;
}

void TestObject::OnSleep(net::CallMethodOperation& op, std::uint32_t ms, std::uint32_t* runs)
{
    // Counts runs, not calls: a call that postpones itself twice adds three.
    ++m_uiCalls;
    std::uint32_t now = static_cast<std::uint32_t>(net::Time::GetTime());
    // Only the first run stores the start time; the user word carries it across the postponed
    // runs.
    if (op.GetEntryCount() == 1)
        op.SetUserWord(now);
    // Unsigned subtraction stays right when the 32-bit time wraps between two runs.
    std::uint32_t waited = now - op.GetUserWord();
    if (waited < ms) {
        // With ms = 120 and runs exactly when due, the waits are 50, 50 and 20, and the fourth run
        // answers 4. Until then *runs is left unwritten.
        op.Postpone(ms - waited < 50 ? ms - waited : 50);
        return;
    }
    *runs = op.GetEntryCount();
}

void TestObject::OnPing(std::uint32_t value)
{
    m_vPings.push_back(value);
}

void TestObject::OnMeasure(net::CallMethodOperation&, net::String text, std::uint32_t* length)
{
    ++m_uiCalls;
    *length = static_cast<std::uint32_t>(text.GetLength());
}

void TestModule::RegisterClasses()
{
    TestObjectDOClass::RegisterClass(net::DDLRegistration::TakeClassID());
}

Classes::Classes()
{
    // The module has to be known before RegisterAllClasses, which is what leads to its
    // RegisterClasses.
    m_module.Register();
    net::RegisterAllClasses();
}

Classes::~Classes()
{
    net::UnregisterAllClasses();
    net::DDLRegistration::UnlinkAll();
}

std::uint32_t Classes::TestClassID() const
{
    return net::ddl::ClassIDOf<TestObject>::value;
}

Harness::Harness(std::uint32_t stations, nettest::CoreFixture::Mode mode)
    : m_clock(mode == nettest::CoreFixture::SingleThread ? std::optional<nettest::FakeClock>(std::in_place)
                                                          : std::nullopt),
      m_core(mode),
      m_pSession(std::make_unique<net::LoopbackSession>(stations))
{
    EXPECT_TRUE(m_pSession->IsComplete());
    Pump();
}

Harness::~Harness()
{
    // Lets queued jobs finish while the session they may refer to still exists.
    Pump();
    m_pSession.reset();
}

void Harness::Pump()
{
    net::Scheduler& scheduler = m_core.scheduler();
    if (!scheduler.HasWorkerThread()) {
        // Several rounds, because a job may queue others, such as a reply to a delivered message.
        for (int i = 0; i < 4; ++i)
            net::Scheduler::DispatchInCallingThread(1000);
        return;
    }
    for (int i = 0; i < 10000 && scheduler.GetTotalQueueSize() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An empty queue does not prove that the job taken last has finished, so it gets a little more
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Harness::Advance(std::uint64_t ms)
{
    // Advance(25) moves the clock by 10, 10 and 5 and pumps after each; Advance(0) does not even
    // pump.
    for (std::uint64_t done = 0; done < ms; done += 10) {
        nettest::FakeClock::Advance(ms - done < 10 ? ms - done : 10);
        Pump();
    }
}

TestObject* Harness::Publish(std::uint32_t i, bool duplicate)
{
    net::DOCore::Scope scope(&Core(i));
    auto* object = static_cast<TestObject*>(net::DuplicatedObject::CreateMaster(TestClassID(), 0));
    if (!object || !object->Publish(0))
        return nullptr;
    if (duplicate)
        for (std::uint32_t j = 0; j < m_pSession->GetStationCount(); ++j)
            if (j != i)
                Duplicate(i, object, j);
    // With bundling on, the copies wait in the bundles until flushed.
    net::Station::FlushAll();
    Pump();
    return object;
}

bool Harness::Duplicate(std::uint32_t i, net::DuplicatedObject* object, std::uint32_t j)
{
    return m_pSession->Duplicate(i, object, j);
}

net::DuplicatedObject* Harness::Find(std::uint32_t i, DOHandle handle)
{
    return Core(i).GetStore()->Find(handle);
}

TestObject* Harness::FindTest(std::uint32_t i, DOHandle handle)
{
    // Null both when the handle is unknown and when the object is of another class.
    return dynamic_cast<TestObject*>(Find(i, handle));
}

std::vector<std::uint8_t> PayloadOf(const net::Message& message)
{
    const net::Buffer* buffer = message.GetBuffer();
    // Without this check a short buffer would give a range that starts behind its end.
    if (!buffer || buffer->GetContentSize() < net::Message::kHeaderSize)
        return {};
    return std::vector<std::uint8_t>(buffer->GetContentPtr() + net::Message::kHeaderSize,
                                     buffer->GetContentPtr() + buffer->GetContentSize());
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

std::vector<std::uint8_t> FromHex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    // -1 means that no first digit is pending; an odd digit at the end is dropped, so "abc" gives
    // one byte, 0xab.
    int high = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            continue;  // spaces and separators
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return bytes;
}

}  // namespace objduptest
