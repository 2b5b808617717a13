/*
 * Gives a golden picture of a menu page its surroundings, its frames and its render states. Shared
 * set-up runs before setUpPage(), which can therefore rely on the fonts, the art and the object
 * pool. Tear-down closes the menu first and takes the game directory away last. The `menu` pointer
 * must be set before run() or drawMenu(), since both step or draw through its object.
 */
#include "menu_page_golden.h"

#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/engine/engine_files.h"
#include "kit/loop/frame_words.h"
#include "frame/startup.h"
#include "frame/sets/menu_sets.h"
#include "kit/loop/window.h"
#include "contentgen/generators.h"
#include "engine/fs/file_system.h"
#include "objects/objects.h"
#include "frame/level_transition.h"

void MenuPageGoldenTest::setUpScreen()
{
    if (generatedArt()) {
        game.emplace(true);
        testFilesRemove();
        // A failed ASSERT returns from this function, so setUpPage() is not reached.
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        ASSERT_EQ(fileSystemInstallGame(), 1);
        contentgen::Output out(game->path());
        contentgen::Context context{ZEPT_CONTENT_DIR, out};
        contentgen::generateFontSheets(context);
        contentgen::generateMenuArt(context);
        generate(context);
        loadArt();
        menuFillTextureSlots();
        objectPoolInit();
        menuRegisterHandlers();
        msgBoxReset();
        menuClearPrompts();
        // A point outside the screen keeps the pointer off the page's items.
        inputSetMousePosition(-50, -50);
    }
    setUpPage();
}

void MenuPageGoldenTest::tearDownScreen()
{
    closeMenu();
    tearDownPage();
    mainReleaseHeldArt();
    if (!generatedArt())
        return;
    objectPoolInit();
    msgBoxReset();
    menuClearPrompts();
    menuReleaseTextureSlots();
    releaseArt();
    // The textures are released by now, so the slots must not keep pointing at them.
    for (Texture*& slot : spriteSlots)
        slot = nullptr;
    textResetState();
    fileSystemRemoveGame();
    fileSystemManagerClose();
}

void MenuPageGoldenTest::run(std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        menuObjCode(menu->object);
        ++frameCounter;
    }
}

void MenuPageGoldenTest::closeMenu()
{
    if (menu && menu->object) {
        objectDestroy(menu->object);
        objectReclaimDead();
    }
    // Cleared so that a second call, as from tear-down after a test closed its own menu, does
    // nothing.
    menu = nullptr;
}

void MenuPageGoldenTest::drawMenu()
{
    objectSetRenderList(menu->object, 5);
    menuRender(menu->object);
    menuRender(menu->object);
}

Picture MenuPageGoldenTest::render(const std::function<void()>& draw)
{
    const MenuPageLook l = look();
    return renderScreen(l.r, l.g, l.b, [&] {
        EXPECT_TRUE(state(reRENDERSTATETEXTUREFILTER, l.filter));
        EXPECT_TRUE(state(reRENDERSTATESRCBLEND, 5));
        EXPECT_TRUE(state(reRENDERSTATEDESTBLEND, 6));
        draw();
        if (l.flushText)
            textBatchFlush();
    });
}
