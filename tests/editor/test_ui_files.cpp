// UI files: one screen written as JSON of the newer schema and as the old binary tree loads into
// equal widget trees and draws the same pixels; the older schema's class names and key rules;
// damaged and truncated files fail cleanly; the UI file path rule. A file's members load the same
// in any order: the widgets are built as they are read, or from the whole document where the
// file names what they need after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/editor/readers/widgets/WidgetPropertiesReader.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/text/BMFontConfiguration.h"
#include "talp/ui/Button.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/ListView.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/PageView.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"
#include "talp/ui/TextField.h"
#include "tests/editor/UiTreeWriter.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using studio::GUIReader;

namespace {

// The folder is written once, on the first call, and its path is kept for the rest of the process.
// The cases therefore share it: a file written by one test stays there for the next, so a test
// that needs a file to be absent has to remove it itself.
const std::string& fixtureDir()
{
    static const std::string dir = test::writeFixtures("editor");
    return dir;
}

// Replaces the whole file, so a shorter text leaves no tail of a longer one behind; the damage
// tests rewrite the same name many times and depend on this. An output stream creates files but
// not folders, so the folder part of the name must exist before the call.
void writeBytes(const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(fixtureDir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Goes through the byte writer so that the text reaches the disk unchanged: binary mode translates
// no line ends, and no terminating zero is added.
void writeText(const std::string& name, const std::string& text)
{
    writeBytes(name, std::vector<unsigned char>(text.begin(), text.end()));
}

// Writes a JSON UI both as JSON and as the binary tree; the document is given in JSON text.
void writeBothForms(const std::string& stem, const std::string& json)
{
    // Both files come from the same text, so a difference between the loaded trees comes from the
    // writer or the readers. The assertion returns from this helper alone; the calling test goes
    // on and then fails at its own load checks.
    rapidjson::Document doc;
    doc.Parse<0>(json.c_str());
    ASSERT_FALSE(doc.HasParseError()) << stem;
    writeText(stem + ".json", json);
    writeBytes(stem + ".bin", uitest::UiTreeWriter().file(doc, true));
}

// Everything the readers set that both forms carry, one line per widget, depth first.
void describe(Node* node, std::ostringstream& out, int depth)
{
    // The lines are compared as text, so each value has to print in a stable, readable way.
    // Opacity and colour channels are cast to int because a byte-sized channel would be streamed
    // as a character instead of a number. The indent of two spaces per level makes a widget under
    // the wrong parent show up as a difference.
    out << std::string(depth * 2, ' ') << typeid(*node).name() << " '" << node->getName() << "' pos "
        << node->getPositionX() << "," << node->getPositionY() << " size " << node->getContentSize().width << "x"
        << node->getContentSize().height << " anchor " << node->getAnchorPoint().x << "," << node->getAnchorPoint().y
        << " scale " << node->getScaleX() << "," << node->getScaleY() << " rot " << node->getRotation() << " vis "
        << node->isVisible() << " op " << int(node->getOpacity()) << " col " << int(node->getColor().r) << ","
        << int(node->getColor().g) << "," << int(node->getColor().b) << " tag " << node->getTag() << " z "
        << node->getLocalZOrder();
    // These are separate tests, not an else chain, so a widget deriving from several of the
    // classes adds the values of each one. A new widget kind can be covered by one more line here
    // without touching the others.
    if (auto* w = dynamic_cast<ui::Widget*>(node))
        out << " atag " << w->getActionTag() << " touch " << w->isTouchEnabled() << " flip " << w->isFlippedX()
            << w->isFlippedY() << " ignore " << w->isIgnoreContentAdaptWithSize();
    if (auto* b = dynamic_cast<ui::Button*>(node))
        out << " title '" << b->getTitleText() << "' " << b->getTitleFontSize() << " s9 " << b->isScale9Enabled();
    if (auto* t = dynamic_cast<ui::Text*>(node)) out << " text '" << t->getString() << "' " << t->getFontSize();
    if (auto* c = dynamic_cast<ui::CheckBox*>(node)) out << " selected " << c->isSelected();
    if (auto* s = dynamic_cast<ui::Slider*>(node)) out << " percent " << s->getPercent();
    if (auto* f = dynamic_cast<ui::TextField*>(node))
        out << " field '" << f->getString() << "' '" << f->getPlaceHolder() << "' max " << f->getMaxLength() << " pw "
            << f->isPasswordEnabled() << f->getPasswordStyleText();
    if (auto* l = dynamic_cast<ui::LoadingBar*>(node)) out << " bar " << l->getPercent();
    if (auto* a = dynamic_cast<ui::TextAtlas*>(node)) out << " atlas '" << a->getString() << "'";
    if (auto* f = dynamic_cast<ui::TextBMFont*>(node)) out << " bmf '" << f->getString() << "'";
    if (auto* l = dynamic_cast<ui::Layout*>(node))
        out << " bg " << int(l->getBackGroundColorType()) << " " << int(l->getBackGroundColor().b) << " "
            << int(l->getBackGroundColorOpacity()) << " clip " << l->isClippingEnabled() << " type "
            << l->getLayoutType();
    if (auto* s = dynamic_cast<ui::ScrollView*>(node))
        out << " dir " << s->getDirection() << " bounce " << s->isBounceEnabled() << " inner "
            << s->getInnerContainerSize().width << "x" << s->getInnerContainerSize().height;
    if (auto* l = dynamic_cast<ui::ListView*>(node))
        out << " items " << l->getItems().size() << " gravity " << l->getGravity() << " margin " << l->getItemsMargin();
    if (auto* p = dynamic_cast<ui::PageView*>(node)) out << " pages " << p->getPages().size();
    out << "\n";
    // Children are visited in the order the node holds them, so two trees with the same widgets in
    // another order give different texts. Both this order and the parent are therefore part of
    // what the tests compare.
    for (Node* child : node->getChildren())
        describe(child, out, depth + 1);
}

// A null node gives an empty text. Two failed loads would thus compare as equal, which is why
// callers first check that the root is not null or that the text is not empty.
std::string describe(Node* node)
{
    std::ostringstream out;
    if (node) describe(node, out, 0);
    return out.str();
}

// Looks at direct children alone and stops at the first one with the name; a child of that name
// that is not a widget also gives null. To reach a deeper widget, call it again on the result, as
// is done for a child inside a button.
ui::Widget* named(Node* parent, const std::string& name)
{
    for (Node* child : parent->getChildren())
        if (child->getName() == name) return dynamic_cast<ui::Widget*>(child);
    return nullptr;
}

// Builds the image object of the newer schema. Type 0 names an image file; type 1 is used with the
// name of a frame in a sprite sheet, as in the sheet test, where "sheet_red.png" is a frame and
// not a file.
std::string image(const char* path, int type = 0)
{
    return std::string("{\"path\": \"") + path + "\", \"plistFile\": \"\", \"resourceType\": " + std::to_string(type) +
           "}";
}

// One 64 x 64 screen: a blue panel with a red image, a green button and a check box drawn, and
// every other widget kind hidden beside them. Both forms give every key, so they agree.
std::string screenJson()
{
    // With an anchor of 0, 0 and a scale of 1, a widget's x and y are its corner, so the area it
    // covers can be worked out from the numbers alone: x 4 and width 16 cover 4 up to 20. With
    // ignoreSize false the width and height in the file apply instead of the image's own.
    const std::string common = "\"ignoreSize\": false, \"sizeType\": 0, \"positionType\": 0, \"sizePercentX\": 0, "
                               "\"sizePercentY\": 0, \"positionPercentX\": 0, \"positionPercentY\": 0, "
                               "\"anchorPointX\": 0, \"anchorPointY\": 0, \"scaleX\": 1, \"scaleY\": 1, "
                               "\"rotation\": 0, \"opacity\": 255, \"colorR\": 255, \"colorG\": 255, \"colorB\": 255, "
                               "\"ZOrder\": 0, \"touchAble\": false, \"flipX\": false, \"flipY\": false";
    // The extra keys and the children are pasted in as raw JSON, so they must be comma-separated
    // lists with no comma at either end; an empty list of extra keys also leaves out the comma
    // before it. The action tag is derived from the tag, so tag 2 gives 102, and a reader that
    // mixes up the two is noticed.
    auto widget = [&](const char* cls, const char* name, int x, int y, int w, int h, bool visible, int tag,
                      const std::string& own, const std::string& children = "") {
        return std::string("{\"classname\": \"") + cls + "\", \"options\": {" + common + ", \"name\": \"" + name +
               "\", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
               ", \"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
               ", \"visible\": " + (visible ? "true" : "false") + ", \"tag\": " + std::to_string(tag) +
               ", \"actiontag\": " + std::to_string(100 + tag) + (own.empty() ? "" : ", " + own) +
               "}, \"children\": [" + children + "]}";
    };
    // Colour type 1 fills the panel with the plain background colour, here pure blue. The pixel
    // checks count on that blue wherever no visible widget lies on top.
    const std::string panelKeys = "\"clipAble\": false, \"backGroundScale9Enable\": false, \"colorType\": 1, "
                                  "\"bgColorR\": 0, \"bgColorG\": 0, \"bgColorB\": 255, \"bgColorOpacity\": 255, "
                                  "\"bgStartColorR\": 255, \"bgStartColorG\": 255, \"bgStartColorB\": 255, "
                                  "\"bgEndColorR\": 0, \"bgEndColorG\": 0, \"bgEndColorB\": 0, \"vectorX\": 0, "
                                  "\"vectorY\": -0.5, \"layoutType\": 0";
    // The values differ from those of the root panel on purpose: type 0 against 1, blue 3 against
    // 255, opacity 50 against 255 and layout type 1 against 0. The description prints these four,
    // so a reader that handles them differently in one form changes the text.
    const std::string hiddenPanel = "\"clipAble\": false, \"backGroundScale9Enable\": false, \"colorType\": 0, "
                                    "\"bgColorR\": 1, \"bgColorG\": 2, \"bgColorB\": 3, \"bgColorOpacity\": 50, "
                                    "\"bgStartColorR\": 0, \"bgStartColorG\": 0, \"bgStartColorB\": 0, "
                                    "\"bgEndColorR\": 0, \"bgEndColorG\": 0, \"bgEndColorB\": 0, \"vectorX\": 0, "
                                    "\"vectorY\": 0, \"layoutType\": 1";
    const std::string button = "\"scale9Enable\": false, \"normalData\": " + image("green.png") +
                               ", \"text\": \"\", \"textColorR\": 255, \"textColorG\": 255, \"textColorB\": 255, "
                               "\"fontSize\": 14, \"fontName\": \"\"";
    // The visible widgets do not overlap, so each can be probed alone. The button's inner image is
    // hidden but lies over the spot where the button is probed: pixel 47, 43 is 7, 3 inside the
    // button, and the image covers 2 to 10 there. If it were drawn, the probe would find white
    // instead of green.
    std::vector<std::string> children = {
        widget("ImageView", "img", 4, 4, 16, 16, true, 2,
               "\"fileNameData\": " + image("red.png") + ", \"scale9Enable\": false"),
        widget("Button", "btn", 40, 40, 16, 8, true, 3, button,
               widget("ImageView", "inner", 2, 2, 8, 8, false, 30, "\"fileNameData\": " + image("white.png"))),
        widget("CheckBox", "check", 40, 4, 8, 8, true, 4,
               "\"backGroundBoxData\": " + image("white.png") + ", \"frontCrossData\": " + image("yellow.png")),
        widget("Label", "label", 4, 40, 30, 12, false, 5,
               "\"touchScaleEnable\": true, \"text\": \"Hi\", \"fontSize\": 10, \"fontName\": \"\", "
               "\"hAlignment\": 1, \"vAlignment\": 2"),
        widget("Slider", "slider", 0, 30, 40, 8, false, 6,
               "\"scale9Enable\": false, \"percent\": 30, \"barFileNameData\": " + image("white.png") +
                   ", \"ballNormalData\": " + image("yellow.png")),
        widget("TextField", "field", 0, 20, 40, 12, false, 7,
               "\"placeHolder\": \"type\", \"text\": \"abc\", \"fontSize\": 12, \"fontName\": \"\", "
               "\"maxLengthEnable\": true, \"maxLength\": 5, \"passwordEnable\": true, \"passwordStyleText\": \"#\""),
        widget("LoadingBar", "bar", 0, 10, 8, 8, false, 8,
               "\"textureData\": " + image("white.png") +
                   ", \"scale9Enable\": false, \"direction\": 1, "
                   "\"percent\": 40"),
        widget("ListView", "list", 0, 0, 30, 30, false, 9,
               hiddenPanel + ", \"innerWidth\": 30, \"innerHeight\": 60, \"direction\": 1, \"bounceEnable\": true, "
                             "\"gravity\": 2, \"itemMargin\": 3",
               widget("Button", "item1", 0, 0, 16, 8, true, 91, button) + "," +
                   widget("Button", "item2", 0, 0, 16, 8, true, 92, button)),
        widget("PageView", "pages", 0, 0, 30, 30, false, 10, hiddenPanel,
               widget("Panel", "page1", 0, 0, 30, 30, true, 101, hiddenPanel) + "," +
                   widget("Panel", "page2", 0, 0, 30, 30, true, 102, hiddenPanel) + "," +
                   widget("Button", "stray", 0, 0, 16, 8, true, 103, button)),
        widget("LabelAtlas", "atlas", 0, 50, 24, 12, false, 11,
               "\"charMapFileData\": " + image("digits.png") +
                   ", \"stringValue\": \"123\", \"itemWidth\": 8, \"itemHeight\": 12, \"startCharMap\": \"0\""),
        widget("LabelBMFont", "bmf", 20, 50, 16, 12, false, 12,
               "\"fileNameData\": " + image("font.fnt") + ", \"text\": \"AB\""),
    };
    // Joins the widgets with commas between them; the test for an empty list keeps a comma from
    // appearing before the first, which would make the JSON invalid.
    std::string list;
    for (const std::string& c : children)
        list += (list.empty() ? "" : ",") + c;
    // The root is given a size of 0 x 0, so it can cover the screen only if the reader applies the
    // design size of 64 x 64. The version puts the file in the newer schema.
    return "{\"version\": \"1.6.0.0\", \"textures\": [], \"designWidth\": 64, \"designHeight\": 64, "
           "\"widgetTree\": " +
           widget("Panel", "root", 0, 0, 0, 0, true, 1, panelKeys, list) + ", \"animation\": {}}";
}

// Each case gets a 64 x 64 view and the fixture folder as search path, which is why the tests name
// files relative to it, such as "ui/screen.json". The widgets that the readers return are not
// released by the tests; they go when the release pool is cleared, so a widget pointer must not be
// used after that.
class UiFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the body of the case, so no test goes
        // on to load or draw without a surface. The clean-up in TearDown still runs.
        ASSERT_TRUE(test::attachHeadlessView("editor", 64, 64)) << "no headless GL surface";
        FileUtils::getInstance()->setSearchPaths({fixtureDir() + "/"});
    }
    void TearDown() override
    {
        // Lets go of the widget trees the case has loaded, so that they do not live on into the
        // next one. Tests that load many files in a loop do the same after each round.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        // The program empties the bitmap-font configuration cache at shut-down; so does each case.
        BMFontConfiguration::purgeCache();
    }
};

// Allows each channel a difference of up to 7, so 248 still counts as 255 but 247 does not. The
// subtraction has to give a signed result, because a pixel darker than the wanted colour makes it
// negative before the absolute value is taken.
bool near(const test::Pixel& p, uint8_t r, uint8_t g, uint8_t b)
{
    return std::abs(p.r - r) < 8 && std::abs(p.g - g) < 8 && std::abs(p.b - b) < 8;
}

// Draws the tree first; the pixel reads below look at that frame. The probes follow from the
// layout: the image covers 4 to 20 both ways, the button x 40 to 56 and y 40 to 48, the check box
// x 40 to 48 and y 4 to 12. The area counted at the end starts at y 20, where the image ends, and
// stops at x 40, where the button and the check box begin, so all of it has to be blue.
void expectScreenPixels(Node* root)
{
    test::renderNode(root);
    EXPECT_TRUE(near(test::readPixel(10, 10), 255, 0, 0)) << std::hex << test::readPixel(10, 10).rgba();
    EXPECT_TRUE(near(test::readPixel(47, 43), 0, 255, 0)) << std::hex << test::readPixel(47, 43).rgba();
    // A check box starts unselected: its box shows without the cross.
    EXPECT_TRUE(near(test::readPixel(43, 7), 255, 255, 255)) << std::hex << test::readPixel(43, 7).rgba();
    // This point lies inside the hidden slider, which covers x 0 to 40 and y 30 to 38, so blue
    // here also shows that the slider is not drawn.
    EXPECT_TRUE(near(test::readPixel(30, 30), 0, 0, 255)) << std::hex << test::readPixel(30, 30).rgba();
    // Near the far corner, blue shows that the root panel has really grown from 0 x 0 to the
    // design size.
    EXPECT_TRUE(near(test::readPixel(62, 62), 0, 0, 255)) << std::hex << test::readPixel(62, 62).rgba();
    // The hidden widgets draw nothing over the panel.
    EXPECT_EQ(test::countPixels(0, 20, 40, 40, [](const test::Pixel& p) { return !near(p, 0, 0, 255); }), 0);
}

} // namespace

TEST_F(UiFileTest, BothFormsLoadIntoEqualTreesAndDrawTheScreen)
{
    writeBothForms("ui/screen", screenJson());
    GUIReader* reader = GUIReader::getInstance();
    ui::Widget* fromJson = reader->widgetFromJsonFile("ui/screen.json");
    ASSERT_NE(fromJson, nullptr);
    // Loading a file sets the reader's path to the folder part of the name, with its slash. The
    // names inside the file, such as "red.png", are written without that folder.
    EXPECT_EQ(reader->getFilePath(), "ui/");
    ui::Widget* fromBinary = reader->widgetFromBinaryFile("ui/screen.bin");
    ASSERT_NE(fromBinary, nullptr);
    // The detailed checks below look at the JSON tree alone. What they say about the binary tree
    // rests on this equality, as far as the description prints the value, so a new property needs
    // a place in the description to be compared between the forms.
    EXPECT_EQ(describe(fromJson), describe(fromBinary));

    // The design size sizes a root panel that has none; the rest as the file says.
    EXPECT_EQ(fromJson->getContentSize(), Size(64, 64));
    auto* image = dynamic_cast<ui::ImageView*>(named(fromJson, "img"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getTag(), 2);
    // The generator writes 100 plus the tag, so 2 becomes 102.
    EXPECT_EQ(image->getActionTag(), 102);
    auto* list = dynamic_cast<ui::ListView*>(named(fromJson, "list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getItems().size(), 2u);
    EXPECT_EQ(list->getGravity(), 2);
    EXPECT_FLOAT_EQ(list->getItemsMargin(), 3);
    auto* pages = dynamic_cast<ui::PageView*>(named(fromJson, "pages"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->getPages().size(), 2u); // the button is no page and is dropped
    EXPECT_EQ(named(pages, "stray"), nullptr);
    auto* field = dynamic_cast<ui::TextField*>(named(fromJson, "field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getMaxLength(), 5);
    EXPECT_STREQ(field->getPasswordStyleText(), "#");
    auto* atlas = dynamic_cast<ui::TextAtlas*>(named(fromJson, "atlas"));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getString(), "123");
    // The width is 24 by either route: it is the width in the file, and also three digits of 8
    // each.
    EXPECT_FLOAT_EQ(atlas->getContentSize().width, 24);
    auto* font = dynamic_cast<ui::TextBMFont*>(named(fromJson, "bmf"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getString(), "AB");
    EXPECT_FLOAT_EQ(font->getContentSize().width, 16);
    auto* slider = dynamic_cast<ui::Slider*>(named(fromJson, "slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getPercent(), 30);

    expectScreenPixels(fromJson);
    expectScreenPixels(fromBinary);
}

namespace {

// Sorted and Reversed change the objects at all levels, while TreeEarly changes the outermost
// object alone and leaves the widgets as they were.
enum class MemberOrder
{
    Sorted,
    Reversed,
    TreeEarly
};

// A copy of value with every object's members sorted by name, as the editor writes them
// ("children" before "classname" and "options", "widgetTree" last), or reversed ("widgetTree"
// before "version" and "textures", a widget's class after its options and children), or the
// file's tree right after its version and sprite sheets (its design size after it).
rapidjson::Value reordered(const rapidjson::Value& value, MemberOrder order, rapidjson::Document::AllocatorType& a,
                           bool file = true)
{
    // Elements of an array keep their order whatever the mode, because the order of the children
    // decides the order of the widgets, and the expected tree has to stay the same. The flag for
    // the outermost object is switched off for everything below it.
    if (value.IsArray()) {
        rapidjson::Value out(rapidjson::kArrayType);
        for (const rapidjson::Value& element : value.GetArray())
            out.PushBack(reordered(element, order, a, false), a);
        return out;
    }
    // Numbers, texts, booleans and null are copied with the target's allocator, so the copy does
    // not depend on the memory of the document it was read from.
    if (!value.IsObject()) return rapidjson::Value(value, a);
    // Pointers to the members are sorted instead of the members themselves, since the source is
    // constant and its values can be copied just once, in the final order. They stay valid because
    // nothing changes the source meanwhile.
    std::vector<const rapidjson::Value::Member*> members;
    for (const auto& member : value.GetObject())
        members.push_back(&member);
    // Puts the version first, the sprite sheets second, the tree third and the rest after them.
    // For the test screen this gives version, textures, widgetTree, designWidth, designHeight,
    // animation: the members of rank 3 keep their order because the sort is stable.
    const auto rank = [](const rapidjson::Value::Member* m) {
        const std::string name = m->name.GetString();
        return name == "version" ? 0 : name == "textures" ? 1 : name == "widgetTree" ? 2 : 3;
    };
    // Names are compared byte by byte, so capitals come before small letters: "ZOrder" lands in
    // front of "actiontag".
    if (order == MemberOrder::Sorted)
        std::stable_sort(members.begin(), members.end(), [](const auto* x, const auto* y) {
            return std::string(x->name.GetString()) < y->name.GetString();
        });
    else if (order == MemberOrder::Reversed)
        std::reverse(members.begin(), members.end());
    else if (file)
        std::stable_sort(members.begin(), members.end(),
                         [&](const auto* x, const auto* y) { return rank(x) < rank(y); });
    // The name and the value are both made with the target's allocator before they are added,
    // because adding a member moves them into the object and does not copy them.
    rapidjson::Value out(rapidjson::kObjectType);
    for (const auto* member : members)
        out.AddMember(rapidjson::Value(member->name, a), reordered(member->value, order, a, false), a);
    return out;
}

std::string reorderedText(const std::string& json, MemberOrder order)
{
    rapidjson::Document doc;
    doc.Parse<0>(json.c_str());
    rapidjson::Document out;
    // The cast selects the assignment of a plain value, which takes over the finished tree and
    // leaves the document's own allocator in place. The tree's memory belongs to that allocator,
    // so it has to be the one passed to the copy.
    static_cast<rapidjson::Value&>(out) = reordered(doc, order, out.GetAllocator());
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    out.Accept(writer);
    return text.GetString();
}

} // namespace

TEST_F(UiFileTest, MembersInAnyOrderLoadTheSameTree)
{
    GUIReader* reader = GUIReader::getInstance();
    writeText("ui/screen.json", screenJson());
    // The expected tree is kept as text and not as a pointer, because the pool is cleared at the
    // end of each round below and the first tree goes with it.
    const std::string expected = describe(reader->widgetFromJsonFile("ui/screen.json"));
    ASSERT_FALSE(expected.empty());
    // In the reversed and the tree-early order the design size comes after the root panel, which
    // has a size of 0 x 0 in the file. The description must still show 64 x 64, so the JSON reader
    // has to find the design size even when it is named late.
    for (MemberOrder order : {MemberOrder::Sorted, MemberOrder::Reversed, MemberOrder::TreeEarly}) {
        SCOPED_TRACE(int(order));
        const std::string json = reorderedText(screenJson(), order);
        // Guards the test itself: if the reordering had lost the widgets, the load below would be
        // judged on the wrong text.
        ASSERT_NE(json.find("children"), std::string::npos);
        writeText("ui/ordered.json", json);
        ui::Widget* root = reader->widgetFromJsonFile("ui/ordered.json");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(describe(root), expected);
        expectScreenPixels(root);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

// The sprite sheets a file names are loaded before its widgets, wherever the file names them.
TEST_F(UiFileTest, SpriteSheetsNamedAfterTheTreeAreLoadedBeforeItsWidgets)
{
    writeText("ui/sheet.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>"
              "<key>sheet_red.png</key><dict><key>frame</key><string>{{0,0},{16,16}}</string><key>offset</key>"
              "<string>{0,0}</string><key>sourceSize</key><string>{16,16}</string></dict></dict>"
              "<key>metadata</key><dict><key>format</key><integer>1</integer><key>textureFileName</key>"
              "<string>red.png</string></dict></dict></plist>");
    // The text stops inside the children array, after the picture. Each case closes it with a
    // bracket and a brace, which leaves room to put the label in as a second child. The picture
    // names a frame, not a file, so it can be built properly only once the sheet is loaded.
    const std::string tree = "\"widgetTree\": {\"classname\": \"Panel\", \"options\": {\"width\": 64, "
                             "\"height\": 64}, \"children\": [{\"classname\": \"ImageView\", \"options\": "
                             "{\"name\": \"pic\", \"ignoreSize\": true, \"fileNameData\": " +
                             image("sheet_red.png", 1) + "}}";
    // The word "textures" appears here as the text of a label, ahead of the real member. A reader
    // that merely looks for the word in the file would stop at this one and miss the sheet named
    // after the tree.
    const std::string label = ", {\"classname\": \"Label\", \"options\": {\"text\": \"textures\"}}";
    struct Case
    {
        const char* what;
        std::string json;
    } cases[] = {
        {"before the tree", "{\"version\": \"1.6.0.0\", \"textures\": [\"sheet.plist\"], " + tree + "]}}"},
        {"after the tree", "{\"version\": \"1.6.0.0\", " + tree + "]}, \"textures\": [\"sheet.plist\"]}"},
        {"after the tree and its word in a text",
         "{\"version\": \"1.6.0.0\", " + tree + label + "]}, \"textures\": [\"sheet.plist\"]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame cache is shared by the whole program. Without this, the second case would find
        // the frame loaded by the first, and the test would pass even if the sheet came too late.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        writeText("ui/sheets.json", c.json);
        ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile("ui/sheets.json");
        ASSERT_NE(root, nullptr);
        ui::Widget* pic = named(root, "pic");
        ASSERT_NE(pic, nullptr);
        // The file gives the picture no width or height, so 16 x 16 can come only from the frame
        // in the sheet.
        EXPECT_EQ(pic->getContentSize(), Size(16, 16));
        // The file gives no position either. Placed here, the picture covers pixel 8, 8 whether
        // its anchor is in its corner or in its middle.
        pic->setPosition(Vec2(8, 8));
        test::renderNode(root);
        EXPECT_TRUE(near(test::readPixel(8, 8), 255, 0, 0)) << std::hex << test::readPixel(8, 8).rgba();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    // Leaves the shared cache empty, so that a later test does not find this sheet's frame.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

// Children a file names before their parent's class are built as they are read; when the parent
// cannot be built they are dropped with it, as when they come after. Only a widget's first
// children are its children.
TEST_F(UiFileTest, ChildrenBeforeTheirParentsClassFollowItsFate)
{
    // Writes the children first, then the class, then the options, so the reader meets the
    // children before it knows what their parent is.
    const auto widget = [](const char* cls, const char* name, const std::string& children = "") {
        return std::string("{\"children\": [") + children + "], \"classname\": \"" + cls +
               "\", \"options\": {\"name\": \"" + name + "\"}}";
    };
    const std::string lost = widget("NoSuchWidget", "lost", widget("Button", "orphan"));
    const std::string kept = widget("Panel", "kept", widget("Button", "child"));
    // Has the member "children" twice, which JSON syntax allows. The button of the first list is
    // expected under the panel and the second list is ignored.
    const std::string twice = "{\"classname\": \"Panel\", \"options\": {\"name\": \"twice\"}, \"children\": [" +
                              widget("Button", "first") + "], \"children\": [" + widget("Button", "second") + "]}";
    writeText("ui/fates.json", "{\"version\": \"1.6.0.0\", \"widgetTree\": " +
                                   widget("Panel", "root", lost + "," + kept + "," + twice) + "}");
    ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile("ui/fates.json");
    ASSERT_NE(root, nullptr);
    // Three children are written and two remain. The one of unknown class is dropped together with
    // its button, which is not handed up to the root instead, so "kept" moves to index 0 and
    // "twice" to index 1.
    ASSERT_EQ(root->getChildrenCount(), 2);
    EXPECT_EQ(root->getChildren().at(0)->getName(), "kept");
    EXPECT_NE(named(root->getChildren().at(0), "child"), nullptr);
    Node* both = root->getChildren().at(1);
    EXPECT_EQ(both->getName(), "twice");
    ASSERT_EQ(both->getChildrenCount(), 1);
    EXPECT_EQ(both->getChildren().at(0)->getName(), "first");
}

TEST_F(UiFileTest, VersionsSelectTheSchemaGeneration)
{
    GUIReader* reader = GUIReader::getInstance();
    struct Case
    {
        const char* text;
        int value;
    } cases[] = {{"1.6.0.0", 1600}, {"0.2.5.0", 250}, {"0.2.4.9", 249},    {"1.0", 0},
                 {"", 0},           {"12.3.4", 0},    {"12.3.4.5", 12345}, {"0.3.0.0.7", 300}};
    for (const Case& c : cases)
        EXPECT_EQ(reader->getVersionInteger(c.text), c.value) << c.text;
    EXPECT_EQ(reader->getVersionInteger(nullptr), 0);

    // A "Panel" is a Layout in both generations; "TextButton" only in the older one.
    const std::string older = "{\"classname\": \"Panel\", \"options\": {\"width\": 10, \"height\": 10}, "
                              "\"children\": [{\"classname\": \"TextButton\", \"options\": {}}]}";
    for (const char* version : {"0.2.4.9", "1.0", ""}) {
        writeText("ui/old.json", std::string("{\"version\": \"") + version + "\", \"widgetTree\": " + older + "}");
        ui::Widget* root = reader->widgetFromJsonFile("ui/old.json");
        ASSERT_NE(root, nullptr) << version;
        ASSERT_EQ(root->getChildrenCount(), 1) << version;
        EXPECT_NE(dynamic_cast<ui::Button*>(root->getChildren().at(0)), nullptr) << version;
    }
    writeText("ui/new.json", "{\"version\": \"0.2.5.0\", \"widgetTree\": " + older + "}");
    ui::Widget* root = reader->widgetFromJsonFile("ui/new.json");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1); // the newer reader maps the old names too

    // The binary form has no older generation.
    rapidjson::Document doc;
    doc.Parse<0>(("{\"version\": \"0.2.0.0\", \"widgetTree\": " + older + "}").c_str());
    writeBytes("ui/old.bin", uitest::UiTreeWriter().file(doc, false));
    EXPECT_EQ(reader->widgetFromBinaryFile("ui/old.bin"), nullptr);
    doc.Parse<0>(("{\"version\": \"1.0.0.0\", \"widgetTree\": " + older + "}").c_str());
    writeBytes("ui/new.bin", uitest::UiTreeWriter().file(doc, false));
    EXPECT_NE(reader->widgetFromBinaryFile("ui/new.bin"), nullptr);
}

TEST_F(UiFileTest, DesignSizeAndChildPlacement)
{
    GUIReader* reader = GUIReader::getInstance();
    // Under a button anchored in its middle a child moves by the anchor; under a panel it stays.
    const std::string json =
        "{\"version\": \"1.6.0.0\", \"designWidth\": 480, \"designHeight\": 320, \"widgetTree\": "
        "{\"classname\": \"Panel\", \"options\": {\"width\": 0, \"height\": 0}, \"children\": ["
        "{\"classname\": \"Button\", \"options\": {\"name\": \"b\", \"ignoreSize\": false, \"width\": 100, "
        "\"height\": 40, \"anchorPointX\": 0.5, \"anchorPointY\": 0.5}, \"children\": ["
        "{\"classname\": \"ImageView\", \"options\": {\"name\": \"c\", \"x\": 10, \"y\": 10}}]},"
        "{\"classname\": \"ImageView\", \"options\": {\"name\": \"d\", \"x\": 10, \"y\": 10}},"
        "{\"classname\": \"Mystery\", \"options\": {}, \"children\": [{\"classname\": \"Button\", \"options\": {}}]}"
        "]}}";
    writeBothForms("ui/place", json);
    for (const char* form : {"json", "bin"}) {
        const std::string name = std::string("ui/place.") + form;
        ui::Widget* root = std::string(form) == "json" ? reader->widgetFromJsonFile(name.c_str())
                                                       : reader->widgetFromBinaryFile(name.c_str());
        ASSERT_NE(root, nullptr) << form;
        EXPECT_EQ(root->getContentSize(), Size(480, 320)) << form;
        ui::Widget* button = named(root, "b");
        ASSERT_NE(button, nullptr) << form;
        EXPECT_EQ(button->getContentSize(), Size(100, 40)) << form;
        ui::Widget* child = named(button, "c");
        ASSERT_NE(child, nullptr) << form;
        // The file places the child at 10, 10. The button is 100 x 40 with its anchor at 0.5, 0.5,
        // so the anchor point at 50, 20 is added and the child ends at 60, 30.
        EXPECT_EQ(child->getPosition(), Vec2(60, 30)) << form;
        EXPECT_EQ(named(root, "d")->getPosition(), Vec2(10, 10)) << form;
        EXPECT_EQ(root->getChildrenCount(), 2) << form; // an unknown class and its children are not built
    }

    // Binary design sizes stored after the tree do not size the root.
    rapidjson::Document doc;
    doc.Parse<0>("{\"version\": \"1.6.0.0\", \"widgetTree\": {\"classname\": \"Panel\", \"options\": "
                 "{\"width\": 0, \"height\": 0}}, "
                 "\"designWidth\": 480, \"designHeight\": 320}");
    writeBytes("ui/late.bin", uitest::UiTreeWriter().file(doc, false));
    ui::Widget* late = reader->widgetFromBinaryFile("ui/late.bin");
    ASSERT_NE(late, nullptr);
    // Compare MembersInAnyOrderLoadTheSameTree, where a JSON file with the same late design size
    // does get its root sized. The two forms differ here, so a binary file has to name its design
    // size before the tree.
    EXPECT_EQ(late->getContentSize(), Size(0, 0));
}

TEST_F(UiFileTest, TheOlderSchemaReadsItsOwnKeys)
{
    const std::string json = R"({"version": "0.2.0.0", "widgetTree": {"classname": "Panel", "options": {
        "name": "root", "width": 64, "height": 64, "colorType": 1, "bgColorB": 200}, "children": [
        {"classname": "TextButton", "options": {"name": "merged", "useMergedTexture": true, "normal": "btn.png",
            "scaleX": 0, "text": "Go", "textColorR": 10}},
        {"classname": "Button", "options": {"name": "file", "normal": "green.png"}},
        {"classname": "TextArea", "options": {"name": "area", "text": "t", "areaWidth": 30}},
        {"classname": "DragPanel", "options": {"name": "drag", "innerWidth": 100, "innerHeight": 100,
            "direction": 2.7, "opacity": 128, "anchorPointX": 0.25}},
        {"classname": "LabelAtlas", "options": {"name": "atlas", "stringValue": "12", "charMapFile": "digits.png",
            "itemWidth": 8, "itemHeight": 12, "startCharMap": "0"}},
        {"classname": "LabelAtlas", "options": {"name": "noMap", "stringValue": "12", "charMapFile": "",
            "itemWidth": 8, "itemHeight": 12, "startCharMap": "0"}},
        {"classname": "Slider", "options": {"name": "slider", "barFileName": "white.png",
            "barTextureScale9Enable": true, "length": 50}},
        {"classname": "LoadingBar", "options": {"name": "bar", "texture": "white.png", "percent": 30}},
        {"classname": "Widget", "options": {"name": "unknown"}}]}})";
    writeText("ui/old250.json", json);
    ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile("ui/old250.json");
    ASSERT_NE(root, nullptr);
    auto* panel = dynamic_cast<ui::Layout*>(root);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getBackGroundColorOpacity(), 0); // no default in this generation
    EXPECT_EQ(panel->getBackGroundColor().b, 200);

    auto* merged = dynamic_cast<ui::Button*>(named(root, "merged"));
    ASSERT_NE(merged, nullptr);
    EXPECT_FLOAT_EQ(merged->getScaleX(), 0); // present: applied as it is
    EXPECT_FLOAT_EQ(merged->getScaleY(), 1); // absent: kept
    EXPECT_EQ(merged->getTitleText(), "Go");
    auto* file = dynamic_cast<ui::Button*>(named(root, "file"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getContentSize(), Size(16, 8)); // loaded as ui/green.png

    EXPECT_NE(dynamic_cast<ui::Text*>(named(root, "area")), nullptr);
    auto* drag = dynamic_cast<ui::ScrollView*>(named(root, "drag"));
    ASSERT_NE(drag, nullptr);
    // The file says 2.7; the fraction is cut off, not rounded, or this would be 3.
    EXPECT_EQ(drag->getDirection(), 2);
    EXPECT_EQ(drag->getOpacity(), 128);
    EXPECT_FLOAT_EQ(drag->getAnchorPoint().x, 0.25f);

    auto* atlas = dynamic_cast<ui::TextAtlas*>(named(root, "atlas"));
    ASSERT_NE(atlas, nullptr);
    const float scale = Director::getInstance()->getContentScaleFactor();
    // The item width is divided by the content scale factor and cut to a whole number before it is
    // multiplied by the two characters. At a factor of 1 this gives 16; at 3 it would give 2 per
    // character and 4 in all, while cutting after the multiplication would give 5.
    EXPECT_FLOAT_EQ(atlas->getContentSize().width, 2 * static_cast<int>(8 / scale));
    // With an empty map name the widget is still built, but the text from the file is not applied
    // to it.
    EXPECT_EQ(dynamic_cast<ui::TextAtlas*>(named(root, "noMap"))->getString(), "");

    auto* slider = dynamic_cast<ui::Slider*>(named(root, "slider"));
    ASSERT_NE(slider, nullptr);
    // The bar takes its width from "length" here, since the file asks for the stretchable form of
    // its texture.
    EXPECT_FLOAT_EQ(slider->getContentSize().width, 50);
    EXPECT_FLOAT_EQ(dynamic_cast<ui::LoadingBar*>(named(root, "bar"))->getPercent(), 30);
    EXPECT_EQ(named(root, "unknown"), nullptr);
}

TEST_F(UiFileTest, DamagedFilesFailAndReadNothingOutside)
{
    GUIReader* reader = GUIReader::getInstance();
    EXPECT_EQ(reader->widgetFromJsonFile("ui/none.json"), nullptr);
    EXPECT_EQ(reader->widgetFromBinaryFile("ui/none.bin"), nullptr);
    writeText("ui/broken.json", "{\"version\": \"1.6.0.0\", \"widgetTree\": {");
    EXPECT_EQ(reader->widgetFromJsonFile("ui/broken.json"), nullptr);
    writeText("ui/notree.json", "{\"version\": \"1.6.0.0\"}");
    EXPECT_EQ(reader->widgetFromJsonFile("ui/notree.json"), nullptr);
    // Cut inside the tree, after some of its widgets were built.
    const std::string screen = screenJson();
    // The last cut removes just the closing brace of the document. By then the whole widget tree
    // is complete, yet the load still has to return null: a file that does not end properly gives
    // no partial result.
    for (size_t cut : {screen.size() / 4, screen.size() / 2, screen.size() * 3 / 4, screen.size() - 1}) {
        writeText("ui/cut.json", screen.substr(0, cut));
        EXPECT_EQ(reader->widgetFromJsonFile("ui/cut.json"), nullptr) << cut;
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    rapidjson::Document doc;
    doc.Parse<0>(screenJson().c_str());
    for (bool compress : {false, true}) {
        const std::vector<unsigned char> good = uitest::UiTreeWriter().file(doc, compress);
        // The cuts range from an empty file to one that lacks a single byte, and each must give
        // null in both the plain and the compressed form.
        for (size_t cut : {size_t(0), size_t(40), size_t(88), size_t(100), good.size() / 2, good.size() - 1}) {
            writeBytes("ui/cut.bin", std::vector<unsigned char>(good.begin(), good.begin() + cut));
            EXPECT_EQ(reader->widgetFromBinaryFile("ui/cut.bin"), nullptr) << cut;
        }
        // Single damaged bytes: whatever still decodes builds, nothing is read outside the file.
        for (size_t at = 0; at < good.size(); at += good.size() / 97 + 1) {
            std::vector<unsigned char> bytes = good;
            // The mask is not zero, so the byte always changes; it flips four of the eight bits.
            // The damage is made on a fresh copy, so there is one bad byte at a time.
            bytes[at] ^= 0x5A;
            writeBytes("ui/flip.bin", bytes);
            // The result is not checked on purpose, because a changed byte may hit a colour or a
            // text and leave a file that loads. What counts is that the call returns.
            reader->widgetFromBinaryFile("ui/flip.bin");
            ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        }
    }

    // Deeply nested widget objects stop at the depth limit instead of exhausting the stack.
    std::string deep = "{\"classname\": \"Panel\", \"options\": {}}";
    // Each round wraps the text in one more panel, which gives 201 panels inside each other, well
    // formed as JSON.
    for (int i = 0; i < 200; ++i)
        deep = "{\"classname\": \"Panel\", \"options\": {}, \"children\": [" + deep + "]}";
    writeText("ui/deep.json", "{\"version\": \"1.6.0.0\", \"widgetTree\": " + deep + "}");
    Node* root = reader->widgetFromJsonFile("ui/deep.json");
    ASSERT_NE(root, nullptr);
    int depth = 0;
    // Following the first child is enough, since each panel here has at most one.
    for (Node* n = root; !n->getChildren().empty(); n = n->getChildren().at(0))
        ++depth;
    // The loop counts steps and not widgets. The root is the first level, so a tree of kMaxDepth
    // levels has one step fewer. The levels below the limit are left out and the load still
    // succeeds, unlike the next case.
    EXPECT_EQ(depth, studio::WidgetPropertiesReader::kMaxDepth - 1);

    // A file nesting deeper than any JSON text may is refused whole, wherever the depth is.
    const int levels = talp::json::kMaxNesting + 1;
    // The nesting sits in "animation", outside the widget tree, and the tree itself is a single
    // panel. The load must still fail, so the limit applies to the whole text and not just to the
    // part that becomes widgets.
    writeText("ui/deeper.json", "{\"version\": \"1.6.0.0\", \"widgetTree\": {\"classname\": \"Panel\"}, "
                                "\"animation\": " +
                                    std::string(levels, '[') + std::string(levels, ']') + "}");
    EXPECT_EQ(reader->widgetFromJsonFile("ui/deeper.json"), nullptr);
}

TEST_F(UiFileTest, FilePathFollowsTheLoadedFile)
{
    // The path is kept in the shared reader, and earlier tests may have left one there. A new
    // instance starts with an empty path.
    GUIReader::destroyInstance();
    GUIReader* reader = GUIReader::getInstance();
    EXPECT_EQ(reader->getFilePath(), "");
    reader->setFilePath("ui/");
    EXPECT_EQ(reader->getFilePath(), "ui/");
    writeText("top.json", "{\"version\": \"1.6.0.0\", \"widgetTree\": {\"classname\": \"ImageView\", \"options\": "
                          "{\"fileNameData\": {\"path\": \"spot.png\", \"resourceType\": 0}}}}");
    ui::Widget* top = reader->widgetFromJsonFile("top.json");
    ASSERT_NE(top, nullptr);
    // The path set by hand before is replaced by the load and not kept as a default, so a name
    // without a folder clears it.
    EXPECT_EQ(reader->getFilePath(), ""); // no '/' in the name
    // The size is that of "spot.png", since the file gives none; this shows that the image was
    // found from the new, empty path.
    EXPECT_EQ(top->getContentSize(), Size(8, 8));
    GUIReader::destroyInstance();
    EXPECT_EQ(GUIReader::getInstance()->getFilePath(), "");
}

// A file big enough that the heap is grown for its load from its size and its widget count
// (counted in the first part of its tree before the widgets are made) loads whole: every
// widget, with its own values.
TEST_F(UiFileTest, ABigFileLoadsWholeOnTheHeapGrownForIt)
{
    // As the program's start-up does: the grown heap stays with it.
    MemoryPolicy::keepFrameMemory();
    // The number must be large enough for the size check further down; each panel holds a label
    // and a button, so the file describes 3001 widgets with the root.
    constexpr int kPanels = 1000;
    std::string children;
    for (int i = 0; i < kPanels; ++i) {
        const std::string n = std::to_string(i);
        // The values depend on the index in different ways, so a widget that gets its neighbour's
        // data is noticed. Panel 7, for example, is in column 3 of row 1, at 360, 30, with the
        // text "Item 7" and its button at 100, 7.
        children += std::string(i ? "," : "") + "{\"classname\": \"Panel\", \"options\": {\"name\": \"p" + n +
                    "\", \"width\": 120, \"height\": 30, \"x\": " + std::to_string(i % 4 * 120) +
                    ", \"y\": " + std::to_string(i / 4 * 30) +
                    "}, \"children\": [{\"classname\": \"Label\", \"options\": {\"name\": \"l" + n +
                    "\", \"text\": \"Item " + n +
                    "\", \"fontSize\": 14, \"x\": 40, \"y\": 15}}, {\"classname\": \"Button\", "
                    "\"options\": {\"name\": \"b" +
                    n + "\", \"x\": 100, \"y\": " + std::to_string(i % 30) + "}}]}";
    }
    const std::string json = "{\"version\": \"1.6.0.0\", \"designWidth\": 480, \"designHeight\": 6000, "
                             "\"widgetTree\": {\"classname\": \"Panel\", \"options\": {\"name\": \"root\"}, "
                             "\"children\": [" +
                             children + "]}}";
    // The limit is 256 times 1024, or 262144 bytes. If the generated text were made shorter, the
    // test could pass without the heap being grown, so this stops it first.
    ASSERT_GT(json.size(), size_t(256) << 10) << "too small for the heap to be grown for it";
    writeText("ui/big.json", json);
    ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile("ui/big.json");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildrenCount(), kPanels);
    // Counts the panels that are right and compares once at the end, so a general failure gives
    // one message with a number and not a thousand messages.
    int whole = 0;
    for (int i = 0; i < kPanels; ++i) {
        const std::string n = std::to_string(i);
        Node* panel = root->getChildren().at(i);
        auto* label = dynamic_cast<ui::Text*>(named(panel, "l" + n));
        auto* button = dynamic_cast<ui::Button*>(named(panel, "b" + n));
        // The index is used both for the place among the children and for the expected values, so
        // this also checks that the children keep the order of the file. The label and the button
        // are tested for null before they are used.
        if (panel->getName() == "p" + n && panel->getPosition() == Vec2(float(i % 4 * 120), float(i / 4 * 30)) &&
            label && label->getString() == "Item " + n && button && button->getPosition() == Vec2(100, float(i % 30)))
            ++whole;
    }
    EXPECT_EQ(whole, kPanels);
}

// A button of a UI file with pressed and disabled images, sized apart from them, shows each in its
// state fitted to the button (their images are made only when first shown, their sizes known
// from the start): red 16 x 16, green 16 x 8 and yellow 8 x 8 on a 32 x 16 button.
TEST_F(UiFileTest, AButtonShowsItsPressedAndDisabledImagesFittedToItsSize)
{
    writeText("ui/states.json",
              "{\"version\": \"1.6.0.0\", \"designWidth\": 64, \"designHeight\": 64, \"widgetTree\": "
              "{\"classname\": \"Panel\", \"options\": {\"name\": \"root\", \"colorType\": 0}, \"children\": "
              "[{\"classname\": \"Button\", \"options\": {\"name\": \"b\", \"ignoreSize\": false, \"x\": 8, "
              "\"y\": 8, \"width\": 32, \"height\": 16, \"anchorPointX\": 0, \"anchorPointY\": 0, "
              "\"scale9Enable\": false, \"normalData\": " +
                  image("red.png") + ", \"pressedData\": " + image("green.png") +
                  ", \"disabledData\": " + image("yellow.png") + "}}]}}");
    ui::Widget* root = GUIReader::getInstance()->widgetFromJsonFile("ui/states.json");
    ASSERT_NE(root, nullptr);
    auto* button = dynamic_cast<ui::Button*>(named(root, "b"));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->getContentSize(), Size(32, 16));
    // Counts over the whole view, so an image drawn too large or beside the button changes the
    // number as much as one drawn too small.
    auto shown = [&](uint8_t r, uint8_t g, uint8_t b) {
        return test::countPixels(0, 0, 64, 64, [=](const test::Pixel& p) { return near(p, r, g, b); });
    };
    struct Look
    {
        const char* state;
        int red, green, yellow;
    };
    // The button lies fully inside the view and measures 32 x 16, so the image shown must fill 512
    // pixels and the other two none. The order matters: going back to normal after the press shows
    // that the pressed image disappears again once it has been made.
    const Look looks[] = {
        {"normal", 512, 0, 0}, {"pressed", 0, 512, 0}, {"normal again", 512, 0, 0}, {"disabled", 0, 0, 512}};
    for (const Look& look : looks) {
        SCOPED_TRACE(look.state);
        const std::string state = look.state;
        // Both flags are set in each round, so a state does not depend on the one before it.
        // Disabled means not bright and not highlighted.
        button->setBright(state != "disabled");
        button->setHighlighted(state == "pressed");
        test::renderNode(root);
        EXPECT_EQ(shown(255, 0, 0), look.red);
        EXPECT_EQ(shown(0, 255, 0), look.green);
        EXPECT_EQ(shown(255, 255, 0), look.yellow);
        if (state == "pressed") {
            // The green image is 16 x 8 and the button 32 x 16, so both scales are 2. The red one
            // needs 2 and 1, which tells the two images apart.
            EXPECT_FLOAT_EQ(button->getRendererClicked()->getScaleX(), 2.0f);
            EXPECT_FLOAT_EQ(button->getRendererClicked()->getScaleY(), 2.0f);
        }
    }
    // The press with its zoom: the pressed image's scale and the zoom on top, the normal image's
    // scale following it.
    button->setBright(true);
    // The zoom is switched on only now, because it would change the scales and the pixel counts
    // checked in the loop.
    button->setPressedActionEnabled(true);
    button->setHighlighted(true);
    // The pressed scale of 2 with a zoom of 0.1 added gives 2.1; multiplying by 1.1 would give
    // 2.2. Upright, the normal image's own fitted scale would be 1, so 2.1 there shows that it
    // follows the pressed image during the press.
    EXPECT_FLOAT_EQ(button->getRendererNormal()->getScaleX(), 2.1f);
    EXPECT_FLOAT_EQ(button->getRendererNormal()->getScaleY(), 2.1f);
    // Letting go must bring the pressed image back to its fitted scale of 2, so that the zoom does
    // not add up over several presses.
    button->setHighlighted(false);
    EXPECT_FLOAT_EQ(button->getRendererClicked()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(button->getRendererClicked()->getScaleY(), 2.0f);
}

namespace {

// The labels are named l0, l1 and so on after their place in the list, which is how the test finds
// them again. The font names go into the JSON as they are, so they must not contain quotes or
// backslashes.
std::string labelsJson(const std::vector<std::string>& fonts)
{
    std::string children;
    for (size_t i = 0; i < fonts.size(); ++i)
        children += std::string(i ? ", " : "") + "{\"classname\": \"Label\", \"options\": {\"name\": \"l" +
                    std::to_string(i) + "\", \"text\": \"x\", \"fontName\": \"" + fonts[i] + "\"}}";
    return "{\"version\": \"1.6.0.0\", \"widgetTree\": {\"classname\": \"Panel\", \"options\": {}, "
           "\"children\": [" +
           children + "]}}";
}

} // namespace

// A load tests each font name once and keeps the answer only for itself: a font beside the
// file wins for every label naming it, another folder's file of the same name is its own
// question, and a font put beside a file after a load is found by the next load.
TEST_F(UiFileTest, EachLoadTestsFontNamesBesideItsOwnFile)
{
    // The test needs a real font, because a label is expected to use it as a TrueType file. It is
    // taken from this system path, and the check below stops the test if the file cannot be read.
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(dejaVu, std::ios::binary);
    const std::string fontBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(fontBytes.empty()) << dejaVu;
    // The folders are made first, because the file writer cannot create them.
    FileUtils::getInstance()->createDirectory(fixtureDir() + "/fonts_a");
    FileUtils::getInstance()->createDirectory(fixtureDir() + "/fonts_b");
    // The second folder has to start without the font. One left there by an earlier run would make
    // its labels find a file where the cases expect the system font.
    FileUtils::getInstance()->removeFile(fixtureDir() + "/fonts_b/face.ttf");
    writeText("fonts_a/face.ttf", fontBytes);
    // Labels 0 and 2 name the font file, label 1 a font that is no file here, and label 3 none.
    // Naming the file twice shows that the second label gets the same answer as the first.
    for (const char* stem : {"fonts_a/labels", "fonts_b/labels"})
        writeBothForms(stem, labelsJson({"face.ttf", "Sans", "face.ttf", ""}));

    struct Case
    {
        const char* file;
        const char* fontOfFace; // what a label naming face.ttf gets; empty: the system font
    };
    // The folders alternate, and both files name the same "face.ttf". An answer kept from one load
    // to the next would therefore be wrong at each change of folder.
    const Case cases[] = {
        {"fonts_a/labels.json", "fonts_a/face.ttf"},
        {"fonts_b/labels.json", ""},
        {"fonts_a/labels.bin", "fonts_a/face.ttf"},
        {"fonts_b/labels.bin", ""},
    };
    GUIReader* reader = GUIReader::getInstance();
    // An assertion inside this lambda returns from the lambda alone, so the remaining cases still
    // run after one has failed.
    auto expectFonts = [&](const Case& c) {
        const bool json = std::string(c.file).find(".json") != std::string::npos;
        ui::Widget* root = json ? reader->widgetFromJsonFile(c.file) : reader->widgetFromBinaryFile(c.file);
        ASSERT_NE(root, nullptr) << c.file;
        const bool beside = c.fontOfFace[0] != 0;
        for (const char* name : {"l0", "l2"}) {
            auto* text = dynamic_cast<ui::Text*>(named(root, name));
            ASSERT_NE(text, nullptr) << c.file << " " << name;
            // When the font is found, the label's font name includes the folder of the UI file;
            // when it is not, the name stays as the file wrote it and the label falls back to a
            // system font.
            EXPECT_EQ(text->getFontName(), beside ? c.fontOfFace : "face.ttf") << c.file << " " << name;
            EXPECT_EQ(text->getType(), beside ? ui::Text::Type::TTF : ui::Text::Type::SYSTEM) << c.file << " " << name;
        }
        auto* system = dynamic_cast<ui::Text*>(named(root, "l1"));
        auto* unnamed = dynamic_cast<ui::Text*>(named(root, "l3"));
        ASSERT_TRUE(system && unnamed) << c.file;
        EXPECT_EQ(system->getFontName(), "Sans") << c.file;
        EXPECT_EQ(system->getType(), ui::Text::Type::SYSTEM) << c.file;
        EXPECT_EQ(unnamed->getFontName(), "") << c.file;
        EXPECT_EQ(unnamed->getType(), ui::Text::Type::SYSTEM) << c.file;
    };
    for (const Case& c : cases)
        expectFonts(c);

    // Up to now this folder has been asked twice and the font was not there. The file appears
    // without a new reader being made, so the two loads below pass only if that negative answer
    // was not kept.
    writeText("fonts_b/face.ttf", fontBytes);
    expectFonts({"fonts_b/labels.json", "fonts_b/face.ttf"});
    expectFonts({"fonts_b/labels.bin", "fonts_b/face.ttf"});
    FileUtils::getInstance()->removeFile(fixtureDir() + "/fonts_b/face.ttf");
}

namespace {

// A script-style widget class: a panel that takes its own data from "customProperty".
class Gauge : public ui::Layout
{
public:
    // Has the form the reader needs for a registered class: a function without arguments that
    // returns the new object as a Ref. The object is handed to the release pool, so the caller
    // gets it without having to release it.
    static Ref* createInstance()
    {
        auto* gauge = new Gauge();
        gauge->init();
        gauge->autorelease();
        return gauge;
    }
};

class GaugeParser : public Ref
{
public:
    // Records each call as the class name and the level, such as "Gauge:7", or "none" if there is
    // no whole number. The order of the tests matters: a member may be looked up only in an object
    // and read only if it exists, and the chain stops at the first condition that does not hold.
    void parse(const std::string& className, Ref* widget, const rapidjson::Value& custom)
    {
        calls.push_back(className + ":" +
                        (custom.IsObject() && custom.HasMember("level") && custom["level"].IsInt()
                             ? std::to_string(custom["level"].GetInt())
                             : std::string("none")));
        last = dynamic_cast<Gauge*>(widget);
    }
    std::vector<std::string> calls;
    Gauge* last = nullptr;
};

} // namespace

TEST_F(UiFileTest, CustomWidgetClassesGetTheirReaderAndTheirData)
{
    GUIReader* reader = GUIReader::getInstance();
    GaugeParser parser;
    // The cast turns a member function of the parser class into the general callback type the
    // reader stores. The parser is a local object of this test, so the reader that knows it is
    // destroyed before the function ends.
    reader->registerCustomWidget("Gauge", &Gauge::createInstance, &parser,
                                 static_cast<studio::SEL_ParseEvent>(&GaugeParser::parse));
    // The custom property is a text that itself contains JSON, hence the escaped quotes. The
    // second gauge has a text that is no JSON, to show what the callback gets in that case.
    const std::string json =
        R"({"version": "1.6.0.0", "widgetTree": {"classname": "Panel", "options": {"width": 0, "height": 0},
            "children": [
            {"classname": "Gauge", "options": {"name": "g", "colorType": 1, "bgColorR": 9, "width": 30, "height": 20,
                "customProperty": "{\"level\": 7}"}},
            {"classname": "Gauge", "options": {"name": "h", "customProperty": "not json"}}]}})";
    writeBothForms("ui/custom", json);
    for (const char* name : {"ui/custom.json", "ui/custom.bin"}) {
        // The same parser serves both forms, so the calls of the first must go or the second would
        // find four instead of two.
        parser.calls.clear();
        ui::Widget* root = std::string(name).find(".json") != std::string::npos ? reader->widgetFromJsonFile(name)
                                                                                : reader->widgetFromBinaryFile(name);
        ASSERT_NE(root, nullptr) << name;
        auto* gauge = dynamic_cast<Gauge*>(named(root, "g"));
        ASSERT_NE(gauge, nullptr) << name;
        // The panel reader read the keys a Layout has; the class got its own data.
        EXPECT_EQ(gauge->getBackGroundColor().r, 9) << name;
        EXPECT_EQ(gauge->getContentSize(), Size(30, 20)) << name;
        // There is one call per gauge, in the order of the file. The gauge with the unreadable
        // text is reported too, with data that is no object, which the parser records as "none".
        EXPECT_EQ(parser.calls, (std::vector<std::string>{"Gauge:7", "Gauge:none"})) << name;
        EXPECT_NE(dynamic_cast<Gauge*>(named(root, "h")), nullptr) << name;
    }
    // Removes the registration together with the reader, so that later tests start without the
    // class "Gauge" and without a pointer to the local parser.
    GUIReader::destroyInstance();
}
