/*
 * Ties a proxy to a gesture: the constructor takes a reference that the destructor returns, so the
 * proxy lives at least as long as its record.
 */
#include "talp/scripting/lua-bindings/manual/LuaTouchTargetNode.h"

#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaEventNode.h"

#include <new>

namespace talp {

LuaTouchTargetNode* LuaTouchTargetNode::create(LuaEventNode* eventNode)
{
    auto* record = new (std::nothrow) LuaTouchTargetNode(eventNode);
    // A caller that needs the record past the current autorelease pool has to retain it, as the
    // manager's target list does.
    if (record) record->autorelease();
    return record;
}

LuaTouchTargetNode::LuaTouchTargetNode(LuaEventNode* eventNode)
    : _eventNode(eventNode), _touchMode(eventNode ? eventNode->getTouchMode() : kLuaTouchModeOneByOne)
{
    if (_eventNode) _eventNode->retain();
}

LuaTouchTargetNode::~LuaTouchTargetNode()
{
    if (_eventNode) _eventNode->release();
}

Touch* LuaTouchTargetNode::findTouch(const std::vector<Touch*>& touches) const
{
    for (Touch* touch : touches)
        if (touch && touch->getID() == _touchId) return touch;
    return nullptr;
}

} // namespace talp
