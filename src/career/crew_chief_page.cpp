/*
 * Builds the page on which a new career hires its crew chief, and keeps its details panel in step
 * with the focus. Building draws three rows from the block of the player's class and makes a
 * portrait for each. When a portrait takes the focus, its row becomes crewChiefShownCandidate and
 * the shared text buffers behind the panel's labels are rewritten. Leaving through a portrait
 * stores that same shown row in the career record, so the panel and the hired chief agree.
 */
#include "career/crew_chief_page.h"

#include <cstdio>

#include "kit/common/random_pool.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/page_items.h"
#include "kit/draw2d/message_table.h"

std::int32_t crewChiefCandidates[crewChiefCandidateCount] = {-1, -1, -1};
std::int32_t crewChiefShownCandidate = -1;
char crewChiefRatingTexts[crewChiefSkillCount][16];
char crewChiefSalaryText[32];
char crewChiefNameText[300];
char crewChiefSpecialtyText[300];

namespace {

constexpr const char* folder = "art/menus/crew chief";
constexpr std::int32_t drawLimit = 1000;
const char* const skillLabels[crewChiefSkillCount] = {"tires", "wings", "engine", "suspension", "fuel", "drivetrain"};
// The candidates' portraits stand in a column left of the details panel.
constexpr float candidateX = 130.0f;
// Puts the three portraits at y 150, 255 and 360.
constexpr float candidateTop = 150.0f, candidateStep = 105.0f;

// Only the first count entries of chosen are read, so the caller passes how many it has drawn so
// far. A hired value of -1 matches no row and excludes nothing.
bool taken(std::int32_t row, const std::int32_t* chosen, std::int32_t count, std::int32_t hired)
{
    if (row == hired)
        return true;
    for (std::int32_t i = 0; i < count; ++i)
        if (chosen[i] == row)
            return true;
    return false;
}

void candidateFocused(MenuItem* item, std::int32_t slot, std::int32_t)
{
    // A portrait without the focus must not change the shown candidate, because that is the value
    // a choice records.
    if (!item->hasFocus || slot < 0 || slot >= crewChiefCandidateCount)
        return;
    crewChiefShownCandidate = crewChiefCandidates[slot];
    crewChiefShowInfo();
}

}  // namespace

// With ten chiefs to a class, class 2 starts at row 20, and a pool number of 37 gives 7 + 20 = 27.
// A class outside 0 to 2 is treated as class 0.
void crewChiefChooseCandidates(std::int32_t carClass, std::int32_t hired, std::int32_t out[crewChiefCandidateCount])
{
    const std::int32_t base = crewChiefsPerClass * (carClass >= 0 && carClass < 3 ? carClass : 0);
    for (std::int32_t i = 0; i < crewChiefCandidateCount; ++i)
        out[i] = -1;
    for (std::int32_t i = 0; i < crewChiefCandidateCount; ++i) {
        std::int32_t row = -1;
        for (std::int32_t draw = 0; draw < drawLimit; ++draw) {
            const std::int32_t r = static_cast<std::int32_t>(randomPoolInt() % crewChiefsPerClass) + base;
            if (!taken(r, out, i, hired)) {
                row = r;
                break;
            }
        }
        // The scan stops at the first free row, because row is then no longer negative. At most
        // three of the ten rows are excluded, the hired one and two drawn before, so it finds one.
        for (std::int32_t r = base; row < 0 && r < base + crewChiefsPerClass; ++r)
            if (!taken(r, out, i, hired))
                row = r;
        out[i] = row;
    }
}

// Reads crewChiefShownCandidate, which starts at -1; the page builder sets it to the first
// candidate before the page can be entered.
void crewChiefShowInfo()
{
    const CrewChief& chief = crewChiefRow(crewChiefShownCandidate);
    for (std::int32_t k = 0; k < crewChiefSkillCount; ++k)
        std::snprintf(crewChiefRatingTexts[k], sizeof crewChiefRatingTexts[k], "%d",
                      static_cast<int>(crewChiefRating(chief.quality[k])));
    menuFormatMoney(crewChiefSalaryText, sizeof crewChiefSalaryText, chief.cost);
    std::snprintf(crewChiefNameText, sizeof crewChiefNameText, "%s", chief.name);
    std::snprintf(crewChiefSpecialtyText, sizeof crewChiefSpecialtyText, "%s", chief.specialty);
}

std::int32_t menuBuildCrewChiefHirePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                        std::uint32_t firstItemId, std::uint32_t selectItemId,
                                        std::uint32_t parentPageId)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    // Drawn anew on each build, and before the portraits, whose picture names come from these
    // rows.
    crewChiefChooseCandidates(careerRecord.carClass, careerRecord.crewChief, crewChiefCandidates);
    crewChiefShownCandidate = crewChiefCandidates[0];
    MenuPage* page = &menu->pages[slot];
    page->parentId = parentPageId;
    if (!menuAllocItems(page, 26))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    n = menuAddBackgroundItem(page, n, 0);
    MenuItem* background = &page->items[1];
    pageRefreshCommands(background);
    // Entering fills the text buffers; the build itself leaves them as they were.
    careerAddCall(background, menuOnEnter, crewChiefShowInfo);
    pageOnPrompt(background, menuOnEnter, 5, getMessageString(223));
    pageOnPrompt(background, menuOnEnter, 4, getMessageString(222));
    n = menuAddArtItem(page, n, "crew chief", "hire-crew-chief-header");
    pageImage(page, n++, "art/menus/tuning", "crewchief_frame", 440.0f, 250.0f, careerLayoutWidth(320.0f),
              careerLayoutHeight(320.0f));

    MenuItem* candidates[crewChiefCandidateCount] = {};
    for (std::int32_t i = 0; i < crewChiefCandidateCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "crewchief_%d",
                      static_cast<int>(crewChiefRow(crewChiefCandidates[i]).portrait));
        // Here n is advanced only at the end of the loop, because itemIds needs this portrait's
        // own index.
        MenuItem* item = pageImage(page, n, folder, name, candidateX, candidateTop + candidateStep * static_cast<float>(i),
                                   96, 96);
        if (!item)
            return slot + 1;
        item->mouseSelectable = 1;
        item->acceptEnabled = 1;
        item->mouseFocusMode = 1;
        item->itemLinkId = selectItemId;
        if (i == 0 && firstItemId)
            itemIds[slot][n] = firstItemId;
        pageOnItemCall(item, menuOnActiveFocused, candidateFocused, i);
        // Passes the address of the shown candidate and not its value, which is still the first
        // candidate while the page is being built.
        careerAddSetWord(item, menuOnLeaveFocused, &careerRecord.crewChief, 0, &crewChiefShownCandidate);
        candidates[i] = item;
        ++n;
    }
    pageChain(candidates, crewChiefCandidateCount, true);

    // These labels use the shared buffers that crewChiefShowInfo rewrites, so a change of focus
    // needs no new labels.
    pageLabel(page, n++, crewChiefNameText, 440.0f, 110.0f, 0, 2, 300.0f, 30.0f);
    pageLabel(page, n++, crewChiefSpecialtyText, 440.0f, 140.0f, 1, 2, 300.0f, 30.0f, 0.8f);
    pageLabel(page, n++, "salary", 300.0f, 180.0f, 0, 0, 150.0f, 30.0f, 0.8f);
    pageLabel(page, n++, crewChiefSalaryText, 580.0f, 180.0f, 0, 3, 150.0f, 30.0f, 0.8f);
    for (std::int32_t k = 0; k < crewChiefSkillCount; ++k) {
        const float y = 215.0f + 30.0f * static_cast<float>(k);
        pageLabel(page, n++, skillLabels[k], 300.0f, y, 0, 0, 150.0f, 30.0f, 0.8f);
        pageLabel(page, n++, crewChiefRatingTexts[k], 580.0f, y, 0, 3, 60.0f, 30.0f, 0.8f);
    }
    menuAddBackSelectButtons(page, n, 0.0f, 0, 1, 1, nullptr, 0);
    return slot + 1;
}
