// The drawn frame written out as a PNG picture, on request only: from
// "--screenshot F:FILE.png" after game frame F, or from a key-script line
// "screenshot FILE". Nothing of it runs on a normal frame.
#pragma once

#include <cstdint>
#include <string>

// One "--screenshot" option, "F:FILE"; false for a bad one.
bool screenshotAddOption(const char* text);
// Forgets every request.
void screenshotClear();
// Writes the pictures asked for after frame `frame` (the frame just drawn).
void screenshotFrameDone(std::int32_t frame);
// "--no-draw": a game frame is drawn only when a picture is taken of it; the
// game runs as ever, its draws checked but reaching no pixel.
void screenshotDrawOnlyPictures(bool on);
// A picture will be taken of game frame `frame`: it is drawn even when the
// drawing is left out, so that the picture is of the frame asked for.
void screenshotDrawFrame(std::int32_t frame);
// Before game frame `frame`: draws it or leaves the drawing out.
void screenshotBeginFrame(std::int32_t frame);
// Whether the frame run last was drawn; when it was not, the next one is.
bool screenshotLastFrameDrawn();
// Writes the back buffer of the frame drawn last into `path` as an RGB PNG
// and logs a "screenshot" event; false, with the reason, when it cannot.
bool screenshotWrite(const char* path, std::string* error = nullptr);
