// Queueing and rendering many one-quad commands of one texture (the common
// sprite case), static and all moving, against a memcpy of the same vertex
// bytes: the floor of the copy into the shared buffer. Headless EGL; the
// target is tiny so that rasterising on a software driver stays out of the way;
// its vertex stage still runs on the calling thread and counts in the CPU time.
// The ns_per_quad counter is printed in seconds-style units: "254s" reads 254 ns.
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/linux/GLContextEGL.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/QuadCommand.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace talp;

namespace {

constexpr int kTarget = 32;

struct Scene
{
    std::unique_ptr<GLContextEGL> context;
    BasicRenderHost host;
    std::unique_ptr<Renderer> renderer;
    GLProgramState* state = nullptr;
    GLuint texture = 0;

    bool init()
    {
        context = GLContextEGL::create(kTarget, kTarget);
        if (!context) return false;
        Configuration::getInstance()->gatherGPUInfo();
        Mat4::createOrthographicOffCenter(0, kTarget, 0, kTarget, -1024, 1024, &host.projection);
        host.winSize = Size(kTarget, kTarget);
        renderer.reset(new Renderer());
        host.renderer = renderer.get();
        RenderHost::set(&host);
        renderer->onGLViewReady();
        state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        const uint32_t white = 0xFFFFFFFF;
        glGenTextures(1, &texture);
        GL::bindTexture2D(texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
        return state != nullptr;
    }
};

Scene* scene()
{
    static Scene* s = [] {
        auto made = new Scene();
        if (!made->init()) {
            delete made;
            return static_cast<Scene*>(nullptr);
        }
        return made;
    }();
    return s;
}

std::vector<V3F_C4B_T2F_Quad> makeQuads(size_t n)
{
    std::vector<V3F_C4B_T2F_Quad> quads(n);
    const Color4B c(255, 255, 255, 255);
    for (size_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(i % kTarget), y = static_cast<float>((i / kTarget) % kTarget);
        quads[i].tl = {Vec3(x, y + 1, 0), c, Tex2F(0, 0)};
        quads[i].bl = {Vec3(x, y, 0), c, Tex2F(0, 1)};
        quads[i].tr = {Vec3(x + 1, y + 1, 0), c, Tex2F(1, 0)};
        quads[i].br = {Vec3(x + 1, y, 0), c, Tex2F(1, 1)};
    }
    return quads;
}

void runQuads(benchmark::State& st, bool moving)
{
    Scene* s = scene();
    if (!s) {
        st.SkipWithError("no headless GL context");
        return;
    }
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<V3F_C4B_T2F_Quad> quads = makeQuads(n);
    std::vector<QuadCommand> commands(n);
    std::vector<Mat4> transforms(n);
    int frame = 0;
    for (auto _ : st) {
        ++frame;
        for (size_t i = 0; i < n; ++i) {
            if (moving) {
                // Every sprite has a new model-view each frame, as when all of them move.
                transforms[i].m[12] = static_cast<float>((frame + i) % 7) * 0.1f;
                transforms[i].m[13] = static_cast<float>((frame * 3 + i) % 5) * 0.1f;
            }
            commands[i].init(0, s->texture, s->state, BlendFunc::ALPHA_PREMULTIPLIED, &quads[i], 1, transforms[i]);
            s->renderer->addCommand(&commands[i]);
        }
        s->renderer->render();
        s->context->swapBuffers();
    }
    glFinish();
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n * sizeof(V3F_C4B_T2F_Quad)));
    st.counters["ns_per_quad"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderQuadsStatic(benchmark::State& st)
{
    runQuads(st, false);
}

void BM_RenderQuadsMoving(benchmark::State& st)
{
    runQuads(st, true);
}

// Only the engine's side of a frame: initialising and queueing the commands,
// then dropping them, without handing anything to GL.
void BM_QueueQuadsOnly(benchmark::State& st)
{
    Scene* s = scene();
    if (!s) {
        st.SkipWithError("no headless GL context");
        return;
    }
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<V3F_C4B_T2F_Quad> quads = makeQuads(n);
    std::vector<QuadCommand> commands(n);
    Mat4 transform;
    for (auto _ : st) {
        for (size_t i = 0; i < n; ++i) {
            transform.m[12] = static_cast<float>(i % 7) * 0.1f;
            commands[i].init(0, s->texture, s->state, BlendFunc::ALPHA_PREMULTIPLIED, &quads[i], 1, transform);
            s->renderer->addCommand(&commands[i]);
        }
        s->renderer->clean();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
    st.counters["ns_per_quad"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The copy every quad needs at the least: its 96 bytes into the shared buffer.
void BM_MemcpyQuadBytes(benchmark::State& st)
{
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<V3F_C4B_T2F_Quad> src = makeQuads(n);
    std::vector<V3F_C4B_T2F_Quad> dst(n);
    for (auto _ : st) {
        std::memcpy(static_cast<void*>(dst.data()), src.data(), n * sizeof(V3F_C4B_T2F_Quad));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n * sizeof(V3F_C4B_T2F_Quad)));
    st.counters["ns_per_quad"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_MemcpyQuadBytes)->Arg(10000)->Arg(50000);
BENCHMARK(BM_QueueQuadsOnly)->Arg(10000)->Arg(50000);
BENCHMARK(BM_RenderQuadsStatic)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderQuadsMoving)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
