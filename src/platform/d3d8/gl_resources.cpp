/*
 * Keeps Direct3D 8 surfaces, textures and buffers in OpenGL objects and copies a finished back
 * buffer to a window. A texture owns one Surface per face and level: a lock hands out the level's
 * CPU copy, and the unlock sends that copy to the GL texture they share. A colour surface is
 * locked through a temporary copy that is read back from GL and written again at the unlock.
 * Buffers work like levels, with a CPU copy that locks expose and unlocks send. Constructors make
 * no GL objects; createStorage does, so it has to succeed before contents can reach GL.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d8/gl_internal.h"
#include "platform/d3d8/layout.h"
#include "platform/win32/window.h"
#include "platform/win32/window_host.h"

namespace gldevice {

// ---- surfaces ------------------------------------------------------------------

Surface::Surface(std::shared_ptr<Context> context, Role role, IUnknown* container, D3DFORMAT format, UINT width,
                 UINT height, DWORD usage, D3DPOOL pool)
    : ctx(std::move(context)),
      role(role),
      container(container),
      format(format),
      width(width),
      height(height),
      usage(usage),
      pool(pool)
{
    // Image memory is borrowed from the context and given back in the destructor. Without a
    // context the surface falls through to the next branch and allocates zeroed bytes of its own
    // if hasCpu() asks for them.
    if (role == Role::Image && ctx)
        cpu = ctx->imageMemory(d3dlayout::levelSize(format, width, height));
    else if (hasCpu())
        cpu = ZeroedBytes(d3dlayout::levelSize(format, width, height));
}

Surface::~Surface()
{
    if (role == Role::Image && ctx)
        ctx->releaseImageMemory(std::move(cpu));
    // Only a colour surface owns its texture. A level also carries a name in gpu.texture, but that
    // one belongs to the TextureBase, which deletes it.
    if (role == Role::Colour && gpu.texture) {
        ctx->makeCurrent();
        // GL may give a deleted name to the next object it creates, so whatever the context
        // remembers under this name has to go before the name is freed.
        ctx->forgetTexture(gpu.texture);
        gl.DeleteTextures(1, &gpu.texture);
    }
    if (role == Role::Depth && renderbuffer) {
        ctx->makeCurrent();
        ctx->forgetRenderbuffer(renderbuffer);
        gl.DeleteRenderbuffers(1, &renderbuffer);
    }
}

// Makes the GL object of a colour or depth surface; the other roles need none here and succeed.
// After a failure the half-made object stays in its member, and the destructor deletes it.
bool Surface::createStorage()
{
    ctx->makeCurrent();
    // GL keeps errors until they are asked for. Draining old ones first means the checks below
    // report only what this function caused.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    if (role == Role::Colour) {
        GlFormat f;
        if (!glFormatOf(format, &f) || !f.renderable)
            return false;
        gl.CreateTextures(GL_TEXTURE_2D, 1, &gpu.texture);
        gl.TextureStorage2D(gpu.texture, 1, f.internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        gl.TextureParameteri(gpu.texture, GL_TEXTURE_MAX_LEVEL, 0);
        if (gl.GetError() != GL_NO_ERROR)
            return false;
        // A new back buffer is black.
        gl.ClearTexImage(gpu.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gpu.level = 0;
        // A face of -1 marks a plain 2D texture. readRect, writeRect and upload choose their GL
        // calls by its sign.
        gpu.face = -1;
    } else if (role == Role::Depth) {
        // A format without a GL counterpart gives 0 and fails before any object is made.
        const GLenum internal = glDepthFormatOf(format);
        if (!internal)
            return false;
        gl.CreateRenderbuffers(1, &renderbuffer);
        gl.NamedRenderbufferStorage(renderbuffer, internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    }
    return gl.GetError() == GL_NO_ERROR;
}

// A surface inside a container counts on the container, so holding a single level keeps the whole
// texture alive. refs_ matters only for a surface that stands alone.
ULONG Surface::AddRef()
{
    return container ? container->AddRef() : ++refs_;
}

ULONG Surface::Release()
{
    if (container)
        return container->Release();
    // Only a surface without a container deletes itself. The levels of a texture are freed by the
    // texture's unique_ptrs, so a delete here would free them twice.
    const ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

bool Surface::lockable() const
{
    switch (role) {
    case Role::Image:
        return true;
    case Role::Level:
        // A render target level cannot be locked at all, and a level in the default pool only with
        // dynamic usage. D3DPOOL_DEFAULT with usage 0 is refused, for example, while the same pool
        // with D3DUSAGE_DYNAMIC is accepted.
        return !(usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC));
    case Role::Colour:
        return lockableBackBuffer;
    default:
        return false;
    }
}

UINT Surface::pitch() const
{
    return d3dlayout::pitch(format, width);
}

// Accepts a rectangle that is not empty and lies within the surface. LockRect calls this before
// computing any offset, because offsetOf does no checks itself.
bool Surface::rectInside(const RECT& r) const
{
    // The casts to UINT come last: by then left and top are known to be at least 0 and right and
    // bottom to be larger, so no negative value can turn into a huge one.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || static_cast<UINT>(r.right) > width ||
        static_cast<UINT>(r.bottom) > height)
        return false;
    if (d3dlayout::isCompressed(format)) {
        // Compressed data can only be addressed in 4x4 blocks, but the last block may hang over
        // the edge. At a width of 10 a right edge of 8 or 10 passes and 9 does not.
        auto aligned = [](LONG v, UINT extent) { return v % 4 == 0 || static_cast<UINT>(v) == extent; };
        if (r.left % 4 || r.top % 4 || !aligned(r.right, width) || !aligned(r.bottom, height))
            return false;
    }
    return true;
}

// Byte position of a pixel, or of the block that holds it. In a DXT1 level 16 wide the pitch is
// 32, so (8, 4) gives 1 * 32 + 2 * 8 = 48.
std::size_t Surface::offsetOf(LONG x, LONG y) const
{
    if (d3dlayout::isCompressed(format))
        return static_cast<std::size_t>(y / 4) * pitch() + static_cast<std::size_t>(x / 4) * d3dlayout::blockBytes(format);
    return static_cast<std::size_t>(y) * pitch() + static_cast<std::size_t>(x) * (d3dlayout::bitsPerPixel(format) / 8);
}

// Gives a pointer to the rectangle's top left corner, with the pitch of the whole surface, since
// the rows stay where they are in the full image. One lock can be open at a time; a second one
// fails until UnlockRect.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags)
{
    if (!out || locked_ || !lockable())
        return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    const RECT& r = rect ? *rect : whole;
    if (!rectInside(r))
        return D3DERR_INVALIDCALL;
    if (role == Role::Colour) {
        // The whole surface is read even for a small rectangle, because UnlockRect writes the
        // whole copy back. Pixels that were not read would come back as zeros.
        lockCopy_.assign(d3dlayout::levelSize(format, width, height), 0);
        if (!readRect(whole, lockCopy_.data(), pitch()))
            return D3DERR_INVALIDCALL;
        out->pBits = lockCopy_.data() + offsetOf(r.left, r.top);
    } else {
        out->pBits = cpu.data() + offsetOf(r.left, r.top);
    }
    out->Pitch = static_cast<INT>(pitch());
    locked_ = true;
    readOnly_ = (flags & D3DLOCK_READONLY) != 0;
    lockRect_ = r;
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    // A read-only lock skips the transfer. An Image surface has nothing to send either, as its CPU
    // memory is the surface itself.
    if (!readOnly_) {
        if (role == Role::Level)
            upload();
        else if (role == Role::Colour)
            writeRect(RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}, lockCopy_.data(), pitch());
    }
    lockCopy_.clear();
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{format,          D3DRTYPE_SURFACE,    usage, pool, d3dlayout::levelSize(format, width, height),
                            D3DMULTISAMPLE_NONE, width, height};
    return D3D_OK;
}

// Copies a rectangle into out, from the CPU copy if there is one and from the GL texture
// otherwise. The rectangle must be valid already, since it is not checked here. It returns false
// for a surface with no GPU image and for formats that are unknown or compressed on the GPU path.
bool Surface::readRect(const RECT& r, std::uint8_t* out, std::size_t outPitch)
{
    // Draws the context still holds are settled first, so that the pixels read include everything
    // issued before this call.
    if (ctx)
        ctx->settleHeldDraws();
    const bool compressed = d3dlayout::isCompressed(format);
    const UINT w = static_cast<UINT>(r.right - r.left);
    const UINT h = static_cast<UINT>(r.bottom - r.top);
    const std::size_t rowBytes = d3dlayout::pitch(format, w);
    const UINT rowCount = d3dlayout::rows(format, h);
    // One copied row of a compressed format is a row of blocks and covers four pixel rows. A DXT3
    // rectangle of 256 x 16 is therefore 4 copies of 1024 bytes, with y moving on by 4 each time.
    const LONG rowStep = compressed ? 4 : 1;
    if (hasCpu()) {
        for (UINT row = 0; row < rowCount; ++row)
            std::memcpy(out + row * outPitch, &cpu[offsetOf(r.left, r.top + static_cast<LONG>(row) * rowStep)],
                        rowBytes);
        return true;
    }
    GlFormat f;
    if (!onGpu() || !glFormatOf(format, &f) || f.compressed)
        return false;
    const UINT bytes = d3dlayout::bitsPerPixel(format) / 8;
    ctx->makeCurrent();
    // GL counts the row length in pixels and not in bytes: a pitch of 1024 at 4 bytes per pixel
    // becomes 256. The pitch must therefore be a multiple of the pixel size.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(outPitch / bytes));
    // The size passed leaves out the padding after the last row, which out need not have room for.
    // With 10 x 4 pixels of 4 bytes and a pitch of 64 it is 3 * 64 + 40 = 232. A cube face is
    // addressed as a z offset.
    gl.GetTextureSubImage(gpu.texture, gpu.level, r.left, r.top, gpu.face < 0 ? 0 : gpu.face, static_cast<GLsizei>(w),
                          static_cast<GLsizei>(h), 1, f.format, f.type,
                          static_cast<GLsizei>(outPitch * (h - 1) + std::size_t{w} * bytes), out);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    return true;
}

// The reverse of readRect, with the same demands on the rectangle and the same formats refused on
// the GPU path.
bool Surface::writeRect(const RECT& r, const std::uint8_t* in, std::size_t inPitch)
{
    if (ctx)
        ctx->settleHeldDraws();
    const bool compressed = d3dlayout::isCompressed(format);
    const UINT w = static_cast<UINT>(r.right - r.left);
    const UINT h = static_cast<UINT>(r.bottom - r.top);
    if (hasCpu()) {
        const std::size_t rowBytes = d3dlayout::pitch(format, w);
        const UINT rowCount = d3dlayout::rows(format, h);
        const LONG rowStep = compressed ? 4 : 1;
        for (UINT row = 0; row < rowCount; ++row)
            std::memcpy(&cpu[offsetOf(r.left, r.top + static_cast<LONG>(row) * rowStep)], in + row * inPitch, rowBytes);
        // The CPU copy is what later locks will show, so it is changed first and the whole level
        // is then sent from it.
        if (role == Role::Level)
            upload();
        return true;
    }
    GlFormat f;
    if (!onGpu() || !glFormatOf(format, &f) || f.compressed)
        return false;
    const UINT bytes = d3dlayout::bitsPerPixel(format) / 8;
    ctx->makeCurrent();
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(inPitch / bytes));
    if (gpu.face >= 0)
        gl.TextureSubImage3D(gpu.texture, gpu.level, r.left, r.top, gpu.face, static_cast<GLsizei>(w),
                             static_cast<GLsizei>(h), 1, f.format, f.type, in);
    else
        gl.TextureSubImage2D(gpu.texture, gpu.level, r.left, r.top, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                             f.format, f.type, in);
    // The row length is context state that outlives the call. upload sends tightly packed rows and
    // relies on finding 0 here.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

// Sends the complete CPU copy of a level to its place in the texture. For other roles, or while
// there is no texture, it does nothing and reports nothing.
void Surface::upload()
{
    GlFormat f;
    // TextureBase::createStorage fills in gpu.texture only once the storage exists; until then
    // there is nowhere to send to.
    if (role != Role::Level || !hasCpu() || !gpu.texture || !glFormatOf(format, &f))
        return;
    if (ctx)
        ctx->settleHeldDraws();
    ctx->makeCurrent();
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    if (f.compressed) {
        // GL insists on the exact byte size of the compressed image. The constructor sized cpu
        // with levelSize, which rounds up to whole blocks, so a 1 x 1 DXT1 level has 8 bytes as GL
        // expects.
        const auto size = static_cast<GLsizei>(cpu.size());
        if (gpu.face >= 0)
            gl.CompressedTextureSubImage3D(gpu.texture, gpu.level, 0, 0, gpu.face, w, h, 1, f.internal, size, cpu.data());
        else
            gl.CompressedTextureSubImage2D(gpu.texture, gpu.level, 0, 0, w, h, f.internal, size, cpu.data());
    } else if (gpu.face >= 0) {
        gl.TextureSubImage3D(gpu.texture, gpu.level, 0, 0, gpu.face, w, h, 1, f.format, f.type, cpu.data());
    } else {
        gl.TextureSubImage2D(gpu.texture, gpu.level, 0, 0, w, h, f.format, f.type, cpu.data());
    }
}

// ---- textures ------------------------------------------------------------------

template <typename Interface>
TextureBase<Interface>::TextureBase(std::shared_ptr<Context> context, UINT width, UINT height, UINT levels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, bool isCube)
    : ctx(std::move(context)), format(format), usage(usage), pool(pool), levelCount(levels), faces(isCube ? 6 : 1)
{
    cube = isCube;
    // The order is all levels of face 0, then all of face 1 and so on. surfaceOf and levelDesc
    // compute their index from it, so it must not change on its own.
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            // Passing this as the container makes every AddRef and Release on a level count on the
            // texture.
            auto s = std::make_unique<Surface>(ctx, Surface::Role::Level, static_cast<Interface*>(this), format,
                                               d3dlayout::levelExtent(width, level),
                                               d3dlayout::levelExtent(height, level), usage, pool);
            s->gpu.level = static_cast<GLint>(level);
            s->gpu.face = isCube ? static_cast<GLint>(face) : -1;
            surfaces.push_back(std::move(s));
        }
    }
}

template <typename Interface>
TextureBase<Interface>::~TextureBase()
{
    // The levels go while ctx and the texture name are still valid. They leave the GL texture
    // alone, and it is deleted just after.
    surfaces.clear();
    if (texture) {
        ctx->makeCurrent();
        ctx->forgetTexture(texture);
        gl.DeleteTextures(1, &texture);
    }
}

// Allocates all levels in one go, gives them defined contents and then hands the texture name to
// the levels. It returns false for a format without a GL match or when GL reports an error.
template <typename Interface>
bool TextureBase<Interface>::createStorage()
{
    GlFormat f;
    if (!glFormatOf(format, &f))
        return false;
    ctx->makeCurrent();
    while (gl.GetError() != GL_NO_ERROR) {
    }
    gl.CreateTextures(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &texture);
    // The first surface is level 0 of face 0, so its size is that of the whole texture. For a cube
    // map the single storage call covers all six faces.
    const Surface& top = *surfaces.front();
    gl.TextureStorage2D(texture, static_cast<GLsizei>(levelCount), f.internal, static_cast<GLsizei>(top.width),
                        static_cast<GLsizei>(top.height));
    if (gl.GetError() != GL_NO_ERROR)
        return false;
    gl.TextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levelCount - 1));
    // Luminance sits in the red channel, and the swizzle spreads it when sampled: a stored 0.5
    // reads as (0.5, 0.5, 0.5, 1).
    if (f.luminance) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        gl.TextureParameteriv(texture, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (f.alphaOne) {
        // For these formats a shader reads an alpha of 1 whatever the stored channel holds.
        gl.TextureParameteri(texture, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    // Fresh GL storage has undefined contents. glClearTexImage does not accept compressed formats,
    // so those are filled from the CPU copies further down.
    if (!f.compressed)
        for (UINT level = 0; level < levelCount; ++level)
            gl.ClearTexImage(texture, static_cast<GLint>(level), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // This has to come before the uploads, because upload returns at once for a level without a
    // texture name.
    for (auto& s : surfaces)
        s->gpu.texture = texture;
    if (f.compressed)
        for (auto& s : surfaces)
            s->upload();
    return gl.GetError() == GL_NO_ERROR;
}

template <typename Interface>
HRESULT TextureBase<Interface>::levelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= levelCount)
        return D3DERR_INVALIDCALL;
    // All faces have the same sizes, so the entry for face 0 answers for each of them.
    return surfaces[level]->GetDesc(desc);
}

template <typename Interface>
HRESULT TextureBase<Interface>::surfaceOf(UINT face, UINT level, IDirect3DSurface8** out)
{
    if (!out || level >= levelCount || face >= faces)
        return D3DERR_INVALIDCALL;
    // With 4 levels, level 1 of face 2 is entry 2 * 4 + 1 = 9. The reference added goes to the
    // texture, and the caller has to release it.
    Surface* s = surfaces[face * levelCount + level].get();
    s->AddRef();
    *out = s;
    return D3D_OK;
}

// The member definitions live in this file, so the two interfaces in use are instantiated here for
// other files to link to.
template class TextureBase<IDirect3DTexture8>;
template class TextureBase<IDirect3DCubeTexture8>;

// ---- buffers -------------------------------------------------------------------

template <typename Interface>
Buffer<Interface>::Buffer(std::shared_ptr<Context> context, UINT length, DWORD usage, D3DPOOL pool, DWORD layout)
    : ctx(std::move(context)), data(length), usage(usage), pool(pool), layout(layout)
{
}

template <typename Interface>
Buffer<Interface>::~Buffer()
{
    if (buffer) {
        ctx->makeCurrent();
        gl.DeleteBuffers(1, &buffer);
    }
}

// Creates the GL buffer and fills it from the CPU copy at once, so both start out equal.
template <typename Interface>
bool Buffer<Interface>::createStorage()
{
    ctx->makeCurrent();
    while (gl.GetError() != GL_NO_ERROR) {
    }
    gl.CreateBuffers(1, &buffer);
    gl.NamedBufferData(buffer, static_cast<GLsizeiptr>(data.size()), data.data(),
                       (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return gl.GetError() == GL_NO_ERROR;
}

// Hands out a pointer into the CPU copy and notes the range Unlock has to send. A size of 0 means
// everything from offset to the end, and only one lock can be open.
template <typename Interface>
HRESULT Buffer<Interface>::Lock(UINT offset, UINT size, BYTE** out, DWORD flags)
{
    if (!out || locked)
        return D3DERR_INVALIDCALL;
    const UINT length = static_cast<UINT>(data.size());
    // Subtracting avoids a sum that could wrap: offset 16 plus size 0xFFFFFFF8 would come to 8 and
    // seem to fit.
    if (offset > length || (size != 0 && size > length - offset))
        return D3DERR_INVALIDCALL;
    if (size == 0)
        size = length - offset;
    readOnly_ = (flags & D3DLOCK_READONLY) != 0;
    // A lock for writing may change indices, so the ranges remembered by indexRange are dropped. A
    // read-only lock keeps them.
    if (!readOnly_) {
        rangesKept_ = 0;
        nextRange_ = 0;
    }
    if (flags & D3DLOCK_DISCARD) {
        // The whole store is new: it is sent again at the unlock.
        lockOffset_ = 0;
        lockSize_ = length;
    } else {
        lockOffset_ = offset;
        lockSize_ = size;
    }
    *out = data.data() + offset;
    locked = true;
    return D3D_OK;
}

template <typename Interface>
HRESULT Buffer<Interface>::Unlock()
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    if (!readOnly_ && lockSize_ > 0) {
        ctx->makeCurrent();
        // Replacing the whole store lets GL hand out fresh memory instead of waiting for draws
        // that still read the old one. A partial lock updates its range in place.
        if (lockSize_ == data.size())
            gl.NamedBufferData(buffer, static_cast<GLsizeiptr>(data.size()), data.data(),
                               (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        else
            gl.NamedBufferSubData(buffer, lockOffset_, lockSize_, data.data() + lockOffset_);
    }
    return D3D_OK;
}

// Finds the lowest and highest of count 16-bit indices starting at index first, and remembers the
// answers by first and count. The caller must keep the range inside the buffer. A count of 0 gives
// 0xFFFF and 0, a lowest above the highest.
template <typename Interface>
std::pair<std::uint16_t, std::uint16_t> Buffer<Interface>::indexRange(UINT first, UINT count)
{
    for (std::size_t i = 0; i < rangesKept_; ++i)
        if (ranges_[i].first == first && ranges_[i].count == count)
            return {ranges_[i].lowest, ranges_[i].highest};
    const auto* index16 = reinterpret_cast<const std::uint16_t*>(data.data()) + first;
    std::uint16_t lowest = 0xFFFF;
    std::uint16_t highest = 0;
    for (UINT i = 0; i < count; ++i) {
        lowest = std::min(lowest, index16[i]);
        highest = std::max(highest, index16[i]);
    }
    // The slots are used in turn, so once all are taken the oldest answer is overwritten.
    ranges_[nextRange_] = {first, count, lowest, highest};
    nextRange_ = (nextRange_ + 1) % ranges_.size();
    rangesKept_ = std::min(rangesKept_ + 1, ranges_.size());
    return {lowest, highest};
}

template class Buffer<IDirect3DVertexBuffer8>;
template class Buffer<IDirect3DIndexBuffer8>;

// ---- presenting ----------------------------------------------------------------

bool presentImage(Context& ctx, HWND window, const Surface& back, const RECT* sourceRect, const RECT* destRect,
                  int swapInterval)
{
    // Shows the back buffer, or a part of it, in the window. False means only that the context
    // could not be made current there; no window, a window without OpenGL or an empty source count
    // as success.
    ctx.settleHeldDraws();
    SDL_Window* target = windowSdlWindow(window);
    if (!target || !(SDL_GetWindowFlags(target) & SDL_WINDOW_OPENGL))
        return true;  // a window without OpenGL shows nothing
    RECT source{0, 0, static_cast<LONG>(back.width), static_cast<LONG>(back.height)};
    if (sourceRect) {
        // The order matters: source.right still holds the full width while left and right are
        // clamped to it. On a 640 wide buffer 600 to 700 becomes 600 to 640, and 700 to 800
        // becomes 640 to 640, which the test below drops as empty.
        source.left = std::clamp<LONG>(sourceRect->left, 0, source.right);
        source.top = std::clamp<LONG>(sourceRect->top, 0, source.bottom);
        source.right = std::clamp<LONG>(sourceRect->right, source.left, source.right);
        source.bottom = std::clamp<LONG>(sourceRect->bottom, source.top, source.bottom);
    }
    if (source.right <= source.left || source.bottom <= source.top)
        return true;
    ctx.makeCurrent();
    const GLuint read = ctx.framebuffer(back.gpu, 0);
    if (!ctx.makeCurrentOn(target)) {
        ctx.makeCurrent();
        return false;
    }
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(target, &drawableWidth, &drawableHeight);
    RECT dest;
    if (destRect) {
        // Client coordinates, scaled to the drawable.
        RECT client{};
        GetClientRect(window, &client);
        // A client area 800 wide on a drawable of 1600 gives a factor of 2, so a left edge of 100
        // becomes 200. An empty client area uses 1.0 and avoids a division by zero.
        const double sx = client.right > 0 ? double(drawableWidth) / client.right : 1.0;
        const double sy = client.bottom > 0 ? double(drawableHeight) / client.bottom : 1.0;
        dest = {static_cast<LONG>(destRect->left * sx), static_cast<LONG>(destRect->top * sy),
                static_cast<LONG>(destRect->right * sx), static_cast<LONG>(destRect->bottom * sy)};
    } else {
        dest = windowFitRect(source.right - source.left, source.bottom - source.top, drawableWidth, drawableHeight);
    }
    // The interval applies to the current context, so it is set after the switch to the target
    // window.
    SDL_GL_SetSwapInterval(swapInterval);
    ctx.drawFramebuffer(0);
    gl.DrawBuffer(GL_BACK);
    // A scissor left over from drawing would cut both the clear and the blit, and a colour mask
    // would keep the clear from making the borders black.
    ctx.enable(GL_SCISSOR_TEST, false);
    ctx.colourMask(true, true, true, true);
    // Black borders only where the picture leaves some of the window bare.
    const bool covers = dest.left <= 0 && dest.top <= 0 && dest.right >= drawableWidth && dest.bottom >= drawableHeight;
    if (!covers) {
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // At equal size each pixel is copied exactly; linear filtering is kept for pictures that are
    // scaled.
    const bool sameSize =
        dest.right - dest.left == source.right - source.left && dest.bottom - dest.top == source.bottom - source.top;
    // Rows are stored top-down; the window's bottom-up.
    gl.BlitNamedFramebuffer(read, 0, source.left, source.top, source.right, source.bottom, dest.left,
                            drawableHeight - dest.top, dest.right, drawableHeight - dest.bottom, GL_COLOR_BUFFER_BIT,
                            sameSize ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(target);
    // Puts the context back where it was before the switch, as the failure path above does too.
    ctx.makeCurrent();
    return true;
}

}  // namespace gldevice
