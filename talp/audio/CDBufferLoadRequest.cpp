/*
 * Allocates a load request and returns it autoreleased, or null when there is no memory for it.
 */
#include "talp/audio/CDBufferLoadRequest.h"

#include <new>

namespace talp {

CDBufferLoadRequest* CDBufferLoadRequest::create(const std::string& filePath, int soundId)
{
    auto* request = new (std::nothrow) CDBufferLoadRequest(filePath, soundId);
    if (request) request->autorelease();
    return request;
}

} // namespace talp
