// The first page of a new career: the driver's name, nickname, class and
// face, written straight into the career record, and "StartCareer", which
// resets the rest of the career for the new driver.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "car/event/event_ladder.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "career/career_page_kit.h"
#include "career/career_record.h"
#include "career/career_tables.h"
#include "career/event_pages.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/pages_internal.h"

std::int32_t careerFlowFlag;

const char driverNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890 !\"$%&'()*+,-./:;?\\_`<=>@[]^{|}~#";

namespace {

const char* const folder = "art/menus/driver create";
const char* const faceKeys[careerFaceCount] = {"male01",   "male02",   "male03",   "male04",
                                               "female01", "female02", "female03", "female04"};
constexpr std::int32_t nameBufferSize = driverNameMaxLength + 1;

// The main set's career page, and the id its "create driver" button leads to.
constexpr std::uint32_t mainCareerPageId = menuPageId(0x24);

enum : std::uint32_t {
    nameId = menuItemId(0x21),
    nicknameId = menuItemId(0xB1),
    classId = menuItemId(0xB2),
    faceId = menuItemId(0xB3),
    startId = menuItemId(0xB4),
};

// A row's label, lit ("-selected") while its value has the focus.
MenuItem* row(MenuPage* page, std::int32_t* n, const char* key, float y)
{
    MenuItem* label = careerImage(page, (*n)++, folder, key, 130.0f, y, 180, 36);
    if (!label)
        return nullptr;
    char selected[64];
    std::snprintf(selected, sizeof selected, "%s-selected", key);
    menupages::addSelectedLook(static_cast<MenuImageData*>(label->typeData), menuLoadTexture(folder, selected));
    return label;
}

void follow(MenuItem* label, MenuItem* value)
{
    if (!label || !value)
        return;
    label->focusRedirect = value;
    if (MenuCommand* command = menuAddCommand(label, menuOnEnterNow, 8, 0.0f, 0.0f)) {
        auto* data = static_cast<MenuFollowData*>(command->data);
        data->link = value;
        data->flags = 1;
    }
}

// A choice takes left and right; Accept does nothing there, and S saves the
// driver.
void choicePrompts(MenuItem* choice)
{
    careerAddPrompt(choice, menuOnActiveFocused, 4, nullptr);
    careerAddPrompt(choice, menuOnActiveFocused, 3, "save driver", menuActionSaveDriver);
}

}  // namespace

void driverCreateStartCareer()
{
    careerResetNew();
    careerFlowFlag = 1;
    // The page gave the tune of the class it opened with; the career races
    // the class chosen on it.
    tuningCurrentClass = std::clamp(careerRecord.carClass, 0, 2);
    tuningSetClassDefaults();
}

std::int32_t menuBuildDriverCreatePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot)
{
    MenuPage* page = careerPageIn(menu, slot, 30);
    if (!page)
        return careerNextSlot(menu, slot);
    page->parentId = mainCareerPageId;
    std::int32_t n = 0;
    MenuItem* driver = careerPageDriver(page, n++);
    careerAddCall(driver, menuOnEnter, tuningSetClassDefaults);
    // Left and right adjust the rows: the slot the name field and the
    // options pages use for it, which the bar leaves to the arrows. Accept's
    // prompt is each row's own: the name field's "adjust" (editing), none on
    // the choices, "save driver" on the start buttons.
    careerAddPrompt(driver, menuOnEnter, 10, "adjust");
    careerAddPrompt(driver, menuOnEnter, 3, "save driver", menuActionSaveDriver);
    careerAddPrompt(driver, menuOnEnter, 5, getMessageString(223));
    n = menuAddBackgroundItem(page, n, 0);
    n = careerHeader(page, n, "driver create", "driver-create-header");

    MenuItem* nameLabel = row(page, &n, "name", 120.0f);
    // Behind the entry field: its margins either side, centred on its line.
    careerImage(page, n++, "art/menus/generic", "whitebox", 390.0f, 124.0f, 190, 28);
    MenuItem* name = menuInitItem(page, n);
    itemIds[slot][n++] = nameId;
    menuSetItemPos(name, 305.0f, 110.0f, 0.3f);
    if (MenuTextEntryData* entry = menuMakeTextEntry(name, careerRecord.playerName, nameBufferSize)) {
        entry->charset = driverNameChars;
        entry->fieldWidth = menuLayoutX(170.0f);
        entry->margin = 10.0f;
        entry->nameField = 1;
    }
    menuLinkItem(name, 0, nicknameId, 0, 0);
    follow(nameLabel, name);

    MenuItem* nicknameLabel = row(page, &n, "nickname", 170.0f);
    MenuItem* nickname = menuInitItem(page, n);
    itemIds[slot][n++] = nicknameId;
    menuSetItemPos(nickname, 400.0f, 170.0f, 0.3f);
    menuMakeSpinner(nickname, const_cast<const char**>(careerNicknames), careerNicknameCount, &careerRecord.nickname);
    menuLinkItem(nickname, nameId, classId, 0, 0);
    follow(nicknameLabel, nickname);
    choicePrompts(nickname);

    MenuItem* classLabel = row(page, &n, "class", 220.0f);
    MenuItem* carClass = menuInitItem(page, n);
    itemIds[slot][n++] = classId;
    menuSetItemPos(carClass, 400.0f, 220.0f, 0.3f);
    menuMakeSpinner(carClass, const_cast<const char**>(careerClassNames), careerClassCount, &careerRecord.carClass);
    menuLinkItem(carClass, nicknameId, faceId, 0, 0);
    follow(classLabel, carClass);
    choicePrompts(carClass);

    // The faces on a strip, a screen apart, stepped by left and right; the
    // row's label lights while the strip has the focus, as the others do.
    MenuItem* faceLabel = row(page, &n, "face", 305.0f);
    const std::int32_t firstFace = n;
    for (std::int32_t k = 0; k < careerFaceCount; ++k)
        careerImage(page, n++, folder, faceKeys[k], 320.0f + 640.0f * static_cast<float>(k), 305.0f, 96, 96);
    MenuItem* faces = menuInitItem(page, n);
    itemIds[slot][n++] = faceId;
    menuSetItemPos(faces, 320.0f, 305.0f, 0.4f);
    if (MenuListData* list = menuMakeList(faces, 9, nullptr, careerFaceCount, &careerRecord.face, 2)) {
        if (list->items) {
            for (std::int32_t k = 0; k < careerFaceCount; ++k)
                list->items[k] = &page->items[firstFace + k];
        }
        list->arrowOffset = 80;
    }
    faces->width = 200;
    faces->height = 100;
    menuLinkItem(faces, classId, startId, 0, 0);
    follow(faceLabel, faces);
    choicePrompts(faces);

    MenuItem* window = careerImage(page, n++, folder, "driver-create-window", 540.0f, 305.0f, 120, 60);
    MenuItem* start = careerImage(page, n, folder, "StartCareer", 320.0f, 400.0f, 200, 40);
    itemIds[slot][n++] = startId;
    for (MenuItem* go : {start, window}) {
        if (!go)
            continue;
        go->mouseSelectable = 1;
        go->acceptEnabled = 1;
        go->itemLinkId = commonLevelResetItemId;
        go->width = 200;
        go->height = 40;
        careerAddCall(go, menuOnLeaveFocused, driverCreateStartCareer);
        // Accept saves the driver here: one "save driver" on the bar.
        careerAddPrompt(go, menuOnActiveFocused, 4, "save driver");
        careerAddPrompt(go, menuOnActiveFocused, 3, nullptr);
    }
    // "save driver" (S) from any row that is not being typed into.
    if (MenuCommand* hotkey = start ? menuAddCommand(start, menuOnEnterNow, 6, 0.0f, 0.0f) : nullptr)
        static_cast<MenuHotkeyData*>(hotkey->data)->action = menuActionSaveDriver;
    menuLinkItem(start, faceId, 0, 0, 0);
    if (auto* image = start ? static_cast<MenuImageData*>(start->typeData) : nullptr) {
        // The focused button shows its lit picture.
        image->frames[0] = static_cast<Texture**>(std::calloc(1, sizeof(Texture*)));
        if (image->frames[0]) {
            image->frames[0][0] = menuLoadTexture(folder, "StartCareer-selected");
            image->frameCount[0] = 1;
        }
    }
    name->hasFocus = 1;
    menuAddPromptBar(page, n, 1);
    return slot + 1;
}
