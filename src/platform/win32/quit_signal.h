// SIGINT and SIGTERM ask the program to close, as closing its window does.
// The handler only notes the signal and wakes a small thread of this layer,
// which wakes the message queue; the queue, when the thread that installed
// the handlers next reads it, sends WM_CLOSE to every top-level window (or
// posts WM_QUIT when there is none). Nothing is torn down in the handler, so
// the program ends through its own loop and shutdown, whatever it was doing.
#pragma once

// Installs the handlers, once; best called first thing in the process, so
// that every thread made later inherits nothing else. The calling thread is
// the one that takes the signals from the queue. False when the handlers or
// the waking thread could not be made (the signals then keep their default).
bool quitSignalsInstall();
// Gives the signals their default handling back and joins the waking thread.
void quitSignalsRemove();
// True once for the signals noted since the last call, and only on the
// thread that installed the handlers.
bool quitSignalTake();
// Signals noted since the handlers were installed (for tests and logs).
int quitSignalCount();
