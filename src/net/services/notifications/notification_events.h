// Events the back end pushes to a logged-in station (protocol 14): a player
// joined or left a gathering, a host launched its session, game messages.
// The station serves the calls and hands each event to its handlers.
#pragma once

#include <cstdint>
#include <vector>

#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "net/services/clients/service_protocol.h"

namespace net {

class NotificationEvent : public RefCountedObject {
public:
    static constexpr std::uint32_t kTypeFactor = 1000;

    NotificationEvent() = default;
    NotificationEvent(std::uint32_t source, std::uint32_t type, std::uint32_t subtype, std::uint32_t first,
                      std::uint32_t second, const String& text);

    std::uint32_t GetType() const { return m_uiTypeCode / kTypeFactor; }
    std::uint32_t GetSubType() const { return m_uiTypeCode % kTypeFactor; }

    // Four u32 (source, type code, first and second parameter), the text.
    bool Add(Message& message) const;
    bool Extract(Message& message);

    std::uint32_t m_uiSource = 0;
    // 1000 x type + subtype.
    std::uint32_t m_uiTypeCode = 0;
    std::uint32_t m_uiFirst = 0;
    std::uint32_t m_uiSecond = 0;
    String m_strText;
};

// The types the back end sends: 2 a host launched its session; 3 with the
// subtypes below for the players of a gathering.
namespace NotificationType {
constexpr std::uint32_t kSessionLaunched = 2;
constexpr std::uint32_t kParticipation = 3;
constexpr std::uint32_t kJoined = 1;
constexpr std::uint32_t kLeft = 2;
constexpr std::uint32_t kDisconnected = 7;
constexpr std::uint32_t kEnded = 8;
}  // namespace NotificationType

class NotificationHandler {
public:
    virtual ~NotificationHandler() = default;
    virtual void ProcessNotificationEvent(NotificationEvent* event) = 0;
};

class NotificationEventManager : public ServerProtocol {
public:
    static constexpr std::uint8_t kProtocolID = 14;
    static constexpr std::uint32_t kDeliverMethod = 1;

    explicit NotificationEventManager(NotificationEventManager* forwardTarget = nullptr);
    static NotificationEventManager* Create(NotificationEventManager* forwardTarget);

    const char* GetClassNameString() const override { return "NotificationEventManager"; }
    void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller) override;

    // Under the core lock; false when present (register) or absent
    // (unregister).
    bool RegisterHandler(NotificationHandler* handler);
    bool UnregisterHandler(NotificationHandler* handler);
    void DeliverEvent(NotificationEvent* event);
    std::size_t GetHandlerCount() const { return m_vHandlers.size(); }

private:
    std::vector<NotificationHandler*> m_vHandlers;
    NotificationEventManager* m_pForwardTarget;
};

// The back end's side of protocol 14: sends one event to a station.
class NotificationSender : public ServiceProtocol {
public:
    NotificationSender() : ServiceProtocol(NotificationEventManager::kProtocolID) {}
    bool DecodeResponse(std::uint32_t method, ResponseReader&) override
    {
        return method == NotificationEventManager::kDeliverMethod;
    }
    bool CallProcessNotificationEvent(CallContext* call, const NotificationEvent& event);
};

// A protocol (id 1) that takes a text for its owner.
class BackEndTextProtocol : public ServerProtocol {
public:
    using TextCallback = void (*)(const String& text, void* owner);

    BackEndTextProtocol(TextCallback callback, void* owner);
    void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller) override;

private:
    TextCallback m_pfnCallback;
    void* m_pOwner;
};

}  // namespace net
