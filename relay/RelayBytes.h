// Little-endian field access for the relay's wire records.
#pragma once

#include <cstdint>
#include <cstring>

namespace talp {
namespace relay {

template <typename T> inline T readLE(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> inline void writeLE(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace relay
} // namespace talp
