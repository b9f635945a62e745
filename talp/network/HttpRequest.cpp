/*
 * Balances the references taken on callback targets.
 */
#include "talp/network/HttpRequest.h"

namespace talp {
namespace network {

HttpRequest::~HttpRequest()
{
    if (_target) _target->release();
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector)
{
    // Retain comes first: setting the same target again could otherwise free it.
    if (target) target->retain();
    if (_target) _target->release();
    _target = target;
    _selector = selector;
}

} // namespace network
} // namespace talp
