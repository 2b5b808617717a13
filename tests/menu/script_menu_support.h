// Shared by the tests of the script-driven menus: the menu test set-up with
// the keyword tables built, reports kept quiet and counted, the menu-object
// pool emptied before and after, a recorder in place of the controller
// prompt, and helpers that run script text, describe a tree and count the
// menu clicks played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "menu/script/script_menu.h"
#include "menu_test_support.h"

class ScriptMenuTest : public MenuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the text as an object script (state -1); the last current object.
    OldMenuObject* run(const std::string& text);
    // The reports of the runs since the last call.
    std::int32_t reports();
    // The menu clicks asked for since the last call.
    std::int32_t clicks();
    // Installs a context on the tree of the object and focuses its first
    // object.
    OldMenuContext* show(OldMenuObject* any);
    // The pads: connected, and what they newly pressed this frame.
    void padsConnected(bool first, bool second);
    void padPress(std::int32_t pad, std::uint32_t bits);

    OldMenuContext context{};
    std::vector<std::int32_t> prompts;  // the pads the controller prompt ran for
};

// The root of the tree an object belongs to.
OldMenuObject* oldMenuRootOf(OldMenuObject* object);
// "name(kind)" for every sibling from the root, children in brackets:
// "A1[B13,C13],D14".
std::string oldMenuShape(const OldMenuObject* root);
// The sibling of the level with that name, or null.
OldMenuObject* oldMenuFind(OldMenuObject* any, const char* name);
