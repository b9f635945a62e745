/*
 * Brings up a headless GL view for a test, records what probe nodes go through, and reads the
 * finished picture back. Probes append to the one list behind events(), which the fixture empties
 * before and after each test so that entries do not carry over. Probes are autoreleased, so one
 * that nobody retained goes when TearDown clears the current pool.
 */
#include "ProtectedTestSupport.h"

#include <GLES2/gl2.h>

#include <new>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

std::vector<std::string>& events()
{
    static std::vector<std::string> list;
    return list;
}

Probe* Probe::create(const std::string& id)
{
    auto* probe = new (std::nothrow) Probe();
    if (!probe || !probe->init()) {
        delete probe;
        return nullptr;
    }
    probe->id = id;
    probe->autorelease();
    return probe;
}

void Probe::draw(Renderer*, const Mat4&, uint32_t)
{
    events().push_back("draw " + id);
}

void Probe::onEnter()
{
    // The base call runs first, so entries made during it precede this probe's own.
    Node::onEnter();
    events().push_back("enter " + id);
}

void Probe::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    events().push_back("finish " + id);
}

void Probe::onExit()
{
    Node::onExit();
    events().push_back("exit " + id);
}

void Probe::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    events().push_back("start-exit " + id);
}

void Probe::cleanup()
{
    Node::cleanup();
    events().push_back("cleanup " + id);
}

void ProtectedGLTest::SetUp()
{
    ASSERT_TRUE(attachHeadlessView("protected", kViewWidth, kViewHeight)) << "no headless GL surface";
    Director::getInstance()->setContentScaleFactor(1.0f);
    Director::getInstance()->setProjection(Director::Projection::_2D);
    events().clear();
}

void ProtectedGLTest::TearDown()
{
    // The pool goes first: whatever nodes log while being released is then wiped with the rest.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    events().clear();
}

std::vector<uint32_t> readFrame()
{
    std::vector<uint32_t> frame;
    frame.reserve(size_t(kViewWidth) * kViewHeight);
    std::vector<unsigned char> buf(size_t(kViewWidth) * kViewHeight * 4);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    // Packs a pixel as 0xRRGGBBAA: opaque red, bytes FF 00 00 FF, becomes 0xFF0000FF whatever the
    // machine's byte order.
    for (size_t i = 0; i < buf.size(); i += 4)
        frame.push_back((uint32_t(buf[i]) << 24) | (uint32_t(buf[i + 1]) << 16) | (uint32_t(buf[i + 2]) << 8) |
                        buf[i + 3]);
    return frame;
}

} // namespace test
} // namespace talp
