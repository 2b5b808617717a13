// Frames a second of the OpenGL device at 640 x 480: a lit, textured terrain of
// about 50,000 triangles (a directional and a point light, Gouraud shading,
// depth, linear table fog), drawn through one vertex and one index buffer and
// presented without waiting for the display. Each frame ends with a read of
// one pixel, so that the GL work is finished inside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "gl_window.h"
#include "terrain.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

namespace {

using terrain::Vertex;
using terrain::vertexFormat;


// Every pointer starts null so that close() can clean up after an open() that stopped part way.
struct Scene {
    HWND window = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    IDirect3DVertexBuffer8* vertices = nullptr;
    IDirect3DIndexBuffer8* indices = nullptr;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* probe = nullptr;
    UINT vertexCount = 0;
    UINT triangles = 0;

    // Stops at the first failure and leaves whatever was already created in place; the caller must
    // still call close().
    bool open(bool keepFreedHeap)
    {
        window = benchwindow::open("ZeptGlBench", 640, 480, keepFreedHeap);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!window || !d3d)
            return false;
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        // The copy swap effect allows just one back buffer and keeps its contents across Present.
        // frame() depends on that, because it reads the back buffer after presenting.
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = window;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device)))
            return false;
        // Evaluated left to right, stopping at the first failure. The probe shares the back
        // buffer's format because CopyRects does not convert between formats.
        return makeGeometry() && makeTexture() && SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
               SUCCEEDED(device->CreateImageSurface(1, 1, D3DFMT_X8R8G8B8, &probe));
    }

    bool makeGeometry()
    {
        vertexCount = terrain::vertexCount;
        triangles = terrain::triangles;
        // Each triangle needs three indices of two bytes, so 50,000 triangles would take 300,000
        // bytes. 16-bit indices can address at most 65,536 vertices.
        if (FAILED(device->CreateVertexBuffer(vertexCount * sizeof(Vertex), D3DUSAGE_WRITEONLY, vertexFormat,
                                              D3DPOOL_MANAGED, &vertices)) ||
            FAILED(device->CreateIndexBuffer(triangles * 3 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                             &indices)))
            return false;
        return terrain::fill(vertices, indices);
    }

    bool makeTexture()
    {
        // A level count of 0 asks for the full mip chain, nine levels from 256 down to 1, and the
        // loop below fills each one.
        if (FAILED(device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
            return false;
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
            IDirect3DSurface8* s = nullptr;
            texture->GetSurfaceLevel(level, &s);
            D3DLOCKED_RECT locked{};
            s->LockRect(&locked, nullptr, 0);
            const UINT size = 256 >> level;
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x) {
                    // Coordinates are scaled back to the 256 grid so that the 32-texel checks line
                    // up between levels. At level 0, x = 40, y = 0 gives 1 + 0, odd, the lighter
                    // colour; at level 3, x = 5 also scales to 40. From size 4 down every sum is
                    // even, so those levels are wholly the darker colour.
                    const DWORD c = ((x * 256 / size / 32 + y * 256 / size / 32) % 2) ? 0xFFC0A070 : 0xFF607040;
                    // Rows are stepped by Pitch, which may be larger than the width times four
                    // bytes.
                    std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
                }
            s->UnlockRect();
            // GetSurfaceLevel added a reference, which has to be dropped for each level.
            s->Release();
        }
        return true;
    }

    // Sets everything that stays the same between frames. The device keeps these settings, so
    // frame() only clears, draws and presents; call this once after open() succeeds.
    void states()
    {
        D3DMATRIX proj{};
        // Half the vertical view angle is 0.5 radians, so ys is about 1.83 and the x scale,
        // narrowed for 640 by 480, about 1.37. With near 0.1 and far 100, depth 0.1 maps to 0 and
        // depth 100 to 1 after the divide by w.
        const float ys = 1.0f / std::tan(0.5f);
        proj._11 = ys * 480.0f / 640.0f;
        proj._22 = ys;
        proj._33 = 100.0f / 99.9f;
        proj._34 = 1.0f;
        proj._43 = -0.1f * 100.0f / 99.9f;
        device->SetTransform(D3DTS_PROJECTION, &proj);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        // Same colour as the clear in frame(), so distant terrain fades into the background;
        // change both together.
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF8090A0);
        const float start = 10.0f;
        const float end = 40.0f;
        DWORD bits = 0;
        // Render states take a DWORD, so the float's bit pattern is copied. A plain cast would
        // pass the integer 10 instead of 0x41200000, the bits of 10.0f.
        std::memcpy(&bits, &start, 4);
        device->SetRenderState(D3DRS_FOGSTART, bits);
        std::memcpy(&bits, &end, 4);
        device->SetRenderState(D3DRS_FOGEND, bits);
        D3DMATERIAL8 material{};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {1, 1, 1, 1};
        device->SetMaterial(&material);
        D3DLIGHT8 sun{};
        sun.Type = D3DLIGHT_DIRECTIONAL;
        sun.Diffuse = {0.9f, 0.85f, 0.7f, 1};
        sun.Direction = {0.4f, -1.0f, 0.3f};
        device->SetLight(0, &sun);
        device->LightEnable(0, TRUE);
        D3DLIGHT8 lamp{};
        lamp.Type = D3DLIGHT_POINT;
        lamp.Diffuse = {0.6f, 0.3f, 0.1f, 1};
        lamp.Position = {0, 0, 10};
        // The lamp has no effect beyond 12 units. Inside that, its strength is 1 / (1 + 0.1 *
        // distance), so at 10 units it is halved.
        lamp.Range = 12;
        lamp.Attenuation0 = 1;
        lamp.Attenuation1 = 0.1f;
        device->SetLight(1, &lamp);
        device->LightEnable(1, TRUE);
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        // Mip filtering is off by default in Direct3D 8; without this line only the top level
        // would be sampled.
        device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
        // Passing a vertex format code instead of a shader handle selects the fixed-function
        // pipeline, which the lights and material need.
        device->SetVertexShader(vertexFormat);
        device->SetStreamSource(0, vertices, sizeof(Vertex));
        device->SetIndices(indices, 0);
    }

    void frame()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8090A0, 1.0f, 0);
        device->BeginScene();
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 0, triangles);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        // Right and bottom are exclusive, so this covers the single pixel at 320, 240.
        const RECT pixel{320, 240, 321, 241};
        device->CopyRects(back, &pixel, 1, probe, nullptr);
    }

    void close()
    {
        // Releases resources before the device and the device before d3d, skipping nulls, then
        // closes the window the device presented to. The pointers are not cleared, so call this
        // only once per Scene.
        for (IUnknown* o : {static_cast<IUnknown*>(probe), static_cast<IUnknown*>(back),
                            static_cast<IUnknown*>(texture), static_cast<IUnknown*>(indices),
                            static_cast<IUnknown*>(vertices), static_cast<IUnknown*>(device),
                            static_cast<IUnknown*>(d3d)})
            if (o)
                o->Release();
        benchwindow::close(window, "ZeptGlBench");
    }
};

// Argument heap: 0 runs with the C library's default heap settings, 1 after
// heapKeepFreedMemory. The settings cannot be undone once made, so the default
// row is registered, and runs, first.
void BM_LitTexturedTerrain(benchmark::State& state)
{
    Scene scene;
    if (!scene.open(state.range(0) != 0)) {
        // The error is reported and the function returns before the timing loop, so this row fails
        // without producing figures.
        state.SkipWithError("no OpenGL device");
        scene.close();
        return;
    }
    scene.states();
    scene.frame();  // programs compiled outside the timing
    for (auto _ : state)
        scene.frame();
    // kIsRate divides the iteration count by the elapsed time. UseRealTime below makes that
    // wall-clock time, so waiting on the GPU counts even when it uses no CPU time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = scene.triangles;
    scene.close();
}
BENCHMARK(BM_LitTexturedTerrain)->ArgName("heap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
