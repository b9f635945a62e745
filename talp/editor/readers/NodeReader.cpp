/*
 * Turns the attributes and property elements of an editor node into the common options table, and
 * applies such a table to a live node. Writing gathers everything into locals preset with
 * defaults, then creates the strings, then the table; widgets use the same path with callback
 * fields added. Loading goes the other way: createNodeWithFlatBuffers makes a plain node and
 * setPropsWithFlatBuffers fills it, while readers of other classes create their own node and call
 * only the second step. The casts from the generic table type are unchecked, so a table must
 * really hold common node options.
 */
#include "talp/editor/readers/NodeReader.h"

#include <cstdlib>
#include <cstring>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Node.h"

namespace studio {

static talp::ObjectFactory::TypeInfo s_nodeReaderType("NodeReader", &NodeReader::createInstance);

bool NodeReaderProtocol::verifyOptions(flatbuffers::Verifier& /*verifier*/, const flatbuffers::Table* /*options*/)
{
    // A reader that does not override this reports its options as failing verification, whatever
    // they hold.
    return false;
}

bool xmlBool(const char* value)
{
    // The case matters: "true" and "1" both read as false, as does a null pointer.
    return value && std::strcmp(value, "True") == 0;
}

flatbuffers::Offset<CsbResourceData> plainFileDataFromXml(const tinyxml2::XMLElement* objectData,
                                                          flatbuffers::FlatBufferBuilder* builder)
{
    // Each attribute keeps its own last value. A FileData with Path "a.tmx" and Plist "p" followed
    // by one with only Path "b.tmx" gives "b.tmx" together with "p".
    std::string path;
    std::string plist;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement("FileData"); child;
         child = child->NextSiblingElement("FileData")) {
        if (const char* value = child->Attribute("Path")) path = value;
        if (const char* value = child->Attribute("Plist")) plist = value;
    }
    // A missing attribute is stored as an empty string, not left out, so a reader has to test the
    // length as well as the pointer, as GameMapReader does for the path.
    auto pathOffset = builder->CreateString(path);
    auto plistOffset = builder->CreateString(plist);
    return CreateCsbResourceData(*builder, pathOffset, plistOffset, 0);
}

NodeReader* NodeReader::getInstance()
{
    // Made on the first call and never deleted, so pointers to it stay valid until the process
    // ends.
    static NodeReader* instance = new NodeReader();
    return instance;
}

talp::Ref* NodeReader::createInstance()
{
    return getInstance();
}

flatbuffers::Offset<flatbuffers::Table>
NodeReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                         flatbuffers::FlatBufferBuilder* builder)
{
    return flatbuffers::Offset<flatbuffers::Table>(commonOptionsFromXml(objectData, builder, false).o);
}

flatbuffers::Offset<CsbWidgetOptions> commonOptionsFromXml(const tinyxml2::XMLElement* objectData,
                                                           flatbuffers::FlatBufferBuilder* builder, bool withCallbacks)
{
    // These defaults are what gets stored when the XML leaves an attribute out: visible, opaque,
    // white, scale 1, and zero for position, anchor and size.
    std::string name;
    long actionTag = 0;
    float rotationSkewX = 0, rotationSkewY = 0;
    int zOrder = 0;
    bool visible = true;
    int alpha = 255;
    int tag = 0;
    float x = 0, y = 0, scaleX = 1, scaleY = 1, anchorX = 0, anchorY = 0, width = 0, height = 0;
    int r = 255, g = 255, b = 255, a = 255;
    bool flipX = false, flipY = false, touchEnabled = false;
    std::string frameEvent;
    std::string callBackType, callBackName;

    // The attributes may come in any order, and names not listed here are skipped. Numbers read by
    // atoi or atol become 0 when the text does not start with one.
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string attrName = attr->Name();
        const char* value = attr->Value();
        if (attrName == "Name")
            name = value;
        else if (attrName == "ActionTag")
            actionTag = std::atol(value);
        else if (attrName == "RotationSkewX")
            rotationSkewX = static_cast<float>(talp::utils::strtodC(value));
        else if (attrName == "RotationSkewY")
            rotationSkewY = static_cast<float>(talp::utils::strtodC(value));
        else if (attrName == "FlipX")
            flipX = xmlBool(value);
        else if (attrName == "FlipY")
            flipY = xmlBool(value);
        else if (attrName == "ZOrder")
            zOrder = std::atoi(value);
        else if (attrName == "VisibleForFrame")
            visible = xmlBool(value);
        else if (attrName == "Alpha")
            alpha = std::atoi(value);
        else if (attrName == "Tag")
            tag = std::atoi(value);
        else if (attrName == "TouchEnable")
            touchEnabled = xmlBool(value);
        else if (attrName == "FrameEvent")
            frameEvent = value;
        else if (withCallbacks && attrName == "CallBackType")
            callBackType = value;
        else if (withCallbacks && attrName == "CallBackName")
            callBackName = value;
    }

    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string childName = child->Name();
        // Ends the whole scan rather than skipping one element, so property elements must stand
        // before Children to be read.
        if (childName == "Children") break;
        for (const tinyxml2::XMLAttribute* attr = child->FirstAttribute(); attr; attr = attr->Next()) {
            const std::string attrName = attr->Name();
            const char* value = attr->Value();
            if (childName == "Position") {
                if (attrName == "X")
                    x = static_cast<float>(talp::utils::strtodC(value));
                else if (attrName == "Y")
                    y = static_cast<float>(talp::utils::strtodC(value));
            } else if (childName == "Scale") {
                if (attrName == "ScaleX")
                    scaleX = static_cast<float>(talp::utils::strtodC(value));
                else if (attrName == "ScaleY")
                    scaleY = static_cast<float>(talp::utils::strtodC(value));
            } else if (childName == "AnchorPoint") {
                // The anchor uses the same attribute names as Scale, so the element's name
                // decides: ScaleX="0.5" under AnchorPoint sets anchorX and leaves scaleX at 1.
                if (attrName == "ScaleX")
                    anchorX = static_cast<float>(talp::utils::strtodC(value));
                else if (attrName == "ScaleY")
                    anchorY = static_cast<float>(talp::utils::strtodC(value));
            } else if (childName == "CColor") {
                if (attrName == "R")
                    r = std::atoi(value);
                else if (attrName == "G")
                    g = std::atoi(value);
                else if (attrName == "B")
                    b = std::atoi(value);
                else if (attrName == "A")
                    a = std::atoi(value);
            } else if (childName == "Size") {
                if (attrName == "X")
                    width = static_cast<float>(talp::utils::strtodC(value));
                else if (attrName == "Y")
                    height = static_cast<float>(talp::utils::strtodC(value));
            }
        }
    }

    // All strings are created before the table, because FlatBuffers cannot build a string while a
    // table is open.
    auto nameOffset = builder->CreateString(name);
    auto frameEventOffset = builder->CreateString(frameEvent);
    auto customPropertyOffset = builder->CreateString("");
    // Widgets always store their callback fields, plain nodes have none.
    flatbuffers::Offset<flatbuffers::String> callBackTypeOffset, callBackNameOffset;
    // Without callbacks both offsets stay zero, and the builder leaves a field with a zero offset
    // out of the table.
    if (withCallbacks) {
        callBackTypeOffset = builder->CreateString(callBackType);
        callBackNameOffset = builder->CreateString(callBackName);
    }
    // These are FlatBuffers structs, stored inline in the table, so passing the address of a local
    // is enough.
    CsbRotationSkew rotationSkew(rotationSkewX, rotationSkewY);
    CsbPosition position(x, y);
    CsbScale scale(scaleX, scaleY);
    CsbAnchorPoint anchor(anchorX, anchorY);
    // The constructor takes alpha first. Each cast keeps the low 8 bits, so a channel of 300 is
    // stored as 44.
    CsbColor color(static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    CsbSize size(width, height);
    // The arguments are matched by position, and flipX, flipY, the fixed false and touchEnabled
    // are bools in a row, so swapping two would still compile.
    auto options = CreateCsbWidgetOptions(*builder, nameOffset, static_cast<int32_t>(actionTag), &rotationSkew, zOrder,
                                          visible, static_cast<uint8_t>(alpha), tag, &position, &scale, &anchor, &color,
                                          &size, flipX, flipY, false, touchEnabled, frameEventOffset,
                                          customPropertyOffset, callBackTypeOffset, callBackNameOffset);
    return options;
}

// Meant for a newly created node: several values are applied only when they differ from a default,
// so a node already scaled by 2 keeps that scale when the options say 1. The flip, touch, frame
// event and callback fields are not applied here.
void NodeReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* nodeOptions)
{
    if (!node || !nodeOptions) return;
    auto* options = reinterpret_cast<const CsbWidgetOptions*>(nodeOptions);

    // Fields the writers always store may still be missing from a damaged file; a missing
    // one is left alone rather than read.
    node->setName(options->name() ? options->name()->str() : std::string());
    if (const CsbPosition* position = options->position()) node->setPosition(position->x(), position->y());
    if (const CsbScale* scale = options->scale()) {
        if (scale->scaleX() != 1) node->setScaleX(scale->scaleX());
        if (scale->scaleY() != 1) node->setScaleY(scale->scaleY());
    }
    if (const CsbRotationSkew* skew = options->rotationSkew()) {
        if (skew->rotationSkewX() != 0) node->setRotationSkewX(skew->rotationSkewX());
        if (skew->rotationSkewY() != 0) node->setRotationSkewY(skew->rotationSkewY());
    }
    if (const CsbAnchorPoint* anchor = options->anchorPoint()) {
        // One axis off 0.5 is enough to set both: (0.5, 0) is applied whole. An element without
        // AnchorPoint was stored as (0, 0), so it is applied too.
        if (anchor->scaleX() != 0.5f || anchor->scaleY() != 0.5f)
            node->setAnchorPoint(talp::Vec2(anchor->scaleX(), anchor->scaleY()));
    }
    if (options->zOrder() != 0) node->setLocalZOrder(options->zOrder());
    // Can hide the node but does not show one that is already hidden.
    if (!options->visible()) node->setVisible(false);
    if (const CsbSize* size = options->size()) node->setContentSize(talp::Size(size->width(), size->height()));
    if (options->alpha() != 255) node->setOpacity(options->alpha());
    // Only red, green and blue are used; the opacity comes from the separate alpha field, not from
    // the alpha stored in the color.
    if (const CsbColor* color = options->color()) node->setColor(talp::Color3B(color->r(), color->g(), color->b()));
    node->setTag(options->tag());
    // Attached even when the action tag is 0, so each node set up here carries timeline data.
    node->setUserObject(timeline::ActionTimelineData::create(options->actionTag()));
    // Both cascades are switched on whatever the options hold; the table is not consulted for
    // them.
    node->setCascadeColorEnabled(true);
    node->setCascadeOpacityEnabled(true);
}

talp::Node* NodeReader::createNodeWithFlatBuffers(const flatbuffers::Table* nodeOptions)
{
    // Null options still give a node, with nothing applied, where GameMapReader gives null: a
    // plain node needs no file to exist.
    talp::Node* node = talp::Node::create();
    setPropsWithFlatBuffers(node, nodeOptions);
    return node;
}

bool NodeReader::verifyNodeOptions(flatbuffers::Verifier& verifier, const CsbWidgetOptions* options)
{
    // Missing options count as a failure, so a table whose nested common options are absent does
    // not pass through this check.
    return options && options->Verify(verifier);
}

bool NodeReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return verifyNodeOptions(verifier, reinterpret_cast<const CsbWidgetOptions*>(options));
}

} // namespace studio
