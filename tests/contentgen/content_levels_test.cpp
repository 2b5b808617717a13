// Every level of the generated game directory loaded the way the game loads
// one: the game script, the level's file, its world, then its layout (normal
// and alternative) run through the object and AI keywords, spawning every
// object from its definition. Not one line may be reported as wrong, and the
// level comes up with its camera points, AI paths and the display board's
// light chase.
#include <gtest/gtest.h>

#include <cstring>

#include "view/camera/cameras.h"
#include "kit/engine/engine_util.h"
#include "kit/state/front_end_state.h"
#include "content_engine.h"
#include "generated_game.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/script_reader.h"

namespace {

class ContentLevels : public ContentEngineTest {
protected:
    void SetUp() override
    {
        ContentEngineTest::SetUp();
        objectPoolInit();
        scriptDiagnostics = {};
        scriptDiagnostics.quiet = 1;
    }

    void TearDown() override
    {
        gameScriptRelease();
        objectPoolInit();
        alternateLayout = 0;
        scriptDiagnostics = {};
        ContentEngineTest::TearDown();
    }
};

bool hasObjectNamed(const char* handler)
{
    for (GenObject* o = objectAllList; o; o = o->allNext)
        if (o->handlerName && std::strcmp(o->handlerName, handler) == 0)
            return true;
    return false;
}

TEST_F(ContentLevels, EveryLevelLoadsWithoutAFaultReported)
{
    ASSERT_EQ(gameScriptLoad("scripts/game.gam"), 1);
    EXPECT_EQ(scriptDiagnostics.count, 0) << scriptDiagnostics.last;
    ASSERT_EQ(levelList.count, 40);
    for (std::int32_t index = 0; index < levelList.count; ++index)
        for (std::int32_t alternative : {0, 1}) {
            SCOPED_TRACE(std::string(levelList.entries[index].name) + (alternative ? ", alternative layout" : ""));
            alternateLayout = alternative;
            scriptDiagnostics.count = 0;
            const std::string dictionary = "art/level" + std::to_string(index + 1) + ".dic";
            ASSERT_NE(texDictionaryLoad(dictionary.c_str()), nullptr);
            tracksidePointCount = 0;

            ASSERT_EQ(levelFileLoad(index), 1);
            levelObjectsBuild();
            ASSERT_NE(levelWorld, nullptr);
            aiNetworkBuild();
            EXPECT_EQ(scriptDiagnostics.count, 0) << scriptDiagnostics.last;

            EXPECT_GT(objectLiveCount(), 50);
            EXPECT_EQ(tracksidePointCount, 30);
            EXPECT_TRUE(hasObjectNamed("levelAnimateTextures")) << "the display board's frames found";
            ASSERT_EQ(aiNodeTable.count, 14);
            for (std::int32_t n = 0; n < aiNodeTable.count; ++n)
                EXPECT_GE(aiNodeTable.nodes[n].linkCount, 1) << aiNodeTable.nodes[n].name;

            levelUnload(2);
            objectReclaimDead();
            texDictionaryDestroyAll(nullptr);
            objectPoolInit();
        }
}

}  // namespace
