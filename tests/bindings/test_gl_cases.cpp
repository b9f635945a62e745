// The gl module from scripts on the headless GL surface: argument checks, the data-size
// checks of every entry that hands GL an array, shader sources and logs, uniforms set
// and read back, buffers, textures and pixels, the engine's draws after a script
// changed GL state behind them and after a script made nodes before the first GL view.
#include "../luaengine/LuaEngineTestSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Sprite.h"
#include "tests/support/HeadlessScene.h"
#include "tests/support/RerunCase.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <functional>

using luaengine_test::LuaEngineTest;

namespace {

// A row of Lua and the text it must lead to. What expected holds depends on the loop that reads
// it: the first line of an error, the whole error text with "" for none, or the description of a
// value.
struct Case
{
    const char* code;
    const char* expected;
};

// Leaves the globals VS, FS, vs, fs, prog and loc for the cases. Every uniform takes part in the
// result of its shader, because a linker may drop an unused one and its location would then be -1.
// The matrix has a long name on purpose, for the case that reads names back.
const char* kProgram = R"LUA(
VS = [[
attribute vec4 a_position;
uniform vec3 u_v;
uniform ivec3 u_i;
uniform vec2 u_2;
uniform float u_f;
uniform mat4 u_matrix_with_a_long_name;
void main() {
  gl_Position = u_matrix_with_a_long_name * a_position + vec4(u_v, u_f) + vec4(vec3(u_i), 0.0) + vec4(u_2, 0.0, 0.0);
}
]]
FS = [[
precision mediump float;
uniform sampler2D u_s;
void main() { gl_FragColor = texture2D(u_s, vec2(0.5)); }
]]
function compile(kind, src)
  local s = gl._createShader(kind)
  gl._shaderSource(s, src)
  gl._compileShader(s)
  return s
end
vs = compile(gl.VERTEX_SHADER or 0x8B31, VS)
fs = compile(0x8B30, FS)
prog = gl._createProgram()
gl._attachShader(prog, vs)
gl._attachShader(prog, fs)
gl._linkProgram(prog)
gl._useProgram(prog)
function loc(name) return gl._getUniformLocation(prog, name) end
)LUA";

// Gives each case a headless view of 32 x 32, a linked program in use and an empty GL error flag,
// and afterwards puts back the bindings that scripts may have changed.
class GLModuleTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // The view brings the GL context, without which the program below could not be compiled.
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_gl", 32, 32));
        ASSERT_EQ(run(kProgram), "");
        // The headless view may draw into a framebuffer other than 0, so the one bound now is
        // noted, to be bound again after a script binds its own.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        // Each call returns and clears one recorded error, so it is repeated until none is left.
        // Cases compare gl.getError() with 0 and must not meet an error from the set-up.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        // The program is taken out of use first, since GL only marks a program for deletion while
        // it is current.
        run("gl._useProgram(0) gl._deleteProgram(prog) gl._deleteShader(vs) gl._deleteShader(fs)");
        // The calls from here on go straight to GL and undo what a case may have left bound. The
        // unpack alignment returns to 4, GL's default, which the data-size case changes to 1.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        LuaEngineTest::TearDown();
    }
    // The error text up to its first line end.
    std::string firstLine(const std::string& code)
    {
        std::string err = run(code);
        // Keeps the message and drops whatever follows it on further lines. Without a line end
        // find gives npos and substr returns the whole text, so a chunk that raised nothing yields
        // "".
        return err.substr(0, err.find('\n'));
    }
    // The framebuffer that the headless view had bound at the end of SetUp.
    GLint framebuffer = 0;
};

TEST_F(GLModuleTest, ArgumentChecks)
{
    // Messages carry the GL function's name, not the script's. gl:clear(0x4000) fails because the
    // colon passes gl itself as an extra first argument. The last two rows ask for an offset with
    // no buffer bound; GL would take that number as a memory address, so the call has to stop
    // before it.
    const Case cases[] = {
        {"gl.clear()", "error in function 'glClear'."},
        {"gl.clear(0x4000, 1)", "error in function 'glClear'."},
        {"gl:clear(0x4000)", "error in function 'glClear'."},
        {"gl._createFramebuffer()", "error in function 'glGenFramebuffers'."},
        {"gl.getSupportedExtensions(1)", "error in function 'glGetSupportedExtensions'."},
        {"gl._shaderSource(vs, nil)", "error in function 'glShaderSource'."},
        {"gl._getUniformLocation(prog, nil)", "error in function 'glGetUniformLocation'."},
        {"gl._bindAttribLocation(prog, 0, nil)", "error in function 'glBindAttribLocation'."},
        {"gl.uniformMatrix4fv(0, 0, 16, {})", "error in function 'glUniformMatrix4fv'."},
        {"gl.vertexAttribPointer(0, 2, 0x1406, 0, 8, 0)", "error in function 'glVertexAttribPointer'."},
        {"gl._getUniform(prog, loc('u_s'))", "error in function 'glGetUniformfv'."},
        {"gl._getUniform(prog, 9999)", "error in function 'glGetUniformfv'."},
        {"gl.bufferData(0x8892, -1, {}, 0x88E4)", "invalid element count -1 in function 'glBufferData'"},
        {"gl.vertexAttribPointer(0, 2, 0x1406, false, 8, 16)",
         "no array buffer bound in function 'glVertexAttribPointer'"},
        {"gl.drawElements(4, 6, 0x1403, 0)", "no element array buffer bound in function 'glDrawElements'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstLine(c.code), c.expected) << c.code;
    // The same draw with another index type ends without an error text and gives nil.
    EXPECT_EQ(eval("gl.drawElements(4, 6, 0x1402, 0)"), "nil");
    // None of the calls above left an error in GL, so the refusals came from the argument checks
    // and not from GL.
    EXPECT_EQ(eval("gl.getError()"), "0");
}

TEST_F(GLModuleTest, DataSmallerThanWhatGLReadsIsRefused)
{
    // The alignment is set openly because the needed sizes below depend on it, and a texture is
    // bound so that the uploads have a target.
    ASSERT_EQ(run("gl.pixelStorei(0x0CF5, 4) tex = gl._createTexture() gl._bindTexture(0x0DE1, tex)"), "");
    // The count passed in the call is held against what GL would read. A vector uniform needs
    // count times its components, so uniform3fv with 1 needs 3 and uniform1fv with 2 needs 2.
    // Compressed data is counted in values of four bytes: one value makes 4 where the image needs
    // 8. Six indices need six elements, and a negative count is refused outright.
    const Case refused[] = {
        // 2 x 2 RGBA bytes need 16.
        {"gl._texImage2D(0x0DE1, 0, 0x1908, 2, 2, 0, 0x1908, 0x1401, 15, {})",
         "data of 15 elements too small in function 'glTexImage2D': 16 needed"},
        // RGB rows of 9 bytes are padded to 12 at an unpack alignment of 4: 12 + 9.
        {"gl._texImage2D(0x0DE1, 0, 0x1907, 3, 2, 0, 0x1907, 0x1401, 18, {})",
         "data of 18 elements too small in function 'glTexImage2D': 21 needed"},
        {"gl._texSubImage2D(0x0DE1, 0, 0, 0, 2, 2, 0x1908, 0x1401, 4, {1, 2, 3, 4})",
         "data of 4 elements too small in function 'glTexSubImage2D': 16 needed"},
        {"gl._texImage2D(0x0DE1, 0, 0x1908, 2, 2, 0, 0x1234, 0x1401, 64, {})",
         "unsupported format 0x1234 and type 0x1401 in function 'glTexImage2D'"},
        {"gl.compressedTexImage2D(0x0DE1, 0, 0x8D64, 4, 4, 0, 8, 1, {0})",
         "data of 4 elements too small in function 'glCompressedTexImage2D': 8 needed"},
        {"gl.compressedTexSubImage2D(0x0DE1, 0, 0, 0, 4, 4, 0x8D64, 8, 1, {0})",
         "data of 4 elements too small in function 'glCompressedTexSubImage2D': 8 needed"},
        {"gl.uniform3fv(loc('u_v'), 1, 2, {1, 2})",
         "data of 2 elements too small in function 'glUniform3fv': 3 needed"},
        {"gl.uniform1fv(loc('u_f'), 2, 1, {1})", "data of 1 elements too small in function 'glUniform1fv': 2 needed"},
        {"gl.uniform3iv(loc('u_i'), 1, 2, {1, 2})",
         "data of 2 elements too small in function 'glUniform3iv': 3 needed"},
        {"gl.uniformMatrix4fv(loc('u_matrix_with_a_long_name'), false, 15, {})",
         "data of 15 elements too small in function 'glUniformMatrix4fv': 16 needed"},
        {"gl.uniformMatrix2fv(0, 0, 3, {})", "data of 3 elements too small in function 'glUniformMatrix2fv': 4 needed"},
        {"gl.uniformMatrix3fv(0, 0, 8, {})", "data of 8 elements too small in function 'glUniformMatrix3fv': 9 needed"},
        {"gl.vertexAttrib4fv(1, 3, {1, 2, 3})",
         "data of 3 elements too small in function 'glVertexAttrib4fv': 4 needed"},
        {"gl.vertexAttrib2fv(1, 1, {1})", "data of 1 elements too small in function 'glVertexAttrib2fv': 2 needed"},
        {"gl.drawElements(4, 6, 0x1403, 3, {0, 1, 2})",
         "data of 3 elements too small in function 'glDrawElements': 6 needed"},
        {"gl.readPixels(0, 0, 2, 2, 0x1908, 0x1401, -1)", "invalid element count -1 in function 'glReadPixels'"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(firstLine(c.code), c.expected) << c.code;

    // These pass with exactly the count needed, even where the table holds fewer values, so the
    // count decides and not the table's length. At alignment 1 the RGB rows lose their padding and
    // 2 x 9 = 18 is enough. A count of 0 gives a 4 x 4 image without data, into which the row
    // after it writes 2 x 2 pixels, so the order of the rows matters.
    const Case accepted[] = {
        {"gl._texImage2D(0x0DE1, 0, 0x1908, 2, 2, 0, 0x1908, 0x1401, 16, {255, 0, 0, 255})", ""},
        {"gl._texImage2D(0x0DE1, 0, 0x1907, 3, 2, 0, 0x1907, 0x1401, 21, {})", ""},
        {"gl.pixelStorei(0x0CF5, 1) gl._texImage2D(0x0DE1, 0, 0x1907, 3, 2, 0, 0x1907, 0x1401, 18, {})", ""},
        {"gl._texImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, 0x1401, 0, {})", ""},
        {"gl._texSubImage2D(0x0DE1, 0, 0, 0, 2, 2, 0x1908, 0x1401, 16, {1, 2, 3, 4})", ""},
        {"gl.vertexAttrib4fv(1, 4, {1, 2, 3, 4})", ""},
    };
    for (const Case& c : accepted)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
    // Called without a table of data, the function gives back a table as long as the count passed.
    EXPECT_EQ(eval("#gl._texSubImage2D(0x0DE1, 0, 0, 0, 1, 1, 0x1908, 0x1401, 4)"), "4");
    EXPECT_EQ(eval("gl.getError()"), "0");
    // Read through GL itself, not through the module. The fourth component starts out as 1 in GL,
    // so a 4 can only come from the accepted vertexAttrib4fv call.
    GLfloat attrib[4] = {0};
    glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, attrib);
    EXPECT_EQ(attrib[3], 4.0f);
    run("gl._deleteTexture(tex)");
}

TEST_F(GLModuleTest, ShaderSourcesAndLogs)
{
    // The query 0x8B81 gives 1 for the vertex shader that compiled and 0 for the source with
    // 'oops', whose log must not be empty. A shader without source and a program number never
    // created both give an empty text. Rows that need statements wrap them in a function called in
    // place, since eval takes an expression.
    const Case cases[] = {
        {"gl._getShaderSource(vs) == VS", "true"},
        {"gl._getShaderParameter(vs, 0x8B81)", "1"},
        {"gl._getProgramParameter(prog, 0x8B82)", "1"},
        {"type(gl._getShaderInfoLog(vs))", "\"string\""},
        {"gl._getProgramInfoLog(12345)", "\"\""},
        {"gl._getShaderSource(gl._createShader(0x8B31))", "\"\""},
        {"(function() local s = compile(0x8B30, 'void main() { oops }')"
         " return {gl._getShaderParameter(s, 0x8B81), #gl._getShaderInfoLog(s) > 0} end)()",
         "{0, true}"},
        {"#gl._getAttachedShaders(prog)", "2"},
        {"gl._getAttribLocation(prog, 'a_position')", "0"},
        {"gl.isProgram(prog) and gl.isShader(vs) and not gl.isShader(prog)", "true"},
        {"(function() for i, e in ipairs(gl.getSupportedExtensions()) do if e == '' then return false end end"
         " return #gl.getSupportedExtensions() > 0 end)()",
         "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

TEST_F(GLModuleTest, UniformsReadBack)
{
    // The fractions are sums of powers of two, so they come back exactly and can be compared as
    // text. Integer uniforms cut towards zero: 7.9 becomes 7 and -8.9 becomes -8, where rounding
    // down would give -9. The sampler is checked only for the lack of an error, because
    // _getUniform refuses samplers.
    const Case cases[] = {
        {"(function() gl.uniform2f(loc('u_2'), 1.5, 2.75) return gl._getUniform(prog, loc('u_2')) end)()",
         "{1.5, 2.75}"},
        {"(function() gl.uniform3f(loc('u_v'), 1.5, 2.75, 0.25) return gl._getUniform(prog, loc('u_v')) end)()",
         "{1.5, 2.75, 0.25}"},
        {"(function() gl.uniform1f(loc('u_f'), 0.5) return gl._getUniform(prog, loc('u_f')) end)()", "{0.5}"},
        {"(function() gl.uniform3i(loc('u_i'), 4, 5, 6) return gl._getUniform(prog, loc('u_i')) end)()", "{4, 5, 6}"},
        {"(function() gl.uniform3iv(loc('u_i'), 1, 3, {7.9, -8.9, 9}) return gl._getUniform(prog, loc('u_i')) end)()",
         "{7, -8, 9}"},
        {"(function() gl.uniform3fv(loc('u_v'), 1, 3, {0.5, 1, 2}) return gl._getUniform(prog, loc('u_v')) end)()",
         "{0.5, 1, 2}"},
        {"(function() local t = {} for i = 1, 16 do t[i] = i end"
         " gl.uniformMatrix4fv(loc('u_matrix_with_a_long_name'), false, 16, t)"
         " local r = gl._getUniform(prog, loc('u_matrix_with_a_long_name')) return {#r, r[1], r[16]} end)()",
         "{16, 1, 16}"},
        {"(function() gl.uniform1i(loc('u_s'), 3) return gl.getError() end)()", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;

    // The full name of a uniform longer than every attribute name.
    ASSERT_EQ(run("names = {} for i = 0, gl._getProgramParameter(prog, 0x8B86) - 1 do"
                  " local size, type, name = gl._getActiveUniform(prog, i) names[name] = type end"),
              "");
    // The loop above filed each active uniform's type under its name, so a name cut short would
    // leave this entry nil. 35676 is the number GL uses for a mat4, the type declared in the
    // vertex shader.
    EXPECT_EQ(eval("names.u_matrix_with_a_long_name"), "35676");
    // The braces gather the three results: size, type and name. 35666 is GL's number for a vec4,
    // and a_position is the only attribute, so it has index 0.
    EXPECT_EQ(eval("{gl._getActiveAttrib(prog, 0)}"), "{1, 35666, \"a_position\"}");
}

TEST_F(GLModuleTest, StateBuffersAndPixels)
{
    // The script sets the state and plain GL calls read it back, so an error shared by the
    // module's setters and getters could not hide. The values have exact binary forms, which
    // allows comparing floats for equality.
    ASSERT_EQ(run("gl.blendColor(0.5, 0.25, 1, 0.75) gl.depthRangef(0.25, 0.75) gl.clearDepthf(0.5)"
                  " gl.sampleCoverage(0.5, 0)"),
              "");
    GLfloat color[4] = {0}, range[2] = {0}, depth = 0, coverage = 0;
    glGetFloatv(GL_BLEND_COLOR, color);
    glGetFloatv(GL_DEPTH_RANGE, range);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, &coverage);
    EXPECT_EQ(color[0], 0.5f);
    EXPECT_EQ(color[1], 0.25f);
    EXPECT_EQ(color[3], 0.75f);
    EXPECT_EQ(range[0], 0.25f);
    EXPECT_EQ(range[1], 0.75f);
    EXPECT_EQ(depth, 0.5f);
    EXPECT_EQ(coverage, 0.5f);

    ASSERT_EQ(run("buf = gl._createBuffer() gl._bindBuffer(0x8892, buf) gl.bufferData(0x8892, 3, {1, 2, 3}, 0x88E4)"
                  " gl.bufferSubData(0x8892, 2, 1, {9}) e1 = gl.getError()"
                  " gl.bufferSubData(0x8892, 3, 1, {9}) e2 = gl.getError()"
                  " gl.vertexAttribPointer(0, 2, 0x1406, false, 8, 16)"),
              "");
    // Offsets count elements, not bytes. The buffer holds 3, so one element at offset 2 just fits,
    // while one at offset 3 would end at 4 and GL answers 1281, an invalid value. Taken as bytes,
    // the second write would have fitted in as well.
    EXPECT_EQ(eval("{e1, e2}"), "{0, 1281}");
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // Three values of four bytes each.
    EXPECT_EQ(size, 12);
    void* offset = nullptr;
    glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
    // With an array buffer bound, GL keeps the last argument as a byte offset into that buffer and
    // hands it back in the form of a pointer. Here the 16 is only recorded, as nothing is drawn
    // from it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), 16u);

    // _bindFramebuffer binds a framebuffer, not a buffer.
    ASSERT_EQ(run("fb = gl._createFramebuffer(0) gl._bindFramebuffer(0x8D40, fb)"), "");
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // GL's own record of the bound framebuffer must equal the number the script holds.
    EXPECT_EQ(text("fb"), std::to_string(bound));
    // GL calls a name a framebuffer only once it has been bound, so this also confirms the binding
    // above.
    EXPECT_EQ(eval("gl.isFramebuffer(fb)"), "true");
    // The script's framebuffer has nothing attached, so the clear and the pixel reads below need
    // the view's own bound again.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    run("gl._deleteFramebuffer(fb) gl._deleteBuffer(buf)");

    // readPixels sizes its buffer for the image, so a short count only shortens the answer.
    ASSERT_EQ(run("gl.clearColor(1, 0, 0, 1) gl.clear(0x4000)"), "");
    // The image has 2 x 2 x 4 = 16 values, and a count of 1 returns just the first, the red of the
    // first pixel.
    EXPECT_EQ(eval("gl.readPixels(0, 0, 2, 2, 0x1908, 0x1401, 1)"), "{255}");
    // Lua counts from 1 and each pixel takes four places: 1, 2 and 4 are red, green and alpha of
    // the first pixel, and 13 and 16 are red and alpha of the fourth.
    EXPECT_EQ(eval("(function() local t = gl.readPixels(0, 0, 2, 2, 0x1908, 0x1401, 16)"
                   " return {#t, t[1], t[2], t[4], t[13], t[16]} end)()"),
              "{16, 255, 0, 255, 255, 255}");
    // One pixel has only four values, yet a larger count still sets the length of the answer.
    EXPECT_EQ(eval("#gl.readPixels(0, 0, 1, 1, 0x1908, 0x1401, 8)"), "8");
}

// A script's GL state calls between two engine draws: the second draw must look as it does
// from a clean state, not trust what the engine last sent.
TEST_F(GLModuleTest, EngineDrawsRightAfterAScriptChangedGLState)
{
    using namespace talp;
    // Holds the textures, made with new, for the release at the end. They have to outlive all the
    // draws, as each draw builds its sprites anew.
    std::vector<Texture2D*> textures;
    const auto texture = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<unsigned char> pixels(8 * 8 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        auto* t = new Texture2D();
        t->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 8, 8, Size(8, 8));
        textures.push_back(t);
        return t;
    };
    Texture2D* white = texture(255, 255, 255);
    Texture2D* red = texture(255, 0, 0);
    Texture2D* blue = texture(0, 0, 255);
    // Scaled by 2, the 8-pixel texture becomes a square of 16 centred at x: a sprite at 12 covers
    // 4 to 20, and one at 20 covers 12 to 28.
    const auto sprite = [](Node* parent, Texture2D* t, Color3B tint, GLubyte opacity, BlendFunc f, float x) {
        Sprite* s = Sprite::createWithTexture(t);
        s->setScale(2);
        s->setPosition(x, 16);
        s->setColor(tint);
        s->setOpacity(opacity);
        s->setBlendFunc(f);
        parent->addChild(s);
    };
    // Two 16-pixel squares overlapping over x 12..20.
    const auto pair = [&](GLubyte opacity, BlendFunc f) {
        // Returns a function that builds the nodes, not the nodes, so each draw gets a fresh
        // scene. Opacity and blend function are copied, because they are parameters that end with
        // the outer call; sprite is held by reference, as it lives as long as the test.
        return [=, &sprite] {
            Node* n = Node::create();
            sprite(n, white, Color3B(255, 0, 0), opacity, f, 12);
            sprite(n, white, Color3B(0, 255, 0), opacity, f, 20);
            return n;
        };
    };
    // A single square at 16 covers 8 to 24 and is drawn untinted, so its colour tells which
    // texture was really bound.
    const auto one = [&](Texture2D* t) {
        return [=, &sprite] {
            Node* n = Node::create();
            sprite(n, t, Color3B::WHITE, 255, BlendFunc::ALPHA_PREMULTIPLIED, 16);
            return n;
        };
    };
    // Half opacity makes the result depend on the blend function, while the opaque pair with
    // blending off shows at once if blending was left on.
    const auto blended = pair(128, BlendFunc::ALPHA_PREMULTIPLIED);
    const auto opaque = pair(255, BlendFunc::DISABLE);
    const auto redSprite = one(red);
    const auto blueSprite = one(blue);

    // A round draws first, runs the script, then draws second. The first draw gives the engine a
    // state to remember, the script changes it without the engine's draw code, and the second draw
    // is the one judged.
    struct StateCase
    {
        const char* name;
        std::function<Node*()> first;
        std::function<std::string()> script;
        std::function<Node*()> second;
    };
    // Wraps a fixed text in a function, the form the script field has.
    const auto code = [](std::string s) { return [s] { return s; }; };
    // Each row fails in its own way if the engine trusts its memory. A script's additive blending
    // would turn the overlap from green to a mix of red and green; the bound blue texture would
    // colour the red sprite; and with another texture unit active, the blue texture would be bound
    // where the shader does not look.
    const StateCase cases[] = {
        {"blendFunc", blended, code("gl.blendFunc(1, 1)"), blended},
        {"blendFuncSeparate", blended, code("gl.blendFuncSeparate(1, 1, 1, 1)"), blended},
        {"disable blending", blended, code("gl.disable(0x0BE2)"), blended},
        {"enable blending", opaque, code("gl.blendFunc(1, 1) gl.enable(0x0BE2)"), opaque},
        {"bindTexture", redSprite, code("gl._bindTexture(0x0DE1, " + std::to_string(blue->getName()) + ")"), redSprite},
        {"activeTexture", redSprite, code("gl.activeTexture(0x84C1)"), blueSprite},
        {"useProgram", redSprite, code("gl._useProgram(prog)"), redSprite},
    };
    // For a pair of squares these columns lie in the first alone, in the overlap and in the second
    // alone. For a single square, 8 and 16 are inside and 24 is just past its edge.
    const int xs[] = {8, 16, 24};
    // Node::create gives an autoreleased node, so the draw holds a reference of its own while
    // rendering and drops it afterwards.
    const auto draw = [](const std::function<Node*()>& build) {
        Node* n = build();
        n->retain();
        talp::test::renderNode(n);
        n->release();
    };
    for (const StateCase& c : cases) {
        // What the second draw shows from a state the engine knows nothing of.
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        // The direct GL calls above went past the engine's cache, so the cache has to forget what
        // it believes before the reference draw; otherwise it might leave out calls that are
        // needed.
        GL::invalidateStateCache();
        // Which resets the matrix stacks too.
        Director::getInstance()->setProjection(Director::Projection::_2D);
        // The reference picture: the judged scene, drawn from the forgotten state and kept in
        // want.
        draw(c.second);
        uint32_t want[3];
        for (int i = 0; i < 3; ++i)
            want[i] = talp::test::readPixel(xs[i], 16).rgba();
        // Guards against comparing blank with blank. Every scene covers x 16, so this pixel must
        // have colour.
        EXPECT_NE(want[1], 0u) << c.name << ": the clean draw shows nothing";

        draw(c.first);
        // A fatal check, since a script that failed would leave the state unchanged and the
        // comparison below would prove nothing.
        ASSERT_EQ(run(c.script()), "") << c.name;
        draw(c.second);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(talp::test::readPixel(xs[i], 16).rgba(), want[i]) << c.name << " at x " << xs[i];
        // Makes the first texture unit active again through the module, so the activeTexture row
        // leaves no other unit behind when the loop ends.
        run("gl.activeTexture(0x84C0)");
    }
    for (Texture2D* t : textures)
        t->release();
}

// A script that makes a node before the process's first GL view asks for the built-in programs
// with no GL context: the engine's draws once there is a view show what they draw.
using FirstGLViewTest = LuaEngineTest;

TEST_F(FirstGLViewTest, NodesMadeBeforeTheFirstViewLeaveTheEnginesDrawsWhole)
{
    using namespace talp;
    // The variable marks the process started for the rerun. If that one had a view as well,
    // running the case again could only repeat itself, so the case fails there and starts no
    // further process.
    if (Director::getInstance()->getOpenGLView()) {
        // An earlier case of this process made the view, which a process makes once: the case
        // runs again alone in a new process of its own.
        ASSERT_EQ(std::getenv("TALP_FIRST_GL_VIEW_ALONE"), nullptr) << "a new process had a GL view already";
        // Collects what the new process printed, to be shown if it fails. Its result stands for
        // this case, and the return below skips the checks, which need a process without a view.
        std::string output;
        EXPECT_TRUE(talp_test::rerunCurrentCase("TALP_FIRST_GL_VIEW_ALONE=1",
                                                std::string(testing::TempDir()) + "first-gl-view-alone.log", &output))
            << output;
        return;
    }
    // Making the sprite asks for a built-in program while no GL context exists. The global keeps
    // the Lua value until the end of the case.
    ASSERT_EQ(run("early = tp.Sprite:create()"), "");
    // And a program's state with uniforms of its own, as a label's outline takes it.
    GLProgramState* outline = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_OUTLINE);
    ASSERT_NE(outline, nullptr);
    // A reference of its own keeps the state over the creation of the view, so that the same
    // object can be asked again afterwards.
    outline->retain();
    ASSERT_TRUE(talp::test::attachHeadlessView("bindings_gl", 32, 32));
    // Uniforms are known only once a program has been linked in a context. Finding both here shows
    // that the state taken earlier works with the program as built for the new view.
    EXPECT_NE(outline->getUniformValue("u_effectColor"), nullptr);
    EXPECT_NE(outline->getUniformValue("u_textColor"), nullptr);
    outline->release();
    // The vector starts as zeros, so writing only red and alpha makes every pixel an opaque red.
    std::vector<unsigned char> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;
        pixels[i + 3] = 255;
    }
    auto* red = new Texture2D();
    ASSERT_TRUE(red->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 8, 8, Size(8, 8)));
    Sprite* sprite = Sprite::createWithTexture(red);
    // Scaled by 2 around (16, 16), the square covers 8 to 24 on both axes, so the pixel read below
    // lies at its middle.
    sprite->setScale(2);
    sprite->setPosition(16, 16);
    sprite->retain();
    talp::test::renderNode(sprite);
    // Red and alpha at full and the rest zero: the texture's own colour, so the built-in program
    // drew as it should although it was first asked for without a context.
    EXPECT_EQ(talp::test::readPixel(16, 16).rgba(), 0xFF0000FFu);
    sprite->release();
    red->release();
    // Drops the script's value for the early sprite before the Lua state is taken down.
    ASSERT_EQ(run("early = nil"), "");
}

} // namespace
