/*
 * Registers six debug console commands and routes log lines to the same console. A handler parses
 * its argument text, then either answers on the socket `fd` or posts a closure to the main thread,
 * which looks the director up again when it runs. Changes to the director, its view and its
 * texture cache go through that queue, as do the scene graph and texture listings. The log path is
 * separate: it shares one console pointer with registration and removal, guarded by a mutex, so a
 * console has to be removed here before it is destroyed.
 */
#include "talp/scene/DirectorConsole.h"

#include <mutex>
#include <sstream>
#include <string>

#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/platform/Console.h"
#include "talp/platform/GLView.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"

namespace talp {

namespace {

// Engine state belongs to the main thread: the work runs at its next scheduler update. The
// console thread never reads the director itself.
void performInDirectorThread(const std::function<void()>& work)
{
    MainThreadQueue::current()->post(work);
}

// The console that receives the log lines. Held under the lock for the whole hand-over, so a
// director being destroyed on the main thread waits for a logging thread before it frees it.
std::mutex s_logConsoleMutex;
// Read and written under s_logConsoleMutex. Null means there is no console to receive lines, and
// forwarded text is dropped.
Console* s_logConsole = nullptr;

// The log function's way to the director's console; it never reads the director itself.
void forwardToDirectorConsole(const char* text)
{
    // The lock stays held during log(), and std::mutex is not recursive, so nothing log() calls
    // may write to the log through this forwarder on the same thread, or it would deadlock.
    std::lock_guard<std::mutex> lock(s_logConsoleMutex);
    if (s_logConsole) s_logConsole->log(text);
}

// Sends the text by length rather than through a printf format, so a '%' in a texture listing is
// not taken for a conversion.
void sendConsoleString(int fd, const std::string& text)
{
    Console::sendBytes(fd, text.data(), text.size());
}

// Walks the tree depth first, parent before children, one dash per level. A scene whose first
// child has one child and whose second has none prints prefixes "", "-", "--", "-" and returns 4.
// The count includes the node itself; recursion goes as deep as the tree.
int sendSceneGraph(int fd, const Node* node, int level)
{
    int count = 1;
    sendConsoleString(fd, std::string(static_cast<size_t>(level), '-'));
    Console::sendText(fd, " %s\n", node->getDescription().c_str());
    for (const Node* child : node->getChildren())
        count += sendSceneGraph(fd, child, level + 1);
    return count;
}

void consoleCommandDirector(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        // The adjacent literals join into one array, so sizeof below gives the length at compile
        // time; the 1 subtracted is the terminating zero, which is not sent.
        static const char text[] =
            "available director directives:\n"
            "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
            "\tend, exit this app.\n"
            "\tresume, resume all scheduled timers\n"
            "\tstop, Stops the animation. Nothing will be drawn.\n"
            "\tstart, Restart the animation again, Call this function only if [director stop] was called earlier\n";
        Console::sendBytes(fd, text, sizeof(text) - 1);
        return;
    }
    // Stays null when no word matches, and then the command ends without a reply and without
    // posting anything.
    void (Director::*action)() = nullptr;
    if (args == "pause")
        action = &Director::pause;
    else if (args == "resume")
        action = &Director::resume;
    else if (args == "stop")
        action = &Director::stopAnimation;
    else if (args == "start")
        action = &Director::startAnimation;
    else if (args == "end")
        action = &Director::end;
    if (!action) return;
    // Captures the member pointer, not the director: the director may be gone by the time the main
    // thread runs this.
    performInDirectorThread([action]() {
        if (Director* director = Director::getInstanceIfExists()) (director->*action)();
    });
}

// "on" and "off" change the setting later on the main thread; any other argument, including none,
// prints the current state, which reads "off" when there is no director.
void consoleCommandFps(int fd, const std::string& args)
{
    if (args == "on" || args == "off") {
        const bool on = args == "on";
        performInDirectorThread([on]() {
            if (Director* director = Director::getInstanceIfExists()) director->setDisplayStats(on);
        });
        return;
    }
    Director* director = Director::getInstanceIfExists();
    Console::sendText(fd, "FPS is: %s\n", director && director->isDisplayStats() ? "on" : "off");
}

// Without an argument it prints the projection, with "2d" or "3d" it posts the change, and
// anything else is answered with an error. "custom" can be reported but not chosen.
void consoleCommandProjection(int fd, const std::string& args)
{
    if (args.empty()) {
        Director* director = Director::getInstanceIfExists();
        const char* name = "unknown";
        if (director) {
            // The cases rely on the numeric order of Director::Projection, so reordering that enum
            // would change the names printed here. Values outside 0 to 2 keep "unknown".
            switch (static_cast<int>(director->getProjection())) {
            case 0:
                name = "2d";
                break;
            case 1:
                name = "3d";
                break;
            case 2:
                name = "custom";
                break;
            default:
                break;
            }
        }
        Console::sendText(fd, "Current projection: %s\n", name);
    } else if (args == "2d" || args == "3d") {
        const Director::Projection projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        performInDirectorThread([projection]() {
            if (Director* director = Director::getInstanceIfExists()) director->setProjection(projection);
        });
    } else {
        Console::sendText(fd, "Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str());
    }
}

// An empty argument prints the sizes; any other text is read as width, height and policy and
// applied on the main thread.
void consoleCommandResolution(int fd, const std::string& args)
{
    Director* director = Director::getInstanceIfExists();
    if (args.empty()) {
        Size points, pixels, design;
        int policy = 0;
        Rect visible;
        if (director) {
            points = director->getWinSize();
            pixels = director->getWinSizeInPixels();
            if (GLView* view = director->getOpenGLView()) {
                design = view->getDesignResolutionSize();
                policy = static_cast<int>(view->getResolutionPolicy());
                visible = view->getVisibleRect();
            }
        }
        // The casts are needed because %d expects an int while the sizes are not passed as one;
        // they also cut fractions, so 320.5 prints as 320.
        Console::sendText(fd,
                          "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
                          "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
                          static_cast<int>(points.width), static_cast<int>(points.height),
                          static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                          static_cast<int>(design.width), static_cast<int>(design.height), policy,
                          static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
                          static_cast<int>(visible.size.width), static_cast<int>(visible.size.height));
        return;
    }

    // Three integers in order; one that is missing or not an integer is 0.
    int values[3] = {0, 0, 0};
    std::istringstream stream(args);
    // Words are read as strings first so that a bad one costs just its own slot: "960 x 2" gives
    // 960, 0, 2, whereas extracting ints directly would stop the stream at "x". Words after the
    // third are ignored.
    for (int& value : values) {
        std::string word;
        if (!(stream >> word)) break;
        char* end = nullptr;
        const long parsed = strtol(word.c_str(), &end, 10);
        // The first test rejects words without digits at the start, the second those with trailing
        // characters, so "64x" becomes 0 and not 64.
        value = (end != word.c_str() && *end == '\0') ? static_cast<int>(parsed) : 0;
    }
    const float width = static_cast<float>(values[0]);
    const float height = static_cast<float>(values[1]);
    const int policy = values[2];
    performInDirectorThread([width, height, policy]() {
        Director* director = Director::getInstanceIfExists();
        if (GLView* view = director ? director->getOpenGLView() : nullptr)
            view->setDesignResolutionSize(width, height, static_cast<ResolutionPolicy>(policy));
    });
}

void consoleCommandSceneGraph(int fd, const std::string&)
{
    // The listing is produced after the handler has returned, so the closure sends the prompt
    // itself, once the last line is out. With no director or no running scene the total is 0.
    performInDirectorThread([fd]() {
        Console::sendText(fd, "\n");
        int total = 0;
        Director* director = Director::getInstanceIfExists();
        if (Scene* scene = director ? director->getRunningScene() : nullptr) total = sendSceneGraph(fd, scene, 0);
        Console::sendText(fd, "Total Nodes: %d\n", total);
        Console::sendPrompt(fd);
    });
}

// "flush" empties the texture cache, no argument lists it, and any other word gets the
// unsupported-argument reply. The listing ends with its own prompt because it is sent later, from
// the main thread.
void consoleCommandTextures(int fd, const std::string& args)
{
    if (args == "flush") {
        performInDirectorThread([]() {
            Director* director = Director::getInstanceIfExists();
            if (TextureCache* cache = director ? director->getTextureCache() : nullptr) cache->removeAllTextures();
        });
    } else if (args.empty()) {
        performInDirectorThread([fd]() {
            Director* director = Director::getInstanceIfExists();
            if (TextureCache* cache = director ? director->getTextureCache() : nullptr)
                sendConsoleString(fd, cache->getCachedTextureInfo());
            Console::sendPrompt(fd);
        });
    } else {
        Console::sendUnsupportedFlush(fd, args);
    }
}

} // namespace

// The console must not be null, since commands are added to it directly. Its pointer is stored
// before the forwarder is installed, so the first forwarded line already finds it; the lock is
// released before the other calls.
void addDirectorConsoleCommands(Console* console)
{
    {
        std::lock_guard<std::mutex> lock(s_logConsoleMutex);
        s_logConsole = console;
    }
    setLogForwarder(forwardToDirectorConsole);
    const Console::Command commands[] = {
        {"director", "director commands, type -h or [director help] to list supported directives",
         consoleCommandDirector},
        {"fps", "Turn on / off the FPS. Args: [on | off] ", consoleCommandFps},
        {"projection", "Change or print the current projection. Args: [2d | 3d]", consoleCommandProjection},
        {"resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
         consoleCommandResolution},
        {"scenegraph", "Print the scene graph", consoleCommandSceneGraph},
        {"texture", "Flush or print the TextureCache info. Args: [flush | ] ", consoleCommandTextures},
    };
    for (const Console::Command& cmd : commands)
        console->addCommand(cmd);
}

void removeDirectorConsole(Console* console)
{
    std::lock_guard<std::mutex> lock(s_logConsoleMutex);
    // The comparison keeps a late removal of an earlier console from cutting off one registered
    // since.
    if (s_logConsole == console) s_logConsole = nullptr;
}

} // namespace talp
