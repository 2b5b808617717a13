// Keys derived by iterated hashing, at once and as a scheduler job with its
// cache. Expected keys were computed with an independent MD5 and HMAC.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "net/crypto/checksum.h"
#include "net/crypto/derive_key.h"
#include "net/runtime/buffer.h"
#include "net/runtime/call_context.h"
#include "net/runtime/time_value.h"
#include "net_test_support.h"

namespace {

using nettest::CoreFixture;
using nettest::FakeClock;

// The caller owns the returned reference and must release it. The terminating zero is left out, so
// "password" gives 8 bytes.
net::Buffer* bufferOf(const char* text)
{
    auto* buffer = new net::Buffer(64);
    buffer->Write(text, static_cast<std::uint32_t>(std::strlen(text)));
    return buffer;
}

// Keys are compared as lowercase hex, two characters a byte, so a 16-byte digest reads as 32
// characters.
std::string text(const net::Key& key)
{
    return key.ToString().CStr();
}

TEST(DeriveKey, IteratedDigests)
{
    auto* md5 = new net::MD5Checksum;
    auto* hmac = new net::HMACMD5;
    // The HMAC row of the table depends on this key, so it has to be set before the loop.
    ASSERT_TRUE(hmac->SetKey(net::Key("0123456789abcdef", 16)));
    const struct {
        net::ChecksumAlgorithm* algorithm;
        const char* input;
        std::uint32_t iterations;
        const char* key;
    } cases[] = {
        {md5, "password", 0, "70617373776f7264"},  // the input itself
        {md5, "password", 1, "5f933566e6a228758725650790720349"},
        {md5, "password", 2, "9bb7388a09a40e3c401fc5f96ae522da"},
        {md5, "password", 1000, "39667e49cbc7e35cc19fffee4e15463a"},
        // A login's key: the base count, and with the share of pid 1000.
        {md5, "password", 65000, "d607846c4d335c2d355604fd3dc87e45"},
        {md5, "password", 66000, "939f3e8698c05b98b556c222e8e5e63c"},
        {hmac, "pass phrase", 3, "73996b600721265c56a6f5ddc29bd5cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " x" + std::to_string(c.iterations));
        net::Buffer* input = bufferOf(c.input);
        EXPECT_EQ(text(c.algorithm->DeriveKey(*input, c.iterations)), c.key);
        // The text form drops the terminating zero.
        EXPECT_EQ(text(c.algorithm->ComputeOverString(c.input, c.iterations)), c.key);
        // Each row makes its own buffer, so it is released inside the loop; the two algorithms are
        // shared by the rows and go at the end.
        input->ReleaseRef();
    }
    md5->ReleaseRef();
    hmac->ReleaseRef();
}

// Each reading of the clock moves it on by 1 ms, so a job's time slice ends
// after a fixed number of digests.
std::atomic<std::uint64_t> steppedNow{1000};
// Returns the value before the step: the first reading is 1000, the next 1001. The count runs on
// from test to test, which is harmless because a time slice depends on differences.
std::uint64_t steppingClock()
{
    return steppedNow.fetch_add(1);
}

class DeriveKeyJobTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the stepping clock is installed after m_clock
    // and the core exist and is the one in force during the test.
    DeriveKeyJobTest()
    {
        net::Time::SetClockFunction(steppingClock);
        net::Time::ResetClock();
    }
    // The body runs before the members are destroyed, so the core is still there while these
    // references are dropped. The clock function is process-wide and must not stay set for later
    // tests.
    ~DeriveKeyJobTest() override
    {
        m_md5->ReleaseRef();
        m_cache->ReleaseRef();
        m_input->ReleaseRef();
        net::Time::SetClockFunction(nullptr);
        net::Time::ResetClock();
    }

    // Queues a job for a fresh call and runs the scheduler until it is done.
    net::DeriveKeyJob* derive(net::CallContext& call, net::Key& out, net::DerivationCache* cache)
    {
        EXPECT_TRUE(call.Start());
        // The job gets the call's id, not a pointer to the call, so a call can go away while its
        // job is still queued.
        auto* job = new net::DeriveKeyJob(call.GetCallID(), m_md5, *m_input, 1000, &out, cache);
        // A second reference keeps the job readable after the scheduler has finished with it. The
        // caller of derive() must release it.
        job->AcquireRef();
        m_core.scheduler().Queue(job);
        m_core.scheduler().Dispatch(-1, 0);
        return job;
    }

    FakeClock m_clock;
    CoreFixture m_core{CoreFixture::SingleThread};
    net::MD5Checksum* m_md5 = new net::MD5Checksum;
    net::DerivationCache* m_cache = new net::DerivationCache;
    net::Buffer* m_input = bufferOf("password");
};

TEST_F(DeriveKeyJobTest, SpreadsOverTurnsThenAnswersFromTheCache)
{
    auto* first = new net::CallContext;
    net::Key key;
    net::DeriveKeyJob* job = derive(*first, key, m_cache);
    EXPECT_EQ(job->GetState(), net::Job::StateComplete);
    // At least 11 turns for 1000 digests means fewer than 91 a turn on average, so the work really
    // was split.
    EXPECT_GT(job->GetExecutionCount(), 10u);
    EXPECT_EQ(job->GetIterationsDone(), 1000u);
    EXPECT_EQ(first->GetState(), net::CallContext::CallSuccess);
    EXPECT_EQ(first->GetOutcome().GetReturnCode(), 0x00010001u);
    EXPECT_EQ(text(key), "39667e49cbc7e35cc19fffee4e15463a");
    job->ReleaseRef();

    auto* second = new net::CallContext;
    net::Key cached;
    job = derive(*second, cached, m_cache);
    // One turn and no digests: the key came from the entry the first job stored.
    EXPECT_EQ(job->GetExecutionCount(), 1u);
    EXPECT_EQ(job->GetIterationsDone(), 0u);
    EXPECT_EQ(second->GetState(), net::CallContext::CallSuccess);
    EXPECT_TRUE(cached.Equals(key));
    job->ReleaseRef();

    // Another input with the same count replaces the entry.
    m_input->Clear();
    // The buffer is the same object with new bytes, so a cache that compared addresses would
    // wrongly return the old key.
    m_input->Write("other", 5);
    auto* third = new net::CallContext;
    net::Key other;
    job = derive(*third, other, m_cache);
    EXPECT_EQ(job->GetIterationsDone(), 1000u);
    EXPECT_FALSE(other.Equals(key));
    job->ReleaseRef();
    net::Key found;
    EXPECT_TRUE(m_cache->Find(1000, *m_input, &found));
    EXPECT_TRUE(found.Equals(other));
    // The count is part of the match: the input is the stored one, but 999 is not 1000. A miss
    // accepts a null result pointer.
    EXPECT_FALSE(m_cache->Find(999, *m_input, nullptr));
    for (auto* call : {first, second, third})
        call->ReleaseRef();
}

TEST_F(DeriveKeyJobTest, ThroughTheCallContext)
{
    auto* call = new net::CallContext;
    net::Key key;
    ASSERT_TRUE(m_md5->CreateDeriveKeyJobOverString(call, "password", 2, &key, nullptr));
    EXPECT_FALSE(m_md5->CreateDeriveKeyJobOverString(call, "password", 2, &key, nullptr));  // already running
    // This test makes no Dispatch call of its own, unlike derive(), so the wait has to see the
    // queued job through.
    ASSERT_TRUE(call->Wait(-1));
    EXPECT_EQ(call->GetState(), net::CallContext::CallSuccess);
    EXPECT_EQ(text(key), "9bb7388a09a40e3c401fc5f96ae522da");
    call->ReleaseRef();
}

TEST_F(DeriveKeyJobTest, AGoneCallGetsNothing)
{
    auto* call = new net::CallContext;
    // Nine bytes whose hex form is checked at the end; a job that still wrote its result would
    // replace them.
    net::Key key("untouched", 9);
    ASSERT_TRUE(m_md5->CreateDeriveKeyJob(call, *m_input, 5, &key, nullptr));
    call->ReleaseRef();  // the caller gave up: its call leaves the table
    m_core.scheduler().Dispatch(-1, 0);
    // The job must also leave the queue, not stay there waiting for a call that is gone.
    EXPECT_EQ(m_core.scheduler().GetTotalQueueSize(), 0u);
    EXPECT_EQ(text(key), "756e746f7563686564");
}

TEST(DeriveKeyJob, NoSchedulerNoCall)
{
    auto* md5 = new net::MD5Checksum;
    auto* call = new net::CallContext;
    net::Key key;
    // No core fixture is set up here, so there is no scheduler to take the job. The refusal must
    // come without starting the call, which stays Available.
    EXPECT_FALSE(md5->CreateDeriveKeyJobOverString(call, "password", 1, &key, nullptr));
    EXPECT_EQ(call->GetState(), net::CallContext::Available);
    call->ReleaseRef();
    md5->ReleaseRef();
}

}  // namespace
