// Sends HttpRequest objects over libcurl, each on a thread of its own, and hands
// every HttpResponse to its request's callback on the main thread.
#pragma once

#include "talp/network/HttpRequest.h"
#include "talp/network/HttpResponse.h"

#include <memory>
#include <mutex>
#include <string>

namespace talp {

class MainThreadQueue;

namespace network {

class HttpClient
{
public:
    static HttpClient* getInstance();
    static void destroyInstance();

    virtual ~HttpClient();

    // Retains the request and starts its transfer on a detached thread; returns at once.
    // The request must not be changed afterwards.
    void sendNow(HttpRequest* request);

    void setTimeoutForConnect(int value) { _timeoutForConnect = value; }
    int getTimeoutForConnect() const { return _timeoutForConnect; }
    // Time-out of the whole transfer.
    void setTimeoutForRead(int value) { _timeoutForRead = value; }
    int getTimeoutForRead() const { return _timeoutForRead; }

    // Certificate authorities for https peers; empty uses the system's trusted store.
    // Peer and host verification stay on either way.
    void setSSLVerification(const std::string& caFile);
    std::string getSSLVerification();

    // The settings one transfer runs with, copied when it is sent.
    struct Settings
    {
        int timeoutForConnect;
        int timeoutForRead;
        std::string caFile;
    };

private:
    HttpClient();

    static void networkThreadAlone(HttpResponse* response, Settings settings, std::shared_ptr<MainThreadQueue> queue);
    static void deliver(HttpResponse* response);

    int _timeoutForConnect = 30;
    int _timeoutForRead = 60;
    std::mutex _caMutex;
    std::string _caFile;
};

} // namespace network
} // namespace talp
