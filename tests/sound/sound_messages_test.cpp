// Script sound messages on named groups.
#include <gtest/gtest.h>

#include <vector>

#include "sound/sound.h"

namespace {

// Exercises named sound groups by selecting them into targets, adding, copying and replacing
// messages, then reading the sort keys back. The helper below follows a group's linked list and
// takes word 0 of each message, so a null list gives an empty vector. Groups outlive the targets
// that point at them, so the fixture frees them all after each test.
std::vector<std::int32_t> keys(const SoundMessage* list)
{
    std::vector<std::int32_t> out;
    for (; list; list = list->next)
        out.push_back(list->words[0]);
    return out;
}

class SoundMessages : public ::testing::Test {
protected:
    void TearDown() override { soundGroupsFreeAll(); }

    static void add(SoundMessageTarget* target, std::int32_t key, std::int32_t tag = 0)
    {
        // The seven words not given are zero. Word 0 is the sort key; word 1 tells messages with
        // equal keys apart.
        std::int32_t words[9] = {key, tag};
        soundMsgAdd(target, words);
    }
};

TEST_F(SoundMessages, GroupNamesIgnoreCase)
{
    SoundMessageTarget a{-1, nullptr}, b{-1, nullptr};
    soundMsgSelectGroup(&a, "Engine");
    soundMsgSelectGroup(&b, "engine");
    ASSERT_NE(a.group, nullptr);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(soundGroupFind("ENGINE"), a.group);
    EXPECT_EQ(soundGroupCreate("eNgInE"), nullptr) << "a name is inserted once";
}

TEST_F(SoundMessages, ListsStaySortedThroughAddsCopiesAndReplacements)
{
    SoundMessageTarget source{-1, nullptr}, copy{-1, nullptr};
    soundMsgSelectGroup(&source, "source");
    // Added out of order, so a list that merely appends or prepends would fail.
    for (std::int32_t key : {5, 1, 3})
        add(&source, key);
    EXPECT_EQ(keys(source.group->messages), (std::vector<std::int32_t>{1, 3, 5}));

    soundMsgSelectGroup(&copy, "copy");
    soundMsgCopyGroup(&copy, "SOURCE");
    EXPECT_EQ(keys(copy.group->messages), (std::vector<std::int32_t>{1, 3, 5}));
    soundMsgCopyGroup(&copy, "no such group");
    EXPECT_EQ(keys(copy.group->messages), (std::vector<std::int32_t>{1, 3, 5}));

    add(&copy, 3, 7);  // equal keys keep both
    EXPECT_EQ(keys(copy.group->messages), (std::vector<std::int32_t>{1, 3, 3, 5}));
    // Key 5 is already present, so this message takes the old one's place: the list stays at four
    // and word 1 turns from 0 to 9.
    std::int32_t words[9] = {5, 9};
    soundMsgReplace(&copy, words);
    EXPECT_EQ(keys(copy.group->messages), (std::vector<std::int32_t>{1, 3, 3, 5}));
    EXPECT_EQ(copy.group->messages->next->next->next->words[1], 9);

    // An object-definition target without a definition table is left alone.
    SoundMessageTarget object{-1, nullptr};
    soundMsgSelectObject(&object, 4);
    add(&object, 2);
    EXPECT_EQ(object.group, nullptr);
}

TEST_F(SoundMessages, ScriptLinesNeedTheirNineArguments)
{
    SoundMessageTarget target{-1, nullptr};
    EXPECT_EQ(soundScriptSelectGroup("  Crowd  ", &target), 1);
    ASSERT_NE(target.group, nullptr);
    EXPECT_EQ(soundScriptAdd("cheer start crowd 3 0.5 1 2.0 3.0 4", &target), 1);
    EXPECT_EQ(keys(target.group->messages).size(), 1u);
    struct Case {
        const char* line;
    };
    // In turn: nothing at all, too few arguments, a word where the fourth argument is a whole
    // number, and a word where the fifth is a fraction.
    for (const Case& c : {Case{""}, Case{"cheer start"}, Case{"cheer start crowd x 0.5 1 2.0 3.0 4"},
                          Case{"cheer start crowd 3 half 1 2.0 3.0 4"}}) {
        EXPECT_EQ(soundScriptAdd(c.line, &target), 0) << c.line;
        EXPECT_EQ(soundScriptReplace(c.line, &target), 0) << c.line;
    }
    EXPECT_EQ(keys(target.group->messages).size(), 1u);
}

}  // namespace
