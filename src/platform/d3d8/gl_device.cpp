/*
 * Presents a Direct3D 8 device on top of OpenGL. The Set calls mostly just store state; a draw
 * call checks it, reduces it to a program key, has the context supply a matching program, then
 * sends uniforms, textures, raster state and vertex arrays to GL before issuing the draw. Draws
 * without depth made while the sky flag is on may be copied aside and replayed later at the far
 * plane, so whatever could show through them, or changes what they rest on, has to flush them
 * first. A device is usable only after setUp succeeds, and draws need an open scene.
 */
#include "platform/d3d8/gl_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/d3d8/gl_internal.h"
#include "platform/d3d8/gl_pixel_shader.h"
#include "platform/d3d8/layout.h"
#include "platform/win32/window.h"
#include "platform/win32/debug.h"
#include "platform/win32/start_failure.h"

namespace gldevice {

namespace {

// Off for runs that draw only the frames they photograph.
bool deviceDrawing = true;

// On while the game draws its sky: see glDeviceDrawBehind.
bool drawBehind = false;

// The frame benchmarks' record of calls, when one is kept.
std::vector<GlDrawRecord>* callRecord = nullptr;
// Has an effect only beside a call record: glDeviceRecordCalls forces it to false when it is given
// no record.
bool countSamples = false;
// Zero means no query object has been made yet; beginSampleCount makes one on first use.
GLuint sampleQuery = 0;

// ---- small helpers -------------------------------------------------------------

template <typename T>
void assignRef(T*& slot, T* value)
{
    // The new value gains its reference before the old one loses its own. In the other order,
    // assigning an object to the slot that already holds its last reference would destroy it and
    // then store a dead pointer.
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Direct3D passes float render states, such as the fog distances, as raw bits in a DWORD. Copying
// the bytes reinterprets them without breaking the aliasing rules; 0x3F800000 comes back as 1.0.
float floatOf(DWORD bits)
{
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

DWORD bitsOf(float f)
{
    DWORD bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A D3DCOLOR is 0xAARRGGBB, while GL takes red first and alpha last, each from 0 to 1. For example
// 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void colourOf(D3DCOLOR c, float out[4])
{
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

D3DMATRIX identity()
{
    // The empty braces zero all sixteen elements, so only the diagonal is left to set.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Row-vector product, as Direct3D composes transforms: a then b.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    // Element i, j is row i of a times column j of b. With row vectors this means v * r equals (v
    // * a) * b, so uploadUniforms gets world followed by view from multiply(world_, view_).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// The inverse of the upper 3 x 3 of m, row-major; m's own 3 x 3 when singular.
void inverse3(const D3DMATRIX& m, float out[9])
{
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    // A, B and C are the cofactors of the first row. They serve twice: to expand the determinant
    // here, and as the first column of the inverse below.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // Dividing by a zero, infinite or NaN determinant would fill the normal matrix with useless
    // values, so the input goes out unchanged instead.
    if (det == 0.0f || !std::isfinite(det)) {
        const float same[9] = {a, b, c, d, e, f, g, h, i};
        std::memcpy(out, same, sizeof same);
        return;
    }
    const float s = 1.0f / det;
    // The inverse is the transposed cofactor matrix over the determinant. For a diagonal of 2, 4,
    // 5 the determinant is 40 and A is 20, so the first element is 20 / 40 = 0.5.
    const float r[9] = {A * s, -(b * i - c * h) * s, (b * f - c * e) * s,
                        B * s, (a * i - c * g) * s,  -(a * f - c * d) * s,
                        C * s, -(a * h - b * g) * s, (a * e - b * d) * s};
    std::memcpy(out, r, sizeof r);
}

// Treats the point as having w = 1, so the fourth row adds the translation. The resulting w is not
// computed or divided by, which suits affine matrices such as a view but not a projection.
D3DVECTOR transformPoint(const D3DVECTOR& v, const D3DMATRIX& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43};
}

// Leaves out the fourth row: moving the camera must not change which way a light points.
D3DVECTOR transformDirection(const D3DVECTOR& v, const D3DMATRIX& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

// A zero vector has no direction and is returned as it is, which avoids a division by zero.
D3DVECTOR normalised(const D3DVECTOR& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? D3DVECTOR{v.x / l, v.y / l, v.z / l} : v;
}

// The default stands for triangle fans alone: checkDraw has already refused any type outside the
// range from point lists to fans.
GLenum primitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    default:
        return GL_TRIANGLE_FAN;
    }
}

// SetRenderState stores values without checking them, so factors not listed here can arrive; they
// all become GL_ONE.
GLenum blendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

// The default covers D3DCMP_ALWAYS and also any value that is no comparison at all, such as zero,
// so an odd state lets fragments pass rather than hiding them.
GLenum compareFunction(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// The names cross over between the two interfaces. Direct3D's INCRSAT stops at the maximum, which
// is GL_INCR, while its plain INCR wraps round, which is GL_INCR_WRAP; the same holds for the
// decrements.
GLenum stencilOperation(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// Wrapping is the default, so any mode without a case of its own repeats the texture.
GLenum addressMode(DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// ValidateDevice reports operations outside this list as unsupported, while buildKey ends the
// stage cascade at them. An operation added here also needs the right answer from argumentsRead,
// whose default assumes ARG1 and ARG2.
bool knownOperation(DWORD op)
{
    switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_ADD:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_MULTIPLYADD:
        return true;
    default:
        return false;
    }
}

// Two tests: no bits beyond the selector and the two modifiers may be set, and the selector itself
// may go no higher than D3DTA_SPECULAR, which shuts out the temporary register.
bool knownArgument(DWORD arg)
{
    return (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0 &&
           (arg & D3DTA_SELECTMASK) <= D3DTA_SPECULAR;
}

// Which of ARG0, ARG1 and ARG2 an operation reads.
unsigned argumentsRead(DWORD op)
{
    // Bit a of the answer stands for ARGa: 2 is ARG1 alone, 4 is ARG2 alone, 6 is both and 7 is
    // all three. The callers test it with 1u << a while walking arrays ordered ARG0, ARG1, ARG2.
    switch (op) {
    case D3DTOP_SELECTARG1:
        return 2;
    case D3DTOP_SELECTARG2:
        return 4;
    case D3DTOP_MULTIPLYADD:
        return 7;
    case D3DTOP_DISABLE:
        return 0;
    default:
        return 6;
    }
}

// The parameters and the switch are kept apart because SetLight and LightEnable may come in either
// order. A slot first made by SetLight starts switched off.
struct LightSlot {
    D3DLIGHT8 light{};
    bool enabled = false;
};

// What CreatePixelShader keeps of a shader: the serial that stands for it in a program key, the
// translated text handed to the context, and a mask in which bit i says that stage i needs its
// coordinates and texture.
struct PixelShaderRecord {
    std::uint32_t serial = 0;
    std::string body;
    unsigned stages = 0;
};

// The vertex layout of a vertex format: byte offsets, -1 when absent.
struct VertexLayout {
    int position = 0;
    // Counted in floats: three for x, y, z, or four when the vertex is already transformed and
    // carries the reciprocal of w.
    int positionSize = 3;
    int normal = -1;
    int diffuse = -1;
    int specular = -1;
    int texture[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Floats per coordinate set, 1 to 4, or zero for a set the format does not have.
    int textureSize[8] = {};
    // Bytes one vertex occupies, and so the smallest stride the draw calls accept.
    UINT size = 0;
};

// Walks the fields in the fixed order of a Direct3D vertex format, adding up their sizes. A format
// of XYZ, a normal and one two-float coordinate set puts the normal at 12 and the coordinates at
// 24, and its size is 32.
VertexLayout layoutOf(DWORD fvf)
{
    VertexLayout l;
    int offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    // No position at all: the offset stays 0 and checkDraw will refuse to draw with this format.
    case 0:
        l.position = -1;
        break;
    case D3DFVF_XYZRHW:
        l.positionSize = 4;
        offset = 16;
        break;
    default:  // XYZ with 0 to 5 blend weights, which this device does not use
        // Each blend weight adds a float that has to be stepped over. XYZB1 is 6 and XYZRHW is 4,
        // so (6 - 4) / 2 gives one weight and an offset of 16. Plain XYZ is 2, below XYZRHW, and
        // needs its own case because the unsigned subtraction would wrap.
        offset = 12 + ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ
                           ? 0
                           : 4 * static_cast<int>(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2));
        break;
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = offset;
        offset += 12;
    }
    // The point size is not used, but its four bytes still push the later fields along.
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = offset;
        offset += 4;
    }
    const DWORD sets = std::min<DWORD>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    for (DWORD set = 0; set < sets; ++set) {
        // Each set has two bits, from bit 16 up, and their codes are not in order of size: 0 means
        // two floats, 1 three, 2 four and 3 one. The table turns the code into a count, so code 1
        // in bits 18 and 19 makes set 1 three floats wide.
        static const int sizes[4] = {2, 3, 4, 1};
        const int n = sizes[(fvf >> (16 + 2 * set)) & 3];
        l.texture[set] = offset;
        l.textureSize[set] = n;
        offset += 4 * n;
    }
    l.size = static_cast<UINT>(offset);
    return l;
}

}  // namespace

// ---- the device ------------------------------------------------------------------

class Device final : public IDirect3DDevice8 {
public:
    Device(IDirect3D8* d3d, std::shared_ptr<Context> context, HWND focus, DWORD behavior);
    ~Device();

    // Makes the surfaces and the initial state. Until it has succeeded there is no render target,
    // so createDevice releases the device when it fails.
    HRESULT setUp(const D3DPRESENT_PARAMETERS& parameters);

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is copied out first, because refs_ no longer exists once the object has
        // deleted itself.
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // The device never reports itself as lost, so a caller that polls this is not sent into a
    // Reset.
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    // A fixed answer of 512 MiB, 536,870,912 bytes; nothing is measured or subtracted as textures
    // are made.
    UINT GetAvailableTextureMem() override { return 512u << 20; }
    HRESULT ResourceManagerDiscardBytes(DWORD) override { return D3D_OK; }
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

    // Hands out the pointer without adding a reference, so it is good only while the target stays
    // bound.
    Surface* renderTarget() const { return rt_; }
    const std::shared_ptr<Context>& context() const { return ctx_; }

private:
    HRESULT checkParameters(const D3DPRESENT_PARAMETERS& p, UINT& width, UINT& height, D3DFORMAT& format) const;
    HRESULT makeImplicitSurfaces(const D3DPRESENT_PARAMETERS& p, UINT width, UINT height, D3DFORMAT format);
    void defaultStates();
    void dropBindings();
    void fullViewport();
    int swapInterval() const;
    HWND presentWindow() const { return pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_; }

    HRESULT checkDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& vertices) const;
    // Sets the program, its uniforms, textures, raster state and vertex arrays
    // for a draw from `buffer` at byte `base` with `stride`.
    bool prepare(GLuint buffer, GLintptr base, UINT stride);
    ProgramKey buildKey(std::string& pixelShaderBody) const;
    void uploadUniforms(const Program& p, const ProgramKey& key);
    void bindTextures(const ProgramKey& key);
    void applyRasterState();
    void bindVertices(GLuint buffer, GLintptr base, UINT stride);
    void bindTarget();
    // The benchmarks' record: a record of the current state, a draw's
    // triangles, and the samples its GL draw wrote.
    GlDrawRecord& recordCall(GlDrawRecord::Kind kind);
    void recordDraw(D3DPRIMITIVETYPE type, UINT count, UINT primitives, const std::uint8_t* vertices, UINT stride,
                    const std::uint16_t* indices, INT base);
    void beginSampleCount();
    void endSampleCount();

    // What a draw reads of the device's state, with references on what it
    // names, for a draw held back and drawn later.
    struct DrawState {
        // The render target and depth buffer are not part of this state. A held draw therefore
        // lands on whatever is bound when it is replayed, which is why SetRenderTarget flushes
        // before it switches.
        std::array<DWORD, 256> renderStates{};
        std::array<std::array<DWORD, 32>, maxStages> stageStates{};
        std::array<IDirect3DBaseTexture8*, maxStages> textures{};
        D3DMATRIX world{};
        D3DMATRIX view{};
        D3DMATRIX projection{};
        std::array<D3DMATRIX, maxStages> textureMatrices{};
        std::map<DWORD, LightSlot> lights;
        D3DMATERIAL8 material{};
        D3DVIEWPORT8 viewport{};
        DWORD fvf = 0;
        DWORD pixelShader = 0;
        std::array<std::array<float, 4>, 8> psConstants{};
        UINT palette = 0;
        // Filled only when captureState is asked for buffers. For a held draw, which carries its
        // own vertices, the stream and index pointers stay null.
        VertexBuffer* stream = nullptr;
        UINT stride = 0;
        IndexBuffer* indices = nullptr;
        UINT baseVertex = 0;
    };
    struct HeldDraw {
        // Owns one reference on each texture it names. It has to end in restoreState or dropState,
        // since destroying or copying the struct does not touch the counts.
        DrawState state;
        D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
        UINT primitives = 0;
        UINT stride = 0;
        UINT vertexCount = 0;
        // A copy of the vertices, so the caller may overwrite or free its own memory before the
        // replay.
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint16_t> indices;  // counted from the first vertex; none for a plain draw
    };
    DrawState captureState(bool buffers) const;
    // Makes `s` the device's state and gives back its references.
    void restoreState(DrawState& s);
    static void dropState(DrawState& s);
    // Holds a draw back, or draws the held ones first when this one could
    // show through them or they through it; true when the draw was held.
    bool holdDraw(D3DPRIMITIVETYPE type, UINT primitives, const std::uint8_t* vertices, UINT vertexCount,
                  UINT stride, const std::uint16_t* indices, UINT indexCount, UINT lowest);
    void drawHeld();
    void dropHeld();
    // The one place that changes fvf_ after construction, so that the layout derived from it can
    // never fall out of step.
    void setFvf(DWORD fvf)
    {
        fvf_ = fvf;
        layout_ = layoutOf(fvf);
    }

    IDirect3D8* d3d_;
    std::shared_ptr<Context> ctx_;
    ULONG refs_ = 1;
    HWND focus_;
    DWORD behavior_;
    // Kept as the caller gave them: a width of zero, meaning the size of the window, stays zero
    // here, and the size in force is the one on the back buffer.
    D3DPRESENT_PARAMETERS pp_{};

    // These two hold references of their own, separate from those of rt_ and ds_, so the implicit
    // surfaces survive while the game draws to a texture.
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    Surface* rt_ = nullptr;
    Surface* ds_ = nullptr;
    std::array<IDirect3DBaseTexture8*, maxStages> textures_{};
    VertexBuffer* stream_ = nullptr;
    UINT stride_ = 0;
    IndexBuffer* indices_ = nullptr;
    UINT baseVertex_ = 0;

    // Indexed by the D3DRENDERSTATETYPE value. Values are stored unchecked, with floats as raw
    // bits, and are interpreted only when a draw needs them.
    std::array<DWORD, 256> renderStates_{};
    std::array<std::array<DWORD, 32>, maxStages> stageStates_{};
    D3DMATRIX world_ = identity();
    D3DMATRIX view_ = identity();
    D3DMATRIX projection_ = identity();
    std::array<D3DMATRIX, maxStages> textureMatrices_{};
    // Ordered by light index. buildKey and uploadUniforms both walk it in that order to number
    // their slots, which is what makes the types in the key match the values in the uniforms.
    std::map<DWORD, LightSlot> lights_;
    D3DMATERIAL8 material_{};
    D3DVIEWPORT8 viewport_{};
    DWORD fvf_ = 0;
    VertexLayout layout_ = layoutOf(0);  // fvf_'s, kept with it: every draw reads it
    DWORD pixelShader_ = 0;
    std::map<DWORD, PixelShaderRecord> pixelShaders_;
    // Counts from 1 because a handle of 0 means that no pixel shader is set.
    DWORD nextPixelShader_ = 1;
    std::array<std::array<float, 4>, 8> psConstants_{};
    std::map<UINT, std::array<PALETTEENTRY, 256>> palettes_;
    UINT currentPalette_ = 0;
    bool inScene_ = false;

    // The sampler state each stage's sampler object holds.
    struct SamplerState {
        DWORD min = 0xFFFFFFFF, mag = 0xFFFFFFFF, mip = 0xFFFFFFFF, u = 0xFFFFFFFF, v = 0xFFFFFFFF,
              border = 0xFFFFFFFF;
    };
    std::array<SamplerState, maxStages> samplerStates_{};
    // Bit i tells whether vertex attribute array i is enabled in GL, as bindVertices last left it.
    unsigned enabledArrays_ = 0;

    std::vector<HeldDraw> held_;
    // True while drawHeld replays. It stops holdDraw from holding the replayed draws again and
    // drawHeld from entering itself.
    bool replaying_ = false;
    // Whether the depth buffer holds the far plane everywhere in farArea_,
    // as a clear left it.
    bool depthAtFar_ = false;
    // In pixels, with x2 and y2 just past the end. Meaningful only while depthAtFar_ is true.
    D3DRECT farArea_{};
};

Device::Device(IDirect3D8* d3d, std::shared_ptr<Context> context, HWND focus, DWORD behavior)
    : d3d_(d3d), ctx_(std::move(context)), focus_(focus), behavior_(behavior)
{
    // The device keeps the Direct3D object alive for as long as it lives itself; the destructor
    // gives this reference back.
    d3d_->AddRef();
    // Lets code that has only the context ask for the held draws to be drawn. The function
    // captures this device, so it may not outlive it.
    ctx_->drawHeld = [this] { drawHeld(); };
}

Device::~Device()
{
    // Cleared before anything else: the context is shared and can outlive the device, and nothing
    // released below may call back into an object that is being destroyed.
    ctx_->drawHeld = nullptr;
    // Held draws are thrown away here, not drawn; only their texture references have to be
    // returned.
    dropHeld();
    dropBindings();
    assignRef(backBuffer_, static_cast<Surface*>(nullptr));
    assignRef(autoDepth_, static_cast<Surface*>(nullptr));
    d3d_->Release();
}

// Checks the request and works out the real size and format without changing the device, so that
// Reset can refuse bad parameters and carry on as before. The three outputs may already be written
// when it fails, and count only on success.
HRESULT Device::checkParameters(const D3DPRESENT_PARAMETERS& p, UINT& width, UINT& height, D3DFORMAT& format) const
{
    if (p.BackBufferCount > 3 || p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC ||
        p.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    const HWND window = p.hDeviceWindow ? p.hDeviceWindow : focus_;
    if (!window)
        return D3DERR_INVALIDCALL;
    width = p.BackBufferWidth;
    height = p.BackBufferHeight;
    format = p.BackBufferFormat;
    // Only a windowed device may leave values open. With a zero width and height and a client area
    // of 640 by 480 the buffer becomes 640 by 480. A full-screen request with a zero size falls
    // through to the test below and is refused, as is a window whose client area is empty.
    if (p.Windowed) {
        RECT client{};
        if ((width == 0 || height == 0) && !GetClientRect(window, &client))
            return D3DERR_INVALIDCALL;
        if (width == 0)
            width = static_cast<UINT>(client.right - client.left);
        if (height == 0)
            height = static_cast<UINT>(client.bottom - client.top);
        if (format == D3DFMT_UNKNOWN)
            format = D3DFMT_X8R8G8B8;
    }
    GlFormat f;
    if (width == 0 || height == 0 || !glFormatOf(format, &f) || !f.renderable)
        return D3DERR_INVALIDCALL;
    const GLint maxSize = glInfo().maxTextureSize;
    if (width > static_cast<UINT>(maxSize) || height > static_cast<UINT>(maxSize))
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !glDepthFormatOf(p.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::makeImplicitSurfaces(const D3DPRESENT_PARAMETERS& p, UINT width, UINT height, D3DFORMAT format)
{
    // The members are set only after both surfaces have their storage, so a failure part of the
    // way leaves them untouched and releases what was made.
    auto* back = new Surface(ctx_, Surface::Role::Colour, nullptr, format, width, height, D3DUSAGE_RENDERTARGET,
                             D3DPOOL_DEFAULT);
    back->lockableBackBuffer = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    if (!back->createStorage()) {
        back->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    Surface* depth = nullptr;
    if (p.EnableAutoDepthStencil) {
        depth = new Surface(ctx_, Surface::Role::Depth, nullptr, p.AutoDepthStencilFormat, width, height,
                            D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
        if (!depth->createStorage()) {
            depth->Release();
            back->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    // Plain assignment, with nothing released first: the caller has to have emptied both members,
    // as Reset does. The pointers from new pass to them as they are, while rt_ and ds_ take
    // counted references.
    backBuffer_ = back;
    autoDepth_ = depth;
    assignRef(rt_, backBuffer_);
    assignRef(ds_, autoDepth_);
    // Needs rt_ to be set, since the viewport takes its size from it.
    fullViewport();
    return D3D_OK;
}

HRESULT Device::setUp(const D3DPRESENT_PARAMETERS& parameters)
{
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (HRESULT hr = checkParameters(parameters, width, height, format); FAILED(hr))
        return hr;
    // Stored before defaultStates runs, which reads from it whether there is an automatic depth
    // buffer.
    pp_ = parameters;
    if (HRESULT hr = makeImplicitSurfaces(pp_, width, height, format); FAILED(hr))
        return hr;
    defaultStates();
    return D3D_OK;
}

// Direct3D's initial state.
void Device::defaultStates()
{
    renderStates_.fill(0);
    auto rs = [this](D3DRENDERSTATETYPE s, DWORD v) { renderStates_[s] = v; };
    // The depth test starts on only if the device was given a depth buffer of its own.
    rs(D3DRS_ZENABLE, pp_.EnableAutoDepthStencil ? 1 : 0);
    rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    rs(D3DRS_ZWRITEENABLE, TRUE);
    rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
    rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    rs(D3DRS_CULLMODE, D3DCULL_CCW);
    rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    // A float state goes in as its bits, the form in which uploadUniforms reads it back.
    rs(D3DRS_FOGEND, bitsOf(1.0f));
    rs(D3DRS_FOGDENSITY, bitsOf(1.0f));
    rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    rs(D3DRS_STENCILMASK, 0xFFFFFFFF);
    rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    rs(D3DRS_CLIPPING, TRUE);
    rs(D3DRS_LIGHTING, TRUE);
    rs(D3DRS_COLORVERTEX, TRUE);
    rs(D3DRS_LOCALVIEWER, TRUE);
    rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    rs(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    rs(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    for (int stage = 0; stage < maxStages; ++stage) {
        auto& s = stageStates_[stage];
        s.fill(0);
        // Stage 0 starts by modulating the texture with the incoming colour. The others start
        // disabled, and since the cascade ends at the first disabled stage, a new device draws
        // with one stage.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set of its own number until told otherwise.
        s[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        textureMatrices_[stage] = identity();
    }
    world_ = view_ = projection_ = identity();
    lights_.clear();
    material_ = D3DMATERIAL8{};
    setFvf(0);
    // Only the selection is cleared. Shaders created before a Reset stay in pixelShaders_, and
    // their handles remain valid.
    pixelShader_ = 0;
    psConstants_ = {};
    palettes_.clear();
    currentPalette_ = 0;
    // A Reset made between BeginScene and EndScene closes the scene, so the next BeginScene
    // succeeds.
    inScene_ = false;
}

// Releases what the caller has bound, including the render target. Draws, clears and viewport
// changes are refused from here until makeImplicitSurfaces binds a target again.
void Device::dropBindings()
{
    for (auto& t : textures_)
        assignRef(t, static_cast<IDirect3DBaseTexture8*>(nullptr));
    assignRef(stream_, static_cast<VertexBuffer*>(nullptr));
    stride_ = 0;
    assignRef(indices_, static_cast<IndexBuffer*>(nullptr));
    baseVertex_ = 0;
    assignRef(rt_, static_cast<Surface*>(nullptr));
    assignRef(ds_, static_cast<Surface*>(nullptr));
}

// Covers the whole target over the full depth range from 0 to 1; without a target the size is
// zero.
void Device::fullViewport()
{
    viewport_ = D3DVIEWPORT8{0, 0, rt_ ? rt_->width : 0, rt_ ? rt_->height : 0, 0.0f, 1.0f};
}

int Device::swapInterval() const
{
    // In a window only the COPY_VSYNC swap effect waits for the display. In full screen waiting is
    // the rule, and only the immediate interval turns it off.
    if (pp_.Windowed)
        return pp_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC ? 1 : 0;
    return pp_.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** out)
{
    if (!parameters || !out || !parameters->Windowed)
        return D3DERR_INVALIDCALL;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (HRESULT hr = checkParameters(*parameters, width, height, format); FAILED(hr))
        return hr;
    const HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focus_;
    // The chain starts with no back buffer, because the surface needs the chain as its owner. If
    // storage fails, releasing the chain deletes a null pointer, which does nothing, and the
    // unique_ptr frees the surface.
    auto* chain = new SwapChain(this, *parameters, window, nullptr);
    auto back = std::make_unique<Surface>(ctx_, Surface::Role::Colour, chain, format, width, height,
                                          D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    back->lockableBackBuffer = (parameters->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    if (!back->createStorage()) {
        chain->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // From here the chain owns the surface and deletes it in its destructor.
    chain->back = back.release();
    *out = chain;
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    if (!parameters)
        return D3DERR_INVALIDCALL;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // All checks come before the first change: a refused Reset leaves the device, its surfaces and
    // its bindings as they were.
    if (HRESULT hr = checkParameters(*parameters, width, height, format); FAILED(hr))
        return hr;
    ctx_->makeCurrent();
    // Dropped and not drawn, since the target they were meant for is about to go.
    dropHeld();
    // The new depth buffer has not been cleared yet, so nothing is known of its contents.
    depthAtFar_ = false;
    dropBindings();
    assignRef(backBuffer_, static_cast<Surface*>(nullptr));
    assignRef(autoDepth_, static_cast<Surface*>(nullptr));
    pp_ = *parameters;
    // The old surfaces are gone by now. Should this fail, there is no back buffer or target, and
    // Present and the draws are refused until a later Reset succeeds.
    if (HRESULT hr = makeImplicitSurfaces(pp_, width, height, format); FAILED(hr))
        return hr;
    defaultStates();
    return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND window, const RGNDATA*)
{
    // Refused between BeginScene and EndScene, and also after a Reset that could not make its
    // surfaces.
    if (inScene_ || !backBuffer_)
        return D3DERR_INVALIDCALL;
    // A frame left undrawn has nothing new to show; its blit and swap would
    // cost the software driver a flush of all its threads.
    if (!deviceDrawing)
        return D3D_OK;
    if (!presentImage(*ctx_, window ? window : presentWindow(), *backBuffer_, sourceRect, destRect, swapInterval()))
        return D3DERR_DRIVERINVALIDCALL;
    // recordCall notes the current render target, which need not be the surface just shown, so the
    // back buffer is put in its place.
    if (callRecord)
        recordCall(GlDrawRecord::Kind::Present).target = backBuffer_;
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** out)
{
    // A count of zero is treated as one. Any index within the count yields the same surface,
    // because the device has a single back buffer however many were asked for.
    if (!out || index >= std::max(1u, pp_.BackBufferCount) || !backBuffer_)
        return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *out = backBuffer_;
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** out)
{
    if (!out || width == 0 || height == 0 || pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    // Render targets may live only in the default pool, and managed resources may not be dynamic;
    // both are Direct3D's own rules.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if (!formatSupported(D3DRTYPE_TEXTURE, format, usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    const UINT maxSize = static_cast<UINT>(glInfo().maxTextureSize);
    if (width > maxSize || height > maxSize)
        return D3DERR_INVALIDCALL;
    const UINT full = d3dlayout::fullChainLevels(width, height);
    // Zero levels asks for the whole mipmap chain, and more than the chain holds is an error.
    if (levels == 0)
        levels = full;
    if (levels > full)
        return D3DERR_INVALIDCALL;
    auto* texture = new Texture(ctx_, width, height, levels, usage, format, pool, false);
    if (!texture->createStorage()) {
        texture->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = texture;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture8** out)
{
    if (!out || edge == 0 || pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if (!formatSupported(D3DRTYPE_CUBETEXTURE, format, usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    if (edge > static_cast<UINT>(glInfo().maxTextureSize))
        return D3DERR_INVALIDCALL;
    const UINT full = d3dlayout::fullChainLevels(edge, edge);
    if (levels == 0)
        levels = full;
    if (levels > full)
        return D3DERR_INVALIDCALL;
    auto* cube = new CubeTexture(ctx_, edge, edge, levels, usage, format, pool, true);
    if (!cube->createStorage()) {
        cube->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = cube;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** out)
{
    if (!out || length == 0 || pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    // A format of zero makes no claim about the contents. Any other must be a valid format, and
    // the buffer must have room for at least one vertex of it.
    if (fvf != 0 && (d3dlayout::fvfVertexSize(fvf) == 0 || d3dlayout::fvfVertexSize(fvf) > length))
        return D3DERR_INVALIDCALL;
    auto* buffer = new VertexBuffer(ctx_, length, usage, pool, fvf);
    if (!buffer->createStorage()) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = buffer;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** out)
{
    // Only 16-bit indices are accepted, which lets the draw calls read every index buffer as
    // 16-bit values without looking at its format.
    if (!out || length == 0 || pool > D3DPOOL_SYSTEMMEM || format != D3DFMT_INDEX16)
        return D3DERR_INVALIDCALL;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    auto* buffer = new IndexBuffer(ctx_, length, usage, pool, format);
    if (!buffer->createStorage()) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = buffer;
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          IDirect3DSurface8** out)
{
    // Multisampling is refused here as it is in checkParameters, so a depth buffer always has the
    // same sample count as the targets it joins.
    if (!out || width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE || !glDepthFormatOf(format))
        return D3DERR_INVALIDCALL;
    const UINT maxSize = static_cast<UINT>(glInfo().maxTextureSize);
    if (width > maxSize || height > maxSize)
        return D3DERR_INVALIDCALL;
    auto* s = new Surface(ctx_, Surface::Role::Depth, nullptr, format, width, height, D3DUSAGE_DEPTHSTENCIL,
                          D3DPOOL_DEFAULT);
    if (!s->createStorage()) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out)
{
    if (!out || width == 0 || height == 0 || !glFormatOf(format, nullptr))
        return D3DERR_INVALIDCALL;
    // Refuses surfaces above 2^30 bytes. At four bytes a pixel, 16384 by 16384 is exactly 2^30 and
    // still passes.
    if (std::uint64_t{d3dlayout::levelSize(format, width, height)} > (1u << 30))
        return D3DERR_INVALIDCALL;
    *out = new Surface(ctx_, Surface::Role::Image, nullptr, format, width, height, 0, D3DPOOL_SYSTEMMEM);
    return D3D_OK;
}

HRESULT Device::CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* destination,
                          const POINT* points)
{
    // A null pointer and a surface of some other implementation both come out of the cast as null
    // and are refused below.
    auto* src = dynamic_cast<Surface*>(source);
    auto* dst = dynamic_cast<Surface*>(destination);
    if (!src || !dst || src->format != dst->format || src->role == Surface::Role::Depth ||
        dst->role == Surface::Role::Depth)
        return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, static_cast<LONG>(src->width), static_cast<LONG>(src->height)};
    // Without rectangles one copy is made of the whole source. If points are given as well, the
    // first of them is still its destination.
    if (!rects)
        count = 1;
    // Every rectangle is checked before the first is copied, so a bad one in the middle of the
    // list does not leave the destination half written.
    for (UINT i = 0; i < count; ++i) {
        const RECT& r = rects ? rects[i] : whole;
        if (!src->rectInside(r))
            return D3DERR_INVALIDCALL;
        // Without points each rectangle lands where it came from. With one, a source of 10, 10 to
        // 20, 30 sent to 100, 50 covers 100, 50 to 110, 70.
        const POINT p = points ? points[i] : POINT{r.left, r.top};
        const RECT d{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        if (!dst->rectInside(d))
            return D3DERR_INVALIDCALL;
    }
    ctx_->makeCurrent();
    for (UINT i = 0; i < count; ++i) {
        const RECT& r = rects ? rects[i] : whole;
        const POINT p = points ? points[i] : POINT{r.left, r.top};
        const RECT d{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        // Both in GL textures: the driver copies without a trip through CPU memory. A surface
        // copied onto itself takes the slow path, since overlapping areas are undefined for the GL
        // copy. A face below zero marks a flat texture, whose only layer is 0.
        if (src->onGpu() && dst->onGpu() && src != dst) {
            const GLenum srcTarget = src->gpu.face >= 0 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            const GLenum dstTarget = dst->gpu.face >= 0 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            gl.CopyImageSubData(src->gpu.texture, srcTarget, src->gpu.level, r.left, r.top, std::max(0, src->gpu.face),
                                dst->gpu.texture, dstTarget, dst->gpu.level, d.left, d.top, std::max(0, dst->gpu.face),
                                r.right - r.left, r.bottom - r.top, 1);
            continue;
        }
        // From another surface's own memory straight into the destination:
        // a video frame unlocked each frame would otherwise cost a zeroed
        // frame-sized buffer and a copy more.
        if (src->hasCpu() && src != dst) {
            if (!dst->writeRect(d, src->cpu.data() + src->offsetOf(r.left, r.top), src->pitch()))
                return D3DERR_INVALIDCALL;
            continue;
        }
        // Through a copy, so that a surface copied onto itself reads what it held before.
        const UINT w = static_cast<UINT>(r.right - r.left);
        // The temporary buffer is packed for the rectangle's own width, so the same row size
        // serves both the read and the write and the surfaces' own pitches do not matter.
        const std::size_t rowBytes = d3dlayout::pitch(src->format, w);
        std::vector<std::uint8_t> pixels(rowBytes * d3dlayout::rows(src->format, static_cast<UINT>(r.bottom - r.top)));
        if (!src->readRect(r, pixels.data(), rowBytes) || !dst->writeRect(d, pixels.data(), rowBytes))
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil)
{
    // The two null arguments mean different things: a null render target keeps the current one,
    // while a null depth buffer unbinds the current one.
    Surface* newRt = rt_;
    if (renderTarget) {
        newRt = dynamic_cast<Surface*>(renderTarget);
        if (!newRt || !newRt->onGpu())
            return D3DERR_INVALIDCALL;
    }
    Surface* newDs = nullptr;
    if (depthStencil) {
        newDs = dynamic_cast<Surface*>(depthStencil);
        // A depth buffer smaller than the colour target is refused; a larger one is allowed.
        if (!newDs || newDs->role != Surface::Role::Depth || newDs->width < newRt->width ||
            newDs->height < newRt->height)
            return D3DERR_INVALIDCALL;
    }
    // The held draws belong to the old target, so they are drawn before the change and after every
    // check that could refuse it.
    drawHeld();
    // depthAtFar_ describes one particular buffer. If the depth buffer stays the same and only the
    // colour target changes, the knowledge remains true.
    if (newDs != ds_)
        depthAtFar_ = false;
    assignRef(rt_, newRt);
    assignRef(ds_, newDs);
    // Changing the target resets the viewport, as in Direct3D, so a caller that wants a smaller
    // one sets it afterwards.
    fullViewport();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** out)
{
    if (!out || !rt_)
        return D3DERR_INVALIDCALL;
    rt_->AddRef();
    *out = rt_;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = ds_;
    // The caller's pointer has been set to null by this point, and no reference is handed out.
    if (!ds_)
        return D3DERR_NOTFOUND;
    ds_->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene()
{
    // Scenes do not nest: a second BeginScene without an EndScene is an error.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    ctx_->makeCurrent();
    return D3D_OK;
}

void Device::bindTarget()
{
    // Asks the context for the framebuffer that joins this colour image with this depth buffer; a
    // renderbuffer of 0 means there is none.
    ctx_->drawFramebuffer(ctx_->framebuffer(rt_->gpu, ds_ ? ds_->renderbuffer : 0));
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (count && !rects)
        return D3DERR_INVALIDCALL;
    if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds_)
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !d3dlayout::hasStencil(ds_->format))
        return D3DERR_INVALIDCALL;
    // Written as a negated range test so that a NaN, which fails every comparison, is refused as
    // well.
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f))
        return D3DERR_INVALIDCALL;
    if (!rt_)
        return D3DERR_INVALIDCALL;
    // Comes before the clear, which would wipe the depth that decides where the held draws show.
    // It also comes before the drawing switch, so draws held while drawing was on still reach the
    // target.
    drawHeld();
    if (!deviceDrawing)
        return D3D_OK;
    ctx_->makeCurrent();
    bindTarget();
    // The viewport bounds every clear.
    const LONG vx0 = static_cast<LONG>(viewport_.X);
    const LONG vy0 = static_cast<LONG>(viewport_.Y);
    // The viewport was checked against the target when it was set; the limit here keeps the area
    // inside it in any case.
    const LONG vx1 = std::min<LONG>(vx0 + static_cast<LONG>(viewport_.Width), static_cast<LONG>(rt_->width));
    const LONG vy1 = std::min<LONG>(vy0 + static_cast<LONG>(viewport_.Height), static_cast<LONG>(rt_->height));
    std::vector<D3DRECT> areas;
    if (count == 0) {
        areas.push_back({vx0, vy0, vx1, vy1});
    } else {
        // Each rectangle is cut down to the viewport. One that lies wholly outside ends up with
        // its right edge at or before its left, or its bottom at or above its top, and is skipped
        // below.
        for (DWORD i = 0; i < count; ++i)
            areas.push_back({std::max(rects[i].x1, vx0), std::max(rects[i].y1, vy0), std::min(rects[i].x2, vx1),
                             std::min(rects[i].y2, vy1)});
    }
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        colourOf(color, c);
        gl.ClearColor(c[0], c[1], c[2], c[3]);
        // A GL clear obeys the write masks, so a mask left closed by the last draw would make it
        // do nothing. The next draw sets the masks it needs for itself.
        ctx_->colourMask(true, true, true, true);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        gl.ClearDepth(z);
        ctx_->depthMask(true);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
        ctx_->stencilMask(0xFF);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    // A GL clear ignores the viewport and is bounded only by the scissor rectangle.
    ctx_->enable(GL_SCISSOR_TEST, true);
    for (const D3DRECT& a : areas) {
        if (a.x1 >= a.x2 || a.y1 >= a.y2 || !bits)
            continue;
        ctx_->scissor(a.x1, a.y1, a.x2 - a.x1, a.y2 - a.y1);
        gl.Clear(bits);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        // Known again only if one area covers the whole viewport at depth 1. Clearing a 640 by 480
        // viewport to 1 sets farArea_ to 0, 0, 640, 480, while clearing a part of it, or to 0.5,
        // leaves the flag false. Giving up too often merely means that fewer draws are held.
        depthAtFar_ = false;
        for (const D3DRECT& a : areas) {
            if (z >= 1.0f && a.x1 == vx0 && a.y1 == vy0 && a.x2 == vx1 && a.y2 == vy1 && vx0 < vx1 && vy0 < vy1) {
                depthAtFar_ = true;
                farArea_ = a;
            }
        }
    }
    if (callRecord) {
        GlDrawRecord& r = recordCall(GlDrawRecord::Kind::Clear);
        r.clearFlags = flags;
        r.clearColour = color;
        r.clearZ = z;
        // The list is moved, not copied, as this is its last use.
        r.clearAreas = std::move(areas);
    }
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    // Nothing is sent to GL here; the next draw uploads the matrices. States 257 to 511 are
    // accepted and ignored, and an unknown number such as 5 is refused.
    if (state == D3DTS_VIEW)
        view_ = *matrix;
    else if (state == D3DTS_PROJECTION)
        projection_ = *matrix;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        textureMatrices_[state - D3DTS_TEXTURE0] = *matrix;
    else if (state == D3DTS_WORLD)
        world_ = *matrix;
    else if (!(state > D3DTS_WORLD && state < D3DTS_WORLD + 256))
        return D3DERR_INVALIDCALL;  // the other world matrices blend vertices, which this device does not
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* v)
{
    if (!v || !rt_)
        return D3DERR_INVALIDCALL;
    // Added in 64 bits, so that a huge X plus a width cannot wrap round to a small number and
    // pass.
    if (std::uint64_t{v->X} + v->Width > rt_->width || std::uint64_t{v->Y} + v->Height > rt_->height)
        return D3DERR_INVALIDCALL;
    // The negated form also refuses NaN, and an inverted depth range with it.
    if (!(v->MinZ >= 0.0f && v->MaxZ <= 1.0f && v->MinZ <= v->MaxZ))
        return D3DERR_INVALIDCALL;
    viewport_ = *v;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m)
{
    if (!m)
        return D3DERR_INVALIDCALL;
    material_ = *m;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* l)
{
    if (!l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // A directional light has no range, so whatever it carries there is not checked. For the
    // others a negative range or a NaN is refused.
    if (l->Type != D3DLIGHT_DIRECTIONAL && !(l->Range >= 0.0f))
        return D3DERR_INVALIDCALL;
    // Creates the slot if needed. Changing a light that is switched on leaves it on.
    lights_[index].light = *l;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    auto found = lights_.find(index);
    if (found == lights_.end()) {
        // Switching off a light that was never set succeeds without making a slot for it.
        if (!enable)
            return D3D_OK;
        // A light enabled before it was set: white, directional, along +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
        found = lights_.emplace(index, slot).first;
    }
    found->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Only the state number is checked, which keeps the index inside the array. The value is taken
    // as it is, and a bad one meets the defaults of the conversion functions at draw time.
    if (state == 0 || state >= renderStates_.size())
        return D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    if (stage >= maxStages)
        return D3DERR_INVALIDCALL;
    // Set again, as most draws do: it was checked when it was set.
    if (texture == textures_[stage])
        return D3D_OK;
    // A texture that is not one of this device's own classes is refused, because the draw path
    // needs its GL name. Null is allowed and empties the stage.
    if (texture && !ownTexture(texture))
        return D3DERR_INVALIDCALL;
    assignRef(textures_[stage], texture);
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= maxStages || type == 0 || type >= 32)
        return D3DERR_INVALIDCALL;
    stageStates_[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes)
{
    if (!passes)
        return D3DERR_INVALIDCALL;
    // A pixel shader replaces the texture stages, so their operations do not matter while one is
    // set.
    if (!pixelShader_) {
        for (int i = 0; i < maxStages; ++i) {
            const auto& s = stageStates_[i];
            // The cascade ends at the first disabled stage; what later stages hold is never used
            // and is not judged.
            if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            if (!knownOperation(s[D3DTSS_COLOROP]))
                return D3DERR_UNSUPPORTEDCOLOROPERATION;
            if (!knownOperation(s[D3DTSS_ALPHAOP]))
                return D3DERR_UNSUPPORTEDALPHAOPERATION;
            const DWORD colourArgs[3] = {s[D3DTSS_COLORARG0], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2]};
            const DWORD alphaArgs[3] = {s[D3DTSS_ALPHAARG0], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]};
            for (int a = 0; a < 3; ++a) {
                // Only arguments the operation reads are checked: leftovers in ARG0 do not make a
                // plain modulate fail.
                if ((argumentsRead(s[D3DTSS_COLOROP]) & (1u << a)) && !knownArgument(colourArgs[a]))
                    return D3DERR_UNSUPPORTEDCOLORARG;
                if ((argumentsRead(s[D3DTSS_ALPHAOP]) & (1u << a)) && !knownArgument(alphaArgs[a]))
                    return D3DERR_UNSUPPORTEDALPHAARG;
            }
        }
    }
    *passes = 1;
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT number, const PALETTEENTRY* entries)
{
    // Kept, though no texture of this device is palettised.
    if (!entries)
        return D3DERR_INVALIDCALL;
    // Exactly 256 entries are read, so the caller has to supply that many.
    std::copy(entries, entries + 256, palettes_[number].begin());
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT number)
{
    // Palette 0 may be chosen before it has been filled; any other number needs a
    // SetPaletteEntries first.
    if (number != 0 && !palettes_.count(number))
        return D3DERR_INVALIDCALL;
    currentPalette_ = number;
    return D3D_OK;
}

// ---- drawing ---------------------------------------------------------------------

HRESULT Device::checkDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& vertices) const
{
    // Shared by all four draw calls. It demands an open scene, a known primitive type, a vertex
    // format and a target, and then gives the number of vertices or indices that the primitives
    // use: two triangles need six as a list but four as a strip. A count of zero is a success, and
    // the callers draw nothing.
    if (!inScene_ || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || fvf_ == 0 || !rt_)
        return D3DERR_INVALIDCALL;
    if ((fvf_ & D3DFVF_POSITION_MASK) == 0)
        return D3DERR_INVALIDCALL;
    // An empty viewport draws nothing.
    vertices = viewport_.Width && viewport_.Height ? d3dlayout::verticesForPrimitives(type, primitiveCount) : 0;
    return D3D_OK;
}

// Boils the state down to what shapes the generated program. Values that merely feed it, such as
// light colours, matrices or the alpha reference, stay out and travel as uniforms, so changing
// them needs no new program. The key starts zeroed, so settings of a feature that is off, such as
// the colour sources without lighting, do not split otherwise equal keys.
ProgramKey Device::buildKey(std::string& pixelShaderBody) const
{
    ProgramKey k{};
    const auto& rs = renderStates_;
    const VertexLayout& layout = layout_;
    k.fvf = fvf_ & (D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK);
    const DWORD sets = std::min<DWORD>(8, (fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // Keeps the size bits only for sets that exist: two sets keep bits 16 to 19. Stray bits above
    // them would otherwise make a second key for the same layout.
    if (sets)
        k.fvf |= fvf_ & (sets >= 8 ? 0xFFFF0000u : (((1u << (2 * sets)) - 1) << 16));
    k.pretransformed = (fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // Vertices that arrive already transformed skip lighting whatever the render state says.
    k.lighting = rs[D3DRS_LIGHTING] && !k.pretransformed;
    k.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    k.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    k.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    if (k.lighting) {
        k.diffuseSource = static_cast<std::uint8_t>(rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3);
        k.ambientSource = static_cast<std::uint8_t>(rs[D3DRS_AMBIENTMATERIALSOURCE] & 3);
        k.specularSource = static_cast<std::uint8_t>(rs[D3DRS_SPECULARMATERIALSOURCE] & 3);
        k.emissiveSource = static_cast<std::uint8_t>(rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3);
        int slot = 0;
        for (const auto& [index, l] : lights_) {
            // The first maxLights enabled lights win and the rest are ignored. uploadUniforms
            // repeats this very test, and the two have to stay alike or a light would be computed
            // with another one's type.
            if (!l.enabled || slot == maxLights)
                continue;
            k.lightTypes[slot++] = static_cast<std::uint8_t>(l.light.Type);
        }
    }
    k.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Table fog takes precedence over vertex fog. With fog on and neither mode set, the fog amount
    // is expected from the vertices themselves.
    if (rs[D3DRS_FOGENABLE]) {
        const DWORD table = rs[D3DRS_FOGTABLEMODE];
        const DWORD vertex = rs[D3DRS_FOGVERTEXMODE];
        if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR) {
            k.fog = FogKind::Table;
            k.fogMode = static_cast<std::uint8_t>(table);
            const auto& p = projection_;
            // A fourth column of 0, 0, 0, 1 leaves w at 1 for every vertex, as an orthographic
            // projection does, so w would say nothing of distance. Any other column, such as the
            // 0, 0, 1, 0 of a perspective, selects w.
            k.fogUsesW = !(p._14 == 0.0f && p._24 == 0.0f && p._34 == 0.0f && p._44 == 1.0f);
        } else if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR) {
            k.fog = FogKind::Vertex;
            k.fogMode = static_cast<std::uint8_t>(vertex);
        } else {
            k.fog = FogKind::Specular;
        }
    }
    if (rs[D3DRS_ALPHATESTENABLE]) {
        const DWORD func = rs[D3DRS_ALPHAFUNC];
        // A function out of range lets everything pass. Without the alpha test the field stays 0.
        k.alphaFunc = static_cast<std::uint8_t>(func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? func : D3DCMP_ALWAYS);
    }

    auto textureKind = [this](int stage) {
        auto* t = ownTexture(textures_[stage]);
        return t ? t->kind() : TextureKind::None;
    };
    // Fills in how one stage gets its texture coordinates and marks it in coordStages. Stages that
    // are not marked get no texture bound, so this has to run for each one that samples.
    auto coordinates = [&](int stage) {
        StageKey& st = k.stages[stage];
        const auto& s = stageStates_[stage];
        const DWORD index = s[D3DTSS_TEXCOORDINDEX];
        // The low bits choose the coordinate set and bits 16 and 17 the way coordinates are
        // generated: 0x20001 gives set 1 and generation mode 2.
        st.coordSet = static_cast<std::uint8_t>(index & 7);
        st.coordGen = static_cast<std::uint8_t>((index >> 16) & 3);
        // Zero says that the vertex supplies no coordinates, either because they are generated or
        // because the format lacks that set.
        st.coordSize = st.coordGen == 0 && st.coordSet < sets ? static_cast<std::uint8_t>(layout.textureSize[st.coordSet])
                                                             : 0;
        const DWORD flags = s[D3DTSS_TEXTURETRANSFORMFLAGS];
        st.transformCount = static_cast<std::uint8_t>(std::min<DWORD>(flags & 0xFF, 4));
        st.projected = (flags & D3DTTFF_PROJECTED) != 0;
        st.texture = textureKind(stage);
        // A flat texture counts as point sampled as soon as either filter is below linear, even if
        // the other is linear.
        st.pointSampled = st.texture == TextureKind::Flat &&
                          (s[D3DTSS_MINFILTER] < D3DTEXF_LINEAR || s[D3DTSS_MAGFILTER] < D3DTEXF_LINEAR);
        k.coordStages |= static_cast<std::uint8_t>(1u << stage);
    };

    auto found = pixelShader_ ? pixelShaders_.find(pixelShader_) : pixelShaders_.end();
    if (found != pixelShaders_.end()) {
        // The serial, drawn from the context's own counter, stands for the shader in the key. The
        // stage operations stay zero, so changing them has no effect on the key while a shader is
        // set.
        k.pixelShader = found->second.serial;
        pixelShaderBody = found->second.body;
        for (int i = 0; i < maxPixelShaderStages; ++i)
            if (found->second.stages & (1u << i))
                coordinates(i);
        return k;
    }
    for (int i = 0; i < maxStages; ++i) {
        const auto& s = stageStates_[i];
        const DWORD colorOp = s[D3DTSS_COLOROP];
        // ValidateDevice reports an unknown operation, but drawing does not fail on it: the
        // cascade simply ends there, as if the stage were disabled.
        if (colorOp == D3DTOP_DISABLE || !knownOperation(colorOp))
            break;
        StageKey& st = k.stages[i];
        st.colorOp = static_cast<std::uint8_t>(colorOp);
        st.alphaOp = static_cast<std::uint8_t>(knownOperation(s[D3DTSS_ALPHAOP]) ? s[D3DTSS_ALPHAOP] : D3DTOP_DISABLE);
        const DWORD colourArgs[3] = {s[D3DTSS_COLORARG0], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2]};
        const DWORD alphaArgs[3] = {s[D3DTSS_ALPHAARG0], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]};
        // Tells whether the stage needs its texture. Blending by texture alpha reads it even when
        // neither argument names it.
        bool samples = colorOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHA;
        for (int a = 0; a < 3; ++a) {
            if (argumentsRead(colorOp) & (1u << a)) {
                // 0x3F keeps the selector in the low four bits and the complement and
                // alpha-replicate modifiers above it. Arguments the operation does not read stay
                // 0, so leftovers in them do not change the key.
                st.colorArg[a] = static_cast<std::uint8_t>(colourArgs[a] & 0x3F);
                samples = samples || (colourArgs[a] & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
            }
            if (argumentsRead(st.alphaOp) & (1u << a)) {
                st.alphaArg[a] = static_cast<std::uint8_t>(alphaArgs[a] & 0x3F);
                samples = samples || (alphaArgs[a] & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
            }
        }
        if (samples)
            coordinates(i);
        // One past the last live stage, so 0 means that the vertex colour goes through untouched
        // by any stage.
        k.stageCount = static_cast<std::uint8_t>(i + 1);
    }
    return k;
}

void Device::uploadUniforms(const Program& p, const ProgramKey& key)
{
    // A location below zero means the program has no such uniform. The tests skip the work as well
    // as the call, above all the matrix inversion.
    const GLint* loc = p.location;
    const D3DMATRIX worldView = multiply(world_, view_);
    // The matrices go up untransposed. GL reads the row-major memory as columns, which transposes
    // them and turns Direct3D's row-vector product into GL's matrix times column vector.
    if (loc[uWorldView] >= 0)
        gl.UniformMatrix4fv(loc[uWorldView], 1, GL_FALSE, &worldView._11);
    if (loc[uProjection] >= 0)
        gl.UniformMatrix4fv(loc[uProjection], 1, GL_FALSE, &projection_._11);
    if (loc[uNormalMatrix] >= 0) {
        float inverse[9];
        inverse3(worldView, inverse);
        // This one is flagged as row-major, so the inverse arrives as itself. Multiplied with a
        // column normal it acts as the inverse transpose does on a row vector, which keeps normals
        // perpendicular to surfaces under uneven scaling.
        gl.UniformMatrix3fv(loc[uNormalMatrix], 1, GL_TRUE, inverse);
    }
    if (loc[uViewport] >= 0)
        gl.Uniform4f(loc[uViewport], static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                     static_cast<float>(viewport_.Width), static_cast<float>(viewport_.Height));
    float c[4];
    if (loc[uAmbient] >= 0) {
        colourOf(renderStates_[D3DRS_AMBIENT], c);
        gl.Uniform4fv(loc[uAmbient], 1, c);
    }
    if (loc[uMaterialDiffuse] >= 0)
        gl.Uniform4fv(loc[uMaterialDiffuse], 1, &material_.Diffuse.r);
    if (loc[uMaterialAmbient] >= 0)
        gl.Uniform4fv(loc[uMaterialAmbient], 1, &material_.Ambient.r);
    if (loc[uMaterialSpecular] >= 0)
        gl.Uniform4fv(loc[uMaterialSpecular], 1, &material_.Specular.r);
    if (loc[uMaterialEmissive] >= 0)
        gl.Uniform4fv(loc[uMaterialEmissive], 1, &material_.Emissive.r);
    if (loc[uMaterialPower] >= 0)
        gl.Uniform1f(loc[uMaterialPower], material_.Power);
    if (key.lighting) {
        // All slots are uploaded every time, and the zeros fill those without a light.
        float diffuse[maxLights][4] = {};
        float specular[maxLights][4] = {};
        float ambient[maxLights][4] = {};
        float position[maxLights][3] = {};
        float direction[maxLights][3] = {};
        float attenuation[maxLights][4] = {};
        float spot[maxLights][3] = {};
        int slot = 0;
        for (const auto& [index, l] : lights_) {
            // The same selection as in buildKey, so slot n here is the light whose type the key
            // holds at n.
            if (!l.enabled || slot == maxLights)
                continue;
            const D3DLIGHT8& L = l.light;
            std::memcpy(diffuse[slot], &L.Diffuse, sizeof diffuse[slot]);
            std::memcpy(specular[slot], &L.Specular, sizeof specular[slot]);
            std::memcpy(ambient[slot], &L.Ambient, sizeof ambient[slot]);
            // Lights are given in world space and lit in camera space.
            const D3DVECTOR pos = transformPoint(L.Position, view_);
            // Normalised twice: once for the length the game gave it, and again because a view
            // matrix with scaling would change it.
            const D3DVECTOR dir = normalised(transformDirection(normalised(L.Direction), view_));
            position[slot][0] = pos.x;
            position[slot][1] = pos.y;
            position[slot][2] = pos.z;
            direction[slot][0] = dir.x;
            direction[slot][1] = dir.y;
            direction[slot][2] = dir.z;
            attenuation[slot][0] = L.Attenuation0;
            attenuation[slot][1] = L.Attenuation1;
            attenuation[slot][2] = L.Attenuation2;
            // The range travels in the fourth component beside the three attenuation factors.
            attenuation[slot][3] = L.Range;
            // The cone angles are full angles in radians, so their halves are taken. As cosines
            // they can be compared directly with a dot product: a Theta of 60 degrees becomes cos
            // 30, about 0.866.
            spot[slot][0] = std::cos(L.Theta / 2.0f);
            spot[slot][1] = std::cos(L.Phi / 2.0f);
            spot[slot][2] = L.Falloff;
            ++slot;
        }
        if (loc[uLightDiffuse] >= 0)
            gl.Uniform4fv(loc[uLightDiffuse], maxLights, diffuse[0]);
        if (loc[uLightSpecular] >= 0)
            gl.Uniform4fv(loc[uLightSpecular], maxLights, specular[0]);
        if (loc[uLightAmbient] >= 0)
            gl.Uniform4fv(loc[uLightAmbient], maxLights, ambient[0]);
        if (loc[uLightPosition] >= 0)
            gl.Uniform3fv(loc[uLightPosition], maxLights, position[0]);
        if (loc[uLightDirection] >= 0)
            gl.Uniform3fv(loc[uLightDirection], maxLights, direction[0]);
        if (loc[uLightAttenuation] >= 0)
            gl.Uniform4fv(loc[uLightAttenuation], maxLights, attenuation[0]);
        if (loc[uLightSpot] >= 0)
            gl.Uniform3fv(loc[uLightSpot], maxLights, spot[0]);
    }
    // The whole array goes up in one call, which relies on the matrices lying one after another in
    // memory.
    if (loc[uTexMatrix] >= 0)
        gl.UniformMatrix4fv(loc[uTexMatrix], maxStages, GL_FALSE, &textureMatrices_[0]._11);
    if (loc[uFog] >= 0) {
        float start = floatOf(renderStates_[D3DRS_FOGSTART]);
        float end = floatOf(renderStates_[D3DRS_FOGEND]);
        if (end == start)
            end = std::nextafter(start, start + 1.0f);  // a step, not a division by zero
        const float fog[3] = {start, end, floatOf(renderStates_[D3DRS_FOGDENSITY])};
        gl.Uniform3fv(loc[uFog], 1, fog);
    }
    if (loc[uFogColor] >= 0) {
        colourOf(renderStates_[D3DRS_FOGCOLOR], c);
        gl.Uniform4fv(loc[uFogColor], 1, c);
    }
    if (loc[uTextureFactor] >= 0) {
        colourOf(renderStates_[D3DRS_TEXTUREFACTOR], c);
        gl.Uniform4fv(loc[uTextureFactor], 1, c);
    }
    // Stays on the scale from 0 to 255 and is not divided down to 0 to 1; the program has to
    // compare on the same scale.
    if (loc[uAlphaRef] >= 0)
        gl.Uniform1f(loc[uAlphaRef], static_cast<float>(renderStates_[D3DRS_ALPHAREF] & 0xFF));
    if (loc[uPsConst] >= 0)
        gl.Uniform4fv(loc[uPsConst], 8, psConstants_[0].data());
}

void Device::bindTextures(const ProgramKey& key)
{
    for (int i = 0; i < maxStages; ++i) {
        // Stages the key does not mark, or marks without a texture, are left alone. A texture from
        // an earlier draw may stay bound there, where this program does not read it.
        if (!(key.coordStages & (1u << i)) || key.stages[i].texture == TextureKind::None)
            continue;
        // Cannot be null: the key gave this stage a texture kind, which buildKey took from the
        // same pointer.
        auto* t = ownTexture(textures_[i]);
        gl.BindTextureUnit(static_cast<GLuint>(i), t->glTexture());
        const auto& s = stageStates_[i];
        SamplerState& cached = samplerStates_[i];
        const GLuint sampler = ctx_->samplers[i];
        // GL folds the minifying and the mipmap filter into one setting, so a change in either
        // rewrites it. Linear with a mip filter of point gives GL_LINEAR_MIPMAP_NEAREST, and no
        // mip filter gives plain GL_LINEAR, which reads only the base level.
        if (cached.min != s[D3DTSS_MINFILTER] || cached.mip != s[D3DTSS_MIPFILTER]) {
            cached.min = s[D3DTSS_MINFILTER];
            cached.mip = s[D3DTSS_MIPFILTER];
            const bool linear = cached.min >= D3DTEXF_LINEAR;
            GLenum filter = linear ? GL_LINEAR : GL_NEAREST;
            if (cached.mip == D3DTEXF_POINT)
                filter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (cached.mip >= D3DTEXF_LINEAR)
                filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        }
        if (cached.mag != s[D3DTSS_MAGFILTER]) {
            cached.mag = s[D3DTSS_MAGFILTER];
            gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, cached.mag >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        }
        if (cached.u != s[D3DTSS_ADDRESSU]) {
            cached.u = s[D3DTSS_ADDRESSU];
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(addressMode(cached.u)));
        }
        // The third direction follows V, so two GL parameters hang on this one cached value.
        if (cached.v != s[D3DTSS_ADDRESSV]) {
            cached.v = s[D3DTSS_ADDRESSV];
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(addressMode(cached.v)));
            gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(addressMode(cached.v)));
        }
        if (cached.border != s[D3DTSS_BORDERCOLOR]) {
            cached.border = s[D3DTSS_BORDERCOLOR];
            float c[4];
            colourOf(cached.border, c);
            gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, c);
        }
    }
}

void Device::applyRasterState()
{
    const auto& rs = renderStates_;
    ctx_->enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (rs[D3DRS_ALPHABLENDENABLE])
        gl.BlendFunc(blendFactor(rs[D3DRS_SRCBLEND]), blendFactor(rs[D3DRS_DESTBLEND]));
    // Without a depth buffer the test is off whatever the state says. The depth mask needs no
    // setting then, because GL writes no depth while the test is disabled.
    const bool depth = ds_ && rs[D3DRS_ZENABLE] != 0;
    ctx_->enable(GL_DEPTH_TEST, depth);
    if (depth) {
        gl.DepthFunc(compareFunction(rs[D3DRS_ZFUNC]));
        ctx_->depthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    }
    // Needs a depth format that has stencil bits as well as the render state.
    const bool stencil = ds_ && rs[D3DRS_STENCILENABLE] != 0 && d3dlayout::hasStencil(ds_->format);
    ctx_->enable(GL_STENCIL_TEST, stencil);
    if (stencil) {
        gl.StencilFunc(compareFunction(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF),
                       rs[D3DRS_STENCILMASK]);
        gl.StencilOp(stencilOperation(rs[D3DRS_STENCILFAIL]), stencilOperation(rs[D3DRS_STENCILZFAIL]),
                     stencilOperation(rs[D3DRS_STENCILPASS]));
        ctx_->stencilMask(rs[D3DRS_STENCILWRITEMASK]);
    }
    // Front faces are GL's counter-clockwise in window coordinates, which run
    // down the rows here: what the screen shows counter-clockwise.
    const DWORD cull = rs[D3DRS_CULLMODE];
    ctx_->enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    // Direct3D names the winding to throw away. Counter-clockwise on the screen is GL's front face
    // here, so D3DCULL_CCW culls the front.
    if (cull == D3DCULL_CW || cull == D3DCULL_CCW)
        gl.CullFace(cull == D3DCULL_CCW ? GL_FRONT : GL_BACK);
    ctx_->colourMask(true, true, true, true);
    gl.Viewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y),
                static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
    // The GL viewport scales but does not strictly clip, for instance with wide points and lines.
    // The scissor keeps every fragment inside the rectangle, and also replaces what a Clear left
    // there.
    ctx_->enable(GL_SCISSOR_TEST, true);
    ctx_->scissor(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y),
                  static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
    // Transformed vertices carry their final depth, so the viewport's range must not be applied a
    // second time. For this reason holdDraw never holds them: moving the range to the far plane
    // would not move them.
    if ((fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW)
        gl.DepthRange(0.0, 1.0);
    else
        gl.DepthRange(viewport_.MinZ, viewport_.MaxZ);
}

void Device::bindVertices(GLuint buffer, GLintptr base, UINT stride)
{
    const VertexLayout& l = layout_;
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    unsigned wanted = 0;
    // With a buffer bound, the pointer argument is a byte offset into it: a base of 4096 and a
    // normal at 12 give 4108. The lambda also notes the location in the mask of wanted arrays.
    auto pointer = [&](GLuint location, int offset, GLint size, GLenum type, GLboolean normalised) {
        gl.VertexAttribPointer(location, size, type, normalised, static_cast<GLsizei>(stride),
                               reinterpret_cast<const void*>(base + offset));
        wanted |= 1u << location;
    };
    // The position needs no test, as checkDraw refuses formats without one.
    pointer(0, l.position, l.positionSize, GL_FLOAT, GL_FALSE);
    if (l.normal >= 0 && (fvf_ & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
        pointer(1, l.normal, 3, GL_FLOAT, GL_FALSE);
    // A D3DCOLOR's bytes are B, G, R, A.
    if (l.diffuse >= 0)
        pointer(2, l.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    if (l.specular >= 0)
        pointer(3, l.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
    for (int set = 0; set < 8; ++set)
        if (l.texture[set] >= 0)
            pointer(static_cast<GLuint>(4 + set), l.texture[set], l.textureSize[set], GL_FLOAT, GL_FALSE);
    // Written with the changed bits: GCC 12 at -O2 mis-compiles the loop that
    // compares the two masks bit by bit.
    const unsigned changed = wanted ^ enabledArrays_;
    // There are twelve locations: position, normal, two colours and eight coordinate sets. If
    // position, normal and set 0 were on and only position and set 0 are wanted, the changed mask
    // holds just bit 1 and the normal array is switched off.
    for (GLuint i = 0; i < 12; ++i) {
        const unsigned bit = 1u << i;
        if (!(changed & bit))
            continue;
        if (wanted & bit)
            gl.EnableVertexAttribArray(i);
        else
            gl.DisableVertexAttribArray(i);
    }
    enabledArrays_ = wanted;
}

bool Device::prepare(GLuint buffer, GLintptr base, UINT stride)
{
    // The context has to be current before anything else here, since even fetching a program may
    // call GL.
    ctx_->makeCurrent();
    std::string body;
    const ProgramKey key = buildKey(body);
    const Program* program = ctx_->program(key, body, nullptr);
    // No program means no draw, and the calling draw reports an invalid call. Nothing in GL has
    // been changed by this function's later steps at that point.
    if (!program)
        return false;
    bindTarget();
    // Has to come before uploadUniforms, whose calls write to the program in use.
    ctx_->useProgram(program->program);
    uploadUniforms(*program, key);
    bindTextures(key);
    applyRasterState();
    bindVertices(buffer, base, stride);
    return true;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    UINT count = 0;
    if (HRESULT hr = checkDraw(type, primitiveCount, count); FAILED(hr))
        return hr;
    // A locked buffer is being written by the caller, so drawing from it is refused. The stride
    // must cover the whole layout, or the last vertex could be read past the end.
    if (!stream_ || stride_ == 0 || stream_->locked || stride_ < layout_.size)
        return D3DERR_INVALIDCALL;
    // Computed in 64 bits to rule out wrapping. Starting at vertex 4 with 6 vertices of 32 bytes
    // needs a buffer of 320 bytes.
    if ((std::uint64_t{startVertex} + count) * stride_ > stream_->data.size())
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    // Tested only after every check, so a call gets the same error whether or not the frame is
    // being drawn.
    if (!deviceDrawing)
        return D3D_OK;
    if (holdDraw(type, primitiveCount, stream_->data.data() + std::size_t{startVertex} * stride_, count, stride_,
                 nullptr, 0, 0))
        return D3D_OK;
    // The base is 0 because the start vertex goes into the GL draw itself.
    if (!prepare(stream_->buffer, 0, stride_))
        return D3DERR_INVALIDCALL;
    if (callRecord)
        recordDraw(type, count, primitiveCount, stream_->data.data() + std::size_t{startVertex} * stride_, stride_,
                   nullptr, 0);
    beginSampleCount();
    gl.DrawArrays(primitiveMode(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
    endSampleCount();
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT, UINT, UINT startIndex, UINT primitiveCount)
{
    UINT count = 0;
    if (HRESULT hr = checkDraw(type, primitiveCount, count); FAILED(hr))
        return hr;
    if (!stream_ || stride_ == 0 || !indices_ || stream_->locked || indices_->locked ||
        stride_ < layout_.size)
        return D3DERR_INVALIDCALL;
    // Each index takes two bytes, so the end of the range is doubled before it is compared with
    // the buffer's size in bytes.
    if ((std::uint64_t{startIndex} + count) * 2 > indices_->data.size())
        return D3DERR_INVALIDCALL;
    // Every vertex the indices name must lie in the stream.
    const std::uint64_t vertices = stream_->data.size() / stride_;
    const auto* index16 = reinterpret_cast<const std::uint16_t*>(indices_->data.data()) + startIndex;
    // The range is taken from the indices themselves, and the one the caller passes is ignored, so
    // a wrong hint cannot lead to reads outside the stream.
    const auto [lowest, highest] = indices_->indexRange(startIndex, count);
    // The highest index plus the base must be below the vertex count. In a stream of 150 vertices
    // with a base of 100, a highest index of 49 passes and 50 is refused.
    if (count && std::uint64_t{baseVertex_} + highest >= vertices)
        return D3DERR_INVALIDCALL;
    if (count == 0 || !deviceDrawing)
        return D3D_OK;
    // Only the vertices from the lowest to the highest index are offered. holdDraw subtracts the
    // lowest from each index, so that a copy starts at 0.
    if (holdDraw(type, primitiveCount, stream_->data.data() + (std::size_t{baseVertex_} + lowest) * stride_,
                 UINT{highest} - lowest + 1, stride_, index16, count, lowest))
        return D3D_OK;
    if (!prepare(stream_->buffer, 0, stride_))
        return D3DERR_INVALIDCALL;
    // Bound after prepare, just ahead of the draw that reads it. From here on the last argument of
    // the draw is an offset into this buffer, not a pointer.
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->buffer);
    if (callRecord)
        recordDraw(type, count, primitiveCount, stream_->data.data(), stride_, index16,
                   static_cast<INT>(baseVertex_));
    beginSampleCount();
    // The exact index range spares the driver a scan of the indices.
    gl.DrawRangeElementsBaseVertex(primitiveMode(type), lowest, highest, static_cast<GLsizei>(count),
                                   GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(std::uintptr_t{startIndex} * 2),
                                   static_cast<GLint>(baseVertex_));
    endSampleCount();
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    UINT count = 0;
    if (HRESULT hr = checkDraw(type, primitiveCount, count); FAILED(hr))
        return hr;
    if (!vertices || stride == 0 || stride < layout_.size)
        return D3DERR_INVALIDCALL;
    // Drawing from user memory leaves stream 0 unset.
    assignRef(stream_, static_cast<VertexBuffer*>(nullptr));
    // Happens even if nothing is drawn, so the caller meets the same state either way. During a
    // replay it is harmless, because drawHeld restores the bindings afterwards.
    stride_ = 0;
    if (count == 0 || !deviceDrawing)
        return D3D_OK;
    if (holdDraw(type, primitiveCount, static_cast<const std::uint8_t*>(vertices), count, stride, nullptr, 0, 0))
        return D3D_OK;
    ctx_->makeCurrent();
    // The vertices are copied into the context's stream buffer, and the returned base says where
    // they landed. makeCurrent comes first because prepare would run it too late for this upload.
    const GLintptr base = ctx_->stream(vertices, std::size_t{count} * stride);
    if (!prepare(ctx_->streamBuffer, base, stride))
        return D3DERR_INVALIDCALL;
    if (callRecord)
        recordDraw(type, count, primitiveCount, static_cast<const std::uint8_t*>(vertices), stride, nullptr, 0);
    beginSampleCount();
    gl.DrawArrays(primitiveMode(type), 0, static_cast<GLsizei>(count));
    endSampleCount();
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                       UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                       const void* vertices, UINT stride)
{
    UINT count = 0;
    if (HRESULT hr = checkDraw(type, primitiveCount, count); FAILED(hr))
        return hr;
    if (!indices || !vertices || stride == 0 || indexFormat != D3DFMT_INDEX16 || stride < layout_.size)
        return D3DERR_INVALIDCALL;
    // Only the vertices the call names may be read.
    const auto* index16 = static_cast<const std::uint16_t*>(indices);
    // Each index is checked, since the caller's memory has no known size beyond the range it
    // names. The sum is made in 64 bits so that it cannot wrap.
    for (UINT i = 0; i < count; ++i)
        if (index16[i] < minVertexIndex || index16[i] >= std::uint64_t{minVertexIndex} + vertexCount)
            return D3DERR_INVALIDCALL;
    assignRef(stream_, static_cast<VertexBuffer*>(nullptr));
    stride_ = 0;
    assignRef(indices_, static_cast<IndexBuffer*>(nullptr));
    baseVertex_ = 0;
    if (count == 0 || !deviceDrawing)
        return D3D_OK;
    // Skips to the first vertex the call names, so vertices in front of it are neither read nor
    // uploaded.
    const auto* first = static_cast<const std::uint8_t*>(vertices) + std::size_t{minVertexIndex} * stride;
    if (holdDraw(type, primitiveCount, first, vertexCount, stride, index16, count, minVertexIndex))
        return D3D_OK;
    ctx_->makeCurrent();
    const GLintptr vertexBase = ctx_->stream(first, std::size_t{vertexCount} * stride);
    const GLintptr indexBase = ctx_->stream(indices, std::size_t{count} * 2);
    if (!prepare(ctx_->streamBuffer, vertexBase, stride))
        return D3DERR_INVALIDCALL;
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ctx_->streamBuffer);
    // The record takes the caller's original vertices and indices, which fit together without the
    // shift used for the upload.
    if (callRecord)
        recordDraw(type, count, primitiveCount, static_cast<const std::uint8_t*>(vertices), stride, index16, 0);
    beginSampleCount();
    // The upload starts at minVertexIndex, so the negative base vertex shifts the indices back:
    // with a minimum of 10, index 12 reads uploaded vertex 2.
    gl.DrawRangeElementsBaseVertex(primitiveMode(type), minVertexIndex, minVertexIndex + vertexCount - 1,
                                   static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                                   reinterpret_cast<const void*>(indexBase), -static_cast<GLint>(minVertexIndex));
    endSampleCount();
    return D3D_OK;
}

// ---- draws held behind ----------------------------------------------------------

Device::DrawState Device::captureState(bool buffers) const
{
    DrawState s;
    s.renderStates = renderStates_;
    s.stageStates = stageStates_;
    for (std::size_t i = 0; i < textures_.size(); ++i) {
        s.textures[i] = textures_[i];
        if (s.textures[i])
            s.textures[i]->AddRef();
    }
    s.world = world_;
    s.view = view_;
    s.projection = projection_;
    s.textureMatrices = textureMatrices_;
    s.lights = lights_;
    s.material = material_;
    s.viewport = viewport_;
    s.fvf = fvf_;
    s.pixelShader = pixelShader_;
    s.psConstants = psConstants_;
    s.palette = currentPalette_;
    if (buffers) {
        // The slots start out null, so this only adds a reference. It keeps the bound buffers
        // alive while a replay unbinds them.
        assignRef(s.stream, stream_);
        s.stride = stride_;
        assignRef(s.indices, indices_);
        s.baseVertex = baseVertex_;
    }
    return s;
}

void Device::restoreState(DrawState& s)
{
    renderStates_ = s.renderStates;
    stageStates_ = s.stageStates;
    // assignRef takes the device's own reference on each texture, and dropState at the end returns
    // the one held by s. Afterwards s has no pointers left, so dropping it again does no harm.
    for (std::size_t i = 0; i < textures_.size(); ++i)
        assignRef(textures_[i], s.textures[i]);
    world_ = s.world;
    view_ = s.view;
    projection_ = s.projection;
    textureMatrices_ = s.textureMatrices;
    lights_ = s.lights;
    material_ = s.material;
    viewport_ = s.viewport;
    setFvf(s.fvf);
    pixelShader_ = s.pixelShader;
    psConstants_ = s.psConstants;
    currentPalette_ = s.palette;
    assignRef(stream_, s.stream);
    stride_ = s.stride;
    assignRef(indices_, s.indices);
    baseVertex_ = s.baseVertex;
    dropState(s);
}

void Device::dropState(DrawState& s)
{
    for (auto& t : s.textures)
        assignRef(t, static_cast<IDirect3DBaseTexture8*>(nullptr));
    assignRef(s.stream, static_cast<VertexBuffer*>(nullptr));
    assignRef(s.indices, static_cast<IndexBuffer*>(nullptr));
}

bool Device::holdDraw(D3DPRIMITIVETYPE type, UINT primitives, const std::uint8_t* vertices, UINT vertexCount,
                      UINT stride, const std::uint16_t* indices, UINT indexCount, UINT lowest)
{
    // A replayed draw comes through the same draw calls and has to go straight to GL.
    if (replaying_)
        return false;
    const auto& rs = renderStates_;
    // These two decide both questions below: a draw that ignores depth may be held, and one that
    // writes it may hide what is held.
    const bool depthTested = ds_ && rs[D3DRS_ZENABLE] != 0;
    const bool writesDepth = depthTested && rs[D3DRS_ZWRITEENABLE] != 0;
    // To be held, a draw's viewport has to lie wholly inside farArea_, because outside it the
    // depth is unknown and the replay could lose pixels.
    const D3DVIEWPORT8& v = viewport_;
    // Only a draw without depth over a depth buffer still at the far plane:
    // drawn later at the far plane, it fills exactly what nothing nearer
    // covered, over the same colour it would have found now.
    const bool hold = drawBehind && depthAtFar_ && ds_ && !depthTested && !rs[D3DRS_STENCILENABLE] &&
                      !rs[D3DRS_FOGENABLE] && (fvf_ & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW &&
                      LONG(v.X) >= farArea_.x1 && LONG(v.Y) >= farArea_.y1 &&
                      LONG(v.X + v.Width) <= farArea_.x2 && LONG(v.Y + v.Height) <= farArea_.y2;
    if (hold) {
        HeldDraw& d = held_.emplace_back();
        // Buffers are left out of the captured state because the vertices are copied here. This
        // also lets the game refill its buffer before the replay.
        d.state = captureState(false);
        d.type = type;
        d.primitives = primitives;
        d.stride = stride;
        d.vertexCount = vertexCount;
        d.vertices.assign(vertices, vertices + std::size_t{vertexCount} * stride);
        d.indices.resize(indices ? indexCount : 0);
        // Makes the copied vertices start at index 0: with a lowest of 100, the indices 100, 101,
        // 102 become 0, 1, 2.
        for (std::size_t i = 0; i < d.indices.size(); ++i)
            d.indices[i] = static_cast<std::uint16_t>(indices[i] - lowest);
        return true;
    }
    // An opaque draw that writes depth hides the held draws where it draws
    // and shows nothing of them; anything else needs them drawn first.
    const bool opaque = !rs[D3DRS_ALPHABLENDENABLE] ||
                        (rs[D3DRS_SRCBLEND] == D3DBLEND_ONE && rs[D3DRS_DESTBLEND] == D3DBLEND_ZERO);
    // A solid wall that writes depth can go first, and the held draws will fill in around it
    // later. A blended draw, or one that uses stencil or writes no depth, depends on what lies
    // behind it and makes the held ones go first.
    if (!held_.empty() && !(writesDepth && opaque && !rs[D3DRS_STENCILENABLE]))
        drawHeld();
    // Depth is about to change somewhere, so no further draw is held until the next full clear.
    // Those already held stay valid, as their replay tests the depth.
    if (writesDepth)
        depthAtFar_ = false;
    return false;
}

void Device::drawHeld()
{
    if (held_.empty() || replaying_)
        return;
    // The list is moved out before the replay, so held_ is already empty while the draws run.
    std::vector<HeldDraw> pending = std::move(held_);
    held_.clear();
    // Taken with the buffers, because the replay uses the calls that unbind the stream and the
    // indices. A draw may be waiting on them, as holdDraw is called in the middle of
    // DrawPrimitive.
    DrawState saved = captureState(true);
    const bool drawing = deviceDrawing;
    const bool scene = inScene_;
    // A flush can come outside a scene, from Clear or SetRenderTarget, or while drawing is
    // switched off. The replayed draws would then be refused or skipped, so both flags are forced
    // on and put back afterwards.
    deviceDrawing = true;
    inScene_ = true;
    replaying_ = true;
    for (HeldDraw& d : pending) {
        restoreState(d.state);
        // At the far plane, only where the depth is still clear.
        renderStates_[D3DRS_ZENABLE] = TRUE;
        // With both ends of the depth range at 1 every fragment has depth 1 and passes only where
        // the buffer still holds 1. Where a wall left 0.9, 1 is not less or equal and the wall
        // stays. Depth is not written, so each held draw finds the same test and they layer in
        // their original order.
        renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
        renderStates_[D3DRS_ZWRITEENABLE] = FALSE;
        viewport_.MinZ = 1.0f;
        viewport_.MaxZ = 1.0f;
        // An empty index list marks a plain draw. The others were counted from their first vertex,
        // so the minimum index is 0.
        if (d.indices.empty())
            DrawPrimitiveUP(d.type, d.primitives, d.vertices.data(), d.stride);
        else
            DrawIndexedPrimitiveUP(d.type, 0, d.vertexCount, d.primitives, d.indices.data(), D3DFMT_INDEX16,
                                   d.vertices.data(), d.stride);
    }
    replaying_ = false;
    inScene_ = scene;
    deviceDrawing = drawing;
    // Last, so that it undoes everything the replay changed, and it returns the saved references
    // as well.
    restoreState(saved);
}

void Device::dropHeld()
{
    // Clearing the list alone would leak the textures, since the structs do not release what they
    // name.
    for (HeldDraw& d : held_)
        dropState(d.state);
    held_.clear();
}

GlDrawRecord& Device::recordCall(GlDrawRecord::Kind kind)
{
    // The caller has to have checked that a record is being kept. The reference it gets is good
    // only until the next entry, which may move the whole list. The target is noted without taking
    // a reference.
    GlDrawRecord& r = callRecord->emplace_back();
    r.kind = kind;
    r.target = rt_;
    r.targetWidth = rt_ ? rt_->width : 0;
    r.targetHeight = rt_ ? rt_->height : 0;
    r.viewport = viewport_;
    return r;
}

void Device::recordDraw(D3DPRIMITIVETYPE type, UINT count, UINT primitives, const std::uint8_t* vertices,
                        UINT stride, const std::uint16_t* indices, INT base)
{
    GlDrawRecord& r = recordCall(GlDrawRecord::Kind::Draw);
    r.primitives = primitives;
    const auto& rs = renderStates_;
    r.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    r.sourceBlend = rs[D3DRS_SRCBLEND];
    r.destinationBlend = rs[D3DRS_DESTBLEND];
    r.depthTest = ds_ && rs[D3DRS_ZENABLE] != 0;
    // Depth is written only if the test is on too, the same rule that GL follows.
    r.depthWrite = r.depthTest && rs[D3DRS_ZWRITEENABLE] != 0;
    r.depthFunction = rs[D3DRS_ZFUNC];
    r.cull = rs[D3DRS_CULLMODE];
    r.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    r.alphaReference = rs[D3DRS_ALPHAREF];
    r.fog = rs[D3DRS_FOGENABLE] != 0;
    r.fogStart = floatOf(rs[D3DRS_FOGSTART]);
    r.fogEnd = floatOf(rs[D3DRS_FOGEND]);
    r.fogColour = rs[D3DRS_FOGCOLOR];
    // Describes the texture of stage 0 alone, and only if that stage is enabled and holds a flat
    // texture.
    if (auto* t = ownObject<Texture>(textures_[0]);
        t && stageStates_[0][D3DTSS_COLOROP] != D3DTOP_DISABLE && !t->surfaces.empty()) {
        r.texture = t;
        r.textureWidth = t->surfaces[0]->width;
        r.textureHeight = t->surfaces[0]->height;
        r.textureLevels = t->levelCount;
        r.mipmapped = t->levelCount > 1 && stageStates_[0][D3DTSS_MIPFILTER] != D3DTEXF_NONE;
    }
    // Points and lines keep the state recorded above but get no geometry.
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return;
    const VertexLayout& l = layout_;
    if (l.position < 0)
        return;
    const bool pretransformed = (fvf_ & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    const D3DMATRIX worldView = multiply(world_, view_);
    const float vx = static_cast<float>(viewport_.X), vy = static_cast<float>(viewport_.Y);
    const float vw = static_cast<float>(viewport_.Width), vh = static_cast<float>(viewport_.Height);
    // The device's vertex stage, on the CPU.
    auto vertex = [&](UINT index) {
        // Widened to 64 bits before the multiplication, so that a large index times the stride
        // does not wrap.
        const std::uint8_t* v = vertices + (static_cast<std::int64_t>(base) + index) * stride;
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Copies three or four floats; with three, p keeps its preset w of 1.
        std::memcpy(p, v + l.position, sizeof(float) * static_cast<std::size_t>(l.positionSize));
        float c[4];
        if (pretransformed) {
            // The fourth component is the reciprocal of w, so 0.5 gives a w of 2. Zero has no
            // reciprocal and is taken as a w of 1.
            const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
            // From pixels to the range -1 to 1: in a 640 wide viewport at x 0, 319.5 gives 320 * 2
            // / 640 - 1 = 0. The products with w below undo the perspective division that a reader
            // of clip coordinates will make.
            const float nx = (p[0] + 0.5f - vx) * 2.0f / vw - 1.0f;
            const float ny = 1.0f - (p[1] + 0.49609375f - vy) * 2.0f / vh;
            c[0] = nx * w;
            c[1] = ny * w;
            c[2] = p[2] * w;
            c[3] = w;
        } else {
            const float* m = &worldView._11;
            float cam[4];
            // Row vector times matrix, with the position's w taken as 1, so the last row is added
            // whole.
            for (int j = 0; j < 4; ++j)
                cam[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
            const float* q = &projection_._11;
            for (int j = 0; j < 4; ++j)
                c[j] = cam[0] * q[j] + cam[1] * q[4 + j] + cam[2] * q[8 + j] + cam[3] * q[12 + j];
            // The same pixel offsets as in the other branch, in clip space: 0.5 * 2 / vw is 1 /
            // vw, and 0.49609375 * 2 / vh is 0.9921875 / vh. Both are scaled by w because the
            // division comes later.
            c[0] += c[3] / vw;
            c[1] -= c[3] * 0.9921875f / vh;
        }
        // The three lists grow in step: four floats of position, two of coordinates and one colour
        // for each corner, with three corners to a triangle and no sharing between triangles.
        r.clip.insert(r.clip.end(), c, c + 4);
        float uv[2] = {0.0f, 0.0f};
        if (l.texture[0] >= 0)
            std::memcpy(uv, v + l.texture[0], sizeof uv);
        r.uv.insert(r.uv.end(), uv, uv + 2);
        // A vertex without a diffuse colour counts as opaque white.
        std::uint32_t colour = 0xFFFFFFFFu;
        if (l.diffuse >= 0)
            std::memcpy(&colour, v + l.diffuse, sizeof colour);
        r.colour.push_back(colour);
    };
    auto at = [&](UINT i) { return indices ? indices[i] : i; };
    // Turns lists, strips and fans into separate triangles. Triangle 2 uses corners 6, 7, 8 in a
    // list, 2, 3, 4 in a strip and 0, 3, 4 in a fan.
    for (UINT t = 0; t < primitives; ++t) {
        UINT a = 0, b = 0, c = 0;
        if (type == D3DPT_TRIANGLELIST) {
            a = 3 * t, b = a + 1, c = a + 2;
        } else if (type == D3DPT_TRIANGLESTRIP) {
            a = t, b = t + 1, c = t + 2;
        } else {
            a = 0, b = t + 1, c = t + 2;
        }
        if (c >= count)
            break;
        vertex(at(a));
        vertex(at(b));
        vertex(at(c));
    }
}

void Device::beginSampleCount()
{
    if (!callRecord || !countSamples)
        return;
    // Made on first use, when the context is sure to be current.
    if (!sampleQuery)
        gl.GenQueries(1, &sampleQuery);
    gl.BeginQuery(GL_SAMPLES_PASSED, sampleQuery);
}

void Device::endSampleCount()
{
    if (!callRecord || !countSamples || callRecord->empty())
        return;
    gl.EndQuery(GL_SAMPLES_PASSED);
    GLuint64 samples = 0;
    // Waits until the GPU has finished the draw. That makes counting slow, which is why it is a
    // separate choice from recording.
    gl.GetQueryObjectui64v(sampleQuery, GL_QUERY_RESULT, &samples);
    // The last record belongs to this draw, because each draw call adds its record just before the
    // count begins.
    callRecord->back().samples = samples;
}

HRESULT Device::SetVertexShader(DWORD handle)
{
    // Handles are vertex formats: nothing creates vertex shaders.
    if (d3dlayout::fvfVertexSize(handle) == 0)
        return D3DERR_INVALIDCALL;
    setFvf(handle);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD firstRegister, const void* data, DWORD count)
{
    // Checks the range against 96 registers and discards the data, since no vertex shader exists
    // to read it.
    if (!data || std::uint64_t{firstRegister} + count > 96)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    if (stream >= 16)
        return D3DERR_INVALIDCALL;
    // Setting the buffer that is already bound changes only the stride and skips the type check it
    // passed before.
    if (stream == 0 && stream_ && buffer == stream_) {
        stride_ = stride;
        return D3D_OK;
    }
    // Null both for a null buffer and for one that is not this device's. The next test tells them
    // apart: the first unbinds the stream, the second is an error.
    auto* vb = ownObject<VertexBuffer>(buffer);
    if (buffer && !vb)
        return D3DERR_INVALIDCALL;
    if (stream != 0)
        return D3D_OK;  // only stream 0 feeds a vertex format
    assignRef(stream_, vb);
    stride_ = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex)
{
    // The same shortcut as for the stream: the buffer stays and only the base vertex changes.
    if (indices_ && buffer == indices_) {
        baseVertex_ = baseVertexIndex;
        return D3D_OK;
    }
    auto* ib = ownObject<IndexBuffer>(buffer);
    if (buffer && !ib)
        return D3DERR_INVALIDCALL;
    assignRef(indices_, ib);
    baseVertex_ = baseVertexIndex;
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    if (!function || !handle)
        return D3DERR_INVALIDCALL;
    PixelShaderProgram translated = translatePixelShader(function);
    // A shader the translator cannot handle fails here, at creation, so no handle ever stands for
    // one that cannot be used.
    if (!translated.ok)
        return D3DERR_INVALIDCALL;
    PixelShaderRecord record;
    record.serial = ctx_->nextShaderSerial++;
    record.body = std::move(translated.body);
    record.stages = translated.stages;
    *handle = nextPixelShader_++;
    pixelShaders_[*handle] = std::move(record);
    return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle)
{
    if (handle != 0 && !pixelShaders_.count(handle))
        return D3DERR_INVALIDCALL;
    pixelShader_ = handle;
    return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle)
{
    if (!pixelShaders_.erase(handle))
        return D3DERR_INVALIDCALL;
    // Deleting the shader in use returns drawing to the texture stages, so that pixelShader_ does
    // not name a missing entry.
    if (pixelShader_ == handle)
        pixelShader_ = 0;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD firstRegister, const void* data, DWORD count)
{
    if (!data || std::uint64_t{firstRegister} + count > 8)
        return D3DERR_INVALIDCALL;
    // A register is four floats, 16 bytes, and the registers lie one after another, so one copy
    // can fill several: first 2 and count 3 writes registers 2, 3 and 4.
    std::memcpy(psConstants_[firstRegister].data(), data, std::size_t{count} * 16);
    return D3D_OK;
}

// ---- swap chains -----------------------------------------------------------------

SwapChain::SwapChain(Device* owner, const D3DPRESENT_PARAMETERS& parameters, HWND target, Surface* backBuffer)
    : device(owner), pp(parameters), window(target), back(backBuffer)
{
    // The chain uses the device's context when it presents, so it keeps the device alive even
    // after the game has released it.
    device->AddRef();
}

SwapChain::~SwapChain()
{
    // The back buffer goes first, because the release after it may be the last one and destroy the
    // device.
    delete back;
    device->Release();
}

HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND override, const RGNDATA*)
{
    // Additional chains are always windowed, so the windowed rule of Device::swapInterval applies.
    const int interval = pp.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC ? 1 : 0;
    if (!presentImage(*device->context(), override ? override : window, *back, sourceRect, destRect, interval))
        return D3DERR_DRIVERINVALIDCALL;
    return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** out)
{
    if (!out || index >= std::max(1u, pp.BackBufferCount))
        return D3DERR_INVALIDCALL;
    back->AddRef();
    *out = back;
    return D3D_OK;
}

IDirect3DDevice8* createDevice(IDirect3D8* d3d, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                               HRESULT* result)
{
    std::string why;
    // A context left over from probing is used if there is one, which saves making a second;
    // otherwise a new one is created, and why receives the reason if that fails.
    std::shared_ptr<Context> ctx = takeProbeContext();
    if (!ctx)
        ctx = Context::create(&why);
    if (!ctx) {
        OutputDebugStringA(("device: " + why + "\n").c_str());
        startFailureNote(why);
        *result = D3DERR_NOTAVAILABLE;
        return nullptr;
    }
    auto* device = new Device(d3d, std::move(ctx), focus, behavior);
    *result = device->setUp(*parameters);
    if (FAILED(*result)) {
        startFailureNote("the OpenGL device could not be set up");
        // Drops the only reference, so the half-made device destroys itself and gives back its
        // reference on d3d.
        device->Release();
        return nullptr;
    }
    return device;
}

}  // namespace gldevice

// ---- read-back -------------------------------------------------------------------

bool glDeviceReadRgba(IDirect3DSurface8* surface, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
{
    auto* s = dynamic_cast<gldevice::Surface*>(surface);
    // Depth and compressed surfaces are refused, because the conversion below works on rows of
    // separate pixels.
    if (!s || s->role == gldevice::Surface::Role::Depth || d3dlayout::isCompressed(s->format))
        return false;
    const UINT pitch = s->pitch();
    std::vector<std::uint8_t> raw(std::size_t{pitch} * s->height);
    if (!s->readRect(RECT{0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)}, raw.data(), pitch))
        return false;
    // Tightly packed, four bytes a pixel with no padding between rows. If a row cannot be
    // converted the caller's vector stays partly filled, while width and height are written only
    // on success.
    rgba.assign(std::size_t{s->width} * s->height * 4, 0);
    for (UINT y = 0; y < s->height; ++y)
        if (!gldevice::d3dRowToRgba(s->format, &raw[std::size_t{y} * pitch], s->width,
                                    &rgba[std::size_t{y} * s->width * 4]))
            return false;
    width = s->width;
    height = s->height;
    return true;
}

bool glDeviceReadRenderTarget(IDirect3DDevice8* device, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height)
{
    auto* d = dynamic_cast<gldevice::Device*>(device);
    // Fails for a device of another kind, and for one without a target.
    return d && d->renderTarget() && glDeviceReadRgba(d->renderTarget(), rgba, width, height);
}

void glDeviceDrawBehind(bool behind)
{
    // Concerns only draws made from now on: turning it off does not flush the draws already held.
    gldevice::drawBehind = behind;
}

void glDeviceSetDrawing(bool drawing)
{
    // While it is off, state changes, checks and scene calls go on as usual, and only clears,
    // draws and presents are left out.
    gldevice::deviceDrawing = drawing;
}

bool glDeviceDrawing()
{
    return gldevice::deviceDrawing;
}

void glDeviceRecordCalls(std::vector<GlDrawRecord>* into, bool countSamples)
{
    // The vector is not owned. It has to outlive the recording, which ends with a call that passes
    // null.
    gldevice::callRecord = into;
    gldevice::countSamples = into && countSamples;
    // Query names are a context's: a new record may start in a new context.
    if (into)
        gldevice::sampleQuery = 0;
}
