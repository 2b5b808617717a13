// Item types with tasks of their own: the watcher, the animated and static
// images (with the main-menu buttons' slide sounds), the sound emitter, the
// wheel notice and the prompt set; the mouse test of every type; the
// per-frame volume step and the menu object's destroy handler.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kit/input/action_map.h"
#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "car/driver/wheel_forces.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "sound/sound.h"

// Gives menu items their behaviour through tasks: an init function takes a task from the menu,
// hooks update or draw functions to it and stores the item, and the task runs until the item's
// page reaches state 0. Drawing an image also drives the slide and landing sounds, which share the
// last button code, the rest positions and one sound record per code. The mouse test rebuilds an
// item's rectangle from its type data and, for labels, from the current text state. Teardown frees
// tasks before items, because a task's release function may still read its item's data.
std::int32_t menuButtonCode;
// Indexed by button codes 1 to 4. The values are compared with an item's x after its fraction is
// cut off, so they are whole screen positions.
std::int32_t menuButtonRestX[5];

namespace {

constexpr ColourRGBA dim{0, 0, 0, 128};
constexpr std::int32_t slideSound = 102;
constexpr std::int32_t landSound = 106;

// The slide sound in progress for one button. The id is stored beside the pointer so that a
// different object found at the same address is not taken for this one.
struct ButtonSound {
    GenObject* object;
    std::uint32_t id;
};
// Indexed directly by button code, 1 to 20, hence 21 entries.
ButtonSound buttonSounds[21];

struct ButtonName {
    std::int32_t code;
    const char* name;
};
// Matched as substrings of the texture name, and the first hit wins, so a name that contains
// another one has to stand before it. Two names may share a code, as the two event buttons do with
// 6; they then share one sound record too.
const ButtonName buttonNames[] = {
    {1, "race-button"},          {2, "options-button"},        {3, "zept-extras-button"},
    {4, "quit-game-button"},     {5, "quick-race-button"},     {6, "single-event-button"},
    {6, "career-event-button"},  {8, "vs-mode-button"},        {9, "ghost-mode-button"},
    {10, "general-options"},     {11, "player-1-options"},     {12, "player-2-options"},
    {13, "create-game-button"},  {14, "load-game-button"},     {15, "zept-shop-button"},
    {16, "driver-photos-button"}, {17, "records-button"},      {18, "top-fuel-button"},
    {19, "funny-car-button"},    {20, "pro-stock-button"},
};

bool soundAlive(const ButtonSound& sound)
{
    return sound.object && sound.object->id == sound.id && sound.id != 0;
}

// Works as a two-state machine per button code, called once per image draw. With no live sound
// object, a button away from its place starts the slide; with a live one, nothing happens until
// the button arrives, which ends the slide and plays the landing sound. A button at rest therefore
// stays silent.
void buttonSlideSound(const Texture* texture, float x)
{
    if (!texture)
        return;
    bool named = false;
    for (const ButtonName& entry : buttonNames) {
        if (std::strstr(texture->name, entry.name)) {
            menuButtonCode = entry.code;
            named = true;
            break;
        }
    }
    // A frame of no button keeps the code but makes no sound: two such
    // images, one still and one away from its place, would otherwise start
    // and land the kept code's slide every frame.
    if (!named)
        return;
    const std::int32_t code = menuButtonCode;
    if (code < 1 || code > 20)
        return;
    ButtonSound& sound = buttonSounds[code];
    const float volume = menuEffectsVolume() * 0.75f;
    // 0.0015625 is 1/640, so this scales x = 320 of a 640-wide layout to the real screen: a width
    // of 1280 gives 640.
    const float middle = static_cast<float>(screenWidth) * 0.0015625f * 320.0f;
    const std::int32_t whole = static_cast<std::int32_t>(x);
    const bool main = code <= 4;
    if (!soundAlive(sound)) {
        // Codes 1 to 4 count as moving only while on the screen and off their own rest position;
        // the other codes slide to the middle of the screen.
        const bool moving = main ? x > 0.0f && x < static_cast<float>(screenWidth) && whole != menuButtonRestX[code]
                                 : x != middle;
        if (!moving)
            return;
        sound.object = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "src/menu/menu_items.cpp");
        // If no object could be created the id stays 0, the record counts as not alive, and the
        // next draw tries again while the button still moves.
        sound.id = sound.object ? sound.object->id : 0;
        if (sound.object)
            soundRequestObjectVolume(sound.object, nullptr, nullptr, slideSound, volume);
        return;
    }
    const bool landed = main ? whole == menuButtonRestX[code] : x == static_cast<float>(screenWidth) * 0.5f;
    if (!landed)
        return;
    // The slide was requested on this object, which is now gone, so the landing sound goes to the
    // menu's shared sound object. Clearing the record lets the next slide start afresh.
    objectDestroy(sound.object);
    sound = ButtonSound{};
    soundRequestObjectVolume(menuSoundObject, nullptr, nullptr, landSound, volume);
}

MenuImageData* imageOf(MenuItem* item)
{
    return item && item->type == 1 ? static_cast<MenuImageData*>(item->typeData) : nullptr;
}

// Picks the frame list by animation state, draws the current frame and steps to the next. Lists 1
// to 5 follow the page state of the same number; list 0 serves the focused item on an active page
// (state 3).
void imageDraw(MenuTask* task)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    MenuImageData* image = imageOf(item);
    if (!image)
        return;
    const std::int32_t pageState = item->page->state;
    const bool focusedActive = pageState == 3 && item->hasFocus;
    // The second half keeps a focused item's animation running: once animState is 0 on an active
    // page, the frame is no longer reset. Losing the focus there makes 0 differ from 3, which
    // restarts list 3 at its first frame.
    if ((image->animState != pageState || item->hasFocus) && !(image->animState == 0 && focusedActive)) {
        image->frame = 0;
        image->animState = focusedActive ? 0 : pageState;
    }
    // A state without frames borrows list 3. Only the local copy changes: writing 3 back to
    // animState would make the test above see a new state on each draw and hold the animation at
    // frame 0.
    std::int32_t state = image->animState;
    if (state < 0 || state > 5 || image->frameCount[state] <= 0 || !image->frames[state])
        state = 3;
    if (image->frameCount[state] <= 0 || !image->frames[state])
        return;
    if (image->frame < 0 || image->frame >= image->frameCount[state])
        image->frame = 0;
    Texture* texture = image->frames[state][image->frame];
    if (!item->hidden) {
        const float w = static_cast<float>(image->width) * item->scaleX;
        const float h = static_cast<float>(image->height) * item->scaleY;
        float x = item->x, y = item->y;
        // The sprite is placed by its centre, so an anchor of 1 makes item x the left edge and 2
        // the right edge. With x = 200 and a width of 100 the centre is 250 or 150; for 0 it stays
        // 200.
        x += image->anchorX == 1 ? std::fabs(w) * 0.5f : image->anchorX == 2 ? -std::fabs(w) * 0.5f : 0.0f;
        y += image->anchorY == 1 ? std::fabs(h) * 0.5f : image->anchorY == 2 ? -std::fabs(h) * 0.5f : 0.0f;
        float u0 = image->u0, u1 = image->u1, v0 = image->v0, v1 = image->v1;
        // A negative scale mirrors the picture: the texture coordinates swap while position and
        // size use the absolute value, so the image keeps its place.
        if (w < 0.0f)
            std::swap(u0, u1);
        if (h < 0.0f)
            std::swap(v0, v1);
        spriteDrawRotated(texture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), item->z,
                          static_cast<std::int32_t>(std::fabs(w)), static_cast<std::int32_t>(std::fabs(h)),
                          image->rotation, u0, v0, u1, v1, &item->colour);
    }
    // Outside the hidden test, so a hidden image still drives its sounds and goes on stepping
    // frames. It takes the item's own x, not the anchored centre, and the rest positions must be
    // given in the same terms.
    buttonSlideSound(texture, item->x);
    if (++image->frame >= image->frameCount[state])
        image->frame = image->loop[state] ? 0 : image->frameCount[state] - 1;
}

void staticImageDraw(MenuTask* task)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    auto* image = static_cast<MenuStaticImageData*>(item->typeData);
    if (!image || !image->texture || item->hidden)
        return;
    // The data holds a pointer to a texture pointer, read again on each draw, so a texture swapped
    // behind it shows at the next draw.
    spriteDrawRotated(*image->texture, static_cast<std::int32_t>(item->x), static_cast<std::int32_t>(item->y),
                      item->z, static_cast<std::int32_t>(static_cast<float>(image->width) * item->scaleX),
                      static_cast<std::int32_t>(static_cast<float>(image->height) * item->scaleY), 0.0f, 0.0f, 0.0f,
                      1.0f, 1.0f, &item->colour);
}

void watcherUpdate(MenuTask* task, MenuMaps)
{
    // The task's whole work is to end with the page, which runs whatever release function has been
    // set on it.
    menuTaskEndsWithPage(task);
}

Vector3 cameraPosition()
{
    if (currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount)
        return cameraSlots[currentCameraSlot].eye;
    return Vector3{0.0f, 0.0f, 0.0f};
}

void emitterRelease(MenuTask* task)
{
    auto* emitter = task->item ? static_cast<MenuSoundEmitterData*>(task->item->typeData) : nullptr;
    if (emitter && emitter->emitter) {
        objectDestroy(emitter->emitter);
        // Cleared so that a later update or release does not touch the destroyed object.
        emitter->emitter = nullptr;
    }
}

void emitterUpdate(MenuTask* task, MenuMaps)
{
    if (menuTaskEndsWithPage(task))
        return;
    auto* emitter = static_cast<MenuSoundEmitterData*>(task->item->typeData);
    // The emitter is moved to the camera's eye on each update, so a moving camera does not leave
    // the loop behind.
    if (emitter && emitter->emitter)
        emitter->emitter->position = cameraPosition();
}

// Chooses the notice: mode 0 shows nothing, 1 reports that no wheel is present and 2 that the
// option is not available. It is worked out anew on each update, so plugging in a wheel or losing
// the focus changes it at once.
void wheelNoticeUpdate(MenuTask* task, MenuMaps maps)
{
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    auto* notice = static_cast<MenuWheelNoticeData*>(item->typeData);
    if (!notice)
        return;
    if (!item->hasFocus) {
        notice->mode = 0;
    } else {
        const bool first = wheelIsPresent(0), second = wheelIsPresent(1);
        if (!first && !second)
            notice->mode = 1;
        else if (first != second)
            notice->mode = optionsRecord.playerSettings[notice->player == 0 ? 1 : 0] == 4 ? 2 : 0;
        else
            notice->mode = 0;
    }
    if (notice->mode == 0)
        return;
    // While a notice shows, any held action among 0 to 64 clears the accept press in that player's
    // map, so code that reads the map afterwards does not act on it.
    for (std::int32_t m = 0; m < 2; ++m) {
        bool any = false;
        for (std::int32_t action = 0; action <= 64 && !any; ++action)
            any = menuActionIsDown(maps[m], action) != 0;
        ActionState* accept = any && maps[m] ? maps[m]->GetAction(menuActionAccept) : nullptr;
        if (accept)
            accept->pressed = 0;
    }
}

void wheelNoticeDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    auto* notice = item ? static_cast<MenuWheelNoticeData*>(item->typeData) : nullptr;
    if (!notice || notice->mode == 0)
        return;
    const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
    // A black sheet at alpha 128, about half opaque, over the whole screen; the text follows so
    // that it lies on top.
    spriteDrawRotated(nullptr, static_cast<std::int32_t>(sw * 0.5f), static_cast<std::int32_t>(sh * 0.5f), 1.0f,
                      screenWidth, screenHeight, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, &dim);
    textSetFont(0);
    textSetAlign(1);
    textSetWrap(0);
    textSetScale(item->scaleX, item->scaleY);
    textSetShadow(0, 3.0f, 3.0f, nullptr);
    textSetDepth(menuTextDepth(item->z));
    textSetBox(0.0f, sw, 0.0f, sh);
    textSetColor(&item->colour);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
    textSetPosition(item->x, item->y);
    textPrint(notice->mode == 1 ? "no USB wheel detected" : "option not available");
}

// The freeing of every item's lists and type data.
void releaseItem(MenuItem* item)
{
    for (MenuCommandList& list : item->lists) {
        for (std::int32_t c = 0; c < list.count; ++c) {
            MenuCommand* command = &list.commands[c];
            const std::int32_t kind = command->kind;
            if (kind >= 0 && kind < menuCommandReleaseCount && menuCommandReleaseHandlers[kind])
                menuCommandReleaseHandlers[kind](command);
            std::free(command->data);
            command->data = nullptr;
        }
        std::free(list.commands);
        list = MenuCommandList{};
    }
    if (item->type >= 0 && item->type < menuItemTypeCount && menuItemReleaseHandlers[item->type])
        menuItemReleaseHandlers[item->type](item);
    std::free(item->typeData);
    item->typeData = nullptr;
}

bool centredBoxHolds(const MenuItem* item)
{
    // Alignment 0 centres the box on the point, 1 starts it there and 2 ends it there, the same
    // meaning as the image anchors.
    return menuMouseInRect(item->x, item->y, static_cast<float>(item->width), static_cast<float>(item->height), 0,
                           0) != 0;
}

}  // namespace

// After a true result the task is freed, so callers must return without touching it. A task
// without an item or page also ends here.
bool menuTaskEndsWithPage(MenuTask* task)
{
    const MenuItem* item = task->item;
    if (item && item->page && item->page->state != 0)
        return false;
    menuTaskFree(task);
    return true;
}

bool menuItemTakesInput(const MenuItem* item)
{
    return !msgBoxAnyOpen() && menuGetInputOwner() == 0 && item->hasFocus && item->page && item->page->state == 3;
}

void menuWatcherInit(MenuItem* item)
{
    if (MenuTask* task = menuTaskAlloc(menuOf(item), 1)) {
        task->update = watcherUpdate;
        task->item = item;
    }
}

void menuImageInit(MenuItem* item)
{
    MenuImageData* image = imageOf(item);
    MenuTask* task = image ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->draw = imageDraw;
    task->layer = image->layer;
    task->item = item;
    // State 0 differs from any open page's state, so the first draw of an unfocused image switches
    // to the page's own list.
    image->animState = 0;
    image->frame = 0;
}

void menuImageRelease(MenuItem* item)
{
    MenuImageData* image = imageOf(item);
    if (!image)
        return;
    for (std::int32_t s = 0; s < 6; ++s) {
        Texture** frames = image->frames[s];
        if (!frames)
            continue;
        // An array may serve several states: free it once.
        for (std::int32_t later = s + 1; later < 6; ++later) {
            if (image->frames[later] == frames)
                image->frames[later] = nullptr;
        }
        // Shared textures belong to someone else; only the array of pointers is freed.
        if (!image->sharedTextures) {
            for (std::int32_t f = 0; f < image->frameCount[s]; ++f) {
                if (frames[f])
                    textureRelease(frames[f]);
            }
        }
        std::free(frames);
        image->frames[s] = nullptr;
        image->frameCount[s] = 0;
    }
}

void menuStaticImageInit(MenuItem* item)
{
    auto* image = static_cast<MenuStaticImageData*>(item->typeData);
    MenuTask* task = image ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->draw = staticImageDraw;
    task->layer = image->layer;
    task->item = item;
}

void menuItemStartSoundEmitter(MenuItem* item)
{
    auto* emitter = static_cast<MenuSoundEmitterData*>(item->typeData);
    MenuTask* task = emitter ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->update = emitterUpdate;
    // Set before the object exists; the release function accepts a null emitter, so a failed
    // creation below leaves a harmless task that still ends with the page.
    task->release = emitterRelease;
    task->item = item;
    const Vector3 at = cameraPosition();
    emitter->emitter = objectCreateNamed(&at, -1, objKindCode, nullptr, "src/menu/menu_items.cpp");
    if (!emitter->emitter)
        return;
    objectSetRenderList(emitter->emitter, 5);
    soundRequestLoop(emitter->emitter, nullptr, nullptr, emitter->soundId, 10.0f, menuEffectsVolume());
}

void menuWheelNoticeInit(MenuItem* item)
{
    auto* notice = static_cast<MenuWheelNoticeData*>(item->typeData);
    MenuTask* task = notice ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->update = wheelNoticeUpdate;
    task->draw = wheelNoticeDraw;
    task->layer = 5;
    task->item = item;
    notice->mode = 0;
}

// Returns nonzero when the mouse is over the item, and 0 for all items while a message box is
// open. The rectangles follow how each type is laid out, so a change to a type's drawing needs the
// same change here. Cases 3 and 5 also leave the text state changed.
std::int32_t menuItemMouseOver(MenuItem* item)
{
    if (!item || msgBoxAnyOpen())
        return 0;
    const float w = static_cast<float>(item->width), h = static_cast<float>(item->height);
    switch (item->type) {
    case 1: {
        auto* image = static_cast<MenuImageData*>(item->typeData);
        if (image && image->hitTest)
            return image->hitTest(item);
        const std::int32_t hx = image ? image->anchorX : 0, vy = image ? image->anchorY : 0;
        return menuMouseInRect(item->x, item->y, w, h, hx, vy);
    }
    case 2: {
        auto* text = static_cast<MenuTextData*>(item->typeData);
        const std::int32_t align = text ? text->align : 0;
        // Text alignment 0 starts at x and 3 ends there; other values centre on it. The final 1
        // makes y the top edge.
        const std::int32_t mode = align == 0 ? 1 : align == 3 ? 2 : 0;
        return menuMouseInRect(item->x, item->y, w, h, mode, 1);
    }
    case 3: {
        auto* text = static_cast<MenuTextData*>(item->typeData);
        if (!text)
            return centredBoxHolds(item);
        menuApplyTextStyle(item, text, 0);
        const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
        textSetBox(-sw, 2.0f * sw, -sh, 2.0f * sh);
        const float textWidth = textMeasureWidth(text->shown ? text->shown : text->text);
        float art = 0.0f, artHeight = 0.0f;
        for (std::int32_t slot : {menuSlotButtonLeft, menuSlotButtonMiddle, menuSlotButtonRight}) {
            art = std::fmax(art, menuTextureWidth(menuSlot(slot)));
            artHeight = std::fmax(artHeight, menuTextureHeight(menuSlot(slot)));
        }
        if (artHeight <= 0.0f)
            artHeight = menuSpaceHeight();
        // Half of the widest art piece sticks out at each end of the text. With x = 300, text 200
        // and art 40, the width is 240 and the left edge is 280 for left-aligned, 180 for centred
        // and 80 for right-aligned labels.
        const float width = (text->fixedWidthFlag ? text->fixedWidth : textWidth) + art;
        float left = item->x - art * 0.5f;
        if (text->align == 1 || text->align == 2)
            left = item->x - width * 0.5f;
        else if (text->align == 3)
            left = item->x - width + art * 0.5f;
        return menuMouseInRect(left, item->y + text->scrollY + 15.0f, width, artHeight, 1, 0);
    }
    case 5: {
        auto* slider = static_cast<MenuSliderData*>(item->typeData);
        if (!slider)
            return centredBoxHolds(item);
        // Reaches past the bar by half an arrow: a half length of 100 at scale 1 with a 20-wide
        // arrow gives 110, so the box is 220 wide.
        const float half = static_cast<float>(slider->halfLength) * item->scaleX +
                           menuTextureWidth(slider->rightArrow) * 0.5f;
        if (menuMouseInRect(item->x - half, item->y, 2.0f * half, h, 1, 0))
            return 1;
        if (!slider->label)
            return 0;
        // The label counts as part of the slider: a strip 25 high that ends at the bar's top edge,
        // as wide as the measured text.
        const float barTop = item->y - (slider->bar ? menuTextureHeight(slider->bar) * item->scaleY : h) * 0.5f;
        textSetFont(slider->font);
        textSetScale(item->scaleX * slider->textScaleX, item->scaleY * slider->textScaleY);
        const float labelWidth = textMeasureWidth(slider->label);
        return menuMouseInRect(item->x, barTop - 25.0f, labelWidth, 25.0f, 0, 1);
    }
    case 11: {
        auto* spinner = static_cast<MenuSpinnerData*>(item->typeData);
        if (!spinner)
            return centredBoxHolds(item);
        float x, y, bw, bh;
        if (spinner->useBounds)
            return menuGetItemBounds(item, &x, &y, &bw, &bh) && menuMouseInRect(x, y, bw, bh, 1, 0);
        float px, py, pw, ph, nx, ny, nw, nh;
        if (!menuListArrowRect(item, -1, &px, &py, &pw, &ph, 1) || !menuListArrowRect(item, 1, &nx, &ny, &nw, &nh, 1))
            return centredBoxHolds(item);
        // Spans from the outer edge of one arrow to that of the other; the arrow positions are
        // centres. Centres at 100 and 300 with 20-wide arrows give 90 to 310.
        const float left = std::fmin(px, nx) - std::fabs(pw) * 0.5f;
        const float right = std::fmax(px, nx) + std::fabs(nw) * 0.5f;
        return menuMouseInRect(left, item->y, right - left, h, 1, 0);
    }
    case 12: {
        auto* entry = static_cast<MenuTextEntryData*>(item->typeData);
        const float margin = entry ? entry->margin : 0.0f;
        const float field = entry && entry->fieldWidth > 0.0f ? entry->fieldWidth : 200.0f;
        // The margin widens the field on both sides: x = 100 with margin 8 and the default field
        // of 200 gives a box from 92, 216 wide.
        return menuMouseInRect(item->x - margin, item->y - 4.0f, field + 2.0f * margin, h, 1, 1);
    }
    default:
        return centredBoxHolds(item);
    }
}

// The options record is the source of the volumes: each call overwrites the sound system's values,
// so a change made only there does not last. Nothing is copied in game states 3 and 4 or while a
// level reload is requested.
void menuApplyVolumes(ActionMap*, std::int32_t)
{
    if (gameState == 3 || gameState == 4 || levelReloadRequest)
        return;
    soundMusicVolumeOption = optionsRecord.musicVolume;
    soundEffectsVolumeOption = optionsRecord.soundVolume;
    soundSpeechVolumeOption = optionsRecord.announcerVolume;
    soundApplyVolumeOptions();
}

void menuDestroy(GenObject* object)
{
    if (!object)
        return;
    if (object == menuCurrentObject)
        menuCurrentObject = nullptr;
    auto* menu = static_cast<MenuObject*>(object->data);
    if (!menu)
        return;
    // Tasks go first: their release functions reach through the item to its type data, as the
    // sound emitter's does, and the loop below frees both.
    for (MenuTask& task : menu->tasks) {
        if (task.inUse)
            menuTaskFree(&task);
    }
    for (std::int32_t p = 0; p < menu->pageCount && menu->pages; ++p) {
        MenuPage* page = &menu->pages[p];
        for (std::int32_t i = 0; i < page->itemCount; ++i)
            releaseItem(&page->items[i]);
        std::free(page->items);
        page->items = nullptr;
        page->itemCount = 0;
    }
    std::free(menu->pages);
    menu->pages = nullptr;
    menu->pageCount = 0;
    std::free(menu->ownedBlock);
    menu->ownedBlock = nullptr;
    // Both pointers refer to items freed above and must not outlive them.
    menu->focused = nullptr;
    menu->mouseOver = nullptr;
    menuClearPrompts();
}
