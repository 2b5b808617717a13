/*
 * Fills the table of functions through which the tuning panel reads and drives the match, using
 * small adapters where a global or a bool has to become an int32 result.
 */
#include "online/match/match_panel_link.h"

#include "kit/loop/clocks.h"
#include "online/match/net_match.h"

namespace {

std::int32_t defaultOnline()
{
    return netOnline;
}

std::int32_t defaultHosting()
{
    return onlineHostFlag;
}

// Car 0 of the hand-shake is the opponent's, car 1 the own.
std::int32_t matchSyncState(std::int32_t car)
{
    return NetMatch_GetSyncState(car != 0);
}

std::int32_t inMatch()
{
    return netMatchState != 0 ? 1 : 0;
}

std::int32_t matchHasChallenger()
{
    return NetMatch_HasChallenger() ? 1 : 0;
}

}  // namespace

// Initialised by position, so the entries must follow the member order of MatchPanelLink.
const MatchPanelLink matchPanelDefaultLink = {defaultOnline,      defaultHosting,     matchSyncState, NetMatch_SetSyncState,
                                              matchHasChallenger, NetMatch_ResetHost, NetMatch_Leave, clockNow,
                                              inMatch,            NetMatch_LineScale};

void matchPanelLinkInstall()
{
    matchPanelLink = matchPanelDefaultLink;
    matchPanelLostMessageHook = NetMatch_LostMessage;
}
