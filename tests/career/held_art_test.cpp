// Pictures that pages keep in globals past the pages themselves: each gives
// its reference back at a level unload, before the level's dictionary goes,
// so that the dictionary frees the texture once and the next level's pages
// load it anew rather than draw or release a freed one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "car/event/event_ladder.h"
#include "car/parts/roster.h"
#include "career/career_content.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "career/career_set.h"
#include "career/event_pages.h"
#include "kit/state/front_end_state.h"
#include "engine/core/texture.h"
#include "support/test_device.h"
#include "tuning/screens/screen_common.h"

namespace {

struct Holder {
    const char* what;
    std::string (*textureName)();
    void (*load)();
    void (*release)();  // what the level unload calls
};

const Holder holders[] = {
    {"driver bio photo", [] { return std::string("photo") + careerBios[0].key; }, [] { driverBioPhotoShow(0); },
     careerPagesReleaseArt},
    {"event winner picture", [] { return std::string(rosterPictureKey(5)); },
     [] {
         gameMode = 0;
         eventLadder[0][8].driverId = 5;
         eventWinnerPrepare();
     },
     careerPagesReleaseArt},
    {"sponsor letter logo", [] { return std::string(careerSponsorLogoKey(2)); },
     [] {
         careerRecord.sponsor = 2;
         sponsorAwardFillText();
     },
     careerPagesReleaseArt},
    {"tuning glow", [] { return std::string("crewchief_meterglow"); }, [] { tuningScreenGlowTexture(0); },
     tuningScreenGlowsRelease},
};

// A level's dictionary, current, holding one texture of that name with the
// dictionary's own reference.
Texture* levelWith(const std::string& name, TextureDictionary** level)
{
    *level = texDictCreate();
    texDictMakeCurrent(*level);
    Texture* texture = textureCreate(nullptr);
    textureSetName(texture, name.c_str());
    texDictAddTexture(*level, texture);
    return texture;
}

TEST(HeldArt, EachHolderGivesItsReferenceBackAtTheUnloadAndLoadsTheNextLevelsTexture)
{
    TestEngine engine;
    ASSERT_TRUE(engine.started());
    const CareerRecord saved = careerRecord;
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.what);
        for (int level = 0; level < 2; ++level) {
            TextureDictionary* dictionary = nullptr;
            Texture* texture = levelWith(h.textureName(), &dictionary);
            h.load();
            EXPECT_GT(texture->refCount, 1);
            h.release();
            // Only the dictionary's reference is left: its destruction frees
            // the texture, and nothing holds it any more.
            EXPECT_EQ(texture->refCount, 1);
            texDictDestroy(dictionary);
        }
    }
    careerRecord = saved;
}

}  // namespace
