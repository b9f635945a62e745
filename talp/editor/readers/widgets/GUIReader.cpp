/*
 * Turns a UI file, JSON or binary, into a widget tree and holds the name lookups used to build it.
 * Both loaders first store the file's directory in the shared _filePath, then go by the file's
 * version. A JSON tree is built while its text is still being parsed if the stream's callback
 * agrees, and from the finished document otherwise. Lookups by class or reader name need the
 * factory entries that the constructor registers. Custom classes add an entry of their own, plus
 * an object and a callback that applyCustomProperties calls later.
 */
#include "talp/editor/readers/widgets/GUIReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/readers/widgets/ButtonReader.h"
#include "talp/editor/readers/widgets/CheckBoxReader.h"
#include "talp/editor/readers/widgets/ImageViewReader.h"
#include "talp/editor/readers/widgets/LayoutReader.h"
#include "talp/editor/readers/widgets/ListViewReader.h"
#include "talp/editor/readers/widgets/LoadingBarReader.h"
#include "talp/editor/readers/widgets/PageViewReader.h"
#include "talp/editor/readers/widgets/ScrollViewReader.h"
#include "talp/editor/readers/widgets/SliderReader.h"
#include "talp/editor/readers/widgets/SpriteReader.h"
#include "talp/editor/readers/widgets/TextAtlasReader.h"
#include "talp/editor/readers/widgets/TextBMFontReader.h"
#include "talp/editor/readers/widgets/TextFieldReader.h"
#include "talp/editor/readers/widgets/TextReader.h"
#include "talp/editor/readers/widgets/WidgetPropertiesReader.h"
#include "talp/editor/readers/widgets/WidgetReader.h"
#include "talp/editor/readers/widgets/WidgetTreeStream.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/platform/FileUtils.h"
#include "talp/ui/Button.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/ImageView.h"
#include "talp/ui/Layout.h"
#include "talp/ui/ListView.h"
#include "talp/ui/LoadingBar.h"
#include "talp/ui/PageView.h"
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"
#include "talp/ui/TextField.h"

using talp::ObjectFactory;
namespace ui = talp::ui;

namespace studio {

namespace {

// Made by the first getInstance and dropped by destroyInstance; the custom class maps live and die
// with the object.
GUIReader* s_reader = nullptr;

// The slash stays on the result so that a plain name can be put right behind it: "ui/menu/a.json"
// gives "ui/menu/", and "a.json" gives an empty string.
std::string directoryOf(const std::string& fileName)
{
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// A file this large has the heap grown for its load at once (see MemoryPolicy::expectLoad).
constexpr long long kBigFileBytes = 256 << 10;
// What the file's text and its document take, per byte of the file.
constexpr size_t kHeapPerFileByte = 4;
// What a widget of a file takes: its node, its renderers and their sprites.
constexpr size_t kHeapPerWidget = 4096;
// How much of a tree read as it is built its widgets are counted in.
constexpr size_t kCountedTreeBytes = 256 << 10;

// The widgets under a widget tree's node, itself included.
size_t countWidgets(const rapidjson::Value& node)
{
    // An entry that is no object counts as zero, so a stray null among the children adds nothing.
    // A node with two childless children gives 3.
    if (!node.IsObject()) return 0;
    size_t count = 1;
    const auto children = node.FindMember("children");
    if (children != node.MemberEnd() && children->value.IsArray())
        for (const rapidjson::Value& child : children->value.GetArray())
            count += countWidgets(child);
    return count;
}

// How often the key's text stands in text[0, length).
size_t occurrences(const char* text, size_t length, const char* key)
{
    // The key must not be empty: an empty key matches without moving the search on, and the loop
    // below would not end.
    const size_t keyLength = std::strlen(key);
    size_t count = 0;
    for (const char* end = text + length;;) {
        const void* found = memmem(text, size_t(end - text), key, keyLength);
        if (!found) return count;
        ++count;
        // The search goes on behind the match, so matches never overlap and the remaining length
        // shrinks with each one.
        text = static_cast<const char*>(found) + keyLength;
    }
}

// Files from 0.250 on are read by the widget reader family.
bool newerSchema(GUIReader& reader, const rapidjson::Value& document)
{
    // A document without a version, or with one that is no text, counts as the older schema.
    const auto version = document.FindMember("version");
    return version != document.MemberEnd() && version->value.IsString() &&
           reader.getVersionInteger(version->value.GetString()) >= 250;
}

} // namespace

GUIReader* GUIReader::getInstance()
{
    // If the allocation fails the caller gets null, and the next call tries again.
    if (!s_reader) s_reader = new (std::nothrow) GUIReader();
    return s_reader;
}

void GUIReader::destroyInstance()
{
    if (s_reader) s_reader->release();
    // Clearing the pointer lets the next getInstance build a fresh reader, with no custom classes
    // and an empty file path.
    s_reader = nullptr;
}

GUIReader::GUIReader()
{
    // The static lookups by name do not create the singleton themselves. Code that uses them
    // before the first getInstance has to call registerReaders on its own.
    registerReaders();
}

GUIReader::~GUIReader() = default;

void GUIReader::registerReaders()
{
    // Building the temporary TypeInfo is what makes the entry; the object itself is dropped at
    // once. The reader names must match, letter for letter, what readerNameForClass and
    // readerNameForWidget put together.
    ObjectFactory::TypeInfo("ButtonReader", &ButtonReader::createInstance);
    ObjectFactory::TypeInfo("CheckBoxReader", &CheckBoxReader::createInstance);
    ObjectFactory::TypeInfo("SliderReader", &SliderReader::createInstance);
    ObjectFactory::TypeInfo("ImageViewReader", &ImageViewReader::createInstance);
    ObjectFactory::TypeInfo("LoadingBarReader", &LoadingBarReader::createInstance);
    ObjectFactory::TypeInfo("TextAtlasReader", &TextAtlasReader::createInstance);
    ObjectFactory::TypeInfo("TextReader", &TextReader::createInstance);
    ObjectFactory::TypeInfo("TextBMFontReader", &TextBMFontReader::createInstance);
    ObjectFactory::TypeInfo("TextFieldReader", &TextFieldReader::createInstance);
    ObjectFactory::TypeInfo("LayoutReader", &LayoutReader::createInstance);
    ObjectFactory::TypeInfo("PageViewReader", &PageViewReader::createInstance);
    ObjectFactory::TypeInfo("ScrollViewReader", &ScrollViewReader::createInstance);
    ObjectFactory::TypeInfo("ListViewReader", &ListViewReader::createInstance);
    ObjectFactory::TypeInfo("SpriteReader", &SpriteReader::createInstance);
    ObjectFactory::TypeInfo("WidgetReader", &WidgetReader::createInstance);
    // The widget classes stand under their bare names, which createWidgetByClass looks up after
    // guiClassName has mapped the name from the file.
    ObjectFactory::TypeInfo("Button", &ui::Button::createInstance);
    ObjectFactory::TypeInfo("CheckBox", &ui::CheckBox::createInstance);
    ObjectFactory::TypeInfo("ImageView", &ui::ImageView::createInstance);
    ObjectFactory::TypeInfo("Text", &ui::Text::createInstance);
    ObjectFactory::TypeInfo("TextAtlas", &ui::TextAtlas::createInstance);
    ObjectFactory::TypeInfo("TextBMFont", &ui::TextBMFont::createInstance);
    ObjectFactory::TypeInfo("LoadingBar", &ui::LoadingBar::createInstance);
    ObjectFactory::TypeInfo("Slider", &ui::Slider::createInstance);
    ObjectFactory::TypeInfo("TextField", &ui::TextField::createInstance);
    ObjectFactory::TypeInfo("Layout", &ui::Layout::createInstance);
    ObjectFactory::TypeInfo("ListView", &ui::ListView::createInstance);
    ObjectFactory::TypeInfo("PageView", &ui::PageView::createInstance);
    ObjectFactory::TypeInfo("ScrollView", &ui::ScrollView::createInstance);
}

int GUIReader::getVersionInteger(const char* version)
{
    if (!version) return 0;
    std::string text = version;
    // Four one-digit parts and three dots make 7 characters, the shortest full version. Anything
    // shorter gives 0 and so counts as the older schema.
    if (text.size() < 7) return 0;
    int parts[4] = {0, 0, 0, 0};
    std::string rest = text;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = rest.find('.');
        parts[i] = std::atoi(rest.substr(0, dot).c_str());
        if (dot != std::string::npos) rest = rest.substr(dot + 1);
    }
    return 1000 * parts[0] + 100 * parts[1] + 10 * parts[2] + parts[3];
}

ui::Widget* GUIReader::widgetFromJsonFile(const char* fileName)
{
    if (!fileName) return nullptr;
    // Set before any parsing, because a streamed tree builds its widgets during the parse and
    // their readers already need the directory. It comes from the name as passed in, not from the
    // resolved full path, and stays set after the load.
    _filePath = directoryOf(fileName);
    // Named so that it lives until the function returns and spans the whole build; an unnamed
    // temporary would be gone after this line.
    const TextReader::FontLookups fonts;
    talp::FileUtils* files = talp::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(fileName);
    // A big file's first load would otherwise take a fault at each fresh page its text,
    // document and widgets write: the heap they go to is grown at once, on huge pages.
    const long long fileBytes = files->getFileSize(path);
    const bool big = fileBytes >= kBigFileBytes;
    // A file of 1 MiB announces 4 MiB here for its text and document. The widgets are announced
    // separately, once there is something to count them in.
    if (big) talp::MemoryPolicy::expectLoad(size_t(fileBytes) * kHeapPerFileByte);
    // Parsed in place: the document's texts stay in the file's bytes, which outlive it here.
    std::string content = files->getStringFromFile(path);
    // Declared outside the callback because the stream gets only a bare pointer, and finishRoot is
    // called on the same reader after the parse is over.
    std::unique_ptr<WidgetPropertiesReader0300> streaming;
    // Called with what was parsed ahead of the widget tree and the text from there on. A null
    // answer means no streaming: the document is then read whole and built further down.
    const auto startTree = [&](const rapidjson::Value& before, const char* rest,
                               size_t restLength) -> WidgetPropertiesReader0300* {
        // Only members ahead of the tree are visible here. If the version stands behind the tree,
        // the file takes the whole-document path, where the version is looked up again.
        if (!newerSchema(*this, before)) return nullptr;
        // Sprite sheets named after the tree must be loaded before its widgets are built: such
        // a file is read whole first. No writer escapes the letters of a key.
        if (!before.HasMember("textures") && memmem(rest, restLength, "\"textures\"", 10)) return nullptr;
        // The test for a length above zero also keeps the division by the sampled size valid.
        if (big && restLength > 0) {
            // Counted in the tree's first part and scaled to the rest: a hint, which the whole
            // text would take a twentieth of the load to count.
            const size_t sampled = std::min(restLength, kCountedTreeBytes);
            // With a rest of 1 MiB the sample is 256 KiB; 50 class names in it scale to 200
            // widgets, which announces 200 * 4096 = 819200 bytes.
            const double widgets =
                double(occurrences(rest, sampled, "\"classname\"")) * double(restLength) / double(sampled);
            talp::MemoryPolicy::expectLoad(size_t(widgets) * kHeapPerWidget);
        }
        streaming.reset(new WidgetPropertiesReader0300());
        // Must happen before the reader is handed back, since the stream starts building widgets
        // with it from then on.
        streaming->loadSpriteSheets(before, _filePath);
        return streaming.get();
    };
    WidgetTreeStream stream;
    // An empty file has no text to parse and is refused below, just like a failed parse.
    char* text = content.empty() ? nullptr : talp::json::skipByteOrderMark(&content[0]);
    // The length runs from behind the byte order mark to the end of the content. With a three-byte
    // mark, a file of 100 bytes leaves 97 to parse.
    if (!text || !stream.read(text, size_t(content.data() + content.size() - text), startTree)) {
        return talp::refuse("GUIReader: %s is no readable UI file", fileName);
    }
    const rapidjson::Value& document = stream.document();
    // The widgets exist already at this point, so only the root is finished, by the same reader
    // that built them.
    if (stream.streamed()) return streaming->finishRoot(document, stream.root(), fileName);
    // The whole tree is in memory here, so its widgets are counted exactly instead of estimated:
    // 1000 of them announce 4096000 bytes.
    if (big && document.HasMember("widgetTree"))
        talp::MemoryPolicy::expectLoad(countWidgets(document["widgetTree"]) * kHeapPerWidget);

    std::unique_ptr<WidgetPropertiesReader> reader;
    // The version is tested again because the callback can turn down a newer file too, for
    // instance one whose "textures" stand behind the tree.
    if (newerSchema(*this, document))
        reader.reset(new WidgetPropertiesReader0300());
    else
        reader.reset(new WidgetPropertiesReader0250());
    return reader->createWidgetFromJson(document, _filePath, fileName);
}

ui::Widget* GUIReader::widgetFromBinaryFile(const char* fileName)
{
    if (!fileName) return nullptr;
    _filePath = directoryOf(fileName);
    const TextReader::FontLookups fonts;
    talp::FileUtils* files = talp::FileUtils::getInstance();
    talp::Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
    if (data.isNull() || data.getSize() <= 0) return nullptr;

    // The loader has to stay alive until the tree is built, since the nodes are read through it.
    StudioLoader loader;
    if (!loader.loadBuffer(data.getBytes(), static_cast<size_t>(data.getSize()))) {
        return talp::refuse("GUIReader: %s is no readable binary UI file", fileName);
    }
    stExpStudioNode* root = loader.getRootNode();
    // A missing root becomes type 0, which the next test turns away.
    const int type = root ? root->getType(&loader) : 0;
    if (type != 3 && type != 4) return nullptr;

    std::string version;
    bool found = false;
    // The walk cannot be stopped from inside, so the flag makes the first "version" count and
    // later ones go unheeded.
    WidgetReader::forEachChild(&loader, root, [&](const std::string& key, const char* value, stExpStudioNode*) {
        if (!found && key == "version") {
            version = value;
            found = true;
        }
    });
    // There is no older reader to fall back on here, unlike for JSON. A tree without a version
    // leaves the text empty, which gives 0 and so a null result.
    if (getVersionInteger(version.c_str()) < 250) return nullptr;
    WidgetPropertiesReader0300 reader;
    return reader.createWidgetFromTree(&loader, root, fileName);
}

namespace {
// Kept outside the singleton, so the static loadAnimations need no reader and the installed
// functions outlast destroyInstance.
GUIReader::JsonAnimationLoader s_jsonAnimationLoader = nullptr;
GUIReader::BinaryAnimationLoader s_binaryAnimationLoader = nullptr;
} // namespace

void GUIReader::setAnimationLoaders(JsonAnimationLoader fromJson, BinaryAnimationLoader fromBinary)
{
    // Both are replaced together; passing null for one switches that file form off.
    s_jsonAnimationLoader = fromJson;
    s_binaryAnimationLoader = fromBinary;
}

void GUIReader::loadAnimations(const char* fileName, const rapidjson::Value& animation, talp::Ref* root)
{
    if (s_jsonAnimationLoader) s_jsonAnimationLoader(fileName, animation, root);
}

void GUIReader::loadAnimations(const char* fileName, talp::Ref* root, StudioLoader* loader, stExpStudioNode* animation)
{
    if (s_binaryAnimationLoader) s_binaryAnimationLoader(fileName, root, loader, animation);
}

void GUIReader::registerCustomWidget(const std::string& className, ObjectFactory::InstanceFunc ins, talp::Ref* object,
                                     SEL_ParseEvent callback)
{
    ObjectFactory::TypeInfo(className, ins);
    // The object is held as a bare pointer, without a retain, so its owner must call
    // forgetCustomObject before it goes away. Registering a class name again replaces its object
    // and callback.
    _customObjects[className] = object;
    _customCallbacks[className] = callback;
}

void GUIReader::forgetCustomObject(talp::Ref* object)
{
    // Looks at the pointer directly, since getInstance would create a reader just to search its
    // empty maps.
    if (!s_reader || !object) return;
    // The search is by object, not by class name, and runs to the end because one object can serve
    // several classes.
    for (auto it = s_reader->_customObjects.begin(); it != s_reader->_customObjects.end();) {
        if (it->second == object) {
            // The callback goes first: its key is read from the object's entry, which the next
            // line destroys. The class stays known to the factory and merely gets no custom
            // properties any more.
            s_reader->_customCallbacks.erase(it->first);
            it = s_reader->_customObjects.erase(it);
        } else {
            ++it;
        }
    }
}

void GUIReader::applyCustomProperties(const std::string& className, ui::Widget* widget,
                                      const rapidjson::Value& customProperty)
{
    // Looked up with find, as operator[] would add an empty entry for each class asked about.
    auto object = _customObjects.find(className);
    auto callback = _customCallbacks.find(className);
    if (object == _customObjects.end() || callback == _customCallbacks.end()) return;
    if (object->second && callback->second) (object->second->*(callback->second))(className, widget, customProperty);
}

std::string GUIReader::guiClassName(const std::string& name)
{
    return CsdToFlatBuffersConverter::guiClassNameFor(name);
}

std::string GUIReader::readerNameForClass(const std::string& name)
{
    // A class that maps to "Button" gives "ButtonReader", the form under which the readers are
    // registered.
    return guiClassName(name) + "Reader";
}

std::string GUIReader::readerNameForWidget(ui::Widget* widget)
{
    // The first matching cast wins, so derived classes must come before their bases. A list view
    // is also a scroll view and would get "ScrollViewReader" if that test stood first; Layout is
    // tested after the panel kinds for the same reason.
    if (!widget) return std::string();
    if (dynamic_cast<ui::Button*>(widget)) return "ButtonReader";
    if (dynamic_cast<ui::CheckBox*>(widget)) return "CheckBoxReader";
    if (dynamic_cast<ui::ImageView*>(widget)) return "ImageViewReader";
    if (dynamic_cast<ui::TextAtlas*>(widget)) return "TextAtlasReader";
    if (dynamic_cast<ui::TextBMFont*>(widget)) return "TextBMFontReader";
    if (dynamic_cast<ui::Text*>(widget)) return "TextReader";
    if (dynamic_cast<ui::LoadingBar*>(widget)) return "LoadingBarReader";
    if (dynamic_cast<ui::Slider*>(widget)) return "SliderReader";
    if (dynamic_cast<ui::TextField*>(widget)) return "TextFieldReader";
    if (dynamic_cast<ui::ListView*>(widget)) return "ListViewReader";
    if (dynamic_cast<ui::PageView*>(widget)) return "PageViewReader";
    if (dynamic_cast<ui::ScrollView*>(widget)) return "ScrollViewReader";
    if (dynamic_cast<ui::Layout*>(widget)) return "LayoutReader";
    // A widget of none of these classes gets the common reader, which handles just the properties
    // all widgets share.
    return "WidgetReader";
}

ui::Widget* GUIReader::createWidgetByClass(const std::string& name)
{
    // The result is null when the created object is no widget, so callers have to check it.
    return dynamic_cast<ui::Widget*>(ObjectFactory::getInstance()->createObject(guiClassName(name)));
}

WidgetReaderProtocol* GUIReader::createReaderByName(const std::string& name)
{
    // Takes the finished reader name, such as one from readerNameForClass; a bare class name is
    // not mapped here.
    return dynamic_cast<WidgetReaderProtocol*>(ObjectFactory::getInstance()->createObject(name));
}

} // namespace studio
