// The 10,000 moving sprites of bench_sprites_moving drawn into an X11 window and into the
// headless surface, on a view of the default frame size, each frame ended by the view's
// swap. Frames are timed by the wall clock: the software rasterizer works on threads of its
// own, so the main thread's CPU time (what bench_sprites_moving reports) leaves it out.
// The headless swap only flushes, so the rasterizer overlaps the next frame; the window's
// swap waits for the frame's pixels and copies them to the X server.
// Compare BM_WindowSprites with BM_HeadlessSprites. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_sprites_window
// Without a reachable X server the window case is skipped. The director holds one GL view
// per process, so each case draws in a child process of its own; the parent times frames.
#include "bench/child_pipe.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;

// The child: builds the scene on a view of the given mode, then draws one frame per request
// and answers its nanoseconds (-1 when the view could not be made).
[[noreturn]] void drawFrames(SurfaceView::Mode mode, int sprites, int commands, int answers)
{
    GLViewImpl::setSurfaceMode(mode);
    GLViewImpl* view = GLViewImpl::createWithRect("bench", Rect(0, 0, kWidth, kHeight));
    if (!view) {
        const int64_t status = -1;
        writeAll(answers, &status, sizeof status);
        _exit(0);
    }
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    director->setProjection(Director::Projection::_2D);
    std::vector<unsigned char> pixels(64 * 64 * 4, 200);
    auto* texture = new Texture2D();
    texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 64, 64, Size(64, 64));
    Node* root = Node::create();
    std::vector<Sprite*> all;
    for (int i = 0; i < sprites; ++i) {
        Sprite* s = Sprite::createWithTexture(texture, Rect(static_cast<float>((i % 4) * 16), 0, 16, 16));
        root->addChild(s);
        all.push_back(s);
    }
    root->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    Renderer* renderer = director->getRenderer();
    size_t t = 0;
    auto frame = [&] {
        ++t;
        for (size_t i = 0; i < all.size(); ++i)
            all[i]->setPosition(static_cast<float>((i + t) % 32), static_cast<float>(i % 32));
        renderer->resetCounts();
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        view->swapBuffers();
    };
    // The first frames compile the shaders and fault in fresh pages: untimed.
    for (int warm = 0; warm < 3; ++warm)
        frame();
    int64_t status = view ? 0 : -1;
    writeAll(answers, &status, sizeof status);
    char command = 0;
    while (readAll(commands, &command, 1) && command == 1) {
        auto start = std::chrono::steady_clock::now();
        frame();
        int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        if (!writeAll(answers, &ns, sizeof ns)) break;
    }
    _exit(0);
}

void runInChild(benchmark::State& state, SurfaceView::Mode mode)
{
    // A child that dies must end the case with an error, not the whole program by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int commands[2], answers[2];
    if (pipe(commands) != 0 || pipe(answers) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        close(commands[1]);
        close(answers[0]);
        drawFrames(mode, static_cast<int>(state.range(0)), commands[0], answers[1]);
    }
    close(commands[0]);
    close(answers[1]);
    int64_t status = -1;
    if (child < 0 || !readAll(answers[0], &status, sizeof status) || status != 0) {
        state.SkipWithError(mode == SurfaceView::Mode::Window ? "no X server reachable (run under xvfb-run)"
                                                              : "no headless surface");
    } else {
        const char frame = 1;
        for (auto _ : state) {
            int64_t ns = 0;
            if (!writeAll(commands[1], &frame, 1) || !readAll(answers[0], &ns, sizeof ns)) {
                state.SkipWithError("the drawing process ended");
                break;
            }
            state.SetIterationTime(static_cast<double>(ns) * 1e-9);
        }
    }
    const char stop = 0;
    writeAll(commands[1], &stop, 1);
    close(commands[1]);
    close(answers[0]);
    int childStatus = 0;
    if (child > 0 && waitpid(child, &childStatus, 0) == child && WIFSIGNALED(childStatus))
        state.SkipWithError(
            ("the drawing process was killed by signal " + std::to_string(WTERMSIG(childStatus))).c_str());
    state.counters["ns_per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WindowSprites(benchmark::State& state)
{
    runInChild(state, SurfaceView::Mode::Window);
}

void BM_HeadlessSprites(benchmark::State& state)
{
    runInChild(state, SurfaceView::Mode::Headless);
}

} // namespace

BENCHMARK(BM_WindowSprites)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessSprites)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
