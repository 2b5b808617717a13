// The back end's events as the game takes them: the handler copies each event
// on the networking thread and posts it to the lobby, which reacts on the main
// thread (players joining and leaving the hosted match, the host launching,
// and the game's own messages).
#pragma once

#include <cstdint>

#include "net/services/notifications/notification_events.h"

class NetLobbyBackend;

class LobbyNotificationHandler : public net::NotificationHandler {
public:
    // Longer texts are cut: the game's texts are a number or a name.
    static constexpr std::size_t kMaxText = 255;

    explicit LobbyNotificationHandler(NetLobbyBackend* lobby) : m_pLobby(lobby) {}
    void ProcessNotificationEvent(net::NotificationEvent* event) override;

private:
    NetLobbyBackend* m_pLobby;
};

// Game messages: event types from 1000 on, by type - 1000.
struct GameMessageRecord {
    std::uint32_t type;
    std::uint32_t subtype;
    std::uint32_t first;
    std::uint32_t second;
    const char* text;
    const char* name;
};
constexpr std::uint32_t gameMessageFirstType = 1000;
constexpr std::uint32_t gameMessageCount = 4;

// Runs the handler of the message's type; the name of the entry it ran, or
// null for a type past the table (ignored).
const char* NetLobby_DispatchGameMessage(std::uint32_t type, std::uint32_t subtype, std::uint32_t first,
                                         std::uint32_t second, const char* text);
