/*
 * Puts the text, screen, timing and menu driver into one known state, so that an input does not
 * depend on what the one before left there. Both font tables point at the same static glyph
 * records, which outlive the call. Clearing the actions is a separate step because it is repeated
 * before each event, while the set-up runs once per input.
 */
#include "menu_fuzz_support.h"

#include <array>
#include <cstdint>

#include "kit/draw2d/fonts.h"
#include "kit/draw2d/text.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "frame/sets/menu_sets.h"
#include "objects/objects.h"

namespace {

std::array<GlyphRecord, glyphTableSize> records;
std::array<GlyphRecord*, glyphTableSize> table;

}  // namespace

void menuFuzzSetUp()
{
    for (int c = 0; c < glyphTableSize; ++c) {
        // Each character code gets identical metrics, so text can be measured whatever byte is
        // typed.
        records[static_cast<std::size_t>(c)] = {10, 10, 20, 0, 0.0f, 0.0f, 0.0625f, 0.125f, 0, {}};
        table[static_cast<std::size_t>(c)] = &records[static_cast<std::size_t>(c)];
    }
    fontGlyphTables[0] = table.data();
    fontGlyphTables[1] = table.data();
    textResetState();
    screenWidth = 640;
    screenHeight = 480;
    fullScreen = 1;
    frameTime = frameTimeRaw = 1.0f / 60.0f;
    optionsRecordDefaults(&optionsRecord);
    objectPoolInit();
    padResetAll();
    menuSoundObject = nullptr;
    menuRegisterHandlers();
    msgBoxReset();
    menuClearPrompts();
    menuSetInputOwner(0);
    menuAllowMouseFocus(1);
}

void menuFuzzClearActions()
{
    for (ActionMap* map : {&playerActionMaps[0], &playerActionMaps[1], &spareActionMap})
        map->ClearActionStates();
}
