// Material effects drawn through their own pipelines on FakeDevice: the
// pipelines and what they read of the device, and for each effect the
// passes, texture stages and states each draw saw, and that the states come
// back afterwards.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "d3d8_pipeline_fixture.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_matfx.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/plugins/matfx.h"
#include "platform/d3d8/gl_pixel_shader.h"

namespace {

// Pre-lit, so that drawn without lights it is not black.
constexpr std::uint32_t litTextured =
    geometryPositions | geometryNormals | geometryTextured | geometryLit | geometryPrelit;

// The device's states as each draw saw them, replayed from the call log.
class DrawStates {
public:
    // Replays the log in order and stops at the wanted draw, so the maps hold the last value set
    // before it. Draws count from 0: for draw 1 the first draw call is passed over and the second
    // ends the replay. Falling out of the loop means there were too few draws, which fails the
    // test.
    DrawStates(FakeDevice& fake, std::size_t draw) : fake_(fake)
    {
        std::size_t seen = 0;
        for (const FakeCall& c : fake.log().all()) {
            if (c.method == "DrawPrimitive" || c.method == "DrawIndexedPrimitive") {
                if (seen++ == draw)
                    return;
            } else if (c.method == "SetRenderState") {
                rs_[number(c.args[0])] = number(c.args[1]);
            } else if (c.method == "SetTextureStageState") {
                ts_[{number(c.args[0]), number(c.args[1])}] = number(c.args[2]);
            } else if (c.method == "SetTexture") {
                tex_[number(c.args[0])] = c.args[1];
            } else if (c.method == "SetPixelShader") {
                ps_ = number(c.args[0]);
            }
        }
        ADD_FAILURE() << "no draw " << draw;
    }
    // A state not logged before the draw is read from the device as it stands when asked, which
    // may be after later draws have changed it. ~0u stands for a state the device does not know.
    DWORD rs(D3DRENDERSTATETYPE s) const
    {
        auto it = rs_.find(s);
        return it != rs_.end() ? it->second : fake_.renderState(s).value_or(~0u);
    }
    DWORD ts(DWORD stage, D3DTEXTURESTAGESTATETYPE t) const
    {
        auto it = ts_.find({stage, static_cast<DWORD>(t)});
        return it != ts_.end() ? it->second : fake_.textureStageState(stage, t).value_or(~0u);
    }
    bool textured(DWORD stage) const
    {
        // The log writes an unset texture as the text NULL, while the device itself gives a null
        // pointer; both count as untextured.
        auto it = tex_.find(stage);
        return it != tex_.end() ? it->second != "NULL" : fake_.texture(stage) != nullptr;
    }
    // Unlike the other getters this one never asks the device: it is 0 unless the log shows a
    // SetPixelShader before the draw.
    DWORD pixelShader() const { return ps_; }

private:
    // Base 0 lets stoul read both decimal and 0x-prefixed arguments.
    static DWORD number(const std::string& s) { return static_cast<DWORD>(std::stoul(s, nullptr, 0)); }
    FakeDevice& fake_;
    std::map<DWORD, DWORD> rs_;
    std::map<std::pair<DWORD, DWORD>, DWORD> ts_;
    std::map<DWORD, std::string> tex_;
    DWORD ps_ = 0;
};

// Fixture for material effects. A test starts the engine with startMatFx, builds a material, and
// calls draw, which leaves just that render in the log; DrawStates then shows what each pass saw,
// and stageAfter and stateAfter show what was put back.
class D3d8MatFx : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
    }
    void TearDown() override
    {
        // The fixture's references go before the base fixture is torn down. The list is emptied
        // because tests that loop over cases call TearDown themselves, and the framework calls it
        // once more at the end.
        for (Texture* t : textures_)
            textureRelease(t);
        textures_.clear();
        PipelineTest::TearDown();
    }

    // Started as the game starts: world library and material effects attached.
    bool startMatFx()
    {
        d3d8DriverInstall();
        // Plugins attach after initialising and before opening. The chain stops at the first step
        // that fails, and the test's ASSERT then ends it.
        if (!renderEngineInitialise(nullptr, 0, 0x40000) || !worldPluginAttach() || !matFxPluginAttach())
            return false;
        RenderEngineOpenParams params{window.hwnd()};
        return renderEngineOpen(&params) && renderEngineStart() && d3d8BeginScene();
    }

    Texture* texture(bool alpha, bool separatePass = false)
    {
        // Whether the raster has an alpha channel helps decide the path an effect takes, so the
        // format is chosen by the caller. The separatePass bit is set on the raster directly, and
        // it alone sends a dual pass that would fit one draw into two.
        Raster* r = rasterCreate(4, 4, 32, reRASTERTYPETEXTURE | (alpha ? reRASTERFORMAT8888 : reRASTERFORMAT888));
        if (r && separatePass)
            r->format |= 0x20;
        Texture* t = textureCreate(r);
        textures_.push_back(t);
        return t;
    }

    // One lit, textured quad with the material on the effects pipeline;
    // drawn once, returning the draw count.
    std::size_t draw(Material* m, std::uint32_t flags = litTextured)
    {
        // The two triangles share the edge from vertex 1 to vertex 10. A new geometry is built per
        // call, so one material can be drawn several times within a test.
        Geometry* g = geometry(20, {{0, 1, 10}, {1, 11, 10}}, flags, {m});
        EXPECT_NE(g, nullptr);
        Atomic* a = atomic(g);
        EXPECT_EQ(matFxEnableAtomic(a), a);
        // Cleared after the atomic is set up, so that draw indices and call counts start from this
        // render alone. A second call to draw therefore forgets the first.
        fake.log().clear();
        fake.clearDraws();
        EXPECT_EQ(atomicRenderDefault(a), a);
        return fake.draws().size();
    }

    Material* envMaterial(float coefficient, Texture* env, Texture* base, std::uint32_t fbAlpha = 0)
    {
        Material* m = material();
        if (base)
            materialSetTexture(m, base);
        // The effect is set first because it gives the material the slot that the setters fill and
        // that matFxFindSlot must return; its result is dereferenced unchecked.
        matFxSetMaterialEffect(m, matFxEffectEnvMap);
        matFxSetEnvMapTexture(m, env);
        matFxSetEnvMapCoefficient(m, coefficient);
        matFxFindSlot(m, matFxSlotEnvMap)->env.useFrameBufferAlpha = fbAlpha;
        return m;
    }

    Material* dualMaterial(Texture* base, Texture* dual, std::uint32_t src, std::uint32_t dest,
                           std::uint32_t effect = matFxEffectDual)
    {
        Material* m = material();
        if (base)
            materialSetTexture(m, base);
        matFxSetMaterialEffect(m, effect);
        MatFxSlot* slot = matFxFindSlot(m, matFxSlotDual);
        // The texture is written straight into the slot, so its reference is counted by hand,
        // beside the one that textures_ gives back. The dual texture must therefore not be null,
        // though base may be.
        ++dual->refCount;
        slot->dual.texture = dual;
        matFxSetDualBlendModes(m, src, dest);
        return m;
    }

    // The stages after the effect: stage 0 modulating, the others off, no
    // shader, no texture transforms.
    void expectStagesRestored()
    {
        EXPECT_EQ(stageAfter(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
        EXPECT_EQ(stageAfter(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
        EXPECT_EQ(stageAfter(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);
        EXPECT_EQ(stageAfter(1, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);
        EXPECT_EQ(stageAfter(0, D3DTSS_TEXCOORDINDEX), 0u);
        EXPECT_EQ(fake.pixelShader(), 0u);
    }

    // What the next draw will send: the cache's pending values.
    DWORD stageAfter(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    {
        // The cache is asked first, because a restored value may not have reached the device yet.
        // Failing that the device answers, and failing that a default: the stage's own number for
        // the coordinate index, so stage 1 gives 1, and 0 for the rest.
        std::uint32_t v = ~0u;
        if (d3d8TextureStageStateGet(stage, type, &v) && v != ~0u)
            return v;
        return fake.textureStageState(stage, type).value_or(type == D3DTSS_TEXCOORDINDEX ? stage : 0);
    }
    static DWORD stateAfter(D3DRENDERSTATETYPE state)
    {
        // Reads the cache alone; v starts at ~0u, so a state the cache does not fill in matches
        // none of the expected values.
        DWORD v = ~0u;
        d3d8RenderStateGet(state, &v);
        return v;
    }

    // Holds one reference for each texture made by texture(), released in TearDown.
    std::vector<Texture*> textures_;
};

TEST_F(D3d8MatFx, PipelinesCarryThePluginIdAndTheEffectsCallback)
{
    ASSERT_TRUE(startMatFx());
    Pipeline* atomicPipe = matFxGetAtomicPipeline();
    Pipeline* sectorPipe = matFxGetSectorPipeline();
    ASSERT_NE(atomicPipe, nullptr);
    ASSERT_NE(sectorPipe, nullptr);
    EXPECT_EQ(atomicPipe->pluginId, matFxPluginId);
    EXPECT_EQ(sectorPipe->pluginId, matFxPluginId);
    // Atomics and world sectors have pipelines of their own, and both must have the effects
    // callback in their all-in-one node, or meshes of that kind would be drawn without their
    // effect.
    for (auto [p, name] : {std::pair{atomicPipe, nodeD3D8AtomicAllInOneName},
                           std::pair{sectorPipe, nodeD3D8WorldSectorAllInOneName}}) {
        PipelineNode* node = pipelineFindNode(p, name, nullptr, nullptr);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(static_cast<AllInOneNodeData*>(node->privateData)->render, matFxD3D8Render);
    }
    for (int s = 0; s < matFxShaderCount; ++s)
        EXPECT_NE(matFxD3D8Shader(static_cast<MatFxShader>(s)), 0u);
    EXPECT_TRUE(matFxD3D8Caps()->multiplyAdd);
    // Still pending, because the device is asked about this combination only when a full-strength
    // add is first drawn.
    EXPECT_TRUE(matFxD3D8Caps()->envAddPending);
}

TEST_F(D3d8MatFx, FewerThanTwoStagesClearEveryCapAndNoShadersWithoutVersionOne)
{
    // Both caps are lowered before the engine starts, as the effects read them then. One blend
    // stage is below the two that combining needs, so the flags for combined passes are all off.
    fake.caps().MaxTextureBlendStages = 1;
    fake.caps().PixelShaderVersion = 0;
    ASSERT_TRUE(startMatFx());
    const MatFxDeviceCaps* c = matFxD3D8Caps();
    EXPECT_FALSE(c->multiTexture || c->multiplyAdd || c->modulate2x || c->envAddPending || c->modulate2xPending);
    for (int s = 0; s < matFxShaderCount; ++s)
        EXPECT_EQ(matFxD3D8Shader(static_cast<MatFxShader>(s)), 0u);
}

// The six streams are ones the GL device can run.
TEST(D3d8MatFxShaders, EveryStreamTranslates)
{
    // No device or engine is started here: the translator needs nothing but the token stream, and
    // its error text names what it could not take.
    for (int s = 0; s < matFxShaderCount; ++s) {
        gldevice::PixelShaderProgram p = gldevice::translatePixelShader(matFxShaderTokens(static_cast<MatFxShader>(s)));
        EXPECT_TRUE(p.ok) << s << ": " << p.error;
    }
}

TEST_F(D3d8MatFx, UnlitUnprelitMeshesAreBlackWhateverTheEffect)
{
    ASSERT_TRUE(startMatFx());
    Material* m = envMaterial(0.5f, texture(false), texture(false));
    // The flags leave out both lighting and pre-lit colours, so the mesh has no source of colour.
    // Black then comes from the texture factor, which the stage selects as its second argument.
    ASSERT_EQ(draw(m, geometryPositions | geometryNormals | geometryTextured), 1u);
    DrawStates at(fake, 0);
    EXPECT_FALSE(at.textured(0));
    EXPECT_EQ(at.rs(D3DRS_TEXTUREFACTOR), 0xFF000000u);
    EXPECT_EQ(at.ts(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG2));
    EXPECT_EQ(at.ts(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
    // The argument has to return to the diffuse colour, or the next mesh would be combined with
    // the black factor.
    EXPECT_EQ(stageAfter(0, D3DTSS_COLORARG2), D3DTA_DIFFUSE);
}

// Which path an environment map takes, by the device, the coefficient and
// the alpha of what lies under it.
TEST_F(D3d8MatFx, EnvironmentMapPaths)
{
    struct Case {
        const char* name;
        float coefficient;
        bool envAlpha, baseAlpha, multiplyAdd, shaders;
        std::size_t draws;
        DWORD stage1Op;  // in the first draw
    };
    // The last two columns are the expected draw count and stage 1's operation in the first draw.
    // An operation of 0 marks the shader case, where that operation is not checked. A coefficient
    // of 1.5 takes the same add as 1.0, while 0.001 gives one draw with stage 1 off, even though
    // multiply-add is there.
    const Case cases[] = {
        {"scaled, multiply-add", 0.5f, false, false, true, true, 1, D3DTOP_MULTIPLYADD},
        {"full strength adds", 1.0f, false, false, false, true, 1, D3DTOP_ADD},
        {"above one saturates", 1.5f, false, false, false, true, 1, D3DTOP_ADD},
        {"scaled, no multiply-add", 0.5f, false, false, false, true, 2, D3DTOP_DISABLE},
        {"base alpha blends below", 0.5f, false, true, true, true, 2, D3DTOP_DISABLE},
        {"env alpha takes the shader", 0.5f, true, false, true, true, 1, 0},
        {"env alpha without shaders", 0.5f, true, false, true, false, 2, D3DTOP_DISABLE},
        {"too weak draws plainly", 0.001f, false, false, true, true, 1, D3DTOP_DISABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cap is set as well as cleared, so that no case depends on what the one before it
        // left.
        if (!c.multiplyAdd)
            fake.caps().TextureOpCaps &= ~D3DTEXOPCAPS_MULTIPLYADD;
        else
            fake.caps().TextureOpCaps |= D3DTEXOPCAPS_MULTIPLYADD;
        fake.caps().PixelShaderVersion = c.shaders ? D3DPS_VERSION(1, 1) : 0;
        // The device reports that one pass is enough, which keeps the full-strength add in a
        // single draw.
        fake.setValidatePasses(1);
        ASSERT_TRUE(startMatFx());
        Material* m = envMaterial(c.coefficient, texture(c.envAlpha), texture(c.baseAlpha));
        ASSERT_EQ(draw(m), c.draws);
        DrawStates first(fake, 0);
        if (c.stage1Op) {  // a shader ignores the stage operations
            EXPECT_EQ(first.ts(1, D3DTSS_COLOROP), c.stage1Op);
        }
        if (c.stage1Op == D3DTOP_MULTIPLYADD) {
            // The coefficient goes into all four channels of the factor: 0.5 x 255 = 127.5, which
            // comes out as 0x80.
            EXPECT_EQ(first.rs(D3DRS_TEXTUREFACTOR), 0x80808080u);
            EXPECT_EQ(first.ts(1, D3DTSS_COLORARG0), D3DTA_CURRENT);
            EXPECT_EQ(first.ts(1, D3DTSS_COLORARG2), D3DTA_TFACTOR);
        }
        // This takes in the shader case too, since its 0 differs from D3DTOP_DISABLE: the shader
        // ignores the operations but still needs the coordinates that the stage generates.
        if (c.stage1Op != D3DTOP_DISABLE) {  // the environment on stage 1
            EXPECT_EQ(first.ts(1, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
            EXPECT_EQ(first.ts(1, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT2);
        }
        if (c.envAlpha && c.shaders) {
            EXPECT_EQ(first.pixelShader(), matFxD3D8Shader(matFxShaderEnvOverTexture));
            EXPECT_TRUE(first.textured(1));
        }
        if (c.draws == 2) {
            // The second pass adds the environment over the first.
            DrawStates second(fake, 1);
            EXPECT_EQ(second.rs(D3DRS_ALPHABLENDENABLE), 1u);
            EXPECT_EQ(second.rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(second.rs(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
            // The first pass has already written the depth, so the second leaves it alone, and
            // afterwards depth writes and lighting must be as they were before it.
            EXPECT_EQ(second.rs(D3DRS_ZWRITEENABLE), 0u);
            EXPECT_EQ(second.rs(D3DRS_LIGHTING), 0u);
            EXPECT_EQ(second.ts(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
            EXPECT_EQ(second.ts(0, D3DTSS_COLORARG2), D3DTA_TFACTOR);
            EXPECT_EQ(stateAfter(D3DRS_ZWRITEENABLE), 1u);
            EXPECT_EQ(stateAfter(D3DRS_LIGHTING), first.rs(D3DRS_LIGHTING));
        }
        expectStagesRestored();
        // Caps are read at start-up, so each case gets an engine of its own. The last SetUp leaves
        // one for the framework's TearDown to take down.
        TearDown();
        SetUp();
    }
}

// The environment's coordinates: the fixed sphere-map matrix without a frame.
TEST_F(D3d8MatFx, EnvironmentTransformWithoutAFrame)
{
    ASSERT_TRUE(startMatFx());
    ASSERT_EQ(draw(envMaterial(0.5f, texture(false), texture(false))), 1u);
    // The matrix maps a normal's components from -1..1 to 0..1 and flips v: x = -1 gives -0.5 +
    // 0.5 = 0 and x = 1 gives 1, while y = 1 gives 0.
    D3DMATRIX t = fake.transform(D3DTS_TEXTURE1).value();
    EXPECT_EQ(t._11, 0.5f);
    EXPECT_EQ(t._22, -0.5f);
    EXPECT_EQ(t._33, 1.0f);
    EXPECT_EQ(t._41, 0.5f);
    EXPECT_EQ(t._42, 0.5f);
}

// With a frame the camera's view of it turns the map: its right vector
// mirrored, its position dropped, then the fixed matrix.
TEST_F(D3d8MatFx, EnvironmentTransformFollowsTheFrameSeenFromTheCamera)
{
    ASSERT_TRUE(startMatFx());
    Camera* camera = makeCamera();
    ASSERT_NE(camera, nullptr);
    // The camera is moved away from the origin so that a position left in the transform would show
    // up in _41, _42 or _43.
    const Vector3 away{1, 2, 3};
    frameTranslate(cameraGetFrame(camera), &away, matrixCombineReplace);
    TransformFrame* envFrame = frameCreate();
    Material* m = envMaterial(0.5f, texture(false), texture(false));
    matFxSetEnvMapFrame(m, envFrame);
    // The current camera is set by hand just around the draw and cleared before the camera is
    // destroyed, so the engine is not left pointing at it. The draw count is kept and asserted
    // after the clean-up, because a failing ASSERT returns at once and would leave the camera and
    // frames alive.
    renderEngine->currentCamera = camera;
    const std::size_t draws = draw(m);
    renderEngine->currentCamera = nullptr;
    destroyCamera(camera);
    frameDestroy(envFrame);
    ASSERT_EQ(draws, 1u);
    D3DMATRIX t = fake.transform(D3DTS_TEXTURE1).value();
    EXPECT_EQ(t._11, -0.5f);
    EXPECT_EQ(t._22, -0.5f);
    EXPECT_EQ(t._33, 1.0f);
    EXPECT_EQ(t._41, 0.5f);
    EXPECT_EQ(t._42, 0.5f);
    EXPECT_EQ(t._43, 0.0f);
}

// The first full-strength add asks the device once; a refusal sends it to
// two passes from then on.
TEST_F(D3d8MatFx, TheAddCombinationIsValidatedOnce)
{
    fake.caps().TextureOpCaps &= ~D3DTEXOPCAPS_MULTIPLYADD;
    // The device answers that the add needs two passes, which counts as a refusal although the
    // call itself succeeds.
    fake.setValidatePasses(2);
    ASSERT_TRUE(startMatFx());
    Material* m = envMaterial(1.0f, texture(false), texture(false));
    EXPECT_EQ(draw(m), 2u);
    EXPECT_EQ(fake.log().count("ValidateDevice"), 1u);
    EXPECT_FALSE(matFxD3D8Caps()->envAddPending);
    EXPECT_FALSE(matFxD3D8Caps()->envAddValid);
    // The log was cleared by this draw, so a count of 0 means the stored answer was used and the
    // device was not asked again.
    EXPECT_EQ(draw(m), 2u);
    EXPECT_EQ(fake.log().count("ValidateDevice"), 0u);
}

TEST_F(D3d8MatFx, DualPassCombinesInOneWhereItCan)
{
    struct Case {
        std::uint32_t src, dest;
        std::size_t draws;
        DWORD stage1Op;
        DWORD stage1Arg1;
    };
    // The pairs are D3DBLEND factors for the dual texture over the base. 9,1 and 1,3 both come to
    // their product; 9,3 adds the product twice, hence modulate 2x; 5,6 blends by the dual
    // texture's alpha; 2,2 is a plain sum; 1,5 scales the base by that alpha, so the alpha is
    // replicated into the colour. 5,2 scales the dual texture by its alpha and adds the base, and
    // is drawn in two passes.
    const Case cases[] = {
        {9, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE},
        {1, 3, 1, D3DTOP_MODULATE, D3DTA_TEXTURE},
        {5, 6, 1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE},
        {9, 3, 1, D3DTOP_MODULATE2X, D3DTA_TEXTURE},
        {2, 2, 1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE},
        {1, 5, 1, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE},
        {5, 2, 2, D3DTOP_DISABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + "," + std::to_string(c.dest));
        fake.setValidatePasses(1);
        ASSERT_TRUE(startMatFx());
        Material* m = dualMaterial(texture(false), texture(false), c.src, c.dest);
        ASSERT_EQ(draw(m, litTextured | geometryTextured2), c.draws);
        DrawStates first(fake, 0);
        EXPECT_EQ(first.ts(1, D3DTSS_COLOROP), c.stage1Op);
        if (c.draws == 1) {
            EXPECT_EQ(first.ts(1, D3DTSS_COLORARG1), c.stage1Arg1);
            // The dual texture has a coordinate set of its own, which is why the geometry is built
            // with geometryTextured2.
            EXPECT_EQ(first.ts(1, D3DTSS_TEXCOORDINDEX), 1u);
            EXPECT_EQ(first.ts(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SELECTARG1));
            EXPECT_EQ(first.ts(2, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
        } else {
            DrawStates second(fake, 1);
            EXPECT_EQ(second.rs(D3DRS_SRCBLEND), c.src);
            EXPECT_EQ(second.rs(D3DRS_DESTBLEND), c.dest);
            EXPECT_EQ(second.rs(D3DRS_ZWRITEENABLE), 0u);
            // In a second pass the dual texture sits on stage 0, which has to be pointed at
            // coordinate set 1 and back to 0 afterwards.
            EXPECT_EQ(second.ts(0, D3DTSS_TEXCOORDINDEX), 1u);
            EXPECT_EQ(stateAfter(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(stateAfter(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
        }
        // The one-pass form uses a third stage, and expectStagesRestored looks at stages 0 and 1
        // only.
        EXPECT_EQ(stageAfter(2, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
        expectStagesRestored();
        TearDown();
        SetUp();
    }
}

// Palettised rasters cannot share a pass; fog turns black under an additive
// second pass.
TEST_F(D3d8MatFx, SeparatePassRastersDrawTwice)
{
    ASSERT_TRUE(startMatFx());
    d3d8RenderStateSet(D3DRS_FOGENABLE, TRUE);
    d3d8RenderStateSet(D3DRS_FOGCOLOR, 0x00336699u);
    // The factors 2,2 fit one pass with ordinary rasters, so the second draw here comes from the
    // raster's flag alone.
    Material* m = dualMaterial(texture(false, true), texture(false, true), 2, 2);
    ASSERT_EQ(draw(m, litTextured | geometryTextured2), 2u);
    DrawStates second(fake, 1);
    // An additive pass with the fog colour left in place would add that colour a second time, so
    // it is black for the pass and then put back.
    EXPECT_EQ(second.rs(D3DRS_FOGCOLOR), 0u);
    EXPECT_EQ(stateAfter(D3DRS_FOGCOLOR), 0x00336699u);
}

// A coordinate transform moves stage 0's coordinates by the base matrix,
// unless that matrix is the identity.
TEST_F(D3d8MatFx, CoordinateTransformOnStageZero)
{
    ASSERT_TRUE(startMatFx());
    Matrix shift{};
    shift.right = {1, 0, 0};
    shift.up = {0, 1, 0};
    shift.at = {0, 0, 1};
    // For two-component coordinates Direct3D takes the offset from the third row of the texture
    // matrix, so the position must arrive in _31 and _32: (0, 0) moves to (0.25, 0.75).
    shift.position = {0.25f, 0.75f, 0};
    Material* m = material();
    materialSetTexture(m, texture(false));
    matFxSetMaterialEffect(m, matFxEffectUvTransform);
    // The slot keeps a pointer, so shift must outlive every draw of this material, and a later
    // change to it is seen by the next draw.
    matFxFindSlot(m, matFxSlotUvTransform)->uv.baseMatrix = &shift;
    ASSERT_EQ(draw(m), 1u);
    DrawStates at(fake, 0);
    EXPECT_EQ(at.ts(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT2);
    D3DMATRIX t = fake.transform(D3DTS_TEXTURE0).value();
    EXPECT_EQ(t._11, 1.0f);
    EXPECT_EQ(t._22, 1.0f);
    EXPECT_EQ(t._31, 0.25f);
    EXPECT_EQ(t._32, 0.75f);
    EXPECT_EQ(t._33, 0.0f);
    EXPECT_EQ(t._44, 0.0f);
    EXPECT_EQ(stageAfter(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);

    // With a dual pass the dual matrix moves stage 1's coordinates alike.
    Material* both = dualMaterial(texture(false), texture(false), 9, 1, matFxEffectDualUvTransform);
    // Only the dual matrix is given, so stage 0 must stay untransformed while stage 1 moves.
    matFxFindSlot(both, matFxSlotUvTransform)->uv.dualMatrix = &shift;
    ASSERT_EQ(draw(both, litTextured | geometryTextured2), 1u);
    DrawStates dual(fake, 0);
    EXPECT_EQ(dual.ts(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);
    EXPECT_EQ(dual.ts(1, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT2);
    EXPECT_EQ(fake.transform(D3DTS_TEXTURE1).value()._32, 0.75f);
    expectStagesRestored();

    // The flag decides, not the contents: the position is still (0.25, 0.75), yet no transform is
    // set.
    shift.flags = matrixFlagIdentity;
    ASSERT_EQ(draw(m), 1u);
    EXPECT_EQ(DrawStates(fake, 0).ts(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);
}

// ---- bump maps ----------------------------------------------------------------------

// A vertex as a bump map rebuilds it: position, normal, colour, the texture
// coordinates and the same shifted along the light.
struct BumpVertex {
    Vector3 position;
    Vector3 normal;
    std::uint32_t colour;
    TexCoords uv;
    TexCoords shifted;
};
// 12 + 12 + 4 + 8 + 8 = 44 bytes without padding, the stride the bump draws use, so their bytes
// can be copied straight into this struct.
static_assert(sizeof(BumpVertex) == 44);

// Adds lamps to the effects fixture. A bump material points at its lamp's frame, so the lamps are
// kept in frames_ and must live until the materials are gone.
class D3d8BumpMap : public D3d8MatFx {
protected:
    // A bump map over a base texture, lit from a point at (0, 0, 10); with
    // env, the environment slot of effect type 3 too.
    Material* bumpMaterial(Texture* bumpTexture, Texture* env = nullptr, std::uint32_t fbAlpha = 0)
    {
        Material* m = material();
        materialSetTexture(m, texture(false));
        matFxSetMaterialEffect(m, env ? matFxEffectBumpEnvMap : matFxEffectBumpMap);
        MatFxBumpMap& bump = matFxFindSlot(m, matFxSlotBumpMap)->bump;
        // Without a bump texture the slot stays empty; with one, the slot's reference is counted
        // by hand as in dualMaterial.
        if (bumpTexture) {
            ++bumpTexture->refCount;
            bump.bumpTexture = bumpTexture;
        }
        // These two multiply to 0.5 x 0.25 = 0.125, the furthest that the shifted coordinates can
        // move.
        bump.coefficient = 0.5f;
        bump.invWidth = 0.25f;
        bump.frame = lamp();
        if (env) {
            matFxSetEnvMapTexture(m, env);
            matFxSetEnvMapCoefficient(m, 0.5f);
            matFxFindSlot(m, matFxSlotEnvMap)->env.useFrameBufferAlpha = fbAlpha;
        }
        return m;
    }

    TransformFrame* lamp()
    {
        TransformFrame* f = frameCreate();
        const Vector3 at{0, 0, 10};
        frameTranslate(f, &at, matrixCombineReplace);
        frames_.push_back(f);
        return f;
    }

    // The quad of vertices 0, 1, 10, 11 with texture coordinates equal to
    // their x and y, so that the tangent runs along x.
    std::size_t drawQuad(Material* m)
    {
        Geometry* g = geometry(20, {{0, 1, 10}, {1, 11, 10}}, litTextured, {m});
        EXPECT_NE(g, nullptr);
        // Integer division and remainder turn the vertex number into a grid position: vertex 1
        // gets (1, 0), vertex 10 gets (0, 1) and vertex 11 gets (1, 1).
        for (std::int32_t v = 0; v < 20; ++v)
            g->texCoords[0][v] = TexCoords{static_cast<float>(v % 10), static_cast<float>(v / 10)};
        Atomic* a = atomic(g);
        EXPECT_EQ(matFxEnableAtomic(a), a);
        fake.log().clear();
        fake.clearDraws();
        EXPECT_EQ(atomicRenderDefault(a), a);
        // States a draw did not set are read from the device afterwards:
        // send what was restored.
        d3d8RenderStateFlush();
        return fake.draws().size();
    }

    void TearDown() override
    {
        // The materials that name the lamps go first, the lamps before the
        // engine.
        for (Material* m : materials_)
            materialRelease(m);
        // Emptied, like frames_ below, so that nothing is freed twice when the base TearDown runs
        // or when a looping test is torn down again.
        materials_.clear();
        for (TransformFrame* f : frames_)
            frameDestroy(f);
        frames_.clear();
        D3d8MatFx::TearDown();
    }

    std::vector<TransformFrame*> frames_;
};

TEST_F(D3d8BumpMap, PassesShadersAndStatesByDeviceAndEffect)
{
    struct Case {
        const char* name;
        bool shaders;
        bool bumpTexture;
        bool env;
        bool envAlpha;
        std::uint32_t fbAlpha;
        std::size_t draws;
        int shader;  // -1: none in the first draw
    };
    const Case cases[] = {
        {"two passes without shaders", false, true, false, false, 0, 2, -1},
        {"environment after the two passes", false, true, true, false, 0, 3, -1},
        {"the bump shader", true, true, false, false, 0, 1, matFxShaderBump},
        {"bump and environment in one", true, true, true, false, 0, 1, matFxShaderBumpEnv},
        {"frame-buffer alpha, environment with alpha", true, true, true, true, 1, 1, matFxShaderBumpEnvFbAlpha},
        {"frame-buffer alpha, environment without", true, true, true, false, 1, 1, matFxShaderBumpEnvFbNoAlpha},
        {"no bump texture, base without alpha: plain", true, false, false, false, 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.caps().PixelShaderVersion = c.shaders ? D3DPS_VERSION(1, 1) : 0;
        ASSERT_TRUE(startMatFx());
        // Set to a known value, so that the check after the draw proves depth writes were turned
        // back on.
        d3d8RenderStateSet(D3DRS_ZWRITEENABLE, TRUE);
        Material* m =
            bumpMaterial(c.bumpTexture ? texture(true) : nullptr, c.env ? texture(c.envAlpha) : nullptr, c.fbAlpha);
        ASSERT_EQ(drawQuad(m), c.draws);
        const FakeDraw& d = fake.draws()[0];
        // With nothing to shift there is no need for rebuilt vertices, so the mesh keeps its
        // instanced format.
        if (!c.bumpTexture) {
            EXPECT_NE(d.vertexShader, static_cast<DWORD>(0x252)) << "drawn as instanced";
        } else {
            EXPECT_EQ(d.vertexShader, static_cast<DWORD>(0x252));
            EXPECT_EQ(d.stride, 44u);
        }
        DrawStates first(fake, 0);
        if (c.shader >= 0) {
            EXPECT_EQ(first.pixelShader(), matFxD3D8Shader(static_cast<MatFxShader>(c.shader)));
            EXPECT_EQ(first.rs(D3DRS_ALPHABLENDENABLE), 0u);
            EXPECT_TRUE(first.textured(1)) << "the bump texture on stages 0 and 1";
            EXPECT_EQ(first.ts(1, D3DTSS_TEXCOORDINDEX), 1u);
            // The environment takes stage 2, since the bump texture already fills the first two.
            EXPECT_EQ(first.textured(2), c.env);
        } else if (c.bumpTexture) {
            // The texture less its height, then the moved texture by its height.
            EXPECT_EQ(first.pixelShader(), 0u);
            // The first pass replaces the target with the texture times 1 - a, the second adds the
            // shifted texture times a. With a = 0.25 that is 0.75 of one and 0.25 of the other, so
            // where the shift is zero the texture comes out unchanged. The alpha test is off in
            // the first pass, so that no texel is left out of the base.
            EXPECT_EQ(first.rs(D3DRS_ALPHABLENDENABLE), 1u);
            EXPECT_EQ(first.rs(D3DRS_ALPHATESTENABLE), 0u);
            EXPECT_EQ(first.rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
            EXPECT_EQ(first.rs(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
            EXPECT_EQ(first.ts(0, D3DTSS_TEXCOORDINDEX), 0u);
            DrawStates second(fake, 1);
            EXPECT_EQ(second.rs(D3DRS_ALPHATESTENABLE), 1u);
            EXPECT_EQ(second.rs(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
            EXPECT_EQ(second.rs(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
            EXPECT_EQ(second.rs(D3DRS_ZWRITEENABLE), 0u);
            EXPECT_EQ(second.ts(0, D3DTSS_TEXCOORDINDEX), 1u);
        }
        if (c.draws == 3) {
            // Without shaders the environment comes as a third draw, after both bump passes have
            // built the colour it is laid over.
            DrawStates env(fake, 2);
            EXPECT_EQ(env.ts(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACENORMAL);
            EXPECT_EQ(env.rs(D3DRS_LIGHTING), 0u);
        }
        EXPECT_EQ(stateAfter(D3DRS_ZWRITEENABLE), 1u);
        EXPECT_EQ(stateAfter(D3DRS_ALPHATESTENABLE), 0u);
        expectStagesRestored();
        TearDown();
        SetUp();
    }
}

// The second coordinates move against the light seen in tangent space: the
// tangent follows u (here x), the binormal is tangent x normal (here z), the
// light a point at (0, 0, 10); shift = 0.5 x 0.25.
TEST_F(D3d8BumpMap, ShiftedCoordinatesFollowTheLight)
{
    fake.caps().PixelShaderVersion = D3DPS_VERSION(1, 1);
    ASSERT_TRUE(startMatFx());
    ASSERT_EQ(drawQuad(bumpMaterial(texture(true))), 1u);
    const FakeDraw& d = fake.draws()[0];
    ASSERT_EQ(d.stride, sizeof(BumpVertex));
    std::vector<BumpVertex> vertices(d.vertices.size() / sizeof(BumpVertex));
    std::memcpy(vertices.data(), d.vertices.data(), vertices.size() * sizeof(BumpVertex));
    ASSERT_EQ(vertices.size(), 6u) << "two triangles, unindexed";
    struct Expected {
        float u, v;  // the corner, by its first coordinates
        float shiftedU, shiftedV;
    };
    // (0,0,1) sees the light straight along z: only v moves, by the whole
    // shift. (1,0,1) sees it along (-1, 0, 9) / |..|, (1,1,1) along
    // (-1, -1, 9) / |..|.
    const float k = 1.0f / std::sqrt(82.0f);
    const float k11 = 1.0f / std::sqrt(83.0f);
    const Expected expected[] = {
        {0, 0, 0.0f, -0.125f},
        {1, 0, 1.0f + 0.125f * k, -0.125f * 9.0f * k},
        {1, 1, 1.0f + 0.125f * k11, 1.0f - 0.125f * 9.0f * k11},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << e.u << "," << e.v);
        bool found = false;
        // The first coordinates are small whole numbers passed through unchanged, so comparing
        // them exactly is enough. Corner (1, 0) lies in both triangles and is checked in each;
        // found catches a corner that never turned up.
        for (const BumpVertex& v : vertices) {
            if (v.uv.u != e.u || v.uv.v != e.v)
                continue;
            found = true;
            EXPECT_NEAR(v.shifted.u, e.shiftedU, 1e-5f);
            EXPECT_NEAR(v.shifted.v, e.shiftedV, 1e-5f);
            EXPECT_EQ(v.normal.y, 1.0f);
            EXPECT_EQ(v.colour >> 24, 255u);
        }
        EXPECT_TRUE(found);
    }
}

}  // namespace
