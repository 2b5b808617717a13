/*
 * Ties a set of protocols to the credentials of one login and keeps their end points and broker in
 * step with it. Bind stores the credentials, moves the protocols to the login's broker, lets the
 * subclass register its protocols, and then hands out end points through OnBindingChanged. The
 * client holds one reference on the credentials, one on the broker and one on each registered
 * protocol. Unbind gives up only the credentials, so the protocols and the broker are still there
 * for the next login.
 */
#include "net/services/clients/service_client.h"

#include <algorithm>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/scheduler.h"
#include "net/services/login/credentials.h"
#include "net/services/stream/stream_manager.h"
#include "net/transport/end_point.h"

namespace net {

ServiceClient::ServiceClient(std::uint32_t kind) : m_uiKind(kind) {}

ServiceClient::~ServiceClient()
{
    CoreLock lock;
    // The protocols go first, because UnregisterProtocol still needs m_pBroker, which is released
    // last.
    UnregisterAllProtocols();
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
    if (m_pBroker)
        m_pBroker->ReleaseRef();
}

StreamManager* ServiceClient::GetStreamManager() const
{
    return m_pCredentials ? m_pCredentials->GetStreamManager() : nullptr;
}

EndPoint* ServiceClient::GetEndPointFor(const Protocol* protocol) const
{
    // A detached client keeps its credentials but finds no end point for any protocol.
    if (!m_pCredentials || m_byDetached || !protocol)
        return nullptr;
    return m_pCredentials->GetEndPointForType(protocol->GetProtocolID());
}

bool ServiceClient::IsBound()
{
    if (!m_byRegistered)
        return false;
    // With no protocols in the list nothing can fail here, and the registered flag alone decides.
    for (Protocol* protocol : m_vProtocols) {
        EndPoint* endPoint = GetEndPointFor(protocol);
        if (!endPoint || !endPoint->IsConnected())
            return false;
    }
    return true;
}

void ServiceClient::SetCallerIDs(std::uint32_t pid, std::uint32_t cid)
{
    for (Protocol* protocol : m_vProtocols)
        protocol->SetCallerIDs(pid, cid);
}

void ServiceClient::OnBindingChanged()
{
    ProtocolRequestBroker* broker = GetBroker();
    for (Protocol* protocol : m_vProtocols) {
        // Only a missing broker is filled in; moving a protocol from an old broker to a new one is
        // the work of BindToEndPoint.
        if (broker && !protocol->GetRequestBroker())
            protocol->SetRequestBroker(broker);
        if (auto* client = dynamic_cast<ClientProtocol*>(protocol))
            client->SetEndPoint(GetEndPointFor(protocol));
    }
}

bool ServiceClient::RegisterProtocols()
{
    return true;
}

bool ServiceClient::BindToEndPoint(Credentials* credentials)
{
    if (!credentials)
        return false;
    // Acquired before the old reference is released: when the same credentials are bound again,
    // releasing first could destroy them.
    credentials->AcquireRef();
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
    m_pCredentials = credentials;
    StreamManager* manager = credentials->GetStreamManager();
    ProtocolRequestBroker* broker = manager ? manager->GetBroker() : nullptr;
    if (broker && broker != m_pBroker) {
        // A new login has a new broker: protocols registered with the old
        // one would never hear their responses, so they move over.
        ProtocolRequestBroker* old = m_pBroker;
        broker->AcquireRef();
        m_pBroker = broker;
        for (Protocol* protocol : m_vProtocols) {
            if (old)
                old->UnregisterProtocol(protocol);
            // The protocol must not keep a pointer to the old broker, whose reference is dropped
            // after the loop.
            protocol->SetRequestBroker(nullptr);
            broker->RegisterProtocol(protocol);
        }
        if (old)
            old->ReleaseRef();
    }
    // A successful RegisterProtocols is not repeated: later logins reuse the protocols moved
    // above. After a failure the flag stays 0, so the next bind tries again.
    if (m_byRegistered)
        return true;
    bool registered = RegisterProtocols();
    m_byRegistered = registered ? 1 : 0;
    return registered;
}

bool ServiceClient::Bind(Credentials* credentials)
{
    CoreLock lock;
    if (!BindToEndPoint(credentials))
        return false;
    OnBindingChanged();
    return true;
}

bool ServiceClient::Unbind()
{
    CoreLock lock;
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
    // With no credentials GetEndPointFor returns null, which is how OnBindingChanged below clears
    // the end points.
    m_pCredentials = nullptr;
    m_byDetached = 0;
    OnBindingChanged();
    return true;
}

bool ServiceClient::RegisterProtocol(Protocol* protocol)
{
    // Refusing duplicates keeps each protocol in the list once with one reference, which the
    // single erase and release in UnregisterProtocol rely on.
    if (!protocol || std::find(m_vProtocols.begin(), m_vProtocols.end(), protocol) != m_vProtocols.end())
        return false;
    ProtocolRequestBroker* broker = GetBroker();
    if (!broker || !broker->RegisterProtocol(protocol))
        return false;
    protocol->AcquireRef();
    m_vProtocols.push_back(protocol);
    EndPoint* endPoint = GetEndPointFor(protocol);
    if (auto* client = dynamic_cast<ClientProtocol*>(protocol))
        client->SetEndPoint(endPoint);
    // False here still leaves the protocol registered and referenced; a later OnBindingChanged can
    // give it its end point.
    return endPoint != nullptr;
}

bool ServiceClient::RegisterProtocolWithID(Protocol* protocol, std::uint8_t id)
{
    // The protocol byte keeps its top bit for the request flag.
    if (!protocol || id < kFirstApplicationProtocolID || id > kLastProtocolID)
        return false;
    CoreLock lock;
    // The id is set before registering because the end point is looked up by it.
    protocol->SetProtocolID(id);
    return RegisterProtocol(protocol);
}

void ServiceClient::UnregisterProtocol(Protocol* protocol)
{
    auto found = std::find(m_vProtocols.begin(), m_vProtocols.end(), protocol);
    if (found == m_vProtocols.end())
        return;
    m_vProtocols.erase(found);
    if (ProtocolRequestBroker* broker = GetBroker())
        broker->UnregisterProtocol(protocol);
    if (auto* client = dynamic_cast<ClientProtocol*>(protocol))
        client->SetEndPoint(nullptr);
    protocol->SetRequestBroker(nullptr);
    // Released last, since this may destroy the protocol.
    protocol->ReleaseRef();
}

void ServiceClient::UnregisterAllProtocols()
{
    // Each pass erases the last entry, so the loop ends.
    while (!m_vProtocols.empty())
        UnregisterProtocol(m_vProtocols.back());
}

}  // namespace net

