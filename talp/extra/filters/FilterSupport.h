// Small helpers shared by the built-in filters.
#pragma once

namespace talp {

class GLProgram;

namespace extension {

// Below the lower bound gives the bound; the upper bound also wins over NaN.
inline float clampFilterParam(float value, float lo, float hi)
{
    if (value < lo) value = lo;
    return (value < hi) ? value : hi;
}

// Binds "a_position" to 0 and "a_texCoord" to 2, and "a_color" to 1 when asked.
void bindPositionAndTexCoord(GLProgram* program, bool withColor = false);

} // namespace extension
} // namespace talp
