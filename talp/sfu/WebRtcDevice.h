// The SFU device whose transports carry their media through GStreamer's webrtcbin.
#pragma once

#include "talp/sfu/SfuClient.h"

namespace talp {
namespace sfu {

std::shared_ptr<Device> createWebRtcDevice();

} // namespace sfu
} // namespace talp
