// Shared by the tests of the select, results, challenge and track pages: the
// menu test frame with the career, options and lane words at their starting
// values, and small finders over a built set.
#pragma once

#include <cstdint>

#include "../menu/menu_test_support.h"
#include "menu/menu.h"

// A page of two items for the sets of the tests: a driver that opens the page
// at once and closes it when it is left, and a focus holder with the id
// given that leads to linkId. The next slot.
std::int32_t buildTestPage(MenuObject* menu, std::uint32_t (*itemIds)[menuMaxItems], std::int32_t slot,
                           std::uint32_t itemId, std::uint32_t linkId = 0, std::uint32_t parentId = 0);

class CareerPageTest : public MenuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The page of the set in that slot.
    MenuPage* page(std::int32_t slot) { return &menu->pages[slot]; }
    // Frames until the focused item's page is active (at most 120).
    bool settle();
    // Presses the action and runs frames until the focus settles.
    void act(std::int32_t action, std::int32_t times = 1);
    // The slot of the page the focus is on; -1 without a focus.
    std::int32_t focusedSlot() const;
    // The id the set gave the focused item; 0 for none.
    std::uint32_t focusedId() const;
    // The prompt text of a slot ("" when the slot is not shown).
    static const char* prompt(std::int32_t slot);
};
