/*
 * Converts an editor layout from XML into a finished binary layout buffer, held in memory. The
 * entry point parses the file, finds the layout's content element, and writes its animation and
 * its node tree into one builder, then joins them under a root table. Nodes are written
 * recursively, each class's options being delegated to a reader found by name. Texture sheet names
 * met on the way gather in a member list, which belongs to the current conversion and becomes part
 * of the root. Children, strings and vectors are written before the table that refers to them,
 * because the builder can't nest them inside an open table.
 */
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"

#include <cstdlib>
#include <cstring>

#include <tinyxml2.h>

#include "talp/editor/readers/ComponentNodeReaders.h"
#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/GameMapReader.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/ParticleReader.h"
#include "talp/editor/readers/SingleNodeReader.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/FileUtils.h"

namespace studio {

namespace {

// Finds the first "Content" element without attributes below the root. A "Content" that has
// attributes counts as a wrapper and is entered like any other element. The walk goes down
// wherever there is a child and sideways only from a childless element, without climbing back up.
const tinyxml2::XMLElement* findLayoutContent(const tinyxml2::XMLElement* root)
{
    const tinyxml2::XMLElement* element = root ? root->FirstChildElement() : nullptr;
    while (element) {
        if (std::strcmp(element->Name(), "Content") == 0 && !element->FirstAttribute()) return element;
        if (const tinyxml2::XMLElement* child = element->FirstChildElement())
            element = child;
        else
            element = element->NextSiblingElement();
    }
    return nullptr;
}

int intAttribute(const tinyxml2::XMLElement* element, const char* name, int def = 0)
{
    const char* value = element->Attribute(name);
    // The default covers a missing attribute only; text that isn't a number gives 0 from atoi,
    // whatever the default is.
    return value ? std::atoi(value) : def;
}

float floatAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? static_cast<float>(talp::utils::strtodC(value)) : 0.0f;
}

std::string textAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    // Constructing a std::string from null is undefined, so a missing attribute becomes an empty
    // string.
    return value ? value : "";
}

// "Tween" is "True" or not, defaulting to true; visible frames store it as a number.
bool tweenOf(const tinyxml2::XMLElement* frame, bool numeric)
{
    const char* value = frame->Attribute("Tween");
    if (!value) return true;
    // The two forms aren't interchangeable: atoi turns the text "True" into 0, so the caller must
    // say which one the frame uses.
    return numeric ? std::atoi(value) != 0 : xmlBool(value);
}

} // namespace

CsdToFlatBuffersConverter* CsdToFlatBuffersConverter::getInstance()
{
    static CsdToFlatBuffersConverter* instance = new CsdToFlatBuffersConverter();
    return instance;
}

CsdToFlatBuffersConverter::CsdToFlatBuffersConverter()
{
    // Static registrations of readers in archives can be dropped by the linker; these keep
    // the readers of this library reachable by name.
    talp::ObjectFactory::TypeInfo("NodeReader", &NodeReader::createInstance);
    // These temporaries exist for the effect of their constructors. The names must equal what
    // writeNodeTree builds, the mapped class name plus "Reader", or the lookup finds nothing.
    talp::ObjectFactory::TypeInfo("SingleNodeReader", &SingleNodeReader::createInstance);
    talp::ObjectFactory::TypeInfo("ParticleReader", &ParticleReader::createInstance);
    talp::ObjectFactory::TypeInfo("GameMapReader", &GameMapReader::createInstance);
    GUIReader::registerReaders();
}

int CsdToFlatBuffersConverter::resourceTypeOfFileData(const std::string& type) const
{
    // 0 is returned for these two types and 1 for any unknown type. Only 1 makes writeTimeline
    // record the plist as a texture sheet, so "MarkedSubImage" is recorded outside simulator mode
    // and not within it.
    if (type == "Normal" || type == "Default") return 0;
    if (type == "MarkedSubImage") return _simulatorMode ? 0 : 1;
    return 1;
}

std::string CsdToFlatBuffersConverter::guiClassNameFor(const std::string& name)
{
    // Maps alternative widget names onto the one whose reader handles them: "Panel" becomes
    // "Layout", which leads to "LayoutReader". Names not listed pass through unchanged.
    if (name == "Panel") return "Layout";
    if (name == "TextArea" || name == "Label") return "Text";
    if (name == "TextButton") return "Button";
    if (name == "LabelAtlas") return "TextAtlas";
    if (name == "LabelBMFont") return "TextBMFont";
    return name;
}

std::unique_ptr<flatbuffers::FlatBufferBuilder>
CsdToFlatBuffersConverter::convertXmlFileForSimulator(const std::string& xmlFileName)
{
    talp::FileUtils* files = talp::FileUtils::getInstance();
    const std::string content = files->getStringFromFile(files->fullPathForFilename(xmlFileName));
    if (content.empty()) return nullptr;

    // The parsed document owns every element used below, so it has to outlive the whole
    // conversion.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(content.c_str(), content.size()) != tinyxml2::XML_SUCCESS) {
        return talp::refuse("CsdToFlatBuffersConverter: %s is not well-formed XML", xmlFileName.c_str());
    }
    const tinyxml2::XMLElement* layout = findLayoutContent(document.RootElement());
    if (!layout) return nullptr;

    auto builder = std::make_unique<flatbuffers::FlatBufferBuilder>(1024);
    // The list holds offsets into one particular builder. Leftovers from an earlier conversion
    // would point at arbitrary bytes in this one, hence the clearing here and again at the end.
    _pendingTextures.clear();
    // A default offset is 0, which leaves the field out of the root table when the layout has no
    // such element.
    flatbuffers::Offset<CsbNodeAction> action;
    flatbuffers::Offset<CsbNodeTree> nodeTree;
    for (const tinyxml2::XMLElement* child = layout->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // Sections may come in either order; if one is repeated, the last one written is the one
        // the root refers to.
        if (std::strcmp(child->Name(), "Animation") == 0)
            action = flatbuffers::Offset<CsbNodeAction>(writeNodeAction(builder.get(), child).o);
        else if (std::strcmp(child->Name(), "ObjectData") == 0)
            nodeTree = flatbuffers::Offset<CsbNodeTree>(writeNodeTree(builder.get(), child, "NodeObjectData").o);
    }

    // This has to follow the loop, since texture frames add to the list while the animation is
    // being written.
    auto textures = builder->CreateVector(_pendingTextures);
    auto texturesPng = builder->CreateVector(std::vector<flatbuffers::Offset<flatbuffers::String>>());
    auto root = CreateCsbRoot(*builder, textures, texturesPng, nodeTree, action);
    builder->Finish(root);
    _pendingTextures.clear();
    // The finished bytes live inside the builder, so the caller must keep it for as long as it
    // reads the layout.
    return builder;
}

flatbuffers::Offset<flatbuffers::Table>
CsdToFlatBuffersConverter::writeNodeTree(flatbuffers::FlatBufferBuilder* builder,
                                         const tinyxml2::XMLElement* objectData, const std::string& typeText)
{
    // "SpriteObjectData" gives "Sprite"; a type without that suffix is used whole.
    const size_t cut = typeText.find("ObjectData");
    const std::string classname = cut == std::string::npos ? typeText : typeText.substr(0, cut);

    flatbuffers::Offset<flatbuffers::Table> data;
    if (classname == "ProjectNode") {
        data = writeProjectNodeOptionsForSimulator(builder, objectData);
    } else if (const ComponentNodeReader* entry = componentNodeReader(classname)) {
        // An installed component reader is asked before the object factory, so it wins over a
        // factory class of the same name.
        data = entry->reader->createOptionsWithFlatBuffers(objectData, builder);
    } else {
        talp::Ref* object = talp::ObjectFactory::getInstance()->createObject(guiClassNameFor(classname) + "Reader");
        // The cast gives null for a missing object as well as for one that isn't a reader. The
        // node is then still written, with its children but with empty options.
        if (auto* reader = dynamic_cast<NodeReaderProtocol*>(object))
            data = reader->createOptionsWithFlatBuffers(objectData, builder);
    }
    // An offset is just a position in the buffer, so this changes its static type and not the
    // data. Whoever reads the options must choose the real table type from the class name stored
    // with the node.
    auto options = CreateCsbOptions(*builder, flatbuffers::Offset<CsbAnyOptions>(data.o));

    std::vector<flatbuffers::Offset<CsbNodeTree>> children;
    if (const tinyxml2::XMLElement* list = objectData->FirstChildElement("Children")) {
        for (const tinyxml2::XMLElement* child = list->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            const char* ctype = child->Attribute("ctype");
            // The recursion finishes each child's whole subtree before the parent's table is
            // begun. A child without "ctype" is written as a plain "Node".
            children.push_back(
                flatbuffers::Offset<CsbNodeTree>(writeNodeTree(builder, child, ctype ? ctype : "NodeObjectData").o));
        }
    }
    auto childrenOffset = builder->CreateVector(children);
    // The class name is stored unmapped, so "Panel" stays "Panel" in the buffer and readers of it
    // have to apply the name mapping themselves.
    auto classnameOffset = builder->CreateString(classname);
    auto customOffset = builder->CreateString(textAttribute(objectData, "CustomClassName"));
    auto tree = CreateCsbNodeTree(*builder, classnameOffset, childrenOffset, options, customOffset);
    return flatbuffers::Offset<flatbuffers::Table>(tree.o);
}

flatbuffers::Offset<flatbuffers::Table>
CsdToFlatBuffersConverter::writeProjectNodeOptionsForSimulator(flatbuffers::FlatBufferBuilder* builder,
                                                               const tinyxml2::XMLElement* objectData)
{
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    std::string fileName;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement("FileData"); child;
         child = child->NextSiblingElement("FileData"))
        if (const char* path = child->Attribute("Path")) fileName = path;
    auto fileNameOffset = builder->CreateString(fileName);
    auto options =
        CreateCsbProjectNodeOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o), fileNameOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

flatbuffers::Offset<flatbuffers::Table>
CsdToFlatBuffersConverter::writeNodeAction(flatbuffers::FlatBufferBuilder* builder, const tinyxml2::XMLElement* element)
{
    const int duration = intAttribute(element, "Duration");
    const float speed = floatAttribute(element, "Speed");
    std::vector<flatbuffers::Offset<CsbTimeline>> timelines;
    // Every child element is taken as a timeline, whatever its name.
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        timelines.push_back(flatbuffers::Offset<CsbTimeline>(writeTimeline(builder, child).o));
    auto timelinesOffset = builder->CreateVector(timelines);
    auto action = CreateCsbNodeAction(*builder, duration, speed, timelinesOffset);
    return flatbuffers::Offset<flatbuffers::Table>(action.o);
}

flatbuffers::Offset<flatbuffers::Table>
CsdToFlatBuffersConverter::writeTimeline(flatbuffers::FlatBufferBuilder* builder, const tinyxml2::XMLElement* element)
{
    const int actionTag = intAttribute(element, "ActionTag");
    const std::string frameType = textAttribute(element, "FrameType");
    std::vector<flatbuffers::Offset<CsbFrame>> frames;

    // The frame type is set on the timeline and applies to all its frames. With an unrecognised
    // type no frame is written, but the timeline itself still is, with an empty list.
    for (const tinyxml2::XMLElement* f = element->FirstChildElement(); f; f = f->NextSiblingElement()) {
        const int index = intAttribute(f, "FrameIndex");
        if (frameType == "VisibleFrame") {
            auto k = CreateCsbBoolFrame(*builder, index, tweenOf(f, true), xmlBool(f->Attribute("Value")));
            frames.push_back(CreateCsbFrame(*builder, k));
        } else if (frameType == "ZOrderFrame") {
            auto k = CreateCsbIntFrame(*builder, index, tweenOf(f, false), intAttribute(f, "Value"));
            // A frame table has one field per kind of frame, and zero offsets leave the earlier
            // ones unset, so readers can tell the kind by which field is present.
            frames.push_back(CreateCsbFrame(*builder, 0, k));
        } else if (frameType == "RotationSkewFrame" || frameType == "AnchorPointFrame" ||
                   frameType == "PositionFrame" || frameType == "ScaleFrame") {
            CsbPoint point(floatAttribute(f, "X"), floatAttribute(f, "Y"));
            auto k = CreateCsbPointFrame(*builder, index, tweenOf(f, false), &point);
            // Constructing this opens the frame table, so the inner point frame has to be complete
            // by now. The same order holds for colour and texture frames.
            CsbFrameBuilder frame(*builder);
            if (frameType == "RotationSkewFrame")
                frame.add_rotationSkewFrame(k);
            else if (frameType == "AnchorPointFrame")
                frame.add_anchorPointFrame(k);
            else if (frameType == "PositionFrame")
                frame.add_positionFrame(k);
            else
                frame.add_scaleFrame(k);
            frames.push_back(frame.Finish());
        } else if (frameType == "EventFrame") {
            auto value = builder->CreateString(textAttribute(f, "Value"));
            auto k = CreateCsbEventFrame(*builder, index, tweenOf(f, false), value);
            frames.push_back(CreateCsbFrame(*builder, 0, 0, 0, k));
        } else if (frameType == "ColorFrame") {
            int r = 0, g = 0, b = 0;
            const int a = intAttribute(f, "Alpha");
            for (const tinyxml2::XMLElement* c = f->FirstChildElement(); c; c = c->NextSiblingElement()) {
                // Alpha comes from the frame, while the colour parts come from its children.
                // Passing the current value as the default lets a child that lacks a part keep the
                // earlier one.
                r = intAttribute(c, "R", r);
                g = intAttribute(c, "G", g);
                b = intAttribute(c, "B", b);
            }
            // Alpha goes first. The casts keep the low eight bits, so 256 becomes 0 and -1 becomes
            // 255.
            CsbColor color(static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                           static_cast<uint8_t>(b));
            auto k = CreateCsbColorFrame(*builder, index, tweenOf(f, false), &color);
            CsbFrameBuilder frame(*builder);
            frame.add_colorFrame(k);
            frames.push_back(frame.Finish());
        } else if (frameType == "TextureFrame") {
            std::string path, plist;
            int resourceType = 0;
            for (const tinyxml2::XMLElement* c = f->FirstChildElement(); c; c = c->NextSiblingElement()) {
                if (const char* v = c->Attribute("Path")) path = v;
                if (const char* v = c->Attribute("Plist")) plist = v;
                if (const char* v = c->Attribute("Type")) resourceType = resourceTypeOfFileData(v);
                // The check follows the three reads so that this child's own plist and type are
                // the ones used. A type of 1 carries over to later children that give none.
                if (resourceType == 1) addPendingTexture(builder->CreateString(plist));
            }
            auto pathOffset = builder->CreateString(path);
            auto plistOffset = builder->CreateString(plist);
            auto resource = CreateCsbResourceData(*builder, pathOffset, plistOffset, resourceType);
            auto k = CreateCsbTextureFrame(*builder, index, tweenOf(f, false), resource);
            CsbFrameBuilder frame(*builder);
            frame.add_textureFrame(k);
            frames.push_back(frame.Finish());
        }
    }
    auto framesOffset = builder->CreateVector(frames);
    // The frame type doubles as the property name in the buffer, copied verbatim.
    auto property = builder->CreateString(frameType);
    auto timeline = CreateCsbTimeline(*builder, property, actionTag, framesOffset);
    return flatbuffers::Offset<flatbuffers::Table>(timeline.o);
}

} // namespace studio
