// Why the program could not start. The layer that finds the cause notes it;
// the layers above, which fail because of it, note only what they add when
// nothing was noted before, so the first cause is what the player reads.
#pragma once

#include <string>

void startFailureNote(const std::string& reason);
// "" while nothing failed.
std::string startFailureReason();
void startFailureClear();
