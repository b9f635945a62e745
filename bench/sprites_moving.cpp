// 10,000 and 50,000 sprites of one sheet, all moving every frame: self-rendering
// sprites (one quad command each, batched by the renderer) and the same sprites
// under one batch node (one atlas draw). CPU time per frame covers visit, quad
// updates and rendering; compare ns_per_sprite with bench_render_quads, the
// renderer-only floor. draw_calls is the renderer's batch count per frame.
// BM_LuaMovedSprites moves the self-rendering sprites from one Lua update handler
// calling setPosition through the generated binding; compare it with
// BM_SelfRenderingSprites at the same count.
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/linux/view/GLViewImpl.h"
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

} // namespace

BENCHMARK(BM_SelfRenderingSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchedSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMovedSprites)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
