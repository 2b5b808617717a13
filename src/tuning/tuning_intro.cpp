#include "tuning/tuning_intro.h"

#include <algorithm>
#include <cstdio>

#include "kit/common/event_log.h"
#include "kit/input/action_map.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "kit/draw2d/message_table.h"
#include "tuning/tuning_pages.h"

std::int32_t matchPanelState;
std::uint32_t matchPanelBox;
MenuPage* matchPanelPage;
std::uint8_t matchPanelReady;
std::int64_t matchPanelStartTime;

namespace {

constexpr std::int32_t autoTuneAction = 57;
constexpr std::int32_t helpAction = 54;
constexpr std::int32_t cancelSlot = 5;
constexpr std::int32_t startSlot = 4;
constexpr std::int32_t gameStateTuningIntro = 9;
constexpr float hostJoinSeconds = 8.0f;
constexpr float clientWaitSeconds = 6.0f;
// Until the host's car has come over the link at all: over a slow, lossy
// line the session's join alone can take most of the 6 s.
constexpr float clientCarWaitSeconds = 9.0f;
constexpr float clientSettleSeconds = 1.5f;
constexpr float barY = 395.0f;
constexpr float barHeight = 30.0f;
constexpr std::int32_t firstItemId = 0xABDA00;

// Whether the client has seen the host's car since the page opened: until it
// is duplicated here a missing car is not a host gone.
bool hostCarSeen;
// The host's car seen at 1 (it took this challenger) on this visit of the page.
bool hostAcceptSeen;
// The client's waits count from the panel's first step, not from its entry:
// the race's level loads between the two, and the load is no time the host
// had.
bool clientClockStarted;

std::int32_t keepMessage(std::int32_t message)
{
    return message;
}

bool online()
{
    return matchPanelLink.online && matchPanelLink.online() != 0;
}

std::int32_t sync(std::int32_t car)
{
    return matchPanelLink.syncState ? matchPanelLink.syncState(car) : -1;
}

void setSync(std::int32_t state)
{
    if (matchPanelLink.setSyncState)
        matchPanelLink.setSyncState(state);
}

bool challenger()
{
    return matchPanelLink.hasChallenger && matchPanelLink.hasChallenger() != 0;
}

void resetHost(std::int32_t rejoin)
{
    if (matchPanelLink.resetHost)
        matchPanelLink.resetHost(rejoin);
}

void leave()
{
    if (matchPanelLink.leave)
        matchPanelLink.leave();
}

std::int64_t now()
{
    return matchPanelLink.now ? matchPanelLink.now() : clockNow();
}

// The waits on the other game stretch with a slow line.
bool elapsed(float seconds)
{
    const double scale = matchPanelLink.lineScale ? std::max(1.0, matchPanelLink.lineScale()) : 1.0;
    const double ticks = static_cast<double>(now() - matchPanelStartTime);
    return ticks > seconds * scale * static_cast<double>(clockFrequency());
}

void restartClock()
{
    matchPanelStartTime = now();
}

// A box's answer: 0 open, 1 yes, anything else no; -1 when there is none.
std::int32_t answer()
{
    return matchPanelBox ? msgBoxResult(matchPanelBox) : -1;
}

void closeBox()
{
    if (matchPanelBox)
        msgBoxClose(matchPanelBox);
    matchPanelBox = 0;
}

void openBox(std::int32_t message, std::int32_t kind)
{
    closeBox();
    matchPanelBox = msgBoxOpen(getMessageString(message), kind, 1, 0, nullptr, 0);
}

void goBack()
{
    MenuPage* page = matchPanelPage;
    closeBox();
    if (page)
        menuBackOut(page->parent);
}

void goToItemLink()
{
    MenuPage* page = matchPanelPage;
    if (!page || page->itemCount <= 0 || !page->items[0].itemLinkId)
        return;
    // Both players move on here: the host by its start, the challenger by
    // the host's (its sync state then tells which one took it).
    EventLine("matchPanelGo").add("state", matchPanelState).add("peer", sync(0));
    if (MenuItem* target = menuFindItem(page->items[0].itemLinkId))
        menuGoToItem(target);
}

bool hasItemLink()
{
    return matchPanelPage && matchPanelPage->itemCount > 0 && matchPanelPage->items[0].itemLinkId != 0;
}

void prompt(std::int32_t slot, std::int32_t message, MenuPromptCallback handler)
{
    if (!(menuPrompts.mask & (1u << slot)) || menuPrompts.callback[slot] != handler)
        menuSetPrompt(slot, getMessageString(message), slot == startSlot ? menuActionAccept : menuActionCancel,
                      handler, 0, 1.0f);
}

void clearPrompts()
{
    for (std::int32_t slot : {cancelSlot, startSlot}) {
        if (menuPrompts.mask & (1u << slot))
            menuSetPrompt(slot, nullptr, -1, nullptr, 0, 1.0f);
    }
}

// The start taken by a key (a click on the prompt runs its handler): the
// press is the start's alone, not also the race page's first item's.
bool startKeyPressed()
{
    if (msgBoxAnyOpen())
        return false;
    ActionMap* maps[2];
    menuFrameMaps(maps);
    bool pressed = false;
    for (ActionMap* map : maps) {
        ActionState* state = map ? map->GetAction(menuActionAccept) : nullptr;
        if (state && state->pressed) {
            pressed = true;
            state->pressed = state->down = state->repeated = 0;
        }
    }
    return pressed;
}

// A box answered: the state when no box is open or it was answered no.
bool answeredYes(std::int32_t result)
{
    return result == 1;
}

void stepHost()
{
    const std::int32_t s = sync(0);
    switch (matchPanelState) {
    case 1:
        clearPrompts();
        prompt(cancelSlot, 224, matchPanelAskCancel);
        // A challenger may answer the join (1) within the frame it came:
        // the next state takes that answer as it takes it later.
        if (s == 0 || s == 1) {
            restartClock();
            matchPanelReady = 1;
            matchPanelState = 3;
        } else if (s == -1 && challenger()) {
            matchPanelReady = 1;
            restartClock();
            matchPanelState = 3;
            setSync(1);
        }
        break;
    case 2: {
        const std::int32_t result = answer();
        if (s == 0 && challenger()) {
            setSync(1);
            closeBox();
            restartClock();
            matchPanelReady = 1;
            matchPanelState = 5;
        } else if (result < 0) {
            matchPanelState = 1;
        } else if (result > 0) {
            closeBox();
            if (answeredYes(result)) {
                leave();
                goBack();
            } else {
                matchPanelState = 1;
            }
        }
        break;
    }
    case 3:
        prompt(cancelSlot, 224, matchPanelAskCancel);
        if (s > 0) {
            if (s == 1) {
                matchPanelReady = 0;
                matchPanelState = 5;
            }
        } else if (challenger()) {
            setSync(1);
        } else if (elapsed(hostJoinSeconds)) {
            resetHost(0);
            leave();
            matchPanelReady = 0;
            openBox(188, 1);
            matchPanelState = 7;
        }
        break;
    case 4: {
        const std::int32_t result = answer();
        if (s >= 0 && s < 2 && challenger()) {
            closeBox();
            matchPanelState = 5;
        } else if (answeredYes(result)) {
            closeBox();
            resetHost(0);
            leave();
            goBack();
        } else if (result != 0) {
            closeBox();
            restartClock();
            matchPanelState = 3;
        }
        break;
    }
    case 5:
        clearPrompts();
        if (s == -1) {
            openBox(matchPanelLostMessageHook(182), 1);
            matchPanelState = 8;
        } else if (s != 0) {
            prompt(cancelSlot, 224, matchPanelAskCancel);
            prompt(startSlot, 230, matchPanelStart);
            if (startKeyPressed())
                matchPanelStart(menuActionAccept);
        }
        break;
    case 6: {
        const std::int32_t result = answer();
        if (s == -1) {
            leave();
            openBox(matchPanelLostMessageHook(182), 1);
            matchPanelState = 12;
        } else if (result < 0) {
            matchPanelState = 5;
        } else if (result > 0) {
            closeBox();
            if (answeredYes(result)) {
                leave();
                goBack();
            } else {
                matchPanelState = 5;
            }
        }
        break;
    }
    case 8:
        if (answer() > 0) {
            closeBox();
            resetHost(1);
            matchPanelState = 1;
        }
        break;
    default: break;
    }
}

void stepClient()
{
    if (!clientClockStarted) {
        clientClockStarted = true;
        restartClock();
    }
    const std::int32_t s = sync(0);
    switch (matchPanelState) {
    case 9:
    case 10:
        // No match: it was left (the race after it is over), there is
        // nothing to wait for.
        if (matchPanelLink.inMatch && !matchPanelLink.inMatch()) {
            matchPanelState = 0;
            goBack();
            break;
        }
        prompt(cancelSlot, 224, matchPanelAskLeave);
        if (s != -1)
            hostCarSeen = true;
        if (s == -1 && hostCarSeen) {
            leave();
            openBox(matchPanelLostMessageHook(181), 1);
            matchPanelState = 12;
        } else if (s <= 0) {
            if (elapsed(hostCarSeen ? clientWaitSeconds : clientCarWaitSeconds)) {
                leave();
                matchPanelReady = 0;
                openBox(188, 1);
                matchPanelState = 7;
            }
        } else if (s == 1) {
            hostAcceptSeen = true;
            if (sync(1) < 1)
                setSync(1);
            if (elapsed(clientSettleSeconds))
                matchPanelState = 10;
        } else if (s == 2 || (s > 2 && (matchPanelState == 10 || hostAcceptSeen))) {
            // The host started; once it took this client, the host may
            // already be loading the race (3) or have loaded it (4) when its
            // state arrives here: on a slow line its 2 can pass unseen, and
            // the host would wait for a client that waits for that 2.
            setSync(2);
            goToItemLink();
        }
        break;
    case 11: {
        const std::int32_t result = answer();
        if (s >= 2 && hasItemLink()) {
            closeBox();
            setSync(2);
            goToItemLink();
        } else if (s == -1 && hostCarSeen) {
            closeBox();
            leave();
            openBox(matchPanelLostMessageHook(181), 1);
            matchPanelState = 12;
        } else if (answeredYes(result)) {
            closeBox();
            leave();
            goBack();
        } else if (result != 0) {
            closeBox();
            matchPanelState = 10;
        }
        break;
    }
    default: break;
    }
}

}  // namespace

MatchPanelLink matchPanelLink;
std::int32_t (*matchPanelLostMessageHook)(std::int32_t message) = keepMessage;

void matchPanelReset(MenuPage* page)
{
    msgBoxReset();
    matchPanelBox = 0;
    matchPanelReady = 0;
    matchPanelStartTime = 0;
    matchPanelPage = page;
    hostCarSeen = false;
    hostAcceptSeen = false;
    clientClockStarted = false;
    gameState = gameStateTuningIntro;
    matchPanelState = 0;
    if (!online())
        return;
    // Online the page goes on only by the hand-shake (the host's start, the
    // start reaching the challenger), never by Accept on its first item.
    if (page && page->itemCount > 0)
        page->items[0].itemLink = nullptr;
    if (matchPanelLink.hosting && matchPanelLink.hosting()) {
        matchPanelState = 1;
    } else {
        matchPanelState = 9;
    }
}

void matchPanelUpdate(MenuPage* page)
{
    if (matchPanelState == 0 || page != matchPanelPage)
        return;
    // Online play ended under the panel (its back end lost, the player told
    // and on the way to the main menu): the match is gone, and no opponent
    // left it.
    if (!online()) {
        matchPanelState = 0;
        return;
    }
    static std::uint32_t logged = ~0u;
    if (matchPanelState != logged) {
        logged = matchPanelState;
        EventLine("matchPanel").add("state", matchPanelState).add("peer", sync(0));
    }
    switch (matchPanelState) {
    case 7:
    case 12:
        if (answer() > 0)
            goBack();
        break;
    case 9:
    case 10:
    case 11: stepClient(); break;
    default: stepHost(); break;
    }
}

const char* matchPanelStatusText()
{
    switch (matchPanelState) {
    case 1: return getMessageString(matchPanelReady && challenger() ? 184 : 183);
    case 3: return getMessageString(184);
    case 5: return getMessageString(185);
    case 9: return getMessageString(186);
    case 10: return getMessageString(187);
    default: return nullptr;
    }
}

void matchPanelDraw()
{
    const char* text = matchPanelStatusText();
    if (!text)
        return;
    textSetFont(0);
    textSetScale(1.0f, 1.0f);
    textSetAlign(0);
    const ColourRGBA white{255, 255, 255, 255};
    textSetColor(&white);
    const float width = textMeasureWidth(text) + 10.0f;
    const float centreX = static_cast<float>(screenWidth) * 0.5f;
    const float centreY = menuLayoutY(barY);
    menuDrawThreePartBar(centreX - width * 0.5f, centreY, width, barHeight, 0, menuSlotButtonLeft, menuSlotButtonMiddle,
                         menuSlotButtonRight, &white);
    textSetPosition(centreX - (width - 10.0f) * 0.5f, centreY - textMeasureHeight(text) * 0.5f);
    textPrint(text);
}

void matchPanelAskCancel(std::int32_t)
{
    const std::int32_t next = matchPanelState == 1 ? 2 : matchPanelState == 3 ? 4 : matchPanelState == 5 ? 6 : 0;
    if (next == 0)
        return;
    openBox(179, 2);
    matchPanelState = next;
}

void matchPanelAskLeave(std::int32_t)
{
    if (matchPanelState != 9 && matchPanelState != 10)
        return;
    openBox(180, 2);
    matchPanelState = 11;
}

void matchPanelStart(std::int32_t)
{
    if (matchPanelState != 5)
        return;
    setSync(2);
    goToItemLink();
}

std::string tuningIntroKeyNames(std::int32_t action)
{
    const ActionMap& map = playerActionMaps[0];
    std::string out;
    std::int32_t count = 0;
    for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
        BindingCode code = 0;
        if (!map.HasBinding(action, slot) || !map.GetBinding(action, slot, &code))
            continue;
        const char* name = inputGetBindingDescription(code);
        if (!name || !*name)
            continue;
        if (count++ == 0) {
            out = name;
            continue;
        }
        const int size = std::snprintf(nullptr, 0, getMessageString(317), out.c_str(), name);
        if (size <= 0)
            continue;
        std::string joined(static_cast<std::size_t>(size) + 1, '\0');
        std::snprintf(joined.data(), joined.size(), getMessageString(317), out.c_str(), name);
        joined.resize(static_cast<std::size_t>(size));
        out = joined;
    }
    return out;
}

std::string tuningIntroText()
{
    if (optionsRecord.difficulty >= 1)
        return getMessageString(316);
    const std::string autoTune = tuningIntroKeyNames(autoTuneAction);
    const std::string help = tuningIntroKeyNames(helpAction);
    const char* format = getMessageString(315);
    const int size = std::snprintf(nullptr, 0, format, autoTune.c_str(), help.c_str());
    if (size <= 0)
        return format;
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, autoTune.c_str(), help.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

void tuningIntroLoadImages(MenuTextData* text)
{
    if (!text)
        return;
    menuTextAddImage(text, tuningIntroIconsSlot, menuLoadTexture("art/menus/tuning", "icons"));
    menuTextAddImage(text, tuningIntroTimerSlot, menuLoadTexture("art/menus/tuning", "timer"));
}
