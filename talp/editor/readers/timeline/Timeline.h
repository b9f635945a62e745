// The key-frame track of one property of one node: frames of one kind in ascending frame
// order, the action tag of the node it animates, and the search state of the key frame in force.
#pragma once

#include <cstdint>

#include "talp/editor/readers/timeline/Frame.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"

namespace studio {
namespace timeline {

class ActionTimeline;

class Timeline : public talp::Ref
{
public:
    static Timeline* create();

    Timeline();
    ~Timeline() override;

    // Random access: no event frames fire for frames jumped over.
    virtual void gotoFrame(unsigned int frameIndex);
    // Sequential playback: event frames stepped over fire in list order.
    virtual void stepToFrame(unsigned int frameIndex);

    virtual const talp::Vector<Frame*>& getFrames() const { return _frames; }

    virtual void addFrame(Frame* frame);
    virtual void insertFrame(Frame* frame, int index);
    virtual void removeFrame(Frame* frame);
    // Orders the frames by frame index, keeping the order of equal indexes; both searches
    // rely on ascending indexes, which data files do not promise.
    void sortFrames();

    virtual void setActionTag(int tag) { _actionTag = tag; }
    virtual int getActionTag() const { return _actionTag; }

    virtual void setNode(talp::Node* node);
    virtual talp::Node* getNode() const { return _node; }

    virtual void setActionTimeline(ActionTimeline* action) { _actionTimeline = action; }
    virtual ActionTimeline* getActionTimeline() const { return _actionTimeline; }

    virtual Timeline* clone();

protected:
    virtual void apply(unsigned int frameIndex);
    virtual void binarySearchKeyFrame(unsigned int frameIndex);
    virtual void updateCurrentKeyFrame(unsigned int frameIndex);

    // A listener called from a frame stopped the owning action.
    bool actionStopped() const;
    void enter(Frame* from, Frame* to, unsigned int frameIndex);

    talp::Vector<Frame*> _frames;
    Frame* _currentKeyFrame = nullptr;
    // Frame indexes span the whole unsigned range: the span of a key frame is kept wider.
    int64_t _currentKeyFrameIndex = 0;
    int _fromIndex = 0;
    int _toIndex = 0;
    int64_t _betweenDuration = 0;
    int _actionTag = 0;
    ActionTimeline* _actionTimeline = nullptr;
    talp::Node* _node = nullptr;
};

} // namespace timeline
} // namespace studio
