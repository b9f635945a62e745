/*
 * Attaches the headless view before each test and empties the current release pool after it. Tests
 * render a node, then read pixels back or ask the director's renderer for its batch and vertex
 * counts.
 */
#include "DrawTestSupport.h"

#include <GLES2/gl2.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

namespace talp {
namespace test {

void DrawGLTest::SetUp()
{
    ASSERT_TRUE(attachHeadlessView("drawnode", kViewSize, kViewSize)) << "no headless GL surface";
}

void DrawGLTest::TearDown()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void DrawGLTest::render(Node* node)
{
    renderNode(node);
}

int DrawGLTest::litAround(int x, int y, int half)
{
    // The upper bounds are exclusive, hence the + 1: a half size of 2 covers 5 x 5 pixels.
    return countPixels(x - half, y - half, x + half + 1, y + half + 1, [](const Pixel& p) { return p.a != 0; });
}

int64_t DrawGLTest::batches()
{
    return Director::getInstance()->getRenderer()->getBatchCount();
}

int64_t DrawGLTest::vertices()
{
    return Director::getInstance()->getRenderer()->getVertexCount();
}

CallbackNode* CallbackNode::create(std::function<void()> callback)
{
    auto* node = new CallbackNode();
    node->init();
    node->_callback = std::move(callback);
    node->autorelease();
    return node;
}

void CallbackNode::draw(Renderer* renderer, const Mat4& /*transform*/, uint32_t /*flags*/)
{
    _command.init(_globalZOrder);
    // Runs after draw has returned, and the queue holds a pointer to the node's own command, so
    // the node must outlive the frame.
    _command.callback = [this]() { _callback(); };
    renderer->addCommand(&_command);
}

} // namespace test
} // namespace talp
