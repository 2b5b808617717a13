// Shared by the files of the script-driven menus: the kinds' constructors and
// data readers, and small helpers.
#pragma once

#include <cstdint>

#include "menu/script/script_menu.h"

// Kind numbers with more than one user.
constexpr std::int32_t oldKindStaticText = 1;
constexpr std::int32_t oldKindStaticImage = 2;
constexpr std::int32_t oldKindRipple = 3;
constexpr std::int32_t oldKindBubble = 4;
constexpr std::int32_t oldKindGodray = 5;
constexpr std::int32_t oldKindWobbly = 6;
constexpr std::int32_t oldKindLoadGame = 7;
constexpr std::int32_t oldKindRadio = 16;
constexpr std::int32_t oldKindModel = 19;
constexpr std::int32_t oldKindPlayVideo = 21;
constexpr std::int32_t oldKindVerticalModel = 22;
constexpr std::int32_t oldKindController = 23;
constexpr std::int32_t oldKindBriefing = 25;
constexpr std::int32_t oldKindBriefingPicture = 26;
constexpr std::int32_t oldKindNoConstructor = 34;
constexpr std::int32_t oldKindExtras = 37;
constexpr std::int32_t oldKindWindow = 33;

// Runs the constructor of the kind on a cleared object.
void oldMenuConstruct(OldMenuObject* object, std::int32_t kind);
// The data readers of the kinds that live in their own files; 0 refuses the
// line (reported).
std::int32_t oldMenuEffectReadData(OldMenuObject* object, ScriptLine* line);
std::int32_t oldMenuModelReadData(OldMenuObject* object, ScriptLine* line);
std::int32_t oldMenuControllerReadData(OldMenuObject* object, ScriptLine* line);
void oldMenuConstructEffect(OldMenuObject* object);
void oldMenuConstructModel(OldMenuObject* object);
void oldMenuConstructController(OldMenuObject* object);
void oldMenuConstructPage(OldMenuObject* object);

std::int32_t oldMenuAlwaysTrue(OldMenuObject* object, OldMenuInput input);
std::int32_t oldMenuDrawNothing(OldMenuObject* object, std::int32_t row);
void oldMenuFreeName(OldMenuObject* object);

// A pad's newly pressed word and its lost flag (pads 0 and 1; others read 0
// and lost).
std::uint32_t oldMenuPadPressed(std::int32_t pad);
bool oldMenuPadLost(std::int32_t pad);
// Copies text into a fixed buffer, cut and terminated.
void oldMenuCopyText(char* out, std::size_t size, const char* text);
// A layout point (640 x 480) in screen pixels.
float oldMenuX(float x);
float oldMenuY(float y);
