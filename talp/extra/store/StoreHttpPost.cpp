/*
 * Sends one POST from a worker thread and reports the result back through the scheduler. start()
 * takes a reference to the object itself and launches run(), which fills in status, response and
 * error and sets _finished last. poll() runs once per frame, waits for that flag, joins the
 * thread, calls the delegate and drops the reference.
 */
#include "talp/extra/store/StoreHttpPost.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/network/CurlGlobal.h"
#include "talp/network/TlsShare.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <curl/curl.h>

namespace talp {
namespace extra {

namespace {

const size_t kMaxResponse = 1 << 20;

// Returning less than it was handed makes curl abort, so an answer that would pass 1,048,576 bytes
// ends as a failed request and not as a shortened success.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* out = static_cast<std::string*>(user);
    const size_t n = size * count;
    // An answer this large is not a verification result; stop the transfer.
    if (out->size() + n > kMaxResponse) return 0;
    out->append(data, n);
    return n;
}

} // namespace

StoreHttpPost* StoreHttpPost::createWithUrl(StoreHttpPostDelegate* delegate, const std::string& url)
{
    auto* r = new StoreHttpPost();
    r->_delegate = delegate;
    r->_url = url;
    r->autorelease();
    return r;
}

StoreHttpPost::~StoreHttpPost()
{
    if (_thread.joinable()) _thread.join();
}

bool StoreHttpPost::start()
{
    // _started is never reset, so one object serves one request.
    if (_started) return false;
    _started = true;
    retain();
    // Done before the thread exists, so that the worker does not race others for curl's global
    // setup.
    talp::network::ensureCurlGlobalInit();
    std::string why;
    _thread = talp::tryStartThread(&why, [this] { run(); });
    if (!_thread.joinable()) {
        // Answered as a request that failed, in the next frame as any answer.
        _error = "cannot start the request: " + why;
        _finished = true;
    }
    Director::getInstance()->getScheduler()->schedulePerFrame([this](float) { poll(); }, this, 0, false);
    return true;
}

void StoreHttpPost::run()
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        _error = "cannot create a transfer";
        _finished = true;
        return;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& h : _headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, _allowPlainHttp ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    network::useSharedTls(curl, _caFile);
    // With redirects off, a 302 comes back as the final status and is reported below as "HTTP
    // status 302".
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, _timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, _timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps this pointer and does not copy the body, so _body must stay unchanged until the
    // transfer ends. The explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, _body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(_body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &_response);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &_status);
    if (code != CURLE_OK) {
        _error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    } else if (_status < 200 || _status > 299) {
        _error = "HTTP status " + std::to_string(_status);
    } else {
        _succeeded = true;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Must stay the last write: once poll() sees the flag it reads the results.
    _finished = true;
}

void StoreHttpPost::poll()
{
    if (!_finished) return;
    Director::getInstance()->getScheduler()->unschedulePerFrame(this);
    if (_thread.joinable()) _thread.join();
    if (_succeeded) {
        _delegate->onRequestDone(this);
    } else {
        // The URL may carry credentials of the verification server; only the reason is logged.
        logError("Store: receipt verification request failed: %s", _error.c_str());
        _delegate->onRequestError(this);
    }
    // Pairs with the retain() in start() and may delete this object, so no member may be touched
    // after it.
    release();
}

} // namespace extra
} // namespace talp
