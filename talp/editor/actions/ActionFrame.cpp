/*
 * Turns a keyframe's stored target value into an interval action that brings a widget property to
 * that value. Each concrete frame builds its own plain action and passes it through
 * getEasingAction, which wraps it according to the frame's easing code. The easing therefore
 * belongs to the frame being moved to, not to the one being left. A frame has to have its value,
 * easing type and easing parameters set before getAction is called, because the action is built
 * from them at that moment.
 */
#include "talp/editor/actions/ActionFrame.h"

#include "talp/actions/ActionEase.h"
#include "talp/actions/ActionInterval.h"
#include "talp/foundation/Log.h"

using namespace talp;

namespace studio {

namespace {
// These numbers are compared with the easing type that ActionNode reads from "tweenType" in UI
// files, so the order is part of the file format. Counting runs on from kLinear at 0: kSineIn is
// 1, kQuadIn is 4 and kBounceInOut is 30. Inserting an entry in the middle would change the easing
// of existing files.
enum EasingCode
{
    kCustomEasing = -1,
    kLinear = 0,
    kSineIn,
    kSineOut,
    kSineInOut,
    kQuadIn,
    kQuadOut,
    kQuadInOut,
    kCubicIn,
    kCubicOut,
    kCubicInOut,
    kQuartIn,
    kQuartOut,
    kQuartInOut,
    kQuintIn,
    kQuintOut,
    kQuintInOut,
    kExpoIn,
    kExpoOut,
    kExpoInOut,
    kCircIn,
    kCircOut,
    kCircInOut,
    kElasticIn,
    kElasticOut,
    kElasticInOut,
    kBackIn,
    kBackOut,
    kBackInOut,
    kBounceIn,
    kBounceOut,
    kBounceInOut,
};
} // namespace

ActionFrame::ActionFrame() = default;
ActionFrame::~ActionFrame() = default;

// The base frame has no target value to animate to, so concrete frames must override this.
ActionInterval* ActionFrame::getAction(float /*duration*/)
{
    return refuse("Need a definition of <getAction> for ActionFrame");
}

// Ignores the source frame and calls the virtual one-argument form, so a frame type that overrides
// just that form still yields its own action here.
ActionInterval* ActionFrame::getAction(float duration, ActionFrame* /*srcFrame*/)
{
    return getAction(duration);
}

void ActionFrame::setEasingParameter(const std::vector<float>& parameter)
{
    _parameter.clear();
    _parameter.insert(_parameter.end(), parameter.begin(), parameter.end());
}

// Null passes straight through, so callers can hand over the result of a create call unchecked.
// Linear frames and unknown codes return the action itself, unwrapped.
ActionInterval* ActionFrame::getEasingAction(ActionInterval* action)
{
    if (!action) return nullptr;
    switch (_easingType) {
    case kCustomEasing: {
        // A curve needs all four control values; with fewer the frame moves linearly.
        if (_parameter.size() < 4) return action;
        // Only the first four parameters are used; extra ones are ignored.
        EaseBezierAction* ease = EaseBezierAction::create(action);
        if (ease) ease->setBezierParamer(_parameter[0], _parameter[1], _parameter[2], _parameter[3]);
        return ease;
    }
    case kLinear:
        return action;
    case kSineIn:
        return EaseSineIn::create(action);
    case kSineOut:
        return EaseSineOut::create(action);
    case kSineInOut:
        return EaseSineInOut::create(action);
    case kQuadIn:
        return EaseQuadraticActionIn::create(action);
    case kQuadOut:
        return EaseQuadraticActionOut::create(action);
    case kQuadInOut:
        return EaseQuadraticActionInOut::create(action);
    case kCubicIn:
        return EaseCubicActionIn::create(action);
    case kCubicOut:
        return EaseCubicActionOut::create(action);
    case kCubicInOut:
        return EaseCubicActionInOut::create(action);
    case kQuartIn:
        return EaseQuarticActionIn::create(action);
    case kQuartOut:
        return EaseQuarticActionOut::create(action);
    case kQuartInOut:
        return EaseQuarticActionInOut::create(action);
    case kQuintIn:
        return EaseQuinticActionIn::create(action);
    case kQuintOut:
        return EaseQuinticActionOut::create(action);
    case kQuintInOut:
        return EaseQuinticActionInOut::create(action);
    case kExpoIn:
        return EaseExponentialIn::create(action);
    case kExpoOut:
        return EaseExponentialOut::create(action);
    case kExpoInOut:
        return EaseExponentialInOut::create(action);
    case kCircIn:
        return EaseCircleActionIn::create(action);
    case kCircOut:
        return EaseCircleActionOut::create(action);
    case kCircInOut:
        return EaseCircleActionInOut::create(action);
    case kElasticIn:
        return EaseElasticIn::create(action);
    case kElasticOut:
        return EaseElasticOut::create(action);
    case kElasticInOut:
        return EaseElasticInOut::create(action);
    case kBackIn:
        return EaseBackIn::create(action);
    case kBackOut:
        return EaseBackOut::create(action);
    case kBackInOut:
        return EaseBackInOut::create(action);
    case kBounceIn:
        return EaseBounceIn::create(action);
    case kBounceOut:
        return EaseBounceOut::create(action);
    case kBounceInOut:
        return EaseBounceInOut::create(action);
    default:
        return action;
    }
}

ActionMoveFrame::ActionMoveFrame() : _position(0.0f, 0.0f)
{
    _frameType = kKeyframeMove;
}

ActionInterval* ActionMoveFrame::getAction(float duration)
{
    return getEasingAction(MoveTo::create(duration, _position));
}

ActionScaleFrame::ActionScaleFrame()
{
    _frameType = kKeyframeScale;
}

ActionInterval* ActionScaleFrame::getAction(float duration)
{
    return getEasingAction(ScaleTo::create(duration, _scaleX, _scaleY));
}

ActionRotationFrame::ActionRotationFrame()
{
    _frameType = kKeyframeRotate;
}

ActionInterval* ActionRotationFrame::getAction(float duration)
{
    return getEasingAction(RotateTo::create(duration, _rotation));
}

// Turns by the difference between the two angles: from 30 to 300 degrees gives a turn of 270.
// Without a source, or with one of another frame type, it falls back to the absolute rotation.
ActionInterval* ActionRotationFrame::getAction(float duration, ActionFrame* srcFrame)
{
    auto* source = dynamic_cast<ActionRotationFrame*>(srcFrame);
    if (!source) return getAction(duration);
    return getEasingAction(RotateBy::create(duration, _rotation - source->_rotation));
}

ActionFadeFrame::ActionFadeFrame()
{
    _frameType = kKeyframeFade;
}

ActionInterval* ActionFadeFrame::getAction(float duration)
{
    // The opacity is held as a float and goes through int before it is narrowed to a byte. Keep it
    // within 0 to 255, since the narrowing wraps: 256 would become 0.
    return getEasingAction(FadeTo::create(duration, static_cast<uint8_t>(static_cast<int>(_opacity))));
}

ActionTintFrame::ActionTintFrame()
{
    _frameType = kKeyframeTint;
}

ActionInterval* ActionTintFrame::getAction(float duration)
{
    return getEasingAction(TintTo::create(duration, _color.r, _color.g, _color.b));
}

} // namespace studio
