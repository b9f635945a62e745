#include "talp/foundation/Utils.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/time.h>

namespace talp {

int nextPowerOfTwo(int x)
{
    unsigned int v = static_cast<unsigned int>(x) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1u);
}

namespace utils {

namespace {

constexpr size_t kAtofBufferSize = 256;
constexpr size_t kLastPointIndex = 247;
constexpr size_t kFractionDigits = 7;

locale_t cLocale()
{
    // Created once and kept for the whole process; thread-safe initialisation.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

} // namespace

double atof(const char* str)
{
    if (str == nullptr) return 0.0;

    char buf[kAtofBufferSize];
    strncpy(buf, str, kAtofBufferSize - 1);
    buf[kAtofBufferSize - 1] = '\0';

    // Keep the point and at most seven digits after it.
    if (char* dot = strchr(buf, '.'); dot != nullptr && static_cast<size_t>(dot - buf) <= kLastPointIndex) {
        dot[kFractionDigits + 1] = '\0';
    }

    // The process locale may use a decimal comma; stored numbers always use a point.
    const locale_t loc = cLocale();
    if (loc != static_cast<locale_t>(0)) return strtod_l(buf, nullptr, loc);
    return strtod(buf, nullptr);
}

double strtodC(const char* str, char** end)
{
    if (str == nullptr) {
        if (end) *end = nullptr;
        return 0.0;
    }
    const locale_t loc = cLocale();
    if (loc != static_cast<locale_t>(0)) return strtod_l(str, end, loc);
    return strtod(str, end);
}

CLocaleScope::CLocaleScope() : _previous(static_cast<locale_t>(0))
{
    const locale_t loc = cLocale();
    if (loc != static_cast<locale_t>(0)) _previous = uselocale(loc);
}

CLocaleScope::~CLocaleScope()
{
    if (_previous != static_cast<locale_t>(0)) uselocale(_previous);
}

double gettime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

} // namespace utils
} // namespace talp
