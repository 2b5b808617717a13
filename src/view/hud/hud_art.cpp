/*
 * Loads and releases the HUD pictures through a table of member pointers, so that one index serves
 * both the names and the textures.
 */
#include "view/hud/hud_art.h"

#include <iterator>

#include "kit/engine/texture_path.h"
#include "engine/core/texture.h"

namespace {

// Must keep the order of hudArtNames; the assertion below checks the count, not the order.
Texture* HudArt::* const members[] = {&HudArt::tree,       &HudArt::treeLit,    &HudArt::stagingBar,
                                      &HudArt::needle,     &HudArt::shiftLight, &HudArt::powerPanel,
                                      &HudArt::gripMeter,  &HudArt::gaugeFace,  &HudArt::gaugeBar};
static_assert(std::size(members) == hudArtCount);

}  // namespace

Texture*& hudArtTexture(int index)
{
    return hudArt.*members[index];
}

void hudArtLoad()
{
    // Releases earlier textures first, so loading again does not leak them.
    hudArtRelease();
    setTexturePath("art/hud/", nullptr);
    for (int i = 0; i < hudArtCount; ++i)
        hudArtTexture(i) = textureLoad(hudArtNames[i], nullptr);
}

void hudArtRelease()
{
    for (int i = 0; i < hudArtCount; ++i) {
        Texture*& texture = hudArtTexture(i);
        if (texture) {
            textureRelease(texture);
            texture = nullptr;
        }
    }
}
