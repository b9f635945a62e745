// Frame animations: an AnimationFrame is one sprite frame shown for a number of
// delay units; an Animation is the ordered list with its timing and loops.
#pragma once

#include "talp/foundation/Clonable.h"
#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/SpriteFrame.h"

namespace talp {

class Texture2D;

// One step of an animation. It holds a reference to its sprite frame, which may be null, and its
// own copy of the user info.
class AnimationFrame : public Ref, public Clonable
{
public:
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);
    ~AnimationFrame() override;

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return _delayUnits; }
    // An Animation that already lists this frame keeps the total it summed earlier.
    void setDelayUnits(float delayUnits) { _delayUnits = delayUnits; }
    const ValueMap& getUserInfo() const { return _userInfo; }
    // Edits through this reference change the frame's own map in place.
    ValueMap& getUserInfo() { return _userInfo; }
    void setUserInfo(const ValueMap& userInfo) { _userInfo = userInfo; }

    AnimationFrame* clone() const override;

protected:
    AnimationFrame() = default;

    // Owned reference: setSpriteFrame retains it and the destructor releases it.
    SpriteFrame* _spriteFrame = nullptr;
    float _delayUnits = 0.0f;
    ValueMap _userInfo;
};

class Animation : public Ref, public Clonable
{
public:
    static Animation* create();
    // With the default delay of 0, getDuration() stays 0 until setDelayPerUnit is called.
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f,
                                             unsigned int loops = 1);
    static Animation* create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops = 1);

    void addSpriteFrame(SpriteFrame* frame);
    // An image that cannot be loaded adds nothing (and logs).
    void addSpriteFrameWithFile(const std::string& filename);
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    float getTotalDelayUnits() const { return _totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delayPerUnit) { _delayPerUnit = delayPerUnit; }
    // Length of a single pass, with loops left out: 4 units at 0.25 per unit give 1.0 whatever
    // _loops holds.
    float getDuration() const { return _totalDelayUnits * _delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    // The total is not recomputed.
    void setFrames(const Vector<AnimationFrame*>& frames) { _frames = frames; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }

    Animation* clone() const override;

protected:
    Animation() = default;

    // Kept as a stored sum by create and addSpriteFrame, so reading the duration needs no walk
    // over the frames.
    float _totalDelayUnits = 0.0f;
    // Scales the delay units into time, so changing it stretches or shortens the whole animation.
    float _delayPerUnit = 0.0f;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame = false;
    unsigned int _loops = 1;
};

} // namespace talp
