/*
 * Plays animation tracks on a skeleton node. The constructors let the base class load the
 * skeleton, then build an AnimationState whose one listener passes its notices on to the four user
 * callbacks. On update the tracks advance, their pose is written into the skeleton's local values,
 * and the world transforms are computed from those. The remaining methods forward to the state;
 * without a skeleton there is no state, so they answer null or false, or do nothing.
 */
#include "talp/skeleton/SkeletonAnimation.h"

#include "talp/foundation/RefHold.h"

#include <new>

namespace spine {

SkeletonAnimation* SkeletonAnimation::createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                     float scale)
{
    auto* node = new (std::nothrow) SkeletonAnimation(skeletonFile, atlasFile, scale);
    if (!node) return nullptr;
    // A constructor cannot answer null, so a failed load shows only here. The node is not yet in
    // the autorelease pool, so it has to be deleted by hand.
    if (!node->isValid()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

SkeletonAnimation* SkeletonAnimation::createWithData(SkeletonResource* data)
{
    if (!data) return nullptr;
    auto* node = new (std::nothrow) SkeletonAnimation(data);
    if (!node) return nullptr;
    if (!node->isValid()) {
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation(const std::string& skeletonFile, const std::string& atlasFile, float scale)
    : SkeletonRenderer(skeletonFile, atlasFile, scale)
{
    initState();
}

SkeletonAnimation::SkeletonAnimation(SkeletonResource* data) : SkeletonRenderer(data)
{
    initState();
}

SkeletonAnimation::~SkeletonAnimation()
{
    // The listener captures this, and the callbacks, declared after _state, are destroyed before
    // it. Cutting the link keeps a late notice from reaching them.
    if (_state) _state->listener = nullptr;
}

void SkeletonAnimation::initState()
{
    if (!_skeleton) return;
    _state = std::make_unique<AnimationState>(_skeleton->data);
    _state->listener = [this](int track, AnimationState::EventType type, const Event* e, int loopCount) {
        // Copies, so a listener may replace itself while it runs.
        switch (type) {
        case AnimationState::Start:
            if (auto l = _start) l(track);
            break;
        case AnimationState::End:
            if (auto l = _end) l(track);
            break;
        case AnimationState::Complete:
            if (auto l = _complete) l(track, loopCount);
            break;
        case AnimationState::EventKeyed:
            if (auto l = _event) l(track, e);
            break;
        }
    };
}

void SkeletonAnimation::update(float delta)
{
    if (!_skeleton || !_state) return;
    talp::RefHold self(this); // a listener may drop the last reference to this node
    _state->update(delta * _timeScale);
    // The local pose comes first: world transforms computed before it would lag one frame behind.
    _state->apply(*_skeleton);
    _skeleton->updateWorldTransform();
}

TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop)
{
    return _state ? _state->setAnimation(trackIndex, name, loop) : nullptr;
}

TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay)
{
    return _state ? _state->addAnimation(trackIndex, name, loop, delay) : nullptr;
}

TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) const
{
    return _state ? _state->getCurrent(trackIndex) : nullptr;
}

bool SkeletonAnimation::setMix(const std::string& from, const std::string& to, float duration)
{
    return _state && _state->data().setMix(from, to, duration);
}

void SkeletonAnimation::clearTracks()
{
    if (_state) _state->clearTracks();
}

void SkeletonAnimation::clearTrack(int trackIndex)
{
    if (_state) _state->clearTrack(trackIndex);
}

} // namespace spine
