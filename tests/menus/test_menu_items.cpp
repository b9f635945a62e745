// The item kinds on their own: label zoom and disabled colour, font defaults,
// the three state images of sprite and image items, the toggle's cycling, the
// character-map item, rectangles and descriptions.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "MenuTestSupport.h"
#include "talp/actions/ActionManager.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/text/Label.h"
#include "talp/text/LabelAtlas.h"
#include "talp/text/MenuItemLabel.h"

using namespace talp;
using namespace talp::test;

namespace {

// Drives each kind of menu item by direct calls instead of touches, then reads back its state,
// size, children and running actions. Items whose zoom matters are added to the running scene, and
// frames() steps the shared action manager by hand, so no real time passes. Sizes are picked so
// that every expected value can be worked out from the digit cell or the box given. The font
// defaults are process-wide, so the test that changes them also puts them back.
class MenuItemTest : public MenuTest
{
protected:
    // Joins by hand with a slash, so the name is given relative to the generated folder. A name
    // that was not generated, such as missing.png, serves as the failing load.
    static std::string fixture(const char* name) { return menuFixtureDir() + "/" + name; }

    // Eight points wide per digit, twelve high.
    static LabelAtlas* digits(const std::string& text)
    {
        // The content width is the cell width times the number of characters: "123" gives 3 * 8 =
        // 24 by 12, which the size checks below count on.
        return LabelAtlas::create(text, fixture("digits.png"), 8, 12, '0');
    }

    // Runs the item's actions as frames would: a start frame, then dt.
    void frames(float dt)
    {
        // The zero step lets a newly started action begin before time counts, so dt is spent on
        // the action in full. Without it the first step would only start the action and the scales
        // expected below would not be reached.
        ActionManager* am = director->getActionManager();
        am->update(0.0f);
        am->update(dt);
    }
};

TEST_F(MenuItemTest, RectAndDescriptions)
{
    MenuItemSprite* item = boxItem(40, 20);
    item->setPosition(10, 20);
    // The anchor starts in the middle, so the origin is the position less half the size: 10 - 20 =
    // -10 and 20 - 10 = 10.
    EXPECT_EQ(item->rect(), Rect(-10, 10, 40, 20));
    item->setAnchorPoint(Vec2(0, 1));
    // With the anchor at the top left, x stays 10 and y drops by the whole height: 20 - 20 = 0.
    EXPECT_EQ(item->rect(), Rect(10, 0, 40, 20));

    item->setTag(5);
    EXPECT_EQ(item->getDescription(), "<MenuItem | tag = 5>");
    // The toggle reports the same text as a plain item, while the menu has its own, with a capital
    // T in Tag. The strings are compared exactly, so any change of wording shows here.
    MenuItemToggle* toggle = MenuItemToggle::create();
    toggle->setTag(5);
    EXPECT_EQ(toggle->getDescription(), "<MenuItem | tag = 5>");
    Menu* menu = Menu::create();
    menu->setTag(5);
    EXPECT_EQ(menu->getDescription(), "<Menu | Tag = 5>");
}

TEST_F(MenuItemTest, LabelItemTakesTheLabelsSizeAndText)
{
    LabelAtlas* label = digits("123");
    ASSERT_NE(label, nullptr);
    MenuItemLabel* item = MenuItemLabel::create(label);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->getLabel(), label);
    EXPECT_EQ(label->getParent(), item);
    // The label is anchored at its bottom left corner so that it fills the item from the item's
    // own origin, while the item itself stays anchored in its middle.
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(item->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(item->getContentSize(), Size(24, 12));
    EXPECT_EQ(item->getDisabledColor(), Color3B(126, 126, 126));
    EXPECT_TRUE(item->isCascadeColorEnabled());
    EXPECT_TRUE(item->isCascadeOpacityEnabled());

    // Setting text through the item must also refresh the item's size, or its touch area would
    // keep the old width: four digits give 4 * 8 = 32.
    item->setString("4567");
    EXPECT_EQ(label->getString(), "4567");
    EXPECT_EQ(item->getContentSize(), Size(32, 12));

    // Replacing the label drops the old one with cleanup.
    LabelAtlas* other = digits("9");
    // Holds the old label across the swap, so its parent can be read afterwards whoever else still
    // owns it.
    label->retain();
    item->setLabel(other);
    EXPECT_EQ(label->getParent(), nullptr);
    EXPECT_EQ(item->getContentSize(), Size(8, 12));
    label->release();
    // Passing the held label must not run the replace path, which would remove the very node that
    // is being set.
    item->setLabel(other);
    EXPECT_EQ(other->getParent(), item) << "setting the held label again keeps it";

    // A node that shows no text: the text is refused and nothing changes.
    MenuItemLabel* boxed = MenuItemLabel::create(box(30, 10));
    boxed->setString("x");
    EXPECT_EQ(boxed->getContentSize(), Size(30, 10));
}

TEST_F(MenuItemTest, SelectedLabelZoomsWithoutCompounding)
{
    // In the scene, unlike the items whose state is only read, because this test needs the zoom to
    // advance.
    MenuItemLabel* item = MenuItemLabel::create(digits("1"));
    scene->addChild(item);

    item->selected();
    EXPECT_TRUE(item->isSelected());
    ASSERT_NE(item->getActionByTag(MenuItemLabel::ZOOM_ACTION_TAG), nullptr);
    // A step of 0.05 takes the zoom halfway from 1 to 1.2, hence 1.1.
    frames(0.05f);
    EXPECT_NEAR(item->getScale(), 1.1f, 1e-4f);

    // Selected again mid-zoom: the resting scale stays 1, so the zoom still ends at 1.2.
    item->selected();
    // Longer than the zoom lasts, so the action finishes and the lookup by its tag finds nothing.
    frames(0.2f);
    EXPECT_NEAR(item->getScale(), 1.2f, 1e-4f);
    EXPECT_EQ(item->getActionByTag(MenuItemLabel::ZOOM_ACTION_TAG), nullptr);

    item->unselected();
    EXPECT_FALSE(item->isSelected());
    frames(0.2f);
    EXPECT_NEAR(item->getScale(), 1.0f, 1e-4f);

    // Activation mid-zoom snaps back to the resting scale.
    int calls = 0;
    item->setCallback([&](Ref* sender) {
        EXPECT_EQ(sender, item);
        ++calls;
    });
    // Starts from rest and stops partway, so activation meets a running zoom. It has to end the
    // action as well as reset the scale, or the next frame would enlarge the item again.
    item->selected();
    frames(0.05f);
    item->activate();
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
    EXPECT_EQ(item->getNumberOfRunningActions(), 0);
}

TEST_F(MenuItemTest, DisabledLabelTakesTheDisabledColourAndIgnoresSelection)
{
    LabelAtlas* label = digits("1");
    // Set before the item is disabled, because this red is the colour that enabling has to bring
    // back.
    label->setColor(Color3B(255, 0, 0));
    MenuItemLabel* item = MenuItemLabel::create(label);
    scene->addChild(item);
    item->setDisabledColor(Color3B(10, 20, 30));

    item->setEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(label->getColor(), Color3B(10, 20, 30));
    // A second disable must not save the colour again: it would store (10, 20, 30) as the
    // original, and enabling would no longer restore the red.
    item->setEnabled(false);
    EXPECT_EQ(label->getColor(), Color3B(10, 20, 30));

    // A disabled item refuses the selection outright, so neither the flag changes nor a zoom
    // starts.
    item->selected();
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->getNumberOfRunningActions(), 0);
    int calls = 0;
    item->setCallback([&](Ref*) { ++calls; });
    item->activate();
    EXPECT_EQ(calls, 0);

    item->setEnabled(true);
    EXPECT_EQ(label->getColor(), Color3B(255, 0, 0));
    item->activate();
    EXPECT_EQ(calls, 1);
}

TEST_F(MenuItemTest, FontItemsTakeTheProcessDefaults)
{
    // Reads process-wide values, so it holds only as long as whatever ran earlier in the process
    // left the defaults alone.
    EXPECT_EQ(MenuItemFont::getFontName(), "Marker Felt");
    EXPECT_EQ(MenuItemFont::getFontSize(), 32);

    MenuItemFont* item = MenuItemFont::create("Play");
    EXPECT_EQ(item->getFontNameObj(), "Marker Felt");
    EXPECT_EQ(item->getFontSizeObj(), 32);
    auto* label = dynamic_cast<Label*>(item->getLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Play");
    EXPECT_EQ(label->getSystemFontName(), "Marker Felt");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 32.0f);
    EXPECT_EQ(label->getDimensions(), Size(0, 0));
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::TOP);
    // Text metrics depend on the fonts at hand, so sizes are checked against zero, the label or
    // each other, not against fixed numbers.
    const Size size = item->getContentSize();
    EXPECT_GT(size.width, 0.0f);
    EXPECT_GT(size.height, 0.0f);
    EXPECT_EQ(size, label->getContentSize());

    // The defaults change for items made later only.
    MenuItemFont::setFontName("DejaVu Serif");
    MenuItemFont::setFontSize(20);
    MenuItemFont* later = MenuItemFont::create("Play", [](Ref*) {});
    // Put back before the checks, for two reasons: the defaults outlive this test, and the later
    // item must keep the name and size it was made with.
    MenuItemFont::setFontName("Marker Felt");
    MenuItemFont::setFontSize(32);
    EXPECT_EQ(item->getFontNameObj(), "Marker Felt");
    EXPECT_EQ(later->getFontNameObj(), "DejaVu Serif");
    EXPECT_EQ(later->getFontSizeObj(), 20);
    EXPECT_LT(later->getContentSize().height, size.height);

    // Per item: the label follows and the item takes its new size.
    item->setFontSizeObj(64);
    EXPECT_EQ(item->getFontSizeObj(), 64);
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 64.0f);
    EXPECT_GT(item->getContentSize().height, size.height);
    EXPECT_EQ(item->getContentSize(), label->getContentSize());
    item->setFontNameObj("DejaVu Sans Mono");
    EXPECT_EQ(item->getFontNameObj(), "DejaVu Sans Mono");
    EXPECT_EQ(label->getSystemFontName(), "DejaVu Sans Mono");
    EXPECT_EQ(item->getContentSize(), label->getContentSize());
}

TEST_F(MenuItemTest, AtlasFontItemShowsACharacterMap)
{
    MenuItemAtlasFont* item = MenuItemAtlasFont::create("42", fixture("digits.png"), 8, 12, '0');
    ASSERT_NE(item, nullptr);
    EXPECT_NE(dynamic_cast<LabelAtlas*>(item->getLabel()), nullptr);
    EXPECT_EQ(item->getContentSize(), Size(16, 12));
    // A character map that cannot be loaded makes creation fail with null, so callers have to
    // check the result.
    EXPECT_EQ(MenuItemAtlasFont::create("42", fixture("missing.png"), 8, 12, '0'), nullptr);
}

// Which of normal, selected and disabled images show.
std::vector<bool> shown(MenuItemSprite* item)
{
    // A missing image counts as not shown, so one three-flag vector can describe items with any
    // set of images.
    auto vis = [](Node* n) { return n && n->isVisible(); };
    return {vis(item->getNormalImage()), vis(item->getSelectedImage()), vis(item->getDisabledImage())};
}

TEST_F(MenuItemTest, SpriteItemShowsTheImageOfItsState)
{
    // Three different sizes, so the item's content size reveals which image it was taken from.
    Node* normal = box(40, 20);
    Node* selected = box(50, 30);
    Node* disabled = box(60, 40);
    MenuItemSprite* item = MenuItemSprite::create(normal, selected, disabled);
    EXPECT_EQ(item->getContentSize(), Size(40, 20)) << "the normal image gives the size";
    // Each role has a fixed child tag: 1 normal, 2 selected, 3 disabled.
    EXPECT_EQ(item->getChildByTag(1), normal);
    EXPECT_EQ(item->getChildByTag(2), selected);
    EXPECT_EQ(item->getChildByTag(3), disabled);
    for (Node* n : {normal, selected, disabled})
        EXPECT_EQ(n->getAnchorPoint(), Vec2(0, 0));

    using V = std::vector<bool>;
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(shown(item), (V{true, false, false}));
    item->selected();
    EXPECT_TRUE(item->isSelected());
    EXPECT_EQ(shown(item), (V{false, true, false}));
    item->unselected();
    EXPECT_EQ(shown(item), (V{true, false, false}));
    item->setEnabled(false);
    EXPECT_EQ(shown(item), (V{false, false, true}));
    // unselected() brings the normal image back even though the item has not been enabled again;
    // enabling it afterwards leaves the picture as it is.
    item->unselected();
    EXPECT_EQ(shown(item), (V{true, false, false}));
    item->setEnabled(true);
    EXPECT_EQ(shown(item), (V{true, false, false}));

    // Without a selected image the normal one stays; without a disabled one it shows when disabled.
    MenuItemSprite* bare = MenuItemSprite::create(box(10, 10), nullptr);
    bare->selected();
    EXPECT_EQ(shown(bare), (V{true, false, false}));
    bare->unselected();
    bare->setEnabled(false);
    EXPECT_EQ(shown(bare), (V{true, false, false}));
}

TEST_F(MenuItemTest, SpriteItemImagesAreReplacedOneForOne)
{
    Node* normal = box(40, 20);
    Node* selected = box(50, 30);
    MenuItemSprite* item = MenuItemSprite::create(normal, selected);
    // Keeps the replaced image alive, so that its missing parent can be checked after the item has
    // let go of it.
    normal->retain();
    Node* next = box(70, 10);
    item->setNormalImage(next);
    EXPECT_EQ(normal->getParent(), nullptr);
    EXPECT_EQ(item->getNormalImage(), next);
    EXPECT_EQ(item->getContentSize(), Size(70, 10));
    normal->release();

    // The held images again, or the normal image in another role: nothing changes.
    item->setNormalImage(next);
    item->setSelectedImage(selected);
    // The node already serves as the normal image. Taking it for a second role would give one node
    // two visibility rules, so the call leaves the selected image in place.
    item->setSelectedImage(next);
    item->setDisabledImage(next);
    EXPECT_EQ(item->getSelectedImage(), selected);
    EXPECT_EQ(selected->getParent(), item);
    EXPECT_EQ(item->getDisabledImage(), nullptr);
    // The children are the new normal image and the selected one; the refused calls added and
    // removed nothing.
    EXPECT_EQ(item->getChildrenCount(), 2);

    Node* disabled = box(5, 5);
    item->setDisabledImage(disabled);
    item->setEnabled(false);
    EXPECT_TRUE(disabled->isVisible());
    EXPECT_FALSE(next->isVisible());
    // The disabled image is removed while it is the one showing, so the item has to fall back to
    // the normal image at once and not stay blank.
    item->setDisabledImage(nullptr);
    EXPECT_EQ(disabled->getParent(), nullptr);
    EXPECT_TRUE(next->isVisible());
}

TEST_F(MenuItemTest, ImageItemLoadsItsStateImages)
{
    MenuItemImage* item = MenuItemImage::create(fixture("red.png"), fixture("green.png"), fixture("blue.png"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(dynamic_cast<Sprite*>(item->getNormalImage()), nullptr);
    ASSERT_NE(dynamic_cast<Sprite*>(item->getSelectedImage()), nullptr);
    ASSERT_NE(dynamic_cast<Sprite*>(item->getDisabledImage()), nullptr);
    EXPECT_EQ(item->getContentSize(), Size(20, 10));

    // Two files: no disabled image; a file that does not load gives none either.
    MenuItemImage* two = MenuItemImage::create(fixture("red.png"), fixture("missing.png"));
    ASSERT_NE(two->getNormalImage(), nullptr);
    EXPECT_EQ(two->getSelectedImage(), nullptr);
    EXPECT_EQ(two->getDisabledImage(), nullptr);
    two->selected();
    EXPECT_TRUE(two->getNormalImage()->isVisible());

    MenuItemImage* empty = MenuItemImage::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isEnabled());
    EXPECT_EQ(empty->getNormalImage(), nullptr);
    EXPECT_EQ(empty->getContentSize(), Size(0, 0));

    // Frames become new sprites.
    SpriteFrame* frame = SpriteFrame::create(fixture("green.png"), Rect(0, 0, 10, 5));
    ASSERT_NE(frame, nullptr);
    empty->setNormalSpriteFrame(frame);
    empty->setSelectedSpriteFrame(frame);
    empty->setDisabledSpriteFrame(frame);
    ASSERT_NE(empty->getNormalImage(), nullptr);
    EXPECT_EQ(empty->getContentSize(), Size(10, 5));
    EXPECT_NE(empty->getSelectedImage(), nullptr);
    // One frame fills all three roles, yet each role needs a sprite of its own: a node shared
    // between roles would be refused, as the replacement test shows.
    EXPECT_NE(empty->getSelectedImage(), empty->getNormalImage());
    EXPECT_NE(empty->getDisabledImage(), nullptr);
    EXPECT_EQ(empty->getChildrenCount(), 3);
}

TEST_F(MenuItemTest, ToggleCyclesThroughItsSubItems)
{
    MenuItemToggle* toggle = MenuItemToggle::create();
    // UINT_MAX stands for no selection, which keeps it apart from index 0, a real sub-item.
    EXPECT_EQ(toggle->getSelectedIndex(), UINT_MAX);
    EXPECT_EQ(toggle->getSelectedItem(), nullptr);
    toggle->activate(); // no sub-items: nothing to cycle
    toggle->selected();
    toggle->unselected();

    std::vector<MenuItemSprite*> subs = {boxItem(10, 10), boxItem(20, 20), boxItem(30, 30)};
    for (MenuItem* s : subs)
        toggle->addSubItem(s);
    EXPECT_EQ(toggle->getSelectedIndex(), UINT_MAX) << "adding sub-items leaves the index";
    EXPECT_EQ(toggle->getChildByTag(MenuItemToggle::CURRENT_ITEM_TAG), nullptr);

    std::vector<unsigned int> seen;
    // The index is read inside the callback, so the recorded values prove that the toggle steps
    // first and calls back afterwards.
    toggle->setCallback([&](Ref* sender) {
        EXPECT_EQ(sender, toggle);
        seen.push_back(toggle->getSelectedIndex());
    });
    toggle->activate();
    EXPECT_EQ(seen, std::vector<unsigned int>{0}) << "the first activation selects the first sub-item";
    // Four more steps over three sub-items: 1, 2, back to 0, then 1.
    for (int i = 0; i < 4; ++i)
        toggle->activate();
    EXPECT_EQ(seen, (std::vector<unsigned int>{0, 1, 2, 0, 1}));

    EXPECT_EQ(toggle->getSelectedItem(), subs[1]);
    EXPECT_EQ(toggle->getChildByTag(MenuItemToggle::CURRENT_ITEM_TAG), subs[1]);
    // Only the selected sub-item is a child; the others stay in the toggle's list without a
    // parent. The toggle takes the size of the current one and centres it, so 20 x 20 puts it at
    // (10, 10).
    EXPECT_EQ(toggle->getChildrenCount(), 1);
    EXPECT_EQ(toggle->getContentSize(), Size(20, 20));
    EXPECT_EQ(subs[1]->getPosition(), Vec2(10, 10));
    EXPECT_EQ(subs[0]->getParent(), nullptr);

    toggle->selected();
    EXPECT_TRUE(toggle->isSelected());
    EXPECT_TRUE(subs[1]->isSelected());
    toggle->unselected();
    EXPECT_FALSE(subs[1]->isSelected());

    // An index beyond the sub-items is refused.
    toggle->setSelectedIndex(7);
    // Index 7 is past the last of three sub-items, so the selection stays at 1 instead of being
    // clamped or wrapped.
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);
    toggle->setSelectedIndex(2);
    EXPECT_EQ(toggle->getContentSize(), Size(30, 30));
    EXPECT_EQ(subs[2]->getPosition(), Vec2(15, 15));

    // Disabling passes to every sub-item and stops the cycling and the callback.
    toggle->setEnabled(false);
    for (MenuItem* s : subs)
        EXPECT_FALSE(s->isEnabled());
    toggle->activate();
    EXPECT_EQ(toggle->getSelectedIndex(), 2u);
    // Still one first activation plus four more. Neither the disabled activation nor the direct
    // setSelectedIndex(2) above ran the callback.
    EXPECT_EQ(seen.size(), 5u);
    toggle->setEnabled(true);
    for (MenuItem* s : subs)
        EXPECT_TRUE(s->isEnabled());

    // New sub-items leave the index and the shown child alone.
    toggle->setSubItems(Vector<MenuItem*>{boxItem(1, 1), boxItem(2, 2), boxItem(3, 3), boxItem(4, 4)});
    EXPECT_EQ(toggle->getSelectedIndex(), 2u);
    EXPECT_EQ(toggle->getChildByTag(MenuItemToggle::CURRENT_ITEM_TAG), subs[2]);
    EXPECT_EQ(toggle->getSubItems().size(), 4);
}

TEST_F(MenuItemTest, ToggleCleansUpItsSubItemsWhenDestroyed)
{
    MenuItemLabel* sub = MenuItemLabel::create(digits("1"));
    // The sub-item has to outlive the toggle so that its actions and reference count can be read
    // afterwards.
    sub->retain();
    {
        MenuItemToggle* toggle = MenuItemToggle::create();
        toggle->addSubItem(sub);
        toggle->setSelectedIndex(0);
        sub->selected(); // starts its zoom
        EXPECT_EQ(sub->getNumberOfRunningActions(), 1);
        // The toggle was never added to a parent, so the pool holds its last reference and
        // clearing the pool destroys it here. The pool's own reference to the sub-item goes too.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_EQ(sub->getNumberOfRunningActions(), 0);
    // The one reference left is the retain above: list, parent, pool and running action have all
    // let go.
    EXPECT_EQ(sub->getReferenceCount(), 1u);
    sub->release();
}

} // namespace
