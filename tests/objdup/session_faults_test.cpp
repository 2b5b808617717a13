// Faults of the session layer that are mended: oversized attribute pairs
// from the network, a session whose own station cannot be published, a
// welcome that names something other than a station, and a failed join
// that did not say, on either side, what it waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/facade/facade.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operation.h"
#include "net/objdup/session/join_jobs.h"
#include "net/objdup/session/session_description.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net_test_support.h"

namespace {

// Gives the whole attribute set as one string, so a test compares order, content and leftovers in
// a single check.
std::string attributes(const net::SessionDescription& description)
{
    char text[net::SessionDescription::kAttributeTextSize];
    description.AttributesToText(text, sizeof text);
    return text;
}

// The trace's lines that hold the text.
std::vector<std::string> linesWith(nettest::TraceCapture& trace, const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : trace.Lines())
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST(SessionDescription, AttributesFromTextKeepWhatFitsAndStopAtTheEnd)
{
    // Two kinds of bad input are told apart. An oversized key or value costs just its own pair and
    // reading goes on, so b=2 survives a 1000-character value before it. A missing bar or equals
    // sign ends the reading: in "a=1|bbb|c=3|" the pair c=3 is well formed but comes too late. The
    // longest key kept has 127 characters.
    const struct {
        const char* name;
        std::string text;
        const char* kept;
    } cases[] = {
        {"pairs in key order", "b=2|a=1|", "a=1|b=2|"},
        {"a key of 1000 characters is dropped", std::string(1000, 'k') + "=v|a=1|", "a=1|"},
        {"a value of 1000 characters is dropped", "a=" + std::string(1000, 'v') + "|b=2|", "b=2|"},
        {"a key of 127 characters is kept", std::string(127, 'k') + "=v|", nullptr},
        {"a key of 128 characters is refused", std::string(128, 'k') + "=v|", ""},
        {"a value with no bar ends the text", "a=1|b=2", "a=1|"},
        {"a pair with no equals ends the text", "a=1|bbb|c=3|", "a=1|"},
        {"an empty text", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* description = new net::SessionDescription;
        description->AttributesFromText(c.text.c_str());
        // A null kept means the text must come back unchanged, which spares repeating the
        // 127-character key in the table.
        std::string expected = c.kept ? c.kept : c.text;
        EXPECT_EQ(attributes(*description), expected);
        description->ReleaseRef();
    }
}

TEST(SessionDescription, ARecordReadFromTheNetworkWithHugeAttributes)
{
    auto* sent = new net::SessionDescription;
    sent->SetSessionName("s");
    sent->AddAttribute("a", "1");
    auto* message = new net::Message;
    ASSERT_TRUE(sent->Write(*message));
    // The attribute text replaced by one of 1023 characters without any
    // pair that fits.
    auto* forged = new net::Message;
    // The record is put together by hand, since AddAttribute is not the way to get such a text
    // into it. The fields must stand in the order in which Read takes them: a byte, two strings,
    // four 32-bit numbers, three empty strings and last the attribute text.
    forged->AppendU8(1);
    for (const char* text : {"app", "s"})
        forged->AppendCString(text);
    for (int i = 0; i < 4; ++i)
        forged->AppendU32(0);
    for (int i = 0; i < 3; ++i)
        forged->AppendCString("");
    // One pair with a key of 1020 characters and an empty value; the key is far past the 127 that
    // fit.
    forged->AppendCString((std::string(1020, 'x') + "=|").c_str());
    forged->RewindExtraction();
    auto* received = new net::SessionDescription;
    // An attribute from before the read: the empty result below also proves that Read replaces the
    // old set instead of adding to it.
    received->AddAttribute("old", "1");
    // A dropped pair does not fail the record; Read still reports success.
    EXPECT_TRUE(received->Read(*forged));
    EXPECT_EQ(attributes(*received), "");
    sent->ReleaseRef();
    message->ReleaseRef();
    forged->ReleaseRef();
    received->ReleaseRef();
}

// The facade in this process, without threads.
class OneFacade : public ::testing::Test {
protected:
    void SetUp() override { m_pCore = new net::MPCore; }
    void TearDown() override
    {
        // The core goes first and the class registrations are unlinked after it, so each test's
        // SetUp starts from a new core.
        delete m_pCore;
        net::DDLRegistration::UnlinkAll();
    }
    net::DOCore* Core() { return m_pCore->GetFacade()->GetDOCore(); }

    net::MPCore* m_pCore = nullptr;
};

// Approval callback that refuses one thing, adding a station to the store. Operations of other
// types, and those without a target, are approved, so a failure in the test comes from the station
// alone.
bool refuseStations(net::Operation& operation)
{
    return !(operation.GetType() == net::Operation::AddToStore && operation.GetTarget() &&
             operation.GetTarget()->IsAStation());
}

TEST_F(OneFacade, ASessionWhoseStationCannotBePublishedIsNotCreated)
{
    ASSERT_NE(Core(), nullptr);
    Core()->GetApproval().m_byApproveLocal = 0;
    Core()->GetApproval().m_pfnApproval = &refuseStations;
    // Held to the end of the test body, and so released before TearDown deletes the core.
    net::CoreLock lock;
    EXPECT_FALSE(net::Session::CreateSession("s", true));
    EXPECT_EQ(net::Station::GetLocalStation(), nullptr);
    // The callback is taken out again before TearDown, so deleting the core does not run into the
    // refusal.
    Core()->GetApproval().m_pfnApproval = nullptr;
    Core()->GetApproval().m_byApproveLocal = 1;
}

TEST_F(OneFacade, AWelcomeMustNameStations)
{
    ASSERT_NE(Core(), nullptr);
    const net::DOHandle station = net::Station::MakeHandle(2);
    const net::DOHandle master = net::Station::MakeHandle(1);
    const net::DOHandle session = net::Session::GetWellKnownHandle();
    // Each case delivers response 1, the welcome. The last column is what the job must hold
    // afterwards: 1 when both handles name different, valid stations, 3 when the job turned the
    // welcome into a refusal.
    const struct {
        const char* name;
        net::DOHandle own;
        net::DOHandle master;
        std::uint8_t response;
    } cases[] = {
        {"two stations", station, master, 1},
        {"the own handle is the session", session, master, 3},
        {"the master is no station", station, session, 3},
        {"both the same station", master, master, 3},
        {"object id 0", net::Station::MakeHandle(0), master, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::CoreLock lock;
        // The local station handle is static and outlives the job, so it is cleared before and
        // after each case; otherwise the handle accepted in the first case would show up in the
        // next.
        net::Station::SetLocalStationHandle(0);
        auto* job = new net::JobJoinSession({}, 0);
        net::Message rest;
        job->OnJoinResponse(1, c.own, c.master, {}, rest);
        EXPECT_EQ(job->GetResponse(), c.response);
        // A refused welcome must leave no trace: the own handle is adopted with response 1 and
        // stays 0 otherwise.
        EXPECT_EQ(net::Station::GetLocalStationHandle(), c.response == 1 ? c.own : 0u);
        net::Station::SetLocalStationHandle(0);
        job->ReleaseRef();
    }
}

// A failed join says once, in the trace, which wait it gave up and after
// how long: the one line a player's log has of it.
TEST_F(OneFacade, AFailedJoinSaysWhatItWaitedFor)
{
    ASSERT_NE(Core(), nullptr);
    const net::DOHandle station = net::Station::MakeHandle(2);
    const net::DOHandle master = net::Station::MakeHandle(1);
    const struct {
        const char* name;
        std::uint8_t response;  // 0: none yet
        bool late;
        const char* says;
    } cases[] = {
        {"no answer and no connection", 0, false, "the connection to the master was lost before it answered"},
        {"an answer of no known kind", 9, false, "the master's answer was not understood"},
        {"past its deadline", 0, true, "its deadline passed"},
    };
    const std::uint32_t deadline = net::JobJoinSession::GetDeadline();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::TraceCapture trace;
        net::CoreLock lock;
        net::Station::SetLocalStationHandle(0);
        // The deadline is a static setting that the job takes up when it is constructed. It is
        // therefore changed just around the constructor and put back at once, so later jobs get
        // the usual value.
        net::JobJoinSession::SetDeadline(c.late ? 0 : deadline);
        auto* job = new net::JobJoinSession({}, 0);
        net::JobJoinSession::SetDeadline(deadline);
        // With response 0 no answer is delivered at all, and the job finds itself still waiting.
        if (c.response) {
            net::Message rest;
            job->OnJoinResponse(c.response, station, master, {}, rest);
        }
        if (c.late) {
            // With a deadline of 0 ms, a wait of 2 ms makes sure that the time has passed when
            // PreStep looks at it.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            job->PreStep();
        }
        job->WaitForResponse();
        // The second call repeats the failed wait on purpose: the count of one line below shows
        // that the failure is reported once, not on each call.
        job->WaitForResponse();
        const std::vector<std::string> said = linesWith(trace, "JoinSession - failed after ");
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        net::Station::SetLocalStationHandle(0);
        job->ReleaseRef();
    }
}

// The master answers a failed request with nothing: its own trace says
// where the request stopped.
TEST_F(OneFacade, AJoinRequestTheMasterCannotTakeSaysWhereItStopped)
{
    ASSERT_NE(Core(), nullptr);
    nettest::TraceCapture trace;
    net::CoreLock lock;
    // No session here: the request stops at the check of this station.
    auto* job = new net::JoinRequestJob(nullptr, net::JoinAuthenticationInfo{}, net::StationIdentificationRecord{});
    // The test plays the scheduler: it calls PreStep before each step and then the step itself, in
    // the order the job would go through them.
    job->PreStep();
    job->ReceivedRequest();
    job->PreStep();
    job->CheckStationState();
    // Checked before the step is run by hand, so that JoinFailed is called because the job chose
    // it.
    ASSERT_EQ(std::string(job->GetStepName()), "JobProcessJoinRequest::JoinFailed");
    job->PreStep();
    job->JoinFailed();
    const std::vector<std::string> said = linesWith(trace, "JobProcessJoinRequest - failed after ");
    ASSERT_EQ(said.size(), 1u);
    // The line is written in JoinFailed but must name the step before it, so the job has to
    // remember where it failed across the last PreStep.
    EXPECT_NE(said[0].find("in JobProcessJoinRequest::CheckStationState"), std::string::npos) << said[0];
    job->ReleaseRef();
}

}  // namespace
