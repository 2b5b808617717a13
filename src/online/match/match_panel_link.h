// The tuning introduction's hand-shake wired to the match interface: the
// panel sits below the online folder, so the link it reads is filled here.
#pragma once

#include "tuning/tuning_intro.h"

// The link to the match interface itself.
extern const MatchPanelLink matchPanelDefaultLink;

// Puts that link and the match's lost-opponent words into the panel; part of
// the online start-up.
void matchPanelLinkInstall();
