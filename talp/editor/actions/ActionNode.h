// The part of one UI animation that animates one widget: its keyframes in one list per
// property, turned into a sequence per property that all run in parallel.
#pragma once

#include <rapidjson/document.h>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"
#include "talp/foundation/WeakRef.h"

namespace talp {
class Action;
class Node;
class Spawn;
} // namespace talp

namespace studio {

class ActionFrame;
class StudioLoader;
struct stExpStudioNode;

class ActionNode : public talp::Ref
{
public:
    ActionNode();
    ~ActionNode() override;

    void setUnitTime(float fTime);
    float getUnitTime() { return _fUnitTime; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() { return _actionTag; }
    // The widget is watched, not owned: the UI may be thrown away before its animations.
    void setObject(talp::Ref* node) { _object.reset(node); }
    talp::Ref* getObject() { return _object.get(); }

    int getFirstFrameIndex();
    int getLastFrameIndex();

    virtual bool updateToTime(float fTime);
    virtual void playAction();
    virtual void stopAction();
    virtual void initWithDictionary(const rapidjson::Value& dic, talp::Ref* root);
    virtual void initWithBinary(StudioLoader* loader, stExpStudioNode* node, talp::Ref* root);
    virtual bool isActionDone();
    virtual talp::Node* getTargetNode();
    virtual talp::Spawn* buildAction();
    virtual void runOnTarget();
    virtual void bindToRoot(talp::Ref* root);
    virtual void applyFrame(float duration, float fraction, ActionFrame* srcFrame, ActionFrame* destFrame);

    const talp::Vector<ActionFrame*>& getFrames(int frameType) const { return _frameArray[frameType]; }

protected:
    float _fUnitTime = 0.1f;
    int _actionTag = 0;
    talp::Spawn* _actionSpawn = nullptr;
    talp::Action* _action = nullptr;
    talp::WeakRef _object;
    talp::Vector<ActionFrame*> _frameArray[5];
    int _frameArrayNum = 5;
};

} // namespace studio
