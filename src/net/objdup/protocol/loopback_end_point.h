// An end point that hands what is sent on it straight to the receive path of
// its peer, in the peer's core: two stations talk without a transport. What
// is sent while the link is held waits until it is released, in order.
#pragma once

#include <cstdint>
#include <deque>

#include "net/transport/end_point.h"

namespace net {

class DOCore;

class LoopbackEndPoint : public EndPoint {
public:
    static constexpr std::uint32_t kConnected = 2;
    static constexpr std::uint32_t kGoingAway = 4;

    // The end point of owner's station; the station it reaches is attached
    // with AttachStation.
    explicit LoopbackEndPoint(DOCore* owner);
    ~LoopbackEndPoint() override;

    // Both ends of one link.
    static void Connect(LoopbackEndPoint* a, LoopbackEndPoint* b);
    LoopbackEndPoint* GetPeer() const { return m_pPeer; }
    DOCore* GetOwner() const { return m_pOwner; }

    std::uint32_t GetState() const override { return m_uiState; }
    void SetState(std::uint32_t state) { m_uiState = state; }
    bool IsConnected() const override { return m_uiState == kConnected && m_pPeer; }
    bool IsFaulty() const override { return m_bFaulty; }
    void SetFaulty(bool faulty) { m_bFaulty = faulty; }
    // A copy of the payload goes to the peer's listener (or waits while held).
    Result SendData(Buffer* payload, std::uint32_t options) override;
    void CloseOnRefusal() override { m_uiState = kGoingAway; }

    // Holds what is sent from here until ReleaseHeld.
    void Hold() { m_bHeld = true; }
    void ReleaseHeld();
    std::size_t GetHeldCount() const { return m_dHeld.size(); }
    // What waits at the position (oldest first), or null.
    const Buffer* PeekHeld(std::size_t position) const
    {
        return position < m_dHeld.size() ? m_dHeld[position] : nullptr;
    }
    // Drops what waits, as a lost link would.
    void DropHeld();
    // Hands bytes to this end point's own listener as if the peer had sent
    // them (for tests that feed malformed input).
    void Inject(const std::uint8_t* data, std::uint32_t size);

    std::uint32_t GetSentCount() const { return m_uiSent; }
    std::uint32_t GetMaxPayload() const { return m_uiMaxPayload; }
    void SetMaxPayload(std::uint32_t size) { m_uiMaxPayload = size; }

private:
    void Deliver(Buffer* buffer);

    DOCore* m_pOwner;
    LoopbackEndPoint* m_pPeer = nullptr;
    std::uint32_t m_uiState = kConnected;
    bool m_bFaulty = false;
    bool m_bHeld = false;
    std::deque<Buffer*> m_dHeld;
    std::uint32_t m_uiSent = 0;
    std::uint32_t m_uiMaxPayload = 1364;
};

}  // namespace net
