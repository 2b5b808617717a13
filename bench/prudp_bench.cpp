// PRUDP on loopback beside ENet, each through the same impairing relay, with
// plain UDP as the floor: connect time, small reliable round trips, bulk
// goodput and a 60 Hz stream of small messages at emulated round-trip times of
// 50 to 300 ms. Every case runs each stack in turn and reports them side by
// side, with PRUDP's figure divided by ENet's ("ratio": for times below 1 is
// better, for goodput above 1).
//
// Side A of a link lives in this process and side B in a peer process (this
// program started again with "--peer"), as two stations of a game would: the
// stacks run their own threads in real time, PRUDP its transport thread on
// each side, ENet one service thread per host, plain UDP one receiving thread
// per side. The two processes share one block of memory, through which B
// reports what it received and when (the monotonic clock is the same in both).
//
// PRUDP runs with two sets of stream settings: the defaults, and the settings
// for the duplicated objects' 60 Hz car updates (kCarUpdates below).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/runtime/buffer.h"
#include "net/runtime/connection_listener.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"
#include "net/runtime/stream_settings.h"
#include "net/transport/udp_transport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool WaitFor(const std::function<bool()>& condition, double seconds)
{
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

enum Stack : int { StackPRUDP = 0, StackENet = 1, StackUDP = 2 };

// PRUDP stream settings of stream type 1, applied on both sides.
struct Profile {
    std::uint32_t window;
    std::uint32_t initialRoundTripMs;
    float resendFactor;
    // Packets carry their size, as on the duplicated objects' stream once
    // its core runs; an acknowledgement and an answer then share a datagram.
    bool sizeField;
};
// The layer's defaults.
constexpr Profile kDefaults{8, 250, 1.25f, false};
// What the online game sets for the duplicated objects' stream: a window that
// keeps the updates flowing through the recovery of a packet lost twice at
// 300 ms (60 Hz over about two seconds), and the first resend one round-trip
// time-out after the send instead of 1.25.
constexpr Profile kCarUpdates{128, 250, 1.0f, true};

// What side B tells side A, in memory both processes map.
struct PeerBlock {
    static constexpr std::uint32_t kStamps = 1024;
    std::atomic<std::int32_t> stack;
    Profile profile;
    std::atomic<std::uint16_t> port;
    std::atomic<bool> ready;
    std::atomic<bool> stop;
    // Set by A: B answers every message with itself.
    std::atomic<bool> echo;
    // B has a connection from A.
    std::atomic<bool> connected;
    std::atomic<std::uint64_t> receivedBytes;
    std::atomic<std::uint32_t> delivered;
    // Messages whose first four bytes hold an index below kStamps: when B got
    // them, in nanoseconds of the monotonic clock.
    std::atomic<std::int64_t> receivedAt[kStamps];
};

void RecordAtB(PeerBlock& block, const std::uint8_t* data, std::size_t size)
{
    std::int64_t now = NowNs();
    block.receivedBytes.fetch_add(size);
    if (size >= 4 && size < 1000) {
        std::uint32_t index;
        std::memcpy(&index, data, sizeof index);
        if (index < PeerBlock::kStamps)
            block.receivedAt[index].store(now);
    }
    block.delivered.fetch_add(1);
}

// A UDP relay between a client and one target port on loopback: each
// datagram is lost with the given probability or forwarded after half the
// round trip plus a random part of the jitter. The client talks to the front
// port; the target sees the relay's back socket as its peer.
class Relay {
public:
    Relay(std::uint16_t targetPort, double roundTripMs, double jitterMs, double loss, std::uint32_t seed)
        : m_oneWay(roundTripMs / 2.0), m_jitter(jitterMs), m_loss(loss), m_random(seed)
    {
        m_front = Open(&m_frontPort);
        m_back = Open(nullptr);
        m_target = Loopback(targetPort);
        m_thread = std::thread([this] { Run(); });
    }

    ~Relay()
    {
        m_stop = true;
        m_thread.join();
        close(m_front);
        close(m_back);
    }

    std::uint16_t FrontPort() const { return m_frontPort; }

private:
    struct Datagram {
        bool toTarget;
        std::vector<std::uint8_t> bytes;
    };

    static sockaddr_in Loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static int Open(std::uint16_t* port)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (port) {
            socklen_t length = sizeof address;
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
            *port = ntohs(address.sin_port);
        }
        return fd;
    }

    void Take(int fd, bool toTarget)
    {
        std::uint8_t buffer[4096];
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0)
                return;
            if (toTarget) {
                m_client = from;
                m_hasClient = true;
            }
            if (m_uniform(m_random) < m_loss)
                continue;
            double delay = m_oneWay + m_jitter * m_uniform(m_random);
            auto due = Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(delay * 1000.0));
            m_queue.emplace(due, Datagram{toTarget, std::vector<std::uint8_t>(buffer, buffer + got)});
        }
    }

    void Run()
    {
        while (!m_stop) {
            int timeout = 5;
            if (!m_queue.empty()) {
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_queue.begin()->first - Clock::now());
                timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 5));
            }
            pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
            poll(fds, 2, timeout);
            Take(m_front, true);
            Take(m_back, false);
            auto now = Clock::now();
            while (!m_queue.empty() && m_queue.begin()->first <= now) {
                const Datagram& d = m_queue.begin()->second;
                if (d.toTarget)
                    sendto(m_back, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_target),
                           sizeof m_target);
                else if (m_hasClient)
                    sendto(m_front, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_client),
                           sizeof m_client);
                m_queue.erase(m_queue.begin());
            }
        }
    }

    double m_oneWay;
    double m_jitter;
    double m_loss;
    int m_front = -1;
    int m_back = -1;
    std::uint16_t m_frontPort = 0;
    sockaddr_in m_target{};
    sockaddr_in m_client{};
    bool m_hasClient = false;
    std::multimap<Clock::time_point, Datagram> m_queue;
    std::mt19937 m_random;
    std::uniform_real_distribution<double> m_uniform{0.0, 1.0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Side B: this program again, sharing a PeerBlock through a memory file.
class PeerProcess {
public:
    PeerProcess(Stack stack, const Profile& profile)
    {
        m_fd = memfd_create("prudp-bench-peer", 0);
        if (m_fd < 0 || ftruncate(m_fd, sizeof(PeerBlock)) != 0)
            return;
        void* map = mmap(nullptr, sizeof(PeerBlock), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED)
            return;
        m_block = new (map) PeerBlock();
        m_block->stack = stack;
        m_block->profile = profile;
        std::string fd = std::to_string(m_fd);
        std::string parent = std::to_string(getpid());
        char peer[] = "--peer";
        char* argv[] = {const_cast<char*>("bench_prudp"), peer, fd.data(), parent.data(), nullptr};
        char self[4096];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return;
        self[length] = '\0';
        if (posix_spawn(&m_pid, self, nullptr, nullptr, argv, environ) != 0) {
            m_pid = -1;
            return;
        }
        WaitFor([&] { return m_block->ready.load(); }, 10);
    }

    ~PeerProcess()
    {
        if (m_pid > 0) {
            m_block->stop = true;
            int status = 0;
            bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10);
            if (!ended) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_block) {
            m_block->~PeerBlock();
            munmap(m_block, sizeof(PeerBlock));
        }
        if (m_fd >= 0)
            close(m_fd);
    }

    bool IsReady() const { return m_block && m_block->ready.load(); }
    PeerBlock& Block() { return *m_block; }

private:
    int m_fd = -1;
    pid_t m_pid = -1;
    PeerBlock* m_block = nullptr;
};

void ApplyProfile(const Profile& profile)
{
    net::StreamSettings& settings = net::StreamSettings::GetSettings(1);
    settings.SetWindowSize(profile.window);
    settings.SetInitialRoundTrip(profile.initialRoundTripMs);
    settings.SetResendFactors(profile.resendFactor, 1.0f, 50);
    if (profile.sizeField)
        settings.GetSendPeriod().StartPeriod(0);
    else
        settings.GetSendPeriod().StopPeriod();
}

// A PRUDP station: a Core, a transport on a free loopback port and the
// stream of type 1 with the given id.
class PrudpStation {
public:
    PrudpStation(const Profile& profile, std::uint8_t streamId, net::ConnectionListener* accept)
    {
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        net::ProcessSettings().useThreads.store(true);
        net::ProcessSettings().threadSafe.store(true);
        ApplyProfile(profile);
        m_pCore = net::Core::AcquireInstance();
        m_pTransport = new net::UDPTransport;
        m_pTransport->Start();
        m_pTransport->OpenPort(0, &m_uiPort, true, 0);
        m_pStream = new net::PRUDPStream(1, m_pTransport);
        m_pStream->SetConnectionListener(accept);
        m_pStream->Start(streamId);
    }

    ~PrudpStation()
    {
        m_pStream->Stop();
        m_pStream->ReleaseRef();
        m_pTransport->ReleaseRef();
        net::Core::ReleaseInstance();
    }

    std::uint16_t Port() const { return m_uiPort; }
    net::PRUDPStream* Stream() { return m_pStream; }

private:
    net::Core* m_pCore;
    net::UDPTransport* m_pTransport;
    net::PRUDPStream* m_pStream;
    std::uint16_t m_uiPort = 0;
};

// One ENet host served by its own thread; everything else reaches it through
// its queue.
class ENetSide {
public:
    using Receiver = std::function<void(ENetPeer* peer, const std::uint8_t* data, std::size_t size)>;

    explicit ENetSide(bool server)
    {
        static bool ready = enet_initialize() == 0;
        (void)ready;
        ENetAddress address{};
        address.host = htonl(INADDR_LOOPBACK);
        address.port = 0;
        m_host = enet_host_create(server ? &address : nullptr, 64, 1, 0, 0);
        m_wake = eventfd(0, EFD_NONBLOCK);
        m_thread = std::thread([this] { Run(); });
    }

    ~ENetSide()
    {
        m_stop = true;
        m_thread.join();
        enet_host_destroy(m_host);
        close(m_wake);
    }

    std::uint16_t Port() const { return m_host->address.port; }

    void Post(std::function<void(ENetHost*)> work)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_work.push_back(std::move(work));
        }
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
    }

    Receiver onReceive;
    std::function<void(ENetPeer*)> onConnect;
    std::function<void(ENetPeer*)> onDisconnect;

private:
    void Run()
    {
        while (!m_stop) {
            // Woken by the socket or by posted work; ENet's own timers are
            // served at least every millisecond.
            pollfd fds[2] = {{m_host->socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
            poll(fds, 2, 1);
            std::uint64_t count;
            [[maybe_unused]] ssize_t got = read(m_wake, &count, sizeof count);
            ENetEvent event;
            int serviced = enet_host_service(m_host, &event, 0);
            while (serviced > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT && onConnect)
                    onConnect(event.peer);
                else if (event.type == ENET_EVENT_TYPE_DISCONNECT && onDisconnect)
                    onDisconnect(event.peer);
                else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (onReceive)
                        onReceive(event.peer, event.packet->data, event.packet->dataLength);
                    enet_packet_destroy(event.packet);
                }
                serviced = enet_host_check_events(m_host, &event);
            }
            std::deque<std::function<void(ENetHost*)>> work;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                work.swap(m_work);
            }
            for (auto& w : work)
                w(m_host);
            // Answers queued by the receive handlers leave now, as do posted
            // sends.
            enet_host_flush(m_host);
        }
    }

    ENetHost* m_host;
    int m_wake = -1;
    std::mutex m_lock;
    std::deque<std::function<void(ENetHost*)>> m_work;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A plain UDP socket on loopback with a thread that hands every datagram to
// a receiver until stopped.
class UdpSide {
public:
    using Receiver = std::function<void(const sockaddr_in& from, const std::uint8_t* data, std::size_t size)>;

    explicit UdpSide(Receiver receiver) : m_receiver(std::move(receiver))
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }

    ~UdpSide()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

    std::uint16_t Port() const { return m_port; }

    void SendTo(const sockaddr_in& to, const std::uint8_t* data, std::size_t size)
    {
        sendto(m_fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    void Run()
    {
        std::uint8_t buffer[2048];
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 5) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t got = recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                   &length);
            if (got >= 0)
                m_receiver(from, buffer, static_cast<std::size_t>(got));
        }
    }

    Receiver m_receiver;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Side B of each stack, in the peer process, until A says stop.
class PrudpPeerListener : public net::TransportListener, public net::ConnectionListener {
public:
    explicit PrudpPeerListener(PeerBlock& block) : m_block(block) {}
    void ProcessMessage(net::EndPoint* endPoint, net::Buffer* message) override
    {
        RecordAtB(m_block, message->GetContentPtr(), message->GetContentSize());
        if (m_block.echo)
            static_cast<net::PRUDPEndPoint*>(endPoint)->SendData(message, net::PRUDPEndPoint::SendReliable);
    }
    void OnPeerDisconnect(net::EndPoint*) override { m_block.connected = false; }
    bool ConnectionRequest(net::PRUDPStream*, const net::InetAddress*, net::Buffer*,
                           net::EndPoint* endPoint) override
    {
        endPoint->SetListener(this);
        m_block.connected = true;
        return true;
    }

private:
    PeerBlock& m_block;
};

void RunPrudpPeer(PeerBlock& block)
{
    auto* listener = new PrudpPeerListener(block);
    {
        PrudpStation station(block.profile, 1, listener);
        block.port = station.Port();
        block.ready = true;
        while (!block.stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    listener->ReleaseRef();
}

void RunENetPeer(PeerBlock& block)
{
    ENetSide server(true);
    server.onConnect = [&](ENetPeer*) { block.connected = true; };
    server.onDisconnect = [&](ENetPeer*) { block.connected = false; };
    server.onReceive = [&](ENetPeer* peer, const std::uint8_t* data, std::size_t size) {
        RecordAtB(block, data, size);
        if (block.echo)
            enet_peer_send(peer, 0, enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE));
    };
    block.port = server.Port();
    block.ready = true;
    while (!block.stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RunUdpPeer(PeerBlock& block)
{
    UdpSide* self = nullptr;
    UdpSide side([&](const sockaddr_in& from, const std::uint8_t* data, std::size_t size) {
        RecordAtB(block, data, size);
        if (block.echo && self)
            self->SendTo(from, data, size);
    });
    self = &side;
    block.connected = true;
    block.port = side.Port();
    block.ready = true;
    while (!block.stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int RunPeer(int fd, pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;
    void* map = mmap(nullptr, sizeof(PeerBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 1;
    PeerBlock& block = *static_cast<PeerBlock*>(map);
    switch (block.stack.load()) {
    case StackPRUDP: RunPrudpPeer(block); break;
    case StackENet: RunENetPeer(block); break;
    default: RunUdpPeer(block); break;
    }
    return 0;
}

// Side A in this process, side B in a peer; optionally a relay between them.
class Link {
public:
    using Receiver = std::function<void(const std::uint8_t* data, std::size_t size)>;

    Link(Stack stack, const Profile& profile) : m_peer(stack, profile) {}
    virtual ~Link() = default;
    bool IsReady() const { return m_peer.IsReady(); }
    PeerBlock& B() { return m_peer.Block(); }

    // Seconds from the request to the connection being usable on both sides;
    // negative on failure.
    virtual double Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void SendToB(const std::uint8_t* data, std::size_t size) = 0;
    // PRUDP's resend time-out at A now; 0 for the other stacks.
    virtual double RetransmitTimeoutMs() { return 0; }

    // Called on the stack's own thread.
    Receiver onA;

protected:
    void AddRelay(double roundTripMs, double jitterMs, double loss, std::uint32_t seed)
    {
        if (roundTripMs > 0 || loss > 0)
            m_relay = std::make_unique<Relay>(m_peer.Block().port.load(), roundTripMs, jitterMs, loss, seed);
    }
    std::uint16_t TargetPort() { return m_relay ? m_relay->FrontPort() : m_peer.Block().port.load(); }

    PeerProcess m_peer;
    std::unique_ptr<Relay> m_relay;
};

class PrudpLink : public Link {
public:
    PrudpLink(const Profile& profile, double roundTripMs, double jitterMs, double loss, std::uint32_t seed)
        : Link(StackPRUDP, profile),
          m_listener(new Listener(this)),
          m_station(std::make_unique<PrudpStation>(profile, 2, nullptr))
    {
        AddRelay(roundTripMs, jitterMs, loss, seed);
    }

    ~PrudpLink() override
    {
        if (m_pEndPoint)
            m_pEndPoint->Release();
        m_relay.reset();
        m_station.reset();
        m_listener->ReleaseRef();
    }

    double Connect() override
    {
        net::StationURL url;
        url.SetAddress("127.0.0.1");
        url.SetPortNumber(TargetPort());
        url.SetStreamType(1);
        url.SetStreamID(1);
        auto start = Clock::now();
        m_pEndPoint = m_station->Stream()->CreateEndPoint(url);
        m_station->Stream()->HoldEndPoint(m_pEndPoint);
        m_pEndPoint->SetListener(m_listener);
        m_connected = false;
        m_pEndPoint->Connect(nullptr, nullptr, &Connected, this, 30000);
        if (!WaitFor([&] { return m_connected.load() && B().connected.load(); }, 30))
            return -1;
        return Seconds(Clock::now() - start);
    }

    void Disconnect() override
    {
        if (!m_pEndPoint)
            return;
        m_pEndPoint->Disconnect(nullptr, nullptr, 2000);
        m_pEndPoint->Release();
        m_pEndPoint = nullptr;
        WaitFor([&] { return !B().connected.load(); }, 2);
    }

    double RetransmitTimeoutMs() override { return m_pEndPoint ? m_pEndPoint->GetRetransmitTimeout() : 0; }

    void SendToB(const std::uint8_t* data, std::size_t size) override
    {
        net::Buffer* buffer = new net::Buffer(static_cast<std::uint32_t>(size));
        buffer->Write(data, static_cast<std::uint32_t>(size), 0);
        m_pEndPoint->SendData(buffer, net::PRUDPEndPoint::SendReliable);
        buffer->ReleaseRef();
    }

private:
    class Listener : public net::TransportListener {
    public:
        explicit Listener(PrudpLink* link) : m_pLink(link) {}
        void ProcessMessage(net::EndPoint*, net::Buffer* message) override
        {
            if (m_pLink->onA)
                m_pLink->onA(message->GetContentPtr(), message->GetContentSize());
        }

    private:
        PrudpLink* m_pLink;
    };

    static void Connected(const net::Result& outcome, void* argument)
    {
        static_cast<PrudpLink*>(argument)->m_connected = outcome.IsSuccess();
    }

    Listener* m_listener;
    std::unique_ptr<PrudpStation> m_station;
    net::PRUDPEndPoint* m_pEndPoint = nullptr;
    std::atomic<bool> m_connected{false};
};

class ENetLink : public Link {
public:
    ENetLink(double roundTripMs, double jitterMs, double loss, std::uint32_t seed) : Link(StackENet, kDefaults)
    {
        AddRelay(roundTripMs, jitterMs, loss, seed);
        m_client.onConnect = [this](ENetPeer* peer) {
            m_peer = peer;
            m_connected = true;
        };
        m_client.onReceive = [this](ENetPeer*, const std::uint8_t* data, std::size_t size) {
            if (onA)
                onA(data, size);
        };
    }

    ~ENetLink() override { m_relay.reset(); }

    double Connect() override
    {
        ENetAddress address{};
        address.host = htonl(INADDR_LOOPBACK);
        address.port = TargetPort();
        m_connected = false;
        auto start = Clock::now();
        m_client.Post([address](ENetHost* host) { enet_host_connect(host, &address, 1, 0); });
        if (!WaitFor([&] { return m_connected.load() && B().connected.load(); }, 30))
            return -1;
        return Seconds(Clock::now() - start);
    }

    void Disconnect() override
    {
        ENetPeer* peer = m_peer.exchange(nullptr);
        if (!peer)
            return;
        m_client.Post([peer](ENetHost*) { enet_peer_disconnect_now(peer, 0); });
        WaitFor([&] { return !B().connected.load(); }, 2);
    }

    void SendToB(const std::uint8_t* data, std::size_t size) override
    {
        std::vector<std::uint8_t> copy(data, data + size);
        ENetPeer* peer = m_peer.load();
        m_client.Post([peer, copy](ENetHost*) {
            enet_peer_send(peer, 0, enet_packet_create(copy.data(), copy.size(), ENET_PACKET_FLAG_RELIABLE));
        });
    }

private:
    ENetSide m_client{false};
    std::atomic<ENetPeer*> m_peer{nullptr};
    std::atomic<bool> m_connected{false};
};

// Plain datagrams: nothing to connect, nothing resent.
class UdpLink : public Link {
public:
    UdpLink()
        : Link(StackUDP, kDefaults),
          m_side([this](const sockaddr_in&, const std::uint8_t* data, std::size_t size) {
              if (onA)
                  onA(data, size);
          })
    {
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(TargetPort());
    }

    double Connect() override { return 0; }
    void Disconnect() override {}
    void SendToB(const std::uint8_t* data, std::size_t size) override { m_side.SendTo(m_to, data, size); }

private:
    UdpSide m_side;
    sockaddr_in m_to{};
};

// The stacks a case compares. A PRUDP entry names its stream settings.
struct Entry {
    Stack stack;
    const Profile* profile;
    const char* name;
};
constexpr Entry kPrudpDefaults{StackPRUDP, &kDefaults, "prudp"};
constexpr Entry kPrudpCar{StackPRUDP, &kCarUpdates, "prudp_car"};
constexpr Entry kENet{StackENet, nullptr, "enet"};
constexpr Entry kUdp{StackUDP, nullptr, "udp"};

// The relay's losses and delays are drawn from the seed; every stack of a
// case meets the same draws.
std::unique_ptr<Link> MakeLink(const Entry& entry, double roundTripMs, double jitterMs, double loss,
                               std::uint32_t seed)
{
    std::unique_ptr<Link> link;
    switch (entry.stack) {
    case StackPRUDP: link = std::make_unique<PrudpLink>(*entry.profile, roundTripMs, jitterMs, loss, seed); break;
    case StackENet: link = std::make_unique<ENetLink>(roundTripMs, jitterMs, loss, seed); break;
    case StackUDP: link = std::make_unique<UdpLink>(); break;
    }
    return link && link->IsReady() ? std::move(link) : nullptr;
}

// "stack_what": a counter's name, or an error's text.
std::string CounterName(const char* stack, const char* what)
{
    char name[96];
    std::snprintf(name, sizeof name, "%s_%s", stack, what);
    return name;
}

std::unique_ptr<Link> ConnectedLink(benchmark::State& state, const Entry& entry, double roundTripMs,
                                    double jitterMs, double loss, std::uint32_t seed = 1234)
{
    std::unique_ptr<Link> link = MakeLink(entry, roundTripMs, jitterMs, loss, seed);
    if (!link || link->Connect() < 0) {
        state.SkipWithError(CounterName(entry.name, "no connection").c_str());
        return nullptr;
    }
    return link;
}

void Ratio(benchmark::State& state, const char* name, double prudp, double enet)
{
    state.counters[name] = enet > 0 ? prudp / enet : 0;
}

// Args: round trip (ms). Connections made and closed in turn on one link;
// the first of each link pays for warming up and is not counted.
void BM_Connect(benchmark::State& state)
{
    double roundTrip = static_cast<double>(state.range(0));
    constexpr int kConnections = 10;
    std::map<std::string, double> median;
    for (auto _ : state) {
        for (const Entry& entry : {kPrudpDefaults, kENet}) {
            std::unique_ptr<Link> link = ConnectedLink(state, entry, roundTrip, 0, 0);
            if (!link)
                return;
            link->Disconnect();
            std::vector<double> times;
            for (int i = 0; i < kConnections; ++i) {
                double seconds = link->Connect();
                if (seconds < 0) {
                    state.SkipWithError("connect failed");
                    return;
                }
                times.push_back(seconds * 1e3);
                link->Disconnect();
            }
            median[entry.name] = Percentile(times, 0.5);
            if (entry.stack == StackPRUDP)
                state.SetIterationTime(median[entry.name] / 1e3);
        }
    }
    state.counters["prudp_ms"] = median["prudp"];
    state.counters["enet_ms"] = median["enet"];
    Ratio(state, "ratio", median["prudp"], median["enet"]);
}
BENCHMARK(BM_Connect)->ArgNames({"rtt_ms"})->Arg(0)->Arg(100)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Round trips of 32 bytes, one at a time, B answering each. The stacks take
// turns in rounds, so that a change of the machine's load falls on all.
// Args: the PRUDP settings (0 the defaults, 1 the car stream's, whose
// acknowledgement and answer share a datagram). One PRUDP station per run:
// a second transport in this process would wake with every socket call of
// the first, as the sockets layer wakes all its waiting threads, which a
// game (one transport per process) never sees.
void BM_RoundTrip(benchmark::State& state)
{
    constexpr int kRounds = 10;
    constexpr int kPerRound = 100;
    constexpr int kStacks = 3;
    const Entry entries[kStacks] = {state.range(0) == 1 ? kPrudpCar : kPrudpDefaults, kENet, kUdp};
    ApplyProfile(*entries[0].profile);
    struct Run {
        std::unique_ptr<Link> link;
        std::atomic<std::uint32_t> answered{0};
        std::vector<double> samples;
        double seconds = 0;
    };
    Run runs[kStacks];
    for (int s = 0; s < kStacks; ++s) {
        runs[s].link = ConnectedLink(state, entries[s], 0, 0, 0);
        if (!runs[s].link)
            return;
        std::atomic<std::uint32_t>& answered = runs[s].answered;
        runs[s].link->onA = [&answered](const std::uint8_t*, std::size_t) { answered.fetch_add(1); };
        runs[s].link->B().echo = true;
    }
    std::vector<std::uint8_t> message(32, 7);
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (Run& run : runs) {
                auto begin = Clock::now();
                for (int i = 0; i < kPerRound; ++i) {
                    std::uint32_t before = run.answered.load();
                    auto start = Clock::now();
                    run.link->SendToB(message.data(), message.size());
                    while (run.answered.load() == before)
                        std::this_thread::yield();
                    run.samples.push_back(Seconds(Clock::now() - start) * 1e6);
                }
                run.seconds += Seconds(Clock::now() - begin);
            }
        }
        state.SetIterationTime(runs[0].seconds);
    }
    const char* names[] = {entries[0].name, "enet", "udp"};
    double median[kStacks], p99[kStacks];
    for (int s = 0; s < kStacks; ++s) {
        median[s] = Percentile(runs[s].samples, 0.5);
        p99[s] = Percentile(runs[s].samples, 0.99);
        state.counters[CounterName(names[s], "median_us")] = median[s];
        state.counters[CounterName(names[s], "p99_us")] = p99[s];
    }
    Ratio(state, "ratio_median", median[0], median[1]);
    Ratio(state, "ratio_p99", p99[0], p99[1]);
}
BENCHMARK(BM_RoundTrip)->ArgNames({"car"})->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Reliable 8 KB messages from A to B until the total has arrived, each stack
// in turn (three times on loopback; the median run counts), PRUDP with its
// default settings and with the car updates' ones. Args: round trip (ms),
// loss (per mille), total (KB).
void BM_BulkGoodput(benchmark::State& state)
{
    double roundTrip = static_cast<double>(state.range(0));
    double loss = static_cast<double>(state.range(1)) / 1000.0;
    const std::uint64_t total = static_cast<std::uint64_t>(state.range(2)) * 1024;
    const bool impaired = roundTrip > 0 || loss > 0;
    std::vector<Entry> entries = {kPrudpDefaults, kENet, kPrudpCar};
    std::vector<std::unique_ptr<Link>> links;
    for (const Entry& entry : entries) {
        links.push_back(ConnectedLink(state, entry, roundTrip, 0, loss));
        if (!links.back())
            return;
    }
    std::vector<std::uint8_t> message(8192, 0x5A);
    std::vector<std::vector<double>> goodput(entries.size());
    const int repeats = impaired ? 1 : 3;
    for (auto _ : state) {
        for (int r = 0; r < repeats; ++r) {
            for (std::size_t s = 0; s < entries.size(); ++s) {
                Link& link = *links[s];
                if (entries[s].profile)
                    ApplyProfile(*entries[s].profile);
                link.B().receivedBytes = 0;
                auto start = Clock::now();
                for (std::uint64_t sent = 0; sent < total; sent += message.size())
                    link.SendToB(message.data(), message.size());
                if (!WaitFor([&] { return link.B().receivedBytes.load() >= total; }, 120)) {
                    state.SkipWithError(CounterName(entries[s].name, "not everything arrived").c_str());
                    return;
                }
                goodput[s].push_back(static_cast<double>(total) / Seconds(Clock::now() - start));
            }
        }
        state.SetIterationTime(static_cast<double>(total) / Percentile(goodput[0], 0.5));
    }
    for (std::size_t s = 0; s < entries.size(); ++s)
        state.counters[CounterName(entries[s].name, "MBps")] = Percentile(goodput[s], 0.5) / 1e6;
    Ratio(state, "ratio", Percentile(goodput[0], 0.5), Percentile(goodput[1], 0.5));
    Ratio(state, "ratio_car", Percentile(goodput[2], 0.5), Percentile(goodput[1], 0.5));
}
BENCHMARK(BM_BulkGoodput)
    ->ArgNames({"rtt_ms", "loss_permille", "kb"})
    ->Args({0, 0, 4096})
    ->Args({50, 10, 256})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 48-byte reliable messages from A to B at 60 Hz, as the duplicated cars'
// updates of a race. The first second warms the link up, as the lobby and
// the start of a race do; the next four are measured. Latency is one way,
// from the send call to delivery. Args: round trip (ms), loss (per mille);
// the jitter is a tenth of the round trip. With loss, a few losses decide a
// run's figures: each stack runs three times, over three draws of the relay
// the stacks share, and the latencies of all three count.
void BM_Stream60Hz(benchmark::State& state)
{
    constexpr std::uint32_t kWarmUp = 60;
    constexpr std::uint32_t kMessages = kWarmUp + 240;
    static_assert(kMessages <= PeerBlock::kStamps);
    double roundTrip = static_cast<double>(state.range(0));
    double loss = static_cast<double>(state.range(1)) / 1000.0;
    const int repeats = loss > 0 ? 3 : 1;
    const Entry entries[] = {kPrudpCar, kENet, kPrudpDefaults};
    std::map<std::string, double> median, p99;
    for (auto _ : state) {
        for (const Entry& entry : entries) {
            std::vector<double> latencies;
            double seconds = 0;
            for (int r = 0; r < repeats; ++r) {
                std::unique_ptr<Link> link =
                    ConnectedLink(state, entry, roundTrip, roundTrip / 10.0, loss, 1234 + static_cast<std::uint32_t>(r));
                if (!link)
                    return;
                PeerBlock& b = link->B();
                std::vector<std::int64_t> sentAt(kMessages);
                auto start = Clock::now();
                std::vector<std::uint8_t> message(48, 1);
                for (std::uint32_t i = 0; i < kMessages; ++i) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * i));
                    std::memcpy(message.data(), &i, sizeof i);
                    sentAt[i] = NowNs();
                    link->SendToB(message.data(), message.size());
                }
                // A reliable stream delivers everything, however long the line.
                if (!WaitFor([&] { return b.delivered.load() >= kMessages; }, 20)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "%s stalled: %u of %u delivered", entry.name,
                                  b.delivered.load(), kMessages);
                    state.SkipWithError(text);
                    return;
                }
                for (std::uint32_t i = kWarmUp; i < kMessages; ++i) {
                    std::int64_t at = b.receivedAt[i].load();
                    if (at > sentAt[i])
                        latencies.push_back(static_cast<double>(at - sentAt[i]) / 1e6);
                }
                state.counters[CounterName(entry.name, "delivered")] = static_cast<double>(b.delivered.load());
                if (entry.stack == StackPRUDP)
                    state.counters[CounterName(entry.name, "rto_ms")] = link->RetransmitTimeoutMs();
                seconds += Seconds(Clock::now() - start);
            }
            median[entry.name] = Percentile(latencies, 0.5);
            p99[entry.name] = Percentile(latencies, 0.99);
            if (entry.profile == &kCarUpdates)
                state.SetIterationTime(seconds);
        }
    }
    for (const Entry& entry : entries) {
        state.counters[CounterName(entry.name, "median_ms")] = median[entry.name];
        state.counters[CounterName(entry.name, "p99_ms")] = p99[entry.name];
    }
    Ratio(state, "ratio_median", median["prudp_car"], median["enet"]);
    Ratio(state, "ratio_p99", p99["prudp_car"], p99["enet"]);
    Ratio(state, "ratio_median_defaults", median["prudp"], median["enet"]);
    Ratio(state, "ratio_p99_defaults", p99["prudp"], p99["enet"]);
}
// The lossless long lines are the cases that once stalled.
BENCHMARK(BM_Stream60Hz)
    ->ArgNames({"rtt_ms", "loss_permille"})
    ->ArgsProduct({{50, 150, 300}, {0, 50}})
    ->Args({600, 0})
    ->Args({1000, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// "--peer FD PARENT" runs side B of a link for the parent; anything else
// runs the benchmarks.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peer") == 0)
        return RunPeer(std::atoi(argv[2]), static_cast<pid_t>(std::atoi(argv[3])));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
