// The tuning introduction page and, online, the start hand-shake between
// host and challenger that it runs: a status bar at the foot of the screen,
// "cancel" and (to the host) "start" prompts, confirmations in message boxes,
// and both players moved on together. Off line the hand-shake stays in state
// 0 and does nothing. The page itself is built by menuBuildInfoPanelPage
// (tuning_pages.h).
#pragma once

#include <cstdint>
#include <string>

#include "menu/menu.h"

// The hand-shake: 0 off line; 1 host waiting, 2 host asked to cancel, 3
// challenger joining, 4 asked to cancel while joining, 5 challenger joined,
// 6 asked to cancel after the join, 7 and 12 a closing box, 8 challenger left,
// 9 client connecting, 10 client waiting, 11 client asked to leave.
extern std::int32_t matchPanelState;
extern std::uint32_t matchPanelBox;
extern MenuPage* matchPanelPage;
extern std::uint8_t matchPanelReady;
extern std::int64_t matchPanelStartTime;

// What the hand-shake reads of the match and does to it. The online folder
// installs the link to its match interface at start-up; empty, the panel
// stays off line. syncState(0) is the opponent's car, syncState(1) the own,
// -1 while that car does not exist; tests put a scripted match here.
struct MatchPanelLink {
    std::int32_t (*online)();
    std::int32_t (*hosting)();
    std::int32_t (*syncState)(std::int32_t car);
    void (*setSyncState)(std::int32_t state);
    std::int32_t (*hasChallenger)();
    void (*resetHost)(std::int32_t rejoin);
    void (*leave)();
    std::int64_t (*now)();  // clock ticks (clockFrequency a second)
    std::int32_t (*inMatch)();  // a match is set up or raced; null: always
    // How many times an ordinary line's waits this line needs (at least 1);
    // null: 1.
    double (*lineScale)();
};
extern MatchPanelLink matchPanelLink;
// The words of a box telling that the opponent went (181 or 182); the match
// may give others in their place. By default the words as they stand.
extern std::int32_t (*matchPanelLostMessageHook)(std::int32_t message);

// Runs on every entry to the page: no boxes, nothing pending, state 1 (host)
// or 9 (client) online, 0 off line.
void matchPanelReset(MenuPage* page);
// One step of the hand-shake.
void matchPanelUpdate(MenuPage* page);
// The status bar of the states that show one.
void matchPanelDraw();
// The status text the bar shows now; null when it shows none.
const char* matchPanelStatusText();

// Prompt handlers: ask to cancel (host and joining states), ask to leave
// (client), and start (host, once the challenger has joined).
void matchPanelAskCancel(std::int32_t action);
void matchPanelAskLeave(std::int32_t action);
void matchPanelStart(std::int32_t action);

// The introduction text: message 315 on "rookie" with the keys of auto tune
// (57) and help (54), message 316 on "pro".
std::string tuningIntroText();
// The display names of the keys bound to an action of player 0: one name,
// several joined by message 317, empty when none is bound.
std::string tuningIntroKeyNames(std::int32_t action);

// The pictures the introduction text draws inline from "art/menus/tuning/":
// "icons" where it speaks of the tuning screens, "timer" where it speaks of
// the time limit. Its tags name them SPRITE -1 and SPRITE -2.
constexpr std::int32_t tuningIntroIconsSlot = 641;
constexpr std::int32_t tuningIntroTimerSlot = 642;
// Loads both into their slots, held by the page's text item.
void tuningIntroLoadImages(MenuTextData* text);
