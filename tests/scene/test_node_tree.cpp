/*
 * Covers the node tree as a container and as a running structure: child order and lookup, refused
 * loops, pattern search, enter and exit events, scheduled work, attached components and inherited
 * colour. The cases build small trees, change them through the public calls and compare recorded
 * names, counters or reference counts. Autoreleased nodes stay alive through the current pool, so
 * cases that need a real destruction retain what they keep, clear that pool and then drop the last
 * reference. A case that calls onEnter by hand stands in for a running scene, and the Director's
 * scheduler is stepped by hand to play frames.
 */
#include <gtest/gtest.h>

#include <functional>

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Action.h"
#include "talp/scene/Component.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/ParallaxNode.h"
#include "talp/scene/ProtectedNode.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Scheduler.h"
#include "tests/scene/RecordingScriptEngine.h"
#include "tests/scene/SceneTestSupport.h"

using namespace talp;

namespace {

// Sorts before reading, so a z order changed just before shows in the returned names.
std::vector<std::string> childNames(Node* parent)
{
    parent->sortAllChildren();
    std::vector<std::string> names;
    for (auto* c : parent->getChildren())
        names.push_back(c->getName());
    return names;
}

class NodeTreeTest : public PoolFixture
{
};

TEST_F(NodeTreeTest, ChildrenSortByLocalZOrderThenArrival)
{
    Node* parent = Node::create();
    parent->addChild(namedNode("a"), 0);
    parent->addChild(namedNode("b"), 0);
    parent->addChild(namedNode("neg"), -1);
    parent->addChild(namedNode("top"), 5);
    parent->addChild(namedNode("c"), 0);
    // Equal z keeps the order of adding, so c follows a and b although "top" was added before it.
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"neg", "a", "b", "c", "top"}));

    // Reordering with the same z moves the child behind its equals.
    parent->reorderChild(parent->getChildByName("a"), 0);
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"neg", "b", "c", "a", "top"}));

    // -2 is below the -1 of "neg", so the node moves from last place to first.
    parent->getChildByName("top")->setLocalZOrder(-2);
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"top", "neg", "b", "c", "a"}));
}

TEST_F(NodeTreeTest, SetLocalZOrderWithSameValueKeepsArrival)
{
    Node* parent = Node::create();
    Node* a = namedNode("a");
    Node* b = namedNode("b");
    parent->addChild(a, 3);
    parent->addChild(b, 3);
    int arrival = a->getOrderOfArrival();
    // Setting the z it already has is a no-op, unlike reorderChild, which gives the child a new
    // arrival and puts it behind its equals.
    a->setLocalZOrder(3);
    EXPECT_EQ(a->getOrderOfArrival(), arrival);
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"a", "b"}));
}

TEST_F(NodeTreeTest, VisitDrawsNegativeChildrenBehindTheParent)
{
    std::vector<std::string> log;
    DrawRecorder* root = DrawRecorder::create(&log, "root");
    DrawRecorder* front = DrawRecorder::create(&log, "front");
    DrawRecorder* back = DrawRecorder::create(&log, "back");
    DrawRecorder* front2 = DrawRecorder::create(&log, "front2");
    DrawRecorder* grandchild = DrawRecorder::create(&log, "grandchild");
    root->addChild(front, 1);
    root->addChild(back, -1);
    root->addChild(front2, 1);
    back->addChild(grandchild, 0);

    // Children below zero are visited with their whole subtree before the node draws itself. That
    // is why "grandchild", whose own z is 0, still comes out ahead of "root".
    root->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"back", "grandchild", "root", "front", "front2"}));

    // A hidden node's subtree is neither drawn nor visited.
    log.clear();
    back->setVisible(false);
    root->visit(nullptr, Mat4::IDENTITY, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"root", "front", "front2"}));
    // With true the answer takes the ancestors into account, and "back" is hidden; without it only
    // the node's own flag counts.
    EXPECT_FALSE(grandchild->isVisible(true));
    EXPECT_TRUE(grandchild->isVisible());
}

TEST_F(NodeTreeTest, LookUpByTagAndName)
{
    Node* parent = Node::create();
    Node* tagged = Node::create();
    Node* untagged = Node::create();
    Node* named = namedNode("n");
    parent->addChild(tagged, 0, 7);
    parent->addChild(named, 0, std::string("n"));
    parent->addChild(untagged);
    EXPECT_EQ(parent->getChildByTag(7), tagged);
    // The name form of addChild leaves no tag.
    EXPECT_EQ(parent->getChildByTag(-1), named);
    // An empty name is an ordinary search key here: it finds the first child that was never named.
    EXPECT_EQ(parent->getChildByName(""), tagged);
    EXPECT_EQ(parent->getChildByName("n"), named);
    EXPECT_EQ(parent->getChildByName("m"), nullptr);
    EXPECT_EQ(parent->getChildByTag(8), nullptr);

    parent->removeChildByTag(8); // absent: nothing
    parent->removeChildByName("n");
    EXPECT_EQ(parent->getChildrenCount(), 2);
    EXPECT_EQ(named->getParent(), nullptr);
}

TEST_F(NodeTreeTest, AddingANullChildOrOneWithAParentIsRefused)
{
    Node* p1 = Node::create();
    Node* p2 = Node::create();
    Node* c = Node::create();
    p1->addChild(c);
    // The child already has a parent, so this call must change neither side; moving a child takes
    // a removal first.
    p2->addChild(c);
    p2->addChild(nullptr);
    EXPECT_EQ(c->getParent(), p1);
    EXPECT_EQ(p2->getChildrenCount(), 0);
}

// A node that became its own ancestor would send every walk up the tree round for ever (the
// scene lookup, a physics world's search, world transforms): each way in refuses it with a line.
struct LoopCase
{
    const char* name;
    // Tries to make the loop on a tree root -> child -> grandchild (only the root is free to
    // be added anywhere); returns the node whose parent chain the attempt would have closed.
    Node* (*attempt)(Node* root, Node* child, Node* grandchild);
    const char* line;
};

const char* const kAddedToItself = "a node cannot be added to itself or to one of its descendants";
const char* const kOwnAncestor =
    "Node::setParent: a node cannot be its own parent or the child of one of its descendants";

// Each row makes one forbidden link through a different entry point and names the line expected on
// standard output. The root has no parent, so a refusal of it cannot be blamed on the rule that a
// child with a parent may not be added again.
const LoopCase kLoopCases[] = {
    {"itself",
     [](Node* root, Node*, Node*) {
         root->addChild(root);
         return root;
     },
     kAddedToItself},
    {"to_its_grandchild",
     [](Node* root, Node*, Node* grandchild) {
         grandchild->addChild(root, 3, "back");
         return root;
     },
     kAddedToItself},
    {"to_its_child_by_tag",
     [](Node* root, Node* child, Node*) {
         child->addChild(root, 0, 7);
         return root;
     },
     kAddedToItself},
    {"parent_set_to_itself",
     [](Node* root, Node*, Node*) {
         root->setParent(root);
         return root;
     },
     kOwnAncestor},
    {"parent_set_to_a_descendant",
     [](Node*, Node* child, Node* grandchild) {
         // Calls setParent directly, so the check inside addChild does not cover this way in and
         // setParent needs its own.
         child->setParent(grandchild);
         return child;
     },
     kOwnAncestor},
    {"protected_child_of_itself",
     [](Node*, Node*, Node*) {
         // Uses a node of its own because protected children are kept by ProtectedNode; the shared
         // tree is left alone and must pass the later checks unchanged.
         ProtectedNode* node = ProtectedNode::create();
         node->addProtectedChild(node);
         return static_cast<Node*>(node);
     },
     kAddedToItself},
    {"parallax_child_is_its_ancestor",
     [](Node* root, Node*, Node* grandchild) {
         // The new node hangs below the grandchild, which makes the root its ancestor. The attempt
         // goes through the addChild form with ratio and offset, which has to refuse it as well.
         ParallaxNode* node = ParallaxNode::create();
         grandchild->addChild(node);
         node->addChild(root, 0, Vec2(1, 1), Vec2(0, 0));
         // Taken out again because the common checks expect the grandchild to have no children.
         node->removeFromParent();
         return root;
     },
     kAddedToItself},
};

TEST_F(NodeTreeTest, ANodeIsNeverItsOwnAncestor)
{
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.name);
        Node* root = Node::create();
        Node* child = Node::create();
        Node* grandchild = Node::create();
        root->addChild(child);
        child->addChild(grandchild);
        // The refusal is told apart from a silent one by its printed line, so output is captured
        // around the attempt alone and read back before any check can print.
        testing::internal::CaptureStdout();
        Node* closed = c.attempt(root, child, grandchild);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // The chain above the node ends without coming back to it.
        int depth = 0;
        const Node* n = closed->getParent();
        // Stops at the end of the chain, on coming back to the start, or after 100 steps. The
        // bound also catches a loop that does not pass through the starting node; in either bad
        // case n is left non-null.
        for (; n && n != closed && depth < 100; n = n->getParent())
            ++depth;
        if (n) {
            ADD_FAILURE() << "the node is its own ancestor";
            // The checks below include getScene, which walks up the parents and would not return
            // from a loop.
            continue;
        }
        // The tree is as it was.
        EXPECT_EQ(root->getParent(), nullptr);
        EXPECT_EQ(child->getParent(), root);
        EXPECT_EQ(grandchild->getParent(), child);
        EXPECT_EQ(grandchild->getChildrenCount(), 0);
        EXPECT_EQ(root->getScene(), nullptr);
    }
}

TEST_F(NodeTreeTest, DescriptionAndScene)
{
    Node* n = Node::create();
    n->setTag(7);
    EXPECT_EQ(n->getDescription(), "<Node | Tag = 7");

    Scene* scene = Scene::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    scene->addChild(child);
    child->addChild(grandchild);
    // The lookup answers for nodes below a scene; the scene itself has no parent and gets null.
    EXPECT_EQ(scene->getScene(), nullptr);
    EXPECT_EQ(grandchild->getScene(), scene);
    EXPECT_EQ(n->getScene(), nullptr);
    Node* plainRoot = Node::create();
    plainRoot->addChild(n);
    // The topmost node is a plain Node, so having a root is not enough: it must be a Scene.
    EXPECT_EQ(n->getScene(), nullptr);
}

TEST_F(NodeTreeTest, ParentHoldsOneReferencePerChild)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    child->retain();
    parent->addChild(child);
    EXPECT_EQ(child->getReferenceCount(), 3u); // pool, test, parent
    parent->removeChild(child);
    // Removal gives back the parent's reference alone; the pool's and the test's are left.
    EXPECT_EQ(child->getReferenceCount(), 2u);
    child->release();
}

// ---------------------------------------------------------------- enumerateChildren

class EnumerateTest : public PoolFixture
{
protected:
    // Builds names that expose loose matching: "alph" is the start of "alpha", and "alph" also has
    // a child named "alpha", so a prefix match, a whole match and a deep search give different
    // results.
    void SetUp() override
    {
        root = namedNode("root");
        alpha = namedNode("alpha");
        beta = namedNode("beta");
        alph = namedNode("alph");
        root->addChild(alpha);
        root->addChild(beta);
        root->addChild(alph);
        alpha->addChild(namedNode("x1"));
        alpha->addChild(namedNode("y1"));
        beta->addChild(namedNode("x2"));
        alph->addChild(namedNode("alpha"));
    }

    // Returns every hit as "parent/name" in the order of the calls. With a positive stopAfter the
    // callback returns true at that many hits, which ends the search; the default of -1 lets it
    // run through.
    std::vector<std::string> find(const std::string& pattern, int stopAfter = -1)
    {
        std::vector<std::string> found;
        root->enumerateChildren(pattern, [&](Node* n) {
            found.push_back(n->getParent()->getName() + "/" + n->getName());
            return stopAfter > 0 && static_cast<int>(found.size()) >= stopAfter;
        });
        return found;
    }

    Node* root = nullptr;
    Node* alpha = nullptr;
    Node* beta = nullptr;
    Node* alph = nullptr;
};

TEST_F(EnumerateTest, PatternsMatchWholeNames)
{
    struct Case
    {
        const char* pattern;
        std::vector<std::string> expected;
    };
    // "alp" expects nothing even though two names begin with it, since a component must match the
    // whole name. Each slash goes down one level, so "alpha/x.*" looks at the children of "alpha"
    // and leaves out x2 under "beta".
    const Case cases[] = {
        {"alpha", {"root/alpha"}},
        {"al.*", {"root/alpha", "root/alph"}},
        {"alp", {}},
        {"alpha/x.*", {"alpha/x1"}},
        {".*/x.*", {"alpha/x1", "beta/x2"}},
        {"alp.*/alpha", {"alph/alpha"}},
        // Recursive: the node's own children first, then depth first under each child.
        {"//alpha", {"root/alpha", "alph/alpha"}},
        {"//x.*", {"alpha/x1", "beta/x2"}},
        {"//[xy][0-9]", {"alpha/x1", "alpha/y1", "beta/x2"}},
        // "/.." puts one alphanumeric level in front of the path.
        {"x1/..", {"alpha/x1"}},
        {"//x2/..", {"beta/x2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(c.pattern), c.expected) << c.pattern;
}

TEST_F(EnumerateTest, CallbackReturningTrueStopsEverything)
{
    // The first hit is one of the root's own children, which a deep search offers before it goes
    // down into any of them.
    EXPECT_EQ(find("//.*", 1), std::vector<std::string>{"root/alpha"});
    EXPECT_EQ(find("//x.*", 1), std::vector<std::string>{"alpha/x1"});
    // Both hits lie under "alpha". The stop has to end the outer walk too, or x2 under "beta"
    // would follow.
    EXPECT_EQ(find(".*/.*", 2), (std::vector<std::string>{"alpha/x1", "alpha/y1"}));
}

TEST_F(EnumerateTest, TwoSlashesAloneAreThreeEmptyComponents)
{
    Node* top = Node::create();
    Node* u1 = Node::create();
    Node* u2 = Node::create();
    Node* u3 = namedNode("");
    Node* named3 = namedNode("n");
    top->addChild(u1);
    u1->addChild(u2);
    u2->addChild(u3);
    u2->addChild(named3);
    std::vector<Node*> found;
    // Each empty component matches an unnamed child, so the walk goes through u1 and u2 to u3. The
    // node "n" sits on the same level as u3 but has a name, and is left out.
    top->enumerateChildren("//", [&](Node* n) {
        found.push_back(n);
        return false;
    });
    EXPECT_EQ(found, std::vector<Node*>{u3});
}

// Names that read differently as text and as a pattern: a name with pattern characters is
// found as a pattern ("a.b" also finds "axb"), a plain one only by itself, in every form.
TEST_F(PoolFixture, EnumeratePatternCharactersEmptyComponentsAndForms)
{
    Node* top = namedNode("top");
    auto add = [](Node* parent, const std::string& name) {
        Node* n = namedNode(name);
        parent->addChild(n);
        return n;
    };
    // The names come in pairs that a text comparison and a pattern would treat differently: "a.b"
    // beside "axb" and "a-b", "x" beside "x+", and unnamed children on two levels.
    Node* dotted = add(top, "a.b");
    add(dotted, "x");
    add(dotted, "x+");
    add(add(top, "axb"), "x");
    Node* unnamed = add(top, "");
    add(unnamed, "x");
    add(unnamed, "");
    add(unnamed, "zz");
    add(add(top, "a-b"), "x");
    Node* x = add(top, "x");
    add(x, "x");
    add(x, "");
    add(add(add(top, "A1"), "y"), "x");

    struct Case
    {
        const char* pattern;
        std::vector<std::string> expected;
    };
    // Hits come in tree order, not in the order of the alternatives: "x|axb" reports axb first.
    // The front level added by a trailing "/.." must be alphanumeric, so "x/.." finds x under axb
    // and x but not under "a.b", "a-b" or the unnamed node. "/.." alone is an empty component
    // followed by the two-character pattern "..", hence "zz" under the unnamed child.
    const Case cases[] = {
        {"x", {"top/x"}},
        {"X", {}},
        {"a", {}},
        {"a.b", {"top/a.b", "top/axb", "top/a-b"}},
        {"a\\.b", {"top/a.b"}},
        {"x+", {"top/x"}},
        {"x|axb", {"top/axb", "top/x"}},
        {"(x)", {"top/x"}},
        {"", {"top/"}},
        {"a.b/x+", {"a.b/x", "axb/x", "a-b/x"}},
        {"a\\.b/x\\+", {"a.b/x+"}},
        {"[[:alpha:]]1/y", {"A1/y"}},
        {"A1/y/x", {"y/x"}},
        // Empty components match unnamed children only.
        {"/x", {"/x"}},
        {"x/", {"x/"}},
        {"/..", {"/zz"}},
        {"//x", {"top/x", "a.b/x", "axb/x", "/x", "a-b/x", "x/x", "y/x"}},
        {"//x/..", {"axb/x", "x/x", "y/x"}},
        {"x/..", {"axb/x", "x/x"}},
        {"///x", {"/x"}},
        {"//A1/y", {"A1/y"}},
        {"//", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        top->enumerateChildren(c.pattern, [&](Node* n) {
            found.push_back(n->getParent()->getName() + "/" + n->getName());
            return false;
        });
        EXPECT_EQ(found, c.expected) << c.pattern;
    }
}

// Callbacks that take children out of the lists being walked: each child there when it is
// reached is seen once, none twice, and a node whose last reference a callback dropped is walked
// to its end (under the address sanitizer a use of freed memory otherwise), going with the pool.
TEST_F(PoolFixture, EnumerateGoesOnWhenCallbacksRemoveChildren)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        // Called with the child found and the middle node; says what to remove.
        std::function<void(Node* found, Node* mid)> act;
        // Tags in the order the callback must receive them. A child removed before its turn is
        // missing, while one removed after its turn is still listed.
        std::vector<int> seen;
        ssize_t leftInMid;
    };
    // In the second row child 2 goes before it is reached, leaving 1, 3, 4; in the third, child 1
    // goes after its turn, so all four are seen. A walk by index over the live list would skip a
    // child whenever an earlier one disappeared. In the last row mid itself is taken out, yet its
    // four children must still be offered.
    const Case cases[] = {
        {"each child removes itself", "mid/k", [](Node* k, Node*) { k->removeFromParent(); }, {1, 2, 3, 4}, 0},
        {"the first removes the next",
         "mid/k",
         [](Node* k, Node* mid) {
             if (k->getTag() == 1) mid->removeChildByTag(2);
         },
         {1, 3, 4},
         3},
        {"the second removes the first",
         "mid/k",
         [](Node* k, Node* mid) {
             if (k->getTag() == 2) mid->removeChildByTag(1);
         },
         {1, 2, 3, 4},
         3},
        {"a deep search removes each", "//k", [](Node* k, Node*) { k->removeFromParent(); }, {1, 2, 3, 4}, 0},
        {"the first takes the walked node out",
         "//k",
         [](Node* k, Node* mid) {
             if (k->getTag() == 1) mid->removeFromParent();
         },
         {1, 2, 3, 4},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* top = namedNode("top");
        // Keeps the root of the tree alive when the pool is cleared, as nothing else holds it.
        top->retain();
        Node* mid = namedNode("mid");
        top->addChild(mid);
        for (int tag = 1; tag <= 4; ++tag) {
            Node* k = namedNode("k");
            k->setTag(tag);
            mid->addChild(k);
        }
        // Without this the pool would keep each removed node alive, and the walk would not be
        // tested on nodes that have lost their last reference.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear(); // the tree holds them all
        std::vector<int> seen;
        top->enumerateChildren(c.pattern, [&](Node* k) {
            seen.push_back(k->getTag());
            c.act(k, mid);
            return false;
        });
        EXPECT_EQ(seen, c.seen);
        // Reads mid even in the row that removed it from the tree; it is held until the pool is
        // cleared on the next line.
        EXPECT_EQ(mid->getChildrenCount(), c.leftInMid);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        top->release();
    }
}

TEST_F(EnumerateTest, BadPatternIsReportedNotThrown)
{
    // An unclosed bracket or group makes std::regex throw on construction. The search must turn
    // that into an empty result, in the plain form and in the recursive one.
    EXPECT_NO_THROW(EXPECT_TRUE(find("([").empty()));
    EXPECT_NO_THROW(EXPECT_TRUE(find("//a(").empty()));
}

// ---------------------------------------------------------------- lifecycle and script events

class LifecycleTest : public PoolFixture
{
protected:
    void SetUp() override
    {
        // Installed before a case creates its nodes, so that their first event is recorded too.
        engine = new RecordingScriptEngine();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    void TearDown() override
    {
        // Runs the base class first, while the engine is still installed, so a node destroyed
        // during it can hand back its script handles.
        PoolFixture::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }
    RecordingScriptEngine* engine = nullptr;
};

TEST_F(LifecycleTest, EnterExitAndCleanupOrder)
{
    Node* parent = namedNode("p");
    Node* child = namedNode("c");
    Node* grandchild = namedNode("g");
    parent->addChild(child);
    child->addChild(grandchild);
    std::vector<std::string> callbacks;
    parent->setOnEnterCallback([&] { callbacks.push_back("p.onEnter"); });
    // The callback comes early in onEnter, before the node counts as running, so it must not rely
    // on isRunning. It also comes before the children enter, which is why "p.onEnter" precedes
    // "c.onEnter" although the script events arrive in the opposite order.
    child->setOnEnterCallback([&] {
        callbacks.push_back("c.onEnter");
        EXPECT_FALSE(child->isRunning());
    });
    parent->setOnExitCallback([&] { callbacks.push_back("p.onExit"); });
    child->setOnExitCallback([&] {
        callbacks.push_back("c.onExit");
        // The parent is already paused and not running when its children exit.
        EXPECT_FALSE(parent->isRunning());
    });
    EXPECT_TRUE(engine->nodeEvents.empty());

    parent->onEnter();
    // The script event is sent after the children have entered, so the deepest node reports first.
    // The transition and exit events below keep this order.
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"g:enter", "c:enter", "p:enter"}));
    EXPECT_TRUE(grandchild->isRunning());
    engine->nodeEvents.clear();

    parent->onEnterTransitionDidFinish();
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"g:enterTransitionFinish", "c:enterTransitionFinish",
                                                            "p:enterTransitionFinish"}));
    engine->nodeEvents.clear();

    // The caller makes these calls one after the other; onExit does not send the transition event
    // by itself, as the list below shows each event once.
    parent->onExitTransitionDidStart();
    parent->onExit();
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"g:exitTransitionStart", "c:exitTransitionStart",
                                                            "p:exitTransitionStart", "g:exit", "c:exit", "p:exit"}));
    engine->nodeEvents.clear();

    parent->cleanup();
    // Cleanup tells the scripts before it recurses.
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"p:cleanup", "c:cleanup", "g:cleanup"}));
    EXPECT_EQ(callbacks, (std::vector<std::string>{"p.onEnter", "c.onEnter", "p.onExit", "c.onExit"}));
}

TEST_F(LifecycleTest, AddingAndRemovingOnARunningParent)
{
    Node* parent = namedNode("p");
    parent->onEnter();
    // Brings the parent past its transition, so a child added later has to catch up on both events
    // and not on the enter alone.
    parent->onEnterTransitionDidFinish();
    engine->nodeEvents.clear();

    Node* child = namedNode("c");
    parent->addChild(child);
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"c:enter", "c:enterTransitionFinish"}));
    engine->nodeEvents.clear();

    parent->removeChild(child, true);
    // Leaving a running parent replays the full way out before the cleanup; the cleanup comes last
    // because the caller passed true.
    EXPECT_EQ(engine->nodeEvents, (std::vector<std::string>{"c:exitTransitionStart", "c:exit", "c:cleanup"}));
    engine->nodeEvents.clear();

    // This parent was never entered, so adding to it links the nodes without sending any event.
    Node* idle = namedNode("idle");
    Node* other = namedNode("o");
    idle->addChild(other);
    EXPECT_TRUE(engine->nodeEvents.empty());

    parent->onExit();
}

TEST_F(LifecycleTest, DestructionReleasesScriptHandles)
{
    Node* n = Node::create();
    n->retain();
    n->scheduleUpdateWithPriorityLua(41, 0);
    // A node has a single update handler. Setting 42 hands 41 back to the engine at once;
    // otherwise the script function behind 41 would stay held.
    n->scheduleUpdateWithPriorityLua(42, 0); // replaces the first
    EXPECT_EQ(engine->removedHandlers, std::vector<int>{41});
    EXPECT_EQ(n->getUpdateScriptHandler(), 42);
    // Drops the pool's reference, so the release below is the last one and runs the destructor.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    n->release();
    EXPECT_EQ(engine->removedHandlers, (std::vector<int>{41, 42}));
    // The node is already deleted; its pointer serves only as a value to compare.
    EXPECT_EQ(engine->removedProxies, std::vector<Node*>{n});
}

TEST_F(LifecycleTest, UpdateScriptHandlerGetsScheduleEvents)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* n = Node::create();
    n->onEnter();
    n->scheduleUpdateWithPriorityLua(9, 0);
    // One frame reaches the engine as a pair of handler and elapsed time, here 9 and 0.25.
    scheduler->update(0.25f);
    ASSERT_EQ(engine->schedules.size(), 1u);
    EXPECT_EQ(engine->schedules[0].first, 9);
    EXPECT_FLOAT_EQ(engine->schedules[0].second, 0.25f);
    n->unscheduleUpdate();
    // Unscheduling resets the handler to 0 as well as stopping the calls, so the second frame adds
    // no entry.
    EXPECT_EQ(n->getUpdateScriptHandler(), 0);
    scheduler->update(0.25f);
    EXPECT_EQ(engine->schedules.size(), 1u);
    n->onExit();
}

// ---------------------------------------------------------------- scheduling through nodes

class Ticker : public Node
{
public:
    static Ticker* create()
    {
        auto* t = new Ticker();
        t->autorelease();
        return t;
    }
    void update(float dt) override
    {
        // The base call is kept because Node::update is what drives the node's components.
        Node::update(dt);
        updates++;
    }
    void tick(float) { ticks++; }
    int updates = 0;
    int ticks = 0;
};

// Interval action that changes nothing on its target and counts how often it is driven. The
// duration passed to create has to outlast the frames played, or the action would finish and leave
// the running count.
class CountingAction : public ActionInterval
{
public:
    static CountingAction* create(float d)
    {
        auto* a = new CountingAction();
        a->initWithDuration(d);
        a->autorelease();
        return a;
    }
    void update(float) override { steps++; }
    int steps = 0;
};

TEST_F(NodeTreeTest, NotRunningNodesQueueWorkPausedAndEnteringStartsIt)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* runningParent = Node::create();
    runningParent->onEnter();

    Ticker* t = Ticker::create();
    // The node has no running parent yet, so its update, selector and action are all registered in
    // a paused state.
    t->scheduleUpdate();
    t->schedule(TP_SCHEDULE_SELECTOR(Ticker::tick));
    auto* action = CountingAction::create(10.0f);
    t->runAction(action);
    // A paused action is still counted, so this number tells what is attached and not what is
    // advancing.
    EXPECT_EQ(t->getNumberOfRunningActions(), 1);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(t->updates, 0);
    EXPECT_EQ(t->ticks, 0);
    EXPECT_EQ(action->steps, 0);

    // The parent is running, so adding the node makes it enter, and that resumes all three kinds
    // of work at once.
    runningParent->addChild(t);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(t->updates, 2);
    // The selector's timer uses its first frame to start, so two frames give one tick but two
    // updates.
    EXPECT_EQ(t->ticks, 1);
    EXPECT_EQ(action->steps, 2);

    // Removed without cleanup: work is kept but frozen, and resumes on re-entry.
    t->retain();
    runningParent->removeChild(t, false);
    scheduler->update(0.1f);
    // Still 2, because the frame played while the node was out of the tree reached nothing.
    EXPECT_EQ(t->updates, 2);
    EXPECT_EQ(t->getNumberOfRunningActions(), 1);
    runningParent->addChild(t);
    scheduler->update(0.1f);
    // 3 and not 4: the missed frame is not made up for on re-entry.
    EXPECT_EQ(t->updates, 3);
    EXPECT_EQ(action->steps, 3);

    // With cleanup, everything goes.
    runningParent->removeChild(t, true);
    EXPECT_EQ(t->getNumberOfRunningActions(), 0);
    runningParent->addChild(t);
    scheduler->update(0.1f);
    // Entering resumes only what is still registered, and the cleanup had removed it all, so the
    // counters stay at 3 updates and 2 ticks.
    EXPECT_EQ(t->updates, 3);
    EXPECT_EQ(t->ticks, 2);
    runningParent->removeChild(t, true);
    t->release();
    runningParent->onExit();
}

// Counts in globals, so a call that reaches it after its death is still seen.
struct TickerLog
{
    static int calls;
    // Set by the destructor, so the test can prove that the node is gone before it plays the last
    // frames.
    static bool died;
};
int TickerLog::calls = 0;
bool TickerLog::died = false;

class LoggedTicker : public Ticker
{
public:
    static LoggedTicker* create()
    {
        auto* t = new LoggedTicker();
        t->autorelease();
        return t;
    }
    ~LoggedTicker() override { TickerLog::died = true; }
    void update(float dt) override
    {
        // Counts before touching any member, so that a wrong late call is recorded in the global
        // even if the object behind it is gone.
        ++TickerLog::calls;
        Ticker::update(dt);
    }
    void logTick(float) { ++TickerLog::calls; }
};

TEST_F(NodeTreeTest, ReleasingAScheduledNodeWithoutCleanupLeavesNoCallback)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    // Static counters keep their values when a test is repeated within one process, so they start
    // from zero here.
    TickerLog::calls = 0;
    TickerLog::died = false;
    LoggedTicker* t = LoggedTicker::create();
    t->onEnter();
    t->scheduleUpdate();
    t->schedule(TP_SCHEDULE_SELECTOR(LoggedTicker::logTick), 0.0f);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    const int whileAlive = TickerLog::calls;
    // Two frames give two updates, and the selector adds at least one tick after its starting
    // frame, so 3 is the least that proves both were live.
    EXPECT_GE(whileAlive, 3) << "both callbacks ran while it lived";
    // Exit pauses the work but does not unregister it. No cleanup follows, so clearing the
    // registrations is left to the destructor, which is what this case is about.
    t->onExit();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear(); // deletes t
    ASSERT_TRUE(TickerLog::died);
    scheduler->update(0.1f);
    // Two frames, because a leftover selector timer could spend the first one on starting.
    scheduler->update(0.1f);
    EXPECT_EQ(TickerLog::calls, whileAlive) << "a dead node was called back";
}

// ---------------------------------------------------------------- components

class CountingComponent : public Component
{
public:
    static CountingComponent* create(const std::string& name)
    {
        auto* c = new CountingComponent();
        c->setName(name);
        c->autorelease();
        return c;
    }
    // The overrides count calls and do not forward to Component, so the numbers show exactly what
    // the node asked for.
    void onEnter() override { enters++; }
    void onExit() override { exits++; }
    void update(float) override { updates++; }
    int enters = 0, exits = 0, updates = 0;
};

// What a node is tied to (kept apart from the node and made on first use): a fresh node has
// none, a user object is held while tied, let go when replaced, cleared or when the node goes.
TEST_F(NodeTreeTest, UserDataAndObjectTiedUntilReplacedOrNodeGoes)
{
    Node* n = Node::create();
    n->retain();
    EXPECT_EQ(n->getUserData(), nullptr);
    EXPECT_EQ(n->getUserObject(), nullptr);
    EXPECT_EQ(n->getComponent(""), nullptr);
    EXPECT_EQ(n->getPhysicsBodyLink(), nullptr);
    // Setting null on a node that has nothing tied must work and leave both values null.
    n->setUserData(nullptr);
    n->setUserObject(nullptr);
    EXPECT_EQ(n->getUserObject(), nullptr);

    int data = 7;
    // User data is a plain pointer, here to a local on the stack; unlike the user object, it is
    // not reference counted.
    n->setUserData(&data);
    EXPECT_EQ(n->getUserData(), &data);
    // Held by this test alone once the pool below is emptied.
    Ref* first = Node::create();
    Ref* second = Node::create();
    first->retain();
    second->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    n->setUserObject(first);
    EXPECT_EQ(n->getUserObject(), first);
    // One reference is the test's and one the node's; the pool's went with the clear above.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // Replacing gives up the old object and takes the new one: first drops from 2 to 1 while
    // second rises from 1 to 2.
    n->setUserObject(second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 2u);
    n->setUserObject(nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    // Clearing the object must not disturb the data, although both are kept in the same place
    // apart from the node.
    EXPECT_EQ(n->getUserData(), &data);

    n->setUserObject(second);
    EXPECT_EQ(second->getReferenceCount(), 2u);
    // The last reference to the node, since the pool no longer holds it. Its destructor has to let
    // go of second, which drops from 2 to 1.
    n->release();
    EXPECT_EQ(second->getReferenceCount(), 1u);
    first->release();
    second->release();
}

TEST_F(NodeTreeTest, ComponentsAddRemoveAndUpdate)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* n = Node::create();
    n->onEnter();
    auto* first = CountingComponent::create("c");
    auto* dup = CountingComponent::create("c");
    // An empty name is a valid key for a component, and getComponent("") must find it.
    auto* other = CountingComponent::create("");
    EXPECT_TRUE(n->addComponent(first));
    // Names are unique within a node. The later one is refused, gets no owner and does not
    // displace the first.
    EXPECT_FALSE(n->addComponent(dup));
    EXPECT_TRUE(n->addComponent(other));
    EXPECT_EQ(first->getOwner(), n);
    EXPECT_EQ(dup->getOwner(), nullptr);
    EXPECT_EQ(n->getComponent("c"), first);
    EXPECT_EQ(n->getComponent(""), other);
    EXPECT_EQ(first->enters, 1);

    // addComponent scheduled the node's update, which drives the components.
    scheduler->update(0.1f);
    EXPECT_EQ(first->updates, 1);
    EXPECT_EQ(other->updates, 1);

    EXPECT_TRUE(n->removeComponent(dup)); // not there: true, nothing changes
    EXPECT_EQ(n->getComponent("c"), first);
    // Removal by name reports false when nothing matches, whereas removal by pointer above answers
    // true for a component that is absent.
    EXPECT_FALSE(n->removeComponent("nothing"));

    first->retain();
    EXPECT_TRUE(n->removeComponent("c"));
    EXPECT_EQ(first->exits, 1);
    EXPECT_EQ(first->getOwner(), nullptr);

    n->removeAllComponents();
    EXPECT_EQ(other->exits, 1);
    EXPECT_EQ(n->getComponent(""), nullptr);
    scheduler->update(0.1f);
    // Still 1: a frame played after the removal must not reach the component that left.
    EXPECT_EQ(other->updates, 1);
    // The pool's reference and the test's; the node gave its own back on removal.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    first->release();

    // A node that never had a component must answer lookups and removals as well, with null and
    // false.
    Node* bare = Node::create();
    EXPECT_EQ(bare->getComponent("x"), nullptr);
    EXPECT_FALSE(bare->removeComponent("x"));
    n->onExit();
}

// A component lives in one container: another node's add takes it from the node that had it,
// with its exit there and its enter here, and only its newest node updates it.
TEST_F(NodeTreeTest, AComponentHandedOnLeavesTheNodeThatHadIt)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    auto* moved = CountingComponent::create("m");
    EXPECT_TRUE(a->addComponent(moved));
    EXPECT_TRUE(b->addComponent(moved));
    EXPECT_TRUE(c->addComponent(moved));
    EXPECT_EQ(moved->getOwner(), c);
    EXPECT_EQ(a->getComponent("m"), nullptr);
    EXPECT_EQ(b->getComponent("m"), nullptr);
    EXPECT_EQ(c->getComponent("m"), moved);
    // None of the three nodes is running: a component's enter and exit follow its attachment, not
    // the state of the node. Three adds give 3 enters, and the two moves away give 2 exits.
    EXPECT_EQ(moved->enters, 3);
    EXPECT_EQ(moved->exits, 2);
    for (Node* n : {a, b, c})
        n->onEnter();
    scheduler->update(0.1f);
    for (Node* n : {a, b, c})
        n->onExit();
    // All three nodes were running for that frame. A stale entry left in a or b would have raised
    // this above 1.
    EXPECT_EQ(moved->updates, 1);

    // Refused where the name is taken: it stays where it was, nothing runs.
    auto* holder = CountingComponent::create("m");
    EXPECT_TRUE(a->addComponent(holder));
    // The name must be checked before the component is taken from its old node; the other order
    // would leave it with no owner after a refusal.
    EXPECT_FALSE(a->addComponent(moved));
    EXPECT_EQ(moved->getOwner(), c);
    EXPECT_EQ(c->getComponent("m"), moved);
    EXPECT_EQ(moved->exits, 2);

    // Renamed on its node, it is still there once.
    moved->setName("renamed");
    // The new name is free on c, so a check by name alone would let it in twice. The refusal has
    // to notice that the component already belongs to this node.
    EXPECT_FALSE(c->addComponent(moved));
    moved->setName("m");

    // Its node freed while something else holds it: no owner left to hand it over from.
    moved->retain();
    c->retain();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    c->release();
    // The destroyed node must clear the owner of a component that outlives it. Otherwise the add
    // below would try to take it from freed memory.
    EXPECT_EQ(moved->getOwner(), nullptr);
    Node* d = Node::create();
    EXPECT_TRUE(d->addComponent(moved));
    EXPECT_EQ(moved->getOwner(), d);
    moved->release();
}

// A component's exit may run script code that changes the very container it leaves: it hands
// a sibling to another node, takes one out, fills its own name again or empties the node. Each
// removal ends with every component in one place at most, and none named by a node it left.
TEST_F(NodeTreeTest, AnExitThatChangesItsOwnContainer)
{
    // Component that runs a given action while it is leaving, after its exit has been counted.
    // This lets a case change the container in the middle of a removal.
    struct HookedComponent : CountingComponent
    {
        std::function<void()> onLeave;
        void onExit() override
        {
            CountingComponent::onExit();
            // Moves the hook into a local before calling it: a nested exit does not start it
            // again, and the closure stays alive whatever happens to the component meanwhile.
            if (auto hook = std::move(onLeave)) hook();
        }
    };
    auto make = [](const std::string& name) {
        auto* c = new HookedComponent();
        c->setName(name);
        c->autorelease();
        return c;
    };
    const std::vector<std::string> kinds = {"hand on a sibling", "take out a sibling", "fill its name again",
                                            "empty the node", "hand itself on"};
    for (const std::string& kind : kinds) {
        // Every kind of change is tried with each way of removing, since each of them has to
        // survive a container that changes under it.
        for (int how = 0; how < 3; ++how) { // by remove(component), remove(name), removeAll
            SCOPED_TRACE(kind + " " + std::to_string(how));
            Node* n = Node::create();
            Node* other = Node::create();
            auto* leaving = make("leaving");
            auto* sibling = make("sibling");
            // Shares its name with leaving and is not attached here; only the hook that fills the
            // name again adds it, while leaving is on its way out.
            auto* again = make("leaving");
            n->addComponent(leaving);
            n->addComponent(sibling);
            // The hooks capture this round's locals by reference, which holds because they are run
            // by the removal calls just below.
            if (kind == "hand on a sibling") leaving->onLeave = [&] { other->addComponent(sibling); };
            if (kind == "take out a sibling") leaving->onLeave = [&] { n->removeComponent(sibling); };
            if (kind == "fill its name again") leaving->onLeave = [&] { n->addComponent(again); };
            if (kind == "empty the node") leaving->onLeave = [&] { n->removeAllComponents(); };
            if (kind == "hand itself on") leaving->onLeave = [&] { other->addComponent(leaving); };
            if (how == 0) n->removeComponent(leaving);
            if (how == 1) n->removeComponent("leaving");
            if (how == 2) n->removeAllComponents();
            // Checks both directions for each component: a node named as owner must find it under
            // its name, and n must not find one that it does not own. Pointers are compared
            // because leaving and again share a name.
            for (Component* c : std::initializer_list<Component*>{leaving, sibling, again}) {
                Node* owner = c->getOwner();
                if (owner) {
                    EXPECT_EQ(owner->getComponent(c->getName()), c);
                }
                if (owner != n) {
                    EXPECT_NE(n->getComponent(c->getName()), c);
                }
            }
            // For the two single removals the hook's new owner must win: the removal still under
            // way may not clear it afterwards.
            if (kind == "hand itself on" && how != 2) {
                EXPECT_EQ(leaving->getOwner(), other);
            }
            // Emptying also covers what a hook adds on the way, so even the component that filled
            // the name again must be gone from n.
            if (how == 2) {
                EXPECT_EQ(n->getComponent("leaving"), nullptr);
            }
        }
    }
}

// ---------------------------------------------------------------- colour and opacity

TEST_F(NodeTreeTest, OpacityCascades)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    child->setOpacity(128);
    // 128 * 128 / 255 = 64.25, cut down to 64.
    EXPECT_EQ(child->getDisplayedOpacity(), 64);

    parent->setCascadeOpacityEnabled(false);
    // Switching the cascade off restores the child's own value at once, with no setter call on the
    // child.
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(parent->getDisplayedOpacity(), 128);

    Node* p0 = Node::create();
    Node* full = Node::create();
    p0->addChild(full);
    p0->setOpacity(0);
    p0->setCascadeOpacityEnabled(true);
    EXPECT_EQ(full->getDisplayedOpacity(), 0);
    // The cascade changes the displayed value only. The child's own 255 is kept, which is what
    // makes the return to full opacity below possible.
    EXPECT_EQ(full->getOpacity(), 255);
    p0->setCascadeOpacityEnabled(false);
    EXPECT_EQ(full->getDisplayedOpacity(), 255);

    // A child added to a cascading parent takes its values at once.
    p0->setCascadeOpacityEnabled(true);
    Node* late = Node::create();
    late->setOpacity(200);
    // The parent shows 0, so the child's 200 has to become 200 * 0 / 255 = 0 during addChild,
    // without waiting for the parent's next change.
    p0->addChild(late);
    EXPECT_EQ(late->getDisplayedOpacity(), 0);
}

TEST_F(NodeTreeTest, ColourCascades)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    child->setColor(Color3B(200, 100, 255));

    parent->setColor(Color3B(128, 255, 0));
    EXPECT_EQ(child->getDisplayedColor().r, 200); // not cascading: untouched

    // Turning the cascade on applies the colour the parent already has. The channels go
    // separately: 255 * 0 / 255 leaves the child without blue.
    parent->setCascadeColorEnabled(true);
    EXPECT_EQ(child->getDisplayedColor().r, 100); // 200 * 128 / 255 = 100.39
    EXPECT_EQ(child->getDisplayedColor().g, 100);
    EXPECT_EQ(child->getDisplayedColor().b, 0);
    EXPECT_EQ(grandchild->getDisplayedColor().r, 255); // the child does not cascade

    // The grandchild is white, so it shows exactly what reaches it: the child's displayed (100,
    // 100, 0) and not the child's own colour.
    child->setCascadeColorEnabled(true);
    EXPECT_EQ(grandchild->getDisplayedColor().r, 100);
    EXPECT_EQ(grandchild->getDisplayedColor().b, 0);

    // The displayed colours are worked out again from each node's own colour. Scaling the previous
    // displayed value would have left the child at 100 in red instead of 200.
    parent->setColor(Color3B(255, 255, 255));
    EXPECT_EQ(child->getDisplayedColor().r, 200);
    EXPECT_EQ(grandchild->getDisplayedColor().g, 100);

    parent->setColor(Color3B(51, 51, 51));
    // The child goes back to its own 200, while the parent goes on showing its own 51; the switch
    // concerns what is passed down.
    parent->setCascadeColorEnabled(false);
    EXPECT_EQ(child->getDisplayedColor().r, 200);
    EXPECT_EQ(parent->getDisplayedColor().r, 51);
}

// A child added two levels down takes what its parent shows, which is the parent's own colour
// and opacity under the root's, not the parent's own values alone.
TEST_F(NodeTreeTest, AChildAddedUnderACascadingParentTakesWhatThatParentShows)
{
    Node* root = Node::create();
    Node* mid = Node::create();
    root->addChild(mid);
    root->setColor(Color3B(128, 255, 0));
    root->setOpacity(128);
    root->setCascadeColorEnabled(true);
    root->setCascadeOpacityEnabled(true);
    mid->setColor(Color3B(200, 100, 255));
    mid->setOpacity(200);
    mid->setCascadeColorEnabled(true);
    mid->setCascadeOpacityEnabled(true);
    // Per channel: 200 * 128 / 255 gives 100, 100 * 255 / 255 gives 100, and 255 * 0 / 255 gives
    // 0.
    ASSERT_EQ(mid->getDisplayedColor(), Color3B(100, 100, 0));
    ASSERT_EQ(mid->getDisplayedOpacity(), 100); // 200 * 128 / 255 = 100.4

    Node* white = Node::create();
    // A new node is white and fully opaque, so it shows unchanged whatever mid passes on. Had
    // mid's own values been used, this would be (200, 100, 255) and 200.
    mid->addChild(white);
    EXPECT_EQ(white->getDisplayedColor(), Color3B(100, 100, 0));
    EXPECT_EQ(white->getDisplayedOpacity(), 100);

    Node* tinted = Node::create();
    // Values below the maximum show that the child's own colour is multiplied in and not replaced:
    // red 255 * 100 / 255 = 100 and blue 51 * 0 / 255 = 0.
    tinted->setColor(Color3B(255, 128, 51));
    tinted->setOpacity(51);
    mid->addChild(tinted);
    EXPECT_EQ(tinted->getDisplayedColor(), Color3B(100, 50, 0)); // 128 * 100 / 255 = 50.2
    EXPECT_EQ(tinted->getDisplayedOpacity(), 20);                // 51 * 100 / 255 = 20
    // The children already there keep what they showed.
    EXPECT_EQ(white->getDisplayedColor(), Color3B(100, 100, 0));
}

} // namespace
