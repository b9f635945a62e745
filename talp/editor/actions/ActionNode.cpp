/*
 * Animates one widget of a UI animation from keyframes read out of a JSON or binary file. Loading
 * sorts the frames into one list per property and then finds the widget by its action tag.
 * buildAction chains each list into a sequence and joins the sequences in a spawn, which
 * playAction wraps and runs on the widget. updateToTime takes another path: it builds single
 * actions from the frames and applies them at once, without needing the spawn. Everything that
 * reads the lists relies on each being in ascending frame order, which is simply the order in the
 * file.
 */
#include "talp/editor/actions/ActionNode.h"

#include <cstdlib>
#include <cstring>

#include "talp/actions/ActionInterval.h"
#include "talp/editor/actions/ActionFrame.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Node.h"
#include "talp/ui/Helper.h"
#include "talp/ui/Widget.h"

using namespace talp;

namespace studio {

namespace {
float toFloat(const char* text)
{
    return static_cast<float>(utils::atof(text));
}

// Sets what all frame kinds have in common; the caller adds the target value and picks the list.
// The frame comes back autoreleased, so the caller has no reference of its own to give up.
template <class F> F* makeFrame(int index, int easing, const std::vector<float>& parameter)
{
    auto* frame = new F();
    frame->autorelease();
    frame->setFrameIndex(index);
    frame->setEasingType(easing);
    frame->setEasingParameter(parameter);
    return frame;
}
} // namespace

ActionNode::ActionNode() = default;

ActionNode::~ActionNode()
{
    // Both actions were retained when they were stored, so each is released here. The widget is
    // only watched and needs nothing.
    TP_SAFE_RELEASE_NULL(_action);
    TP_SAFE_RELEASE_NULL(_actionSpawn);
    for (auto& list : _frameArray)
        list.clear();
}

// Step durations are fixed when the actions are built, so a new unit time takes effect only
// through a rebuild.
void ActionNode::setUnitTime(float fTime)
{
    _fUnitTime = fTime;
    buildAction();
}

// Null when the watched object is gone or is not a node; callers must check.
Node* ActionNode::getTargetNode()
{
    return dynamic_cast<Node*>(_object.get());
}

// Needs the action tag to be set already. If root is not a widget or holds no widget with that
// tag, the current target stays as it was.
void ActionNode::bindToRoot(Ref* root)
{
    auto* widget = dynamic_cast<ui::Widget*>(root);
    if (!widget) return;
    if (ui::Widget* found = ui::Helper::seekActionWidgetByActionTag(widget, _actionTag)) setObject(found);
}

int ActionNode::getFirstFrameIndex()
{
    // Starts above the indexes expected, so that the first list found lowers it. Only the front of
    // each list is checked, as the lists are in ascending order. With no frames the answer is 0,
    // the same as for a real frame at index 0.
    int frameIndex = 99999;
    bool any = false;
    for (auto& list : _frameArray) {
        if (list.empty()) continue;
        any = true;
        int index = list.front()->getFrameIndex();
        if (index < frameIndex) frameIndex = index;
    }
    return any ? frameIndex : 0;
}

int ActionNode::getLastFrameIndex()
{
    // Mirror of getFirstFrameIndex: starts below any normal index and looks at the back of each
    // list.
    int frameIndex = -1;
    bool any = false;
    for (auto& list : _frameArray) {
        if (list.empty()) continue;
        any = true;
        int index = list.back()->getFrameIndex();
        if (index > frameIndex) frameIndex = index;
    }
    return any ? frameIndex : 0;
}

// Makes a step for each pair of neighbouring frames, lasting their index difference times the unit
// time: frames 0, 5 and 15 at 0.1 give steps of 0.5 and 1.0. A list with a single frame has no
// pair and adds nothing. Without a target it returns early and leaves the earlier actions in
// place.
Spawn* ActionNode::buildAction()
{
    if (!_object.get()) return nullptr;
    Vector<FiniteTimeAction*> sequences;
    for (auto& list : _frameArray) {
        if (list.empty()) continue;
        Vector<FiniteTimeAction*> steps;
        for (ssize_t i = 1; i < list.size(); ++i) {
            ActionFrame* from = list.at(i - 1);
            ActionFrame* to = list.at(i);
            float duration = static_cast<float>(to->getFrameIndex() - from->getFrameIndex()) * _fUnitTime;
            if (ActionInterval* step = to->getAction(duration)) steps.pushBack(step);
        }
        if (steps.empty()) continue;
        if (Sequence* sequence = Sequence::create(steps)) sequences.pushBack(sequence);
    }
    // The old actions go even when there is nothing to replace them. From here until the next
    // playAction, stopAction has no action to stop and isActionDone reports true, so stop a
    // running animation before rebuilding.
    TP_SAFE_RELEASE_NULL(_action);
    TP_SAFE_RELEASE_NULL(_actionSpawn);
    if (sequences.empty()) return nullptr;
    _actionSpawn = Spawn::create(sequences);
    // Keeps the spawn alive between plays; the returned pointer is borrowed.
    TP_SAFE_RETAIN(_actionSpawn);
    return _actionSpawn;
}

// Does nothing until buildAction has produced a spawn, which setUnitTime also triggers. Each play
// wraps the spawn in a new sequence, and that sequence is the handle stopAction and isActionDone
// work with.
void ActionNode::playAction()
{
    if (!_object.get() || !_actionSpawn) return;
    TP_SAFE_RELEASE_NULL(_action);
    _action = Sequence::create(_actionSpawn, nullptr);
    TP_SAFE_RETAIN(_action);
    runOnTarget();
}

void ActionNode::runOnTarget()
{
    Node* node = getTargetNode();
    if (node && _action) node->runAction(_action);
}

void ActionNode::stopAction()
{
    Node* node = getTargetNode();
    if (node && _action) node->stopAction(_action);
}

bool ActionNode::isActionDone()
{
    // Never played, or rebuilt since: nothing is running.
    if (!_action) return true;
    // A widget that is gone never advances its action again: count it as finished so the
    // object's run ends instead of waiting for ever.
    if (!getTargetNode()) return true;
    return _action->isDone();
}

// Puts the widget at a point of the move to destFrame without running an action over time. The
// action is started on the widget and updated once to the given fraction, with 0 as its start and
// 1 as its end. Easing still counts, because getAction has already wrapped the action.
void ActionNode::applyFrame(float duration, float fraction, ActionFrame* srcFrame, ActionFrame* destFrame)
{
    if (!destFrame) return;
    ActionInterval* action = destFrame->getAction(duration, srcFrame);
    Node* node = getTargetNode();
    if (!action || !node) return;
    action->startWithTarget(node);
    action->update(fraction);
}

// Shows the widget as it is at fTime, handling each property list separately. It looks for the
// first frame at or after that time; a list whose last frame lies earlier is left alone, so the
// widget keeps its current value for that property.
bool ActionNode::updateToTime(float fTime)
{
    bool result = false;
    for (auto& list : _frameArray) {
        for (ssize_t i = 0; i < list.size(); ++i) {
            ActionFrame* frame = list.at(i);
            float at = frame->getFrameIndex() * _fUnitTime;
            if (at == fTime) {
                // At a fraction of 1 the action is at its end, so the duration passed here has no
                // effect on the value.
                applyFrame(1.0f, 1.0f, nullptr, frame);
                result = true;
                break;
            }
            if (at > fTime) {
                // Before the first frame there is nothing to blend from, so that frame's value is
                // shown as it stands.
                if (i == 0) {
                    applyFrame(1.0f, 1.0f, nullptr, frame);
                    result = false;
                } else {
                    ActionFrame* previous = list.at(i - 1);
                    float duration = (frame->getFrameIndex() - previous->getFrameIndex()) * _fUnitTime;
                    // The previous frame is applied in full first, so the second action starts
                    // from its value and not from wherever the widget was. With frames 0 and 10 at
                    // 0.1 and fTime 0.25, the duration is 1.0 and the fraction 0.25.
                    applyFrame(duration, 1.0f, nullptr, previous);
                    applyFrame(duration, (fTime - previous->getFrameIndex() * _fUnitTime) / duration, previous, frame);
                    result = true;
                }
                break;
            }
        }
    }
    return result;
}

// One JSON entry can hold several properties and yields a separate frame for each, all with the
// same index and easing. A property counts as present if its first key is there: "positionx"
// without "positiony" gives a y of 0, while "positiony" alone is ignored.
void ActionNode::initWithDictionary(const rapidjson::Value& dic, Ref* root)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    setActionTag(json->getIntValue(dic, "ActionTag", 0));
    int count = json->getArrayCount(dic, "actionframelist", 0);
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& frameDic = json->getSubDictionaryAt(dic, "actionframelist", i);
        int index = json->getIntValue(frameDic, "frameid", 0);
        int easing = json->getIntValue(frameDic, "tweenType", 0);
        std::vector<float> parameter;
        int parameterCount = json->getArrayCount(frameDic, "tweenParameter", 0);
        for (int j = 0; j < parameterCount; ++j)
            parameter.push_back(json->getFloatValueAt(frameDic, "tweenParameter", j, 0.0f));

        if (json->checkMemberExists(frameDic, "positionx")) {
            auto* frame = makeFrame<ActionMoveFrame>(index, easing, parameter);
            frame->setPosition(Vec2(json->getFloatValue(frameDic, "positionx", 0.0f),
                                    json->getFloatValue(frameDic, "positiony", 0.0f)));
            _frameArray[kKeyframeMove].pushBack(frame);
        }
        if (json->checkMemberExists(frameDic, "scalex")) {
            auto* frame = makeFrame<ActionScaleFrame>(index, easing, parameter);
            frame->setScaleX(json->getFloatValue(frameDic, "scalex", 0.0f));
            frame->setScaleY(json->getFloatValue(frameDic, "scaley", 0.0f));
            _frameArray[kKeyframeScale].pushBack(frame);
        }
        if (json->checkMemberExists(frameDic, "rotation")) {
            auto* frame = makeFrame<ActionRotationFrame>(index, easing, parameter);
            frame->setRotation(json->getFloatValue(frameDic, "rotation", 0.0f));
            _frameArray[kKeyframeRotate].pushBack(frame);
        }
        if (json->checkMemberExists(frameDic, "opacity")) {
            auto* frame = makeFrame<ActionFadeFrame>(index, easing, parameter);
            frame->setOpacity(json->getIntValue(frameDic, "opacity", 0));
            _frameArray[kKeyframeFade].pushBack(frame);
        }
        if (json->checkMemberExists(frameDic, "colorr")) {
            auto* frame = makeFrame<ActionTintFrame>(index, easing, parameter);
            frame->setColor(Color3B(static_cast<uint8_t>(json->getIntValue(frameDic, "colorr", 0)),
                                    static_cast<uint8_t>(json->getIntValue(frameDic, "colorg", 0)),
                                    static_cast<uint8_t>(json->getIntValue(frameDic, "colorb", 0))));
            _frameArray[kKeyframeTint].pushBack(frame);
        }
    }
    bindToRoot(root);
}

// Reads the keys in file order and creates a frame when the last key of a property arrives. So
// "positionx" must precede "positiony", "scalex" must precede "scaley", and both "colorb" and
// "colorg" must precede "colorr". Index, easing and parameters are copied into a frame as it is
// made, so they have to come before the values.
void ActionNode::initWithBinary(StudioLoader* loader, stExpStudioNode* node, Ref* root)
{
    stExpStudioNode* frameList = nullptr;
    StudioChildren top = childrenOf(loader, node);
    for (int i = 0; i < top.count; ++i) {
        const char* key = top.first[i].getName(loader);
        // The frame list is only remembered here and read after the loop, so the tag and the list
        // may come in either order.
        if (!std::strcmp(key, "ActionTag"))
            setActionTag(std::atoi(top.first[i].getValue(loader)));
        else if (!std::strcmp(key, "actionframelist"))
            frameList = &top.first[i];
    }
    StudioChildren frames = childrenOf(loader, frameList);
    for (int f = 0; f < frames.count; ++f) {
        // Keys the editor writes before the value keys; a frame node that lacks them takes 0.
        int index = 0;
        int easing = 0;
        std::vector<float> parameter;
        float x = 0.0f;
        float scaleX = 0.0f;
        // If green or blue has not been read when "colorr" arrives, -1 narrows to 255, which is
        // the full channel.
        int colorG = -1;
        int colorB = -1;
        StudioChildren keys = childrenOf(loader, &frames.first[f]);
        for (int k = 0; k < keys.count; ++k) {
            stExpStudioNode& entry = keys.first[k];
            const char* key = entry.getName(loader);
            const char* value = entry.getValue(loader);
            if (!std::strcmp(key, "frameid")) {
                index = std::atoi(value);
            } else if (!std::strcmp(key, "tweenType")) {
                easing = std::atoi(value);
            } else if (!std::strcmp(key, "tweenParameter")) {
                StudioChildren values = childrenOf(loader, &entry);
                for (int j = 0; j < values.count; ++j)
                    parameter.push_back(toFloat(values.first[j].getValue(loader)));
            } else if (!std::strcmp(key, "positionx")) {
                x = toFloat(value);
            } else if (!std::strcmp(key, "positiony")) {
                auto* frame = makeFrame<ActionMoveFrame>(index, easing, parameter);
                frame->setPosition(Vec2(x, toFloat(value)));
                _frameArray[kKeyframeMove].pushBack(frame);
            } else if (!std::strcmp(key, "scalex")) {
                scaleX = toFloat(value);
            } else if (!std::strcmp(key, "scaley")) {
                auto* frame = makeFrame<ActionScaleFrame>(index, easing, parameter);
                frame->setScaleX(scaleX);
                frame->setScaleY(toFloat(value));
                _frameArray[kKeyframeScale].pushBack(frame);
            } else if (!std::strcmp(key, "rotation")) {
                auto* frame = makeFrame<ActionRotationFrame>(index, easing, parameter);
                frame->setRotation(toFloat(value));
                _frameArray[kKeyframeRotate].pushBack(frame);
            } else if (!std::strcmp(key, "opacity")) {
                auto* frame = makeFrame<ActionFadeFrame>(index, easing, parameter);
                frame->setOpacity(std::atoi(value));
                _frameArray[kKeyframeFade].pushBack(frame);
            } else if (!std::strcmp(key, "colorb")) {
                colorB = std::atoi(value);
            } else if (!std::strcmp(key, "colorg")) {
                colorG = std::atoi(value);
            } else if (!std::strcmp(key, "colorr")) {
                auto* frame = makeFrame<ActionTintFrame>(index, easing, parameter);
                frame->setColor(Color3B(static_cast<uint8_t>(std::atoi(value)), static_cast<uint8_t>(colorG),
                                        static_cast<uint8_t>(colorB)));
                _frameArray[kKeyframeTint].pushBack(frame);
            }
        }
    }
    // Comes last because the search uses the action tag read above.
    bindToRoot(root);
}

} // namespace studio
