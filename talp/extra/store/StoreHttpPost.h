// One HTTPS POST of the store's receipt check: the transfer runs on its own thread and
// its outcome is handed to the delegate from a per-frame update on the main thread.
#pragma once

#include "talp/foundation/Ref.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace talp {
namespace extra {

class StoreHttpPost;

class StoreHttpPostDelegate
{
public:
    virtual ~StoreHttpPostDelegate() {}
    virtual void onRequestDone(StoreHttpPost* request) = 0;
    virtual void onRequestError(StoreHttpPost* request) = 0;
};

class StoreHttpPost : public Ref
{
public:
    // Autoreleased; the delegate is not retained and must outlive the transfer.
    static StoreHttpPost* createWithUrl(StoreHttpPostDelegate* delegate, const std::string& url);
    ~StoreHttpPost() override;

    void addRequestHeader(const std::string& line) { _headers.push_back(line); }
    void setPostData(const std::string& data) { _body = data; }
    // Plain http:// is refused unless allowed; certificates are always checked.
    void setAllowPlainHttp(bool allow) { _allowPlainHttp = allow; }
    void setCaFile(const std::string& path) { _caFile = path; }
    void setTimeout(long seconds) { _timeoutSeconds = seconds; }

    // Keeps itself alive until the delegate has been told; false when already started.
    bool start();

    int getResponseStatusCode() const { return int(_status); }
    const std::string& getResponseString() const { return _response; }
    const std::string& getErrorMessage() const { return _error; }

private:
    void run();
    void poll();

    StoreHttpPostDelegate* _delegate = nullptr;
    std::string _url;
    std::vector<std::string> _headers;
    std::string _body;
    bool _allowPlainHttp = false;
    std::string _caFile;
    long _timeoutSeconds = 30;

    bool _started = false;
    std::thread _thread;
    std::atomic<bool> _finished{false};
    bool _succeeded = false;
    long _status = 0;
    std::string _response;
    std::string _error;
};

} // namespace extra
} // namespace talp
