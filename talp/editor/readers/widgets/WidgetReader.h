// Reads the properties every widget shares (size, position, colour, names, layout parameter…)
// from each editor data form, and is the base of the readers of the widget classes. Widgets
// whose class has no reader of its own are read by it directly.
#pragma once

#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/editor/readers/widgets/WidgetReaderProtocol.h"
#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"

namespace tinyxml2 {
class XMLElement;
}

namespace studio {

struct CsbResourceData;
struct CsbWidgetOptions;

// A file reference as the readers hand it to a widget.
struct ResourceRef
{
    std::string path;
    std::string plist;
    int type = 0;
};

class WidgetReader : public talp::Ref, public WidgetReaderProtocol, public NodeReaderProtocol
{
public:
    WidgetReader();
    ~WidgetReader() override;

    static WidgetReader* getInstance();
    static talp::Ref* createInstance();

    void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) override;
    virtual void setColorPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options);
    void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) override;
    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

    // The resource name with the UI file's directory in front for plain files (type 0), as
    // stored for sprite frames (type 1), empty for any other type or no name.
    std::string resolveResourcePath(const rapidjson::Value& dict, const char* key, int type);
    // The binary form: the name is the node's first child; texts under 3 characters are empty.
    std::string resolveResourcePath(StudioLoader* loader, stExpStudioNode* node, int type);

    // Calls fn(key, value, node) for each child of a binary-tree node, in stored order.
    static void forEachChild(StudioLoader* loader, stExpStudioNode* node,
                             const std::function<void(const std::string&, const char*, stExpStudioNode*)>& fn);
    // The resource type of a binary file reference, its third child; -1 when it has fewer
    // children, so the image is left as it was.
    int binaryResourceType(StudioLoader* loader, stExpStudioNode* node);

    // A flat-buffer file reference; an absent one reads as an empty plain file.
    static ResourceRef resourceOf(const CsbResourceData* data);
    // An editor XML file-data element ("Path", "Plist", "Type" through typeOf). A sprite-frame
    // reference lists its plist with the converter once per element.
    static void readFileData(const tinyxml2::XMLElement* element, ResourceRef& ref,
                             flatbuffers::FlatBufferBuilder* builder,
                             const std::function<int(const std::string&)>& typeOf);
    static void readFileData(const tinyxml2::XMLElement* element, ResourceRef& ref,
                             flatbuffers::FlatBufferBuilder* builder);
    static flatbuffers::Offset<CsbResourceData> writeResource(flatbuffers::FlatBufferBuilder* builder,
                                                              const ResourceRef& ref);
    // "Path" and "Plist" of the last child element of that name (font and char-map files,
    // whose "Type" is not read and which are never sprite sheets).
    static ResourceRef pathAndPlistOf(const tinyxml2::XMLElement* objectData, const char* childName);
    // The nine-slice attributes shared by buttons, images and panels: "Scale9Enable" as "True"
    // switches nine-slice on (nothing switches it off), the four origin and size attributes
    // set the cap insets. False when the attribute is none of them.
    static bool xmlScale9Attribute(const std::string& name, const char* value, bool& scale9, float capInsets[4]);
    static std::string textOf(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

    std::function<int(const std::string&)> textToInt;
    std::function<bool(const std::string&)> textToBool;
    std::function<float(const std::string&)> textToFloat;

protected:
    void beginCommonProperties(talp::ui::Widget* widget);
    void endCommonProperties(talp::ui::Widget* widget);
    // One key of the basic chain of the binary form; true when the key was one of them.
    bool setBasicPropFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node,
                                const std::string& key, const char* value);
    // One colour, flip or anchor key of the binary form.
    bool setColorPropFromBinary(talp::ui::Widget* widget, const std::string& key, const char* value);
    bool setCommonPropFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* node,
                                 const std::string& key, const char* value)
    {
        return setBasicPropFromBinary(widget, loader, node, key, value) || setColorPropFromBinary(widget, key, value);
    }

    // The accumulator of the binary form. One reader object serves every widget of its class,
    // so the fields beginCommonProperties does not set carry over to the next widget.
    talp::Vec2 _sizePercent;
    talp::Vec2 _positionPercent;
    talp::Size _size;
    talp::Color3B _color = talp::Color3B(0, 0, 0);
    int _opacity = 255;
    talp::Vec2 _position;
    bool _isAdaptScreen = false;
    talp::Vec2 _anchorPoint;
};

// Editor XML attribute numbers as the C library reads them; an absent attribute gives def.
float xmlFloat(const tinyxml2::XMLElement* element, const char* name, float def = 0);
int xmlInt(const tinyxml2::XMLElement* element, const char* name, int def = 0);

// A reader's options table, checked as the reader's own type.
template <class Options> bool verifyOptionsAs(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return options && reinterpret_cast<const Options*>(options)->Verify(verifier);
}

} // namespace studio

// The reader singleton (made on first use, never freed), its creation function and its
// registration with the object factory under the reader's class name.
#define STUDIO_READER_SINGLETON(Reader)                                                                                \
    static talp::ObjectFactory::TypeInfo s_##Reader##Type(#Reader, &Reader::createInstance);                           \
    Reader* Reader::getInstance()                                                                                      \
    {                                                                                                                  \
        static Reader* instance = nullptr;                                                                             \
        if (!instance) instance = new (std::nothrow) Reader();                                                         \
        return instance;                                                                                               \
    }                                                                                                                  \
    talp::Ref* Reader::createInstance()                                                                                \
    {                                                                                                                  \
        return getInstance();                                                                                          \
    }
