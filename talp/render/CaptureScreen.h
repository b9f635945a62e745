// Saving what the frame drew into an image file, after every other command of the frame.
#pragma once

#include <functional>
#include <string>

namespace talp {
namespace utils {

// Queues the capture on the director's renderer; afterCaptured (may be empty) gets
// whether the file was written and its full path (under the writable path unless absolute).
void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename);

} // namespace utils
} // namespace talp
