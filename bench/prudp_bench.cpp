// PRUDP on loopback beside ENet, each through the same impairing relay:
// connect time, small reliable round trips, bulk goodput and a 60 Hz stream of
// small messages at emulated round-trip times of 50 to 300 ms. Both stacks
// run their own threads in real time: PRUDP its transport threads, ENet one
// service thread per host.
//
// Counters: round trips and stream latencies as median and 99th percentile in
// microseconds or milliseconds; goodput in bytes per second; messages
// delivered.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "net/runtime/buffer.h"
#include "net/runtime/connection_listener.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/stream_settings.h"
#include "net/transport/udp_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A UDP relay between a client and one target port on loopback: each
// datagram is lost with the given probability or forwarded after half the
// round trip plus a random part of the jitter. The client talks to the front
// port; the target sees the relay's back socket as its peer.
class Relay {
public:
    Relay(std::uint16_t targetPort, double roundTripMs, double jitterMs, double loss)
        : m_oneWay(roundTripMs / 2.0), m_jitter(jitterMs), m_loss(loss)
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
    std::mt19937 m_random{1234};
    std::uniform_real_distribution<double> m_uniform{0.0, 1.0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What a benchmark needs of a stack: a connection from A to B, reliable
// messages both ways, and B answering each message with itself when asked.
class Link {
public:
    using Receiver = std::function<void(const std::uint8_t* data, std::size_t size)>;
    virtual ~Link() = default;
    // Seconds from the request to the connection being usable on both sides;
    // negative on failure.
    virtual double Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void SendToB(const std::uint8_t* data, std::size_t size) = 0;
    void SetEcho(bool echo) { m_echo = echo; }
    // Called on the stack's own thread.
    Receiver onA;
    Receiver onB;

protected:
    std::atomic<bool> m_echo{false};
};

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

class PrudpLink : public Link {
public:
    PrudpLink(double roundTripMs, double jitterMs, double loss)
    {
        net::TraceLog::GetInstance().SetThreshold(net::LogSilent);
        net::ProcessSettings().useThreads.store(true);
        net::ProcessSettings().threadSafe.store(true);
        m_pCore = net::Core::AcquireInstance();
        for (auto& side : m_sides) {
            side.transport = new net::UDPTransport;
            side.transport->Start();
            side.transport->OpenPort(0, &side.port, true, 0);
            side.stream = new net::PRUDPStream(1, side.transport);
            side.listener = new Listener(this, &side == &m_sides[0]);
            side.stream->SetConnectionListener(side.listener);
        }
        m_sides[0].stream->Start(2);
        m_sides[1].stream->Start(1);
        if (roundTripMs > 0 || loss > 0)
            m_relay = std::make_unique<Relay>(m_sides[1].port, roundTripMs, jitterMs, loss);
    }

    ~PrudpLink() override
    {
        m_relay.reset();
        if (m_pEndPoint)
            m_pEndPoint->Release();
        for (auto& side : m_sides) {
            side.stream->Stop();
            side.stream->ReleaseRef();
            side.transport->ReleaseRef();
            side.listener->ReleaseRef();
        }
        net::Core::ReleaseInstance();
    }

    double Connect() override
    {
        net::StationURL url;
        url.SetAddress("127.0.0.1");
        url.SetPortNumber(m_relay ? m_relay->FrontPort() : m_sides[1].port);
        url.SetStreamType(1);
        url.SetStreamID(1);
        auto start = Clock::now();
        m_pEndPoint = m_sides[0].stream->CreateEndPoint(url);
        m_sides[0].stream->HoldEndPoint(m_pEndPoint);
        m_pEndPoint->SetListener(m_sides[0].listener);
        m_bConnected = false;
        m_accepted = false;
        m_pEndPoint->Connect(nullptr, nullptr, &Connected, this, 30000);
        if (!WaitFor([&] { return m_bConnected.load() && m_accepted.load(); }, 30))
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
    }

    void SendToB(const std::uint8_t* data, std::size_t size) override
    {
        net::Buffer* buffer = new net::Buffer(static_cast<std::uint32_t>(size));
        buffer->Write(data, static_cast<std::uint32_t>(size), 0);
        m_pEndPoint->SendData(buffer, net::PRUDPEndPoint::SendReliable);
        buffer->ReleaseRef();
    }

private:
    class Listener : public net::TransportListener, public net::ConnectionListener {
    public:
        Listener(PrudpLink* link, bool sideA) : m_pLink(link), m_bSideA(sideA) {}
        void ProcessMessage(net::EndPoint* endPoint, net::Buffer* message) override
        {
            const Receiver& receiver = m_bSideA ? m_pLink->onA : m_pLink->onB;
            if (receiver)
                receiver(message->GetContentPtr(), message->GetContentSize());
            if (!m_bSideA && m_pLink->m_echo)
                static_cast<net::PRUDPEndPoint*>(endPoint)->SendData(message, net::PRUDPEndPoint::SendReliable);
        }
        bool ConnectionRequest(net::PRUDPStream*, const net::InetAddress*, net::Buffer*,
                               net::EndPoint* endPoint) override
        {
            endPoint->SetListener(this);
            m_pLink->m_accepted = true;
            return true;
        }

    private:
        PrudpLink* m_pLink;
        bool m_bSideA;
    };

    struct Side {
        net::UDPTransport* transport = nullptr;
        net::PRUDPStream* stream = nullptr;
        Listener* listener = nullptr;
        std::uint16_t port = 0;
    };

    static void Connected(const net::Result& outcome, void* argument)
    {
        static_cast<PrudpLink*>(argument)->m_bConnected = outcome.IsSuccess();
    }

    net::Core* m_pCore;
    Side m_sides[2];
    std::unique_ptr<Relay> m_relay;
    net::PRUDPEndPoint* m_pEndPoint = nullptr;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_accepted{false};
};

// One ENet host served by its own thread; everything else reaches it through
// its queue.
class ENetSide {
public:
    using Receiver = std::function<void(ENetPeer* peer, const std::uint8_t* data, std::size_t size)>;

    explicit ENetSide(bool server)
    {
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

class ENetLink : public Link {
public:
    ENetLink(double roundTripMs, double jitterMs, double loss)
    {
        static bool ready = enet_initialize() == 0;
        (void)ready;
        m_server = std::make_unique<ENetSide>(true);
        m_client = std::make_unique<ENetSide>(false);
        if (roundTripMs > 0 || loss > 0)
            m_relay = std::make_unique<Relay>(m_server->Port(), roundTripMs, jitterMs, loss);
        m_server->onConnect = [this](ENetPeer*) { m_serverConnected = true; };
        m_server->onDisconnect = [this](ENetPeer*) { m_serverConnected = false; };
        m_client->onConnect = [this](ENetPeer* peer) {
            m_peer = peer;
            m_clientConnected = true;
        };
        m_server->onReceive = [this](ENetPeer* peer, const std::uint8_t* data, std::size_t size) {
            if (onB)
                onB(data, size);
            if (m_echo)
                enet_peer_send(peer, 0, enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE));
        };
        m_client->onReceive = [this](ENetPeer*, const std::uint8_t* data, std::size_t size) {
            if (onA)
                onA(data, size);
        };
    }

    ~ENetLink() override
    {
        m_relay.reset();
        m_client.reset();
        m_server.reset();
    }

    double Connect() override
    {
        ENetAddress address{};
        address.host = htonl(INADDR_LOOPBACK);
        address.port = m_relay ? m_relay->FrontPort() : m_server->Port();
        m_clientConnected = false;
        m_serverConnected = false;
        auto start = Clock::now();
        m_client->Post([address](ENetHost* host) { enet_host_connect(host, &address, 1, 0); });
        if (!WaitFor([&] { return m_clientConnected.load() && m_serverConnected.load(); }, 30))
            return -1;
        return Seconds(Clock::now() - start);
    }

    void Disconnect() override
    {
        ENetPeer* peer = m_peer.exchange(nullptr);
        if (!peer)
            return;
        m_client->Post([peer](ENetHost*) { enet_peer_disconnect_now(peer, 0); });
        WaitFor([&] { return !m_serverConnected.load(); }, 2);
    }

    void SendToB(const std::uint8_t* data, std::size_t size) override
    {
        std::vector<std::uint8_t> copy(data, data + size);
        ENetPeer* peer = m_peer.load();
        m_client->Post([peer, copy](ENetHost*) {
            enet_peer_send(peer, 0, enet_packet_create(copy.data(), copy.size(), ENET_PACKET_FLAG_RELIABLE));
        });
    }

private:
    std::unique_ptr<ENetSide> m_server;
    std::unique_ptr<ENetSide> m_client;
    std::unique_ptr<Relay> m_relay;
    std::atomic<ENetPeer*> m_peer{nullptr};
    std::atomic<bool> m_clientConnected{false};
    std::atomic<bool> m_serverConnected{false};
};

// PRUDP with its default window of 8, ENet, and PRUDP with the window raised
// to 32 through its stream-type setting.
enum Stack { StackPRUDP = 0, StackENet = 1, StackPRUDPWindow32 = 2 };

std::unique_ptr<Link> MakeLink(std::int64_t stack, double roundTripMs, double jitterMs, double loss)
{
    if (stack == StackENet)
        return std::make_unique<ENetLink>(roundTripMs, jitterMs, loss);
    net::StreamSettings::GetSettings(1).SetWindowSize(stack == StackPRUDPWindow32 ? 32 : 8);
    return std::make_unique<PrudpLink>(roundTripMs, jitterMs, loss);
}

void Label(benchmark::State& state, std::int64_t stack)
{
    state.SetLabel(stack == StackENet ? "ENet" : stack == StackPRUDP ? "PRUDP" : "PRUDP window 32");
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void WriteIndex(std::vector<std::uint8_t>& bytes, std::uint32_t index)
{
    std::memcpy(bytes.data(), &index, sizeof index);
}

std::uint32_t ReadIndex(const std::uint8_t* data)
{
    std::uint32_t index;
    std::memcpy(&index, data, sizeof index);
    return index;
}

// Args: stack, round trip (ms).
void BM_Connect(benchmark::State& state)
{
    Label(state, state.range(0));
    auto link = MakeLink(state.range(0), static_cast<double>(state.range(1)), 0, 0);
    // The first connection of a process pays for warming up; it is not timed.
    if (link->Connect() < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    link->Disconnect();
    for (auto _ : state) {
        double seconds = link->Connect();
        if (seconds < 0) {
            state.SkipWithError("connect failed");
            break;
        }
        state.SetIterationTime(seconds);
        link->Disconnect();
    }
}
BENCHMARK(BM_Connect)
    ->ArgNames({"stack", "rtt_ms"})
    ->Args({StackPRUDP, 0})
    ->Args({StackENet, 0})
    ->Args({StackPRUDP, 100})
    ->Args({StackENet, 100})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 1000 round trips of 32 bytes, one at a time. Args: stack.
void BM_RoundTrip(benchmark::State& state)
{
    Label(state, state.range(0));
    auto link = MakeLink(state.range(0), 0, 0, 0);
    std::atomic<std::uint32_t> answered{0};
    link->onA = [&](const std::uint8_t*, std::size_t) { answered.fetch_add(1); };
    link->SetEcho(true);
    if (link->Connect() < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<double> samples;
    std::vector<std::uint8_t> message(32, 7);
    for (auto _ : state) {
        samples.clear();
        auto begin = Clock::now();
        for (std::uint32_t i = 0; i < 1000; ++i) {
            std::uint32_t before = answered.load();
            auto start = Clock::now();
            link->SendToB(message.data(), message.size());
            while (answered.load() == before)
                std::this_thread::yield();
            samples.push_back(Seconds(Clock::now() - start) * 1e6);
        }
        state.SetIterationTime(Seconds(Clock::now() - begin));
    }
    state.counters["median_us"] = Percentile(samples, 0.5);
    state.counters["p99_us"] = Percentile(samples, 0.99);
}
BENCHMARK(BM_RoundTrip)
    ->ArgNames({"stack"})
    ->Arg(StackPRUDP)
    ->Arg(StackENet)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reliable 8 KB messages from A to B until the total has arrived. Args:
// stack, round trip (ms), loss (per mille), total (KB).
void BM_BulkGoodput(benchmark::State& state)
{
    Label(state, state.range(0));
    double loss = static_cast<double>(state.range(2)) / 1000.0;
    auto link = MakeLink(state.range(0), static_cast<double>(state.range(1)), 0, loss);
    std::atomic<std::uint64_t> received{0};
    link->onB = [&](const std::uint8_t*, std::size_t size) { received.fetch_add(size); };
    if (link->Connect() < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(state.range(3)) * 1024;
    std::vector<std::uint8_t> message(8192, 0x5A);
    double seconds = 0;
    for (auto _ : state) {
        received = 0;
        auto start = Clock::now();
        for (std::uint64_t sent = 0; sent < total; sent += message.size())
            link->SendToB(message.data(), message.size());
        if (!WaitFor([&] { return received.load() >= total; }, 120)) {
            state.SkipWithError("not everything arrived");
            break;
        }
        seconds = Seconds(Clock::now() - start);
        state.SetIterationTime(seconds);
    }
    state.counters["goodput_Bps"] = seconds > 0 ? static_cast<double>(total) / seconds : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(total) * state.iterations());
}
BENCHMARK(BM_BulkGoodput)
    ->ArgNames({"stack", "rtt_ms", "loss_permille", "kb"})
    ->Args({StackPRUDP, 0, 0, 4096})
    ->Args({StackENet, 0, 0, 4096})
    ->Args({StackPRUDP, 50, 10, 256})
    ->Args({StackENet, 50, 10, 256})
    ->Args({StackPRUDPWindow32, 50, 10, 256})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 48-byte reliable messages from A to B at 60 Hz for two seconds. Args:
// stack, round trip (ms), loss (per mille). Latency is one way, from the
// send call to delivery.
void BM_Stream60Hz(benchmark::State& state)
{
    Label(state, state.range(0));
    double roundTrip = static_cast<double>(state.range(1));
    double loss = static_cast<double>(state.range(2)) / 1000.0;
    auto link = MakeLink(state.range(0), roundTrip, roundTrip / 10.0, loss);
    constexpr std::uint32_t kMessages = 120;
    std::vector<Clock::time_point> sentAt(kMessages);
    std::vector<Clock::time_point> receivedAt(kMessages);
    std::mutex lock;
    std::atomic<std::uint32_t> delivered{0};
    link->onB = [&](const std::uint8_t* data, std::size_t size) {
        if (size < 4)
            return;
        std::uint32_t index = ReadIndex(data);
        if (index < kMessages) {
            std::lock_guard<std::mutex> guard(lock);
            receivedAt[index] = Clock::now();
        }
        delivered.fetch_add(1);
    };
    if (link->Connect() < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        delivered = 0;
        auto start = Clock::now();
        std::vector<std::uint8_t> message(48, 1);
        for (std::uint32_t i = 0; i < kMessages; ++i) {
            auto due = start + std::chrono::microseconds(16667 * i);
            std::this_thread::sleep_until(due);
            WriteIndex(message, i);
            {
                std::lock_guard<std::mutex> guard(lock);
                sentAt[i] = Clock::now();
            }
            link->SendToB(message.data(), message.size());
        }
        WaitFor([&] { return delivered.load() >= kMessages; }, 15);
        state.SetIterationTime(Seconds(Clock::now() - start));
        std::lock_guard<std::mutex> guard(lock);
        latencies.clear();
        for (std::uint32_t i = 0; i < kMessages; ++i)
            if (receivedAt[i] > sentAt[i])
                latencies.push_back(Seconds(receivedAt[i] - sentAt[i]) * 1e3);
    }
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["delivered"] = static_cast<double>(delivered.load());
}
BENCHMARK(BM_Stream60Hz)
    ->ArgNames({"stack", "rtt_ms", "loss_permille"})
    ->ArgsProduct({{StackPRUDP, StackENet, StackPRUDPWindow32}, {50, 150, 300}, {0, 50}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
