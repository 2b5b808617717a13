/*
 * Builds the challenge offer page and the challenge results page, and runs what happens on them.
 * Opening the offer lands on a hidden first item, which either jumps past the page or moves down
 * to the accept item. That item fills the shared texts and photo, watches for a cancel and, when
 * accepted, sets up the race. The builders take copies of the record's accepted count, the settle
 * state and the routes, because the later callbacks need the values from build time. The results
 * page pays the wager and then refills the same texts and photo.
 */
#include "career/challenge_pages.h"

#include <cstdio>

#include "kit/input/input_bindings.h"
#include "car/parts/roster.h"
#include "car/race.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "career/page_items.h"
#include "career/select_pages.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"

std::int32_t seasonEndFlag;
std::uint8_t challengeOneShot;
char challengeCashText[32];
char challengeNameText[300];
char challengeInvitationText[300];
char challengeRemarkText[300];

namespace {

constexpr const char* photoFolder = "art/menus/car select";
constexpr std::int32_t photoCount = 16;
// The first roster id whose photo is loaded for each class; showPhotoOf subtracts the same number
// to get back to a slot, so both must use this table.
constexpr std::int32_t classFirstDriver[3] = {0, 51, 101};
// The sponsor's index is added to its class's base to get the id for the player's lane: sponsor 4
// in class 1 gives 65 + 4 = 69.
constexpr std::int32_t classFirstLivery[3] = {17, 65, 111};
constexpr std::int32_t sponsorCount = 20;

const char* const lossRemark =
    "Not bad but you'll need to do more to prove yourself.  I'll let you know when I think you're ready and "
    "we'll race out here again.";
const char* const winRemark =
    "Tough race but it looks like you've lived up to your reputation. We'll have to do it again sometime.";

// One invitation for each driver who challenges: ids 2-15, 40-51 and 77-84.
struct Invitation {
    std::int32_t driverId;
    const char* text;
};
constexpr Invitation invitations[] = {
    {2, "Seen you race. Impressed. Come to the track for a real race."},
    {3, "Up for a new challenge. Meet me at the track and we'll race."},
    {4, "Word is you're quick off the line. Prove it against me."},
    {5, "One pass, you and me, winner takes the pot. Interested?"},
    {6, "I've been watching your numbers. Let's see them in my lane."},
    {7, "My crew says you're the real thing. I say show me."},
    {8, "Bring your best tune. I'll be waiting at the tree."},
    {9, "Nobody beats me twice. Nobody beats me once, either. Race me."},
    {10, "You've had a good run. Let's find out how good."},
    {11, "Cash on the line, one quarter mile. Are you in?"},
    {12, "The fans want to see us side by side. Let's not disappoint them."},
    {13, "I like a driver with nerve. Come race me and show me yours."},
    {14, "Rookie or not, I race anyone who's fast. You're fast."},
    {15, "Your lights or mine? Name the day and I'll be there."},
    {40, "Heard you're the one to beat this year. Let's settle that."},
    {41, "I've got a fresh motor and a wager ready. Come and race."},
    {42, "Quick times in qualifying don't mean much. Race me for real."},
    {43, "Let's make it interesting. One run for the money."},
    {44, "My sponsor wants a show. You're the show. Meet me there."},
    {45, "You left early last time. This time, stay for the race."},
    {46, "No excuses, no rain delays. Just you, me and the tree."},
    {47, "I've beaten better. I've lost to worse. Let's find out which you are."},
    {48, "Saturday night, one pass, my money against yours."},
    {49, "Everybody talks about your reaction times. I want a look."},
    {50, "Think you can hold the line at three hundred? Show me."},
    {51, "I raced before you were born. I still win. Come and see."},
    {77, "Bring the funny car out. I want a real match race."},
    {78, "My body's faster than your body. Let's test it."},
    {79, "Put your money where your burnout is."},
    {80, "They say you're a natural. Naturals lose too. Race me."},
    {81, "One run. Loser buys the fuel for a season."},
    {82, "Tune it up and bring it out. I'll be on the right lane."},
    {83, "I've lost one race this year. I don't plan to lose two."},
    {84, "You and me, full pass, no lifting. Deal?"},
};

// These slots own the loaded textures. challengePhoto only points at one of them, so it must never
// be released by itself.
Texture* photos[photoCount];
Texture* challengePhoto;
// The accepted count as the offer page was built; challengeAccept works from this and not from the
// live count.
std::int32_t acceptedAtBuild;
// The results settle state the page was built with: the set's builder resets
// it before the player can decline.
std::int32_t settleStateAtBuild = -1;
// The driver whose name and photo are on show. It outlives a single call so that the results page
// can still show the driver when nothing is left to pay; -1 gives an empty name and no photo.
std::int32_t shownDriver = -1;
// A copy, since the cancel check reads the routes on later frames, after the builder and its
// reference argument are done.
ChallengeRoutes pageRoutes;

// Any class outside 0 to 2 is taken as 0, so the result can index the three-entry class tables
// directly.
std::int32_t careerClass()
{
    const std::int32_t c = careerRecord.carClass;
    return c >= 0 && c < 3 ? c : 0;
}

bool validChallenger(std::int32_t id)
{
    return id >= 0 && id < rosterDriverCount;
}

// Loads 16 consecutive roster pictures from the class's first id, so class 2 loads ids 101 to 116.
// The old set is released first, because both page builders call this and would otherwise lose the
// textures already held. challengePhoto stays null until showPhotoOf picks one.
void loadPhotos()
{
    challengePhotosRelease();
    const std::int32_t first = classFirstDriver[careerClass()];
    for (std::int32_t i = 0; i < photoCount; ++i)
        photos[i] = menuLoadTexture(photoFolder, rosterPictureKey(first + i));
}

void showPhotoOf(std::int32_t driverId)
{
    // With class 0 the base is 0, so driver 5 uses slot 5. An id outside the 16 loaded ones clears
    // the photo, so the previous driver's picture does not stay up.
    const std::int32_t index = driverId - classFirstDriver[careerClass()];
    challengePhoto = index >= 0 && index < photoCount ? photos[index] : nullptr;
}

void fillNameAndCash(std::int32_t driverId)
{
    menuFormatMoney(challengeCashText, sizeof challengeCashText, careerRecord.wager);
    std::snprintf(challengeNameText, sizeof challengeNameText, "%s",
                  validChallenger(driverId) ? rosterDriverName(driverId) : "");
}

// The page's first item: past the page while there is no challenge, else
// on to the accept item below it.
void skipFocused(MenuItem* item, std::int32_t, std::int32_t)
{
    // The check below counts an offer each time it lets the page stay, so it must not run while
    // the item is unfocused. Moving the focus on at once also keeps the same visit from being
    // counted again.
    if (!item->hasFocus)
        return;
    if (MenuItem* next = challengeSkipCheck() ? item->itemLink : item->down)
        menuGoToItem(next);
}

MenuItem* photoItem(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, 150.0f, 220.0f, 0.45f);
    // The image is given the address of challengePhoto, not a texture, because the driver to show
    // is only chosen when the page opens.
    item->colour = ColourRGBA{255, 255, 255, 255};
    // Sized in layout units, as the frame beside it is.
    menuMakeStaticImage(item, &challengePhoto, careerLayoutWidth(151.0f), careerLayoutHeight(192.0f), 3);
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

// The shared look of both pages: header, frame, photo, name, cash.
std::int32_t commonItems(MenuPage* page, std::int32_t n, const char* header)
{
    n = menuAddBackgroundItem(page, n, 0);
    // n is the next free index after the background was added, so n - 2 is the last but one of the
    // items placed so far.
    pageRefreshCommands(&page->items[n - 2]);
    n = menuAddArtItem(page, n, "driver challenge", header);
    pageImage(page, n++, "art/menus/tuning", "crewchief_frame", 400.0f, 230.0f, careerLayoutWidth(340.0f),
              careerLayoutHeight(270.0f));
    photoItem(page, n++);
    // The name and cash buffers are filled after the page is built, by challengePrepare or
    // challengeShowResult, through fillNameAndCash.
    pageLabel(page, n++, challengeNameText, 400.0f, 115.0f, 0, 2, 320.0f, 30.0f);
    pageLabel(page, n++, "cash:", 260.0f, 330.0f, 0, 0, 100.0f, 30.0f, 0.9f);
    pageLabel(page, n++, challengeCashText, 540.0f, 330.0f, 0, 3, 200.0f, 30.0f, 0.9f);
    return n;
}

}  // namespace

const char* challengeInvitation(std::int32_t driverId)
{
    for (const Invitation& i : invitations)
        if (i.driverId == driverId)
            return i.text;
    return "";
}

void challengePhotosRelease()
{
    // The loop goes by reference so that each slot is cleared itself; a repeated call then finds
    // only nulls and releases nothing twice.
    for (Texture*& t : photos) {
        if (t)
            textureRelease(t);
        t = nullptr;
    }
    challengePhoto = nullptr;
}

std::int32_t challengeSkipCheck()
{
    // The tests come before the count, so a skipped page does not raise the number of challenges
    // offered.
    if (!optionsRecord.driverChallenge || !validChallenger(careerRecord.challenger))
        return 1;
    ++careerRecord.challengesOffered;
    return 0;
}

void challengePrepare()
{
    // This must be set before the first cancel check of the visit, which uses it up and ignores
    // the input of that frame.
    challengeOneShot = 1;
    // Driver 0 stands in for an invalid challenger, so the texts, the photo and lane 1 all get the
    // same usable id.
    const std::int32_t id = validChallenger(careerRecord.challenger) ? careerRecord.challenger : 0;
    shownDriver = id;
    fillNameAndCash(id);
    std::snprintf(challengeInvitationText, sizeof challengeInvitationText, "%s", challengeInvitation(id));
    showPhotoOf(id);
    // Lane 1 gets the challenger; lane 0 is the player's.
    carSelectSetLaneDriver(1, id);
    // The player's car wears the sponsor's livery; without a sponsor the lane
    // keeps its car.
    if (careerRecord.sponsor >= 0 && careerRecord.sponsor < sponsorCount)
        carSelectSetLaneDriver(0, careerRecord.sponsor + classFirstLivery[careerClass()]);
}

void challengeAccept()
{
    trackNumber = challengeLevelId;
    // The race makes both cars in the race class: the career's, which a
    // career loaded from its save and challenged at once has not raced yet.
    raceClass = careerClass();
    // Set from the count at build time instead of incremented, so running this twice for one page
    // still counts once: 4 at build gives 5 both times.
    careerRecord.challengesAccepted = acceptedAtBuild + 1;
    // The coming race is not settled yet.
    eventEntry = -1;
}

std::uint32_t challengeDeclineTarget(const ChallengeRoutes& routes, std::int32_t settleState)
{
    // Either sign of a finished season is enough. It changes which event number marks the season's
    // turn: 0 once the record has moved on to a new season, 22 otherwise. With neither sign and
    // event 7 current, 7 differs from 22 and the decline goes to the event item. After a season
    // with event 0 current, it goes to the end item once season has reached careerSeasons, and to
    // the next-season item before that.
    const bool afterSeason = seasonEndFlag != 0 || settleState == 3;
    const std::int32_t referenceEvent = afterSeason ? 0 : 22;
    if (careerRecord.currentEvent != referenceEvent)
        return routes.eventItemId;
    // The record has moved on to the coming event by the time the offer
    // shows, so event 22 is still to race: only a season that has ended can
    // end the career.
    return afterSeason && careerRecord.season >= careerSeasons ? routes.endItemId : routes.nextSeasonItemId;
}

void challengeCancelCheck()
{
    if (challengeOneShot) {
        challengeOneShot = 0;
        return;
    }
    const ActionState* cancel = inputGetPlayerAction(0, menuActionCancel);
    if (!cancel || !cancel->pressed)
        return;
    // The target is worked out at the moment of the press, from the live record but the settle
    // state saved at build time. If no item has that id, the page stays open.
    if (MenuItem* target = menuFindItem(challengeDeclineTarget(pageRoutes, settleStateAtBuild)))
        menuGoBackToItem(target);
}

void challengeShowResult()
{
    // The id is copied before the payment call, so the driver shown does not depend on what that
    // call leaves in the record. When the call pays nothing, shownDriver keeps its earlier value.
    const std::int32_t id = careerRecord.challenger;
    if (careerPayChallenge(&careerRecord))
        shownDriver = id;
    // The sign of the wager, read after the payment call, tells the outcome: below 0 picks the
    // loss remark, 0 or more the win remark.
    std::snprintf(challengeRemarkText, sizeof challengeRemarkText, "%s",
                  careerRecord.wager < 0.0f ? lossRemark : winRemark);
    fillNameAndCash(shownDriver);
    showPhotoOf(shownDriver);
}

// Returns the next slot to build. A null menu or a slot out of range gives the slot back
// unchanged, while a failed item allocation still uses the slot up.
std::int32_t menuBuildDriverChallengePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                          std::uint32_t firstItemId, std::uint32_t skipItemId,
                                          std::uint32_t acceptItemId, const ChallengeRoutes& routes)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    loadPhotos();
    // These copies must be taken while the page is built, since the callbacks run later, when the
    // live values may have changed.
    acceptedAtBuild = careerRecord.challengesAccepted;
    settleStateAtBuild = eventEntry;
    pageRoutes = routes;
    MenuPage* page = &menu->pages[slot];
    page->parentId = 0;
    if (!menuAllocItems(page, 14))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    // The first item: without a challenge it jumps past the page at once.
    MenuItem* skip = pageHiddenItem(page, n);
    // The id is stored under the same index as the item just made, so n may only advance after
    // both.
    itemIds[slot][n++] = firstItemId;
    skip->itemLinkId = skipItemId;
    pageOnItemStep(skip, menuOnActiveFocused, skipFocused);
    menuAddCommand(skip, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    n = commonItems(page, n, "driver-challenge-header");
    pageLabel(page, n++, challengeInvitationText, 400.0f, 200.0f, 1, 1, 300.0f, 110.0f, 0.8f);
    MenuItem* accept = pageHiddenItem(page, n++);
    // This link is the way in to the accept item, which gets no id of its own here; skipFocused
    // follows it when there is a challenge and itemLink when there is none.
    skip->down = accept;
    accept->itemLinkId = acceptItemId;
    careerAddCall(accept, menuOnActiveFocused, challengePrepare);
    pageOnFrameCall(accept, menuOnActiveFocused, challengeCancelCheck);
    careerAddCall(accept, menuOnLeaveFocused, challengeAccept);
    pageOnPrompt(accept, menuOnActiveFocused, 4, getMessageString(230));
    pageOnPrompt(accept, menuOnActiveFocused, 5, getMessageString(224));
    menuAddCommand(accept, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    return slot + 1;
}

// Returns slots by the same rule as the offer page. Its first item does the work itself: it pays
// and fills the texts on gaining the focus, then leads on to continueItemId.
std::int32_t menuBuildChallengeResultsPage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                           std::uint32_t firstItemId, std::uint32_t continueItemId)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    // The offer's set, and its photos, went with the race.
    loadPhotos();
    MenuPage* page = &menu->pages[slot];
    if (!menuAllocItems(page, 12))
        return slot + 1;
    std::int32_t n = menuAddPromptBar(page, 0, 1);
    MenuItem* onward = pageHiddenItem(page, n);
    itemIds[slot][n++] = firstItemId;
    onward->itemLinkId = continueItemId;
    careerAddCall(onward, menuOnActiveFocused, challengeShowResult);
    pageOnPrompt(onward, menuOnActiveFocused, 4, getMessageString(221));
    menuAddCommand(onward, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    n = commonItems(page, n, "driver-challenge-results-he");
    pageLabel(page, n++, challengeRemarkText, 400.0f, 200.0f, 1, 1, 300.0f, 110.0f, 0.8f);
    return slot + 1;
}
