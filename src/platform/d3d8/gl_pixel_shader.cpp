/*
 * Translates a ps.1.0 token stream into the text of a GLSL function body. Translator::run walks
 * the tokens once; instruction decodes one operation, with destination and source reading its
 * parameters through next, and returns its statements in two halves, computing and storing. run
 * holds these back so that co-issued instructions compute before either stores. The first failure
 * is kept as the error and ends the walk. The result relies on names that the surrounding shader
 * must provide: zeptSample0 to zeptSample3, zeptDiffuse, zeptSpecular and uPsConst.
 */
#include "platform/d3d8/gl_pixel_shader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gldevice {

namespace {

// Token layout of the published shader format.
constexpr DWORD versionPs10 = 0xFFFF0100u;
constexpr DWORD endToken = 0x0000FFFFu;
constexpr DWORD opcodeMask = 0x0000FFFFu;
// Set on an instruction that runs together with the one before it.
constexpr DWORD coIssueBit = 0x40000000u;
constexpr DWORD parameterBit = 0x80000000u;
constexpr DWORD registerNumberMask = 0x00001FFFu;
constexpr int registerTypeShift = 28;
constexpr DWORD registerTypeMask = 0x70000000u;
constexpr int writeMaskShift = 16;
constexpr int resultModifierShift = 20;
constexpr int resultShiftShift = 24;
constexpr int swizzleShift = 16;
constexpr int sourceModifierShift = 24;
constexpr DWORD saturateModifier = 1;

enum Opcode : DWORD {
    opNop = 0,
    opMov = 1,
    opAdd = 2,
    opSub = 3,
    opMad = 4,
    opMul = 5,
    opDp3 = 8,
    opLrp = 18,
    opTex = 66,
    opCnd = 80,
    opDef = 81,
    opComment = 0xFFFE,
};

enum RegisterType : DWORD {
    regTemp = 0,
    regInput = 1,
    regConst = 2,
    regTexture = 3,
};

enum SourceModifier : DWORD {
    modNone = 0,
    modNegate = 1,
    modBias = 2,
    modBiasNegate = 3,
    modSign = 4,
    modSignNegate = 5,
    modComplement = 6,
};

// An empty compute marks tex and def, which run does not hold back for pairing.
struct Instruction {
    std::string compute;  // statements that leave the result in a temporary
    std::string write;    // statements that store it
};

// Good for one run: the position, register masks and collected text are not reset. The tokens are
// borrowed and must outlive the translator.
class Translator {
public:
    explicit Translator(const DWORD* tokens) : in(tokens) {}

    PixelShaderProgram run();

private:
    // Keeps the first message, the one nearest the cause, and returns false so that a caller can
    // report and leave in one statement.
    bool fail(const std::string& why)
    {
        if (error.empty())
            error = why;
        return false;
    }

    // The next token, or false at the length limit.
    bool next(DWORD& token)
    {
        // The stream carries no length of its own, so this limit is what stops the reading when
        // the end token is absent.
        if (pos >= maxPixelShaderTokens)
            return fail("no end token within the length limit");
        token = in[pos++];
        return true;
    }

    bool registerName(DWORD token, bool destination, std::string& name);
    bool source(std::string& expr);
    bool destination(DWORD& mask, DWORD& shift, bool& saturate, std::string& name);
    bool instruction(DWORD token, Instruction& out);

    const DWORD* in;
    std::size_t pos = 0;
    std::string error;
    // One bit per register: loading t0 and t2 gives 1 + 4 = 5.
    unsigned stages = 0;      // texture registers loaded by tex
    unsigned written = 0;     // temporaries written (bit per register)
    // Kept apart from the body because run places it after the c0-c7 declarations and before the
    // first instruction. A def therefore replaces the value from uPsConst for the whole shader,
    // wherever it stands in the stream.
    std::string defines;      // constants from def
    int serial = 0;
};

bool Translator::registerName(DWORD token, bool destination, std::string& name)
{
    if (!(token & parameterBit))
        return fail("a parameter token without its marker bit");
    // For example, 0xB0000001 has the marker bit set, type 3 and number 1, which names t1.
    const DWORD type = (token & registerTypeMask) >> registerTypeShift;
    const DWORD number = token & registerNumberMask;
    char buffer[16];
    switch (type) {
    case regTemp:
        if (number > 1)
            return fail("temporary register r" + std::to_string(number));
        // Tracked by register, not by component: after a write to r0.w alone, reading r0.xyz
        // passes and gives the 0.0 that run declares it with.
        if (!destination && !(written & (1u << number)))
            return fail("r" + std::to_string(number) + " read before it is written");
        std::snprintf(buffer, sizeof buffer, "r%u", number);
        break;
    case regInput:
        if (number > 1 || destination)
            return fail("colour register v" + std::to_string(number));
        std::snprintf(buffer, sizeof buffer, "v%u", number);
        break;
    case regConst:
        if (number > 7 || destination)
            return fail("constant register c" + std::to_string(number));
        std::snprintf(buffer, sizeof buffer, "c%u", number);
        break;
    case regTexture:
        if (number > 3)
            return fail("texture register t" + std::to_string(number));
        // Applies to destinations as well, so arithmetic may overwrite a texture register only
        // after tex has loaded it.
        if (!(stages & (1u << number)))
            return fail("t" + std::to_string(number) + " used before tex loads it");
        std::snprintf(buffer, sizeof buffer, "t%u", number);
        break;
    default:
        return fail("register type " + std::to_string(type));
    }
    name = buffer;
    return true;
}

bool Translator::source(std::string& expr)
{
    DWORD token = 0;
    if (!next(token))
        return false;
    std::string name;
    if (!registerName(token, false, name))
        return false;
    const DWORD swizzle = (token >> swizzleShift) & 0xFF;
    const DWORD modifier = (token >> sourceModifierShift) & 0xF;
    std::string value = name;
    // Two bits choose each component, lowest pair first. 0xE4 is 11 10 01 00, plain xyzw, and
    // needs no suffix; 0xFF gives .wwww and 0x1B gives .wzyx.
    if (swizzle != 0xE4) {
        static const char components[] = "xyzw";
        value += ".";
        for (int i = 0; i < 4; ++i)
            value += components[(swizzle >> (2 * i)) & 3];
    }
    // Each modified form is parenthesised because instruction joins operands with bare operators;
    // a negated r1 subtracted from r0 must read r0 - (-r1). As values, 0.75 becomes 0.25 under
    // modBias and 0.5 under modSign.
    switch (modifier) {
    case modNone:
        expr = value;
        break;
    case modNegate:
        expr = "(-" + value + ")";
        break;
    case modBias:
        expr = "(" + value + " - 0.5)";
        break;
    case modBiasNegate:
        expr = "(0.5 - " + value + ")";
        break;
    case modSign:
        expr = "(2.0 * (" + value + " - 0.5))";
        break;
    case modSignNegate:
        expr = "(-2.0 * (" + value + " - 0.5))";
        break;
    case modComplement:
        expr = "(1.0 - " + value + ")";
        break;
    default:
        return fail("source modifier " + std::to_string(modifier));
    }
    return true;
}

bool Translator::destination(DWORD& mask, DWORD& shift, bool& saturate, std::string& name)
{
    DWORD token = 0;
    if (!next(token))
        return false;
    if (!registerName(token, true, name))
        return false;
    mask = (token >> writeMaskShift) & 0xF;
    const DWORD modifier = (token >> resultModifierShift) & 0xF;
    shift = (token >> resultShiftShift) & 0xF;
    if (modifier & ~saturateModifier)
        return fail("result modifier " + std::to_string(modifier));
    saturate = (modifier & saturateModifier) != 0;
    // The field is a signed four-bit power of two: 1 and 2 multiply by 2 and 4, and 0xF, which is
    // -1, halves.
    if (shift != 0 && shift != 1 && shift != 2 && shift != 0xF)
        return fail("result shift " + std::to_string(shift));
    if (mask == 0)
        return fail("an empty write mask");
    return true;
}

// Consumes exactly the parameters its opcode takes, since the next token read by run must be an
// instruction again. An unknown opcode has to fail, as its parameter count is not known.
bool Translator::instruction(DWORD token, Instruction& out)
{
    const DWORD opcode = token & opcodeMask;
    int sources = 0;
    switch (opcode) {
    case opMov:
        sources = 1;
        break;
    case opAdd:
    case opSub:
    case opMul:
    case opDp3:
        sources = 2;
        break;
    case opMad:
    case opLrp:
    case opCnd:
        sources = 3;
        break;
    // Decodes its register by hand because registerName refuses a texture register that is not
    // loaded yet, and loading it is the purpose here.
    case opTex: {
        DWORD reg = 0;
        if (!next(reg))
            return false;
        const DWORD type = (reg & registerTypeMask) >> registerTypeShift;
        const DWORD number = reg & registerNumberMask;
        if (!(reg & parameterBit) || type != regTexture || number > 3)
            return fail("tex into something other than t0-t3");
        if (stages & (1u << number))
            return fail("t" + std::to_string(number) + " loaded twice");
        stages |= 1u << number;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "    t%u = zeptSample%u();\n", number, number);
        out.write = buffer;
        return true;
    }
    case opDef: {
        DWORD reg = 0;
        if (!next(reg))
            return false;
        const DWORD type = (reg & registerTypeMask) >> registerTypeShift;
        const DWORD number = reg & registerNumberMask;
        if (!(reg & parameterBit) || type != regConst || number > 7)
            return fail("def of something other than c0-c7");
        float values[4];
        for (float& v : values) {
            DWORD bits = 0;
            if (!next(bits))
                return false;
            // The token holds the bits of a float, so they are copied, not converted. Infinities
            // and NaNs are refused because they would print as words that are not GLSL numbers;
            // nine significant digits are enough to restore any float exactly.
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                return fail("def of a value that is not a number");
        }
        char buffer[160];
        // Constants hold -1 to 1, as the hardware of this shader version does.
        std::snprintf(buffer, sizeof buffer, "    c%u = clamp(vec4(%.9g, %.9g, %.9g, %.9g), -1.0, 1.0);\n", number,
                      values[0], values[1], values[2], values[3]);
        defines += buffer;
        return true;
    }
    default:
        return fail("instruction " + std::to_string(opcode));
    }

    DWORD mask = 0;
    DWORD shift = 0;
    bool saturate = false;
    std::string dest;
    if (!destination(mask, shift, saturate, dest))
        return false;
    std::string s[3];
    for (int i = 0; i < sources; ++i)
        if (!source(s[i]))
            return false;

    std::string expr;
    switch (opcode) {
    case opMov:
        expr = s[0];
        break;
    case opAdd:
        expr = s[0] + " + " + s[1];
        break;
    case opSub:
        expr = s[0] + " - " + s[1];
        break;
    case opMul:
        expr = s[0] + " * " + s[1];
        break;
    case opDp3:
        // The inner vec4 lets .xyz follow any operand expression, and the outer one spreads the
        // scalar over all four components.
        expr = "vec4(dot(vec4(" + s[0] + ").xyz, vec4(" + s[1] + ").xyz))";
        break;
    case opMad:
        expr = s[0] + " * " + s[1] + " + " + s[2];
        break;
    case opLrp:
        // The first source is the weight of the second, so the operands go to mix in reverse:
        // weight 0.25 with sources 1 and 0 gives 0.25.
        expr = "mix(vec4(" + s[2] + "), vec4(" + s[1] + "), vec4(" + s[0] + "))";
        break;
    case opCnd:
        // One test on w picks the whole vector, and exactly 0.5 takes the third source.
        expr = "(vec4(" + s[0] + ").w > 0.5 ? vec4(" + s[1] + ") : vec4(" + s[2] + "))";
        break;
    default:
        break;
    }
    // Scaling comes before the clamp, so 0.75 doubled is 1.5 and is stored as 1.0. Without
    // saturation the lower bound is -1, not 0.
    const char* scale = shift == 1 ? " * 2.0" : shift == 2 ? " * 4.0" : shift == 0xF ? " * 0.5" : "";
    const char* low = saturate ? "0.0" : "-1.0";
    // The serial keeps the names distinct, as all temporaries are declared in one scope.
    const std::string temp = "q" + std::to_string(serial++);
    out.compute = "    vec4 " + temp + " = clamp(vec4(" + expr + ")" + scale + ", " + low + ", 1.0);\n";
    std::string components;
    static const char names[] = "xyzw";
    // Mask bits 0 to 3 stand for x to w. The same components appear on both sides of the store, so
    // mask 8 into r0 gives r0.w = q0.w for the first temporary.
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            components += names[i];
    out.write = "    " + dest + "." + components + " = " + temp + "." + components + ";\n";
    // Marked only after the sources were read, so a first instruction that copies r0 to itself is
    // refused. One digit is enough because registerName allows only r0 and r1.
    if (dest[0] == 'r')
        written |= 1u << (dest[1] - '0');
    return true;
}

PixelShaderProgram Translator::run()
{
    PixelShaderProgram result;
    DWORD token = 0;
    if (!next(token))
        return result;
    if (token != versionPs10) {
        result.error = "version token " + std::to_string(token) + " is not ps.1.0";
        return result;
    }
    std::string body;
    std::vector<Instruction> group;
    // All computing goes before all storing. If a pair writes r0.xyz and r0.w and both read r0, q0
    // and q1 are computed from the old r0 before either part of it changes; storing one at a time
    // would feed the first result into the second.
    auto flush = [&] {
        for (const Instruction& i : group)
            body += i.compute;
        for (const Instruction& i : group)
            body += i.write;
        group.clear();
    };
    for (;;) {
        if (!next(token))
            break;
        if (token == endToken) {
            flush();
            result.ok = error.empty();
            result.error = error;
            // Registers become local variables. Temporaries and texture registers start at zero,
            // and constants are clamped to the same -1 to 1 range as those from def.
            result.body = "    vec4 r0 = vec4(0.0);\n    vec4 r1 = vec4(0.0);\n"
                          "    vec4 t0 = vec4(0.0);\n    vec4 t1 = vec4(0.0);\n"
                          "    vec4 t2 = vec4(0.0);\n    vec4 t3 = vec4(0.0);\n"
                          "    vec4 v0 = zeptDiffuse;\n    vec4 v1 = zeptSpecular;\n"
                          "    vec4 c0 = clamp(uPsConst[0], -1.0, 1.0);\n    vec4 c1 = clamp(uPsConst[1], -1.0, 1.0);\n"
                          "    vec4 c2 = clamp(uPsConst[2], -1.0, 1.0);\n    vec4 c3 = clamp(uPsConst[3], -1.0, 1.0);\n"
                          "    vec4 c4 = clamp(uPsConst[4], -1.0, 1.0);\n    vec4 c5 = clamp(uPsConst[5], -1.0, 1.0);\n"
                          "    vec4 c6 = clamp(uPsConst[6], -1.0, 1.0);\n    vec4 c7 = clamp(uPsConst[7], -1.0, 1.0);\n" +
                          defines + body;
            result.stages = stages;
            result.tokens = pos;
            // r0 carries the shader's output colour, so a stream that does not write it is refused
            // even when each instruction was valid.
            if (result.ok && !(written & 1u)) {
                result.ok = false;
                result.error = "r0 is never written";
            }
            return result;
        }
        const DWORD opcode = token & opcodeMask;
        if (opcode == opComment) {
            // Bits 16 to 30 count the tokens that follow: 0x0003FFFE skips three. They are jumped
            // over unread, so their contents cannot be taken for instructions. At least one token
            // within the limit must remain for the end token.
            const std::size_t length = (token >> 16) & 0x7FFF;
            if (pos + length >= maxPixelShaderTokens) {
                fail("a comment beyond the length limit");
                break;
            }
            pos += length;
            continue;
        }
        if (token & parameterBit) {
            fail("a parameter token where an instruction was expected");
            break;
        }
        if (opcode == opNop)
            continue;
        const bool coIssued = (token & coIssueBit) != 0;
        // An instruction without the bit closes the group before it. Since tex and def leave the
        // group empty, a co-issued instruction straight after one of them is refused.
        if (!coIssued)
            flush();
        else if (group.empty()) {
            fail("a co-issued instruction without one before it");
            break;
        }
        Instruction i;
        if (!instruction(token, i))
            break;
        if (i.compute.empty()) {
            // tex and def load registers at once.
            flush();
            // Empty for def, whose text is already in defines.
            body += i.write;
        } else {
            group.push_back(std::move(i));
        }
    }
    // Reached by each break above; ok is not set on this path, and the body collected so far is
    // dropped.
    result.error = error.empty() ? "malformed stream" : error;
    return result;
}

}  // namespace

PixelShaderProgram translatePixelShader(const DWORD* function)
{
    if (!function) {
        PixelShaderProgram result;
        result.error = "no stream";
        return result;
    }
    return Translator(function).run();
}

}  // namespace gldevice
