/*
 * Implements the Direct3D 8 interfaces in plain memory, so code written for them can run without a
 * graphics card and be examined afterwards. A controller, FakeDevice, installs a backend that
 * hands out a fake IDirect3D8, which creates devices, which create surfaces, textures, buffers and
 * swap chains. These objects share one FakeState holding the configuration, the failures to inject
 * and the records. An interface method, apart from AddRef and Release, first logs itself through
 * Call and takes any queued failure, then checks its arguments, and only then changes state.
 * FakeDevice reads bound state back from the current device.
 */
#include "platform/d3d8/fake_device.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/d3d8/layout.h"

namespace {

class FakeObject;
class Device;

}  // namespace

// Shared through a shared_ptr by the controller and the fake objects, so an object released after
// the controller is gone can still unregister itself and record a violation. Checks read the
// configuration part at the moment of a call, so changing it also affects devices that already
// exist.
struct FakeState {
    // Configuration.
    std::vector<FakeAdapter> adapters;
    // A missing key means the format is unsupported, while a stored 0 means it is supported with
    // no special usage. Both cases matter to formatSupported.
    std::map<std::pair<DWORD, DWORD>, DWORD> formats;  // (resource type, format) -> usages
    std::set<std::pair<DWORD, DWORD>> depthMismatch;   // (render target, depth stencil)
    UINT textureMem = 64u << 20;
    std::map<HWND, std::pair<UINT, UINT>> clientSizes;
    DWORD validatePasses = 1;
    UINT levelPitchPadding = 0;

    // Failures.
    FakeDeviceState deviceState = FakeDeviceState::Operational;
    // Stays in force for each CreateDevice until it is changed, unlike an injection, which is used
    // up.
    HRESULT createDeviceResult = D3D_OK;
    // Number of creations still to fail. takeOutOfVideoMemory counts it down.
    int outOfVideoMemory = 0;
    bool refuseRenderTargets = false;
    struct Injection {
        std::string method;
        HRESULT result;
        int times;
    };
    // Searched from the front, so failures queued for the same method are used in the order they
    // were added.
    std::vector<Injection> injections;

    // Records.
    FakeCallLog log;
    std::vector<FakeDraw> draws;
    // Misuse that the program should not commit. Recording one does not by itself fail the call:
    // some methods carry on and succeed, others return an error as well. Kept apart from refusals,
    // which are calls turned down with an error code.
    std::vector<std::string> violations;
    std::vector<std::string> refusals;
    int nextId = 1;
    // Borrowed pointers in creation order. The FakeObject constructor adds an entry and the
    // destructor removes it, and objects that live inside a container are not listed.
    std::vector<FakeObject*> live;
    // The device created last, or null once that device is destroyed. The read-back methods of
    // FakeDevice look only at this one, and it holds no reference.
    Device* current = nullptr;
    int resets = 0;
    int presents = 0;

    // The counter is shared by all kinds, so a number is not reused across kinds. A first device
    // with an automatic depth buffer gives d3d1, device2, backbuffer3, autodepth4, and a texture
    // made next is tex5.
    std::string newName(const char* kind) { return kind + std::to_string(nextId++); }

    std::pair<UINT, UINT> clientSize(HWND window) const
    {
        // A window without a configured size counts as 640x480, so a windowed device can be
        // created with zero dimensions and no set-up.
        auto it = clientSizes.find(window);
        return it == clientSizes.end() ? std::pair<UINT, UINT>{640, 480} : it->second;
    }

    bool formatSupported(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage) const
    {
        auto it = formats.find({type, format});
        // Each requested usage bit must be among the stored ones. With D3DUSAGE_RENDERTARGET
        // stored, a request for 0 or for a render target passes, while one that adds
        // D3DUSAGE_DEPTHSTENCIL leaves a bit over and fails.
        return it != formats.end() && (usage & ~it->second) == 0;
    }

    // An injected failure for this method, consumed.
    std::optional<HRESULT> injected(std::string_view method)
    {
        // Matching is by method name only, so an injection for "Lock" hits the next Lock on any
        // buffer, and "Present" hits the device or a swap chain, whichever comes first.
        for (auto it = injections.begin(); it != injections.end(); ++it) {
            if (it->method != method)
                continue;
            // Read the result before the erase below, which invalidates the iterator.
            HRESULT result = it->result;
            if (--it->times <= 0)
                injections.erase(it);
            return result;
        }
        return std::nullopt;
    }

    // Creation methods call this after their argument checks, so an invalid call does not use up
    // one of the planned failures.
    bool takeOutOfVideoMemory()
    {
        if (outOfVideoMemory <= 0)
            return false;
        --outOfVideoMemory;
        return true;
    }

    // Records the reason and passes the code back, so a caller can refuse and return in one
    // expression. Callers wrap it in call(...) so that the log shows the same code.
    HRESULT refuse(std::string why, HRESULT result = D3DERR_INVALIDCALL)
    {
        refusals.push_back(std::move(why));
        return result;
    }

    void violation(std::string what) { violations.push_back(std::move(what)); }
};

// ---- argument text -------------------------------------------------------------

namespace {

// Six significant digits at most, without trailing zeros: 1.0 becomes "1", 0.5 stays "0.5" and
// 1234567 becomes "1.23457e+06". Values that differ only beyond that print alike.
std::string formatFloat(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string joinFloats(std::initializer_list<double> values)
{
    std::string text = "{";
    bool first = true;
    for (double v : values) {
        if (!first)
            text += ",";
        text += formatFloat(v);
        first = false;
    }
    return text + "}";
}

std::string colorText(const D3DCOLORVALUE& c)
{
    return joinFloats({c.r, c.g, c.b, c.a});
}

std::string vectorText(const D3DVECTOR& v)
{
    return joinFloats({v.x, v.y, v.z});
}

}  // namespace

// Small values print in decimal and larger ones in hexadecimal, so sizes and counts stay readable
// while colours and flags show their bits: 640 gives "640", 4096 gives "0x1000".
std::string fakeArg(std::uint64_t value)
{
    char buffer[32];
    if (value < 4096)
        std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    else
        std::snprintf(buffer, sizeof buffer, "0x%" PRIX64, value);
    return buffer;
}

// Only negative values need their own form. The rest goes through the unsigned version, so 5000
// prints as "0x1388" whether it arrives signed or unsigned.
std::string fakeArg(std::int64_t value)
{
    if (value < 0)
        return std::to_string(value);
    return fakeArg(static_cast<std::uint64_t>(value));
}

std::string fakeArg(double value)
{
    return formatFloat(value);
}

std::string fakeArg(std::nullptr_t)
{
    return "NULL";
}

// Prints the object's generated name instead of its address, so a logged call reads the same from
// run to run as long as objects are created in the same order.
std::string fakeArg(const IUnknown* object)
{
    return fakeName(object);
}

std::string fakeArg(const RECT* rect)
{
    if (!rect)
        return "NULL";
    return "{" + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," + std::to_string(rect->right) +
           "," + std::to_string(rect->bottom) + "}";
}

std::string fakeArg(const POINT* point)
{
    if (!point)
        return "NULL";
    return "{" + std::to_string(point->x) + "," + std::to_string(point->y) + "}";
}

std::string fakeArg(const D3DRECT* rect)
{
    if (!rect)
        return "NULL";
    return "{" + std::to_string(rect->x1) + "," + std::to_string(rect->y1) + "," + std::to_string(rect->x2) + "," +
           std::to_string(rect->y2) + "}";
}

// Row by row, sixteen numbers in one flat list.
std::string fakeArg(const D3DMATRIX* m)
{
    if (!m)
        return "NULL";
    return joinFloats({m->_11, m->_12, m->_13, m->_14, m->_21, m->_22, m->_23, m->_24, m->_31, m->_32, m->_33, m->_34,
                       m->_41, m->_42, m->_43, m->_44});
}

std::string fakeArg(const D3DVIEWPORT8* v)
{
    if (!v)
        return "NULL";
    return "{" + std::to_string(v->X) + "," + std::to_string(v->Y) + "," + std::to_string(v->Width) + "," +
           std::to_string(v->Height) + "," + formatFloat(v->MinZ) + "," + formatFloat(v->MaxZ) + "}";
}

std::string fakeArg(const D3DLIGHT8* l)
{
    if (!l)
        return "NULL";
    return "{" + std::to_string(l->Type) + "," + colorText(l->Diffuse) + "," + colorText(l->Specular) + "," +
           colorText(l->Ambient) + "," + vectorText(l->Position) + "," + vectorText(l->Direction) + "," +
           joinFloats({l->Range, l->Falloff, l->Attenuation0, l->Attenuation1, l->Attenuation2, l->Theta, l->Phi}) +
           "}";
}

std::string fakeArg(const D3DMATERIAL8* m)
{
    if (!m)
        return "NULL";
    return "{" + colorText(m->Diffuse) + "," + colorText(m->Ambient) + "," + colorText(m->Specular) + "," +
           colorText(m->Emissive) + "," + formatFloat(m->Power) + "}";
}

// The fields appear in one flat list without labels, so expected texts depend on this order. The
// braces in the uint64_t conversions make the compiler reject a narrowing one.
std::string fakeArg(const D3DPRESENT_PARAMETERS* p)
{
    if (!p)
        return "NULL";
    return "{" + fakeArg(std::uint64_t{p->BackBufferWidth}) + "," + fakeArg(std::uint64_t{p->BackBufferHeight}) + "," +
           fakeArg(std::uint64_t{p->BackBufferFormat}) + "," + fakeArg(std::uint64_t{p->BackBufferCount}) + "," +
           fakeArg(std::uint64_t{p->MultiSampleType}) + "," + fakeArg(std::uint64_t{p->SwapEffect}) + "," +
           fakeArg(static_cast<const void*>(p->hDeviceWindow)) + "," + fakeArg(std::int64_t{p->Windowed}) + "," +
           fakeArg(std::int64_t{p->EnableAutoDepthStencil}) + "," + fakeArg(std::uint64_t{p->AutoDepthStencilFormat}) +
           "," + fakeArg(std::uint64_t{p->Flags}) + "," + fakeArg(std::uint64_t{p->FullScreen_RefreshRateInHz}) + "," +
           fakeArg(std::uint64_t{p->FullScreen_PresentationInterval}) + "}";
}

// Stands for the whole palette by a hash, since 1024 bytes would swamp the log. The pointer must
// lead to 256 entries.
std::string fakeArg(const PALETTEENTRY* entries)
{
    if (!entries)
        return "NULL";
    // 32-bit FNV-1a over red, green, blue and flags of each entry in turn. The order of the bytes
    // counts, so the same colours at other indices normally give another text.
    std::uint32_t hash = 2166136261u;
    for (int i = 0; i < 256; ++i) {
        for (BYTE b : {entries[i].peRed, entries[i].peGreen, entries[i].peBlue, entries[i].peFlags}) {
            hash ^= b;
            hash *= 16777619u;
        }
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{256 entries #%08X}", hash);
    return buffer;
}

// For pointers with no better description, such as windows and user memory. The address can change
// between runs, so texts that contain one are poor material for exact comparison.
std::string fakeArg(const void* pointer)
{
    if (!pointer)
        return "NULL";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "@%" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return buffer;
}

std::string fakeArg(const char* text)
{
    return text ? text : "NULL";
}

std::string fakeArg(const std::string& text)
{
    return text;
}

// Joins object, method and arguments, as in "tex5.GetLevelDesc(0)". Device methods log an empty
// object name and so appear without a prefix, as in "BeginScene()".
std::string FakeCall::text() const
{
    std::string t = object.empty() ? method : object + "." + method;
    t += "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i)
            t += ", ";
        t += args[i];
    }
    return t + ")";
}

namespace {

bool methodSelected(const FakeCall& call, std::initializer_list<std::string_view> methods)
{
    // An empty list selects every call, so filter({}) and texts({}) return the whole log from the
    // starting index.
    if (methods.size() == 0)
        return true;
    return std::find(methods.begin(), methods.end(), std::string_view(call.method)) != methods.end();
}

}  // namespace

// Copies the selected calls, so the result survives later logging. Passing the log size noted
// before an action as `from` yields just what the action did, and an index past the end yields
// nothing.
std::vector<FakeCall> FakeCallLog::filter(std::initializer_list<std::string_view> methods, std::size_t from) const
{
    std::vector<FakeCall> out;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (methodSelected(calls[i], methods))
            out.push_back(calls[i]);
    return out;
}

std::vector<std::string> FakeCallLog::texts(std::initializer_list<std::string_view> methods, std::size_t from) const
{
    std::vector<std::string> out;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (methodSelected(calls[i], methods))
            out.push_back(calls[i].text());
    return out;
}

// Compares one exact method name. An empty name has no wildcard meaning here, unlike the empty
// list of filter and texts.
std::size_t FakeCallLog::count(std::string_view method, std::size_t from) const
{
    std::size_t n = 0;
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].method == method)
            ++n;
    return n;
}

// ---- objects ---------------------------------------------------------------------

namespace {

enum class Kind { Direct3D, Device, Texture, CubeTexture, Surface, VertexBuffer, IndexBuffer, SwapChain };

// What every fake object shares: its name, its reference count and its place in
// the live-object registry. A level surface or a swap chain's back buffer
// belongs to its container: its references are the container's.
class FakeObject {
public:
    // The new object starts with one reference, which belongs to whoever created it. The body must
    // use st, because the state parameter has been moved from by then.
    FakeObject(std::shared_ptr<FakeState> state, Kind kind, std::string name, FakeObject* container = nullptr)
        : st(std::move(state)), kind(kind), name(std::move(name)), container(container)
    {
        // A contained object is owned and counted by its container, so listing it too would report
        // one resource several times.
        if (!container)
            st->live.push_back(this);
    }
    // Virtual because release deletes through a FakeObject pointer.
    virtual ~FakeObject()
    {
        if (!container)
            std::erase(st->live, this);
    }
    // Copying is ruled out because the live registry identifies an object by its address.
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    ULONG addRef()
    {
        // Forwarding keeps a whole texture or swap chain alive while somebody holds just one of
        // its surfaces.
        if (container)
            return container->addRef();
        return ++refs;
    }

    ULONG release()
    {
        if (container)
            return container->release();
        // Kept in a local because the object, and with it refs, may be gone by the time of the
        // return.
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    // Alive in D3DPOOL_DEFAULT or an additional swap chain: blocks a Reset.
    virtual bool blocksReset() const { return false; }

    std::shared_ptr<FakeState> st;
    Kind kind;
    std::string name;
    FakeObject* container;
    // Unused for a contained object, whose count is the container's.
    ULONG refs = 1;
};

// Joins a Direct3D interface to the shared bookkeeping. Both AddRef and Release lead to
// FakeObject, so a contained surface forwards its count without code of its own.
template <typename Interface>
class FakeCom : public Interface, public FakeObject {
public:
    using FakeObject::FakeObject;
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }
};

FakeObject* fakeObjectOf(const IUnknown* object)
{
    // A cast across the class hierarchy, from the interface side to the FakeObject side. It gives
    // null for an object that was not made here. The const is dropped only to reach the name.
    return object ? dynamic_cast<FakeObject*>(const_cast<IUnknown*>(object)) : nullptr;
}

// Records one call on construction; the method's result is filled in on return.
class Call {
public:
    template <typename... Args>
    Call(FakeState& state, const std::string& object, const char* method, const Args&... args)
        : st(state), index(state.log.calls.size())
    {
        st.log.calls.push_back(FakeCall{object, method, {fakeArgOf(args)...}, D3D_OK});
        // Taking the injection here also uses it up. The result is logged at once, so the method
        // can return injection() directly without going through operator().
        if (auto result = st.injected(method)) {
            injectedResult = *result;
            st.log.calls[index].result = *result;
        }
    }

    bool injected() const { return injectedResult.has_value(); }
    HRESULT injection() const { return *injectedResult; }

    // Wrap each returned HRESULT in this, or the log keeps the D3D_OK entered at construction.
    // Methods that return a plain number do not use it and leave the entry as it was.
    HRESULT operator()(HRESULT result)
    {
        st.log.calls[index].result = result;
        return result;
    }

private:
    FakeState& st;
    std::size_t index;
    std::optional<HRESULT> injectedResult;
};

// Rectangles follow each other without a separator, as in "{0,0,4,4}{4,0,8,4}". A null list gives
// "NULL" and a non-null list with count 0 gives "{}", so the two can be told apart in the log.
std::string rectListText(const RECT* rects, UINT count)
{
    if (!rects)
        return "NULL";
    std::string text;
    for (UINT i = 0; i < count; ++i)
        text += fakeArg(&rects[i]);
    return text.empty() ? "{}" : text;
}

std::string pointListText(const POINT* points, UINT count)
{
    if (!points)
        return "NULL";
    std::string text;
    for (UINT i = 0; i < count; ++i)
        text += fakeArg(&points[i]);
    return text.empty() ? "{}" : text;
}

std::string d3dRectListText(const D3DRECT* rects, DWORD count)
{
    if (!rects)
        return "NULL";
    std::string text;
    for (DWORD i = 0; i < count; ++i)
        text += fakeArg(&rects[i]);
    return text.empty() ? "{}" : text;
}

std::string hexText(DWORD value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", value);
    return buffer;
}

// A power of two has a single set bit, and subtracting 1 clears it and sets those below: 64 & 63
// is 0, while 48 & 47 is 32. Zero would pass that test and is excluded first.
bool isPow2(UINT v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// ---- surfaces ----------------------------------------------------------------

class Surface final : public FakeCom<IDirect3DSurface8> {
public:
    // Where the surface comes from. Only Depth, made by CreateDepthStencilSurface, affects Reset
    // directly. BackBuffer and AutoDepth belong to the device, and Level and SwapBackBuffer to a
    // container.
    enum class Role { Image, Level, BackBuffer, AutoDepth, Depth, SwapBackBuffer };

    // Allocates the pixels at once and keeps their size for life, so pointers handed out by
    // LockRect stay good as long as the surface exists. The padding is added to each row: a pitch
    // of 256 bytes with 16 of padding and 32 rows takes 272 * 32 = 8704 bytes.
    Surface(std::shared_ptr<FakeState> state, std::string name, FakeObject* container, Role role, D3DFORMAT format,
            UINT width, UINT height, DWORD usage, D3DPOOL pool, bool lockable, UINT padding = 0)
        : FakeCom(std::move(state), Kind::Surface, std::move(name), container),
          role(role),
          format(format),
          width(width),
          height(height),
          usage(usage),
          pool(pool),
          lockable(lockable),
          padding(padding),
          data(static_cast<std::size_t>(d3dlayout::pitch(format, width) + padding) * d3dlayout::rows(format, height))
    {
    }

    // A surface destroyed under a lock leaves its user with a dangling pointer, so this is
    // recorded as a violation.
    ~Surface() override
    {
        if (locked)
            st->violation(name + ": released while locked");
    }

    // The device's own back buffer and automatic depth buffer do not count, because Reset replaces
    // them itself. Levels and swap-chain surfaces are not in the live registry, and their
    // containers answer for them.
    bool blocksReset() const override { return role == Role::Depth; }

    // Includes the padding. Row arithmetic must use this and not d3dlayout::pitch, or it drifts by
    // the padding on each row.
    UINT pitch() const { return d3dlayout::pitch(format, width) + padding; }

    HRESULT LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    // Checks a rectangle against this surface (block-aligned when compressed).
    bool rectInside(const RECT& r) const
    {
        // Empty and inverted rectangles fail as well. The casts to UINT come after the tests that
        // make right and bottom positive, so a negative value cannot turn into a huge one.
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || static_cast<UINT>(r.right) > width ||
            static_cast<UINT>(r.bottom) > height)
            return false;
        if (d3dlayout::isCompressed(format)) {
            // The right and bottom edges may stop short of a full block only at the surface's own
            // edge. On a surface 10 wide, 8 and 10 are accepted and 9 is not. This also lets a 2x2
            // level be addressed as a whole.
            auto aligned = [](LONG v, UINT extent) { return v % 4 == 0 || static_cast<UINT>(v) == extent; };
            if (r.left % 4 || r.top % 4 || !aligned(r.right, width) || !aligned(r.bottom, height))
                return false;
        }
        return true;
    }

    // Byte position of a pixel, or of the 4x4 block holding it when compressed. With 8-byte
    // blocks, (8,4) lies at one pitch plus 2 * 8 = 16 bytes. The position is not checked here, so
    // callers test the rectangle with rectInside first.
    std::size_t offsetOf(LONG x, LONG y) const
    {
        if (d3dlayout::isCompressed(format))
            return static_cast<std::size_t>(y / 4) * pitch() +
                   static_cast<std::size_t>(x / 4) * d3dlayout::blockBytes(format);
        return static_cast<std::size_t>(y) * pitch() +
               static_cast<std::size_t>(x) * (d3dlayout::bitsPerPixel(format) / 8);
    }

    Role role;
    D3DFORMAT format;
    UINT width;
    UINT height;
    DWORD usage;
    D3DPOOL pool;
    bool lockable;
    UINT padding;  // bytes after each row's pixels
    std::vector<std::uint8_t> data;
    bool locked = false;
    bool readOnlyLock = false;
    // Contents at the time of a read-only lock, compared on unlock. Empty otherwise.
    std::vector<std::uint8_t> snapshot;
};

// Allows one lock at a time, whatever part it covers. The arguments are checked before `out` is
// written, so a refused call leaves it alone.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags)
{
    Call call(*st, name, "LockRect", rect, flags);
    if (call.injected())
        return call.injection();
    if (!out)
        return call(st->refuse(name + ".LockRect: no locked-rect record"));
    if (locked)
        return call(st->refuse(name + ".LockRect: already locked"));
    if (!lockable)
        return call(st->refuse(name + ".LockRect: this surface cannot be locked"));
    RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    const RECT& r = rect ? *rect : whole;
    if (!rectInside(r))
        return call(
            st->refuse(name + ".LockRect: rectangle " + fakeArg(&r) + " outside the surface or not on block edges"));
    // The pitch is that of the full surface even for a partial lock, while pBits points at the
    // rectangle's own top-left corner.
    out->Pitch = static_cast<INT>(pitch());
    out->pBits = data.data() + offsetOf(r.left, r.top);
    locked = true;
    readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    // Copies the whole surface, not just the locked rectangle, so a stray write outside the
    // rectangle is noticed too.
    if (readOnlyLock)
        snapshot = data;
    return call(D3D_OK);
}

// An injected failure returns before anything changes, so the surface stays locked and a later
// UnlockRect can still succeed.
HRESULT Surface::UnlockRect()
{
    Call call(*st, name, "UnlockRect");
    if (call.injected())
        return call.injection();
    if (!locked)
        return call(st->refuse(name + ".UnlockRect: not locked"));
    // Any change since the lock counts, including one made through FakeDevice::bytes. The unlock
    // itself goes on and succeeds.
    if (readOnlyLock && snapshot != data)
        st->violation(name + ": written under a read-only lock");
    locked = false;
    readOnlyLock = false;
    snapshot.clear();
    return call(D3D_OK);
}

// The reported size is that of the stored bytes, so it includes row padding.
HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    Call call(*st, name, "GetDesc");
    if (call.injected())
        return call.injection();
    if (!desc)
        return call(st->refuse(name + ".GetDesc: no description record"));
    *desc = D3DSURFACE_DESC{
        format, D3DRTYPE_SURFACE, usage, pool, static_cast<UINT>(data.size()), D3DMULTISAMPLE_NONE, width, height};
    return call(D3D_OK);
}

// ---- textures ----------------------------------------------------------------

bool levelLockable(DWORD usage, D3DPOOL pool)
{
    // Tested first, so a render target stays unlockable even when it is also dynamic.
    if (usage & D3DUSAGE_RENDERTARGET)
        return false;
    // Managed and system-memory levels can be locked. In the default pool only dynamic textures
    // can.
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

// The shared part of plain and cube textures: `faces` chains of levels.
template <typename Interface>
class TextureBase : public FakeCom<Interface> {
public:
    // `levels` must already be the real number of levels and at least 1: the device turns a
    // request for 0 into the full chain before it gets here, and surfaceOf divides by it. The
    // state is copied, not moved, because the same argument list also asks it for a name.
    TextureBase(std::shared_ptr<FakeState> state, Kind kind, const char* prefix, UINT width, UINT height, UINT levels,
                DWORD usage, D3DFORMAT format, D3DPOOL pool, UINT faces)
        : FakeCom<Interface>(state, kind, state->newName(prefix)),
          format(format),
          usage(usage),
          pool(pool),
          levelCount(levels)
    {
        for (UINT face = 0; face < faces; ++face) {
            for (UINT level = 0; level < levels; ++level) {
                // Names carry the position: level 1 of a plain texture tex5 is "tex5[1]", and
                // level 1 of face 2 of cube6 is "cube6[2][1]".
                std::string levelName = this->name;
                if (faces > 1)
                    levelName += "[" + std::to_string(face) + "]";
                levelName += "[" + std::to_string(level) + "]";
                // Surfaces are stored face by face, each with its levels from largest to smallest,
                // and surfaceOf relies on that order. The padding is read now, so a later change
                // applies only to textures created after it.
                surfaces.push_back(std::make_unique<Surface>(
                    this->st, levelName, this, Surface::Role::Level, format, d3dlayout::levelExtent(width, level),
                    d3dlayout::levelExtent(height, level), usage, pool, levelLockable(usage, pool),
                    this->st->levelPitchPadding));
            }
        }
    }

    // Levels are not registered as live, so the texture answers for them. A caller that keeps only
    // a level surface keeps the texture alive and so still blocks Reset.
    bool blocksReset() const override { return pool == D3DPOOL_DEFAULT; }

    DWORD GetLevelCount() override
    {
        // An injection for a method that returns a plain number is consumed and logged, but the
        // number is returned all the same.
        Call call(*this->st, this->name, "GetLevelCount");
        return levelCount;
    }

    // Takes the Call built by the derived method, because the log entry needs that method's own
    // arguments. The injection check therefore happens here.
    HRESULT levelDesc(Call& call, UINT level, D3DSURFACE_DESC* desc)
    {
        if (call.injected())
            return call.injection();
        if (!desc || level >= levelCount)
            return call(this->st->refuse(this->name + ".GetLevelDesc: no level " + std::to_string(level)));
        const Surface& s = *surfaces[level];
        *desc = D3DSURFACE_DESC{
            format,  D3DRTYPE_SURFACE, usage, pool, static_cast<UINT>(s.data.size()), D3DMULTISAMPLE_NONE,
            s.width, s.height};
        return call(D3D_OK);
    }

    HRESULT surfaceOf(Call& call, UINT face, UINT level, IDirect3DSurface8** out)
    {
        if (call.injected())
            return call.injection();
        // The number of faces is worked out from the storage: 24 surfaces at 4 levels make 6
        // faces. A plain texture has 1 and is asked for face 0.
        if (!out || level >= levelCount || face >= surfaces.size() / levelCount)
            return call(this->st->refuse(this->name + ": no surface for face " + std::to_string(face) + " level " +
                                         std::to_string(level)));
        // With 4 levels, level 1 of face 2 is entry 2 * 4 + 1 = 9.
        Surface* s = surfaces[face * levelCount + level].get();
        // The count goes up on the texture, so the caller's later Release on the surface is what
        // balances it.
        s->AddRef();
        *out = s;
        return call(D3D_OK);
    }

    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    UINT levelCount;
    // Owned here and destroyed with the texture. The surfaces' own reference counts play no part.
    std::vector<std::unique_ptr<Surface>> surfaces;
};

class Texture final : public TextureBase<IDirect3DTexture8> {
public:
    Texture(std::shared_ptr<FakeState> state, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool)
        : TextureBase(std::move(state), Kind::Texture, "tex", width, height, levels, usage, format, pool, 1)
    {
    }

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        Call call(*st, name, "GetLevelDesc", level);
        return levelDesc(call, level, desc);
    }

    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override
    {
        Call call(*st, name, "GetSurfaceLevel", level);
        return surfaceOf(call, 0, level, surface);
    }
};

class CubeTexture final : public TextureBase<IDirect3DCubeTexture8> {
public:
    // One edge length serves as width and height, and six faces are made, each with its own chain
    // of levels.
    CubeTexture(std::shared_ptr<FakeState> state, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : TextureBase(std::move(state), Kind::CubeTexture, "cube", edge, edge, levels, usage, format, pool, 6)
    {
    }

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        Call call(*st, name, "GetLevelDesc", level);
        return levelDesc(call, level, desc);
    }

    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) override
    {
        Call call(*st, name, "GetCubeMapSurface", face, level);
        return surfaceOf(call, face, level, surface);
    }
};

// ---- buffers -----------------------------------------------------------------

template <typename Interface>
class Buffer : public FakeCom<Interface> {
public:
    // The bytes start at zero and never change size, so a pointer from Lock stays good until the
    // buffer is destroyed.
    Buffer(std::shared_ptr<FakeState> state, Kind kind, const char* prefix, UINT length, DWORD usage, D3DPOOL pool,
           DWORD layout)
        : FakeCom<Interface>(state, kind, state->newName(prefix)),
          usage(usage),
          pool(pool),
          layout(layout),
          data(length)
    {
    }

    // The `this->` is required: in a template, names from a base class that depends on the
    // parameter are not found otherwise.
    ~Buffer() override
    {
        if (locked)
            this->st->violation(this->name + ": released while locked");
    }

    bool blocksReset() const override { return pool == D3DPOOL_DEFAULT; }

    // Checks come in two grades: a bad pointer, a second lock or a range beyond the end is
    // refused, while flags that do not suit the buffer's usage are recorded as violations and the
    // lock still succeeds.
    HRESULT Lock(UINT offset, UINT size, BYTE** out, DWORD flags) override
    {
        Call call(*this->st, this->name, "Lock", offset, size, flags);
        if (call.injected())
            return call.injection();
        if (!out)
            return call(this->st->refuse(this->name + ".Lock: no data pointer"));
        if (locked)
            return call(this->st->refuse(this->name + ".Lock: already locked"));
        UINT length = static_cast<UINT>(data.size());
        // A size of 0 locks from the offset to the end. Comparing with length - offset avoids an
        // overflow that offset + size could have: in a buffer of 128 bytes, offset 100 allows at
        // most 28. The first test keeps that subtraction from going below zero.
        if (offset > length || (size != 0 && size > length - offset))
            return call(this->st->refuse(this->name + ".Lock: range " + std::to_string(offset) + "+" +
                                         std::to_string(size) + " beyond " + std::to_string(length) + " bytes"));
        if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(usage & D3DUSAGE_DYNAMIC))
            this->st->violation(this->name + ": discard or no-overwrite lock on a buffer that is not dynamic");
        if ((flags & D3DLOCK_READONLY) && (usage & D3DUSAGE_WRITEONLY))
            this->st->violation(this->name + ": read-only lock on a write-only buffer");
        // Filling the whole buffer makes code that wrongly counts on the old contents read obvious
        // junk. It happens before the snapshot below, so the fill itself is not taken for a write
        // by the program.
        if (flags & D3DLOCK_DISCARD)
            std::fill(data.begin(), data.end(), std::uint8_t{0xCD});  // the old contents are gone
        *out = data.data() + offset;
        locked = true;
        readOnlyLock = (flags & D3DLOCK_READONLY) != 0;
        if (readOnlyLock)
            snapshot = data;
        return call(D3D_OK);
    }

    HRESULT Unlock() override
    {
        Call call(*this->st, this->name, "Unlock");
        if (call.injected())
            return call.injection();
        if (!locked)
            return call(this->st->refuse(this->name + ".Unlock: not locked"));
        // Compares the complete buffer, so a write outside the locked range is caught as well.
        if (readOnlyLock && snapshot != data)
            this->st->violation(this->name + ": written under a read-only lock");
        locked = false;
        readOnlyLock = false;
        snapshot.clear();
        return call(D3D_OK);
    }

    DWORD usage;
    D3DPOOL pool;
    // For a vertex buffer it may be 0, meaning no format was given.
    DWORD layout;  // vertex format of a vertex buffer, D3DFORMAT of an index buffer
    std::vector<std::uint8_t> data;
    bool locked = false;
    bool readOnlyLock = false;
    std::vector<std::uint8_t> snapshot;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer8>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8>;

// ---- swap chains -------------------------------------------------------------

class SwapChain final : public FakeCom<IDirect3DSwapChain8> {
public:
    // The width and height are the resolved ones from checkPresentParameters. The stored
    // parameters keep what was asked for, which may be 0.
    SwapChain(std::shared_ptr<FakeState> state, const D3DPRESENT_PARAMETERS& parameters, UINT width, UINT height)
        : FakeCom(state, Kind::SwapChain, state->newName("swap")), pp(parameters)
    {
        // One surface stands for all back buffers of the chain. It is contained, so a held
        // reference to it keeps the chain alive.
        back = std::make_unique<Surface>(st, name + "[0]", this, Surface::Role::SwapBackBuffer, pp.BackBufferFormat,
                                         width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                         (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    }

    // An additional swap chain has to be released before a Reset, whatever its size or format.
    bool blocksReset() const override { return true; }

    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND window, const RGNDATA* dirty) override
    {
        Call call(*st, name, "Present", sourceRect, destRect, static_cast<const void*>(window),
                  static_cast<const void*>(dirty));
        if (call.injected())
            return call.injection();
        // Both the lost and the not-reset state give D3DERR_DEVICELOST here. TestCooperativeLevel
        // is the call that tells them apart.
        if (st->deviceState != FakeDeviceState::Operational)
            return call(D3DERR_DEVICELOST);
        // Counted per chain. FakeDevice::presentCount reads the counter in the state and does not
        // include these.
        ++presents;
        return call(D3D_OK);
    }

    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) override
    {
        Call call(*st, name, "GetBackBuffer", index, type);
        if (call.injected())
            return call.injection();
        // A back-buffer count of 0 is treated as 1, so index 0 is valid for any chain. The type is
        // logged but has no effect.
        if (!out || index >= std::max(1u, pp.BackBufferCount))
            return call(st->refuse(name + ".GetBackBuffer: no back buffer " + std::to_string(index)));
        back->AddRef();
        *out = back.get();
        return call(D3D_OK);
    }

    D3DPRESENT_PARAMETERS pp;
    std::unique_ptr<Surface> back;
    int presents = 0;
};

// ---- the device ----------------------------------------------------------------

class Direct3D;

// Replaces a held reference in a slot. The device's bindings go through here so that counts stay
// balanced, and passing a typed null empties the slot.
template <typename T>
void assignRef(T*& slot, T* value)
{
    // Taking the new reference before dropping the old one matters when both are the same object:
    // a count of 1 goes to 2 and back to 1, whereas the other order would destroy it.
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Keeps the bound state and checks calls against it. Nothing is rasterised: draws are copied into
// the records, and only Clear and CopyRects change surface bytes. Apart from the counted slots
// (the two implicit surfaces, render target, depth buffer, textures, streams and indices) the
// state is plain values.
class Device final : public FakeCom<IDirect3DDevice8> {
public:
    Device(std::shared_ptr<FakeState> state, Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior,
           const D3DPRESENT_PARAMETERS& parameters, UINT width, UINT height);
    ~Device() override;

    // Reads the adapter's current settings each time, so caps changed through FakeDevice apply to
    // this device immediately.
    const D3DCAPS8& caps() const { return st->adapters[adapter].caps; }
    // Needs backBuffer and autoDepth to be null and pp to be set, since it overwrites the two
    // pointers without releasing what they held.
    void makeImplicitSurfaces(UINT width, UINT height);
    void dropBindings();
    // Covers the whole render target at full depth range. Called whenever the target changes, so
    // an old viewport cannot reach beyond a smaller new one.
    void fullViewport() { viewport = D3DVIEWPORT8{0, 0, rt ? rt->width : 0, rt ? rt->height : 0, 0.0f, 1.0f}; }
    std::vector<std::string> resetBlockers() const;
    HRESULT checkDraw(const char* method, D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& vertices);
    void fill(Surface& target, const RECT& area, DWORD flags, D3DCOLOR color, float z, DWORD stencil);

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT ResourceManagerDiscardBytes(DWORD bytes) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** swapChain) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND window, const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** cube) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      IDirect3DSurface8** surface) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override;
    HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                      const POINT* points) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** out) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** out) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    HRESULT SetPaletteEntries(UINT number, const PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT number) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD firstRegister, const void* data, DWORD count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD firstRegister, const void* data, DWORD count) override;

    static constexpr UINT streamCount = 16;

    Direct3D* d3d;
    UINT adapter;
    HWND focus;
    DWORD behavior;
    // As passed in, so a width or height of 0 stays 0 here. The resolved size is that of the back
    // buffer.
    D3DPRESENT_PARAMETERS pp;
    // The device holds one reference of its own to each implicit surface, in addition to the one
    // held while the surface is bound as rt or ds. So SetRenderTarget can unbind them without
    // destroying them.
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    // Non-null between calls: makeImplicitSurfaces binds the back buffer, and SetRenderTarget with
    // a null target keeps the current one. SetViewport relies on this.
    Surface* rt = nullptr;
    // Null when no depth buffer is bound, which is a normal state.
    Surface* ds = nullptr;
    std::array<IDirect3DBaseTexture8*, 8> textures{};
    // The draw methods read only stream 0. The others are stored so they can be read back.
    std::array<VertexBuffer*, streamCount> streams{};
    std::array<UINT, streamCount> strides{};
    IndexBuffer* indexBuffer = nullptr;
    UINT baseVertex = 0;
    // Holds only what was set since creation or the last Reset. A missing key means the state was
    // not touched, and no default value is filled in.
    std::map<DWORD, DWORD> renderStates;
    // Types are below 32, so a key belongs to one pair only: stage 2 with type 5 gives 69.
    std::map<DWORD, DWORD> stageStates;  // stage * 32 + type
    std::map<DWORD, D3DMATRIX> transforms;
    std::map<DWORD, D3DLIGHT8> lights;
    std::set<DWORD> enabledLights;
    std::optional<D3DMATERIAL8> material;
    D3DVIEWPORT8 viewport{};
    DWORD vertexShader = 0;
    DWORD pixelShader = 0;
    // Reset leaves this map alone, so handles created earlier can be selected again afterwards.
    std::map<DWORD, DWORD> pixelShaders;  // handle -> version token
    // Starts at 1 because handle 0 means that no pixel shader is set. It only counts up, so a
    // deleted handle is not given out again.
    DWORD nextPixelShader = 1;
    std::map<UINT, std::array<PALETTEENTRY, 256>> palettes;
    // All bits set marks that no palette has been selected.
    UINT currentPalette = 0xFFFFFFFFu;
    bool inScene = false;
};

// Answers capability questions from the adapter list in the state. Impossible arguments are
// recorded as refusals, while a plain "not available" answer is not, since asking is legitimate.
class Direct3D final : public FakeCom<IDirect3D8> {
public:
    explicit Direct3D(std::shared_ptr<FakeState> state) : FakeCom(state, Kind::Direct3D, state->newName("d3d")) {}

    bool adapterValid(UINT adapter) const { return adapter < st->adapters.size(); }

    UINT GetAdapterCount() override
    {
        Call call(*st, name, "GetAdapterCount");
        return static_cast<UINT>(st->adapters.size());
    }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) override
    {
        Call call(*st, name, "GetAdapterIdentifier", adapter, flags);
        if (call.injected())
            return call.injection();
        // Any flag besides D3DENUM_NO_WHQL_LEVEL is refused.
        if (!identifier || !adapterValid(adapter) || (flags & ~D3DENUM_NO_WHQL_LEVEL))
            return call(st->refuse("GetAdapterIdentifier: bad adapter, flags or record"));
        *identifier = D3DADAPTER_IDENTIFIER8{};
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "zept-fake");
        // snprintf cuts a long description to the size of the field and still terminates it.
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      st->adapters[adapter].description.c_str());
        return call(D3D_OK);
    }

    UINT GetAdapterModeCount(UINT adapter) override
    {
        Call call(*st, name, "GetAdapterModeCount", adapter);
        // An unknown adapter has 0 modes and is not recorded as a refusal.
        return adapterValid(adapter) ? static_cast<UINT>(st->adapters[adapter].modes.size()) : 0;
    }

    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override
    {
        Call call(*st, name, "EnumAdapterModes", adapter, mode);
        if (call.injected())
            return call.injection();
        if (!out || !adapterValid(adapter) || mode >= st->adapters[adapter].modes.size())
            return call(st->refuse("EnumAdapterModes: no mode " + std::to_string(mode)));
        *out = st->adapters[adapter].modes[mode];
        return call(D3D_OK);
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override
    {
        Call call(*st, name, "GetAdapterDisplayMode", adapter);
        if (call.injected())
            return call.injection();
        if (!out || !adapterValid(adapter))
            return call(st->refuse("GetAdapterDisplayMode: no adapter " + std::to_string(adapter)));
        *out = st->adapters[adapter].displayMode;
        return call(D3D_OK);
    }

    // The device type and adapter format are logged but do not influence the answer, which depends
    // on resource type, format and usage alone.
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        Call call(*st, name, "CheckDeviceFormat", adapter, type, adapterFormat, usage, resourceType, format);
        if (call.injected())
            return call.injection();
        if (!adapterValid(adapter))
            return call(st->refuse("CheckDeviceFormat: no adapter " + std::to_string(adapter)));
        return call(st->formatSupported(resourceType, format, usage) ? D3D_OK : D3DERR_NOTAVAILABLE);
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample) override
    {
        Call call(*st, name, "CheckDeviceMultiSampleType", adapter, type, format, windowed, multiSample);
        if (call.injected())
            return call.injection();
        if (!adapterValid(adapter))
            return call(st->refuse("CheckDeviceMultiSampleType: no adapter " + std::to_string(adapter)));
        const auto& types = st->adapters[adapter].multiSampleTypes;
        // No multisampling is accepted without being listed. Other types must appear in the
        // adapter's list.
        bool ok =
            multiSample == D3DMULTISAMPLE_NONE || std::find(types.begin(), types.end(), multiSample) != types.end();
        return call(ok ? D3D_OK : D3DERR_NOTAVAILABLE);
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                                   D3DFORMAT depthStencil) override
    {
        Call call(*st, name, "CheckDepthStencilMatch", adapter, type, adapterFormat, renderTarget, depthStencil);
        if (call.injected())
            return call.injection();
        if (!adapterValid(adapter))
            return call(st->refuse("CheckDepthStencilMatch: no adapter " + std::to_string(adapter)));
        // Any depth format matches any target unless the pair was listed as a mismatch. Whether
        // the depth format is supported at all is a separate question for CheckDeviceFormat.
        bool ok = d3dlayout::isDepthFormat(depthStencil) && !st->depthMismatch.count({renderTarget, depthStencil});
        return call(ok ? D3D_OK : D3DERR_NOTAVAILABLE);
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override
    {
        Call call(*st, name, "GetDeviceCaps", adapter, type);
        if (call.injected())
            return call.injection();
        if (!caps || !adapterValid(adapter))
            return call(st->refuse("GetDeviceCaps: no adapter " + std::to_string(adapter)));
        // Only the hardware device type exists here, and capsAvailable can make an adapter behave
        // as if it had none. CreateDevice applies the same test.
        if (type != D3DDEVTYPE_HAL || !st->adapters[adapter].capsAvailable)
            return call(D3DERR_NOTAVAILABLE);
        *caps = st->adapters[adapter].caps;
        // Overwritten in the copy so that the caps name the adapter that was asked for, even when
        // several adapters share the same settings.
        caps->DeviceType = type;
        caps->AdapterOrdinal = adapter;
        return call(D3D_OK);
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice8** out) override;
};

// Checks presentation parameters as the device takes them; gives the back
// buffer's size. `why` says what is wrong.
HRESULT checkPresentParameters(FakeState& st, UINT adapter, HWND focus, const D3DPRESENT_PARAMETERS& p, UINT& width,
                               UINT& height, std::string& why)
{
    // Used for device creation, Reset and additional swap chains alike. The adapter index must
    // already be valid. On failure `why` is filled but nothing is recorded, because the caller
    // adds its own method name to the message.
    const FakeAdapter& a = st.adapters[adapter];
    if (p.BackBufferCount > 3) {
        why = "more than 3 back buffers";
        return D3DERR_INVALIDCALL;
    }
    // The range test relies on the swap effects being consecutive values from DISCARD to
    // COPY_VSYNC, which also rejects a zeroed structure.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC) {
        why = "unknown swap effect " + std::to_string(p.SwapEffect);
        return D3DERR_INVALIDCALL;
    }
    if ((p.SwapEffect == D3DSWAPEFFECT_COPY || p.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC) && p.BackBufferCount > 1) {
        why = "a copy swap effect takes one back buffer";
        return D3DERR_INVALIDCALL;
    }
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
        // The swap effect is checked before the type, so the message names the first rule that was
        // broken.
        if (p.SwapEffect != D3DSWAPEFFECT_DISCARD) {
            why = "multisampling needs the discard swap effect";
            return D3DERR_INVALIDCALL;
        }
        if (std::find(a.multiSampleTypes.begin(), a.multiSampleTypes.end(), p.MultiSampleType) ==
            a.multiSampleTypes.end()) {
            why = "multisample type " + std::to_string(p.MultiSampleType) + " not supported";
            return D3DERR_INVALIDCALL;
        }
    }
    // The two modes take their size from different places: a window lends its client size for a
    // zero dimension, while full screen has to match a listed mode exactly.
    if (p.Windowed) {
        if (p.FullScreen_RefreshRateInHz != 0 || p.FullScreen_PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT) {
            why = "a windowed device takes refresh rate 0 and the default presentation interval";
            return D3DERR_INVALIDCALL;
        }
        if (p.BackBufferFormat != a.displayMode.Format) {
            why = "windowed back-buffer format " + fakeArg(std::uint64_t{p.BackBufferFormat}) +
                  " differs from the desktop format " + fakeArg(std::uint64_t{a.displayMode.Format});
            return D3DERR_INVALIDCALL;
        }
        // A null device window falls back to the focus window, and one of the two has to exist.
        HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus;
        if (!window) {
            why = "no window";
            return D3DERR_INVALIDCALL;
        }
        auto [cw, ch] = st.clientSize(window);
        // Each dimension is resolved on its own, so a width of 800 with a height of 0 in a 640x480
        // window gives 800x480.
        width = p.BackBufferWidth ? p.BackBufferWidth : cw;
        height = p.BackBufferHeight ? p.BackBufferHeight : ch;
    } else {
        bool found = false;
        // A refresh rate of 0 accepts any rate. With the default modes, 640x480 at 75 Hz is found
        // and 800x600 at 75 Hz is not, since that size is listed only at 60.
        for (const D3DDISPLAYMODE& m : a.modes)
            if (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight && m.Format == p.BackBufferFormat &&
                (p.FullScreen_RefreshRateInHz == 0 || p.FullScreen_RefreshRateInHz == m.RefreshRate))
                found = true;
        if (!found) {
            why = "no full-screen mode " + std::to_string(p.BackBufferWidth) + "x" +
                  std::to_string(p.BackBufferHeight) + " format " + fakeArg(std::uint64_t{p.BackBufferFormat}) +
                  " at " + std::to_string(p.FullScreen_RefreshRateInHz) + " Hz";
            return D3DERR_INVALIDCALL;
        }
        UINT interval = p.FullScreen_PresentationInterval;
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
            interval != D3DPRESENT_INTERVAL_IMMEDIATE) {
            why = "presentation interval " + hexText(interval) + " not supported";
            return D3DERR_INVALIDCALL;
        }
        if (!p.hDeviceWindow && !focus) {
            why = "no window";
            return D3DERR_INVALIDCALL;
        }
        width = p.BackBufferWidth;
        height = p.BackBufferHeight;
    }
    if (p.EnableAutoDepthStencil) {
        // Three conditions in turn: it is a depth format, it is supported as a depth-stencil
        // surface, and it is not listed as a mismatch with the back-buffer format.
        if (!d3dlayout::isDepthFormat(p.AutoDepthStencilFormat) ||
            !st.formatSupported(D3DRTYPE_SURFACE, p.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL) ||
            st.depthMismatch.count({p.BackBufferFormat, p.AutoDepthStencilFormat})) {
            why = "depth-stencil format " + fakeArg(std::uint64_t{p.AutoDepthStencilFormat}) + " not usable";
            return D3DERR_INVALIDCALL;
        }
    }
    // Reached, for example, when a window's client size is configured as 0x0 and the parameters
    // leave the size open.
    if (width == 0 || height == 0) {
        why = "an empty back buffer";
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// The order of checks decides which error is seen: an injection first, then the standing failure,
// bad arguments, availability, vertex-processing flags and finally the presentation parameters.
// `out` is written only on success, and the caller owns the device's first reference.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** out)
{
    Call call(*st, name, "CreateDevice", adapter, type, static_cast<const void*>(focus), behavior,
              static_cast<const D3DPRESENT_PARAMETERS*>(parameters));
    if (call.injected())
        return call.injection();
    if (st->createDeviceResult != D3D_OK)
        return call(st->createDeviceResult);
    if (!out || !parameters || !adapterValid(adapter))
        return call(st->refuse("CreateDevice: bad adapter or null argument"));
    if (type != D3DDEVTYPE_HAL || !st->adapters[adapter].capsAvailable)
        return call(D3DERR_NOTAVAILABLE);
    const D3DCAPS8& caps = st->adapters[adapter].caps;
    DWORD processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                   D3DCREATE_MIXED_VERTEXPROCESSING);
    // Comparing the masked bits with each single flag rejects both none and any combination of
    // them.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return call(st->refuse("CreateDevice: exactly one vertex-processing flag is needed"));
    // Mixed processing needs the hardware capability as well. Only pure software processing does
    // without it.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return call(st->refuse("CreateDevice: hardware vertex processing without hardware transform and lighting"));
    // A pure device therefore rules out mixed processing, even where hardware transform is
    // present.
    if ((behavior & D3DCREATE_PUREDEVICE) &&
        (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
        return call(st->refuse("CreateDevice: a pure device needs hardware vertex processing and the capability"));
    UINT width = 0;
    UINT height = 0;
    std::string why;
    // The helper's own code is passed on, so the log and the caller see the same result.
    if (HRESULT hr = checkPresentParameters(*st, adapter, focus, *parameters, width, height, why); FAILED(hr))
        return call(st->refuse("CreateDevice: " + why, hr));
    *out = new Device(st, this, adapter, focus, behavior, *parameters, width, height);
    return call(D3D_OK);
}

Device::Device(std::shared_ptr<FakeState> state, Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior,
               const D3DPRESENT_PARAMETERS& parameters, UINT width, UINT height)
    : FakeCom(state, Kind::Device, state->newName("device")),
      d3d(d3d),
      adapter(adapter),
      focus(focus),
      behavior(behavior),
      pp(parameters)
{
    // The device keeps its creator alive, so the program may release the IDirect3D8 object first.
    d3d->AddRef();
    makeImplicitSurfaces(width, height);
    // A second device takes over as the one FakeDevice reports on, although the first goes on
    // working. Creation also ends any simulated loss.
    st->current = this;
    st->deviceState = FakeDeviceState::Operational;
}

Device::~Device()
{
    // The bindings go first and then the device's own references to the implicit surfaces. A
    // surface the program still holds survives with the program's references.
    dropBindings();
    assignRef(backBuffer, static_cast<Surface*>(nullptr));
    assignRef(autoDepth, static_cast<Surface*>(nullptr));
    // A newer device may have become current in the meantime and must stay so.
    if (st->current == this)
        st->current = nullptr;
    // Balances the AddRef in the constructor and may destroy the Direct3D object.
    d3d->Release();
}

void Device::makeImplicitSurfaces(UINT width, UINT height)
{
    // Created with one reference, which is the device's own. Binding it as the render target below
    // makes it two.
    backBuffer = new Surface(st, st->newName("backbuffer"), nullptr, Surface::Role::BackBuffer, pp.BackBufferFormat,
                             width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                             (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    if (pp.EnableAutoDepthStencil)
        autoDepth =
            new Surface(st, st->newName("autodepth"), nullptr, Surface::Role::AutoDepth, pp.AutoDepthStencilFormat,
                        width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
    // Without an automatic depth buffer autoDepth is null here, so ds ends up empty.
    assignRef(rt, backBuffer);
    assignRef(ds, autoDepth);
    fullViewport();
}

// Lets go of everything the device state holds a reference to.
void Device::dropBindings()
{
    // By reference, since assignRef has to clear the slot itself.
    for (auto& t : textures)
        assignRef(t, static_cast<IDirect3DBaseTexture8*>(nullptr));
    for (auto& s : streams)
        assignRef(s, static_cast<VertexBuffer*>(nullptr));
    assignRef(indexBuffer, static_cast<IndexBuffer*>(nullptr));
    // Leaves rt null, which other methods do not expect, so a caller must go on to bind new
    // surfaces or destroy the device.
    assignRef(rt, static_cast<Surface*>(nullptr));
    assignRef(ds, static_cast<Surface*>(nullptr));
}

std::vector<std::string> Device::resetBlockers() const
{
    std::vector<std::string> names;
    // Looks at the whole registry, so it covers objects of any device that shares this state. A
    // resource that the program has released but that is still bound is alive and is listed too.
    for (FakeObject* o : st->live)
        if (o->blocksReset())
            names.push_back(o->name);
    return names;
}

HRESULT Device::TestCooperativeLevel()
{
    Call call(*st, "", "TestCooperativeLevel");
    if (call.injected())
        return call.injection();
    switch (st->deviceState) {
    case FakeDeviceState::Lost:
        return call(D3DERR_DEVICELOST);
    case FakeDeviceState::NotReset:
        return call(D3DERR_DEVICENOTRESET);
    default:
        return call(D3D_OK);
    }
}

UINT Device::GetAvailableTextureMem()
{
    Call call(*st, "", "GetAvailableTextureMem");
    return st->textureMem;
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD bytes)
{
    Call call(*st, "", "ResourceManagerDiscardBytes", bytes);
    if (call.injected())
        return call.injection();
    return call(D3D_OK);
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** out)
{
    Call call(*st, "", "CreateAdditionalSwapChain", static_cast<const D3DPRESENT_PARAMETERS*>(parameters));
    if (call.injected())
        return call.injection();
    // The parameters are checked like those of a device, but only a windowed device with windowed
    // parameters gets that far.
    if (!parameters || !out)
        return call(st->refuse("CreateAdditionalSwapChain: null argument"));
    if (!pp.Windowed || !parameters->Windowed)
        return call(st->refuse("CreateAdditionalSwapChain: only a windowed device has additional swap chains"));
    UINT width = 0;
    UINT height = 0;
    std::string why;
    if (HRESULT hr = checkPresentParameters(*st, adapter, focus, *parameters, width, height, why); FAILED(hr))
        return call(st->refuse("CreateAdditionalSwapChain: " + why, hr));
    // Taken last, so a refused call leaves the counter alone. Running out of memory is no misuse
    // and is not recorded as a refusal.
    if (st->takeOutOfVideoMemory())
        return call(D3DERR_OUTOFVIDEOMEMORY);
    *out = new SwapChain(st, *parameters, width, height);
    return call(D3D_OK);
}

// Does all its checks before touching anything, so a failed Reset keeps the old surfaces and
// bindings and changes only the device state. A successful one puts the state back to its defaults
// and makes the device operational again.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    Call call(*st, "", "Reset", static_cast<const D3DPRESENT_PARAMETERS*>(parameters));
    if (call.injected()) {
        // An injected failure has the same effect on the device as a real one:
        // TestCooperativeLevel then answers D3DERR_DEVICENOTRESET.
        st->deviceState = FakeDeviceState::NotReset;
        return call.injection();
    }
    // A lost device cannot be reset yet and stays lost. It has to be moved to NotReset through
    // FakeDevice::setDeviceState first.
    if (st->deviceState == FakeDeviceState::Lost)
        return call(D3DERR_DEVICELOST);
    auto fail = [&](std::string why) {
        st->deviceState = FakeDeviceState::NotReset;  // a failed Reset leaves the device waiting for one
        return call(st->refuse("Reset: " + why));
    };
    if (!parameters)
        return fail("no parameters");
    UINT width = 0;
    UINT height = 0;
    std::string why;
    if (FAILED(checkPresentParameters(*st, adapter, focus, *parameters, width, height, why)))
        return fail(why);
    // Checked before dropBindings, so a default-pool resource that is merely still bound blocks
    // the Reset. The program has to unbind as well as release.
    std::vector<std::string> blockers = resetBlockers();
    if (!blockers.empty()) {
        std::string list;
        for (const std::string& b : blockers)
            list += (list.empty() ? "" : ", ") + b;
        return fail(list + " alive in D3DPOOL_DEFAULT");
    }

    // Every state goes back to its default and the implicit surfaces are made anew.
    dropBindings();
    // Only the device's references are dropped. A back buffer that the program still holds lives
    // on under its old name, and the new one gets a fresh number.
    assignRef(backBuffer, static_cast<Surface*>(nullptr));
    assignRef(autoDepth, static_cast<Surface*>(nullptr));
    renderStates.clear();
    stageStates.clear();
    transforms.clear();
    lights.clear();
    enabledLights.clear();
    material.reset();
    palettes.clear();
    currentPalette = 0xFFFFFFFFu;
    vertexShader = 0;
    pixelShader = 0;
    inScene = false;
    // Must come before makeImplicitSurfaces, which reads the format, the flags and the depth
    // settings from pp.
    pp = *parameters;
    makeImplicitSurfaces(width, height);
    st->deviceState = FakeDeviceState::Operational;
    ++st->resets;
    return call(D3D_OK);
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND window, const RGNDATA* dirty)
{
    Call call(*st, "", "Present", sourceRect, destRect, static_cast<const void*>(window),
              static_cast<const void*>(dirty));
    if (call.injected())
        return call.injection();
    // Tested before the scene check, so a lost device reports the loss and not the open scene.
    if (st->deviceState != FakeDeviceState::Operational)
        return call(D3DERR_DEVICELOST);
    if (inScene)
        return call(st->refuse("Present: inside BeginScene and EndScene"));
    // Successful presents only. Refused, lost and injected ones do not count.
    ++st->presents;
    return call(D3D_OK);
}

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out)
{
    Call call(*st, "", "GetBackBuffer", index, type);
    if (call.injected())
        return call.injection();
    if (!out || index >= std::max(1u, pp.BackBufferCount))
        return call(st->refuse("GetBackBuffer: no back buffer " + std::to_string(index)));
    // One surface answers for each valid index, and the caller must release the reference it
    // receives.
    backBuffer->AddRef();
    *out = backBuffer;
    return call(D3D_OK);
}

// Checks run from plain argument errors to device limits, and the level count is settled on the
// way because later checks depend on it. The planned memory failure comes last, just before the
// texture is made.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** out)
{
    Call call(*st, "", "CreateTexture", width, height, levels, usage, format, pool);
    if (call.injected())
        return call.injection();
    const D3DCAPS8& c = caps();
    std::string what = "CreateTexture " + std::to_string(width) + "x" + std::to_string(height) + ": ";
    if (!out || width == 0 || height == 0 || pool > D3DPOOL_SYSTEMMEM)
        return call(st->refuse(what + "null output, empty size or unknown pool"));
    // Leaves only the render-target and dynamic usages. Anything else is refused by its leftover
    // bits.
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC))
        return call(st->refuse(what + "usage " + hexText(usage) + " not for textures"));
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return call(st->refuse(what + "a render target must be in D3DPOOL_DEFAULT"));
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return call(st->refuse(what + "a dynamic texture cannot be managed"));
    // Only the render-target bit is put to the format table. The dynamic bit says nothing about
    // the format, and leaving it in would make supported formats fail.
    if (d3dlayout::bitsPerPixel(format) == 0 || d3dlayout::isDepthFormat(format) ||
        !st->formatSupported(D3DRTYPE_TEXTURE, format, usage & D3DUSAGE_RENDERTARGET))
        return call(st->refuse(what + "format " + fakeArg(std::uint64_t{format}) + " not supported"));
    if (width > c.MaxTextureWidth || height > c.MaxTextureHeight)
        return call(st->refuse(what + "larger than the device's maximum"));
    // A request for 0 levels means the full chain, so the checks below see the real number.
    UINT full = d3dlayout::fullChainLevels(width, height);
    if (levels == 0)
        levels = full;
    if (levels > full)
        return call(st->refuse(what + std::to_string(levels) + " levels, more than the chain has"));
    if (levels > 1 && !(c.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
        return call(st->refuse(what + "the device has no mip-mapped textures"));
    if ((c.TextureCaps & D3DPTEXTURECAPS_POW2) && !(isPow2(width) && isPow2(height))) {
        // Conditional support allows other sizes only with a single level. Because 0 has been
        // resolved by now, a 100x60 texture asked for with 0 levels has several and is refused,
        // while the same size with 1 level passes.
        bool conditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && levels == 1;
        if (!conditional)
            return call(st->refuse(what + "the device needs powers of two"));
    }
    if ((c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height)
        return call(st->refuse(what + "the device needs square textures"));
    // System-memory textures take no video memory, so they neither fail here nor use up the
    // counter.
    if (pool != D3DPOOL_SYSTEMMEM && st->takeOutOfVideoMemory())
        return call(D3DERR_OUTOFVIDEOMEMORY);
    *out = new Texture(st, width, height, levels, usage, format, pool);
    return call(D3D_OK);
}

// Follows CreateTexture with the cube's own capability bits: cube support as such, powers of two
// and mip-mapped cubes are each asked about separately. There is no conditional exception for
// other sizes.
HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture8** out)
{
    Call call(*st, "", "CreateCubeTexture", edge, levels, usage, format, pool);
    if (call.injected())
        return call.injection();
    const D3DCAPS8& c = caps();
    std::string what = "CreateCubeTexture " + std::to_string(edge) + ": ";
    if (!out || edge == 0 || pool > D3DPOOL_SYSTEMMEM)
        return call(st->refuse(what + "null output, empty size or unknown pool"));
    if (!(c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        return call(st->refuse(what + "the device has no cube textures"));
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC))
        return call(st->refuse(what + "usage " + hexText(usage) + " not for textures"));
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return call(st->refuse(what + "a render target must be in D3DPOOL_DEFAULT"));
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return call(st->refuse(what + "a dynamic texture cannot be managed"));
    if (d3dlayout::bitsPerPixel(format) == 0 || d3dlayout::isDepthFormat(format) ||
        !st->formatSupported(D3DRTYPE_CUBETEXTURE, format, usage & D3DUSAGE_RENDERTARGET))
        return call(st->refuse(what + "format " + fakeArg(std::uint64_t{format}) + " not supported"));
    if (edge > c.MaxTextureWidth || edge > c.MaxTextureHeight)
        return call(st->refuse(what + "larger than the device's maximum"));
    if ((c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && !isPow2(edge))
        return call(st->refuse(what + "the device needs powers of two"));
    UINT full = d3dlayout::fullChainLevels(edge, edge);
    if (levels == 0)
        levels = full;
    if (levels > full)
        return call(st->refuse(what + std::to_string(levels) + " levels, more than the chain has"));
    if (levels > 1 && !(c.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP))
        return call(st->refuse(what + "the device has no mip-mapped cube textures"));
    if (pool != D3DPOOL_SYSTEMMEM && st->takeOutOfVideoMemory())
        return call(D3DERR_OUTOFVIDEOMEMORY);
    *out = new CubeTexture(st, edge, levels, usage, format, pool);
    return call(D3D_OK);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** out)
{
    Call call(*st, "", "CreateVertexBuffer", length, usage, fvf, pool);
    if (call.injected())
        return call.injection();
    if (!out || length == 0 || pool > D3DPOOL_SYSTEMMEM)
        return call(st->refuse("CreateVertexBuffer: null output, empty length or unknown pool"));
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return call(st->refuse("CreateVertexBuffer: usage " + hexText(usage) + " not for buffers"));
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return call(st->refuse("CreateVertexBuffer: a dynamic buffer cannot be managed"));
    // A format of 0 skips the check. Otherwise the format must have a known size and at least one
    // vertex of it must fit: a 20-byte buffer is refused for a 24-byte format.
    if (fvf != 0 && (d3dlayout::fvfVertexSize(fvf) == 0 || d3dlayout::fvfVertexSize(fvf) > length))
        return call(st->refuse("CreateVertexBuffer: length " + std::to_string(length) + " too small for format " +
                               hexText(fvf)));
    if (pool != D3DPOOL_SYSTEMMEM && st->takeOutOfVideoMemory())
        return call(D3DERR_OUTOFVIDEOMEMORY);
    *out = new VertexBuffer(st, Kind::VertexBuffer, "vb", length, usage, pool, fvf);
    return call(D3D_OK);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer8** out)
{
    Call call(*st, "", "CreateIndexBuffer", length, usage, format, pool);
    if (call.injected())
        return call.injection();
    if (!out || length == 0 || pool > D3DPOOL_SYSTEMMEM)
        return call(st->refuse("CreateIndexBuffer: null output, empty length or unknown pool"));
    // The draw methods read indices as two bytes each and depend on this being the only format let
    // through.
    if (format != D3DFMT_INDEX16)
        return call(st->refuse("CreateIndexBuffer: format " + fakeArg(std::uint64_t{format}) + " not supported"));
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return call(st->refuse("CreateIndexBuffer: usage " + hexText(usage) + " not for buffers"));
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return call(st->refuse("CreateIndexBuffer: a dynamic buffer cannot be managed"));
    if (pool != D3DPOOL_SYSTEMMEM && st->takeOutOfVideoMemory())
        return call(D3DERR_OUTOFVIDEOMEMORY);
    *out = new IndexBuffer(st, Kind::IndexBuffer, "ib", length, usage, pool, format);
    return call(D3D_OK);
}

// The result has to be released and unbound before a Reset, unlike the automatic depth buffer. It
// cannot be locked, so its contents are reached through FakeDevice::bytes.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          IDirect3DSurface8** out)
{
    Call call(*st, "", "CreateDepthStencilSurface", width, height, format, multiSample);
    if (call.injected())
        return call.injection();
    if (!out || width == 0 || height == 0)
        return call(st->refuse("CreateDepthStencilSurface: null output or empty size"));
    if (!d3dlayout::isDepthFormat(format) || !st->formatSupported(D3DRTYPE_SURFACE, format, D3DUSAGE_DEPTHSTENCIL))
        return call(
            st->refuse("CreateDepthStencilSurface: format " + fakeArg(std::uint64_t{format}) + " not supported"));
    const auto& types = st->adapters[adapter].multiSampleTypes;
    if (multiSample != D3DMULTISAMPLE_NONE && std::find(types.begin(), types.end(), multiSample) == types.end())
        return call(st->refuse("CreateDepthStencilSurface: multisample type not supported"));
    // A depth surface lies in the default pool, so it can run out of memory without any condition
    // on the pool.
    if (st->takeOutOfVideoMemory())
        return call(D3DERR_OUTOFVIDEOMEMORY);
    *out = new Surface(st, st->newName("depth"), nullptr, Surface::Role::Depth, format, width, height,
                       D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false);
    return call(D3D_OK);
}

// Lives in system memory: it does not block a Reset, can be locked, and is not subject to the
// planned memory failures. The format only needs a known pixel size and is not looked up in the
// format table.
HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out)
{
    Call call(*st, "", "CreateImageSurface", width, height, format);
    if (call.injected())
        return call.injection();
    if (!out || width == 0 || height == 0)
        return call(st->refuse("CreateImageSurface: null output or empty size"));
    if (d3dlayout::bitsPerPixel(format) == 0 || d3dlayout::isDepthFormat(format) || format == D3DFMT_INDEX16)
        return call(st->refuse("CreateImageSurface: format " + fakeArg(std::uint64_t{format}) + " not supported"));
    *out = new Surface(st, st->newName("image"), nullptr, Surface::Role::Image, format, width, height, 0,
                       D3DPOOL_SYSTEMMEM, true);
    return call(D3D_OK);
}

HRESULT Device::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                          const POINT* points)
{
    Call call(*st, "", "CopyRects", source, rectListText(rects, count), count, destination,
              pointListText(points, count));
    if (call.injected())
        return call.injection();
    // Null and foreign objects both end up as null here and share one refusal.
    auto* src = dynamic_cast<Surface*>(source);
    auto* dst = dynamic_cast<Surface*>(destination);
    if (!src || !dst)
        return call(st->refuse("CopyRects: a surface is missing"));
    if (src->format != dst->format)
        return call(st->refuse("CopyRects: formats " + fakeArg(std::uint64_t{src->format}) + " and " +
                               fakeArg(std::uint64_t{dst->format}) + " differ"));
    if (d3dlayout::isDepthFormat(src->format))
        return call(st->refuse("CopyRects: depth-stencil surfaces cannot be copied"));
    if (src->locked || dst->locked)
        return call(st->refuse("CopyRects: a surface is locked"));
    RECT whole{0, 0, static_cast<LONG>(src->width), static_cast<LONG>(src->height)};
    // Without rectangles the whole source is copied once, whatever count was passed.
    if (!rects)
        count = 1;
    // Check every rectangle before copying any.
    for (UINT i = 0; i < count; ++i) {
        const RECT& r = rects ? rects[i] : whole;
        if (!src->rectInside(r))
            return call(st->refuse("CopyRects: source rectangle " + fakeArg(&r) + " outside " + src->name));
        // Without points a rectangle keeps its source position. With source {8,4,24,12} and point
        // (0,16) the destination is {0,16,16,24}.
        POINT p = points ? points[i] : POINT{r.left, r.top};
        RECT d{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        // The destination must keep the block rules as well, so a compressed copy cannot land in
        // the middle of a block.
        if (!dst->rectInside(d))
            return call(st->refuse("CopyRects: destination rectangle " + fakeArg(&d) + " outside " + dst->name));
    }
    const bool compressed = d3dlayout::isCompressed(src->format);
    // Bytes per 4x4 block when compressed, per pixel otherwise. It pairs with the block or pixel
    // counts below.
    const std::size_t unit = compressed ? d3dlayout::blockBytes(src->format) : d3dlayout::bitsPerPixel(src->format) / 8;
    for (UINT i = 0; i < count; ++i) {
        const RECT& r = rects ? rects[i] : whole;
        POINT p = points ? points[i] : POINT{r.left, r.top};
        LONG w = r.right - r.left;
        LONG h = r.bottom - r.top;
        // Rounded up to whole blocks, which only matters at a surface's edge: a width of 10 needs
        // (10 + 3) / 4 = 3 blocks.
        std::size_t rowBytes =
            compressed ? static_cast<std::size_t>((w + 3) / 4) * unit : static_cast<std::size_t>(w) * unit;
        LONG rowCount = compressed ? (h + 3) / 4 : h;
        // offsetOf takes pixel positions, so moving down one row of blocks means moving four pixel
        // rows.
        LONG rowStep = compressed ? 4 : 1;
        // Through a copy, so a surface copied onto itself reads what it held before.
        std::vector<std::uint8_t> rowsCopy(rowBytes * rowCount);
        // Source and destination offsets are worked out per row because the two surfaces may have
        // different pitches or padding.
        for (LONG row = 0; row < rowCount; ++row)
            std::memcpy(&rowsCopy[row * rowBytes], &src->data[src->offsetOf(r.left, r.top + row * rowStep)], rowBytes);
        for (LONG row = 0; row < rowCount; ++row)
            std::memcpy(&dst->data[dst->offsetOf(p.x, p.y + row * rowStep)], &rowsCopy[row * rowBytes], rowBytes);
    }
    return call(D3D_OK);
}

// The two arguments treat null differently: a null render target keeps the current one, while a
// null depth-stencil unbinds the depth buffer. Both are checked in full before either is bound, so
// a refusal leaves the pair as it was.
HRESULT Device::SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil)
{
    Call call(*st, "", "SetRenderTarget", renderTarget, depthStencil);
    if (call.injected())
        return call.injection();
    Surface* newRt = rt;
    if (renderTarget) {
        newRt = dynamic_cast<Surface*>(renderTarget);
        if (!newRt || !(newRt->usage & D3DUSAGE_RENDERTARGET))
            return call(st->refuse("SetRenderTarget: " + fakeName(renderTarget) + " is not a render target"));
        // The device's back buffer stays allowed, so a program can still return to it while other
        // targets are refused.
        if (st->refuseRenderTargets && newRt != backBuffer)
            return call(st->refuse("SetRenderTarget: render targets refused"));
    }
    Surface* newDs = nullptr;
    if (depthStencil) {
        newDs = dynamic_cast<Surface*>(depthStencil);
        if (!newDs || !(newDs->usage & D3DUSAGE_DEPTHSTENCIL))
            return call(st->refuse("SetRenderTarget: " + fakeName(depthStencil) + " is not a depth-stencil surface"));
        // The depth buffer may be larger than the target but not smaller in either dimension:
        // 1024x768 serves an 800x600 target, 1024x512 does not.
        if (newRt && (newDs->width < newRt->width || newDs->height < newRt->height))
            return call(st->refuse("SetRenderTarget: depth-stencil surface " + newDs->name +
                                   " smaller than the render target " + newRt->name));
    }
    assignRef(rt, newRt);
    assignRef(ds, newDs);
    // Setting a target discards the viewport, even when the target is the same as before. A
    // program must set its own viewport afterwards.
    fullViewport();
    return call(D3D_OK);
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** out)
{
    Call call(*st, "", "GetRenderTarget");
    if (call.injected())
        return call.injection();
    if (!out || !rt)
        return call(st->refuse("GetRenderTarget: null output or no render target"));
    rt->AddRef();
    *out = rt;
    return call(D3D_OK);
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** out)
{
    Call call(*st, "", "GetDepthStencilSurface");
    if (call.injected())
        return call.injection();
    if (!out)
        return call(st->refuse("GetDepthStencilSurface: null output"));
    // Having no depth buffer is a valid state, so this is not recorded as a refusal, and the
    // output is cleared.
    if (!ds) {
        *out = nullptr;
        return call(D3DERR_NOTFOUND);
    }
    ds->AddRef();
    *out = ds;
    return call(D3D_OK);
}

HRESULT Device::BeginScene()
{
    Call call(*st, "", "BeginScene");
    if (call.injected())
        return call.injection();
    if (inScene)
        return call(st->refuse("BeginScene: a scene is already open"));
    // Draws are refused until this is set, and Present is refused while it is. Reset clears it
    // too.
    inScene = true;
    return call(D3D_OK);
}

HRESULT Device::EndScene()
{
    Call call(*st, "", "EndScene");
    if (call.injected())
        return call.injection();
    if (!inScene)
        return call(st->refuse("EndScene: no scene is open"));
    inScene = false;
    return call(D3D_OK);
}

// Writes a colour, depth or stencil into the area of a target as its format holds them.
void Device::fill(Surface& target, const RECT& area, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    // Two or four for the formats handled below. The pixel travels through a 32-bit value of which
    // only these bytes are read and written, so a 16-bit pixel does not touch its neighbour.
    const UINT bytes = d3dlayout::bitsPerPixel(target.format) / 8;
    BYTE a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    for (LONG y = area.top; y < area.bottom; ++y) {
        for (LONG x = area.left; x < area.right; ++x) {
            std::uint8_t* p = &target.data[target.offsetOf(x, y)];
            std::uint32_t old = 0;
            // The old pixel is needed because a clear of depth alone must keep the stencil, and
            // the reverse.
            std::memcpy(&old, p, bytes);
            std::uint32_t value = old;
            switch (target.format) {
            case D3DFMT_A8R8G8B8:
            case D3DFMT_X8R8G8B8:
                value = color;
                break;
            case D3DFMT_R5G6B5:
                // Each channel keeps its upper bits. Red 0xFF, green 0x80 and blue 0x40 become 31
                // << 11, 32 << 5 and 8, together 0xFC08.
                value = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                break;
            case D3DFMT_X1R5G5B5:
                value = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                break;
            case D3DFMT_A1R5G5B5:
                // A single alpha bit is the top bit of the byte, so alpha 0x80 and above gives 1
                // and 0x7F gives 0.
                value = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                break;
            case D3DFMT_A4R4G4B4:
                value = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
                break;
            case D3DFMT_D32:
                if (flags & D3DCLEAR_ZBUFFER)
                    value = static_cast<std::uint32_t>(std::lround(double(z) * 0xFFFFFFFFu));
                break;
            case D3DFMT_D24S8:
            case D3DFMT_D24X8:
            case D3DFMT_D24X4S4: {
                std::uint32_t depth =
                    (flags & D3DCLEAR_ZBUFFER) ? std::uint32_t(std::lround(double(z) * 0xFFFFFF)) : old >> 8;
                std::uint32_t s = (flags & D3DCLEAR_STENCIL) ? stencil & 0xFF : old & 0xFF;
                value = (depth << 8) | s;
                break;
            }
            case D3DFMT_D16:
                if (flags & D3DCLEAR_ZBUFFER)
                    value = std::uint32_t(std::lround(double(z) * 0xFFFF));
                break;
            case D3DFMT_D15S1: {
                std::uint32_t depth =
                    (flags & D3DCLEAR_ZBUFFER) ? std::uint32_t(std::lround(double(z) * 0x7FFF)) : old >> 1;
                // The lowest bit is the stencil and the 15 above it are depth. Depth 1.0 with
                // stencil 1 gives (0x7FFF << 1) | 1 = 0xFFFF, and the part whose flag is missing
                // comes from the old pixel.
                std::uint32_t s = (flags & D3DCLEAR_STENCIL) ? stencil & 1 : old & 1;
                value = (depth << 1) | s;
                break;
            }
            default:
                // A format not listed keeps its old bytes, which are written back unchanged.
                break;
            }
            std::memcpy(p, &value, bytes);
        }
    }
}

// The log entry and the argument checks apply even on a lost device, which then succeeds without
// changing a pixel. An operational one clips each rectangle to the viewport and then to each
// surface.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    Call call(*st, "", "Clear", count, d3dRectListText(rects, count), flags, color, z, stencil);
    if (call.injected())
        return call.injection();
    if (count && !rects)
        return call(st->refuse("Clear: a rectangle count without rectangles"));
    if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        return call(st->refuse("Clear: unknown flags " + hexText(flags)));
    // After this test ds is known to be non-null for the depth and stencil parts below, which use
    // it without asking again.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds)
        return call(st->refuse("Clear: depth or stencil without a depth-stencil surface"));
    if ((flags & D3DCLEAR_STENCIL) && !d3dlayout::hasStencil(ds->format))
        return call(st->refuse("Clear: stencil on a depth format without stencil"));
    if ((flags & D3DCLEAR_ZBUFFER) && (z < 0.0f || z > 1.0f))
        return call(st->refuse("Clear: depth outside 0 to 1"));
    if (st->deviceState != FakeDeviceState::Operational)
        return call(D3D_OK);
    RECT view{static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
              static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height)};
    std::vector<RECT> areas;
    if (count == 0) {
        areas.push_back(view);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            // The intersection with the viewport. In a 640x480 viewport, {600,400,700,500} shrinks
            // to {600,400,640,480}, and a rectangle wholly outside is dropped by the test that
            // follows.
            RECT r{std::max(rects[i].x1, view.left), std::max(rects[i].y1, view.top), std::min(rects[i].x2, view.right),
                   std::min(rects[i].y2, view.bottom)};
            if (r.left < r.right && r.top < r.bottom)
                areas.push_back(r);
        }
    }
    for (const RECT& area : areas) {
        if ((flags & D3DCLEAR_TARGET) && rt) {
            // The target and the depth buffer can differ in size, so each is clipped to its own
            // extent.
            RECT clipped{area.left, area.top, std::min<LONG>(area.right, rt->width),
                         std::min<LONG>(area.bottom, rt->height)};
            if (clipped.left < clipped.right && clipped.top < clipped.bottom)
                fill(*rt, clipped, D3DCLEAR_TARGET, color, z, stencil);
        }
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
            RECT clipped{area.left, area.top, std::min<LONG>(area.right, ds->width),
                         std::min<LONG>(area.bottom, ds->height)};
            if (clipped.left < clipped.right && clipped.top < clipped.bottom)
                fill(*ds, clipped, flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL), color, z, stencil);
        }
    }
    return call(D3D_OK);
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    Call call(*st, "", "SetTransform", state, matrix);
    if (call.injected())
        return call.injection();
    // View, projection, the eight texture matrices, and 256 world matrices starting at
    // D3DTS_WORLD.
    bool known = state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
                 (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
                 (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256);
    if (!matrix || !known)
        return call(st->refuse("SetTransform: null matrix or unknown state " + std::to_string(state)));
    transforms[state] = *matrix;
    return call(D3D_OK);
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* v)
{
    Call call(*st, "", "SetViewport", v);
    if (call.injected())
        return call.injection();
    if (!v)
        return call(st->refuse("SetViewport: null viewport"));
    // The sums are made in 64 bits, because a large X plus a width could wrap round in 32 bits and
    // seem to fit.
    if (std::uint64_t{v->X} + v->Width > rt->width || std::uint64_t{v->Y} + v->Height > rt->height)
        return call(st->refuse("SetViewport: " + fakeArg(v) + " outside the render target " + rt->name));
    // Written as a negated condition so that a NaN, for which comparisons are false, is refused
    // too.
    if (!(v->MinZ >= 0.0f && v->MaxZ <= 1.0f && v->MinZ <= v->MaxZ))
        return call(st->refuse("SetViewport: depth range outside 0 to 1"));
    viewport = *v;
    return call(D3D_OK);
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m)
{
    Call call(*st, "", "SetMaterial", m);
    if (call.injected())
        return call.injection();
    if (!m)
        return call(st->refuse("SetMaterial: null material"));
    material = *m;
    return call(D3D_OK);
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* l)
{
    Call call(*st, "", "SetLight", index, l);
    if (call.injected())
        return call.injection();
    if (!l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL)
        return call(st->refuse("SetLight: null light or unknown type"));
    // Range has no meaning for a directional light and is not checked there. A bad range is
    // recorded as a violation, but the light is still stored.
    if (l->Type != D3DLIGHT_DIRECTIONAL && !(l->Range >= 0.0f))
        st->violation("SetLight " + std::to_string(index) + ": negative range");
    // The inner cone angle may not exceed the outer one, and the outer one may not exceed pi. As
    // with the range, the light is stored anyway.
    if (l->Type == D3DLIGHT_SPOT &&
        !(l->Phi >= 0.0f && l->Phi <= 3.14159265f && l->Theta >= 0.0f && l->Theta <= l->Phi))
        st->violation("SetLight " + std::to_string(index) + ": spot cone theta " + formatFloat(l->Theta) + " phi " +
                      formatFloat(l->Phi) + " outside 0 <= theta <= phi <= pi");
    lights[index] = *l;
    return call(D3D_OK);
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    Call call(*st, "", "LightEnable", index, enable);
    if (call.injected())
        return call.injection();
    // Disabling a light that was not enabled, or not even set, is accepted and does nothing.
    if (!enable) {
        enabledLights.erase(index);
        return call(D3D_OK);
    }
    if (!lights.count(index)) {
        // An enabled light that was never set is the default: white, directional, along +z.
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        // Stored under the index, so FakeDevice::light reports the default light as if the program
        // had set it.
        lights[index] = light;
    }
    // A set, so enabling the same light twice counts once.
    enabledLights.insert(index);
    DWORD limit = caps().MaxActiveLights;
    // A limit of 0 is read as no limit. With 8 allowed, the ninth distinct light adds a violation
    // but is enabled nevertheless.
    if (limit != 0 && enabledLights.size() > limit)
        st->violation("LightEnable " + std::to_string(index) + ": " + std::to_string(enabledLights.size()) +
                      " lights enabled, the device has " + std::to_string(limit));
    return call(D3D_OK);
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    Call call(*st, "", "SetRenderState", state, value);
    if (call.injected())
        return call.injection();
    // Only the range 1 to 255 is tested. The value is stored as given, without a check of its
    // meaning for the state.
    if (state == 0 || state >= 256)
        return call(st->refuse("SetRenderState: unknown state " + std::to_string(state)));
    renderStates[state] = value;
    return call(D3D_OK);
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    Call call(*st, "", "SetTexture", stage, texture);
    if (call.injected())
        return call.injection();
    if (stage >= textures.size())
        return call(st->refuse("SetTexture: stage " + std::to_string(stage)));
    // A null texture is fine and empties the stage. Anything else must be one of the two texture
    // types made here.
    if (texture && !dynamic_cast<Texture*>(texture) && !dynamic_cast<CubeTexture*>(texture))
        return call(st->refuse("SetTexture: not a texture of this device"));
    // The stage holds a reference, so a texture released by the program lives on until it is
    // unbound, replaced or dropped by a Reset.
    assignRef(textures[stage], texture);
    return call(D3D_OK);
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Call call(*st, "", "SetTextureStageState", stage, type, value);
    if (call.injected())
        return call.injection();
    // The limit on the type is also what keeps the combined key below unique.
    if (stage >= 8 || type == 0 || type >= 32)
        return call(
            st->refuse("SetTextureStageState: stage " + std::to_string(stage) + " type " + std::to_string(type)));
    stageStates[stage * 32 + type] = value;
    return call(D3D_OK);
}

HRESULT Device::ValidateDevice(DWORD* passes)
{
    Call call(*st, "", "ValidateDevice");
    if (call.injected())
        return call.injection();
    if (!passes)
        return call(st->refuse("ValidateDevice: null output"));
    *passes = st->validatePasses;
    return call(D3D_OK);
}

HRESULT Device::SetPaletteEntries(UINT number, const PALETTEENTRY* entries)
{
    Call call(*st, "", "SetPaletteEntries", number, entries);
    if (call.injected())
        return call.injection();
    if (!entries)
        return call(st->refuse("SetPaletteEntries: null entries"));
    // Without alpha palettes each flags byte must be 0xFF. The check runs over the full palette
    // before anything is stored.
    if (!(caps().TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE)) {
        for (int i = 0; i < 256; ++i)
            if (entries[i].peFlags != 0xFF)
                return call(st->refuse("SetPaletteEntries: palette alpha on a device without alpha palettes"));
    }
    // The indexing creates the palette on first use. Since this is reached only after the checks,
    // SetCurrentTexturePalette can take a present key as proof that the palette was set.
    std::copy(entries, entries + 256, palettes[number].begin());
    return call(D3D_OK);
}

HRESULT Device::SetCurrentTexturePalette(UINT number)
{
    Call call(*st, "", "SetCurrentTexturePalette", number);
    if (call.injected())
        return call.injection();
    if (!palettes.count(number))
        return call(st->refuse("SetCurrentTexturePalette: palette " + std::to_string(number) + " was never set"));
    currentPalette = number;
    return call(D3D_OK);
}

// The checks every draw shares; gives the number of vertices the draw reads.
HRESULT Device::checkDraw(const char* method, D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& vertices)
{
    // The messages are recorded by refuse here, so a draw method only has to pass the returned
    // code through its Call. `vertices` is written only on success.
    if (!inScene)
        return st->refuse(std::string(method) + ": outside BeginScene and EndScene");
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN)
        return st->refuse(std::string(method) + ": unknown primitive type " + std::to_string(type));
    // Zero can only mean that none was set, because SetVertexShader refuses a handle without a
    // vertex size.
    if (vertexShader == 0)
        return st->refuse(std::string(method) + ": no vertex shader set");
    vertices = d3dlayout::verticesForPrimitives(type, primitiveCount);
    return D3D_OK;
}

// A draw passes three stages: refusals for missing set-up, violations for reading beyond or from a
// locked buffer, and finally a copy of the vertex bytes into the records. The copy makes the
// record independent of later writes to the buffer.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    Call call(*st, "", "DrawPrimitive", type, startVertex, primitiveCount);
    if (call.injected())
        return call.injection();
    UINT count = 0;
    if (HRESULT hr = checkDraw("DrawPrimitive", type, primitiveCount, count); FAILED(hr))
        return call(hr);
    VertexBuffer* vb = streams[0];
    UINT stride = strides[0];
    if (!vb || stride == 0)
        return call(st->refuse("DrawPrimitive: no stream source"));
    if (vb->locked) {
        st->violation(vb->name + ": drawn while locked");
        return call(D3DERR_INVALIDCALL);
    }
    // Worked out in 64 bits so that large arguments cannot wrap. Two triangles of a list from
    // vertex 3 at stride 24 need (3 + 6) * 24 = 216 bytes.
    if ((std::uint64_t{startVertex} + count) * stride > vb->data.size()) {
        st->violation("DrawPrimitive: vertices " + std::to_string(startVertex) + "+" + std::to_string(count) +
                      " beyond " + vb->name);
        return call(D3DERR_INVALIDCALL);
    }
    // A stride larger than the format is normal, since vertices may carry extra bytes. A smaller
    // one makes vertices overlap and is recorded, but the draw goes on.
    if (stride < d3dlayout::fvfVertexSize(vertexShader))
        st->violation("DrawPrimitive: stride " + std::to_string(stride) + " smaller than format " +
                      hexText(vertexShader));
    // A draw on a lost device succeeds without leaving a record, though it has been checked like
    // any other.
    if (st->deviceState != FakeDeviceState::Operational)
        return call(D3D_OK);
    FakeDraw draw{"DrawPrimitive", type, primitiveCount, vertexShader, stride, {}, {}};
    auto first = vb->data.begin() + std::ptrdiff_t(startVertex) * stride;
    draw.vertices.assign(first, first + std::ptrdiff_t(count) * stride);
    st->draws.push_back(std::move(draw));
    return call(D3D_OK);
}

// The draw is unrolled: for each index the vertex it leads to is appended, so the recorded
// vertices run parallel to the recorded indices and repeat shared vertices. The record is built in
// a local and dropped if a vertex turns out to lie beyond the buffer.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                     UINT primitiveCount)
{
    Call call(*st, "", "DrawIndexedPrimitive", type, minIndex, vertexCount, startIndex, primitiveCount);
    if (call.injected())
        return call.injection();
    UINT count = 0;
    if (HRESULT hr = checkDraw("DrawIndexedPrimitive", type, primitiveCount, count); FAILED(hr))
        return call(hr);
    VertexBuffer* vb = streams[0];
    UINT stride = strides[0];
    if (!vb || stride == 0 || !indexBuffer)
        return call(st->refuse("DrawIndexedPrimitive: no stream source or no indices"));
    if (vb->locked || indexBuffer->locked) {
        st->violation((vb->locked ? vb->name : indexBuffer->name) + ": drawn while locked");
        return call(D3DERR_INVALIDCALL);
    }
    // Two bytes per index. Start index 6 with 6 indices needs (6 + 6) * 2 = 24 bytes.
    if ((std::uint64_t{startIndex} + count) * 2 > indexBuffer->data.size()) {
        st->violation("DrawIndexedPrimitive: indices " + std::to_string(startIndex) + "+" + std::to_string(count) +
                      " beyond " + indexBuffer->name);
        return call(D3DERR_INVALIDCALL);
    }
    if (stride < d3dlayout::fvfVertexSize(vertexShader))
        st->violation("DrawIndexedPrimitive: stride " + std::to_string(stride) + " smaller than format " +
                      hexText(vertexShader));
    FakeDraw draw{"DrawIndexedPrimitive", type, primitiveCount, vertexShader, stride, {}, {}};
    for (UINT i = 0; i < count; ++i) {
        std::uint16_t index = 0;
        std::memcpy(&index, &indexBuffer->data[(std::size_t{startIndex} + i) * 2], 2);
        // The promised range applies to the index before the base vertex is added. Leaving it is a
        // violation only, because the vertex may still lie inside the buffer, which the next test
        // decides.
        if (index < minIndex || index >= std::uint64_t{minIndex} + vertexCount)
            st->violation("DrawIndexedPrimitive: index " + std::to_string(index) + " outside " +
                          std::to_string(minIndex) + "+" + std::to_string(vertexCount));
        // Base vertex 10 with index 2 reads vertex 12, so the buffer must hold 13 strides. The
        // recorded index stays 2, without the base.
        std::uint64_t vertex = std::uint64_t{baseVertex} + index;
        if ((vertex + 1) * stride > vb->data.size()) {
            st->violation("DrawIndexedPrimitive: vertex " + std::to_string(vertex) + " beyond " + vb->name);
            return call(D3DERR_INVALIDCALL);
        }
        draw.indices.push_back(index);
        auto first = vb->data.begin() + std::ptrdiff_t(vertex * stride);
        draw.vertices.insert(draw.vertices.end(), first, first + stride);
    }
    if (st->deviceState == FakeDeviceState::Operational)
        st->draws.push_back(std::move(draw));
    return call(D3D_OK);
}

// Reads the vertices straight from the caller's memory, whose size cannot be checked. It must hold
// the number of vertices that the primitives need, each one stride long.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    Call call(*st, "", "DrawPrimitiveUP", type, primitiveCount, vertices, stride);
    if (call.injected())
        return call.injection();
    UINT count = 0;
    if (HRESULT hr = checkDraw("DrawPrimitiveUP", type, primitiveCount, count); FAILED(hr))
        return call(hr);
    if (!vertices || stride == 0)
        return call(st->refuse("DrawPrimitiveUP: no vertices or no stride"));
    if (stride < d3dlayout::fvfVertexSize(vertexShader))
        st->violation("DrawPrimitiveUP: stride " + std::to_string(stride) + " smaller than format " +
                      hexText(vertexShader));
    if (st->deviceState == FakeDeviceState::Operational) {
        FakeDraw draw{"DrawPrimitiveUP", type, primitiveCount, vertexShader, stride, {}, {}};
        auto first = static_cast<const std::uint8_t*>(vertices);
        draw.vertices.assign(first, first + std::size_t{count} * stride);
        st->draws.push_back(std::move(draw));
    }
    // Drawing from user memory leaves stream 0 unset.
    assignRef(streams[0], static_cast<VertexBuffer*>(nullptr));
    // Happens on a lost device as well, but not when the call is refused. A following
    // DrawPrimitive needs a new SetStreamSource.
    strides[0] = 0;
    return call(D3D_OK);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                       UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                       const void* vertices, UINT stride)
{
    Call call(*st, "", "DrawIndexedPrimitiveUP", type, minVertexIndex, vertexCount, primitiveCount, indices,
              indexFormat, vertices, stride);
    if (call.injected())
        return call.injection();
    UINT count = 0;
    if (HRESULT hr = checkDraw("DrawIndexedPrimitiveUP", type, primitiveCount, count); FAILED(hr))
        return call(hr);
    if (!indices || !vertices || stride == 0 || indexFormat != D3DFMT_INDEX16)
        return call(st->refuse("DrawIndexedPrimitiveUP: no indices, no vertices, no stride or not 16-bit indices"));
    if (stride < d3dlayout::fvfVertexSize(vertexShader))
        st->violation("DrawIndexedPrimitiveUP: stride " + std::to_string(stride) + " smaller than format " +
                      hexText(vertexShader));
    FakeDraw draw{"DrawIndexedPrimitiveUP", type, primitiveCount, vertexShader, stride, {}, {}};
    const auto* index16 = static_cast<const std::uint16_t*>(indices);
    // Points at vertex 0, not at vertex minVertexIndex, so an index is multiplied by the stride
    // without subtracting the minimum.
    const auto* bytes = static_cast<const std::uint8_t*>(vertices);
    for (UINT i = 0; i < count; ++i) {
        std::uint16_t index = index16[i];
        // Only the vertices the call names may be read.
        if (index < minVertexIndex || index >= std::uint64_t{minVertexIndex} + vertexCount) {
            // Unlike in DrawIndexedPrimitive this ends the call, because there is no buffer size
            // to fall back on. The early return leaves the stream and the indices bound and
            // records no draw.
            st->violation("DrawIndexedPrimitiveUP: index " + std::to_string(index) + " outside " +
                          std::to_string(minVertexIndex) + "+" + std::to_string(vertexCount));
            return call(D3DERR_INVALIDCALL);
        }
        draw.indices.push_back(index);
        draw.vertices.insert(draw.vertices.end(), bytes + std::size_t{index} * stride,
                             bytes + (std::size_t{index} + 1) * stride);
    }
    if (st->deviceState == FakeDeviceState::Operational)
        st->draws.push_back(std::move(draw));
    // As after DrawPrimitiveUP the stream is unset, and here the index buffer and base vertex go
    // too. An indexed draw from buffers must set both again.
    assignRef(streams[0], static_cast<VertexBuffer*>(nullptr));
    strides[0] = 0;
    assignRef(indexBuffer, static_cast<IndexBuffer*>(nullptr));
    baseVertex = 0;
    return call(D3D_OK);
}

// Handles are taken as vertex format codes only. A value for which no vertex size can be worked
// out is refused, which also excludes 0.
HRESULT Device::SetVertexShader(DWORD handle)
{
    Call call(*st, "", "SetVertexShader", handle);
    if (call.injected())
        return call.injection();
    if (d3dlayout::fvfVertexSize(handle) == 0)
        return call(st->refuse("SetVertexShader: " + hexText(handle) + " is not a vertex format"));
    vertexShader = handle;
    return call(D3D_OK);
}

HRESULT Device::SetVertexShaderConstant(DWORD firstRegister, const void* data, DWORD count)
{
    Call call(*st, "", "SetVertexShaderConstant", firstRegister, data, count);
    if (call.injected())
        return call.injection();
    // Checked but not stored. The call log holds the register range and the address, not the data.
    // The 64-bit sum keeps a huge first register from wrapping past the limit of 96.
    if (!data || std::uint64_t{firstRegister} + count > 96)
        return call(st->refuse("SetVertexShaderConstant: null data or registers beyond 96"));
    return call(D3D_OK);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    Call call(*st, "", "SetStreamSource", stream, buffer, stride);
    if (call.injected())
        return call.injection();
    if (stream >= streamCount)
        return call(st->refuse("SetStreamSource: stream " + std::to_string(stream)));
    auto* vb = dynamic_cast<VertexBuffer*>(buffer);
    // The cast gives null both for a null buffer, which unbinds the stream, and for a foreign
    // object, which is refused. Testing the original pointer separates the two.
    if (buffer && !vb)
        return call(st->refuse("SetStreamSource: not a vertex buffer of this device"));
    assignRef(streams[stream], vb);
    // A stride of 0 is accepted here and refused later by the draws that read the stream.
    strides[stream] = stride;
    return call(D3D_OK);
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex)
{
    Call call(*st, "", "SetIndices", buffer, baseVertexIndex);
    if (call.injected())
        return call.injection();
    auto* ib = dynamic_cast<IndexBuffer*>(buffer);
    if (buffer && !ib)
        return call(st->refuse("SetIndices: not an index buffer of this device"));
    assignRef(indexBuffer, ib);
    // The base is set together with the buffer and counts for later indexed draws until the next
    // SetIndices, Reset or DrawIndexedPrimitiveUP.
    baseVertex = baseVertexIndex;
    return call(D3D_OK);
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    Call call(*st, "", "CreatePixelShader", static_cast<const void*>(function));
    if (call.injected())
        return call.injection();
    if (!function || !handle)
        return call(st->refuse("CreatePixelShader: null argument"));
    DWORD version = function[0];
    DWORD supported = caps().PixelShaderVersion;
    // A pixel shader version has 0xFFFF in its upper half and the version in the lower. A device
    // with 0xFFFF0101 takes version 0x0101 and refuses 0x0104. A device whose caps hold 0 has no
    // such upper half and refuses all shaders.
    if ((version & 0xFFFF0000u) != 0xFFFF0000u || (supported & 0xFFFF0000u) != 0xFFFF0000u ||
        (version & 0xFFFF) > (supported & 0xFFFF))
        return call(st->refuse("CreatePixelShader: version " + hexText(version) + " beyond the device's " +
                               hexText(supported)));
    *handle = nextPixelShader++;
    pixelShaders[*handle] = version;
    return call(D3D_OK);
}

HRESULT Device::SetPixelShader(DWORD handle)
{
    Call call(*st, "", "SetPixelShader", handle);
    if (call.injected())
        return call.injection();
    // Handle 0 turns pixel shading off and is valid without an entry in the map.
    if (handle != 0 && !pixelShaders.count(handle))
        return call(st->refuse("SetPixelShader: unknown handle " + std::to_string(handle)));
    pixelShader = handle;
    return call(D3D_OK);
}

HRESULT Device::DeletePixelShader(DWORD handle)
{
    Call call(*st, "", "DeletePixelShader", handle);
    if (call.injected())
        return call.injection();
    if (!pixelShaders.erase(handle))
        return call(st->refuse("DeletePixelShader: unknown handle " + std::to_string(handle)));
    // Deleting the shader in use also unsets it, so the state does not go on naming a handle that
    // no longer exists.
    if (pixelShader == handle)
        pixelShader = 0;
    return call(D3D_OK);
}

HRESULT Device::SetPixelShaderConstant(DWORD firstRegister, const void* data, DWORD count)
{
    Call call(*st, "", "SetPixelShaderConstant", firstRegister, data, count);
    if (call.injected())
        return call.injection();
    // The range may end at register 8 but not beyond: first register 6 takes 2 constants, not 3.
    // Like the vertex constants, they are not stored.
    if (!data || std::uint64_t{firstRegister} + count > 8)
        return call(st->refuse("SetPixelShaderConstant: null data or registers beyond 8"));
    return call(D3D_OK);
}

// ---- defaults ----------------------------------------------------------------

D3DCAPS8 defaultCaps()
{
    D3DCAPS8 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    // The power-of-two and square-only restrictions are left out, so odd sizes are accepted by
    // default. To exercise those refusals the bits have to be set through FakeDevice::caps.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_ALPHAPALETTE |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.MaxTextureWidth = 2048;
    c.MaxTextureHeight = 2048;
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
                      D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                      D3DTEXOPCAPS_MULTIPLYADD;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 4;
    c.MaxActiveLights = 8;
    c.PixelShaderVersion = D3DPS_VERSION(1, 1);
    return c;
}

FakeAdapter defaultAdapter()
{
    FakeAdapter a;
    a.caps = defaultCaps();
    // Eight modes in all, the same four for each of the two formats. Only 640x480 offers a second
    // refresh rate.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        a.modes.push_back({640, 480, 60, f});
        a.modes.push_back({640, 480, 75, f});
        a.modes.push_back({800, 600, 60, f});
        a.modes.push_back({1024, 768, 60, f});
    }
    return a;
}

void defaultFormats(FakeState& st)
{
    constexpr D3DFORMAT dxt[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (D3DRESOURCETYPE type : {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE}) {
        // These four can be render targets both as plain and as cube textures. The formats that
        // follow can only be sampled.
        for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5})
            st.formats[{type, f}] = D3DUSAGE_RENDERTARGET;
        for (D3DFORMAT f : {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4})
            st.formats[{type, f}] = 0;
        for (D3DFORMAT f : dxt)
            st.formats[{type, f}] = 0;
    }
    // Registered for plain textures only, so a cube texture in either format is refused.
    st.formats[{D3DRTYPE_TEXTURE, D3DFMT_L8}] = 0;
    st.formats[{D3DRTYPE_TEXTURE, D3DFMT_P8}] = 0;
    // Depth formats are listed as surfaces, the resource type that checkPresentParameters and
    // CreateDepthStencilSurface ask about. Other depth formats are refused until setFormat adds
    // them.
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16})
        st.formats[{D3DRTYPE_SURFACE, f}] = D3DUSAGE_DEPTHSTENCIL;
}

template <typename T>
T* fakeCast(IUnknown* object)
{
    // A null or foreign object gives null, so the callers can answer with an empty span.
    return object ? dynamic_cast<T*>(object) : nullptr;
}

}  // namespace

std::string fakeName(const IUnknown* object)
{
    if (!object)
        return "NULL";
    // An object that is not one of the fakes prints as "?", so a log entry can still be written
    // for it.
    FakeObject* fake = fakeObjectOf(object);
    return fake ? fake->name : "?";
}

// ---- the controller ----------------------------------------------------------

FakeDevice::FakeDevice() : state(std::make_shared<FakeState>())
{
    // Starts with one adapter and the default formats, so a device can be created without further
    // set-up.
    state->adapters.push_back(defaultAdapter());
    defaultFormats(*state);
}

FakeDevice::~FakeDevice()
{
    // Only takes the backend away. Fake objects that are still alive keep the shared state through
    // their own pointers and stay usable.
    uninstall();
}

IDirect3D8* FakeDevice::createThunk(void* context)
{
    // A plain function for the backend hook, with the controller passed as context. It must be the
    // same pointer type that install hands over.
    return static_cast<FakeDevice*>(context)->create();
}

void FakeDevice::install()
{
    // The hook keeps the raw address of this object, so the controller has to stay where it is
    // while installed. uninstall, also run by the destructor, removes it.
    Direct3D8SetBackend(&FakeDevice::createThunk, this);
}

void FakeDevice::uninstall()
{
    // Acts only while this controller is the one installed, so destroying an older controller does
    // not disturb a newer one.
    if (Direct3D8BackendContext() == this)
        Direct3D8SetBackend(nullptr, nullptr);
}

IDirect3D8* FakeDevice::create()
{
    // Each call makes a new object, but they share one state, and so one log, one set of adapters
    // and one name counter.
    return new Direct3D(state);
}

std::vector<FakeAdapter>& FakeDevice::adapters()
{
    return state->adapters;
}

D3DCAPS8& FakeDevice::caps(UINT adapter)
{
    // A writable reference whose changes are seen by existing devices at their next check. An
    // adapter that does not exist raises std::out_of_range.
    return state->adapters.at(adapter).caps;
}

void FakeDevice::padLevelPitch(UINT bytes)
{
    // Makes rows longer than their pixels, which exposes code that ignores the returned pitch. It
    // affects the levels of textures created from now on, not back buffers or image surfaces.
    state->levelPitchPadding = bytes;
}

void FakeDevice::setFormat(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usages)
{
    // Replaces the stored usages instead of adding to them. Passing 0 keeps the format supported
    // for plain use, whereas removeFormat makes it unsupported.
    state->formats[{type, format}] = usages;
}

void FakeDevice::removeFormat(D3DRESOURCETYPE type, D3DFORMAT format)
{
    state->formats.erase({type, format});
}

void FakeDevice::removeAllFormats()
{
    state->formats.clear();
}

bool FakeDevice::formatSupported(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage) const
{
    return state->formatSupported(type, format, usage);
}

void FakeDevice::setDepthStencilMismatch(D3DFORMAT renderTarget, D3DFORMAT depthStencil)
{
    state->depthMismatch.insert({renderTarget, depthStencil});
}

void FakeDevice::setAvailableTextureMem(UINT bytes)
{
    state->textureMem = bytes;
}

void FakeDevice::setClientSize(HWND window, UINT width, UINT height)
{
    // Used when a size is next resolved, at a device creation, a Reset or a new swap chain. An
    // existing back buffer keeps its size.
    state->clientSizes[window] = {width, height};
}

void FakeDevice::setValidatePasses(DWORD passes)
{
    state->validatePasses = passes;
}

void FakeDevice::setDeviceState(FakeDeviceState s)
{
    // Only switches what later calls answer. No resources are dropped, and both a successful Reset
    // and a new device set the state back to Operational.
    state->deviceState = s;
}

FakeDeviceState FakeDevice::deviceState() const
{
    return state->deviceState;
}

void FakeDevice::failCreateDevice(HRESULT result)
{
    // Remains until D3D_OK is passed. For a single failure, failNext with "CreateDevice" is used
    // up after one call.
    state->createDeviceResult = result;
}

void FakeDevice::outOfVideoMemory(int creations)
{
    // Sets the number of failures, replacing what was left. Depth surfaces, swap chains, and
    // textures and buffers outside system memory count against it.
    state->outOfVideoMemory = creations;
}

void FakeDevice::refuseRenderTargets(bool refuse)
{
    state->refuseRenderTargets = refuse;
}

void FakeDevice::failNext(std::string_view method, HRESULT result, int times)
{
    // Queued failures for one method run in order: one with 2 times followed by another with 1
    // gives the first result twice and then the second. Zero or negative counts are ignored, since
    // an entry would otherwise fail once.
    if (times > 0)
        state->injections.push_back({std::string(method), result, times});
}

FakeCallLog& FakeDevice::log()
{
    return state->log;
}

const std::vector<FakeDraw>& FakeDevice::draws() const
{
    // A reference to the live list, so it grows with later draws and is emptied by clearDraws.
    // Copy it to keep a state for comparison.
    return state->draws;
}

void FakeDevice::clearDraws()
{
    state->draws.clear();
}

std::vector<std::string> FakeDevice::violations() const
{
    return state->violations;
}

std::vector<std::string> FakeDevice::refusals() const
{
    return state->refusals;
}

int FakeDevice::liveObjects() const
{
    // Counts the Direct3D object, the device and its implicit surfaces along with the program's
    // resources, but not texture levels. A device with an automatic depth buffer and one texture
    // makes 5.
    return static_cast<int>(state->live.size());
}

std::vector<std::string> FakeDevice::liveNames() const
{
    std::vector<std::string> names;
    for (FakeObject* o : state->live)
        names.push_back(o->name);
    return names;
}

std::vector<std::string> FakeDevice::resetBlockers() const
{
    std::vector<std::string> names;
    // Works from the registry and needs no current device, so it also answers after the device has
    // been released.
    for (FakeObject* o : state->live)
        if (o->blocksReset())
            names.push_back(o->name);
    return names;
}

int FakeDevice::resetCount() const
{
    return state->resets;
}

int FakeDevice::presentCount() const
{
    return state->presents;
}

int FakeDevice::pixelShaderCount() const
{
    // Shaders created and not yet deleted. The count is carried across a Reset.
    return state->current ? static_cast<int>(state->current->pixelShaders.size()) : 0;
}

IDirect3DDevice8* FakeDevice::device() const
{
    // A borrowed pointer without an added reference, as with the other object getters below. Do
    // not release it.
    return state->current;
}

std::optional<DWORD> FakeDevice::renderState(D3DRENDERSTATETYPE s) const
{
    // No value means either that there is no device or that the state was not set since creation
    // or the last Reset.
    if (!state->current)
        return std::nullopt;
    auto it = state->current->renderStates.find(s);
    return it == state->current->renderStates.end() ? std::nullopt : std::optional<DWORD>(it->second);
}

std::optional<DWORD> FakeDevice::textureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (!state->current)
        return std::nullopt;
    // Uses the same key as Device::SetTextureStageState, and the two must change together.
    auto it = state->current->stageStates.find(stage * 32 + type);
    return it == state->current->stageStates.end() ? std::nullopt : std::optional<DWORD>(it->second);
}

IDirect3DBaseTexture8* FakeDevice::texture(DWORD stage) const
{
    // The stage is checked before the array is indexed, so an unknown stage gives null, just like
    // an empty one.
    return state->current && stage < 8 ? state->current->textures[stage] : nullptr;
}

std::optional<D3DMATRIX> FakeDevice::transform(D3DTRANSFORMSTATETYPE s) const
{
    if (!state->current)
        return std::nullopt;
    auto it = state->current->transforms.find(s);
    return it == state->current->transforms.end() ? std::nullopt : std::optional<D3DMATRIX>(it->second);
}

std::optional<D3DLIGHT8> FakeDevice::light(DWORD index) const
{
    if (!state->current)
        return std::nullopt;
    auto it = state->current->lights.find(index);
    return it == state->current->lights.end() ? std::nullopt : std::optional<D3DLIGHT8>(it->second);
}

bool FakeDevice::lightEnabled(DWORD index) const
{
    return state->current && state->current->enabledLights.count(index);
}

std::optional<D3DMATERIAL8> FakeDevice::material() const
{
    return state->current ? state->current->material : std::nullopt;
}

D3DVIEWPORT8 FakeDevice::viewport() const
{
    return state->current ? state->current->viewport : D3DVIEWPORT8{};
}

IDirect3DSurface8* FakeDevice::renderTarget() const
{
    return state->current ? state->current->rt : nullptr;
}

IDirect3DSurface8* FakeDevice::depthStencil() const
{
    return state->current ? state->current->ds : nullptr;
}

IDirect3DSurface8* FakeDevice::backBuffer() const
{
    return state->current ? state->current->backBuffer : nullptr;
}

DWORD FakeDevice::vertexShader() const
{
    return state->current ? state->current->vertexShader : 0;
}

DWORD FakeDevice::pixelShader() const
{
    return state->current ? state->current->pixelShader : 0;
}

IDirect3DVertexBuffer8* FakeDevice::streamSource(UINT stream, UINT* stride) const
{
    // The output is left untouched when there is no device or no such stream, so the caller should
    // initialise it. For an empty but valid stream the stored stride is written.
    if (!state->current || stream >= Device::streamCount)
        return nullptr;
    if (stride)
        *stride = state->current->strides[stream];
    return state->current->streams[stream];
}

IDirect3DIndexBuffer8* FakeDevice::indices(UINT* baseVertex) const
{
    if (!state->current)
        return nullptr;
    if (baseVertex)
        *baseVertex = state->current->baseVertex;
    return state->current->indexBuffer;
}

bool FakeDevice::inScene() const
{
    return state->current && state->current->inScene;
}

const D3DPRESENT_PARAMETERS* FakeDevice::presentParameters() const
{
    // Points into the device: a Reset changes what it shows, and it ends with the device.
    return state->current ? &state->current->pp : nullptr;
}

DWORD FakeDevice::behaviorFlags() const
{
    return state->current ? state->current->behavior : 0;
}

const PALETTEENTRY* FakeDevice::palette(UINT number) const
{
    if (!state->current)
        return nullptr;
    auto it = state->current->palettes.find(number);
    // The 256 entries belong to the device and are removed by a Reset, so the pointer must not be
    // kept across one.
    return it == state->current->palettes.end() ? nullptr : it->second.data();
}

UINT FakeDevice::currentPalette() const
{
    return state->current ? state->current->currentPalette : 0xFFFFFFFFu;
}

std::span<std::uint8_t> FakeDevice::bytes(IDirect3DSurface8* surface)
{
    auto* s = fakeCast<Surface>(surface);
    // A direct view of the pixels including row padding, usable on surfaces that cannot be locked.
    // It skips the log and the lock checks, lasts only as long as the surface, and is empty for a
    // null or foreign object.
    return s ? std::span<std::uint8_t>(s->data) : std::span<std::uint8_t>();
}

std::span<std::uint8_t> FakeDevice::bytes(IDirect3DVertexBuffer8* buffer)
{
    auto* b = fakeCast<VertexBuffer>(buffer);
    return b ? std::span<std::uint8_t>(b->data) : std::span<std::uint8_t>();
}

std::span<std::uint8_t> FakeDevice::bytes(IDirect3DIndexBuffer8* buffer)
{
    auto* b = fakeCast<IndexBuffer>(buffer);
    return b ? std::span<std::uint8_t>(b->data) : std::span<std::uint8_t>();
}
