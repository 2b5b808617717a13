/*
 * Links two stations in one process by passing copied buffers from one end to the other's
 * listener. A send is either delivered before it returns or queued while the link is held. Each
 * queued buffer carries one reference, given up on delivery, on a drop or in the destructor.
 */
#include "net/objdup/protocol/loopback_end_point.h"

#include "net/objdup/core/do_core.h"
#include "net/runtime/buffer.h"
#include "net/transport/transport.h"

namespace net {

LoopbackEndPoint::LoopbackEndPoint(DOCore* owner) : EndPoint(nullptr, StationURL()), m_pOwner(owner) {}

LoopbackEndPoint::~LoopbackEndPoint()
{
    for (Buffer* buffer : m_dHeld)
        buffer->ReleaseRef();
    // The peer may have been connected elsewhere since; its pointer is cleared only if it still
    // leads here.
    if (m_pPeer && m_pPeer->m_pPeer == this)
        m_pPeer->m_pPeer = nullptr;
}

void LoopbackEndPoint::Connect(LoopbackEndPoint* a, LoopbackEndPoint* b)
{
    a->m_pPeer = b;
    b->m_pPeer = a;
}

Result LoopbackEndPoint::SendData(Buffer* payload, std::uint32_t)
{
    if (!payload || !IsConnected())
        return Result(kNotAllowed);
    Buffer* copy = Buffer::BufferCopy(*payload);
    if (!copy)
        return Result(ResultCode::kInsufficientMemory);
    // Held sends count as well; refused ones and failed copies do not.
    ++m_uiSent;
    if (m_bHeld) {
        m_dHeld.push_back(copy);
        return Result(ResultCode::kSuccess);
    }
    Deliver(copy);
    return Result(ResultCode::kSuccess);
}

void LoopbackEndPoint::ReleaseHeld()
{
    m_bHeld = false;
    while (!m_dHeld.empty()) {
        Buffer* buffer = m_dHeld.front();
        // Removed before delivery, so a listener that drops the held buffers cannot release this
        // one a second time.
        m_dHeld.pop_front();
        Deliver(buffer);
    }
}

void LoopbackEndPoint::DropHeld()
{
    for (Buffer* buffer : m_dHeld)
        buffer->ReleaseRef();
    m_dHeld.clear();
}

void LoopbackEndPoint::Deliver(Buffer* buffer)
{
    TransportListener* listener = m_pPeer ? m_pPeer->GetListener() : nullptr;
    if (listener) {
        // The receiver must run in its own core, not the sender's, for the length of the call.
        DOCore::Scope scope(m_pPeer->m_pOwner);
        listener->ProcessMessage(m_pPeer, buffer);
    }
    buffer->ReleaseRef();
}

void LoopbackEndPoint::Inject(const std::uint8_t* data, std::uint32_t size)
{
    // Empty input still gets a one-byte buffer, though 0 bytes are written to it.
    Buffer* buffer = new Buffer(size ? size : 1);
    if (!buffer)
        return;
    buffer->Write(data, size, 0);
    if (TransportListener* listener = GetListener()) {
        DOCore::Scope scope(m_pOwner);
        listener->ProcessMessage(this, buffer);
    }
    buffer->ReleaseRef();
}

}  // namespace net
