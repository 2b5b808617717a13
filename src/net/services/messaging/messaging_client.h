// Messaging between players (protocol 23, and 27 for deliveries the back end
// makes to this station), and the two data clients of protocols 20 and 24.
// The station sends no request on these protocols itself; they exist so the
// clients can be bound and the back end's answers are read.
#pragma once

#include <cstdint>

#include "net/objdup/protocol/request_broker.h"
#include "net/services/clients/service_client.h"
#include "net/services/clients/service_protocol.h"

namespace net {

class TypedRecord;

class MessagingProtocol : public ServiceProtocol {
public:
    MessagingProtocol() : ServiceProtocol(23) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
};

// Told of every message the back end delivers.
class MessageListener {
public:
    virtual ~MessageListener() = default;
    virtual void OnMessageDelivered(TypedRecord* message) = 0;
};

class MessageDeliveryServer : public ServerProtocol {
public:
    MessageDeliveryServer();
    static MessageDeliveryServer* Create();
    void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller) override;
    void SetListener(MessageListener* listener);
    MessageListener* GetListener() const { return m_pListener; }

private:
    MessageListener* m_pListener = nullptr;
};

class MessageDeliveryProtocol : public ServiceProtocol {
public:
    MessageDeliveryProtocol() : ServiceProtocol(27) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader&) override { return method == 1; }
};

class MessagingClient : public ServiceClient {
public:
    // With the delivery flag the station also serves deliveries, and the
    // "UserMessage" and "TextMessage" prototypes are registered.
    explicit MessagingClient(bool delivery);
    ~MessagingClient() override;

    bool RegisterProtocols() override;
    MessageDeliveryServer* GetDeliveryServer() const { return m_pDeliveryServer; }

private:
    MessagingProtocol* m_pMessaging;
    MessageDeliveryServer* m_pDeliveryServer;
    MessageDeliveryProtocol* m_pDeliveryClient;
    bool m_bDelivery;
};

class Protocol20 : public ServiceProtocol {
public:
    Protocol20() : ServiceProtocol(20) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
};

class Protocol24 : public ServiceProtocol {
public:
    Protocol24() : ServiceProtocol(24) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader& reader) override;
};

// The client of kind 10 (protocol 20).
class ServiceClientKind10 : public ServiceClient {
public:
    ServiceClientKind10();
    ~ServiceClientKind10() override;
    bool RegisterProtocols() override;

private:
    Protocol20* m_pProtocol;
};

// The client of kind 13 (protocol 24).
class ServiceClientKind13 : public ServiceClient {
public:
    ServiceClientKind13();
    ~ServiceClientKind13() override;
    bool RegisterProtocols() override;

private:
    Protocol24* m_pProtocol;
};

}  // namespace net
