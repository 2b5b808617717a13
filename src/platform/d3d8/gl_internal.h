// The OpenGL device's objects, shared by its sources.
//
// Every object keeps the Context it was made in alive: the GL context on a
// hidden window of the device's own (so that the device outlives, and does not
// depend on, the window it presents to), with the caches its objects share.
// Every surface is stored top-down, row 0 the top row, as Direct3D lays it
// out; the back buffer is a texture of its own that Present copies, flipped,
// into the window.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/gl_api.h"
#include "platform/d3d8/gl_format.h"
#include "platform/d3d8/gl_program.h"

namespace gldevice {

// Storage that calloc hands out zeroed: a large block is fresh pages that
// come zeroed, and a new texture level or buffer is mostly written whole
// right after it is made, so zeroing it first was a second pass over all of
// it. The elements a vector value-initialises are left as calloc gave them;
// such a vector is sized once, when it is made (a resize within a capacity
// it shrank from would not zero again).
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const ZeroedAllocator&) const = default;
};
using ZeroedBytes = std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>>;

// A colour image on the GPU: a level, and the face of a cube, of a texture.
struct GpuImage {
    GLuint texture = 0;
    GLint level = 0;
    GLint face = -1;  // -1 for a flat texture
};

struct Program {
    GLuint program = 0;
    GLint location[uniformCount];
};

// What the probe of OpenGL found, once per process.
struct GlInfo {
    bool ok = false;
    std::string why;  // when not ok
    std::string renderer;
    GLint maxTextureSize = 0;
    bool s3tc = false;
};
const GlInfo& glInfo();

class Context;
// The probe's context, untouched since it was made, once: the first device
// takes it rather than making a second (null when there is none).
std::shared_ptr<Context> takeProbeContext();

class Context {
public:
    // A context on a hidden window; null (with the reason) when OpenGL 4.5 is
    // not to be had.
    static std::shared_ptr<Context> create(std::string* why);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Makes this context current on its own window.
    void makeCurrent();
    // Makes it current on another window (for presenting); false when it cannot.
    bool makeCurrentOn(SDL_Window* window);

    // A framebuffer with these attachments (depth 0 for none), made once.
    GLuint framebuffer(const GpuImage& colour, GLuint depth);
    // Drops the framebuffers that use a texture or renderbuffer being deleted.
    void forgetTexture(GLuint texture);
    void forgetRenderbuffer(GLuint renderbuffer);

    const Program* program(const ProgramKey& key, const std::string& pixelShaderBody, std::string* why);

    // Copies bytes into the streaming buffer; the offset they start at.
    GLintptr stream(const void* data, std::size_t bytes);

    // Tracked GL state, so that the device's calls set only what changed.
    void enable(GLenum capability, bool on);
    void scissor(GLint x, GLint y, GLsizei width, GLsizei height);
    void colourMask(bool r, bool g, bool b, bool a);
    void depthMask(bool on);
    void stencilMask(GLuint mask);
    void drawFramebuffer(GLuint framebuffer);
    void useProgram(GLuint program);

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint vao = 0;
    GLuint streamBuffer = 0;
    std::size_t streamSize = 0;
    std::size_t streamOffset = 0;
    std::array<GLuint, maxStages> samplers{};
    std::uint32_t nextShaderSerial = 1;
    // Draws the device still holds back; called before any pixel of a
    // surface is read, written or presented.
    std::function<void()> drawHeld;
    void settleHeldDraws()
    {
        if (drawHeld)
            drawHeld();
    }

    // Zeroed memory for an image surface, from one released before when it
    // was of the same size: a locked camera raster (a video's, every frame)
    // goes through a new image surface each time.
    ZeroedBytes imageMemory(std::size_t size);
    void releaseImageMemory(ZeroedBytes&& bytes);

private:
    Context() = default;
    std::vector<ZeroedBytes> spareImages_;

    struct FramebufferEntry {
        GpuImage colour;
        GLuint depth;
        GLuint framebuffer;
    };
    std::vector<FramebufferEntry> framebuffers_;
    std::unordered_map<ProgramKey, Program, ProgramKeyHash> programs_;
    std::array<int, 5> enabled_{-1, -1, -1, -1, -1};
    std::array<GLint, 4> scissor_{-1, -1, -1, -1};
    int colourMask_ = -1;
    int depthMask_ = -1;
    std::int64_t stencilMask_ = -1;
    std::int64_t drawFramebuffer_ = -1;
    std::int64_t program_ = -1;
};

// ---- objects ---------------------------------------------------------------

class Surface;

// The shared part of plain and cube textures, as the device sees them.
class TextureObject {
public:
    virtual ~TextureObject() = default;
    GLuint glTexture() const { return texture; }
    TextureKind kind() const { return cube ? TextureKind::Cube : TextureKind::Flat; }

    GLuint texture = 0;
    bool cube = false;
};

class Surface final : public IDirect3DSurface8 {
public:
    enum class Role {
        Image,   // on the CPU only
        Level,   // a level of a texture: a CPU copy (none for render targets) and the GL texture
        Colour,  // a back buffer: a GL texture of its own
        Depth,   // a depth-stencil renderbuffer
    };

    Surface(std::shared_ptr<Context> context, Role role, IUnknown* container, D3DFORMAT format, UINT width,
            UINT height, DWORD usage, D3DPOOL pool);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    // Makes the GL objects of a surface that has its own (Colour, Depth); false
    // when GL refuses.
    bool createStorage();

    bool onGpu() const { return role == Role::Colour || (role == Role::Level && (usage & D3DUSAGE_RENDERTARGET)); }
    bool hasCpu() const { return role == Role::Image || (role == Role::Level && !(usage & D3DUSAGE_RENDERTARGET)); }
    bool lockable() const;
    bool rectInside(const RECT& r) const;
    UINT pitch() const;
    std::size_t offsetOf(LONG x, LONG y) const;

    // Pixels of a rectangle in the Direct3D layout, through a tight buffer of
    // `pitch` bytes a row; false when the surface cannot give or take them.
    bool readRect(const RECT& r, std::uint8_t* out, std::size_t outPitch);
    bool writeRect(const RECT& r, const std::uint8_t* in, std::size_t inPitch);
    // Sends the CPU copy of a level to its GL texture.
    void upload();

    std::shared_ptr<Context> ctx;
    Role role;
    IUnknown* container;  // its references are the container's
    D3DFORMAT format;
    UINT width;
    UINT height;
    DWORD usage;
    D3DPOOL pool;
    GpuImage gpu;
    GLuint renderbuffer = 0;
    ZeroedBytes cpu;  // zeroed when made
    bool lockableBackBuffer = false;

private:
    ULONG refs_ = 1;
    bool locked_ = false;
    bool readOnly_ = false;
    RECT lockRect_{};
    std::vector<std::uint8_t> lockCopy_;  // a GPU surface's pixels while locked
};

template <typename Interface>
class TextureBase : public Interface, public TextureObject {
public:
    TextureBase(std::shared_ptr<Context> context, UINT width, UINT height, UINT levels, DWORD usage,
                D3DFORMAT format, D3DPOOL pool, bool isCube);
    ~TextureBase() override;

    bool createStorage();

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    DWORD GetLevelCount() override { return levelCount; }

    HRESULT levelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT surfaceOf(UINT face, UINT level, IDirect3DSurface8** out);

    std::shared_ptr<Context> ctx;
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    UINT levelCount;
    UINT faces;
    std::vector<std::unique_ptr<Surface>> surfaces;  // face-major

private:
    ULONG refs_ = 1;
};

class Texture final : public TextureBase<IDirect3DTexture8> {
public:
    using TextureBase::TextureBase;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return levelDesc(level, desc); }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override { return surfaceOf(0, level, surface); }
};

class CubeTexture final : public TextureBase<IDirect3DCubeTexture8> {
public:
    using TextureBase::TextureBase;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return levelDesc(level, desc); }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) override
    {
        return surfaceOf(face, level, surface);
    }
};

template <typename Interface>
class Buffer final : public Interface {
public:
    Buffer(std::shared_ptr<Context> context, UINT length, DWORD usage, D3DPOOL pool, DWORD layout);
    ~Buffer();

    bool createStorage();

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;

    // The lowest and highest of `count` 16-bit indices from `first`, kept
    // until the indices are written again: a mesh is drawn every frame with
    // the same few ranges, and scanning each again every frame took a
    // twentieth of a sanitized game's time.
    std::pair<std::uint16_t, std::uint16_t> indexRange(UINT first, UINT count);

    std::shared_ptr<Context> ctx;
    GLuint buffer = 0;
    ZeroedBytes data;  // zeroed when made
    DWORD usage;
    D3DPOOL pool;
    DWORD layout;  // vertex format of a vertex buffer, D3DFORMAT of an index buffer
    bool locked = false;

private:
    ULONG refs_ = 1;
    bool readOnly_ = false;
    UINT lockOffset_ = 0;
    UINT lockSize_ = 0;
    struct IndexRange {
        UINT first;
        UINT count;
        std::uint16_t lowest;
        std::uint16_t highest;
    };
    std::array<IndexRange, 8> ranges_{};
    std::size_t rangesKept_ = 0;
    std::size_t nextRange_ = 0;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer8>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8>;

// This device's own object behind an interface pointer, or null for anything
// else (another device's object). Its classes are final, so the exact type is
// the whole test: the general cast, made for each buffer and texture a draw
// sets, cost more than the rest of the draw's checks.
template <typename T, typename I>
T* ownObject(I* object)
{
    static_assert(std::is_final_v<T>);
    return object && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}

inline TextureObject* ownTexture(IDirect3DBaseTexture8* texture)
{
    if (auto* flat = ownObject<Texture>(texture))
        return flat;
    return ownObject<CubeTexture>(texture);
}

class Device;

class SwapChain final : public IDirect3DSwapChain8 {
public:
    SwapChain(Device* device, const D3DPRESENT_PARAMETERS& parameters, HWND window, Surface* backBuffer);
    ~SwapChain();

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** backBuffer) override;

    Device* device;  // holds a reference
    D3DPRESENT_PARAMETERS pp;
    HWND window;
    Surface* back;

private:
    ULONG refs_ = 1;
};

// Copies a back buffer into a window: scaled to fit, centred, rows flipped.
bool presentImage(Context& ctx, HWND window, const Surface& back, const RECT* sourceRect, const RECT* destRect,
                  int swapInterval);

// The IDirect3D8 of the OpenGL device.
IDirect3D8* createDirect3D();
// A device; null with a result code in *result when it cannot be made.
IDirect3DDevice8* createDevice(IDirect3D8* d3d, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                               HRESULT* result);
// The capabilities the OpenGL device reports.
D3DCAPS8 deviceCaps();
bool formatSupported(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage);

}  // namespace gldevice
