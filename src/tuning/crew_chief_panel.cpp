/*
 * Slides a panel over the tuning page with either advice on the current row or a report on the
 * track, and composes both texts from a level preset. crewChiefBuildItem makes the menu item and
 * its panel data; crewChiefInstallItem then attaches a task whose update reads keys and moves the
 * panel and whose draw paints it. Two flags carry the state: panel->open tells which way the panel
 * moves, and crewChiefPanelOpen stays set until it has slid out completely. The text is composed
 * once, on opening, into shared buffers that measuring and drawing read afterwards.
 * helpTextBindButtons has to run before the advice can name the player's keys.
 */
#include "tuning/crew_chief_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/state/career_record.h"
#include "menu/front_end_draw.h"
#include "kit/settings/options_record.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "tuning/tuning_subscreen.h"

namespace {

// Minus half of frameWidth: centred here, the frame ends at the screen's left edge and is out of
// sight.
constexpr float restX = -175.0f;
constexpr float frameWidth = 350.0f;
constexpr float frameHeight = 300.0f;
constexpr float photoWidth = 41.0f;
constexpr float photoHeight = 55.0f;
constexpr float photoRise = 108.0f;
constexpr float textScale = 0.7f;
constexpr float textHalfWidth = 145.0f;
constexpr float textAbove = 70.0f;
constexpr float textBelow = 135.0f;
constexpr float textMiddle = 30.0f;
constexpr float scrollAbove = 190.0f;
constexpr float scrollSpeed = 2.0f;
constexpr std::int32_t playerActions = 65;
constexpr std::int32_t autoTuneAction = 57;
constexpr std::int32_t crewChiefPhotos = 30;
constexpr ColourRGBA dimColour{0, 0, 0, 150};
constexpr ColourRGBA white{255, 255, 255, 255};
// Must match the marker in the help texts character for character, or helpTextBindButtons leaves
// them as they are.
const char* const placeholder = "<the START button>";
// Changes the colour for key names; tuningBindingNames ends with keyClose so that the text after
// them is white again.
const char* const keyOpen = "<FONT+ COLOR GREEN 200 BLUE 80 RED 200>";
const char* const keyClose = "<FONT- COLOR GREEN 255 BLUE 255 RED 255>";

// The slots the open panel takes over.
constexpr std::int32_t panelClearedSlots[] = {13, 10, 11, 4, 6, 7};

// The rows' areas; -1 (gear tuning, lane choice, race start) reads the
// first factor.
constexpr std::int32_t rowAreas[helpRowCount] = {5, 5, 5, 5, 5,  5,  5,  2,  2,  2,  2,  4,  4,  4,
                                                 4, 4, -1, -1, 0, 0,  3,  3,  1,  1,  1,  1,  1,  3,
                                                 -1, -1, 5, 5, 5, 5,  5,  5,  5,  -1, -1, -1};

// The help texts with the keys' names, where a text names them.
std::string boundTexts[helpRowCount][helpTextCount];

// The shared texts of the open panel.
std::string helpBuffer;
std::string conditionsBuffer;

// The type check is what makes the cast valid, since typeData means something else for other
// items. Callers must handle null.
CrewChiefPanel* panelOf(MenuItem* item)
{
    return item && item->type == crewChiefItemType ? static_cast<CrewChiefPanel*>(item->typeData) : nullptr;
}

bool rookie()
{
    return optionsRecord.difficulty < 1;
}

// Puts a blank line before each added section; a null or empty text adds nothing, so no gap is
// left for it.
void append(std::string& out, const char* text)
{
    if (text && *text) {
        out += "\n\n";
        out += text;
    }
}

// The format must take exactly one int, and the result is cut at 63 characters.
std::string formatted(const char* format, std::int32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
    return text;
}

// A figure of the conditions as the panel prints it: truncated, and 0 for
// one that is not a number.
std::int32_t whole(float value)
{
    if (!std::isfinite(value))
        return 0;
    // Converting a float outside the integer's range is undefined, so the value is limited to a
    // million either way first. 72.9 becomes 72.
    return static_cast<std::int32_t>(std::clamp(value, -1.0e6f, 1.0e6f));
}

struct Lanes {
    float left, right, unevenLeft, unevenRight;
};

// The three grip figures run across the track, and the lanes share the middle one. Grips of 1.00,
// 1.02 and 1.06 give averages of 1.01 and 1.04 and unevenness of 0.02 and 0.04.
Lanes lanesOf(const LevelPreset& p)
{
    const float a = p.grip[0], b = p.grip[1], c = p.grip[2];
    return {(a + b) * 0.5f, (b + c) * 0.5f, std::fabs(b - a), std::fabs(c - b)};
}

// Run on opening and on closing, so the press that switched the panel is not acted on a second
// time.
void resetPlayerActions(std::int32_t player)
{
    for (std::int32_t a = 0; a < playerActions; ++a)
        inputResetPlayerAction(player, a);
}

// Font, scale, wrapping and width must match panelDraw, or the measured height would not fit the
// drawn text. It changes the shared text settings, which panelDraw sets again for itself.
float textHeight(const std::string& text)
{
    textSetFont(0);
    textSetScale(textScale, textScale);
    textSetWrap(1);
    textSetBox(0.0f, 2.0f * textHalfWidth, 0.0f, static_cast<float>(screenHeight));
    return textMeasureHeight(text.c_str());
}

// Sets the flags, composes the text, measures it and only then chooses between scrolling and
// centring. The panel starts from where it stands; panelInput does the sliding.
void open(CrewChiefPanel* panel, std::int32_t player, bool help)
{
    menuPlayTickFlat();
    for (std::int32_t slot : panelClearedSlots)
        menuSetPrompt(slot, nullptr, -1, nullptr, 0, 1.0f);
    menuSetPrompt(12, nullptr, -1, nullptr, 0, 1.0f);
    menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
    panel->open = 1;
    crewChiefPanelOpen = 1;
    // Set before the text is measured, because crewChiefPanelText picks the buffer by this flag.
    panel->showsConditions = help ? 0 : 1;
    if (help) {
        crewChiefAdviceShown = 1;
        helpBuffer = crewChiefHelpText(tuningRow, levelPresetCurrent, crewChiefFactor(crewChiefRowArea(tuningRow)));
    } else {
        conditionsBuffer = crewChiefConditionsText(levelPresetCurrent);
    }
    const float middle = static_cast<float>(screenHeight) * 0.5f;
    const float height = textHeight(crewChiefPanelText(panel));
    // A long text starts at the top edge of the text window. On a screen 480 high, one of height
    // 100 is placed at 240 + 30 - 50 = 220 instead.
    panel->scrolls = height > scrollAbove ? 1 : 0;
    if (panel->scrolls) {
        menuSetPrompt(12, "scroll speed", -1, nullptr, 0, 1.0f);
        panel->textTop = middle - textAbove;
    } else {
        // A short text stands centred a little below the middle.
        panel->textTop = middle + textMiddle - height * 0.5f;
    }
    resetPlayerActions(player);
}

// Only turns the panel round. crewChiefPanelOpen stays set, and the keys stay blocked, until
// panelInput has moved it back to restX and calls putAway.
void close(CrewChiefPanel* panel, std::int32_t player)
{
    menuPlayTickFlat();
    menuSetPrompt(12, nullptr, -1, nullptr, 0, 1.0f);
    panel->open = 0;
    resetPlayerActions(player);
}

void putAway(CrewChiefPanel* panel)
{
    crewChiefPanelOpen = 0;
    panel->showsConditions = 0;
    panel->scrolls = 0;
    panel->textTop = static_cast<float>(screenHeight) * 0.5f + textMiddle;
}

void closedPrompts()
{
    tuningPrompt(13, rookie() ? getMessageString(225) : nullptr, autoTuneAction);
    tuningPrompt(8, "help", crewChiefHelpAction);
    tuningPrompt(9, "conditions", crewChiefConditionsAction);
}

// Runs in three stages: it ends the task when the page is gone, waits for the help or conditions
// key while closed, and otherwise moves and scrolls the panel and holds back input from the page.
void panelInput(MenuTask* task, MenuMaps maps)
{
    MenuItem* item = task->item;
    if (!item || !item->page || item->page->state == 0) {
        // The prompts go with the page, unless the page gone back to (a
        // back from the tuning page) has opened first and shows its own.
        const MenuObject* menu = item ? menuOf(item) : nullptr;
        const MenuItem* focus = menu ? menu->focused : nullptr;
        const bool otherPageUp = focus && focus->page && item && focus->page != item->page && focus->page->state != 0;
        if (!otherPageUp)
            menuClearPrompts();
        // The flag is shared by the whole program, so it must not stay set when the page goes away
        // with the panel open.
        crewChiefPanelOpen = 0;
        // The task is given up here, so nothing may use it afterwards.
        menuTaskFree(task);
        return;
    }
    CrewChiefPanel* panel = panelOf(item);
    if (!panel)
        return;
    // Lane 1 reads the second player's keys; any other value reads the first's.
    const std::int32_t player = tuningLane == 1 ? 1 : 0;
    ActionMap* map = maps ? maps[player] : nullptr;
    MenuObject* menu = menuOf(item);
    // Keys count only on a page in state 3 with no message box up, no other owner of the input and
    // this player enabled. Sliding and scrolling below do not depend on it.
    const bool listening = item->page->state == 3 && !msgBoxAnyOpen() && menuGetInputOwner() == 0 &&
                           menuPlayerEnabled(menu, player);
    if (!crewChiefPanelOpen) {
        closedPrompts();
        if (!listening)
            return;
        if (menuActionPressed(map, crewChiefHelpAction))
            open(panel, player, true);
        else if (menuActionPressed(map, crewChiefConditionsAction))
            open(panel, player, false);
        return;
    }
    // Read before the loop below clears the cancel press.
    if (panel->open && listening && menuActionPressed(map, menuActionCancel))
        close(panel, player);
    const float middle = static_cast<float>(screenHeight) * 0.5f;
    if (panel->scrolls) {
        const float height = textHeight(crewChiefPanelText(panel));
        // Scrolling up moves the text down by 2 units an update, which brings the earlier lines
        // into view.
        if (menuActionIsDown(map, menuActionScrollUp))
            panel->textTop += scrollSpeed;
        if (menuActionIsDown(map, menuActionScrollDown))
            panel->textTop -= scrollSpeed;
        panel->textTop = std::clamp(panel->textTop, middle + textBelow - height, middle - textAbove);
    }
    // A tenth of half the screen width per update. At 640 wide that is 32, so the way from -175 to
    // 320 takes 16 updates.
    const float step = static_cast<float>(screenWidth) * 0.5f * 0.1f;
    if (panel->open) {
        panel->x = std::min(panel->x + step, static_cast<float>(screenWidth) * 0.5f);
    } else {
        // The limit lands exactly on restX, so the test below is met on the last step.
        panel->x = std::max(panel->x - step, restX);
        if (panel->x <= restX)
            putAway(panel);
    }
    // Nothing under the panel takes the keys meanwhile.
    for (std::int32_t p = 0; p < 2; ++p) {
        // Both players' presses are cleared, not only those of the one reading the panel, and only
        // after the panel has read its own.
        ActionMap* other = maps ? maps[p] : nullptr;
        for (std::int32_t action : {menuActionUp, menuActionDown, menuActionLeft, menuActionRight,
                                    menuActionAccept, menuActionCancel, 45, 46, autoTuneAction,
                                    crewChiefHelpAction, crewChiefConditionsAction})
            inputClearActionPress(other, action);
    }
    for (std::int32_t slot : panelClearedSlots)
        tuningPrompt(slot, nullptr, -1);
    tuningPrompt(5, getMessageString(223), -1);
}

// Paints back to front: the dimming, the frame, the photo, then the text. It goes by
// crewChiefPanelOpen, so the panel is still drawn while it slides out.
void panelDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    CrewChiefPanel* panel = panelOf(item);
    if (!panel || !crewChiefPanelOpen || !item->page || item->page->state == 0)
        return;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    const float middle = h * 0.5f;
    draw2dRectFill(0.0f, 0.0f, w, h, &dimColour);
    menuDrawSprite(panel->frame, panel->x, middle, 0.0f, frameWidth, frameHeight, 0.0f, &white);
    menuDrawSprite(panel->photo, panel->x, middle - photoRise, 0.0f, photoWidth, photoHeight, 0.0f, &white);
    textSetFont(0);
    textSetScale(textScale, textScale);
    textSetColor(&frontEndTextColour);
    textSetAlign(0);
    textSetWrap(1);
    textSetBox(panel->x - textHalfWidth, panel->x + textHalfWidth, middle - textAbove, middle + textBelow);
    // Clipping stays with the window while textTop moves, so scrolled lines are cut at its edges.
    textSetClip(panel->x - textHalfWidth, panel->x + textHalfWidth, middle - textAbove, middle + textBelow);
    textSetPosition(panel->x - textHalfWidth, panel->textTop);
    textPrint(crewChiefPanelText(panel).c_str());
    // The clip is shared by later text, so it is widened to well beyond the screen again.
    textSetClip(-w, 2.0f * w, -h, 2.0f * h);
}

}  // namespace

// Any row outside the table gets the tires area, as do the -1 rows. Row 7, for example, gives area
// 2.
std::int32_t crewChiefRowArea(std::int32_t row)
{
    if (row < 0 || row >= helpRowCount)
        return crewChiefAreaTires;
    const std::int32_t area = rowAreas[row];
    return area < 0 ? crewChiefAreaTires : area;
}

// Names the lane with the better average, remarks on the rougher one, then tells which way each
// lane may pull. Averages are compared exactly, so the smallest difference names a winner.
std::string crewChiefLaneText(const LevelPreset& conditions)
{
    const Lanes lanes = lanesOf(conditions);
    std::string out;
    // A tie counts as the right lane being rougher.
    const bool rightRougher = lanes.unevenLeft <= lanes.unevenRight;
    if (lanes.left == lanes.right) {
        out += "Both lanes seem to have have equal grip today.\n";
    } else if (lanes.left < lanes.right) {
        out += "I've been watching the cars race, and the right lane seems to have the highest grip.\n";
        out += rightRougher ? "Even though the best times are coming from the right lane, some drivers are still "
                              "having difficulties with it\n"
                            : "I've noticed that the left lane is not very consistent today. Some drivers are "
                              "having trouble with it.\n";
    } else {
        out += "The left lane seems to have the highest grip. I've been watching other cars, and the best times "
               "seem to be coming from the left lane.\n";
        out += rightRougher ? "The right lane is not very consistent, and is giving drivers problematic runs.\n"
                            : "I've also noticed that the left lane is not very consistent today. Although the "
                              "best times are coming from the left lane, some drivers are still having some "
                              "trouble.\n";
    }
    // More grip on one side of a lane pulls towards that side. Grips of 1.00, 1.02 and 1.015 give
    // +0.02 for the left lane, so it pulls right, and -0.005 for the right lane, which is too
    // little to mention.
    const float pullLeft = conditions.grip[1] - conditions.grip[0];
    const float pullRight = conditions.grip[2] - conditions.grip[1];
    if (pullLeft > 0.01f)
        out += "The left lane may be pulling a little to the right.\n";
    else if (pullLeft < -0.01f)
        out += "The left lane may be pulling a little to the left.\n";
    if (pullRight > 0.01f)
        out += "The right lane may be pulling a little to the right.\n";
    else if (pullRight < -0.01f)
        out += "The right lane may be pulling a little to the left.\n";
    return out;
}

// Joins the row's own texts in a fixed order: description, skill, altitude, humidity, temperature.
// A row out of range is treated as row 0, and rows 28 and 29 begin with the lane report.
std::string crewChiefHelpText(std::int32_t row, const LevelPreset& conditions, float factor)
{
    if (row < 0 || row >= helpRowCount)
        row = 0;
    auto text = [row](std::int32_t k) { return tuningHelpText(row, k); };
    std::string out;
    if (row == 28 || row == 29) {
        out += "Current Lane Conditions:-\n";
        out += crewChiefLaneText(conditions);
    }
    out += text(helpDescription);
    // A factor between 0.7 and 0.9 adds neither text.
    if (factor >= 0.9f)
        append(out, text(helpExpert));
    else if (factor <= 0.7f)
        append(out, text(helpNovice));
    if (conditions.altitude > 1500.0f)
        append(out, text(helpAltitude));
    // Humidity from 30 to 50 adds nothing.
    if (conditions.humidity > 50.0f)
        append(out, text(helpHumid));
    else if (conditions.humidity < 30.0f)
        append(out, text(helpDry));
    // Temperatures from 65 to 85 count as mild. The last test fails only for a value that is not a
    // number, which then adds no text.
    if (conditions.airTemperature > 85.0f)
        append(out, text(helpHot));
    else if (conditions.airTemperature < 65.0f)
        append(out, text(helpCold));
    else if (conditions.airTemperature >= 65.0f)
        append(out, text(helpMild));
    return out;
}

std::string crewChiefConditionsText(const LevelPreset& conditions)
{
    static const char* const clouds[4] = {"Cloud Cover : Clear\n", "Cloud Cover : Fair\n",
                                          "Cloud Cover : Cloudy\n", "Cloud Cover : Overcast\n"};
    std::string out = "These are the current track conditions.\n";
    out += conditions.day ? "Time : Day \n" : "Time : Night \n";
    // A cloud value outside the table leaves the line out.
    if (conditions.cloud >= 0 && conditions.cloud < 4)
        out += clouds[conditions.cloud];
    // The degree sign is the single byte B0, not UTF-8.
    out += formatted("Air Temperature : %d\xB0\n", whole(conditions.airTemperature));
    out += formatted("Surface Temperature : %d\xB0\n", whole(conditions.surfaceTemperature));
    out += formatted("Humidity : %d%%\n", whole(conditions.humidity));
    out += formatted("Altitude : %d ft\n", whole(conditions.altitude));
    const float g = conditions.overallGrip - 1.0f;
    // The stronger band is tested first on each side, or the weaker one would swallow it. Overall
    // grip of 1.015 reads Good, 1.03 High, 0.98 Poor, 0.97 Bad and 0.99 Average.
    if (g > 0.02f)
        out += "Track Grip : High";
    else if (g > 0.01f)
        out += "Track Grip : Good";
    else if (g < -0.0275f)
        out += "Track Grip : Bad";
    else if (g < -0.015f)
        out += "Track Grip : Poor";
    else
        out += "Track Grip : Average";
    out += "\n";
    const Lanes lanes = lanesOf(conditions);
    const bool rightRougher = lanes.unevenLeft <= lanes.unevenRight;
    if (lanes.left == lanes.right) {
        out += "Both lanes have equal grip today.\n";
    } else if (lanes.left > lanes.right) {
        out += "The left lane has the highest grip,\n";
        out += rightRougher ? "and the right lane is not very consistent.\n" : "but is not very consistent today.\n";
    } else {
        out += "The right lane has the highest grip,\n";
        out += rightRougher ? "but is not very consistent today.\n" : "and the left lane is not very consistent.\n";
    }
    return out;
}

// Lists the first player's bindings for an action as one coloured run of text, or gives an empty
// string when none has a name. The colour is opened with the first name and closed once at the
// end.
std::string tuningBindingNames(std::int32_t action)
{
    const ActionMap& map = playerActionMaps[0];
    std::string out;
    std::int32_t shown = 0;
    for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
        BindingCode code = 0;
        if (!map.HasBinding(action, slot) || !map.GetBinding(action, slot, &code))
            continue;
        const char* name = inputGetBindingDescription(code);
        if (!name || !*name)
            continue;
        if (shown == 0) {
            out = keyOpen;
            out += name;
        } else {
            char joined[512];
            // Message 317 serves as the format, so it must take two strings: the names so far,
            // then the new one. The result is cut at 511 characters.
            std::snprintf(joined, sizeof joined, getMessageString(317), out.c_str(), name);
            out = joined;
        }
        ++shown;
    }
    if (shown > 0)
        out += keyClose;
    return out;
}

// Always starts from the unchanged source texts, so it can run again after keys are rebound.
// Without a named binding, plain words stand in for the key.
void helpTextBindButtons()
{
    const std::string names = tuningBindingNames(crewChiefConditionsAction);
    const std::string replacement = names.empty() ? std::string("the Conditions button") : names;
    for (std::int32_t row = 0; row < helpRowCount; ++row) {
        for (std::int32_t k = 0; k < helpTextCount; ++k) {
            const char* source = tuningHelpTexts[row][k];
            std::string& bound = boundTexts[row][k];
            // An empty entry makes tuningHelpText fall back to the source text, so texts without
            // the marker need no copy.
            bound.clear();
            if (!source || !std::strstr(source, placeholder))
                continue;
            bound = source;
            // The search goes on behind the inserted text, so it cannot find a marker inside the
            // replacement and loop for ever.
            for (std::size_t at = bound.find(placeholder); at != std::string::npos;
                 at = bound.find(placeholder, at + replacement.size()))
                bound.replace(at, std::strlen(placeholder), replacement);
        }
    }
}

// Gives an empty string, not null, for a bad index or a missing text. A pointer to a bound text
// holds until helpTextBindButtons runs again.
const char* tuningHelpText(std::int32_t row, std::int32_t text)
{
    if (row < 0 || row >= helpRowCount || text < 0 || text >= helpTextCount)
        return "";
    if (!boundTexts[row][text].empty())
        return boundTexts[row][text].c_str();
    const char* source = tuningHelpTexts[row][text];
    return source ? source : "";
}

// Returns the index for the next item, which is the same index when no item could be made.
std::int32_t crewChiefBuildItem(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return index;
    menuSetItemPosRaw(item, 0.0f, 0.0f, 0.0f);
    item->type = crewChiefItemType;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    item->mouseFocusMode = 0;
    // Zeroed memory starts the panel closed, with no textures. If it cannot be had, the item still
    // takes its place on the page.
    auto* panel = static_cast<CrewChiefPanel*>(std::calloc(1, sizeof(CrewChiefPanel)));
    if (!panel)
        return index + 1;
    item->typeData = panel;
    panel->x = restX;
    panel->frame = menuLoadTexture("art/menus/tuning", "crewchief_frame");
    const std::int32_t chief = careerRecord.crewChief;
    // A chief outside 0 to 29 leaves the photo null.
    if (chief >= 0 && chief < crewChiefPhotos) {
        char key[32];
        std::snprintf(key, sizeof key, "crewchief_%d", static_cast<int>(chief));
        panel->photo = menuLoadTexture("art/menus/crew chief", key);
    }
    return index + 1;
}

// Puts the panel back at its resting place each time, whatever state it was left in. Without a
// free task it returns early and the panel cannot be opened.
void crewChiefInstallItem(MenuItem* item)
{
    CrewChiefPanel* panel = panelOf(item);
    MenuTask* task = panel ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->update = panelInput;
    task->draw = panelDraw;
    task->layer = 6;
    task->item = item;
    panel->x = restX;
    panel->open = 0;
    putAway(panel);
}

// Gives back the textures but not the panel's memory. The pointers are cleared, so a second call
// releases nothing.
void crewChiefReleaseItem(MenuItem* item)
{
    CrewChiefPanel* panel = panelOf(item);
    if (!panel)
        return;
    for (Texture** texture : {&panel->frame, &panel->photo}) {
        if (*texture)
            textureRelease(*texture);
        *texture = nullptr;
    }
}

const CrewChiefPanel* crewChiefPanelOf(const MenuItem* item)
{
    return panelOf(const_cast<MenuItem*>(item));
}

// A null panel gets the help text. The reference leads to a shared buffer, whose contents change
// the next time a panel opens with that kind of text.
const std::string& crewChiefPanelText(const CrewChiefPanel* panel)
{
    return panel && panel->showsConditions ? conditionsBuffer : helpBuffer;
}
