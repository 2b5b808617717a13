// FakeDevice: a Direct3D 8 backend for tests. It keeps every resource on the
// CPU (tight pitch, as the layout helpers say, unless told to pad texture
// levels), records every call with its arguments, and enforces the rules the
// driver depends on: reference counts,
// lockability, format support, the lost-device states and the rule that Reset
// fails while any D3DPOOL_DEFAULT resource or additional swap chain is alive.
//
//     FakeDevice fake;            // one adapter, typical caps and formats
//     fake.caps().DevCaps = 0;    // configure before or between calls
//     fake.install();             // Direct3DCreate8 now hands out this fake
//     ... run the driver ...
//     EXPECT_EQ(fake.liveObjects(), 0);
//
// Objects stay valid if they outlive the FakeDevice; the destructor uninstalls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/d3d8/d3d8.h"

struct FakeAdapter {
    std::string description = "ZEPT fake adapter";
    D3DDISPLAYMODE displayMode{1024, 768, 60, D3DFMT_X8R8G8B8};  // the desktop
    std::vector<D3DDISPLAYMODE> modes;                           // EnumAdapterModes
    D3DCAPS8 caps{};
    bool capsAvailable = true;                          // false: GetDeviceCaps fails for this adapter
    std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;  // beyond NONE
};

enum class FakeDeviceState {
    Operational,
    Lost,      // TestCooperativeLevel and Present: D3DERR_DEVICELOST; Reset fails
    NotReset,  // TestCooperativeLevel: D3DERR_DEVICENOTRESET; Present still lost
};

// One recorded call. object is empty for the device's own methods, else the
// name of the object called ("d3d1", "tex3", "tex3[0]", "vb4", "swap5", ...).
// Arguments are text: integers in decimal below 4096 and in hex above,
// floats with %g, objects by name, NULL for null pointers, structures in
// braces. Out-parameters are left out.
struct FakeCall {
    std::string object;
    std::string method;
    std::vector<std::string> args;
    HRESULT result = D3D_OK;

    std::string text() const;  // "SetRenderState(137, 0)", "vb4.Lock(0, 28, 0x2800)"
};

class FakeCallLog {
public:
    const std::vector<FakeCall>& all() const { return calls; }
    std::size_t size() const { return calls.size(); }
    void clear() { calls.clear(); }

    // Calls from index `from` on whose method is one of `methods` (every call
    // when the list is empty).
    std::vector<FakeCall> filter(std::initializer_list<std::string_view> methods = {}, std::size_t from = 0) const;
    std::vector<std::string> texts(std::initializer_list<std::string_view> methods = {}, std::size_t from = 0) const;
    std::size_t count(std::string_view method, std::size_t from = 0) const;

    std::vector<FakeCall> calls;
};

// Formats arguments as the log does, so that a test writes its expected calls
// with the same values it passes:
//     fakeCall("SetRenderState", D3DRS_LIGHTING, FALSE)    -> "SetRenderState(137, 0)"
//     fakeCallOn(vb, "Lock", 0, 28, D3DLOCK_DISCARD)        -> "vb4.Lock(0, 28, 0x2000)"
std::string fakeArg(std::uint64_t value);
std::string fakeArg(std::int64_t value);
std::string fakeArg(double value);
std::string fakeArg(std::nullptr_t);
std::string fakeArg(const IUnknown* object);
std::string fakeArg(const RECT* rect);
std::string fakeArg(const POINT* point);
std::string fakeArg(const D3DRECT* rect);
std::string fakeArg(const D3DMATRIX* matrix);
std::string fakeArg(const D3DVIEWPORT8* viewport);
std::string fakeArg(const D3DLIGHT8* light);
std::string fakeArg(const D3DMATERIAL8* material);
std::string fakeArg(const D3DPRESENT_PARAMETERS* parameters);
std::string fakeArg(const PALETTEENTRY* entries);  // 256 entries, shown as a digest
std::string fakeArg(const void* pointer);          // windows and data pointers
std::string fakeArg(const char* text);
std::string fakeArg(const std::string& text);
// The name of a fake object, "?" for anything else, "NULL" for null.
std::string fakeName(const IUnknown* object);

template <typename T>
std::string fakeArgOf(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return fakeArg(static_cast<std::uint64_t>(value));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        return fakeArg(static_cast<std::int64_t>(value));
    else if constexpr (std::is_integral_v<T>)
        return fakeArg(static_cast<std::uint64_t>(value));
    else if constexpr (std::is_floating_point_v<T>)
        return fakeArg(static_cast<double>(value));
    else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const IUnknown*>)
        return fakeArg(static_cast<const IUnknown*>(value));
    else
        return fakeArg(value);
}

template <typename... Args>
std::string fakeCall(std::string_view method, const Args&... args)
{
    FakeCall call{{}, std::string(method), {fakeArgOf(args)...}, D3D_OK};
    return call.text();
}

template <typename... Args>
std::string fakeCallOn(const IUnknown* object, std::string_view method, const Args&... args)
{
    FakeCall call{fakeName(object), std::string(method), {fakeArgOf(args)...}, D3D_OK};
    return call.text();
}

// One draw as the device saw it: the vertices it read, in the order it read
// them (indexed draws de-indexed), with the vertex shader (format code) and
// stride in force.
struct FakeDraw {
    std::string method;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    DWORD vertexShader = 0;
    UINT stride = 0;
    std::vector<std::uint32_t> indices;  // as given, before the base vertex
    std::vector<std::uint8_t> vertices;  // vertex count x stride bytes
};

struct FakeState;

class FakeDevice {
public:
    FakeDevice();
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Makes Direct3DCreate8 hand out this fake's IDirect3D8. Another backend
    // installed later replaces it; uninstall only removes this fake.
    void install();
    void uninstall();
    // A new IDirect3D8 of this fake with one reference, as Direct3DCreate8 gives it.
    IDirect3D8* create();

    // ---- configuration ----
    std::vector<FakeAdapter>& adapters();
    D3DCAPS8& caps(UINT adapter = 0);
    // Usages a format supports for a resource type, beyond plain use (usage 0):
    // e.g. (D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET) or
    // (D3DRTYPE_SURFACE, D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL).
    void setFormat(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usages = 0);
    void removeFormat(D3DRESOURCETYPE type, D3DFORMAT format);
    void removeAllFormats();
    bool formatSupported(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage) const;
    // CheckDepthStencilMatch fails for this pair.
    void setDepthStencilMismatch(D3DFORMAT renderTarget, D3DFORMAT depthStencil);
    void setAvailableTextureMem(UINT bytes);
    // The client size of a window (640 x 480 for a window never set).
    void setClientSize(HWND window, UINT width, UINT height);
    void setValidatePasses(DWORD passes);
    // Texture levels made from now on have rows this many bytes longer than
    // their pixels, as some devices lay them out: locks report that pitch.
    void padLevelPitch(UINT bytes);

    // ---- failures ----
    void setDeviceState(FakeDeviceState state);
    FakeDeviceState deviceState() const;
    // Every CreateDevice fails with this result until it is set to D3D_OK.
    void failCreateDevice(HRESULT result);
    // The next `creations` resource creations in video memory (textures, cube
    // textures, buffers outside the system-memory pool, depth surfaces, swap
    // chains) fail with D3DERR_OUTOFVIDEOMEMORY.
    void outOfVideoMemory(int creations);
    // SetRenderTarget fails with D3DERR_INVALIDCALL for any surface other than
    // the device's own back buffer.
    void refuseRenderTargets(bool refuse);
    // The next `times` calls of a method (on any object) fail with `result`
    // and do nothing else.
    void failNext(std::string_view method, HRESULT result, int times = 1);

    // ---- what happened ----
    FakeCallLog& log();
    const std::vector<FakeDraw>& draws() const;
    void clearDraws();
    // Calls that broke a published rule without an error being returned, or
    // that the device refused for a reason worth reading: "vb4: drawn while
    // locked", "tex3[0]: written under a read-only lock", ...
    std::vector<std::string> violations() const;
    // Why the fake refused calls with an error of its own ("CreateTexture:
    // format 0x31545844 not supported", "Reset: tex3 is alive in D3DPOOL_DEFAULT").
    std::vector<std::string> refusals() const;
    // Objects alive: the IDirect3D8 objects, devices, resources and swap
    // chains (a texture's level surfaces belong to the texture).
    int liveObjects() const;
    std::vector<std::string> liveNames() const;
    // What blocks a Reset now: the live D3DPOOL_DEFAULT resources and swap chains.
    std::vector<std::string> resetBlockers() const;
    int resetCount() const;
    int presentCount() const;
    int pixelShaderCount() const;

    // ---- the current (latest created, still alive) device's state ----
    IDirect3DDevice8* device() const;  // no reference added; null when none
    // Values set since creation or the last Reset; nullopt when never set.
    std::optional<DWORD> renderState(D3DRENDERSTATETYPE state) const;
    std::optional<DWORD> textureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    IDirect3DBaseTexture8* texture(DWORD stage) const;
    std::optional<D3DMATRIX> transform(D3DTRANSFORMSTATETYPE state) const;
    std::optional<D3DLIGHT8> light(DWORD index) const;
    bool lightEnabled(DWORD index) const;
    std::optional<D3DMATERIAL8> material() const;
    D3DVIEWPORT8 viewport() const;
    IDirect3DSurface8* renderTarget() const;
    IDirect3DSurface8* depthStencil() const;
    IDirect3DSurface8* backBuffer() const;
    DWORD vertexShader() const;
    DWORD pixelShader() const;
    IDirect3DVertexBuffer8* streamSource(UINT stream, UINT* stride = nullptr) const;
    IDirect3DIndexBuffer8* indices(UINT* baseVertex = nullptr) const;
    bool inScene() const;
    const D3DPRESENT_PARAMETERS* presentParameters() const;
    DWORD behaviorFlags() const;
    const PALETTEENTRY* palette(UINT number) const;  // 256 entries, or null
    UINT currentPalette() const;

    // ---- contents, without locking (render targets and depth included) ----
    std::span<std::uint8_t> bytes(IDirect3DSurface8* surface);
    std::span<std::uint8_t> bytes(IDirect3DVertexBuffer8* buffer);
    std::span<std::uint8_t> bytes(IDirect3DIndexBuffer8* buffer);

private:
    static IDirect3D8* createThunk(void* context);

    std::shared_ptr<FakeState> state;
};
