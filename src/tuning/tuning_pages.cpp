#include "tuning/tuning_pages.h"

#include <cstdio>

#include "kit/draw2d/message_table.h"
#include "tuning/tuning_intro.h"

namespace {

constexpr float foreverSeconds = 9999999.0f;
constexpr float textX = 50.0f, textY = 85.0f;
constexpr float textWidth = 540.0f, textHeight = 300.0f;
constexpr float textScale = 0.9f;

// A crawling text is clipped this far inside each end of its box.
constexpr float crawlClipMargin = 20.0f;
// The smallest size the introduction is set in to fit its box, and the steps
// down to it.
constexpr float smallestFitScale = 0.6f;
constexpr float fitScaleStep = 0.05f;

// The introduction as the page shows it, made again on every entry.
char introText[4096];

void refreshIntroText()
{
    std::snprintf(introText, sizeof introText, "%s", tuningIntroText().c_str());
}

void resetStep(MenuItem* item, std::int32_t, std::int32_t)
{
    refreshIntroText();
    matchPanelReset(item ? item->page : nullptr);
}

// The introduction opens with its first line at the top of its box (run on
// entry once the text item has started its crawl): a crawl that rose from
// half the text's height below would leave the page empty for the first
// quarter of a minute. A text that fits its box, at its own size or a little
// smaller, stands still and whole; only one that fits at no size it can be
// read at crawls, and its scroll item lets the player move it on.
void introInView(MenuItem* item, std::int32_t, std::int32_t)
{
    auto* text = item && item->type == 2 ? static_cast<MenuTextData*>(item->typeData) : nullptr;
    if (!text)
        return;
    text->shown = text->text;
    text->scrollY = crawlClipMargin;
    const float band = text->boxHeight * item->scaleY - 2.0f * crawlClipMargin;
    for (float scale = textScale; scale >= smallestFitScale - 0.001f; scale -= fitScaleStep) {
        text->styleScaleX = text->styleScaleY = scale;
        if (menuTextItemHeight(item) <= band) {
            text->scrollMode = 0;
            return;
        }
    }
    text->styleScaleX = text->styleScaleY = textScale;
    text->scrollMode = 1;
}

void updateStep(MenuItem* item, std::int32_t, std::int32_t)
{
    matchPanelUpdate(item ? item->page : nullptr);
}

void drawStep(MenuItem*, std::int32_t, std::int32_t)
{
    matchPanelDraw();
}

void addStep(MenuItem* item, MenuListId list, void (*update)(MenuItem*, std::int32_t, std::int32_t),
             void (*draw)(MenuItem*, std::int32_t, std::int32_t), float seconds)
{
    MenuCommand* command = menuAddCommand(item, list, 19, 0.0f, seconds, -1.0f, 1);
    if (!command)
        return;
    auto* call = static_cast<MenuCallDrawData*>(command->data);
    call->update = update;
    call->draw = draw;
}

}  // namespace

std::int32_t menuBuildInfoPanelPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot, std::uint32_t,
                                    std::uint32_t parentPageId, std::uint32_t nextItemId)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    const bool online = matchPanelLink.online && matchPanelLink.online() != 0;
    if (!menuAllocItems(page, online ? 5 : nextItemId ? 7 : 6))
        return slot + 1;
    page->parentId = parentPageId;
    refreshIntroText();

    std::int32_t n = menuAddArtItem(page, 0, "tuning", "intrototuning_header");
    MenuItem* header = &page->items[0];
    if (itemIds)
        itemIds[slot][0] = menuItemId(0);
    header->itemLinkId = nextItemId;
    menuAddCommand(header, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(header, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(header, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
    // The page is entered at this item, and Accept here follows its link:
    // the page closes behind it then too.
    menuAddCommand(header, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    addStep(header, menuOnEnter, resetStep, nullptr, 0.0f);
    addStep(header, menuOnEnterNow, updateStep, drawStep, foreverSeconds);

    n = menuAddBackgroundItem(page, n, 0);
    if (!online) {
        n = menuAddScrollTextItem(page, n);
        if (auto* prompts = static_cast<MenuPromptSetData*>(page->items[n - 1].typeData)) {
            // Slot 4 is what the select button shows: without it the page
            // offers no way on.
            prompts->texts[4] = getMessageString(221);
            prompts->texts[12] = "scroll speed";
        }
    }
    if (MenuItem* text = menuInitItem(page, n)) {
        menuSetItemPos(text, textX, textY, 0.3f);
        // The box is in layout units: it grows with the screen as the page does.
        if (MenuTextData* data = menuMakeText(text, 2, introText, 0, 0, menuLayoutX(textWidth), menuLayoutY(textHeight))) {
            data->styleScaleX = data->styleScaleY = textScale;
            data->scrollMode = 1;
            tuningIntroLoadImages(data);
        }
        text->mouseSelectable = 0;
        text->acceptEnabled = 0;
        addStep(text, menuOnEnter, introInView, nullptr, 0.0f);
        ++n;
    }
    if (online)
        menuAddPromptBar(page, n, 0);
    else
        menuAddBackSelectButtons(page, n, 0.0f, 0, nextItemId ? 1 : 0, 1, nullptr, nextItemId);
    return slot + 1;
}
