// The fixed-function pipeline as generated GLSL. A ProgramKey holds every
// state that changes the code (vertex format, lighting, material sources, fog,
// alpha test, shading, texture stages, coordinate generation); programs are
// generated once per key and cached by the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gldevice {

constexpr int maxStages = 8;
constexpr int maxLights = 8;
constexpr int maxPixelShaderStages = 4;

enum class TextureKind : std::uint8_t { None = 0, Flat = 1, Cube = 2 };
enum class FogKind : std::uint8_t { Off = 0, Vertex = 1, Table = 2, Specular = 3 };

struct StageKey {
    std::uint8_t colorOp;
    std::uint8_t colorArg[3];  // ARG0, ARG1, ARG2
    std::uint8_t alphaOp;
    std::uint8_t alphaArg[3];
    TextureKind texture;           // only when the stage samples
    std::uint8_t coordSet;         // vertex coordinate set
    std::uint8_t coordGen;         // D3DTSS_TCI_* >> 16
    std::uint8_t coordSize;        // floats of that set in the vertex; 0 when missing
    std::uint8_t transformCount;   // D3DTTFF_COUNTn, 0 when disabled
    std::uint8_t projected;
    std::uint8_t pointSampled;     // a flat texture with a point min or mag filter
    std::uint8_t reserved;
};

// Zero-initialise (ProgramKey key{}) before filling, so that equal states give
// equal bytes.
struct ProgramKey {
    std::uint32_t fvf;
    std::uint32_t pixelShader;  // the translated shader's serial; 0 for the stages
    std::uint8_t pretransformed;
    std::uint8_t lighting;
    std::uint8_t colorVertex;
    std::uint8_t diffuseSource;
    std::uint8_t ambientSource;
    std::uint8_t specularSource;
    std::uint8_t emissiveSource;
    std::uint8_t specularEnable;
    std::uint8_t localViewer;
    std::uint8_t normalizeNormals;
    std::uint8_t flat;
    FogKind fog;
    std::uint8_t fogMode;   // D3DFOG_*
    std::uint8_t fogUsesW;  // table fog from w instead of z
    std::uint8_t alphaFunc;  // D3DCMP_*, 0 when there is no test
    std::uint8_t stageCount;  // fixed-function stages in use
    std::uint8_t coordStages;  // stages whose texture coordinates reach the fragment shader
    std::uint8_t lightTypes[maxLights];  // D3DLIGHTTYPE per active light, 0 for none
    std::uint8_t reserved[3];
    StageKey stages[maxStages];
};

bool operator==(const ProgramKey& a, const ProgramKey& b);
struct ProgramKeyHash {
    std::size_t operator()(const ProgramKey& key) const;
};

std::string generateVertexShader(const ProgramKey& key);
// pixelShaderBody: the translated statements when key.pixelShader is set.
std::string generateFragmentShader(const ProgramKey& key, const std::string& pixelShaderBody);

// Uniforms every program may declare; the device looks them up by this index.
enum Uniform : int {
    uWorldView,
    uProjection,
    uNormalMatrix,
    uViewport,
    uAmbient,
    uMaterialDiffuse,
    uMaterialAmbient,
    uMaterialSpecular,
    uMaterialEmissive,
    uMaterialPower,
    uLightDiffuse,
    uLightSpecular,
    uLightAmbient,
    uLightPosition,
    uLightDirection,
    uLightAttenuation,
    uLightSpot,
    uTexMatrix,
    uFog,
    uFogColor,
    uTextureFactor,
    uAlphaRef,
    uPsConst,
    uniformCount,
};
const char* uniformName(int uniform);

}  // namespace gldevice
