// Menu trees built by object scripts: how begin and end lines link objects,
// the kind keywords and property names, what each kind's data line stores,
// and malformed menu scripts, which are reported and change nothing unsafe.
#include <string>

#include "kit/draw2d/sprites.h"
#include "kit/loop/window.h"
#include "menu/script/script_menu_services.h"
#include "objects/objects.h"
#include "objects/script/script_tables.h"
#include "script_menu_support.h"

namespace {

using ScriptMenuTree = ScriptMenuTest;

// shape is in the notation of oldMenuShape, where the number after a name is the object's kind,
// and reports is the exact number of diagnostics the script must cause.
struct TreeCase {
    const char* what;
    const char* script;
    const char* shape;
    std::int32_t reports;
};

// A begin nests under the current object while that one is open and becomes its sibling once it is
// closed. In the case with two blanks, the begin of X matches no keyword and gives the one report;
// A stays current and closed, so B lands beside it as "A13,B13" rather than inside it.
const TreeCase treeCases[] = {
    {"two begins in a row nest the second",
     "MENUITEM_BEGIN: \"static text\" A\nMENUITEM_BEGIN: text B\nMENUITEM_END:\nMENUITEM_END:\n", "A1[B13]", 0},
    {"begin, end, begin makes siblings",
     "MENUITEM_BEGIN: text A\nMENUITEM_END:\nMENUITEM_BEGIN: button B\nMENUITEM_END:\n", "A13,B14", 0},
    {"a second end after a child's end closes the parent",
     "MENUITEM_BEGIN: title A\nMENUITEM_BEGIN: text B\nMENUITEM_END:\nMENUITEM_BEGIN: text C\nMENUITEM_END:\n"
     "MENUITEM_END:\nMENUITEM_BEGIN: text D\nMENUITEM_END:\n",
     "A11[B13,C13],D13", 0},
    {"kind keywords are compared lower-cased",
     "MENUITEM_BEGIN: \"STATIC TEXT\" A\nMENUITEM_END:\nMENUITEM_BEGIN: CheckBox B\nMENUITEM_END:\n", "A1,B15",
     0},
    {"two blanks make no object and keep the current one",
     "MENUITEM_BEGIN: text A\nMENUITEM_END:\nMENUITEM_BEGIN: \"static  text\" X\nMENUITEM_BEGIN: text B\n"
     "MENUITEM_END:\n",
     "A13,B13", 1},
    {"\"check trc save\" makes an object without a kind",
     "MENUITEM_BEGIN: \"check trc save\" A\nMENUITEM_END:\n", "A0", 0},
    {"every kind keyword of the table",
     "MENUITEM_BEGIN: \"ripple image\" a\nMENUITEM_END:\nMENUITEM_BEGIN: \"load game interface\" b\nMENUITEM_END:\n"
     "MENUITEM_BEGIN: \"control config interface\" c\nMENUITEM_END:\nMENUITEM_BEGIN: slider d\nMENUITEM_END:\n"
     "MENUITEM_BEGIN: time_and_date e\nMENUITEM_END:\nMENUITEM_BEGIN: \"controller setup 2\" f\nMENUITEM_END:\n"
     "MENUITEM_BEGIN: png g\nMENUITEM_END:\nMENUITEM_BEGIN: char_sel h\nMENUITEM_END:\n"
     "MENUITEM_BEGIN: upgrade_screen i\nMENUITEM_END:\nMENUITEM_BEGIN: askexitgame j\nMENUITEM_END:\n"
     "MENUITEM_BEGIN: drawwindow k\nMENUITEM_END:\nMENUITEM_BEGIN: \"extras screen\" l\nMENUITEM_END:\n",
     "a3,b7,c9,d17,e20,f36,g23,h24,i29,j31,k33,l37", 0},
    {"an end more than the begins is reported and keeps the tree",
     "MENUITEM_BEGIN: text A\nMENUITEM_END:\nMENUITEM_END:\nMENUITEM_BEGIN: text B\nMENUITEM_END:\n", "A13,B13",
     1},
};

TEST_F(ScriptMenuTree, BeginAndEndLinesBuildTheTree)
{
    for (const TreeCase& c : treeCases) {
        SCOPED_TRACE(c.what);
        OldMenuObject* last = run(c.script);
        ASSERT_NE(last, nullptr);
        // The last current object may be a later sibling or a child, so the shape is taken from
        // the root.
        OldMenuObject* root = oldMenuRootOf(last);
        EXPECT_EQ(oldMenuShape(root), c.shape);
        EXPECT_EQ(reports(), c.reports);
        for (const OldMenuObject* o = root; o; o = o->next) {
            EXPECT_EQ(o->flags & oldMenuOpen, 0u) << "every object is closed by its end";
            EXPECT_EQ(o->flags & oldMenuSelectable, 0u) << "constructors leave objects unselectable";
        }
        // The pool is global, so each case empties it; a live count of 0 also shows that nested
        // children are freed with their parents.
        oldMenuFreeAll();
        EXPECT_EQ(oldMenuLiveCount(), 0);
    }
}

TEST_F(ScriptMenuTree, ChildrenPointAtTheirParentAndNeighbours)
{
    OldMenuObject* a = oldMenuRootOf(run("MENUITEM_BEGIN: title A\nMENUITEM_BEGIN: text B\nMENUITEM_END:\n"
                                         "MENUITEM_BEGIN: text C\nMENUITEM_END:\nMENUITEM_END:\n"));
    ASSERT_NE(a, nullptr);
    OldMenuObject* b = a->firstChild;
    ASSERT_NE(b, nullptr);
    OldMenuObject* c = b->next;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, a);
    EXPECT_EQ(c->previous, b);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(a->parent, nullptr);
}

std::int32_t setupPhase;
std::int32_t setupHandle;
// Keeps its arguments in globals because the script tables call it through a plain function
// pointer.
std::int32_t recordSetup(std::int32_t phase, std::int32_t handle)
{
    setupPhase = phase;
    setupHandle = handle;
    return 1;
}

// The script spells the name MenuHook while it is registered as menuhook, so the lookup must
// ignore case. The set-up receives a handle and not a pointer, and that handle must resolve to the
// very object the run returns.
TEST_F(ScriptMenuTree, AThirdArgumentCallsTheSetUpOfThatNameWithTheNewObject)
{
    ASSERT_EQ(scriptRegisterSetupAs("menuhook", recordSetup), 1);
    // Cleared first, so that values left by an earlier call cannot satisfy the checks.
    setupPhase = setupHandle = 0;
    OldMenuObject* made = run("MENUITEM_BEGIN: text A MenuHook\nMENUITEM_END:\n");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(setupPhase, 4);
    EXPECT_EQ(oldMenuFromHandle(setupHandle), made);
}

TEST_F(ScriptMenuTree, TheCurrentWordOfABeginObjBlockIsNoMenuObject)
{
    // An object index in the script's word never passes for a menu object.
    for (std::int32_t word : {-1, 0, 5, 3099, oldMenuHandleTag + oldMenuPoolSize, 0x7FFFFFFF})
        EXPECT_EQ(oldMenuFromHandle(word), nullptr) << word;
}

// flags is the object's whole flag word and is compared for equality, so a property that also sets
// some other bit fails its case.
struct PropertyCase {
    const char* line;
    std::uint32_t flags;
    std::int32_t reports;
};

TEST_F(ScriptMenuTree, PropertiesSetAndClearTheirFlags)
{
    // The selectable property is known only by its full spelling, trailing blank included: without
    // the blank the name is unknown and reported. A value that is not understood, such as maybe,
    // is no error and leaves the flag clear, while a missing value is reported.
    const PropertyCase cases[] = {
        {"MENUITEM_PROP: \"currentObject->selectable \" yes", oldMenuSelectable, 0},
        {"MENUITEM_PROP: GHOSTED yes", oldMenuGhosted, 0},
        {"MENUITEM_PROP: hidden true", oldMenuHidden, 0},
        {"MENUITEM_PROP: \"swap input\" on", oldMenuSwapInput, 0},
        {"MENUITEM_PROP: highlighted yes", oldMenuHighlighted, 0},
        {"MENUITEM_PROP: hidden maybe", 0, 0},
        {"MENUITEM_PROP: \"currentObject->selectable\" yes", 0, 1},
        {"MENUITEM_PROP: bit5 yes", 0, 1},
        {"MENUITEM_PROP: hidden", 0, 1},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.line);
        OldMenuObject* o = run(std::string("MENUITEM_BEGIN: text A\n") + c.line + "\nMENUITEM_END:\n");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->flags, c.flags);
        EXPECT_EQ(reports(), c.reports);
        oldMenuFreeAll();
    }
    OldMenuObject* o = run("MENUITEM_BEGIN: text A\nMENUITEM_PROP: hidden yes\nMENUITEM_PROP: hidden no\n"
                           "MENUITEM_END:\n");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags, 0u) << "no clears what yes set";
}

TEST_F(ScriptMenuTree, DataLinesFillTheKindsRecords)
{
    // With no data line the record keeps its constructor's defaults: position 50, 50, opaque,
    // scale 1.
    OldMenuObject* fresh = run("MENUITEM_BEGIN: \"static text\" Plain\nMENUITEM_END:\n");
    ASSERT_NE(fresh, nullptr);
    const auto* d = oldMenuData<OldMenuStaticText>(fresh);
    EXPECT_EQ(d->x, 50.0f);
    EXPECT_EQ(d->y, 50.0f);
    EXPECT_EQ(d->colour.alpha, 255);
    EXPECT_EQ(d->scaleX, 1.0f);

    // The eight values are x, y, red, green, blue, alpha and the two scales. Blue -5 is raised to
    // 0 and alpha 300 lowered to 255.
    OldMenuObject* text = run("MENUITEM_BEGIN: \"static text\" Hello\nMENUITEM_DATA: 12 34 255 128 -5 300 1.5 0.5\n"
                              "MENUITEM_END:\n");
    ASSERT_NE(text, nullptr);
    const auto* t = oldMenuData<OldMenuStaticText>(text);
    EXPECT_EQ(t->x, 12.0f);
    EXPECT_EQ(t->y, 34.0f);
    EXPECT_EQ(t->colour.red, 255);
    EXPECT_EQ(t->colour.green, 128);
    EXPECT_EQ(t->colour.blue, 0) << "colours are held to a byte";
    EXPECT_EQ(t->colour.alpha, 255);
    EXPECT_EQ(t->scaleX, 1.5f);
    EXPECT_EQ(t->scaleY, 0.5f);

    // Half of 640 by 480, the size the script's coordinates are written for: x 10 becomes 10 * 320
    // / 640 = 5 and height 50 becomes 50 * 240 / 480 = 25.
    screenWidth = 320;
    screenHeight = 240;
    // The first data line gives texture 7 and its rectangle. The second starts with -1 and so is
    // read as a flip book: reload 5, then 4 columns and 2 rows, which make the texture steps 1/4 =
    // 0.25 and 1/2 = 0.5.
    OldMenuObject* image = run("MENUITEM_BEGIN: \"static image\" I\nMENUITEM_DATA: 7 10 20 100 50\n"
                               "MENUITEM_DATA: -1 5 0 4 2\nMENUITEM_END:\n");
    ASSERT_NE(image, nullptr);
    const auto* im = oldMenuData<OldMenuStaticImage>(image);
    EXPECT_EQ(im->texture, 7);
    EXPECT_EQ(im->x, 5.0f) << "the rectangle is scaled to the screen";
    EXPECT_EQ(im->y, 10.0f);
    EXPECT_EQ(im->width, 50.0f);
    EXPECT_EQ(im->height, 25.0f);
    EXPECT_EQ(im->reload, 5) << "a negative first number sets the flip book and keeps the rectangle";
    EXPECT_EQ(im->columns, 4);
    EXPECT_EQ(im->rows, 2);
    EXPECT_EQ(im->uStep, 0.25f);
    EXPECT_EQ(im->vStep, 0.5f);

    // Each data line appends one option, a value and its text. In the ring 10, 20, 30 the first
    // option's previous is the last one, and three steps of next lead back to the start; the first
    // option is the current one until something changes it.
    OldMenuObject* radio = run("MENUITEM_BEGIN: radio R\nMENUITEM_DATA: 10 Low\nMENUITEM_DATA: 20 \"Mid range\"\n"
                               "MENUITEM_DATA: 30 High\nMENUITEM_END:\n");
    ASSERT_NE(radio, nullptr);
    const auto* r = oldMenuData<OldMenuRadio>(radio);
    ASSERT_EQ(r->count, 3);
    EXPECT_STREQ(r->first->text, "Low");
    EXPECT_STREQ(r->first->next->text, "Mid range");
    EXPECT_EQ(r->first->previous->value, 30) << "the options form a ring";
    EXPECT_EQ(r->first->next->next->next, r->first);
    EXPECT_EQ(r->current, r->first);

    OldMenuObject* window = run("MENUITEM_BEGIN: drawwindow W\nMENUITEM_DATA: 1 2 3 4\nMENUITEM_END:\n");
    ASSERT_NE(window, nullptr);
    const auto* w = oldMenuData<OldMenuWindow>(window);
    // Gives each field its own decimal digit, so one comparison checks all four and their order: 1
    // + 20 + 300 + 4000 = 4321, while swapping a and b would give 4312.
    EXPECT_EQ(w->a + 10 * w->b + 100 * w->c + 1000 * w->d, 4321);

    OldMenuObject* video = run("MENUITEM_BEGIN: play_video V\nMENUITEM_DATA: \"videos/intro.mpg\"\nMENUITEM_END:\n");
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(oldMenuData<OldMenuCountdown>(video)->path, "videos/intro.mpg");

    struct Counted {
        const char* script;
        std::int32_t count;
    };
    // The second value is the number of particles or rays. It is held between 0 and the effect's
    // limit without a report, so 50 bubbles become bubbleLimit, -4 becomes 0, and 2 rays stay 2.
    // These scripts have no end line; the object is still open and current when the run returns
    // it.
    const Counted effects[] = {
        {"MENUITEM_BEGIN: \"bubble image\" B\nMENUITEM_DATA: 3 50 100 8 300 480 1 2 0.9 0.1\n", bubbleLimit},
        {"MENUITEM_BEGIN: \"bubble image\" B\nMENUITEM_DATA: 3 -4 100 8 300 480 1 2 0.9 0.1\n", 0},
        {"MENUITEM_BEGIN: \"godray image\" G\nMENUITEM_DATA: 3 5 1 2 3 4 5 6 7 8 9\n", godrayLimit},
        {"MENUITEM_BEGIN: \"godray image\" G\nMENUITEM_DATA: 3 2 1 2 3 4 5 6 7 8 9\n", 2},
    };
    for (const Counted& c : effects) {
        SCOPED_TRACE(c.script);
        OldMenuObject* e = run(c.script);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(oldMenuData<OldMenuEffect>(e)->texture, 3);
        EXPECT_EQ(oldMenuData<OldMenuEffect>(e)->integers[0], c.count);
        EXPECT_EQ(reports(), 0);
    }
}

// A malformed menu script is reported line by line; what it asked for is
// refused or held in range, and nothing reads or writes out of bounds.
struct MalformedCase {
    const char* what;
    std::string script;
    std::int32_t reports;
};

TEST_F(ScriptMenuTree, MalformedMenuScriptsAreReportedAndChangeNothingUnsafe)
{
    // Longer than the path field of the video object, so the data line that holds it has to be
    // refused.
    const std::string longPath(400, 'v');
    // Each script holds exactly one bad line, so one report is expected per case; more would mean
    // that one mistake sets off further ones. The first four never make an object, and the others
    // fail on a data or property line after a good begin.
    const MalformedCase cases[] = {
        {"an end with nothing open", "MENUITEM_END:\n", 1},
        {"data with nothing open", "MENUITEM_DATA: 1 2 3\n", 1},
        {"a property with nothing open", "MENUITEM_PROP: hidden yes\n", 1},
        {"a begin without a kind", "MENUITEM_BEGIN:\n", 1},
        {"a data line without values", "MENUITEM_BEGIN: text A\nMENUITEM_DATA:\n", 1},
        {"a property without its value", "MENUITEM_BEGIN: text A\nMENUITEM_PROP: hidden\n", 1},
        {"static text with seven values", "MENUITEM_BEGIN: \"static text\" A\nMENUITEM_DATA: 1 2 3 4 5 6 7\n", 1},
        {"a flip book of no columns", "MENUITEM_BEGIN: \"static image\" A\nMENUITEM_DATA: -1 3 0 0 2\n", 1},
        {"a flip book of a huge grid", "MENUITEM_BEGIN: \"static image\" A\nMENUITEM_DATA: -1 3 0 100000 2\n", 1},
        {"a picture past the table", "MENUITEM_BEGIN: \"static image\" A\nMENUITEM_DATA: 5000 0 0 10 10\n", 1},
        {"a wobbly grid of one column", "MENUITEM_BEGIN: \"wobly image\" A\nMENUITEM_DATA: 0 1 4 255 1 1\n", 1},
        {"a wobbly grid too large", "MENUITEM_BEGIN: \"wobly image\" A\nMENUITEM_DATA: 0 500 500 255 1 1\n", 1},
        {"a bubble picture below 0", "MENUITEM_BEGIN: \"bubble image\" A\nMENUITEM_DATA: -3 5 9 1 1 1 1 1 1 1\n", 1},
        {"a video path longer than its field",
         "MENUITEM_BEGIN: play_video A\nMENUITEM_DATA: \"" + longPath + "\"\n", 1},
        {"a model of an unknown definition",
         "MENUITEM_BEGIN: std_dff A\nMENUITEM_DATA: 0 0 3 0 Label nothing 0\n", 1},
        {"a model line with too few values", "MENUITEM_BEGIN: vert_dff A\nMENUITEM_DATA: 0 0 3 0 Label\n", 1},
        {"a controller screen without its numbers", "MENUITEM_BEGIN: png A\nMENUITEM_DATA: controller2 1\n", 1},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is ignored because it is null for the scripts that make no object.
        run(c.script);
        EXPECT_EQ(reports(), c.reports);
        // The objects in these scripts are never closed by an end line, so this also shows that
        // open ones are freed.
        oldMenuFreeAll();
        EXPECT_EQ(oldMenuLiveCount(), 0);
    }
}

TEST_F(ScriptMenuTree, RefusedDataLeavesTheObjectAsItWas)
{
    // Only the first data line is valid. The second asks for a flip book of 0 columns and the
    // third for picture 5000, and each is refused as a whole: the grid stays 1 by 1 although the
    // second line names 2 rows, and the width stays 10 although the third line gives 1.
    OldMenuObject* image = run("MENUITEM_BEGIN: \"static image\" A\nMENUITEM_DATA: 4 0 0 10 10\n"
                               "MENUITEM_DATA: -1 3 0 0 2\nMENUITEM_DATA: 5000 1 1 1 1\n");
    ASSERT_NE(image, nullptr);
    const auto* im = oldMenuData<OldMenuStaticImage>(image);
    EXPECT_EQ(im->texture, 4);
    EXPECT_EQ(im->columns, 1);
    EXPECT_EQ(im->rows, 1);
    EXPECT_EQ(im->width, 10.0f);

    OldMenuObject* video = run("MENUITEM_BEGIN: play_video V\nMENUITEM_DATA: \"" + std::string(300, 'x') + "\"\n");
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(oldMenuData<OldMenuCountdown>(video)->path, "") << "a path that does not fit is not cut";
}

TEST_F(ScriptMenuTree, ARadioTakesAtMostItsLimitOfOptions)
{
    std::string script = "MENUITEM_BEGIN: radio R\n";
    // Eight lines more than a radio can hold: the options up to the limit are kept, and each of
    // the other eight lines is refused with a report of its own.
    for (std::int32_t i = 0; i < oldMenuRadioOptionLimit + 8; ++i)
        script += "MENUITEM_DATA: " + std::to_string(i) + " option\n";
    OldMenuObject* radio = run(script);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(oldMenuData<OldMenuRadio>(radio)->count, oldMenuRadioOptionLimit);
    EXPECT_EQ(reports(), 8);
}

TEST_F(ScriptMenuTree, AFullPoolRefusesMoreObjectsAndKeepsTheTree)
{
    std::string script;
    // Twenty pairs more than the pool has slots. Each of them gives two reports, one for the begin
    // and one for its end, which makes the 40 expected below.
    for (std::int32_t i = 0; i < oldMenuPoolSize + 20; ++i)
        script += "MENUITEM_BEGIN: text A\nMENUITEM_END:\n";
    OldMenuObject* last = run(script);
    EXPECT_EQ(oldMenuLiveCount(), oldMenuPoolSize);
    // Each refused begin, and the end that then has nothing left to close.
    EXPECT_EQ(reports(), 40);
    // Every object was closed before the next began, so all of them are top-level siblings and the
    // walk along next must count the whole pool. A smaller number would mean that a refused begin
    // had broken the links.
    std::int32_t siblings = 0;
    for (OldMenuObject* o = oldMenuRootOf(last); o; o = o->next)
        ++siblings;
    EXPECT_EQ(siblings, oldMenuPoolSize);
}

TEST_F(ScriptMenuTree, EffectsHoldTheirWorkInAGameObjectFreedWithThem)
{
    // Taken first because other game objects may already be live; only the difference of four, one
    // for each effect, matters.
    const std::int32_t before = objectLiveCount();
    run("MENUITEM_BEGIN: \"bubble image\" B\nMENUITEM_END:\nMENUITEM_BEGIN: \"wobly image\" W\nMENUITEM_END:\n"
        "MENUITEM_BEGIN: \"ripple image\" R\nMENUITEM_END:\nMENUITEM_BEGIN: \"godray image\" G\nMENUITEM_END:\n");
    EXPECT_EQ(objectLiveCount(), before + 4);
    oldMenuFreeAll();
    // The count is compared after the dead objects are reclaimed, so it does not matter whether
    // freeing a menu object removes its game object at once or only marks it.
    objectReclaimDead();
    EXPECT_EQ(objectLiveCount(), before);
}

}  // namespace
