// The accept-or-cancel test that every wait for a key makes: the keys, the
// two players' menu actions and a click inside the window.
#pragma once

#include <cstdint>

// Scan codes of the keyboard device that the accept test reads.
constexpr std::int32_t scanEscape = 1;
constexpr std::int32_t scanReturn = 28;
constexpr std::int32_t scanLeftAlt = 56;
constexpr std::int32_t scanSpace = 57;
constexpr std::int32_t scanKeypadEnter = 156;
constexpr std::int32_t scanRightAlt = 184;

// 1 when player 0 or 1 accepts or cancels (Alt+Enter, which toggles full
// screen, does not count).
std::int32_t inputAcceptOrCancelPressed();
