// The tuning page of a class driven by any sequence of input: menu actions of
// either player, mouse moves, presses and drags, jumps of the focused tuning
// row (also outside the rows), crew-chief suggestions that are not numbers or
// far out of range, and long or empty frames. The first two bytes choose the
// class and the difficulty; then each byte pair is one event and a frame.
// Nothing may crash, and after every frame both lanes' tunes must lie inside
// the class's limits, every value a finite number.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/input/pads.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "menu_fuzz_support.h"
#include "objects/objects.h"
#include "sound/sound.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_pages.h"
#include "tuning/tuning_subscreen.h"

namespace {

std::int32_t raceStarts;

void countStart()
{
    ++raceStarts;
}

MenuPage* tuningSet(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(m, 1))
        return nullptr;
    m->active = 1;
    pageIds[0] = menuPageId(1);
    menuBuildTuningPages(m, itemIds, 0, 0, menuItemId(0x8A), 0, 0, 0, 0, "");
    return &m->pages[0];
}

void setUp()
{
    menuFuzzSetUp();
    tuningStartRace = countStart;
    raceStarts = 0;
    tuningRow = 0;
    tuningLane = 0;
    crewChiefPanelOpen = 0;
    crewChiefAdviceShown = 0;
    tuningAutoTuneFlag = 0;
    playerCarDamage = 0.0f;
}

void clearInput()
{
    menuFuzzClearActions();
    for (ControlState& control : mouseDevice.controls) {
        control.pressed = 0;
        control.released = 0;
    }
}

bool inLimits(const TuningRecord& r, std::int32_t carClass)
{
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        if (!std::isfinite(tuningField(r, k)))
            return false;
    }
    return tuningRecordInLimits(r, carClass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    setUp();
    const std::int32_t carClass = data[0] % 3;
    optionsRecord.difficulty = data[1] & 1;
    tuningCurrentClass = carClass;
    for (TuningRecord& r : tuningLaneRecords) {
        r = tuningClassDefaults[carClass];
        tuningClampRecord(r, carClass);
    }
    MenuObject* menu = menuBuildSetWith(tuningSet);
    if (!menu)
        std::abort();
    static const std::int32_t actions[16] = {27, 28, 29, 30, 31, 32, 45, 46, 54, 56, 57, 37, 38, 27, 28, 31};
    static const float oddValues[8] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 1.0e9f, -1.0e9f, 0.0f, 1.0f, 5000.0f};
    bool held = false;
    for (std::size_t i = 2; i + 1 < size; i += 2) {
        clearInput();
        const std::uint8_t kind = data[i], value = data[i + 1];
        switch (kind % 8) {
        case 0:
        case 1:
        case 2: {
            // The top bit holds the action down (a repeat) rather than pressing it.
            ActionState* state = playerActionMaps[kind % 2].GetAction(actions[value % 16]);
            state->pressed = (value & 0x80) ? 0 : 1;
            state->triggered = state->down = 1;
            state->analog = 127;
            break;
        }
        case 3:
            inputSetMousePosition((value & 15) * 43, (value >> 4) * 32);
            break;
        case 4: {
            ControlState& button = mouseDevice.controls[0];
            const bool down = (value & 1) != 0;
            button.pressed = down && !held ? 1 : 0;
            button.released = !down && held ? 1 : 0;
            button.down = down ? 1 : 0;
            held = down;
            inputSetMousePosition((value >> 1 & 7) * 80 + (kind >> 3) % 80, (value >> 4) * 30 + (kind >> 3) % 30);
            break;
        }
        case 5:
            tuningRow = static_cast<std::int32_t>(value % 48) - 4;
            break;
        case 6:
            tuningField(crewChiefTune, value % tuningFieldCount) = oddValues[(kind >> 3) % 8];
            break;
        default:
            frameTime = frameTimeRaw = static_cast<float>(value) * 0.004f;
            break;
        }
        menuObjCode(menu->object);
        ++frameCounter;
        soundUpdateRequests();
        for (const TuningRecord& r : tuningLaneRecords) {
            if (!inLimits(r, carClass))
                std::abort();
        }
        if (!std::isfinite(tuningTimeLeft) || tuningTimeLeft > 300.0f)
            std::abort();
    }
    objectDestroy(menu->object);
    objectReclaimDead();
    soundUpdateRequests();
    mouseDevice.controls[0] = ControlState{};
    tuningCurrentClass = 0;
    return 0;
}
