/*
 * Turns a back-end result code into the lobby's error code and message by a linear search of a
 * small table, and holds the format and text for two refused logins.
 */
#include "online/lobby/lobby_errors.h"

namespace {

struct Row {
    std::uint32_t facility;
    std::uint32_t subCode;
    LobbyErrorMessage message;
};

// Facility 3 is the back-end services'; 5 the transport's.
constexpr Row rows[] = {
    {3, 2, {10, 244}},   {3, 100, {1, 235}}, {3, 101, {2, 236}}, {3, 102, {4, 237}},
    {3, 103, {6, 238}},  {3, 104, {5, 239}}, {3, 105, {3, 240}}, {3, 106, {8, 242}},
    {3, 107, {9, 243}},  {3, 108, {7, 241}}, {5, 2, {12, 246}},  {5, 4, {10, 244}},
    {5, 10, {10, 244}},  {5, 8, {13, 247}},  {5, 9, {14, 248}},  {5, 11, {12, 246}}, {5, 12, {7, 241}},
};

}  // namespace

const char* const lobbyLoginWaitText =
    "Too many wrong passwords have been tried for this account or from your address. Please try again in %u "
    "seconds.";
const char* const lobbyAddressFullText =
    "Too many players from your address (one router or one carrier address) are online already. Please try "
    "again when one of them has left.";

LobbyErrorMessage NetLobby_ResultToMessageId(std::uint32_t outcome)
{
    // Bit 31 is masked off and bits 8 to 15 play no part in the match. For 0x80030066 the facility
    // is 3 and the sub-code 0x66 = 102, which gives error 4 and message 237.
    const std::uint32_t facility = (outcome & 0x7FFFFFFFu) >> 16;
    const std::uint32_t subCode = outcome & 0xFFu;
    for (const Row& row : rows)
        if (row.facility == facility && row.subCode == subCode)
            return row.message;
    return {11, 245};
}
