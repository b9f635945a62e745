// Engine facts and GL capabilities, before and after a context was queried.
#include "RenderTestSupport.h"

#include "talp/platform/Configuration.h"

namespace talp {
namespace test {
namespace {

// Queries Configuration from a newly made instance, first without gathering, where capabilities
// read as false and getValue returns the default it is given, then after gatherGPUInfo() on a live
// context, where getters and keyed values must agree. Both tests destroy the singleton first,
// because facts gathered by an earlier test would otherwise still answer.
TEST(ConfigurationTest, BeforeAnyViewEverythingIsOffAndDefaultsAnswer)
{
    Configuration::destroyInstance();
    Configuration* conf = Configuration::getInstance();
    EXPECT_FALSE(conf->supportsVertexArrayObject());
    EXPECT_FALSE(conf->supportsNPOT());
    EXPECT_FALSE(conf->supportsS3TC());
    // With no extensions gathered, even the prefix that GL extension names share must not be
    // found.
    EXPECT_FALSE(conf->hasGLExtension("GL_"));
    EXPECT_EQ(conf->getValue("gl.vendor", Value("none")).asString(), "none");
    EXPECT_EQ(conf->getValue("talp.fps", Value(60)).asInt(), 60);
    EXPECT_EQ(conf->getValue("talp.version").asString(), "Fernwick 3.6.5 Release");
    EXPECT_TRUE(conf->getValue("talp.compiled_with_gl_state_cache").asBool());
    EXPECT_EQ(conf->getMaxPointLightsInShader(), 1);
    // Leave the facts gathered for tests that run after this one in the same process.
    if (sharedContext()) Configuration::getInstance()->gatherGPUInfo();
}

TEST_F(RenderTest, ConfigurationGathersTheDriversFacts)
{
    Configuration::destroyInstance();
    Configuration* conf = Configuration::getInstance();
    conf->gatherGPUInfo();
    EXPECT_FALSE(conf->getValue("gl.renderer").asString().empty());
    EXPECT_TRUE(conf->supportsNPOT());
    EXPECT_TRUE(conf->getValue("gl.supports_NPOT").asBool());
    EXPECT_TRUE(conf->supportsVertexArrayObject()) << "Mesa lists GL_OES_vertex_array_object";
    EXPECT_GT(conf->getMaxTextureSize(), 0);
    // The same limit is reachable by getter and by key, and the two must not drift apart.
    EXPECT_EQ(conf->getValue("gl.max_texture_size").asInt(), conf->getMaxTextureSize());
    EXPECT_GT(conf->getMaxTextureUnits(), 0);
    EXPECT_TRUE(conf->hasGLExtension("GL_OES_vertex_array_object"));
    // GL keeps an error until it is read, so one raised while gathering would otherwise surface in
    // unrelated code.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::string info = conf->getInfo();
    EXPECT_NE(info.find("gl.vendor"), std::string::npos);
    EXPECT_NE(info.find("talp.version"), std::string::npos);
}

} // namespace
} // namespace test
} // namespace talp
