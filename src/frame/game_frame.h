// The game frame: the one per-frame game step that the message loop runs once
// per idle pass.
#pragma once

void mainGameFrame();
