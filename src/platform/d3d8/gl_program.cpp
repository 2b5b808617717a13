/*
 * Writes the GLSL text of a vertex and a fragment shader from the settings in a ProgramKey,
 * appending source lines to a string. Choices are settled while the text is built, so the shaders
 * carry few run-time branches and values that change often arrive as uniforms. The two generators
 * must agree on what passes between them: both test coordStages, fog and flat in the same way, so
 * an output declared by one has its input in the other. Camera position, normal and colours flow
 * from the vertex code through the texture stages or a pixel shader body to fog and alpha test.
 * The key's comparison and hash work on its raw bytes.
 */
#include "platform/d3d8/gl_program.h"

#include <cstring>

#include "platform/d3d8/d3d8.h"

namespace gldevice {

// Sixteen one-byte members and no padding. Padding bytes would have unspecified contents and could
// make equal keys compare or hash differently, so a new member should take the reserved byte or
// keep the struct free of gaps.
static_assert(sizeof(StageKey) == 16);

// Compares reserved bytes too, so two keys with the same settings match only if both were zeroed
// before filling.
bool operator==(const ProgramKey& a, const ProgramKey& b)
{
    return std::memcmp(&a, &b, sizeof(ProgramKey)) == 0;
}

// Xors in one byte, then multiplies, so the same bytes in another order give a different sequence
// of steps. It covers exactly the bytes operator== compares; if one of the two skipped a field,
// equal keys could land in different buckets.
std::size_t ProgramKeyHash::operator()(const ProgramKey& key) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof key; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

// The table follows the order of the Uniform enum entry by entry. A new uniform must go in at the
// same position in both; a name left out would shift those after it and leave a null pointer at
// the end. An index out of range gives an empty string.
const char* uniformName(int uniform)
{
    static const char* const names[uniformCount] = {
        "uWorldView",        "uProjection",      "uNormalMatrix",    "uViewport",     "uAmbient",
        "uMaterialDiffuse",  "uMaterialAmbient", "uMaterialSpecular", "uMaterialEmissive", "uMaterialPower",
        "uLightDiffuse",     "uLightSpecular",   "uLightAmbient",    "uLightPosition", "uLightDirection",
        "uLightAttenuation", "uLightSpot",       "uTexMatrix",       "uFog",          "uFogColor",
        "uTextureFactor",    "uAlphaRef",        "uPsConst",
    };
    return uniform >= 0 && uniform < uniformCount ? names[uniform] : "";
}

namespace {

std::string num(int value)
{
    return std::to_string(value);
}

// Decides both whether aNormal is declared and whether main() reads it. A normal in a
// pre-transformed vertex is ignored, since no lighting is done there.
bool hasNormal(const ProgramKey& k)
{
    return !k.pretransformed && (k.fvf & D3DFVF_NORMAL);
}

bool hasDiffuse(const ProgramKey& k)
{
    return (k.fvf & D3DFVF_DIFFUSE) != 0;
}

bool hasSpecular(const ProgramKey& k)
{
    return (k.fvf & D3DFVF_SPECULAR) != 0;
}

// The count field in the vertex format is four bits wide and can hold up to 15, so it is cut to 8,
// which keeps the texture attributes within locations 4 to 11.
int texSets(const ProgramKey& k)
{
    int sets = static_cast<int>((k.fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    return sets > 8 ? 8 : sets;
}

// A material colour from its source: the vertex colour it names when colour
// vertex is on and the vertex has it, else the material's.
std::string materialSource(const ProgramKey& k, std::uint8_t source, const char* material)
{
    // Without the presence test the shader would name an attribute that generateVertexShader did
    // not declare, and would fail to compile.
    if (k.colorVertex && source == D3DMCS_COLOR1 && hasDiffuse(k))
        return "aDiffuse";
    if (k.colorVertex && source == D3DMCS_COLOR2 && hasSpecular(k))
        return "aSpecular";
    return material;
}

// Put before the two colours only; texture coordinates and fog stay interpolated under flat
// shading.
const char* interpolation(const ProgramKey& k)
{
    return k.flat ? "flat " : "";
}

// Builds an expression for how much of the pixel's own colour survives: 1 is no fog, 0 is full
// fog. uFog holds start, end and density in x, y and z. Linear fog from 10 to 50 at depth 20 gives
// (50 - 20) / (50 - 10) = 0.75. The result can leave 0 to 1, so both callers wrap it in a clamp.
std::string fogFactor(std::uint8_t mode, const std::string& depth)
{
    switch (mode) {
    case D3DFOG_EXP:
        return "exp(-uFog.z * " + depth + ")";
    case D3DFOG_EXP2:
        return "exp(-(uFog.z * " + depth + ") * (uFog.z * " + depth + "))";
    case D3DFOG_LINEAR:
        return "((uFog.y - " + depth + ") / (uFog.y - uFog.x))";
    default:
        return "1.0";
    }
}

// Appends the lighting code to main(). The emitted lines read cam and N, so they must come after
// the declarations of both. Light is summed without the material, which is multiplied in once at
// the end.
void lighting(const ProgramKey& k, std::string& s)
{
    s += "    vec4 matDiffuse = " + materialSource(k, k.diffuseSource, "uMaterialDiffuse") + ";\n";
    s += "    vec4 matAmbient = " + materialSource(k, k.ambientSource, "uMaterialAmbient") + ";\n";
    s += "    vec4 matSpecular = " + materialSource(k, k.specularSource, "uMaterialSpecular") + ";\n";
    s += "    vec4 matEmissive = " + materialSource(k, k.emissiveSource, "uMaterialEmissive") + ";\n";
    s += "    vec3 diffuseSum = vec3(0.0);\n    vec3 ambientSum = vec3(0.0);\n    vec3 specularSum = vec3(0.0);\n";
    // Camera space looks along +z, so a distant viewer is reached along -z from any vertex; the
    // local viewer uses the true direction to the origin instead.
    if (k.specularEnable)
        s += std::string("    vec3 toEye = ") + (k.localViewer ? "normalize(-cam.xyz)" : "vec3(0.0, 0.0, -1.0)") +
             ";\n";
    for (int i = 0; i < maxLights; ++i) {
        const int type = k.lightTypes[i];
        // Empty slots emit nothing but the others keep their own index, so the uniform arrays are
        // filled by slot and may have gaps.
        if (type == 0)
            continue;
        const std::string n = num(i);
        // The braces give each light its own scope; without them L and att would be declared twice
        // with two lights on.
        s += "    {\n";
        if (type == D3DLIGHT_DIRECTIONAL) {
            s += "        vec3 L = -uLightDirection[" + n + "];\n        float att = 1.0;\n";
        } else {
            s += "        vec3 toLight = uLightPosition[" + n + "] - cam.xyz;\n";
            s += "        float d = length(toLight);\n";
            // A vertex exactly at the light has no direction, and dividing by zero would spread
            // NaN into the sums.
            s += "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0);\n";
            s += "        vec4 A = uLightAttenuation[" + n + "];\n";
            s += "        float den = A.x + A.y * d + A.z * d * d;\n";
            // A.x, A.y and A.z are the constant, linear and quadratic terms, A.w the range. With A
            // = (1, 0, 0.25, 100) and d = 2, den is 2 and att 0.5. Beyond the range the light
            // contributes nothing.
            s += "        float att = d > A.w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
            if (type == D3DLIGHT_SPOT) {
                s += "        vec3 S = uLightSpot[" + n + "];\n";
                s += "        float rho = dot(-L, uLightDirection[" + n + "]);\n";
                // S.x is the cosine of the inner cone, S.y of the outer, S.z the falloff. With S =
                // (0.9, 0.7, 1) and rho = 0.8 the factor is 0.1 / 0.2 = 0.5. When both cosines are
                // equal one of the first two tests always catches rho, so the division by zero is
                // not reached.
                s += "        float spot = rho > S.x ? 1.0 : (rho <= S.y ? 0.0 : "
                     "pow((rho - S.y) / (S.x - S.y), S.z));\n";
                s += "        att *= spot;\n";
            }
        }
        s += "        float NdotL = max(dot(N, L), 0.0);\n";
        s += "        diffuseSum += att * NdotL * uLightDiffuse[" + n + "].rgb;\n";
        // Ambient light fades with distance and cone but not with the angle to the surface.
        s += "        ambientSum += att * uLightAmbient[" + n + "].rgb;\n";
        if (k.specularEnable) {
            // Surfaces turned away from the light get no highlight, even where the half vector
            // would still give one.
            s += "        if (NdotL > 0.0) {\n";
            s += "            vec3 H = normalize(toEye + L);\n";
            s += "            float NdotH = max(dot(N, H), 0.0);\n";
            // pow(0, 0) is undefined in GLSL, so a power of zero is answered with 1 directly.
            s += "            float shine = uMaterialPower > 0.0 ? pow(NdotH, uMaterialPower) : 1.0;\n";
            s += "            specularSum += att * shine * uLightSpecular[" + n + "].rgb;\n";
            s += "        }\n";
        }
        s += "    }\n";
    }
    // Alpha comes from the diffuse source alone; lights do not change it.
    s += "    vDiffuse = vec4(clamp(matEmissive.rgb + matAmbient.rgb * (uAmbient.rgb + ambientSum) + "
         "matDiffuse.rgb * diffuseSum, 0.0, 1.0), clamp(matDiffuse.a, 0.0, 1.0));\n";
    // With specular off the colour is zero but the alpha is kept, because a texture stage can
    // still read it through D3DTA_SPECULAR.
    if (k.specularEnable)
        s += "    vSpecular = vec4(clamp(matSpecular.rgb * specularSum, 0.0, 1.0), clamp(matSpecular.a, 0.0, 1.0));\n";
    else
        s += "    vSpecular = vec4(0.0, 0.0, 0.0, clamp(matSpecular.a, 0.0, 1.0));\n";
}

// The coordinates of one stage: the vertex set or a generated vector, filled
// out to four components (the one after the last is 1), then transformed.
void stageCoordinates(const ProgramKey& k, int stage, std::string& s)
{
    const StageKey& st = k.stages[stage];
    const std::string n = num(stage);
    std::string c;
    int size = st.coordSize;
    // coordGen holds the generation mode already shifted down by 16, hence the shifted case
    // labels. Pre-transformed vertices have no camera-space data, so the generated modes give them
    // a zero vector.
    switch (st.coordGen) {
    case D3DTSS_TCI_CAMERASPACENORMAL >> 16:
        c = k.pretransformed ? "vec3(0.0)" : "N";
        size = 3;
        break;
    case D3DTSS_TCI_CAMERASPACEPOSITION >> 16:
        c = k.pretransformed ? "vec3(0.0)" : "cam.xyz";
        size = 3;
        break;
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16:
        if (k.pretransformed) {
            c = "vec3(0.0)";
        } else {
            // reflect() wants the vector from the eye to the vertex, the opposite of toEye in
            // lighting(), so the signs here are reversed on purpose.
            const std::string eye = k.localViewer ? "normalize(cam.xyz)" : "vec3(0.0, 0.0, 1.0)";
            c = "reflect(" + eye + ", N)";
        }
        size = 3;
        break;
    default:
        // A set missing from the vertex must not be named, as its attribute may not be declared.
        // It becomes two zeros, which fill out to (0, 0, 1, 0).
        c = size ? "aTex" + num(st.coordSet) : "vec2(0.0)";
        if (!size)
            size = 2;
        break;
    }
    std::string v;
    // The 1 after the last coordinate lets a texture matrix translate: (0.25, 0.5) becomes (0.25,
    // 0.5, 1, 0), and the matrix elements that multiply the third component act as the offset.
    switch (size) {
    case 1:
        v = "vec4(" + c + ".x, 1.0, 0.0, 0.0)";
        break;
    case 2:
        v = "vec4(" + c + ".xy, 1.0, 0.0)";
        break;
    case 3:
        v = "vec4(" + c + ".xyz, 1.0)";
        break;
    default:
        v = "vec4(" + c + ")";
        break;
    }
    // Pre-transformed vertices keep their coordinates as given.
    if (st.transformCount && !k.pretransformed)
        v = "uTexMatrix[" + n + "] * " + v;
    s += "    vTex" + n + " = " + v + ";\n";
}

}  // namespace

// Emits declarations first, then main() in a fixed order: position with cam and N, colours,
// texture coordinates, fog. The later parts read cam, N or gl_Position, so they cannot move ahead
// of the first.
std::string generateVertexShader(const ProgramKey& k)
{
    std::string s = "#version 450 core\n";
    // Attribute locations do not depend on which attributes are present: texture sets start at 4
    // even when normal and colours are absent.
    s += "layout(location = 0) in vec4 aPosition;\n";
    if (hasNormal(k))
        s += "layout(location = 1) in vec3 aNormal;\n";
    if (hasDiffuse(k))
        s += "layout(location = 2) in vec4 aDiffuse;\n";
    if (hasSpecular(k))
        s += "layout(location = 3) in vec4 aSpecular;\n";
    for (int i = 0; i < texSets(k); ++i)
        s += "layout(location = " + num(4 + i) + ") in vec4 aTex" + num(i) + ";\n";
    // These are declared whatever the key says. Ones the code does not use may be dropped by the
    // GLSL compiler, and then have no location to set. The array sizes of 8 are written out and
    // must follow maxLights and maxStages.
    s += "uniform mat4 uWorldView;\nuniform mat4 uProjection;\nuniform mat3 uNormalMatrix;\nuniform vec4 uViewport;\n";
    s += "uniform vec4 uAmbient;\nuniform vec4 uMaterialDiffuse;\nuniform vec4 uMaterialAmbient;\n";
    s += "uniform vec4 uMaterialSpecular;\nuniform vec4 uMaterialEmissive;\nuniform float uMaterialPower;\n";
    s += "uniform vec4 uLightDiffuse[8];\nuniform vec4 uLightSpecular[8];\nuniform vec4 uLightAmbient[8];\n";
    s += "uniform vec3 uLightPosition[8];\nuniform vec3 uLightDirection[8];\nuniform vec4 uLightAttenuation[8];\n";
    s += "uniform vec3 uLightSpot[8];\nuniform mat4 uTexMatrix[8];\nuniform vec3 uFog;\n";
    s += std::string(interpolation(k)) + "out vec4 vDiffuse;\n";
    s += std::string(interpolation(k)) + "out vec4 vSpecular;\n";
    for (int i = 0; i < maxStages; ++i)
        if (k.coordStages & (1u << i))
            s += "out vec4 vTex" + num(i) + ";\n";
    if (k.fog != FogKind::Off)
        s += "out float vFog;\n";
    s += "void main()\n{\n";
    // Pixel centres sit on integers: geometry moves half a pixel right and down.
    // Rows are stored top-down, which turns GL's tie rule for edges through a
    // pixel centre upside down; down by 1/256 less than half a pixel, a top
    // edge on a centre takes the row and a bottom edge leaves it, as in
    // Direct3D.
    if (k.pretransformed) {
        // Screen coordinates; w is 1 / rhw.
        s += "    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n";
        // In a viewport 640 wide starting at 0, x = 0 gives 0.5 * 2 / 640 - 1, the centre of the
        // first pixel. The y offset 0.49609375 is 1/2 - 1/256, and y is flipped because screen
        // rows count downwards.
        s += "    vec2 ndc = vec2((aPosition.x + 0.5 - uViewport.x) * 2.0 / uViewport.z - 1.0,\n"
             "                    1.0 - (aPosition.y + 0.49609375 - uViewport.y) * 2.0 / uViewport.w);\n";
        // Multiplying by w cancels the later perspective divide, so the position stays put while
        // colours and coordinates are interpolated with perspective.
        s += "    gl_Position = vec4(ndc * w, aPosition.z * w, w);\n";
        s += "    vec4 cam = vec4(0.0, 0.0, w, 1.0);\n";
        s += "    vec3 N = vec3(0.0);\n";
    } else {
        s += "    vec4 cam = uWorldView * vec4(aPosition.xyz, 1.0);\n";
        s += "    gl_Position = uProjection * cam;\n";
        // The same shift in clip space: a pixel is 2 / width wide after the divide, so half a
        // pixel is 1 / width, scaled by w beforehand. For y, 0.9921875 is twice 0.49609375.
        s += "    gl_Position.x += gl_Position.w / uViewport.z;\n";
        s += "    gl_Position.y -= gl_Position.w * 0.9921875 / uViewport.w;\n";
        if (hasNormal(k)) {
            s += "    vec3 N = uNormalMatrix * aNormal;\n";
            // normalize() of a zero vector is undefined, so such a normal stays zero and gets no
            // diffuse light.
            if (k.normalizeNormals)
                s += "    N = dot(N, N) > 0.0 ? normalize(N) : N;\n";
        } else {
            s += "    vec3 N = vec3(0.0);\n";
        }
    }
    if (k.lighting && !k.pretransformed) {
        lighting(k, s);
    } else {
        // Unlit vertices lacking a colour get white diffuse and zero specular, so modulating by
        // the one or adding the other changes nothing.
        s += std::string("    vDiffuse = ") + (hasDiffuse(k) ? "aDiffuse" : "vec4(1.0)") + ";\n";
        s += std::string("    vSpecular = ") + (hasSpecular(k) ? "aSpecular" : "vec4(0.0)") + ";\n";
    }
    for (int i = 0; i < maxStages; ++i)
        if (k.coordStages & (1u << i))
            stageCoordinates(k, i, s);
    switch (k.fog) {
    // Pre-transformed vertices have no camera depth, so their factor is read from the specular
    // alpha, and 1.0, no fog, stands in when that colour is absent.
    case FogKind::Vertex:
        if (k.pretransformed)
            s += std::string("    vFog = ") + (hasSpecular(k) ? "aSpecular.a" : "1.0") + ";\n";
        else
            s += "    vFog = clamp(" + fogFactor(k.fogMode, "cam.z") + ", 0.0, 1.0);\n";
        break;
    case FogKind::Table:
        // Not a factor yet: w is passed on and the fragment shader works out the fog per pixel, or
        // uses the fragment's z when fogUsesW is off.
        s += "    vFog = gl_Position.w;\n";
        break;
    case FogKind::Specular:
        s += std::string("    vFog = ") + (hasSpecular(k) ? "aSpecular.a" : "1.0") + ";\n";
        break;
    case FogKind::Off:
        break;
    }
    s += "}\n";
    return s;
}

namespace {

// Turns one texture stage argument into a GLSL operand, a float for alpha and a vec3 for colour.
// The selector bits pick the source, then the modifier bits apply, replicate before complement:
// texture with both in stage 1 gives "(1.0 - tex1.aaa)".
std::string argument(std::uint8_t arg, int stage, bool alpha)
{
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        v = "diffuse";
        break;
    case D3DTA_CURRENT:
        v = stage == 0 ? "diffuse" : "current";
        break;
    case D3DTA_TEXTURE:
        v = "tex" + num(stage);
        break;
    case D3DTA_TFACTOR:
        v = "uTextureFactor";
        break;
    case D3DTA_SPECULAR:
        v = "specular";
        break;
    default:
        v = "vec4(1.0)";
        break;
    }
    if (alpha)
        v += ".a";
    else if (arg & D3DTA_ALPHAREPLICATE)
        v += ".aaa";
    else
        v += ".rgb";
    if (arg & D3DTA_COMPLEMENT)
        v = "(1.0 - " + v + ")";
    return v;
}

// Operands come back as plain names or in parentheses, so they can be joined without more
// brackets. Results are not clamped here; the stage block does that. An operation without a case
// also passes the current value on.
std::string operation(std::uint8_t op, const std::uint8_t args[3], int stage, bool alpha)
{
    const std::string a0 = argument(args[0], stage, alpha);
    const std::string a1 = argument(args[1], stage, alpha);
    const std::string a2 = argument(args[2], stage, alpha);
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    // Argument 1 is weighted by the texture's alpha, argument 2 by the rest, which is why mix()
    // takes them in reverse.
    case D3DTOP_BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", tex" + num(stage) + ".a)";
    case D3DTOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    default:  // disabled: the stage passes the current value on
        return argument(D3DTA_CURRENT, stage, alpha);
    }
}

bool compareNeeded(std::uint8_t func)
{
    return func != 0 && func != D3DCMP_ALWAYS;
}

// The text refers to a float named a, which the caller must have declared, and to uAlphaRef on the
// same 0 to 255 scale.
std::string compareExpression(std::uint8_t func)
{
    switch (func) {
    case D3DCMP_NEVER:
        return "false";
    case D3DCMP_LESS:
        return "a < uAlphaRef";
    case D3DCMP_EQUAL:
        return "a == uAlphaRef";
    case D3DCMP_LESSEQUAL:
        return "a <= uAlphaRef";
    case D3DCMP_GREATER:
        return "a > uAlphaRef";
    case D3DCMP_NOTEQUAL:
        return "a != uAlphaRef";
    case D3DCMP_GREATEREQUAL:
        return "a >= uAlphaRef";
    default:
        return "true";
    }
}

}  // namespace

// Emits the inputs, one sampling function per stage, then main(): colour from the pixel shader
// body or the stages, then fog, then the alpha test. The body is pasted in unchanged and must
// leave r0 declared in the scope of main().
std::string generateFragmentShader(const ProgramKey& k, const std::string& pixelShaderBody)
{
    std::string s = "#version 450 core\n";
    s += std::string(interpolation(k)) + "in vec4 vDiffuse;\n";
    s += std::string(interpolation(k)) + "in vec4 vSpecular;\n";
    for (int i = 0; i < maxStages; ++i)
        if (k.coordStages & (1u << i))
            s += "in vec4 vTex" + num(i) + ";\n";
    if (k.fog != FogKind::Off)
        s += "in float vFog;\n";
    s += "uniform vec4 uTextureFactor;\nuniform vec3 uFog;\nuniform vec4 uFogColor;\nuniform float uAlphaRef;\n";
    s += "uniform vec4 uPsConst[8];\n";
    s += "layout(location = 0) out vec4 oColor;\n";
    s += "vec4 zeptDiffuse;\nvec4 zeptSpecular;\n";
    // One sampling function per stage: its texture at its coordinates, or
    // opaque black when the stage has none.
    for (int i = 0; i < maxStages; ++i) {
        const StageKey& st = k.stages[i];
        const std::string n = num(i);
        // Without coordinates the vTex input does not exist, so both it and a texture are needed
        // before the sampler is declared. The sampler's binding equals the stage number.
        const bool coords = (k.coordStages & (1u << i)) != 0;
        if (coords && st.texture == TextureKind::Flat)
            s += "layout(binding = " + n + ") uniform sampler2D uTex" + n + ";\n";
        else if (coords && st.texture == TextureKind::Cube)
            s += "layout(binding = " + n + ") uniform samplerCube uTex" + n + ";\n";
        s += "vec4 zeptSample" + n + "()\n{\n";
        if (!coords || st.texture == TextureKind::None) {
            s += "    return vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
            continue;
        }
        s += "    vec4 c = vTex" + n + ";\n";
        if (st.projected) {
            // Divided by the last component the stage produces.
            const int produced = st.coordGen ? 3 : (st.coordSize ? st.coordSize : 2);
            const int last = (st.transformCount && !k.pretransformed ? st.transformCount : produced) - 1;
            const char* component = last <= 0 ? "x" : last == 1 ? "y" : last == 2 ? "z" : "w";
            s += std::string("    c /= c.") + component + ";\n";
        }
        if (st.texture == TextureKind::Cube) {
            s += "    return texture(uTex" + n + ", c.xyz);\n}\n";
            continue;
        }
        if (st.pointSampled) {
            // The hardware addresses texels in fixed point, 8 bits below the
            // texel: a coordinate on a texel's edge takes that texel, where
            // interpolated floats may land a hair short of it.
            s += "    vec2 texels = vec2(textureSize(uTex" + n + ", 0)) * 256.0;\n";
            // On a texture 256 wide, 0.499999 * 65536 is about 32767.93 and rounds to 32768, the
            // first step of texel 128. The added half step then keeps the coordinate off the edge
            // itself.
            s += "    c.xy = (floor(c.xy * texels + 0.5) + 0.5) / texels;\n";
        }
        s += "    return texture(uTex" + n + ", c.xy);\n}\n";
    }
    s += "void main()\n{\n";
    s += "    zeptDiffuse = vDiffuse;\n    zeptSpecular = vSpecular;\n";
    s += "    vec4 diffuse = vDiffuse;\n    vec4 specular = vSpecular;\n";
    // A pixel shader replaces the whole stage cascade, including the specular addition after it.
    if (k.pixelShader) {
        s += pixelShaderBody;
        s += "    vec4 current = clamp(r0, 0.0, 1.0);\n";
    } else {
        s += "    vec4 current = diffuse;\n";
        for (int i = 0; i < k.stageCount; ++i) {
            const StageKey& st = k.stages[i];
            const std::string n = num(i);
            s += "    {\n";
            s += "        vec4 tex" + n + " = zeptSample" + n + "();\n";
            // Colour and alpha are both worked out from the old current before it is replaced, so
            // a stage's alpha never sees that stage's new colour. The clamp keeps each stage's
            // input within 0 to 1, even after a doubling or an addition.
            s += "        vec3 c = " + operation(st.colorOp, st.colorArg, i, false) + ";\n";
            s += "        float a = " + operation(st.alphaOp, st.alphaArg, i, true) + ";\n";
            s += "        current = clamp(vec4(c, a), 0.0, 1.0);\n";
            s += "    }\n";
        }
        if (k.specularEnable)
            s += "    current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    }
    switch (k.fog) {
    case FogKind::Vertex:
    case FogKind::Specular:
        // Needed for the specular alpha, which reaches this point unclamped from the vertex. With
        // f = 0.25 the pixel keeps a quarter of its colour; fog leaves alpha alone, so the alpha
        // test below is unaffected by it.
        s += "    float f = clamp(vFog, 0.0, 1.0);\n";
        s += "    current.rgb = mix(uFogColor.rgb, current.rgb, f);\n";
        break;
    case FogKind::Table:
        s += std::string("    float depth = ") + (k.fogUsesW ? "vFog" : "gl_FragCoord.z") + ";\n";
        s += "    float f = clamp(" + fogFactor(k.fogMode, "depth") + ", 0.0, 1.0);\n";
        s += "    current.rgb = mix(uFogColor.rgb, current.rgb, f);\n";
        break;
    case FogKind::Off:
        break;
    }
    // Alpha is rounded to the nearest step, so 0.5 becomes floor(128.0) = 128 and equality tests
    // work on whole numbers. With no test, or one that always passes, no discard is emitted.
    if (compareNeeded(k.alphaFunc)) {
        // Compared as the 8-bit values the frame buffer and the reference hold.
        s += "    float a = floor(current.a * 255.0 + 0.5);\n";
        s += "    if (!(" + compareExpression(k.alphaFunc) + "))\n        discard;\n";
    }
    s += "    oColor = current;\n}\n";
    return s;
}

}  // namespace gldevice
