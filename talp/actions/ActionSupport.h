// Small helpers the action sources share; not part of the engine's interface.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "talp/scene/Action.h"

namespace talp {
namespace detail {

// The end of a two-phase create: autoreleases an object whose init succeeded,
// frees it otherwise (its count starts at one, so the release frees it).
template <class T> T* autoreleased(T* object, bool ok)
{
    if (!object) return nullptr;
    if (!ok) {
        object->release();
        return nullptr;
    }
    object->autorelease();
    return object;
}

// A container's setInnerActionAt for one slot of a tree that does not run: `slot` takes `inner`
// when it is of the slot's kind.
template <class T> bool putInner(T*& slot, Action* inner)
{
    auto* action = dynamic_cast<T*>(inner);
    if (!action) return false;
    action->retain();
    slot->release();
    slot = action;
    return true;
}

// A shake of -range … range-1; ranges below 1 would divide by zero and give no shake. Twice a
// range past half the int range does not fit an int: the remainder is taken in 64 bits, the
// same draw for every range that fits.
inline int randomShake(int range)
{
    if (range < 1) return 0;
    return static_cast<int>(std::rand() % (int64_t(range) * 2) - range);
}

// a + b, held at the ends of the int range: counts a script adds to may be anything.
inline int saturatedAdd(int a, int b)
{
    return static_cast<int>(
        std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A float turned to an integer type, NaN as 0 and values past the type's range as its ends:
// eased times may be anything (a negative rate, a period of 0), and a cast of those is undefined.
template <class I> I saturated(double v)
{
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

} // namespace detail
} // namespace talp
