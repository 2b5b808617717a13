// The load and save dialogs stepped on their own, as start-up and the frame
// renderer step them: listing, the selection and its view, the pointer, the
// outcome message, and the ways a dialog ends.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/loop/window.h"
#include "car/event/event_ladder.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "career_test_support.h"
#include "menu/menu.h"

namespace {

// A test writes files into the fixture's folders, opens a dialog, sets inputs with press() and
// calls step(), then reads the global saveDialog state and the list functions. The input and
// dialog state are globals, so SetUp and TearDown put back what a test may leave behind.
class SaveDialogTest : public SaveFixture {
protected:
    void SetUp() override
    {
        SaveFixture::SetUp();
        screenWidth = 640;
        screenHeight = 480;
        // The pointer is parked outside the 640 by 480 screen, so it cannot pick a row while a
        // test drives the list by keys.
        inputSetMousePosition(-100, -100);
        mouseState.mirrorRight = 0;
        std::memset(mouseDevice.controls, 0, sizeof mouseDevice.controls);
        saveShowResults = 1;
    }
    void TearDown() override
    {
        // The inputs are released and the dialog closed before the base fixture is torn down, the
        // reverse of the order in SetUp.
        release();
        mouseState.mirrorRight = 0;
        saveDialogClose();
        SaveFixture::TearDown();
    }

    // A valid career file of that name.
    void career(const std::string& name, std::int32_t season = 1)
    {
        // The file is a copy of the live record with just the season changed, which lets a test
        // tell by the season which file was loaded.
        CareerRecord r = careerRecord;
        r.season = season;
        Bytes b(careerFileBytes);
        careerFileBuild(r, fixedStamp, b.data());
        writeBytes("SavedGames/Career/" + name, b);
    }
    // The flag stays up until release(), so a press belongs directly before the step() that should
    // see it.
    void press(std::int32_t action) { inputGetPlayerAction(0, action)->pressed = 1; }
    void release()
    {
        // The five list actions of player 0 and the first mouse control are cleared.
        // mouseState.mirrorRight is left alone, so a test that sets it can see whether the dialog
        // takes it back.
        for (std::int32_t a : {menuActionUp, menuActionDown, menuActionAccept, menuActionScrollUp,
                               menuActionScrollDown})
            actionStateReset(inputGetPlayerAction(0, a));
        mouseDevice.controls[0].pressed = 0;
    }
    // One step with this step's input, which then ends.
    void step()
    {
        saveDialogUpdate();
        release();
    }
    bool stepUntil(std::int32_t state, std::int32_t limit = 10)
    {
        // The state is looked at before each step, so a dialog already in the wanted state is not
        // stepped. The limit turns a stuck dialog into a failed test instead of an endless loop.
        for (std::int32_t i = 0; i < limit && saveDialog.state != state; ++i)
            step();
        return saveDialog.state == state;
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < saveListLength(); ++i)
            out.push_back(saveListRowText(i));
        return out;
    }
    // Steps until the dialog closes; the number of steps, or -1.
    std::int32_t stepsToClose(std::int32_t limit = 400)
    {
        // Counting starts at 1 and the closing step is included. The limit of 400 leaves ample
        // room for an outcome message of 101 frames.
        for (std::int32_t i = 1; i <= limit; ++i) {
            step();
            if (!saveDialog.loadActive && !saveDialog.saveActive)
                return i;
        }
        return -1;
    }
};

// The expected order ignores case: by byte value 'B' (66) and 'C' (67) would come before 'a' (97),
// and ada would be last.
TEST_F(SaveDialogTest, TheSaveListHasTheNewFileRowThenTheFolderInNameOrder)
{
    career("Cleo");
    career("ada");
    career("Bob");
    std::filesystem::create_directories("SavedGames/Career/folder");
    writeBytes("SavedGames/Career/.Bob.tmp", Bytes(10, 1));
    // At 60 characters this name is longer than the 49 a save name can have, so choosing it could
    // never load it.
    writeBytes("SavedGames/Career/" + std::string(60, 'x'), Bytes(10, 1));

    saveDialogOpenCareerSave();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    EXPECT_EQ(rows(), (std::vector<std::string>{"New Save Game", "ada", "Bob", "Cleo"}))
        << "folders, hidden temporaries and names no save name can hold are left out";
    EXPECT_STREQ(saveCurrentName, "New Save Game");
    saveDialogClose();

    saveDialogOpenCareerLoad();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    EXPECT_EQ(rows(), (std::vector<std::string>{"ada", "Bob", "Cleo"}));
    EXPECT_STREQ(saveCurrentName, "ada");
    EXPECT_EQ(saveDialog.selected, 0) << "each dialog starts on its first row";
}

TEST_F(SaveDialogTest, ConfirmingTheNewFileRowUneditedWritesAFileOfThatName)
{
    saveDialogOpenCareerSave();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    menuTextEntryState = 1;  // the player edits the name
    press(menuActionDown);
    step();
    EXPECT_EQ(saveDialog.selected, 0) << "the list waits while a name is typed";
    // With the entry at 3 the next step leaves browsing for saveStateWrite, and the untouched row
    // text serves as the file name.
    menuTextEntryState = 3;
    step();
    ASSERT_EQ(saveDialog.state, saveStateWrite);
    // The write has a step of its own: the state before it is saveStateWrite, and after it the
    // file already exists.
    step();
    ASSERT_EQ(saveDialog.state, saveStateSuccess);
    EXPECT_TRUE(exists("SavedGames/Career/New Save Game"));

    std::int32_t showing = 0;
    while (saveDialog.saveActive) {
        step();
        // The message is sampled after each step, so the count is the number of steps that ended
        // with it showing, whatever steps come before or after.
        showing += saveMessageShowing() ? 1 : 0;
    }
    EXPECT_EQ(showing, saveMessageFrames) << "the outcome stays for 101 frames";
    EXPECT_EQ(saveDialog.saveConfirmed, 1);
    EXPECT_EQ(saveDialog.loadConfirmed, 0);
    EXPECT_STREQ(saveCurrentName, "") << "the message clears the name";
    EXPECT_EQ(frontEndModeWord, 7);
}

TEST_F(SaveDialogTest, SevenFilesShowFiveRowsAndTheViewStopsAtTheLastFile)
{
    // Seven files, a to g, are two more than the five visible rows.
    for (char c = 'a'; c < 'h'; ++c)
        career(std::string(1, c));
    struct Case {
        bool save;
        std::int32_t lastTop;
    };
    // The last view top is the row count less five. Saving has the new-file row as well, so 8 - 5
    // = 3; loading has 7 - 5 = 2.
    for (const Case& c : {Case{true, 3}, Case{false, 2}}) {
        c.save ? saveDialogOpenCareerSave() : saveDialogOpenCareerLoad();
        ASSERT_TRUE(stepUntil(saveStateBrowse));
        // Four moves reach row 4, the bottom one of rows 0 to 4, so the view has no need to move
        // yet.
        for (std::int32_t i = 0; i < 4; ++i) {
            press(menuActionDown);
            step();
        }
        EXPECT_EQ(saveDialog.selected, 4);
        EXPECT_EQ(saveDialog.listTop, 0);
        press(menuActionDown);
        step();
        EXPECT_EQ(saveDialog.listTop, 1) << "moving down from row 4 scrolls by one";
        // Ten more moves overshoot the end of either list, which shows that the selection stops at
        // the last row and does not wrap round.
        for (std::int32_t i = 0; i < 10; ++i) {
            press(menuActionDown);
            step();
        }
        EXPECT_EQ(saveDialog.selected, saveListLength() - 1);
        EXPECT_EQ(saveDialog.listTop, c.lastTop) << "the last file sits on the bottom row";
        EXPECT_STREQ(saveCurrentName, "g");
        // Both actions are set for the same step. If up won, or the two were applied in turn, the
        // selection could leave the last row.
        press(menuActionUp);
        press(menuActionDown);
        step();
        EXPECT_EQ(saveDialog.selected, saveListLength() - 1) << "down wins and stays on the last row";
        press(menuActionScrollUp);
        step();
        EXPECT_EQ(saveDialog.listTop, c.lastTop - 1) << "scrolling moves the view, not the selection";
        EXPECT_EQ(saveDialog.selected, saveListLength() - 1);
        // Twenty moves are more than the seven needed at most. The selection stops at 0 and pulls
        // the scrolled view back to the top with it.
        for (std::int32_t i = 0; i < 20; ++i) {
            press(menuActionUp);
            step();
        }
        EXPECT_EQ(saveDialog.selected, 0);
        EXPECT_EQ(saveDialog.listTop, 0);
        saveDialogClose();
    }
}

TEST_F(SaveDialogTest, OptionsDialogsNeverBrowseAndGhostDialogsWaitInTheirList)
{
    struct Case {
        void (*open)();
        std::vector<std::int32_t> states;
    };
    // Each list holds the state after the first, second and third step. The options load has to
    // come first: it fails because no options file exists yet, and the options save after it
    // creates one.
    const Case cases[] = {
        {[] { saveDialogOpenOptionsLoad(); }, {saveStateList, saveStateLoad, saveStateFailure}},
        {[] { saveDialogOpenOptionsSave(1); }, {saveStateList, saveStateWrite, saveStateSuccess}},
        {[] { saveDialogOpenGhostLoad(); }, {saveStateList, saveStateList, saveStateList}},
        {[] { saveDialogOpenGhostSave(); }, {saveStateList, saveStateList, saveStateList}},
    };
    for (const Case& c : cases) {
        c.open();
        std::vector<std::int32_t> seen;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            step();
            seen.push_back(saveDialog.state);
        }
        EXPECT_EQ(seen, c.states);
        saveDialogClose();
    }
    EXPECT_EQ(frontEndCurrentPlayer, 0) << "the ghost opener takes no player";
    EXPECT_TRUE(exists(saveOptionsPath));
}

TEST_F(SaveDialogTest, StartUpLoadsTheOptionsWithoutAMessage)
{
    optionsRecord.difficulty = 1;
    // Difficulty 1 goes into the file and the live value then returns to 0, so finding 1 at the
    // end proves that the file was read.
    ASSERT_EQ(optionsSave(), 1);
    optionsRecord.difficulty = 0;
    // The scale is set to uncommon values, so a dialog that left a scale of its own behind would
    // show in the byte comparison.
    textSetScale(0.3f, 0.4f);
    const TextState before = textState;
    saveDialogOpenOptionsLoad();
    // With results turned off the dialog closes straight after the load, without the message steps
    // in between.
    saveShowResults = 0;
    std::int32_t steps = 0;
    // Only calls that return true are counted: four do, and the fifth returns false and ends the
    // loop.
    while (saveDialogUpdate() && steps < 10)
        ++steps;
    saveShowResults = 1;
    EXPECT_EQ(steps, 4) << "init, list, load, close";
    EXPECT_EQ(optionsRecord.difficulty, 1);
    EXPECT_EQ(saveDialog.loadConfirmed, 1);
    EXPECT_FALSE(saveMessageShowing());
    EXPECT_EQ(std::memcmp(&textState, &before, sizeof before), 0) << "the text state is as it was";
    EXPECT_FALSE(saveDialogActive());
}

TEST_F(SaveDialogTest, ARightClickWhileSavingLeavesWithoutWritingOrSuccess)
{
    saveDialogOpenCareerSave();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    // step() never clears this flag, so the 0 expected below can only come from the dialog having
    // consumed the click.
    mouseState.mirrorRight = 1;
    const std::int32_t steps = stepsToClose();
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, 2) << "no message: nothing happened to report";
    EXPECT_EQ(mouseState.mirrorRight, 0);
    EXPECT_EQ(saveDialog.saveConfirmed, 0);
    EXPECT_FALSE(exists("SavedGames/Career/New Save Game"));
}

TEST_F(SaveDialogTest, AFailedLoadReportsAndChangesNothing)
{
    Bytes bad(careerFileBytes);
    careerFileBuild(careerRecord, fixedStamp, bad.data());
    // Bytes 4 to 7 hold the kind of file. Length, magic and version stay right, so the load fails
    // on the kind alone.
    std::memcpy(bad.data() + 4, "TUNE", 4);
    writeBytes("SavedGames/Career/odd", bad);
    // The money is changed after the file was built, so a load that copied the file over the live
    // record would replace the 42.
    careerRecord.money = 42.0f;
    saveDialogOpenCareerLoad();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    // Accepting just moves the dialog to saveStateLoad; the file is read in the following step,
    // which is where the failure appears.
    press(menuActionAccept);
    step();
    EXPECT_EQ(saveDialog.state, saveStateLoad);
    EXPECT_EQ(inputGetPlayerAction(0, menuActionAccept)->pressed, 0);
    step();
    EXPECT_EQ(saveDialog.state, saveStateFailure);
    EXPECT_GT(stepsToClose(), saveMessageFrames);
    EXPECT_EQ(saveDialog.loadConfirmed, 0);
    EXPECT_FLOAT_EQ(careerRecord.money, 42.0f);
}

TEST_F(SaveDialogTest, ThePointerPicksARowInsideItsBandAndAClickLoadsIt)
{
    career("ada");
    career("bob", 3);
    saveDialogOpenCareerLoad();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    const float x = saveListX() + 100.0f, y = saveListY();
    struct Case {
        float dy;
        std::int32_t selected;
    };
    // Bands of 22 pixels from the first row's top; their edges pick nothing.
    for (const Case& c : {Case{30.0f, 1}, Case{5.0f, 0}, Case{22.0f, 0}, Case{43.9f, 1}, Case{60.0f, 1}}) {
        inputSetMousePosition(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y + c.dy));
        step();
        EXPECT_EQ(saveDialog.selected, c.selected) << "pointer at +" << c.dy;
    }
    // The height is that of row 0, so if the horizontal bound were ignored the selection would
    // change from 1 to 0.
    inputSetMousePosition(static_cast<std::int32_t>(saveListX() + 400.0f), static_cast<std::int32_t>(y + 5.0f));
    step();
    EXPECT_EQ(saveDialog.selected, 1) << "right of the list the pointer picks nothing";

    // Pointing and clicking happen in one step. Season 3 below identifies bob, since ada was
    // written with season 1.
    inputSetMousePosition(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y + 30.0f));
    mouseDevice.controls[0].pressed = 1;
    step();
    EXPECT_EQ(saveDialog.state, saveStateLoad);
    step();
    EXPECT_EQ(saveDialog.state, saveStateSuccess);
    EXPECT_EQ(careerRecord.season, 3);
}

TEST_F(SaveDialogTest, AMissingFolderListsNothingAndAFullFolderStopsAtTwoHundredRows)
{
    saveDialogOpenCareerLoad();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    EXPECT_EQ(saveListLength(), 0);
    saveDialogClose();
    saveDialogOpenCareerSave();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    EXPECT_EQ(rows(), std::vector<std::string>{"New Save Game"});
    saveDialogClose();

    std::filesystem::create_directories("SavedGames/Career");
    // Files of one zero byte are no valid careers but are listed all the same, as listing does not
    // check contents. The names run from f1000 to f1229, so row 199 must be f1199: the 200 rows
    // kept are the first by name, not the first the folder happens to return.
    for (std::int32_t i = 0; i < 230; ++i)
        writeBytes("SavedGames/Career/f" + std::to_string(1000 + i), Bytes(1, 0));
    saveDialogOpenCareerLoad();
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    EXPECT_EQ(saveListLength(), saveSlotRows);
    EXPECT_EQ(saveListRowText(199), std::string("f1199"));
}

TEST_F(SaveDialogTest, TuningDialogsListTheFolderOfTheCareersClassForTheirPlayer)
{
    // Class 2 keeps its tunes in PS, so the file put in TF must not appear.
    careerRecord.carClass = 2;
    writeBytes("SavedGames/Tuning/PS/quick", Bytes(1, 0));
    writeBytes("SavedGames/Tuning/TF/other", Bytes(1, 0));
    saveDialogOpenTuningSave(1);
    EXPECT_EQ(frontEndCurrentPlayer, 1);
    ASSERT_TRUE(stepUntil(saveStateBrowse));
    EXPECT_EQ(rows(), (std::vector<std::string>{"New Tuning File", "quick"}));
}

}  // namespace
