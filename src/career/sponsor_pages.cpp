// The sponsorship pages: the award (one-time bonuses), the loss (the sponsor
// drops the player) and the offers (up to four contracts, one of which the
// player takes). Each page leaves at once when it has nothing to say.
// Choosing an offer writes the contract straight into the career record.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit/draw2d/sprites.h"
#include "career/career_content.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "career/event_pages.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"

// One buffer serves the letters of all three pages. sponsorAwardFillText, lossFillText and
// sponsorSelectOffer each overwrite it when their page comes up, so it holds the text of the page
// that filled it last.
char sponsorLetterText[400];

namespace {

constexpr std::int32_t offerSlots = 4;
// Marker kept in offerSponsor[0] for "no offers at all". sponsorOfferSkip tests it first and also
// writes it when the player is out of money.
constexpr std::int32_t noOffers = 21;
const char* const logoFolder = "art/menus/car select/";

const char* const bonusLabels[5] = {
    "World Record ET:", "World Record Speed:", "Event Wins:", "Excellent Overall Performance:",
    "Company Rival Shoot Out:",
};

// State of the offer page's first item, hung on its typeData. The builder allocates it zeroed and
// loads the textures, which sponsorOfferRelease gives back. The index selected must match the
// offer last written to the career record.
struct SponsorOfferData {
    std::int32_t selected;
    std::int32_t letterTemplate[offerSlots];
    Texture* logos[careerSponsorNameCount];
    Texture* arrow;
};

char paymentText[40];
char termText[24];
// Logo on the award and loss letters, owned here and replaced through swapLogo. The offer page
// draws from its own preloaded set instead.
Texture* letterLogo;

bool validSponsor(std::int32_t sponsor)
{
    return sponsor >= 0 && sponsor < careerSponsorCount;
}

// An offer counts when its slot is 0 to 3, its sponsor is in range, its term is at least one event
// and its payment is neither infinite nor NaN. The slot test comes first because the other tests
// index the arrays with it.
bool validOffer(std::int32_t slot)
{
    return slot >= 0 && slot < offerSlots && validSponsor(careerRecord.offerSponsor[slot]) &&
           careerRecord.offerTerm[slot] > 0 && std::isfinite(careerRecord.offerPayment[slot]);
}

// Checks the type tag before casting, since other items keep different data behind typeData. A
// null or foreign item gives null, which the callers treat as nothing to do.
SponsorOfferData* offerOf(MenuItem* item)
{
    return item && item->type == sponsorOfferItemType ? static_cast<SponsorOfferData*>(item->typeData) : nullptr;
}

// Releases the old logo before loading the new one, so one reference at most is held however often
// a page is entered. A sponsor out of range leaves no logo.
void swapLogo(std::int32_t sponsor)
{
    if (letterLogo)
        textureRelease(letterLogo);
    letterLogo = validSponsor(sponsor) ? menuLoadTexture(logoFolder, careerSponsorLogoKey(sponsor)) : nullptr;
}

// Runs on entering the page, not while it is built, because the sponsor to name is the one in the
// record at that moment. Choosing an offer overwrites that sponsor.
void lossFillText()
{
    std::snprintf(sponsorLetterText, sizeof sponsorLetterText,
                  "We regret that at this time, based on your performance %s can no longer sponsor you. We wish you "
                  "the best of luck with your career.",
                  careerSponsorName(careerRecord.sponsor));
    swapLogo(careerRecord.sponsor);
}

// Adapts the public test to the signature careerAddCondition takes; the argument is unused.
std::int32_t awardSkip(void*)
{
    return sponsorAwardSkip();
}

std::int32_t lossSkip(void*)
{
    return sponsorLossSkip();
}

// Unlike the other two conditions this one can change the career record, see sponsorOfferSkip.
std::int32_t offerSkip(void*)
{
    return sponsorOfferSkip();
}

// The letter pages' common items: the logo, the crew chief frame and the
// letter; the next free index.
std::int32_t letterItems(MenuPage* page, std::int32_t n)
{
    if (MenuItem* logo = menuInitItem(page, n++)) {
        menuSetItemPos(logo, 136.0f, 180.0f, 0.5f);
        // Takes the address of letterLogo rather than the texture, as the logo is first chosen by
        // swapLogo after the page is built.
        menuMakeStaticImage(logo, &letterLogo, 160, 100, 3);
    }
    careerImage(page, n++, "art/menus/tuning", "crewchief_frame", 420.0f, 200.0f, careerLayoutWidth(360.0f),
                careerLayoutHeight(240.0f));
    if (MenuItem* letter = careerText(page, n++, sponsorLetterText, 260.0f, 100.0f, 0, 320.0f, 0.7f)) {
        if (auto* text = static_cast<MenuTextData*>(letter->typeData))
            text->boxHeight = 160.0f;
    }
    return n;
}

// The page's skip item: the focused continue, which leaves at once when the
// condition holds.
MenuItem* skipItem(MenuPage* page, std::int32_t n, std::uint32_t next, std::int32_t (*skip)(void*))
{
    MenuItem* item = careerContinueItem(page, n, next);
    if (item) {
        item->hasFocus = 1;
        careerAddCondition(item, skip);
    }
    return item;
}

}  // namespace

// Skips the award when the five bonuses do not add up to more than zero or there is no valid
// sponsor to name. The negated comparison makes a NaN sum skip too.
std::int32_t sponsorAwardSkip()
{
    float sum = 0.0f;
    for (float bonus : careerRecord.sponsorBonus)
        sum += bonus;
    return !(sum > 0.0f) || !validSponsor(careerRecord.sponsor) ? 1 : 0;
}

void sponsorAwardFillText()
{
    std::int32_t line = 4;
    for (std::int32_t k = 4; k >= 0; --k) {
        if (!(careerRecord.sponsorBonus[k] > 0.0f))
            continue;
        careerCopyText(pageTextLines[line], bonusLabels[k]);
        menuFormatMoney(pageCellTexts[0][line], sizeof pageCellTexts[0][line], careerRecord.sponsorBonus[k]);
        --line;
    }
    // These text buffers are shared with other uses, such as the offer page's payment and term, so
    // unused lines must be cleared or old text would show.
    for (; line >= 0; --line) {
        pageTextLines[line][0] = '\0';
        pageCellTexts[0][line][0] = '\0';
    }
    std::snprintf(sponsorLetterText, sizeof sponsorLetterText,
                  "In special recognition of your accomplishments %s is awarding you with a one-time cash bonus. "
                  "Keep up the performance and more will come.",
                  careerSponsorName(careerRecord.sponsor));
    swapLogo(careerRecord.sponsor);
}

// A sponsor that also stands in the first offer slot is offering to go on, so no loss is
// announced.
std::int32_t sponsorLossSkip()
{
    const std::int32_t sponsor = careerRecord.sponsor;
    return !validSponsor(sponsor) || careerRecord.offerSponsor[0] == sponsor ? 1 : 0;
}

std::int32_t sponsorOfferSkip()
{
    if (careerRecord.offerSponsor[0] == noOffers)
        return 1;
    // Without money the offers are withdrawn for good by writing the marker, so later calls stop
    // at the first test. The negated comparison also catches NaN.
    if (!(careerRecord.money > 0.0f)) {
        careerRecord.offerSponsor[0] = noOffers;
        return 1;
    }
    // Nothing valid to offer: the page has nothing to say.
    return validOffer(0) ? 0 : 1;
}

// Makes an offer the current contract and refreshes the texts that show it. An invalid offer
// returns false with record and texts untouched. Scrolling calls this too, so the contract in the
// record is always the last one shown, and leaving the page needs no further step to accept it.
bool sponsorSelectOffer(std::int32_t offer)
{
    if (!validOffer(offer))
        return false;
    CareerRecord& c = careerRecord;
    c.sponsor = c.offerSponsor[offer];
    // The new contract starts with its whole term still to run.
    c.contractTerm = c.eventsLeft = c.offerTerm[offer];
    c.salary = c.offerPayment[offer];
    // Rounds to whole dollars: 12500.6 reads "$12501 per event".
    std::snprintf(paymentText, sizeof paymentText, "$%0.0f per event", static_cast<double>(c.salary));
    std::snprintf(termText, sizeof termText, "%d events", c.contractTerm);
    const char* name = careerSponsorName(c.sponsor);
    std::snprintf(sponsorLetterText, sizeof sponsorLetterText,
                  "At this time %s would like to offer you a sponsorship.You are an impressive talent and we are "
                  "thrilled to make this offer and have you represent %s.",
                  name, name);
    careerCopyText(pageCellTexts[0][0], paymentText);
    careerCopyText(pageTextLines[0], termText);
    return true;
}

// Right goes to the next slot, or back to 0 when that slot is invalid or past the last. Left
// searches backwards with wrap-around for a valid slot. With offers 0 to 2 valid, right from 2
// gives 0, and left from 0 tries 3, then returns 2.
std::int32_t sponsorNextOffer(std::int32_t current, std::int32_t direction)
{
    // Keeps current within 0 to 3, so that current - step + 4 below never goes negative and the
    // remainder is a usable slot.
    current = std::clamp(current, 0, offerSlots - 1);
    if (direction > 0) {
        const std::int32_t next = current + 1;
        return next >= offerSlots || !validOffer(next) ? 0 : next;
    }
    for (std::int32_t step = 1; step <= offerSlots; ++step) {
        const std::int32_t k = (current - step + offerSlots) % offerSlots;
        if (validOffer(k))
            return k;
    }
    // Reached when no slot is valid, since the fourth step has already tested current itself.
    return current;
}

// Starts the task that handles input and drawing, then takes the first offer as the contract, so a
// player who just continues has signed it.
void sponsorOfferItemStart(MenuItem* item)
{
    SponsorOfferData* data = offerOf(item);
    if (!data)
        return;
    if (MenuTask* task = menuTaskAlloc(menuOf(item), 4)) {
        task->update = sponsorOfferInput;
        task->draw = sponsorOfferDraw;
        task->layer = 4;
        task->item = item;
    }
    // Set back to 0 to agree with the offer selected just below.
    data->selected = 0;
    // A page that leaves at once takes no contract.
    if (!sponsorOfferSkip())
        sponsorSelectOffer(0);
    menuSetPrompt(4, "accept offer", -1, nullptr, 0, 1.0f);
    // Offer 1 being valid stands for there being something to scroll to; sponsorOfferDraw shows
    // its arrows on the same test.
    menuSetPrompt(10, validOffer(1) ? "scroll choices" : nullptr, -1, nullptr, 0, 1.0f);
}

void sponsorOfferInput(MenuTask* task, MenuMaps maps)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    SponsorOfferData* data = offerOf(item);
    MenuObject* menu = menuOf(item);
    if (!data || !menuItemTakesInput(item))
        return;
    // Either enabled player may scroll. The first one found with a direction decides, and the
    // return after it limits the page to one step per update.
    for (std::int32_t p = 0; p < 2; ++p) {
        if (!menuPlayerEnabled(menu, p))
            continue;
        std::int32_t direction = 0;
        if (menuActionTriggered(maps ? maps[p] : nullptr, menuActionRight))
            direction = 1;
        else if (menuActionTriggered(maps ? maps[p] : nullptr, menuActionLeft))
            direction = -1;
        if (direction == 0)
            continue;
        const std::int32_t next = sponsorNextOffer(data->selected, direction);
        // With a single offer, right leads back to 0, the slot already selected, so neither the
        // record is rewritten nor the tick played. selected moves only after the offer was
        // accepted into the record.
        if (next != data->selected && sponsorSelectOffer(next)) {
            data->selected = next;
            menuPlayTickFlat();
        }
        return;
    }
}

void sponsorOfferDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    SponsorOfferData* data = offerOf(item);
    if (!data || !item->page || item->page->state == 0)
        return;
    // Reads the sponsor from the record, which sponsorSelectOffer has already updated, so the logo
    // follows the scrolling without a reload.
    const std::int32_t sponsor = careerRecord.sponsor;
    Texture* logo = validSponsor(sponsor) ? data->logos[sponsor] : nullptr;
    menuDrawSprite(logo, item->x, item->y, 0.5f, 160.0f * item->scaleX, 100.0f * item->scaleY, 0.0f,
                   &careerWhite);
    if (validOffer(1)) {
        // Falls back to 14 by 16 when the arrow texture did not load.
        const float w = data->arrow ? menuTextureWidth(data->arrow) : 14.0f;
        const float h = data->arrow ? menuTextureHeight(data->arrow) : 16.0f;
        menuDrawSprite(data->arrow, item->x + 95.0f, item->y, 0.4f, w, h, 0.0f, &careerWhite);
        // The same right-pointing texture serves the left side, mirrored by the negative width.
        menuDrawSprite(data->arrow, item->x - 95.0f, item->y, 0.4f, -w, h, 0.0f, &careerWhite);
    }
}

// Gives back the textures but not the data block itself. Each pointer is nulled, so a second call
// does nothing.
void sponsorOfferRelease(MenuItem* item)
{
    SponsorOfferData* data = offerOf(item);
    if (!data)
        return;
    for (Texture*& logo : data->logos) {
        if (logo)
            textureRelease(logo);
        logo = nullptr;
    }
    if (data->arrow)
        textureRelease(data->arrow);
    data->arrow = nullptr;
}

std::int32_t menuBuildSponsorAwardPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 24);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    skipItem(page, n++, nextItemId, awardSkip);
    MenuItem* driver = careerPageDriver(page, n++);
    // The texts are filled on entering, as the bonuses and the sponsor can still change after the
    // page is built.
    careerAddCall(driver, menuOnEnter, sponsorAwardFillText);
    careerAddPrompt(driver, menuOnEnter, 4, "continue");
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "sponsorship", "sponsor-award-header");
    n = letterItems(page, n);
    for (std::int32_t i = 0; i < 5; ++i) {
        // Rows run from 280 to 368 in steps of 22. As the lines are filled from the bottom, a
        // single bonus appears at 368.
        const float y = 280.0f + 22.0f * static_cast<float>(i);
        careerText(page, n++, pageTextLines[i], 260.0f, y, 0, 240.0f, 0.65f);
        careerText(page, n++, pageCellTexts[0][i], 590.0f, y, 3, 100.0f, 0.65f);
    }
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildSponsorLossPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 12);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    skipItem(page, n++, nextItemId, lossSkip);
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, lossFillText);
    careerAddPrompt(driver, menuOnEnter, 4, "continue");
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "sponsorship", "sponsor-loss-header");
    n = letterItems(page, n);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

std::int32_t menuBuildSponsorOfferPage(MenuObject* menu, MenuItemIds, std::int32_t slot, std::uint32_t nextItemId)
{
    MenuPage* page = careerPageIn(menu, slot, 16);
    if (!page)
        return careerNextSlot(menu, slot);
    std::int32_t n = 0;
    // The offer item is the page's first: it skips, accepts and steps.
    MenuItem* offer = skipItem(page, n++, nextItemId, offerSkip);
    if (offer) {
        menuSetItemPos(offer, 136.0f, 180.0f, 0.5f);
        // The continue item is turned into the offer item: the tag lets offerOf accept it, and its
        // former type data is freed before the new block takes its place.
        offer->type = sponsorOfferItemType;
        std::free(offer->typeData);
        auto* data = static_cast<SponsorOfferData*>(std::calloc(1, sizeof(SponsorOfferData)));
        offer->typeData = data;
        if (data) {
            // Loads every sponsor's logo up front, so scrolling between offers just picks another
            // texture.
            for (std::int32_t s = 0; s < careerSponsorNameCount; ++s)
                data->logos[s] = menuLoadTexture(logoFolder, careerSponsorLogoKey(s));
            data->arrow = menuLoadTexture("art/menus/generic", "MeterRightArrow");
        }
    }
    careerPageDriver(page, n++);
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "sponsorship", "sponsor-offer-header");
    careerImage(page, n++, "art/menus/tuning", "crewchief_frame", 420.0f, 200.0f, careerLayoutWidth(360.0f),
                careerLayoutHeight(240.0f));
    if (MenuItem* letter = careerText(page, n++, sponsorLetterText, 260.0f, 100.0f, 0, 320.0f, 0.7f)) {
        if (auto* text = static_cast<MenuTextData*>(letter->typeData))
            text->boxHeight = 160.0f;
    }
    careerText(page, n++, "Payment:", 260.0f, 290.0f, 0, 120.0f, 0.7f);
    careerText(page, n++, pageCellTexts[0][0], 400.0f, 290.0f, 0, 200.0f, 0.7f);
    careerText(page, n++, "Term:", 260.0f, 315.0f, 0, 120.0f, 0.7f);
    careerText(page, n++, pageTextLines[0], 400.0f, 315.0f, 0, 200.0f, 0.7f);
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}

// Clearing the pointer keeps a later swapLogo from releasing the same texture again.
void sponsorLetterLogoRelease()
{
    if (letterLogo)
        textureRelease(letterLogo);
    letterLogo = nullptr;
}
