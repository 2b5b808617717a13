// The menus' cars, close-ups and trophies built from the generated game
// directory: the row of the class's cars with only the focused one shown and
// tinted by whether its driver may be picked, the camera following what the
// menu view value names, and the wing close-up following the tune live.
#include <gtest/gtest.h>

#include <cstring>

#include "view/camera/cameras.h"
#include "kit/engine/engine_util.h"
#include "car/parts/car_parts.h"
#include "car/presentation/menu_car.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "content_engine.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/script/level_scripts.h"
#include "objects/script/script_reader.h"

namespace {

// Adds the game script and an empty object pool to the running engine. The tests write to globals
// that outlive them (game mode, unlock bits, view value, camera slot 0), so these are saved or
// reset here.
class ContentMenuCar : public ContentEngineTest {
protected:
    void SetUp() override
    {
        ContentEngineTest::SetUp();
        objectPoolInit();
        scriptDiagnostics = {};
        scriptDiagnostics.quiet = 1;
        ASSERT_EQ(gameScriptLoad("scripts/game.gam"), 1);
        savedMode = gameMode;
        savedUnlock = optionsRecord.unlockBits[0];
        cameraSlots[0] = CameraSlot{};
    }

    void TearDown() override
    {
        // Objects go first, while the models and textures they were built from still exist; the
        // base teardown stops the engine and so comes last.
        clearObjects();
        carTexturesRelease();
        objDefFreeModels();
        gameScriptRelease();
        scriptDiagnostics = {};
        texDictionaryDestroyAll(nullptr);
        gameMode = savedMode;
        optionsRecord.unlockBits[0] = savedUnlock;
        menuViewValue = 0;
        cameraSlots[0] = CameraSlot{};
        ContentEngineTest::TearDown();
    }

    static void clearObjects()
    {
        // The loop reads allNext after objectDestroy, so it relies on a destroyed object staying
        // readable until objectReclaimDead, which must stay outside the loop.
        for (GenObject* o = objectAllList; o; o = o->allNext)
            objectDestroy(o);
        objectReclaimDead();
    }

    // Objects without a handler name are skipped. The pointers returned are good only until
    // clearObjects runs.
    static std::vector<GenObject*> objectsNamed(const char* handler)
    {
        std::vector<GenObject*> out;
        for (GenObject* o = objectAllList; o; o = o->allNext)
            if (o->handlerName && std::strcmp(o->handlerName, handler) == 0)
                out.push_back(o);
        return out;
    }

    std::int32_t savedMode = 0;
    std::uint32_t savedUnlock = 0;
};

// The first part's skin material colour: the tint the car was drawn with.
std::uint8_t tintOf(GenObject* menuCar)
{
    // A menu car's data is an array of its part objects. Only red is read, and 0 also stands for a
    // part with no skin material.
    auto* parts = static_cast<GenObject**>(menuCar->data);
    const Material* m = modelFindSkinMaterial(parts[0]);
    return m ? m->colour.red : 0;
}

TEST_F(ContentMenuCar, RowShowsOnlyTheFocusedCarTintedByWhetherItMayBePicked)
{
    gameMode = 0;
    raceClass = classTopFuel;
    carMenuBuild();
    const std::vector<GenObject*> cars = objectsNamed("menuCarCode");
    ASSERT_EQ(cars.size(), 51u) << "every Top Fuel driver";
    // Updates and draws the whole row, then reports which car camera slot 0 targets, as an index
    // from its place: x = 90 gives 9. One target means at most one entry.
    auto visible = [&] {
        std::vector<std::int32_t> shown;
        for (GenObject* car : cars) {
            car->update(car);
            menuCarRender(car);
        }
        // Each driver's car stands 10 units along the row.
        for (GenObject* car : cars)
            if (cameraSlots[0].target == car)
                shown.push_back(static_cast<std::int32_t>(car->position.x / 10.0f));
        return shown;
    };
    menuViewValue = 3;
    EXPECT_EQ(visible(), std::vector<std::int32_t>{9}) << "the class's showcase car";
    EXPECT_FLOAT_EQ(cameraSlots[0].orbitDistance, 1.0f);
    EXPECT_EQ(cameraSlots[0].mode, 14);

    // A locked legend, then the same legend once its class is unlocked.
    optionsRecord.unlockBits[0] = 0;
    menuHighlightedDrivers[0] = 1;
    menuViewValue = 1;
    EXPECT_EQ(visible(), std::vector<std::int32_t>{1});
    GenObject* legend = cameraSlots[0].target;
    EXPECT_EQ(tintOf(legend), 70);
    optionsRecord.unlockBits[0] = 1;
    // The focus goes to driver 20 and back, so the legend is focused anew under the changed unlock
    // bits before its tint is read. These calls to visible() matter for their updates and draws,
    // not their results.
    menuHighlightedDrivers[0] = 20;
    visible();
    menuHighlightedDrivers[0] = 1;
    visible();
    EXPECT_EQ(tintOf(legend), 255);

    // The overview takes the camera back.
    menuViewValue = 0;
    // The camera object does its work in its draw routine, so that is called directly.
    for (GenObject* o : objectsNamed("menuCameraCode"))
        o->drawRoutine(o);
    EXPECT_FLOAT_EQ(cameraSlots[0].orbitYaw, 180.0f);
    EXPECT_NE(cameraSlots[0].target, legend);
}

TEST_F(ContentMenuCar, CloseUpsFollowTheTuneAndTheViewValue)
{
    gameMode = 1;
    struct Case {
        std::int32_t carClass;
        bool spring;
    } const cases[] = {{classTopFuel, false}, {classProStock, true}};
    for (const Case& c : cases) {
        clearObjects();
        // The slot may still target an object of the previous class, which clearObjects has just
        // destroyed; cleared, it also makes the later null check on the target meaningful.
        cameraSlots[0] = CameraSlot{};
        raceClass = c.carClass;
        carMenuBuild();
        EXPECT_TRUE(objectsNamed("menuCarCode").empty());
        EXPECT_EQ(objectsNamed("spring").empty(), !c.spring);
        std::vector<GenObject*> wings;
        for (GenObject* o = objectAllList; o; o = o->allNext)
            if (o->update == menuTiltWingCode)
                wings.push_back(o);
        ASSERT_EQ(wings.size(), 2u);
        // Picks the wing numbered 0, whichever order the object list holds the two in.
        GenObject* first = wings[0]->words62[0].i == 0 ? wings[0] : wings[1];
        // Read before the first update, since that is what moves the wing.
        const float rest = first->position.y;
        // The tune is changed after the menu is built, so the wing can only match it by reading
        // the record in its update. Top Fuel takes frontWing as an angle, 4.5; Pro Stock rises
        // 0.0018 per unit of wheelieBarHeight, so 3 lifts it 0.0054 above rest.
        tuningLaneRecords[1] = tuningClassDefaults[c.carClass];
        tuningLaneRecords[1].frontWing = 4.5f;
        tuningLaneRecords[1].wheelieBarHeight = 3.0f;
        menuViewValue = 6;
        first->update(first);
        if (c.carClass == classTopFuel) {
            EXPECT_FLOAT_EQ(first->rotation[1], 4.5f);
        } else {
            EXPECT_FLOAT_EQ(first->position.y, rest + 0.0018f * 3.0f);
        }
        // The tune is unchanged since view 6, so this checks that the angle is kept when the view
        // moves on.
        menuViewValue = 7;
        first->update(first);
        if (c.carClass == classTopFuel) {
            EXPECT_FLOAT_EQ(first->rotation[1], 4.5f) << "only the wing views move it";
        }

        menuViewValue = 9;
        // Every object with this update routine gets its turn, and the one whose first word equals
        // the view value, 9, ends up as the camera's target.
        for (GenObject* o = objectAllList; o; o = o->allNext)
            if (o->update == menuVorloCode)
                o->update(o);
        ASSERT_NE(cameraSlots[0].target, nullptr);
        EXPECT_EQ(cameraSlots[0].target->words62[0].i, 9) << "the season trophy";
        EXPECT_FLOAT_EQ(cameraSlots[0].orbitDistance, 0.42f);
        EXPECT_FLOAT_EQ(cameraSlots[0].orbitYaw, 176.4f);
    }
}

}  // namespace
