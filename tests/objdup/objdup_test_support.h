// What the tests of the duplicated-object layer share: a test class with
// datasets of integers, a string and three floats, a method that adds and
// one that postpones itself; and stations in one process, each with its own
// core, joined by loopback end points.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "net/objdup/classes/ddl.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/loopback_end_point.h"
#include "net/objdup/protocol/loopback_session.h"
#include "net_test_support.h"

namespace objduptest {

using net::DOHandle;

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

struct Label {
    static constexpr const char* kTypeName = "Label";
    net::String m_strText;
    static constexpr auto Fields() { return std::make_tuple(net::ddl::MakeField("m_strText", &Label::m_strText)); }
};

struct Position {
    static constexpr const char* kTypeName = "Position";
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    float m_fZ = 0.0f;
    static constexpr auto Fields()
    {
        return std::make_tuple(net::ddl::MakeField("m_fX", &Position::m_fX),
                               net::ddl::MakeField("m_fY", &Position::m_fY),
                               net::ddl::MakeField("m_fZ", &Position::m_fZ));
    }
};

class TestObject : public net::ddl::DDLObject<TestObject, net::RootDO> {
public:
    static constexpr const char* kClassName = "TestObject";

    TestObject() { ++s_iLive; }
    ~TestObject() override { --s_iLive; }
    // How many exist, to see that objects go exactly once.
    static inline int s_iLive = 0;

    Counters m_dsCounters;
    Label m_dsLabel;
    Position m_dsPosition;

    // The sequence values of the counters as they arrived here.
    std::vector<std::uint32_t> m_vSeen;
    std::vector<std::uint32_t> m_vPings;
    std::uint32_t m_uiCalls = 0;

    bool HasFirstClassFlag() const override { return true; }
    float EstimateTo(DuplicatedObject*) override { return 2.5f; }
    bool CanEmigrate(std::uint32_t) const override { return m_bCanEmigrate; }
    bool m_bCanEmigrate = false;
    void OperationBracket(net::Operation& operation, std::uint32_t phase) override;

    void OnAdd(net::CallMethodOperation& op, std::uint32_t a, std::uint32_t b, std::uint32_t* sum);
    // Postpones itself (50 ms at a time) until ms have passed since its first
    // run; answers how many times it ran.
    void OnSleep(net::CallMethodOperation& op, std::uint32_t ms, std::uint32_t* runs);
    void OnPing(std::uint32_t value);
    void OnMeasure(net::CallMethodOperation& op, net::String text, std::uint32_t* length);

    static constexpr auto Methods()
    {
        return std::make_tuple(net::ddl::Call<&TestObject::OnAdd>{"Add"},
                               net::ddl::Call<&TestObject::OnSleep>{"Sleep"},
                               net::ddl::Action<&TestObject::OnPing>{"Ping"},
                               net::ddl::Call<&TestObject::OnMeasure>{"Measure"});
    }
    static constexpr auto DataSets()
    {
        return std::make_tuple(net::ddl::DataSet<&TestObject::m_dsCounters>{1, "m_dsCounters"},
                               net::ddl::DataSet<&TestObject::m_dsLabel>{2, "m_dsLabel"},
                               net::ddl::DataSet<&TestObject::m_dsPosition>{3, "m_dsPosition"});
    }
};

using TestObjectDOClass = net::ddl::DDLClass<TestObject, net::RootDOClass>;

class TestModule : public net::DDLRegistration {
public:
    TestModule() : net::DDLRegistration(true) {}
    void RegisterClasses() override;
};

// Registers the core classes and the test class; undoes it all at the end.
class Classes {
public:
    Classes();
    ~Classes();
    std::uint32_t TestClassID() const;

private:
    TestModule m_module;
};

// Stations 0..n-1 (handles Station 1..n), each with its own core, every
// pair joined by loopback end points; station 0 masters the session. In
// single-thread mode a fake clock runs; with a worker thread, real time.
class Harness {
public:
    explicit Harness(std::uint32_t stations,
                     nettest::CoreFixture::Mode mode = nettest::CoreFixture::SingleThread);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    net::DOCore& Core(std::uint32_t i) { return m_pSession->Core(i); }
    DOHandle StationHandle(std::uint32_t i) const { return net::LoopbackSession::StationHandle(i); }
    // i's end point towards j.
    net::LoopbackEndPoint* Link(std::uint32_t i, std::uint32_t j) { return m_pSession->Link(i, j); }
    std::uint32_t TestClassID() const { return m_classes.TestClassID(); }

    // Runs every job that is ready (with a worker: waits until it has).
    void Pump();
    // Moves the clock on and runs what became due, in steps of 10 ms.
    void Advance(std::uint64_t ms);

    // A test object published on station i and duplicated on the others.
    TestObject* Publish(std::uint32_t i, bool duplicate = true);
    // Station i's copy of the object, or null.
    net::DuplicatedObject* Find(std::uint32_t i, DOHandle handle);
    TestObject* FindTest(std::uint32_t i, DOHandle handle);
    // Adds station j to the duplication set of i's master object.
    bool Duplicate(std::uint32_t i, net::DuplicatedObject* object, std::uint32_t j);

private:
    std::optional<nettest::FakeClock> m_clock;
    nettest::CoreFixture m_core;
    Classes m_classes;
    std::unique_ptr<net::LoopbackSession> m_pSession;
};

// The bytes of a message's payload (without the length word).
std::vector<std::uint8_t> PayloadOf(const net::Message& message);
std::string Hex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> FromHex(const std::string& text);

}  // namespace objduptest
