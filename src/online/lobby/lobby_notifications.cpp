/*
 * Carries back-end events from the handler to the match. The handler copies an event and posts it
 * to the lobby's queue, and the lobby's Tick later hands the copy to
 * NetLobbyBackend::ProcessNotificationEvent. That prints it and, when this game is the host, tells
 * the match of players who join or leave. Types from gameMessageFirstType on go to the table of
 * game messages instead.
 */
#include "online/lobby/lobby_notifications.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <cstdlib>

#include "online/lobby/net_lobby_backend.h"
#include "online/match/net_match.h"
#include "platform/win32/debug.h"

namespace {

// The game's messages need no action of their own yet.
void ignoreGameMessage(const GameMessageRecord&) {}

struct GameMessageEntry {
    const char* name;
    void (*handler)(const GameMessageRecord&);
};

// The place in the table is the type minus gameMessageFirstType, so type 1002 is REQUEST_REMATCH;
// moving an entry changes the type it answers to.
constexpr GameMessageEntry gameMessages[gameMessageCount] = {
    {"HOST_DROPPED", &ignoreGameMessage},
    {"CLIENT_DROPPED", &ignoreGameMessage},
    {"REQUEST_REMATCH", &ignoreGameMessage},
    {"ACCEPT_REMATCH", &ignoreGameMessage},
};

void printRule()
{
    debugOutputPrintf("=======================================\n");
}

// The car selection a joining player sent as text; -1 when it is no number.
std::int32_t carSelection(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    // When no digit was read, end still equals begin. Text after the number is ignored, so "7 x"
    // gives 7.
    if (end == begin || value < 0 || value > 0x7FFFFFFF)
        return -1;
    return static_cast<std::int32_t>(value);
}

}  // namespace

void LobbyNotificationHandler::ProcessNotificationEvent(net::NotificationEvent* event)
{
    if (!event || !m_pLobby)
        return;
    // The copy holds all that the lobby uses later, so the queue keeps no pointer to the event.
    LobbyNotification copy;
    copy.source = event->m_uiSource;
    copy.code = event->m_uiTypeCode;
    copy.first = event->m_uiFirst;
    copy.second = event->m_uiSecond;
    if (const char* text = event->m_strText.CStr())
        copy.text.assign(text, strnlen(text, kMaxText));
    m_pLobby->PostNotification(copy);
}

const char* NetLobby_DispatchGameMessage(std::uint32_t type, std::uint32_t subtype, std::uint32_t first,
                                         std::uint32_t second, const char* text)
{
    // The first test keeps the unsigned subtraction from wrapping for a type below 1000.
    if (type < gameMessageFirstType || type - gameMessageFirstType >= gameMessageCount)
        return nullptr;
    const GameMessageEntry& entry = gameMessages[type - gameMessageFirstType];
    // The record points at the caller's text, so a handler that needs it after returning has to
    // copy it.
    entry.handler({type, subtype, first, second, text ? text : "", entry.name});
    return entry.name;
}

void NetLobbyBackend::ProcessNotificationEvent(const LobbyNotification& n)
{
    // One code carries both numbers: the type is the quotient by kTypeFactor and the subtype the
    // remainder.
    const std::uint32_t type = n.code / net::NotificationEvent::kTypeFactor;
    const std::uint32_t subtype = n.code % net::NotificationEvent::kTypeFactor;
    if (type >= gameMessageFirstType) {
        NetLobby_DispatchGameMessage(type, subtype, n.first, n.second, n.text.c_str());
        return;
    }
    printRule();
    // P1 is the event's source and P2 its first parameter; the second one is not in this line.
    debugOutputPrintf("ProcessNotificationEvent: Type=%d; SubType=%d; P1=%d; P2=%d\n", static_cast<int>(type),
                      static_cast<int>(subtype), static_cast<int>(n.source), static_cast<int>(n.first));
    printRule();
    using namespace net::NotificationType;
    if (type == kSessionLaunched) {
        debugOutputPrintf("Host has launched the game session.\n");
    } else if (type == kParticipation) {
        switch (subtype) {
        case kJoined:
            // The text is the joining player's car. A text that is no number still counts as a
            // join, with car -1, while an empty one does not reach the match.
            if (onlineHostFlag && !n.text.empty())
                NetMatch_ChallengerJoined(carSelection(n.text));
            debugOutputPrintf("Player %d has joined Gathering %d.\n",
                              static_cast<int>(n.second), static_cast<int>(n.first));
            break;
        case kLeft:
            if (onlineHostFlag)
                NetMatch_OnParticipantLeft(n.second);
            debugOutputPrintf("Player %d has left Gathering %d.\n",
                              static_cast<int>(n.second), static_cast<int>(n.first));
            break;
        // Prints the same words as kLeft, but the match is not told.
        case kEnded:
            debugOutputPrintf("Player %d has left Gathering %d.\n",
                              static_cast<int>(n.second), static_cast<int>(n.first));
            break;
        case kDisconnected:
            debugOutputPrintf("Player %d has disconnected.\n", static_cast<int>(n.second));
            break;
        default:
            break;
        }
    }
}
