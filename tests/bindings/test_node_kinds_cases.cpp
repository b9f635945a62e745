// What scripts see of labels, draw and batch nodes, protected nodes and program states,
// shader programs and the texture cache, render textures and clipping, grids, particle
// systems, TMX maps, cameras, lights and parallax nodes: tables of script text and the
// value or error it gives, and pixels read back where the class draws.
#include "SceneScriptTest.h"

#include "talp/effects/ParticleBatchNode.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteBatchNode.h"

#include <cstdio>

using namespace talp;
using scene_script_test::g_logs;

namespace {

// Adds to the base fixture two Lua globals that the script cases lean on, res and font, and a way
// to draw one node by its global name.
class NodeKindsTest : public scene_script_test::SceneScriptTest
{
protected:
    NodeKindsTest() : SceneScriptTest("bindings_node_kinds") {}

    void SetUp() override
    {
        SceneScriptTest::SetUp();
        // writeFixtures returns the directory it filled. Scripts build paths from it, as in res ..
        // '/red.png'.
        setText("res", test::writeFixtures("bindings"));
        // The TrueType cases read this system font, so they need it installed at exactly this
        // path.
        setText("font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    }

    // The name must be a Lua global: a node held in a script's local can't be found from here.
    // Tests retain the node in the script first and release it once the pixels are read.
    void render(const char* name)
    {
        Node* node = global<Node>(name);
        ASSERT_NE(node, nullptr);
        test::renderNode(node);
    }
};

// Looks at alpha alone, so a black opaque pixel counts as lit. It is used to show that a surface
// is empty.
bool lit(const test::Pixel& p)
{
    return p.a > 0;
}

} // namespace

// Error texts count a script's arguments without self. When a message gives the same number twice,
// as for setAlignment('x'), the count was right and the type was not.
TEST_F(NodeKindsTest, Labels)
{
    // Each row is a chunk of its own, so locals do not carry over. Results are printed with table
    // keys in sorted order and a raised error gets the prefix "error: ". Setters change just their
    // own part: after setAlignment(2, 2), setAlignment(1) leaves the vertical value at 2.
    // setString turns 42 into text and nil into an empty string but refuses true. Letters count
    // from 0, so in 'AB' letter 1 exists and letter 2 is nil, which leaves a single entry in the
    // printed table.
    check({
        {"local l = tp.Label:createWithSystemFont('Hi', 'DejaVu Sans', 20)"
         " return {l:getDimensions(), l:getHorizontalAlignment(), l:getVerticalAlignment()}",
         "{{height=0, width=0}, 0, 0}"},
        {"return tp.Label:createWithSystemFont('Hi', 'DejaVu Sans', 20, {width = 200, height = 0}):getDimensions()",
         "{height=0, width=200}"},
        {"tp.Label:createWithSystemFont('Hi', 'DejaVu Sans')",
         "error: tp.Label:createWithSystemFont has wrong number of arguments: 2, was expecting 3"},
        {"return tp.Label:createWithBMFont(res .. '/missing.fnt', '12')", "nil"},
        {"local l = tp.Label:createWithBMFont(res .. '/solid.fnt', '12') return {l:getString(), l:getContentSize()}",
         "{\"12\", {height=10, width=16}}"},
        {"tp.Label:createWithCharMap()",
         "error: tp.Label:createWithCharMap has wrong number of arguments: 0, was expecting 1"},
        {"tp.Label:createWithCharMap(true, 1, 2, 3)",
         "error: tp.Label:createWithCharMap has wrong number of arguments: 4, was expecting 1"},
        {"local l = tp.Label:createWithCharMap(res .. '/atlas.png', 10, 10, 48) l:setString('0123') return "
         "l:getContentSize()",
         "{height=10, width=40}"},
        {"tp.Label:create():enableShadow({r = 0, g = 0, b = 0, a = 255}, {width = 1, height = 1}, 0, 1)",
         "error: tp.Label:enableShadow has wrong number of arguments: 4, was expecting 0"},
        {"local l = tp.Label:create() return l:enableShadow() == l", "true"},
        {"local l = tp.Label:create() l:setAlignment(1) l:setAlignment(2, 2) l:setAlignment(1)"
         " return {l:getHorizontalAlignment(), l:getVerticalAlignment(), l:getTextAlignment()}",
         "{1, 2, 1}"},
        {"tp.Label:create():setAlignment('x')",
         "error: tp.Label:setAlignment has wrong number of arguments: 1, was expecting 1"},
        {"local l = tp.Label:create() l:setDimensions(100, 50) l:setWidth(300) l:setHeight(80) return "
         "l:getDimensions()",
         "{height=80, width=300}"},
        {"local l = tp.Label:create() l:setString(42) return l:getString()", "\"42\""},
        {"local l = tp.Label:create() l:setString('a') l:setString(nil) return l:getString()", "\"\""},
        {"tp.Label:create():setString(true)", "error: invalid arguments in function 'lua_talp_Label_setString'"},
        {"tp.Label:create():setTTFConfig('x')", "error: invalid arguments in function 'lua_talp_Label_setTTFConfig'"},
        {"return tp.Label:create():setTTFConfig({fontFilePath = 'missing.ttf', fontSize = 12})", "false"},
        {"return tp.Label:createWithTTF({fontFilePath = font, fontSize = 12}, 'a'):getTTFConfig().customGlyphs",
         "\"\""},
        {"local l = tp.Label:createWithTTF('AB', font, 20) return {sbind.type(l:getLetter(1)), l:getLetter(2)}",
         "{\"tp.Sprite\"}"},
        {"return tp.Label:createWithTTF('AB', font, 20):getLetter(-1)", "nil"},
        {"return tp.Label:createWithSystemFont('AB', 'DejaVu Sans', 20):getLetter(0)", "nil"},
        {"local l = tp.Label:create() return l:setLineHeight(3) == l", "true"},
        // The atlas has no script class: scripts never get the label in its place.
        {"return tp.Label:createWithTTF('A', font, 12):getFontAtlas()", "nil"},
    });
    // A bitmap-font label draws its solid glyphs.
    ASSERT_EQ(
        run("bm = tp.Label:createWithBMFont(res .. '/solid.fnt', '12') bm:retain() bm:setAnchorPoint({x = 0, y = 0})"
            " bm:setPosition(10, 10)"),
        "");
    // Anchored at its lower left corner at (10, 10) and 16 by 10 in size, the label covers x 10 to
    // 25 and y 10 to 19. The points at x 12 and 24 are near its two ends, and 30 lies beyond it.
    render("bm");
    EXPECT_EQ(test::readPixel(12, 15).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(test::readPixel(24, 15).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(test::readPixel(30, 15).a, 0);
    run("bm:release()");
}

// For these classes the table holds argument forms and return values, and the pixel checks after
// it hold what is really drawn.
TEST_F(NodeKindsTest, DrawAtlasAndBatchNodes)
{
    // On a LabelAtlas, _create is the label's own factory, while create reaches the one of
    // AtlasNode, as the class name in its message shows. drawCircle with eight arguments still
    // fails if the fifth is a number where a boolean belongs. An explicit nil colour for drawLine
    // is refused as well. Draw calls return the node, so they can be chained.
    check({
        {"return sbind.type(tp.SpriteBatchNode:create(res .. '/red.png'))", "\"tp.SpriteBatchNode\""},
        {"tp.SpriteBatchNode:create()",
         "error: tp.SpriteBatchNode:create has wrong number of arguments: 0, was expecting 1"},
        {"tp.SpriteBatchNode:create(res .. '/red.png'):removeAllChildrenWithCleanup()",
         "error: tp.SpriteBatchNode:removeAllChildrenWithCleanup has wrong number of arguments: 0, was expecting 1"},
        {"return tp.LabelAtlas:_create('0123', res .. '/atlas.png', 10, 10, 48):getString()", "\"0123\""},
        {"tp.LabelAtlas:create('0123', res .. '/atlas.png', 10, 10, 48)",
         "error: tp.AtlasNode:create has wrong number of arguments: 5, was expecting 4"},
        {"tp.LabelAtlas:_create('0')", "error: tp.LabelAtlas:create has wrong number of arguments: 1, was expecting 2"},
        {"tp.DrawNode:create():drawCircle({x = 0, y = 0}, 5, 0, 10, false, 1, 1)",
         "error: tp.DrawNode:drawCircle has wrong number of arguments: 7, was expecting 8"},
        {"tp.DrawNode:create():drawCircle({x = 0, y = 0}, 5, 0, 10, 4, 1, 1, {r = 1, g = 1, b = 1, a = 1})",
         "error: tp.DrawNode:drawCircle has wrong number of arguments: 8, was expecting 8"},
        {"tp.DrawNode:create():drawLine({x = 0, y = 0}, {x = 1, y = 1}, nil)",
         "error: invalid arguments in function 'lua_talp_DrawNode_drawLine'"},
        {"local n = tp.DrawNode:create() return n:drawDot({x = 1, y = 1}, 2, {r = 1, g = 0, b = 0, a = 1}) == n",
         "true"},
    });
    // Capacities: the default and the one given (the atlas has no script class).
    ASSERT_EQ(
        run("b1 = tp.SpriteBatchNode:create(res .. '/red.png') b2 = tp.SpriteBatchNode:create(res .. '/red.png', 100)"
            " p1 = tp.ParticleBatchNode:create(res .. '/white.png') p2 = tp.ParticleBatchNode:create(res .. "
            "'/white.png', 20)"),
        "");
    // Read through the C++ objects, because a script asking for the atlas gets nil, as the last
    // check of this group shows. Without a capacity argument a sprite batch starts at 29 and a
    // particle batch at 500.
    EXPECT_EQ(global<SpriteBatchNode>("b1")->getTextureAtlas()->getCapacity(), 29);
    EXPECT_EQ(global<SpriteBatchNode>("b2")->getTextureAtlas()->getCapacity(), 100);
    EXPECT_EQ(global<ParticleBatchNode>("p1")->getTextureAtlas()->getCapacity(), 500);
    EXPECT_EQ(global<ParticleBatchNode>("p2")->getTextureAtlas()->getCapacity(), 20);
    EXPECT_EQ(eval("b1:getTextureAtlas()"), "nil");

    // Shapes are drawn where the script put them; clear takes them away.
    ASSERT_EQ(run("dn = tp.DrawNode:create() dn:retain()"
                  " dn:drawSolidRect({x = 0, y = 0}, {x = 20, y = 20}, {r = 1, g = 0, b = 0, a = 1})"
                  " dn:drawRect({x = 30, y = 5}, {x = 50, y = 5}, {x = 50, y = 25}, {x = 30, y = 25},"
                  " {r = 0, g = 0, b = 1, a = 1})"
                  " dn:drawSolidCircle({x = 40, y = 38}, 6, 0, 20, {r = 0, g = 1, b = 0, a = 1})"
                  " dn:drawDot({x = 5, y = 40}, 3, {r = 1, g = 1, b = 1})"),
              "");
    // The points read below are the middles of the shapes: (10, 10) for the square from 0 to 20,
    // (40, 15) for the rectangle from (30, 5) to (50, 25), and the centres given for the circle
    // and the dot.
    render("dn");
    EXPECT_EQ(test::readPixel(10, 10).rgba(), 0xFF0000FFu);
    EXPECT_EQ(test::readPixel(40, 15).rgba(), 0x0000FFFFu); // the filled form of drawRect
    EXPECT_EQ(test::readPixel(40, 38).rgba(), 0x00FF00FFu);
    EXPECT_EQ(test::readPixel(5, 40).a, 0); // a colour without "a" is transparent
    // The node itself stays usable after clear; just its shapes go.
    ASSERT_EQ(run("dn:clear()"), "");
    render("dn");
    // Covers the whole surface, so it also depends on render starting from an empty one: pixels
    // left from the earlier drawing would be counted too.
    EXPECT_EQ(test::countPixels(0, 0, 64, 48, lit), 0);
    run("dn:release()");

    // A batch node draws its sprites from its one texture.
    ASSERT_EQ(run("bn = tp.SpriteBatchNode:create(res .. '/green.png') bn:retain()"
                  " local s = tp.Sprite:createWithTexture(bn:getTexture()) s:setPosition(32, 24) bn:addChild(s)"),
              "");
    // The sprite is made from the batch node's own texture, since a batch draws its children with
    // one texture. It stands at the middle of the 64 by 48 surface, and (5, 5) is well outside it.
    render("bn");
    EXPECT_EQ(test::readPixel(32, 24).rgba(), 0x00FF00FFu);
    EXPECT_EQ(test::readPixel(5, 5).a, 0);
    run("bn:release()");
}

// Program states come in two kinds here: those looked up by name are shared, so changing one
// changes it for others who look up the same name, and those from create belong to their maker.
TEST_F(NodeKindsTest, ProtectedNodesAndProgramStates)
{
    // Without numbers addProtectedChild keeps the child's own order and tag (2 and 4 in the first
    // row); with numbers it overwrites them (5 and 9). After removal the lookup by tag gives nil.
    // Asking twice for the same program name gives the same state object, while create makes a new
    // one each time, different even from the state kept for that same program. An unknown name
    // gives nil, not an error.
    check({
        {"local p, c = tp.ProtectedNode:create(), tp.Node:create() c:setTag(4) c:setLocalZOrder(2) "
         "p:addProtectedChild(c)"
         " return {p:getProtectedChildByTag(4) == c, c:getLocalZOrder()}",
         "{true, 2}"},
        {"local p, c = tp.ProtectedNode:create(), tp.Node:create() p:addProtectedChild(c, 5, 9)"
         " return {c:getLocalZOrder(), c:getTag()}",
         "{5, 9}"},
        {"tp.ProtectedNode:create():addProtectedChild(tp.Node:create(), 1, 2, 3)",
         "error: tp.ProtectedNode:addProtectedChild has wrong number of arguments: 4, was expecting 3"},
        {"tp.ProtectedNode:create():addProtectedChild(nil)",
         "error: tp.ProtectedNode:addProtectedChild has wrong number of arguments: 1, was expecting 3"},
        {"local p, c = tp.ProtectedNode:create(), tp.Node:create() p:addProtectedChild(c, 0, 9) "
         "p:removeProtectedChildByTag(9)"
         " return p:getProtectedChildByTag(9)",
         "nil"},
        {"tp.ProtectedNode:create():removeProtectedChildByTag()",
         "error: tp.ProtectedNode:removeProtectedChildByTag has wrong number of arguments: 0, was expecting 1"},
        {"local a = tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor')"
         " return a == tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor')",
         "true"},
        {"return tp.GLProgramState:getOrCreateWithGLProgramName('none')", "nil"},
        {"local p = tp.GLProgramCache:getInstance():getGLProgram('ShaderPositionTextureColor')"
         " local a, b = tp.GLProgramState:create(p), tp.GLProgramState:create(p)"
         " return {a == b, a == tp.GLProgramState:getOrCreateWithGLProgram(p)}",
         "{false, false}"},
        {"tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor'):apply({1, 2, 3})",
         "error: invalid arguments in function 'lua_talp_GLProgramState_apply'"},
        {"tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor'):applyAttributes(1)",
         "error: invalid arguments in function 'lua_talp_GLProgramState_applyAttributes'"},
        {"tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor'):applyAttributes(true, 1)",
         "error: tp.GLProgramState:applyAttributes has wrong number of arguments: 2, was expecting 0"},
        {"tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor'):setUniformTexture('CC_Texture0',"
         " {})",
         "error: tp.GLProgramState:setUniformTexture has wrong number of arguments: 2, was expecting 2"},
    });
}

TEST_F(NodeKindsTest, ShaderProgramsAndTheTextureCache)
{
    // The smallest pair that compiles and links. a_position is used in the body so that it stays
    // an active attribute, which the location check below needs: an unused one may be dropped by
    // the driver and report -1.
    const char* good = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    const char* frag = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
    setText("vs", good);
    setText("fs", frag);
    // Fails to compile on a name that is declared nowhere. The name is unusual on purpose of the
    // search: drivers quote it in their message, so it can be found in the log.
    setText("bad", "attribute vec4 a_position; void main() { gl_Position = undefinedThing; }");
    // Collecting has to start before the compile, as the message is logged during the call. It is
    // stopped right after, so that g_logs holds little else.
    keepLogs();
    // A failed compile gives the script nil and not a half-built program.
    EXPECT_EQ(eval("tp.GLProgram:createWithByteArrays(bad, fs)"), "nil");
    stopLogs();
    // The driver's own compile log reaches the log.
    bool logged = false;
    // Both texts must stand in the same entry, which ties the driver's message to the vertex
    // shader and not to some other line.
    for (const auto& line : g_logs)
        if (line.find("vertex shader failed to compile") != std::string::npos &&
            line.find("undefinedThing") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
    // Built with new and then initialised, a program that fails returns false but survives, so its
    // shader log can still be read. The texture cache hands back the same texture when an image is
    // added again under its key, without making a second one, and removing a texture it does not
    // hold is accepted. addImage with an image and a key is its own form: a path in the image's
    // place falls through to the one-argument form and is refused by count.
    check({
        {"local p = tp.GLProgram:new() return {p:initWithByteArrays(bad, fs), "
         "p:getVertexShaderLog():find('undefinedThing') ~= nil}",
         "{false, true}"},
        {"return sbind.type(tp.GLProgram:createWithByteArrays(vs, fs))", "\"tp.GLProgram\""},
        {"return tp.GLProgram:createWithByteArrays(vs, fs):getAttribLocation('a_position') >= 0", "true"},
        {"tp.GLProgram:createWithByteArrays(vs, fs):setUniformsForBuiltins({1, 2, 3})",
         "error: tp.GLProgram:setUniformsForBuiltins has wrong number of arguments: 1, was expecting 0"},
        {"tp.GLProgram:new():setUniformLocationI32('a', 1)",
         "error: invalid arguments in function 'lua_talp_GLProgram_setUniformLocationWith1i'"},
        {"tp.GLProgramCache:getInstance():addGLProgram(nil, 'k')",
         "error: invalid arguments in function 'lua_talp_GLProgramCache_addGLProgram'"},
        {"return tp.GLProgramCache:getInstance():getGLProgram('never added')", "nil"},
        {"return tp.GLProgramCache:getInstance() == tp.GLProgramCache:getInstance()", "true"},
        {"local c = d:getTextureCache() local i = tp.Image:new() i:initWithImageFile(res .. '/red.png')"
         " local t = c:addImage(i, 'img-key') return {t == c:addImage(i, 'img-key'), t == "
         "c:getTextureForKey('img-key')}",
         "{true, true}"},
        {"d:getTextureCache():addImage('a', 'k')",
         "error: tp.TextureCache:addImage has wrong number of arguments: 2, was expecting 1"},
        {"local c = d:getTextureCache() return c:removeTexture(tp.Texture2D:new()) == c", "true"},
        {"local c = d:getTextureCache() return sbind.type(c:addImage(res .. '/magenta.png'))", "\"tp.Texture2D\""},
    });
}

// The table covers creation and setters; what follows draws into a render texture and checks the
// result first in memory and then as a saved file.
TEST_F(NodeKindsTest, RenderTexturesClippingStreaksAndProgress)
{
    // A clipping node made without a stencil answers nil, yet setStencil(nil) is refused, so a
    // script can't go back to that state this way. The progress timer clamps its input: 150
    // becomes 100 percent, and the midpoint (2, -1) becomes (1, 0), each part held between 0 and
    // 1. setReverseDirection takes a boolean and not 1, although the message speaks of the number
    // of arguments.
    check({
        {"return tp.ClippingNode:create():getStencil()", "nil"},
        {"local s = tp.Node:create() return tp.ClippingNode:create(s):getStencil() == s", "true"},
        {"tp.ClippingNode:create(1)",
         "error: tp.ClippingNode:create has wrong number of arguments: 1, was expecting 0"},
        {"tp.ClippingNode:create():setStencil(nil)",
         "error: invalid arguments in function 'lua_talp_ClippingNode_setStencil'"},
        {"return tp.ClippingRectangleNode:create({x = 0, y = 0, width = 100, height = 50}):getClippingRegion()",
         "{height=50, width=100, x=0, y=0}"},
        {"tp.MotionStreak:create(1, 1, 4, {r = 255, g = 0, b = 0})",
         "error: tp.MotionStreak:create has wrong number of arguments: 4, was expecting 5"},
        {"return sbind.type(tp.MotionStreak:create(1, 1, 4, {r = 255, g = 0, b = 0}, res .. "
         "'/white.png'):getTexture())",
         "\"tp.Texture2D\""},
        {"local p = tp.ProgressTimer:create(tp.Sprite:create(res .. '/red.png')) p:setPercentage(150) p:setMidpoint({x "
         "= 2, y = -1})"
         " return {p:getPercentage(), p:getMidpoint()}",
         "{100, {x=1, y=0}}"},
        {"tp.ProgressTimer:create(tp.Sprite:create()):setReverseDirection(1)",
         "error: tp.ProgressTimer:setReverseDirection has wrong number of arguments: 1, was expecting 1"},
        {"tp.ProgressTimer:create(nil)", "error: invalid arguments in function 'lua_talp_ProgressTimer_create'"},
        {"tp.ProgressTimer:create(tp.Sprite:create(), 1)",
         "error: tp.ProgressTimer:create has wrong number of arguments: 2, was expecting 1"},
        {"tp.RenderTexture:create(8, 8):endToLua(1)",
         "error: tp.RenderTexture:endToLua has wrong number of arguments: 1, was expecting 0"},
        {"tp.RenderTexture:create(8, 8):beginWithClear(1, 2, 3)",
         "error: tp.RenderTexture:beginWithClear has wrong number of arguments: 3, was expecting 6"},
        {"tp.RenderTexture:create(8, 8):saveToFile('a.png', true, nil, 1, 2)",
         "error: tp.RenderTexture:saveToFile has wrong number of arguments: 5, was expecting 1"},
        {"return tp.RenderTexture:create(256, 128):getSprite():getTexture():getPixelsWide()", "256"},
        {"tp.RenderTexture:create(256, 128, 'x')",
         "error: tp.RenderTexture:create has wrong number of arguments: 3, was expecting 2"},
    });

    // What a render texture drew comes back in the image newImage makes.
    ASSERT_EQ(run("rt = tp.RenderTexture:create(16, 8) rt:retain()"
                  " local s = tp.Sprite:create(res .. '/green.png') s:setAnchorPoint({x = 0, y = 0}) s:setScale(0.5)"
                  " s:retain() rt:beginWithClear(1, 0, 0, 1) s:visit() rt:endToLua() s:release()"),
              "");
    // What was visited between beginWithClear and endToLua is queued and drawn with the next
    // frame, so without this frame newImage would read the texture too early.
    frames(1);
    // Two calls give two separate images: neither is a shared view of the texture.
    ASSERT_EQ(run("img = rt:newImage() img2 = rt:newImage()"), "");
    EXPECT_EQ(eval("{img == img2, img:getWidth(), img:getHeight()}"), "{false, 16, 8}");
    auto* image = global<Image>("img");
    ASSERT_NE(image, nullptr);
    // Packs four bytes as 0xRRGGBBAA. The 16 is the width of the render texture, so the two must
    // change together. For (2, 7) the offset is (7 * 16 + 2) * 4 = 456.
    auto pixel = [&](int x, int y) {
        const unsigned char* p = image->getData() + (size_t(y) * 16 + size_t(x)) * 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    // Flipped rows: the first row is the top. The sprite (8 x 6) covers the bottom left.
    EXPECT_EQ(pixel(2, 7), 0x00FF00FFu);
    // Column 12 is to the right of the sprite's 8 columns, so the clear colour shows.
    EXPECT_EQ(pixel(12, 7), 0xFF0000FFu);
    // The sprite is 6 rows high and sits in rows 2 to 7, so row 0 keeps the clear colour as well.
    // If the rows were not flipped, this point would be green.
    EXPECT_EQ(pixel(2, 0), 0xFF0000FFu);
    // A save calls the script back once with the render texture and the file written.
    ASSERT_EQ(run("saved = {} ok = rt:saveToFile('rt-case.png', true, function(t, path) saved[#saved + 1] = {t == rt, "
                  "path} end)"),
              "");
    // The file is written and the callback made while frames run, not inside saveToFile, so the
    // results are looked at after these frames.
    frames(2);
    std::string path = FileUtils::getInstance()->getWritablePath() + "rt-case.png";
    // ok is what saveToFile returned at once. saved holds one entry per callback, so a second call
    // would show up as a second entry.
    EXPECT_EQ(eval("{ok, saved}"), "{true, {{true, \"" + path + "\"}}}");
    EXPECT_TRUE(FileUtils::getInstance()->isFileExist(path));
    // Removes the file so that a later run can't pass the existence check on an old copy.
    std::remove(path.c_str());
    // Balances the retain and clears the two image globals so that Lua can collect them.
    run("rt:release() img = nil img2 = nil");
}

TEST_F(NodeKindsTest, Grids)
{
    // Grid3D:create takes one argument or three, so two are refused and the message names 3. A
    // fresh node grid answers nil for its grid, but nil can't be set, neither as the grid nor as
    // the target. The rows that call setGridSize after creation draw again afterwards, because the
    // buffers have to follow the new size: 2 by 2 grows to 5 by 4 and blit must still work.
    check({
        {"tp.NodeGrid:create(1)", "error: tp.NodeGrid:create has wrong number of arguments: 1, was expecting 0"},
        {"local n = tp.NodeGrid:create() n:setGrid(tp.Grid3D:create({width = 4, height = 4})) return "
         "sbind.type(n:getGrid())",
         "\"tp.Grid3D\""},
        {"return tp.NodeGrid:create():getGrid()", "nil"},
        {"tp.NodeGrid:create():setGrid(nil)", "error: invalid arguments in function 'lua_talp_NodeGrid_setGrid'"},
        {"tp.NodeGrid:create():setTarget(nil)", "error: invalid arguments in function 'lua_talp_NodeGrid_setTarget'"},
        {"return tp.Grid3D:create({width = 10, height = 10}):getGridSize()", "{height=10, width=10}"},
        {"tp.Grid3D:create({width = 10, height = 10}, 1)",
         "error: tp.Grid3D:create has wrong number of arguments: 2, was expecting 3"},
        {"local g = tp.GridBase:create({width = 2, height = 2}) return g:blit() == g", "true"},
        {"tp.Grid3D:new(1)", "error: tp.Grid3D:Grid3D has wrong number of arguments: 1, was expecting 0"},
        // A grid made without size draws nothing and changing its size later is safe.
        {"local g = tp.Grid3D:new() g:blit() g:setGridSize({width = 3, height = 3}) g:blit() return g:getGridSize()",
         "{height=3, width=3}"},
        {"local g = tp.Grid3D:create({width = 2, height = 2}) g:setGridSize({width = 5, height = 4}) g:blit()"
         " return g:getGridSize()",
         "{height=4, width=5}"},
    });
    // A node grid with an effect still draws its children through the grid.
    ASSERT_EQ(run("ng = tp.NodeGrid:create() ng:retain() local s = tp.Sprite:create(res .. '/white.png') "
                  "s:setPosition(32, 24)"
                  " s:setScale(2) ng:addChild(s) scene:addChild(ng) ng:runAction(tp.Waves3D:create(5, {width = 4, "
                  "height = 4}, 1, 2))"),
              "");
    // The action needs running frames to put its grid on the node, which is why the node was added
    // to the scene and is not drawn on its own.
    frames(3);
    // The waves shift the sprite's edges, so a count of white pixels is compared with a loose
    // bound instead of testing single points.
    EXPECT_GT(test::countPixels(24, 16, 40, 32, [](const test::Pixel& p) { return p.rgba() == 0xFFFFFFFFu; }), 100);
    // Taken out of the scene before the release, so that the action does not go on in later
    // frames.
    run("ng:removeFromParent() ng:release()");
}

TEST_F(NodeKindsTest, ParticleSystemsFromFileAndTable)
{
    std::string dir = test::writeFixtures("particles");
    // A second fixture directory next to res: this global is where the .plist files and spot.png
    // are found.
    setText("parts", dir);
    // create accepts a path or a table. A missing file gives nil, but an empty table still makes a
    // system, with the values it lacks left to defaults. Any other type is refused by a message
    // that counts 1 against 1. setScale takes a single factor here and not one for each axis.
    // Gravity set while emitter mode 1 is chosen can still be read back, so the switch of mode
    // does not lose it.
    check({
        {"return sbind.type(tp.ParticleSystemQuad:create())", "\"tp.ParticleSystemQuad\""},
        {"local p = tp.ParticleSystemQuad:create(parts .. '/full.plist') return {p:getTotalParticles(), "
         "p:getDuration(),"
         " p:getGravity(), sbind.type(p:getTexture())}",
         "{40, -1, {x=1.5, y=-9.5}, \"tp.Texture2D\"}"},
        {"return tp.ParticleSystemQuad:create(parts .. '/missing.plist')", "nil"},
        {"return sbind.type(tp.ParticleSystemQuad:create({}))", "\"tp.ParticleSystemQuad\""},
        {"tp.ParticleSystemQuad:create(true)",
         "error: tp.ParticleSystemQuad:create has wrong number of arguments: 1, was expecting 1"},
        {"tp.ParticleSystemQuad:create(1, 2)",
         "error: tp.ParticleSystemQuad:create has wrong number of arguments: 2, was expecting 1"},
        {"return sbind.type(tp.ParticleBatchNode:create(res .. '/white.png'))", "\"tp.ParticleBatchNode\""},
        {"tp.ParticleBatchNode:create()",
         "error: tp.ParticleBatchNode:create has wrong number of arguments: 0, was expecting 1"},
        {"local p = tp.ParticleSystemQuad:create() p:setScale(2) return p:getScale()", "2"},
        {"tp.ParticleSystemQuad:create():setScale(2, 3)",
         "error: tp.ParticleSystem:setScale has wrong number of arguments: 2, was expecting 1"},
        {"local p = tp.ParticleSystemQuad:create() p:setStartColor({r = 0.5, g = 0.25, b = 1, a = 0.75})"
         " return p:getStartColor()",
         "{a=0.75, b=1, g=0.25, r=0.5}"},
        {"tp.ParticleSystemQuad:create():setBatchNode(nil)",
         "error: invalid arguments in function 'lua_talp_ParticleSystem_setBatchNode'"},
        {"return tp.ParticleSystemQuad:create():getBatchNode()", "nil"},
        {"local p = tp.ParticleSystemQuad:create() p:setEmitterMode(1) p:setGravity({x = 1, y = 2}) return "
         "p:getGravity()",
         "{x=1, y=2}"},
        {"local p = tp.ParticleSystemQuad:create() return p:stopSystem() == p", "true"},
        {"tp.ParticleFire:create('x')",
         "error: tp.ParticleFire:create has wrong number of arguments: 1, was expecting 0"},
        {"return tp.ParticleSnow:createWithTotalParticles(50):getTotalParticles()", "50"},
        {"local p = tp.ParticleSmoke:create() p:setEmissionRate(3) p:setPosition(1, 2) return {p:getEmissionRate(), "
         "p:getPositionX()}",
         "{3, 1}"},
        {"tp.ParticleSnow:createWithTotalParticles({})",
         "error: invalid arguments in function 'lua_talp_ParticleSnow_createWithTotalParticles'"},
    });

    // Both forms draw: particles that stay where they are born, in the description's colour.
    ASSERT_EQ(run(R"LUA(
        still = {maxParticles = 50, duration = -1, particleLifespan = 1, emitterType = 0, speed = 0,
          startParticleSize = 12, finishParticleSize = -1, angle = 0,
          startColorRed = 1, startColorGreen = 0, startColorBlue = 0, startColorAlpha = 1,
          finishColorRed = 1, finishColorGreen = 0, finishColorBlue = 0, finishColorAlpha = 1,
          blendFuncSource = 1, blendFuncDestination = 771, textureFileName = parts .. '/spot.png'}
    )LUA"),
              "");
    // The file form reads the same description written out as a property list.
    ValueMap still;
    // Brings the Lua table over to C++: the global is pushed, read at the top of the stack and
    // popped again, so the stack ends as it began.
    lua_getglobal(L, "still");
    ASSERT_TRUE(lua_to_value_map(L, -1, &still));
    lua_pop(L, 1);
    // Must come before the loop, whose first round loads this file.
    ASSERT_TRUE(FileUtils::getInstance()->writeToFile(still, dir + "/still.plist"));
    // Both rounds run the same checks, so a difference between reading a file and reading a table
    // shows as one failing round.
    for (const char* make :
         {"tp.ParticleSystemQuad:create(parts .. '/still.plist')", "tp.ParticleSystemQuad:create(still)"}) {
        // Names the form in use in a failure message, which otherwise would look the same for both
        // rounds.
        SCOPED_TRACE(make);
        ASSERT_EQ(run(std::string("ps = ") + make +
                      " ps:retain() ps:setPosition(32, 24) ps:setPosVar({x = 0, y = 0}) scene:addChild(ps)"),
                  "");
        EXPECT_EQ(eval("ps:getTotalParticles()"), "50");
        // With speed 0 and no spread of position, the particles pile up at (32, 24), so after some
        // frames that one pixel is enough to show their colour.
        frames(10, 50000);
        EXPECT_EQ(test::readPixel(32, 24).rgba(), 0xFF0000FFu);
        // The mask leaves out the alpha byte: this point must be black, whatever its alpha is.
        EXPECT_EQ(test::readPixel(5, 5).rgba() & 0xFFFFFF00u, 0u);
        // Removed before the next round, so that the second form is not judged by pixels of the
        // first.
        run("ps:removeFromParent() ps:release()");
    }
}

TEST_F(NodeKindsTest, TMXMapFromAFile)
{
    std::string dir = test::writeFixtures("tilemaps");
    // Script cases open this map anew in each row, so a change made in one row does not reach the
    // next.
    setText("tmx", dir + "/ortho_csv.tmx");
    // Tile coordinates count from the top left. getTileGIDAt returns the GID and a flags value,
    // and the flags are filled in just when a second argument is given: (2, 1) gives 1 with
    // -2147483648 in one row and 1 with 0 in the other. That number is the highest of 32 bits read
    // as signed. 1.07374e+09 is the next bit, 1073741824, printed short. A place off the map gives
    // 0 and 0, not an error. TMXMapInfo offers scripts no retain, so they can't hold it that way.
    check({
        {"local m = tp.TMXTiledMap:create(tmx) return {m:getMapSize(), m:getTileSize(), m:getProperty('title')}",
         "{{height=3, width=4}, {height=32, width=32}, \"first\"}"},
        {"return tp.TMXTiledMap:create(tmx):getProperty('none')", "nil"},
        // A number key is taken by its text; the table walk does not break on it.
        {"return tp.TMXTiledMap:create(tmx):setProperties({[1] = 'a', b = 2}):getProperties()", "{1=\"a\", b=2}"},
        {"return tp.TMXTiledMap:create(tmx):getObjectGroup('things'):getObject('none')", "{}"},
        {"return tp.TMXTiledMap:create(tmx):getObjectGroup('things'):getObject('spawn').name", "\"spawn\""},
        // Tile GIDs with their flag bits, as stored in the file.
        {"local l = tp.TMXTiledMap:create(tmx):getLayer('ground') return {l:getTileGIDAt({x = 1, y = 0})}", "{2, 0}"},
        {"local l = tp.TMXTiledMap:create(tmx):getLayer('ground') local g, f = l:getTileGIDAt({x = 2, y = 1}, 0)"
         " return {g, f == -2147483648}",
         "{1, true}"},
        {"local l = tp.TMXTiledMap:create(tmx):getLayer('ground') return {l:getTileGIDAt({x = 0, y = 2}, 0)}",
         "{3, 1.07374e+09}"},
        {"local l = tp.TMXTiledMap:create(tmx):getLayer('ground') return {l:getTileGIDAt({x = 2, y = 1})}", "{1, 0}"},
        {"local l = tp.TMXTiledMap:create(tmx):getLayer('ground') return {l:getTileGIDAt({x = 40, y = -3}, 0)}",
         "{0, 0}"},
        {"return sbind.type(tp.TMXTiledMap:create(tmx):getLayer('ground'):getTileAt({x = 0, y = 0}))", "\"tp.Sprite\""},
        {"tp.TMXTiledMap:create(tmx):getLayer('ground'):setTileGID(1, {x = 0, y = 0}, 'x')",
         "error: tp.TMXLayer:setTileGID has wrong number of arguments: 3, was expecting 2"},
        {"local l = tp.TMXTiledMap:create(tmx):getLayer('ground') local t = l:getTileSet() l:setTileSet(nil)",
         "error: invalid arguments in function 'lua_talp_TMXLayer_setTileSet'"},
        {"return tp.TMXMapInfo:create(tmx).retain", "nil"},
        // Tile properties are keyed by the GID's text, and read back as integers.
        {"return tp.TMXMapInfo:create(tmx):getTileProperties()", "{2={kind=\"moss\"}}"},
        {"local i = tp.TMXMapInfo:create(tmx) i:setTileProperties({['7'] = {a = 1}}) return i:getTileProperties()",
         "{7={a=1}}"},
        {"local layers = tp.TMXMapInfo:create(tmx):getLayers() return {#layers, sbind.type(layers[1])}",
         "{1, \"tp.TMXLayerInfo\"}"},
        {"return tp.TMXTiledMap:create(tmx .. '.missing')", "nil"},
    });

    // Drawn: the bottom left tile is stored flipped vertically (blue stays left); a tile set
    // flipped horizontally by the script shows its white half on the left.
    ASSERT_EQ(run("map = tp.TMXTiledMap:create(tmx) map:retain()"
                  " map:getLayer('ground'):setTileGID(3, {x = 0, y = 1}, 2147483648)"),
              "");
    // The flag went in as 2147483648 and comes back negative, since it returns as a signed 32-bit
    // number. A script that compares flags has to expect the negative form.
    EXPECT_EQ(eval("{map:getLayer('ground'):getTileGIDAt({x = 0, y = 1}, 0)}"), "{3, -2.14748e+09}");
    // The map is 4 * 32 by 3 * 32 = 128 by 96 pixels, so the 64 by 48 surface shows its lower left
    // corner: tile row 2 fills y 0 to 31 and row 1 starts at y 32.
    render("map");
    // Tile (0, 2), flipped vertically: left and right stay as they are in the tile set, blue at x
    // 4 and white at x 28.
    EXPECT_EQ(test::readPixel(4, 8).rgba(), 0x0000FFFFu);
    EXPECT_EQ(test::readPixel(28, 8).rgba(), 0xFFFFFFFFu);
    // Tile (0, 1) has the same GID 3 but is flipped horizontally, so the two colours change places
    // compared with the tile below it.
    EXPECT_EQ(test::readPixel(4, 40).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(test::readPixel(28, 40).rgba(), 0x0000FFFFu);
    EXPECT_EQ(test::readPixel(40, 8).a, 0);                 // gid 0
    EXPECT_EQ(test::readPixel(40, 40).rgba(), 0xFFFF00FFu); // gid 4, yellow
    run("map:release()");
}

TEST_F(NodeKindsTest, CamerasLightsAndParallax)
{
    // The camera flag keeps 16 bits: 65537 is 0x10001, so 1 is left. Outside of drawing there is
    // no visiting camera, hence nil. The cosine of the inner angle is compared within 1e-6, as it
    // need not match Lua's double exactly. The four light kinds answer 0 to 3 in the order
    // direction, point, spot, ambient, and scripts may compare with these numbers. ParallaxNode
    // replaces addChild by a form with order, ratio and offset, so the plain one-argument call of
    // Node is refused.
    check({
        {"tp.Camera:create():lookAt({x = 0, y = 0, z = 0})",
         "error: tp.Camera:lookAt has wrong number of arguments: 1, was expecting 2"},
        {"return tp.Camera:getVisitingCamera()", "nil"},
        {"local c = tp.Camera:create() c:setCameraFlag(65537) return c:getCameraFlag()", "1"},
        {"local l = tp.SpotLight:create({x = 0, y = 0, z = -1}, {x = 1, y = 2, z = 3}, {r = 255, g = 255, b = 255}, "
         "0.1, 0.5, 10)"
         " return {l:getPosition3D(), l:getDirection().z}",
         "{{x=1, y=2, z=3}, -1}"},
        {"local l = tp.SpotLight:create({x = 0, y = 0, z = -1}, {x = 0, y = 0, z = 0}, {r = 255, g = 255, b = 255}, "
         "0.1, 0.5, 10)"
         " l:setInnerAngle(0.5) return math.abs(l:getCosInnerAngle() - math.cos(0.5)) < 1e-6",
         "true"},
        {"local c = {r = 255, g = 255, b = 255} return {tp.DirectionLight:create({x = 0, y = 0, z = -1}, "
         "c):getLightType(),"
         " tp.PointLight:create({x = 0, y = 0, z = 0}, c, 10):getLightType(),"
         " tp.SpotLight:create({x = 0, y = 0, z = -1}, {x = 0, y = 0, z = 0}, c, 0.1, 0.5, 10):getLightType(),"
         " tp.AmbientLight:create(c):getLightType()}",
         "{0, 1, 2, 3}"},
        {"tp.ParallaxNode:create():addChild(tp.Node:create())",
         "error: tp.ParallaxNode:addChild has wrong number of arguments: 1, was expecting 4"},
        {"tp.ParallaxNode:create():addChild(nil, 0, {x = 1, y = 1}, {x = 0, y = 0})",
         "error: invalid arguments in function 'lua_talp_ParallaxNode_addChild'"},
    });
    // A parallax child moves by its ratio of the node's own offset.
    ASSERT_EQ(run("px = tp.ParallaxNode:create() px:retain() local s = tp.Sprite:create(res .. '/white.png')"
                  " s:setAnchorPoint({x = 0, y = 0}) px:addChild(s, 0, {x = 0.5, y = 0}, {x = 2, y = 2}) "
                  "px:setPosition(20, 0)"),
              "");
    // The ratio for y is 0 and the offset is 2, so the child starts at y 2 and the row read below,
    // y 4, lies inside it.
    render("px");
    // Offset 2 plus half of 20 from the node's 20, drawn from 2 + 10 - 20 + 20 = 12 on.
    EXPECT_EQ(test::readPixel(13, 4).rgba(), 0xFFFFFFFFu);
    // Just left of the start at 12. Together the two points pin the ratio: a child that followed
    // the node in full would start at 2 + 20 = 22 and leave x 13 empty.
    EXPECT_EQ(test::readPixel(10, 4).a, 0);
    run("px:release()");
}
