// The document reader: primitives, header, whole documents with every property type,
// nested documents and their guards, and damaged input.
#include "tests/builder/BuilderTestSupport.h"

#include <cmath>

#include "talp/builder/NodeLoader.h"
#include "talp/builder/TPBAnimationManager.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/extensions/ControlButton.h"
#include "talp/extensions/ScrollView.h"
#include "talp/scene/Layer.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Menu.h"
#include "talp/scene/MenuItem.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/text/Label.h"
#include "talp/ui/Scale9Sprite.h"

using namespace talp;
using namespace builder;
using namespace builder_test;

namespace {

// The smallest whole document: one plain node, no sequences.
const std::vector<unsigned char> kTiny = {0x69, 0x62, 0x63, 0x63, 0x0C, 0x00, 0x02, 0x00, 0x06, 0x54, 0x50, 0x4E,
                                          0x6F, 0x64, 0x65, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};

// Gives the child at a position and checks no type, whatever its name suggests. An index past the
// end gives nullptr, which a dynamic_cast passes on, so the ASSERT_NE that follows a cast catches
// a missing child as well as one of the wrong type.
Node* childOfKind(Node* root, size_t index)
{
    auto& children = root->getChildren();
    return index < size_t(children.size()) ? children.at(ssize_t(index)) : nullptr;
}

} // namespace

using ReaderPrimitives = BuilderTest;

// Bits are taken from the lowest upwards: a run of n zeros, a one, then n more bits, and the
// number so formed is one above the unsigned value. For 0x0C the bits are 0,0,1,1,0, which form
// binary 110, so 6 and the result 5. Signed values use the same number v: an even v means -(v/2),
// an odd one v/2 rounded down, so 0x04 forms 4 and gives 3 unsigned but -2 signed.
TEST_F(ReaderPrimitives, IntegersDecodeBitPackedAndRealignAfterEachValue)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool isSigned;
        int expected;
    } cases[] = {
        {{0x01}, false, 0}, {{0x01}, true, 0},  {{0x02}, false, 1}, {{0x02}, true, -1}, {{0x06}, false, 2},
        {{0x06}, true, 1},  {{0x04}, false, 3}, {{0x04}, true, -2}, {{0x0C}, false, 5}, {{0x80, 0x00}, false, 127},
    };
    for (const Case& c : cases) {
        TPBReader* reader = newReader();
        std::vector<unsigned char> bytes = c.bytes;
        // This marker follows the encoded value. A reader that kept its bit offset, or skipped one
        // byte too many, would not return 0x7F below. The two-byte case uses 15 bits, so one
        // padding bit has to be dropped there.
        bytes.push_back(0x7F);
        reader->setData(dataOf(bytes));
        EXPECT_EQ(reader->readInt(c.isSigned), c.expected);
        // The next field starts at a byte boundary.
        EXPECT_EQ(reader->readByte(), 0x7F);
        EXPECT_FALSE(reader->isDamaged());
    }
}

TEST_F(ReaderPrimitives, FloatsByTypeByteAndStringsStopAtTheirFirstZero)
{
    TPBReader* reader = newReader();
    // Types 0 to 3 carry their value in the type byte alone. Type 4 is followed by a packed signed
    // integer, here 0x02 for -1. Types 5 and 7 are both followed by four bytes, lowest first: 00
    // 00 20 41 is 0x41200000, which is 10. A string starts with a two-byte length, highest byte
    // first.
    reader->setData(dataOf({0x00, 0x01, 0x02, 0x03, 0x04, 0x02, 0x07, 0x00, 0x00, 0x20, 0x41, 0x05,
                            0x00, 0x00, 0xC0, 0x3F, 0x00, 0x03, 0x41, 0x00, 0x42, 0x00, 0x00, 0x09}));
    EXPECT_EQ(reader->readFloat(), 0.0f);
    EXPECT_EQ(reader->readFloat(), 1.0f);
    EXPECT_EQ(reader->readFloat(), -1.0f);
    EXPECT_EQ(reader->readFloat(), 0.5f);
    EXPECT_EQ(reader->readFloat(), -1.0f);
    EXPECT_EQ(reader->readFloat(), 10.0f);
    EXPECT_EQ(reader->readFloat(), 1.5f);
    // The length is 3 and the bytes are 'A', 0, 'B'. The text ends at the zero, yet all three
    // bytes must be consumed, or the empty string and the 0x09 after it would be read from the
    // wrong place.
    EXPECT_EQ(reader->readUTF8(), "A");
    EXPECT_EQ(reader->readUTF8(), "");
    EXPECT_EQ(reader->readByte(), 0x09);
    EXPECT_FALSE(reader->isDamaged());
}

// Each case breaks a different kind of read. The value returned must be the neutral one (empty or
// zero), the reader must be marked as damaged, and a log line must appear.
TEST_F(ReaderPrimitives, ReadsPastTheEndFailOnceAndStayInside)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        // Selects the read call in the switch below: 0 string, 1 unsigned integer, 2 float, and
        // anything else a cached string.
        int kind;
    } cases[] = {
        {"string longer than the data", {0x00, 0x09, 0x41}, 0},
        {"integer without its bits", {0x00}, 1},
        {"integer of 32 zero bits", {0x00, 0x00, 0x00, 0x00, 0x01}, 1},
        {"float missing its bytes", {0x05, 0x00, 0x00}, 2},
        {"string index outside the cache", {0x06}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPBReader* reader = newReader();
        reader->setData(dataOf(c.bytes));
        // The cases expect the same message, so a line left over from the previous one would hide
        // a case that logs nothing.
        capturedLog().clear();
        switch (c.kind) {
        case 0:
            EXPECT_EQ(reader->readUTF8(), "");
            break;
        case 1:
            EXPECT_EQ(reader->readInt(false), 0);
            break;
        case 2:
            EXPECT_EQ(reader->readFloat(), 0.0f);
            break;
        default:
            EXPECT_EQ(reader->readCachedString(), "");
            break;
        }
        EXPECT_TRUE(reader->isDamaged());
        EXPECT_TRUE(logged("TPBReader: cannot read the document"));
        // Damage is lasting: later reads give 0 even where bytes are left, such as the 0x41 in the
        // first case, whose length claims nine bytes.
        EXPECT_EQ(reader->readByte(), 0);
    }
}

TEST_F(ReaderPrimitives, PathHelpers)
{
    EXPECT_TRUE(TPBReader::hasSuffix("a.ccbi", ".ccbi"));
    // The comparison is case-sensitive. The next check covers a text shorter than the suffix,
    // which has to be refused before any characters are compared from the end.
    EXPECT_FALSE(TPBReader::hasSuffix("a.CCBI", ".ccbi"));
    EXPECT_FALSE(TPBReader::hasSuffix("ccbi", ".ccbi"));
    EXPECT_EQ(TPBReader::baseNameOfPath("anims/walk.plist"), "walk.plist");
    EXPECT_EQ(TPBReader::baseNameOfPath("walk"), "walk");
    EXPECT_EQ(TPBReader::pathWithoutExtension("ui/sub.tpb"), "ui/sub");
    EXPECT_EQ(TPBReader::pathWithoutExtension("sub"), "sub");
}

// The type picks the corner or unit. In the 100 x 50 box, type 1 measures y from the top (50 - 20
// = 30), type 3 measures x from the right (100 - 10 = 90), and type 2 does both. Type 4 takes
// percentages and yields whole numbers, so 33.3 of 100 becomes 33. Type 5 multiplies by the
// resolution scale, and the unknown type 9 gives zero.
TEST_F(ReaderPrimitives, RelativePositionsAndScales)
{
    const Size box(100, 50);
    struct Case
    {
        int type;
        Vec2 in, out;
    } cases[] = {
        {0, {10, 20}, {10, 20}},
        {1, {10, 20}, {10, 30}},
        {2, {10, 20}, {90, 30}},
        {3, {10, 20}, {90, 20}},
        {4, {33.3f, 50}, {33, 25}},
        {5, {3, 4}, {6, 8}},
        {9, {3, 4}, {0, 0}},
        // Percentages beyond the int range (damaged data) count as 0.
        {4, {1e30f, -1e30f}, {0, 0}},
    };
    // The scale belongs to the class, not to a reader, so it has to be set before the conversions.
    // It turns (3, 4) into (6, 8) for position type 5 and also affects the scale checks further
    // down.
    TPBReader::setResolutionScale(2.0f);
    for (const Case& c : cases) {
        Vec2 p = resolveRelativePosition(c.in, c.type, box, "position");
        EXPECT_FLOAT_EQ(p.x, c.out.x) << c.type;
        EXPECT_FLOAT_EQ(p.y, c.out.y) << c.type;
    }
    Node* node = Node::create();
    // Scale type 1 multiplies both factors by the resolution scale: 1 * 2 = 2 and 0.5 * 2 = 1. The
    // later call with type 0 sets the factors as given and replaces the earlier ones, so x goes
    // back to 1.
    applyRelativeScale(node, 1, 0.5f, 1, "scale");
    EXPECT_FLOAT_EQ(node->getScaleX(), 2);
    EXPECT_FLOAT_EQ(node->getScaleY(), 1);
    applyRelativeScale(node, 1, 0.5f, 0, "scale");
    EXPECT_FLOAT_EQ(node->getScaleX(), 1);
}

using ReaderDocuments = BuilderTest;

TEST_F(ReaderDocuments, TheSmallestDocumentLoadsAsOnePlainNodeWithItsManager)
{
    TPBReader* reader = newReader();
    Node* root = reader->loadNodeGraphFromData(dataOf(kTiny), nullptr, Size(10, 10));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->getChildren().empty());
    // The manager travels with the tree as the root's user object, and it has to be the same
    // object the reader reports. Code that holds only the root can therefore still reach the
    // animations.
    auto* manager = dynamic_cast<TPBAnimationManager*>(root->getUserObject());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, reader->getAnimationManager());
    EXPECT_TRUE(manager->getSequences().empty());
    EXPECT_EQ(manager->getRootNode(), root);
    // With no sequences there is nothing to start, which is reported as id -1.
    EXPECT_EQ(manager->getAutoPlaySequenceId(), -1);
}

TEST_F(ReaderDocuments, HeadersThatAreNotVersionFiveYieldNothing)
{
    std::vector<unsigned char> wrongMagic = kTiny;
    wrongMagic[0] = 'x';
    EXPECT_EQ(newReader()->loadNodeGraphFromData(dataOf(wrongMagic), nullptr, Size()), nullptr);
    // The signature is checked before the version, so foreign data is turned down without a
    // version warning. This check has to come before the version 4 load, which logs that very
    // word.
    EXPECT_FALSE(logged("Incompatible"));

    std::vector<unsigned char> version4 = kTiny;
    // The version is a packed integer at index 4. The bits of 0x14 from the lowest up are
    // 0,0,1,0,1, which form 5 and mean 4, while the 0x0C in the valid document means 5.
    version4[4] = 0x14;
    EXPECT_EQ(newReader()->loadNodeGraphFromData(dataOf(version4), nullptr, Size()), nullptr);
    EXPECT_TRUE(logged("WARNING! Incompatible ccbi file version (file: 4 reader: 5)"));

    // Empty data, a null name, an empty name and a name with no document behind it all end in a
    // null result rather than a crash.
    EXPECT_EQ(newReader()->loadNodeGraphFromData(dataOf({}), nullptr, Size()), nullptr);
    EXPECT_EQ(newReader()->loadNodeGraphFromFile(nullptr), nullptr);
    EXPECT_EQ(newReader()->loadNodeGraphFromFile(""), nullptr);
    EXPECT_EQ(newReader()->loadNodeGraphFromFile("missing"), nullptr);
}

// A reader can be used again, but each load makes its own manager. A pointer taken from
// getAnimationManager() before the second load goes on meaning the first document, and the reader
// now reports the one tied to the second root.
TEST_F(ReaderDocuments, ASecondLoadThroughOneReaderStartsAfresh)
{
    TPBReader* reader = newReader();
    Node* first = reader->loadNodeGraphFromData(dataOf(kTiny), nullptr, Size());
    TPBAnimationManager* firstManager = reader->getAnimationManager();
    Node* second = reader->loadNodeGraphFromData(dataOf(kTiny), nullptr, Size());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(reader->getAnimationManager(), firstManager);
    EXPECT_EQ(reader->getAnimationManager()->getRootNode(), second);
}

// Loads one document before each test and shares the result through its fields. The tests pick
// children by fixed index, so adding or moving a node in that document shifts the indexes used in
// all of them.
class AllProperties : public BuilderTest
{
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so this one has to stop by
        // itself before it loads anything.
        if (IsSkipped()) return;
        owner = Owner::create();
        reader = newReader();
        root = reader->loadNodeGraphFromFile("all_props", owner, Size(320, 240));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use root
        // without checking it again.
        ASSERT_NE(root, nullptr) << capturedLog();
    }

    // These stay null until SetUp has loaded the document. The fixture neither retains nor deletes
    // them.
    Owner* owner = nullptr;
    TPBReader* reader = nullptr;
    Node* root = nullptr;
};

TEST_F(AllProperties, PlainNodePropertiesAndCustomValues)
{
    // The count must hold before anything else, because childOfKind would return null for a
    // missing child and the plain node is used below without a null check.
    ASSERT_EQ(root->getChildren().size(), 13);
    EXPECT_NE(dynamic_cast<Layer*>(root), nullptr);
    EXPECT_EQ(root->getContentSize(), Size(100, 50));
    Node* plain = childOfKind(root, 0);
    // Position type 1 counts from the top of the 100 x 50 root.
    EXPECT_EQ(plain->getPosition(), Vec2(10, 30));
    // Size type 2 is relative to the container.
    EXPECT_EQ(plain->getContentSize(), Size(50, 40));
    // The two axes carry different values here and in the scale, rotation and skew checks, so a
    // reader that swapped x and y would be caught.
    EXPECT_EQ(plain->getAnchorPoint(), Vec2(0.25f, 0.75f));
    EXPECT_FLOAT_EQ(plain->getScaleX(), 2);
    EXPECT_FLOAT_EQ(plain->getScaleY(), 3);
    EXPECT_FLOAT_EQ(plain->getRotationSkewX(), 5);
    EXPECT_FLOAT_EQ(plain->getRotationSkewY(), 6);
    EXPECT_FLOAT_EQ(plain->getSkewX(), 7);
    EXPECT_FLOAT_EQ(plain->getSkewY(), 8);
    EXPECT_EQ(plain->getTag(), 42);
    // The desktop-only "visible false" was read and not applied.
    EXPECT_TRUE(plain->isVisible());
    EXPECT_TRUE(plain->isIgnoreAnchorPointForPosition());
    // An unknown property is reported by name and its value is still consumed. If it were not, the
    // properties and nodes after it would be read from the wrong offset.
    EXPECT_TRUE(logged("Unexpected property: 'lockedPoint'!"));
    EXPECT_TRUE(logged("Unexpected property: 'walk'!"));
    // Members reach the owner; user objects are cleared after the load.
    EXPECT_EQ(owner->members["plainNode"], plain);
    EXPECT_EQ(plain->getUserObject(), nullptr);
}

TEST_F(AllProperties, LayerSpriteAndLabelProperties)
{
    auto* colour = dynamic_cast<LayerColor*>(childOfKind(root, 1));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getColor(), Color3B(10, 20, 30));
    EXPECT_EQ(colour->getOpacity(), 128);
    EXPECT_EQ(colour->getBlendFunc().src, 1u);
    EXPECT_EQ(colour->getBlendFunc().dst, 0x303u);
    // The search is for the bare property name, so a log line of any kind that mentions it fails
    // the test. Both names must be accepted silently, unlike the unknown ones on the plain node.
    EXPECT_FALSE(logged("isMouseEnabled"));
    EXPECT_FALSE(logged("isKeyboardEnabled"));

    auto* gradient = dynamic_cast<LayerGradient*>(childOfKind(root, 2));
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getStartColor(), Color3B(255, 0, 0));
    EXPECT_EQ(gradient->getEndColor(), Color3B(0, 0, 255));
    EXPECT_EQ(gradient->getStartOpacity(), 200);
    EXPECT_EQ(gradient->getEndOpacity(), 100);
    EXPECT_EQ(gradient->getVector(), Vec2(1, 0));
    EXPECT_EQ(gradient->getAnchorPoint(), Vec2(0.5f, 0.5f));

    auto* sprite = dynamic_cast<Sprite*>(childOfKind(root, 3));
    ASSERT_NE(sprite, nullptr);
    // The frame is fetched from the shared cache by name, after the load. The sprite must display
    // this frame, not merely some texture of the same size.
    SpriteFrame* f1 = SpriteFrameCache::getInstance()->getSpriteFrameByName("f1.png");
    ASSERT_NE(f1, nullptr);
    EXPECT_TRUE(sprite->isFrameDisplayed(f1));
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());
    EXPECT_EQ(sprite->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(sprite->getOpacity(), 77);
    EXPECT_EQ(sprite->getBlendFunc().dst, 1u);

    auto* whole = dynamic_cast<Sprite*>(childOfKind(root, 4));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getContentSize(), Size(4, 2));

    auto* bm = dynamic_cast<Label*>(childOfKind(root, 5));
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->getString(), "AB");
    // Only part of the path is compared, so a folder in front of the file name does not matter.
    EXPECT_NE(bm->getBMFontFilePath().find("font.fnt"), std::string::npos);
    EXPECT_EQ(bm->getColor(), Color3B(9, 8, 7));

    auto* ttf = dynamic_cast<Label*>(childOfKind(root, 6));
    ASSERT_NE(ttf, nullptr);
    EXPECT_EQ(ttf->getString(), "Hi");
    EXPECT_EQ(ttf->getSystemFontName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(ttf->getSystemFontSize(), 12);
    EXPECT_EQ(ttf->getHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(ttf->getVerticalAlignment(), TextVAlignment::CENTER);
    EXPECT_EQ(ttf->getDimensions(), Size(120, 40));
}

TEST_F(AllProperties, NineSliceScrollMenuButtonAndParticles)
{
    auto* nine = dynamic_cast<ui::Scale9Sprite*>(childOfKind(root, 7));
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->getContentSize(), Size(60, 30));
    // Four different insets show that each one reaches its own side.
    EXPECT_FLOAT_EQ(nine->getInsetLeft(), 2);
    EXPECT_FLOAT_EQ(nine->getInsetTop(), 3);
    EXPECT_FLOAT_EQ(nine->getInsetRight(), 4);
    EXPECT_FLOAT_EQ(nine->getInsetBottom(), 5);
    EXPECT_EQ(nine->getColor(), Color3B(50, 60, 70));
    EXPECT_EQ(nine->getAnchorPoint(), Vec2::ZERO);

    auto* scroll = dynamic_cast<extension::ScrollView*>(childOfKind(root, 8));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getViewSize(), Size(80, 40));
    EXPECT_FALSE(scroll->isClippingToBounds());
    EXPECT_FALSE(scroll->isBounceable());
    EXPECT_EQ(scroll->getDirection(), extension::ScrollView::Direction::VERTICAL);
    EXPECT_FLOAT_EQ(scroll->getScale(), 2);
    ASSERT_NE(scroll->getContainer(), nullptr);
    // The content size belongs to the container inside the scroll view, while the 80 x 40 checked
    // above is the visible window.
    EXPECT_EQ(scroll->getContainer()->getContentSize(), Size(200, 300));

    auto* menu = dynamic_cast<Menu*>(childOfKind(root, 9));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getChildren().size(), 1);
    auto* item = dynamic_cast<MenuItemImage*>(menu->getChildren().at(0));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(owner->members["item"], item);
    // The document leaves the item disabled, so it is enabled before it is activated. The owner's
    // counter then proves that the callback was bound during the load, with no touch event needed.
    item->setEnabled(true);
    item->activate();
    EXPECT_EQ(owner->items, 1);

    auto* button = dynamic_cast<extension::ControlButton*>(childOfKind(root, 10));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitleForState(extension::Control::State::NORMAL), "Go");
    // Titles are kept per state, so the disabled text must differ from the normal one instead of
    // falling back to it.
    EXPECT_EQ(button->getTitleForState(extension::Control::State::DISABLED), "OK");
    EXPECT_EQ(button->getTitleColorForState(extension::Control::State::NORMAL), Color3B(200, 100, 50));
    EXPECT_FLOAT_EQ(button->getTitleTTFSizeForState(extension::Control::State::NORMAL), 18);
    EXPECT_EQ(button->getLabelAnchorPoint(), Vec2(0.5f, 0.25f));
    EXPECT_EQ(button->getPreferredSize(), Size(90, 30));
    EXPECT_FALSE(button->getZoomOnTouchDown());
    // The event is sent straight to the control, and a count of exactly 1 shows that the owner's
    // handler was attached once.
    button->sendActionsForControlEvents(extension::Control::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(owner->controls, 1);

    auto* particles = dynamic_cast<ParticleSystemQuad*>(childOfKind(root, 11));
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->getEmitterMode(), ParticleSystem::Mode::RADIUS);
    EXPECT_EQ(particles->getPosVar(), Vec2(3, 4));
    EXPECT_FLOAT_EQ(particles->getEmissionRate(), 25);
    EXPECT_FLOAT_EQ(particles->getDuration(), -1);
    EXPECT_EQ(particles->getTotalParticles(), 50);
    EXPECT_FLOAT_EQ(particles->getLife(), 2);
    EXPECT_FLOAT_EQ(particles->getLifeVar(), 0.5f);
    // Radius and rotation speed go with the radius mode checked above, so they only make sense
    // once that mode has been applied.
    EXPECT_FLOAT_EQ(particles->getStartRadius(), 10);
    EXPECT_FLOAT_EQ(particles->getRotatePerSecondVar(), 9);
    EXPECT_FLOAT_EQ(particles->getStartColor().g, 0.5f);
    EXPECT_FLOAT_EQ(particles->getEndColorVar().r, 0);
    EXPECT_NE(particles->getTexture(), nullptr);
    EXPECT_TRUE(particles->isBlendAdditive());
}

TEST_F(AllProperties, ANestedDocumentReplacesItsFileNode)
{
    Node* nested = childOfKind(root, 12);
    auto* sprite = dynamic_cast<Sprite*>(nested);
    ASSERT_NE(sprite, nullptr);
    // The file node is only a placeholder. After the load its place in the parent is held by the
    // root of the nested document, which carries the position, rotation, scale and tag checked
    // below.
    EXPECT_EQ(dynamic_cast<TPBFile*>(nested), nullptr);
    EXPECT_EQ(sprite->getPosition(), Vec2(5, 6));
    EXPECT_FLOAT_EQ(sprite->getRotation(), 45);
    EXPECT_FLOAT_EQ(sprite->getScaleX(), 1.5f);
    EXPECT_FLOAT_EQ(sprite->getScaleY(), 2.5f);
    EXPECT_EQ(sprite->getTag(), 7);
    EXPECT_TRUE(sprite->isVisible());
    // The nested root lists "anchorPoint" as overridable, not "skew"; only the first extra
    // property is tested against the list.
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(1, 1));
    EXPECT_FLOAT_EQ(sprite->getSkewX(), 0);
    // A nested root keeps its user object, unlike the plain node, whose own is cleared. It holds
    // the manager of the inner document, which must not be the outer one, or the two sets of
    // animations would be mixed.
    auto* innerManager = dynamic_cast<TPBAnimationManager*>(sprite->getUserObject());
    ASSERT_NE(innerManager, nullptr);
    EXPECT_NE(innerManager, reader->getAnimationManager());
    EXPECT_EQ(root->getUserObject(), reader->getAnimationManager());
}

using NestingGuards = BuilderTest;

// Two limits are tested apart from each other: documents that include documents, and node records
// nested inside a single document. A refusal gives no partial tree, only null and a message that
// names the reason.
TEST_F(NestingGuards, DocumentsThatNestThemselvesOrTooDeepAreRefused)
{
    struct Case
    {
        const char* file;
        const char* message;
    } cases[] = {
        {"self", "nests itself"},
        {"loop_a", "nests itself"},
        {"chain0", "documents nest deeper than"},
        {"deep_nodes", "node records nest too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The first two cases expect the same text, so the second could pass on the message of the
        // first if the log were kept.
        capturedLog().clear();
        EXPECT_EQ(newReader()->loadNodeGraphFromFile(c.file), nullptr);
        EXPECT_TRUE(logged(c.message)) << capturedLog();
    }
    // A chain that stays within the limit loads.
    EXPECT_NE(newReader()->loadNodeGraphFromFile("chain10"), nullptr) << capturedLog();
}

TEST_F(ReaderDocuments, ButtonBackgroundIsANineSliceStretchedToItsTitle)
{
    Node* root = newReader()->loadNodeGraphFromFile("button", Owner::create(), Size(64, 64));
    ASSERT_NE(root, nullptr) << capturedLog();
    ASSERT_EQ(root->getChildren().size(), 1);
    auto* button = dynamic_cast<extension::ControlButton*>(root->getChildren().at(0));
    ASSERT_NE(button, nullptr);
    ui::Scale9Sprite* background = button->getBackgroundSprite();
    ASSERT_NE(background, nullptr);
    const float width = background->getContentSize().width;
    // The lower bound puts the probes well outside an unstretched 8-pixel block, which would cover
    // about 28 to 36 around the centre. The upper bound of 56 keeps left at 4 or more, so the
    // probe at left - 3 stays inside the 64-pixel view.
    ASSERT_GT(width, 30) << "the title is wider than the 8-pixel frame";
    ASSERT_LT(width, 56);

    // Drawing has to come first, because the checks below read pixels back from the view.
    talp::test::renderNode(root);
    const auto white = [](const talp::test::Pixel& p) { return p.r > 200 && p.g > 200 && p.b > 200; };
    // The edges are worked out around x = 32, the middle of the view, and rounded inwards. A width
    // of 40 gives 12 and 52, so the probes are at 13 and 50 inside the background and at 9 outside
    // it.
    const int left = int(std::ceil(32 - width / 2));
    const int right = int(std::floor(32 + width / 2));
    // The whole width is the frame's white, stretched, not an 8-pixel block in the middle.
    EXPECT_TRUE(white(talp::test::readPixel(left + 1, 32)));
    EXPECT_TRUE(white(talp::test::readPixel(right - 2, 32)));
    EXPECT_FALSE(white(talp::test::readPixel(left - 3, 32)));
}

using DamagedDocuments = BuilderTest;

TEST_F(DamagedDocuments, EveryTruncationFailsWithALogLine)
{
    for (const char* name : {"all_props.ccbi", "anim.ccbi", "script.ccbi"}) {
        std::vector<unsigned char> whole = fileBytes(name);
        ASSERT_FALSE(whole.empty());
        // The undamaged file must load first. Otherwise the failures below could come from the
        // file itself rather than from the cut.
        ASSERT_NE(newReader()->loadNodeGraphFromData(dataOf(whole), Owner::create(), Size(100, 100)), nullptr);
        // Starting at 5 keeps the signature and the version byte, so each cut gets past those
        // checks and fails further in. The last cut drops a single byte and must still be refused.
        for (size_t cut = 5; cut < whole.size(); ++cut) {
            std::vector<unsigned char> part(whole.begin(), whole.begin() + long(cut));
            capturedLog().clear();
            Node* root = newReader()->loadNodeGraphFromData(dataOf(part), Owner::create(), Size(100, 100));
            EXPECT_EQ(root, nullptr) << name << " cut at " << cut;
            EXPECT_TRUE(logged("TPBReader: cannot read the document")) << name << " cut at " << cut;
        }
        // Every cut leaves a reader and an owner behind, so the pool is emptied once per file.
        // Nothing created in the loop may be used after this.
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(DamagedDocuments, FlippedBytesNeverReadOutside)
{
    std::vector<unsigned char> whole = fileBytes("all_props.ccbi");
    // A fixed seed makes the same 300 damaged inputs on each run, so a failure can be repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the intact bytes, so the damage never adds up beyond three
        // flipped bits.
        std::vector<unsigned char> bad = whole;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The first six bytes are left alone, which keeps the signature and version valid and
            // lets the damage reach the code behind them. The file must be longer than six bytes,
            // or the remainder would divide by zero.
            size_t at = 6 + (seed >> 8) % (bad.size() - 6);
            // Three bits of the seed choose the bit to flip. The first seed is 3554416254; shifted
            // right by 4 it leaves remainder 7 by 8, so the mask is 0x80.
            bad[at] ^= (unsigned char)(1u << ((seed >> 4) % 8));
        }
        // Only that it returns and stays inside the data (the sanitizer build checks the reads).
        newReader()->loadNodeGraphFromData(dataOf(bad), Owner::create(), Size(100, 100));
        // Empties the pool at rounds 0, 50 and so on up to 250, so that trees and owners do not
        // pile up over the whole run.
        if (round % 50 == 0) talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}
