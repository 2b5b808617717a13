/*
 * Pairs two performance counters under one owner name and feeds them from Record. Initialize must
 * run before Record has any effect, and Clear turns recording off again and frees both counters.
 */
#include "net/runtime/dataset_counters.h"

namespace net {

namespace {
// The caller owns the result. Owner "A" gives "A,MessagesSent"; a null owner gives
// ",MessagesSent".
PerfCounter* makeCounter(const String& owner, const char* name)
{
    String full;
    full.Format("%s,%s", owner.IsNull() ? "" : owner.CStr(), name);
    return new PerfCounter(full.CStr());
}
}  // namespace

void DataSetPerfCounters::Initialize()
{
    // Frees the counters of an earlier Initialize, which the assignments below would otherwise
    // leak.
    Clear();
    m_bEnabled = true;
    m_pUpdates = makeCounter(m_strOwner, "UpdatesThatTrigeredMessages");
    m_pMessages = makeCounter(m_strOwner, "MessagesSent");
}

void DataSetPerfCounters::Record(std::uint32_t messages)
{
    if (!m_bEnabled)
        return;
    // One time for both samples. With messages 3 the updates counter gets 1 and the messages
    // counter 3; with 0 just the messages counter gets a sample, of 0.
    TimeValue now = Time::GetTime();
    if (messages != 0)
        m_pUpdates->AddSampleAt(1, now);
    m_pMessages->AddSampleAt(messages, now);
}

void DataSetPerfCounters::Clear()
{
    delete m_pUpdates;
    delete m_pMessages;
    m_pUpdates = nullptr;
    m_pMessages = nullptr;
    m_bEnabled = false;
}

}  // namespace net
