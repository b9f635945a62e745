// One named animation of a UI file: the action nodes of its widgets, sharing a unit time and a
// loop flag, started, stopped and posed together.
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"

namespace talp {
class CallFunc;
class Scheduler;
} // namespace talp

namespace studio {

class ActionNode;
class StudioLoader;
struct stExpStudioNode;

class ActionObject : public talp::Ref
{
public:
    ActionObject();
    ~ActionObject() override;

    // A null name becomes an empty one, since std::string must not be assigned a null pointer.
    void setName(const char* name) { _name = name ? name : ""; }
    const char* getName() { return _name.c_str(); }
    void setLoop(bool bLoop) { _loop = bLoop; }
    bool getLoop() { return _loop; }
    void setUnitTime(float fTime);
    float getUnitTime() { return _fUnitTime; }
    // Stores the time without moving anything; updateToFrameByTime stores it and poses the nodes
    // too.
    void setCurrentTime(float fTime) { _currentTime = fTime; }
    float getCurrentTime() { return _currentTime; }
    float getTotalTime() { return _fTotalTime; }
    bool isPlaying() { return _bPlaying; }

    void updateToFrameByTime(float fTime);
    void addActionNode(ActionNode* node);
    void removeActionNode(ActionNode* node);

    void play();
    void play(talp::CallFunc* func);
    void pause();
    void stop();
    void simulationActionUpdate(float dt);

    void initWithDictionary(const rapidjson::Value& dic, talp::Ref* root);
    void initWithBinary(StudioLoader* loader, stExpStudioNode* node, talp::Ref* root);

    const talp::Vector<ActionNode*>& getActionNodes() const { return _actionNodeList; }

private:
    void updateTotalTime();

    talp::Vector<ActionNode*> _actionNodeList;
    std::string _name;
    bool _loop = false;
    bool _bPause = false;
    bool _bPlaying = false;
    // Time per frame index, passed on to the nodes. A binary file without a "unittime" key leaves
    // this default in place.
    float _fUnitTime = 0.1f;
    // The time last set or posed. Starting a play resets it to 0, and the per-frame check does not
    // advance it.
    float _currentTime = 0.0f;
    talp::Scheduler* _pScheduler = nullptr;
    // Retained. It runs when all nodes are done, not on stop(), and stays for later plays until
    // another callback or null replaces it.
    talp::CallFunc* _CallBack = nullptr;
    // Worked out at the end of loading from the longest node span; 0 until then.
    float _fTotalTime = 0.0f;
};

} // namespace studio
