/*
 * Loads a trigger from JSON or from a binary scene node, then runs its actions in answer to
 * events. Both serialize overloads create conditions and actions by class name through the object
 * factory and pass the event ids to listenTo, which registers a listener with TriggerMng. From
 * then on the listener drives the work: it asks detect and, if that passes, calls done. Loading
 * appends to the lists and does not clear them first; removeAll unregisters the listeners and
 * empties all three.
 */
#include "talp/editor/scene/TriggerObj.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/scene/TriggerBase.h"
#include "talp/editor/scene/TriggerMng.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/EventListenerCustom.h"

using namespace talp;

namespace studio {

namespace {
template <class T> T* createNamed(const char* className)
{
    // Null covers both a missing or empty name and an object that is not a T; callers skip such an
    // entry and go on with the next.
    if (!className || !className[0]) return nullptr;
    // Creators hand out autoreleased objects: one of another kind is simply not kept.
    return dynamic_cast<T*>(ObjectFactory::getInstance()->createObject(className));
}

// The first child names the class, the second holds its data.
template <class T> T* createFromBinary(StudioLoader* loader, const stExpStudioNode& node)
{
    StudioChildren c = childrenOf(loader, &node);
    if (c.count < 1) return nullptr;
    T* object = createNamed<T>(c.first[0].getValue(loader));
    if (!object) return nullptr;
    // Data is read before init, as in the JSON path, so init can use it. A node with only a class
    // name passes null as its data.
    object->serialize(loader, c.count >= 2 ? &c.first[1] : nullptr);
    object->init();
    return object;
}
} // namespace

TriggerObj::~TriggerObj()
{
    _cons.clear();
    _acts.clear();
    _listeners.clear();
}

bool TriggerObj::init()
{
    return true;
}

bool TriggerObj::detect()
{
    // Conditions are alternatives: the first that holds is enough, and the later ones are not
    // asked. A trigger without conditions passes. A disabled one passes too; it is done that then
    // keeps the actions from running.
    if (!_enabled || _cons.empty()) return true;
    for (BaseTriggerCondition* condition : _cons)
        if (condition->detect()) return true;
    return false;
}

void TriggerObj::done()
{
    if (!_enabled) return;
    for (BaseTriggerAction* action : _acts)
        action->done();
}

void TriggerObj::removeAll()
{
    for (BaseTriggerCondition* condition : _cons)
        condition->removeAll();
    for (BaseTriggerAction* action : _acts)
        action->removeAll();
    for (EventListenerCustom* listener : _listeners)
        TriggerMng::getInstance()->removeEventListener(listener);
    // Emptied only now, because the loops above still need the entries.
    _cons.clear();
    _acts.clear();
    _listeners.clear();
}

void TriggerObj::listenTo(int eventId)
{
    // A negative id gets no listener. An id of 7 listens for the custom event named "7".
    if (eventId < 0) return;
    EventListenerCustom* listener = EventListenerCustom::create(std::to_string(eventId), [this](EventCustom*) {
        // An action may remove this trigger; keep it until the call returns.
        RefHold self(this);
        if (detect()) done();
    });
    // Kept so that removeAll can find the listener and unregister it.
    _listeners.pushBack(listener);
    TriggerMng::getInstance()->addEventListenerWithFixedPriority(listener, 1);
}

void TriggerObj::serialize(const rapidjson::Value& val)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    _id = static_cast<unsigned int>(json->getIntValue(val, "id", 0));
    int count = json->getArrayCount(val, "conditions", 0);
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& sub = json->getSubDictionaryAt(val, "conditions", i);
        auto* condition = createNamed<BaseTriggerCondition>(json->getStringValue(sub, "classname", nullptr));
        if (!condition) continue;
        condition->serialize(sub);
        condition->init();
        _cons.pushBack(condition);
    }
    count = json->getArrayCount(val, "actions", 0);
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& sub = json->getSubDictionaryAt(val, "actions", i);
        auto* action = createNamed<BaseTriggerAction>(json->getStringValue(sub, "classname", nullptr));
        if (!action) continue;
        action->serialize(sub);
        action->init();
        _acts.pushBack(action);
    }
    count = json->getArrayCount(val, "events", 0);
    for (int i = 0; i < count; ++i)
        listenTo(json->getIntValue(json->getSubDictionaryAt(val, "events", i), "id", 0));
}

void TriggerObj::serialize(StudioLoader* loader, stExpStudioNode* node)
{
    // Entries are matched by name, so their order is free and unknown names are ignored.
    StudioChildren entries = childrenOf(loader, node);
    for (int i = 0; i < entries.count; ++i) {
        const stExpStudioNode& entry = entries.first[i];
        const char* key = entry.getName(loader);
        StudioChildren items = childrenOf(loader, &entry);
        if (!std::strcmp(key, "id")) {
            const char* value = entry.getValue(loader);
            // Without a value _id stays as it was, UINT32_MAX on a new trigger, where the JSON
            // form falls back to 0.
            if (value && value[0]) _id = static_cast<unsigned int>(std::atoi(value));
        } else if (!std::strcmp(key, "conditions")) {
            for (int j = 0; j < items.count; ++j)
                if (auto* condition = createFromBinary<BaseTriggerCondition>(loader, items.first[j]))
                    _cons.pushBack(condition);
        } else if (!std::strcmp(key, "actions")) {
            for (int j = 0; j < items.count; ++j)
                if (auto* action = createFromBinary<BaseTriggerAction>(loader, items.first[j])) _acts.pushBack(action);
        } else if (!std::strcmp(key, "events")) {
            for (int j = 0; j < items.count; ++j) {
                // The id is the value of the event's first child, whatever that child is called;
                // an event with no child or an empty value is skipped.
                StudioChildren event = childrenOf(loader, &items.first[j]);
                if (event.count < 1) continue;
                const char* value = event.first[0].getValue(loader);
                if (value && value[0]) listenTo(std::atoi(value));
            }
        }
    }
}

} // namespace studio
