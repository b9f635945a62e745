/*
 * Finds the key frame in force for a frame number, enters it when it changes and applies the
 * fraction of the way to the next one. gotoFrame gets there by a binary search, while stepToFrame
 * walks on from the last position, so that frames marked for it are entered in passing. Both leave
 * the key frame, its index and its span in members that apply() and the next call read. Entering a
 * frame may run a listener that stops the action or removes frames, so the walk checks both after
 * such a call. Adding and inserting do not sort, so the list must be in ascending order
 * beforehand.
 */
#include "talp/editor/readers/timeline/Timeline.h"

#include <algorithm>
#include <vector>

#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/foundation/RefHold.h"

namespace studio {
namespace timeline {

Timeline* Timeline::create()
{
    Timeline* timeline = new Timeline();
    timeline->autorelease();
    return timeline;
}

Timeline::Timeline() = default;

Timeline::~Timeline()
{
    // A frame that has since been added to another timeline points there, and that link must
    // survive.
    for (Frame* frame : _frames)
        if (frame->getTimeline() == this) frame->setTimeline(nullptr);
}

void Timeline::gotoFrame(unsigned int frameIndex)
{
    // Both searches read the first and last frame without a check, so an empty list has to end
    // here.
    if (_frames.empty()) return;
    binarySearchKeyFrame(frameIndex);
    apply(frameIndex);
}

void Timeline::stepToFrame(unsigned int frameIndex)
{
    if (_frames.empty()) return;
    updateCurrentKeyFrame(frameIndex);
    // A listener may have stopped the action or emptied the list during the update; applying now
    // would still move the node.
    if (actionStopped() || _frames.empty()) return;
    apply(frameIndex);
}

void Timeline::addFrame(Frame* frame)
{
    _frames.pushBack(frame);
    frame->setTimeline(this);
}

void Timeline::insertFrame(Frame* frame, int index)
{
    // An index out of range is clamped: with 3 frames, -1 inserts at 0 and 9 appends at 3.
    if (index < 0) index = 0;
    if (index > _frames.size()) index = static_cast<int>(_frames.size());
    _frames.insert(index, frame);
    frame->setTimeline(this);
}

void Timeline::removeFrame(Frame* frame)
{
    if (!_frames.contains(frame)) return;
    // The frame is unlinked before eraseObject, which may drop the last reference to it. A null
    // _currentKeyFrame makes apply() do nothing until another key frame is entered.
    frame->setTimeline(nullptr);
    if (_currentKeyFrame == frame) _currentKeyFrame = nullptr;
    _frames.eraseObject(frame);
}

void Timeline::sortFrames()
{
    // The vector keeps its references; only the order changes.
    std::stable_sort(_frames.begin(), _frames.end(),
                     [](Frame* a, Frame* b) { return a->getFrameIndex() < b->getFrameIndex(); });
}

void Timeline::setNode(talp::Node* node)
{
    _node = node;
    for (Frame* frame : _frames)
        frame->setNode(node);
}

// Copies the tag and the frames. The node and the owning action stay unset, so the copy has to be
// bound before it can animate anything.
Timeline* Timeline::clone()
{
    Timeline* timeline = Timeline::create();
    timeline->_actionTag = _actionTag;
    for (Frame* frame : _frames)
        timeline->addFrame(frame->clone());
    return timeline;
}

bool Timeline::actionStopped() const
{
    return _actionTimeline && _actionTimeline->isStoppedMidStep();
}

void Timeline::enter(Frame* from, Frame* to, unsigned int frameIndex)
{
    // Set before onEnter: if the listener removes this frame, removeFrame resets the pointer to
    // null, and a later assignment would bring the removed frame back.
    _currentKeyFrame = from;
    // A listener may remove frames from this timeline while the frame runs.
    talp::RefHold heldFrom(from);
    talp::RefHold heldTo(to);
    from->onEnter(to, static_cast<int>(frameIndex));
}

void Timeline::apply(unsigned int frameIndex)
{
    if (!_currentKeyFrame) return;
    float percent = 0.0f;
    // With key frames at 10 and 30, frame 15 gives (15 - 10) / 20 = 0.25. A span of 0, as on the
    // last key frame, keeps percent at 0 and avoids dividing by zero.
    if (_betweenDuration != 0)
        percent = float((double(frameIndex) - double(_currentKeyFrameIndex)) / double(_betweenDuration));
    _currentKeyFrame->apply(percent);
}

void Timeline::binarySearchKeyFrame(unsigned int frameIndex)
{
    const int length = static_cast<int>(_frames.size());
    auto F = [this](int i) { return _frames.at(i)->getFrameIndex(); };
    Frame* from = nullptr;
    Frame* to = nullptr;
    bool needEnter = false;

    if (frameIndex < F(0)) {
        // The first key frame serves both the stretch before it and the one after it, so comparing
        // pointers misses the crossing. With the first key at 10, going from frame 12 back to 4
        // finds the stored index 10 and enters it again, now with itself as the next frame.
        needEnter = _currentKeyFrameIndex >= int64_t(F(0));
        // Sequential playback resumes its walk at the first key frame, not after it, so
        // the events from there on come in order.
        _fromIndex = 0;
        _toIndex = 0;
        from = to = _frames.at(0);
        _currentKeyFrameIndex = 0;
        _betweenDuration = int64_t(F(0));
    } else {
        int target = -1;
        if (frameIndex < F(length - 1)) {
            int low = 0;
            int high = length - 1;
            // Looks for the frame whose index is at or below the target while the next one's is
            // above it. For keys 0, 10, 20, 30 and frame 25, mid 1 fails and moves low to 2, where
            // 20 <= 25 < 30 matches. Among equal indexes the last one wins.
            while (low <= high) {
                int mid = (low + high) / 2;
                if (mid + 1 < length && F(mid) <= frameIndex && frameIndex < F(mid + 1)) {
                    target = mid;
                    break;
                }
                if (F(mid) > frameIndex)
                    high = mid - 1;
                else
                    low = mid + 1;
            }
        }
        if (target < 0) {
            // At or after the last key frame, and whatever an unordered list leaves unfound.
            _fromIndex = length - 1;
            _toIndex = 0;
            from = to = _frames.at(length - 1);
            _currentKeyFrameIndex = int64_t(F(length - 1));
            _betweenDuration = 0;
        } else {
            _fromIndex = target;
            _toIndex = length > 1 ? target + 1 : target;
            from = _frames.at(_fromIndex);
            to = _frames.at(_toIndex);
            needEnter = target == 0 && _currentKeyFrameIndex < int64_t(F(0));
            _currentKeyFrameIndex = int64_t(from->getFrameIndex());
            _betweenDuration = int64_t(to->getFrameIndex()) - int64_t(from->getFrameIndex());
        }
    }

    if (needEnter || _currentKeyFrame != from) enter(from, to, frameIndex);
}

void Timeline::updateCurrentKeyFrame(unsigned int frameIndex)
{
    const int64_t index = frameIndex;
    // Still inside the span of the current key frame, so nothing is entered. The initial span of 0
    // is empty and lets the first call through.
    if (_currentKeyFrameIndex <= index && index < _currentKeyFrameIndex + _betweenDuration) return;

    int length = static_cast<int>(_frames.size());
    auto F = [this](int i) { return _frames.at(i)->getFrameIndex(); };
    Frame* from = nullptr;
    Frame* to = nullptr;

    if (frameIndex < F(0)) {
        from = to = _frames.at(0);
        _currentKeyFrameIndex = 0;
        _betweenDuration = int64_t(F(0));
    } else {
        if (frameIndex >= F(length - 1)) {
            // The last key frame is already in force; without this return, each further step past
            // the end would enter it again.
            if (_currentKeyFrameIndex >= int64_t(F(length - 1))) return;
            // Clamped so that the walk can stop on equality: with keys 0, 10, 20, frame 37 is
            // searched as 20.
            frameIndex = F(length - 1);
        }
        if (_toIndex < 0 || _toIndex >= length) _toIndex = 0;
        // Sorted frames stop within one lap; the bound keeps an unordered list from looping.
        bool found = false;
        // Moves one key frame at a time and wraps from the last to the first, so after a loop back
        // to an earlier frame the rest of the old lap is passed before the new one begins.
        for (int steps = 0; steps <= length; ++steps) {
            _fromIndex = _toIndex;
            from = _frames.at(_fromIndex);
            _currentKeyFrameIndex = int64_t(from->getFrameIndex());
            _toIndex = _fromIndex + 1 < length ? _fromIndex + 1 : 0;
            to = _frames.at(_toIndex);
            if (frameIndex == from->getFrameIndex() ||
                (from->getFrameIndex() < frameIndex && frameIndex < to->getFrameIndex())) {
                found = true;
                break;
            }
            if (from->isEnterWhenPassed()) {
                // Entered with its own index, not the one playback is heading for.
                enter(from, to, from->getFrameIndex());
                if (actionStopped()) return;
                // The listener may have removed frames, so the length is read again and _toIndex
                // brought back into range.
                length = static_cast<int>(_frames.size());
                if (length == 0) {
                    _currentKeyFrame = nullptr;
                    return;
                }
                if (_toIndex >= length) _toIndex = 0;
            }
        }
        if (!found) {
            _fromIndex = length - 1;
            _toIndex = 0;
            from = _frames.at(_fromIndex);
            _currentKeyFrameIndex = int64_t(from->getFrameIndex());
        }
        // _toIndex has wrapped to 0 here, but the last key frame must not move towards the first
        // one; using itself gives a span of 0.
        if (_fromIndex == length - 1) to = from;
        _betweenDuration = int64_t(to->getFrameIndex()) - int64_t(from->getFrameIndex());
    }

    enter(from, to, frameIndex);
}

} // namespace timeline
} // namespace studio
