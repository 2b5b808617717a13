/*
 * Feeds pixel shader token streams to the translator and checks the shader text, the counts or the
 * refusal that comes back. Streams are either ready-made material shaders or built inline from
 * helpers: a version token, then each opcode with its destination and sources, then an end token.
 * A test asserts ok before it looks at the body, and prints error when that fails. The body is
 * searched for fragments instead of being compared whole, so the surrounding layout may change but
 * the spelling of the searched expressions may not.
 */
#include "platform/d3d8/gl_pixel_shader.h"

#include <gtest/gtest.h>

#include <limits>

#include "ps_tokens.h"

namespace {

using gldevice::translatePixelShader;

TEST(GlPixelShaderTranslation, TranslatesTheMaterialShaders)
{
    const auto environment = translatePixelShader(ps::environmentOverTexture().data());
    ASSERT_TRUE(environment.ok) << environment.error;
    EXPECT_EQ(environment.stages, 3u);
    // The count must equal the whole array, so the translator has to stop exactly on its last
    // token. Taking a parameter for an instruction, or ending early, would show here.
    EXPECT_EQ(environment.tokens, ps::environmentOverTexture().size());
    EXPECT_NE(environment.body.find("t0 = zeptSample0();"), std::string::npos);
    EXPECT_NE(environment.body.find("t1 = zeptSample1();"), std::string::npos);
    // Alpha replicated, the rgb mask, the constant.
    EXPECT_NE(environment.body.find("t1 * t1.wwww"), std::string::npos);
    EXPECT_NE(environment.body.find("r0.xyz = "), std::string::npos);
    EXPECT_NE(environment.body.find("r1 * c0 + r0"), std::string::npos);

    const auto bump = translatePixelShader(ps::bump().data());
    ASSERT_TRUE(bump.ok) << bump.error;
    EXPECT_NE(bump.body.find("(1.0 - t0.wwww)"), std::string::npos);
}

TEST(GlPixelShaderTranslation, CoIssuedInstructionsReadTheRegistersBeforeEitherWrites)
{
    // mul r0.rgb, t0, v0 + mov r0.a, r0: the alpha reads r0 as it was.
    const std::vector<DWORD> tokens = {ps::version10,
                                       ps::op(ps::tex), ps::dst(ps::t, 0),
                                       ps::op(ps::mov), ps::dst(ps::r, 0), ps::src(ps::v, 1),
                                       ps::op(ps::mul), ps::dst(ps::r, 0, ps::rgb), ps::src(ps::t, 0), ps::src(ps::v, 0),
                                       ps::op(ps::mov, true), ps::dst(ps::r, 0, ps::alpha), ps::src(ps::r, 0),
                                       ps::end};
    const auto result = translatePixelShader(tokens.data());
    ASSERT_TRUE(result.ok) << result.error;
    // The mul's value is held in q1 and that of the mov paired with it in q2. Finding q2 computed
    // ahead of the store to r0.xyz shows that both halves work from the old registers.
    const std::size_t secondCompute = result.body.find("vec4 q2");
    const std::size_t firstWrite = result.body.find("r0.xyz = q1");
    // npos is the largest size_t, so a missing write would let the comparison below pass by
    // itself. Both positions have to be real first.
    ASSERT_NE(secondCompute, std::string::npos);
    ASSERT_NE(firstWrite, std::string::npos);
    EXPECT_LT(secondCompute, firstWrite);
}

TEST(GlPixelShaderTranslation, ModifiersShiftsAndConstants)
{
    // The last argument of dst is a signed four-bit shift: 0xF is -1 and halves, 1 doubles, 2
    // gives times four. The flag before it selects saturation, which narrows the clamp from -1..1
    // to 0..1. The comment header holds its length, 2, in the upper half, and the two tokens it
    // covers must be skipped and not parsed.
    const std::vector<DWORD> tokens = {ps::version10,
                                       ps::op(ps::def), ps::dst(ps::c, 2), ps::f(0.25f), ps::f(2.0f), ps::f(-3.0f),
                                       ps::f(1.0f),
                                       0x0002FFFEu, 0xDEADBEEFu, 0xFFFFFFFFu,  // a comment of two tokens
                                       ps::op(ps::mov), ps::dst(ps::r, 1, ps::all, false, 0xF), ps::src(ps::v, 0, ps::identity, ps::bx2),
                                       ps::op(ps::add), ps::dst(ps::r, 0, ps::all, true, 1), ps::src(ps::r, 1, ps::identity, ps::bias),
                                       ps::src(ps::c, 2, ps::identity, ps::neg),
                                       ps::op(ps::lrp), ps::dst(ps::r, 0, ps::all, false, 2), ps::src(ps::r, 0), ps::src(ps::v, 1),
                                       ps::src(ps::c, 2, ps::identity, ps::biasNeg),
                                       ps::op(ps::dp3), ps::dst(ps::r, 1), ps::src(ps::r, 0), ps::src(ps::v, 0, ps::identity, ps::bx2Neg),
                                       ps::op(ps::cnd), ps::dst(ps::r, 0), ps::src(ps::r, 0, ps::replicateAlpha), ps::src(ps::r, 1),
                                       ps::src(ps::v, 0),
                                       ps::end};
    const auto result = translatePixelShader(tokens.data());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.stages, 0u);
    // Defined constants are clamped to the registers' range.
    EXPECT_NE(result.body.find("c2 = clamp(vec4(0.25, 2, -3, 1), -1.0, 1.0);"), std::string::npos) << result.body;
    // bx2 spreads 0..1 over -1..1: 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
    EXPECT_NE(result.body.find("(2.0 * (v0 - 0.5))"), std::string::npos);
    EXPECT_NE(result.body.find(" * 0.5, -1.0, 1.0)"), std::string::npos);  // _d2
    EXPECT_NE(result.body.find(" * 2.0, 0.0, 1.0)"), std::string::npos);   // _x2_sat
    EXPECT_NE(result.body.find(" * 4.0, -1.0, 1.0)"), std::string::npos);  // _x4
    EXPECT_NE(result.body.find("(-c2)"), std::string::npos);
    // Bias subtracts 0.5 and the negation is folded in, as -(c2 - 0.5) is 0.5 - c2.
    EXPECT_NE(result.body.find("(0.5 - c2)"), std::string::npos);
    EXPECT_NE(result.body.find("(-2.0 * (v0 - 0.5))"), std::string::npos);
    // The comparison is strict, so an alpha of exactly 0.5 picks the second choice.
    EXPECT_NE(result.body.find(".w > 0.5 ?"), std::string::npos);
}

TEST(GlPixelShaderTranslation, RefusesWhatItDoesNotTranslate)
{
    struct Case {
        const char* what;
        std::vector<DWORD> tokens;
    };
    const DWORD movR0V0[3] = {ps::op(ps::mov), ps::dst(ps::r, 0), ps::src(ps::v, 0)};
    // Puts the tokens under test between the version and a plain mov to r0. That mov supplies the
    // result a shader needs, so a refusal comes from the middle tokens and not from the rule that
    // the "no result" case covers.
    auto with = [&](std::vector<DWORD> middle) {
        std::vector<DWORD> t = {ps::version10};
        t.insert(t.end(), middle.begin(), middle.end());
        t.insert(t.end(), movR0V0, movR0V0 + 3);
        t.push_back(ps::end);
        return t;
    };
    // Cases that concern the version, the first instruction or the end of the stream are spelled
    // out without the helper, which would add a valid frame. In the last one the comment claims
    // 0x7FFF tokens although a single one follows, so the length has to be judged before anything
    // is skipped.
    const Case cases[] = {
        {"a later version", {ps::version11, movR0V0[0], movR0V0[1], movR0V0[2], ps::end}},
        {"a vertex shader", {0xFFFE0101u, movR0V0[0], movR0V0[1], movR0V0[2], ps::end}},
        {"texkill", with({ps::op(ps::texkill), ps::dst(ps::t, 0)})},
        {"an unknown opcode", with({ps::op(static_cast<ps::Op>(40)), ps::dst(ps::r, 1), ps::src(ps::v, 0)})},
        {"a texture register never loaded", with({ps::op(ps::mov), ps::dst(ps::r, 1), ps::src(ps::t, 2)})},
        {"a temporary read before written", with({ps::op(ps::mov), ps::dst(ps::r, 1), ps::src(ps::r, 1)})},
        {"a constant beyond c7", with({ps::op(ps::mov), ps::dst(ps::r, 1), ps::src(ps::c, 8)})},
        {"a texture register beyond t3", with({ps::op(ps::tex), ps::dst(ps::t, 4)})},
        {"tex twice", with({ps::op(ps::tex), ps::dst(ps::t, 0), ps::op(ps::tex), ps::dst(ps::t, 0)})},
        {"a write to a colour register", with({ps::op(ps::mov), ps::dst(ps::v, 0), ps::src(ps::v, 1)})},
        {"an x2 source", with({ps::op(ps::mov), ps::dst(ps::r, 1), ps::src(ps::v, 0, ps::identity, static_cast<ps::Mod>(7))})},
        {"an x8 shift", with({ps::op(ps::mov), ps::dst(ps::r, 1, ps::all, false, 3), ps::src(ps::v, 0)})},
        {"an empty write mask", with({ps::op(ps::mov), ps::dst(ps::r, 1, 0), ps::src(ps::v, 0)})},
        {"co-issue first", {ps::version10, ps::op(ps::mov, true), ps::dst(ps::r, 0), ps::src(ps::v, 0), ps::end}},
        {"a parameter for an instruction", with({ps::src(ps::v, 0)})},
        {"a constant that is not a number",
         with({ps::op(ps::def), ps::dst(ps::c, 0), ps::f(std::numeric_limits<float>::quiet_NaN()), 0, 0, 0})},
        {"no result", {ps::version10, ps::op(ps::tex), ps::dst(ps::t, 0), ps::end}},
        {"a comment running past the limit", {ps::version10, 0x7FFFFFFEu, ps::end}},
    };
    for (const Case& c : cases) {
        const auto result = translatePixelShader(c.tokens.data());
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.error.empty()) << c.what;
    }
    // A stream without an end token is read no further than the limit.
    std::vector<DWORD> endless(gldevice::maxPixelShaderTokens, ps::op(ps::nop));
    // The vector is exactly as long as the limit, so reading even one token more would run past
    // its storage.
    endless[0] = ps::version10;
    EXPECT_FALSE(translatePixelShader(endless.data()).ok);
    EXPECT_FALSE(translatePixelShader(nullptr).ok);
}

}  // namespace
