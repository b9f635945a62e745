// 10,000 and 50,000 sprites of one sheet, all moving every frame: self-rendering
// sprites (one quad command each, batched by the renderer) and the same sprites
// under one batch node (one atlas draw). CPU time per frame covers visit, quad
// updates and rendering; compare ns_per_sprite with bench_render_quads, the
// renderer-only floor. draw_calls is the renderer's batch count per frame.
// BM_LuaMovedSprites moves the self-rendering sprites from one Lua update handler
// calling setPosition through the generated binding; compare it with
// BM_SelfRenderingSprites at the same count.
// BM_MovedSpritesVsRawFloor takes turns between the self-rendering sprites and a raw GLES2
// loop drawing the same quads, moved the same way, on the same surface and driver: one
// buffer written and uploaded a frame, draws of 16384 quads from a static index buffer, the
// engine's shader text and blending.
// Counters: medians over the rounds of the process's processor milliseconds per frame
// (engine_ms, floor_ms) and of the per-round ratios (engine_vs_floor).
#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace talp;

namespace {

Texture2D* sheetTexture()
{
    static Texture2D* texture = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 32, 32)));
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(64 * 64 * 4, 200);
        auto* t = new Texture2D();
        t->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 64, 64, Size(64, 64));
        return t;
    }();
    return texture;
}

// One frame: the sprites are moved, then visited and rendered. A few untimed frames go
// first: the first frames fault in the renderer's and the driver's fresh pages, which would
// otherwise fall on whichever benchmark runs first in the process.
void runFrames(benchmark::State& state, Node* root, size_t sprites, const std::function<void(float)>& move)
{
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    float t = 0;
    int64_t calls = 0;
    auto frame = [&] {
        t += 1.0f;
        move(t);
        renderer->resetCounts();
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        calls = renderer->getBatchCount();
    };
    for (int warm = 0; warm < 3; ++warm)
        frame();
    glFinish();
    for (auto _ : state)
        frame();
    glFinish();
    state.counters["draw_calls"] = static_cast<double>(calls);
    state.counters["ns_per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations() * sprites),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runFrames(benchmark::State& state, Node* root, const std::vector<Sprite*>& sprites)
{
    runFrames(state, root, sprites.size(), [&](float t) {
        for (size_t i = 0; i < sprites.size(); ++i)
            sprites[i]->setPosition(static_cast<float>((i + static_cast<size_t>(t)) % 32), static_cast<float>(i % 32));
    });
}

void BM_SelfRenderingSprites(benchmark::State& state)
{
    Texture2D* texture = sheetTexture();
    Node* root = Node::create();
    std::vector<Sprite*> sprites;
    for (int64_t i = 0; i < state.range(0); ++i) {
        Sprite* s = Sprite::createWithTexture(texture, Rect(static_cast<float>((i % 4) * 16), 0, 16, 16));
        root->addChild(s);
        sprites.push_back(s);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    runFrames(state, root, sprites);
    root->release();
}

// An atlas addresses at most 16384 quads (16-bit indices), so 50,000 sprites
// take four batch nodes of 12,500: four draw calls.
void BM_BatchedSprites(benchmark::State& state)
{
    constexpr int64_t kPerBatch = 12500;
    Texture2D* texture = sheetTexture();
    Node* root = Node::create();
    std::vector<Sprite*> sprites;
    SpriteBatchNode* batch = nullptr;
    for (int64_t i = 0; i < state.range(0); ++i) {
        if (i % kPerBatch == 0) {
            batch = SpriteBatchNode::createWithTexture(texture, std::min(kPerBatch, state.range(0) - i));
            root->addChild(batch);
        }
        Sprite* s = Sprite::createWithTexture(texture, Rect(static_cast<float>((i % 4) * 16), 0, 16, 16));
        batch->addChild(s);
        sprites.push_back(s);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    runFrames(state, root, sprites);
    root->release();
}

const char* kMoveScript = R"LUA(
local t = 0
root:scheduleUpdateWithPriorityLua(function(dt)
  t = t + 1
  for i = 1, #sprites do
    sprites[i]:setPosition((i - 1 + t) % 32, (i - 1) % 32)
  end
end, 0)
)LUA";

void BM_LuaMovedSprites(benchmark::State& state)
{
    Texture2D* texture = sheetTexture();
    LuaEngine* engine = LuaEngine::getInstance();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();
    Node* root = Node::create();
    lua_newtable(L);
    for (int64_t i = 0; i < state.range(0); ++i) {
        Sprite* s = Sprite::createWithTexture(texture, Rect(static_cast<float>((i % 4) * 16), 0, 16, 16));
        root->addChild(s);
        pushRefObject(L, "tp.Sprite", s);
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setglobal(L, "sprites");
    pushRefObject(L, "tp.Node", root);
    lua_setglobal(L, "root");
    root->retain();
    root->onEnter(); // the update runs only for a running node
    if (luaL_dostring(L, kMoveScript) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    runFrames(state, root, size_t(state.range(0)), [&](float) { scheduler->update(1.0f / 60); });
    root->unscheduleUpdate();
    root->onExit();
    luaL_dostring(L, "sprites = nil root = nil collectgarbage()");
    root->release();
}

// The floor's frame: positions as runFrames moves the sprites, corners as a 16x16 sprite of
// anchor 0.5 has them, written straight into the vertex array and drawn.
class RawFloor
{
public:
    explicit RawFloor(size_t sprites) : _sprites(sprites), _verts(sprites * 4)
    {
        const char* vs = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_projection;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = u_projection * a_position;
    v_color = a_color;
    v_texCoord = a_texCoord;
})";
        // The precision of the engine's sprite shaders: a mediump fragment stage takes a slower
        // path in the software rasterizer.
        const char* fs = R"(
precision lowp float;
varying vec4 v_color;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main() { gl_FragColor = v_color * texture2D(u_texture, v_texCoord); })";
        _program = glCreateProgram();
        for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(_program, shader);
            glDeleteShader(shader);
        }
        glBindAttribLocation(_program, 0, "a_position");
        glBindAttribLocation(_program, 1, "a_color");
        glBindAttribLocation(_program, 2, "a_texCoord");
        glLinkProgram(_program);
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, 32, 0, 32, -1024, 1024, &projection);
        glUseProgram(_program);
        glUniformMatrix4fv(glGetUniformLocation(_program, "u_projection"), 1, GL_FALSE, projection.m);
        glUniform1i(glGetUniformLocation(_program, "u_texture"), 0);
        std::vector<GLushort> indices(kPerDraw * 6);
        for (size_t q = 0; q < kPerDraw; ++q)
            for (int k = 0; k < 6; ++k)
                indices[q * 6 + size_t(k)] = GLushort(q * 4 + size_t("\0\1\2\3\2\1"[k]));
        glGenBuffers(1, &_vbo);
        glGenBuffers(1, &_ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLushort)), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ~RawFloor()
    {
        glDeleteBuffers(1, &_vbo);
        glDeleteBuffers(1, &_ibo);
        glDeleteProgram(_program);
    }

    void frame(float t, GLuint texture)
    {
        const Color4B white(255, 255, 255, 255);
        for (size_t i = 0; i < _sprites; ++i) {
            const float x = static_cast<float>((i + static_cast<size_t>(t)) % 32), y = static_cast<float>(i % 32);
            const float u0 = static_cast<float>(i % 4) * 0.25f, u1 = u0 + 0.25f;
            V3F_C4B_T2F* v = &_verts[i * 4];
            v[0] = {Vec3(x - 8, y + 8, 0), white, Tex2F(u0, 0)};
            v[1] = {Vec3(x - 8, y - 8, 0), white, Tex2F(u0, 0.25f)};
            v[2] = {Vec3(x + 8, y + 8, 0), white, Tex2F(u1, 0)};
            v[3] = {Vec3(x + 8, y - 8, 0), white, Tex2F(u1, 0.25f)};
        }
        GL::bindVAO(0);
        glUseProgram(_program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_BLEND);
        // The sprites' blending for a texture without premultiplied alpha.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        // Written into storage sized once, as the renderer does.
        const auto bytes = GLsizeiptr(_verts.size() * sizeof(V3F_C4B_T2F));
        if (!_sized) {
            glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
            _sized = true;
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, _verts.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
        for (GLuint a = 0; a < 3; ++a)
            glEnableVertexAttribArray(a);
        for (size_t first = 0; first < _sprites; first += kPerDraw) {
            const size_t count = std::min(kPerDraw, _sprites - first);
            const auto base = first * 4 * sizeof(V3F_C4B_T2F);
            const auto at = [base](size_t offset) { return reinterpret_cast<const void*>(base + offset); };
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), at(offsetof(V3F_C4B_T2F, vertices)));
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F),
                                  at(offsetof(V3F_C4B_T2F, colors)));
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), at(offsetof(V3F_C4B_T2F, texCoords)));
            glDrawElements(GL_TRIANGLES, GLsizei(count * 6), GL_UNSIGNED_SHORT, nullptr);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

private:
    static constexpr size_t kPerDraw = 16384;
    size_t _sprites;
    std::vector<V3F_C4B_T2F> _verts;
    GLuint _program = 0, _vbo = 0, _ibo = 0;
    bool _sized = false;
};

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Each iteration is one round of both sides, the side that goes first alternating.
void BM_MovedSpritesVsRawFloor(benchmark::State& state)
{
    Texture2D* texture = sheetTexture();
    const size_t n = static_cast<size_t>(state.range(0));
    Node* root = Node::create();
    std::vector<Sprite*> sprites;
    for (size_t i = 0; i < n; ++i) {
        Sprite* s = Sprite::createWithTexture(texture, Rect(static_cast<float>((i % 4) * 16), 0, 16, 16));
        root->addChild(s);
        sprites.push_back(s);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    Renderer* renderer = Director::getInstance()->getRenderer();
    RawFloor floor(n);
    float t = 0;
    const auto engineFrame = [&] {
        t += 1.0f;
        for (size_t i = 0; i < n; ++i)
            sprites[i]->setPosition(static_cast<float>((i + static_cast<size_t>(t)) % 32), static_cast<float>(i % 32));
        renderer->resetCounts();
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    };
    const auto floorFrame = [&] {
        t += 1.0f;
        floor.frame(t, texture->getName());
    };
    // About 300,000 sprites a round, at least 4 frames.
    const int frames = std::max(4, static_cast<int>(300000 / n));
    const auto round = [&](const std::function<void()>& frame) {
        glFinish();
        const double start = processCpuMs();
        for (int f = 0; f < frames; ++f)
            frame();
        glFinish();
        return (processCpuMs() - start) / frames;
    };
    // The floor drives GL itself: the cache forgets, and with it the matrix stacks.
    const auto forget = [] {
        GL::invalidateStateCache();
        Director::getInstance()->setProjection(Director::Projection::_2D);
    };
    const auto floorRound = [&] {
        const double ms = round(floorFrame);
        forget();
        return ms;
    };
    for (int warm = 0; warm < 3; ++warm) {
        engineFrame();
        floorFrame();
        forget();
    }
    std::vector<double> engineMs, floorMs, ratios;
    int turn = 0;
    for (auto _ : state) {
        double e = 0, f = 0;
        if (turn++ % 2 == 0) {
            e = round(engineFrame);
            f = floorRound();
        } else {
            f = floorRound();
            e = round(engineFrame);
        }
        engineMs.push_back(e);
        floorMs.push_back(f);
        ratios.push_back(e / f);
    }
    reportRounds(state, "engine_ms", engineMs);
    reportRounds(state, "floor_ms", floorMs);
    reportRounds(state, "engine_vs_floor", ratios);
    root->release();
}

} // namespace

BENCHMARK(BM_MovedSpritesVsRawFloor)->Arg(10000)->Arg(50000)->Arg(200000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfRenderingSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchedSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMovedSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
