// One HTTP transfer over libcurl for scripts and native code: the transfer runs on a
// thread of its own and the per-frame update reports progress and the outcome on the
// main thread, to a native delegate or a listener function. Also holds the per-host
// user-agent overrides read at start-up.
#pragma once

#include "talp/foundation/Ref.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

typedef void CURL;
struct curl_mime;
struct curl_mimepart;

namespace talp {
namespace extra {

enum
{
    kTPHTTPRequestMethodGET = 0,
    kTPHTTPRequestMethodPOST = 1,
    kTPHTTPRequestMethodPUT = 2,
    kTPHTTPRequestMethodDELETE = 3,
};

enum
{
    kTPHTTPRequestAcceptEncodingIdentity = 0,
    kTPHTTPRequestAcceptEncodingGzip = 1,
    kTPHTTPRequestAcceptEncodingDeflate = 2,
};

enum
{
    kTPHTTPRequestStateIdle = 0,
    kTPHTTPRequestStateCleared = 1,
    kTPHTTPRequestStateInProgress = 2,
    kTPHTTPRequestStateCompleted = 3,
    kTPHTTPRequestStateCancelled = 4,
    kTPHTTPRequestStateFailed = 5,
};

class HTTPRequest;

class HTTPRequestDelegate
{
public:
    virtual ~HTTPRequestDelegate() = default;
    virtual void onRequestDone(HTTPRequest* request) = 0;
    virtual void onRequestError(HTTPRequest* request) = 0;
};

class HTTPRequest : public Ref
{
public:
    enum TransferState
    {
        kTransferIdle = 0,
        kTransferBusy = 1,
        kTransferClosed = 2,
    };

    // Told each event on the main thread: "progress" while the transfer runs, then one of
    // "completed", "cancelled", "failed". Dropped with the request (a script listener's
    // handler is released then).
    using Listener = std::function<void(HTTPRequest* request, const char* event)>;

    static HTTPRequest* createWithUrl(HTTPRequestDelegate* delegate, const char* url, int method = 0);
    static HTTPRequest* createWithUrl(Listener listener, const char* url, int method = 0);
    ~HTTPRequest() override;

    void setRequestUrl(const char* url);
    const std::string& getRequestUrl() const { return _url; }
    void addRequestHeader(const char* header);
    void addPOSTValue(const char* key, const char* value);
    void setPOSTData(const char* data, unsigned int len = 0);
    void addFormFile(const char* name, const char* filePath, const char* contentType = "application/octet-stream");
    void addFormContents(const char* name, const char* value);
    void setCookieString(const char* cookie);
    const std::string& getCookieString() const { return _cookies; }
    void setAcceptEncoding(int acceptEncoding);
    void setTimeout(int timeout);

    // False when the request was started before: one handle carries one transfer.
    bool start();
    void cancel();
    int getState() const { return _state.load(std::memory_order_acquire); }

    int getResponseStatusCode() const { return int(_responseCode); }
    std::string getResponseHeadersString() const;
    std::string getResponseString() const;
    const char* getResponseData() const { return _responseBuffer; }
    int64_t getResponseDataLength() const { return _responseDataLength; }
    int64_t saveResponseData(const char* filename);
    // Bytes to receive (0 while unknown) and received so far, as the last progress saw them.
    double getDownloadTotal() const { return _dltotal.load(); }
    double getDownloadedBytes() const { return _dlnow.load(); }
    int getErrorCode() const { return _errorCode; }
    const std::string& getErrorMessage() const { return _errorMessage; }

    virtual void update(float dt);

    // Host -> agent lines ("host = agent"); true when at least one entry was stored.
    static bool loadHttpUserAgentOverrides(const char* path);
    static std::string userAgentOverride(const std::string& host);
    // The host part of a URL as the overrides look it up.
    static std::string hostOfUrl(const std::string& url);

private:
    HTTPRequest() = default;
    bool initWithUrl(const char* url, int method);
    // True before start; afterwards logs that the setter named `what` is ignored.
    bool isSettable(const char* what) const;
    void cleanup();
    void runTransfer();
    void checkTransferState(float dt);
    // A new part of the form under the name; null (and logged) when curl cannot make one.
    curl_mimepart* addFormPart(const char* name);

    static size_t writeBodyCallback(char* ptr, size_t size, size_t nmemb, void* userdata);
    static size_t writeHeaderCallback(char* ptr, size_t size, size_t nmemb, void* userdata);
    static int progressCallback(void* userdata, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow);

    std::string _url;
    HTTPRequestDelegate* _delegate = nullptr;
    Listener _listener;
    std::atomic<int> _transferState{kTransferIdle};
    CURL* _curl = nullptr;
    // The multipart form, made with the first part added.
    curl_mime* _form = nullptr;
    std::atomic<int> _state{kTPHTTPRequestStateIdle};
    int _errorCode = 0;
    std::string _errorMessage;
    std::map<std::string, std::string> _postFields;
    std::vector<std::string> _headers;
    char* _postData = nullptr;
    int64_t _postDataLength = 0;
    long _responseCode = 0;
    std::vector<std::string> _responseHeaders;
    char* _responseBuffer = nullptr;
    int64_t _responseBufferCapacity = 0;
    int64_t _responseDataLength = 0;
    // Set by the transfer thread when the body met the engine's bound (network/HttpBounds.h).
    bool _bodyTooLarge = false;
    std::string _cookies;
    std::atomic<double> _dltotal{0}, _dlnow{0}, _ultotal{0}, _ulnow{0};
};

} // namespace extra
} // namespace talp
