// Finding sessions on the local network without a server: a probe goes to
// the discovery port of every station (broadcast), and each station whose
// session may be discovered answers with its session description. Every
// datagram carries an MD5 digest and is enciphered with RC4 under a key
// derived from a built-in pass phrase.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "net/crypto/encryption.h"
#include "net/runtime/connection_listener.h"
#include "net/runtime/discovery_extension.h"
#include "net/runtime/station_url.h"

namespace net {

class Buffer;
class Message;
class PRUDPStream;
class SessionDescription;

class LANSessionDiscovery : public DiscoveryExtension {
public:
    enum Type : std::uint32_t { Probe = 1, Reply = 2 };
    static constexpr std::uint16_t kDefaultPort = 9100;
    static constexpr std::uint32_t kDigestSize = 16;
    static constexpr std::uint32_t kKeyIterations = 4099;

    // Process-wide settings: the discovery port (0 opens none), whether
    // discovery runs, and where probes go ("255.255.255.255" by default).
    static void SetPort(std::uint16_t port);
    static std::uint16_t GetConfiguredPort();
    static void SetEnabled(bool enabled);
    static void SetProbeAddress(const char* address);

    LANSessionDiscovery();
    ~LANSessionDiscovery() override;
    const char* GetName() const override { return "LAN"; }

    bool Start();
    void Stop();
    bool UpdatePort();
    void SendProbe() override;
    // A datagram as it arrived; false when it is not a whole message.
    bool ReceivePacket(const Buffer& payload, const StationURL& source);

    // The datagram of a message: checksummed and enciphered.
    Buffer* Seal(const Message& message);
    Message* BuildProbe(std::uint32_t stamp);
    Message* BuildReply(std::uint32_t stamp);

    std::uint16_t GetPort() const { return m_uiPort; }
    std::uint32_t GetProbeStamp() const { return m_uiProbeStamp; }
    // The sessions heard of since the last probe.
    std::list<SessionDescription*> TakeFound();
    std::size_t GetFoundCount();

private:
    class Receiver;
    void ProcessProbe(Message& message, const StationURL& source);
    void ProcessReply(Message& message, const StationURL& source);
    bool SendDatagram(const Message& message, const char* address, std::uint16_t port);

    RC4Encryption* m_pCipher;
    std::uint16_t m_uiPort = 0;
    PRUDPStream* m_pStream = nullptr;
    Receiver* m_pReceiver = nullptr;
    std::uint32_t m_uiProbeStamp = 0;
    std::mutex m_lock;
    std::list<SessionDescription*> m_lFound;
};

}  // namespace net
