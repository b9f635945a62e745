/*
 * Takes one reference on the request at construction and gives it back at destruction; null is
 * accepted.
 */
#include "talp/network/HttpResponse.h"

namespace talp {
namespace network {

HttpResponse::HttpResponse(HttpRequest* request) : _pHttpRequest(request)
{
    if (_pHttpRequest) _pHttpRequest->retain();
}

HttpResponse::~HttpResponse()
{
    if (_pHttpRequest) _pHttpRequest->release();
}

} // namespace network
} // namespace talp
