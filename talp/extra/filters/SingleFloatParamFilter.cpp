/*
 * Stores the one parameter before building the program state, so that the build finds the new
 * value.
 */
#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

SingleFloatParamFilter::SingleFloatParamFilter() = default;

void SingleFloatParamFilter::setParameter(float value)
{
    _param = value;
    buildProgramState();
}

} // namespace extension
} // namespace talp
