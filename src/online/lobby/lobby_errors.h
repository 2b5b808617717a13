// What a failed back-end call means to the player: the lobby's error code and
// the interface message that explains it.
#pragma once

#include <cstdint>

struct LobbyErrorMessage {
    std::int32_t errorCode;
    std::int32_t messageId;
};

// Facility = the code without bit 31, shifted right by 16; sub-code = its
// low 8 bits. Anything not in the table is error 11, message 245.
LobbyErrorMessage NetLobby_ResultToMessageId(std::uint32_t outcome);

// The error raised when the service clients cannot be connected.
constexpr std::int32_t lobbyServicesErrorCode = 15;
constexpr std::int32_t lobbyServicesMessageId = 249;
