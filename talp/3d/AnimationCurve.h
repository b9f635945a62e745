// Key-framed curve of N floats per key, evaluated at a normalised time.
#pragma once

#include "talp/foundation/Quaternion.h"
#include "talp/foundation/Ref.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

namespace talp {

// evaluate turns away numbers above 3, so a further kind needs that bound raised too.
enum class EvaluateType
{
    LINEAR = 0,
    NEAREST = 1,
    QUAT_SLERP = 2,
    USER_FUNCTION = 3,
};

template <int componentSize> class AnimationCurve : public Ref
{
public:
    // Copies count key times (ascending) and count x componentSize values.
    static AnimationCurve* create(const float* keytime, const float* value, int count)
    {
        // At least one key is a condition the other methods rest on: they read _keytime[0] without
        // asking.
        if (count < 1 || !keytime || !value) return nullptr;
        auto* curve = new (std::nothrow) AnimationCurve();
        if (!curve) return nullptr;
        curve->_count = count;
        curve->_keytime.reset(new float[size_t(count)]);
        // Values lie key after key, so key i starts at i * componentSize: with three floats per
        // key, key 2 starts at float 6.
        curve->_value.reset(new float[size_t(count) * componentSize]);
        std::memcpy(curve->_keytime.get(), keytime, sizeof(float) * size_t(count));
        std::memcpy(curve->_value.get(), value, sizeof(float) * size_t(count) * componentSize);
        curve->autorelease();
        return curve;
    }

    void evaluate(float time, float* dst, EvaluateType type) const
    {
        const int last = _count - 1;
        // Times before the first key hold its value, and a curve of one key is constant.
        if (_count == 1 || time <= _keytime[0]) {
            std::memcpy(dst, &_value[0], _componentSizeByte);
            return;
        }
        if (time >= _keytime[last]) {
            std::memcpy(dst, &_value[size_t(last) * componentSize], _componentSizeByte);
            return;
        }
        const int i = findKeyIndex(time);
        // Without an interval, dst keeps what the caller had in it.
        if (i < 0 || i >= last || int(type) > 3) return;
        const float span = _keytime[i + 1] - _keytime[i];
        const float* from = &_value[size_t(i) * componentSize];
        const float* to = &_value[size_t(i + 1) * componentSize];
        // Two keys at one time: the later one holds from there on.
        if (!(span > 0.0f)) {
            std::memcpy(dst, to, _componentSizeByte);
            return;
        }
        // Position between the two keys from 0 to 1: keys at 0.2 and 0.6 with time 0.3 give 0.25.
        const float f = (time - _keytime[i]) / span;
        switch (type) {
        case EvaluateType::LINEAR:
            // Computes from + (to - from) * f for each float: 10 and 20 at 0.25 give 12.5.
            for (int c = 0; c < componentSize; ++c)
                dst[c] = std::fma(to[c] - from[c], f, from[c]);
            break;
        case EvaluateType::NEAREST:
            // Exactly halfway still takes the earlier key.
            std::memcpy(dst, f > 0.5f ? to : from, _componentSizeByte);
            break;
        case EvaluateType::QUAT_SLERP:
            // This branch is compiled for other sizes as well; the check keeps a three-float curve
            // from being read as a quaternion.
            if (componentSize == 4) {
                const Quaternion q1(from[0], from[1], from[2], from[3]);
                const Quaternion q2(to[0], to[1], to[2], to[3]);
                Quaternion out;
                if (f >= 0.0f) {
                    Quaternion::slerp(q1, q2, f, &out);
                } else {
                    Quaternion::slerp(q2, q1, f, &out);
                }
                dst[0] = out.x;
                dst[1] = out.y;
                dst[2] = out.z;
                dst[3] = out.w;
            }
            break;
        case EvaluateType::USER_FUNCTION:
            // The user function gets the normalised time of the whole curve, not the fraction
            // between two keys.
            if (_evaluateFun) _evaluateFun(time, dst);
            break;
        }
    }

    void setEvaluateFun(const std::function<void(float, float*)>& fun) { _evaluateFun = fun; }
    float getStartTime() const { return _keytime[0]; }
    float getEndTime() const { return _keytime[_count - 1]; }
    int getCount() const { return _count; }

    // The interval holding the time; -1 when the keys are out of order and none does.
    int findKeyIndex(float time) const
    {
        // Binary search over intervals. With keys 0, 0.25, 0.5 and 1 and time 0.7, mid 1 ends at
        // 0.5, so low moves to 2, and interval 2 from 0.5 to 1 holds the time.
        int low = 0;
        int high = _count - 1;
        while (low <= high) {
            const int mid = (low + high) / 2;
            // The test on mid + 1 comes first so that the last key is not read past.
            if (mid + 1 < _count && _keytime[mid] <= time && _keytime[mid + 1] >= time) return mid;
            if (_keytime[mid] > time) {
                high = mid - 1;
            } else {
                low = mid + 1;
            }
        }
        return -1;
    }

protected:
    AnimationCurve() = default;
    ~AnimationCurve() override = default;

    std::unique_ptr<float[]> _value;
    std::unique_ptr<float[]> _keytime;
    int _count = 0;
    // Bytes of one key, the unit evaluate copies: 12 for three floats.
    int _componentSizeByte = componentSize * int(sizeof(float));
    std::function<void(float, float*)> _evaluateFun;
};

} // namespace talp
