/*
 * Defines the shared colour and blend constants and the colour conversions and comparisons that
 * are not inline. Float channels become bytes through channelToByte alone, so both byte colour
 * types round the same way. Comparing with a Color4F goes two ways: Color3B is raised to floats,
 * while Color4B has the float colour lowered to bytes.
 */
#include "talp/foundation/Types.h"

#include <cmath>
#include <limits>

namespace talp {

// Built in this order at start-up: the empty text, then each colour group.
const std::string EMPTY_TEXT;

const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::YELLOW(255, 255, 0);
const Color3B Color3B::GREEN(0, 255, 0);
const Color3B Color3B::BLUE(0, 0, 255);
const Color3B Color3B::RED(255, 0, 0);
const Color3B Color3B::MAGENTA(255, 0, 255);
const Color3B Color3B::BLACK(0, 0, 0);
const Color3B Color3B::ORANGE(255, 127, 0);
const Color3B Color3B::GRAY(166, 166, 166);

const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4B Color4B::YELLOW(255, 255, 0, 255);
const Color4B Color4B::GREEN(0, 255, 0, 255);
const Color4B Color4B::BLUE(0, 0, 255, 255);
const Color4B Color4B::RED(255, 0, 0, 255);
const Color4B Color4B::MAGENTA(255, 0, 255, 255);
const Color4B Color4B::BLACK(0, 0, 0, 255);
const Color4B Color4B::ORANGE(255, 127, 0, 255);
const Color4B Color4B::GRAY(166, 166, 166, 255);

const Color4F Color4F::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Color4F Color4F::YELLOW(1.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::GREEN(0.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::BLUE(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::RED(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::MAGENTA(1.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::ORANGE(1.0f, 0.5f, 0.0f, 1.0f);
// Not an exact match for the byte constant: 0.65 * 255 is 165.75, which converts to 165, not 166.
// ORANGE does match, as 127.5 becomes 127.
const Color4F Color4F::GRAY(0.65f, 0.65f, 0.65f, 1.0f);

const BlendFunc BlendFunc::DISABLE = {1, 0};
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED = {1, 0x303};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED = {0x302, 0x303};
const BlendFunc BlendFunc::ADDITIVE = {0x302, 1};

// value * 255 toward zero as a saturating signed 32-bit integer, low 8 bits kept:
// negative channels wrap (-0.1 gives 231) the way the stored colours always have.
static uint8_t channelToByte(float value)
{
    const float scaled = value * 255.0f;
    int32_t i;
    // Casting a float that does not fit the integer is undefined behaviour, so NaN and both ends
    // are handled before the cast. Too large a channel wraps: 1.1 gives 280, stored as 24.
    // Positive infinity ends as 255 and negative infinity as 0.
    if (std::isnan(scaled)) {
        i = 0;
    } else if (scaled >= 2147483647.0f) {
        i = std::numeric_limits<int32_t>::max();
    } else if (scaled <= -2147483648.0f) {
        i = std::numeric_limits<int32_t>::min();
    } else {
        i = static_cast<int32_t>(scaled);
    }
    return static_cast<uint8_t>(static_cast<uint32_t>(i) & 0xffu);
}

Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b) {}

Color3B::Color3B(const Color4F& color) : r(channelToByte(color.r)), g(channelToByte(color.g)), b(channelToByte(color.b))
{
}

bool Color3B::operator==(const Color4B& right) const
{
    return r == right.r && g == right.g && b == right.b && right.a == 255;
}

bool Color3B::operator==(const Color4F& right) const
{
    // Exact float comparison: a channel of 127 becomes about 0.498 and so differs from 0.5.
    return right.a == 1.0f && Color4F(*this) == right;
}

Color4B::Color4B(const Color4F& color)
    : r(channelToByte(color.r)), g(channelToByte(color.g)), b(channelToByte(color.b)), a(channelToByte(color.a))
{
}

bool Color4B::operator==(const Color4F& right) const
{
    // Lowering to bytes lets a range of floats match one byte: both 0.5 and 127 / 255 equal 127.
    return *this == Color4B(right);
}

} // namespace talp
