/*
 * Turns a caller's progress into property changes: modify asks the interpolator for a value and
 * passes it to the subclass's setTargetProperty, which calls the matching setter on the sound
 * source, engine or long-audio channel. Each create goes through createModifier and init, where
 * allowableType checks the target's class; the casts in the property methods depend on that check.
 * The modifier holds a reference to its target for as long as it drives it.
 */
#include "talp/audio/CDPropertyModifier.h"

#include "talp/audio/CDLongAudioSource.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/audio/CDSoundSource.h"
#include "talp/foundation/Log.h"

#include <new>

namespace talp {

namespace {

// Returns null when allocation fails or init rejects the target. A rejected object is deleted
// directly because it has not been autoreleased yet.
template <class T> T* createModifier(const char* name, Ref* target, int type, float startVal, float endVal)
{
    T* modifier = new (std::nothrow) T();
    if (!modifier) return nullptr;
    if (!modifier->init(target, type, startVal, endVal)) {
        refuse("%s: the target is not of the kind it modifies", name);
        delete modifier;
        return nullptr;
    }
    modifier->autorelease();
    return modifier;
}

} // namespace

CDPropertyModifier::~CDPropertyModifier()
{
    delete _interpolator;
    if (_target) _target->release();
}

bool CDPropertyModifier::init(Ref* target, int interpolationType, float startVal, float endVal)
{
    // Checked before anything changes, and before retain, since allowableType also rejects null.
    if (!allowableType(target)) return false;
    // The new target is retained before the old one is released, so calling init again with the
    // same target cannot destroy it in between.
    target->retain();
    if (_target) _target->release();
    _target = target;
    _startValue = startVal;
    _endValue = endVal;
    delete _interpolator;
    _interpolator = new CDFloatInterpolator(interpolationType, startVal, endVal);
    _stopTargetWhenComplete = false;
    return true;
}

void CDPropertyModifier::modify(float t)
{
    // A t that is not a number fails this test and lands on the end value, like t = 1.
    if (t < 1.0f) {
        setTargetProperty(_interpolator->interpolate(t));
        return;
    }
    setTargetProperty(_endValue);
    // Runs on each call at t ≥ 1, not just the first.
    if (_stopTargetWhenComplete) stopTarget();
}

void CDPropertyModifier::setStartValue(float value)
{
    _startValue = value;
    _interpolator->setStart(value);
}

void CDPropertyModifier::setEndValue(float value)
{
    // The value is kept twice and both copies must change together: modify uses _endValue at the
    // end and the interpolator's copy before it.
    _endValue = value;
    _interpolator->setEnd(value);
}

int CDPropertyModifier::interpolationType() const
{
    // Needs a successful init, which creates the interpolator.
    return _interpolator->interpolationType();
}

void CDPropertyModifier::setInterpolationType(int type)
{
    _interpolator->setInterpolationType(type);
}

// --- sound source ---

CDSoundSourceFader* CDSoundSourceFader::create(Ref* target, int type, float startVal, float endVal)
{
    return createModifier<CDSoundSourceFader>("CDSoundSourceFader", target, type, startVal, endVal);
}

void CDSoundSourceFader::setTargetProperty(float value)
{
    static_cast<CDSoundSource*>(_target)->setGain(value);
}

float CDSoundSourceFader::getTargetProperty()
{
    return static_cast<CDSoundSource*>(_target)->gain();
}

void CDSoundSourceFader::stopTarget()
{
    static_cast<CDSoundSource*>(_target)->stop();
}

bool CDSoundSourceFader::allowableType(Ref* target) const
{
    return dynamic_cast<CDSoundSource*>(target) != nullptr;
}

CDSoundSourcePanner* CDSoundSourcePanner::create(Ref* target, int type, float startVal, float endVal)
{
    return createModifier<CDSoundSourcePanner>("CDSoundSourcePanner", target, type, startVal, endVal);
}

// Panner and pitch bender inherit the target check and stopTarget from CDSoundSourceFader.
void CDSoundSourcePanner::setTargetProperty(float value)
{
    static_cast<CDSoundSource*>(_target)->setPan(value);
}

float CDSoundSourcePanner::getTargetProperty()
{
    return static_cast<CDSoundSource*>(_target)->pan();
}

CDSoundSourcePitchBender* CDSoundSourcePitchBender::create(Ref* target, int type, float startVal, float endVal)
{
    return createModifier<CDSoundSourcePitchBender>("CDSoundSourcePitchBender", target, type, startVal, endVal);
}

void CDSoundSourcePitchBender::setTargetProperty(float value)
{
    static_cast<CDSoundSource*>(_target)->setPitch(value);
}

float CDSoundSourcePitchBender::getTargetProperty()
{
    return static_cast<CDSoundSource*>(_target)->pitch();
}

// --- sound engine ---

CDSoundEngineFader* CDSoundEngineFader::create(Ref* target, int type, float startVal, float endVal)
{
    return createModifier<CDSoundEngineFader>("CDSoundEngineFader", target, type, startVal, endVal);
}

void CDSoundEngineFader::setTargetProperty(float value)
{
    // While the engine is muted this only stores the gain for unmuting.
    static_cast<CDSoundEngine*>(_target)->setMasterGain(value);
}

float CDSoundEngineFader::getTargetProperty()
{
    return static_cast<CDSoundEngine*>(_target)->masterGain();
}

void CDSoundEngineFader::stopTarget()
{
    // Completion stops every usable source of the engine, not a single sound.
    static_cast<CDSoundEngine*>(_target)->stopAllSounds();
}

bool CDSoundEngineFader::allowableType(Ref* target) const
{
    return dynamic_cast<CDSoundEngine*>(target) != nullptr;
}

// --- long audio ---

CDLongAudioSourceFader* CDLongAudioSourceFader::create(Ref* target, int type, float startVal, float endVal)
{
    return createModifier<CDLongAudioSourceFader>("CDLongAudioSourceFader", target, type, startVal, endVal);
}

void CDLongAudioSourceFader::setTargetProperty(float value)
{
    static_cast<CDLongAudioSource*>(_target)->setVolume(value);
}

float CDLongAudioSourceFader::getTargetProperty()
{
    return static_cast<CDLongAudioSource*>(_target)->volume();
}

void CDLongAudioSourceFader::stopTarget()
{
    // Paused, not stopped, so the channel can be resumed.
    static_cast<CDLongAudioSource*>(_target)->pause();
}

bool CDLongAudioSourceFader::allowableType(Ref* target) const
{
    return dynamic_cast<CDLongAudioSource*>(target) != nullptr;
}

} // namespace talp
