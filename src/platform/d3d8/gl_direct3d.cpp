/*
 * Presents one OpenGL-backed adapter through IDirect3D8 and hands device creation on to
 * createDevice. The Direct3D constructor gathers the display modes once, and the enumeration calls
 * then only read that list. CheckDeviceFormat, GetDeviceCaps and CreateDevice consult glInfo and
 * answer D3DERR_NOTAVAILABLE when OpenGL cannot be used. glDeviceInstall registers the factory
 * that makes these objects, with the address of a tag by which glDeviceUninstall recognises its
 * own registration.
 */
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d8/gl_device.h"
#include "platform/d3d8/gl_internal.h"
#include "platform/win32/messages.h"

namespace gldevice {

namespace {

// SDL gives a null driver name while its video part is not running, and that counts as headless
// too.
bool headless()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

D3DFORMAT modeFormat(Uint32 pixelFormat)
{
    if (pixelFormat != SDL_PIXELFORMAT_UNKNOWN && SDL_BITSPERPIXEL(pixelFormat) == 16)
        return D3DFMT_R5G6B5;
    return D3DFMT_X8R8G8B8;
}

// SDL reports 0 for a rate it does not know; 60 stands in, so no listed mode carries a rate of 0.
UINT refreshOf(int hertz)
{
    return hertz > 0 ? static_cast<UINT>(hertz) : 60;
}

// Starts with one reference, the creator's, and deletes itself when the last is released, so it
// must be made with new.
class Direct3D final : public IDirect3D8 {
public:
    Direct3D()
    {
        // Without video the mode list stays empty and desktop_ keeps its default of 1024x768 at 60
        // Hz.
        if (!win32VideoStart())
            return;
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
            desktop_ = {static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h), refreshOf(desktop.refresh_rate),
                        modeFormat(desktop.format)};
        // Compares all four fields before adding. Because refreshOf turns 0 into 60, a mode of
        // unknown rate and the same mode at 60 Hz end up as a single entry.
        auto add = [this](const D3DDISPLAYMODE& m) {
            for (const D3DDISPLAYMODE& known : modes_)
                if (known.Width == m.Width && known.Height == m.Height && known.RefreshRate == m.RefreshRate &&
                    known.Format == m.Format)
                    return;
            modes_.push_back(m);
        };
        if (headless()) {
            // No display to ask: the sizes the game offers.
            for (auto [w, h] : {std::pair<UINT, UINT>{640, 480}, {800, 600}, {1024, 768}})
                add({w, h, 60, D3DFMT_X8R8G8B8});
            return;
        }
        // SDL's error result is negative, which skips the loop and leaves the desktop mode as the
        // only entry.
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
                add({static_cast<UINT>(m.w), static_cast<UINT>(m.h), refreshOf(m.refresh_rate), modeFormat(m.format)});
        }
        // Added last, so it makes a new entry only when the display's own list lacked it.
        add(desktop_);
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is copied first, since refs_ is gone once the object is deleted.
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override
    {
        if (!id || adapter != 0 || (flags & ~D3DENUM_NO_WHQL_LEVEL))
            return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER8{};
        std::snprintf(id->Driver, sizeof id->Driver, "%s", "zept-gl");
        const GlInfo& info = glInfo();
        std::snprintf(id->Description, sizeof id->Description, "OpenGL %s",
                      info.ok ? info.renderer.c_str() : "(not available)");
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter) override { return adapter == 0 ? static_cast<UINT>(modes_.size()) : 0; }

    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override
    {
        // The list does not change after construction, so an index below GetAdapterModeCount stays
        // valid for the object's life.
        if (!out || adapter != 0 || mode >= modes_.size())
            return D3DERR_INVALIDCALL;
        *out = modes_[mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override
    {
        if (!out || adapter != 0)
            return D3DERR_INVALIDCALL;
        *out = desktop_;
        return D3D_OK;
    }

    // The display format passed in is ignored: the answer depends only on the resource type, the
    // usage and the format asked about.
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT format) override
    {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || !glInfo().ok)
            return D3DERR_NOTAVAILABLE;
        return formatSupported(resourceType, format, usage) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                       D3DMULTISAMPLE_TYPE multiSample) override
    {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        return multiSample == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTarget,
                                   D3DFORMAT depthStencil) override
    {
        if (adapter != 0)
            return D3DERR_INVALIDCALL;
        // The two formats are looked up separately and not compared with each other, so each
        // supported depth format goes with each renderable colour format. L8, for example, fails
        // as a target because its GlFormat is not renderable.
        GlFormat f;
        const bool ok = type == D3DDEVTYPE_HAL && glDepthFormatOf(depthStencil) && glFormatOf(renderTarget, &f) &&
                        f.renderable;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override
    {
        if (!caps || adapter != 0)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || !glInfo().ok)
            return D3DERR_NOTAVAILABLE;
        *caps = deviceCaps();
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice8** out) override
    {
        if (!out || !parameters || adapter != 0)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || !glInfo().ok)
            return D3DERR_NOTAVAILABLE;
        // Exactly one vertex-processing flag must be set: none leaves 0 and two leave a combined
        // value, and neither equals one of the three flags tested below.
        const DWORD processing = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                             D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
        if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            processing != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        if ((behavior & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        // On failure createDevice returns null and puts the reason in result, so *out is written
        // in either case.
        HRESULT result = D3D_OK;
        *out = createDevice(this, focus, behavior, parameters, &result);
        return result;
    }

private:
    ULONG refs_ = 1;
    D3DDISPLAYMODE desktop_{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes_;
};

IDirect3D8* createThunk(void*)
{
    return new Direct3D;
}

// Identifies this backend to Direct3D8BackendContext.
int backendTag;

}  // namespace

// Fields not set here stay zero, which reports those features as absent. The texture limits come
// from the probe, so GetDeviceCaps checks that OpenGL works before it calls this.
D3DCAPS8 deviceCaps()
{
    const GlInfo& info = glInfo();
    D3DCAPS8 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = 0;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    // Table fog from w per pixel, and vertex fog; no dithering.
    c.RasterCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG;
    // Any size of texture, mip-mapped and cube; no palettes.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_CUBEMAP |
                    D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.MaxTextureWidth = static_cast<DWORD>(info.maxTextureSize);
    c.MaxTextureHeight = static_cast<DWORD>(info.maxTextureSize);
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
                      D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                      D3DTEXOPCAPS_MULTIPLYADD;
    c.MaxTextureBlendStages = maxStages;
    c.MaxSimultaneousTextures = maxStages;
    c.MaxActiveLights = maxLights;
    // The same version whose token translatePixelShader accepts; a higher one here would invite
    // shaders that it refuses.
    c.PixelShaderVersion = D3DPS_VERSION(1, 0);
    return c;
}

bool formatSupported(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage)
{
    GlFormat f;
    switch (type) {
    case D3DRTYPE_SURFACE:
        // Depth formats have a lookup of their own, and depth usage may not be combined with
        // another: a surface asked for as both render target and depth-stencil is refused.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return (usage & ~D3DUSAGE_DEPTHSTENCIL) == 0 && glDepthFormatOf(format) != 0;
        if (!glFormatOf(format, &f) || (usage & ~D3DUSAGE_RENDERTARGET))
            return false;
        return !(usage & D3DUSAGE_RENDERTARGET) || f.renderable;
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_CUBETEXTURE:
        if (!glFormatOf(format, &f) || (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)))
            return false;
        // Compressed textures also need the driver's S3TC support, as found by the probe.
        if (f.compressed && !glInfo().s3tc)
            return false;
        return !(usage & D3DUSAGE_RENDERTARGET) || f.renderable;
    default:
        return false;
    }
}

}  // namespace gldevice

void glDeviceInstall()
{
    Direct3D8SetBackend(&gldevice::createThunk, &gldevice::backendTag);
}

void glDeviceUninstall()
{
    // Clears the registration only while the tag is this backend's, so a different backend
    // installed since stays in place.
    if (Direct3D8BackendContext() == &gldevice::backendTag)
        Direct3D8SetBackend(nullptr, nullptr);
}
