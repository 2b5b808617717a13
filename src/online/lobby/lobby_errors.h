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

// A login refused while its wait after wrong passwords lasts, with the
// seconds the back end named (a %u), and one refused because the player's
// address has as many players online as the back end takes from one.
extern const char* const lobbyLoginWaitText;
extern const char* const lobbyAddressFullText;

// The back end lost (silent while a call waited): the error every page
// tells it by, "Connection to ZEPT Online was lost.".
constexpr std::int32_t lobbyLostErrorCode = 14;
constexpr std::int32_t lobbyLostMessageId = 248;

// The error raised when the service clients cannot be connected.
constexpr std::int32_t lobbyServicesErrorCode = 15;
constexpr std::int32_t lobbyServicesMessageId = 249;
