// A WebSocket client over libwebsockets. Each connection runs on a worker thread
// that owns the library context; init, send, close and getReadyState are called on
// the main thread, and the delegate hears open, message, close and error there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct lws;
struct lws_context;
struct lws_protocols;

namespace talp {

class MainThreadQueue;

namespace network {

class WebSocketWorker;

class WebSocket
{
public:
    enum class State
    {
        CONNECTING = 0,
        OPEN = 1,
        CLOSING = 2,
        CLOSED = 3,
    };

    enum class ErrorCode
    {
        CONNECTION_FAILURE = 1,
        // The peer broke a rule of the engine's; the connection is closed with the code named.
        MESSAGE_TOO_BIG = 2, // 1009: past kMaxMessageBytes
        INVALID_TEXT = 3,    // 1007: a text message that is not UTF-8
    };

    // The engine's bound on one incoming message (all its fragments), whatever its frames claim.
    static constexpr int64_t kMaxMessageBytes = int64_t(16) << 20;

    // One message as the delegate receives it; text payloads are followed by a
    // zero byte that len does not count.
    struct MessageData
    {
        char* bytes = nullptr;
        int64_t len = 0;
        int64_t issued = 0;
        bool isBinary = false;
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void onOpen(WebSocket* ws) = 0;
        virtual void onMessage(WebSocket* ws, const MessageData& data) = 0;
        virtual void onClose(WebSocket* ws) = 0;
        virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
    };

    WebSocket();
    virtual ~WebSocket();

    // "ws://host[:port][/path]" or "wss://..."; starts the worker and returns
    // without waiting for the connection. Call once.
    bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr);

    // Queued only while open; otherwise dropped.
    void send(const std::string& message);
    void send(const unsigned char* binaryMsg, unsigned int len);

    void close();
    State getReadyState();
    // What the last error said, naming the bound or rule and the close code; for the
    // delegate's onError (main thread).
    const std::string& getErrorText() const { return _errorText; }

    // Called by the library on the worker thread.
    int onConnectionCallback(struct lws* wsi, int reason, void* in, size_t len);

private:
    friend class WebSocketWorker;

    void queueMessage(bool binary, const char* bytes, size_t len);
    void wakeWorker();
    void workerLoop();
    void onConnectionError();
    void onConnectionOpened(struct lws* wsi);
    void onConnectionClosed();
    int onClientReceivedData(struct lws* wsi, void* in, size_t len);
    // Drops what came of the message, has the connection closed with closeCode and tells the
    // delegate.
    int refuseMessage(struct lws* wsi, ErrorCode error, int closeCode, const std::string& reason,
                      const std::string& text);
    void onClientWritable(struct lws* wsi);
    // Runs f on the main thread unless this socket has been destroyed by then.
    void deliver(std::function<void()> f);

    std::mutex _readyStateMutex;
    State _readyState = State::CONNECTING;
    std::string _host;
    int _port = 80;
    std::string _path;
    std::vector<char> _receivedData;
    std::string _errorText;
    std::unique_ptr<WebSocketWorker> _worker;
    struct lws* _wsInstance = nullptr;
    std::mutex _contextMutex;
    struct lws_context* _wsContext = nullptr;
    std::shared_ptr<std::atomic<bool>> _isDestroyed;
    Delegate* _delegate = nullptr;
    int _SSLConnection = 0;
    // The authorities of "wss://" connections, found before the worker starts.
    std::string _caFile;
    std::vector<std::string> _protocolNames;
    struct lws_protocols* _wsProtocols = nullptr;
    // The main thread's queue, not its scheduler: a socket thread may outlive the director.
    std::shared_ptr<MainThreadQueue> _mainThread;
};

} // namespace network
} // namespace talp
