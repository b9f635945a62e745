/*
 * Takes the triggers out of a loaded scene, from JSON or binary data, and sends them one of two
 * ways. With a script engine present they are passed to it as JSON text, the binary form being
 * rebuilt as JSON first, and no trigger objects are made. Without one, each becomes a TriggerObj
 * that is retained until the manager is destroyed and can be found by id. Parsing another scene
 * adds to the triggers held. The manager also passes listeners on to the event dispatcher it
 * retains for its whole life.
 */
#include "talp/editor/scene/TriggerMng.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/scene/TriggerBase.h"
#include "talp/editor/scene/TriggerObj.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"

using namespace talp;

namespace studio {

namespace {
TriggerMng* s_sharedTriggerMng = nullptr;

// Triggers handed to scripts are config type 1.
constexpr int kTriggerConfig = 1;

// Null and empty text both count as not given; members tested with this are left out of the JSON
// instead of being written empty.
bool present(const char* text)
{
    return text && text[0];
}

using Allocator = rapidjson::Document::AllocatorType;

// Passing the allocator makes rapidjson copy the characters, so the value does not depend on the
// loader's memory.
rapidjson::Value text(const char* value, Allocator& alloc)
{
    rapidjson::Value v;
    v.SetString(value, static_cast<rapidjson::SizeType>(std::strlen(value)), alloc);
    return v;
}

// A data item's value: text stays text; a number that reads as a whole int becomes an int.
rapidjson::Value itemValue(StudioLoader* loader, const stExpStudioNode& node, Allocator& alloc)
{
    const char* value = node.getValue(loader);
    if (node.getType(loader) == rapidjson::kStringType) return text(value, alloc);
    // The text is read both as an int and as a float, and the two are compared. "3.0" gives 3 and
    // 3.0 and is written as the int 3; "2.5" gives 2 and 2.5, which differ by 0.5, and stays a
    // double. Going through float shows in the output: "0.1" becomes 0.10000000149011612.
    int whole = std::atoi(value);
    double reading = static_cast<float>(utils::atof(value));
    rapidjson::Value v;
    if (std::abs(whole - reading) < 1e-7)
        v.SetInt(whole);
    else
        v.SetDouble(reading);
    return v;
}

// Builds the array for a trigger's conditions or actions: each object gets its class name and its
// data items, and other members are dropped. AddMember and PushBack move their value out, so a
// local value is empty once added and must be filled before that.
rapidjson::Value objectsOf(StudioLoader* loader, const stExpStudioNode& list, Allocator& alloc)
{
    rapidjson::Value array(rapidjson::kArrayType);
    StudioChildren objects = childrenOf(loader, &list);
    for (int i = 0; i < objects.count; ++i) {
        rapidjson::Value object(rapidjson::kObjectType);
        StudioChildren members = childrenOf(loader, &objects.first[i]);
        for (int m = 0; m < members.count; ++m) {
            const stExpStudioNode& member = members.first[m];
            const char* key = member.getName(loader);
            if (!std::strcmp(key, "classname")) {
                if (present(member.getValue(loader)))
                    object.AddMember("classname", text(member.getValue(loader), alloc), alloc);
            } else if (!std::strcmp(key, "dataitems")) {
                rapidjson::Value items(rapidjson::kArrayType);
                StudioChildren itemNodes = childrenOf(loader, &member);
                for (int d = 0; d < itemNodes.count; ++d) {
                    rapidjson::Value item(rapidjson::kObjectType);
                    StudioChildren fields = childrenOf(loader, &itemNodes.first[d]);
                    for (int f = 0; f < fields.count; ++f) {
                        const stExpStudioNode& field = fields.first[f];
                        if (!std::strcmp(field.getName(loader), "key")) {
                            if (present(field.getValue(loader)))
                                item.AddMember("key", text(field.getValue(loader), alloc), alloc);
                        } else {
                            // A field not named "key" is taken as the item's value, whatever its
                            // name.
                            item.AddMember("value", itemValue(loader, field, alloc), alloc);
                        }
                    }
                    items.PushBack(item, alloc);
                }
                object.AddMember("dataitems", items, alloc);
            }
        }
        array.PushBack(object, alloc);
    }
    return array;
}

// The binary triggers as the JSON the scripts read from text scenes.
std::string triggersAsJson(StudioLoader* loader, const StudioChildren& triggers)
{
    rapidjson::Document doc(rapidjson::kArrayType);
    Allocator& alloc = doc.GetAllocator();
    for (int t = 0; t < triggers.count; ++t) {
        rapidjson::Value trigger(rapidjson::kObjectType);
        StudioChildren entries = childrenOf(loader, &triggers.first[t]);
        for (int e = 0; e < entries.count; ++e) {
            const stExpStudioNode& entry = entries.first[e];
            const char* key = entry.getName(loader);
            if (!std::strcmp(key, "id")) {
                if (present(entry.getValue(loader))) trigger.AddMember("id", std::atoi(entry.getValue(loader)), alloc);
            } else if (!std::strcmp(key, "conditions") || !std::strcmp(key, "actions")) {
                // The key comes from the loader, so it is copied, unlike the literal names, which
                // rapidjson only refers to.
                trigger.AddMember(text(key, alloc), objectsOf(loader, entry, alloc), alloc);
            } else if (!std::strcmp(key, "events")) {
                rapidjson::Value events(rapidjson::kArrayType);
                StudioChildren eventNodes = childrenOf(loader, &entry);
                for (int v = 0; v < eventNodes.count; ++v) {
                    StudioChildren fields = childrenOf(loader, &eventNodes.first[v]);
                    // Only an event's first field is looked at; an event where that is not a
                    // filled "id" is skipped. An id of "12" gives {"id":12}.
                    if (fields.count < 1 || std::strcmp(fields.first[0].getName(loader), "id") ||
                        !present(fields.first[0].getValue(loader)))
                        continue;
                    rapidjson::Value event(rapidjson::kObjectType);
                    event.AddMember("id", std::atoi(fields.first[0].getValue(loader)), alloc);
                    events.PushBack(event, alloc);
                }
                trigger.AddMember("events", events, alloc);
            }
        }
        doc.PushBack(trigger, alloc);
    }
    // A trigger with id 7 and one event 12 comes out as [{"id":7,"events":[{"id":12}]}], its
    // members in the order of the binary entries.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return buffer.GetString();
}
} // namespace

TriggerMng* TriggerMng::getInstance()
{
    if (!s_sharedTriggerMng) s_sharedTriggerMng = new TriggerMng();
    return s_sharedTriggerMng;
}

void TriggerMng::destroyInstance()
{
    delete s_sharedTriggerMng;
    s_sharedTriggerMng = nullptr;
}

TriggerMng::TriggerMng()
{
    // The dispatcher is taken once and retained, so listeners are added to and removed from the
    // same one even if the director is later given another.
    _eventDispatcher = Director::getInstance()->getEventDispatcher();
    _eventDispatcher->retain();
}

TriggerMng::~TriggerMng()
{
    // Each trigger cleans up before its reference is dropped, and the dispatcher is released last
    // so that it is still held meanwhile. destroyInstance clears the shared pointer only after
    // this has run, so a call to getInstance from the cleanup still gets this manager.
    for (TriggerObj* trigger : _allTriggers) {
        trigger->removeAll();
        trigger->release();
    }
    _allTriggers.clear();
    _triggerObjs.clear();
    _eventDispatcher->release();
}

void TriggerMng::add(TriggerObj* trigger)
{
    // This reference is the one the destructor releases; the id table takes none of its own. Of
    // two triggers with id 7 both are held, but getTriggerObj(7) gives the first. The id is read
    // here once, so a trigger must be filled before it is added.
    trigger->retain();
    _allTriggers.push_back(trigger);
    // The first trigger of an id keeps its place in the table.
    _triggerObjs.emplace(trigger->getId(), trigger);
}

TriggerObj* TriggerMng::getTriggerObj(unsigned int id) const
{
    auto it = _triggerObjs.find(id);
    return it == _triggerObjs.end() ? nullptr : it->second;
}

void TriggerMng::parse(const rapidjson::Value& root)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    int count = json->getArrayCount(root, "Triggers", 0);
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        // Scripts hear nothing of a scene without triggers. The test also has to come before
        // root["Triggers"], since rapidjson asserts on a missing member.
        if (count <= 0) return;
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        root["Triggers"].Accept(writer);
        engine->parseConfig(kTriggerConfig, buffer.GetString());
        return;
    }
    for (int i = 0; i < count; ++i) {
        TriggerObj* trigger = TriggerObj::create();
        trigger->serialize(json->getSubDictionaryAt(root, "Triggers", i));
        add(trigger);
    }
}

void TriggerMng::parse(StudioLoader* loader, stExpStudioNode* rootChildren, int count)
{
    // The triggers are the fourteenth entry of the root.
    constexpr int kTriggersAt = 13;
    // Fourteen entries are needed for index 13 to exist; a root with 13 or fewer has no triggers
    // to read.
    if (!rootChildren || count <= kTriggersAt) return;
    StudioChildren triggers = childrenOf(loader, &rootChildren[kTriggersAt]);
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        if (triggers.count <= 0) return;
        engine->parseConfig(kTriggerConfig, triggersAsJson(loader, triggers));
        return;
    }
    for (int i = 0; i < triggers.count; ++i) {
        TriggerObj* trigger = TriggerObj::create();
        trigger->serialize(loader, &triggers.first[i]);
        add(trigger);
    }
}

void TriggerMng::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    _eventDispatcher->addEventListenerWithFixedPriority(listener, fixedPriority);
}

void TriggerMng::removeEventListener(EventListener* listener)
{
    _eventDispatcher->removeEventListener(listener);
}

} // namespace studio
