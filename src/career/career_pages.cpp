/*
 * Holds the words that other page builders read, builds a vertical list page of plain items, and
 * drops the career art by calling each page module's own release function.
 */
#include "career/career_pages.h"

#include "career/career_set.h"
#include "career/challenge_pages.h"
#include "career/event_pages.h"

std::int32_t eventEntry = -1;
std::int32_t spectatorFlag;
std::int32_t infoPanelLinkFlag;

namespace {

constexpr std::int32_t plainItems = 6;

}  // namespace

std::int32_t menuBuildPlainPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::int32_t items,
                                std::uint32_t parentId, const std::uint32_t* ids, std::int32_t idCount)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    // A failed allocation still returns slot + 1, so the caller's later pages keep their places.
    if (!menuAllocItems(page, items))
        return slot + 1;
    page->parentId = parentId;
    for (std::int32_t i = 0; i < items; ++i) {
        MenuItem* item = menuInitItem(page, i);
        item->type = 7;
        // A missing or zero id falls back to 0xF0 + i: with ids {5, 0} and three items, the rows
        // get 5, menuItemId(0xF1) and menuItemId(0xF2).
        const std::uint32_t id = i < idCount && ids[i] ? ids[i] : menuItemId(0xF0u + static_cast<std::uint32_t>(i));
        itemIds[slot][i] = id;
    }
    // Neighbours by the ids just stored.
    for (std::int32_t i = 0; i < items; ++i) {
        page->items[i].upId = i > 0 ? itemIds[slot][i - 1] : 0;
        page->items[i].downId = i + 1 < items ? itemIds[slot][i + 1] : 0;
    }
    return slot + 1;
}

void careerPagesReleaseArt()
{
    challengePhotosRelease();
    trackDetailsPicturesRelease();
    eventResultsPicturesRelease();
    sponsorLetterLogoRelease();
    driverBioPhotoRelease();
}
