// Touch tracking of a menu driven through the event dispatcher: claiming and
// swallowing, selection while moving, activation on release, cancellation,
// refusals (disabled, hidden, tracking) and the menu-click script event.
#include <gtest/gtest.h>

#include <vector>

#include "MenuTestSupport.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/EventListenerTouch.h"

using namespace talp;
using namespace talp::test;

namespace {

// Sends touches through the dispatcher to a menu in the running scene and records two outcomes:
// which items were activated, and how many touches got past the menu to a listener behind it. Most
// tests start from twoItemMenu() and its fixed positions. A touch the menu claims must not raise
// behindBegan, and one it refuses must raise it by one, which makes refusal visible from outside.
class MenuTouchTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // A listener behind every scene-graph listener sees what the menu does not swallow.
        auto* behind = EventListenerTouchOneByOne::create();
        // Counts only the start of a touch, because the menu decides at that moment whether to
        // claim it.
        behind->onTouchBegan = [this](Touch*, Event*) {
            ++behindBegan;
            return true;
        };
        // Scene-graph listeners run before those of positive priority, so with 1 this one is asked
        // after the menu.
        dispatcher->addEventListenerWithFixedPriority(behind, 1);
        _behind = behind;
    }
    void TearDown() override
    {
        // The callback captures this fixture, so the listener has to leave the dispatcher before
        // the fixture goes away.
        dispatcher->removeEventListener(_behind);
        MenuTest::TearDown();
    }

    // A menu in the running scene with two 40 x 20 items: "left" centred at
    // window (70, 50), "right" at (130, 50).
    Menu* twoItemMenu()
    {
        left = boxItem(40, 20, [this](Ref* sender) { activated.push_back(sender); });
        right = boxItem(40, 20, [this](Ref* sender) { activated.push_back(sender); });
        // Positions count from the menu's origin at (100, 50). The left item therefore covers x 50
        // to 90 and the right one 110 to 150, both y 40 to 60, with a gap of 20 between them.
        left->setPosition(-30, 0);
        right->setPosition(30, 0);
        Menu* menu = Menu::create(left, right, nullptr);
        scene->addChild(menu);
        return menu;
    }

    int behindBegan = 0;
    // Senders in the order of activation, kept as plain pointers for comparison; they hold no
    // reference.
    std::vector<Ref*> activated;
    MenuItemSprite* left = nullptr;
    MenuItemSprite* right = nullptr;

private:
    EventListener* _behind = nullptr;
};

TEST_F(MenuTouchTest, MenuFillsTheWindowAroundItsCentre)
{
    Menu* menu = Menu::create();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(menu->getContentSize(), Size(kMenuViewWidth, kMenuViewHeight));
    EXPECT_EQ(menu->getPosition(), centre());
    // With the anchor ignored, the menu's bottom left corner sits at its position, the window
    // centre, so an item at (0, 0) appears in the middle of the window.
    EXPECT_TRUE(menu->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(menu->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_TRUE(menu->isCascadeColorEnabled());
    EXPECT_TRUE(menu->isCascadeOpacityEnabled());
    EXPECT_FALSE(menu->isOpacityModifyRGB());
    // The menu does not take this setting: it reads false before and after the call.
    menu->setOpacityModifyRGB(true);
    EXPECT_FALSE(menu->isOpacityModifyRGB());

    // Items take their index in the list as local z-order.
    MenuItemSprite* a = boxItem(10, 10);
    MenuItemSprite* b = boxItem(10, 10);
    MenuItemSprite* c = boxItem(10, 10);
    Menu* listed = Menu::createWithArray(Vector<MenuItem*>{a, b, c});
    EXPECT_EQ(listed->getChildrenCount(), 3);
    EXPECT_EQ(a->getLocalZOrder(), 0);
    EXPECT_EQ(b->getLocalZOrder(), 1);
    EXPECT_EQ(c->getLocalZOrder(), 2);
}

TEST_F(MenuTouchTest, TouchEndingOnTheItemSelectsThenActivatesIt)
{
    twoItemMenu();
    began(Vec2(70, 50));
    EXPECT_TRUE(left->isSelected());
    EXPECT_FALSE(right->isSelected());
    EXPECT_EQ(behindBegan, 0) << "a claimed touch is swallowed";
    EXPECT_TRUE(activated.empty()) << "activation waits for the end of the touch";

    // Still inside the left item, whose area reaches to x 90 and y 60, so a small slip of the
    // finger keeps the selection.
    moved(Vec2(75, 55));
    EXPECT_TRUE(left->isSelected());
    ended(Vec2(75, 55));
    EXPECT_FALSE(left->isSelected());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], left);

    // Back to waiting: the next touch is taken again.
    began(Vec2(130, 50));
    ended(Vec2(130, 50));
    ASSERT_EQ(activated.size(), 2u);
    EXPECT_EQ(activated[1], right);
}

TEST_F(MenuTouchTest, TouchOutsideEveryItemPassesToLaterListeners)
{
    twoItemMenu();
    // Between the items, above them, and in the corner.
    for (const Vec2& p : {Vec2(100, 50), Vec2(70, 61), Vec2(1, 1)}) {
        // The gap runs from x 90 to 110, so 100 misses both items; y 61 is one point above the
        // upper edge at 60.
        began(p);
        ended(p);
    }
    EXPECT_EQ(behindBegan, 3);
    EXPECT_FALSE(left->isSelected());
    EXPECT_TRUE(activated.empty());
}

TEST_F(MenuTouchTest, MovingOffReleasesTheItemAndMovingBackReselectsIt)
{
    twoItemMenu();
    began(Vec2(70, 50));
    // Off every item, but the menu keeps the touch it has claimed. That is why moving back can
    // select again without a new touch.
    moved(Vec2(100, 90));
    EXPECT_FALSE(left->isSelected());
    moved(Vec2(70, 50));
    EXPECT_TRUE(left->isSelected());
    // Onto the other item: the selection follows the finger.
    moved(Vec2(130, 50));
    EXPECT_FALSE(left->isSelected());
    EXPECT_TRUE(right->isSelected());
    moved(Vec2(100, 90));
    // The last move left nothing selected, so the release has nothing to activate.
    ended(Vec2(100, 90));
    EXPECT_TRUE(activated.empty());
    EXPECT_FALSE(left->isSelected());
    EXPECT_FALSE(right->isSelected());
}

TEST_F(MenuTouchTest, EndingOnAnotherItemActivatesThatOne)
{
    twoItemMenu();
    began(Vec2(70, 50));
    // What counts is the item under the finger at the release, not the one where the touch began.
    moved(Vec2(130, 50));
    ended(Vec2(130, 50));
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], right);
}

TEST_F(MenuTouchTest, CancelledTouchUnselectsWithoutActivating)
{
    twoItemMenu();
    began(Vec2(70, 50));
    cancelled(Vec2(70, 50));
    EXPECT_FALSE(left->isSelected());
    EXPECT_TRUE(activated.empty());
    began(Vec2(70, 50));
    EXPECT_TRUE(left->isSelected()) << "a cancelled touch returns the menu to waiting";
    ended(Vec2(70, 50));
    EXPECT_EQ(activated.size(), 1u);
}

TEST_F(MenuTouchTest, SecondTouchWhileTrackingIsRefused)
{
    twoItemMenu();
    began(Vec2(70, 50), 0);
    began(Vec2(130, 50), 1);
    EXPECT_FALSE(right->isSelected());
    // Only the second touch got through; the first was claimed and swallowed.
    EXPECT_EQ(behindBegan, 1);
    // The end of a touch the menu never claimed must not finish the one it is tracking, so nothing
    // is activated until touch 0 ends.
    ended(Vec2(130, 50), 1);
    EXPECT_TRUE(activated.empty());
    ended(Vec2(70, 50), 0);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], left);
}

TEST_F(MenuTouchTest, DisabledOrHiddenItemsAreNotHit)
{
    Menu* menu = twoItemMenu();
    left->setEnabled(false);
    right->setVisible(false);
    // The hit test accepts a null touch and answers with no item.
    EXPECT_EQ(menu->getItemForTouch(nullptr), nullptr);
    began(Vec2(70, 50));
    ended(Vec2(70, 50));
    began(Vec2(130, 50));
    ended(Vec2(130, 50));
    // One touch on the disabled item and one on the hidden item, both passed on.
    EXPECT_EQ(behindBegan, 2);
    EXPECT_TRUE(activated.empty());
    EXPECT_FALSE(left->isSelected());

    // A disabled item also ignores a direct activation.
    left->activate();
    EXPECT_TRUE(activated.empty());
    left->setEnabled(true);
    left->activate();
    EXPECT_EQ(activated.size(), 1u);
}

TEST_F(MenuTouchTest, DisabledHiddenOrHiddenParentMenuClaimsNothing)
{
    Menu* menu = twoItemMenu();
    // The items stay enabled here; the menu's own flag is enough to make it refuse.
    menu->setEnabled(false);
    began(Vec2(70, 50));
    ended(Vec2(70, 50));
    EXPECT_EQ(behindBegan, 1);
    menu->setEnabled(true);

    menu->setVisible(false);
    began(Vec2(70, 50));
    ended(Vec2(70, 50));
    EXPECT_EQ(behindBegan, 2);
    menu->setVisible(true);

    // The menu itself is visible but an ancestor is not.
    Node* holder = Node::create();
    Node* outer = Node::create();
    outer->addChild(holder);
    scene->addChild(outer);
    // Removal drops the old parent's reference, so this one carries the menu over until the holder
    // has taken its own.
    menu->retain();
    menu->removeFromParent();
    holder->addChild(menu);
    menu->release();
    // Hides the grandparent, not the direct parent, so the visibility check has to climb the whole
    // chain.
    outer->setVisible(false);
    began(Vec2(70, 50));
    ended(Vec2(70, 50));
    EXPECT_EQ(behindBegan, 3);
    EXPECT_TRUE(activated.empty());
    outer->setVisible(true);
    began(Vec2(70, 50));
    ended(Vec2(70, 50));
    // The first activation of this test: showing the ancestor again is enough, with no call on the
    // menu itself.
    EXPECT_EQ(activated.size(), 1u);
}

TEST_F(MenuTouchTest, TopMostOverlappingItemWinsTheHit)
{
    // Both items keep the default position, so they cover the same area and only their order
    // decides the hit.
    MenuItemSprite* under = boxItem(40, 20, [this](Ref* s) { activated.push_back(s); });
    MenuItemSprite* over = boxItem(40, 20, [this](Ref* s) { activated.push_back(s); });
    Menu* menu = Menu::create(under, over, nullptr);
    scene->addChild(menu);
    began(centre());
    ended(centre());
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], over) << "the item added last sits on top";

    // Raising the earlier item puts it on top, even before anything is drawn.
    under->setLocalZOrder(5);
    began(centre());
    ended(centre());
    ASSERT_EQ(activated.size(), 2u);
    EXPECT_EQ(activated[1], under);
}

TEST_F(MenuTouchTest, HitTestFollowsTheItemTransform)
{
    Menu* menu = twoItemMenu();
    left->setScale(2.0f);             // now 80 x 40 around (70, 50)
    menu->setPosition(Vec2(110, 50)); // everything 10 to the right
    // Scaled and shifted, the item covers x 40 to 120 and y 30 to 70. The point (41, 31) is just
    // inside that corner, and (39, 50) below is just outside the left edge.
    began(Vec2(41, 31));
    EXPECT_TRUE(left->isSelected());
    ended(Vec2(41, 31));
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], left);
    began(Vec2(39, 50));
    ended(Vec2(39, 50));
    EXPECT_EQ(activated.size(), 1u);
}

TEST_F(MenuTouchTest, LeavingTheSceneWhileTrackingUnselects)
{
    Menu* menu = twoItemMenu();
    // Keeps the menu alive between its removal and its return to the scene.
    menu->retain();
    began(Vec2(70, 50));
    ASSERT_TRUE(left->isSelected());
    // Leaving in mid-touch has to clear the selection and the tracking, because the end of this
    // touch will not reach the menu.
    menu->removeFromParent();
    EXPECT_FALSE(left->isSelected());
    // The listener is paused with the menu; when it is back, new touches are taken.
    ended(Vec2(70, 50));
    EXPECT_TRUE(activated.empty());
    scene->addChild(menu);
    menu->release();
    began(Vec2(130, 50));
    EXPECT_TRUE(right->isSelected());
    ended(Vec2(130, 50));
    // The single activation is the right item's; the interrupted touch added none.
    EXPECT_EQ(activated.size(), 1u);
}

TEST_F(MenuTouchTest, RemovingTheTrackedItemDropsIt)
{
    Menu* menu = twoItemMenu();
    began(Vec2(70, 50));
    // The menu must forget the item as it is removed, or the end of the touch would act on a node
    // that no longer belongs to it.
    menu->removeChild(left);
    ended(Vec2(70, 50));
    EXPECT_TRUE(activated.empty());

    began(Vec2(130, 50));
    // Removing all children at once has to drop the tracked item just as removing it singly does.
    menu->removeAllChildren();
    ended(Vec2(130, 50));
    EXPECT_TRUE(activated.empty());
}

TEST_F(MenuTouchTest, CallbackMayRemoveTheMenuAndItsItem)
{
    Menu* menu = Menu::create();
    MenuItemSprite* item = boxItem(40, 20);
    // Set after creation because the callback needs the item's own pointer.
    item->setCallback([&](Ref* sender) {
        activated.push_back(sender);
        // Gives up the tree's references to the item and then the menu while both are still
        // handling the touch. They have to stay alive until that handling returns.
        menu->removeChild(item);
        menu->removeFromParent();
    });
    menu->addChild(item);
    scene->addChild(menu);
    // Without this the pool's references would keep both alive through the callback and the test
    // would prove nothing.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear(); // only the tree holds them now
    began(centre());
    ended(centre());
    EXPECT_EQ(activated.size(), 1u);
    int menus = 0;
    // Looks through the scene's children by type, because the menu pointer may no longer be used
    // at this point.
    for (Node* child : scene->getChildren())
        menus += dynamic_cast<Menu*>(child) ? 1 : 0;
    EXPECT_EQ(menus, 0);
}

// A script engine that records the menu clicks it is sent.
class ClickRecorder : public ScriptEngineProtocol
{
public:
    // The vector is borrowed, so it has to outlive the engine.
    explicit ClickRecorder(std::vector<void*>* clicks) : _clicks(clicks) {}
    // Items made while this engine is installed take over this type, which the test below checks.
    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int) override {}
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int dispatchEvent(ScriptEventRecord* record) override
    {
        if (record && record->type == kMenuClickedEvent) {
            // The data pointer is untyped; the record's type tells which structure it points to,
            // so the cast is valid only inside this branch.
            auto* args = static_cast<ObjectScriptArgs*>(record->data);
            _clicks->push_back(args->nativeObject);
            EXPECT_EQ(args->value, nullptr);
        }
        return 0;
    }

private:
    std::vector<void*>* _clicks;
};

TEST_F(MenuTouchTest, ScriptItemsSendTheMenuClickAfterTheirCallback)
{
    std::vector<void*> clicks;
    // Made before the engine is installed, and the order matters: this item must not take on a
    // script type.
    MenuItemSprite* plain = boxItem(40, 20);
    ScriptEngineManager::getInstance()->setScriptEngine(new ClickRecorder(&clicks));
    std::vector<std::string> order;
    // Notes how many clicks had been recorded when the callback ran. The text "callback:0" thus
    // proves that the callback comes before the event.
    MenuItemSprite* scripted =
        boxItem(40, 20, [&](Ref*) { order.push_back("callback:" + std::to_string(clicks.size())); });
    EXPECT_EQ(scripted->getScriptType(), kScriptTypeLua);

    scripted->activate();
    plain->activate();
    ASSERT_EQ(clicks.size(), 1u) << "only an item made while a script engine was present sends the event";
    // Goes through Ref first, because the recorded address is untyped and the conversion to a base
    // class can change a pointer's value.
    EXPECT_EQ(clicks[0], static_cast<void*>(static_cast<Ref*>(scripted)));
    EXPECT_EQ(order, std::vector<std::string>{"callback:0"});

    scripted->setEnabled(false);
    scripted->activate();
    EXPECT_EQ(clicks.size(), 1u);

    scripted->setEnabled(true);
    Menu* menu = Menu::create(scripted, nullptr);
    scene->addChild(menu);
    began(centre());
    ended(centre());
    // One click from the direct activation and one from the touch; the disabled activation sent
    // none.
    EXPECT_EQ(clicks.size(), 2u);

    // Lets go of the scripted item while the engine is still installed, then removes the engine
    // before the vector it writes to goes out of scope.
    clearScene();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace
