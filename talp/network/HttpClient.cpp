#include "talp/network/HttpClient.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/network/CurlGlobal.h"
#include "talp/network/HttpBounds.h"
#include "talp/network/TlsShare.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace talp {
namespace network {

namespace {

HttpClient* s_httpClient = nullptr;

size_t appendToVector(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* out = static_cast<std::vector<char>*>(userdata);
    const size_t n = size * nmemb;
    const char* bytes = static_cast<const char*>(ptr);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// The body, up to the engine's bound; past it the write fails and the transfer ends.
struct BodySink
{
    std::vector<char>* out = nullptr;
    bool tooLarge = false;
};

size_t appendToBody(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* sink = static_cast<BodySink*>(userdata);
    if (!bodyFits(int64_t(sink->out->size()), size * nmemb)) {
        sink->tooLarge = true;
        return 0;
    }
    return appendToVector(ptr, size, nmemb, sink->out);
}

// One easy handle with its header list, both freed together.
class Transfer
{
public:
    Transfer() : _curl(curl_easy_init()) {}
    ~Transfer()
    {
        if (_curl) curl_easy_cleanup(_curl);
        if (_headers) curl_slist_free_all(_headers);
    }

    template <typename T> bool set(CURLoption option, T value)
    {
        return curl_easy_setopt(_curl, option, value) == CURLE_OK;
    }

    bool configure(HttpRequest* request, HttpResponse* response, char* errorBuffer,
                   const HttpClient::Settings& settings)
    {
        if (!_curl) return false;
        if (!set(CURLOPT_ERRORBUFFER, errorBuffer)) return false;
        if (!set(CURLOPT_TIMEOUT, long(settings.timeoutForRead))) return false;
        if (!set(CURLOPT_CONNECTTIMEOUT, long(settings.timeoutForConnect))) return false;
        if (!set(CURLOPT_SSL_VERIFYPEER, 1L)) return false;
        if (!set(CURLOPT_SSL_VERIFYHOST, 2L)) return false;
        if (!useSharedTls(_curl, settings.caFile)) return false;
        if (!set(CURLOPT_NOSIGNAL, 1L)) return false;
        // URLs often come from servers: no file:// or other schemes, also after a redirect.
        if (!set(CURLOPT_PROTOCOLS_STR, "http,https")) return false;
        if (!set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) return false;
        const auto& headers = request->getHeaders();
        if (!headers.empty()) {
            for (const auto& line : headers)
                _headers = curl_slist_append(_headers, line.c_str());
            if (!set(CURLOPT_HTTPHEADER, _headers)) return false;
        }
        if (!set(CURLOPT_URL, request->getUrl().c_str())) return false;
        _body.out = response->getResponseData();
        if (!set(CURLOPT_WRITEFUNCTION, appendToBody)) return false;
        if (!set(CURLOPT_WRITEDATA, static_cast<void*>(&_body))) return false;
        if (!set(CURLOPT_HEADERFUNCTION, appendToVector)) return false;
        if (!set(CURLOPT_HEADERDATA, static_cast<void*>(response->getResponseHeader()))) return false;
        return true;
    }

    // A zero-length body is sent as an empty buffer: without one libcurl would
    // fall back to reading the body from standard input.
    bool setBody(HttpRequest* request)
    {
        const char* body = request->getRequestData();
        if (!set(CURLOPT_POSTFIELDSIZE, long(request->getRequestDataSize()))) return false;
        return set(CURLOPT_POSTFIELDS, body ? body : "");
    }

    bool followRedirects() { return set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, kMaxRedirects); }

    // A transfer stopped by one of the engine's bounds says which in the error buffer, and
    // keeps no part of the body.
    bool perform(long* responseCode, char* errorBuffer)
    {
        const CURLcode code = curl_easy_perform(_curl);
        if (code != CURLE_OK) {
            const std::string bound = boundError(code, _body.tooLarge);
            if (!bound.empty()) {
                std::snprintf(errorBuffer, CURL_ERROR_SIZE, "%s", bound.c_str());
                if (_body.out) std::vector<char>().swap(*_body.out);
            }
            return false;
        }
        if (curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, responseCode) != CURLE_OK) return false;
        return *responseCode >= 200 && *responseCode <= 299;
    }

private:
    CURL* _curl;
    curl_slist* _headers = nullptr;
    BodySink _body;
};

void runRequest(HttpResponse* response, char* errorBuffer, const HttpClient::Settings& settings)
{
    HttpRequest* request = response->getHttpRequest();
    const auto type = request->getRequestType();
    const bool custom = type == HttpRequest::Type::UNKNOWN && !request->getCustomMethod().empty();
    if (!custom && type != HttpRequest::Type::GET && type != HttpRequest::Type::POST &&
        type != HttpRequest::Type::PUT && type != HttpRequest::Type::DELETE) {
        response->setResponseCode(-1);
        response->setSucceed(true);
        return;
    }

    Transfer transfer;
    long code = -1;
    bool ok = transfer.configure(request, response, errorBuffer, settings);
    if (ok) {
        if (custom) {
            const std::string& word = request->getCustomMethod();
            ok = transfer.set(CURLOPT_CUSTOMREQUEST, word.c_str());
            // libcurl would wait for a body that a HEAD answer never has.
            if (ok && word == "HEAD")
                ok = transfer.set(CURLOPT_NOBODY, 1L);
            else if (ok && request->getRequestDataSize() > 0)
                ok = transfer.setBody(request);
        } else
            switch (type) {
            case HttpRequest::Type::GET:
                ok = transfer.followRedirects();
                break;
            case HttpRequest::Type::POST:
                ok = transfer.set(CURLOPT_POST, 1L) && transfer.setBody(request);
                break;
            case HttpRequest::Type::PUT:
                ok = transfer.set(CURLOPT_CUSTOMREQUEST, "PUT") && transfer.setBody(request);
                break;
            default:
                ok = transfer.set(CURLOPT_CUSTOMREQUEST, "DELETE") && transfer.followRedirects();
                break;
            }
        if (ok) ok = transfer.perform(&code, errorBuffer);
    }
    response->setResponseCode(code);
    response->setSucceed(ok);
    if (!ok) response->setErrorBuffer(errorBuffer);
}

} // namespace

HttpClient* HttpClient::getInstance()
{
    if (!s_httpClient) s_httpClient = new (std::nothrow) HttpClient();
    return s_httpClient;
}

void HttpClient::destroyInstance()
{
    delete s_httpClient;
}

HttpClient::HttpClient()
{
    ensureCurlGlobalInit();
}

HttpClient::~HttpClient()
{
    if (s_httpClient == this) s_httpClient = nullptr;
}

void HttpClient::setSSLVerification(const std::string& caFile)
{
    std::lock_guard<std::mutex> lock(_caMutex);
    _caFile = caFile;
}

std::string HttpClient::getSSLVerification()
{
    std::lock_guard<std::mutex> lock(_caMutex);
    return _caFile;
}

void HttpClient::sendNow(HttpRequest* request)
{
    if (!request) return;
    // The response (which retains the request) is made here: reference counts are not
    // atomic, and the caller may release the request as soon as this returns.
    auto* response = new (std::nothrow) HttpResponse(request);
    if (!response) {
        log("HttpClient: out of memory for the response of %s", request->getUrl().c_str());
        return;
    }
    request->retain();
    Settings settings{_timeoutForConnect, _timeoutForRead, getSSLVerification()};
    // The queue, not the scheduler: the thread may still run when the director is gone.
    std::shared_ptr<MainThreadQueue> queue = MainThreadQueue::current();
    std::string why;
    std::thread worker =
        talp::tryStartThread(&why, &HttpClient::networkThreadAlone, response, std::move(settings), queue);
    if (worker.joinable()) {
        worker.detach();
        return;
    }
    // Answered as a transfer that failed, on the main thread as every answer is.
    logError("HttpClient: cannot start the request for %s: %s", request->getUrl().c_str(), why.c_str());
    response->setResponseCode(-1);
    response->setSucceed(false);
    response->setErrorBuffer(("cannot start the request: " + why).c_str());
    queue->post([response] { deliver(response); });
}

void HttpClient::networkThreadAlone(HttpResponse* response, Settings settings, std::shared_ptr<MainThreadQueue> queue)
{
    char errorBuffer[CURL_ERROR_SIZE];
    std::memset(errorBuffer, 0, sizeof(errorBuffer));
    runRequest(response, errorBuffer, settings);
    // After the end of the run nobody waits for the answer; the response is left as it is.
    queue->post([response] { deliver(response); });
}

void HttpClient::deliver(HttpResponse* response)
{
    HttpRequest* request = response->getHttpRequest();
    if (request->getCallback()) {
        request->getCallback()(getInstance(), response);
    } else if (request->getTarget() && request->getSelector()) {
        (request->getTarget()->*(request->getSelector()))(getInstance(), response);
    }
    response->release();
    request->release();
}

} // namespace network
} // namespace talp
