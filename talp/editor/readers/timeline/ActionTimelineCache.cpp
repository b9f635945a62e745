/*
 * Builds ActionTimeline objects from JSON text or binary layouts and keeps one master per file
 * name. The two create methods for files look in the map, load on a miss and return a clone, so
 * the caller never holds the master. JSON timelines go through a table of readers keyed by frame
 * type, which init has to fill before the first load. Binary layouts are verified as a whole, then
 * walked table by table. Both paths leave out frames or timelines they cannot read and carry on
 * with the rest.
 */
#include "talp/editor/readers/timeline/ActionTimelineCache.h"

#include <cmath>

#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/SpriteFrameCache.h"

namespace studio {
namespace timeline {

namespace {

// Null until the first getInstance and again after destroyInstance, so a later getInstance starts
// with an empty cache.
ActionTimelineCache* s_instance = nullptr;

// A timeline speed that is not a finite number would make every frame index undefined;
// such a speed is dropped for the normal one.
float readableSpeed(float speed, const std::string& source)
{
    // Zero and negative speeds are finite and pass unchanged; only NaN and the infinities go on to
    // the log.
    if (std::isfinite(speed)) return speed;
    talp::log("ActionTimelineCache: %s gives the timeline a speed of %g; playing at 1", source.c_str(), speed);
    return 1.0f;
}

// Gives the text after the last dot: "ui/menu.csb" gives "csb" and "a.b.json" gives "json". A name
// without a dot comes back whole, and the case of the letters is kept.
std::string suffixOf(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(dot + 1);
}

} // namespace

// The constructor leaves the reader table empty, so init has to follow before the instance is
// handed out. Without it every JSON timeline would be dropped as an unknown frame type.
ActionTimelineCache* ActionTimelineCache::getInstance()
{
    if (!s_instance) {
        s_instance = new ActionTimelineCache();
        s_instance->init();
    }
    return s_instance;
}

// May be called when no instance exists, since deleting null does nothing. Pointers taken from
// getInstance earlier must not be used afterwards.
void ActionTimelineCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

ActionTimelineCache::~ActionTimelineCache()
{
    _animationActions.clear();
}

// Registers one reader per "frameType" string of the JSON form. A reader fills in only the values
// of its own kind; loadTimelineFromJson adds the frame index and the tween flag. The strings are
// part of the file format, so renaming one makes the timelines of existing files disappear.
void ActionTimelineCache::init()
{
    using Reader = std::function<Frame*(const rapidjson::Value&)>;
    // emplace keeps the entry that is already there, so running init a second time changes
    // nothing.
    auto add = [this](const char* name, Reader reader) { _frameCreateFuncs.emplace(name, std::move(reader)); };

    add("VisibleFrame", [](const rapidjson::Value& json) {
        VisibleFrame* frame = VisibleFrame::create();
        frame->setVisible(jsonDict()->getBooleanValue(json, "value"));
        return frame;
    });
    add("PositionFrame", [](const rapidjson::Value& json) {
        PositionFrame* frame = PositionFrame::create();
        frame->setPosition(talp::Vec2(jsonDict()->getFloatValue(json, "x"), jsonDict()->getFloatValue(json, "y")));
        return frame;
    });
    add("ScaleFrame", [](const rapidjson::Value& json) {
        ScaleFrame* frame = ScaleFrame::create();
        frame->setScaleX(jsonDict()->getFloatValue(json, "x"));
        frame->setScaleY(jsonDict()->getFloatValue(json, "y"));
        return frame;
    });
    add("RotationFrame", [](const rapidjson::Value& json) {
        RotationFrame* frame = RotationFrame::create();
        frame->setRotation(jsonDict()->getFloatValue(json, "rotation"));
        return frame;
    });
    add("SkewFrame", [](const rapidjson::Value& json) {
        SkewFrame* frame = SkewFrame::create();
        frame->setSkewX(jsonDict()->getFloatValue(json, "x"));
        frame->setSkewY(jsonDict()->getFloatValue(json, "y"));
        return frame;
    });
    add("RotationSkewFrame", [](const rapidjson::Value& json) {
        RotationSkewFrame* frame = RotationSkewFrame::create();
        frame->setSkewX(jsonDict()->getFloatValue(json, "x"));
        frame->setSkewY(jsonDict()->getFloatValue(json, "y"));
        return frame;
    });
    add("AnchorPointFrame", [](const rapidjson::Value& json) {
        AnchorPointFrame* frame = AnchorPointFrame::create();
        frame->setAnchorPoint(talp::Vec2(jsonDict()->getFloatValue(json, "x"), jsonDict()->getFloatValue(json, "y")));
        return frame;
    });
    add("InnerActionFrame", [](const rapidjson::Value& json) {
        InnerActionFrame* frame = InnerActionFrame::create();
        frame->setInnerActionType(jsonDict()->getIntValue(json, "innerActionType"));
        frame->setStartFrameIndex(jsonDict()->getIntValue(json, "startFrame"));
        return frame;
    });
    add("ColorFrame", [](const rapidjson::Value& json) {
        ColorFrame* frame = ColorFrame::create();
        // The casts keep the low eight bits: 255 stays 255, but 256 would become 0. The file has
        // to give channels from 0 to 255.
        frame->setAlpha(static_cast<uint8_t>(jsonDict()->getIntValue(json, "alpha")));
        frame->setColor(talp::Color3B(static_cast<uint8_t>(jsonDict()->getIntValue(json, "red")),
                                      static_cast<uint8_t>(jsonDict()->getIntValue(json, "green")),
                                      static_cast<uint8_t>(jsonDict()->getIntValue(json, "blue"))));
        return frame;
    });
    add("TextureFrame", [](const rapidjson::Value& json) {
        TextureFrame* frame = TextureFrame::create();
        // The choice between sprite frame and file is made while loading and stored in the master.
        // A name known to the sprite frame cache stays bare; any other gets the JSON path in
        // front. Sprite sheets therefore have to be loaded before the action that names them.
        if (const char* value = jsonDict()->getStringValue(json, "value")) {
            if (talp::SpriteFrameCache::getInstance()->getSpriteFrameByName(value))
                frame->setTextureName(value);
            else
                frame->setTextureName(talp::CSLoader::getInstance()->getJsonPath() + value);
        }
        return frame;
    });
    add("EventFrame", [](const rapidjson::Value& json) {
        EventFrame* frame = EventFrame::create();
        // An event without a value still yields a frame, with the event name it was created with.
        if (const char* value = jsonDict()->getStringValue(json, "value")) frame->setEvent(value);
        return frame;
    });
    add("ZOrderFrame", [](const rapidjson::Value& json) {
        ZOrderFrame* frame = ZOrderFrame::create();
        frame->setZOrder(jsonDict()->getIntValue(json, "value"));
        return frame;
    });
}

void ActionTimelineCache::purge()
{
    _animationActions.clear();
}

// The key is the name exactly as it was passed to the loader, not the resolved full path. After
// removal the next request reads the file again.
void ActionTimelineCache::removeAction(const std::string& fileName)
{
    _animationActions.erase(fileName);
}

// The suffix test is case sensitive, so "menu.CSB" gives null just like an unknown type, and
// nothing is logged.
ActionTimeline* ActionTimelineCache::createAction(const std::string& fileName)
{
    const std::string suffix = suffixOf(fileName);
    if (suffix == "csb") return createActionWithFlatBuffersFile(fileName);
    if (suffix == "json" || suffix == "ExportJson") return createActionFromJson(fileName);
    return nullptr;
}

// A miss in the map shows up as null here. Testing the map first also saves the file read that
// loadAnimationActionWithFile does before it consults the cache.
ActionTimeline* ActionTimelineCache::createActionFromJson(const std::string& fileName)
{
    ActionTimeline* action = _animationActions.at(fileName);
    if (!action) action = loadAnimationActionWithFile(fileName);
    return action ? action->clone() : nullptr;
}

// Uses the same map as the JSON path, so a name cached by either one is found by both.
ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersFile(const std::string& fileName)
{
    ActionTimeline* action = _animationActions.at(fileName);
    if (!action) action = loadAnimationActionWithFlatBuffersFile(fileName);
    return action ? action->clone() : nullptr;
}

// The resolved path serves only for reading; the name as given stays the cache key and the name
// used in log lines.
ActionTimeline* ActionTimelineCache::loadAnimationActionWithFile(const std::string& fileName)
{
    talp::FileUtils* files = talp::FileUtils::getInstance();
    const std::string content = files->getStringFromFile(files->fullPathForFilename(fileName));
    return loadAnimationActionWithContent(fileName, content);
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithContent(const std::string& fileName,
                                                                    const std::string& content)
{
    // For a cached name the new content is ignored. Call removeAction first to replace a master
    // with other content.
    if (ActionTimeline* cached = _animationActions.at(fileName)) return cached;
    // Empty text gives null without a log line, while text that does not parse is logged below.
    if (content.empty()) return nullptr;

    rapidjson::Document doc;
    if (!talp::json::parse(doc, content.c_str(), content.size())) {
        return talp::refuse("ActionTimelineCache: %s is not valid JSON", fileName.c_str());
    }

    // json is a reference, so doc has to stay alive until the last timeline has been read.
    const rapidjson::Value& json = jsonDict()->getSubDictionary(doc, "action");
    ActionTimeline* action = ActionTimeline::create();
    action->setDuration(jsonDict()->getIntValue(json, "duration"));
    // The fallback of 1.0f covers a file without a speed; readableSpeed then covers one whose
    // speed is not finite.
    action->setTimeSpeed(readableSpeed(jsonDict()->getFloatValue(json, "speed", 1.0f), fileName));
    const int count = jsonDict()->getArrayCount(json, "timelines");
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& timelineJson = jsonDict()->getSubDictionaryAt(json, "timelines", i);
        // A timeline that cannot be read is skipped, and the others still make up the action.
        if (Timeline* timeline = loadTimelineFromJson(timelineJson)) action->addTimeline(timeline);
    }
    // Stored only when complete, so the failures above leave no entry and the next call tries
    // again.
    _animationActions.insert(fileName, action);
    return action;
}

// The frame type is given once per timeline, so a single reader serves all its frames. A missing
// or unknown type gives null and the whole timeline is left out.
Timeline* ActionTimelineCache::loadTimelineFromJson(const rapidjson::Value& json)
{
    const char* frameType = jsonDict()->getStringValue(json, "frameType");
    if (!frameType) return nullptr;
    auto reader = _frameCreateFuncs.find(frameType);
    if (reader == _frameCreateFuncs.end()) return nullptr;

    Timeline* timeline = Timeline::create();
    timeline->setActionTag(jsonDict()->getIntValue(json, "actionTag"));
    const int count = jsonDict()->getArrayCount(json, "frames");
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& frameJson = jsonDict()->getSubDictionaryAt(json, "frames", i);
        // Each reader registered in init returns a new frame, so no null test is needed here.
        Frame* frame = reader->second(frameJson);
        // The cast would turn a negative index into a very large one, so the file must give zero
        // or more.
        frame->setFrameIndex(static_cast<unsigned int>(jsonDict()->getIntValue(frameJson, "frameIndex")));
        frame->setTween(jsonDict()->getBooleanValue(frameJson, "tween"));
        timeline->addFrame(frame);
    }
    // Frames are added in file order; one sort at the end covers files that list them out of
    // order.
    timeline->sortFrames();
    return timeline;
}

ActionTimeline* ActionTimelineCache::loadAnimationActionWithFlatBuffersFile(const std::string& fileName)
{
    // Here the cache is tested before the file is read, so a cached name costs no file access.
    if (ActionTimeline* cached = _animationActions.at(fileName)) return cached;
    talp::FileUtils* files = talp::FileUtils::getInstance();
    talp::Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
    if (data.isNull()) return nullptr;
    // The tables point into data, which therefore has to outlive this call. Numbers and strings
    // are copied out of them on the way, so the action does not need the buffer afterwards.
    ActionTimeline* action = actionFromBuffer(data.getBytes(), static_cast<size_t>(data.getSize()));
    // Null stands for a buffer that fails verification and also for a valid layout without an
    // action table; both are logged with the same words.
    if (!action) {
        return talp::refuse("ActionTimelineCache: %s is not a valid layout file", fileName.c_str());
    }
    _animationActions.insert(fileName, action);
    return action;
}

// Does not touch the map, so each call converts the XML again and the caller gets the built action
// itself rather than a clone.
ActionTimeline* ActionTimelineCache::createActionWithFlatBuffersForSimulator(const std::string& fileName)
{
    CsdToFlatBuffersConverter* converter = CsdToFlatBuffersConverter::getInstance();
    converter->setSimulatorMode(true);
    std::unique_ptr<flatbuffers::FlatBufferBuilder> builder = converter->convertXmlFileForSimulator(fileName);
    if (!builder) return nullptr;
    // The builder owns the bytes and lives until the action has been built.
    return actionFromBuffer(builder->GetBufferPointer(), builder->GetSize());
}

ActionTimeline* ActionTimelineCache::actionFromBuffer(const uint8_t* bytes, size_t size)
{
    flatbuffers::Verifier verifier(bytes, size);
    // Must come before GetCsbRoot: the table accessors follow offsets without bounds checks, so a
    // damaged buffer could send them outside its bytes.
    if (!VerifyCsbRootBuffer(verifier)) return nullptr;
    const CsbRoot* root = GetCsbRoot(bytes);
    if (!root->action()) return nullptr;
    return createActionWithNodeAction(root->action());
}

ActionTimeline* ActionTimelineCache::createActionWithNodeAction(const CsbNodeAction* nodeAction)
{
    if (!nodeAction) return nullptr;
    ActionTimeline* action = ActionTimeline::create();
    action->setDuration(nodeAction->duration());
    // The file name is not known at this level, so the log can only name the source in general
    // terms.
    action->setTimeSpeed(readableSpeed(nodeAction->speed(), "a node file"));
    // FlatBuffers gives null for a vector that is absent; the action then has a duration and a
    // speed but no timelines.
    if (const auto* timelines = nodeAction->timeLines())
        for (const CsbTimeline* entry : *timelines)
            if (Timeline* timeline = loadTimelineWithFlatBuffers(entry)) action->addTimeline(timeline);
    return action;
}

namespace {

// The generated tables have no common base that offers these two fields, so a template reads them
// from any table type that has both. It returns the frame so that callers can finish in one
// statement.
template <typename F, typename T> F* withIndexAndTween(F* frame, const T* table)
{
    frame->setFrameIndex(static_cast<unsigned int>(table->frameIndex()));
    frame->setTween(table->tween());
    return frame;
}

// Type 0 gives the full path of an existing file. Type 1 gives the path unchanged, provided its
// plist file exists; the plist is only checked for here, not loaded. Everything else gives an
// empty name.
std::string textureNameOf(const CsbResourceData* resource)
{
    if (!resource || !resource->path()) return "";
    talp::FileUtils* files = talp::FileUtils::getInstance();
    const std::string path = resource->path()->str();
    switch (resource->resourceType()) {
    case 0:
        return files->isFileExist(path) ? files->fullPathForFilename(path) : "";
    case 1:
        return resource->plistFile() && files->isFileExist(resource->plistFile()->str()) ? path : "";
    default:
        return "";
    }
}

// One frame of the kind the timeline's property names; null when the file lacks it.
Frame* frameFromTable(const std::string& property, const CsbFrame* table)
{
    if (!table) return nullptr;
    if (property == "VisibleFrame") {
        // The accessor gives null when the sub-table is absent, as can happen when the entry holds
        // another kind of frame than the property says.
        const CsbBoolFrame* f = table->visibleFrame();
        if (!f) return nullptr;
        VisibleFrame* frame = VisibleFrame::create();
        frame->setVisible(f->value());
        return withIndexAndTween(frame, f);
    }
    if (property == "ZOrderFrame") {
        const CsbIntFrame* f = table->zOrderFrame();
        if (!f) return nullptr;
        ZOrderFrame* frame = ZOrderFrame::create();
        frame->setZOrder(f->value());
        return withIndexAndTween(frame, f);
    }
    if (property == "RotationSkewFrame" || property == "AnchorPointFrame" || property == "PositionFrame" ||
        property == "ScaleFrame") {
        // These four kinds share one table type. The last branch takes whatever is left as a
        // scale, so a property added to the condition above needs its own branch here and in the
        // code below.
        const CsbPointFrame* f = property == "RotationSkewFrame"  ? table->rotationSkewFrame()
                                 : property == "AnchorPointFrame" ? table->anchorPointFrame()
                                 : property == "PositionFrame"    ? table->positionFrame()
                                                                  : table->scaleFrame();
        if (!f || !f->position()) return nullptr;
        const float x = f->position()->x();
        const float y = f->position()->y();
        if (property == "RotationSkewFrame") {
            RotationSkewFrame* frame = RotationSkewFrame::create();
            frame->setSkewX(x);
            frame->setSkewY(y);
            return withIndexAndTween(frame, f);
        }
        if (property == "AnchorPointFrame") {
            AnchorPointFrame* frame = AnchorPointFrame::create();
            frame->setAnchorPoint(talp::Vec2(x, y));
            return withIndexAndTween(frame, f);
        }
        if (property == "PositionFrame") {
            PositionFrame* frame = PositionFrame::create();
            frame->setPosition(talp::Vec2(x, y));
            return withIndexAndTween(frame, f);
        }
        // Only "ScaleFrame" can get this far, as the other three have returned.
        ScaleFrame* frame = ScaleFrame::create();
        frame->setScaleX(x);
        frame->setScaleY(y);
        return withIndexAndTween(frame, f);
    }
    if (property == "EventFrame") {
        const CsbEventFrame* f = table->eventFrame();
        if (!f) return nullptr;
        EventFrame* frame = EventFrame::create();
        if (f->value()) frame->setEvent(f->value()->str());
        return withIndexAndTween(frame, f);
    }
    if (property == "ColorFrame") {
        const CsbColorFrame* f = table->colorFrame();
        // Without a colour there is nothing to apply, so the frame is dropped instead of falling
        // back to a default.
        if (!f || !f->color()) return nullptr;
        ColorFrame* frame = ColorFrame::create();
        frame->setAlpha(f->color()->a());
        frame->setColor(talp::Color3B(f->color()->r(), f->color()->g(), f->color()->b()));
        return withIndexAndTween(frame, f);
    }
    if (property == "TextureFrame") {
        const CsbTextureFrame* f = table->textureFrame();
        if (!f) return nullptr;
        TextureFrame* frame = TextureFrame::create();
        // The frame is kept even when the name comes back empty, so its index and tween flag stay
        // in the timeline.
        frame->setTextureName(textureNameOf(f->textureFile()));
        return withIndexAndTween(frame, f);
    }
    // Reached for names with no branch above, such as RotationFrame, SkewFrame and
    // InnerActionFrame, which only the JSON readers build.
    return nullptr;
}

} // namespace

// Unlike the JSON path, an unknown property does not give null: each of its frames is dropped, and
// the timeline is returned empty with its action tag set.
Timeline* ActionTimelineCache::loadTimelineWithFlatBuffers(const CsbTimeline* entry)
{
    if (!entry || !entry->property() || entry->property()->size() == 0) return nullptr;
    const std::string property = entry->property()->str();
    Timeline* timeline = Timeline::create();
    timeline->setActionTag(entry->actionTag());
    if (const auto* frames = entry->frames())
        for (const CsbFrame* table : *frames)
            if (Frame* frame = frameFromTable(property, table)) timeline->addFrame(frame);
    timeline->sortFrames();
    return timeline;
}

} // namespace timeline
} // namespace studio
