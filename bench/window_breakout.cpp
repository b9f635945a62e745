// A breakout-sized scene (60 bricks, a paddle, a ball, one label) at 60 frames a second in
// a 960x640 window on a private Xvfb, drawn by the engine's director (twice: its background
// the view's clear colour, and a full-screen opaque LayerColor as a game written the common
// way paints it) and by a minimal
// hand-written GLES2 loop on an EGL window of the same configuration (RGBA 8888, depth 24,
// stencil 8, swap interval 0, the same picture: coloured quads from one white texture and a
// label texture, all blended). A third side runs the same loop on a GLX window with an
// OpenGL ES 2 context: Mesa's GLX presents through shared memory where its EGL sends every
// frame's pixels down the X socket, so that side bounds what the present path costs.
// A fourth side is the same game in Debian's LÖVE 11.4 (`love` on the path; the side is left
// out when it is not installed): filled rectangles, the label printed each frame, no vsync,
// its processor time taken by the game itself around the same frames.
// Each side draws in a child process of its own, in turns, the others idle; the figure is
// the processor time of the whole drawing process per frame (user + system of every thread:
// the software rasterizer works on threads of its own) and that of the X server while the
// side drew (the present's copy is the server's work).
// Counters: medians over the rounds of each side's milliseconds per frame (*_cpu_ms, *_x_ms)
// and of the per-round ratios engine / floor (engine_vs_floor_*, engine_vs_glx_floor_*,
// engine_vs_love_*, and the same for engine_layer; engine_layer_vs_engine_* is what the layer
// costs over the clear colour).
//   build/bench/bench_window_breakout          (BREAKOUT_FRAMES=n sets the frames per round;
//                                               BREAKOUT_2D=1 gives the engine a 2D projection)
#include "bench/child_pipe.h"
#include "bench/love_game.h"
#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/GLView.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/platform/linux/view/SurfaceView.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Sprite.h"
#include "talp/text/Label.h"
#include "tests/support/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// X11 last: its macros clash with engine names.
#include <EGL/egl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace talp;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 640;
constexpr int kColumns = 10;
constexpr int kRows = 6;
constexpr float kBrickW = 80, kBrickH = 24, kBrickGap = 8;
constexpr float kPaddleW = 120, kPaddleH = 16, kBall = 16;
constexpr int kLabelW = 128, kLabelH = 40;

struct Rect4
{
    float x, y, w, h; // centre and size, in pixels from the bottom left
    uint8_t r, g, b;
};

// The picture of frame t, shared by both sides.
std::vector<Rect4> scene(long t)
{
    std::vector<Rect4> out;
    const float left = (kWidth - kColumns * (kBrickW + kBrickGap) + kBrickGap) / 2 + kBrickW / 2;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kColumns; ++col)
            out.push_back({left + col * (kBrickW + kBrickGap), 560 - row * (kBrickH + kBrickGap), kBrickW, kBrickH,
                           static_cast<uint8_t>(80 + 30 * row), static_cast<uint8_t>(200 - 25 * row),
                           static_cast<uint8_t>(60 + 15 * col)});
    const float phase = static_cast<float>(t) / 60.0f;
    out.push_back({480 + 300 * std::sin(phase), 40, kPaddleW, kPaddleH, 230, 230, 230});
    out.push_back({480 + 400 * std::sin(phase * 1.7f), 320 + 200 * std::cos(phase * 1.3f), kBall, kBall, 255, 220, 90});
    return out;
}

int64_t processCpuNs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

// Time on the processor of every thread of a process, from the scheduler (nanoseconds).
int64_t threadsCpuNs(pid_t pid)
{
    int64_t sum = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        long long ns = 0;
        if (std::fscanf(f, "%lld", &ns) == 1) sum += ns;
        std::fclose(f);
    }
    closedir(d);
    return sum;
}

struct Answer
{
    int64_t cpuNs = 0;
    int64_t wallNs = 0;
};

// Runs `frame(t)` at 60 frames a second for each request and answers the process's
// processor time over them. `frame` returns false when it cannot draw.
template <typename Frame> [[noreturn]] void serveFrames(Frame&& frame, int commands, int answers)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
    long t = 0;
    // The first frames compile the shaders and fault in fresh pages: untimed.
    bool ok = true;
    for (int warm = 0; warm < 10 && ok; ++warm)
        ok = frame(t++);
    int64_t status = ok ? 0 : -1;
    writeAll(answers, &status, sizeof status);
    uint32_t count = 0;
    while (ok && readAll(commands, &count, sizeof count) && count > 0) {
        const int64_t cpu0 = processCpuNs();
        const auto start = Clock::now();
        auto next = start;
        for (uint32_t i = 0; i < count; ++i) {
            frame(t++);
            next += period;
            std::this_thread::sleep_until(next);
        }
        Answer a;
        a.cpuNs = processCpuNs() - cpu0;
        a.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        if (!writeAll(answers, &a, sizeof a)) break;
    }
    _exit(0);
}

// ---------------------------------------------------------------- the engine's side

[[noreturn]] void engineSide(bool layerBackground, int commands, int answers)
{
    GLContextAttrs attrs = {8, 8, 8, 8, 24, 8}; // what the game asks for
    GLView::setGLContextAttrs(attrs);
    GLViewImpl::setSurfaceMode(SurfaceView::Mode::Window);
    GLViewImpl* view = GLViewImpl::createWithRect("breakout", Rect(0, 0, kWidth, kHeight));
    if (!view) {
        const int64_t status = -1;
        writeAll(answers, &status, sizeof status);
        _exit(0);
    }
    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    std::vector<unsigned char> white(8 * 8 * 4, 255);
    auto* texture = new Texture2D();
    texture->initWithData(white.data(), white.size(), PixelFormat::RGBA8888, 8, 8, Size(8, 8));
    Scene* root = Scene::create();
    if (layerBackground) root->addChild(LayerColor::create(Color4B(0, 0, 0, 255)), -1);
    std::vector<Sprite*> sprites;
    for (const Rect4& r : scene(0)) {
        Sprite* s = Sprite::createWithTexture(texture);
        s->setScaleX(r.w / 8);
        s->setScaleY(r.h / 8);
        s->setColor(Color3B(r.r, r.g, r.b));
        root->addChild(s);
        sprites.push_back(s);
    }
    Label* label = Label::createWithSystemFont("Score 0", "DejaVu Sans", 32);
    label->setPosition(480, 600);
    root->addChild(label, 2);
    director->runWithScene(root);
    if (std::getenv("BREAKOUT_2D")) director->setProjection(Director::Projection::_2D);
    auto* surface = static_cast<SurfaceView*>(view->getEAGLView());
    if (layerBackground) {
        // Beside the other windows, so that none covers another.
        if (Display* dpy = XOpenDisplay(nullptr)) {
            XMoveWindow(dpy, static_cast<Window>(surface->getNativeWindow()), 4 * kWidth, 0);
            XSync(dpy, False);
        }
    }
    serveFrames(
        [&](long t) {
            const std::vector<Rect4> rects = scene(t);
            for (size_t i = 0; i < rects.size(); ++i)
                sprites[i]->setPosition(rects[i].x, rects[i].y);
            // As the frame driver runs a frame.
            surface->makeCurrent();
            director->mainLoop();
            return true;
        },
        commands, answers);
}

// ---------------------------------------------------------------- the floor

GLuint compile(GLenum type, const char* text)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// GLX entry points, looked up at run time: the engine links EGL alone.
struct Glx
{
    GLXFBConfig* (*chooseFBConfig)(Display*, int, const int*, int*);
    XVisualInfo* (*getVisualFromFBConfig)(Display*, GLXFBConfig);
    void* (*getProcAddress)(const GLubyte*);
    Bool (*makeCurrent)(Display*, GLXDrawable, GLXContext);
    void (*swapBuffers)(Display*, GLXDrawable);

    bool load()
    {
        void* lib = dlopen("libGLX.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return false;
        chooseFBConfig = reinterpret_cast<decltype(chooseFBConfig)>(dlsym(lib, "glXChooseFBConfig"));
        getVisualFromFBConfig =
            reinterpret_cast<decltype(getVisualFromFBConfig)>(dlsym(lib, "glXGetVisualFromFBConfig"));
        getProcAddress = reinterpret_cast<decltype(getProcAddress)>(dlsym(lib, "glXGetProcAddress"));
        makeCurrent = reinterpret_cast<decltype(makeCurrent)>(dlsym(lib, "glXMakeCurrent"));
        swapBuffers = reinterpret_cast<decltype(swapBuffers)>(dlsym(lib, "glXSwapBuffers"));
        return chooseFBConfig && getVisualFromFBConfig && getProcAddress && makeCurrent && swapBuffers;
    }
};

Window createWindow(Display* dpy, XVisualInfo* info, int x)
{
    const int screen = DefaultScreen(dpy);
    Window rootWindow = RootWindow(dpy, screen);
    Visual* visual = info ? info->visual : DefaultVisual(dpy, screen);
    const int depth = info ? info->depth : DefaultDepth(dpy, screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(dpy, rootWindow, visual, AllocNone);
    swa.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | KeyPressMask;
    // Side by side, so that no window covers another.
    Window win = XCreateWindow(dpy, rootWindow, x, 0, kWidth, kHeight, 0, depth, InputOutput, visual,
                               CWColormap | CWEventMask, &swa);
    XMapWindow(dpy, win);
    XFlush(dpy);
    return win;
}

// The window and context of the floor: EGL as the engine uses it, or GLX with an OpenGL ES 2
// context (Mesa's GLX presents through shared memory, its EGL through the socket).
std::function<bool()> floorContext(Display* dpy, bool glx, int x)
{
    if (glx) {
        static Glx api;
        if (!api.load()) return nullptr;
        const int attribs[] = {GLX_RENDER_TYPE,
                               GLX_RGBA_BIT,
                               GLX_DRAWABLE_TYPE,
                               GLX_WINDOW_BIT,
                               GLX_RED_SIZE,
                               8,
                               GLX_GREEN_SIZE,
                               8,
                               GLX_BLUE_SIZE,
                               8,
                               GLX_ALPHA_SIZE,
                               8,
                               GLX_DEPTH_SIZE,
                               24,
                               GLX_STENCIL_SIZE,
                               8,
                               GLX_DOUBLEBUFFER,
                               True,
                               None};
        int count = 0;
        GLXFBConfig* configs = api.chooseFBConfig(dpy, DefaultScreen(dpy), attribs, &count);
        auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
            api.getProcAddress(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        if (!configs || count == 0 || !createContext) return nullptr;
        XVisualInfo* info = api.getVisualFromFBConfig(dpy, configs[0]);
        Window win = createWindow(dpy, info, x);
        if (info) XFree(info);
        const int contextAttribs[] = {
            GLX_CONTEXT_MAJOR_VERSION_ARB,   2,   GLX_CONTEXT_MINOR_VERSION_ARB, 0, GLX_CONTEXT_PROFILE_MASK_ARB,
            GLX_CONTEXT_ES2_PROFILE_BIT_EXT, None};
        GLXContext context = createContext(dpy, configs[0], nullptr, True, contextAttribs);
        if (!context || !api.makeCurrent(dpy, win, context)) return nullptr;
        return [dpy, win] {
            api.swapBuffers(dpy, win);
            return true;
        };
    }
    EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(dpy));
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return nullptr;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attribs[] = {EGL_SURFACE_TYPE,
                              EGL_WINDOW_BIT,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_ES2_BIT,
                              EGL_RED_SIZE,
                              8,
                              EGL_GREEN_SIZE,
                              8,
                              EGL_BLUE_SIZE,
                              8,
                              EGL_ALPHA_SIZE,
                              8,
                              EGL_DEPTH_SIZE,
                              24,
                              EGL_STENCIL_SIZE,
                              8,
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(egl, attribs, &config, 1, &count) || count == 0) return nullptr;
    EGLint visualId = 0;
    eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo templ{};
    templ.visualid = static_cast<VisualID>(visualId);
    int visuals = 0;
    XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask, &templ, &visuals);
    Window win = createWindow(dpy, info, x);
    if (info) XFree(info);
    EGLSurface surface = eglCreateWindowSurface(egl, config, static_cast<EGLNativeWindowType>(win), nullptr);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttribs);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(egl, surface, surface, context))
        return nullptr;
    eglSwapInterval(egl, 0);
    return [egl, surface] { return eglSwapBuffers(egl, surface) == EGL_TRUE; };
}

[[noreturn]] void floorSide(bool glx, int commands, int answers)
{
    Display* dpy = XOpenDisplay(nullptr);
    std::function<bool()> swap = dpy ? floorContext(dpy, glx, glx ? 2 * kWidth : kWidth) : nullptr;
    if (!swap) {
        const int64_t status = -1;
        writeAll(answers, &status, sizeof status);
        _exit(0);
    }

    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, R"(
attribute vec2 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
uniform vec2 u_scale;
varying vec2 v_texCoord;
varying vec4 v_color;
void main() {
    gl_Position = vec4(a_position * u_scale - 1.0, 0.0, 1.0);
    v_texCoord = a_texCoord;
    v_color = a_color;
})"));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, R"(
precision mediump float;
varying vec2 v_texCoord;
varying vec4 v_color;
uniform sampler2D u_texture;
void main() { gl_FragColor = v_color * texture2D(u_texture, v_texCoord); })"));
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texCoord");
    glBindAttribLocation(program, 2, "a_color");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_scale"), 2.0f / kWidth, 2.0f / kHeight);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);

    GLuint textures[2];
    glGenTextures(2, textures);
    std::vector<unsigned char> white(8 * 8 * 4, 255);
    std::vector<unsigned char> glyphs(kLabelW * kLabelH * 4);
    for (int y = 0; y < kLabelH; ++y)
        for (int x = 0; x < kLabelW; ++x) {
            // Strokes of text-like coverage, premultiplied.
            const unsigned char a = ((x / 3 + y / 5) % 4 == 0 && y > 6 && y < 34) ? 255 : 0;
            unsigned char* p = &glyphs[(y * kLabelW + x) * 4];
            p[0] = p[1] = p[2] = p[3] = a;
        }
    const std::pair<GLuint, const std::vector<unsigned char>*> uploads[] = {{textures[0], &white},
                                                                            {textures[1], &glyphs}};
    for (const auto& [name, bytes] : uploads) {
        glBindTexture(GL_TEXTURE_2D, name);
        const int w = bytes == &white ? 8 : kLabelW, h = bytes == &white ? 8 : kLabelH;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes->data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glViewport(0, 0, kWidth, kHeight);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);

    struct Vertex
    {
        float x, y, u, v;
        uint8_t r, g, b, a;
    };
    std::vector<Vertex> vertices;
    std::vector<GLushort> indices;
    auto quad = [&](float cx, float cy, float w, float h, uint8_t r, uint8_t g, uint8_t b) {
        const auto base = static_cast<GLushort>(vertices.size());
        vertices.push_back({cx - w / 2, cy - h / 2, 0, 1, r, g, b, 255});
        vertices.push_back({cx + w / 2, cy - h / 2, 1, 1, r, g, b, 255});
        vertices.push_back({cx - w / 2, cy + h / 2, 0, 0, r, g, b, 255});
        vertices.push_back({cx + w / 2, cy + h / 2, 1, 0, r, g, b, 255});
        for (GLushort i : {0, 1, 2, 2, 1, 3})
            indices.push_back(static_cast<GLushort>(base + i));
    };
    auto draw = [&](GLuint texture, size_t firstIndex, size_t indexCount) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, indices.data() + firstIndex);
    };
    serveFrames(
        [&](long t) {
            while (XPending(dpy)) {
                XEvent event;
                XNextEvent(dpy, &event);
            }
            vertices.clear();
            indices.clear();
            for (const Rect4& r : scene(t))
                quad(r.x, r.y, r.w, r.h, r.r, r.g, r.b);
            const size_t sceneIndices = indices.size();
            quad(480, 600, kLabelW, kLabelH, 255, 255, 255);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].x);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), &vertices[0].u);
            glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), &vertices[0].r);
            glClear(GL_COLOR_BUFFER_BIT);
            draw(textures[0], 0, sceneIndices);
            draw(textures[1], sceneIndices, indices.size() - sceneIndices);
            return swap();
        },
        commands, answers);
}

// ---------------------------------------------------------------- the same game in LÖVE

// The frames of serveFrames, answered as lines on standard output ("round <cpu ns> <wall ns>").
const char* kLoveMain = R"LUA(
local W, H = 960, 640
local left = (W - 10 * 88 + 8) / 2 + 40
local ok, font = pcall(love.graphics.newFont, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 32)
if not ok then font = love.graphics.newFont(32) end
local label = "Score 0"
local t = 0
local function rect(cx, cy, w, h)
  love.graphics.rectangle("fill", cx - w / 2, H - cy - h / 2, w, h)
end
local function frame()
  love.event.pump()
  for name in love.event.poll() do
    if name == "quit" then return false end
  end
  love.timer.step()
  love.graphics.origin()
  love.graphics.clear(0, 0, 0, 1)
  for row = 0, 5 do
    for col = 0, 9 do
      love.graphics.setColor((80 + 30 * row) / 255, (200 - 25 * row) / 255, (60 + 15 * col) / 255, 1)
      rect(left + col * 88, 560 - row * 32, 80, 24)
    end
  end
  local phase = t / 60
  love.graphics.setColor(230 / 255, 230 / 255, 230 / 255, 1)
  rect(480 + 300 * math.sin(phase), 40, 120, 16)
  love.graphics.setColor(1, 220 / 255, 90 / 255, 1)
  rect(480 + 400 * math.sin(phase * 1.7), 320 + 200 * math.cos(phase * 1.3), 16, 16)
  love.graphics.setColor(1, 1, 1, 1)
  love.graphics.print(label, font, 480 - font:getWidth(label) / 2, H - 600 - font:getHeight() / 2)
  love.graphics.present()
  t = t + 1
  return true
end
function love.run()
  for _ = 1, 10 do frame() end
  io.write("ready\n")
  io.flush()
  return function()
    local n = tonumber(io.read("*l") or "0") or 0
    if n <= 0 then return 0 end
    local c0, w0 = os.clock(), love.timer.getTime()
    local nextT = w0
    for _ = 1, n do
      if not frame() then return 0 end
      nextT = nextT + 1 / 60
      local d = nextT - love.timer.getTime()
      if d > 0 then love.timer.sleep(d) end
    end
    io.write(string.format("round %.0f %.0f\n", (os.clock() - c0) * 1e9, (love.timer.getTime() - w0) * 1e9))
    io.flush()
  end
end
)LUA";

// Drives `love` on the game above: the frame counts go to its standard input, its answers
// come back as lines. This process only waits, so it adds nothing to the figure.
[[noreturn]] void loveSide(int commands, int answers)
{
    const auto fail = [answers] {
        const int64_t status = -1;
        writeAll(answers, &status, sizeof status);
        _exit(0);
    };
    LoveGame game;
    const auto finish = [&] {
        game.finish();
        _exit(0);
    };
    if (!game.start("breakout", loveWindowConf("breakout", 2880).c_str(), kLoveMain) || !game.lineOf("ready")) {
        game.kill();
        game.finish();
        fail();
    }
    int64_t status = 0;
    writeAll(answers, &status, sizeof status);
    uint32_t count = 0;
    while (readAll(commands, &count, sizeof count) && count > 0) {
        long long cpu = 0, wall = 0;
        if (dprintf(game.input(), "%u\n", count) < 0 || !game.lineOf("round ") ||
            std::sscanf(game.line(), "round %lld %lld", &cpu, &wall) != 2)
            break;
        Answer a;
        a.cpuNs = cpu;
        a.wallNs = wall;
        if (!writeAll(answers, &a, sizeof a)) break;
    }
    finish();
    _exit(0);
}

// ---------------------------------------------------------------- the parent

struct Side
{
    const char* name;
    void (*run)(int, int);
    pid_t pid = -1;
    int commands = -1, answers = -1;
    std::vector<double> cpuMs, xMs, wallMs;

    Side(const char* n, void (*r)(int, int)) : name(n), run(r) {}
    bool start()
    {
        int c[2], a[2];
        if (pipe(c) != 0 || pipe(a) != 0) return false;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(c[1]);
            close(a[0]);
            run(c[0], a[1]);
        }
        close(c[0]);
        close(a[1]);
        commands = c[1];
        answers = a[0];
        int64_t status = -1;
        return pid > 0 && readAll(answers, &status, sizeof status) && status == 0;
    }
    void stop()
    {
        const uint32_t zero = 0;
        if (commands >= 0) writeAll(commands, &zero, sizeof zero);
        if (commands >= 0) close(commands);
        if (answers >= 0) close(answers);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

void BM_WindowBreakout(benchmark::State& state)
{
    signal(SIGPIPE, SIG_IGN);
    // Wide enough for the five windows side by side.
    XvfbServer server("4800x640x24");
    if (server.display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", server.display.c_str(), 1);
    uint32_t frames = 240;
    if (const char* env = std::getenv("BREAKOUT_FRAMES")) frames = static_cast<uint32_t>(std::max(1, std::atoi(env)));
    std::vector<Side> sides = {{"engine", [](int c, int a) { engineSide(false, c, a); }},
                               {"engine_layer", [](int c, int a) { engineSide(true, c, a); }},
                               {"floor", [](int c, int a) { floorSide(false, c, a); }},
                               {"floor_glx", [](int c, int a) { floorSide(true, c, a); }}};
    if (loveInstalled()) sides.emplace_back("love", loveSide);
    bool ok = true;
    for (Side& s : sides)
        if (!s.start()) {
            state.SkipWithError((std::string(s.name) + " could not draw in a window").c_str());
            ok = false;
        }
    size_t round = 0;
    if (ok)
        for (auto _ : state) {
            double wall = 0;
            for (size_t i = 0; i < sides.size() && ok; ++i) {
                Side& s = sides[(i + round) % sides.size()];
                const int64_t x0 = threadsCpuNs(server.pid);
                Answer a;
                if (!writeAll(s.commands, &frames, sizeof frames) || !readAll(s.answers, &a, sizeof a)) {
                    state.SkipWithError((std::string(s.name) + "'s process ended").c_str());
                    ok = false;
                    break;
                }
                const int64_t x1 = threadsCpuNs(server.pid);
                s.cpuMs.push_back(a.cpuNs / 1e6 / frames);
                s.xMs.push_back((x1 - x0) / 1e6 / frames);
                s.wallMs.push_back(a.wallNs / 1e6 / frames);
                wall += a.wallNs / 1e9;
            }
            state.SetIterationTime(wall);
            ++round;
        }
    for (Side& s : sides)
        s.stop();
    if (!ok) return;
    for (const Side& s : sides) {
        reportRounds(state, std::string(s.name) + "_cpu_ms", s.cpuMs);
        reportRounds(state, std::string(s.name) + "_x_ms", s.xMs);
    }
    reportRounds(state, "engine_frame_ms", sides[0].wallMs);
    // Ratios of the same round, then their median.
    const auto ratios = [&](const Side& a, const Side& b, const std::string& label) {
        std::vector<double> cpu, x, all;
        for (size_t i = 0; i < std::min(a.cpuMs.size(), b.cpuMs.size()); ++i) {
            cpu.push_back(a.cpuMs[i] / b.cpuMs[i]);
            if (b.xMs[i] > 0) x.push_back(a.xMs[i] / b.xMs[i]);
            all.push_back((a.cpuMs[i] + a.xMs[i]) / (b.cpuMs[i] + b.xMs[i]));
        }
        reportRounds(state, label + "_cpu", cpu);
        reportRounds(state, label + "_x", x);
        reportRounds(state, label + "_with_x", all);
    };
    for (size_t engine = 0; engine < 2; ++engine) {
        const std::string name = sides[engine].name;
        ratios(sides[engine], sides[2], name + "_vs_floor");
        ratios(sides[engine], sides[3], name + "_vs_glx_floor");
        if (sides.size() > 4) ratios(sides[engine], sides[4], name + "_vs_love");
    }
    ratios(sides[1], sides[0], "engine_layer_vs_engine");
}

} // namespace

BENCHMARK(BM_WindowBreakout)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
