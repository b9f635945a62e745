// One HTTP request handed to HttpClient::sendNow: method, URL, body, header lines
// and the callback that receives the response on the main thread.
#pragma once

#include "talp/foundation/Ref.h"

#include <functional>
#include <string>
#include <vector>

namespace talp {
namespace network {

class HttpClient;
class HttpResponse;

typedef void (Ref::*SEL_HttpResponse)(HttpClient* client, HttpResponse* response);
#define httpresponse_selector(_SELECTOR) static_cast<::talp::network::SEL_HttpResponse>(&_SELECTOR)

typedef std::function<void(HttpClient* client, HttpResponse* response)> ccHttpRequestCallback;

class HttpRequest : public Ref
{
public:
    enum class Type
    {
        GET = 0,
        POST = 1,
        PUT = 2,
        DELETE = 3,
        UNKNOWN = 4,
    };

    HttpRequest() = default;
    ~HttpRequest() override;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }

    // The body of a post or put; replaces what was set before.
    void setRequestData(const char* buffer, size_t len) { _requestData.assign(buffer, buffer + len); }
    char* getRequestData() { return _requestData.empty() ? nullptr : _requestData.data(); }
    size_t getRequestDataSize() const { return _requestData.size(); }

    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }

    // The older callback form; the target is retained while set.
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
    Ref* getTarget() const { return _target; }
    SEL_HttpResponse getSelector() const { return _selector; }
    const ccHttpRequestCallback& getCallback() const { return _callback; }

    // Whole header lines such as "Accept: text/plain".
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }
    // The method word of a request of type UNKNOWN ("HEAD", "PATCH"); empty refuses the transfer.
    void setCustomMethod(const std::string& method) { _customMethod = method; }
    const std::string& getCustomMethod() const { return _customMethod; }

private:
    Type _requestType = Type::UNKNOWN;
    std::string _url;
    std::vector<char> _requestData;
    std::string _tag;
    Ref* _target = nullptr;
    SEL_HttpResponse _selector = nullptr;
    ccHttpRequestCallback _callback;
    std::vector<std::string> _headers;
    std::string _customMethod;
};

} // namespace network
} // namespace talp
