// The built-in commands that read or drive the engine: their replies, and the
// changes they queue for the main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "ConsoleClient.h"
#include "talp/platform/Application.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Console.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/platform/Image.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"
#include "tests/support/MemoryBound.h"

namespace talp {
namespace test {
namespace {

// Drives the console's engine commands through a loopback socket and checks both the reply text
// and the state the engine is left in. The fixture starts the listener, connects one client and
// consumes the greeting prompt, so the next read begins at a reply. run() then sends a line,
// collects the reply up to the prompt and pumps the main-thread queue, so changes to the engine
// are visible once it returns. Reports written by queued work arrive after that first prompt and
// are read separately with readUntil(). The director outlives each case, so cases set the state
// they depend on. ConsoleTouches adds a listener that records what the touch commands dispatch.
class ConsoleCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        director = consoleDirector();
        Console* console = director->getConsole();
        ASSERT_NE(console, nullptr);
        // Port 0 lets the system pick a free port, so runs cannot collide; the client asks the
        // console for the real one.
        ASSERT_TRUE(console->listenOnTCP(0));
        client = std::make_unique<ConsoleClient>(console->getListenPort());
        ASSERT_TRUE(client->connected());
        // The greeting has to be consumed here, or the first command would take it for the end of
        // its own reply and every later reply would be off by one.
        ASSERT_EQ(client->read(2), "> ");
    }
    void TearDown() override
    {
        client.reset();
        director->getConsole()->stop();
    }

    // The reply sent at once, then the queued work run.
    std::string run(const std::string& line)
    {
        // The reply is complete before the final pump. The wait may already have pumped, but work
        // queued close to the prompt could still be pending, and callers check the engine straight
        // after run().
        std::string reply = client->command(line);
        pumpMainThread();
        return reply;
    }

    Director* director = nullptr;
    std::unique_ptr<ConsoleClient> client;
};

TEST_F(ConsoleCommands, VersionIsTheEngineVersionText)
{
    EXPECT_EQ(run("version"), std::string(engineVersionText()) + "\n");
}

TEST_F(ConsoleCommands, FpsShowsOrChangesTheStatisticsFlag)
{
    // The flag may be left over from an earlier case, so the test sets its starting point.
    director->setDisplayStats(false);
    // An argument that is neither on nor off is treated like no argument: the state is shown and
    // left alone.
    EXPECT_EQ(run("fps maybe"), "FPS is: off\n");
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(run("fps on"), "");
    EXPECT_TRUE(director->isDisplayStats());
    EXPECT_EQ(run("fps"), "FPS is: on\n");
    // A client that ends lines with CR LF leaves a carriage return on the last word; it must be
    // trimmed for "off" to match.
    EXPECT_EQ(run("fps off\r"), "");
    EXPECT_FALSE(director->isDisplayStats());
}

TEST_F(ConsoleCommands, DirectorDirectives)
{
    const std::string help = run("director -h");
    // The length guards the whole text while the next check spells out only its start; rfind with
    // position 0 is a starts-with test.
    EXPECT_EQ(help.size(), 329u);
    EXPECT_EQ(help.rfind("available director directives:\n\tpause, pause all scheduled timers", 0), 0u);
    EXPECT_EQ(run("director help"), help);

    // Resuming first gives the pause below a known state to change.
    EXPECT_EQ(run("director resume"), "");
    EXPECT_FALSE(director->isPaused());
    EXPECT_EQ(run("director pause"), "");
    EXPECT_TRUE(director->isPaused());
    EXPECT_EQ(run("director resume"), "");
    EXPECT_FALSE(director->isPaused());

    // isAnimationRunning() is reached through DisplayLinkDirector, so the cast has to succeed
    // before stop and start can be observed.
    auto* displayLink = dynamic_cast<DisplayLinkDirector*>(director);
    ASSERT_NE(displayLink, nullptr);
    EXPECT_EQ(run("director stop"), "");
    EXPECT_FALSE(displayLink->isAnimationRunning());
    EXPECT_EQ(run("director start"), "");
    EXPECT_TRUE(displayLink->isAnimationRunning());

    // Unknown directives, and known ones with more words, are ignored.
    EXPECT_EQ(run("director pause now"), "");
    EXPECT_EQ(run("director bogus"), "");
    // The director was last resumed, so this fails if "pause now" were matched on its first word
    // alone.
    EXPECT_FALSE(director->isPaused());
}

TEST_F(ConsoleCommands, ProjectionShowsOrChangesTheProjection)
{
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(run("projection"), "Current projection: 2d\n");
    EXPECT_EQ(run("projection 3d"), "");
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_EQ(run("projection"), "Current projection: 3d\n");
    EXPECT_EQ(run("projection custom"), "Unsupported argument: 'custom'. Supported arguments: '2d' or '3d'\n");
    // A refused argument must leave the earlier 3d setting in place, not fall back to a default.
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_EQ(run("projection 2d"), "");
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
}

TEST_F(ConsoleCommands, ResolutionReportsAndChangesTheDesignResolution)
{
    GLView* view = director->getOpenGLView();
    ASSERT_NE(view, nullptr);
    // The view is shared with other cases, so its size and policy are saved here and put back at
    // the end.
    const Size design = view->getDesignResolutionSize();
    const ResolutionPolicy policy = view->getResolutionPolicy();
    view->setDesignResolutionSize(320, 240, ResolutionPolicy::Stretch);

    // Points, pixels and design resolution all read 320 x 240 because on this view the first two
    // follow the design size; the 160 x 120 report below shows the same. Stretch prints as policy
    // 0.
    EXPECT_EQ(run("resolution"), "Window Size:\n\t320 x 240 (points)\n\t320 x 240 (pixels)\n"
                                 "\t320 x 240 (design resolution)\nResolution Policy: 0\n"
                                 "Visible Rect:\n\torigin: 0 x 0\n\tsize: 320 x 240\n");

    EXPECT_EQ(run("resolution 160 120 2"), "");
    EXPECT_EQ(view->getDesignResolutionSize().width, 160.0f);
    EXPECT_EQ(view->getDesignResolutionSize().height, 120.0f);
    // The third argument is the number of the policy: 2 selects Fit, and the report prints it back
    // as 2.
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::Fit);
    const std::string report = run("resolution");
    EXPECT_NE(report.find("\t160 x 120 (points)\n\t160 x 120 (pixels)\n\t160 x 120 (design resolution)\n"
                          "Resolution Policy: 2\n"),
              std::string::npos)
        << report;

    // A word that is not an integer counts as 0, and a zero size changes nothing.
    EXPECT_EQ(run("resolution 200 abc 0"), "");
    // "200 abc 0" is read as 200 x 0 and dropped without an error text, so the width is still 160
    // and not 200.
    EXPECT_EQ(view->getDesignResolutionSize().width, 160.0f);

    // The checks since the size was changed are EXPECTs, so a failed one does not leave the
    // function before this restore.
    view->setDesignResolutionSize(design.width, design.height, policy);
}

TEST_F(ConsoleCommands, SceneGraphWalksTheRunningSceneDepthFirst)
{
    // The director keeps its running scene for the process: a second run of this case finds
    // the scene of the first.
    if (!director->getRunningScene()) {
        EXPECT_EQ(run("scenegraph"), "");
        // The empty reply above came from the reader; the report and a second prompt are written
        // by the queued work and so are read apart from run().
        EXPECT_EQ(client->readUntil("\n> "), "\nTotal Nodes: 0\n> ");
    }

    Scene* scene = Scene::create();
    Node* first = Node::create();
    first->setTag(1);
    Node* grandchild = Node::create();
    grandchild->setTag(3);
    first->addChild(grandchild);
    Node* second = Node::create();
    second->setTag(2);
    scene->addChild(first);
    scene->addChild(second);
    director->runWithScene(scene);
    // The switch is made by hand, without waiting for a frame, so the new scene is the running one
    // when the command walks the tree.
    director->switchToNextScene();
    ASSERT_EQ(director->getRunningScene(), scene);

    // A std::function lets the lambda call itself by name. Counting the tree, rather than writing
    // 4 for the scene and its three nodes, stays right if the scene brings children of its own.
    std::function<int(Node*)> count = [&](Node* node) {
        int n = 1;
        for (Node* child : node->getChildren())
            n += count(child);
        return n;
    };
    EXPECT_EQ(run("scenegraph"), "");
    const std::string report = client->readUntil("\n> ");
    // One dash per level below the scene, children in child order.
    EXPECT_EQ(report.rfind("\n " + scene->getDescription() + "\n", 0), 0u) << report;
    // The grandchild has to stand between the two children: a walk level by level would print "-
    // second" before "-- grandchild".
    EXPECT_NE(report.find("\n- " + first->getDescription() + "\n-- " + grandchild->getDescription() + "\n- " +
                          second->getDescription() + "\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\nTotal Nodes: " + std::to_string(count(scene)) + "\n> "), std::string::npos) << report;
}

TEST_F(ConsoleCommands, ConfigIsAnsweredAfterTheNextFrame)
{
    // The reader's prompt at once; the text and a second prompt from the main thread.
    client->send("config\n");
    EXPECT_EQ(client->read(2), "> ");
    const std::string info = Configuration::getInstance()->getInfo();
    // With an empty text the read below would compare a bare prompt and prove nothing.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(client->read(info.size() + 2), info + "> ");
}

TEST_F(ConsoleCommands, TextureReportFlushAndBadArgument)
{
    // 2 x 2 pixels at four bytes each make the 16 bytes passed as the length.
    static const unsigned char pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    Image* image = new Image();
    ASSERT_TRUE(image->initWithRawPixels(pixels, sizeof(pixels), 2, 2, 8));
    ASSERT_NE(director->getTextureCache()->addImage(image, "console-red"), nullptr);
    // Drops the reference that new gave this test; the cached texture stays available under its
    // key, as the report below shows.
    image->release();

    EXPECT_EQ(run("texture"), "");
    // The wait includes the end of the summary line and the prompt, because the report holds other
    // newlines before it.
    const std::string report = client->readUntil("MB)\n> ");
    EXPECT_NE(report.find("\"console-red\""), std::string::npos) << report;
    // The command adds nothing to the cache's own text but the prompt.
    EXPECT_EQ(report, director->getTextureCache()->getCachedTextureInfo() + "> ");

    // This reply ends without a newline, so the prompt follows it on the same line.
    EXPECT_EQ(run("texture x"), "Unsupported argument: 'x'. Supported arguments: 'flush' or nothing");
    EXPECT_NE(director->getTextureCache()->getTextureForKey("console-red"), nullptr);

    EXPECT_EQ(run("texture flush"), "");
    // The flush is queued work; it is visible here because run() pumps before it returns.
    EXPECT_EQ(director->getTextureCache()->getTextureForKey("console-red"), nullptr);
    EXPECT_EQ(run("texture"), "");
    EXPECT_NE(client->readUntil("MB)\n> ").find("dumpDebugInfo: 0 textures"), std::string::npos);
}

TEST_F(ConsoleCommands, FileUtilsReportFlushAndBadArgument)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    const std::string folder = uploadFolder();
    // The temporary stream is closed at the end of this statement, so the file is written before
    // it is looked up.
    std::ofstream(folder + "present.txt") << "here";
    fileUtils->addSearchPath(folder);
    // The lookup also fills the full path cache, which gives the report below an entry to list.
    ASSERT_EQ(fileUtils->fullPathForFilename("present.txt"), folder + "present.txt");

    EXPECT_EQ(run("fileutils"), "");
    const std::string report = client->readUntil("\n> ");
    EXPECT_EQ(report.rfind("\nSearch Paths:\n", 0), 0u) << report;
    // Matching the folder together with the heading after it shows that the added path is the last
    // one in the search list.
    EXPECT_NE(report.find(folder + "\n\nResolution Order:\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nWriteble Path:\n" + folder + "\n\nFull Path Cache:\n"), std::string::npos) << report;
    EXPECT_NE(report.find("present.txt -> " + folder + "present.txt\n"), std::string::npos) << report;

    EXPECT_EQ(run("fileutils x"), "Unsupported argument: 'x'. Supported arguments: 'flush' or nothing");

    EXPECT_EQ(run("fileutils flush"), "");
    EXPECT_EQ(run("fileutils"), "");
    // The file still exists; only its cached lookup is gone, so the second report must not list
    // it.
    EXPECT_EQ(client->readUntil("\n> ").find("present.txt ->"), std::string::npos);
}

// Every touch the GL view dispatches, as the listener sees it.
struct SeenTouch
{
    // 'b' began, 'm' moved, 'e' ended, 'c' cancelled, as set by the record() calls in
    // ConsoleTouches.
    char phase;
    int id;
    float x, y;
};

class ConsoleTouches : public ConsoleCommands
{
protected:
    void SetUp() override
    {
        // The base goes first, since it fetches the director whose dispatcher is used below.
        ConsoleCommands::SetUp();
        listener = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. Id and position are copied out of each touch, so the
        // checks do not depend on the Touch objects living on after the dispatch.
        auto record = [this](char phase) {
            return [this, phase](const std::vector<Touch*>& touches, Event*) {
                for (Touch* t : touches)
                    seen.push_back({phase, t->getID(), t->getLocationInView().x, t->getLocationInView().y});
            };
        };
        listener->onTouchesBegan = record('b');
        listener->onTouchesMoved = record('m');
        listener->onTouchesEnded = record('e');
        listener->onTouchesCancelled = record('c');
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }
    void TearDown() override
    {
        // The callbacks hold a pointer to this fixture while the dispatcher lives on with the
        // director, so the listener must be removed before the fixture is destroyed.
        director->getEventDispatcher()->removeEventListener(listener);
        ConsoleCommands::TearDown();
    }

    EventListenerTouchAllAtOnce* listener = nullptr;
    std::vector<SeenTouch> seen;
};

TEST_F(ConsoleTouches, TapIsOneBeganAndOneEndedWithTheSameId)
{
    EXPECT_EQ(run("touch tap 10 20"), "");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].phase, 'b');
    EXPECT_EQ(seen[1].phase, 'e');
    EXPECT_EQ(seen[0].id, seen[1].id);
    for (const SeenTouch& t : seen) {
        EXPECT_FLOAT_EQ(t.x, 10);
        EXPECT_FLOAT_EQ(t.y, 20);
    }
}

TEST_F(ConsoleTouches, SwipeMovesOneStepAlongTheLongerAxis)
{
    struct Case
    {
        const char* line;
        float x1, y1, x2, y2;
        // Only the points between the ends; the start arrives as the began touch and the end as
        // the ended touch.
        std::vector<Vec2> moves;
    };
    // The longer axis sets the number of steps. From (10,0) to (6,8) the distances are 4 and 8, so
    // there are 8 steps of (-0.5, 1): seven moves, then the end. A swipe of no length has no
    // moves.
    const Case cases[] = {
        {"touch swipe 0 0 10 5",
         0,
         0,
         10,
         5,
         {{1, 0.5f}, {2, 1}, {3, 1.5f}, {4, 2}, {5, 2.5f}, {6, 3}, {7, 3.5f}, {8, 4}, {9, 4.5f}}},
        {"touch swipe 0 0 0 0", 0, 0, 0, 0, {}},
        {"touch swipe 20 10 20 6", 20, 10, 20, 6, {{20, 9}, {20, 8}, {20, 7}}},
        {"touch swipe 10 0 6 8", 10, 0, 6, 8, {{9.5f, 1}, {9, 2}, {8.5f, 3}, {8, 4}, {7.5f, 5}, {7, 6}, {6.5f, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        seen.clear();
        EXPECT_EQ(run(c.line), "");
        // Two more than the moves, for began and ended. It is an ASSERT because the indexing below
        // relies on the size.
        ASSERT_EQ(seen.size(), c.moves.size() + 2);
        EXPECT_EQ(seen.front().phase, 'b');
        EXPECT_FLOAT_EQ(seen.front().x, c.x1);
        EXPECT_FLOAT_EQ(seen.front().y, c.y1);
        for (size_t i = 0; i < c.moves.size(); ++i) {
            EXPECT_EQ(seen[i + 1].phase, 'm');
            // The points in between are calculated, so they get a small tolerance.
            EXPECT_NEAR(seen[i + 1].x, c.moves[i].x, 1e-4f) << i;
            EXPECT_NEAR(seen[i + 1].y, c.moves[i].y, 1e-4f) << i;
        }
        EXPECT_EQ(seen.back().phase, 'e');
        EXPECT_FLOAT_EQ(seen.back().x, c.x2);
        EXPECT_FLOAT_EQ(seen.back().y, c.y2);
        for (const SeenTouch& t : seen)
            EXPECT_EQ(t.id, seen.front().id);
    }
}

TEST_F(ConsoleTouches, BadArgumentsAndHelp)
{
    // Bounded: a swipe of 1e9 points queued would take the machine.
    talp::test::MemoryBound bound("a swipe past any screen", size_t(512) << 20);
    // Each line breaks one rule: the number of words, where a doubled blank counts as an empty
    // word, a number with nothing left over after it, a finite value, or a bounded distance.
    const char* invalid[] = {
        "touch tap 10",
        "touch tap 10 abc",
        "touch tap 10 20 30",
        "touch tap  10 20",
        "touch tap 10 20x",
        "touch tap 10  ",
        "touch swipe 1 2 3",
        "touch swipe 1 2 3 four",
        "touch tap inf 1",
        "touch tap nan 1",
        "touch tap 1e400 1",
        // Longer than any screen: one queued move per point would flood the main thread.
        "touch swipe 0 0 1e9 0",
    };
    for (const char* line : invalid) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run(line), "touch: invalid arguments.\n");
    }
    // Refusal must come before anything is queued: not even a began touch may have been sent for a
    // line that fails.
    EXPECT_TRUE(seen.empty());

    const std::string help = "available touch directives:\n\ttap x y: simulate touch tap at (x,y)\n"
                             "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n";
    EXPECT_EQ(run("touch -h"), help);
    EXPECT_EQ(run("touch help"), help);
    // An unknown or absent directive is ignored silently; the error text is for known directives
    // with bad arguments.
    EXPECT_EQ(run("touch poke 1 2"), "");
    EXPECT_EQ(run("touch"), "");
    EXPECT_TRUE(seen.empty());
}

} // namespace
} // namespace test
} // namespace talp
