/*
 * Turns stored widget data into calls on a live Widget, with one path for each data form. The JSON
 * path looks its keys up by name and sets them directly. The binary path walks a list of key and
 * value nodes in stored order, so it gathers paired values in member fields between
 * beginCommonProperties and endCommonProperties and applies them at the end. The editor's XML is
 * not applied to a widget here: it is written to a FlatBuffers table, which
 * setPropsWithFlatBuffers later reads back. One shared reader object does this work, so the
 * gathered fields are shared state and widgets must be read one after another.
 */
#include "talp/editor/readers/widgets/WidgetReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Director.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/Widget.h"

using talp::ui::Widget;

namespace studio {

namespace {

// The string is the key the object factory knows this reader by, so it has to stay equal to the
// name that lookups use, even if the class is renamed.
talp::ObjectFactory::TypeInfo s_widgetReaderType("WidgetReader", &WidgetReader::createInstance);

// A stored side that is negative or not finite reads as 0: widgets turn sides into pixel counts.
float sizeSide(float side)
{
    // NaN already fails the comparison with 0; isfinite is there for positive infinity, which
    // would pass it. So -20 and infinity both give 0, and 12.5 stays 12.5.
    return std::isfinite(side) && side > 0 ? side : 0.0f;
}

} // namespace

float xmlFloat(const tinyxml2::XMLElement* element, const char* name, float def)
{
    const char* value = element->Attribute(name);
    return value ? static_cast<float>(talp::utils::strtodC(value)) : def;
}

// def stands in only for an absent attribute. One that is present but holds no number gives 0
// through atoi whatever def is, and "12.9" gives 12.
int xmlInt(const tinyxml2::XMLElement* element, const char* name, int def)
{
    const char* value = element->Attribute(name);
    return value ? std::atoi(value) : def;
}

WidgetReader::WidgetReader()
{
    // textToBool goes through the textToInt member, so replacing textToInt changes it too. Only
    // text that reads as exactly 1 is true: "1" is, while "2" and "true" (which atoi reads as 0)
    // are not. The captured this ties the function to this object; a copy of the reader would
    // still call the first one's textToInt.
    textToInt = [](const std::string& text) { return std::atoi(text.c_str()); };
    textToBool = [this](const std::string& text) { return textToInt(text) == 1; };
    textToFloat = [](const std::string& text) { return static_cast<float>(talp::utils::atof(text.c_str())); };
}

WidgetReader::~WidgetReader() = default;

// The nothrow form makes a failed allocation return null instead of throwing, and as instance then
// stays null the next call tries again.
WidgetReader* WidgetReader::getInstance()
{
    static WidgetReader* instance = nullptr;
    if (!instance) instance = new (std::nothrow) WidgetReader();
    return instance;
}

// Hands out the shared reader, not a new one, so code that comes through the factory works with
// the same gathered fields as code that calls getInstance.
talp::Ref* WidgetReader::createInstance()
{
    return getInstance();
}

// JSON form

void WidgetReader::setPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    JsonDictHelper* d = jsonDict();
    // Set only when the key is there, so a file without it leaves the widget's own setting alone.
    // "visible" below is treated the same way.
    if (d->checkMemberExists(options, "ignoreSize"))
        widget->ignoreContentAdaptWithSize(d->getBooleanValue(options, "ignoreSize"));
    // The stored numbers are cast straight to the enums, so the numeric values of SizeType and
    // PositionType are part of the file format and cannot be reordered.
    widget->setSizeType(static_cast<Widget::SizeType>(d->getIntValue(options, "sizeType")));
    widget->setPositionType(static_cast<Widget::PositionType>(d->getIntValue(options, "positionType")));
    widget->setSizePercent(
        talp::Vec2(d->getFloatValue(options, "sizePercentX"), d->getFloatValue(options, "sizePercentY")));
    widget->setPositionPercent(
        talp::Vec2(d->getFloatValue(options, "positionPercentX"), d->getFloatValue(options, "positionPercentY")));
    // With adaptScreen the window size is used and the stored width and height are not read at
    // all. Otherwise each side is cleaned on its own: a width of -20 and a height of 40 give 0 by
    // 40.
    if (d->getBooleanValue(options, "adaptScreen"))
        widget->setContentSize(talp::Director::getInstance()->getWinSize());
    else
        widget->setContentSize(
            talp::Size(sizeSide(d->getFloatValue(options, "width")), sizeSide(d->getFloatValue(options, "height"))));

    widget->setTag(d->getIntValue(options, "tag"));
    widget->setActionTag(d->getIntValue(options, "actiontag"));
    widget->setTouchEnabled(d->getBooleanValue(options, "touchAble"));
    // Only a null name becomes "default" here, whereas the binary form replaces an empty one as
    // well.
    const char* name = d->getStringValue(options, "name");
    widget->setName(name ? name : "default");
    widget->setPosition(talp::Vec2(d->getFloatValue(options, "x"), d->getFloatValue(options, "y")));
    // The default of 1 matters: a file that leaves the scale out must show the widget at its
    // natural size, not shrunk to nothing.
    widget->setScaleX(d->getFloatValue(options, "scaleX", 1));
    widget->setScaleY(d->getFloatValue(options, "scaleY", 1));
    widget->setRotation(d->getFloatValue(options, "rotation", 0));
    if (d->checkMemberExists(options, "visible")) widget->setVisible(d->getBooleanValue(options, "visible"));
    widget->setLocalZOrder(d->getIntValue(options, "ZOrder"));

    // Type 1 makes a linear parameter and type 2 a relative one. For any other type parameter
    // stays null, the margins are not read and the widget keeps the layout parameter it had.
    if (d->checkMemberExists(options, "layoutParameter")) {
        const rapidjson::Value& p = d->getSubDictionary(options, "layoutParameter");
        const int type = d->getIntValue(p, "type");
        talp::ui::LayoutParameter* parameter = nullptr;
        if (type == 2) {
            auto* relative = talp::ui::RelativeLayoutParameter::create();
            // Either name may come back null, so both are turned into empty text before they reach
            // the setters.
            const char* relativeName = d->getStringValue(p, "relativeName");
            const char* relativeToName = d->getStringValue(p, "relativeToName");
            relative->setRelativeName(relativeName ? relativeName : "");
            relative->setRelativeToWidgetName(relativeToName ? relativeToName : "");
            relative->setAlign(d->getIntValue(p, "align"));
            parameter = relative;
        } else if (type == 1) {
            auto* linear = talp::ui::LinearLayoutParameter::create();
            linear->setGravity(d->getIntValue(p, "gravity"));
            parameter = linear;
        }
        // The margins are common to both kinds, so they are set once through the base pointer. The
        // file's "marginDown" goes in as the last side, the bottom.
        if (parameter) {
            parameter->setMargin(talp::ui::Margin(d->getFloatValue(p, "marginLeft"), d->getFloatValue(p, "marginTop"),
                                                  d->getFloatValue(p, "marginRight"),
                                                  d->getFloatValue(p, "marginDown")));
            widget->setLayoutParameter(parameter);
        }
    }
}

// setPropsFromJsonDictionary does not call this, so a caller that wants opacity, colour, anchor
// and flips as well has to call both.
void WidgetReader::setColorPropsFromJsonDictionary(Widget* widget, const rapidjson::Value& options)
{
    JsonDictHelper* d = jsonDict();
    // The cast keeps the low eight bits and does not clamp: 300 would become 44.
    if (d->checkMemberExists(options, "opacity"))
        widget->setOpacity(static_cast<uint8_t>(d->getIntValue(options, "opacity")));
    // A missing channel counts as 255, and the colour is set even when no channel is stored. With
    // only colorR = 0 the widget gets (0, 255, 255); with none it turns white.
    auto channel = [&](const char* key) {
        return static_cast<uint8_t>(d->checkMemberExists(options, key) ? d->getIntValue(options, key) : 255);
    };
    widget->setColor(talp::Color3B(channel("colorR"), channel("colorG"), channel("colorB")));

    const bool hasX = d->checkMemberExists(options, "anchorPointX");
    const bool hasY = d->checkMemberExists(options, "anchorPointY");
    // One coordinate may be stored without the other, and the missing one is taken from the
    // widget. An anchor of (0.5, 0.5) with only anchorPointX = 0 becomes (0, 0.5).
    if (hasX || hasY) {
        const talp::Vec2& current = widget->getAnchorPoint();
        widget->setAnchorPoint(talp::Vec2(hasX ? d->getFloatValue(options, "anchorPointX") : current.x,
                                          hasY ? d->getFloatValue(options, "anchorPointY") : current.y));
    }
    widget->setFlippedX(d->getBooleanValue(options, "flipX"));
    widget->setFlippedY(d->getBooleanValue(options, "flipY"));
}

std::string WidgetReader::resolveResourcePath(const rapidjson::Value& dictValue, const char* key, int type)
{
    const char* name = jsonDict()->getStringValue(dictValue, key, nullptr);
    if (!name) return std::string();
    if (type == 1) return name;
    if (type == 0) {
        // Sized once: a widget names up to three images, each beside the file.
        const std::string& directory = GUIReader::getInstance()->getFilePath();
        // The two parts are joined as they are, with no separator added, so the directory has to
        // end in one: "ui/" and "a.png" give "ui/a.png".
        std::string path;
        path.reserve(directory.size() + std::strlen(name));
        path.append(directory).append(name);
        return path;
    }
    return std::string();
}

// Binary-tree form

void WidgetReader::forEachChild(StudioLoader* loader, stExpStudioNode* node,
                                const std::function<void(const std::string&, const char*, stExpStudioNode*)>& fn)
{
    // A null loader or node, or a node without children, simply means no calls, so callers need
    // not test for these first.
    if (!loader || !node) return;
    const int count = node->getChildNum(loader);
    stExpStudioNode* children = count > 0 ? node->getChildArray(loader) : nullptr;
    if (!children) return;
    for (int i = 0; i < count; ++i) {
        stExpStudioNode* child = children + i;
        // The node itself is passed along with its key and value so that fn can walk a nested
        // value, as the "layoutParameter" key does with a second forEachChild.
        fn(child->getName(loader), child->getValue(loader), child);
    }
}

// The result is meant to be handed on as the type argument of resolveResourcePath. There -1
// matches neither 0 nor 1 and gives an empty path. Unlike forEachChild, this needs a loader and
// node that are not null.
int WidgetReader::binaryResourceType(StudioLoader* loader, stExpStudioNode* node)
{
    if (node->getChildNum(loader) < 3) return -1;
    stExpStudioNode* children = node->getChildArray(loader);
    return children ? textToInt(children[2].getValue(loader)) : -1;
}

std::string WidgetReader::resolveResourcePath(StudioLoader* loader, stExpStudioNode* node, int type)
{
    if (node->getChildNum(loader) < 1) return std::string();
    stExpStudioNode* children = node->getChildArray(loader);
    if (!children) return std::string();
    const std::string name = children[0].getValue(loader);
    // The length test comes before the directory is added, so a blank reference cannot turn into
    // the bare directory. "ab" gives an empty path, while "a.b" goes through.
    if (name.size() < 3) return std::string();
    if (type == 1) return name;
    if (type == 0) return GUIReader::getInstance()->getFilePath() + name;
    return std::string();
}

// Loads the fields with the widget's present values, so that a key missing from the node writes
// back what was there. A widget at (3, 4) whose node holds only x = 10 ends at (10, 4).
void WidgetReader::beginCommonProperties(Widget* widget)
{
    _position = widget->getPosition();
    // Colour is the exception: it starts from white, not from the widget's own colour, which gives
    // a missing channel 255 as in the JSON form.
    _color = talp::Color3B(255, 255, 255);
    widget->setColor(_color);
    _opacity = widget->getOpacity();
    _anchorPoint = widget->getAnchorPoint();
}

// Must run after the last key has been handled. Until then the gathered position, size,
// percentages, colour, opacity and anchor have not reached the widget.
void WidgetReader::endCommonProperties(Widget* widget)
{
    widget->setPositionPercent(_positionPercent);
    widget->setSizePercent(_sizePercent);
    if (_isAdaptScreen) _size = talp::Director::getInstance()->getWinSize();
    widget->setColor(_color);
    widget->setOpacity(static_cast<uint8_t>(_opacity));
    // A widget that takes its size from its content keeps that size. The test is good only here,
    // after the walk, because the "ignoreSize" key may be stored after "width" and "height".
    if (!widget->isIgnoreContentAdaptWithSize()) widget->setContentSize(_size);
    widget->setPosition(_position);
    widget->setAnchorPoint(_anchorPoint);
}

// Keys that stand alone are applied at once; halves of a pair, such as x and y, only go to the
// fields. Calls therefore belong between beginCommonProperties and endCommonProperties. value must
// not be null, since it is turned into a string and its first character is read. The result lets
// setCommonPropFromBinary offer an unclaimed key to the colour chain.
bool WidgetReader::setBasicPropFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* node,
                                          const std::string& key, const char* value)
{
    if (key == "ignoreSize")
        widget->ignoreContentAdaptWithSize(textToBool(value));
    else if (key == "sizeType")
        widget->setSizeType(static_cast<Widget::SizeType>(textToInt(value)));
    else if (key == "positionType")
        widget->setPositionType(static_cast<Widget::PositionType>(textToInt(value)));
    else if (key == "sizePercentX")
        _sizePercent.x = textToFloat(value);
    else if (key == "sizePercentY")
        _sizePercent.y = textToFloat(value);
    else if (key == "positionPercentX")
        _positionPercent.x = textToFloat(value);
    else if (key == "positionPercentY")
        _positionPercent.y = textToFloat(value);
    else if (key == "width")
        _size.width = sizeSide(textToFloat(value));
    else if (key == "height")
        _size.height = sizeSide(textToFloat(value));
    else if (key == "tag")
        widget->setTag(textToInt(value));
    else if (key == "actiontag")
        widget->setActionTag(textToInt(value));
    else if (key == "touchAble")
        widget->setTouchEnabled(textToBool(value));
    else if (key == "name")
        widget->setName(value[0] ? value : "default");
    else if (key == "x")
        _position.x = textToFloat(value);
    else if (key == "y")
        _position.y = textToFloat(value);
    else if (key == "scaleX")
        widget->setScaleX(textToFloat(value));
    else if (key == "scaleY")
        widget->setScaleY(textToFloat(value));
    else if (key == "rotation")
        widget->setRotation(textToFloat(value));
    else if (key == "visible")
        widget->setVisible(textToBool(value));
    else if (key == "ZOrder")
        widget->setLocalZOrder(textToInt(value));
    else if (key == "layoutParameter") {
        // The children come in stored order, so "type" may follow the values it governs. Both
        // kinds are therefore filled during the walk and the choice is made afterwards. The JSON
        // form can look up the type first and makes only one.
        auto* linear = talp::ui::LinearLayoutParameter::create();
        auto* relative = talp::ui::RelativeLayoutParameter::create();
        talp::ui::Margin margin(0, 0, 0, 0);
        // Stays -1 when no type is stored, and then neither parameter is given to the widget.
        int type = -1;
        forEachChild(loader, node, [&](const std::string& k, const char* v, stExpStudioNode*) {
            if (k == "type")
                type = textToInt(v);
            else if (k == "gravity")
                linear->setGravity(textToInt(v));
            else if (k == "relativeName")
                relative->setRelativeName(v);
            else if (k == "relativeToName")
                relative->setRelativeToWidgetName(v);
            else if (k == "align")
                relative->setAlign(textToInt(v));
            else if (k == "marginLeft")
                margin.left = textToFloat(v);
            else if (k == "marginTop")
                margin.top = textToFloat(v);
            else if (k == "marginRight")
                margin.right = textToFloat(v);
            else if (k == "marginDown")
                margin.bottom = textToFloat(v);
        });
        // Both get the same margin before the choice. With type = 1, gravity = 2 and marginLeft =
        // 5, the widget receives the linear parameter with that gravity and margin, and the
        // relative one goes unused.
        linear->setMargin(margin);
        relative->setMargin(margin);
        if (type == 1)
            widget->setLayoutParameter(linear);
        else if (type == 2)
            widget->setLayoutParameter(relative);
    } else {
        return false;
    }
    return true;
}

// Opacity, colour and anchor wait in the fields for endCommonProperties, while flips take effect
// at once. Opacity is held as an int and cut to eight bits only at the end; the colour channels
// are cut here.
bool WidgetReader::setColorPropFromBinary(Widget* widget, const std::string& key, const char* value)
{
    if (key == "opacity")
        _opacity = textToInt(value);
    else if (key == "colorR")
        _color.r = static_cast<uint8_t>(textToInt(value));
    else if (key == "colorG")
        _color.g = static_cast<uint8_t>(textToInt(value));
    else if (key == "colorB")
        _color.b = static_cast<uint8_t>(textToInt(value));
    else if (key == "flipX")
        widget->setFlippedX(textToBool(value));
    else if (key == "flipY")
        widget->setFlippedY(textToBool(value));
    else if (key == "anchorPointX")
        _anchorPoint.x = textToFloat(value);
    else if (key == "anchorPointY")
        _anchorPoint.y = textToFloat(value);
    else
        return false;
    return true;
}

// Offers the keys to the basic chain alone and drops its result, so colour, flip and anchor keys
// have no effect on this path; setCommonPropFromBinary is the call that tries both chains. With
// null options the walk does nothing, but the closing step still applies the fields.
void WidgetReader::setPropsFromBinary(Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    beginCommonProperties(widget);
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        setBasicPropFromBinary(widget, loader, child, key, value);
    });
    endCommonProperties(widget);
}

// Binary layout form

ResourceRef WidgetReader::resourceOf(const CsbResourceData* data)
{
    // Strings in a FlatBuffers table may be absent, hence a test for each. They are copied, so the
    // result stays valid after the buffer is gone.
    ResourceRef ref;
    if (!data) return ref;
    if (data->path()) ref.path = data->path()->str();
    if (data->plistFile()) ref.plist = data->plistFile()->str();
    ref.type = data->resourceType();
    return ref;
}

// An attribute that is absent leaves its field in ref as the caller set it, so ref can carry
// defaults in.
void WidgetReader::readFileData(const tinyxml2::XMLElement* element, ResourceRef& ref,
                                flatbuffers::FlatBufferBuilder* builder,
                                const std::function<int(const std::string&)>& typeOf)
{
    for (const tinyxml2::XMLAttribute* attr = element->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        if (name == "Path")
            ref.path = attr->Value();
        else if (name == "Plist")
            ref.plist = attr->Value();
        else if (name == "Type")
            ref.type = typeOf(attr->Value());
    }
    // Done after the loop because "Type" may come before "Plist". It writes a string to the
    // builder, and FlatBuffers does not allow that while a table is being built, so call this
    // before starting one.
    if (ref.type == 1) CsdToFlatBuffersConverter::getInstance()->addPendingTexture(builder->CreateString(ref.plist));
}

void WidgetReader::readFileData(const tinyxml2::XMLElement* element, ResourceRef& ref,
                                flatbuffers::FlatBufferBuilder* builder)
{
    readFileData(element, ref, builder, [](const std::string& type) {
        return CsdToFlatBuffersConverter::getInstance()->resourceTypeOfFileData(type);
    });
}

// FlatBuffers needs the strings finished before the table that points to them, so this too must
// not be called while another table is open on the builder. Empty texts are written as empty
// strings, not left out.
flatbuffers::Offset<CsbResourceData> WidgetReader::writeResource(flatbuffers::FlatBufferBuilder* builder,
                                                                 const ResourceRef& ref)
{
    auto path = builder->CreateString(ref.path);
    auto plist = builder->CreateString(ref.plist);
    return CreateCsbResourceData(*builder, path, plist, ref.type);
}

// The two attributes are overwritten separately: if the last child has a "Plist" but no "Path",
// the path of an earlier child remains. The type keeps its default of 0.
ResourceRef WidgetReader::pathAndPlistOf(const tinyxml2::XMLElement* objectData, const char* childName)
{
    ResourceRef ref;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(childName); child;
         child = child->NextSiblingElement(childName)) {
        if (const char* path = child->Attribute("Path")) ref.path = path;
        if (const char* plist = child->Attribute("Plist")) ref.plist = plist;
    }
    return ref;
}

// The slots of capInsets are x, y, width and height, in that order. The caller must fill them and
// scale9 beforehand, as an absent attribute leaves its value untouched.
bool WidgetReader::xmlScale9Attribute(const std::string& name, const char* value, bool& scale9, float capInsets[4])
{
    if (name == "Scale9Enable") {
        if (xmlBool(value)) scale9 = true;
    } else if (name == "Scale9OriginX") {
        capInsets[0] = static_cast<float>(talp::utils::strtodC(value));
    } else if (name == "Scale9OriginY") {
        capInsets[1] = static_cast<float>(talp::utils::strtodC(value));
    } else if (name == "Scale9Width") {
        capInsets[2] = static_cast<float>(talp::utils::strtodC(value));
    } else if (name == "Scale9Height") {
        capInsets[3] = static_cast<float>(talp::utils::strtodC(value));
    } else {
        return false;
    }
    return true;
}

flatbuffers::Offset<flatbuffers::Table>
WidgetReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                           flatbuffers::FlatBufferBuilder* builder)
{
    // Only the static type of the offset changes: the reader interface deals in plain tables, and
    // the same position in the buffer is passed on.
    return flatbuffers::Offset<flatbuffers::Table>(commonOptionsFromXml(objectData, builder, true).o);
}

void WidgetReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    // A null node or one that is no Widget ends the call with nothing changed.
    auto* widget = dynamic_cast<Widget*>(node);
    if (!widget) return;
    // The table carries no type of its own, so this cast relies on the caller passing options that
    // were written as CsbWidgetOptions.
    auto* options = reinterpret_cast<const CsbWidgetOptions*>(table);
    // These four settings come before the null test on purpose of order: a widget without options
    // still gets them, and a stored anchor point further down replaces the zero one.
    widget->setCascadeColorEnabled(true);
    widget->setCascadeOpacityEnabled(true);
    widget->setAnchorPoint(talp::Vec2::ZERO);
    widget->setUnifySizeEnabled(true);
    if (!options) return;

    widget->ignoreContentAdaptWithSize(options->ignoreSize());
    widget->setTag(options->tag());
    widget->setActionTag(options->actionTag());
    // The action tag is kept in two places, on the widget and in its user object, so code that
    // changes one has to change the other.
    widget->setUserObject(timeline::ActionTimelineData::create(options->actionTag()));
    widget->setTouchEnabled(options->touchEnabled());
    // An absent name becomes empty text here, not "default" as in the JSON and binary forms.
    widget->setName(textOf(options->name()));
    // The struct fields are always written; a damaged table without one keeps the widget's value.
    if (const CsbPosition* position = options->position())
        widget->setPosition(talp::Vec2(position->x(), position->y()));
    if (const CsbScale* scale = options->scale()) {
        widget->setScaleX(scale->scaleX());
        widget->setScaleY(scale->scaleY());
    }
    if (const CsbRotationSkew* skew = options->rotationSkew()) {
        widget->setRotationSkewX(skew->rotationSkewX());
        widget->setRotationSkewY(skew->rotationSkewY());
    }
    widget->setVisible(options->visible());
    widget->setLocalZOrder(options->zOrder());
    if (const CsbColor* color = options->color()) widget->setColor(talp::Color3B(color->r(), color->g(), color->b()));
    widget->setOpacity(options->alpha());
    if (const CsbAnchorPoint* anchor = options->anchorPoint())
        widget->setAnchorPoint(talp::Vec2(anchor->scaleX(), anchor->scaleY()));
    widget->setFlippedX(options->flipX());
    widget->setFlippedY(options->flipY());
    widget->setCallbackType(textOf(options->callBackType()));
    widget->setCallbackName(textOf(options->callBackName()));
}

// Null options still give a widget, with just the base settings made before the null test. Null is
// returned when the widget cannot be created.
talp::Node* WidgetReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    Widget* widget = Widget::create();
    if (widget) setPropsWithFlatBuffers(widget, options);
    return widget;
}

// setPropsWithFlatBuffers follows the table's offsets without checking them, so data read from a
// file has to pass this check first. The cast must name the same options type as the one used
// there.
bool WidgetReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return NodeReader::verifyNodeOptions(verifier, reinterpret_cast<const CsbWidgetOptions*>(options));
}

} // namespace studio
