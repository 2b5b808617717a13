// The controller options page: the accelerator, brake and steering
// sensitivities, the steering dead band and the force-feedback strength,
// the way to the key mappings, and confirm or confirm-and-save. While it is
// open three live test bars show what the first pad reports. It edits the
// options record in place; cancel restores the copy taken when the page was
// entered.
#pragma once

#include <cstdint>

#include "career/career_pages.h"

class ActionMap;

// The ids the page's rows lead to: the key-mapping page's first item and the
// options save page's list item; the page's own first row takes firstItemId.
struct ControllerOptionsLinks {
    std::uint32_t firstItemId;
    std::uint32_t keyMappingItemId;
    std::uint32_t saveItemId;
    std::uint32_t parentPageId;
};
std::int32_t menuBuildControllerOptionsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                            const ControllerOptionsLinks& links = {});

// Menu Accept and Menu Cancel give up every binding they share with
// accelerate, brake, steer left or steer right, in the map and in the options
// record alike, so that confirming keeps them dropped.
void controllerDropMenuBindingClashes();
void controllerDropMenuBindingClashesIn(ActionMap& map);
// Cancel 0: the record's bindings back into player 0's map, and the record
// becomes the copy a later cancel restores; cancel 1: that copy back.
void controllerOptionsApply(std::int32_t unused, std::int32_t cancel);
void controllerDrawInputTest();

// The fills of the three test bars from pad input, in pixels: the
// accelerator and the brake (0 to 255) across width - 2; the steering (-127
// to 127) across either half, each half - 2.
struct InputTestFill {
    float accelerator;
    float brake;
    float steerLeft;
    float steerRight;
};
InputTestFill controllerInputTestFill(std::int32_t accelerator, std::int32_t brake, std::int32_t steering,
                                      float width);
