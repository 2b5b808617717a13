// How a dialog looks: its face, texts, radio buttons, check boxes and push
// buttons drawn into 32-bit pixels (0xAARRGGBB), in the dialogs' own font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/dialog.h"

struct DialogCanvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, rows top down
};

// One control as it stands; its rectangle in the dialog's client pixels.
struct DialogControlLook {
    DialogItemKind kind;
    std::string text;  // "&" marks the mnemonic, which is underlined
    RECT rect;
    bool checked;
    bool focused;
    bool pressed;  // a push button held down by the mouse
    bool isDefault;  // the push button Return presses
};

// Dialog units to pixels: a quarter of the font's average character width
// across, an eighth of its line height down.
int dialogUnitsToPixelsX(int units);
int dialogUnitsToPixelsY(int units);

// The text's width in pixels, without its "&".
int dialogTextWidth(const std::string& text);

void dialogPaint(DialogCanvas& canvas, const std::vector<DialogControlLook>& controls);
