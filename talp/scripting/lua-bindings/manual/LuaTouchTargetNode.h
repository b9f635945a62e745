// One proxy that holds a touch during a gesture, with the touch mode it had
// when the gesture began and, in one-by-one mode, the id of its touch.
#pragma once

#include "talp/foundation/Ref.h"

#include <vector>

namespace talp {

class LuaEventNode;
class Touch;

class LuaTouchTargetNode : public Ref
{
public:
    static LuaTouchTargetNode* create(LuaEventNode* eventNode);

    ~LuaTouchTargetNode() override;

    LuaEventNode* getEventNode() const { return _eventNode; }
    int getTouchMode() const { return _touchMode; }
    void setTouchId(int touchId) { _touchId = touchId; }
    int getTouchId() const { return _touchId; }
    // The first touch of the list with this record's touch id, or null.
    Touch* findTouch(const std::vector<Touch*>& touches) const;

private:
    explicit LuaTouchTargetNode(LuaEventNode* eventNode);

    LuaEventNode* _eventNode;
    int _touchMode;
    int _touchId = 0;
};

} // namespace talp
