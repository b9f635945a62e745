// Small helpers the action sources share; not part of the engine's interface.
#pragma once

#include <cstdlib>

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

// A shake of -range … range-1; ranges below 1 would divide by zero and give no shake.
inline int randomShake(int range)
{
    if (range < 1) return 0;
    return std::rand() % (range * 2) - range;
}

} // namespace detail
} // namespace talp
