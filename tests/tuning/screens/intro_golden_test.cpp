// Golden pictures of the tuning introduction off line with the art the
// content generator makes and the keyboard's own key names: whole and still
// at 800 x 600, where its text at full size would not fit its box.
#include <gtest/gtest.h>

#include "../../menu/menu_page_golden.h"
#include "kit/draw2d/fonts.h"
#include "kit/draw2d/text.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/loop/frame_words.h"
#include "kit/settings/options_record.h"
#include "contentgen/generators.h"
#include "menu/menu.h"
#include "support/golden.h"
#include "tuning/tuning_intro.h"
#include "tuning/tuning_pages.h"

namespace {

MenuPage* introSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    pageIds[0] = menuPageId(0x1F);
    menuBuildInfoPanelPage(menu, itemIds, 0, 0, 0, menuItemId(0x00));
    return &menu->pages[0];
}

class IntroGolden : public MenuPageGoldenTest {
protected:
    std::int32_t windowWidth() const override { return 800; }
    std::int32_t windowHeight() const override { return 600; }

    void generate(contentgen::Context& context) override { contentgen::generateTuningScreenArt(context); }

    void setUpPage() override
    {
        frameTime = frameTimeRaw = 1.0f / 60.0f;
        matchPanelLink = MatchPanelLink{};
        optionsRecordDefaults(&optionsRecord);
        optionsRecord.difficulty = 0;  // rookie: the longest text, with auto tune
        // The keyboard names the keys the text tells of.
        ASSERT_TRUE(inputCreateDevices());
        for (int font = 0; font < 2; ++font)
            fontGlyphTables[font] = fontGlyphTable(font);
        textResetState();
    }

    void tearDownPage() override
    {
        inputDeviceRelease(&joystickDevice);
        inputDeviceRelease(&mouseDevice);
        inputDeviceRelease(&keyboardDevice);
        inputReleaseDirectInput();
    }
};

TEST_F(IntroGolden, TheIntroductionStandsWholeAt800x600)
{
    menu = menuBuildSetWith(introSet);
    ASSERT_NE(menu, nullptr);
    run(60);
    MenuPage* page = &menu->pages[0];
    ASSERT_EQ(page->state, menuPageActive);
    // Seconds later it stands where it opened, in full.
    MenuItem* text = nullptr;
    for (std::int32_t i = 0; i < page->itemCount; ++i) {
        if (page->items[i].type == 2)
            text = &page->items[i];
    }
    ASSERT_NE(text, nullptr);
    const auto* data = static_cast<const MenuTextData*>(text->typeData);
    const float scrolled = data->scrollY;
    run(600);
    EXPECT_EQ(data->scrollY, scrolled);
    EXPECT_LE(menuTextItemHeight(text), data->boxHeight * text->scaleY - 40.0f);
    const Picture p = render();
    EXPECT_TRUE(matchesGolden("tuning_intro_800", p.width, p.height, p.rgba, 2, 64));
}

}  // namespace
