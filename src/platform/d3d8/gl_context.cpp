/*
 * Owns an OpenGL 4.5 context with a hidden window of its own, and the stream buffer, samplers,
 * programs and framebuffers that live with it. glInfo makes a first context to learn what the
 * driver offers and may leave it for takeProbeContext, so that the first device need not make
 * another. The state setters remember the last value passed and skip a repeated GL call, which
 * holds only while no other code changes the same state directly. Framebuffers are cached by the
 * names of what they attach, so those names must be forgotten when their objects are deleted.
 */
#include <algorithm>
#include <cstring>

#include "platform/d3d8/gl_internal.h"
#include "platform/win32/debug.h"
#include "platform/win32/messages.h"
#include "platform/win32/start_failure.h"

namespace gldevice {

namespace {

constexpr std::size_t initialStreamSize = 4u << 20;

// The pixel format the window layer asks for, so that the context can be made
// current on its windows too.
void windowAttributes()
{
    // SDL applies these attributes to windows created afterwards, so they must be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Gives the slot of a capability in the enabled_ cache. Anything not listed lands in slot 4 with
// the scissor test, so a further capability needs a case and a slot of its own, or the two would
// overwrite each other's cached state.
int capabilityIndex(GLenum capability)
{
    switch (capability) {
    case GL_BLEND:
        return 0;
    case GL_DEPTH_TEST:
        return 1;
    case GL_STENCIL_TEST:
        return 2;
    case GL_CULL_FACE:
        return 3;
    default:  // GL_SCISSOR_TEST
        return 4;
    }
}

// Returns 0 on failure, with the driver's log and the whole source in *why, which must not be
// null.
GLuint compile(GLenum stage, const std::string& source, std::string* why)
{
    GLuint shader = gl.CreateShader(stage);
    const char* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        *why = std::string(log) + "\n" + source;
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Returns null with the cause in *why, which must not be null. Every early return after the
// Context exists drops its last reference, so the destructor cleans up whatever was made so far.
// On success the new context is left current.
std::shared_ptr<Context> Context::create(std::string* why)
{
    if (!win32VideoStart()) {
        *why = "no video";
        return nullptr;
    }
    std::shared_ptr<Context> ctx(new Context);
    windowAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    ctx->window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!ctx->window) {
        *why = std::string("no OpenGL window: ") + SDL_GetError();
        return nullptr;
    }
    ctx->context = SDL_GL_CreateContext(ctx->window);
    if (!ctx->context) {
        *why = std::string("no OpenGL 4.5 context: ") + SDL_GetError();
        return nullptr;
    }
    const char* missing = nullptr;
    if (!glApiLoad(&missing)) {
        *why = std::string("OpenGL lacks ") + missing;
        return nullptr;
    }
    GLint major = 0;
    GLint minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // Finding all entry points does not prove the version, since a driver may return addresses for
    // functions its context does not support. 4.4 is refused here; 4.5 and 5.0 pass.
    if (major < 4 || (major == 4 && minor < 5)) {
        *why = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is older than 4.5";
        return nullptr;
    }
    // Direct3D's conventions: row 0 at the top, depth 0 to 1, the first vertex
    // of a triangle gives its flat colour.
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // OpenGL's default is the last vertex.
    gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    gl.Disable(GL_DITHER);
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    gl.Disable(GL_MULTISAMPLE);
    // The default alignment of 4 would expect padded rows: 3 pixels of 2 bytes would take 8 bytes
    // instead of 6.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.CreateVertexArrays(1, &ctx->vao);
    gl.BindVertexArray(ctx->vao);
    gl.CreateBuffers(1, &ctx->streamBuffer);
    ctx->streamSize = initialStreamSize;
    gl.NamedBufferData(ctx->streamBuffer, static_cast<GLsizeiptr>(ctx->streamSize), nullptr, GL_STREAM_DRAW);
    gl.CreateSamplers(maxStages, ctx->samplers.data());
    // A bound sampler object overrides the filter and wrap settings of the texture on its unit.
    for (int i = 0; i < maxStages; ++i)
        gl.BindSampler(static_cast<GLuint>(i), ctx->samplers[i]);
    return ctx;
}

Context::~Context()
{
    if (context) {
        // The deletions act on the current context, so it must be this one. The tests for 0 below
        // also let a Context through that create gave up before the entry points were loaded.
        makeCurrent();
        for (auto& entry : programs_)
            if (entry.second.program)
                gl.DeleteProgram(entry.second.program);
        for (const FramebufferEntry& f : framebuffers_)
            gl.DeleteFramebuffers(1, &f.framebuffer);
        if (vao)
            gl.DeleteVertexArrays(1, &vao);
        if (streamBuffer)
            gl.DeleteBuffers(1, &streamBuffer);
        if (samplers[0])
            gl.DeleteSamplers(maxStages, samplers.data());
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
    if (window)
        SDL_DestroyWindow(window);
}

// Returns zeroed memory, reusing a spare only when its size matches exactly.
ZeroedBytes Context::imageMemory(std::size_t size)
{
    for (auto spare = spareImages_.begin(); spare != spareImages_.end(); ++spare) {
        if (spare->size() != size)
            continue;
        ZeroedBytes bytes = std::move(*spare);
        spareImages_.erase(spare);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        return bytes;
    }
    return ZeroedBytes(size);
}

void Context::releaseImageMemory(ZeroedBytes&& bytes)
{
    // A lock's surface and a copy's: two are enough to keep, and no more
    // than a large frame's worth each.
    constexpr std::size_t kept = 2;
    // 16 MiB, so an image of 2048 x 2048 at 4 bytes a pixel just fits. When two are kept already,
    // the older makes room.
    constexpr std::size_t largest = 16u << 20;
    if (bytes.empty() || bytes.size() > largest)
        return;
    if (spareImages_.size() == kept)
        spareImages_.erase(spareImages_.begin());
    spareImages_.push_back(std::move(bytes));
}

void Context::makeCurrent()
{
    if (SDL_GL_GetCurrentContext() != context || SDL_GL_GetCurrentWindow() != window)
        SDL_GL_MakeCurrent(window, context);
}

bool Context::makeCurrentOn(SDL_Window* other)
{
    if (SDL_GL_GetCurrentContext() == context && SDL_GL_GetCurrentWindow() == other)
        return true;
    return SDL_GL_MakeCurrent(other, context) == 0;
}

// Finds or makes the framebuffer for a colour image and a depth renderbuffer, either of which may
// be 0 for none. A face of 0 or more selects one layer of the texture; a negative one attaches the
// level as a whole.
GLuint Context::framebuffer(const GpuImage& colour, GLuint depth)
{
    for (const FramebufferEntry& f : framebuffers_)
        if (f.colour.texture == colour.texture && f.colour.level == colour.level && f.colour.face == colour.face &&
            f.depth == depth)
            return f.framebuffer;
    GLuint fb = 0;
    gl.CreateFramebuffers(1, &fb);
    if (colour.texture) {
        if (colour.face >= 0)
            gl.NamedFramebufferTextureLayer(fb, GL_COLOR_ATTACHMENT0, colour.texture, colour.level, colour.face);
        else
            gl.NamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, colour.texture, colour.level);
    }
    if (depth) {
        // The renderbuffer's format tells whether it holds a stencil.
        gl.NamedFramebufferRenderbuffer(fb, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        // The stencil is tried only on a framebuffer that is complete without it, and taken off
        // again if it breaks completeness, as it does for a depth-only format.
        if (gl.CheckNamedFramebufferStatus(fb, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            gl.NamedFramebufferRenderbuffer(fb, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (gl.CheckNamedFramebufferStatus(fb, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            gl.NamedFramebufferRenderbuffer(fb, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    framebuffers_.push_back({colour, depth, fb});
    return fb;
}

// To be called when a texture is deleted: OpenGL may give its name to a new texture, which would
// then match the stale entry.
void Context::forgetTexture(GLuint texture)
{
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        if (it->colour.texture == texture) {
            // Deleting the bound framebuffer resets the binding to 0, and its name may be reused,
            // so the cached value becomes unknown and the next drawFramebuffer call binds again.
            if (drawFramebuffer_ == it->framebuffer)
                drawFramebuffer_ = -1;
            gl.DeleteFramebuffers(1, &it->framebuffer);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Context::forgetRenderbuffer(GLuint renderbuffer)
{
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        if (it->depth == renderbuffer) {
            if (drawFramebuffer_ == it->framebuffer)
                drawFramebuffer_ = -1;
            gl.DeleteFramebuffers(1, &it->framebuffer);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the linked program for a key, or null. The shader body is not compared on a hit, so the
// key must already tell different bodies apart. *why is written only when the build fails, not
// when a remembered failure is found.
const Program* Context::program(const ProgramKey& key, const std::string& pixelShaderBody, std::string* why)
{
    auto found = programs_.find(key);
    if (found != programs_.end())
        return found->second.program ? &found->second : nullptr;
    Program p{};
    std::string error;
    GLuint vs = compile(GL_VERTEX_SHADER, generateVertexShader(key), &error);
    // Skipped after a vertex shader failure, so that error keeps the first cause.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, generateFragmentShader(key, pixelShaderBody), &error) : 0;
    if (vs && fs) {
        p.program = gl.CreateProgram();
        gl.AttachShader(p.program, vs);
        gl.AttachShader(p.program, fs);
        gl.LinkProgram(p.program);
        GLint ok = 0;
        gl.GetProgramiv(p.program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl.GetProgramInfoLog(p.program, sizeof log, nullptr, log);
            error = log;
            gl.DeleteProgram(p.program);
            p.program = 0;
        }
    }
    if (vs)
        gl.DeleteShader(vs);
    if (fs)
        gl.DeleteShader(fs);
    if (p.program) {
        // A uniform the linker dropped gets -1, which the glUniform calls ignore.
        for (int u = 0; u < uniformCount; ++u)
            p.location[u] = gl.GetUniformLocation(p.program, uniformName(u));
    } else {
        OutputDebugStringA(("gl device: program failed: " + error + "\n").c_str());
        if (why)
            *why = error;
    }
    // Failures are stored too, with program 0, so a broken key is not compiled again at every
    // draw.
    auto inserted = programs_.emplace(key, p);
    return p.program ? &inserted.first->second : nullptr;
}

// Appends data to the stream buffer and returns its offset there. A later call may replace the
// store, so an offset serves only draws issued before that happens.
GLintptr Context::stream(const void* data, std::size_t bytes)
{
    // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays.
    std::size_t offset = (streamOffset + 15) & ~std::size_t{15};
    if (bytes > streamSize) {
        // At least doubles: 5 MiB asked of a 4 MiB store makes it 8 MiB.
        streamSize = std::max(bytes, streamSize * 2);
        gl.NamedBufferData(streamBuffer, static_cast<GLsizeiptr>(streamSize), nullptr, GL_STREAM_DRAW);
        offset = 0;
    } else if (offset + bytes > streamSize) {
        // A fresh store: draws still reading the old one keep it.
        gl.NamedBufferData(streamBuffer, static_cast<GLsizeiptr>(streamSize), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    gl.NamedBufferSubData(streamBuffer, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
    streamOffset = offset + bytes;
    return static_cast<GLintptr>(offset);
}

void Context::enable(GLenum capability, bool on)
{
    int& cached = enabled_[capabilityIndex(capability)];
    if (cached == static_cast<int>(on))
        return;
    cached = on;
    if (on)
        gl.Enable(capability);
    else
        gl.Disable(capability);
}

void Context::scissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    const std::array<GLint, 4> box{x, y, width, height};
    if (box == scissor_)
        return;
    scissor_ = box;
    gl.Scissor(x, y, width, height);
}

void Context::colourMask(bool r, bool g, bool b, bool a)
{
    const int mask = (r ? 1 : 0) | (g ? 2 : 0) | (b ? 4 : 0) | (a ? 8 : 0);
    if (mask == colourMask_)
        return;
    colourMask_ = mask;
    gl.ColorMask(r, g, b, a);
}

void Context::depthMask(bool on)
{
    if (depthMask_ == static_cast<int>(on))
        return;
    depthMask_ = on;
    gl.DepthMask(on ? GL_TRUE : GL_FALSE);
}

void Context::stencilMask(GLuint mask)
{
    if (stencilMask_ == static_cast<std::int64_t>(mask))
        return;
    stencilMask_ = mask;
    gl.StencilMask(mask);
}

void Context::drawFramebuffer(GLuint framebuffer)
{
    // Compared in 64 bits, so the -1 for unknown equals no framebuffer name.
    if (drawFramebuffer_ == static_cast<std::int64_t>(framebuffer))
        return;
    drawFramebuffer_ = framebuffer;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
}

void Context::useProgram(GLuint program)
{
    if (program_ == static_cast<std::int64_t>(program))
        return;
    program_ = program;
    gl.UseProgram(program);
}

namespace {

// Kept from the probe for the first device; never destroyed, since a
// context destroyed among the static objects at exit would outlive the
// video system it belongs to.
std::shared_ptr<Context>* probeContext = nullptr;
// Once a device has made its own, a probe made later is of no use to keep.
bool deviceAsked = false;

}  // namespace

// Hands over the context glInfo kept, once; null means the caller has to make its own. From then
// on glInfo keeps none.
std::shared_ptr<Context> takeProbeContext()
{
    deviceAsked = true;
    if (!probeContext)
        return nullptr;
    std::shared_ptr<Context> ctx = std::move(*probeContext);
    *probeContext = nullptr;
    return ctx;
}

// Probes on the first call only and remembers the result, a failure included, for the rest of the
// run.
const GlInfo& glInfo()
{
    static GlInfo info = [] {
        GlInfo i;
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
        std::shared_ptr<Context> probe = Context::create(&i.why);
        if (probe) {
            i.ok = true;
            const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
            i.renderer = renderer ? renderer : "";
            gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &i.maxTextureSize);
            i.s3tc = glApiHasExtension("GL_EXT_texture_compression_s3tc");
        } else {
            // Without a context there is no device: the cause is the one the
            // program ends with.
            OutputDebugStringA(("device: " + i.why + "\n").c_str());
            startFailureNote(i.why);
        }
        if (probe && !deviceAsked)
            probeContext = new std::shared_ptr<Context>(std::move(probe));
        // Does nothing if the probe was kept. Otherwise it destroys the context, which leaves none
        // current, so it must come before the caller's context is restored.
        probe.reset();
        if (previousContext)
            SDL_GL_MakeCurrent(previousWindow, previousContext);
        return i;
    }();
    return info;
}

}  // namespace gldevice
