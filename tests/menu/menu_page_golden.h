// A menu page on the game's screen as the menu golden pictures draw it. By
// default the game directory is a fresh one that the content generator fills
// with the fonts and the menu art, read through the game's own file system,
// and the menu driver stands ready with no box or prompt; the test builds its
// menu set into `menu`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "../engine/game_screen_golden.h"
#include "frame/startup.h"
#include "contentgen/content.h"
#include "menu/menu.h"
#include "support/temp_dir.h"

// How a page's picture is taken.
struct MenuPageLook {
    std::uint8_t r = 20, g = 24, b = 40;  // the cleared colour behind the page
    std::uint32_t filter = textureFilterNearest;
    bool flushText = true;  // whether text batched by the menu is drawn
};

class MenuPageGoldenTest : public GameScreenGoldenTest {
protected:
    MenuObject* menu = nullptr;

    // False where the test makes its art itself: no game directory then.
    virtual bool generatedArt() const { return true; }
    // The generators the page needs beyond the fonts and the menu art.
    virtual void generate(contentgen::Context&) {}
    virtual void loadArt() { mainLoadMenuArt(); }
    virtual void releaseArt() { mainReleaseMenuArt(); }
    // The page's own state: set after the shared set-up, undone first.
    virtual void setUpPage() {}
    virtual void tearDownPage() {}
    virtual MenuPageLook look() const { return {}; }

    // Frames of the menu object.
    void run(std::int32_t frames);
    void closeMenu();
    // Both menu passes (the second draws what lies over the first).
    void drawMenu();
    // The page's filter and blending set, then draw() and the batched text.
    Picture render(const std::function<void()>& draw);
    Picture render() { return render([this] { drawMenu(); }); }

private:
    void setUpScreen() final;
    void tearDownScreen() final;

    std::optional<TempDir> game;
};
