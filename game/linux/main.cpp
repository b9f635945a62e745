// corvane_halder [BUNDLE_DIR] [--headless] [--frames N] [--screenshot FILE.png] [--size WxH]
// Runs a bundle in a window (when DISPLAY is set) or headless: the network gate, the
// relay, then the bundle's src/main.lua through the game's start-up.
// Exit status: 0 the run ended normally (also when a script ended the director); n when a
// script called os.exit(n); 1 no view could be made, the address-space limit leaves less
// than a start needs, or the screenshot was not written;
// 2 bad arguments or no bundle folder; 3 a headless run whose scripts failed
// (no src/main.lua, main.lua raised an error), any run in which a script error went to no
// __G__TRACKBACK__, or a run whose scripts did not return in time; 128 + the signal
// number when SIGINT or SIGTERM stopped it.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BuiltinScene.h"
#include "CallbackLog.h"
#include "ProcessLimits.h"
#include "ScriptErrorBand.h"
#include "ScriptInterrupt.h"
#include "ShellApplication.h"
#include "game/Classes/startup/CrashReporter.h"
#include "game/Classes/startup/EngineStartup.h"
#include "game/Classes/startup/LifecycleSignals.h"
#include "game/Classes/startup/ShellStartup.h"
#include "game/Classes/startup/VelorixConfig.h"
#include "game/Classes/startup/VersionManager.h"
#include "relay/velorix.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/platform/linux/view/DirectorCaller.h"
#include "talp/render/CaptureScreen.h"
#include "talp/render/CustomCommand.h"
#include "talp/scene/Director.h"

namespace {

// Without a window nobody can press "continue" on an offline gate.
constexpr int kGateOfflineWaitMs = 2000;

// A run of N frames gets this long to start, plus twice its frames at 60 a second, in the
// scripts' processor time: a loaded machine that starts the program slowly does not count
// against it. Scripts blocked in a call take no processor time: the run is also bounded on the
// clock, to this many times as long (the script thread of a heavy frame on a loaded machine
// waits for the rasterizer's threads on the clock: one run used 2.5 s in 61).
constexpr double kStartAllowanceSeconds = 10.0;
constexpr double kClockFactor = 30.0;

// Tests only: other allowances in milliseconds, so that a case can see a bound act in a second
// or two (CORVANE_HALDER_TEST_START_ALLOWANCE_MS, of processor time to start;
// CORVANE_HALDER_TEST_CLOCK_ALLOWANCE_MS, on the clock for the whole run).
double testAllowanceSeconds(const char* name, double otherwise)
{
    const char* text = std::getenv(name);
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    return ms > 0 && ms <= 600000 ? ms / 1000.0 : otherwise;
}

struct Options
{
    std::string bundle;
    bool headless = false;
    long frames = -1;
    std::string screenshot;
    int width = 960;
    int height = 640;
};

void usage()
{
    std::fprintf(stderr, "usage: corvane_halder [BUNDLE_DIR] [--headless] [--frames N] [--screenshot FILE.png] [--size "
                         "WxH] | --version\n");
}

bool parseNumber(const char* text, long min, long max, long* out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!text[0] || !end || *end || value < min || value > max) return false;
    *out = value;
    return true;
}

bool parseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--frames" || arg == "--screenshot" || arg == "--size") && !hasValue) {
            std::fprintf(stderr, "corvane_halder: %s needs a value\n", arg.c_str());
            usage();
            return false;
        }
        if (arg == "--headless") {
            options->headless = true;
        } else if (arg == "--frames" && hasValue) {
            if (!parseNumber(argv[++i], 1, 100000000, &options->frames)) {
                std::fprintf(stderr, "corvane_halder: --frames needs a positive number\n");
                return false;
            }
        } else if (arg == "--screenshot" && hasValue) {
            options->screenshot = argv[++i];
        } else if (arg == "--size" && hasValue) {
            const std::string size = argv[++i];
            const size_t x = size.find('x');
            long w = 0;
            long h = 0;
            if (x == std::string::npos || !parseNumber(size.substr(0, x).c_str(), 1, 16384, &w) ||
                !parseNumber(size.substr(x + 1).c_str(), 1, 16384, &h)) {
                std::fprintf(stderr, "corvane_halder: --size needs WIDTHxHEIGHT\n");
                return false;
            }
            options->width = static_cast<int>(w);
            options->height = static_cast<int>(h);
        } else if (arg == "--help" || arg == "-h") {
            usage();
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("corvane_halder %s\n", VersionManager::version());
            std::exit(0);
        } else if (!arg.empty() && arg[0] != '-' && options->bundle.empty()) {
            options->bundle = arg;
        } else {
            std::fprintf(stderr, "corvane_halder: unknown option %s\n", arg.c_str());
            usage();
            return false;
        }
    }
    if (options->bundle.empty()) options->bundle = TALP_DEFAULT_BUNDLE;
    return true;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace talp;

    Options options;
    if (!parseOptions(argc, argv, &options)) return 2;
    if (!isDirectory(options.bundle)) {
        std::fprintf(stderr, "corvane_halder: no bundle folder at %s\n", options.bundle.c_str());
        return 2;
    }
    // OpenAL's own log would add its line to ours when no sound device opens; a user who
    // sets ALSOFT_LOGLEVEL still gets it. Set before any thread starts.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Before the heap's set-up, which may start a thread, and before the GL driver loads.
    if (!ProcessLimits::fitToLimits()) return 1;
    MemoryPolicy::setUpProgramHeap();
    // Before anything else of the engine, the director above all.
    EngineStartup::Options startup;
    startup.headless = options.headless;
    EngineStartup::start(startup);
    ScriptInterrupt::install();
    if (options.frames > 0) {
        const double allowance =
            testAllowanceSeconds("CORVANE_HALDER_TEST_START_ALLOWANCE_MS", kStartAllowanceSeconds) +
            options.frames * 2.0 / 60.0;
        ScriptInterrupt::setTimeLimit(
            allowance, testAllowanceSeconds("CORVANE_HALDER_TEST_CLOCK_ALLOWANCE_MS", allowance * kClockFactor));
    }

    ShellApplication app(options.bundle, options.width, options.height);
    if (!CrashReporter::install(FileUtils::getInstance()->getWritablePath()))
        talp::log("corvane_halder: the crash reporter could not be installed");
    ShellStartup::runGate(kGateOfflineWaitMs, [] { return ScriptInterrupt::requested(); });
    // A relay that does not start (no key, refused) leaves the game running, and so does one
    // that has not answered within the start's wait: its start goes on beside the game (an API
    // server that answers garbage keeps it trying for 30 s). Every exit stops it, which is safe
    // after any start and ends one still running at once.
    VelorixConfig::startRelay(options.bundle, velorixStart, VelorixConfig::kStartWaitMs,
                              [] { return ScriptInterrupt::requested(); });
    // A quit signal during the waits above: the game is not started at all.
    if (ScriptInterrupt::requested()) {
        ScriptInterrupt::shutdown();
        velorixStop();
        if (const int signo = ScriptInterrupt::signalNumber()) {
            std::fprintf(stderr, "corvane_halder: stopped by %s\n", ScriptInterrupt::signalName(signo));
            return 128 + signo;
        }
        return ScriptInterrupt::kScriptsFailedStatus;
    }

    app.initGLContextAttrs();

    app.run();
    if (!app.isLaunched()) {
        ScriptInterrupt::shutdown();
        velorixStop();
        return ScriptInterrupt::timedOut() ? ScriptInterrupt::kScriptsFailedStatus : 1;
    }
    ShellStartup::ConnectivityWatcher watcher;
    if (!watcher.start()) talp::log("corvane_halder: link changes are not watched");
    LifecycleSignals::install();

    // A script may end the director (Director::end) in any frame: it and its view are
    // looked up afresh each time, never kept across a frame.
    unsigned frames = 0;
    const auto windowClosed = []() {
        Director* director = Director::getInstanceIfExists();
        GLView* view = director ? director->getOpenGLView() : nullptr;
        return !view || view->windowShouldClose();
    };
    const auto lastFrame = [&]() {
        Director* director = Director::getInstance();
        return ScriptInterrupt::requested() || windowClosed() ||
               (options.frames > 0 && director->getTotalFrames() + 1 >= static_cast<unsigned long>(options.frames));
    };

    // A check at the end of each frame the director draws, after all it draws: on the last
    // frame it queues the capture, which runs in the same frame, before the frame is presented.
    // No event carries it: a transition turns the event dispatcher off while it runs (and a
    // script can), and a frame-end command is out of the scripts' reach.
    bool shotQueued = false;
    bool shotTaken = false;
    bool shotFailed = false;
    CustomCommand shotCheck;
    if (!options.screenshot.empty()) {
        std::string path = options.screenshot;
        if (path[0] != '/') {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof(cwd))) path = std::string(cwd) + "/" + path;
        }
        shotCheck.init(0);
        shotCheck.callback = [&, path]() {
            if (shotQueued || !lastFrame()) return;
            shotQueued = true;
            utils::captureScreen(
                [&](bool succeeded, const std::string& file) {
                    shotTaken = true;
                    if (succeeded) {
                        std::printf("corvane_halder: screenshot written to %s\n", file.c_str());
                    } else {
                        std::fprintf(stderr, "corvane_halder: the screenshot could not be written to %s\n",
                                     file.c_str());
                        shotFailed = true;
                    }
                },
                path);
        };
    }

    const long refreshes = DirectorCaller::runRefreshes([&]() {
        Director* director = Director::getInstanceIfExists();
        if (!director) return false;
        frames = director->getTotalFrames();
        if (shotCheck.callback && !shotQueued) director->addCommandAtFrameEnd(&shotCheck);
        switch (LifecycleSignals::poll()) {
        case LifecycleSignals::Event::ENTER_BACKGROUND:
            app.applicationDidEnterBackground();
            LifecycleSignals::stopSelf();
            break;
        case LifecycleSignals::Event::ENTER_FOREGROUND:
            app.applicationWillEnterForeground();
            break;
        case LifecycleSignals::Event::NONE:
            break;
        }
        if (ScriptInterrupt::requested() || windowClosed()) return false;
        if (!options.headless) app.showScriptError();
        return options.frames <= 0 || frames < static_cast<unsigned long>(options.frames);
    });

    ScriptInterrupt::shutdown();
    ScriptInterrupt::clearHook();
    // Before the script engine goes with the director.
    CallbackLog::stop();
    ScriptErrorBand::release();
    watcher.stop();
    if (Director* director = Director::getInstanceIfExists()) {
        frames = director->getTotalFrames();
        // The purge runs on the next main loop pass.
        director->end();
        director->mainLoop();
    }
    velorixStop();

    std::printf("corvane_halder: %u frames drawn in %ld display refreshes\n", frames, refreshes);
    if (const int signo = ScriptInterrupt::signalNumber()) {
        std::fprintf(stderr, "corvane_halder: stopped by %s\n", ScriptInterrupt::signalName(signo));
        if (!options.screenshot.empty() && !shotTaken)
            std::fprintf(stderr, "corvane_halder: no screenshot: the run was stopped before its last frame\n");
        return 128 + signo;
    }
    if (ScriptInterrupt::timedOut()) {
        if (!options.screenshot.empty() && !shotTaken)
            std::fprintf(stderr, "corvane_halder: no screenshot: the scripts did not return in time\n");
        return ScriptInterrupt::kScriptsFailedStatus;
    }
    if (!options.screenshot.empty() && !shotTaken) {
        std::fprintf(stderr, "corvane_halder: no screenshot: %s\n",
                     frames == 0 ? "no frame was drawn" : "the window closed before the last frame");
        return 1;
    }
    if (shotFailed) return 1;
    // A window shows the error and runs on; its run still failed.
    if ((options.headless && !app.scriptsRan()) || app.hadScriptError()) {
        std::fprintf(stderr, "corvane_halder: the bundle's scripts failed (see the log above)\n");
        return ScriptInterrupt::kScriptsFailedStatus;
    }
    return 0;
}
