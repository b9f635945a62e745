/*
 * Holds one process-wide atomic, zero until the first store.
 */
#include "game/Classes/startup/NetworkType.h"

std::atomic<int32_t>& currentNetworkTypeValue()
{
    static std::atomic<int32_t> value{0};
    return value;
}
