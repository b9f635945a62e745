// The running scene's lights as the mesh programs receive them: uniform values
// read back from GL and the lit pixels.
#include "MeshTestSupport.h"

#include "talp/platform/Configuration.h"
#include "talp/scene/Light.h"

#include <cmath>

namespace talp {
namespace test {
namespace {

// These tests check which scene lights reach a mesh's program and with what values. Each builds a
// TestQuad, fills a MeshCommand from it with a display colour, adds lights to the fixture's scene
// and calls renderCommands; it then checks the uniforms held by the quad's program state and, in
// most tests, pixels read back from the frame. The uniform readers draw nothing themselves, so a
// test has to render before it reads. The command's light mask and the lights' flags, enabled
// state and order in the scene decide which lights count.
class MeshLightTest : public MeshTest
{
protected:
    template <typename L> L* add(L* light)
    {
        scene->addChild(light);
        return light;
    }

    // Draws the quad once and reads the named vec3 uniform.
    Vec3 uniform3(GLProgramState* state, const char* name)
    {
        // The readers hand readUniform four floats whatever the width they return, and start them
        // at zero.
        float v[4] = {0, 0, 0, 0};
        readUniform(state, name, v);
        return Vec3(v[0], v[1], v[2]);
    }
    float uniform1(GLProgramState* state, const char* name)
    {
        float v[4] = {0, 0, 0, 0};
        readUniform(state, name, v);
        return v[0];
    }
    Vec4 uniform4(GLProgramState* state, const char* name)
    {
        float v[4] = {0, 0, 0, 0};
        readUniform(state, name, v);
        return Vec4(v[0], v[1], v[2], v[3]);
    }
};

// The tolerance is far finer than one step of an 8-bit colour (1 / 255, about 0.0039), so a light
// colour that is off by a single step fails.
void expectNear(const Vec3& a, const Vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

void expectNear(const Vec4& a, const Vec4& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
    EXPECT_NEAR(a.w, b.w, 1e-4f);
}

TEST_F(MeshLightTest, WithoutLightsTheDisplayColourStays)
{
    // The rest depends on the fixture's scene starting with no light of its own.
    ASSERT_TRUE(scene->getLights().empty());
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(0.25f, 0.5f, 1, 1));
    renderCommands({&cmd});
    expectNear(uniform4(quad.state, "u_color"), Vec4(0.25f, 0.5f, 1, 1));
    // No light uniform was set: the lit program keeps its ambient at zero, so
    // such a mesh shows black.
    expectNear(uniform3(quad.state, "u_AmbientLightSourceColor"), Vec3(0, 0, 0));

    TestQuad flat(GLProgram::SHADER_3D_POSITION, 0, 0, 32, 32);
    flat.fill(cmd, Vec4(0.25f, 0.5f, 1, 1));
    renderCommands({&cmd});
    expectNear(uniform4(flat.state, "u_color"), Vec4(0.25f, 0.5f, 1, 1));
    // Pixels are 8-bit: 0.25 * 255 is about 64 and 0.5 * 255 about 128.
    EXPECT_TRUE(nearColor(readPixel(16, 16), 64, 128, 255));
}

TEST_F(MeshLightTest, MeshWithoutNormalsIsTintedByMatchingAmbientLights)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 1, 0.5f, 0.75f));

    auto* warm = add(AmbientLight::create(Color3B(255, 128, 0)));
    auto* other = add(AmbientLight::create(Color3B(0, 0, 255)));
    // Flag 2 shares no bit with the mask 1 used for the first draw, so this light stays out until
    // the mask becomes 3.
    other->setLightFlag(2);
    auto* off = add(AmbientLight::create(Color3B(0, 255, 255)));
    off->setEnabled(false);
    // A light that is not ambient: it must leave the colour of a mesh without normals alone.
    add(DirectionLight::create(Vec3(0, 0, -1), Color3B::WHITE));
    cmd.setLightMask(1);
    renderCommands({&cmd});
    // Only the warm light counts: (1, 1, 0.5) * (1, 128 / 255, 0) gives (1, 128 / 255, 0). Alpha
    // is not tinted and stays 0.75.
    expectNear(uniform4(quad.state, "u_color"), Vec4(1, 128.0f / 255, 0, 0.75f));
    EXPECT_TRUE(nearColor(readPixel(16, 16), 255, 128, 0));

    // Intensity scales, a second matching light adds.
    warm->setIntensity(0.5f);
    cmd.setLightMask(3);
    renderCommands({&cmd});
    // Mask 3 lets in both lights. Their sum is (0.5, 64 / 255, 0) + (0, 0, 1), and the display
    // colour's blue of 0.5 halves the last part. The disabled light still adds nothing, or green
    // would be higher.
    expectNear(uniform4(quad.state, "u_color"), Vec4(0.5f, 64.0f / 255, 0.5f, 0.75f));

    // Lights in the scene but no ambient one matching: black.
    cmd.setLightMask(4);
    renderCommands({&cmd});
    // This differs from a scene with no lights at all, where the display colour is kept. Alpha
    // survives here too.
    expectNear(uniform4(quad.state, "u_color"), Vec4(0, 0, 0, 0.75f));
    EXPECT_TRUE(nearColor(readPixel(16, 16), 0, 0, 0));
}

TEST_F(MeshLightTest, DirectionalLightFacingTheNormalLightsFully)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 0.5f, 0, 1));
    // Pointing into the screen: straight at the quad's +z normal.
    add(DirectionLight::create(Vec3(0, 0, -2), Color3B(255, 255, 255)));
    // 51 / 255 is the 0.2 expected in the ambient uniform below.
    add(AmbientLight::create(Color3B(0, 0, 51)));
    renderCommands({&cmd});

    expectNear(uniform3(quad.state, "u_DirLightSourceColor"), Vec3(1, 1, 1));
    // The light was made with (0, 0, -2); the program receives it at unit length.
    expectNear(uniform3(quad.state, "u_DirLightSourceDirection"), Vec3(0, 0, -1));
    expectNear(uniform3(quad.state, "u_AmbientLightSourceColor"), Vec3(0, 0, 0.2f));
    // u_color * (ambient + diffuse): the ambient blue adds nothing to a colour without blue.
    EXPECT_TRUE(nearColor(readPixel(16, 16), 255, 128, 0));
    // The quad covers 0 to 32 on both axes, so this point lies outside it and keeps the cleared
    // value.
    EXPECT_EQ(readPixel(48, 48).rgba(), 0u);
}

TEST_F(MeshLightTest, LightMaskZeroReceivesNoLight)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 1, 1, 1));
    // One light of each kind, so that every uniform checked below has a light behind it in the
    // first draw.
    add(DirectionLight::create(Vec3(0, 0, -1), Color3B::WHITE));
    add(PointLight::create(Vec3(16, 16, 10), Color3B::WHITE, 100));
    add(SpotLight::create(Vec3(0, 0, -1), Vec3(16, 16, 10), Color3B::WHITE, 0.5f, 1.0f, 100));
    add(AmbientLight::create(Color3B::WHITE));

    // Lit first, so that the zeros below are really sent.
    renderCommands({&cmd});
    EXPECT_TRUE(nearColor(readPixel(16, 16), 255, 255, 255));

    cmd.setLightMask(0);
    renderCommands({&cmd});
    for (const char* name : {"u_DirLightSourceColor", "u_DirLightSourceDirection", "u_PointLightSourceColor",
                             "u_PointLightSourcePosition", "u_SpotLightSourceColor", "u_SpotLightSourcePosition",
                             "u_SpotLightSourceDirection", "u_AmbientLightSourceColor"}) {
        SCOPED_TRACE(name);
        expectNear(uniform3(quad.state, name), Vec3(0, 0, 0));
    }
    for (const char* name : {"u_PointLightSourceRangeInverse", "u_SpotLightSourceInnerAngleCos",
                             "u_SpotLightSourceOuterAngleCos", "u_SpotLightSourceRangeInverse"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(uniform1(quad.state, name), 0.0f);
    }
    // The low byte is masked off and not checked; the other three must be zero.
    EXPECT_EQ(readPixel(16, 16).rgba() & 0xFFFFFF00u, 0u);
}

TEST_F(MeshLightTest, OnlyAsManyPointLightsAsConfiguredInSceneOrder)
{
    // The expectations below hold only for a single point light slot; with a larger limit the
    // second enabled light would be sent too.
    ASSERT_EQ(Configuration::getInstance()->getMaxPointLightsInShader(), 1);
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 1, 1, 1));
    // First in the scene but disabled: it must not use up the only slot, which goes to the red
    // light after it.
    auto* disabled = add(PointLight::create(Vec3(1, 1, 1), Color3B::BLUE, 10));
    disabled->setEnabled(false);
    add(PointLight::create(Vec3(5, 6, 7), Color3B(255, 0, 0), 40));
    add(PointLight::create(Vec3(8, 9, 10), Color3B(0, 255, 0), 80));
    renderCommands({&cmd});
    expectNear(uniform3(quad.state, "u_PointLightSourcePosition"), Vec3(5, 6, 7));
    expectNear(uniform3(quad.state, "u_PointLightSourceColor"), Vec3(1, 0, 0));
    // The range travels as its reciprocal, here 1 / 40 = 0.025.
    EXPECT_FLOAT_EQ(uniform1(quad.state, "u_PointLightSourceRangeInverse"), 1.0f / 40);
}

TEST_F(MeshLightTest, PointLightPositionIsItsWorldTranslation)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 1, 1, 1));
    Node* parent = Node::create();
    parent->setPosition3D(Vec3(10, 20, 30));
    scene->addChild(parent);
    parent->addChild(PointLight::create(Vec3(1, 2, 3), Color3B::WHITE, 50));
    renderCommands({&cmd});
    // The parent's offset is added to the light's own: 10 + 1, 20 + 2, 30 + 3. Sending the local
    // position would give (1, 2, 3).
    expectNear(uniform3(quad.state, "u_PointLightSourcePosition"), Vec3(11, 22, 33));
}

TEST_F(MeshLightTest, PointLightFadesToNothingAtItsRange)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 1, 1, 1));
    // 50 above the quad's centre.
    auto* light = add(PointLight::create(Vec3(16, 16, 50), Color3B::WHITE, 50));
    renderCommands({&cmd});
    // Distance equals range, so the squared ratio is 1 and the attenuation 1 - 1 = 0; up to 2 of
    // 255 is let through.
    EXPECT_LE(readPixel(16, 16).r, 2);

    // At half the range: attenuation 1 - 0.25.
    light->setRange(100);
    renderCommands({&cmd});
    // The squared ratio is (50 / 100)^2 = 0.25, and 0.75 * 255 is about 191.
    EXPECT_NEAR(readPixel(16, 16).r, 191, 3);
}

TEST_F(MeshLightTest, SpotLightUniforms)
{
    TestQuad quad(GLProgram::SHADER_3D_POSITION_NORMAL, 0, 0, 32, 32);
    MeshCommand cmd;
    quad.fill(cmd, Vec4(1, 1, 1, 1));
    auto* spot = add(SpotLight::create(Vec3(0, 0, -3), Vec3(16, 16, 20), Color3B(0, 255, 0), 0.3f, 0.6f, 200));
    spot->setIntensity(0.5f);
    renderCommands({&cmd});
    // Intensity is folded into the colour before it is sent: full green * 0.5.
    expectNear(uniform3(quad.state, "u_SpotLightSourceColor"), Vec3(0, 0.5f, 0));
    expectNear(uniform3(quad.state, "u_SpotLightSourcePosition"), Vec3(16, 16, 20));
    expectNear(uniform3(quad.state, "u_SpotLightSourceDirection"), Vec3(0, 0, -1));
    // The angles are radians and go out as cosines without being halved: about 0.955 for the inner
    // and 0.825 for the outer, so the wider angle has the smaller value.
    EXPECT_NEAR(uniform1(quad.state, "u_SpotLightSourceInnerAngleCos"), std::cos(0.3f), 1e-5f);
    EXPECT_NEAR(uniform1(quad.state, "u_SpotLightSourceOuterAngleCos"), std::cos(0.6f), 1e-5f);
    EXPECT_FLOAT_EQ(uniform1(quad.state, "u_SpotLightSourceRangeInverse"), 1.0f / 200);
    // Straight below the spot, well inside its cone: green.
    const Pixel p = readPixel(16, 16);
    // Half intensity caps green near 127, so 100 leaves room for falloff. Red must be exactly
    // zero, as the light has none.
    EXPECT_GT(p.g, 100);
    EXPECT_EQ(p.r, 0);
}

} // namespace
} // namespace test
} // namespace talp
