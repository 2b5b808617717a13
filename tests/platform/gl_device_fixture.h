// A GlDevice on a real (hidden) window of the window layer, with helpers to
// draw through the Direct3D 8 interface and read what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

// Holds one reference and releases it at the end of the scope.
template <typename T>
struct GlHeld {
    T* p = nullptr;
    GlHeld() = default;
    GlHeld(const GlHeld&) = delete;
    GlHeld& operator=(const GlHeld&) = delete;
    ~GlHeld() { reset(); }
    void reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T** out()
    {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// Pre-transformed, coloured, textured: the 2D vertex of the engine (0x144).
struct TlVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
constexpr DWORD tlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Untransformed with normal, colour and one coordinate set (0x152).
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
    float u, v;
};
constexpr DWORD litFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Untransformed and coloured (0x42).
struct ColourVertex {
    float x, y, z;
    DWORD colour;
};
constexpr DWORD colourFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct Rgba {
    int r, g, b, a;
};

class GlDeviceTest : public ::testing::Test {
protected:
    static constexpr UINT width = 64;
    static constexpr UINT height = 64;
    virtual UINT windowWidth() const { return width; }
    virtual UINT windowHeight() const { return height; }

    void SetUp() override
    {
        ASSERT_TRUE(win32VideoStart());
        glDeviceInstall();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "ZeptGlDeviceTest";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, "ZeptGlDeviceTest", "GL", WS_POPUP, 0, 0, static_cast<int>(windowWidth()),
                                 static_cast<int>(windowHeight()), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        d3d.p = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d.p, nullptr);
        pp = windowed();
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, device.out()),
                  D3D_OK);
    }

    void TearDown() override
    {
        device.reset();
        d3d.reset();
        if (window)
            DestroyWindow(window);
        UnregisterClassA("ZeptGlDeviceTest", nullptr);
        glDeviceUninstall();
    }

    D3DPRESENT_PARAMETERS windowed() const
    {
        D3DPRESENT_PARAMETERS p{};
        p.Windowed = TRUE;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        return p;
    }

    // The render target as RGBA, rows top-down.
    std::vector<std::uint8_t> readBack()
    {
        std::vector<std::uint8_t> rgba;
        UINT w = 0;
        UINT h = 0;
        EXPECT_TRUE(glDeviceReadRenderTarget(device, rgba, w, h));
        readWidth = w;
        return rgba;
    }

    Rgba at(const std::vector<std::uint8_t>& rgba, UINT x, UINT y) const
    {
        const std::size_t i = (std::size_t{y} * readWidth + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    // States for unlit, untextured 2D drawing of vertex colours.
    void plainStates()
    {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }

    // A screen rectangle of pre-transformed vertices as a strip; texture
    // coordinates u0..u1, v0..v1.
    HRESULT quad(float x0, float y0, float x1, float y1, DWORD colour, float u0 = 0, float v0 = 0, float u1 = 1,
                 float v1 = 1, float z = 0.5f)
    {
        const TlVertex v[4] = {{x0, y0, z, 1, colour, u0, v0},
                               {x1, y0, z, 1, colour, u1, v0},
                               {x0, y1, z, 1, colour, u0, v1},
                               {x1, y1, z, 1, colour, u1, v1}};
        device->SetVertexShader(tlFvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex));
    }

    // A texture filled through a lock: fill(x, y, row pointer to the texel).
    IDirect3DTexture8* texture(UINT w, UINT h, D3DFORMAT format,
                               const std::function<void(UINT x, UINT y, std::uint8_t* texel)>& fill,
                               D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, pool, &t), D3D_OK);
        if (!t)
            return nullptr;
        D3DLOCKED_RECT locked{};
        IDirect3DSurface8* level = nullptr;
        t->GetSurfaceLevel(0, &level);
        EXPECT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
        const UINT bytes = format == D3DFMT_L8 ? 1 : (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                fill(x, y, static_cast<std::uint8_t*>(locked.pBits) + std::size_t{y} * locked.Pitch + x * bytes);
        EXPECT_EQ(level->UnlockRect(), D3D_OK);
        level->Release();
        return t;
    }

    static void put32(std::uint8_t* p, DWORD value) { std::memcpy(p, &value, 4); }

    HWND window = nullptr;
    GlHeld<IDirect3D8> d3d;
    GlHeld<IDirect3DDevice8> device;
    D3DPRESENT_PARAMETERS pp{};
    UINT readWidth = width;
};

// View space x 0..w and y 0..h (y down) onto the screen pixel for pixel, z 0..100 to depth 0..1.
inline D3DMATRIX screenOrtho(float w, float h)
{
    D3DMATRIX m{};
    m._11 = 2.0f / w;
    m._22 = -2.0f / h;
    m._33 = 1.0f / 100.0f;
    m._41 = -1.0f;
    m._42 = 1.0f;
    m._44 = 1.0f;
    return m;
}
