// Reads the triggers of a scene and keeps them by id. With a script engine installed the
// trigger data goes to the scripts as JSON text instead, and no native trigger is made.
#pragma once

#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

namespace talp {
class EventDispatcher;
class EventListener;
} // namespace talp

namespace studio {

class StudioLoader;
class TriggerObj;
struct stExpStudioNode;

class TriggerMng
{
public:
    static TriggerMng* getInstance();
    static void destroyInstance();
    static const char* triggerMngVersion() { return "1.0.0.0"; }

    virtual ~TriggerMng();

    void parse(const rapidjson::Value& root);
    // The children of a binary scene's root, `count` of them.
    void parse(StudioLoader* loader, stExpStudioNode* rootChildren, int count);

    TriggerObj* getTriggerObj(unsigned int id) const;
    size_t size() const { return _triggerObjs.size(); }

    void addEventListenerWithFixedPriority(talp::EventListener* listener, int fixedPriority);
    void removeEventListener(talp::EventListener* listener);

private:
    TriggerMng();
    void add(TriggerObj* trigger);

    std::unordered_map<unsigned int, TriggerObj*> _triggerObjs;
    // Every trigger read, also those whose id was taken: they stay registered, so they are
    // kept (and let go of) here.
    std::vector<TriggerObj*> _allTriggers;
    talp::EventDispatcher* _eventDispatcher = nullptr;
};

} // namespace studio
