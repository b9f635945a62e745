// One point of a builder timeline track: a value (or an object such as a sprite frame),
// its time and how the segment that starts here is eased.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"

namespace builder {

class TPBKeyframe : public talp::Ref
{
public:
    enum class EasingType : int
    {
        INSTANT = 0,
        LINEAR,
        CUBIC_IN,
        CUBIC_OUT,
        CUBIC_INOUT,
        ELASTIC_IN,
        ELASTIC_OUT,
        ELASTIC_INOUT,
        BOUNCE_IN,
        BOUNCE_OUT,
        BOUNCE_INOUT,
        BACK_IN,
        BACK_OUT,
        BACK_INOUT,
    };

    TPBKeyframe() = default;
    ~TPBKeyframe() override;

    const talp::Value& getValue() const { return _value; }
    void setValue(const talp::Value& value) { _value = value; }
    talp::Ref* getObject() const { return _object; }
    void setObject(talp::Ref* object);
    float getTime() const { return _time; }
    void setTime(float time) { _time = time; }
    EasingType getEasingType() const { return _easingType; }
    void setEasingType(EasingType type) { _easingType = type; }
    float getEasingOpt() const { return _easingOpt; }
    void setEasingOpt(float opt) { _easingOpt = opt; }

private:
    talp::Value _value;
    talp::Ref* _object = nullptr;
    float _time = 0.0f;
    EasingType _easingType = EasingType::INSTANT;
    float _easingOpt = 0.0f;
};

} // namespace builder
