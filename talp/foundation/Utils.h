// Small free functions shared by the engine and the scripts.
#pragma once

namespace talp {

// Smallest power of two >= x, for 1 <= x <= 2^30 (0 gives 0).
int nextPowerOfTwo(int x);

namespace utils {

// Text to number in the C locale whatever the process locale is. At most 7 digits
// after the first '.' are kept (stored files and scripts rely on that rounding);
// null gives 0.
double atof(const char* str);

// Seconds since the epoch, with microseconds.
double gettime();

} // namespace utils
} // namespace talp
