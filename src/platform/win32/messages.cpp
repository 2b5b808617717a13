/*
 * Provides a Windows-style message queue on top of SDL. The thread that started video translates
 * SDL events into an input queue, while posted messages, the quit flag and timers sit behind a
 * lock where other threads can reach them. PeekMessageA drains SDL and then looks for a message in
 * a fixed order: posted, quit, input, paint, timers. WaitMessage sleeps in SDL or on a condition
 * variable, and a counter of signals keeps a wake-up from being lost between check and sleep. Key
 * text and modifiers, which a MSG cannot carry, are remembered for the last key message removed.
 */
#include "platform/win32/messages.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/codepage.h"
#include "platform/win32/debug.h"
#include "platform/win32/dialog.h"
#include "platform/win32/start_failure.h"
#include "platform/win32/instance.h"
#include "platform/win32/keys.h"
#include "platform/win32/quit_signal.h"
#include "platform/win32/timers.h"
#include "platform/win32/window_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Callers get only msg; when a key message is removed, noteRemoved saves the other fields that are
// needed later.
struct QueuedMessage {
    MSG msg{};
    Uint16 modifiers = 0;    // key messages: the modifier keys as they were
    std::string text;  // a key-down's typed text, for TranslateMessage
    // Text that SDL reports right after a key: joins a key-down, and goes
    // with a system key-down (Alt+letter types nothing).
    enum class Text { Separate, Joins, Dropped } textAfter = Text::Separate;
};

// Window and id together name a timer, and a null window means one that belongs to no window. The
// due time is on the steady clock, so setting the system time does not move it.
struct TimerRecord {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC procedure;
    Clock::time_point due;
};

struct Listener {
    SdlEventListener function;
    void* context;
};

// Filled when a key message is removed from the input queue. TranslateMessage,
// TranslateAcceleratorA and messagesKeyModifiers compare the caller's MSG with it to get back the
// text or modifiers of that key.
struct LastKey {
    bool valid = false;
    MSG msg{};
    Uint16 modifiers = 0;
    std::string text;
};

// Lock order: videoLock may be held while `lock` is taken, since pushing an SDL event under
// videoLock runs watchEvents, which calls signal(). Taking videoLock, or pushing an event, while
// holding `lock` could therefore deadlock.
struct Queue {
    // Shared with other threads, under `lock`.
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t signals = 0;  // bumped by everything that may end a wait
    std::deque<QueuedMessage> posted;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<TimerRecord> timers;
    UINT_PTR nextTimerId = 1;

    // Video, started once.
    std::mutex videoLock;
    std::atomic<int> videoState{0};  // 0 not started, 1 running, -1 failed
    std::thread::id windowThread;
    bool hasDisplay = false;
    Uint32 wakeEvent = 0;
    Uint32 raiseEvent = 0;

    // The window thread's own.
    std::deque<QueuedMessage> input;
    std::array<bool, SDL_NUM_SCANCODES> keyDown{};
    Uint32 buttons = 0;
    POINT cursor{};
    LastKey lastKey;
    std::vector<Listener> listeners;
    MessageWaitObserver observer = nullptr;
    void* observerContext = nullptr;
};

// Never destroyed: other threads may post while the process exits.
Queue& queue()
{
    static Queue* q = new Queue;
    return *q;
}

void signal()
{
    Queue& q = queue();
    {
        // The count changes under the lock, so a waiter cannot test it, miss this change and then
        // go to sleep.
        std::lock_guard<std::mutex> hold(q.lock);
        ++q.signals;
    }
    q.changed.notify_all();
}

bool onWindowThread()
{
    Queue& q = queue();
    return q.videoState.load() == 1 && std::this_thread::get_id() == q.windowThread;
}

// Something for the window thread from another thread: end its wait. SDL
// is not stopped under the push (win32VideoStop).
void wakeWindowThread()
{
    // Both kinds of sleep are covered: the signal ends a wait on the condition variable, the
    // pushed event one inside SDL. The window thread needs no event from itself, as it is not
    // asleep while it runs this.
    signal();
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.videoLock);
    if (q.videoState.load() == 1 && q.wakeEvent && std::this_thread::get_id() != q.windowThread) {
        SDL_Event wake{};
        wake.type = q.wakeEvent;
        SDL_PushEvent(&wake);
    }
}

// Runs on the thread that pushes an SDL event, just before SDL queues it.
int watchEvents(void*, SDL_Event*)
{
    // SDL ignores the return value of an event watch, so the event is queued in any case.
    signal();
    return 1;
}

void onNudge(const char*)
{
    // This runs on a listener thread of instance.cpp, so it only queues an event; the window is
    // raised in translate(), on the window thread.
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.videoLock);
    if (q.videoState.load() == 1 && q.raiseEvent) {
        SDL_Event raise{};
        raise.type = q.raiseEvent;
        SDL_PushEvent(&raise);
    }
}

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The time is that of the translation, and the point is the cursor last noted, so a caller
    // with a new position must call noteCursor first.
    return MSG{window, message, wParam, lParam, GetTickCount(), queue().cursor};
}

Uint16 trackedModifiers()
{
    // keyDown follows the events translated so far, so the result fits the event at hand and not
    // keys pressed after it that are still waiting in SDL.
    const auto& down = queue().keyDown;
    Uint16 mods = 0;
    if (down[SDL_SCANCODE_LSHIFT])
        mods |= KMOD_LSHIFT;
    if (down[SDL_SCANCODE_RSHIFT])
        mods |= KMOD_RSHIFT;
    if (down[SDL_SCANCODE_LCTRL])
        mods |= KMOD_LCTRL;
    if (down[SDL_SCANCODE_RCTRL])
        mods |= KMOD_RCTRL;
    if (down[SDL_SCANCODE_LALT])
        mods |= KMOD_LALT;
    if (down[SDL_SCANCODE_RALT])
        mods |= KMOD_RALT;
    return mods;
}

WPARAM mouseKeys()
{
    const Queue& q = queue();
    WPARAM keys = 0;
    if (q.buttons & SDL_BUTTON_LMASK)
        keys |= MK_LBUTTON;
    if (q.buttons & SDL_BUTTON_RMASK)
        keys |= MK_RBUTTON;
    if (q.buttons & SDL_BUTTON_MMASK)
        keys |= MK_MBUTTON;
    const Uint16 mods = trackedModifiers();
    if (mods & KMOD_SHIFT)
        keys |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        keys |= MK_CONTROL;
    return keys;
}

LPARAM pointParam(POINT p)
{
    // Without the clamp 40000 would wrap to a negative coordinate; it becomes 32767. Negative
    // values keep their 16-bit form: (-5, 10) gives 0xFFFB in the low word and 0x000A in the high
    // word.
    const auto clamp16 = [](LONG v) { return static_cast<WORD>(static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767))); };
    return MAKELPARAM(clamp16(p.x), clamp16(p.y));
}

void noteCursor(HWND window, POINT client)
{
    POINT screen = client;
    ClientToScreen(window, &screen);
    queue().cursor = screen;
}

void push(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    QueuedMessage m;
    m.msg = makeMessage(window, message, wParam, lParam);
    queue().input.push_back(std::move(m));
}

void translateKey(const SDL_KeyboardEvent& event)
{
    Queue& q = queue();
    const SDL_Scancode code = event.keysym.scancode;
    const bool down = event.type == SDL_KEYDOWN;
    // Recorded before the early returns below, so the modifiers stay right even when the key has
    // no scan code or there is no window to tell.
    if (code > SDL_SCANCODE_UNKNOWN && code < SDL_NUM_SCANCODES)
        q.keyDown[code] = down;
    const BYTE scan = keyScanCodeFromSdl(code);
    if (!scan)
        return;
    HWND window = windowFromSdlId(event.windowID);
    if (!window)
        window = windowKeyboardTarget();
    if (!window)
        return;
    const Uint16 mods = trackedModifiers() | event.keysym.mod;
    const bool alt = (mods & KMOD_ALT) != 0;
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    const BYTE virtualKey = keyVirtualKeyFromSdl(code);
    // Alt combinations, F10 and Alt itself are system keys; AltGr (Ctrl+Alt)
    // types characters.
    const bool system = !ctrl && (alt || virtualKey == VK_F10 || virtualKey == VK_MENU);
    // When Alt itself is released keyDown is already cleared; the test for VK_MENU is what still
    // makes this a system key-up.
    const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Bit 0 is a repeat count of 1, bit 29 means Alt is down, bit 30 that the key was down before
    // and bit 31 a release. For the A key, scan code 0x1E, the first press gives 0x001E0001, a
    // repeat 0x401E0001 and the release 0xC01E0001.
    LPARAM lParam = 1 | keyMessageScanBits(scan);
    if (alt)
        lParam |= LPARAM{1} << 29;
    if (!down)
        lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    else if (event.repeat)
        lParam |= LPARAM{1} << 30;
    QueuedMessage m;
    m.msg = makeMessage(window, message, virtualKey, lParam);
    m.modifiers = mods;
    if (message == WM_KEYDOWN)
        m.textAfter = QueuedMessage::Text::Joins;
    else if (message == WM_SYSKEYDOWN)
        m.textAfter = QueuedMessage::Text::Dropped;
    q.input.push_back(std::move(m));
}

void translateText(const SDL_TextInputEvent& event)
{
    Queue& q = queue();
    const std::string text = codePageFromUtf8(event.text);
    if (text.empty())
        return;
    HWND window = windowFromSdlId(event.windowID);
    if (!window)
        window = windowKeyboardTarget();
    if (!window)
        return;
    // Text typed with a key waits for TranslateMessage on that key-down;
    // text from anywhere else (an input method) arrives as it is.
    if (!q.input.empty() && q.input.back().msg.hwnd == window) {
        // Only the newest message is considered, so a message queued after the key-down makes
        // later text arrive as separate WM_CHARs.
        QueuedMessage& key = q.input.back();
        if (key.textAfter == QueuedMessage::Text::Joins) {
            key.text += text;
            return;
        }
        if (key.textAfter == QueuedMessage::Text::Dropped)
            return;
    }
    // One message goes out per byte. The cast keeps a byte such as 0xE9 at 233 instead of
    // extending its sign.
    for (char c : text)
        push(window, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void translateMotion(const SDL_MouseMotionEvent& event)
{
    Queue& q = queue();
    const HWND window = windowFromSdlId(event.windowID);
    if (!window)
        return;
    const POINT client = windowClientFromSdl(window, event.x, event.y);
    // Must come before makeMessage, which copies the cursor into the message.
    noteCursor(window, client);
    const MSG msg = makeMessage(window, WM_MOUSEMOVE, mouseKeys(), pointParam(client));
    // Moves not yet read merge into the latest position.
    if (!q.input.empty() && q.input.back().msg.message == WM_MOUSEMOVE && q.input.back().msg.hwnd == window) {
        // Only a move at the very end of the queue is replaced, so moves before and after a click
        // keep their places around it.
        q.input.back().msg = msg;
        return;
    }
    QueuedMessage m;
    m.msg = msg;
    q.input.push_back(std::move(m));
}

void translateButton(const SDL_MouseButtonEvent& event)
{
    Queue& q = queue();
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // SDL_BUTTON(n) is bit n - 1, so buttons 1 to 32 fit the mask. It is updated before
    // mouseKeys() reads it: a left press carries MK_LBUTTON and its release does not.
    if (event.button >= 1 && event.button <= 32) {
        if (down)
            q.buttons |= SDL_BUTTON(event.button);
        else
            q.buttons &= ~SDL_BUTTON(event.button);
    }
    UINT downMessage;
    UINT upMessage;
    UINT doubleMessage;
    switch (event.button) {
    case SDL_BUTTON_LEFT:
        downMessage = WM_LBUTTONDOWN, upMessage = WM_LBUTTONUP, doubleMessage = WM_LBUTTONDBLCLK;
        break;
    case SDL_BUTTON_RIGHT:
        downMessage = WM_RBUTTONDOWN, upMessage = WM_RBUTTONUP, doubleMessage = WM_RBUTTONDBLCLK;
        break;
    case SDL_BUTTON_MIDDLE:
        downMessage = WM_MBUTTONDOWN, upMessage = WM_MBUTTONUP, doubleMessage = WM_MBUTTONDBLCLK;
        break;
    default:
        return;
    }
    const HWND window = windowFromSdlId(event.windowID);
    WindowObject* object = windowGet(window);
    if (!object)
        return;
    const POINT client = windowClientFromSdl(window, event.x, event.y);
    noteCursor(window, client);
    UINT message = upMessage;
    // A double-click message needs CS_DBLCLKS in the window's class; without it the second press
    // is one more plain button-down.
    if (down)
        message = event.clicks >= 2 && (object->classStyle & CS_DBLCLKS) ? doubleMessage : downMessage;
    push(window, message, mouseKeys(), pointParam(client));
}

void translateWheel(const SDL_MouseWheelEvent& event)
{
    HWND window = windowFromSdlId(event.windowID);
    if (!window)
        window = windowKeyboardTarget();
    if (!window)
        return;
    // preciseY carries parts of a notch, and y serves when it is zero. A whole notch is
    // WHEEL_DELTA, 120, so half a notch gives 60; a movement that rounds to 0 sends nothing.
    double amount = event.preciseY != 0.0f ? event.preciseY : event.y;
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED)
        amount = -amount;
    const long delta = std::clamp(std::lround(amount * WHEEL_DELTA), -32768L, 32767L);
    if (delta == 0)
        return;
    // Unlike the other mouse messages, this one carries the cursor in screen coordinates. The
    // delta is a signed 16-bit value in the high word, so -120 appears as 0xFF88.
    push(window, WM_MOUSEWHEEL,
         MAKEWPARAM(static_cast<WORD>(mouseKeys()), static_cast<WORD>(static_cast<SHORT>(delta))),
         pointParam(queue().cursor));
}

// A quit asked of the whole program (a signal, the end of the desktop
// session): every window is asked to close, as a session end would.
void askWindowsToClose()
{
    // WM_CLOSE goes through the input queue, which leaves the decision to each window's procedure.
    // With no top-level window to ask, the quit is posted directly. PostQuitMessage takes `lock`
    // and videoLock in turn, so the caller must hold neither.
    bool asked = false;
    for (HWND w : windowList()) {
        if (windowIsTopLevel(w)) {
            push(w, WM_CLOSE, 0, 0);
            asked = true;
        }
    }
    if (!asked)
        PostQuitMessage(0);
}

// SIGINT or SIGTERM noted since the last look (quit_signal.h).
bool takeQuitSignal()
{
    if (!quitSignalTake())
        return false;
    askWindowsToClose();
    return true;
}

void translate(const SDL_Event& event)
{
    Queue& q = queue();
    // A listener may add or remove listeners while it runs. Looping over a copy keeps the
    // iterators valid, and such changes count from the next event on.
    const std::vector<Listener> listeners = q.listeners;
    for (const Listener& l : listeners)
        l.function(event, l.context);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        windowOnSdlWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translateKey(event.key);
        break;
    case SDL_TEXTINPUT:
        translateText(event.text);
        break;
    case SDL_MOUSEMOTION:
        translateMotion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        translateButton(event.button);
        break;
    case SDL_MOUSEWHEEL:
        translateWheel(event.wheel);
        break;
    case SDL_QUIT:
        askWindowsToClose();
        break;
    default:
        // Registered event numbers are known only at run time and cannot be case labels. The wake
        // event matches nothing here; its work was done when it ended the wait.
        if (q.raiseEvent && event.type == q.raiseEvent)
            windowRaiseClaimed();
        break;
    }
}

// Returns whether there were any.
bool takeSdlEvents()
{
    if (!onWindowThread())
        return false;
    // All pending events are translated before a message is handed out, so text that SDL reports
    // after a key-down can join it while it is still queued.
    SDL_PumpEvents();
    SDL_Event event;
    bool taken = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        translate(event);
        taken = true;
    }
    return taken;
}

bool filterWindow(HWND messageWindow, HWND filter)
{
    if (!filter)
        return true;
    // A filter of -1 selects only messages that have no window.
    if (filter == reinterpret_cast<HWND>(-1))
        return messageWindow == nullptr;
    // Climbs from the message's window through its parents, so a filter for a parent also lets its
    // children's messages through. A handle that windowGet no longer knows ends the climb.
    for (HWND w = messageWindow; w;) {
        if (w == filter)
            return true;
        WindowObject* object = windowGet(w);
        w = object ? object->parent : nullptr;
    }
    return false;
}

bool filterMessage(UINT message, UINT low, UINT high)
{
    // Two zeros mean no filter; otherwise both ends belong to the range.
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool paintable(HWND window)
{
    WindowObject* object = windowGet(window);
    return object && object->procedure && object->host && object->paintPending && object->host->visible();
}

std::optional<Clock::time_point> nextTimerDue()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    std::optional<Clock::time_point> due;
    for (const TimerRecord& t : q.timers) {
        if (!due || t.due < *due)
            due = t.due;
    }
    return due;
}

// Also true when SDL events came that gave no message (a window brought
// forward, say): the wait is over even if the queue has nothing to show.
bool messageWaiting()
{
    // This check has effects: SDL events are moved into the input queue, where they stay for
    // PeekMessageA. It takes `lock` itself, so it must be called without it.
    Queue& q = queue();
    if (takeQuitSignal() || takeSdlEvents() || !q.input.empty())
        return true;
    {
        std::lock_guard<std::mutex> hold(q.lock);
        if (!q.posted.empty() || q.quitPosted)
            return true;
        const auto now = Clock::now();
        for (const TimerRecord& t : q.timers) {
            if (t.due <= now)
                return true;
        }
    }
    for (HWND w : windowList()) {
        if (paintable(w))
            return true;
    }
    return false;
}

bool waitInSdl()
{
    Queue& q = queue();
    // When this is false, WaitMessage sleeps on the condition variable instead.
    if (!q.hasDisplay || !onWindowThread())
        return false;
    for (HWND w : windowList()) {
        if (windowSdlWindow(w))
            return true;
    }
    return false;
}

void noteRemoved(const QueuedMessage& m)
{
    Queue& q = queue();
    const UINT message = m.msg.message;
    // Each key message replaces the one before, key-ups included, so TranslateMessage has to be
    // called before the next key message is removed.
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP)
        q.lastKey = {true, m.msg, m.modifiers, m.text};
}

bool sameMessage(const MSG& a, const MSG& b)
{
    // The time tells apart two presses that are otherwise alike, provided their ticks differ. The
    // point is not compared.
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
           a.time == b.time;
}

}  // namespace

bool win32VideoStart()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.videoLock);
    // A failed start is remembered, and later calls return false without another try. After
    // win32VideoStop the state is 0 again and a new start is possible.
    if (q.videoState.load() != 0)
        return q.videoState.load() > 0;
    // The program decides what closing its last window and losing focus in
    // full screen mean.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The software rasteriser starts a thread per core by default; at our
    // window sizes the wake-ups cost more than they save past about four,
    // and they compete with the game's own threads. A user's own choice stays.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // 16 cores give 4 threads, 6 give 3 and 1 gives 1. hardware_concurrency may return 0 when it
    // does not know, which counts as one core.
    setenv("LP_NUM_THREADS", std::to_string(std::clamp(cores / 2, 1u, 4u)).c_str(), 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const std::string error = SDL_GetError();
        OutputDebugStringA(("window: no video (" + error + ")\n").c_str());
        startFailureNote("no display: " + error);
        q.videoState = -1;
        return false;
    }
    // OpenGL stays loaded for the life of the process rather than coming and
    // going with the windows (some drivers leak a little on each unload). A
    // driver without OpenGL still gives windows.
    SDL_GL_LoadLibrary(nullptr);
    q.windowThread = std::this_thread::get_id();
    const char* driver = SDL_GetCurrentVideoDriver();
    // The offscreen and dummy drivers show nothing, so with them waits use the condition variable.
    q.hasDisplay = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    const Uint32 first = SDL_RegisterEvents(2);
    // If SDL has no numbers left, the fields are not set, and a field of 0 keeps wakeWindowThread
    // and onNudge from pushing an event.
    if (first != static_cast<Uint32>(-1)) {
        q.wakeEvent = first;
        q.raiseEvent = first + 1;
    }
    SDL_AddEventWatch(watchEvents, nullptr);
    // Set only after windowThread is stored, because onWindowThread reads that field without
    // videoLock as soon as it sees 1 here.
    q.videoState = 1;
    instanceSetNudgeHandler(onNudge);
    return true;
}

namespace {

// Every library loaded now stays loaded until the process ends. The leak
// check at exit names what the OpenGL driver keeps by the driver's library
// (tests/lsan.supp); a driver unloaded before it would leave its blocks
// nameless.
void keepLibrariesLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // RTLD_NOLOAD opens only what is already loaded, and RTLD_NODELETE marks it to stay.
            // The dlclose gives back the extra reference but leaves the mark. Entries without a
            // full path, such as the main program, are passed over.
            if (info->dlpi_name && info->dlpi_name[0] == '/') {
                if (void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                    dlclose(handle);
            }
            return 0;
        },
        nullptr);
}

}  // namespace

void win32VideoStop()
{
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.videoLock);
    if (q.videoState.load() != 1)
        return;
    // While a window of any kind but Remote exists, the call does nothing and video keeps running.
    for (HWND w : windowList()) {
        const WindowObject* object = windowGet(w);
        if (object && object->kind != WindowKind::Remote)
            return;
    }
    // A nudge already on its way can still enter onNudge; it waits for videoLock, then finds
    // videoState 0 and pushes nothing.
    instanceSetNudgeHandler(nullptr);
    SDL_DelEventWatch(watchEvents, nullptr);
    q.videoState = 0;
    q.input.clear();
    q.lastKey = {};
    // Must come before OpenGL is unloaded, or the driver could be gone before it is marked to
    // stay.
    keepLibrariesLoaded();
    SDL_GL_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool win32VideoHasDisplay()
{
    // Asking starts video when it is not running yet; a failed start counts as no display.
    return win32VideoStart() && queue().hasDisplay;
}

void messagesQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    push(window, message, wParam, lParam);
}

void messagesForgetWindow(HWND window)
{
    Queue& q = queue();
    // Queued messages, the last key and timers are all dropped, so no later peek hands out
    // something stored for this window. The input queue and the last key belong to the window
    // thread and need no lock.
    std::erase_if(q.input, [window](const QueuedMessage& m) { return m.msg.hwnd == window; });
    if (q.lastKey.msg.hwnd == window)
        q.lastKey.valid = false;
    std::lock_guard<std::mutex> hold(q.lock);
    std::erase_if(q.posted, [window](const QueuedMessage& m) { return m.msg.hwnd == window; });
    std::erase_if(q.timers, [window](const TimerRecord& t) { return t.window == window; });
}

Uint16 messagesKeyModifiers(const MSG& message)
{
    Queue& q = queue();
    // For the key message removed last these are the modifiers at the time of the key; for any
    // other message, those held now.
    return q.lastKey.valid && sameMessage(q.lastKey.msg, message) ? q.lastKey.modifiers : trackedModifiers();
}

POINT messagesCursorPosition()
{
    return queue().cursor;
}

void messagesSetCursorPosition(POINT screen)
{
    queue().cursor = screen;
}

void messagesAddSdlListener(SdlEventListener listener, void* context)
{
    if (listener)
        queue().listeners.push_back({listener, context});
}

void messagesRemoveSdlListener(SdlEventListener listener, void* context)
{
    // Function and context must both match, so the same function registered with another context
    // stays.
    std::erase_if(queue().listeners,
                  [&](const Listener& l) { return l.function == listener && l.context == context; });
}

void messagesSetWaitObserver(MessageWaitObserver observer, void* context)
{
    Queue& q = queue();
    q.observer = observer;
    q.observerContext = context;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Queue& q = queue();
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    // Both calls come before `lock` is taken, since they can end in PostQuitMessage or run
    // listeners that post messages, and those take it themselves.
    takeQuitSignal();
    takeSdlEvents();
    {
        std::lock_guard<std::mutex> hold(q.lock);
        // Posted messages come before input, so the WM_CHARs that TranslateMessage posts are read
        // before the next key. Erasing ends the use of the iterator, hence the immediate return.
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (filterWindow(it->msg.hwnd, window) && filterMessage(it->msg.message, filterMin, filterMax)) {
                *message = it->msg;
                if (remove)
                    q.posted.erase(it);
                return TRUE;
            }
        }
        // WM_QUIT comes whatever the filter asks for.
        if (q.quitPosted) {
            *message = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
            if (remove)
                q.quitPosted = false;
            return TRUE;
        }
    }
    for (auto it = q.input.begin(); it != q.input.end(); ++it) {
        if (filterWindow(it->msg.hwnd, window) && filterMessage(it->msg.message, filterMin, filterMax)) {
            *message = it->msg;
            if (remove) {
                // Saved before the erase destroys the entry. A peek without PM_REMOVE leaves the
                // last key as it was.
                noteRemoved(*it);
                q.input.erase(it);
            }
            return TRUE;
        }
    }
    if (filterMessage(WM_PAINT, filterMin, filterMax)) {
        for (HWND w : windowList()) {
            // WM_PAINT stays until the window is painted (DefWindowProcA).
            if (filterWindow(w, window) && paintable(w)) {
                *message = makeMessage(w, WM_PAINT, 0, 0);
                return TRUE;
            }
        }
    }
    // Timers come last, so one is reported only when nothing else passes the filter.
    if (filterMessage(WM_TIMER, filterMin, filterMax)) {
        std::lock_guard<std::mutex> hold(q.lock);
        const auto now = Clock::now();
        for (TimerRecord& t : q.timers) {
            // The next due time counts from now and not from the time missed: a 10 ms timer read
            // 35 ms late gives one message, and the next is due 10 ms after that. Without
            // PM_REMOVE the timer stays due.
            if (t.due <= now && filterWindow(t.window, window)) {
                *message = makeMessage(t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure));
                if (remove)
                    t.due = now + std::chrono::milliseconds(t.elapse);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;) {
        // A wait can end for something that the filter rejects or that gave no message, so the
        // peek is tried again each time.
        if (PeekMessageA(message, window, filterMin, filterMax, PM_REMOVE))
            return message->message == WM_QUIT ? 0 : 1;
        WaitMessage();
    }
}

BOOL TranslateMessage(const MSG* message)
{
    if (!message)
        return FALSE;
    const UINT type = message->message;
    if (type != WM_KEYDOWN && type != WM_KEYUP && type != WM_SYSKEYDOWN && type != WM_SYSKEYUP)
        return FALSE;
    if (type != WM_KEYDOWN)
        return TRUE;
    Queue& q = queue();
    std::string text;
    if (q.lastKey.valid && sameMessage(q.lastKey.msg, *message)) {
        // Taken out of the record, so translating the same message again does not type its text
        // twice.
        text = std::move(q.lastKey.text);
        q.lastKey.text.clear();
    }
    if (text.empty()) {
        // SDL sends no text for these keys, so their characters are supplied here.
        switch (message->wParam) {
        case VK_BACK:
            text = "\b";
            break;
        case VK_TAB:
            text = "\t";
            break;
        case VK_RETURN:
            text = "\r";
            break;
        case VK_ESCAPE:
            text = "\x1B";
            break;
        default:
            break;
        }
    }
    if (text.empty())
        return TRUE;
    {
        std::lock_guard<std::mutex> hold(q.lock);
        for (char c : text) {
            QueuedMessage m;
            m.msg = makeMessage(message->hwnd, WM_CHAR, static_cast<unsigned char>(c), message->lParam);
            q.posted.push_back(std::move(m));
        }
    }
    signal();
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* message)
{
    if (!message)
        return 0;
    if (message->message == WM_TIMER && message->lParam) {
        // Only a procedure of a live timer is called.
        Queue& q = queue();
        TIMERPROC procedure = nullptr;
        {
            // The procedure is found under the lock but called after it is released, because it
            // may call SetTimer or KillTimer, which take the lock too. If the timer was killed
            // after its message was read, nothing is called.
            std::lock_guard<std::mutex> hold(q.lock);
            for (const TimerRecord& t : q.timers) {
                if (t.window == message->hwnd && t.id == message->wParam &&
                    reinterpret_cast<LPARAM>(t.procedure) == message->lParam)
                    procedure = t.procedure;
            }
        }
        if (procedure)
            procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    if (!message->hwnd)
        return 0;
    return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WaitMessage()
{
    Queue& q = queue();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> hold(q.lock);
            // Read before the check, so whatever arrives during or after it changes the count and
            // the waits below do not sleep. Reading it afterwards could miss a message that came
            // in between.
            seen = q.signals;
        }
        if (messageWaiting())
            return TRUE;
        const std::optional<Clock::time_point> due = nextTimerDue();
        // Called without a lock before each attempt to sleep, so possibly several times in one
        // WaitMessage.
        if (q.observer)
            q.observer(q.observerContext);

        if (waitInSdl()) {
            // A real display: SDL sleeps on the display connection and wakes for
            // events pushed from other threads (posted messages push one).
            {
                std::lock_guard<std::mutex> hold(q.lock);
                // Pumping SDL in messageWaiting() may itself have raised the count; then the check
                // is repeated. A message posted after this point also pushes the wake event, which
                // ends the SDL wait.
                if (q.signals != seen)
                    continue;
            }
            int timeout = -1;
            if (due) {
                // Rounded up, since with 0.4 ms left a timeout of 0 would make the loop spin until
                // the timer is due. A due time already past is clamped to 0, and -1 waits without
                // limit.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
            }
            // Given a null event, SDL leaves what arrived in its queue, and messageWaiting() takes
            // it on the next round.
            SDL_WaitEventTimeout(nullptr, timeout);
            continue;
        }

        std::unique_lock<std::mutex> hold(q.lock);
        const auto woken = [&] { return q.signals != seen; };
        if (due)
            q.changed.wait_until(hold, *due, woken);
        else
            q.changed.wait(hold, woken);
        if (!woken())
            continue;  // a timer is due
        hold.unlock();
        // An SDL event is announced just before SDL queues it: give it a moment
        // to arrive rather than sleeping past it.
        for (int i = 0; i < 60; ++i) {
            if (messageWaiting())
                return TRUE;
            // Ten yields and then fifty waits of up to 1 ms each, so about 50 ms at most, before
            // the outer loop reads the count afresh.
            if (i < 10) {
                std::this_thread::yield();
            } else {
                std::unique_lock<std::mutex> brief(q.lock);
                q.changed.wait_for(brief, std::chrono::milliseconds(1));
            }
        }
    }
}

void messagesWake()
{
    wakeWindowThread();
}

void PostQuitMessage(int exitCode)
{
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> hold(q.lock);
        // A second call before the quit is read replaces the exit code.
        q.quitPosted = true;
        q.quitCode = exitCode;
    }
    wakeWindowThread();
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window is allowed; such a message passes only a null filter or -1.
    if (window && !windowGet(window))
        return FALSE;
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> hold(q.lock);
        QueuedMessage m;
        // The point stays zero, because other threads may post and the cursor belongs to the
        // window thread.
        m.msg = MSG{window, message, wParam, lParam, GetTickCount(), {}};
        q.posted.push_back(std::move(m));
    }
    // Called after `lock` is released: the pushed event runs watchEvents, which takes it again.
    wakeWindowThread();
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window's procedure runs directly on the calling thread, and the message never enters a
    // queue.
    WindowObject* object = windowGet(window);
    if (!object || object->kind == WindowKind::Remote)
        return 0;
    if (object->kind == WindowKind::Plain && !object->procedure) {
        // The buttons of a dialog.
        if (message == BM_GETCHECK)
            return object->check;
        if (message == BM_SETCHECK) {
            object->check = static_cast<UINT>(wParam);
            return 0;
        }
    }
    const WNDPROC procedure = object->procedure;
    return procedure ? procedure(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (window && !windowGet(window))
        return 0;
    // An interval of 0 becomes 10 ms, which keeps a timer from being due at every look.
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    Queue& q = queue();
    UINT_PTR result;
    {
        std::lock_guard<std::mutex> hold(q.lock);
        const auto due = Clock::now() + std::chrono::milliseconds(elapse);
        TimerRecord* existing = nullptr;
        for (TimerRecord& t : q.timers) {
            // Setting a window's timer again with the same id, 0 included, replaces it. Without a
            // window only a nonzero id already in the list is reused; otherwise a new one is given
            // out.
            if (t.window == window && t.id == id && (window || id != 0))
                existing = &t;
        }
        if (!window && !existing) {
            // A timer of no window gets an id of its own.
            id = q.nextTimerId++;
        }
        if (existing) {
            existing->elapse = elapse;
            existing->procedure = procedure;
            existing->due = due;
        } else {
            q.timers.push_back({window, id, elapse, procedure, due});
        }
        // 0 would mean failure, so a window's timer with id 0 returns 1, while its record and its
        // WM_TIMER messages keep the id 0.
        result = window ? (id ? id : 1) : id;
    }
    signal();
    return result;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    Queue& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    // WM_TIMER messages are made only when a peek finds a timer due, so removing the record leaves
    // none waiting in a queue.
    const auto removed =
        std::erase_if(q.timers, [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    return removed ? TRUE : FALSE;
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message)
{
    if (!table || !message || !windowGet(window))
        return 0;
    if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)
        return 0;
    if (message->lParam & (LPARAM{1} << 30))
        return 0;  // held down: fire once per press
    Queue& q = queue();
    Uint16 mods;
    if (q.lastKey.valid && sameMessage(q.lastKey.msg, *message)) {
        mods = q.lastKey.modifiers;
    } else {
        // For a message that is not the last key removed, Ctrl and Shift come from the keys down
        // now, and Alt from bit 29 of the message itself.
        mods = trackedModifiers() & ~KMOD_ALT;
        if (message->lParam & (LPARAM{1} << 29))
            mods |= KMOD_LALT;
    }
    const bool alt = (mods & KMOD_ALT) != 0;
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    const bool shift = (mods & KMOD_SHIFT) != 0;
    for (const ACCEL& entry : table->entries) {
        if (!(entry.fVirt & FVIRTKEY) || entry.key != message->wParam)
            continue;
        // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
        if (alt != ((entry.fVirt & FALT) != 0) || ctrl != ((entry.fVirt & FCONTROL) != 0) ||
            shift != ((entry.fVirt & FSHIFT) != 0))
            continue;
        // A high word of 1 marks the command as coming from an accelerator. The return value of 1
        // tells the caller that the key is used up, whatever the window did with the command.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}
