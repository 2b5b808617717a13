// Scripted keys for headless runs, from "--script FILE" and "--key" options.
// A script is a list of lines, run in order; each line after the first is
// timed from the line before it (its mark), so a script follows the program
// whatever its timings:
//
//   # a comment; blank lines are skipped
//   60 Return            tap: down before game frame 60, up two frames later
//   100-460 Up           held from frame 100 until frame 460
//   +30 Return           a tap 30 frames after the mark
//   +5-65 Space          held from mark + 5 until mark + 65
//   wait page id=ABDE00  waits for the next event of that kind whose fields
//                        hold those values, logged after the mark
//   wait slip lane=0 within 3000
//                        as wait, but if none comes within 3000 frames the run
//                        logs "scriptTimeout" and quits with exit code 3
//   wait netJoin within 30s
//                        as wait, bounded by 30 real seconds from the line
//                        on, for what comes on real time (the network, other
//                        processes) however fast frames run; while it waits,
//                        frames go no faster than 60 a second
//   release +10 Down     lets go of a held key 10 frames after the mark
//   +10 Escape until bracket mode=3 [within 600 | within 30s]
//                        taps Escape at mark + 10 and every 10 frames after
//                        until the last event of that kind logged (before the
//                        mark or after it) holds those values; it marks the
//                        frame it ends
//   quit                 ends the run (exit code 0) once held keys are up
//   +30 quit             the same 30 frames after the mark (+2s quit: 2 s)
//   screenshot a.png     writes the frame drawn last as a PNG picture
//   +30 screenshot a.png the same 30 frames after the mark (or at a frame)
//   dialog Down          a key for the start-up's video-mode dialog: these
//                        are typed into it in their order, wherever they
//                        stand, before the first game frame; once they are
//                        all typed a run without a display confirms the
//                        dialog as it stands
//
// Keys timed in seconds instead of frames, the same at any frame rate:
//
//   @2.5s Return         tap (50 ms) 2.5 s after the run's start
//   @2.5s-3.1s Up        held from 2.5 s until 3.1 s
//   +0.5s Return         a tap 0.5 s after the mark
//   +0.5s-1.2s Space     held from mark + 0.5 s until mark + 1.2 s
//   release +0.2s Down   lets go of a held key 0.2 s after the mark
//
// A timed key goes down and up at its own time, inside a frame, and reaches
// the race step that time falls in; a wait after it takes the events of its
// time on. A time counted from a wait's event is kept when it is still to
// come once the frame that logged the event is over: 0.12 s or more after
// the event keeps it at any rate the race steps through (10 frames a second
// and up), as the frames hand the script their events only at their end.
//
// A tap or hold line marks the frame (and the time) its key went down; a
// wait the frame of the event it found and the time the game took its
// input for then (a race step's own time); an absolute line its own frame.
// Key names are SDL's (the rest of the line: "Left Shift").
#pragma once

#include <cstdint>
#include <string>

// Parses a script's text and adds its lines to the run's script; false, with
// the line and the reason in *error, for a line it does not understand
// (nothing is added then).
bool keyScriptAddText(const std::string& text, std::string* error);
// Reads a script file and adds it; false with the reason in *error.
bool keyScriptAddFile(const char* path, std::string* error);
// One "--key" option, "F:NAME" or "F-G:NAME"; false for a bad one.
bool keyScriptAddOption(const char* text);
// Forgets every line and every held key.
void keyScriptClear();
// Lines in the script.
std::int32_t keyScriptLineCount();
// The "dialog" keys not typed yet.
std::int32_t keyScriptDialogKeysLeft();
// Types the next "dialog" key (down, then up) as the keyboard would; false
// when none is left.
bool keyScriptTypeDialogKey();
// Runs the script up to game frame `frame` (called before each frame's input
// poll): releases keys due up, presses keys due down, checks waits. Returns
// -1 while the run goes on, or the exit code the run should end with.
std::int32_t keyScriptStep(std::int32_t frame);
// True when every line has run and no key is held.
bool keyScriptDone();
// The 1-based number of the line the script waits at (0 when done).
std::int32_t keyScriptCurrentLine();

// The key a tap or hold line presses, for tests: line n (0-based) of the
// script, with its frames once known (-1 while it waits on a mark).
struct KeyScriptKey {
    std::string name;
    std::int32_t down;
    std::int32_t up;
};
bool keyScriptKeyAt(std::int32_t n, KeyScriptKey* out);
// Where keys go (null: to the input layer, as typed), for tests: with the
// clock time they are typed at, 0 for now.
void keyScriptSetPressHook(void (*press)(const char* name, bool down, std::int64_t at));
