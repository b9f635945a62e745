// The action that plays an editor animation on a loaded node tree: its timelines find their
// nodes by action tag, and every tick turns elapsed time into a frame index.
#pragma once

#include <functional>
#include <map>

#include "talp/editor/readers/timeline/Timeline.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Action.h"

namespace studio {
namespace timeline {

// The user object that readers attach to each node: the tag timelines look it up by.
class ActionTimelineData : public talp::Ref
{
public:
    static ActionTimelineData* create(int actionTag);

    ActionTimelineData();
    ~ActionTimelineData() override;

    virtual void setActionTag(int actionTag) { _actionTag = actionTag; }
    virtual int getActionTag() const { return _actionTag; }
    virtual bool init(int actionTag);

protected:
    int _actionTag = 0;
};

class ActionTimeline : public talp::Action
{
public:
    typedef std::function<void(Frame*)> FrameEventCallFunc;
    typedef std::function<void()> LastFrameCallFunc;

    static ActionTimeline* create();

    ActionTimeline();
    ~ActionTimeline() override;

    // Copies duration, speed and timelines (in ascending tag order), not the play state.
    ActionTimeline* clone() const override;
    ActionTimeline* reverse() const override;
    bool isDone() const override;
    void startWithTarget(talp::Node* target) override;
    void step(float delta) override;

    virtual bool init();

    virtual void gotoFrameAndPlay(int startIndex);
    virtual void gotoFrameAndPlay(int startIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop);
    virtual void gotoFrameAndPause(int startIndex);

    virtual void pause() { _playing = false; }
    virtual void resume() { _playing = true; }
    virtual bool isPlaying() const { return _playing; }

    virtual void setTimeSpeed(float speed) { _timeSpeed = speed; }
    virtual float getTimeSpeed() const { return _timeSpeed; }

    virtual void setDuration(int duration) { _duration = duration; }
    virtual int getDuration() const { return _duration; }

    virtual int getStartFrame() const { return _startFrame; }
    virtual int getEndFrame() const { return _endFrame; }

    virtual void setCurrentFrame(int frameIndex);
    virtual int getCurrentFrame() const { return _currentFrame; }

    virtual void addTimeline(Timeline* timeline);
    virtual void removeTimeline(Timeline* timeline);
    virtual const talp::Vector<Timeline*>& getTimelines() const { return _timelineList; }

    void setFrameEventCallFunc(FrameEventCallFunc listener) { _frameEventListener = std::move(listener); }
    void clearFrameEventCallFunc() { _frameEventListener = nullptr; }
    void setLastFrameCallFunc(LastFrameCallFunc listener) { _lastFrameListener = std::move(listener); }
    void clearLastFrameCallFunc() { _lastFrameListener = nullptr; }

    virtual void gotoFrame(int frameIndex);
    virtual void stepToFrame(int frameIndex);
    virtual void emitFrameEvent(Frame* frame);

    // True while a step runs after a listener stopped the action or had it removed from its
    // action manager: the timelines then stop touching nodes that may be gone.
    bool isStoppedMidStep() const { return _stepping && _stoppedMidStep; }

protected:
    std::map<int, talp::Vector<Timeline*>> _timelineMap;
    talp::Vector<Timeline*> _timelineList;

    int _duration = 0;
    double _time = 0.0;
    float _timeSpeed = 1.0f;
    float _frameInternal = 1.0f / 60.0f;
    bool _playing = false;
    int _currentFrame = 0;
    int _startFrame = 0;
    int _endFrame = 0;
    // Every play call sets it; a bare resume plays once.
    bool _loop = false;
    bool _stepping = false;
    bool _stoppedMidStep = false;
    talp::Node* _stepTarget = nullptr;
    bool _stepManaged = false;

    void noteListenerRan();

    FrameEventCallFunc _frameEventListener;
    LastFrameCallFunc _lastFrameListener;
};

} // namespace timeline
} // namespace studio
