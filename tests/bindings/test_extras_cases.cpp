// The hand-written extras from scripts: reverses of camera and grid actions, the label's
// TrueType factories, tile properties, the console's Lua commands, attribute data,
// spherical coordinates, asynchronous texture loading, the node and program-state
// setters read back from GL, tp.utils and the matrix globals checked against glm.
#include "SceneScriptTest.h"

#include "talp/platform/Console.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/scene/Director.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/Sprite.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include <GLES2/gl2.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace talp;
using scene_script_test::g_logs;

namespace {

// Absolute path, so the label tests need this font installed on the machine. Scripts see it as the
// global `font`, which SetUp sets.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// At namespace scope because the lambda that reads it becomes a plain lua_CFunction, which cannot
// capture. SetUp writes it again before each test body.
std::thread::id g_mainThread;

// Adds two script globals, `font` and `onMainThread`, to the shared scene fixture, and a wait for
// results that come from other threads. The Lua state, the scene and the run, eval and check
// helpers are inherited.
class ExtrasTest : public scene_script_test::SceneScriptTest
{
protected:
    ExtrasTest() : SceneScriptTest("bindings_extras") {}

    void SetUp() override
    {
        // Goes first, because the lines below add globals to the Lua state the base fixture works
        // with.
        SceneScriptTest::SetUp();
        g_mainThread = std::this_thread::get_id();
        setText("font", kFont);
        // Whether the script runs on the thread the test started on.
        lua_pushcfunction(L, [](lua_State* L) {
            // Compares the calling thread with the stored one at the moment of the call, so a
            // script function that calls it from inside a callback reports the thread of that
            // callback.
            lua_pushboolean(L, std::this_thread::get_id() == g_mainThread);
            return 1;
        });
        lua_setglobal(L, "onMainThread");
    }

    // Frames of real time while the script expression still reads `value`; the bound is
    // generous, as work on other threads comes late on a loaded machine.
    void framesWhile(const std::string& expr, const std::string& value)
    {
        // A steady clock, so a change of the system time can neither shorten nor stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The expression is evaluated anew on every pass, so it must have no side effects. Running
        // out of time is not reported here: the loop just ends, and the caller's next expectation
        // fails on the old value.
        while (eval(expr) == value && std::chrono::steady_clock::now() < end) {
            // The pause gives other threads time to work, and the frame after it lets a result
            // they have queued reach the script.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frames(1);
        }
    }
};

} // namespace

TEST_F(ExtrasTest, ReverseOfCameraAndGridActions)
{
    // Each case pairs a Lua chunk with the text of its result: strings keep their quotes, tables
    // are written out in braces, and a raised error follows "error: ". The argument counts in the
    // messages leave out the object before the colon, so `reverse(1)` counts as 1.
    check({
        {"local r = tp.OrbitCamera:create(2, 1, 0, 0, 90, 0, 0):reverse() return {sbind.type(r), r:getDuration()}",
         "{\"tp.ActionInterval\", 2}"},
        {"local r = tp.Waves3D:create(3, {width = 2, height = 2}, 1, 1):reverse() return {sbind.type(r), "
         "r:getDuration()}",
         "{\"tp.ActionInterval\", 3}"},
        // The reversed action is no camera: the camera's own methods are not offered on it.
        {"local r = tp.ActionCamera:new():reverse() return r.setEye", "nil"},
        {"tp.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0):reverse(1)",
         "error: tp.ActionCamera:reverse has wrong number of arguments: 1, was expecting 0"},
        {"tp.Waves3D:create(3, {width = 2, height = 2}, 1, 1):reverse(1, 2)",
         "error: tp.GridAction:reverse has wrong number of arguments: 2, was expecting 0"},
        {"tp.GridAction.reverse(tp.Node:create())", "error: invalid 'cobj' in function 'lua_talp_GridAction_reverse'"},
    });
    // A reversed orbit runs to its end on a node.
    ASSERT_EQ(run("n = tp.Node:create() scene:addChild(n) n:runAction(tp.OrbitCamera:create(0.05, 1, 0, 0, 90, 0, "
                  "0):reverse())"),
              "");
    // These frames must add up to more than the action's 0.05 s, or it would still be counted as
    // running.
    frames(6);
    EXPECT_EQ(eval("n:getNumberOfRunningActions()"), "0");
}

TEST_F(ExtrasTest, CreateWithTTFForms)
{
    // `select('#', ...)` tells no result at all from an explicit nil. Arguments of the wrong type
    // return nothing and give 0, while a font file that cannot be found returns one value, nil. A
    // count that fits no form raises an error instead.
    check({
        {"return sbind.type(tp.Label:createWithTTF('Hi', font, 24))", "\"tp.Label\""},
        {"local l = tp.Label:createWithTTF('Hi', font, 24, {width = 50, height = 30}, 2, 1)"
         " return {l:getString(), l:getDimensions(), l:getHorizontalAlignment(), l:getVerticalAlignment()}",
         "{\"Hi\", {height=30, width=50}, 2, 1}"},
        {"local l = tp.Label:createWithTTF('Hi', font, 24) return {l:getHorizontalAlignment(), "
         "l:getVerticalAlignment()}",
         "{0, 0}"},
        // The configuration form centres by default; a number becomes its digits.
        {"local l = tp.Label:createWithTTF({fontFilePath = font, fontSize = 20}, 'Hi')"
         " return {l:getString(), l:getHorizontalAlignment(), l:getTTFConfig().fontSize}",
         "{\"Hi\", 1, 20}"},
        {"return tp.Label:createWithTTF({fontFilePath = font, fontSize = 20}, 42, 2):getString()", "\"42\""},
        {"return tp.Label:createWithTTF({fontFilePath = font, fontSize = 20}, 'a', 2, 30):getHorizontalAlignment()",
         "2"},
        {"return select('#', tp.Label:createWithTTF('x', 'Hi'))", "0"},
        {"return select('#', tp.Label:createWithTTF('a', font, 24, 5))", "0"},
        {"return tp.Label:createWithTTF('Hi', 'missing.ttf', 24)", "nil"},
        {"return tp.Label:createWithTTF({fontFilePath = 'missing.ttf', fontSize = 20}, 'Hi')", "nil"},
        {"tp.Label:createWithTTF('a', font, 24, 5, 0)",
         "error: tp.Label:createWithTTF has wrong number of arguments: 5, was expecting 2"},
        {"tp.Label:createWithTTF({})",
         "error: tp.Label:createWithTTF has wrong number of arguments: 1, was expecting 2"},
    });
}

TEST_F(ExtrasTest, BothTTFFormsDrawTheirText)
{
    // The same two letters at the same size go through the plain form and the configuration form,
    // and must pass identical pixel checks.
    for (const char* make : {"tp.Label:createWithTTF('HH', font, 30)",
                             "tp.Label:createWithTTF({fontFilePath = font, fontSize = 30}, 'HH')"}) {
        SCOPED_TRACE(make);
        // The label is kept in a global and retained, so that it survives from this chunk to the
        // rendering below; the release at the end of the pass balances it. An empty string from
        // run means that the chunk raised no error.
        ASSERT_EQ(
            run(std::string("l = ") + make + " l:retain() l:setPosition(32, 24) l:setColor({r = 255, g = 0, b = 0})"),
            "");
        test::renderNode(global<Node>("l"));
        // The thresholds accept the solid parts of red glyphs and leave out the faint pixels of
        // smoothed edges. The area is the whole 64 by 48 target.
        int red =
            test::countPixels(0, 0, 64, 48, [](const test::Pixel& p) { return p.r > 128 && p.g < 60 && p.a > 128; });
        // A low bound, 40 of 3072 pixels, shows that text was drawn without depending on the exact
        // glyph shapes.
        EXPECT_GT(red, 40);
        // Outside the text's box nothing is drawn.
        EXPECT_EQ(test::readPixel(1, 1).a, 0);
        run("l:release()");
    }
}

TEST_F(ExtrasTest, TilePropertiesByGID)
{
    // The fixture map is written to a directory first, and its path is handed over as a global, so
    // it needs no quoting inside the Lua code.
    std::string dir = test::writeFixtures("tilemaps");
    lua_pushstring(L, (dir + "/ortho_csv.tmx").c_str());
    lua_setglobal(L, "tmx");
    // Three outcomes are kept apart: a tile with properties gives a table, a tile without them
    // gives nil, and an argument that is not a number gives no value at all.
    check({
        {"return tp.TMXTiledMap:create(tmx):getPropertiesForGID(2)", "{kind=\"moss\"}"},
        {"return tp.TMXTiledMap:create(tmx):getPropertiesForGID(1)", "nil"},
        {"return select('#', tp.TMXTiledMap:create(tmx):getPropertiesForGID('x'))", "0"},
        {"tp.TMXTiledMap:create(tmx):getPropertiesForGID()",
         "error: tp.TMXTiledMap:getPropertiesForGID has wrong number of arguments: 0, was expecting 1"},
    });
}

// Two parts: the script calls are checked without a connection, then a real loopback client sends
// a command and follows it from the console's thread to the Lua handler and back to the socket.
TEST_F(ExtrasTest, ConsoleCommandsRunOnTheMainThread)
{
    // Zero and negative waits must come back without a value. addCommand returns the console
    // itself, so calls can be chained, and it takes a plain name as well as a table with a `name`
    // field.
    check({
        {"return select('#', d:getConsole():wait(0))", "0"},
        {"return select('#', d:getConsole():wait(-3))", "0"},
        {"d:getConsole():wait()", "error: tp.Console:wait has wrong number of arguments: 0, was expecting 1"},
        {"d:getConsole():send(1)", "error: tp.Console:send has wrong number of arguments: 1, was expecting 2"},
        {"d:getConsole():addCommand({name = 'x'})",
         "error: tp.Console:addCommand has wrong number of arguments: 1, was expecting 2"},
        {"local c = d:getConsole() return c:addCommand('x', print) == c", "true"},
    });
    Console* console = director->getConsole();
    ASSERT_NE(console, nullptr);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The number chosen
    // is read back with getListenPort for the connection below.
    ASSERT_TRUE(console->listenOnTCP(0));
    // The handler records its arguments and its thread before it replies, so `seen` grows by one
    // entry for each call. The reply goes to the descriptor the console passed in, which is this
    // test's client.
    ASSERT_EQ(run("seen = {} d:getConsole():addCommand({name = 'greet'}, function(fd, args)"
                  " seen[#seen + 1] = {args, onMainThread()} d:getConsole():send(fd, 'hello ' .. args) end)"),
              "");

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Without a receive timeout a reply that never comes would block the test for good. With it,
    // recv fails after two seconds and readUntil gives up.
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(console->getListenPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // TCP is a stream, so a reply may arrive in pieces or joined to a prompt. Pieces are appended
    // until the wanted text shows up, the peer closes, a read fails or 50 reads are done. Whatever
    // was received is returned, so the caller has to look for the text itself.
    auto readUntil = [fd](const std::string& want) {
        std::string got;
        char buf[256];
        for (int i = 0; i < 50 && got.find(want) == std::string::npos; ++i) {
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    };
    // Waits for the prompt, so that the command is sent to a console that is already serving this
    // client.
    readUntil("> ");
    const char line[] = "greet big world\n";
    // The array holds 16 characters and a closing zero; subtracting 1 keeps the zero off the wire.
    // MSG_NOSIGNAL turns a closed connection into an error return where SIGPIPE would end the
    // whole test program.
    ASSERT_EQ(send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL), ssize_t(sizeof(line) - 1));
    // The console thread only queues the call: the script sees it in a frame.
    framesWhile("#seen", "0");
    // The command name is cut off and the rest arrives as one string with its inner space, "big
    // world". The flag shows that the handler ran on the test's thread, although the line was
    // received on another.
    EXPECT_EQ(eval("seen"), "{{\"big world\", true}}");
    EXPECT_NE(readUntil("hello big world").find("hello big world"), std::string::npos);

    // Another descriptor of the process is not written to.
    int pipes[2];
    // A pipe serves as the foreign descriptor, since its read end shows whether a single byte was
    // written.
    ASSERT_EQ(pipe(pipes), 0);
    keepLogs();
    lua_pushinteger(L, pipes[1]);
    lua_setglobal(L, "other");
    EXPECT_EQ(run("d:getConsole():send(other, 'leak')"), "");
    stopLogs();
    // The write end must be closed before the read. With no writer left, read returns 0 on an
    // empty pipe; with the end still open it would block. Had "leak" been written, the read would
    // return 1.
    close(pipes[1]);
    char c;
    EXPECT_EQ(read(pipes[0], &c, 1), 0);
    close(pipes[0]);
    // The refused send raises no script error, so the single log message is the sign that it was
    // turned down.
    ASSERT_EQ(g_logs.size(), 1u);
    EXPECT_NE(g_logs[0].find("is not a client of this console"), std::string::npos);

    close(fd);
    console->stop();
}

// Covers both meanings of the sixth argument: a table of numbers, held by the state, and an
// integer offset, which needs a bound vertex buffer. GL is asked for the pointer it recorded, so
// nothing has to be drawn.
TEST_F(ExtrasTest, VertexAttribPointerKeepsItsData)
{
    ASSERT_EQ(
        run("st = tp.GLProgramState:create(tp.GLProgramCache:getInstance():getGLProgram('ShaderPositionTextureColor'))"
            " st:retain()"),
        "");
    // The last argument is compared with the length of the table: four entries with size 4 pass
    // even though one is a string, while three entries with size 4 raise an error. A successful
    // call returns the state, so calls can be chained.
    check({
        {"return st:setVertexAttribPointer('a_position', 2, 5126, false, 0, {1, 2, 3, 'x'}, 4) == st", "true"},
        {"st:setVertexAttribPointer('a_position', 2, 5126, false, 0, {1, 2, 3}, 4)",
         "error: table size is  3,but input size is 4"},
        {"return select('#', st:setVertexAttribPointer(1, 2, 5126, false, {}, {1}, 1))", "0"},
        {"st:setVertexAttribPointer('a_position', 2, 5126, false, 0)",
         "error: tp.GLProgramState:setVertexAttribPointer has wrong number of arguments: 5, was expecting 6"},
    });

    // The numbers outlive the script's table: the state draws from its own copy.
    ASSERT_EQ(run("st:setVertexAttribPointer('a_position', 2, 5126, false, 0, {7, 8, 9, 10}, 4) collectgarbage()"), "");
    auto* state = global<GLProgramState>("st");
    ASSERT_NE(state, nullptr);
    // With no buffer bound, GL takes the attribute pointer as an address in client memory, which
    // is what lets the test read the numbers through it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    state->applyAttributes();
    GLint index = state->getGLProgram()->getAttribLocation("a_position");
    ASSERT_GE(index, 0);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(GLuint(index), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    ASSERT_NE(pointer, nullptr);
    // The pointer belongs to the program state, so it may be read only while `st` is retained and
    // its attribute has not been set again.
    const float* data = static_cast<const float*>(pointer);
    EXPECT_EQ(std::vector<float>(data, data + 4), (std::vector<float>{7, 8, 9, 10}));

    // An integer is an offset into a bound vertex buffer, never an address.
    keepLogs();
    // No buffer is bound at this point, so the offset is refused: no value comes back and one
    // message is logged.
    EXPECT_EQ(eval("select('#', st:setVertexAttribPointer('a_position', 2, 5126, false, 0, 64))"), "0");
    stopLogs();
    EXPECT_EQ(g_logs.size(), 1u);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    // The buffer gets no storage. A binding is enough for the offset to be accepted, and no draw
    // call follows that would read from it.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    EXPECT_EQ(eval("st:setVertexAttribPointer('a_position', 2, 5126, false, 0, 64) == st"), "true");
    state->applyAttributes();
    glGetVertexAttribPointerv(GLuint(index), GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // With a buffer bound, GL hands the byte offset back in the form of a pointer, so 64 must
    // return as 64 and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<intptr_t>(pointer), 64);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    run("st:release()");
}

TEST_F(ExtrasTest, SphericalRadiusOfTheEye)
{
    // For the eye (0, 3, 4) the radius is the root of 9 + 16, which is 5, the zenith is acos(4 /
    // 5) = 0.643501 and the azimuth is a quarter turn, 1.5708. The three arguments must be
    // present, but their values do not matter: strings, tables and nil give the same result as
    // zeros.
    check({
        // The default eye lies FLT_EPSILON in front of the centre: zenith 0.
        {"local a = tp.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0) local r, z, az = a:sphericalRadius(5, 6, 7)"
         " return {r, z, az}",
         "{1.19209e-07, 0, 0}"},
        {"local a = tp.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0) a:setEye(0, 3, 4)"
         " return {a:sphericalRadius(0, 0, 0)}",
         "{5, 0.643501, 1.5708}"},
        {"local a = tp.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0) a:setEye(0, 3, 4)"
         " return {a:sphericalRadius('a', {}, nil)}",
         "{5, 0.643501, 1.5708}"},
        {"tp.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0):sphericalRadius(1, 2)",
         "error: tp.OrbitCamera:sphericalRadius has wrong number of arguments: 2, was expecting 3"},
    });
}

// The cases share one `got` list that grows through the test, so later expectations depend on the
// entries left by earlier ones.
TEST_F(ExtrasTest, AddImageAsyncCallsBackOnceOnTheMainThread)
{
    std::string dir = test::writeFixtures("bindings");
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "res");
    // `before` is taken right after the call in the same chunk. Its 0 proves that an image not yet
    // cached is delivered later and not from inside addImageAsync.
    ASSERT_EQ(run("got = {} cache = d:getTextureCache()"
                  " cache:addImageAsync(res .. '/red.png', function(t)"
                  " got[#got + 1] = {sbind.type(t), t:getPixelsWide(), onMainThread()} end)"
                  " before = #got"),
              "");
    EXPECT_EQ(eval("before"), "0");
    framesWhile("#got", "0");
    // Extra frames after the first delivery would bring a second call to light, which the
    // comparison with a one-entry list then catches.
    frames(3);
    EXPECT_EQ(eval("got"), "{{\"tp.Texture2D\", 16, true}}");

    // A cached texture is handed over before addImageAsync returns.
    EXPECT_EQ(
        eval(
            "(function() local n = #got cache:addImageAsync(res .. '/red.png', function(t) got[#got + 1] = 'again' end)"
            " return #got - n end)()"),
        "1");
    // A handler's error goes to the trace-back handler; the call itself returns normally.
    EXPECT_EQ(run("function __G__TRACKBACK__(msg) traced = tostring(msg) end"
                  " cache:addImageAsync(res .. '/red.png', function() error('boom') end)"),
              "");
    EXPECT_NE(text("traced").find("boom"), std::string::npos);
    // The handler is a global that later script errors would also reach, so it is taken away
    // before the next cases.
    run("__G__TRACKBACK__ = nil");
    // An image that cannot be read gives nil, once; a non-function handler calls nothing.
    ASSERT_EQ(run("cache:addImageAsync(res .. '/missing.png', function(t) got[#got + 1] = tostring(t) end)"
                  " cache:addImageAsync(res .. '/green.png', 5)"),
              "");
    // `got` already has two entries here, the first texture and 'again'. The wait therefore ends
    // when the third arrives, from the missing image.
    framesWhile("#got", "2");
    // The green image may finish after the missing one. These frames give it time, and the count
    // of 3 shows that the handler `5` added nothing.
    frames(5);
    EXPECT_EQ(eval("{got[3], #got}"), "{\"nil\", 3}");
    check({
        {"cache:addImageAsync(res)", "error: tp.TextureCache:addImageAsync function of TextureCache has wrong number "
                                     "of arguments: 1, was expecting 2"},
    });
}

TEST_F(ExtrasTest, NodeProgramStateAndUniformsReadBackFromGL)
{
    // Both uniforms feed gl_Position, because a linker may drop a uniform that has no effect and
    // its location could then not be looked up. The locations are stored as globals so that the
    // setters can be tried by name and by number.
    ASSERT_EQ(run(R"LUA(
        prog = tp.GLProgram:createWithByteArrays(
          'attribute vec4 a_position; uniform vec2 u_offset; uniform float u_gain;'
          .. ' void main() { gl_Position = a_position + vec4(u_offset, u_gain, 0.0); }',
          'precision mediump float; void main() { gl_FragColor = vec4(1.0); }')
        st = tp.GLProgramState:create(prog) st:retain()
        locVec = prog:getUniform('u_offset').location
        locFloat = prog:getUniform('u_gain').location
        identity = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}
    )LUA"),
              "");
    auto* state = global<GLProgramState>("st");
    ASSERT_NE(state, nullptr);
    // Applies the state first, so that the values set on it reach the GL program, then reads the
    // uniform from GL itself. The buffer has four floats, so `n` may be at most 4 and the uniform
    // no larger than a vec4.
    auto readBack = [&](const char* uniform, int n) {
        GLProgram* program = state->getGLProgram();
        state->apply(Mat4::IDENTITY);
        GLfloat v[4] = {0, 0, 0, 0};
        glGetUniformfv(program->getProgram(), glGetUniformLocation(program->getProgram(), uniform), v);
        return std::vector<float>(v, v + n);
    };
    using V = std::vector<float>;
    struct UniformCase
    {
        const char* code;
        const char* uniform;
        V expected;
    };
    // A uniform may be named, given by location, or given by location as text. A field missing
    // from a vector table counts as 0. Text is read up to the first character that is no part of a
    // number, so '1.5abc' gives 1.5 and 'abc' gives 0. Neighbouring cases for one uniform expect
    // different values, so a write that did nothing cannot pass on the value before it.
    const UniformCase cases[] = {
        {"st:setUniformVec2('u_offset', {x = 1})", "u_offset", V{1, 0}},
        {"st:setUniformVec2(locVec, {x = 2, y = 3})", "u_offset", V{2, 3}},
        {"st:setUniformVec2(tostring(locVec), {x = 4, y = 5})", "u_offset", V{4, 5}},
        {"st:setUniformVec2('u_offset', 6, '7')", "u_offset", V{6, 7}},
        {"st:setUniformFloat('u_gain', '0.5')", "u_gain", V{0.5f}},
        {"st:setUniformFloat(locFloat, 0.25)", "u_gain", V{0.25f}},
        {"st:setUniformFloat('u_gain', '1.5abc')", "u_gain", V{1.5f}},
        {"st:setUniformFloat('u_gain', 'abc')", "u_gain", V{0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(run(c.code), "");
        EXPECT_EQ(readBack(c.uniform, int(c.expected.size())), c.expected);
    }
    // The first two cases are valid and leave the gain at 1 and the offset at (1, 2). The failing
    // calls follow, and the reads after the table expect those same values, so the order matters.
    check({
        {"return select('#', st:setUniformFloat('u_gain', 1))", "0"},
        {"return select('#', st:setUniformVec2('u_offset', 1, 2))", "0"},
        {"st:setUniformVec2('u_offset', 5)", "error: tp.GLProgramState:setUniformVec2 invalid vec2 argument"},
        {"st:setUniformVec2(true, {})", "error: tp.GLProgramState:setUniformVec2 wrong number of arguments: 2"},
        {"st:setUniformVec2('u_offset', {}, 1, 2)",
         "error: tp.GLProgramState:setUniformVec2 wrong number of arguments: 4"},
        {"st:setUniformVec2('u_offset', 'a', 1)",
         "error: tp.GLProgramState:setUniformVec2 wrong number of arguments: 3"},
        {"st:setUniformFloat('u_gain', {})", "error: tp.GLProgramState:setUniformFloat invalid float argument"},
        {"st:setUniformFloat({}, 1)", "error: tp.GLProgramState:setUniformFloat invalid uniform name/location"},
        {"st:setUniformFloat('u_gain')", "error: tp.GLProgramState:setUniformFloat wrong number of arguments: 1"},
        // No such uniform: nothing happens.
        {"return select('#', st:setUniformFloat('u_none', 1))", "0"},
    });
    // The failed calls left the value alone.
    EXPECT_EQ(readBack("u_gain", 1), V{1});
    EXPECT_EQ(readBack("u_offset", 2), (V{1, 2}));

    ASSERT_EQ(run("n = tp.Sprite:create() n:setGLProgramState(st)"), "");
    EXPECT_EQ(eval("n:getGLProgramState() == st"), "true");
    // Without a state each node is given back the program its own class drew with.
    check({
        {"n:setGLProgramState(nil) return n:getGLProgramState() =="
         " tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor_noMVP')",
         "true"},
        {"n:setGLProgramState(st) n:setGLProgramState() return n:getGLProgramState() =="
         " tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor_noMVP')",
         "true"},
        {"local o = tp.Node:create() o:setGLProgramState(st) o:setGLProgramState(nil) return o:getGLProgramState() =="
         " tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor')",
         "true"},
        {"local o = tp.LayerColor:create({r = 1, g = 2, b = 3, a = 255}) o:setGLProgramState(st)"
         " o:setGLProgramState(nil) return o:getGLProgramState() =="
         " tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionColor_noMVP')",
         "true"},
        {"local o = tp.DrawNode:create() o:setGLProgramState(st) o:setGLProgramState(nil) return o:getGLProgramState() "
         "=="
         " tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionLengthTextureColor')",
         "true"},
        {"return select('#', n:setGLProgramState(st))", "0"},
        {"n:setGLProgramState(3)",
         "error: tp.Node:setGLProgramState invalid arguments (expected nil or tp.GLProgramState)"},
        {"n:setGLProgramState(tp.Node:create())",
         "error: tp.Node:setGLProgramState invalid arguments (expected nil or tp.GLProgramState)"},
    });
    run("st:release()");
}

TEST_F(ExtrasTest, FindChildrenByName)
{
    // The tree is root, below it `a` named x and `c` named y, and below `a` the sprite `b`, also
    // named x. The repeated name lies at two depths, which is what separates the two search forms.
    ASSERT_EQ(run("root = tp.Node:create() a = tp.Node:create() a:setName('x') b = tp.Sprite:create() b:setName('x')"
                  " c = tp.Node:create() c:setName('y') root:addChild(a) a:addChild(b) root:addChild(c)"),
              "");
    // '//x' searches the whole tree and finds the parent before its child; a plain 'x' finds just
    // the direct child. Each result keeps its own script type, so `b` is still a sprite. No match
    // and no root both give an empty table, so the result can be counted without a nil check.
    check({
        {"local found = tp.utils:findChildren(root, '//x') return {#found, found[1] == a, found[2] == b,"
         " sbind.type(found[2])}",
         "{2, true, true, \"tp.Sprite\"}"},
        {"return #tp.utils:findChildren(root, 'x')", "1"},
        {"return tp.utils:findChildren(root, 'none')", "{}"},
        {"return tp.utils:findChildren(nil, 'x')", "{}"},
        // Only a node is searched: another object gives nothing.
        {"return tp.utils:findChildren(tp.Director:getInstance():getScheduler(), 'x')", "{}"},
        {"return tp.utils:findChildren({}, 'x')", "{}"},
    });
}

TEST_F(ExtrasTest, CaptureScreenWritesAPNG)
{
    ASSERT_EQ(run("local l = tp.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, 20, 10) scene:addChild(l)"
                  " done = {} tp.utils:captureScreen(function(ok, path) done[#done + 1] = {ok, path} end, 'shot.png')"),
              "");
    // The capture is completed by running frames, so `done` is read after them. The relative file
    // name is resolved against the writable path, and the callback receives the full path.
    frames(2);
    std::string path = FileUtils::getInstance()->getWritablePath() + "shot.png";
    EXPECT_EQ(eval("done"), "{{true, \"" + path + "\"}}");
    std::ifstream file(path, std::ios::binary);
    // Zeroed beforehand, so a missing or short file fails the comparison and does not compare
    // leftover bytes.
    char signature[8] = {};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");
    // Rows run top first: the layer's blue is at the bottom left.
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 48);
    // The last of 48 rows starts after 47 * 64 = 3008 pixels: byte 12032 with alpha, byte 9024
    // without. The pixel size follows the decoded image, so the test does not fix which of the two
    // is saved.
    const unsigned char* bottomLeft = image->getData() + (size_t(47) * 64) * (image->hasAlpha() ? 4 : 3);
    EXPECT_EQ(bottomLeft[0], 0);
    EXPECT_EQ(bottomLeft[2], 255);
    const unsigned char* topLeft = image->getData();
    // The layer covers 20 by 10 pixels, so the opposite corner shows the background without blue.
    // An image stored upside down would fail both corner checks.
    EXPECT_EQ(topLeft[2], 0);
    image->release();
    std::remove(path.c_str());

    // A non-function handler still captures; a failing save reports false.
    ASSERT_EQ(run("tp.utils:captureScreen(nil, 'quiet.png')"
                  " tp.utils:captureScreen(function(ok, path) done[#done + 1] = {ok} end, '/no/such/dir/x.png')"),
              "");
    frames(2);
    // The capture without a handler adds no entry, so the failed save is the second one and not
    // the third.
    EXPECT_EQ(eval("done[2]"), "{false}");
}

// One matrix made of translation, rotation and uneven scale is passed to Lua, and every result is
// compared with what glm computes from it. The last table then fixes the exact outputs and the
// rejected arguments.
TEST_F(ExtrasTest, MatrixFunctionsAgreeWithGlm)
{
    // glm multiplies on the right, so a point is scaled first, then rotated, then moved by (5, -2,
    // 3). The three scale factors differ, so mixed-up axes would show.
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(5, -2, 3));
    model = glm::rotate(model, 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    model = glm::scale(model, glm::vec3(2, 3, 0.5f));
    std::string table = "{";
    const float* m = glm::value_ptr(model); // column-major, as the engine's
    // to_string writes six decimals, so the script's matrix differs slightly from glm's. The
    // tolerance of 1e-4 in `near` leaves room for that.
    for (int i = 0; i < 16; ++i)
        table += (i ? "," : "") + std::to_string(m[i]);
    table += "}";
    ASSERT_EQ(run("M = " + table), "");
    // Evaluates one Lua expression and returns the array part of its table. The code is put behind
    // "return", so several statements have to be wrapped in a function that is called on the spot.
    // Any other result gives an empty vector, which the size check in `near` reports.
    auto numbers = [&](const std::string& expr) {
        lua_settop(L, 0);
        std::string code = "return " + expr;
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
        std::vector<float> out;
        if (lua_istable(L, -1)) {
            int n = int(lua_objlen(L, -1));
            for (int i = 1; i <= n; ++i) {
                // The value is pushed above the table and must be popped again, since the table is
                // expected at index -1 on the next pass.
                lua_rawgeti(L, -1, i);
                out.push_back(float(lua_tonumber(L, -1)));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
        return out;
    };
    // The size is asserted first, so the loop never reads past the end of `got`. The assertion
    // leaves just this lambda, and the test goes on with its next comparison.
    auto near = [](const std::vector<float>& got, const float* want, size_t n) {
        ASSERT_EQ(got.size(), n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-4f) << "at " << i;
    };

    glm::mat4 inverse = glm::inverse(model);
    near(numbers("mat4_getInversed(M)"), glm::value_ptr(inverse), 16);

    // With w = 1 the translation is added, with w = 0 only rotation and scale act. One script call
    // passes four loose numbers and the other a table, so both argument forms are covered along
    // with both meanings.
    glm::vec4 point = model * glm::vec4(1, 2, 3, 1);
    glm::vec4 direction = model * glm::vec4(1, 2, 3, 0);
    near(numbers("(function() local v = mat4_transformVector(M, 1, 2, 3, 1, {}) return {v.x, v.y, v.z} end)()"),
         glm::value_ptr(point), 3);
    near(numbers("(function() local v = mat4_transformVector(M, {x = 1, y = 2, z = 3, w = 0}, {})"
                 " return {v.x, v.y, v.z, v.w} end)()"),
         glm::value_ptr(direction), 4);

    glm::vec3 scale, translation, skew;
    glm::quat rotation;
    glm::vec4 perspective;
    // glm reports failure for a matrix it cannot take apart. The script function returns its parts
    // in the order scale, rotation, translation.
    ASSERT_TRUE(glm::decompose(model, scale, rotation, translation, skew, perspective));
    near(numbers("(function() local s = mat4_decompose(M, {}, {}, {}) return {s.x, s.y, s.z} end)()"),
         glm::value_ptr(scale), 3);
    near(numbers("(function() local _, _, t = mat4_decompose(M, {}, {}, {}) return {t.x, t.y, t.z} end)()"),
         glm::value_ptr(translation), 3);
    // A quaternion and its negation are one rotation.
    std::vector<float> q =
        numbers("(function() local _, r = mat4_decompose(M, {}, {}, {}) return {r.x, r.y, r.z, r.w} end)()");
    ASSERT_EQ(q.size(), 4u);
    // Opposite signs of w mean that the two sides chose opposite forms, so glm's is negated before
    // comparing. For a turn of 0.7 radians w is about cos(0.35) = 0.94, far enough from zero for
    // its sign to be dependable.
    float sign = q[3] * rotation.w < 0 ? -1.0f : 1.0f;
    const float want[4] = {sign * rotation.x, sign * rotation.y, sign * rotation.z, sign * rotation.w};
    near(q, want, 4);

    // The expected product is (2.5, -14, 8.5). Its components all differ, so swapped operands or
    // axes cannot pass.
    glm::vec3 cross = glm::cross(glm::vec3(1, 2, 3), glm::vec3(-4, 0.5f, 2));
    near(numbers("(function() local v = vec3_cross({x = 1, y = 2, z = 3}, {x = -4, y = 0.5, z = 2}) return {v.x, v.y, "
                 "v.z} end)()"),
         glm::value_ptr(cross), 3);

    // Too few matrix entries or an output that is no table give no value and no error. With w = 0
    // the translation (7, 8, 9) leaves (1, 2, 3) as it is. Missing vector fields count as 0, so {x
    // = 1} crossed with {y = 1} is (0, 0, 1), and the output table of vec3_cross may be left out.
    check({
        {"return select('#', mat4_getInversed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))", "0"},
        {"return mat4_getInversed({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1})",
         "{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}"},
        {"return mat4_transformVector({1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, 1, 2, 3, 1, {})", "{x=1, y=2, z=3}"},
        {"return mat4_transformVector({1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,9,1}, 1, 2, 3, 0, {})", "{x=1, y=2, z=3}"},
        {"return select('#', mat4_transformVector(M, 1, 2, 3))", "0"},
        {"return select('#', mat4_transformVector(M, 1, 2, 3, 1, 5))", "0"},
        {"return {mat4_decompose({2,0,0,0, 0,2,0,0, 0,0,2,0, 5,0,0,1}, {}, {}, {})}",
         "{{x=2, y=2, z=2}, {w=1, x=0, y=0, z=0}, {x=5, y=0, z=0}}"},
        {"return select('#', mat4_decompose(M, {}, {}, 4))", "0"},
        {"return vec3_cross({x = 1}, {y = 1})", "{x=0, y=0, z=1}"},
        {"return vec3_cross({x = 1}, {y = 1}, {})", "{x=0, y=0, z=1}"},
        {"return select('#', vec3_cross({x = 1}))", "0"},
        {"return select('#', vec3_cross({x = 1}, 2))", "0"},
    });
}

TEST_F(ExtrasTest, PointListDrawingAndBlendFunctions)
{
    // Omitting a trailing argument raises an error that names the method, while valid calls to
    // drawPoints and setBlendFunc return nothing.
    check({
        {"return select('#', tp.DrawNode:create():drawPoints({{x = 1, y = 1}}, 1, {r = 1, g = 1, b = 1, a = 1}))", "0"},
        {"tp.DrawNode:create():drawSolidPoly({{x = 1, y = 1}}, 0, {r = 1, g = 1, b = 1, a = 1})",
         "error: tp.DrawNode:drawSolidPoly has wrong number of arguments: 3, was expecting 3"},
        {"tp.DrawNode:create():drawPolygon({{x = 1, y = 1}}, 1, {r = 1, g = 1, b = 1, a = 1})",
         "error: tp.DrawNode:drawPolygon has wrong number of arguments: 3, was expecting 5"},
        {"tp.DrawNode:create():drawPoly({}, 1, true)",
         "error: tp.DrawNode:drawPoly has wrong number of arguments: 3, was expecting 4"},
        {"tp.DrawNode:create():drawCatmullRom({}, 1)",
         "error: tp.DrawNode:drawCatmullRom has wrong number of arguments: 2, was expecting 3"},
        {"tp.DrawNode:create():drawCardinalSpline({}, 1, 1)",
         "error: tp.DrawNode:drawCardinalSpline has wrong number of arguments: 3, was expecting 4"},
        {"return select('#', tp.Sprite:create():setBlendFunc(770, 1))", "0"},
        {"tp.Sprite:create():setBlendFunc(1, 2, 3)",
         "error: 'setBlendFunc' has wrong number of arguments: 3, was expecting 2"},
    });
    // Only the counted points are drawn; a count past the table's end draws nothing.
    ASSERT_EQ(run("dn = tp.DrawNode:create() dn:retain() local w = {r = 1, g = 1, b = 1, a = 1}"
                  " dn:drawPoints({{x = 10, y = 10}, {x = 30, y = 10}, {x = 50, y = 10}}, 2, w)"
                  " dn:drawPoly({{x = 5, y = 30}, {x = 60, y = 30}}, 3, true, w)"
                  " dn:drawSolidPoly({{x = 0, y = 40}, {x = 20, y = 40}, {x = 20, y = 47}, {x = 0, y = 47}}, 4,"
                  " {r = 1, g = 0, b = 0, a = 1})"
                  " dn:drawPolygon({{x = 40, y = 36}, {x = 60, y = 36}, {x = 60, y = 46}, {x = 40, y = 46}}, 4,"
                  " {r = 0, g = 0, b = 1, a = 1}, 0, {r = 0, g = 1, b = 0, a = 1})"
                  " dn:drawCatmullRom({{x = 0, y = 20}, {x = 30, y = 20}, {x = 63, y = 20}}, 16, {r = 0, g = 1, b = 0, "
                  "a = 1})"),
              "");
    // The shapes lie in separate parts of the 64 by 48 target: points at y 10, the curve at y 20,
    // the over-counted line at y 30, the red rectangle bottom left in y-up terms from 40 to 47,
    // the blue polygon to its right. Moving one of them can disturb the check of another.
    test::renderNode(global<Node>("dn"));
    // The packed value has red in the highest byte and alpha in the lowest, so opaque red is
    // 0xFF0000FF and opaque blue 0x0000FFFF.
    auto white = [](const test::Pixel& p) { return p.rgba() == 0xFFFFFFFFu; };
    // A window of five pixels around each point allows for differences in how a point is
    // rasterised.
    EXPECT_GT(test::countPixels(8, 8, 13, 13, white), 0);
    EXPECT_GT(test::countPixels(28, 8, 33, 13, white), 0);
    // The third point is in the table, but the count passed was 2.
    EXPECT_EQ(test::countPixels(48, 8, 53, 13, white), 0);
    // drawPoly was told of three points with two in its table. Any alpha in this band would mean
    // that a line had been drawn after all.
    EXPECT_EQ(test::countPixels(0, 29, 64, 32, [](const test::Pixel& p) { return p.a > 0; }), 0);
    EXPECT_EQ(test::readPixel(10, 43).rgba(), 0xFF0000FFu);
    // Border width 0: the fill alone, up to the edge.
    EXPECT_EQ(test::readPixel(50, 41).rgba(), 0x0000FFFFu);
    // The corner of the polygon is where a green border would appear first.
    EXPECT_EQ(test::readPixel(40, 36).g, 0);
    // The curve runs across the full width at y 20. Asking for more than 40 green pixels allows
    // for gaps and soft ends while still ruling out a short stub.
    EXPECT_GT(test::countPixels(0, 18, 64, 23, [](const test::Pixel& p) { return p.g == 255 && p.r == 0; }), 40);
    run("dn:release()");

    // The two numbers become the node's blend function; a factor that is no number changes nothing.
    ASSERT_EQ(run("bs = tp.Sprite:create() bs:setBlendFunc(1, 771) bs:setBlendFunc('x', 1)"
                  " bd = tp.DrawNode:create() bd:setBlendFunc(770, 1)"),
              "");
    // The call with 'x' came after the valid one, so finding 1 and 771 shows that it was ignored
    // as a whole: its second factor, 1, was not taken over either.
    EXPECT_EQ(global<Sprite>("bs")->getBlendFunc().src, 1u);
    EXPECT_EQ(global<Sprite>("bs")->getBlendFunc().dst, 771u);
    EXPECT_EQ(global<DrawNode>("bd")->getBlendFunc().src, 770u);
    EXPECT_EQ(global<DrawNode>("bd")->getBlendFunc().dst, 1u);
}

// Uniforms are set on the program by location and read back with GL calls; the rest checks
// argument errors and small return values of several other classes.
TEST_F(ExtrasTest, ProgramUniformsAndSmallExtras)
{
    // The program is made current because glUniform calls act on the program in use. An array may
    // be listed as `u_i[0]` or as `u_i`, depending on the GL driver, so the lookup tries the
    // indexed name first and falls back to the bare one.
    ASSERT_EQ(run(R"LUA(
        prog = tp.GLProgram:createWithByteArrays(
          'attribute vec4 a_position; uniform vec4 u_v; uniform ivec2 u_i[2]; uniform mat2 u_m[2];'
          .. ' void main() { gl_Position = a_position + u_v + vec4(vec2(u_i[0] + u_i[1]), 0.0, 0.0)'
          .. ' + vec4(u_m[0][0] + u_m[1][1], 0.0, 0.0); }',
          'precision mediump float; void main() { gl_FragColor = vec4(1.0); }')
        prog:retain() prog:use()
        locV = prog:getUniform('u_v').location
        locI = prog:getUniform('u_i[0]') and prog:getUniform('u_i[0]').location or prog:getUniform('u_i').location
        locM = prog:getUniform('u_m[0]') and prog:getUniform('u_m[0]').location or prog:getUniform('u_m').location
    )LUA"),
              "");
    lua_getglobal(L, "prog");
    // The void pointer is turned into a Ref first and then cast down, so the second cast can
    // adjust the address. The script retained the program, so the pointer stays valid after the
    // stack entry is popped.
    auto* program = static_cast<GLProgram*>(static_cast<Ref*>(sbind_to_object(L, -1, nullptr)));
    lua_pop(L, 1);
    ASSERT_NE(program, nullptr);
    GLuint name = program->getProgram();
    ASSERT_EQ(run("prog:setUniformLocationF32(locV, 1, 2, 3, 4)"), "");
    GLfloat v[4] = {};
    glGetUniformfv(name, glGetUniformLocation(name, "u_v"), v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 2, 3, 4}));
    ASSERT_EQ(run("prog:setUniformLocationWith2iv(locI, {1, 2, 5, 6}, 2)"), "");
    GLint iv[2] = {};
    // The table holds two vectors in a row, (1, 2) and (5, 6). Reading element 1 proves that the
    // count of 2 was passed on and not just the first vector sent.
    glGetUniformiv(name, glGetUniformLocation(name, "u_i[1]"), iv);
    EXPECT_EQ(iv[0], 5);
    EXPECT_EQ(iv[1], 6);
    // Values missing from the table are sent as 0.
    ASSERT_EQ(run("prog:setUniformLocationWithMatrix2fv(locM, {1, 2, 3, 4}, 2)"), "");
    // Filled with 9 so that a read that never happened cannot be mistaken for the expected zeros.
    // Two matrices need eight numbers and the table has four, so the second matrix is the one made
    // of missing values.
    GLfloat m[4] = {9, 9, 9, 9};
    glGetUniformfv(name, glGetUniformLocation(name, "u_m[1]"), m);
    EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{0, 0, 0, 0}));

    // An unknown uniform gives nil and an unreadable file an empty string, neither of them an
    // error. LayerMultiplex refuses an object that is not a layer, yet a plain number after the
    // first layer does not stop it from being created.
    check({
        {"prog:setUniformLocationF32(locV, 1, 2, 3, 4, 5)",
         "error:  tp.GLProgram:setUniformLocationF32 has wrong number of arguments: 6, was expecting 2"},
        {"prog:setUniformLocationWith2iv('x', {}, 1)",
         "error: Parse params error in the lua_talp_GLProgram_setUniformLocationWith2iv"},
        {"return prog:getUniform('u_unused')", "nil"},
        {"return prog:getProgram() > 0", "true"},
        {"tp.GLProgram:create('a')", "error: tp.GLProgram:create wrong number of arguments: 1, was expecting 2"},
        {"tp.TMXLayer:create(nil, nil, nil)", "error: invalid arguments in function 'lua_talp_TMXLayer_create'"},
        {"return d:getOpenGLView():getSafeAreaInsets()", "{bottom=0, left=0, right=0, top=0}"},
        {"d:getOpenGLView():getAllTouches(1)",
         "error: tp.GLView:getAllTouches has wrong number of arguments: 1, was expecting 0"},
        {"tp.LayerMultiplex:create(tp.Layer:create(), tp.Sprite:create())",
         "error: error in sbind_talp_LayerMultiplex_create"},
        {"return sbind.type(tp.LayerMultiplex:create(tp.Layer:create(), 5))", "\"tp.LayerMultiplex\""},
        {"tp.LayerMultiplex:create()",
         "error: tp.LayerMultiplex:create has wrong number of arguments: 0, was expecting 1"},
        {"return tp.FileUtils:getInstance():getStringFromFile('/no/such/file')", "\"\""},
        {"tp.FileUtils:getInstance():getStringFromFile({})",
         "error: tp.FileUtils:getStringFromFile has wrong number of arguments: 1, was expecting 1"},
        {"tp.Texture2D:new():setTexParameters(1, 2, 3)",
         "error: 'setTexParameters' function of Texture2D wrong number of arguments: 3, was expecting 4"},
    });
    // Zero bytes: the data form keeps them, the text form stops at the first.
    std::string path = FileUtils::getInstance()->getWritablePath() + "zeros.bin";
    {
        // The inner block closes the stream, which flushes the five bytes to disk before the
        // script opens the file.
        std::ofstream out(path, std::ios::binary);
        // The length is given explicitly, since the zero in the middle would end the text after
        // "ab" if it were written as a C string.
        out.write("ab\0cd", 5);
    }
    lua_pushstring(L, path.c_str());
    lua_setglobal(L, "zeros");
    check({
        {"return #tp.FileUtils:getInstance():getDataFromFile(zeros)", "5"},
        {"return tp.FileUtils:getInstance():getStringFromFile(zeros)", "\"ab\""},
        {"local l = tp.TMXLayer:create(nil, nil, nil)",
         "error: invalid arguments in function 'lua_talp_TMXLayer_create'"},
    });
    // The file lies in the writable path, so it is removed to leave nothing behind for other
    // tests.
    std::remove(path.c_str());
    run("prog:release()");
}
