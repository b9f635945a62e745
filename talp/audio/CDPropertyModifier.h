// Moves one numeric property of an audio object from a start to an end value as the
// caller's progress runs 0 → 1, optionally stopping the object at the end; the
// five concrete faders, panner and pitch bender bind it to a property.
#pragma once

#include "talp/audio/CDFloatInterpolator.h"
#include "talp/foundation/Ref.h"

namespace talp {

class CDPropertyModifier : public Ref
{
public:
    ~CDPropertyModifier() override;

    // False (nothing kept) when the target is not of the kind this modifier drives.
    bool init(Ref* target, int interpolationType, float startVal, float endVal);

    void modify(float t);

    float startValue() const { return _startValue; }
    void setStartValue(float value);
    float endValue() const { return _endValue; }
    void setEndValue(float value);
    int interpolationType() const;
    void setInterpolationType(int type);
    bool stopTargetWhenComplete() const { return _stopTargetWhenComplete; }
    void setStopTargetWhenComplete(bool value) { _stopTargetWhenComplete = value; }
    Ref* target() const { return _target; }

protected:
    CDPropertyModifier() = default;

    virtual void setTargetProperty(float value) { (void)value; }
    virtual float getTargetProperty() { return 0.0f; }
    virtual void stopTarget() {}
    virtual bool allowableType(Ref* target) const { return target != nullptr; }

    CDFloatInterpolator* _interpolator = nullptr;
    float _startValue = 0.0f;
    float _endValue = 0.0f;
    Ref* _target = nullptr;
    bool _stopTargetWhenComplete = false;
};

// Each create returns an autoreleased modifier, or null for a target of another kind.
class CDSoundSourceFader : public CDPropertyModifier
{
public:
    static CDSoundSourceFader* create(Ref* target, int interpolationType, float startVal, float endVal);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
    bool allowableType(Ref* target) const override;
};

class CDSoundSourcePanner : public CDSoundSourceFader
{
public:
    static CDSoundSourcePanner* create(Ref* target, int interpolationType, float startVal, float endVal);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
};

class CDSoundSourcePitchBender : public CDSoundSourceFader
{
public:
    static CDSoundSourcePitchBender* create(Ref* target, int interpolationType, float startVal, float endVal);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
};

class CDSoundEngineFader : public CDPropertyModifier
{
public:
    static CDSoundEngineFader* create(Ref* target, int interpolationType, float startVal, float endVal);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
    bool allowableType(Ref* target) const override;
};

class CDLongAudioSourceFader : public CDPropertyModifier
{
public:
    static CDLongAudioSourceFader* create(Ref* target, int interpolationType, float startVal, float endVal);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
    bool allowableType(Ref* target) const override;
};

} // namespace talp
