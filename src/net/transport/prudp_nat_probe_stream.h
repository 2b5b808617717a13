// The NAT traversal engine's probe channel: a high-level stream of type 5,
// id 1 that carries probe datagrams outside any connection; and the registry
// of probed addresses with when each last answered.
#pragma once

#include <cstdint>
#include <list>

#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/time_value.h"
#include "net/transport/network.h"
#include "net/transport/prudp_high_level_stream.h"

namespace net {

class NATProbeStream : public HighLevelStream, public NATProbeChannel {
public:
    static constexpr std::uint8_t kStreamType = NATProbe::kStreamType;
    static constexpr std::uint8_t kStreamID = NATProbe::kStreamID;

    NATProbeStream(NATTraversalEngine* engine, UDPTransport* transport);

    // Leaves the transport and forgets the engine; the last reference then
    // deletes the stream.
    void Retire();

    using HighLevelStream::SendTo;
    // To the URL's address, at stream 5, id 1.
    bool SendTo(const StationURL& url, Buffer& message) override;
    // Hands the sender's URL and the payload bytes to the engine.
    void OnReceive(const StationURL& url, Buffer* payload) override;
    // Runs the engine's service.
    void Service() override;
    const char* GetName() const override { return "NATProbe"; }

    std::uint32_t GetReceivedCount() const { return m_uiReceived; }

private:
    NATTraversalEngine* m_pEngine;
    std::uint32_t m_uiReceived = 0;
};

// One probed address: when it must have answered by, how long its answer
// took (-1 not measured) and when it last answered (0 never).
class ProbeEntry : public RefCountedObject {
public:
    static constexpr std::uint32_t kMaxUnansweredAttempts = 10;
    static constexpr TimeValue kFreshnessMs = 60000;

    ProbeEntry(const StationURL& url, std::uint32_t timeMs, std::uint8_t flag);

    std::uint8_t GetFlag() const { return m_byFlag; }
    void SetFlag(std::uint8_t flag) { m_byFlag = flag; }
    const StationURL* GetAddressPtr() const { return &m_url; }
    StationURL& GetURL() { return m_url; }
    std::int32_t GetRoundTrip() const { return m_iRoundTrip; }
    TimeValue GetLastAnswer() const { return m_tLastAnswer; }
    std::uint32_t GetAttempts() const { return m_uiAttempts; }
    void CountAttempt() { ++m_uiAttempts; }

    // Deadline = now + time.
    void SetDeadline(std::uint32_t timeMs);
    bool IsDeadlineBefore(TimeValue time) const { return m_tDeadline < time; }
    // Unmeasured: while fewer than 10 attempts were made. Measured: once more
    // than 60000 ms passed since the last answer.
    bool IsStale(TimeValue now) const;

private:
    friend class ProbeRegistry;

    StationURL m_url;
    TimeValue m_tDeadline;
    std::int32_t m_iRoundTrip = -1;
    TimeValue m_tLastAnswer = 0;
    std::uint8_t m_byFlag;
    std::uint32_t m_uiAttempts = 0;
};

class ProbeRegistry {
public:
    ProbeRegistry() = default;
    ~ProbeRegistry();
    ProbeRegistry(const ProbeRegistry&) = delete;
    ProbeRegistry& operator=(const ProbeRegistry&) = delete;

    // Takes a reference on the entry.
    void Add(ProbeEntry* entry);
    // The entry with the same address text and port, or null (no reference).
    ProbeEntry* Find(const StationURL& url);
    // False when no entry matches. Otherwise the entry takes the answering
    // URL, the round trip now - sentTime unless sentTime is 0, and now as
    // its last answer.
    bool RecordAnswer(const StationURL& url, TimeValue sentTime);
    std::uint32_t GetCount();

private:
    ProbeEntry* FindLocked(const StationURL& url);

    CriticalSection m_cs{kLockLevelLeaf};
    std::list<ProbeEntry*> m_lEntries;
    std::uint32_t m_uiCount = 0;
};

}  // namespace net
