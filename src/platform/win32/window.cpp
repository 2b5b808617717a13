/*
 * Implements the Win32 window calls on top of SDL. Each window is a record in one process-wide
 * registry, and its visibility, size and position live in a host object: an SDL window, plain
 * stored values, or a host that the caller supplies. A call changes the host and then compares it
 * with what was last reported, which yields WM_SIZE and WM_MOVE; SDL's events take the same path
 * but queue the messages instead of sending them. Client rectangles are kept in screen coordinates
 * throughout. A record that stands for another process's window has no host, so code must rule
 * that case out before using one.
 */
#include "platform/win32/window_internal.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/win32/codepage.h"
#include "platform/win32/debug.h"
#include "platform/win32/display.h"
#include "platform/win32/instance.h"
#include "platform/win32/start_failure.h"
#include "platform/win32/sync.h"

namespace {

// CreateWindowExA copies the name, style and procedure into the new window, so no window points
// back here and the vector is free to move its records.
struct WindowClassRecord {
    std::string name;
    UINT style;
    WNDPROC procedure;
};

// A window handle is the address of its record. The records sit behind unique_ptr so that their
// addresses stay the same while the vector grows or closes a gap.
struct Registry {
    std::mutex lock;  // guards `windows`: PostMessageA checks handles from other threads
    std::vector<std::unique_ptr<WindowObject>> windows;
    std::vector<WindowClassRecord> classes;
    HWND active = nullptr;  // the window with keyboard focus
    // Starts as true, so the first focus gain queues no WM_ACTIVATEAPP; that message goes out only
    // when this flag flips.
    bool appActive = true;
    // Remembered for SetFocus and GetFocus alone: windowKeyboardTarget goes by `modal` and
    // `active` and doesn't look here.
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND modal = nullptr;  // a modal dialog running: it takes the keyboard
    int cursorCount = 0;
    void (*glConfigure)() = nullptr;
};

// Never destroyed: windows may still be asked about while the process exits.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// Rounds towards minus infinity, where integer division would round towards zero, so a point just
// outside the left or top edge stays outside: -1 scaled by 640/1440 is -0.44 and gives -1, not 0.
// The product is formed in double and can't overflow 32 bits. The divisor must not be 0.
LONG floorScale(LONG value, LONG multiplier, LONG divisor)
{
    return static_cast<LONG>(std::floor(static_cast<double>(value) * multiplier / divisor));
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A window on an SDL window. Its minimised and maximised state is what the
// program asked for and what SDL last reported, since some video drivers
// report nothing.
class SdlWindowHost final : public WindowHost {
public:
    // Takes over the SDL window, which the destructor destroys. Reading the real rectangle here
    // gives placed_ a usable value before the first setClientRect.
    explicit SdlWindowHost(SDL_Window* window) : window_(window) { placed_ = actualRect(); }
    ~SdlWindowHost() override { SDL_DestroyWindow(window_); }

    SDL_Window* window() const { return window_; }

    // In desktop full screen the SDL window is as large as the desktop, but the program must go on
    // seeing the rectangle it asked for.
    RECT clientRect() override { return fullScreen_ == FullScreen::Desktop ? placed_ : actualRect(); }
    bool iconic() override { return iconic_; }
    bool maximised() override { return maximised_; }
    bool visible() override { return visible_; }

    void setStyle(DWORD style) override
    {
        style_ = style;
        // WS_CAPTION consists of two bits, so both are compared: a window with only one of them
        // has a border but no title bar.
        SDL_SetWindowBordered(window_, (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window_, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
        setVisible((style & WS_VISIBLE) != 0);
        // Minimising is ShowWindow's: a style written from scratch must not
        // bring back a minimised window.
        if ((style & WS_MAXIMIZE) && !maximised_) {
            maximise();
        } else if (!(style & WS_MAXIMIZE) && maximised_) {
            if (iconic_)
                maximised_ = false;  // restores to normal size later
            else
                restore();
        }
        update();
    }

    void setClientRect(const RECT& rect) override
    {
        // While the window is full screen the rectangle is only remembered. update() then checks
        // whether it still covers the mode, and on leaving full screen moves the window to it.
        placed_ = rect;
        if (fullScreen_ == FullScreen::None)
            placeWindow();
        update();
    }

    void show(int command) override
    {
        // Hiding, SW_SHOW and SW_SHOWNA leave the minimised and maximised flags alone; only the
        // default case brings a window back to its normal size. Each path ends in update(), since
        // visibility and the minimised state both decide about full screen.
        switch (command) {
        case SW_HIDE:
            setVisible(false);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            setVisible(true);
            minimise();
            break;
        case SW_SHOWMAXIMIZED:
            setVisible(true);
            maximise();
            break;
        case SW_SHOW:
        case SW_SHOWNA:
            setVisible(true);
            break;
        default:  // SW_SHOWNORMAL, SW_SHOWNOACTIVATE, SW_RESTORE, SW_SHOWDEFAULT
            setVisible(true);
            if (iconic_ || maximised_)
                restore();
            break;
        }
        update();
    }

    // The three note functions record what SDL reports has already happened. They only set flags:
    // calling SDL again from here would answer an event with a new request.
    void noteMinimised() { iconic_ = true; }
    void noteMaximised()
    {
        iconic_ = false;
        maximised_ = true;
    }
    void noteRestored()
    {
        iconic_ = false;
        maximised_ = false;
    }

    // Full screen follows the display: a visible window without a caption that
    // covers a full-screen mode's screen shows full screen. False when SDL
    // refuses.
    bool update()
    {
        LONG modeWidth = 0;
        LONG modeHeight = 0;
        DWORD refresh = 0;
        const bool displayFull = displayFullScreenMode(&modeWidth, &modeHeight, &refresh);
        // The screen is taken to start at 0, 0. In a 640x480 mode the rectangle (-4, -4)-(644,
        // 484) covers it, while (0, 0)-(640, 460) does not and stays an ordinary window.
        const bool covers = placed_.left <= 0 && placed_.top <= 0 && placed_.right >= modeWidth &&
                            placed_.bottom >= modeHeight;
        const bool wanted = displayFull && visible_ && !iconic_ && (style_ & WS_CAPTION) != WS_CAPTION && covers;
        if (!wanted) {
            if (fullScreen_ != FullScreen::None) {
                SDL_SetWindowFullscreen(window_, 0);
                fullScreen_ = FullScreen::None;
                // setClientRect only stored its rectangle while the window was full screen, so the
                // latest one has to be applied now.
                placeWindow();
            }
            return true;
        }
        // There are two kinds of full screen. With mode switching the display really changes to
        // the program's mode; without it the window takes the desktop's size and toClient and
        // toSdl scale between the two.
        if (displayModeSwitching()) {
            SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, modeWidth, modeHeight, static_cast<int>(refresh), nullptr};
            SDL_DisplayMode closest;
            const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
            // SDL may answer with a larger mode than the one asked for, so the size is checked
            // again: 800x600 in reply to 640x480 counts as a refusal.
            if (!SDL_GetClosestDisplayMode(display, &want, &closest) || closest.w != modeWidth ||
                closest.h != modeHeight)
                return false;
            // Done even if the window is exclusive already, so that a change from one mode to
            // another reaches it without leaving full screen first.
            if (SDL_SetWindowDisplayMode(window_, &closest) != 0)
                return false;
            if (fullScreen_ != FullScreen::Exclusive) {
                // Desktop full screen is left before the exclusive kind is entered, and the code
                // further down does the same in the other direction. fullScreen_ has to follow
                // each step, because clientRect() and the mouse mapping depend on it.
                if (fullScreen_ == FullScreen::Desktop)
                    SDL_SetWindowFullscreen(window_, 0);
                if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
                    fullScreen_ = FullScreen::None;
                    return false;
                }
                fullScreen_ = FullScreen::Exclusive;
            }
            return true;
        }
        if (fullScreen_ == FullScreen::Exclusive) {
            SDL_SetWindowFullscreen(window_, 0);
            fullScreen_ = FullScreen::None;
        }
        if (fullScreen_ == FullScreen::None) {
            if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                return false;
            fullScreen_ = FullScreen::Desktop;
        }
        return true;
    }

    // Mouse positions: SDL's window coordinates to client coordinates and back.
    POINT toClient(int x, int y)
    {
        // Only desktop full screen scales. For a 640x480 client on a 1920x1080 desktop the picture
        // lies at (240, 0)-(1680, 1080), so SDL's x of 960 becomes (960 - 240) * 640 / 1440 = 320.
        // Points on the black bars come out negative or beyond the client size.
        if (fullScreen_ != FullScreen::Desktop)
            return {x, y};
        const LONG clientWidth = placed_.right - placed_.left;
        const LONG clientHeight = placed_.bottom - placed_.top;
        int outerWidth = 0;
        int outerHeight = 0;
        SDL_GetWindowSize(window_, &outerWidth, &outerHeight);
        const RECT fit = windowFitRect(clientWidth, clientHeight, outerWidth, outerHeight);
        const LONG fitWidth = fit.right - fit.left;
        const LONG fitHeight = fit.bottom - fit.top;
        // These two are the divisors below. The fitted picture can shrink to nothing when the
        // client's shape is extreme or a size is 0.
        if (fitWidth <= 0 || fitHeight <= 0)
            return {0, 0};
        return {floorScale(x - fit.left, clientWidth, fitWidth), floorScale(y - fit.top, clientHeight, fitHeight)};
    }

    POINT toSdl(LONG x, LONG y)
    {
        // The inverse of toClient. With the same 640x480 client on 1920x1080, client x 320 becomes
        // 240 + 320 * 1440 / 640 = 960.
        if (fullScreen_ != FullScreen::Desktop)
            return {x, y};
        const LONG clientWidth = placed_.right - placed_.left;
        const LONG clientHeight = placed_.bottom - placed_.top;
        int outerWidth = 0;
        int outerHeight = 0;
        SDL_GetWindowSize(window_, &outerWidth, &outerHeight);
        const RECT fit = windowFitRect(clientWidth, clientHeight, outerWidth, outerHeight);
        if (clientWidth <= 0 || clientHeight <= 0)
            return {fit.left, fit.top};
        return {fit.left + floorScale(x, fit.right - fit.left, clientWidth),
                fit.top + floorScale(y, fit.bottom - fit.top, clientHeight)};
    }

private:
    enum class FullScreen { None, Desktop, Exclusive };

    RECT actualRect()
    {
        int x = 0;
        int y = 0;
        int w = 0;
        int h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        return {x, y, x + w, y + h};
    }

    void placeWindow()
    {
        // Position and size are compared separately, so SDL is asked only for what differs from
        // the window as it stands.
        const RECT now = actualRect();
        if (now.left != placed_.left || now.top != placed_.top)
            SDL_SetWindowPosition(window_, placed_.left, placed_.top);
        // SDL windows are at least one pixel each way.
        const int width = std::max<LONG>(1, placed_.right - placed_.left);
        const int height = std::max<LONG>(1, placed_.bottom - placed_.top);
        if (width != now.right - now.left || height != now.bottom - now.top)
            SDL_SetWindowSize(window_, width, height);
    }

    void setVisible(bool visible)
    {
        if (visible == visible_)
            return;
        visible_ = visible;
        if (visible)
            SDL_ShowWindow(window_);
        else
            SDL_HideWindow(window_);
    }

    // maximised_ is left as it is, so a maximised window is still known as such while it is
    // minimised. restore() clears both flags.
    void minimise()
    {
        SDL_MinimizeWindow(window_);
        iconic_ = true;
    }

    void maximise()
    {
        SDL_MaximizeWindow(window_);
        iconic_ = false;
        maximised_ = true;
    }

    void restore()
    {
        SDL_RestoreWindow(window_);
        iconic_ = false;
        maximised_ = false;
    }

    SDL_Window* window_;
    DWORD style_ = 0;
    RECT placed_{};
    bool iconic_ = false;
    bool maximised_ = false;
    bool visible_ = false;
    FullScreen fullScreen_ = FullScreen::None;
};

// Dialogs and child windows: only state.
class PlainWindowHost final : public WindowHost {
public:
    explicit PlainWindowHost(const RECT& rect) : rect_(rect) {}

    RECT clientRect() override { return rect_; }
    bool iconic() override { return iconic_; }
    bool maximised() override { return maximised_; }
    bool visible() override { return visible_; }

    // Takes all three state bits from the style, WS_MINIMIZE included, whereas the SDL host leaves
    // that bit to show().
    void setStyle(DWORD style) override
    {
        visible_ = (style & WS_VISIBLE) != 0;
        iconic_ = (style & WS_MINIMIZE) != 0;
        maximised_ = (style & WS_MAXIMIZE) != 0;
    }

    void setClientRect(const RECT& rect) override { rect_ = rect; }

    void show(int command) override
    {
        // SW_HIDE, SW_SHOW and SW_SHOWNA change visibility alone. A command that neither minimises
        // nor maximises, such as SW_RESTORE, goes back to the normal state.
        visible_ = command != SW_HIDE;
        if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
            iconic_ = true;
        else if (command == SW_SHOWMAXIMIZED)
            maximised_ = true;
        else if (command != SW_HIDE && command != SW_SHOW && command != SW_SHOWNA)
            iconic_ = maximised_ = false;
    }

private:
    RECT rect_;
    bool iconic_ = false;
    bool maximised_ = false;
    bool visible_ = false;
};

// The cast relies on a rule kept by the creating functions: a record of kind Sdl has an
// SdlWindowHost as its host. Null gives null, so the result of windowGet can be passed straight
// in.
SdlWindowHost* sdlHostOf(WindowObject* object)
{
    return object && object->kind == WindowKind::Sdl ? static_cast<SdlWindowHost*>(object->host) : nullptr;
}

HWND windowAdd(std::unique_ptr<WindowObject> object)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.windows.push_back(std::move(object));
    return r.windows.back().get();
}

// Class names compare without regard to case. A numeric name, such as an atom in place of text,
// finds nothing. The result points into the class vector and is good only until a class is
// registered or unregistered.
const WindowClassRecord* findClass(LPCSTR name)
{
    if (!name || IS_INTRESOURCE(name))
        return nullptr;
    for (const WindowClassRecord& c : registry().classes) {
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    }
    return nullptr;
}

bool hasLocalProcedure(WindowObject* object)
{
    return object && object->kind != WindowKind::Remote && object->procedure;
}

// WM_SIZE and WM_MOVE for whatever changed since they last went out: sent to
// the window procedure now, or queued for a change that SDL reported.
void notePlacement(HWND window, bool send)
{
    // Compares the host with the values last reported and announces the difference. Calling it
    // when nothing has changed is harmless, which is why the calls that may alter a window simply
    // end with it.
    WindowObject* object = windowGet(window);
    if (!object || !object->host)
        return;
    WindowHost* host = object->host;
    const bool iconic = host->iconic();
    const int sizeType = static_cast<int>(iconic ? SIZE_MINIMIZED : host->maximised() ? SIZE_MAXIMIZED : SIZE_RESTORED);
    const RECT r = host->clientRect();
    // A minimised window counts as 0 by 0 and its position is not recorded. Restoring it to the
    // same place therefore gives WM_SIZE but no WM_MOVE.
    const LONG width = iconic ? 0 : r.right - r.left;
    const LONG height = iconic ? 0 : r.bottom - r.top;
    const bool sized = sizeType != object->lastSizeType || width != object->lastWidth || height != object->lastHeight;
    const bool moved = !iconic && (!object->positionKnown || r.left != object->lastX || r.top != object->lastY);
    // Stored before any message goes out: a handler that moves or resizes the window comes back
    // into this function, and with the old values still here it would report the same change
    // twice.
    object->lastSizeType = sizeType;
    object->lastWidth = width;
    object->lastHeight = height;
    if (!iconic) {
        object->positionKnown = true;
        object->lastX = r.left;
        object->lastY = r.top;
    }
    if (!object->procedure)
        return;
    // Each value is cut to 16 bits. A left edge of -8 travels as 0xFFF8, and GET_X_LPARAM turns it
    // back into -8.
    const LPARAM sizeParam = MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height));
    const LPARAM moveParam = MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top));
    if (send) {
        // A handler may destroy the window, so from here on only the handle and the values
        // computed above are used, not the record.
        if (sized)
            SendMessageA(window, WM_SIZE, static_cast<WPARAM>(sizeType), sizeParam);
        if (moved)
            SendMessageA(window, WM_MOVE, 0, moveParam);
    } else {
        if (sized)
            messagesQueue(window, WM_SIZE, static_cast<WPARAM>(sizeType), sizeParam);
        if (moved)
            messagesQueue(window, WM_MOVE, 0, moveParam);
    }
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> result;
    for (HWND w : windowList()) {
        if (windowIsTopLevel(w))
            result.push_back(w);
    }
    return result;
}

// Keeps `active` and `appActive` in step with SDL's focus events and queues a message only on a
// real change. On a gain the top-level windows hear WM_ACTIVATEAPP before the window gets
// WM_ACTIVATE; on a loss the order is reversed.
void activate(HWND window, bool gained)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return;
    Registry& r = registry();
    const WORD iconic = object->host && object->host->iconic() ? 1 : 0;
    if (gained) {
        if (!r.appActive) {
            r.appActive = true;
            for (HWND w : topLevelWindows())
                messagesQueue(w, WM_ACTIVATEAPP, TRUE, 0);
        }
        if (r.active != window) {
            r.active = window;
            messagesQueue(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, iconic), 0);
        }
    } else {
        // A loss for a window that has already been replaced as the active one queues no
        // WM_ACTIVATE. With no active window recorded, the message still goes out.
        if (r.active == window || r.active == nullptr) {
            r.active = nullptr;
            messagesQueue(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, iconic), 0);
        }
        if (r.appActive) {
            r.appActive = false;
            for (HWND w : topLevelWindows())
                messagesQueue(w, WM_ACTIVATEAPP, FALSE, 0);
        }
    }
}

SDL_Window* createSdlWindow(LPCSTR title, int x, int y, int width, int height, DWORD style)
{
    // SDL reads these attributes when it creates an OpenGL window, so they must be set first. The
    // configure callback runs after them and can override the defaults.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (registry().glConfigure)
        registry().glConfigure();

    // As in Win32, CW_USEDEFAULT in x covers y as well, and in width it covers height: a default
    // width gives 640 by 480 whatever height says.
    const bool defaultPosition = x == CW_USEDEFAULT;
    const int sx = defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
    const int sy = defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
    const int w = width == CW_USEDEFAULT ? 640 : std::max(1, width);
    const int h = width == CW_USEDEFAULT ? 480 : std::max(1, height);
    // Created hidden: the window must not appear before its procedure has seen WM_CREATE.
    // ShowWindow makes it visible later.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if ((style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    const std::string utf8 = codePageToUtf8(title ? title : "");
    SDL_Window* window = SDL_CreateWindow(utf8.c_str(), sx, sy, w, h, flags | SDL_WINDOW_OPENGL);
    if (!window) {
        // A video driver without OpenGL still gets its window; the OpenGL device
        // reports its own failure later.
        const std::string why = std::string("window: no OpenGL window (") + SDL_GetError() + ")\n";
        OutputDebugStringA(why.c_str());
        window = SDL_CreateWindow(utf8.c_str(), sx, sy, w, h, flags);
    }
    if (!window) {
        const std::string error = SDL_GetError();
        OutputDebugStringA(("window: cannot create a window (" + error + ")\n").c_str());
        startFailureNote("no window: " + error);
    }
    return window;
}

bool activatingCommand(int command)
{
    return command == SW_SHOWNORMAL || command == SW_SHOWMAXIMIZED || command == SW_SHOW ||
           command == SW_RESTORE || command == SW_SHOWDEFAULT;
}

}  // namespace

// --- The registry, for the other parts of this layer.

WindowObject* windowGet(HWND window)
{
    // The handle is only compared, never followed, so a stale one yields null and
    // ERROR_INVALID_WINDOW_HANDLE instead of a read of freed memory. The lock is not recursive, so
    // this must not be called while holding it. It is released on return, and the pointer is good
    // only until the window is destroyed; look it up again after sending a message.
    if (window) {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        for (const auto& w : r.windows) {
            if (w.get() == window)
                return w.get();
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

std::vector<HWND> windowList()
{
    // A snapshot, so that callers can loop without the lock while handlers create and destroy
    // windows. A handle in it may have died in the meantime, which is why loops pass each one
    // through windowGet again.
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<HWND> result;
    result.reserve(r.windows.size());
    for (const auto& w : r.windows)
        result.push_back(w.get());
    return result;
}

bool windowIsTopLevel(HWND window)
{
    WindowObject* object = windowGet(window);
    return hasLocalProcedure(object) && !object->parent && object->kind != WindowKind::Plain;
}

HWND windowFromSdlId(Uint32 windowId)
{
    if (windowId == 0)
        return nullptr;
    for (HWND w : windowList()) {
        SdlWindowHost* host = sdlHostOf(windowGet(w));
        if (host && SDL_GetWindowID(host->window()) == windowId)
            return w;
    }
    return nullptr;
}

HWND windowCreatePlain(const char* className, const std::string& text, DWORD style, HWND parent, int id,
                       const RECT& rect)
{
    auto object = std::make_unique<WindowObject>();
    object->kind = WindowKind::Plain;
    object->className = className;
    object->text = text;
    // The three state bits are kept out of the stored style because the host owns them;
    // GetWindowLongA puts them back from the host's present state.
    object->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    object->parent = parent;
    object->controlId = id;
    object->threadId = GetCurrentThreadId();
    object->ownedHost = std::make_unique<PlainWindowHost>(rect);
    object->host = object->ownedHost.get();
    object->host->setStyle(style);
    return windowAdd(std::move(object));
}

void windowOnSdlWindowEvent(const SDL_WindowEvent& event)
{
    const HWND window = windowFromSdlId(event.windowID);
    WindowObject* object = windowGet(window);
    SdlWindowHost* host = sdlHostOf(object);
    if (!host)
        return;
    switch (event.event) {
    // Exposures don't queue WM_PAINT. They set a flag, so that several in a row lead to one
    // repaint.
    case SDL_WINDOWEVENT_EXPOSED:
        object->paintPending = true;
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        notePlacement(window, false);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // The flag must change before notePlacement, which reads it back through the host to
        // choose the size type.
        host->noteMinimised();
        notePlacement(window, false);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        host->noteMaximised();
        notePlacement(window, false);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        host->noteRestored();
        notePlacement(window, false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        activate(window, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        activate(window, false);
        break;
    // Only a request: the window stays until its procedure reacts, and DefWindowProcA does so by
    // destroying it.
    case SDL_WINDOWEVENT_CLOSE:
        if (object->procedure)
            messagesQueue(window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

HWND windowKeyboardTarget()
{
    // Picks who receives the keyboard: a running modal dialog, then the active window, then the
    // first visible SDL window, and at last the first SDL window even if hidden. The last two
    // steps give an answer before focus has been reported.
    Registry& r = registry();
    // The handle is checked because DestroyWindow clears `active`, `focus` and `capture` but not
    // `modal`.
    if (r.modal && windowGet(r.modal))
        return r.modal;
    if (r.active && windowGet(r.active))
        return r.active;
    HWND first = nullptr;
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        if (!sdlHostOf(object))
            continue;
        if (object->host->visible())
            return w;
        if (!first)
            first = w;
    }
    return first;
}

void windowSetModal(HWND window)
{
    registry().modal = window;
}

HWND windowCreateDialogFrame(const std::string& title, int width, int height, WNDPROC procedure)
{
    if (!win32VideoStart()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Drawn through its window surface, not OpenGL: the surface is a plain
    // frame buffer, never one made over an OpenGL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const std::string utf8 = codePageToUtf8(title);
    SDL_Window* sdl = SDL_CreateWindow(utf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(1, width),
                                       std::max(1, height), SDL_WINDOW_HIDDEN);
    if (!sdl) {
        const std::string why = std::string("window: cannot create a dialog (") + SDL_GetError() + ")\n";
        OutputDebugStringA(why.c_str());
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto object = std::make_unique<WindowObject>();
    object->kind = WindowKind::Sdl;
    object->className = "#32770";
    object->procedure = procedure;
    object->text = title;
    object->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    object->threadId = GetCurrentThreadId();
    object->ownedHost = std::make_unique<SdlWindowHost>(sdl);
    object->host = object->ownedHost.get();
    object->host->setStyle(object->style);
    const HWND window = windowAdd(std::move(object));
    // The procedure receives WM_SIZE and WM_MOVE here, before the caller has the handle, and it
    // gets no WM_CREATE. The frame stays hidden until ShowWindow.
    notePlacement(window, true);
    return window;
}

void windowRaiseClaimed()
{
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        SdlWindowHost* host = sdlHostOf(object);
        // Only parentless windows whose class name this process has claimed are brought forward. A
        // minimised one is restored first, while a window that is merely hidden stays hidden.
        if (!host || object->parent || !instanceIsClaimed(object->className.c_str()))
            continue;
        if (host->iconic())
            ShowWindow(w, SW_RESTORE);
        if (host->visible())
            SDL_RaiseWindow(host->window());
    }
}

POINT windowClientFromSdl(HWND window, int x, int y)
{
    SdlWindowHost* host = sdlHostOf(windowGet(window));
    return host ? host->toClient(x, y) : POINT{x, y};
}

bool windowApplyDisplay()
{
    // Works in two passes: the hosts all adapt to the display first, and only then do messages go
    // out, so a handler that looks at another window finds it already settled. A refusal by one
    // window makes the result false but doesn't stop the others.
    bool ok = true;
    const std::vector<HWND> windows = windowList();
    for (HWND w : windows) {
        SdlWindowHost* host = sdlHostOf(windowGet(w));
        if (host && !host->update())
            ok = false;
    }
    for (HWND w : windows)
        notePlacement(w, true);
    return ok;
}

// --- Hosts and the OpenGL device.

HWND windowCreateOnHost(WindowHost* host, DWORD style, LRESULT (*procedure)(HWND, UINT, WPARAM, LPARAM))
{
    if (!host) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_unique<WindowObject>();
    object->kind = WindowKind::Hosted;
    object->procedure = procedure;
    // State bits in `style` are dropped, not applied: the host given by the caller already has its
    // own visibility and size state.
    object->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    object->threadId = GetCurrentThreadId();
    // Stored as a bare pointer, not in ownedHost, so the caller keeps ownership and the host has
    // to outlive the window.
    object->host = host;
    const HWND window = windowAdd(std::move(object));
    // The host's state as it stands is the starting point, not a change.
    WindowObject* made = windowGet(window);
    const RECT r = host->clientRect();
    made->lastSizeType = static_cast<int>(host->iconic() ? SIZE_MINIMIZED : host->maximised() ? SIZE_MAXIMIZED : SIZE_RESTORED);
    made->lastWidth = host->iconic() ? 0 : r.right - r.left;
    made->lastHeight = host->iconic() ? 0 : r.bottom - r.top;
    made->positionKnown = true;
    made->lastX = r.left;
    made->lastY = r.top;
    return window;
}

SDL_Window* windowSdlWindow(HWND window)
{
    SdlWindowHost* host = sdlHostOf(windowGet(window));
    return host ? host->window() : nullptr;
}

void windowSetGlConfigure(void (*configure)())
{
    // Read each time createSdlWindow runs, so it affects windows created afterwards; null leaves
    // just the default attributes.
    registry().glConfigure = configure;
}

// Finds the largest rectangle of the client's shape that fits into the outer area, and centres it
// between bars. If one of the sizes is 0 or less there is no shape to keep, and the whole outer
// area is returned with negative sizes raised to 0.
RECT windowFitRect(int clientWidth, int clientHeight, int outerWidth, int outerHeight)
{
    if (clientWidth <= 0 || clientHeight <= 0 || outerWidth <= 0 || outerHeight <= 0)
        return {0, 0, std::max(0, outerWidth), std::max(0, outerHeight)};
    long long width;
    long long height;
    // Compares the shapes by cross-multiplying, in 64 bits to avoid overflow. For 640x480 in
    // 1280x1024, 614400 <= 655360, so the width fills and the height is 960 with 32 rows above. In
    // 1920x1080, 921600 > 691200, so the height fills and the width is 1440 with 240 columns on
    // the left.
    if (static_cast<long long>(outerWidth) * clientHeight <= static_cast<long long>(outerHeight) * clientWidth) {
        width = outerWidth;
        height = static_cast<long long>(outerWidth) * clientHeight / clientWidth;
    } else {
        height = outerHeight;
        width = static_cast<long long>(outerHeight) * clientWidth / clientHeight;
    }
    const LONG left = static_cast<LONG>((outerWidth - width) / 2);
    const LONG top = static_cast<LONG>((outerHeight - height) / 2);
    return {left, top, left + static_cast<LONG>(width), top + static_cast<LONG>(height)};
}

// --- Classes and windows.

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || IS_INTRESOURCE(windowClass->lpszClassName) ||
        !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (findClass(windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto& classes = registry().classes;
    classes.push_back({windowClass->lpszClassName, windowClass->style, windowClass->lpfnWndProc});
    // The first class gets 0xC000, the next 0xC001. The value serves as a nonzero sign of success,
    // since findClass accepts names only.
    return static_cast<ATOM>(0xC000 + classes.size() - 1);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    const WindowClassRecord* record = findClass(className);
    if (!record) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    // A class can't go while a window of this process still uses it. Records for another process's
    // window don't count, as they were not made from this class.
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        if (object && object->kind != WindowKind::Remote && strcasecmp(object->className.c_str(), className) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    auto& classes = registry().classes;
    // The record's index comes from its offset in the vector. After the erase `record` no longer
    // points to this class and must not be used.
    classes.erase(classes.begin() + (record - classes.data()));
    // Without the class this copy has no window another could find: its
    // claim on the name (FindWindowA) goes, and its listener thread with it.
    instanceRelease(className);
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    // Creation runs in a fixed order: host, registration, WM_CREATE, then WM_SIZE and WM_MOVE, and
    // showing last. Handlers run from WM_CREATE on and may destroy the window, so the handle is
    // checked again afterwards.
    const WindowClassRecord* record = findClass(className);
    if (!record) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent && !windowGet(parent))
        return nullptr;
    auto object = std::make_unique<WindowObject>();
    object->className = record->name;
    object->classStyle = record->style;
    object->procedure = record->procedure;
    object->text = windowName ? windowName : "";
    object->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    object->exStyle = exStyle;
    object->parent = parent;
    object->threadId = GetCurrentThreadId();
    // A child with a parent is stored state without an SDL window of its own. WS_CHILD without a
    // parent takes the other branch and becomes a real window.
    if ((style & WS_CHILD) && parent) {
        const RECT origin = windowGet(parent)->host ? windowGet(parent)->host->clientRect() : RECT{};
        // The position is given relative to the parent's client area but stored in screen
        // coordinates: a child at 10, 20 in a parent at 100, 50 is kept at 110, 70.
        const int left = origin.left + (x == CW_USEDEFAULT ? 0 : x);
        const int top = origin.top + (x == CW_USEDEFAULT ? 0 : y);
        const int w = width == CW_USEDEFAULT ? 0 : std::max(0, width);
        const int h = width == CW_USEDEFAULT ? 0 : std::max(0, height);
        object->kind = WindowKind::Plain;
        // For a child window the menu argument carries the control's id, as in Win32.
        object->controlId = static_cast<int>(reinterpret_cast<std::intptr_t>(menu));
        object->ownedHost = std::make_unique<PlainWindowHost>(RECT{left, top, left + w, top + h});
    } else {
        if (!win32VideoStart()) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        SDL_Window* sdl = createSdlWindow(windowName, x, y, width, height, style);
        if (!sdl) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        object->kind = WindowKind::Sdl;
        object->ownedHost = std::make_unique<SdlWindowHost>(sdl);
    }
    object->host = object->ownedHost.get();
    object->host->setStyle(style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE));
    const HWND window = windowAdd(std::move(object));

    // The structure lists height before width and y before x. It holds the caller's raw arguments,
    // so CW_USEDEFAULT arrives unresolved, and it lives on this stack frame: a handler must copy
    // what it wants to keep.
    CREATESTRUCTA create{param,  instance, menu,  parent,    height,   width,
                         y,      x,        static_cast<LONG>(style), windowName, className, exStyle};
    // A procedure refuses the window by returning -1. DestroyWindow then runs in full, WM_DESTROY
    // included, and the error is set after it so that nothing done there can replace it.
    if (SendMessageA(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(window);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!windowGet(window))
        return nullptr;  // destroyed while it was being created
    notePlacement(window, true);
    if (style & WS_VISIBLE) {
        const int command = (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW;
        ShowWindow(window, command);
    }
    return windowGet(window) ? window : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return FALSE;
    if (object->kind == WindowKind::Remote) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A handler for WM_DESTROY may call DestroyWindow again; the flag ends that inner call instead
    // of letting it recurse.
    if (object->destroying)
        return TRUE;
    object->destroying = true;
    SendMessageA(window, WM_DESTROY, 0, 0);
    // The list is taken after WM_DESTROY, so children created by the handler are found as well. A
    // window hears of its end before its children do, and the children are gone before its own
    // record is removed.
    for (HWND w : windowList()) {
        WindowObject* child = windowGet(w);
        if (child && child->parent == window)
            DestroyWindow(w);
    }
    messagesForgetWindow(window);
    Registry& r = registry();
    if (r.active == window)
        r.active = nullptr;
    if (r.focus == window)
        r.focus = nullptr;
    if (r.capture == window)
        ReleaseCapture();
    // Declared outside the locked block so that the record, along with the host it owns, is
    // destroyed after the lock is released. Destroying it inside would hold the registry during
    // SDL's teardown, and a windowGet from there would wait for a lock its own thread holds.
    std::unique_ptr<WindowObject> doomed;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        for (auto it = r.windows.begin(); it != r.windows.end(); ++it) {
            if (it->get() == window) {
                doomed = std::move(*it);
                r.windows.erase(it);
                break;
            }
        }
    }
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return windowGet(window) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return FALSE;
    if (object->kind == WindowKind::Remote) {
        // Another process's window can't be shown from here, so its owner is nudged instead. A
        // request to hide it is ignored, yet still answered with TRUE.
        if (command != SW_HIDE)
            instanceNudge(object->className.c_str());
        return TRUE;
    }
    // From here on the host is set, because only Remote records are created without one. The
    // return value tells the earlier visibility, not success.
    const bool wasVisible = object->host->visible();
    object->host->show(command);
    if (!wasVisible && object->host->visible())
        object->paintPending = true;
    Registry& r = registry();
    // Fills an empty slot ahead of SDL's focus event, so that GetForegroundWindow and
    // windowKeyboardTarget have an answer at once. A window that is already active is not pushed
    // aside.
    if (activatingCommand(command) && !r.active && object->kind == WindowKind::Sdl && !object->parent)
        r.active = window;
    notePlacement(window, true);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return FALSE;
    // Sent directly, without the queue. The flag stays set here: whoever handles WM_PAINT has to
    // clear it, as DefWindowProcA does.
    if (object->host && object->paintPending && object->host->visible())
        SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
    // A null window means every window. The rectangle is ignored in both cases, since the pending
    // flag covers the whole client area.
    if (!window) {
        for (HWND w : windowList()) {
            if (WindowObject* object = windowGet(w))
                object->paintPending = object->host != nullptr;
        }
        return TRUE;
    }
    WindowObject* object = windowGet(window);
    if (!object || !object->host)
        return FALSE;
    object->paintPending = true;
    return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    const bool byClass = className && !IS_INTRESOURCE(className);
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        // The first pass searches this process only, and skips children and plain windows, which
        // are not top-level.
        if (!object || object->kind == WindowKind::Remote || object->parent || object->kind == WindowKind::Plain)
            continue;
        if (byClass && strcasecmp(object->className.c_str(), className) != 0)
            continue;
        if (windowName && object->text != windowName)
            continue;
        return w;
    }
    // Other processes are known only by the class names they hold, so a search by title, or
    // without a class name, ends here.
    if (!byClass || windowName)
        return nullptr;

    DWORD holder = 0;
    // Looking for a class also claims its name for this process unless another holds it;
    // UnregisterClassA gives the claim up. A program that searches for its own class at start thus
    // finds an earlier copy of itself or becomes the one that is found.
    const InstanceClaim claim = instanceClaim(className, &holder);
    Registry& r = registry();
    // A handle for another process's window lives as long as that process
    // holds the class.
    HWND remote = nullptr;
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        if (object && object->kind == WindowKind::Remote && strcasecmp(object->className.c_str(), className) == 0)
            remote = w;
    }
    if (claim != InstanceClaim::HeldElsewhere) {
        if (remote) {
            std::lock_guard<std::mutex> hold(r.lock);
            // Removed directly, because DestroyWindow refuses Remote records.
            std::erase_if(r.windows, [remote](const auto& w) { return w.get() == remote; });
        }
        return nullptr;
    }
    // The record is created once and reused, so repeated searches return the same handle for as
    // long as the other process holds the class.
    if (!remote) {
        auto object = std::make_unique<WindowObject>();
        object->kind = WindowKind::Remote;
        object->className = className;
        remote = windowAdd(std::move(object));
    }
    // A thread id of 0 would match "no foreground window".
    windowGet(remote)->remoteProcess = holder ? holder : 0xFFFFFFFFu;
    return remote;
}

// --- Geometry and style.

BOOL GetClientRect(HWND window, RECT* rect)
{
    WindowObject* object = windowGet(window);
    if (!object || !object->host || !rect) {
        // An unknown handle already has its error from windowGet. This one is for a known window
        // with no host or a null rectangle.
        if (object)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (object->host->iconic()) {
        *rect = {0, 0, 0, 0};
        return TRUE;
    }
    const RECT r = object->host->clientRect();
    *rect = {0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    WindowObject* object = windowGet(window);
    if (!object || !object->host || !rect) {
        if (object)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Where a desktop puts iconic windows.
    *rect = object->host->iconic() ? RECT{-32000, -32000, -32000, -32000} : object->host->clientRect();
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD)
{
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The rectangle stays as it is because outer and client area are the same here: GetWindowRect
    // returns the host's client rectangle, so there is no frame to add.
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return FALSE;
    if (!object->host) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Skipped only when both flags are set. With SWP_NOSIZE alone, moving (100, 100)-(740, 580) to
    // 0, 0 gives (0, 0)-(640, 480).
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        const RECT now = object->host->clientRect();
        const LONG left = (flags & SWP_NOMOVE) ? now.left : x;
        const LONG top = (flags & SWP_NOMOVE) ? now.top : y;
        const LONG width = (flags & SWP_NOSIZE) ? now.right - now.left : std::max(0, cx);
        const LONG height = (flags & SWP_NOSIZE) ? now.bottom - now.top : std::max(0, cy);
        const RECT wanted{left, top, left + width, top + height};
        if (!sameRect(wanted, now))
            object->host->setClientRect(wanted);
    }
    const bool wasVisible = object->host->visible();
    // SW_SHOWNA makes the window visible without restoring it from the minimised or maximised
    // state and without making it active.
    if (flags & SWP_SHOWWINDOW)
        object->host->show(SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
        object->host->show(SW_HIDE);
    if (!wasVisible && object->host->visible())
        object->paintPending = true;
    notePlacement(window, true);
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return 0;
    switch (index) {
    case GWL_STYLE: {
        // The state bits are read from the host on each call, so they are right even after the
        // user has minimised the window. A window both minimised and maximised reports only
        // WS_MINIMIZE.
        DWORD style = object->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        if (object->host) {
            if (object->host->visible())
                style |= WS_VISIBLE;
            if (object->host->iconic())
                style |= WS_MINIMIZE;
            else if (object->host->maximised())
                style |= WS_MAXIMIZE;
        }
        return static_cast<LONG>(style);
    }
    case GWL_EXSTYLE:
        return static_cast<LONG>(object->exStyle);
    case GWL_ID:
        return object->controlId;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return 0;
    // Read before the change, because the style is assembled from the host's state, which setStyle
    // is about to alter.
    const LONG previous = GetWindowLongA(window, index);
    switch (index) {
    case GWL_STYLE: {
        if (!object->host) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        const DWORD style = static_cast<DWORD>(value);
        const bool wasVisible = object->host->visible();
        object->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        object->host->setStyle(style);
        if (!wasVisible && object->host->visible())
            object->paintPending = true;
        notePlacement(window, true);
        break;
    }
    case GWL_EXSTYLE:
        object->exStyle = static_cast<DWORD>(value);
        break;
    case GWL_ID:
        object->controlId = value;
        break;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The previous value can itself be 0, so success clears the last error and a caller can tell
    // the two apart.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

BOOL IsIconic(HWND window)
{
    WindowObject* object = windowGet(window);
    return object && object->host && object->host->iconic() ? TRUE : FALSE;
}

// --- Activation and focus.

HWND GetForegroundWindow()
{
    Registry& r = registry();
    // Null while the program as a whole has lost focus, even if a window is still recorded as
    // active.
    return r.appActive && r.active && windowGet(r.active) ? r.active : nullptr;
}

BOOL SetForegroundWindow(HWND window)
{
    WindowObject* object = windowGet(window);
    if (!object)
        return FALSE;
    if (object->kind == WindowKind::Remote)
        return instanceNudge(object->className.c_str()) ? TRUE : FALSE;
    // Only asks SDL to raise the window. `active` changes later, if SDL's focus event arrives.
    if (SdlWindowHost* host = sdlHostOf(object))
        SDL_RaiseWindow(host->window());
    return TRUE;
}

BOOL BringWindowToTop(HWND window)
{
    return SetForegroundWindow(window);
}

HWND GetLastActivePopup(HWND window)
{
    // Popups are not tracked, so a valid window is its own answer, which is also what Win32
    // returns for a window that owns none.
    return windowGet(window) ? window : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    WindowObject* object = windowGet(window);
    if (!object) {
        if (processId)
            *processId = 0;
        return 0;
    }
    if (object->kind == WindowKind::Remote) {
        if (processId)
            *processId = object->remoteProcess;
        // The other process's threads are not known, so its process id stands in for the thread id
        // too.
        return object->remoteProcess;
    }
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return object->threadId;
}

HWND SetFocus(HWND window)
{
    Registry& r = registry();
    // Taken before the change, and null if that window has since been destroyed. A null argument
    // clears the focus, while an invalid handle leaves it as it was; no focus messages are sent.
    const HWND previous = r.focus && windowGet(r.focus) ? r.focus : nullptr;
    if (window && !windowGet(window))
        return nullptr;
    r.focus = window;
    return previous;
}

HWND GetFocus()
{
    Registry& r = registry();
    return r.focus && windowGet(r.focus) ? r.focus : nullptr;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT:
        // Counts as having painted. Without this the flag would stay set and each UpdateWindow
        // would send WM_PAINT again.
        if (WindowObject* object = windowGet(window))
            object->paintPending = false;
        return 0;
    // 0 is also the answer to WM_CREATE that lets CreateWindowExA go on.
    default:
        return 0;
    }
}

// --- Mouse and cursor.

HWND SetCapture(HWND window)
{
    Registry& r = registry();
    const HWND previous = r.capture && windowGet(r.capture) ? r.capture : nullptr;
    // Null and stale handles leave the present capture in place; only ReleaseCapture or destroying
    // the window ends it.
    if (!windowGet(window))
        return previous;
    r.capture = window;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_CaptureMouse(SDL_TRUE);  // unsupported by some drivers: capture is a courtesy
    return previous;
}

BOOL ReleaseCapture()
{
    registry().capture = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_CaptureMouse(SDL_FALSE);
    return TRUE;
}

HWND GetCapture()
{
    Registry& r = registry();
    return r.capture && windowGet(r.capture) ? r.capture : nullptr;
}

BOOL ClipCursor(const RECT* rect)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return TRUE;
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        SdlWindowHost* host = sdlHostOf(object);
        if (!host)
            continue;
        if (!rect) {
            SDL_SetWindowMouseRect(host->window(), nullptr);
            continue;
        }
        const RECT client = host->clientRect();
        // Cuts the rectangle to the client area and makes it relative to it. For a client at (100,
        // 100)-(740, 580), a clip of (0, 0)-(420, 340) becomes (0, 0)-(320, 240).
        const LONG left = std::max(rect->left, client.left) - client.left;
        const LONG top = std::max(rect->top, client.top) - client.top;
        const LONG right = std::min(rect->right, client.right) - client.left;
        const LONG bottom = std::min(rect->bottom, client.bottom) - client.top;
        if (right <= left || bottom <= top)
            continue;
        // Both corners go through toSdl, so that the limits also fit the scaled picture in desktop
        // full screen.
        const POINT a = host->toSdl(left, top);
        const POINT b = host->toSdl(right, bottom);
        const SDL_Rect area{a.x, a.y, b.x - a.x, b.y - a.y};
        SDL_SetWindowMouseRect(host->window(), &area);
    }
    return TRUE;
}

int ShowCursor(BOOL show)
{
    Registry& r = registry();
    // A counter, not a switch: after two hides it stands at -2, one show brings -1 with the cursor
    // still hidden, and the second brings 0 and shows it.
    r.cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(r.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return r.cursorCount;
}

BOOL SetCursorPos(int x, int y)
{
    // Passed on before the check for SDL's video, so that the position is noted even without a
    // display; GetCursorPos falls back to messagesCursorPosition.
    messagesSetCursorPosition({x, y});
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return TRUE;
    for (HWND w : windowList()) {
        SdlWindowHost* host = sdlHostOf(windowGet(w));
        if (!host || !host->visible())
            continue;
        const RECT client = host->clientRect();
        if (x >= client.left && x < client.right && y >= client.top && y < client.bottom) {
            // Warps within the window where possible, since desktop full screen scales the picture
            // and a screen position would miss the intended pixel. The global warp is for points
            // outside the visible windows.
            const POINT p = host->toSdl(x - client.left, y - client.top);
            SDL_WarpMouseInWindow(host->window(), p.x, p.y);
            return TRUE;
        }
    }
    SDL_WarpMouseGlobal(x, y);
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Window* focus = SDL_GetMouseFocus();
        const HWND window = focus ? windowFromSdlId(SDL_GetWindowID(focus)) : nullptr;
        // SDL gives the mouse relative to the window under it, so the point is scaled to client
        // coordinates and then moved by the client origin. Without such a window the last noted
        // position is used.
        if (SdlWindowHost* host = sdlHostOf(windowGet(window))) {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            const POINT client = host->toClient(x, y);
            const RECT r = host->clientRect();
            *point = {r.left + client.x, r.top + client.y};
            return TRUE;
        }
    }
    *point = messagesCursorPosition();
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    WindowObject* object = windowGet(window);
    if (!object || !object->host || !point)
        return FALSE;
    // Subtracting the origin is enough because client rectangles are in screen coordinates.
    // ClientToScreen adds the same origin and undoes this exactly.
    const RECT r = object->host->clientRect();
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    WindowObject* object = windowGet(window);
    if (!object || !object->host || !point)
        return FALSE;
    const RECT r = object->host->clientRect();
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}
