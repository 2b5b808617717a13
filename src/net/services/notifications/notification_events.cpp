/*
 * Carries notification events from the back end to a station and hands them to registered
 * handlers. NotificationSender writes an event into a call; on the station DispatchCall reads it
 * back and DeliverEvent passes it to the forward target or to the handlers. The event is released
 * after the delivery. BackEndTextProtocol serves one text call in the same way, through a
 * callback.
 */
#include "net/services/notifications/notification_events.h"

#include <algorithm>

#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"

namespace net {

// Packs type and subtype into one number: type 3 with subtype 1 becomes 3001, and GetType and
// GetSubType read 3 and 1 back. The subtype has to stay below 1000, since 3 with 1000 gives 4000,
// which reads as type 4, subtype 0.
NotificationEvent::NotificationEvent(std::uint32_t source, std::uint32_t type, std::uint32_t subtype,
                                     std::uint32_t first, std::uint32_t second, const String& text)
    : m_uiSource(source), m_uiTypeCode(type * kTypeFactor + subtype), m_uiFirst(first), m_uiSecond(second),
      m_strText(text)
{
}

bool NotificationEvent::Add(Message& message) const
{
    return message.AppendU32(m_uiSource) && message.AppendU32(m_uiTypeCode) && message.AppendU32(m_uiFirst) &&
           message.AppendU32(m_uiSecond) && wire::AppendString(message, m_strText);
}

bool NotificationEvent::Extract(Message& message)
{
    // Same field order as in Add. The chain stops at the first failed read, so on false the
    // earlier fields may already hold new values.
    return message.ExtractU32(&m_uiSource) && message.ExtractU32(&m_uiTypeCode) && message.ExtractU32(&m_uiFirst) &&
           message.ExtractU32(&m_uiSecond) && wire::ExtractString(message, &m_strText);
}

NotificationEventManager::NotificationEventManager(NotificationEventManager* forwardTarget)
    : m_pForwardTarget(forwardTarget)
{
    SetName("NotificationEventManager");
    SetProtocolID(kProtocolID);
}

NotificationEventManager* NotificationEventManager::Create(NotificationEventManager* forwardTarget)
{
    return new NotificationEventManager(forwardTarget);
}

bool NotificationEventManager::RegisterHandler(NotificationHandler* handler)
{
    CoreLock lock;
    if (!handler || std::find(m_vHandlers.begin(), m_vHandlers.end(), handler) != m_vHandlers.end())
        return false;
    // Keeps the list sorted by pointer address, so handlers are called in that order and not in
    // the order they registered.
    m_vHandlers.insert(std::upper_bound(m_vHandlers.begin(), m_vHandlers.end(), handler), handler);
    return true;
}

bool NotificationEventManager::UnregisterHandler(NotificationHandler* handler)
{
    CoreLock lock;
    auto found = std::find(m_vHandlers.begin(), m_vHandlers.end(), handler);
    if (found == m_vHandlers.end())
        return false;
    m_vHandlers.erase(found);
    return true;
}

void NotificationEventManager::DeliverEvent(NotificationEvent* event)
{
    // With a forward target, this manager's own handlers are not called.
    if (m_pForwardTarget) {
        m_pForwardTarget->DeliverEvent(event);
        return;
    }
    // Loops over a copy, so a handler may register or unregister during the pass; the change
    // counts from the next event on.
    std::vector<NotificationHandler*> handlers = m_vHandlers;
    for (NotificationHandler* handler : handlers)
        handler->ProcessNotificationEvent(event);
}

void NotificationEventManager::DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint*)
{
    std::uint32_t method = ExtractMethodID(request);
    if (method != kDeliverMethod) {
        SetCallOutcome(Result(BackEndCode::kUnknownMethod));
        responseWanted = false;
        return;
    }
    NotificationEvent* event = new NotificationEvent;
    if (event && event->Extract(request)) {
        DeliverEvent(event);
        responseWanted = AddMethodID(result, ServiceProtocol::kResponseBit | kDeliverMethod);
    } else {
        SetCallOutcome(Result(BackEndCode::kInvalidParameters));
        responseWanted = true;
    }
    // Drops the reference from new; a handler that keeps the event longer needs one of its own.
    if (event)
        event->ReleaseRef();
}

bool NotificationSender::CallProcessNotificationEvent(CallContext* call, const NotificationEvent& event)
{
    return Call(call, NotificationEventManager::kDeliverMethod, [&](Message& m) { return event.Add(m); });
}

BackEndTextProtocol::BackEndTextProtocol(TextCallback callback, void* owner)
    : m_pfnCallback(callback), m_pOwner(owner)
{
    SetProtocolID(1);
}

void BackEndTextProtocol::DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint*)
{
    std::uint32_t method = ExtractMethodID(request);
    String text;
    // A wrong method and an unreadable text end alike: unknown method, no response.
    if (method != 1 || !wire::ExtractString(request, &text)) {
        SetCallOutcome(Result(BackEndCode::kUnknownMethod));
        responseWanted = false;
        return;
    }
    if (m_pfnCallback)
        m_pfnCallback(text, m_pOwner);
    responseWanted = AddMethodID(result, ServiceProtocol::kResponseBit | 1);
}

}  // namespace net
