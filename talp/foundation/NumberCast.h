// Float to integer conversions for numbers that come from files and peers. Casting a NaN,
// an infinity or a value beyond the target's range is undefined, so readers convert here.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace talp {

// Whether v is finite and its integral part (toward zero) fits Int; out gets that part.
template <class Int> bool toIntegerChecked(double v, Int& out)
{
    static_assert(std::is_integral<Int>::value, "an integer type");
    if (!std::isfinite(v)) return false;
    const double whole = std::trunc(v);
    const double low = static_cast<double>(std::numeric_limits<Int>::min());
    const double high = std::ldexp(1.0, std::numeric_limits<Int>::digits); // one past the largest
    if (whole < low || whole >= high) return false;
    out = static_cast<Int>(whole);
    return true;
}

// v toward zero, clamped to Int's range; NaN gives fallback.
template <class Int> Int toIntegerClamped(double v, Int fallback = 0)
{
    if (std::isnan(v)) return fallback;
    Int out = 0;
    if (toIntegerChecked(v, out)) return out;
    return v < 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
}

} // namespace talp
