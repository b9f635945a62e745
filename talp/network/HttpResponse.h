// What one HttpRequest brought back: the code, body, raw header bytes and, on
// failure, libcurl's error text. It keeps its request alive.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/network/HttpRequest.h"

#include <string>
#include <vector>

namespace talp {
namespace network {

class HttpResponse : public Ref
{
public:
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _pHttpRequest; }
    bool isSucceed() const { return _succeed; }
    std::vector<char>* getResponseData() { return &_responseData; }
    std::vector<char>* getResponseHeader() { return &_responseHeader; }
    long getResponseCode() const { return _responseCode; }
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

    void setSucceed(bool value) { _succeed = value; }
    void setResponseData(const std::vector<char>& data) { _responseData = data; }
    void setResponseHeader(const std::vector<char>& data) { _responseHeader = data; }
    void setResponseCode(long value) { _responseCode = value; }
    void setErrorBuffer(const char* value) { _errorBuffer = value ? value : ""; }

private:
    HttpRequest* _pHttpRequest;
    bool _succeed = false;
    std::vector<char> _responseData;
    std::vector<char> _responseHeader;
    long _responseCode = -1;
    std::string _errorBuffer;
};

} // namespace network
} // namespace talp
