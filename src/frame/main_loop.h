// The process entry and the message loop: one window message per pass, and
// with none waiting, exactly one input poll and one game frame while the
// application is active, or a sleep until a message comes while it is not.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

// With "--frames N" on the command line the game quits after N game frames
// (0: runs until closed).
extern std::int32_t appFrameLimit;
// "--key F:NAME" (as often as needed) taps the key before game frame F,
// "--key F-G:NAME" holds it from frame F until frame G; "--script FILE" runs
// a key script (kit/loop/key_script.h). Both add to the run's one script.
// "--event-log FILE" writes the run's events (kit/common/event_log.h).
extern std::string appScriptPath;
extern std::string appEventLogPath;
// "--demo": the demo race is asked for as soon as start-up is done, as the
// title page asks for it when left alone.
extern std::int32_t appDemoRequest;
// "--virtual-time": from the first game frame on the clocks run on virtual
// time (clockUseVirtualTime), for headless runs that must repeat.
extern std::int32_t appVirtualTime;
// "--virtual-fps N" (1 to 1000): virtual time whose frames last 1/N s each,
// whatever the frame pacing would sleep (0: none given). Implies
// "--virtual-time".
extern std::int32_t appVirtualFps;
// 1 with "--no-draw": game frames are drawn only when a picture is taken of
// them (kit/loop/screenshot.h).
extern std::int32_t appNoDraw;
// 1 with "--virtual-gamepad": a virtual gamepad with motors is attached
// before the controllers are found (platform/dinput/dinput.h), for scripted
// runs that read its rumble from the event log.
extern std::int32_t appVirtualGamepad;
// 1 with "--no-instance-check": the game starts even when another one runs.
extern std::int32_t appSkipInstanceCheck;
// With "--level N" (1 to 40) the game goes from the front end straight to
// track level N through a level change (0: stays in the front end).
extern std::int32_t appStartLevel;
// Called after the last frame of a "--frames" run, before the game quits.
extern void (*appLastFrameHook)();

// 1 with "--help" (or "-h") and "--version": the program says its usage or
// its version on standard output and ends.
extern std::int32_t appHelpRequest;
extern std::int32_t appVersionRequest;

// Reads the options of the command line; false for one it does not know or
// a value out of range, said in appCommandLineError.
bool appParseCommandLine(const char* commandLine);
extern std::string appCommandLineError;
// Asks for the level change to the start level, if one was given: the track
// number and layout that the change turns into that level, and its sky.
void appRequestStartLevel();
// What the process entry ends once the run is over, before the exit is
// logged: the window system and the signal handling. Tests that run the game
// inside their own process leave it null.
extern void (*appProcessEndHook)();
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
// Runs the loop until WM_QUIT or a quit request; the wParam of the last
// message taken.
WPARAM mainMessageLoop();
// What follows the loop: level, settings, input, lobby, game and engine, window.
void mainShutdownSequence();
// What follows a start-up that ended early (an engine that would not start,
// a cancelled video-mode dialog, a quit during the logo videos): what it made
// goes again, the sound device with it.
void mainAbandonStart();
