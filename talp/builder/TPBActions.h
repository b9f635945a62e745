// The builder timelines' own actions: a sprite frame or a sound at a point in time, the
// linear rotations that start from the node's current angle, and the instant easing that
// jumps to a segment's end value as the segment starts.
#pragma once

#include <string>

#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"

namespace talp {
class SpriteFrame;
}

namespace builder {

class TPBSetSpriteFrame : public talp::ActionInstant
{
public:
    static TPBSetSpriteFrame* create(talp::SpriteFrame* spriteFrame);
    ~TPBSetSpriteFrame() override;

    TPBSetSpriteFrame* clone() const override;
    TPBSetSpriteFrame* reverse() const override;
    void update(float time) override;

    talp::SpriteFrame* getSpriteFrame() const { return _spriteFrame; }

protected:
    talp::SpriteFrame* _spriteFrame = nullptr;
};

class TPBSoundEffect : public talp::ActionInstant
{
public:
    static TPBSoundEffect* create(const std::string& soundFile);

    TPBSoundEffect* clone() const override;
    TPBSoundEffect* reverse() const override;
    void update(float time) override;

    const std::string& getSoundFile() const { return _soundFile; }

protected:
    std::string _soundFile;
};

// Turns without wrapping to the shorter direction: 350 to 10 degrees runs back 340.
class TPBRotateTo : public talp::ActionInterval
{
public:
    static TPBRotateTo* create(float duration, float angle);

    TPBRotateTo* clone() const override;
    TPBRotateTo* reverse() const override;
    void startWithTarget(talp::Node* target) override;
    void update(float time) override;

    float getDestination() const { return _dstAngle; }
    void setDestination(float angle) { _dstAngle = angle; }

protected:
    virtual float currentAngle(talp::Node* target) const;
    virtual void applyAngle(talp::Node* target, float angle) const;

    float _startAngle = 0.0f;
    float _dstAngle = 0.0f;
    float _diffAngle = 0.0f;
};

class TPBRotateXTo : public TPBRotateTo
{
public:
    static TPBRotateXTo* create(float duration, float angle);
    TPBRotateXTo* clone() const override;

protected:
    float currentAngle(talp::Node* target) const override;
    void applyAngle(talp::Node* target, float angle) const override;
};

class TPBRotateYTo : public TPBRotateTo
{
public:
    static TPBRotateYTo* create(float duration, float angle);
    TPBRotateYTo* clone() const override;

protected:
    float currentAngle(talp::Node* target) const override;
    void applyAngle(talp::Node* target, float angle) const override;
};

class TPBEaseInstant : public talp::ActionEase
{
public:
    static TPBEaseInstant* create(talp::ActionInterval* action);

    TPBEaseInstant* clone() const override;
    TPBEaseInstant* reverse() const override;
    void update(float time) override;
};

} // namespace builder
