// The interface texts that name controls ("<the START button>", "the
// Conditions button"), built once the input devices exist. Only the least is
// here: the tuning pages that use them are not built yet.
#pragma once

void controlTextsPrepare();
