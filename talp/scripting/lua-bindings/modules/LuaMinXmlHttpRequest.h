// The engine side of the script class tp.XMLHttpRequest: one exchange of the HTTP
// client with the browser vocabulary (ready state, status, response headers, body).
#pragma once

#include "talp/foundation/Ref.h"

#include <cstdint>
#include <map>
#include <string>

struct lua_State;

namespace talp {
namespace network {
class HttpClient;
class HttpRequest;
class HttpResponse;
} // namespace network

class LuaMinXmlHttpRequest : public Ref
{
public:
    enum ResponseType
    {
        kArrayBuffer = 1,
        kJson = 4,
    };

    LuaMinXmlHttpRequest();
    ~LuaMinXmlHttpRequest() override;

    // False (with a log line) when the URL is not http(s) or the request was sent already.
    bool open(const std::string& method, const std::string& url);
    // False for a name or value holding CR, LF or NUL: they would forge header lines.
    bool setRequestHeader(const std::string& name, const std::string& value);
    // bytes may be null; sends asynchronously and retains this object until the completion.
    void send(const char* bytes, size_t length);
    void abort();

    std::string getAllResponseHeaders() const;
    // Looked up without regard to letter case (HTTP/2 names arrive in lower case).
    bool getResponseHeader(const std::string& name, std::string* value) const;

    const std::string& getUrl() const { return _url; }
    const std::string& getMethod() const { return _method; }
    const std::string& getResponseData() const { return _responseData; }
    int getReadyState() const { return _readyState; }
    int getStatus() const { return _status; }
    const std::string& getStatusText() const { return _statusText; }
    int getResponseType() const { return _responseType; }
    void setResponseType(int type) { _responseType = type; }
    unsigned getTimeout() const { return _timeout; }
    void setTimeout(unsigned timeout) { _timeout = timeout; }
    bool getWithCredentials() const { return _withCredentials; }
    void setWithCredentials(bool value) { _withCredentials = value; }
    bool getErrorFlag() const { return _errorFlag; }
    bool isAborted() const { return _aborted; }
    network::HttpRequest* getHttpRequest() const { return _httpRequest; }

    // Runs on the main thread with the client's response.
    void handleRequestResponse(network::HttpClient* client, network::HttpResponse* response);

private:
    void parseHeaderLine(const std::string& line);
    void callReadyStateHandler();

    std::string _url;
    std::string _method;
    std::string _responseData;
    int _readyState = 0;
    int _status = 0;
    std::string _statusText;
    int _responseType = 0;
    unsigned _timeout = 0;
    network::HttpRequest* _httpRequest = nullptr;
    bool _withCredentials = true;
    std::map<std::string, std::string> _responseHeaders;
    std::map<std::string, std::string> _requestHeaders;
    bool _errorFlag = false;
    bool _aborted = false;
    bool _sent = false;
};

} // namespace talp

// Registers tp.XMLHttpRequest in the current table; returns 1.
int registerXMLHttpRequestClass(lua_State* L);
