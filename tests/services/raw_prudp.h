// A stranger's PRUDP from the wire, for the tests that play a hostile user:
// one UDP socket on a loopback address of its own choice, a SYN whose answer
// carries the signature the server wants from that address and port, then
// bare CONNECTs (one per source stream id, 16 a socket) and PINGs that keep
// them alive. It never logs in.
#pragma once

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace servicestest {

class RawStation {
public:
    static constexpr std::uint8_t kStreamIds = 16;

    // A socket on the dotted loopback address and a free port; the server
    // on 127.0.0.1 at serverPort.
    RawStation(const std::string& address, std::uint16_t serverPort);
    ~RawStation();
    RawStation(const RawStation&) = delete;
    RawStation& operator=(const RawStation&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    void SendSyn();
    // A CONNECT from the stream id (after the SYN's answer), with a payload.
    void SendConnect(std::uint8_t streamId, const std::vector<std::uint8_t>& payload = {});
    void SendPing(std::uint8_t streamId);
    // Reads what came, without waiting; true when anything did.
    bool Receive();
    // Receive until the condition holds or the time is up.
    template <class Condition>
    bool WaitFor(Condition condition, int timeoutMs);

    bool HasSignature() const { return m_bSigned; }
    bool IsConnected(std::uint8_t streamId) const { return m_mapConnected.count(streamId) != 0; }
    std::size_t ConnectedCount() const { return m_mapConnected.size(); }
    // The server's answer to the stream id's CONNECT.
    std::vector<std::uint8_t> ConnectAnswer(std::uint8_t streamId) const;
    // PING answers that came since the last call, by stream id.
    std::map<std::uint8_t, int> TakePingAnswers();

private:
    void Send(std::uint8_t type, std::uint8_t flags, std::uint8_t streamId, std::uint16_t sequence,
              const std::vector<std::uint8_t>& payload);

    int m_fd = -1;
    sockaddr_in m_server{};
    bool m_bSigned = false;
    std::uint32_t m_uiSignature = 0;
    std::uint8_t m_uiSession;
    std::uint16_t m_uiPingSequence = 1;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_mapConnected;
    std::map<std::uint8_t, int> m_mapPings;
};

}  // namespace servicestest

#include <chrono>

template <class Condition>
bool servicestest::RawStation::WaitFor(Condition condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!Receive())
            ::poll(nullptr, 0, 5);
    }
    return true;
}
