// Widget readers: editor XML layouts of every widget kind converted to the binary layout form and
// loaded by the node-tree loader (pages, list items, callbacks, sprite sheets), the faces' own
// rules and defaults, and damaged or partial input that must load what it can and nothing more.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <tinyxml2.h>

#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/readers/WidgetCallBackHandlerProtocol.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/widgets/ButtonReader.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/editor/readers/widgets/ImageViewReader.h"
#include "talp/editor/readers/widgets/LayoutReader.h"
#include "talp/editor/readers/widgets/ListViewReader.h"
#include "talp/editor/readers/widgets/LoadingBarReader.h"
#include "talp/editor/readers/widgets/ScrollViewReader.h"
#include "talp/editor/readers/widgets/SliderReader.h"
#include "talp/editor/readers/widgets/TextFieldReader.h"
#include "talp/editor/readers/widgets/TextReader.h"
#include "talp/editor/readers/widgets/WidgetReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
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
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"
#include "talp/ui/TextField.h"
#include "tests/editor/UiTreeWriter.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using studio::CsdToFlatBuffersConverter;

namespace {

// The function-local static writes the fixtures on the first call and then keeps the path, so
// every test in the process shares one directory. Files written by one test stay there for the
// next, which is why tests write their own inputs before loading them.
const std::string& fixtureDir()
{
    static const std::string dir = test::writeFixtures("editor");
    return dir;
}

// Replaces the whole file, so a shorter buffer leaves no tail of an earlier one; the truncated
// layouts below depend on that. The name may carry a subdirectory such as "ui/", which must
// already exist because a file stream creates no directories.
void writeBytes(const std::string& name, const uint8_t* bytes, size_t size)
{
    std::ofstream out(fixtureDir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// A root node that hands out widget callbacks and records what it was asked for.
class HandlerNode : public Node, public studio::WidgetCallBackHandlerProtocol
{
public:
    // Follows the usual create convention: the node is autoreleased, so a caller that stores it
    // beyond the pool's next clearing has to retain it.
    static HandlerNode* create()
    {
        auto* node = new HandlerNode();
        node->init();
        node->autorelease();
        return node;
    }
    // Records the name before deciding, so refused names show up in the set as well. The returned
    // callback captures this node by raw pointer and must not be invoked after the node is gone.
    ui::Widget::ccWidgetClickCallback findClickCallback(const std::string& name) override
    {
        asked.insert("click:" + name);
        if (name != "onGo") return nullptr;
        return [this](Ref*) { ++clicks; };
    }
    // Refuses every name. Touch callbacks are tested only for being asked for, so a layout with an
    // unresolved handler still has to load.
    ui::Widget::ccWidgetTouchCallback findTouchCallback(const std::string& name) override
    {
        asked.insert("touch:" + name);
        return nullptr;
    }
    // Entries carry the kind as a prefix, so a click and a touch handler of the same name stay
    // distinct. Being a set, it hides repeated requests and the order in which widgets were built.
    std::set<std::string> asked;
    int clicks = 0;
};

// Lets the loader build a HandlerNode as the root of a layout. Options are written, applied and
// verified by the plain node reader; only the creation of the node differs.
class HandlerNodeReader : public Ref, public studio::NodeReaderProtocol
{
public:
    // Hands out a single static object on each call. It does not come from the heap, so its
    // reference count must never be released down to zero.
    static Ref* createInstance()
    {
        static HandlerNodeReader reader;
        return &reader;
    }
    flatbuffers::Offset<flatbuffers::Table> createOptionsWithFlatBuffers(const tinyxml2::XMLElement* e,
                                                                         flatbuffers::FlatBufferBuilder* b) override
    {
        return studio::NodeReader::getInstance()->createOptionsWithFlatBuffers(e, b);
    }
    void setPropsWithFlatBuffers(Node* node, const flatbuffers::Table* options) override
    {
        studio::NodeReader::getInstance()->setPropsWithFlatBuffers(node, options);
    }
    // Creates the node first and then runs the shared property step on it, so a custom root
    // receives the same name, size and other options as a plain node.
    Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override
    {
        Node* node = HandlerNode::create();
        setPropsWithFlatBuffers(node, options);
        return node;
    }
    // The options of a node use the widget options layout, so the generic table can be viewed as
    // that type. Checking has to come before setPropsWithFlatBuffers, which reads the same fields.
    bool verifyOptions(flatbuffers::Verifier& v, const flatbuffers::Table* options) override
    {
        return studio::NodeReader::verifyNodeOptions(v, reinterpret_cast<const studio::CsbWidgetOptions*>(options));
    }
};

// Registers the reader during static initialisation, before any test runs. The name is the custom
// class name used in the layout, "HandlerNode", followed by "Reader".
ObjectFactory::TypeInfo s_handlerReader("HandlerNodeReader", &HandlerNodeReader::createInstance);

// Builds one XML element, appending "ObjectData" to the type: "Button" becomes ctype
// "ButtonObjectData". Attributes and inner XML are pasted in without escaping, so callers must
// pass well-formed text.
std::string object(const std::string& ctype, const std::string& name, const std::string& attrs,
                   const std::string& inner = "")
{
    return "<AbstractNodeData Name=\"" + name + "\" ctype=\"" + ctype + "ObjectData\" " + attrs + ">" + inner +
           "</AbstractNodeData>";
}

// One scene with at least one widget of each kind. Many values are odd on purpose: out of byte
// range (300), wrong case ("true"), unknown names (HT_Bogus) or missing altogether. The first
// test's expectations are derived from these attributes, so a change here has to be matched there.
std::string widgetsCsd()
{
    const std::string size = "<Size X=\"20\" Y=\"10\"/>";
    // Used several times below, so the items of a list share a name; the test therefore counts
    // them instead of looking them up.
    const std::string button = object("Button", "item", "", size);
    const std::string panel = object("Panel", "page", "", size);
    const std::string children =
        object("Panel", "panel", "ClipAble=\"True\" ComboBoxIndex=\"1\" BackColorAlpha=\"300\"",
               "<Size X=\"64\" Y=\"64\"/><SingleColor A=\"255\" R=\"10\" G=\"20\" B=\"300\"/>") +
        object("ScrollView", "scroll",
               "ScrollDirectionType=\"Vertical_Horizontal\" IsBounceEnabled=\"True\" Scale9Enable=\"True\"",
               "<Size X=\"120\" Y=\"80\"/><InnerNodeSize Width=\"150\" Height=\"200\"/>") +
        object("ListView", "list",
               "DirectionType=\"Vertical\" HorizontalType=\"Align_HorizontalCenter\" ItemMargin=\"7.5\"",
               size + "<Children>" + button + button + object("Sprite", "notItem", "") + "</Children>") +
        object("ListView", "list2", "", size) +
        object("PageView", "pages", "", size + "<Children>" + panel + panel + button + "</Children>") +
        object("Button", "go",
               "Scale9Enable=\"true\" ButtonText=\"Go\" DisplayState=\"False\" CallBackType=\"Click\" "
               "CallBackName=\"onGo\"",
               size + "<TextColor A=\"100\" R=\"1\" G=\"2\" B=\"3\"/>"
                      "<NormalFileData Type=\"Normal\" Path=\"ui/green.png\"/>"
                      "<PressedFileData Type=\"PlistSubImage\" Path=\"a.png\" Plist=\"sheets/p.plist\"/>"
                      "<FontResource Type=\"PlistSubImage\" Path=\"\" Plist=\"fonts.plist\"/>") +
        object("Button", "nine",
               "Scale9Enable=\"True\" Scale9OriginX=\"2\" Scale9Width=\"4\" FontSize=\"0\" CallBackType=\"Touch\" "
               "CallBackName=\"onTouch\"",
               "<Size X=\"30\" Y=\"20\"/><NormalFileData Type=\"Normal\" Path=\"ui/green.png\"/>") +
        object("CheckBox", "check", "DisplayState=\"False\"",
               size + "<NodeNormalFileData Type=\"MarkedSubImage\" Path=\"ui/yellow.png\" Plist=\"m.plist\"/>") +
        object("CheckBox", "checked", "CheckedState=\"True\"", size) +
        object("Slider", "slider", "PercentInfo=\"150\"", size) + object("Slider", "slider0", "", size) +
        object("Text", "text",
               "LabelText=\"Hello\" VerticalAlignmentType=\"VT_Bottom\" HorizontalAlignmentType=\"HT_Bogus\" "
               "TouchScaleChangeAble=\"true\" IsCustomSize=\"True\" AreaWidth=\"0\" AreaHeight=\"50\"",
               "<Size X=\"70\" Y=\"30\"/>") +
        object("TextField", "field", "MaxLengthEnable=\"True\" PasswordEnable=\"True\"", size) +
        object("TextAtlas", "atlas", "LabelText=\"42\" CharWidth=\"8\" CharHeight=\"12\" StartChar=\"0\"",
               "<LabelAtlasFileImage_CNB Type=\"MarkedSubImage\" Path=\"ui/digits.png\" Plist=\"\"/>") +
        object("TextAtlas", "atlas2", "", "") +
        object("TextBMFont", "bmf", "LabelText=\"AB\"",
               "<LabelBMFontFile_CNB Path=\"ui/none.fnt\"/><LabelBMFontFile_CNB Path=\"ui/font.fnt\"/>") +
        object("TextBMFont", "bmf2", "", "") +
        object("LoadingBar", "bar", "ProgressType=\"Right_To_Left\" ProgressInfo=\"37\"",
               size + "<ImageFileData Type=\"Normal\" Path=\"ui/white.png\"/>") +
        object("LoadingBar", "bar2", "", size) +
        object("ImageView", "image", "Scale9Enable=\"True\" Scale9Width=\"5\"",
               "<Size X=\"20\" Y=\"10\"/><FileData Type=\"Normal\" Path=\"ui/red.png\"/>") +
        object("Sprite", "sprite", "",
               "<CColor A=\"255\" R=\"255\" G=\"255\" B=\"255\"/>"
               "<FileData Type=\"Normal\" Path=\"ui/red.png\"/>");
    // The custom class name on the root sends it through HandlerNodeReader, which gives the
    // widgets below a handler that can answer for their callbacks.
    return "<GameFile><Content ctype=\"GameProjectContent\"><Content>"
           "<ObjectData Name=\"Scene\" CustomClassName=\"HandlerNode\"><Size X=\"64\" Y=\"64\"/><Children>" +
           children + "</Children></ObjectData></Content></Content></GameFile>";
}

class WidgetReaderTest : public ::testing::Test
{
protected:
    // Widgets create textures while loading, so a GL surface must exist first. The search path
    // makes names such as "ui/red.png" resolve inside the fixture directory, for the converter's
    // input as well as for the loader.
    void SetUp() override
    {
        ASSERT_TRUE(test::attachHeadlessView("editor", 64, 64)) << "no headless GL surface";
        FileUtils::getInstance()->setSearchPaths({fixtureDir() + "/"});
        CsdToFlatBuffersConverter::getInstance()->setSimulatorMode(false);
    }
    // Undoes what would leak through singletons. The converter's simulator mode goes back on, and
    // the cleared pool lets go of the nodes this test created.
    void TearDown() override
    {
        CsdToFlatBuffersConverter::getInstance()->setSimulatorMode(true);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        // Parsed font descriptions are cached by the library, so without this a later test could
        // be served the entry of an earlier one and not read its own file.
        BMFontConfiguration::purgeCache();
    }

    // Writes the XML as "<csb>.csd", converts it, stores the binary under the csb name for
    // CSLoader and also returns the bytes. An empty result means the conversion failed, in which
    // case no binary is written and a file left by an earlier call would still be there; tests
    // therefore assert on the result first.
    std::vector<uint8_t> convert(const std::string& xml, const std::string& csb)
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the converter opens it.
        std::ofstream(fixtureDir() + "/" + csb + ".csd") << xml;
        auto builder = CsdToFlatBuffersConverter::getInstance()->convertXmlFileForSimulator(csb + ".csd");
        if (!builder) return {};
        // The builder owns its buffer and dies with this function, hence the copy.
        std::vector<uint8_t> bytes(builder->GetBufferPointer(), builder->GetBufferPointer() + builder->GetSize());
        writeBytes(csb, bytes.data(), bytes.size());
        return bytes;
    }
};

// Looks at direct children only and stops at the first one with the name. Null therefore means
// either no such child or a child of another type, and duplicates after the first are not reached.
template <class T> T* child(Node* parent, const std::string& name)
{
    for (Node* c : parent->getChildren())
        if (c->getName() == name) return dynamic_cast<T*>(c);
    return nullptr;
}

// Options of one widget in the binary tree form, from JSON text.
struct Tree
{
    // Turns the JSON into the binary form and loads it at once; ok holds the loader's verdict.
    // JSON syntax is not checked here, so the text passed in must be valid.
    explicit Tree(const std::string& json)
    {
        rapidjson::Document doc;
        doc.Parse<0>(json.c_str());
        bytes = uitest::UiTreeWriter().file(doc, false);
        ok = loader.loadBuffer(bytes.data(), bytes.size());
    }
    studio::stExpStudioNode* root() { return loader.getRootNode(); }
    // Declared before the loader and so destroyed after it: the loader was given this buffer's
    // address and must not outlive it.
    std::vector<unsigned char> bytes;
    studio::StudioLoader loader;
    bool ok = false;
};

// For the JSON face. The assertion ends only this helper, not the calling test, so after a parse
// error the widget is untouched and the caller's checks fail as well.
void applyJson(studio::WidgetReaderProtocol* reader, ui::Widget* widget, const char* json)
{
    rapidjson::Document doc;
    doc.Parse<0>(json);
    ASSERT_FALSE(doc.HasParseError()) << json;
    reader->setPropsFromJsonDictionary(widget, doc);
}

// For the tree face. Switches are given as text here, with "1" for true, unlike the JSON face,
// which takes the literal true. The tree lives only for the length of the call, and callers
// inspect the widget alone.
void applyTree(studio::WidgetReaderProtocol* reader, ui::Widget* widget, const char* json)
{
    Tree tree(json);
    ASSERT_TRUE(tree.ok) << json;
    reader->setPropsFromBinary(widget, &tree.loader, tree.root());
}

} // namespace

// Follows each attribute from XML through the converter, the file and the loader to a live widget,
// so a failure may lie in either half. The stored bytes are inspected first, which separates the
// converter's share.
TEST_F(WidgetReaderTest, XmlLayoutsOfEveryWidgetLoadThroughTheNodeTreeLoader)
{
    const std::vector<uint8_t> bytes = convert(widgetsCsd(), "ui/widgets.csb");
    ASSERT_FALSE(bytes.empty());
    // Sprite-sheet resources list their plist once per reference; fonts and check boxes never.
    const auto* root = studio::GetCsbRoot(bytes.data());
    ASSERT_NE(root->textures(), nullptr);
    // The one entry comes from the pressed face of "go". The plists named by its font,
    // fonts.plist, and by the check box, m.plist, must not appear.
    ASSERT_EQ(root->textures()->size(), 1u);
    EXPECT_EQ(root->textures()->Get(0)->str(), "sheets/p.plist");

    Node* scene = CSLoader::createNode("ui/widgets.csb");
    ASSERT_NE(scene, nullptr);
    auto* handler = dynamic_cast<HandlerNode*>(scene);
    ASSERT_NE(handler, nullptr);
    // Comparing the full set also shows that widgets without callback attributes asked for
    // nothing. "touch:onTouch" is there although the handler refused it.
    EXPECT_EQ(handler->asked, (std::set<std::string>{"click:onGo", "touch:onTouch"}));

    auto* panel = child<ui::Layout>(scene, "panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isClippingEnabled());
    // The stored value is one byte: 300 - 256 = 44. The blue channel below wraps the same way.
    EXPECT_EQ(panel->getBackGroundColorOpacity(), 44);
    EXPECT_EQ(panel->getBackGroundColor().b, 44);
    EXPECT_EQ(panel->getContentSize(), Size(64, 64));

    auto* scroll = child<ui::ScrollView>(scene, "scroll");
    ASSERT_NE(scroll, nullptr);
    // "Vertical_Horizontal" sets both axes, which reads back as 3.
    EXPECT_EQ(scroll->getDirection(), 3);
    EXPECT_TRUE(scroll->isBounceEnabled());
    EXPECT_EQ(scroll->getContentSize(), Size(120, 80)); // the nine-slice size

    auto* list = child<ui::ListView>(scene, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getDirection(), ui::ScrollView::VERTICAL);
    EXPECT_EQ(list->getGravity(), 2);
    // ItemMargin was 7.5; the fraction is lost on the way, as the margin travels as a whole
    // number.
    EXPECT_FLOAT_EQ(list->getItemsMargin(), 7);
    EXPECT_EQ(list->getItems().size(), 2u); // the sprite is no item
    auto* list2 = child<ui::ListView>(scene, "list2");
    ASSERT_NE(list2, nullptr);
    // Without direction and gravity attributes a list is horizontal with gravity 3, so "list"
    // above had to set both to differ from the defaults.
    EXPECT_EQ(list2->getDirection(), ui::ScrollView::HORIZONTAL);
    EXPECT_EQ(list2->getGravity(), 3);
    auto* pages = child<ui::PageView>(scene, "pages");
    ASSERT_NE(pages, nullptr);
    // Two panels and a button were given; the button does not become a page.
    EXPECT_EQ(pages->getPages().size(), 2u);

    auto* go = child<ui::Button>(scene, "go");
    ASSERT_NE(go, nullptr);
    EXPECT_FALSE(go->isScale9Enabled()); // "true" is not "True"
    EXPECT_EQ(go->getTitleText(), "Go");
    // A missing FontSize gives 14, while "nine" writes FontSize="0" and keeps 0 below. Absent and
    // zero must stay distinguishable.
    EXPECT_FLOAT_EQ(go->getTitleFontSize(), 14);
    // DisplayState="False" turns off both the bright look and the enabled state.
    EXPECT_FALSE(go->isBright());
    EXPECT_FALSE(go->isEnabled());
    EXPECT_EQ(go->getCallbackName(), "onGo");
    auto* nine = child<ui::Button>(scene, "nine");
    ASSERT_NE(nine, nullptr);
    EXPECT_TRUE(nine->isScale9Enabled());
    // With nine-slice on, the button takes the 30 x 20 of its Size element instead of the size of
    // its image.
    EXPECT_EQ(nine->getContentSize(), Size(30, 20));
    EXPECT_FLOAT_EQ(nine->getTitleFontSize(), 0);

    auto* check = child<ui::CheckBox>(scene, "check");
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->isSelected());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(child<ui::CheckBox>(scene, "checked")->isSelected());
    // 150 is clamped to the upper end of the range, and a slider without the attribute starts at
    // 0.
    EXPECT_EQ(child<ui::Slider>(scene, "slider")->getPercent(), 100);
    EXPECT_EQ(child<ui::Slider>(scene, "slider0")->getPercent(), 0);

    auto* text = child<ui::Text>(scene, "text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), "Hello");
    EXPECT_EQ(text->getTextVerticalAlignment(), TextVAlignment::BOTTOM);
    // An unknown alignment name falls back to left instead of failing the load.
    EXPECT_EQ(text->getTextHorizontalAlignment(), TextHAlignment::LEFT);
    // The attribute was written as lower-case "true", which does not count here either.
    EXPECT_FALSE(text->isTouchScaleChangeEnabled());
    // IsCustomSize="True" stops the text from sizing itself to its content, so the 70 x 30 of the
    // Size element holds. The area attributes, 0 and 50, do not alter that size.
    EXPECT_FALSE(text->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(text->getContentSize(), Size(70, 30));

    auto* field = child<ui::TextField>(scene, "field");
    ASSERT_NE(field, nullptr);
    // The switches were set without their values, so the converter's defaults show: a length of
    // 10, "*" as the mask and "Text Field" as the placeholder.
    EXPECT_EQ(field->getMaxLength(), 10);
    EXPECT_STREQ(field->getPasswordStyleText(), "*");
    EXPECT_EQ(field->getPlaceHolder(), "Text Field");
    EXPECT_EQ(field->getContentSize(), Size(20, 10));

    // Character-map and bitmap-font texts through the node-tree loader.
    auto* atlas = child<ui::TextAtlas>(scene, "atlas");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getString(), "42");
    // Two characters at a CharWidth of 8 make 16.
    EXPECT_FLOAT_EQ(atlas->getContentSize().width, 16);
    EXPECT_EQ(child<ui::TextAtlas>(scene, "atlas2")->getString(), "0123456789");
    auto* font = child<ui::TextBMFont>(scene, "bmf");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getString(), "AB");
    EXPECT_FLOAT_EQ(font->getContentSize().width, 16); // the last font element wins
    EXPECT_EQ(child<ui::TextBMFont>(scene, "bmf2")->getString(), "Fnt Text Label");

    auto* bar = child<ui::LoadingBar>(scene, "bar");
    ASSERT_NE(bar, nullptr);
    // The direction becomes the side the bar starts from, so right to left reads as RIGHT.
    EXPECT_EQ(bar->getDirection(), ui::LoadingBar::Direction::RIGHT);
    EXPECT_FLOAT_EQ(bar->getPercent(), 37);
    // A bar without ProgressInfo stands at 80, unlike the slider's 0 and unlike the 100 that the
    // JSON face gives.
    EXPECT_FLOAT_EQ(child<ui::LoadingBar>(scene, "bar2")->getPercent(), 80);

    auto* image = child<ui::ImageView>(scene, "image");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isScale9Enabled());
    EXPECT_EQ(image->getContentSize(), Size(20, 10));
    EXPECT_FLOAT_EQ(image->getCapInsets().size.width, 5);
    auto* sprite = child<Sprite>(scene, "sprite");
    ASSERT_NE(sprite, nullptr);
    EXPECT_NE(sprite->getTexture(), nullptr);

    CSLoader* loader = CSLoader::getInstance();
    // Binding needs a handler, the exact kind "Click" and a name the handler resolves. The first
    // three calls each break one of these conditions and the last one meets them all.
    EXPECT_FALSE(loader->bindCallback("onGo", "Click", go, nullptr));
    EXPECT_FALSE(loader->bindCallback("onGo", "click", go, handler));
    EXPECT_FALSE(loader->bindCallback("other", "Click", go, handler));
    EXPECT_TRUE(loader->bindCallback("onGo", "Click", go, handler));
}

// Three kinds of damage: files cut short, files with one altered byte, and tables that are valid
// but empty. Cut files must be refused, altered ones may load or not, and empty tables must give
// default nodes.
TEST_F(WidgetReaderTest, DamagedBinaryLayoutsLoadWhatVerifies)
{
    const std::vector<uint8_t> good = convert(widgetsCsd(), "ui/widgets.csb");
    ASSERT_FALSE(good.empty());
    // The cuts leave almost only the header, a third and a half of the file. Offsets then point
    // past the end, so the loader has to refuse the file as a whole.
    for (size_t cut : {size_t(8), good.size() / 3, good.size() / 2}) {
        writeBytes("ui/cut.csb", good.data(), cut);
        EXPECT_EQ(CSLoader::createNode("ui/cut.csb"), nullptr) << cut;
    }
    // Spreads at most 151 positions over the file: for 3000 bytes the step is 19 + 1 = 20, which
    // gives 150 positions. The added 1 also keeps the step from being zero for files under 151
    // bytes.
    for (size_t at = 0; at < good.size(); at += good.size() / 151 + 1) {
        std::vector<uint8_t> bytes = good;
        // The mask has four bits set, so the byte always changes. Each round starts from a fresh
        // copy, so exactly one byte is wrong at a time.
        bytes[at] ^= 0xA5;
        writeBytes("ui/flip.csb", bytes.data(), bytes.size());
        // The result is left unchecked on purpose: a changed colour or letter still gives a valid
        // layout, while a changed offset may not. The test only needs the call to return.
        CSLoader::createNode("ui/flip.csb");
        // Up to 151 scenes are built in this loop, so each is released before the next one loads.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Tables without any of their fields (valid, but never written so) build default widgets.
    for (const char* name :
         {"ButtonReader", "CheckBoxReader", "ImageViewReader", "SliderReader", "TextReader", "TextFieldReader",
          "TextAtlasReader", "TextBMFontReader", "LoadingBarReader", "LayoutReader", "ScrollViewReader",
          "ListViewReader", "PageViewReader", "SpriteReader", "WidgetReader"}) {
        // The factory returns a Ref, while the protocol is a separate base of the reader, so
        // getting from one to the other takes a dynamic cast.
        auto* reader = dynamic_cast<studio::NodeReaderProtocol*>(ObjectFactory::getInstance()->createObject(name));
        ASSERT_NE(reader, nullptr) << name;
        flatbuffers::FlatBufferBuilder b;
        // A table started and ended with no field in between. FlatBuffers then reports each scalar
        // as its default and each string, struct or subtable as null, which the readers have to
        // accept.
        b.Finish(flatbuffers::Offset<flatbuffers::Table>(b.EndTable(b.StartTable())));
        flatbuffers::Verifier verifier(b.GetBufferPointer(), b.GetSize());
        const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(b.GetBufferPointer());
        EXPECT_TRUE(reader->verifyOptions(verifier, table)) << name;
        EXPECT_NE(reader->createNodeWithFlatBuffers(table), nullptr) << name;
        // Missing options altogether must behave like empty ones and still give a node.
        EXPECT_NE(reader->createNodeWithFlatBuffers(nullptr), nullptr) << name;
    }
}

// Covers the keys shared by all widgets, first in the JSON face, then in the tree face and last in
// the options face. The reader is a singleton with state of its own, so the order of the calls
// matters.
TEST_F(WidgetReaderTest, CommonKeysOfTheJsonAndTreeForms)
{
    studio::WidgetReader* reader = studio::WidgetReader::getInstance();
    ui::Widget* w = ui::Widget::create();
    // Starts from an anchor that is no default, so that a record giving only anchorPointY shows x
    // being kept.
    w->setAnchorPoint(Vec2(0.3f, 0.4f));
    applyJson(reader, w, R"({"touchAble": 1, "anchorPointY": 0.9, "layoutParameter": {"type": 1, "gravity": 2,
                             "marginLeft": 4}})");
    EXPECT_FALSE(w->isTouchEnabled()); // only the literal true
    EXPECT_FLOAT_EQ(w->getScaleX(), 1);
    EXPECT_EQ(w->getName(), "default");
    rapidjson::Document colors;
    colors.Parse<0>(R"({"touchAble": true, "anchorPointY": 0.9})");
    // This record has no layoutParameter, and the linear one set by the first record must survive
    // it; the check further down relies on that.
    reader->setPropsFromJsonDictionary(w, colors);
    // Colour and anchor are applied in this second pass, after the common properties. With no
    // colour keys the widget becomes white.
    reader->setColorPropsFromJsonDictionary(w, colors);
    EXPECT_TRUE(w->isTouchEnabled());
    EXPECT_EQ(w->getColor(), Color3B::WHITE);
    EXPECT_FLOAT_EQ(w->getAnchorPoint().x, 0.3f);
    EXPECT_FLOAT_EQ(w->getAnchorPoint().y, 0.9f);
    auto* linear = dynamic_cast<ui::LinearLayoutParameter*>(w->getLayoutParameter());
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->getGravity(), 2);
    EXPECT_FLOAT_EQ(linear->getMargin().left, 4);

    ui::Widget* t = ui::Widget::create();
    // In the tree form "1" is true, and an empty name counts as missing, which gives "default".
    // Layout type 2 makes a relative parameter, where type 1 above made a linear one.
    applyTree(reader, t, R"({"touchAble": "1", "sizePercentX": 0.5, "name": "",
                             "layoutParameter": {"type": 2, "gravity": 1, "relativeName": "r"}})");
    EXPECT_TRUE(t->isTouchEnabled());
    EXPECT_EQ(t->getName(), "default");
    auto* relative = dynamic_cast<ui::RelativeLayoutParameter*>(t->getLayoutParameter());
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(relative->getRelativeName(), "r");
    // The reader's accumulator carries the last widget's percent size to the next one.
    ui::Widget* next = ui::Widget::create();
    // Must run straight after the widget above, since the 0.5 expected below comes from that
    // record and not from this one. "true" is not accepted as true in this form, and type 3 makes
    // no layout parameter.
    applyTree(reader, next, R"({"touchAble": "true", "layoutParameter": {"type": 3}})");
    EXPECT_FALSE(next->isTouchEnabled());
    EXPECT_FLOAT_EQ(next->getSizePercent().x, 0.5f);
    EXPECT_EQ(next->getLayoutParameter(), nullptr);

    // Resource names: the UI file's directory for files, none for names under 3 characters.
    studio::GUIReader::getInstance()->setFilePath("ui/");
    // Node a has the three children of a full file reference, while b has only a path, two
    // characters long.
    Tree names(R"({"a": {"path": "a.png", "plistFile": "", "resourceType": 0}, "b": {"path": "ab"}})");
    ASSERT_TRUE(names.ok);
    studio::stExpStudioNode* nodes = names.root()->getChildArray(&names.loader);
    // Type 0 is a plain file and gets the UI directory in front, type 1 keeps the name as it is
    // for lookup in a sprite sheet, and a type outside these two gives an empty name.
    EXPECT_EQ(reader->resolveResourcePath(&names.loader, &nodes[0], 0), "ui/a.png");
    EXPECT_EQ(reader->resolveResourcePath(&names.loader, &nodes[0], 1), "a.png");
    EXPECT_EQ(reader->resolveResourcePath(&names.loader, &nodes[0], 2), "");
    EXPECT_EQ(reader->resolveResourcePath(&names.loader, &nodes[1], 0), "");
    EXPECT_EQ(reader->binaryResourceType(&names.loader, &nodes[1]), -1); // too few children to hold a type

    // The options face never applies the stored size.
    flatbuffers::FlatBufferBuilder b;
    studio::CsbSize size(100, 50);
    b.Finish(studio::CreateCsbWidgetOptions(b, 0, 0, nullptr, 0, true, 255, 0, nullptr, nullptr, nullptr, nullptr,
                                            &size, false, false, true));
    ui::Widget* o = ui::Widget::create();
    // The options point into the builder's buffer, so the builder has to stay alive during this
    // call.
    reader->setPropsWithFlatBuffers(o, flatbuffers::GetRoot<flatbuffers::Table>(b.GetBufferPointer()));
    EXPECT_EQ(o->getContentSize(), Size(0, 0));
    EXPECT_TRUE(o->isIgnoreContentAdaptWithSize());
}

// Each axis is corrected on its own: a bad width becomes 0 while the valid height of 12 is kept.
TEST_F(WidgetReaderTest, NegativeOrNonFiniteSizesReadAsZero)
{
    studio::WidgetReader* reader = studio::WidgetReader::getInstance();
    ui::Widget* j = ui::Widget::create();
    applyJson(reader, j, R"({"ignoreSize": false, "width": -40, "height": 12})");
    EXPECT_EQ(j->getContentSize(), Size(0, 12));
    // JSON numbers cannot express NaN or infinity, so those two cases are possible only as text in
    // the tree form.
    const char* trees[] = {R"({"ignoreSize": "0", "width": "-40", "height": "12"})",
                           R"({"ignoreSize": "0", "width": "nan", "height": "12"})",
                           R"({"ignoreSize": "0", "width": "-inf", "height": "12"})"};
    // A new widget for each record keeps one result from passing for the next.
    for (const char* tree : trees) {
        ui::Widget* t = ui::Widget::create();
        t->ignoreContentAdaptWithSize(false);
        applyTree(reader, t, tree);
        EXPECT_EQ(t->getContentSize(), Size(0, 12)) << tree;
    }
}

// Turns on exactly one flip at a time, so swapped keys, or one key used for both, fail in at least
// one case. All four routes are checked: JSON, tree, options table and converted XML.
TEST_F(WidgetReaderTest, EachFlipComesFromItsOwnKey)
{
    studio::WidgetReader* reader = studio::WidgetReader::getInstance();
    struct Case
    {
        bool x, y;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string("flipX ") + (c.x ? "on" : "off"));
        const std::string json =
            std::string(R"({"flipX": )") + (c.x ? "true" : "false") + R"(, "flipY": )" + (c.y ? "true" : "false") + "}";
        ui::Widget* fromJson = ui::Widget::create();
        rapidjson::Document doc;
        doc.Parse<0>(json.c_str());
        // The JSON face reads the flips in the colour pass, so the common pass is not needed here.
        reader->setColorPropsFromJsonDictionary(fromJson, doc);
        EXPECT_EQ(fromJson->isFlippedX(), c.x);
        EXPECT_EQ(fromJson->isFlippedY(), c.y);

        const std::string tree =
            std::string(R"({"flipX": ")") + (c.x ? "1" : "0") + R"(", "flipY": ")" + (c.y ? "1" : "0") + "\"}";
        ui::Widget* fromTree = ui::ImageView::create();
        applyTree(studio::ImageViewReader::getInstance(), fromTree, tree.c_str());
        EXPECT_EQ(fromTree->isFlippedX(), c.x);
        EXPECT_EQ(fromTree->isFlippedY(), c.y);

        // Builds the options directly, without the converter. If only the XML route below fails,
        // the fault is in the writing and not in the reading.
        flatbuffers::FlatBufferBuilder b;
        b.Finish(studio::CreateCsbWidgetOptions(b, 0, 0, nullptr, 0, true, 255, 0, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, c.x, c.y));
        ui::Widget* fromOptions = ui::Widget::create();
        reader->setPropsWithFlatBuffers(fromOptions, flatbuffers::GetRoot<flatbuffers::Table>(b.GetBufferPointer()));
        EXPECT_EQ(fromOptions->isFlippedX(), c.x);
        EXPECT_EQ(fromOptions->isFlippedY(), c.y);

        // The converter compares with "True" exactly, so the capital letter matters.
        const std::string flips =
            std::string("FlipX=\"") + (c.x ? "True" : "False") + "\" FlipY=\"" + (c.y ? "True" : "False") + "\"";
        const std::string xml = "<GameFile><Content ctype=\"GameProjectContent\"><Content>"
                                "<ObjectData Name=\"Scene\"><Size X=\"64\" Y=\"64\"/><Children>" +
                                object("Panel", "w", flips, "<Size X=\"4\" Y=\"4\"/>") +
                                object("Sprite", "s", flips, "<FileData Type=\"Normal\" Path=\"ui/red.png\"/>") +
                                "</Children></ObjectData></Content></Content></GameFile>";
        // The second case writes over the files of the first, so an unchecked failure here could
        // leave the old layout to be loaded.
        ASSERT_FALSE(convert(xml, "ui/flips.csb").empty());
        Node* scene = CSLoader::createNode("ui/flips.csb");
        ASSERT_NE(scene, nullptr);
        auto* fromXml = child<ui::Widget>(scene, "w");
        ASSERT_NE(fromXml, nullptr);
        EXPECT_EQ(fromXml->isFlippedX(), c.x);
        EXPECT_EQ(fromXml->isFlippedY(), c.y);
        // A sprite is no widget and has its own reader, so its flips are checked separately.
        auto* sprite = child<Sprite>(scene, "s");
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->isFlippedX(), c.x);
        EXPECT_EQ(sprite->isFlippedY(), c.y);
    }
}

// A layout file laid out byte by byte as the format fixes it (not through the converter): the
// root table, a node tree of class "Widget" and its options table, whose thirteenth field is
// flipX and fourteenth flipY.
TEST_F(WidgetReaderTest, BinaryLayoutFieldsSitWhereTheFormatPutsThem)
{
    // The file grows from front to back, and positions are remembered as indices because the
    // vector may reallocate. References forward are written as 0 and patched once the target's
    // position is known.
    std::vector<uint8_t> f;
    // FlatBuffers stores numbers low byte first, whatever the machine, so the bytes are split by
    // hand.
    auto u16 = [&](uint16_t v) {
        f.push_back(uint8_t(v));
        f.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    };
    // Offsets and 32-bit fields must start on a multiple of 4, or verification refuses them.
    auto pad = [&] {
        while (f.size() % 4)
            f.push_back(0);
    };
    // A vtable begins with its own size in bytes and the size of its table, followed by one slot
    // per field. A slot gives the field's position inside the table, and 0 means absent. Three
    // slots take 4 + 2 * 3 = 10 bytes, padded to 12.
    auto vtable = [&](uint16_t tableSize, std::vector<uint16_t> slots) {
        size_t at = f.size();
        u16(uint16_t(4 + 2 * slots.size()));
        u16(tableSize);
        for (uint16_t s : slots)
            u16(s);
        pad();
        return at;
    };
    auto tableStart = [&](size_t vt) {
        size_t at = f.size();
        u32(uint32_t(at - vt)); // the table's vtable lies before it
        return at;
    };
    // Fills in a placeholder with the distance counted from the field itself, not from the file
    // start. It is unsigned, so the target must lie after the field.
    auto offsetTo = [&](size_t field, size_t target) {
        uint32_t d = uint32_t(target - field);
        for (int i = 0; i < 4; ++i)
            f[field + i] = uint8_t(d >> (8 * i));
    };

    // Takes bytes 0 to 3. The vtable then fills 4 to 15 with its padding, so the root table starts
    // at 16 and its tree field, at slot position 4, lies at 20.
    u32(0);                               // root offset
    size_t rootVt = vtable(8, {0, 0, 4}); // textures, texturesPng, nodeTree
    size_t root = tableStart(rootVt);
    size_t rootTree = f.size();
    u32(0);
    // Writes 16, the distance from the start of the file to the root table.
    offsetTo(0, root);

    size_t treeVt = vtable(12, {4, 0, 8}); // classname, children, options
    // The tree table starts at 36, its class name field at 40 and its options field at 44, which
    // matches the slot values 4 and 8. The patched root field holds 36 - 20 = 16.
    size_t tree = tableStart(treeVt);
    size_t treeName = f.size();
    u32(0);
    size_t treeOptions = f.size();
    u32(0);
    offsetTo(rootTree, tree);

    // A string is its length, its characters and a closing zero that the length does not count. It
    // starts at 48 and ends after 59 bytes, so the padding adds one more.
    offsetTo(treeName, f.size());
    u32(6);
    for (char ch : std::string("Widget"))
        f.push_back(uint8_t(ch));
    f.push_back(0);
    pad();

    // The options table of a node only wraps the real widget options: its single field points to
    // them.
    size_t optionsVt = vtable(8, {4}); // data
    size_t options = tableStart(optionsVt);
    size_t optionsData = f.size();
    u32(0);
    offsetTo(treeOptions, options);

    // Widget options: tag (field 6) = 7 at +8, flipX (field 12) = true at +4, flipY (13) left out.
    size_t widgetVt = vtable(12, {0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 4, 0});
    size_t widget = tableStart(widgetVt);
    // The flag takes the byte at +4, and the padding moves the next value to +8, where the tag's
    // slot expects it. Without the padding the tag would be read from the wrong bytes.
    f.push_back(1);
    pad();
    u32(7);
    offsetTo(optionsData, widget);

    writeBytes("ui/byhand.csb", f.data(), f.size());
    Node* node = CSLoader::createNode("ui/byhand.csb");
    auto* w = dynamic_cast<ui::Widget*>(node);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getTag(), 7);
    EXPECT_TRUE(w->isFlippedX());
    // The slot of flipY is 0, so the field reads as its default. If the two flips were exchanged
    // in the schema, this check and the one before would both fail.
    EXPECT_FALSE(w->isFlippedY());
}

// The defaults differ between widgets and between the JSON and tree faces, and existing layouts
// rely on those differences. A missing key may set a default in one face and keep the current
// value in the other.
TEST_F(WidgetReaderTest, ReaderFacesKeepTheirOwnDefaults)
{
    // Set before any record is applied, since relative names such as "white.png" are resolved
    // against it to "ui/white.png".
    studio::GUIReader::getInstance()->setFilePath("ui/");

    ui::ImageView* image = ui::ImageView::create();
    // With nine-slice on and no sizes given, this face supplies 80 x 80 and cap insets of 1 x 1.
    applyJson(studio::ImageViewReader::getInstance(), image, R"({"scale9Enable": true, "fileNameData": {}})");
    EXPECT_EQ(image->getContentSize(), Size(80, 80));
    EXPECT_EQ(image->getCapInsets().size, Size(1, 1));
    // A file reference with fewer than three children leaves the image as it was.
    ui::ImageView* kept = ui::ImageView::create();
    kept->loadTexture("ui/red.png");
    applyTree(studio::ImageViewReader::getInstance(), kept, R"({"fileNameData": {"path": "white.png"}})");
    EXPECT_EQ(kept->getContentSize(), Size(16, 16));
    // With all three children the file is loaded, and the size follows the new image, from 16 x 16
    // to 8 x 8.
    applyTree(studio::ImageViewReader::getInstance(), kept,
              R"({"fileNameData": {"path": "white.png", "plistFile": "", "resourceType": 0}, "ignoreSize": "1"})");
    EXPECT_EQ(kept->getContentSize(), Size(8, 8));

    ui::LoadingBar* bar = ui::LoadingBar::create();
    // A JSON record without a percent fills the bar.
    applyJson(studio::LoadingBarReader::getInstance(), bar, R"({"ignoreSize": false, "width": 30, "height": 5})");
    EXPECT_FLOAT_EQ(bar->getPercent(), 100);
    EXPECT_EQ(bar->getContentSize(), Size(30, 5));
    bar->setPercent(37.5f);
    // A tree record without a percent sets the current one again as a whole number, so 37.5
    // becomes 37. The slider further down starts from a whole number and keeps its 42.
    applyTree(studio::LoadingBarReader::getInstance(), bar, R"({"direction": "1"})");
    EXPECT_FLOAT_EQ(bar->getPercent(), 37);

    ui::ListView* list = ui::ListView::create();
    applyJson(studio::ListViewReader::getInstance(), list, "{}");
    EXPECT_EQ(list->getBackGroundColor(), Color3B(150, 150, 255));
    EXPECT_EQ(list->getDirection(), ui::ScrollView::HORIZONTAL);
    EXPECT_EQ(list->getGravity(), 3);
    EXPECT_EQ(list->getBackGroundColorType(), ui::Layout::BackGroundColorType::SOLID);
    ui::ScrollView* scroll = ui::ScrollView::create();
    // A fractional direction is cut, not rounded: 2.7 gives 2. The inner size was not given and
    // becomes 200 x 200.
    applyJson(studio::ScrollViewReader::getInstance(), scroll, R"({"direction": 2.7})");
    EXPECT_EQ(scroll->getDirection(), 2);
    EXPECT_EQ(scroll->getInnerContainerSize(), Size(200, 200));

    // "adaptScreen" belongs to the reader and stays set for the records that follow it.
    studio::LayoutReader* layoutReader = studio::LayoutReader::getInstance();
    const Size win = Director::getInstance()->getWinSize();
    ui::Layout* first = ui::Layout::create();
    applyTree(layoutReader, first, R"({"adaptScreen": "1", "width": "10", "height": "10"})");
    EXPECT_EQ(first->getContentSize(), win);
    EXPECT_EQ(first->getBackGroundColor(), Color3B(0, 0, 0));
    ui::Layout* second = ui::Layout::create();
    applyTree(layoutReader, second, R"({"width": "10", "height": "10"})");
    EXPECT_EQ(second->getContentSize(), win);
    ui::Layout* third = ui::Layout::create();
    // Shows that an explicit "0" ends the mode, and also leaves the shared reader switched off for
    // the tests that run later.
    applyTree(layoutReader, third, R"({"adaptScreen": "0", "width": "10", "height": "10"})");
    EXPECT_EQ(third->getContentSize(), Size(10, 10));

    ui::TextField* field = ui::TextField::create();
    // Remembers the widget's own placeholder, because an absent key must leave it as it was.
    const std::string own = field->getPlaceHolder();
    applyJson(studio::TextFieldReader::getInstance(), field, "{}");
    EXPECT_EQ(field->getPlaceHolder(), own);
    // The spelling is that of the reader's default string and has to match letter for letter.
    EXPECT_EQ(field->getString(), "Text Tield");
    // A key that is present but null counts as given, so the default placeholder is applied,
    // unlike the empty record above.
    applyJson(studio::TextFieldReader::getInstance(), field,
              R"({"placeHolder": null, "maxLengthEnable": false, "maxLength": 5})");
    EXPECT_EQ(field->getPlaceHolder(), "input words here");
    EXPECT_FALSE(field->isMaxLengthEnabled());

    ui::Text* text = ui::Text::create();
    // The JSON face applies the text area only when both sides are given, so a width alone leaves
    // it at 0 x 0. The tree face below takes the width by itself.
    applyJson(studio::TextReader::getInstance(), text, R"({"areaWidth": 40})");
    EXPECT_EQ(text->getString(), "Text Label");
    EXPECT_EQ(text->getFontSize(), 20);
    EXPECT_EQ(text->getTextAreaSize(), Size(0, 0));
    applyTree(studio::TextReader::getInstance(), text, R"({"areaWidth": "40", "text": "x"})");
    EXPECT_FLOAT_EQ(text->getTextAreaSize().width, 40);

    ui::Slider* slider = ui::Slider::create();
    slider->setPercent(42);
    applyTree(studio::SliderReader::getInstance(), slider, R"({"tag": "3"})");
    EXPECT_EQ(slider->getPercent(), 42);
    EXPECT_EQ(slider->getTag(), 3);

    ui::Button* button = ui::Button::create();
    // "true" is not "1", so nine-slice stays off even though cap inset values are given.
    applyTree(studio::ButtonReader::getInstance(), button,
              R"({"scale9Enable": "true", "capInsetsX": "3", "scale9Width": "50"})");
    EXPECT_FALSE(button->isScale9Enabled());
    applyJson(studio::ButtonReader::getInstance(), button, R"({"scale9Enable": true, "scale9Width": 50})");
    EXPECT_TRUE(button->isScale9Enabled());
    EXPECT_FLOAT_EQ(button->getTitleFontSize(), 14);
}

// Loads the editor's JSON node files, in which each node names its class and is built by that
// class's reader. The same tree is loaded under two version strings, because the version changes
// how child positions are read.
TEST_F(WidgetReaderTest, JsonNodeFilesBuildWidgetsWithTheirReaders)
{
    // The class name is written both on the node and inside its options. Children are passed as
    // ready-made JSON, joined with commas by the caller.
    auto node = [](const std::string& cls, const std::string& options, const std::string& children = "") {
        return "{\"classname\": \"" + cls + "\", \"options\": {\"classname\": \"" + cls + "\", " + options +
               "}, \"children\": [" + children + "]}";
    };
    // A 100 x 40 button anchored at its centre, with an image at (10, 10) inside; these numbers
    // make the anchor shift visible in the version check.
    const std::string button =
        node("Button",
             "\"name\": \"b\", \"ignoreSize\": false, \"width\": 100, \"height\": 40, \"anchorPointX\": 0.5, "
             "\"anchorPointY\": 0.5, \"actionTag\": 33",
             node("ImageView", "\"name\": \"c\", \"x\": 10, \"y\": 10"));
    const std::string tree = node(
        "Node", "\"name\": \"root\"",
        button + "," +
            node("TextBMFont", "\"name\": \"bmf\", \"fileNameData\": {\"path\": \"font.fnt\"}, \"text\": \"AB\"") +
            "," +
            node("TextAtlas", "\"name\": \"atlas\", \"charMapFileData\": {\"path\": \"digits.png\"}, "
                              "\"stringValue\": \"7\", \"itemWidth\": 8, \"itemHeight\": 12, \"startCharMap\": \"0\"") +
            "," +
            node("PageView", "\"name\": \"pages\"",
                 node("Panel", "\"name\": \"p1\"") + "," + node("Panel", "\"name\": \"p2\"") + "," +
                     node("Button", "\"name\": \"stray\"")));
    for (const char* version : {"2.1", "3.x"}) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is loaded. The second pass replaces the first file.
        std::ofstream(fixtureDir() + "/ui/nodes.json")
            << "{\"talpVersion\": \"" << version << "\", \"nodeTree\": " << tree << "}";
        Node* root = CSLoader::createNode("ui/nodes.json");
        ASSERT_NE(root, nullptr) << version;
        // The loader takes the directory from the name of the layout, which is what lets
        // "font.fnt" and "digits.png" be found.
        EXPECT_EQ(studio::GUIReader::getInstance()->getFilePath(), "ui/");
        auto* b = child<ui::Button>(root, "b");
        ASSERT_NE(b, nullptr) << version;
        // The action tag is kept in an attached data object, separate from the node's ordinary
        // tag.
        auto* data = dynamic_cast<studio::timeline::ActionTimelineData*>(b->getUserObject());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->getActionTag(), 33);
        // For the older version the parent's anchor point is added to the stored position: 0.5 *
        // 100 + 10 = 60 and 0.5 * 40 + 10 = 30. Version "3.x" keeps (10, 10).
        auto* c = child<ui::ImageView>(b, "c");
        ASSERT_NE(c, nullptr) << version;
        // Older editors stored positions against a widget parent's anchor.
        EXPECT_EQ(c->getPosition(), std::string(version) == "3.x" ? Vec2(10, 10) : Vec2(60, 30)) << version;
        auto* font = child<ui::TextBMFont>(root, "bmf");
        ASSERT_NE(font, nullptr);
        EXPECT_FLOAT_EQ(font->getContentSize().width, 16);
        auto* atlas = child<ui::TextAtlas>(root, "atlas");
        ASSERT_NE(atlas, nullptr);
        EXPECT_FLOAT_EQ(atlas->getContentSize().width, 8);
        auto* pages = child<ui::PageView>(root, "pages");
        ASSERT_NE(pages, nullptr);
        // The stray button is not taken as a page, the same rule as in the XML layouts.
        EXPECT_EQ(pages->getPages().size(), 2u);
        // Releases the first version's tree, so the second pass works on newly built nodes only.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}
