#include "talp/platform/layers/sfu/WebRtcDevice.h"

namespace talp {
namespace sfu {

std::shared_ptr<Device> createWebRtcDevice()
{
    return nullptr;
}

} // namespace sfu
} // namespace talp
