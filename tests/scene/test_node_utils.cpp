// The utils functions over node trees: descendants by name and the cascade bounding box.
#include <gtest/gtest.h>

#include "talp/foundation/Utils.h"
#include "talp/scene/Node.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

class NodeUtilsTest : public PoolFixture
{
};

// The expected boxes below treat x and y as the box's minimum corner, so sized(10, 10, 20, 0)
// spans x from 20 to 30.
Node* sized(float w, float h, float x, float y)
{
    Node* n = Node::create();
    n->setContentSize(Size(w, h));
    n->setPosition(x, y);
    return n;
}

TEST_F(NodeUtilsTest, FindChildrenReturnsEveryMatchInEnumerationOrder)
{
    Node* root = Node::create();
    Node* a = Node::create();
    a->setName("x");
    Node* b = Node::create();
    b->setName("x");
    Node* c = Node::create();
    c->setName("y");
    root->addChild(a);
    // b sits one level below a, which is what tells the two search patterns apart.
    a->addChild(b);
    root->addChild(c);
    // The leading slashes search the whole subtree, and a comes before its own child b.
    EXPECT_EQ(utils::findChildren(*root, "//x"), (std::vector<Node*>{a, b}));
    // A bare name matches direct children only, so b is left out.
    EXPECT_EQ(utils::findChildren(*root, "x"), (std::vector<Node*>{a}));
    EXPECT_TRUE(utils::findChildren(*root, "none").empty());
}

TEST_F(NodeUtilsTest, CascadeBoundingBoxMergesVisibleChildrenWithContent)
{
    Node* root = Node::create();
    root->addChild(sized(10, 10, 0, 0));
    root->addChild(sized(10, 10, 20, 0));
    // The union spans the gap between the children: 0 to 10 and 20 to 30 give a width of 30.
    EXPECT_TRUE(utils::getCascadeBoundingBox(root).equals(Rect(0, 0, 30, 10)));

    // If counted, this node would stretch the box to 60 by 60.
    Node* hidden = sized(10, 10, 50, 50);
    hidden->setVisible(false);
    root->addChild(hidden);
    root->addChild(sized(0, 0, -40, -40)); // no size and no children: not counted
    EXPECT_TRUE(utils::getCascadeBoundingBox(root).equals(Rect(0, 0, 30, 10)));

    // The node's own content joins in, in world space.
    root->setContentSize(Size(5, 40));
    root->setPosition(100, 0);
    // Moving the root shifts the children to x 100 to 130, while its own content adds only height:
    // 40 against their 10.
    EXPECT_TRUE(utils::getCascadeBoundingBox(root).equals(Rect(100, 0, 30, 40)));
    EXPECT_TRUE(utils::getCascadeBoundingBox(Node::create()).equals(Rect::ZERO));
    EXPECT_TRUE(utils::getCascadeBoundingBox(nullptr).equals(Rect::ZERO));
}

} // namespace
