// The menu-object pool, the four keywords that build trees from scripts, the
// kind and property tables, and the navigation over the installed context.
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "kit/common/blockpool.h"
#include "kit/state/front_end_state.h"
#include "engine/core/string_funcs.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "menu/script/script_menu_internal.h"
#include "objects/collision/world_collision.h"
#include "objects/script/script_reader.h"
#include "objects/script/script_tables.h"
#include "sound/sound.h"
#include "objects/setup/level_setup.h"

// While this is non-zero, focus moves and descents return at once; entering a level or freeing the
// pool clears it.
std::int32_t oldMenuChanged;

const ColourRGBA oldMenuNormalColour{255, 255, 255, 255};
const ColourRGBA oldMenuHighlightColour{202, 62, 62, 255};
const ColourRGBA oldMenuGhostColour{30, 30, 30, 200};

namespace {

constexpr std::int32_t setupPhaseMenuObject = 4;
// The longest name in the two tables, the selectable property with its trailing blank, has 26
// characters, so it fits with its terminator.
constexpr std::size_t keywordLimit = 64;
constexpr float menuSoundRange = 5.0f;

OldMenuObject pool[oldMenuPoolSize];
// Decides whether a slot is live. It changes together with liveCount, in takeRecord and
// returnRecord.
bool inUse[oldMenuPoolSize];
std::int32_t liveCount;
// Borrowed from whoever installed it: oldMenuFreeAll drops the pointer and does not free the
// context.
OldMenuContext* installed;
// Set while a level hears that it is entered or left: a callback that moves
// the menu then would start a change inside the change (and, answering the
// notice it gets, again and again).
std::int32_t notifying;

// The kind goes on to oldMenuCreateObject, which refuses numbers outside 1 to oldMenuKindCount.
struct KindKeyword {
    const char* keyword;
    std::int32_t kind;
};

// In the order they are compared.
constexpr KindKeyword kindKeywords[] = {
    {"static text", 1},
    {"check trc save", 34},
    {"static image", 2},
    {"ripple image", 3},
    {"bubble image", 4},
    {"godray image", 5},
    {"wobly image", 6},
    {"load game interface", 7},
    {"save game interface", 8},
    {"control config interface", 9},
    {"credit interface", 10},
    {"title", 11},
    {"centertext", 12},
    {"text", 13},
    {"button", 14},
    {"checkbox", 15},
    {"radio", 16},
    {"slider", 17},
    {"no backup", 18},
    {"std_dff", 19},
    {"time_and_date", 20},
    {"play_video", 21},
    {"vert_dff", 22},
    {"controller setup 1", 35},
    {"controller setup 2", 36},
    {"extras screen", 37},
    {"png", 23},
    {"char_sel", 24},
    {"mission_brief", 25},
    {"mission_brief_pic", 26},
    {"result_screen", 28},
    {"unlock_notice", 27},
    {"upgrade_screen", 29},
    {"ask_save_game", 30},
    {"askexitgame", 31},
    {"objective_screen", 32},
    {"drawwindow", 33},
};

// The property names, by flag index; the first keeps its trailing blank.
constexpr const char* propertyNames[] = {
    "currentobject->selectable ", "ghosted", "hidden", "swap input", "highlighted",
};

// Takes the lowest free slot, or gives null when the pool is full.
OldMenuObject* takeRecord()
{
    for (std::int32_t i = 0; i < oldMenuPoolSize; ++i) {
        if (!inUse[i]) {
            inUse[i] = true;
            ++liveCount;
            // The slot may still hold an earlier object's links and callbacks. Its number is
            // written after the clearing, which would otherwise wipe it.
            std::memset(&pool[i], 0, sizeof pool[i]);
            pool[i].slot = i;
            return &pool[i];
        }
    }
    return nullptr;
}

void returnRecord(OldMenuObject* object)
{
    // A record that is already free is ignored, so returning it twice cannot lower liveCount
    // twice.
    if (!object || object->slot < 0 || object->slot >= oldMenuPoolSize || !inUse[object->slot])
        return;
    inUse[object->slot] = false;
    --liveCount;
}

bool usable(const OldMenuObject* object)
{
    return (object->flags & oldMenuSelectable) && !(object->flags & (oldMenuGhosted | oldMenuHidden));
}

// Walks forward only, so the caller passes the first sibling or the ones before it hear nothing.
// The next link is read after the callbacks, so they must leave the record in place.
void sendToLevel(OldMenuObject* first, OldMenuInput bit)
{
    // A count and not a flag, so that a nested notice does not end the outer one's protection.
    ++notifying;
    for (OldMenuObject* o = first; o; o = o->next) {
        if (o->input)
            o->input(o, bit);
        if (o->notify)
            o->notify(o, bit);
    }
    --notifying;
}

OldMenuObject* firstSibling(OldMenuObject* object)
{
    while (object && object->previous)
        object = object->previous;
    return object;
}

// The next selectable sibling after the focus, or null.
OldMenuObject* nextSelectable(OldMenuObject* focus)
{
    for (OldMenuObject* o = focus ? focus->next : nullptr; o; o = o->next) {
        if (usable(o))
            return o;
    }
    return nullptr;
}

OldMenuObject* currentObject(const std::int32_t* state)
{
    return state ? oldMenuFromHandle(*state) : nullptr;
}

void setCurrent(std::int32_t* state, OldMenuObject* object)
{
    if (state)
        *state = object ? oldMenuHandle(object) : -1;
}

}  // namespace

// ---- pool -----------------------------------------------------------------------------------

std::int32_t oldMenuHandle(const OldMenuObject* object)
{
    // The tag fills the upper 16 bits and the slot the lower 16: slot 5 becomes the tag with 5 in
    // its low half.
    return object ? oldMenuHandleTag | object->slot : -1;
}

OldMenuObject* oldMenuFromHandle(std::int32_t handle)
{
    if ((handle & ~0xFFFF) != oldMenuHandleTag)
        return nullptr;
    const std::int32_t slot = handle & 0xFFFF;
    // A freed slot's handle gives null until the slot is taken again; from then on the same handle
    // names the new object.
    return slot < oldMenuPoolSize && inUse[slot] ? &pool[slot] : nullptr;
}

std::int32_t oldMenuLiveCount()
{
    return liveCount;
}

void oldMenuFreeAll()
{
    // The context goes first, so a destroy callback that tries to navigate finds none installed.
    installed = nullptr;
    notifying = 0;
    oldMenuChanged = 0;
    for (std::int32_t i = 0; i < oldMenuPoolSize; ++i) {
        if (!inUse[i])
            continue;
        // Runs before the name is freed, so the callback can still read it. A callback that
        // already freed it through oldMenuFreeName left null, which free accepts.
        if (pool[i].destroy)
            pool[i].destroy(&pool[i]);
        std::free(pool[i].name);
        pool[i].name = nullptr;
        returnRecord(&pool[i]);
    }
}

// ---- tables ---------------------------------------------------------------------------------

std::int32_t oldMenuKindFromKeyword(char* keyword)
{
    if (!keyword)
        return -1;
    // Lowers the caller's own buffer, which must be writable; the table is in lower case. Whole
    // strings are compared, so "text" does not match "static text".
    stringToLower(keyword);
    for (const KindKeyword& entry : kindKeywords) {
        if (std::strcmp(keyword, entry.keyword) == 0)
            return entry.kind;
    }
    return -1;
}

// The index found is also the bit number of the flag, so the order of propertyNames must follow
// the order of the flag bits.
std::int32_t oldMenuPropertyIndex(char* name)
{
    if (!name)
        return -1;
    stringToLower(name);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(propertyNames)); ++i) {
        if (std::strcmp(name, propertyNames[i]) == 0)
            return i;
    }
    return -1;
}

// Makes an object and links it by the state of the current one. Each failure returns current
// itself, which is how the caller recognises it.
OldMenuObject* oldMenuCreateObject(OldMenuObject* current, std::int32_t kind, const char* name)
{
    // An unknown kind takes no record at all, so it cannot leak one.
    if (kind < 1 || kind > oldMenuKindCount)
        return current;
    OldMenuObject* object = takeRecord();
    if (!object)
        return current;
    if (name) {
        // The object owns this copy. If it fails, the record goes back before it is linked, so
        // there is nothing to unlink.
        object->name = scriptStringCopy(name);
        if (!object->name) {
            returnRecord(object);
            return current;
        }
    }
    oldMenuConstruct(object, kind);
    // Whatever the construction chose, the object starts unselectable and the script has to turn
    // that on.
    object->flags &= ~oldMenuSelectable;
    // With no current object this is a root. An open one takes it as a child, a closed one as its
    // next sibling, so begin A, begin B, end, begin C puts B and C side by side under A.
    if (!current) {
        object->flags |= oldMenuOpen;
    } else if (current->flags & oldMenuOpen) {
        object->parent = current;
        // No child is lost here: a begin makes the child current, and the end that returns to the
        // parent also closes it.
        current->firstChild = object;
        object->flags |= oldMenuOpen;
    } else {
        object->parent = current->parent;
        object->previous = current;
        object->next = current->next;
        if (current->next)
            current->next->previous = object;
        current->next = object;
        object->flags |= oldMenuOpen;
    }
    return object;
}

void oldMenuFreeName(OldMenuObject* object)
{
    std::free(object->name);
    object->name = nullptr;
}

std::int32_t oldMenuAlwaysTrue(OldMenuObject*, OldMenuInput)
{
    return 1;
}

std::int32_t oldMenuDrawNothing(OldMenuObject*, std::int32_t)
{
    return 0;
}

// ---- keywords -------------------------------------------------------------------------------

std::int32_t sCmd_menuItem_begin(ScriptLine* line, std::int32_t* state)
{
    // Too few arguments give 0; a line that is reported as wrong still gives 1.
    if (scriptArgsLeft(line) < 1)
        return 0;
    char keyword[keywordLimit];
    // A copy, because the lookup changes the letters in place and the script line should keep its
    // own.
    oldMenuCopyText(keyword, sizeof keyword, scriptArgNext(line));
    const std::int32_t kind = oldMenuKindFromKeyword(keyword);
    if (kind < 0) {
        scriptReport("MENUITEM_BEGIN: unknown menu kind \"%.40s\"", keyword);
        return 1;
    }
    const char* name = scriptArgsLeft(line) > 0 ? scriptArgNext(line) : nullptr;
    OldMenuObject* current = currentObject(state);
    OldMenuObject* made = oldMenuCreateObject(current, kind, name);
    // The same pointer back means nothing was made. This also holds for a first object, where both
    // are null.
    if (made == current) {
        scriptReport("MENUITEM_BEGIN: no room for another menu object (%d in use)", oldMenuLiveCount());
        return 1;
    }
    setCurrent(state, made);
    // The setup call gets the handle of an object that is already linked and current.
    if (scriptArgsLeft(line) > 0)
        scriptCallSetupAs(setupPhaseMenuObject, oldMenuHandle(made), scriptArgNext(line));
    return 1;
}

std::int32_t sCmd_menuItem_end(ScriptLine*, std::int32_t* state)
{
    OldMenuObject* current = currentObject(state);
    if (!current) {
        scriptReport("MENUITEM_END: no menu object is open");
        return 1;
    }
    // The first end after a begin only closes the object and leaves it current, so that a
    // following begin adds a sibling.
    if (current->flags & oldMenuOpen) {
        current->flags &= ~oldMenuOpen;
        return 1;
    }
    if (!current->parent) {
        // Closing past the top would leave the next object without a tree.
        scriptReport("MENUITEM_END: more ends than begins");
        return 1;
    }
    // An end on a closed object ends its parent. After begin A, begin B, the first end closes B
    // and the second closes A and makes it current, so each begin needs one end.
    current->parent->flags &= ~oldMenuOpen;
    setCurrent(state, current->parent);
    return 1;
}

std::int32_t sCmd_menuItem_data(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) < 1)
        return 0;
    OldMenuObject* current = currentObject(state);
    if (!current) {
        scriptReport("MENUITEM_DATA: no menu object to take it");
        return 1;
    }
    oldMenuReadObjectData(current, line);
    return 1;
}

std::int32_t sCmd_menuItem_prop(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) < 2)
        return 0;
    OldMenuObject* current = currentObject(state);
    if (!current) {
        scriptReport("MENUITEM_PROP: no menu object to take it");
        return 1;
    }
    char name[keywordLimit];
    // The name is taken before the value because each read moves on to the next argument.
    oldMenuCopyText(name, sizeof name, scriptArgNext(line));
    const std::int32_t index = oldMenuPropertyIndex(name);
    const std::int32_t value = scriptArgBool(line);
    if (index < 0 || index >= oldMenuPropertyBits) {
        scriptReport("MENUITEM_PROP: unknown property \"%.40s\"", name);
        return 1;
    }
    // "hidden" has index 2, so its bit is 4.
    const std::uint32_t bit = 1u << index;
    current->flags = value ? current->flags | bit : current->flags & ~bit;
    return 1;
}

// ---- navigation -----------------------------------------------------------------------------

void oldMenuInstall(OldMenuContext* context)
{
    // Only swaps the pointer: level, focus and notices are left to oldMenuFocusFirst.
    installed = context;
}

OldMenuContext* oldMenuCurrent()
{
    return installed;
}

void oldMenuEnterLevel()
{
    // Cleared before the notices go out, so a value that a callback sets during them stays.
    oldMenuChanged = 0;
    if (installed)
        sendToLevel(installed->level, oldMenuEnter);
}

void oldMenuLeaveLevel()
{
    if (!installed)
        return;
    // Rewinds to the first sibling, so that the whole row hears the leave notice.
    installed->level = firstSibling(installed->level);
    sendToLevel(installed->level, oldMenuLeave);
}

// Moves forward without wrapping; with no selectable sibling ahead, nothing changes. The old focus
// keeps its highlight flag, so a caller leaving a highlighted object clears it.
void oldMenuFocusNext(OldMenuInput* input)
{
    if (!installed || oldMenuChanged || !installed->focus)
        return;
    if (OldMenuObject* next = nextSelectable(installed->focus)) {
        installed->focus = next;
        next->flags |= oldMenuHighlighted;
        if (input)
            *input |= oldMenuFocusArrived;
    }
}

// Leaves the highlight and the input word alone; oldMenuFocusFirst sets the highlight itself
// afterwards.
void oldMenuSkipToSelectable()
{
    if (!installed || oldMenuChanged || !installed->focus)
        return;
    if (OldMenuObject* next = nextSelectable(installed->focus))
        installed->focus = next;
}

void oldMenuFocusFirst()
{
    if (!installed || notifying)
        return;
    if (gameMode == 0)
        levelSetMenuLights();
    OldMenuObject* root = installed->root;
    if (!root)
        return;
    // With flag bit 0 set, the old focus loses its highlight before the menu starts over at the
    // root.
    if ((installed->flags & 1) && installed->level) {
        if (installed->focus)
            installed->focus->flags &= ~oldMenuHighlighted;
        installed->level = nullptr;
        installed->focus = nullptr;
    }
    installed->level = root;
    installed->focus = root;
    // If no later sibling is selectable, or oldMenuChanged is set, the focus stays on the root and
    // is highlighted there.
    if (!usable(root))
        oldMenuSkipToSelectable();
    installed->focus->flags |= oldMenuHighlighted;
    oldMenuEnterLevel();
}

void oldMenuDescend(OldMenuInput* input)
{
    if (!installed || oldMenuChanged || notifying)
        return;
    // The old level hears the leave notice before anything moves, even when the focus turns out to
    // have no children.
    oldMenuLeaveLevel();
    OldMenuObject* focus = installed->focus;
    if (focus && focus->firstChild) {
        OldMenuObject* first = focus->firstChild;
        installed->level = first;
        installed->focus = first;
        // Comes before the focus is settled, because it clears oldMenuChanged, which would stop
        // oldMenuFocusNext.
        oldMenuEnterLevel();
        if (usable(first)) {
            first->flags |= oldMenuHighlighted;
            if (input)
                *input |= oldMenuFocusArrived;
        } else {
            // If the first child is a plain title and the second a selectable button, the focus
            // lands on the button.
            oldMenuFocusNext(input);
        }
    }
    // Set whether or not there was a level to go down to.
    if (input)
        *input |= oldMenuLeave;
}

void oldMenuDescendWithSound()
{
    // The resulting bits are dropped, and the sound plays even when the descent did nothing.
    OldMenuInput word = 0;
    oldMenuDescend(&word);
    oldMenuPlaySound();
}

void oldMenuGoBack()
{
    if (!installed || notifying)
        return;
    if (installed->focus)
        installed->focus->flags &= ~oldMenuHighlighted;
    // At the top level this is null: level and focus become null, and oldMenuDrawLevel then draws
    // nothing.
    OldMenuObject* parent = installed->level ? firstSibling(installed->level)->parent : nullptr;
    installed->level = parent;
    installed->focus = parent;
    oldMenuPlaySound();
    if (parent) {
        // The focus returns to the object that was opened, but the level has to be the first of
        // its row for the enter notices to reach all of it.
        installed->level = firstSibling(parent);
        parent->flags |= oldMenuHighlighted;
        oldMenuEnterLevel();
    }
}

// Unlike oldMenuGoBack, this stays where it is at the top level and changes no highlight flags.
void oldMenuReturnSilently()
{
    if (!installed || !installed->level || notifying)
        return;
    OldMenuObject* parent = firstSibling(installed->level)->parent;
    if (!parent)
        return;
    installed->level = firstSibling(parent);
    installed->focus = parent;
    oldMenuEnterLevel();
}

void oldMenuDrawLevel()
{
    if (!installed)
        return;
    std::int32_t row = 0;
    // The row counts objects without a draw callback too. Hidden objects are also called, so
    // hiding is up to the callback.
    for (OldMenuObject* o = firstSibling(installed->level); o; o = o->next, ++row) {
        if (o->draw)
            o->draw(o, row);
    }
}

void oldMenuPlaySound(float volume)
{
    // Sample 0 is never loaded (a descriptor id of 0 marks a failed load), so
    // the click of these menus is the menu tick of the page menus.
    soundPlay(nullptr, menuSoundTick, menuSoundRange, volume);
}

const ColourRGBA* oldMenuRowColour(const OldMenuObject* object)
{
    // The highlight wins over ghosting when both flags are set. The result points to a constant
    // the caller must not change or free.
    if (object->flags & oldMenuHighlighted)
        return &oldMenuHighlightColour;
    if (object->flags & oldMenuGhosted)
        return &oldMenuGhostColour;
    return &oldMenuNormalColour;
}

void scriptMenuRegisterCommands()
{
    // Static, so the entries outlive this call.
    static const ScriptCommandEntry entries[] = {
        {"MENUITEM_BEGIN:", nullptr, sCmd_menuItem_begin, "sCmd_menuItem_begin"},
        {"MENUITEM_END:", nullptr, sCmd_menuItem_end, "sCmd_menuItem_end"},
        {"MENUITEM_DATA:", nullptr, sCmd_menuItem_data, "sCmd_menuItem_data"},
        {"MENUITEM_PROP:", nullptr, sCmd_menuItem_prop, "sCmd_menuItem_prop"},
    };
    scriptRegisterCommands(entries);
}
