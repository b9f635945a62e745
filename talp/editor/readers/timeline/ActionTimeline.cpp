/*
 * Plays a set of timelines against a node tree by turning elapsed time into a frame number.
 * startWithTarget binds timelines to nodes whose ActionTimelineData carries the same action tag;
 * step then advances _time, moves every timeline and deals with the end of the range. _timelineMap
 * finds timelines by tag, while _timelineList holds the same ones flat for stepping, so both must
 * change together. Listeners may stop the action in the middle of a step, which noteListenerRan
 * detects.
 */
#include "talp/editor/readers/timeline/ActionTimeline.h"

#include <vector>

#include "talp/foundation/NumberCast.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/ActionManager.h"
#include "talp/scene/Node.h"

namespace studio {
namespace timeline {

ActionTimelineData* ActionTimelineData::create(int actionTag)
{
    auto* data = new ActionTimelineData();
    data->init(actionTag);
    data->autorelease();
    return data;
}

ActionTimelineData::ActionTimelineData() = default;

ActionTimelineData::~ActionTimelineData() = default;

bool ActionTimelineData::init(int actionTag)
{
    _actionTag = actionTag;
    return true;
}

ActionTimeline* ActionTimeline::create()
{
    auto* action = new ActionTimeline();
    action->init();
    action->autorelease();
    return action;
}

ActionTimeline::ActionTimeline() = default;

ActionTimeline::~ActionTimeline()
{
    _frameEventListener = nullptr;
    _lastFrameListener = nullptr;
    // A timeline may outlive this action if something else holds it. Its back pointer is cleared
    // only while it still names this action, as another may have taken the timeline over.
    for (Timeline* timeline : _timelineList)
        if (timeline->getActionTimeline() == this) timeline->setActionTimeline(nullptr);
}

bool ActionTimeline::init()
{
    return true;
}

void ActionTimeline::gotoFrameAndPlay(int startIndex)
{
    gotoFrameAndPlay(startIndex, true);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, bool loop)
{
    gotoFrameAndPlay(startIndex, _duration, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, bool loop)
{
    gotoFrameAndPlay(startIndex, endIndex, startIndex, loop);
}

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop)
{
    _startFrame = startIndex;
    _endFrame = endIndex;
    _currentFrame = currentFrameIndex;
    _loop = loop;
    // Time and frame must agree, or the next step would jump: at a _frameInternal of 0.02, frame
    // 50 gives a time of 1.0.
    _time = float(_currentFrame) * _frameInternal;
    resume();
    gotoFrame(_currentFrame);
}

void ActionTimeline::gotoFrameAndPause(int startIndex)
{
    _startFrame = _currentFrame = startIndex;
    _time = float(_currentFrame) * _frameInternal;
    pause();
    gotoFrame(_currentFrame);
}

void ActionTimeline::setCurrentFrame(int frameIndex)
{
    // Both ends are included and a frame outside is ignored. The timelines are not moved here; the
    // next step continues from the new time.
    if (frameIndex >= _startFrame && frameIndex <= _endFrame) {
        _currentFrame = frameIndex;
        _time = float(_currentFrame) * _frameInternal;
    }
}

ActionTimeline* ActionTimeline::clone() const
{
    ActionTimeline* copy = ActionTimeline::create();
    // Duration and speed are copied along with clones of the timelines; the play range, loop flag
    // and listeners are not.
    copy->setDuration(_duration);
    copy->setTimeSpeed(_timeSpeed);
    for (const auto& entry : _timelineMap)
        for (Timeline* timeline : entry.second)
            copy->addTimeline(timeline->clone());
    return copy;
}

ActionTimeline* ActionTimeline::reverse() const
{
    return nullptr;
}

bool ActionTimeline::isDone() const
{
    // Reaching the last frame only clears _playing, so the action stays available to be played
    // again.
    return false;
}

void ActionTimeline::step(float delta)
{
    if (!_playing || _timelineMap.empty() || _duration == 0) return;

    // Listeners run inside the step and may stop this action or remove its node, which can
    // free both; hold them until the step is over and stop once the action is gone.
    talp::RefHold self(this);
    talp::Node* target = _target;
    talp::RefHold heldTarget(target);
    // A listener may call step on this same action, so the outer step's state is kept on the stack
    // and put back at the end.
    const bool outerStepping = _stepping;
    const bool outerStopped = _stoppedMidStep;
    talp::Node* outerTarget = _stepTarget;
    const bool outerManaged = _stepManaged;
    _stepping = true;
    _stoppedMidStep = false;
    _stepTarget = target;
    // Noted before any listener runs: absence from the manager later means removal only if the
    // action was there to begin with.
    _stepManaged = target && target->getActionManager() && target->getActionManager()->containsAction(this, target);

    _time += double(delta * _timeSpeed);
    _currentFrame = talp::toIntegerClamped<int>(_time / double(_frameInternal));
    stepToFrame(_currentFrame);

    // Tested after the timelines have moved, and strictly: with _endFrame 50 and 0.02 per frame, a
    // time of exactly 1.0 does not end the range yet.
    if (!_stoppedMidStep && _time > double(_frameInternal * float(_endFrame))) {
        if (_lastFrameListener) {
            // Called through a copy, since the listener may replace or clear the member while it
            // runs.
            LastFrameCallFunc listener = _lastFrameListener;
            listener();
            noteListenerRan();
        }
        if (!_stoppedMidStep) {
            _playing = _loop;
            // Looping restarts exactly at _startFrame and drops the time beyond the end; otherwise
            // the time is held at the last frame.
            if (_loop)
                gotoFrameAndPlay(_startFrame, _endFrame, true);
            else
                _time = double(_frameInternal * float(_endFrame));
        }
    }

    _stepping = outerStepping;
    _stoppedMidStep = outerStopped;
    _stepTarget = outerTarget;
    _stepManaged = outerManaged;
}

void ActionTimeline::noteListenerRan()
{
    // Outside a step there is nothing to cut short, and once set the mark stays until that step
    // ends.
    if (!_stepping || _stoppedMidStep) return;
    // A lost target is enough. If the target is still set, a managed action also counts as stopped
    // once its manager no longer lists it.
    if (_stepTarget && !_target)
        _stoppedMidStep = true;
    else if (_stepManaged && !_stepTarget->getActionManager()->containsAction(this, _stepTarget))
        _stoppedMidStep = true;
}

namespace {

void visitPreOrder(talp::Node* node, const std::function<void(talp::Node*)>& visit)
{
    visit(node);
    // Walks a copy, so a visit that changes the child list does not disturb the loop.
    talp::Vector<talp::Node*> children = node->getChildren();
    for (talp::Node* child : children)
        visitPreOrder(child, visit);
}

} // namespace

void ActionTimeline::startWithTarget(talp::Node* target)
{
    Action::startWithTarget(target);
    if (!target) return;
    setTag(target->getTag());
    visitPreOrder(target, [this](talp::Node* node) {
        auto* data = dynamic_cast<ActionTimelineData*>(node->getUserObject());
        if (!data) return;
        // Several nodes may carry the same tag; setNode then runs for each in pre-order, the last
        // one visited coming last.
        auto it = _timelineMap.find(data->getActionTag());
        if (it == _timelineMap.end()) return;
        for (Timeline* timeline : it->second)
            timeline->setNode(node);
    });
}

void ActionTimeline::addTimeline(Timeline* timeline)
{
    if (!timeline) return;
    talp::Vector<Timeline*>& list = _timelineMap[timeline->getActionTag()];
    // A duplicate is dropped before either list is touched, which keeps both with one entry per
    // timeline.
    if (list.contains(timeline)) return;
    _timelineList.pushBack(timeline);
    list.pushBack(timeline);
    timeline->setActionTimeline(this);
}

void ActionTimeline::removeTimeline(Timeline* timeline)
{
    if (!timeline) return;
    auto it = _timelineMap.find(timeline->getActionTag());
    if (it == _timelineMap.end() || !it->second.contains(timeline)) return;
    // Leaving the lists may drop the last references, and the timeline is still needed for the
    // second erase.
    talp::RefHold heldTimeline(timeline);
    timeline->setActionTimeline(nullptr);
    it->second.eraseObject(timeline);
    _timelineList.eraseObject(timeline);
}

void ActionTimeline::gotoFrame(int frameIndex)
{
    if (!_target) return;
    talp::Vector<Timeline*> timelines = _timelineList;
    for (Timeline* timeline : timelines) {
        timeline->gotoFrame(static_cast<unsigned int>(frameIndex));
        // Moving a timeline can run code that stops the action, so the remaining ones are left
        // alone once the target is gone.
        if (!_target) return;
    }
}

void ActionTimeline::stepToFrame(int frameIndex)
{
    // A copy: listeners may add or remove timelines while the list is walked.
    talp::Vector<Timeline*> timelines = _timelineList;
    for (Timeline* timeline : timelines) {
        if (isStoppedMidStep()) return;
        timeline->stepToFrame(static_cast<unsigned int>(frameIndex));
    }
}

void ActionTimeline::emitFrameEvent(Frame* frame)
{
    if (!_frameEventListener) return;
    FrameEventCallFunc listener = _frameEventListener;
    listener(frame);
    // Runs after every frame event, so stepToFrame can stop before the next timeline when the
    // listener ended the action.
    noteListenerRan();
}

} // namespace timeline
} // namespace studio
