// Game start-up and shutdown: mainInit brings the whole game up between the
// window's creation and the first frame, engineStart brings the engine up on
// the main window, and mainShutdown and engineStop take the game and the engine down after the
// message loop.
#pragma once

#include <cstdint>

#include "kit/draw2d/fonts.h"
#include "platform/win32/types.h"

struct Texture;
struct Raster;

// 1 from the start of mainInit to its return.
extern std::uint8_t initialising;
// The legal notice shown on the start screen, and when it went up (ms).
extern Texture* legalTexture;
extern DWORD startScreenStartTime;
// The engine's own texture-load callback, and the one in force before the
// message pump was chained in.
using GameTextureLoadCallback = Texture* (*)(const char* name, const char* mask);
extern GameTextureLoadCallback savedEngineTextureLoad;
extern GameTextureLoadCallback savedTextureLoadBeforePump;
// The DDS reader, when the engine has one; tried first by textureLoadDdsFirst.
extern GameTextureLoadCallback textureDdsReader;
extern std::int32_t renderEnableWord;

// The engine's debug font, made at start-up and gone at shutdown.
extern Raster* debugCharsetRaster;

// The engine plug-ins in the order they attach. A plug-in whose attach is
// null is not in the engine yet and is passed over; a failed attach ends the
// chain (one whose result is not tested never does).
struct EnginePluginAttach {
    const char* name;
    bool (*attach)();
    bool resultTested;
};
constexpr std::int32_t enginePluginCount = 10;
extern EnginePluginAttach enginePluginAttachOrder[enginePluginCount];
// Attaches them; the number attached.
std::int32_t enginePluginsAttach();

// Installs the engine's driver before it is initialised (the Direct3D 8
// driver); tests install their own.
extern void (*engineDriverInstallHook)();

// What the static initialisers did before the entry ran.
void mainStaticInit();
bool mainInit();
// 1 when the engine is open, started and its file system ready; else 0 with
// every step already taken undone.
std::int32_t engineStart(HWND window);
void engineStop();
// True from a successful engineStart until engineStop.
bool engineRunning();
void mainShutdown();
// The art every screen uses, from the game directory: the mouse pointer, the
// two fonts, the HUD art, the driver faces and the generic menu pieces; and
// its release.
void mainLoadMenuArt();
void mainReleaseMenuArt();
// After a display-mode change: the main camera and the viewport cameras are
// made again at the screen size and attached to the level world, as at
// start-up. Nothing while there is no main camera.
void mainCamerasRecreate();
void imageFormatsRegister();

// The texture-load callbacks chained in by mainInit.
Texture* textureLoadDdsFirst(const char* name, const char* mask);
Texture* mainPumpMessages(const char* name, const char* mask);

// The start-screen wait: at most 5,000 ms, until a quit or a player presses
// accept or cancel.
void startScreenWait();
