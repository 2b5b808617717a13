// The extra material: the credits roll's lines and its end, the gallery of
// the script menus, and the video lists whose pages go back to their entry
// once the video is over.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/loop/frame_words.h"
#include "kit/loop/window.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "frame/sets/menu_sets.h"
#include "menu_test_support.h"
#include "menu/video_panel_item.h"
#include "online/net_lobby.h"

namespace {

// Texts held in memory are split by rollOf, so the credits tests need no file, and creditsAdvance
// then moves the roll by one frame a call. The gallery tests pass input bits to extrasGalleryInput
// and read the global extrasGalleryState after it. ExtrasPages builds the real main set and
// follows the focus from a list entry to its video page and back.
std::unique_ptr<CreditsRoll> rollOf(const std::string& text)
{
    auto roll = std::make_unique<CreditsRoll>();
    creditsSplitLines(roll.get(), text.data(), text.size());
    return roll;
}

TEST(CreditsRoll, LinesEndAtLineBreaksAndLongLinesGoOnInTheNextSlot)
{
    // A slot holds 100 characters, so 250 fill slots 0 and 1 and leave 50 for slot 2; the next
    // line lands in slot 3, which makes 4.
    const std::string long250(250, 'x');
    // A line that just fills its slot must not open an empty one after it: the result is 2 lines,
    // not 3.
    const std::string exactly100(100, 'y');
    struct Case {
        const char* name;
        std::string text;
        std::int32_t lines;
        std::int32_t checkLine;
        std::string content;
    } cases[] = {
        {"two lines", "#Title\r\n$Name\r\n", 2, 1, "$Name"},
        {"no break at the end", "one\r\ntwo", 2, 1, "two"},
        {"an empty line", "a\r\n\r\nb\r\n", 3, 1, ""},
        {"a bare line feed", "a\nb\n", 2, 1, "b"},
        {"250 characters", long250 + "\r\nnext\r\n", 4, 2, std::string(50, 'x')},
        {"100 characters", exactly100 + "\r\nz\r\n", 2, 0, exactly100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roll = rollOf(c.text);
        EXPECT_EQ(roll->lineCount, c.lines);
        EXPECT_EQ(std::string(roll->lines[c.checkLine]), c.content);
    }
}

TEST(CreditsRoll, TextBeyondTheLimitsIsLeftOut)
{
    std::string many;
    for (int i = 0; i < 250; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    const auto roll = rollOf(many);
    EXPECT_EQ(roll->lineCount, creditsLineSlots);
    EXPECT_STREQ(roll->lines[199], "line 199");

    // 20,000 bytes are read; the rest of a larger file is not.
    std::string big;
    // 198 lines of 99 characters and a two-byte break make 198 * 101 = 19,998 bytes, so two bytes
    // of the line after them still fit: "af".
    for (int i = 0; i < 198; ++i)
        big += std::string(99, static_cast<char>('a' + i % 26)) + "\r\n";
    ASSERT_EQ(big.size(), 19998u);
    big += "after\r\n";
    const auto cut = rollOf(big);
    EXPECT_EQ(cut->lineCount, 199);
    EXPECT_STREQ(cut->lines[198], "af");
    const auto full = rollOf(std::string(250, 'q'));
    for (std::int32_t i = 0; i < full->lineCount; ++i)
        EXPECT_EQ(full->lines[i][creditsLineSize - 1], '\0') << "every slot stays terminated";
}

TEST(CreditsRoll, TenLinesRollFor1008Frames)
{
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "credit\r\n";
    auto roll = rollOf(text);
    std::int32_t frames = 0;
    // The bound of 5000 ends the test if the roll does not stop. The call that returns false is a
    // frame too, hence the + 1 below.
    while (creditsAdvance(roll.get()) && frames < 5000)
        ++frames;
    EXPECT_EQ(frames + 1, 1008);
}

TEST(CreditsRoll, LeavingTheScriptMenuLevelEndsTheRoll)
{
    OldMenuObject shown{}, other{};
    OldMenuContext context{&shown, &shown, &shown, 0};
    oldMenuInstall(&context);
    auto roll = rollOf("a\r\nb\r\n");
    // The roll belongs to this level; a different level in the installed context ends it, although
    // it has run for a single frame.
    roll->scriptLevel = &shown;
    EXPECT_TRUE(creditsAdvance(roll.get()));
    context.level = &other;
    EXPECT_FALSE(creditsAdvance(roll.get()));
    // The context lives on this stack, so it is taken out before the test returns.
    oldMenuInstall(nullptr);
}

TEST(ExtrasGallery, StillsAreFittedIntoTheScreenKeepingTheirShape)
{
    // The box is 544 by 408 and the smaller ratio wins: 600x390 scales by 544/600, and 390 * 544 /
    // 600 = 353.6 is cut to 353. 384x512 is bound by its height, 408/512, giving 306. A still that
    // fits already keeps its size.
    struct Case {
        std::int32_t w, h, wantW, wantH;
    } cases[] = {{600, 390, 544, 353}, {384, 512, 306, 408}, {200, 100, 200, 100}, {1000, 1000, 408, 408}};
    for (const Case& c : cases) {
        std::int32_t w = 0, h = 0;
        extrasGalleryFit(c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

TEST(ExtrasGallery, TheSelectionMovesOnlyOntoVideosAndStills)
{
    constexpr std::uint32_t up = 0x04, down = 0x08, left = 0x10, right = 0x20, back = 0x80;
    extrasGalleryState = ExtrasGalleryState{0, 1, nullptr, nullptr, 0, 0};
    // The steps form one path, each going on from the state the last one left. Left and right move
    // the entry, up and down move the list and keep the entry; a refused move leaves both as they
    // were.
    struct Step {
        std::uint32_t input;
        std::int32_t list, entry;
    } steps[] = {
        {left, 0, 1},   // entry 0 is a heading
        {right, 0, 2},  {down, 1, 2}, {down, 2, 2}, {down, 3, 2},
        {right, 3, 2},  // entry 3 of the last list is empty
        {down, 3, 2},   {up, 2, 2},   {right, 2, 3}, {right, 2, 4}, {right, 2, 4},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(extrasGalleryInput(s.input), 0);
        EXPECT_EQ(extrasGalleryState.list, s.list);
        EXPECT_EQ(extrasGalleryState.entry, s.entry);
    }
    EXPECT_EQ(extrasGalleryInput(back), 1) << "back with no still shown leaves the gallery";
    extrasGalleryState = ExtrasGalleryState{0, 1, nullptr, nullptr, 0, 0};
}

class ExtrasPages : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        netOnline = 0;
        videoDisabled = 0;
        ASSERT_NE(build(menuBuildMainSet), nullptr);
    }
    void TearDown() override
    {
        videoDisabled = 0;
        MenuTest::TearDown();
    }
    bool settle()
    {
        for (std::int32_t i = 0; i < 240; ++i) {
            if (menu->focused && menu->focused->page->state == menuPageActive)
                return true;
            frame();
        }
        return false;
    }
    // Item and page are found by their offsets in the arrays, so an item must be focused.
    std::uint32_t focusedId() const
    {
        const MenuItem* item = menu->focused;
        const auto p = static_cast<std::int32_t>(item->page - menu->pages);
        return menuItemIds[p][item - item->page->items];
    }
};

TEST_F(ExtrasPages, AnEntryPlaysItsVideoAndTheListComesBackWhenItIsOver)
{
    struct Case {
        std::uint32_t entry;
        bool played;  // else the video cannot be opened
    } cases[] = {{0xABDA60, true}, {0xABDA6C, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        videoDisabled = c.played ? 0 : 1;
        menuGoToItem(menuFindItem(c.entry));
        ASSERT_TRUE(settle());
        press(menuActionAccept);
        frame();
        ASSERT_TRUE(settle());
        // List entries, video items and video indices run in step: entry 0xABDA6C is 12 after the
        // first, so its item is 0xABDA7E and its index 9 + 12 = 21.
        const std::uint32_t video = c.entry - 0xABDA60 + 0xABDA72;
        ASSERT_EQ(focusedId(), video);
        auto* panel = static_cast<VideoPanel*>(menu->focused->typeData);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->videoIndex, static_cast<std::int32_t>(c.entry - 0xABDA60 + 9));
        // Quarter-second frames make the 30 frames below 7.5 seconds and the 24 after them 6.
        frameTime = 0.25f;
        if (c.played) {
            // Not yet played: the page stays, also after the poll's delay.
            videoState.currentIndex = panel->videoIndex;
            frame(30);
            EXPECT_EQ(focusedId(), video);
            // Set by hand to tell the page that the video is over; the page then goes back and
            // clears the count.
            panel->playCount = 1;
        }
        frame(24);
        ASSERT_TRUE(settle());
        EXPECT_EQ(focusedId(), c.entry);
        EXPECT_EQ(panel->playCount, 0u);
        frameTime = 1.0f / 60.0f;
        videoState.currentIndex = -1;
    }
}

}  // namespace
