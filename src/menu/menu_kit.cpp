// The construction kit that page builders share: standard items, item makers,
// mouse geometry, money and format text, the drawn panels and bars, the sound
// preview of the option sliders, the bar value editor and the options revert.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/input/input_bindings.h"
#include "kit/engine/texture_path.h"
#include "kit/draw2d/sprites.h"
#include "kit/state/startup_words.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"

// Input of menuSetAmbientSound, which clamps it to the range 0 to 1 before use, so a value outside
// that range is cut there and not here.
float menuSliderValueWord;
std::int32_t menuPreviewActive;
// Read it together with previewEmitterId: the pointer alone does not prove that the object behind
// it is still the one created here.
GenObject* menuPreviewEmitter;

namespace {

constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA grey{128, 128, 128, 255};
constexpr ColourRGBA backgroundColour{26, 32, 215, 255};
// Used as the end time of commands that should last as long as their page; 9999999 seconds is
// about 115 days.
constexpr float foreverSeconds = 9999999.0f;
// How long a value arrow must be held in menuAdjustValue before the value starts to repeat.
constexpr float repeatAfterSeconds = 0.2f;

// Holds real data only while savedOptionsTaken is true; before that it is all zeros and must not
// be copied back.
OptionsRecord savedOptions;
bool savedOptionsTaken;
// Id of the emitter at the moment it was created, with 0 meaning that there is none.
std::uint32_t previewEmitterId;
std::int32_t previewEffectsStarted;

// The meter art, loaded with the slots; the other slots alias the art loaded
// at start-up.
Texture* ownedSlots[5];

// Gives an item a fresh, zeroed data block of type T and sets the type number that goes with it.
// The caller must pass the number that belongs to T, since nothing here checks the pair. The item
// owns the block through typeData.
template <class T>
T* makeTypeData(MenuItem* item, std::int32_t type)
{
    if (!item)
        return nullptr;
    // calloc runs no constructor, so T has to be a plain struct for which all zero bytes are a
    // valid start. The makers rely on this and write only the fields that differ from zero.
    auto* data = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (!data)
        return nullptr;
    // The old block goes only after the new one exists, so a failed allocation leaves the item
    // with its former type and data still matching.
    std::free(item->typeData);
    item->typeData = data;
    item->type = type;
    return data;
}

// The width may be negative to mirror the picture, and it then lands in item->width as well, which
// the caller has to put right. The item is returned even if its image data could not be allocated.
MenuItem* imageItem(MenuPage* page, std::int32_t index, Texture* texture, float x, float y, std::int32_t width,
                    std::int32_t height, std::int32_t layer, ColourRGBA colour)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.5f);
    item->colour = colour;
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    menuMakeImage(item, texture, width, height, layer);
    item->width = width;
    item->height = height;
    return item;
}

MenuHoverData* addHover(MenuItem* item, ColourRGBA hover, ColourRGBA normal)
{
    // The command number decides which data block menuAddCommand attaches, so 27 and the cast to
    // MenuHoverData below must change together.
    MenuCommand* command = menuAddCommand(item, menuOnEnterNow, 27, 0.0f, foreverSeconds, -1.0f, 1);
    if (!command)
        return nullptr;
    auto* hoverData = static_cast<MenuHoverData*>(command->data);
    hoverData->hover = hover;
    hoverData->colourA = normal;
    hoverData->colourB = normal;
    return hoverData;
}

bool previewEmitterAlive()
{
    // The id comparison catches a pointer whose object has been replaced by another one, and the
    // test against 0 keeps a failed creation from counting as alive.
    return menuPreviewEmitter && menuPreviewEmitter->id == previewEmitterId && previewEmitterId != 0;
}

void ensurePreviewEmitter()
{
    if (previewEmitterAlive())
        return;
    // A failed creation stores id 0, so previewEmitterAlive stays false and the next call tries
    // again.
    menuPreviewEmitter = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "src/menu/menu_kit.cpp");
    previewEmitterId = menuPreviewEmitter ? menuPreviewEmitter->id : 0;
    if (menuPreviewEmitter)
        menuPreviewEmitter->ownerSlot = &menuPreviewEmitter;
}

// Starts the preview sound, or sets its volume when it plays already.
void previewSound(std::int32_t id, float volume)
{
    if (soundIsPlaying(id))
        soundSetVolumeByKey(0, id, volume);
    else
        soundRequestObjectVolume(menuPreviewEmitter, nullptr, nullptr, id, volume);
}

bool inBox(float left, float top, float width, float height)
{
    // Both edges are excluded, so a box of zero width or height never contains the mouse. The box
    // must be in the same coordinates as menuMouseX and menuMouseY, because nothing is converted
    // here.
    const float mx = menuMouseX(), my = menuMouseY();
    return mx > left && mx < left + width && my > top && my < top + height;
}

}  // namespace

// ---- standard items ----

std::int32_t menuAddBackgroundItem(MenuPage* page, std::int32_t index, std::int32_t video)
{
    Texture* gradient = menuLoadTexture("art/menus", "MenuGrad");
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    // The gradient takes the given index and the panel the one after it. The result is index + 2
    // even if an item could not be made, so the following items keep their places.
    if (MenuItem* item = imageItem(page, index, gradient, 320.0f, 240.0f, static_cast<std::int32_t>(w),
                                   static_cast<std::int32_t>(h), 2, backgroundColour)) {
        item->mouseSelectable = 0;
        item->acceptEnabled = 0;
    }
    if (MenuItem* panel = menuInitItem(page, index + 1)) {
        menuSetItemPos(panel, 320.0f, 240.0f, 0.9f);
        panel->type = 8;
        panel->width = static_cast<std::int32_t>(w);
        panel->height = static_cast<std::int32_t>(h);
        panel->colour = white;
        panel->scaleX = panel->scaleY = panel->scaleZ = 1.0f;
        panel->mouseSelectable = 0;
        panel->acceptEnabled = 0;
        // The video panel's record belongs to the video layer; the index is
        // kept in the reserved word until it takes it.
        panel->reserved = static_cast<std::uint32_t>(video);
    }
    return index + 2;
}

// Adds a fixed 595 by 54 picture centred at 320, 36. A null folder leaves the path at
// "art/menus/", and the index advances even when the item could not be made.
std::int32_t menuAddArtItem(MenuPage* page, std::int32_t index, const char* folder, const char* textureName)
{
    char path[256];
    std::snprintf(path, sizeof path, "art/menus/%s", folder ? folder : "");
    Texture* texture = menuLoadTexture(path, textureName);
    if (MenuItem* item = imageItem(page, index, texture, 320.0f, 36.0f, 595, 54, 4, white)) {
        item->mouseSelectable = 0;
        item->acceptEnabled = 0;
    }
    return index + 1;
}

// Adds the wanted buttons with back first: with both flags set and index 5, back becomes item 5,
// select item 6 and the result is 7. An unwanted button uses no index, and a failed item ends the
// work with the index it would have had.
std::int32_t menuAddBackSelectButtons(MenuPage* page, std::int32_t index, float entryDelay, std::int32_t,
                                      std::int32_t selectFlag, std::int32_t backFlag, MenuItem* selectTarget,
                                      std::uint32_t selectTargetId)
{
    // The message number also serves as the button's identity: the code below compares it with 222
    // for select and 223 for back.
    struct Button {
        bool wanted;
        std::int32_t message;
        float x;
        void (*refresh)(MenuItem*, std::int32_t, std::int32_t);
    };
    const Button buttons[2] = {
        {backFlag != 0, 223, 90.0f, menuBackButtonRefresh},
        {selectFlag != 0, 222, 550.0f, menuSelectButtonRefresh},
    };
    for (const Button& button : buttons) {
        if (!button.wanted)
            continue;
        MenuItem* item = menuInitItem(page, index);
        if (!item)
            return index;
        menuSetItemPos(item, button.x, 440.0f, 0.1f);
        item->colour = white;
        item->scaleX = item->scaleY = item->scaleZ = 1.0f;
        MenuTextData* text = menuMakeText(item, 3, getMessageString(button.message), 0, 2, 200.0f, 30.0f);
        if (text) {
            // textMeasureWidth takes only the string and works from the current text state, so
            // font and scale are set first. They match font 0 and the style scale of 1 that
            // menuMakeText stored.
            textSetFont(0);
            textSetScale(1.0f, 1.0f);
            text->measuredWidth = textMeasureWidth(text->text) + 1.0f;
        }
        if (MenuHoverData* hover = addHover(item, ColourRGBA{31, 90, 197, 255}, white)) {
            if (button.message == 222)
                hover->visible = menuSelectButtonVisible;
        }
        if (MenuCommand* refresh = menuAddCommand(item, menuOnEnterNow, 19, 0.0f, foreverSeconds, -1.0f, 1))
            static_cast<MenuCallDrawData*>(refresh->data)->update = button.refresh;
        // The entry takes two moves. The first has no duration and puts the button 71 layout units
        // further down, the second brings it back to its resting place. With a delay of 0.5 it
        // rises between 0.5 and 0.6 seconds; with a delay of 0 it simply stands there.
        if (entryDelay > 0.0f) {
            if (MenuCommand* drop = menuAddCommand(item, menuOnEnter, 0, 0.0f, 0.0f)) {
                auto* move = static_cast<MenuMoveData*>(drop->data);
                move->x = item->x;
                move->y = item->y + menuLayoutY(71.0f);
                move->z = item->z;
            }
            if (MenuCommand* rise = menuAddCommand(item, menuOnEnter, 0, entryDelay, entryDelay + 0.1f)) {
                auto* move = static_cast<MenuMoveData*>(rise->data);
                move->x = item->x;
                move->y = item->y;
                move->z = item->z;
            }
        }
        // A link is given either as a pointer or as an id. When the pointer is known the id is set
        // to 0, so the two can never name different targets.
        if (button.message == 223) {
            item->pageLink = page->parent;
            item->pageLinkId = page->parent ? 0 : page->parentId;
        } else {
            item->itemLink = selectTarget;
            item->itemLinkId = selectTarget ? 0 : selectTargetId;
            item->onSelect = menuSelectButtonPress;
        }
        ++index;
    }
    return index;
}

std::int32_t menuAddScrollTextItem(MenuPage* page, std::int32_t index)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return index;
    auto* prompts = makeTypeData<MenuPromptSetData>(item, 33);
    if (prompts) {
        // The zeroed block would leave every action at 0, so each entry is set to -1 explicitly
        // before the two texts are filled in.
        for (std::int32_t& action : prompts->actions)
            action = -1;
        prompts->texts[5] = getMessageString(223);
        prompts->texts[11] = "scroll choices";
    }
    return index + 1;
}

// Adds up to two arrow items that share one picture of a right arrow. They act through
// menuGoToLinkedItem, but itemLink is not set here; until the caller sets it, selecting an arrow
// has no effect.
std::int32_t menuAddMeterItems(MenuPage* page, std::int32_t index, std::int32_t leftFlag, float x1, float y1,
                               std::int32_t rightFlag, float x2, float y2)
{
    const struct {
        bool wanted;
        float x, y;
        bool mirrored;
    } arrows[2] = {{leftFlag != 0, x1, y1, true}, {rightFlag != 0, x2, y2, false}};
    for (const auto& arrow : arrows) {
        if (!arrow.wanted)
            continue;
        Texture* texture = menuLoadTexture("art/menus/generic", "MeterRightArrow.png");
        // Without a texture the arrow falls back to 14 by 16, so the item still has an area for
        // the mouse.
        const std::int32_t w = texture ? static_cast<std::int32_t>(menuTextureWidth(texture)) : 14;
        const std::int32_t h = texture ? static_cast<std::int32_t>(menuTextureHeight(texture)) : 16;
        MenuItem* item = imageItem(page, index, texture, arrow.x, arrow.y, arrow.mirrored ? -w : w, h, 4, grey);
        if (!item)
            return index;
        // For the left arrow imageItem stored -w in the item as well. The item needs the positive
        // size while the image data keeps the negative one for mirroring: with a 14 wide texture
        // the image has -14 and the item 14.
        item->width = w;
        item->onSelect = menuGoToLinkedItem;
        item->acceptEnabled = 0;
        addHover(item, white, grey);
        ++index;
    }
    return index;
}

// ---- item makers ----

MenuTextData* menuMakeText(MenuItem* item, std::int32_t type, const char* text, std::int32_t font,
                           std::int32_t align, float boxWidth, float boxHeight)
{
    auto* data = makeTypeData<MenuTextData>(item, type);
    if (!data)
        return nullptr;
    // Only the pointer is kept, so the string must outlive the item; a null becomes an empty
    // string, so later code always finds a valid one.
    data->text = text ? text : "";
    data->shown = data->text;
    data->font = font;
    data->align = align;
    data->styleScaleX = data->styleScaleY = 1.0f;
    data->boxWidth = boxWidth;
    data->boxHeight = boxHeight;
    data->shadowX = data->shadowY = 2.0f;
    data->highlight = ColourRGBA{255, 255, 0, 255};
    data->scrollSpeed = 20.0f;
    return data;
}

MenuImageData* menuMakeImage(MenuItem* item, Texture* texture, std::int32_t width, std::int32_t height,
                             std::int32_t layer)
{
    auto* data = makeTypeData<MenuImageData>(item, 1);
    if (!data)
        return nullptr;
    data->width = width;
    data->height = height;
    // The texture range runs from 0 to 1, so the whole picture is shown; the lower corner is
    // already 0 from the zeroed block.
    data->u1 = data->v1 = 1.0f;
    data->layer = layer;
    // Without a texture the one frame draws as a plain quad in the item colour.
    data->frames[3] = static_cast<Texture**>(std::calloc(1, sizeof(Texture*)));
    // If the one-entry frame array could not be allocated, frameCount stays 0 and the data is
    // still returned.
    if (data->frames[3]) {
        data->frames[3][0] = texture;
        data->frameCount[3] = 1;
    }
    return data;
}

MenuStaticImageData* menuMakeStaticImage(MenuItem* item, Texture** texture, std::int32_t width,
                                         std::int32_t height, std::int32_t layer)
{
    auto* data = makeTypeData<MenuStaticImageData>(item, 14);
    if (!data)
        return nullptr;
    // Keeps the address of the texture pointer, not the texture, so a later change to that
    // variable reaches the item. The variable must therefore live as long as the item does.
    data->texture = texture;
    data->width = width;
    data->height = height;
    data->layer = layer;
    return data;
}

MenuSliderData* menuMakeSlider(MenuItem* item, const char* label, float* edited, float minimum, float maximum,
                               float step)
{
    auto* data = makeTypeData<MenuSliderData>(item, 5);
    if (!data)
        return nullptr;
    // Label and edited value are kept by address, so both must stay valid for the life of the
    // item.
    data->label = label;
    data->edited = edited;
    data->minimum = minimum;
    data->maximum = maximum;
    data->step = step;
    data->halfLength = 80;
    data->textScaleX = data->textScaleY = 1.0f;
    data->displayFactor = 1.0f;
    data->fieldWidth = 1;
    data->unit = "";
    data->takesMouse = 1;
    // The textures are copied out of the slots now. menuFillTextureSlots has to run before sliders
    // are made, and a slider does not notice when the slots change later.
    data->rightArrow = menuSlot(menuSlotMeterArrow);
    data->bar = menuSlot(menuSlotMeterBar);
    data->knob = menuSlot(menuSlotMeterMarker);
    // Only a height of 0 is replaced, so a page builder may set its own height before calling the
    // maker.
    if (item->height == 0)
        item->height = 24;
    return data;
}

MenuSpinnerData* menuMakeSpinner(MenuItem* item, const char** entries, std::int32_t count, std::int32_t* selected)
{
    auto* data = makeTypeData<MenuSpinnerData>(item, 11);
    if (!data)
        return nullptr;
    data->entries = entries;
    data->count = count;
    data->selected = selected;
    data->align = 1;
    data->arrow = menuSlot(menuSlotArrow);
    if (item->height == 0)
        item->height = 24;
    // Such a spinner is still built and returned; the message only tells the page builder about
    // it.
    if (count < 1)
        debugOutputPrintf("menu: a spinner without entries takes no input\n");
    return data;
}

MenuTextEntryData* menuMakeTextEntry(MenuItem* item, char* buffer, std::int32_t bufferSize)
{
    auto* data = makeTypeData<MenuTextEntryData>(item, 12);
    if (!data)
        return nullptr;
    data->buffer = buffer;
    // The size counts the terminating zero: a buffer of 16 bytes accepts 15 characters, and a size
    // of 0 or less accepts none.
    data->maxLength = bufferSize > 0 ? bufferSize - 1 : 0;
    data->charset = menuAllowedChars;
    data->margin = 10.0f;
    if (buffer && bufferSize > 0) {
        // The terminator is written before strlen runs, so the length count cannot leave the
        // buffer even if the caller passed it unterminated.
        buffer[bufferSize - 1] = '\0';
        data->length = static_cast<std::int32_t>(std::strlen(buffer));
    }
    if (item->height == 0)
        item->height = 24;
    return data;
}

MenuListData* menuMakeList(MenuItem* item, std::int32_t type, const std::uint32_t* childIds, std::int32_t count,
                           std::int32_t* selected, std::uint32_t flags)
{
    // Checked before anything is allocated, so a wrong type leaves the item as it was.
    if (type != 9 && type != 10)
        return nullptr;
    auto* data = makeTypeData<MenuListData>(item, type);
    if (!data || count < 0)
        return data;
    // The extra entry keeps the request above zero bytes for an empty list and leaves a zero entry
    // behind the last child.
    data->items = static_cast<MenuItem**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(MenuItem*)));
    data->itemIds = static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(std::uint32_t)));
    if (!data->items || !data->itemIds)
        return data;
    if (childIds)
        std::memcpy(data->itemIds, childIds, sizeof(std::uint32_t) * static_cast<std::size_t>(count));
    // The count is set only once both arrays exist. After a failed allocation or a negative count
    // the caller gets a block with count 0, so a loop over the children does nothing. With
    // childIds null the count is still set, but all ids are 0.
    data->count = count;
    data->selected = selected;
    data->flags = flags;
    data->maxX = data->winMaxX = screenWidth;
    data->maxY = data->winMaxY = screenHeight;
    data->arrowOffset = 40;
    return data;
}

// Works like menuMakeList without the selection and the arrows: count stays 0 until both arrays
// exist, and the clip area starts as the whole screen.
MenuPanelData* menuMakePanel(MenuItem* item, const std::uint32_t* childIds, std::int32_t count, std::uint32_t flags)
{
    auto* data = makeTypeData<MenuPanelData>(item, 13);
    if (!data || count < 0)
        return data;
    data->items = static_cast<MenuItem**>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(MenuItem*)));
    data->itemIds = static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(std::uint32_t)));
    if (!data->items || !data->itemIds)
        return data;
    if (childIds)
        std::memcpy(data->itemIds, childIds, sizeof(std::uint32_t) * static_cast<std::size_t>(count));
    data->count = count;
    data->flags = flags;
    data->maxX = data->winMaxX = screenWidth;
    data->maxY = data->winMaxY = screenHeight;
    return data;
}

Texture* menuLoadTexture(const char* folder, const char* name)
{
    // Before the engine starts (and in tools) there is nothing to load into.
    if (!name || !renderEngine)
        return nullptr;
    char file[260];
    const std::size_t length = folder ? std::strlen(folder) : 0;
    // Two bytes are needed for the slash and the terminator, so a folder may have up to 258
    // characters. A longer one is refused rather than cut, since a cut path would name a different
    // folder.
    if (length + 2 > sizeof file)
        return nullptr;
    std::memcpy(file, folder, length);
    file[length] = '/';
    file[length + 1] = '\0';
    // textureLoad receives only the name, so the folder has to be set immediately before it.
    setTexturePath(file, nullptr);
    return textureLoad(name, nullptr);
}

// ---- geometry and text ----

void menuCentreRect(float* x, float* y, float width, float height)
{
    // Turns a centre into a left or top edge. The absolute size matters for mirrored pictures: a
    // centre of 320 with width -100 gives 270, just as with 100.
    if (x)
        *x -= std::fabs(width) * 0.5f;
    if (y)
        *y -= std::fabs(height) * 0.5f;
}

std::int32_t menuMouseInRect(float x, float y, float width, float height, std::int32_t horizontalMode,
                             std::int32_t verticalMode)
{
    // A mode says which part of the box the coordinate marks: 1 the left or top edge, 2 the right
    // or bottom edge, anything else the centre. For x = 100 and width 40 the box runs from 100 to
    // 140 in mode 1, 60 to 100 in mode 2 and 80 to 120 in mode 0.
    const float w = std::fabs(width), h = std::fabs(height);
    const float left = horizontalMode == 1 ? x : horizontalMode == 2 ? x - w : x - w * 0.5f;
    const float top = verticalMode == 1 ? y : verticalMode == 2 ? y - h : y - h * 0.5f;
    return inBox(left, top, w, h) ? 1 : 0;
}

// Writes whole units in groups of three, with the sign after the currency mark. The fraction is
// dropped after the sign has been removed, so -1.5 becomes "$-1".
void menuFormatMoney(char* buffer, std::size_t size, double amount)
{
    if (!buffer || size == 0)
        return;
    std::size_t used = 0;
    auto append = [&](const char* format, double value) {
        if (used >= size)
            return;
        // snprintf returns the length it wanted to write, not what fitted, so used is held at size
        // - 1. Once the buffer is full, further groups add nothing and the text stays terminated.
        const int n = std::snprintf(buffer + used, size - used, format, value);
        if (n > 0)
            used = std::min(size - 1, used + static_cast<std::size_t>(n));
    };
    buffer[0] = '\0';
    if (amount < 0.0) {
        std::snprintf(buffer, size, "$-");
        used = std::min<std::size_t>(2, size - 1);
        amount = -amount;
    } else {
        std::snprintf(buffer, size, "$");
        used = std::min<std::size_t>(1, size - 1);
    }
    // Past 1e18 the groups would lose digits; such amounts are not money.
    amount = std::min(std::floor(amount), 999999999999999999.0);
    // Finds the power of 1000 of the leading group. For 1234567 the loop sees 1234.567 and
    // 1.234567, which makes the divisor 1000000 and the first group 1.
    double divisor = 1.0;
    for (double x = amount * 0.001; x >= 1.0; x *= 0.001)
        divisor *= 1000.0;
    double q = std::trunc(amount / divisor);
    append("%0.0f", q);
    while (divisor > 1.0) {
        // Removes the group just written and steps down. In the same example 234567 remains and
        // gives ",234", then 567 gives ",567". The padding to three digits keeps inner zeros, so
        // 1005 becomes "$1,005".
        amount -= q * divisor;
        divisor *= 0.001;
        // Scaling by 0.001 is not exact in binary, and the small addition keeps a quotient just
        // below a whole number from being truncated to the one beneath it.
        q = std::trunc(amount / divisor + 1e-9);
        append(",%03.0f", q);
    }
}

// Formats integers from an array by reading the format itself, so the text can never ask for more
// arguments than count or for another type. "%d of %03d" with 5 and 12 gives "5 of 012"; "%d/%d"
// with only 7 gives "7/%d".
void menuFormatInts(char* out, std::size_t size, const char* format, const std::int32_t* args, std::int32_t count)
{
    if (!out || size == 0)
        return;
    std::size_t used = 0;
    auto put = [&](const char* text, std::size_t length) {
        // used never exceeds size - 1, so this subtraction cannot wrap and there is always a byte
        // left for the final zero.
        const std::size_t room = size - 1 - used;
        const std::size_t n = std::min(room, length);
        std::memcpy(out + used, text, n);
        used += n;
    };
    std::int32_t next = 0;
    const char* p = format ? format : "";
    while (*p && used + 1 < size) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        // %[flags][width][.precision]conversion, integers only.
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0", *q))
            ++q;
        // At most three digits are taken for the width and, below, for the precision. A fourth
        // digit then fails the conversion test and the text is copied as it stands.
        for (int digits = 0; *q >= '0' && *q <= '9' && digits < 3; ++digits)
            ++q;
        if (*q == '.') {
            ++q;
            for (int digits = 0; *q >= '0' && *q <= '9' && digits < 3; ++digits)
                ++q;
        }
        if (*q && std::strchr("diuxXc", *q) && next < count && args) {
            char conversion[16];
            const std::size_t length = static_cast<std::size_t>(q - p + 1);
            // Flags may repeat without limit, so the length of the whole conversion still has to
            // be checked before it is copied.
            if (length < sizeof conversion) {
                std::memcpy(conversion, p, length);
                conversion[length] = '\0';
                char piece[64];
                const int n = std::snprintf(piece, sizeof piece, conversion, args[next++]);
                // The result is cut to the 63 characters that piece can hold, because n may be
                // larger for a wide field.
                if (n > 0)
                    put(piece, std::min(sizeof piece - 1, static_cast<std::size_t>(n)));
                p = q + 1;
                continue;
            }
        }
        // Anything not recognised, such as "%s", loses no text: the percent sign is copied and the
        // loop goes on with the next character.
        put(p++, 1);
    }
    out[used] = '\0';
}

// ---- drawn pieces ----

Texture* menuSlot(std::int32_t slot)
{
    return spriteSlotTexture(slot);
}

float menuTextureWidth(const Texture* texture)
{
    // A missing texture or raster measures 0, which the bar and panel code below takes as a piece
    // to leave out.
    return texture && texture->raster ? static_cast<float>(texture->raster->width) : 0.0f;
}

float menuTextureHeight(const Texture* texture)
{
    return texture && texture->raster ? static_cast<float>(texture->raster->height) : 0.0f;
}

float menuSpaceHeight()
{
    // Depends on the current text state, so font and scale must be set before the call.
    return textGetCharHeight(' ') * textState.scaleY;
}

void menuDrawSprite(Texture* texture, float x, float y, float depth, float width, float height, float rotation,
                    const ColourRGBA* colour)
{
    if (!texture)
        return;
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    // A negative size means mirroring: the texture coordinates are swapped and the size made
    // positive. A width of -14 draws 14 wide with u running from 1 to 0.
    if (width < 0.0f) {
        std::swap(u0, u1);
        width = -width;
    }
    if (height < 0.0f) {
        std::swap(v0, v1);
        height = -height;
    }
    spriteDrawRotated(texture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), depth,
                      static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), rotation, u0, v0, u1, v1,
                      colour);
}

void menuDrawThreePartBar(float leftX, float centreY, float width, float height, std::int32_t highlighted,
                          std::int32_t left, std::int32_t middle, std::int32_t right, const ColourRGBA* colour)
{
    // The highlighted art of each piece sits in the slot right after the normal one, an order that
    // menuFillTextureSlots sets up for the buttons.
    const std::int32_t lift = highlighted ? 1 : 0;
    Texture* l = menuSlot(left + lift);
    Texture* m = menuSlot(middle + lift);
    Texture* r = menuSlot(right + lift);
    // With a height of 0 each piece keeps the height of its own texture; all are centred on
    // centreY either way.
    auto pieceHeight = [&](Texture* t) { return height > 0.0f ? height : menuTextureHeight(t); };
    const float lw = menuTextureWidth(l), rw = menuTextureWidth(r);
    auto draw = [&](Texture* t, float x, float w) {
        if (!t || w <= 0.0f)
            return;
        const float h = pieceHeight(t);
        spriteDraw(t, static_cast<std::int32_t>(x), static_cast<std::int32_t>(centreY - h * 0.5f),
                   static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), colour);
    };
    draw(l, leftX, lw);
    // The middle fills what the end pieces leave: a bar of 100 with ends of 12 stretches it to 76.
    // If nothing is left it is skipped, and the ends may then overlap.
    draw(m, leftX + lw, width - lw - rw);
    draw(r, leftX + width - rw, rw);
}

void menuDrawExtraControl(float left, float top, float width, float height)
{
    Texture* piece[9];
    // The nine pieces lie row by row, from top left to bottom right, which is why row * 3 + column
    // finds them below.
    for (std::int32_t i = 0; i < 9; ++i)
        piece[i] = menuSlot(menuSlotDialogFirst + i);
    const float lw = menuTextureWidth(piece[0]), rw = menuTextureWidth(piece[2]);
    const float th = menuTextureHeight(piece[0]), bh = menuTextureHeight(piece[6]);
    // Corners keep their size and only the middle stretches: a width of 200 with corners of 16
    // leaves 168. A box smaller than its corners gets no middle, and the corners then reach past
    // the given size.
    const float midW = std::max(0.0f, width - lw - rw);
    const float midH = std::max(0.0f, height - th - bh);
    const float xs[3] = {left, left + lw, left + lw + midW};
    const float ws[3] = {lw, midW, rw};
    const float ys[3] = {top, top + th, top + th + midH};
    const float hs[3] = {th, midH, bh};
    for (std::int32_t row = 0; row < 3; ++row) {
        for (std::int32_t column = 0; column < 3; ++column) {
            Texture* t = piece[row * 3 + column];
            if (!t || ws[column] <= 0.0f || hs[row] <= 0.0f)
                continue;
            spriteDraw(t, static_cast<std::int32_t>(xs[column]), static_cast<std::int32_t>(ys[row]),
                       static_cast<std::int32_t>(ws[column]), static_cast<std::int32_t>(hs[row]), &white);
        }
    }
}

void menuDrawButton(const char* label, float centreX, float centreY, float labelWidth, float depth,
                    std::int32_t highlighted)
{
    // The bar extends 12 beyond the label on each side: a label of 100 gives a bar of 124 that
    // starts 62 left of the centre. The height of 0 selects the height of the textures.
    menuDrawThreePartBar(centreX - labelWidth * 0.5f - 12.0f, centreY, labelWidth + 24.0f, 0.0f, highlighted,
                         menuSlotButtonLeft, menuSlotButtonMiddle, menuSlotButtonRight, &white);
    if (!label)
        return;
    // The label uses whatever font and scale are current, so the caller sets them first; depth
    // affects only the label.
    const float h = menuSpaceHeight();
    textSetDepth(menuTextDepth(depth));
    textSetPosition(centreX, centreY - h * 0.5f);
    textSetAlign(2);
    textPrint(label);
}

// ---- sound preview, value editor, links, options ----

void menuSetAmbientSound(std::int32_t code)
{
    if (code <= 0 || code > 9)
        return;
    ensurePreviewEmitter();
    const float value = std::clamp(menuSliderValueWord, 0.0f, 1.0f);
    // Codes 1 to 3 put the value into the options record as well as the sound system; codes 4 to 9
    // leave the record unchanged.
    switch (code) {
    case 1:
        optionsRecord.musicVolume = value;
        soundSetMusicVolumeOption(value);
        break;
    case 2:
        previewSound(99, 0.8f * optionsRecord.soundVolume);
        previewEffectsStarted = 1;
        optionsRecord.soundVolume = value;
        soundSetEffectsVolumeOption(value);
        break;
    case 3:
        previewSound(103, optionsRecord.announcerVolume - 0.01f);
        optionsRecord.announcerVolume = value;
        soundSetSpeechVolumeOption(value);
        break;
    default:
        if (!soundIsPlaying(103))
            soundRequestObjectVolume(menuPreviewEmitter, nullptr, nullptr, 100, 0.2f * optionsRecord.soundVolume);
        else
            soundSetPitchByKey(0, 100, static_cast<float>(1881 + static_cast<std::int32_t>(value * 500.0f)));
        break;
    }
}

void menuPreviewStop()
{
    // The object is destroyed only if it is still ours by id. The pointer and id are cleared in
    // any case, so a second call does nothing more and the next preview creates a new emitter.
    if (previewEmitterAlive())
        objectDestroy(menuPreviewEmitter);
    menuPreviewEmitter = nullptr;
    previewEmitterId = 0;
    menuPreviewActive = 0;
    previewEffectsStarted = 0;
}

// Edits a value with two arrows and a bar centred at x, y. The limits apply to the shown number,
// scale * value + offset, while step applies to the stored value. With scale 100, offset 0 and
// maximum 100, raising 0.98 by 0.05 would show 103, so the value is set to 1.0.
void menuAdjustValue(float x, float y, float minimum, float maximum, float* value, float step,
                     MenuAdjustState* state, std::int32_t target, float scale, float offset)
{
    if (!value || !state)
        return;
    // The limits and the bar divide by scale, so 0 is replaced by 1.
    if (scale == 0.0f)
        scale = 1.0f;
    const float sx = menuLayoutX(x), sy = menuLayoutY(y);
    const bool down = menuMouseDown(0);
    const bool click = menuMouseClicked(0);
    // States last only while the button is down: 2 raises, 3 lowers and 4 drags the bar.
    if (!down)
        state->state = 0;
    auto raise = [&] {
        *value += step;
        if (scale * *value + offset > maximum)
            *value = (maximum - offset) / scale;
    };
    auto lower = [&] {
        *value -= step;
        if (scale * *value + offset < minimum)
            *value = (minimum - offset) / scale;
    };
    auto press = [&](std::int32_t newState) {
        state->state = newState;
        menuPlayTickFlat();
        // The value from before the change is saved on the first press only. Further presses on
        // the same target keep it while held stays set, and held is not cleared in this function.
        if (!(state->held && state->lastTarget == target))
            state->saved = *value;
        state->lastTarget = target;
        state->held = 1;
        state->pressSeconds = 0.0f;
    };
    // The bar covers 70 to each side and the arrows 78 to 92, so their areas do not overlap. Only
    // the centre goes through the layout conversion; these sizes are used as they are.
    const float barLeft = sx - 70.0f, barWidth = 140.0f;
    if (click && menuMouseInRect(sx + 85.0f, sy, 14.0f, 16.0f, 0, 0)) {
        press(2);
        raise();
    } else if (click && menuMouseInRect(sx - 85.0f, sy, 14.0f, 16.0f, 0, 0)) {
        press(3);
        lower();
    } else if (click && menuMouseInRect(sx, sy, barWidth, 17.0f, 0, 0)) {
        state->state = 4;
    } else if (down && (state->state == 2 || state->state == 3)) {
        // After the wait the value changes by one step in every call, so the speed follows how
        // often the caller runs this.
        if (menuMouseHeldSeconds(0) > repeatAfterSeconds) {
            if (state->state == 2)
                raise();
            else
                lower();
        }
    }
    // Kept apart from the chain above so that a click on the bar takes effect in the same call.
    // The position is clamped, so the drag may leave the bar. A mouse 35 right of the left edge
    // gives 0.25; with limits 0 and 100, scale 100 and offset 0, that stores 0.25.
    if (down && state->state == 4) {
        const float t = std::clamp((menuMouseX() - barLeft) / barWidth, 0.0f, 1.0f);
        *value = ((maximum - minimum) * t + minimum - offset) / scale;
    }
}

void menuGoToLinkedItem(MenuItem* item)
{
    if (!item || !item->itemLink)
        return;
    menuGoToItem(item->itemLink);
    menuPlayTick();
}

void inputResetPlayerAction(std::int32_t player, std::int32_t action)
{
    if (ActionState* state = inputGetPlayerAction(player, action))
        actionStateReset(state);
}

void inputClearActionPress(ActionMap* map, std::int32_t action)
{
    ActionState* state = map ? map->GetAction(action) : nullptr;
    if (!state)
        return;
    // Clears the press fields of this one action directly and leaves the rest of its state as it
    // is.
    state->pressed = 0;
    state->down = 0;
    state->held = 0;
    state->repeated = 0;
    state->triggered = 0;
    state->repeatCount = 0;
}

void optionsSnapshot()
{
    // A new snapshot replaces the earlier one, so a revert goes back to the latest call.
    savedOptions = optionsRecord;
    savedOptionsTaken = true;
}

void optionsRevert()
{
    // Without a snapshot the zeroed record would overwrite the live options.
    if (!savedOptionsTaken)
        return;
    // The record comes first because the bindings are then loaded from it. The snapshot stays
    // valid, so a later revert can use it again.
    optionsRecord = savedOptions;
    actionMapLoadBindings(0, &optionsRecord);
    optionsApplyGraphics();
}

// ---- texture slots ----

void menuFillTextureSlots()
{
    for (std::int32_t i = 0; i < 9; ++i)
        spriteSlots[menuSlotTextFieldFirst + i] = genericMenuTextures[24 + i];
    // Normal and highlighted art alternate here for left, middle and right, because
    // menuDrawThreePartBar adds 1 to reach the highlighted piece: 9 is followed by 12, 10 by 13
    // and 11 by 14.
    const std::int32_t buttons[6] = {9, 12, 10, 13, 11, 14};
    for (std::int32_t i = 0; i < 6; ++i)
        spriteSlots[menuSlotButtonLeft + i] = genericMenuTextures[buttons[i]];
    for (std::int32_t i = 0; i < 9; ++i)
        spriteSlots[menuSlotDialogFirst + i] = genericMenuTextures[15 + i];
    // Drops the meter art of an earlier call before the slots are overwritten, otherwise those
    // textures would lose their only owner.
    menuReleaseTextureSlots();
    // The order must match the slots that start at menuSlotMeterBar. The arrow appears twice and
    // is loaded twice, so each entry has its own load to release.
    static const char* const meterNames[5] = {"MeterBar", "MeterMarker", "MeterRightArrow", "MeterValueBox",
                                              "MeterRightArrow"};
    for (std::int32_t i = 0; i < 5; ++i) {
        ownedSlots[i] = menuLoadTexture("art/menus/generic", meterNames[i]);
        spriteSlots[menuSlotMeterBar + i] = ownedSlots[i];
    }
}

void menuReleaseTextureSlots()
{
    // Covers only the five slots whose art is loaded here; the aliased slots keep theirs. Clearing
    // both arrays makes a repeated call do nothing. Sliders hold copies of these pointers, so they
    // must not be drawn after this.
    for (std::int32_t i = 0; i < 5; ++i) {
        if (ownedSlots[i])
            textureRelease(ownedSlots[i]);
        ownedSlots[i] = nullptr;
        spriteSlots[menuSlotMeterBar + i] = nullptr;
    }
}
