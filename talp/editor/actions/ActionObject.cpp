/*
 * Plays a set of action nodes as one animation. Loading, from JSON or from the binary tree, fills
 * the node list and derives the total time; playing rewinds the nodes, starts each one and
 * schedules a per-frame check. The check moves nothing itself: it waits until every node reports
 * done, then runs the callback and either restarts or unschedules. The scheduler and the callback
 * are retained here and released in the destructor.
 */
#include "talp/editor/actions/ActionObject.h"

#include <cstdlib>
#include <cstring>

#include "talp/actions/ActionInstant.h"
#include "talp/editor/actions/ActionNode.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

using namespace talp;

namespace studio {

ActionObject::ActionObject()
{
    _pScheduler = Director::getInstance()->getScheduler();
    TP_SAFE_RETAIN(_pScheduler);
}

ActionObject::~ActionObject()
{
    _loop = false;
    // Drops the scheduled check while the scheduler is still held, so that no later tick calls
    // into a destroyed object.
    if (_pScheduler) _pScheduler->unscheduleAllForTarget(this);
    _actionNodeList.clear();
    TP_SAFE_RELEASE_NULL(_pScheduler);
    TP_SAFE_RELEASE_NULL(_CallBack);
}

void ActionObject::setUnitTime(float fTime)
{
    _fUnitTime = fTime;
    for (ActionNode* node : _actionNodeList)
        node->setUnitTime(_fUnitTime);
}

void ActionObject::updateToFrameByTime(float fTime)
{
    _currentTime = fTime;
    for (ActionNode* node : _actionNodeList)
        node->updateToTime(fTime);
}

void ActionObject::addActionNode(ActionNode* node)
{
    if (!node) return;
    _actionNodeList.pushBack(node);
    // A node added late needs the shared unit time here, because setUnitTime reaches just the
    // nodes already in the list.
    node->setUnitTime(_fUnitTime);
}

void ActionObject::removeActionNode(ActionNode* node)
{
    if (!node) return;
    _actionNodeList.eraseObject(node);
}

void ActionObject::play()
{
    // Ends an earlier run first, so its schedule and pause flag do not carry into this one. The
    // nodes are then posed at time 0 before they start.
    stop();
    updateToFrameByTime(0.0f);
    for (ActionNode* node : _actionNodeList)
        node->playAction();
    _bPlaying = true;
    if (_pScheduler)
        _pScheduler->schedule(TP_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this, 0.0f, TP_REPEAT_FOREVER,
                              0.0f, false);
}

void ActionObject::play(CallFunc* func)
{
    play();
    // Retained before the old callback is released, so passing the current one again cannot free
    // it. A null func clears the callback.
    TP_SAFE_RETAIN(func);
    TP_SAFE_RELEASE(_CallBack);
    _CallBack = func;
}

void ActionObject::pause()
{
    _bPause = true;
    _bPlaying = false;
}

void ActionObject::stop()
{
    for (ActionNode* node : _actionNodeList)
        node->stopAction();
    _bPlaying = false;
    if (_pScheduler) _pScheduler->unschedule(TP_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this);
    _bPause = false;
}

void ActionObject::simulationActionUpdate(float /*dt*/)
{
    // One unfinished node keeps the animation running; an empty list counts as finished on the
    // first tick.
    for (ActionNode* node : _actionNodeList)
        if (!node->isActionDone()) return;

    // The callback may release this object (a script dropping its animations).
    RefHold self(this);
    if (_CallBack) {
        CallFunc* callback = _CallBack;
        // The callback may install another through play(func), which releases this one while it is
        // still executing; the hold keeps it alive until execute returns.
        RefHold heldCallback(callback);
        callback->execute();
    }
    if (_loop) {
        // Restarting leaves _CallBack in place, so a looping animation runs it at the end of every
        // pass.
        play();
    } else {
        _bPlaying = false;
        if (_pScheduler) _pScheduler->unschedule(TP_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this);
    }
}

void ActionObject::updateTotalTime()
{
    // The widest first-to-last span decides: nodes spanning frames 0 to 20 and 10 to 40 at a unit
    // time of 0.1 give 30 * 0.1 = 3. An empty list gives 0.
    int longest = 0;
    for (ActionNode* node : _actionNodeList) {
        int span = node->getLastFrameIndex() - node->getFirstFrameIndex();
        if (span > longest) longest = span;
    }
    _fTotalTime = _fUnitTime * static_cast<float>(longest);
}

void ActionObject::initWithDictionary(const rapidjson::Value& dic, Ref* root)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    setName(json->getStringValue(dic, "name", ""));
    setLoop(json->getBooleanValue(dic, "loop", false));
    setUnitTime(json->getFloatValue(dic, "unittime", 0.0f));
    int count = json->getArrayCount(dic, "actionnodelist", 0);
    for (int i = 0; i < count; ++i) {
        auto* node = new ActionNode();
        node->autorelease();
        node->initWithDictionary(json->getSubDictionaryAt(dic, "actionnodelist", i), root);
        node->setUnitTime(getUnitTime());
        _actionNodeList.pushBack(node);
    }
    updateTotalTime();
}

void ActionObject::initWithBinary(StudioLoader* loader, stExpStudioNode* node, Ref* root)
{
    // The list is remembered here and read after the loop, so its nodes get the right unit time
    // even when "unittime" follows "actionnodelist" among the children.
    stExpStudioNode* nodeList = nullptr;
    for (stExpStudioNode& child : childrenOf(loader, node)) {
        const char* key = child.getName(loader);
        const char* value = child.getValue(loader);
        if (!std::strcmp(key, "name"))
            setName(value);
        else if (!std::strcmp(key, "loop"))
            setLoop(std::atoi(value) == 1);
        else if (!std::strcmp(key, "unittime"))
            setUnitTime(static_cast<float>(utils::atof(value)));
        else if (!std::strcmp(key, "actionnodelist"))
            nodeList = &child;
    }
    if (!nodeList) return;
    for (stExpStudioNode& entry : childrenOf(loader, nodeList)) {
        auto* actionNode = new ActionNode();
        actionNode->autorelease();
        actionNode->initWithBinary(loader, &entry, root);
        actionNode->setUnitTime(getUnitTime());
        _actionNodeList.pushBack(actionNode);
    }
    updateTotalTime();
}

} // namespace studio
