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
    ++m_uiCalls;
    std::uint32_t now = static_cast<std::uint32_t>(net::Time::GetTime());
    if (op.GetEntryCount() == 1)
        op.SetUserWord(now);
    std::uint32_t waited = now - op.GetUserWord();
    if (waited < ms) {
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
    net::DDLRegistration::ResetClassIDs();
    net::WellKnownObject::ResetAll();
    net::MethodIDGenerator::Reset();
    net::DOClassesTable::RegisterCoreClasses();
    m_module.Register();
    net::DDLRegistration::InitializeAll();
}

Classes::~Classes()
{
    net::DDLRegistration::ReleaseAll();
    net::DOClassesTable::Clear();
    net::DDLRegistration::UnlinkAll();
    net::DDLRegistration::ResetClassIDs();
    net::WellKnownObject::ResetAll();
    net::MethodIDGenerator::Reset();
    net::Session::SetWellKnownHandle(0);
    net::PromotionReferee::SetRefereeHandle(0);
}

std::uint32_t Classes::TestClassID() const
{
    return net::ddl::ClassIDOf<TestObject>::value;
}

Harness::Harness(std::uint32_t stations, nettest::CoreFixture::Mode mode)
    : m_clock(mode == nettest::CoreFixture::SingleThread ? std::optional<nettest::FakeClock>(std::in_place)
                                                          : std::nullopt),
      m_core(mode)
{
    for (std::uint32_t i = 0; i < stations; ++i) {
        m_vCores.push_back(std::make_unique<net::DOCore>(net::DOCore::Unregistered));
        net::DOCore::Scope scope(m_vCores[i].get());
        net::Station::SetLocalStationHandle(StationHandle(i));
        m_vCores[i]->SetReady();
    }
    m_vLinks.assign(stations, std::vector<net::LoopbackEndPoint*>(stations, nullptr));
    for (std::uint32_t i = 0; i < stations; ++i) {
        for (std::uint32_t j = i + 1; j < stations; ++j) {
            auto* a = new net::LoopbackEndPoint(m_vCores[i].get());
            auto* b = new net::LoopbackEndPoint(m_vCores[j].get());
            net::LoopbackEndPoint::Connect(a, b);
            a->SetListener(m_vCores[i]->GetProtocol());
            b->SetListener(m_vCores[j]->GetProtocol());
            a->AttachStation(StationHandle(j));
            b->AttachStation(StationHandle(i));
            m_vLinks[i][j] = a;
            m_vLinks[j][i] = b;
        }
    }
    DOHandle session = net::Session::GetWellKnownHandle();
    for (std::uint32_t i = 0; i < stations; ++i) {
        net::DOCore::Scope scope(m_vCores[i].get());
        if (i == 0) {
            net::DuplicatedObject* master = net::DuplicatedObject::CreateWellKnown(session);
            EXPECT_TRUE(master && master->Publish());
        } else {
            net::DuplicatedObject* copy = net::DuplicatedObject::CreateDuplica(session, StationHandle(0));
            net::AddToStoreOperation add(StationHandle(0), copy, false);
            EXPECT_TRUE(copy->ProcessOperation(add));
        }
        net::DuplicatedObject* local = net::DuplicatedObject::CreateMasterWithID(net::CoreClassIDs::Station(), i + 1);
        EXPECT_TRUE(local && local->Publish());
        static_cast<net::Station*>(local)->SetStationState(net::Station::Participating);
        for (std::uint32_t j = 0; j < stations; ++j) {
            if (j == i)
                continue;
            net::DuplicatedObject* other = net::DuplicatedObject::CreateDuplica(StationHandle(j), StationHandle(j));
            net::AddToStoreOperation add(StationHandle(j), other, false);
            EXPECT_TRUE(other->ProcessOperation(add));
            auto* station = static_cast<net::Station*>(other);
            station->SetEndPoint(m_vLinks[i][j]);
            station->SetStationState(net::Station::Participating);
        }
    }
    Pump();
}

Harness::~Harness()
{
    Pump();
    for (auto& core : m_vCores)
        core.reset();
    for (auto& row : m_vLinks)
        for (net::LoopbackEndPoint* link : row)
            if (link)
                link->ReleaseRef();
    m_vLinks.clear();
}

void Harness::Pump()
{
    net::Scheduler& scheduler = m_core.scheduler();
    if (!scheduler.HasWorkerThread()) {
        for (int i = 0; i < 4; ++i)
            net::Scheduler::DispatchInCallingThread(1000);
        return;
    }
    for (int i = 0; i < 10000 && scheduler.GetTotalQueueSize() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Harness::Advance(std::uint64_t ms)
{
    for (std::uint64_t done = 0; done < ms; done += 10) {
        nettest::FakeClock::Advance(ms - done < 10 ? ms - done : 10);
        Pump();
    }
}

TestObject* Harness::Publish(std::uint32_t i, bool duplicate)
{
    net::DOCore::Scope scope(m_vCores[i].get());
    auto* object = static_cast<TestObject*>(net::DuplicatedObject::CreateMaster(TestClassID(), 0));
    if (!object || !object->Publish(0))
        return nullptr;
    if (duplicate)
        for (std::uint32_t j = 0; j < m_vCores.size(); ++j)
            if (j != i)
                Duplicate(i, object, j);
    // With bundling on, the copies wait in the bundles until flushed.
    net::Station::FlushAll();
    Pump();
    return object;
}

bool Harness::Duplicate(std::uint32_t i, net::DuplicatedObject* object, std::uint32_t j)
{
    net::DOCore::Scope scope(m_vCores[i].get());
    net::ChangeDupSetOperation add(StationHandle(i), object, StationHandle(j), true);
    return object->ProcessOperation(add);
}

net::DuplicatedObject* Harness::Find(std::uint32_t i, DOHandle handle)
{
    return m_vCores[i]->GetStore()->Find(handle);
}

TestObject* Harness::FindTest(std::uint32_t i, DOHandle handle)
{
    return dynamic_cast<TestObject*>(Find(i, handle));
}

std::vector<std::uint8_t> PayloadOf(const net::Message& message)
{
    const net::Buffer* buffer = message.GetBuffer();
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
