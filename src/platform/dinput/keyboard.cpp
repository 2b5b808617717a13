// The keyboard: a 256-byte key state by scan code, fed by SDL's key events,
// the lock toggles and the key names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dinput/dinput_internal.h"
#include "platform/win32/keystate.h"

namespace dinput {

namespace {

struct KeyEntry {
    BYTE scan;
    const char* name;
};

// Key names by scan code; bit 7 marks the extended keys.
const KeyEntry keyEntries[] = {
    {0x01, "Esc"},
    {0x02, "1"},
    {0x03, "2"},
    {0x04, "3"},
    {0x05, "4"},
    {0x06, "5"},
    {0x07, "6"},
    {0x08, "7"},
    {0x09, "8"},
    {0x0A, "9"},
    {0x0B, "0"},
    {0x0C, "-"},
    {0x0D, "="},
    {0x0E, "Backspace"},
    {0x0F, "Tab"},
    {0x10, "Q"},
    {0x11, "W"},
    {0x12, "E"},
    {0x13, "R"},
    {0x14, "T"},
    {0x15, "Y"},
    {0x16, "U"},
    {0x17, "I"},
    {0x18, "O"},
    {0x19, "P"},
    {0x1A, "["},
    {0x1B, "]"},
    {0x1C, "Enter"},
    {0x1D, "Ctrl"},
    {0x1E, "A"},
    {0x1F, "S"},
    {0x20, "D"},
    {0x21, "F"},
    {0x22, "G"},
    {0x23, "H"},
    {0x24, "J"},
    {0x25, "K"},
    {0x26, "L"},
    {0x27, ";"},
    {0x28, "'"},
    {0x29, "`"},
    {0x2A, "Shift"},
    {0x2B, "#"},
    {0x2B, "#"},
    {0x2C, "Z"},
    {0x2D, "X"},
    {0x2E, "C"},
    {0x2F, "V"},
    {0x30, "B"},
    {0x31, "N"},
    {0x32, "M"},
    {0x33, ","},
    {0x34, "."},
    {0x35, "/"},
    {0x36, "Right Shift"},
    {0x37, "Num *"},
    {0x38, "Alt"},
    {0x39, "Space"},
    {0x3A, "Caps Lock"},
    {0x3B, "F1"},
    {0x3C, "F2"},
    {0x3D, "F3"},
    {0x3E, "F4"},
    {0x3F, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x45, "Num Lock"},
    {0x46, "Scroll Lock"},
    {0x47, "Num 7"},
    {0x48, "Num 8"},
    {0x49, "Num 9"},
    {0x4A, "Num -"},
    {0x4B, "Num 4"},
    {0x4C, "Num 5"},
    {0x4D, "Num 6"},
    {0x4E, "Num +"},
    {0x4F, "Num 1"},
    {0x50, "Num 2"},
    {0x51, "Num 3"},
    {0x52, "Num 0"},
    {0x53, "Num Del"},
    {0x56, "\\"},
    {0x57, "F11"},
    {0x58, "F12"},
    {0x64, "F13"},
    {0x65, "F14"},
    {0x66, "F15"},
    {0x9C, "Num Enter"},
    {0x9D, "Right Ctrl"},
    {0xB5, "Num /"},
    {0xB7, "Prnt Scrn"},
    {0xB8, "Right Alt"},
    {0xC5, "Pause"},
    {0xC7, "Home"},
    {0xC8, "Up"},
    {0xC9, "Page Up"},
    {0xCB, "Left"},
    {0xCD, "Right"},
    {0xCF, "End"},
    {0xD0, "Down"},
    {0xD1, "Page Down"},
    {0xD2, "Insert"},
    {0xD3, "Delete"},
    {0xDB, "Left Win"},
    {0xDC, "Right Win"},
    {0xDD, "Application"},
};

class Keyboard final : public Device {
    // The keys as of the last read; the transitions read so far: all before
    // nextSequence_, and those after it already read (a later one whose
    // time came before an earlier one's).
    BYTE view_[256] = {};
    // What the last read reported: a press shows only as a key that read up
    // and now reads down.
    bool lastOut_[256] = {};
    std::uint64_t nextSequence_ = 0;
    std::vector<std::uint64_t> readAhead_;

protected:
    bool acceptsFormat(const DIDATAFORMAT& format) const override { return format.dwKind == c_dfDIKeyboard.dwKind; }

    HRESULT readState(LPVOID data) override
    {
        InputTable& table = inputTable();
        std::lock_guard<std::mutex> hold(table.lock);
        // A reader that fell behind the kept transitions starts from the keys
        // as they are.
        if (!table.keyQueue.empty() && nextSequence_ < table.keyQueue.front().sequence) {
            std::memcpy(view_, table.keys, sizeof(view_));
            nextSequence_ = table.nextSequence;
            readAhead_.clear();
        }
        // The transitions up to the read's time, in the order of their times;
        // a key pressed since the last read reads as down once, even if it is
        // up again by then. A press that could not show as one (a second tap
        // in one read, or a tap while the last read still said down) waits
        // for the next read, with the key's later transitions: every tap
        // reads as a press of its own.
        const LONGLONG until = keyboardStateTime();
        std::vector<const KeyTransition*> due;
        if (!table.keyQueue.empty()) {
            const std::uint64_t first = table.keyQueue.front().sequence;
            for (std::size_t i = static_cast<std::size_t>(nextSequence_ - first); i < table.keyQueue.size(); ++i) {
                const KeyTransition& t = table.keyQueue[i];
                if ((until == 0 || t.time <= until) &&
                    std::find(readAhead_.begin(), readAhead_.end(), t.sequence) == readAhead_.end())
                    due.push_back(&t);
            }
        }
        std::stable_sort(due.begin(), due.end(),
                         [](const KeyTransition* a, const KeyTransition* b) { return a->time < b->time; });
        bool pressed[256] = {};
        bool deferred[256] = {};
        for (const KeyTransition* t : due) {
            const BYTE scan = t->scan;
            if (deferred[scan])
                continue;
            if (t->down && !view_[scan] && (pressed[scan] || lastOut_[scan])) {
                deferred[scan] = true;
                continue;
            }
            view_[scan] = t->down ? 0x80 : 0;
            pressed[scan] |= t->down;
            readAhead_.push_back(t->sequence);
        }
        std::sort(readAhead_.begin(), readAhead_.end());
        std::size_t done = 0;
        while (done < readAhead_.size() && readAhead_[done] == nextSequence_) {
            ++nextSequence_;
            ++done;
        }
        readAhead_.erase(readAhead_.begin(), readAhead_.begin() + static_cast<std::ptrdiff_t>(done));
        auto* out = static_cast<BYTE*>(data);
        for (int i = 0; i < 256; ++i) {
            lastOut_[i] = view_[i] || pressed[i];
            out[i] = lastOut_[i] ? 0x80 : 0;
        }
        return DI_OK;
    }

    void onAcquire() override
    {
        InputTable& table = inputTable();
        std::lock_guard<std::mutex> hold(table.lock);
        std::memcpy(view_, table.keys, sizeof(view_));
        for (int i = 0; i < 256; ++i)
            lastOut_[i] = view_[i] != 0;
        nextSequence_ = table.nextSequence;
        readAhead_.clear();
    }

    void fillInfo(DIDEVICEINSTANCEA* instance) override
    {
        instance->guidInstance = GUID_SysKeyboard;
        instance->guidProduct = GUID_SysKeyboard;
        instance->dwDevType = DI8DEVTYPE_KEYBOARD;
        std::snprintf(instance->tszInstanceName, MAX_PATH, "Keyboard");
        std::snprintf(instance->tszProductName, MAX_PATH, "Keyboard");
    }

public:
    HRESULT GetProperty(const DIPROPERTYID& property, DIPROPHEADER* header) override
    {
        if (!header)
            return E_POINTER;
        if (property.id != DIPROP_KEYNAME.id)
            return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPSTRING) || header->dwHeaderSize != sizeof(DIPROPHEADER) ||
            header->dwHow != DIPH_BYOFFSET)
            return DIERR_INVALIDPARAM;
        const char* name = header->dwObj < 256 ? keyName(header->dwObj) : nullptr;
        if (!name)
            return DIERR_OBJECTNOTFOUND;
        auto* text = reinterpret_cast<DIPROPSTRING*>(header);
        size_t i = 0;
        for (; name[i] && i + 1 < MAX_PATH; ++i)
            text->wsz[i] = static_cast<unsigned char>(name[i]);
        text->wsz[i] = 0;
        return DI_OK;
    }
};

}  // namespace

const char* keyName(DWORD scanCode)
{
    for (const KeyEntry& e : keyEntries)
        if (e.scan == scanCode)
            return e.name;
    return nullptr;
}

Device* createKeyboard()
{
    return new (std::nothrow) Keyboard;
}

}  // namespace dinput

std::int16_t GetKeyState(int virtualKey)
{
    dinput::InputTable& table = dinput::inputTable();
    std::lock_guard<std::mutex> hold(table.lock);
    bool toggled;
    BYTE scan;
    switch (virtualKey) {
    case VK_CAPITAL:
        toggled = table.capsLock;
        scan = 0x3A;
        break;
    case VK_NUMLOCK:
        toggled = table.numLock;
        scan = 0x45;
        break;
    case VK_SCROLL:
        toggled = table.scrollLock;
        scan = 0x46;
        break;
    default:
        return 0;
    }
    std::uint16_t state = toggled ? 1 : 0;
    if (table.keys[scan])
        state |= 0x8000;
    return static_cast<std::int16_t>(state);
}
