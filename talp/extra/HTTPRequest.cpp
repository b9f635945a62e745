/*
 * Carries out one transfer per request object by handing a configured libcurl handle to a detached
 * thread and polling two atomics from the frame update. Setters take effect while _transferState
 * is idle; start then gives the handle, bodies and headers to runTransfer, which fills the
 * response fields, publishes the outcome in _state and closes _transferState. update turns _state
 * into delegate and listener calls, and checkTransferState drops the reference taken by start once
 * the thread is done. cancel marks _state, which the progress callback reads to stop curl.
 * User-agent overrides sit in a process-wide map behind a mutex.
 */
#include "talp/extra/HTTPRequest.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/network/CurlGlobal.h"
#include "talp/network/HttpBounds.h"
#include "talp/network/TlsShare.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

namespace talp {
namespace extra {

namespace {

// Built on first call, so it is ready however early another static initializer asks for it. Hold
// userAgentMutex around any use of the returned map.
std::map<std::string, std::string>& userAgentOverrides()
{
    static std::map<std::string, std::string> overrides;
    return overrides;
}

std::mutex& userAgentMutex()
{
    static std::mutex m;
    return m;
}

// Carriage return counts as blank, so an otherwise empty line of a CRLF file is skipped by the
// overrides parser; '\n' needs no test because lines are already split there.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

// The delegate is kept as a plain pointer and not owned: it must outlive the request's callbacks,
// or cancel() must be called first, which forgets it.
HTTPRequest* HTTPRequest::createWithUrl(HTTPRequestDelegate* delegate, const char* url, int method)
{
    auto* request = new (std::nothrow) HTTPRequest();
    if (!request) return nullptr;
    request->_delegate = delegate;
    // The result is not checked: without a handle the object is still returned, its curl options
    // are skipped and start refuses it.
    request->initWithUrl(url, method);
    request->autorelease();
    return request;
}

HTTPRequest* HTTPRequest::createWithUrl(Listener listener, const char* url, int method)
{
    auto* request = new (std::nothrow) HTTPRequest();
    if (!request) return nullptr;
    request->_listener = std::move(listener);
    request->initWithUrl(url, method);
    // The caller gets no reference of its own and must retain the request to keep it; a started
    // request is also held by start's retain until the thread has finished.
    request->autorelease();
    return request;
}

HTTPRequest::~HTTPRequest()
{
    cleanup();
}

// Takes what lies between "://" and the next '/' or ':', so a port is left out. With "http" before
// the marker, the marker is at 4 and the host begins at 7. Text without "://" gives an empty host.
std::string HTTPRequest::hostOfUrl(const std::string& url)
{
    size_t p = url.find("://");
    if (p == std::string::npos) return "";
    p += 3;
    size_t end = url.find_first_of("/:", p);
    return url.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

// Returns a copy made under the lock, so a later load may change the map freely. The match is
// exact, including letter case; an empty answer means no override.
std::string HTTPRequest::userAgentOverride(const std::string& host)
{
    std::lock_guard<std::mutex> lock(userAgentMutex());
    auto it = userAgentOverrides().find(host);
    return it == userAgentOverrides().end() ? std::string() : it->second;
}

bool HTTPRequest::initWithUrl(const char* url, int method)
{
    // libcurl's global set-up must come before the first easy handle is made.
    network::ensureCurlGlobalInit();
    _curl = curl_easy_init();
    if (!_curl) {
        logError("HTTPRequest: cannot create a transfer handle");
        return false;
    }
    const std::string text = url ? url : "";
    // curl copies string options, so the local text and agent may end with this method.
    curl_easy_setopt(_curl, CURLOPT_URL, text.c_str());
    std::string agent = userAgentOverride(hostOfUrl(text));
    curl_easy_setopt(_curl, CURLOPT_USERAGENT, agent.empty() ? "libcurl" : agent.c_str());
    // Seconds: up to 10 to connect, and 30 for the whole transfer with connecting included.
    // setTimeout replaces the second figure only.
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(_curl, CURLOPT_TIMEOUT, 30L);
    // Keeps curl from using signals for its timeouts, which would be unsuited to a transfer on a
    // secondary thread.
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed below, so their targets need the same limit to HTTP and HTTPS as the
    // first URL.
    curl_easy_setopt(_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(_curl, CURLOPT_MAXREDIRS, network::kMaxRedirects);
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate match the host name, in addition to the chain check switched
    // on by the line above.
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    network::useSharedTls(_curl, "");
    if (method == kTPHTTPRequestMethodDELETE) {
        // CUSTOMREQUEST replaces just the verb. A body set later in runTransfer makes curl build a
        // POST, yet the request line still says DELETE or PUT.
        curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else if (method == kTPHTTPRequestMethodPUT) {
        curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, "PUT");
    } else if (method == kTPHTTPRequestMethodPOST) {
        curl_easy_setopt(_curl, CURLOPT_POST, 1L);
        // An empty body up front lets a POST without data go out with length zero; otherwise curl
        // would try to read a body through its read callback.
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, "");
    }
    return true;
}

bool HTTPRequest::isSettable(const char* what) const
{
    // After start the transfer thread alone owns the handle, the body and the headers.
    if (_transferState.load(std::memory_order_acquire) == kTransferIdle) return true;
    return refuse("HTTPRequest: %s ignored, the request has already started", what);
}

void HTTPRequest::setRequestUrl(const char* url)
{
    if (!isSettable("setRequestUrl")) return;
    _url = url ? url : "";
    if (_curl) curl_easy_setopt(_curl, CURLOPT_URL, _url.c_str());
}

void HTTPRequest::addRequestHeader(const char* header)
{
    if (!isSettable("addRequestHeader")) return;
    _headers.push_back(header ? header : "");
}

// Fields are kept unescaped and joined in runTransfer. Adding a key again replaces its value, and
// null counts as an empty string.
void HTTPRequest::addPOSTValue(const char* key, const char* value)
{
    if (!isSettable("addPOSTValue")) return;
    _postFields[key ? key : ""] = value ? value : "";
}

// Stores a private copy of a raw body. A len of 0 means zero-terminated text: "abc" with 0 is
// measured as 3 bytes. Binary data holding zero bytes needs its length passed.
void HTTPRequest::setPOSTData(const char* data, unsigned int len)
{
    if (!isSettable("setPOSTData")) return;
    // runTransfer prefers fields over a raw body, so fields left here would hide the data being
    // set.
    _postFields.clear();
    if (len == 0 && data) len = unsigned(std::strlen(data));
    if (len == 0 || !data) return;
    std::free(_postData);
    // The extra byte stays zero and ends the copy as text; _postDataLength does not count it.
    _postData = static_cast<char*>(std::calloc(size_t(len) + 1, 1));
    if (!_postData) {
        _postDataLength = 0;
        return;
    }
    std::memcpy(_postData, data, len);
    _postDataLength = len;
}

void HTTPRequest::addFormFile(const char* name, const char* filePath, const char* contentType)
{
    if (!isSettable("addFormFile")) return;
    curl_mimepart* part = addFormPart(name);
    if (!part) return;
    // The file is read when the transfer runs; one that cannot be read fails it then.
    curl_mime_filedata(part, filePath ? filePath : "");
    curl_mime_type(part, contentType ? contentType : "application/octet-stream");
}

void HTTPRequest::addFormContents(const char* name, const char* value)
{
    if (!isSettable("addFormContents")) return;
    if (curl_mimepart* part = addFormPart(name)) curl_mime_data(part, value ? value : "", CURL_ZERO_TERMINATED);
}

// Makes the form on first need and ties it to this request's handle, so without a handle there is
// no part either. The part belongs to the form and is freed with it.
curl_mimepart* HTTPRequest::addFormPart(const char* name)
{
    if (!_form && _curl) _form = curl_mime_init(_curl);
    curl_mimepart* part = _form ? curl_mime_addpart(_form) : nullptr;
    if (!part) {
        logError("HTTPRequest: cannot add the form part '%s'", name ? name : "");
        return nullptr;
    }
    curl_mime_name(part, name ? name : "");
    return part;
}

// Sets the cookies to send. getCookieString does not return this text but the cookie list curl
// held after the transfer.
void HTTPRequest::setCookieString(const char* cookie)
{
    if (!isSettable("setCookieString")) return;
    if (_curl) curl_easy_setopt(_curl, CURLOPT_COOKIE, cookie ? cookie : "");
}

void HTTPRequest::setAcceptEncoding(int acceptEncoding)
{
    if (!isSettable("setAcceptEncoding") || !_curl) return;
    const char* name = acceptEncoding == kTPHTTPRequestAcceptEncodingGzip      ? "gzip"
                       : acceptEncoding == kTPHTTPRequestAcceptEncodingDeflate ? "deflate"
                                                                               : "identity";
    curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, name);
}

// Limits the whole transfer in seconds; libcurl takes 0 as no limit.
void HTTPRequest::setTimeout(int timeout)
{
    if (!isSettable("setTimeout")) return;
    if (_curl) curl_easy_setopt(_curl, CURLOPT_TIMEOUT, long(timeout));
}

// Hands the request to its thread. Besides a second start, this refuses a request cancelled while
// idle, since _state is then no longer idle.
bool HTTPRequest::start()
{
    // One handle carries one transfer; a second start would share it with the running thread,
    // so the handle is looked at only while no thread has it.
    if (_transferState.load(std::memory_order_acquire) != kTransferIdle || !_curl ||
        _state.load() != kTPHTTPRequestStateIdle) {
        logError("HTTPRequest: start refused, the request is not idle");
        return false;
    }
    // Both states are set before the thread exists; set afterwards, they could overwrite the
    // outcome of a transfer that ended at once.
    _state.store(kTPHTTPRequestStateInProgress, std::memory_order_release);
    _transferState.store(kTransferBusy, std::memory_order_release);
    // The thread uses a bare this, so the request holds itself alive. checkTransferState gives
    // this reference back, or the failure branch below does.
    retain();
    curl_easy_setopt(_curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, writeBodyCallback);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, writeHeaderCallback);
    curl_easy_setopt(_curl, CURLOPT_HEADERDATA, this);
    // curl calls the progress function only with NOPROGRESS off; without it a cancel would not
    // reach the transfer.
    curl_easy_setopt(_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(_curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(_curl, CURLOPT_XFERINFODATA, this);
    // An empty file name reads nothing but turns on curl's cookie engine, which runTransfer later
    // asks for its list.
    curl_easy_setopt(_curl, CURLOPT_COOKIEFILE, "");
    std::string why;
    std::thread transfer = talp::tryStartThread(&why, [this] { runTransfer(); });
    if (!transfer.joinable()) {
        logError("HTTPRequest: start refused, no thread for the transfer: %s", why.c_str());
        // Undoes the state changes and the retain, so the caller may try start again.
        _transferState.store(kTransferIdle, std::memory_order_release);
        _state.store(kTPHTTPRequestStateIdle, std::memory_order_release);
        release();
        return false;
    }
    transfer.detach();
    // The transfer may already be over here; the first update then reports the outcome with no
    // "progress" before it.
    Director::getInstance()->getScheduler()->scheduleUpdate(this, 0, false);
    return true;
}

// Runs on the transfer thread. It finishes the options, performs the transfer, stores the results
// and frees the handle before publishing anything, so whoever sees completed or failed through an
// acquire load also sees the fields written earlier.
void HTTPRequest::runTransfer()
{
    if (!_postFields.empty()) {
        std::string body;
        for (const auto& field : _postFields) {
            char* k = curl_easy_escape(_curl, field.first.c_str(), int(field.first.size()));
            char* v = curl_easy_escape(_curl, field.second.c_str(), int(field.second.size()));
            // Pairs come out in key order, each ending in '&': b=2 and a=1 give "a=1&b=2&". Names
            // and values are escaped first, so a '&' or '=' inside them cannot split a pair.
            body += std::string(k ? k : "") + "=" + (v ? v : "") + "&";
            curl_free(k);
            curl_free(v);
        }
        // The size must be set before COPYPOSTFIELDS, which uses it to decide how many bytes to
        // copy.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (_postData) {
        // The recorded length, so binary bodies go out whole.
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(_postDataLength));
        curl_easy_setopt(_curl, CURLOPT_COPYPOSTFIELDS, _postData);
    }
    curl_slist* headers = nullptr;
    for (const auto& line : _headers)
        headers = curl_slist_append(headers, line.c_str());
    // Set after the post fields, so a form takes their place when both were given.
    if (_form) curl_easy_setopt(_curl, CURLOPT_MIMEPOST, _form);
    // curl keeps a pointer to this list without copying it, hence the free only after the handle
    // is gone.
    curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(_curl);
    curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &_responseCode);
    const char* effective = nullptr;
    curl_easy_getinfo(_curl, CURLINFO_EFFECTIVE_URL, &effective);
    // The effective URL belongs to the handle and is copied before the cleanup below; it is the
    // last address after redirects, used for the log line.
    const std::string url = effective ? effective : "";
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(_curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK && cookies) {
        std::string text;
        for (curl_slist* c = cookies; c; c = c->next)
            text += std::string(c->data) + "\n";
        _cookies = text;
        curl_slist_free_all(cookies);
    }
    // The handle goes first because it still refers to the form and the header list. Nulling both
    // members keeps the later cleanup() from freeing them again.
    curl_easy_cleanup(_curl);
    _curl = nullptr;
    curl_mime_free(_form);
    _form = nullptr;
    curl_slist_free_all(headers);

    _errorCode = int(code);
    if (code != CURLE_OK) {
        const std::string bound = network::boundError(code, _bodyTooLarge);
        // An empty bound text means no engine limit explains the failure, so curl's own wording is
        // used.
        _errorMessage = bound.empty() ? curl_easy_strerror(code) : bound;
        if (_bodyTooLarge) {
            // What came before the bound is no answer: nothing of it is kept or saved.
            std::free(_responseBuffer);
            _responseBuffer = nullptr;
            _responseBufferCapacity = 0;
            _responseDataLength = 0;
        }
        // The script hears "failed"; the line says why. A cancel is the script's own doing.
        if (_state.load(std::memory_order_acquire) != kTPHTTPRequestStateCancelled)
            logError("HTTPRequest: %s failed: %s", url.c_str(), _errorMessage.c_str());
        _state.store(kTPHTTPRequestStateFailed, std::memory_order_release);
    } else {
        _errorMessage.clear();
        // A cancel that came too late for the transfer keeps its state.
        int expected = kTPHTTPRequestStateInProgress;
        _state.compare_exchange_strong(expected, kTPHTTPRequestStateCompleted, std::memory_order_release);
    }
    // Must stay the last access to the object: once the main thread sees closed, it may release
    // the final reference.
    _transferState.store(kTransferClosed, std::memory_order_release);
}

// Appends a chunk to the response buffer, always leaving a zero byte after it. Returning less than
// was offered makes curl end the transfer with a write error.
size_t HTTPRequest::writeBodyCallback(char* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* self = static_cast<HTTPRequest*>(userdata);
    const int64_t n = int64_t(size * nmemb);
    // Counted as decoded: the bound holds whatever the content encoding.
    if (!network::bodyFits(self->_responseDataLength, size * nmemb)) {
        self->_bodyTooLarge = true;
        return 0;
    }
    if (self->_responseBufferCapacity < self->_responseDataLength + n + 1) {
        // Doubled rather than grown in equal steps: where realloc copies (a sanitizer, a crowded
        // heap) a body near the bound was copied two thousand times. Never past the bound and
        // its zero byte.
        const int64_t needed = self->_responseDataLength + n + 1;
        int64_t capacity = std::max<int64_t>(32768, self->_responseBufferCapacity);
        // With 30000 bytes held and 16384 arriving, 46385 are needed, so 32768 doubles to 65536.
        while (capacity < needed)
            capacity *= 2;
        capacity = std::min(capacity, network::kMaxResponseBodyBytes + 1);
        char* grown = static_cast<char*>(std::realloc(self->_responseBuffer, size_t(capacity)));
        // On failure realloc leaves the old block valid and still owned by _responseBuffer, so
        // cleanup() frees it.
        if (!grown) return 0;
        self->_responseBuffer = grown;
        self->_responseBufferCapacity = capacity;
    }
    std::memcpy(self->_responseBuffer + self->_responseDataLength, ptr, size_t(n));
    self->_responseDataLength += n;
    self->_responseBuffer[self->_responseDataLength] = 0;
    return size_t(n);
}

// Each line is kept as curl gives it, line end and status line included. With redirects the
// headers of the intermediate answers are collected too.
size_t HTTPRequest::writeHeaderCallback(char* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* self = static_cast<HTTPRequest*>(userdata);
    self->_responseHeaders.emplace_back(ptr, size * nmemb);
    return size * nmemb;
}

// The header spells the callback with int64_t to do without curl's headers. curl_easy_setopt is
// variadic, so a differing type might pass unnoticed there.
static_assert(std::is_same<curl_off_t, int64_t>::value, "the progress callback's counts are curl_off_t");

// Runs on the transfer thread; the counts are atomics because getters read them from elsewhere. A
// nonzero answer makes curl abort the transfer.
int HTTPRequest::progressCallback(void* userdata, int64_t dltotal, int64_t dlnow, int64_t ultotal, int64_t ulnow)
{
    auto* self = static_cast<HTTPRequest*>(userdata);
    self->_dltotal = double(dltotal);
    self->_dlnow = double(dlnow);
    self->_ultotal = double(ultotal);
    self->_ulnow = double(ulnow);
    return self->_state.load(std::memory_order_acquire) == kTPHTTPRequestStateCancelled ? 1 : 0;
}

// Called each frame from start on. Once the state leaves in progress it unschedules itself, so the
// outcome is told once.
void HTTPRequest::update(float)
{
    const int state = _state.load(std::memory_order_acquire);
    if (state == kTPHTTPRequestStateInProgress) {
        if (_listener) _listener(this, "progress");
        return;
    }
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    scheduler->unscheduleAllForTarget(this);
    // A cancelled state can show while the thread still runs, so the reference is not dropped
    // here; a per-frame check waits for the thread instead. That reference also keeps the object
    // alive through the callbacks below.
    if (_transferState.load(std::memory_order_acquire) != kTransferIdle)
        scheduler->schedule(TP_SCHEDULE_SELECTOR(HTTPRequest::checkTransferState), this, 0, false);
    if (_delegate) {
        if (state == kTPHTTPRequestStateCompleted)
            _delegate->onRequestDone(this);
        else
            _delegate->onRequestError(this);
    }
    if (_listener) {
        const char* name = state == kTPHTTPRequestStateCompleted   ? "completed"
                           : state == kTPHTTPRequestStateCancelled ? "cancelled"
                           : state == kTPHTTPRequestStateFailed    ? "failed"
                                                                   : "unknown";
        _listener(this, name);
    }
}

// The release may destroy the request, so it comes last, after the scheduler has let go of the
// target.
void HTTPRequest::checkTransferState(float)
{
    if (_transferState.load(std::memory_order_acquire) == kTransferBusy) return;
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    release();
}

// The delegate hears nothing more, while a listener of a running request is still told the
// outcome. If the transfer ends between the load and the exchange, the exchange fails and the
// finished state stands.
void HTTPRequest::cancel()
{
    _delegate = nullptr;
    int state = _state.load();
    if (state == kTPHTTPRequestStateIdle || state == kTPHTTPRequestStateInProgress)
        _state.compare_exchange_strong(state, kTPHTTPRequestStateCancelled);
}

std::string HTTPRequest::getResponseHeadersString() const
{
    std::string out;
    for (const auto& line : _responseHeaders)
        out += line;
    return out;
}

// Uses the length, so zero bytes inside the body survive. Read it after the transfer has ended, as
// the thread may move the buffer while it grows.
std::string HTTPRequest::getResponseString() const
{
    return _responseBuffer ? std::string(_responseBuffer, size_t(_responseDataLength)) : std::string();
}

// Answers the bytes written, so 0 stands for an empty body as well as for a failure. Opening with
// "wb" empties an existing file even if the write then fails.
int64_t HTTPRequest::saveResponseData(const char* filename)
{
    FILE* f = filename ? std::fopen(filename, "wb") : nullptr;
    if (!f) {
        logError("HTTPRequest: cannot write '%s'", filename ? filename : "");
        return 0;
    }
    bool ok = true;
    if (_responseDataLength > 0)
        ok = std::fwrite(_responseBuffer, 1, size_t(_responseDataLength), f) == size_t(_responseDataLength);
    // fclose stands first so the file is closed even after a short write; its result also reveals
    // errors in flushing buffered data.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        logError("HTTPRequest: writing '%s' failed", filename);
        return 0;
    }
    return _responseDataLength;
}

// After a finished transfer the handle and form are already null, leaving just the buffers to
// free.
void HTTPRequest::cleanup()
{
    // A running thread owns the handle and the buffers; the retain of start keeps us alive then.
    if (_transferState.load() == kTransferBusy) return;
    _state.store(kTPHTTPRequestStateCleared);
    _postDataLength = 0;
    _responseDataLength = 0;
    _responseBufferCapacity = 0;
    std::free(_postData);
    _postData = nullptr;
    std::free(_responseBuffer);
    _responseBuffer = nullptr;
    if (_curl) curl_easy_cleanup(_curl);
    _curl = nullptr;
    curl_mime_free(_form);
    _form = nullptr;
}

// Adds to the overrides already held; a host given again takes the later agent. From "host =
// agent" the key "host " is trimmed to "host" and the value becomes "agent".
bool HTTPRequest::loadHttpUserAgentOverrides(const char* path)
{
    if (!path || !*path) return false;
    FileUtils* files = FileUtils::getInstance();
    std::string full = files->fullPathForFilename(path);
    if (full.empty()) return false;
    std::string text = files->getStringFromFile(full);
    if (text.empty()) return false;
    int stored = 0;
    size_t pos = 0;
    // Taken after the file has been read, so lookups do not wait on file access.
    std::lock_guard<std::mutex> lock(userAgentMutex());
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Going one past the end stops the loop, while the <= test still lets a last line without
        // a newline through.
        pos = end == std::string::npos ? text.size() + 1 : end + 1;
        size_t first = 0;
        while (first < line.size() && isBlank(line[first]))
            ++first;
        if (first == line.size() || line[first] == '#') continue;
        line = line.substr(first);
        // The first '=' splits the line, so an agent text may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        while (!key.empty() && isBlank(key.back()))
            key.pop_back();
        size_t v = 0;
        while (v < value.size() && isBlank(value[v]))
            ++v;
        if (v < value.size()) value = value.substr(v);
        if (key.empty() || value.empty()) continue;
        userAgentOverrides()[key] = value;
        ++stored;
    }
    return stored > 0;
}

} // namespace extra
} // namespace talp
