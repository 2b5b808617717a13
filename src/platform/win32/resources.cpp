/*
 * Keeps a process-wide table of resources under text keys, filled by the resourceAdd functions and
 * searched by the load and find functions. An accelerator handle points to a table the map owns,
 * while a dialog entry is the caller's own pointer. The maps have no lock, so additions must not
 * run at the same time as lookups on another thread.
 */
#include "platform/win32/resources.h"

#include <map>
#include <memory>
#include <string>

#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/window_internal.h"

// Has no members: the address of processModule serves as the handle.
struct ModuleObject {};
struct IconObject {};

namespace {

struct Resources {
    std::map<std::string, std::unique_ptr<AcceleratorTable>> accelerators;
    std::map<std::string, const DialogTemplate*> dialogs;
};

Resources& resources()
{
    static Resources* r = new Resources;
    return *r;
}

ModuleObject processModule;
IconObject arrowCursor;

// A number names the same resource as "#number".
bool keyOf(LPCSTR name, std::string* key)
{
    if (!name)
        return false;
    // The number 5 and the text "#5" both give the key "#5". A number must be caught here, since
    // it is not the address of a string.
    if (IS_INTRESOURCE(name))
        *key = "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
    else
        *key = name;
    return true;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    return moduleName ? nullptr : &processModule;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR tableName)
{
    std::string key;
    if (keyOf(tableName, &key)) {
        auto it = resources().accelerators.find(key);
        if (it != resources().accelerators.end())
            return it->second.get();
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HICON LoadIconA(HINSTANCE, LPCSTR)
{
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName)
{
    // Compares the pointer value, not text: IDC_ARROW is a number in pointer form.
    if (!instance && cursorName == IDC_ARROW)
        return &arrowCursor;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

void resourceAddAccelerators(LPCSTR name, const ACCEL* entries, int count)
{
    std::string key;
    if (!keyOf(name, &key) || count < 0 || (count > 0 && !entries))
        return;
    auto& slot = resources().accelerators[key];
    if (!slot)
        slot = std::make_unique<AcceleratorTable>();  // a handle once given out stays valid
    // Refills the table in place, so a handle loaded earlier sees the new entries too.
    slot->entries.assign(entries, entries + count);
}

void resourceAddDialog(LPCSTR name, const DialogTemplate* dialogTemplate)
{
    std::string key;
    if (keyOf(name, &key) && dialogTemplate)
        resources().dialogs[key] = dialogTemplate;
}

const DialogTemplate* resourceFindDialog(LPCSTR name)
{
    std::string key;
    if (!keyOf(name, &key))
        return nullptr;
    auto it = resources().dialogs.find(key);
    return it == resources().dialogs.end() ? nullptr : it->second;
}
