// The image effects of the script menus over time: bubbles rise, fade in
// and out and respawn; god rays drift within their bounds; the wobbly grid's
// mesh and its turning texture coordinates; the controller screen's delay,
// fade and return.
#include <algorithm>
#include <cmath>

#include "kit/common/random_pool.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "engine/core/im3d.h"
#include "objects/objects.h"
#include "objects/script/script_reader.h"
#include "script_menu_support.h"

namespace {

// Steps the script menus' image effects frame by frame and checks the numbers they leave behind. A
// test builds a menu object from script text, takes the effect's working data through the
// fixture's typed accessor, and calls draw, where one call is one step of the effect. The random
// pool is shared by the effects, so the fixture fills it after the base set-up and before an
// object is made, and releases it before the base tear-down. The later tests check the godray step
// function directly and a controller screen that is driven through both input and draw.
class ScriptMenuEffects : public ScriptMenuTest {
protected:
    void SetUp() override
    {
        ScriptMenuTest::SetUp();
        // Without an engine the generator gives only zeros: the pool gets an
        // even spread of its own.
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        randomPoolReset(1);
        for (std::uint32_t i = 0; i < randomPool.count; ++i) {
            // Fractions of multiples of the golden ratio spread evenly over 0 to 1 without
            // repeating soon: the first three entries are 0.618, 0.236 and 0.854.
            const double v = static_cast<double>(i + 1) * 0.6180339887;
            randomPool.floatStart[i] = static_cast<float>(v - std::floor(v));
        }
    }
    void TearDown() override
    {
        randomPoolFree();
        ScriptMenuTest::TearDown();
    }

    // Goes from the menu object's effect data to the pool object that holds the working data, and
    // casts its untyped pointer. The cast is unchecked, so T must match the kind named in the
    // script. An effect without a holder gives null.
    template <class T>
    T* work(OldMenuObject* object)
    {
        GenObject* holder = oldMenuEffectObject(oldMenuData<OldMenuEffect>(object));
        return holder ? static_cast<T*>(holder->data) : nullptr;
    }
};

TEST_F(ScriptMenuEffects, BubblesRiseFadeInAndOutAndRespawn)
{
    // Texture 0, 50 asked (20 made), life 60; size range 8, start x 300,
    // base y 470, rise 1 + up to 2, drift damping 0.9 and noise 0.1.
    OldMenuObject* bubbles = run("MENUITEM_BEGIN: \"bubble image\" B\nMENUITEM_DATA: 0 50 60 8 300 470 1 2 0.9 0.1\n"
                                 "MENUITEM_END:\n");
    ASSERT_NE(bubbles, nullptr);
    auto* b = work<BubbleData>(bubbles);
    ASSERT_NE(b, nullptr);
    bubbles->draw(bubbles, 0);
    // Looping to the limit, not to the 50 asked for, keeps the test inside the arrays.
    for (std::int32_t i = 0; i < bubbleLimit; ++i) {
        EXPECT_EQ(b->life[i], 59) << "made with its life, then one step";
        // A size is 5 plus a random part of the range 8, which gives 5 up to but not including 13.
        EXPECT_GE(b->size[i], 5.0f);
        EXPECT_LT(b->size[i], 13.0f);
        // The first bubbles are staggered downwards by 10 each, and one step lifts a bubble by at
        // most 1 + 2 = 3. Bubble 5 is therefore at 470 - 3 + 50 = 517 or lower on the screen.
        EXPECT_GE(b->y[i], 470.0f - 3.0f + 10.0f * static_cast<float>(i));
    }
    std::int32_t respawns[bubbleLimit] = {};
    float brightest = 0.0f;
    for (std::int32_t step = 0; step < 600; ++step) {
        float y[bubbleLimit], alpha[bubbleLimit];
        std::int32_t life[bubbleLimit];
        // The step changes the arrays in place, so the old values are copied out first for the
        // comparison.
        std::copy(b->y, b->y + bubbleLimit, y);
        std::copy(b->alpha, b->alpha + bubbleLimit, alpha);
        std::copy(b->life, b->life + bubbleLimit, life);
        bubbles->draw(bubbles, 0);
        for (std::int32_t i = 0; i < bubbleLimit; ++i) {
            ASSERT_GE(b->alpha[i], 0.0f);
            ASSERT_LE(b->alpha[i], 128.0f);
            brightest = std::max(brightest, b->alpha[i]);
            // A respawn shows either as a life that went up or as a bubble that was already above
            // y -30 before this step.
            if (b->life[i] > life[i] || y[i] < -30.0f) {
                ++respawns[i];
                EXPECT_GE(b->y[i], 470.0f);
                EXPECT_LT(b->y[i], 470.0f + 80.0f);
                EXPECT_EQ(b->alpha[i], 0.0f) << "a new bubble starts unseen";
                // The old position and alpha belong to the bubble that is gone, so the rise and
                // fade checks below do not apply.
                continue;
            }
            EXPECT_LT(b->y[i], y[i]) << "bubbles rise";
            // The old life decides the direction of the fade, one unit a step: a spent bubble at
            // 40 goes to 39. The step in which the life runs out and the time below the base line
            // are left unchecked.
            if (life[i] == 0)
                EXPECT_EQ(b->alpha[i], std::max(0.0f, alpha[i] - 1.0f)) << "a spent bubble fades out";
            else if (b->life[i] > 0 && b->y[i] < 470.0f)
                EXPECT_EQ(b->alpha[i], std::min(128.0f, alpha[i] + 1.0f)) << "a living bubble fades in";
        }
    }
    // Alpha gains 1 a step from 0, so passing 30 takes a bubble that stays alive and above the
    // base line for more than 30 steps.
    EXPECT_GT(brightest, 30.0f);
    for (std::int32_t i = 0; i < bubbleLimit; ++i)
        EXPECT_GT(respawns[i], 0) << i;
}

TEST_F(ScriptMenuEffects, ABubbleSizeRangeOfZeroDoesNotDivideByZero)
{
    // The short life of 2 and the base line at y 100 leave room for respawns within the 400 steps,
    // so new sizes are covered as well as the first ones.
    OldMenuObject* bubbles = run("MENUITEM_BEGIN: \"bubble image\" B\nMENUITEM_DATA: 0 3 2 0 300 100 1 2 0.9 0.1\n");
    ASSERT_NE(bubbles, nullptr);
    auto* b = work<BubbleData>(bubbles);
    for (std::int32_t step = 0; step < 400; ++step)
        bubbles->draw(bubbles, 0);
    for (std::int32_t i = 0; i < 3; ++i) {
        // A float division by zero does not stop the program. It leaves an infinity or a NaN,
        // which would carry on into the position, so looking once at the end is enough.
        EXPECT_TRUE(std::isfinite(b->rise[i]));
        EXPECT_TRUE(std::isfinite(b->y[i]));
    }
}

TEST_F(ScriptMenuEffects, GodRaysDriftWithinTheirBounds)
{
    // Five asked, three made; drift speed 0.02.
    OldMenuObject* rays = run("MENUITEM_BEGIN: \"godray image\" G\n"
                              "MENUITEM_DATA: 0 5 320 40 0.2 0.4 0.5 0.2 0.02 0.8 0.1\nMENUITEM_END:\n");
    ASSERT_NE(rays, nullptr);
    // The count is cut down in the object's own data, so later readers of integers[0] see three
    // and not five.
    EXPECT_EQ(oldMenuData<OldMenuEffect>(rays)->integers[0], godrayLimit);
    auto* data = work<GodrayData>(rays);
    ASSERT_NE(data, nullptr);
    rays->draw(rays, 0);
    // Low starts at the top and high at the bottom, so the first sample replaces both.
    float low[2] = {1.0f, 1.0f}, high[2] = {0.0f, 0.0f};
    for (std::int32_t step = 0; step < 3000; ++step) {
        rays->draw(rays, 0);
        for (const GodrayRay& ray : data->rays) {
            for (std::int32_t k = 0; k < 2; ++k) {
                // Channel 0 is the direction and channel 3 the width; these are the two that
                // swing.
                const float v = ray.channels[k == 0 ? 0 : 3];
                // The turn comes only after a bound is passed, so a value may overshoot 0.05 or
                // 0.95 by one step of 0.02. That allows 0.03 to 0.97, plus a little for rounding.
                ASSERT_GE(v, 0.05f - 0.02f - 1e-5f);
                ASSERT_LE(v, 0.95f + 0.02f + 1e-5f);
                low[k] = std::min(low[k], v);
                high[k] = std::max(high[k], v);
            }
            EXPECT_NEAR(ray.channels[1], 0.8f, 0.1f) << "the length keeps its start";
        }
    }
    EXPECT_LT(low[0], 0.1f) << "the direction swings from end to end";
    EXPECT_GT(high[0], 0.9f);
    EXPECT_LT(low[1], 0.1f) << "and so does the width";
    EXPECT_GT(high[1], 0.9f);
}

struct WobbleCase {
    float value, speed;
    float sign;  // of the speed after the step
};

TEST_F(ScriptMenuEffects, TheWobbleStepTurnsBackAtItsBounds)
{
    // The first case goes to 0.96, past 0.95, and must turn down; the second goes to 0.04, below
    // 0.05, and must turn up. The two in the middle keep their direction.
    const WobbleCase cases[] = {
        {0.94f, 0.02f, -1.0f},
        {0.06f, -0.02f, 1.0f},
        {0.5f, 0.01f, 1.0f},
        {0.5f, -0.01f, -1.0f},
    };
    for (const WobbleCase& c : cases) {
        for (std::int32_t draw = 0; draw < 20; ++draw) {
            GodrayRay ray{};
            ray.channels[0] = c.value;
            ray.speeds[0] = c.speed;
            frontendWobbleStep(&ray, 0, 0.02f);
            // The old speed is added before any turn, so 0.94 still moves up to 0.96 although its
            // speed is negative afterwards.
            EXPECT_NEAR(ray.channels[0], c.value + c.speed, 1e-6f);
            EXPECT_EQ(ray.speeds[0] > 0.0f ? 1.0f : -1.0f, c.sign) << c.value;
            EXPECT_LE(std::fabs(ray.speeds[0]), 0.02f);
            // A speed of zero would leave the ray standing still, and the sign test above would
            // count it as negative.
            EXPECT_NE(ray.speeds[0], 0.0f);
        }
    }
}

TEST_F(ScriptMenuEffects, AWobblyGridOfTwoByTwoHasFourVerticesAndSixIndices)
{
    OldMenuObject* wobbly = run("MENUITEM_BEGIN: \"wobly image\" W\nMENUITEM_DATA: 0 2 2 200 5 0\nMENUITEM_END:\n");
    ASSERT_NE(wobbly, nullptr);
    auto* mesh = work<WobblyMesh>(wobbly);
    ASSERT_NE(mesh, nullptr);
    wobbly->draw(wobbly, 0);
    ASSERT_EQ(mesh->vertexCount, 4);
    ASSERT_EQ(mesh->indexCount, 6);
    // Vertices are numbered row by row, so the single cell has 0 and 1 in one row and 2 and 3 in
    // the next. Its two triangles share the edge from 1 to 2.
    const std::uint16_t expected[6] = {0, 1, 2, 1, 3, 2};
    for (std::int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(mesh->indices[i], expected[i]);
    const float x[4] = {1.0f, -1.0f, 1.0f, -1.0f}, y[4] = {0.7f, 0.7f, -0.8f, -0.8f};
    for (std::int32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(mesh->vertices[k].x, x[k]);
        EXPECT_FLOAT_EQ(mesh->vertices[k].y, y[k]);
        // The top byte, 0xC8, is the 200 from the data line.
        EXPECT_EQ(mesh->vertices[k].colour, 0xC8808080u);
        // The base coordinates are the column and the row, so vertex 3 gets (1, 1).
        EXPECT_EQ(mesh->baseU[k], static_cast<float>(k % 2));
        EXPECT_EQ(mesh->baseV[k], static_cast<float>(k / 2));
        // Turned by 5 degrees one way, or wrapped to 360 the other.
        EXPECT_TRUE(mesh->angle[k] == 5.0f || mesh->angle[k] == 360.0f) << mesh->angle[k];
    }
    for (std::int32_t step = 0; step < 200; ++step) {
        wobbly->draw(wobbly, 0);
        for (std::int32_t k = 0; k < 4; ++k) {
            ASSERT_GE(mesh->angle[k], 0.0f);
            ASSERT_LE(mesh->angle[k], 360.0f);
            // The turning point stays on or inside a circle of the vertex's own radius around its
            // base coordinates.
            EXPECT_LE(std::hypot(mesh->u[k] - mesh->baseU[k], mesh->v[k] - mesh->baseV[k]), mesh->radius[k] + 1e-5f);
            EXPECT_GE(mesh->radius[k], 0.1f / 4.0f);
            // The bounds work out to 0.025 and 0.225.
            EXPECT_LE(mesh->radius[k], 1.0f / 4.0f - 0.2f / 4.0f + 0.1f / 4.0f + 1e-6f);
        }
    }
}

TEST_F(ScriptMenuEffects, NewNumbersForAWobblyGridMakeANewMesh)
{
    OldMenuObject* wobbly = run("MENUITEM_BEGIN: \"wobly image\" W\nMENUITEM_DATA: 0 2 2 200 5 0\nMENUITEM_END:\n");
    ASSERT_NE(wobbly, nullptr);
    wobbly->draw(wobbly, 0);
    // A later data line for the same object, as a script may write one.
    ScriptFile file{};
    const std::string text = "MENUITEM_DATA: 0 5 4 255 1 1\n";
    scriptReadText(&file, text.data(), text.size(), "menu");
    // Starting from this object's handle makes the line apply to the existing grid, with no begin
    // line needed.
    std::int32_t state = oldMenuHandle(wobbly);
    scriptRunLines(&file, state, "menu");
    scriptFileFree(&file);
    wobbly->draw(wobbly, 0);
    // The mesh is looked up again after the draw, because a pointer taken before it could belong
    // to the replaced mesh.
    auto* mesh = work<WobblyMesh>(wobbly);
    EXPECT_EQ(mesh->vertexCount, 20);
    // Five by four vertices enclose 4 * 3 = 12 cells of six indices each, 72 in all.
    EXPECT_EQ(mesh->indexCount, 6 * 4 * 3);
    for (std::int32_t i = 0; i < mesh->indexCount; ++i)
        ASSERT_LT(mesh->indices[i], 20);
}

TEST_F(ScriptMenuEffects, TheControllerScreenWaitsFadesAndGoesBack)
{
    // The screen is nested under a selectable text, so that there is a level to descend from and
    // to go back to.
    OldMenuObject* root = oldMenuRootOf(run("MENUITEM_BEGIN: text Pads\nMENUITEM_PROP: \"currentObject->selectable \" "
                                            "yes\nMENUITEM_BEGIN: png P\nMENUITEM_DATA: Controller2 1 2 3 4\n"
                                            "MENUITEM_END:\nMENUITEM_END:\n"));
    OldMenuContext* c = show(root);
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    OldMenuObject* screen = root->firstChild;
    auto* s = oldMenuData<OldMenuControllerScreen>(screen);
    EXPECT_EQ(s->layout, 1) << "the name picks the second picture";
    for (std::int32_t i = 0; i < 10; ++i) {
        screen->input(screen, 0);
        EXPECT_EQ(s->active, 0) << "the delay runs";
    }
    // Cleared just before the eleventh call, so the 1 found afterwards must come from the
    // activation.
    controllerLayoutSwitch = 0;
    screen->input(screen, 0);
    EXPECT_EQ(s->active, 1);
    EXPECT_EQ(controllerLayoutSwitch, 1);
    const std::int32_t fades[] = {12, 24, 36};
    for (std::int32_t f : fades) {
        screen->draw(screen, 0);
        EXPECT_EQ(s->fade, f);
    }
    // Thirty more steps of 12 from 36 would reach 396, so this also proves the stop at 255.
    for (std::int32_t i = 0; i < 30; ++i)
        screen->draw(screen, 0);
    EXPECT_EQ(s->fade, 255);
    // An inactive call switches the screen off, and the next draw fades it down by the same 12,
    // from 255 to 243.
    screen->input(screen, oldMenuInactive);
    EXPECT_EQ(s->active, 0);
    screen->draw(screen, 0);
    EXPECT_EQ(s->fade, 243);

    // One callout and one option word are spoiled on purpose, after the defaults are loaded and
    // noted, so that the reset on going back can be seen.
    callouts[3].visible = 0;
    menuSetDefaultPlayerOptions();
    const std::int32_t defaultWord = menuPlayerOptionWords[0][0];
    menuPlayerOptionWords[0][0] = defaultWord + 7;
    screen->input(screen, oldMenuBack);
    EXPECT_EQ(c->level, root);
    EXPECT_EQ(callouts[3].visible, 1) << "the callouts are reset";
    EXPECT_EQ(menuPlayerOptionWords[0][0], defaultWord) << "and the player options";
}

}  // namespace
