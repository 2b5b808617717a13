// Real frames of the game against their plain OpenGL replica.
//
// BM_Frame runs the game in-process on the OpenGL device in a copy of the
// game directory (640 x 480, virtual time), takes it to the title page or
// to track level 2, and after its last frame times mainRender, the whole
// draw of a frame to its present, with a glFinish so the rasteriser's work
// is inside the time. One frame is recorded through the device (every draw's
// triangles in clip space, its texture, blend, depth, cull, alpha test and
// fog; every clear and present), once more with a sample count a draw, and
// the count is printed: the fill of each render target and the draws that
// fill the most.
//
// BM_Replica draws the recorded frame again with plain OpenGL in a window of
// its own: the same triangles, targets, textures (of the same sizes, filled
// with a pattern), blends, depth tests and clears, through one trivial
// program, the vertices already in clip space in one buffer. No lighting, no
// texture stages beyond the first: the floor of what the frame asks of the
// driver on this machine.
//
// Process CPU time includes the rasteriser's threads. The logo videos are
// taken out of the copy: they would only lengthen the start-up.
//
//     SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null bench_frame_replica --benchmark_filter=/1
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>
#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "frame/render.h"
#include "frame/main_loop.h"
#include "objects/level.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/resources.h"
#include "scenarios/key_routes.h"

namespace {

namespace fs = std::filesystem;

// The values serve as benchmark arguments and as indices into frameNames and recorded, so all
// three must agree. frameKinds is the count and not a kind.
enum FrameKind { titleFrame = 0, raceFrame = 1, menuFrame = 2, tuningFrame = 3, frameKinds };

const char* const frameNames[frameKinds] = {"title frame", "race frame", "main menu frame", "tuning page frame"};

// The menu frames are reached as a player reaches them, by keys.
const char* const toMainMenu = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
)";
const std::string toTuningPage = scenario::toQuickTuningPage();

// Written by timeFrames during BM_Frame and read by BM_Replica later in the same process. A kind
// whose game run has not happened stays empty.
std::vector<GlDrawRecord> recorded[frameKinds];
// The game's last-frame hook takes no arguments, so the benchmark state and the frame kind reach
// it through these two globals. runGame sets them before it starts the game.
benchmark::State* timedState = nullptr;
FrameKind timedKind = raceFrame;

// SDL looks the function up for the current context, so this is called from the hook, while the
// game's context exists.
PFNGLFINISHPROC finishGl()
{
    return reinterpret_cast<PFNGLFINISHPROC>(SDL_GL_GetProcAddress("glFinish"));
}

// Prints where a recorded frame spends its fill, to stderr so that it stays out of the benchmark's
// own output. It goes over the records for totals by target, again for draws that cannot show, and
// then lists single draws. The sample figures mean something only for a frame recorded with
// counting on.
void printFill(const std::vector<GlDrawRecord>& frame, const char* name)
{
    struct Fill {
        std::uint64_t samples = 0;
        std::uint64_t draws = 0;
        std::uint64_t triangles = 0;
        UINT width = 0, height = 0;
    };
    std::map<const void*, Fill> targets;
    std::uint64_t clears = 0;
    for (const GlDrawRecord& r : frame) {
        // Clears and presents create an entry too, so a target that is never drawn to is still
        // listed, with zero draws.
        Fill& f = targets[r.target];
        f.width = r.targetWidth;
        f.height = r.targetHeight;
        if (r.kind == GlDrawRecord::Kind::Draw) {
            f.samples += r.samples;
            ++f.draws;
            f.triangles += r.primitives;
        } else if (r.kind == GlDrawRecord::Kind::Clear) {
            ++clears;
        }
    }
    std::fprintf(stderr, "%s: %zu calls, %llu clears\n", name, frame.size(), static_cast<unsigned long long>(clears));
    for (const auto& [target, f] : targets) {
        // The figure printed from this is the average overdraw: 614,400 samples on a 640 x 480
        // target of 307,200 pixels give 2.00. The test for zero pixels avoids a division by zero.
        const double pixels = double(f.width) * f.height;
        std::fprintf(stderr, "  target %ux%u: %llu draws, %llu triangles, %llu samples (%.2f a pixel)\n", f.width,
                     f.height, static_cast<unsigned long long>(f.draws), static_cast<unsigned long long>(f.triangles),
                     static_cast<unsigned long long>(f.samples), pixels > 0 ? f.samples / pixels : 0.0);
    }
    // Draws whose every vertex lies outside one clip plane: nothing of them
    // can show, whatever covers what.
    std::uint64_t outside = 0, outsideTriangles = 0, hidden = 0;
    for (const GlDrawRecord& r : frame) {
        if (r.kind != GlDrawRecord::Kind::Draw || r.clip.empty())
            continue;
        // One bit for each clip plane, all set to begin with. Each vertex keeps only the bits of
        // planes it lies outside, so a bit that survives means that all vertices are beyond the
        // same plane. Vertex codes 1, 5 and 1 leave 1, which is outside; codes 1, 2 and 1 leave 0,
        // and the draw counts as inside.
        unsigned all = 0x3F;
        for (std::size_t v = 0; v < r.clip.size(); v += 4) {
            const float x = r.clip[v], y = r.clip[v + 1], z = r.clip[v + 2], w = r.clip[v + 3];
            // Depth is tested against 0 to w, the Direct3D range, while x and y run from -w to w.
            all &= (x < -w ? 1u : 0u) | (x > w ? 2u : 0u) | (y < -w ? 4u : 0u) | (y > w ? 8u : 0u) |
                   (z < 0.0f ? 16u : 0u) | (z > w ? 32u : 0u);
        }
        if (all) {
            ++outside;
            outsideTriangles += r.primitives;
        } else if (r.samples == 0) {
            // These draws are not beyond any single plane and yet no sample passed, for example
            // because nearer geometry covers them or their triangles are culled.
            ++hidden;
        }
    }
    std::fprintf(stderr, "  outside the view: %llu draws, %llu triangles; inside but no sample: %llu draws\n",
                 static_cast<unsigned long long>(outside), static_cast<unsigned long long>(outsideTriangles),
                 static_cast<unsigned long long>(hidden));
    // Positions are sorted instead of the records, so the number printed after # is still the
    // call's place in the frame.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (frame[i].kind == GlDrawRecord::Kind::Draw)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return frame[a].samples > frame[b].samples; });
    // ZEPT_FRAME_DRAWS=1 lists every draw in order, not only the twelve largest.
    if (std::getenv("ZEPT_FRAME_DRAWS"))
        std::sort(order.begin(), order.end());
    // With the variable set, the second sort has put the positions back into call order and the
    // limit is lifted. Otherwise the twelve draws with the most samples are shown.
    const std::size_t shown = std::getenv("ZEPT_FRAME_DRAWS") ? order.size() : 12;
    for (std::size_t n = 0; n < order.size() && n < shown; ++n) {
        const GlDrawRecord& r = frame[order[n]];
        std::fprintf(stderr,
                     "  #%zu: %llu samples, %u tris, target %ux%u, tex %ux%u%s, blend %s %lu/%lu, z %s%s, fog %s%s\n",
                     order[n], static_cast<unsigned long long>(r.samples), r.primitives, r.targetWidth,
                     r.targetHeight, r.textureWidth, r.textureHeight, r.mipmapped ? " mip" : "",
                     r.blend ? "on" : "off", static_cast<unsigned long>(r.sourceBlend),
                     static_cast<unsigned long>(r.destinationBlend), r.depthTest ? "test" : "-",
                     r.depthWrite ? "+write" : "", r.fog ? "on" : "off", r.alphaTest ? ", alpha test" : "");
    }
}

// After the game's last frame: one frame recorded, one counted, then timed.
void timeFrames()
{
    PFNGLFINISHPROC finish = finishGl();
    std::vector<GlDrawRecord>& frame = recorded[timedKind];
    frame.clear();
    // The first recording, without sample counts, is the one the replica replays. Passing nullptr
    // afterwards stops the recording, so the timed frames below do not pay for it.
    glDeviceRecordCalls(&frame, false);
    mainRender(levelWorld);
    glDeviceRecordCalls(nullptr, false);
    // Sample counts serve only the printout, so this second frame lives in a local vector and goes
    // when the function returns.
    std::vector<GlDrawRecord> counted;
    glDeviceRecordCalls(&counted, true);
    mainRender(levelWorld);
    glDeviceRecordCalls(nullptr, false);
    printFill(counted, frameNames[timedKind]);

    std::uint64_t draws = 0;
    for (const GlDrawRecord& r : frame)
        draws += r.kind == GlDrawRecord::Kind::Draw ? 1 : 0;
    // The benchmark loop runs inside the game's own call, from its last-frame hook, because
    // mainRender needs the loaded level and the device, and those belong to the running game.
    for (auto _ : *timedState) {
        mainRender(levelWorld);
        finish();
    }
    timedState->counters["draws"] = static_cast<double>(draws);
}

// Sets up a private copy of the game, runs WinMain in it to its last frame and removes the copy
// again. The timing itself happens in timeFrames, which the game calls back. True means that
// WinMain returned 0.
bool runGame(benchmark::State& state, FrameKind kind)
{
    // The process id separates the directories of benchmarks that run at the same time, one
    // process for each kind.
    const fs::path root = fs::temp_directory_path() / ("zept-frame-bench-" + std::to_string(getpid()));
    const fs::path game = root / "game";
    const fs::path previous = fs::current_path();
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(ZEPT_GAME_DIR, game, fs::copy_options::recursive);
    for (const char* logo : {"LEGAL.BIK", "RENDER.BIK", "TARSEL.BIK", "KORMIVEX.BIK", "GAME.BIK", "Palvento.bik",
                             "ESRB.bik"})
        fs::remove(game / "videos" / logo);
    // Relative paths resolve inside the copy from here on, so ZEPT.ini and bench.keys are written
    // there and the source directory is left as it was.
    fs::current_path(game);
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // WinMain starts. The same holds for bench.keys below.
    std::ofstream("ZEPT.ini") << "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n";
    const fs::path runtime = root / "runtime";
    fs::create_directories(runtime);
    // The XDG rules ask for a runtime directory that only its owner can access, hence mode 0700.
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    glDeviceInstall();
    // Both globals and the hook must be in place before WinMain, since the hook fires before it
    // returns.
    timedState = &state;
    timedKind = kind;
    appLastFrameHook = timeFrames;
    // The title page is the default and needs no script: 120 frames are run before the hook takes
    // over. The other kinds replace the whole command line with a longer run.
    std::string commandLine = "--frames 120 --virtual-time";
    if (kind == raceFrame)
        commandLine = "--frames 300 --level 2 --virtual-time";
    if (kind == menuFrame || kind == tuningFrame) {
        std::ofstream("bench.keys") << (kind == menuFrame ? toMainMenu : toTuningPage);
        commandLine = kind == menuFrame ? "--frames 300 --script bench.keys --virtual-time"
                                        : "--frames 500 --script bench.keys --virtual-time";
    }
    // WinMain takes a writable char pointer, which the non-const data() of the string supplies.
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
    appLastFrameHook = nullptr;
    glDeviceUninstall();
    // The working directory moves back out before the tree that contains it is deleted.
    fs::current_path(previous);
    fs::remove_all(root);
    return result == 0;
}

void BM_Frame(benchmark::State& state)
{
    // The game starts once a process: its globals stay behind after it quits.
    static bool ran = false;
    // The fixed iteration count at the registration matters here. Without it the library would
    // call the function again with growing counts, and the second call would end in this error.
    if (ran) {
        state.SkipWithError("the game runs once a process: pick one kind with --benchmark_filter");
        return;
    }
    ran = true;
    if (!runGame(state, static_cast<FrameKind>(state.range(0))))
        state.SkipWithError("the game did not run");
}

// ---- the replica ----------------------------------------------------------------------------

#define REPLICA_GL(X)                                                        \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                     \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                             \
    X(PFNGLENABLEPROC, Enable)                                               \
    X(PFNGLDISABLEPROC, Disable)                                             \
    X(PFNGLVIEWPORTPROC, Viewport)                                           \
    X(PFNGLSCISSORPROC, Scissor)                                             \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                       \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                       \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                   \
    X(PFNGLCLEARPROC, Clear)                                                 \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                         \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                         \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                       \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                         \
    X(PFNGLCULLFACEPROC, CullFace)                                           \
    X(PFNGLFINISHPROC, Finish)                                               \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                               \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                           \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                         \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                         \
    X(PFNGLGENERATETEXTUREMIPMAPPROC, GenerateTextureMipmap)                 \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                             \
    X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers)                     \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEPROC, NamedRenderbufferStorage)           \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                       \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)             \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer)   \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                             \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                   \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                 \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                             \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                       \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                             \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)             \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                     \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                       \
    X(PFNGLCREATESHADERPROC, CreateShader)                                   \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                 \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                 \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                   \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                       \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                       \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                         \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                         \
    X(PFNGLUNIFORM4FPROC, Uniform4f)

// The same list is expanded twice, here into null function pointers and in Replica::open into the
// code that loads them. A new GL call therefore needs one more line in REPLICA_GL and nothing
// else.
struct ReplicaGl {
#define REPLICA_MEMBER(type, name) type name = nullptr;
    REPLICA_GL(REPLICA_MEMBER)
#undef REPLICA_MEMBER
};

// Passes recorded positions through untouched. They are in Direct3D clip space with z from 0 to w,
// and the ClipControl call in open gives GL the same depth range, so no conversion is needed. vW
// carries clip w to the fragment shader as the distance for fog.
constexpr const char* vertexSource = R"(#version 330 core
layout(location = 0) in vec4 aClip;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
out vec2 vUv;
out vec4 vColour;
out float vW;
void main()
{
    gl_Position = aClip;
    vUv = aUv;
    vColour = aColour;
    vW = aClip.w;
}
)";

// Texture, alpha test and fog are switched by uniforms, so one program serves all draws. With fog
// from 10 to 40, a fragment at w = 25 gets f = 15 / 30 = 0.5, an even mix of its own colour and
// the fog's. The max keeps an equal start and end from dividing by zero, and alpha is left
// unfogged.
constexpr const char* fragmentSource = R"(#version 330 core
in vec2 vUv;
in vec4 vColour;
in float vW;
uniform sampler2D uTexture;
uniform int uTextured;
uniform float uAlphaRef;
uniform vec4 uFog;  // start, end, on
uniform vec4 uFogColour;
out vec4 colour;
void main()
{
    vec4 c = uTextured != 0 ? texture(uTexture, vUv) * vColour : vColour;
    if (c.a < uAlphaRef)
        discard;
    if (uFog.z != 0.0) {
        float f = clamp((uFog.y - vW) / max(uFog.y - uFog.x, 1e-6), 0.0, 1.0);
        c.rgb = mix(uFogColour.rgb, c.rgb, f);
    }
    colour = c;
}
)";

// Maps Direct3D's blend factor numbers to GL's, so 5 and 6 give the usual source alpha and one
// minus source alpha. Any number outside 1 to 11 becomes GL_ONE.
GLenum blendFactor(DWORD d3d)
{
    switch (d3d) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Direct3D packs a colour as ARGB with alpha in the top byte, while GL wants R, G, B, A order.
// 0xFF8090A0 becomes about 0.50, 0.56, 0.63 and 1.0.
void colourOf(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// Rebuilds a recorded frame's resources in open and replays its calls in draw. Both must be given
// the same frame, because draw finds its vertices by the record's index.
struct Replica {
    ReplicaGl gl;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0;
    GLint uTextured = -1, uAlphaRef = -1, uFog = -1, uFogColour = -1;
    // The keys are the game's own surface and texture pointers, used purely as identities. They
    // must not be dereferenced, as the game has ended by the time the replica runs.
    std::map<const void*, GLuint> framebuffers;
    std::map<const void*, GLuint> textures;
    // The first vertex of each record in the shared buffer. Clears and presents have an entry as
    // well, which keeps the index equal to the record's index.
    std::vector<GLint> firsts;
    std::string error;

    bool open(const std::vector<GlDrawRecord>& frame)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return fail("no video");
        // These attributes have to be set before the window and context are created. Version 4.5
        // brings in the named-object calls and ClipControl that the replica relies on.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("replica", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
            return fail("no window");
        context = SDL_GL_CreateContext(window);
        if (!context)
            return fail("no context");
        // Without a swap interval the present does not wait for the display, which would otherwise
        // set the pace of the timing.
        SDL_GL_SetSwapInterval(0);
#define REPLICA_LOAD(type, name)                                                      \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));              \
    if (!gl.name)                                                                     \
        return fail("gl" #name);
        // Loading needs the context made above. The first function that is not found ends open
        // with its name in the error.
        REPLICA_GL(REPLICA_LOAD)
#undef REPLICA_LOAD
        gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl.Disable(GL_DITHER);
        if (!compile())
            return fail("program");
        // One interleaved buffer holds the whole frame, 28 bytes a vertex: 16 of clip position, 8
        // of texture coordinates and 4 of colour. The attribute offsets 0, 16 and 24 further down
        // must match this layout.
        std::vector<std::uint8_t> vertices;
        for (const GlDrawRecord& r : frame) {
            // Taken before the record's vertices are added. If the first draw has 6 vertices, the
            // next record starts at 168 / 28 = 6.
            firsts.push_back(static_cast<GLint>(vertices.size() / 28));
            // The colour array has one entry for each vertex and so gives the count; clip must
            // hold four and uv two floats for each of them.
            for (std::size_t v = 0; v < r.colour.size(); ++v) {
                const auto* clip = reinterpret_cast<const std::uint8_t*>(&r.clip[v * 4]);
                const auto* uv = reinterpret_cast<const std::uint8_t*>(&r.uv[v * 2]);
                const auto* colour = reinterpret_cast<const std::uint8_t*>(&r.colour[v]);
                vertices.insert(vertices.end(), clip, clip + 16);
                vertices.insert(vertices.end(), uv, uv + 8);
                vertices.insert(vertices.end(), colour, colour + 4);
            }
            // Each distinct target and texture is created once, with the size found in the first
            // record that names it.
            if (r.target && !framebuffers.count(r.target))
                framebuffers[r.target] = makeTarget(r.targetWidth, r.targetHeight);
            if (r.texture && !textures.count(r.texture))
                textures[r.texture] = makeTexture(r);
        }
        GLuint vao = 0, buffer = 0;
        // The core profile draws nothing without a bound vertex array, and this one stays bound
        // for the replica's life.
        gl.CreateVertexArrays(1, &vao);
        gl.BindVertexArray(vao);
        gl.CreateBuffers(1, &buffer);
        gl.NamedBufferData(buffer, static_cast<GLsizeiptr>(vertices.size()), vertices.data(), GL_STATIC_DRAW);
        // VertexAttribPointer captures the buffer bound at this moment, so the bind has to come
        // before the three calls below.
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 28, nullptr);
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<const void*>(16));
        // A D3DCOLOR lies in memory as B, G, R, A on a little-endian machine. GL_BGRA swaps it
        // back to RGBA for the shader, and GL accepts that size for unsigned bytes only when they
        // are normalised.
        gl.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 28, reinterpret_cast<const void*>(24));
        for (GLuint i = 0; i < 3; ++i)
            gl.EnableVertexAttribArray(i);
        return true;
    }

    // Always returns false, so that a step can report its failure and leave open in one statement.
    bool fail(const char* why)
    {
        error = std::string(why) + ": " + SDL_GetError();
        return false;
    }

    // Only the link status is checked, which is enough for a yes or no, since a shader that did
    // not compile makes the link fail too.
    bool compile()
    {
        program = gl.CreateProgram();
        for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, fragmentSource}}) {
            GLuint shader = gl.CreateShader(stage);
            gl.ShaderSource(shader, 1, &text, nullptr);
            gl.CompileShader(shader);
            gl.AttachShader(program, shader);
        }
        gl.LinkProgram(program);
        GLint linked = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        // Uniform values go to the program in use, so this comes before Uniform1i. No other
        // program is ever selected, so draw does not have to bind it again.
        gl.UseProgram(program);
        gl.Uniform1i(gl.GetUniformLocation(program, "uTexture"), 0);
        uTextured = gl.GetUniformLocation(program, "uTextured");
        uAlphaRef = gl.GetUniformLocation(program, "uAlphaRef");
        uFog = gl.GetUniformLocation(program, "uFog");
        uFogColour = gl.GetUniformLocation(program, "uFogColour");
        return linked != 0;
    }

    // Makes a framebuffer with an RGBA8 colour texture and a combined depth and stencil buffer, so
    // depth tests and all three kinds of clear have something to act on. The attachments' names
    // are not kept; they go with the context.
    GLuint makeTarget(UINT width, UINT height)
    {
        GLuint colour = 0, depth = 0, fb = 0;
        gl.CreateTextures(GL_TEXTURE_2D, 1, &colour);
        gl.TextureStorage2D(colour, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        gl.CreateRenderbuffers(1, &depth);
        gl.NamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                                    static_cast<GLsizei>(height));
        gl.CreateFramebuffers(1, &fb);
        gl.NamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, colour, 0);
        gl.NamedFramebufferRenderbuffer(fb, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        return fb;
    }

    GLuint makeTexture(const GlDrawRecord& r)
    {
        GLuint t = 0;
        const GLsizei w = static_cast<GLsizei>(r.textureWidth), h = static_cast<GLsizei>(r.textureHeight);
        GLsizei levels = 1;
        // Counts the halvings of the longer side down to 1. For 256 x 64 that is eight halvings,
        // so nine levels.
        if (r.mipmapped)
            for (GLsizei s = std::max(w, h); s > 1; s /= 2)
                ++levels;
        gl.CreateTextures(GL_TEXTURE_2D, 1, &t);
        gl.TextureStorage2D(t, levels, GL_RGBA8, w, h);
        std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
        // A multiplicative hash gives a repeatable noise pattern. The fourth byte of each texel
        // has its top bit set, so alpha is at least 128, and the texture alone cannot fail an
        // alpha test with a reference of 128 or below.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13) | ((i & 3) == 3 ? 0x80 : 0);
        gl.TextureSubImage2D(t, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Only level 0 has been uploaded, and the remaining levels are computed from it.
        if (levels > 1)
            gl.GenerateTextureMipmap(t);
        gl.TextureParameteri(t, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        gl.TextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return t;
    }

    // Replays the records in order and turns each one's Direct3D state into GL calls. State is set
    // again for each draw without comparing it to the last; only the framebuffer binding is
    // tracked.
    void draw(const std::vector<GlDrawRecord>& frame)
    {
        // A GL clear ignores the viewport and is limited only by the scissor, so the scissor test
        // stays on to confine clears to their recorded rectangles.
        gl.Enable(GL_SCISSOR_TEST);
        const void* target = nullptr;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const GlDrawRecord& r = frame[i];
            if (r.kind == GlDrawRecord::Kind::Present) {
                const GLuint fb = framebuffers[r.target];
                gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                // The scissor would also cut the blit to whatever rectangle the last draw or clear
                // left.
                gl.Disable(GL_SCISSOR_TEST);
                gl.BlitNamedFramebuffer(fb, 0, 0, 0, 640, 480, 0, 0, 640, 480, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                SDL_GL_SwapWindow(window);
                gl.Enable(GL_SCISSOR_TEST);
                // Framebuffer 0 is bound now, so forgetting the target makes the next record bind
                // its own again.
                target = nullptr;
                continue;
            }
            if (r.target != target) {
                gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[r.target]);
                target = r.target;
            }
            const D3DVIEWPORT8& v = r.viewport;
            if (r.kind == GlDrawRecord::Kind::Clear) {
                GLbitfield bits = 0;
                // The flag bits are Direct3D's: 1 for the colour target, 2 for depth and 4 for
                // stencil.
                if (r.clearFlags & 1) {
                    float c[4];
                    colourOf(r.clearColour, c);
                    gl.ClearColor(c[0], c[1], c[2], c[3]);
                    bits |= GL_COLOR_BUFFER_BIT;
                }
                if (r.clearFlags & 2) {
                    gl.ClearDepth(r.clearZ);
                    // A GL clear obeys the depth mask, so a preceding draw that had depth writes
                    // off would otherwise stop the depth clear.
                    gl.DepthMask(GL_TRUE);
                    bits |= GL_DEPTH_BUFFER_BIT;
                }
                if (r.clearFlags & 4)
                    bits |= GL_STENCIL_BUFFER_BIT;
                for (const D3DRECT& a : r.clearAreas) {
                    // Rectangles without area are skipped, as is a clear that selects no buffer. A
                    // negative width or height would be an error for Scissor.
                    if (a.x1 >= a.x2 || a.y1 >= a.y2 || !bits)
                        continue;
                    gl.Scissor(a.x1, a.y1, a.x2 - a.x1, a.y2 - a.y1);
                    gl.Clear(bits);
                }
                continue;
            }
            if (r.colour.empty())
                continue;
            gl.Viewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
                        static_cast<GLsizei>(v.Height));
            // Set again for each draw, because a clear may have left the scissor at a smaller
            // rectangle.
            gl.Scissor(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
                       static_cast<GLsizei>(v.Height));
            // The sky is drawn at the far plane.
            gl.DepthRange(v.MinZ, v.MaxZ);
            if (r.blend) {
                gl.Enable(GL_BLEND);
                gl.BlendFunc(blendFactor(r.sourceBlend), blendFactor(r.destinationBlend));
            } else {
                gl.Disable(GL_BLEND);
            }
            if (r.depthTest) {
                gl.Enable(GL_DEPTH_TEST);
                // Direct3D's comparison functions 1 to 8 follow the same order as GL's consecutive
                // constants from GL_NEVER. So 4 becomes GL_NEVER + 3, which is GL_LEQUAL, and that
                // is also used for a value out of range.
                gl.DepthFunc(GL_NEVER + (r.depthFunction >= 1 && r.depthFunction <= 8 ? r.depthFunction - 1 : 3));
                gl.DepthMask(r.depthWrite ? GL_TRUE : GL_FALSE);
            } else {
                // GL writes no depth while the test is disabled, so the mask needs no change here.
                gl.Disable(GL_DEPTH_TEST);
            }
            // 2 and 3 are Direct3D's clockwise and counter-clockwise cull modes. Any other value,
            // such as 1 for none, draws both sides.
            if (r.cull == 2 || r.cull == 3) {
                gl.Enable(GL_CULL_FACE);
                gl.CullFace(r.cull == 3 ? GL_FRONT : GL_BACK);
            } else {
                gl.Disable(GL_CULL_FACE);
            }
            // With 0 the shader uses the vertex colour alone, so a texture left bound by an
            // earlier draw has no effect.
            gl.Uniform1i(uTextured, r.texture ? 1 : 0);
            if (r.texture)
                gl.BindTextureUnit(0, textures[r.texture]);
            // Alpha is never negative here, so a reference of -1 discards nothing and turns the
            // test off. A reference of 128 becomes about 0.502, and a fragment whose alpha equals
            // the reference is kept.
            gl.Uniform1f(uAlphaRef, r.alphaTest ? (r.alphaReference & 0xFF) / 255.0f : -1.0f);
            float fog[4];
            colourOf(r.fogColour, fog);
            gl.Uniform4f(uFog, r.fogStart, r.fogEnd, r.fog ? 1.0f : 0.0f, 0.0f);
            gl.Uniform4f(uFogColour, fog[0], fog[1], fog[2], 1.0f);
            gl.DrawArrays(GL_TRIANGLES, firsts[i], static_cast<GLsizei>(r.colour.size()));
        }
    }

    // Deletes whatever open got as far as creating, with the context going before its window. The
    // GL objects are not deleted one by one, as they go with the context.
    void close()
    {
        if (context)
            SDL_GL_DeleteContext(context);
        if (window)
            SDL_DestroyWindow(window);
    }
};

void BM_Replica(benchmark::State& state)
{
    const auto kind = static_cast<FrameKind>(state.range(0));
    if (recorded[kind].empty()) {
        state.SkipWithError("run BM_Frame of this kind first: it records the frame");
        return;
    }
    // Taken by reference, and the same vector goes to open and to draw, as the indices in firsts
    // require.
    const std::vector<GlDrawRecord>& frame = recorded[kind];
    Replica replica;
    if (!replica.open(frame)) {
        state.SkipWithError(replica.error.c_str());
        replica.close();
        return;
    }
    std::uint64_t draws = 0;
    for (const GlDrawRecord& r : frame)
        draws += r.kind == GlDrawRecord::Kind::Draw ? 1 : 0;
    for (auto _ : state) {
        replica.draw(frame);
        // Waits for the rasteriser inside the timed loop just as timeFrames does, so that the two
        // times can be compared.
        replica.gl.Finish();
    }
    state.counters["draws"] = static_cast<double>(draws);
    replica.close();
}

// One game run a kind, timed over its own frames; the replica after it. Run
// one kind a process: --benchmark_filter=/0 (title page), /1 (race), /2 (main
// menu) or /3 (a tuning page).
BENCHMARK(BM_Frame)->Arg(titleFrame)->Arg(raceFrame)->Arg(menuFrame)->Arg(tuningFrame)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
// Uses the same iterations, clocks and unit as BM_Frame. It is registered after BM_Frame because
// the library runs benchmarks in registration order, and the recording must exist first.
BENCHMARK(BM_Replica)->Arg(titleFrame)->Arg(raceFrame)->Arg(menuFrame)->Arg(tuningFrame)->Iterations(200)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
