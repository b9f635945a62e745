// Loads the timeline actions of editor files (JSON and the binary layout form), keeps one
// master action per file name and hands out copies of it.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/foundation/Map.h"

namespace studio {

struct CsbNodeAction;
struct CsbTimeline;

namespace timeline {

class ActionTimelineCache
{
public:
    static ActionTimelineCache* getInstance();
    static void destroyInstance();

    void init();
    // Releases the cached actions; the frame readers stay.
    void purge();
    void removeAction(const std::string& fileName);

    // Copies of the cached master, loading it first; null for an unknown suffix or a file
    // that cannot be read.
    ActionTimeline* createAction(const std::string& fileName);
    ActionTimeline* createActionFromJson(const std::string& fileName);
    ActionTimeline* createActionWithFlatBuffersFile(const std::string& fileName);

    // The cached master itself. A file that is missing, empty or damaged gives null and is
    // not cached, so a later update of the file is read.
    ActionTimeline* loadAnimationActionWithFile(const std::string& fileName);
    ActionTimeline* loadAnimationActionWithContent(const std::string& fileName, const std::string& content);
    ActionTimeline* loadAnimationActionWithFlatBuffersFile(const std::string& fileName);

    // From an editor XML layout converted in memory; a new action, not cached.
    ActionTimeline* createActionWithFlatBuffersForSimulator(const std::string& fileName);

    // From the timeline tables of a buffer that has been verified.
    ActionTimeline* createActionWithNodeAction(const CsbNodeAction* nodeAction);

private:
    ActionTimelineCache() = default;
    ~ActionTimelineCache();

    ActionTimeline* actionFromBuffer(const uint8_t* bytes, size_t size);
    Timeline* loadTimelineFromJson(const rapidjson::Value& json);
    Timeline* loadTimelineWithFlatBuffers(const CsbTimeline* timeline);

    std::unordered_map<std::string, std::function<Frame*(const rapidjson::Value&)>> _frameCreateFuncs;
    talp::Map<std::string, ActionTimeline*> _animationActions;
};

} // namespace timeline
} // namespace studio
