#include "talp/network/WebSocket.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/foundation/UnicodeConversion.h"
#include "talp/network/TlsShare.h"
#include "talp/platform/FileUtils.h"

#include <libwebsockets.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

namespace talp {
namespace network {

namespace {

constexpr size_t RECEIVE_RESERVE = 4096;
constexpr size_t FRAME_PAYLOAD = 65536;
constexpr int SERVICE_MS = 50;

int websocketCallback(struct lws* wsi, enum lws_callback_reasons reason, void* /*user*/, void* in, size_t len)
{
    if (!wsi) return 0;
    lws_context* context = lws_get_context(wsi);
    if (!context) return 0;
    auto* ws = static_cast<WebSocket*>(lws_context_user(context));
    if (!ws) return 0;
    return ws->onConnectionCallback(wsi, int(reason), in, len);
}

void discardLog(int, const char*) {}

bool isUtf8(const std::vector<char>& bytes)
{
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const int extra = utf8TrailingBytes(s[i]);
        if (extra < 1 || extra > 3 || size_t(extra) >= n - i || !isLegalUtf8Sequence(s + i, extra + 1)) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// The library's TLS set-up (OpenSSL's start and the slot its connections keep their data in)
// runs as a context is made with DO_SSL_GLOBAL_INIT, and each run takes a new slot: a handshake
// under way in another context then no longer finds its data and fails. So it runs once, with
// the process's first secure context; later ones get their client TLS on their own vhost,
// which takes no slot, and are made while other sockets' handshakes go on. Guarded by
// tlsSetupMutex.
bool g_tlsLibrarySetUp = false;

// Under tlsSetupMutex. Null when the library refused it (its authorities not loaded).
lws_context* makeSecureContext(lws_context_creation_info info)
{
    if (!g_tlsLibrarySetUp) {
        info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        lws_context* context = lws_create_context(&info);
        g_tlsLibrarySetUp = context != nullptr;
        return context;
    }
    lws_context* context = lws_create_context(&info);
    lws_vhost* vhost = context ? lws_get_vhost_by_name(context, "default") : nullptr;
    // Here the option asks for the vhost's client TLS alone.
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    if (context && (!vhost || lws_init_vhost_client_ssl(&info, vhost) != 0)) {
        lws_context_destroy(context);
        return nullptr;
    }
    return context;
}

} // namespace

// One queued outgoing message and the frame being written from it.
struct OutgoingMessage
{
    bool binary = false;
    std::vector<char> bytes; // text payloads carry a terminating zero
    int64_t len = 0;
    int64_t issued = 0;
    std::vector<unsigned char> frame; // LWS_PRE reserved bytes, then the fragment
};

class WebSocketWorker
{
public:
    std::mutex queueMutex;
    std::list<std::unique_ptr<OutgoingMessage>> queue;
    std::thread thread;
    WebSocket* ws = nullptr;
    std::atomic<bool> stopRequested{false};
    // A script close of an open connection sends a close frame (1000) and waits a
    // little for the peer's answer, so peers see a normal close instead of 1006.
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> closeSent{false};
    std::atomic<bool> connectionEnded{false};
    std::chrono::steady_clock::time_point closeDeadline;
    // A message the engine refused: its close frame goes out at the next writable callback (the
    // library crashed when a receive callback ended the connection with a close reason), and the
    // worker waits a little for the answer. The fields but the flag are the worker's own.
    std::atomic<bool> refused{false};
    bool refusalSent = false;
    int refusalCode = 0;
    std::string refusalReason;
    std::chrono::steady_clock::time_point refusalDeadline;
};

WebSocket::WebSocket() : _isDestroyed(std::make_shared<std::atomic<bool>>(false))
{
    _receivedData.reserve(RECEIVE_RESERVE);
}

WebSocket::~WebSocket()
{
    if (_worker) {
        _worker->stopRequested = true;
        wakeWorker();
        if (_worker->thread.joinable()) _worker->thread.join();
        std::lock_guard<std::mutex> lock(_worker->queueMutex);
        _worker->queue.clear();
    }
    delete[] _wsProtocols;
    *_isDestroyed = true;
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols)
{
    _delegate = &delegate;
    _mainThread = MainThreadQueue::current();

    std::string rest = url;
    if (rest.compare(0, 5, "ws://") == 0) {
        rest = rest.substr(5);
        _port = 80;
        _SSLConnection = 0;
    } else if (rest.compare(0, 6, "wss://") == 0) {
        rest = rest.substr(6);
        _port = 443;
        _SSLConnection = 1;
    } else {
        _port = 80;
        _SSLConnection = 0;
    }
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) _port = std::atoi(rest.substr(colon + 1).c_str());
    const size_t slash = rest.find('/');
    _path = slash != std::string::npos ? "/" + rest.substr(slash + 1) : "/";
    _host = rest.substr(0, colon != std::string::npos ? colon : slash);

    _protocolNames.clear();
    if (protocols && !protocols->empty()) {
        _protocolNames = *protocols;
    } else {
        _protocolNames.push_back("default-protocol");
    }
    _wsProtocols = new lws_protocols[_protocolNames.size() + 1];
    std::memset(_wsProtocols, 0, sizeof(lws_protocols) * (_protocolNames.size() + 1));
    for (size_t i = 0; i < _protocolNames.size(); ++i) {
        _wsProtocols[i].name = _protocolNames[i].c_str();
        _wsProtocols[i].callback = websocketCallback;
        _wsProtocols[i].rx_buffer_size = FRAME_PAYLOAD;
    }

    // Resolved here: the search paths and their cache are the main thread's, and the worker
    // may still run after the file service has gone.
    if (_SSLConnection) {
        FileUtils* files = FileUtils::getInstance();
        _caFile = files ? files->fullPathForFilename("wssca.pem") : "wssca.pem";
    }

    _worker = std::make_unique<WebSocketWorker>();
    _worker->ws = this;
    std::string why;
    _worker->thread = talp::tryStartThread(&why, &WebSocket::workerLoop, this);
    if (!_worker->thread.joinable()) {
        logError("WebSocket: cannot start the socket's thread for %s: %s", url.c_str(), why.c_str());
        _worker.reset();
        return false;
    }
    return true;
}

void WebSocket::workerLoop()
{
    // The level and emitter are the library's globals, set once for the process. No level is
    // on: the library formats every enabled message into one static buffer before the emitter
    // (which discards it) sees it, and two socket threads did that at once.
    static std::once_flag logLevelSet;
    std::call_once(logLevelSet, [] { lws_set_log_level(0, discardLog); });

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = _wsProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    if (_SSLConnection) info.client_ssl_ca_filepath = _caFile.c_str();
    lws_context* context = nullptr;
    if (_SSLConnection) {
        // The context loads its authorities now: one TLS set-up at a time in the process, the
        // library's own only once (see g_tlsLibrarySetUp).
        std::lock_guard<std::mutex> lock(tlsSetupMutex());
        if (!_worker->stopRequested) context = makeSecureContext(info);
    } else {
        context = lws_create_context(&info);
    }
    // Closed or destroyed while it waited: nothing more to report.
    if (!context && _worker->stopRequested) return;
    {
        std::lock_guard<std::mutex> lock(_contextMutex);
        _wsContext = context;
    }

    if (!context) {
        // Without a context no close report would ever come: say so here.
        onConnectionError();
        onConnectionClosed();
        return;
    }

    bool connect = false;
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        // A close that came before the context existed stays a close.
        if (_readyState != State::CLOSED && !_worker->stopRequested) {
            _readyState = State::CONNECTING;
            connect = true;
        }
    }
    if (connect) {
        const std::string hostHeader = _host + ":" + std::to_string(_port);
        std::string protocolList;
        for (size_t i = 0; i < _protocolNames.size(); ++i) {
            if (i) protocolList += ", ";
            protocolList += _protocolNames[i];
        }
        lws_client_connect_info ci;
        std::memset(&ci, 0, sizeof(ci));
        ci.context = context;
        ci.address = _host.c_str();
        ci.port = _port;
        ci.ssl_connection = _SSLConnection ? LCCSCF_USE_SSL : 0;
        ci.path = _path.c_str();
        ci.host = hostHeader.c_str();
        ci.origin = hostHeader.c_str();
        ci.protocol = protocolList.c_str();
        ci.ietf_version_or_minus_one = -1;
        _wsInstance = lws_client_connect_via_info(&ci);
        if (!_wsInstance) onConnectionError();
    }

    while (!_worker->stopRequested) {
        bool service = false;
        {
            std::lock_guard<std::mutex> lock(_readyStateMutex);
            service = _readyState != State::CLOSING && _readyState != State::CLOSED;
        }
        if (!service && _worker->closeRequested && !_worker->connectionEnded && _wsInstance &&
            std::chrono::steady_clock::now() < _worker->closeDeadline) {
            service = true;
            if (!_worker->closeSent) lws_callback_on_writable(_wsInstance);
        }
        // Also under a script's close that came meanwhile: the refusal's close frame goes first.
        if (_worker->refused && !_worker->connectionEnded && _wsInstance &&
            std::chrono::steady_clock::now() < _worker->refusalDeadline) {
            service = true;
            if (!_worker->refusalSent) lws_callback_on_writable(_wsInstance);
        }
        if (!service) {
            _worker->stopRequested = true;
            break;
        }
        bool pending = false;
        {
            std::lock_guard<std::mutex> lock(_worker->queueMutex);
            pending = !_worker->queue.empty();
        }
        if (pending && _wsInstance) lws_callback_on_writable(_wsInstance);
        lws_service(context, SERVICE_MS);
    }

    {
        std::lock_guard<std::mutex> lock(_contextMutex);
        _wsContext = nullptr;
    }
    lws_context_destroy(context);
    _wsInstance = nullptr;
}

void WebSocket::wakeWorker()
{
    std::lock_guard<std::mutex> lock(_contextMutex);
    if (_wsContext) lws_cancel_service(_wsContext);
}

void WebSocket::deliver(std::function<void()> f)
{
    std::shared_ptr<std::atomic<bool>> destroyed = _isDestroyed;
    _mainThread->post([destroyed, f] {
        if (!*destroyed) f();
    });
}

int WebSocket::onConnectionCallback(struct lws* wsi, int reason, void* in, size_t len)
{
    switch (reason) {
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        onConnectionError();
        break;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        onConnectionOpened(wsi);
        break;
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_PROTOCOL_DESTROY:
        if (_worker) _worker->connectionEnded = true;
        onConnectionClosed();
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return onClientReceivedData(wsi, in, len);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        if (_worker && _worker->refused) {
            if (_worker->refusalSent) break;
            _worker->refusalSent = true;
            std::string& reason = _worker->refusalReason;
            lws_close_reason(wsi, lws_close_status(_worker->refusalCode), reinterpret_cast<unsigned char*>(&reason[0]),
                             reason.size());
            return -1;
        }
        if (_worker && _worker->closeRequested) {
            // What was sent before the close goes out first (within the close deadline).
            bool queued = false;
            {
                std::lock_guard<std::mutex> lock(_worker->queueMutex);
                queued = !_worker->queue.empty();
            }
            if (queued && !_worker->closeSent) {
                onClientWritable(wsi);
                lws_callback_on_writable(wsi);
                break;
            }
            if (!_worker->closeSent.exchange(true)) {
                lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
                return -1;
            }
            break;
        }
        onClientWritable(wsi);
        break;
    default:
        break;
    }
    return 0;
}

void WebSocket::onConnectionError()
{
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        _readyState = State::CLOSING;
    }
    deliver([this] { _delegate->onError(this, ErrorCode::CONNECTION_FAILURE); });
}

void WebSocket::onConnectionOpened(struct lws* wsi)
{
    lws_callback_on_writable(wsi);
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        _readyState = State::OPEN;
    }
    deliver([this] { _delegate->onOpen(this); });
}

void WebSocket::onConnectionClosed()
{
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        if (_readyState == State::CLOSED) return;
        _readyState = State::CLOSED;
    }
    _worker->stopRequested = true;
    deliver([this] {
        if (_worker && _worker->thread.joinable()) _worker->thread.join();
        _delegate->onClose(this);
    });
}

int WebSocket::refuseMessage(struct lws* wsi, ErrorCode error, int closeCode, const std::string& reason,
                             const std::string& text)
{
    _receivedData = std::vector<char>();
    _receivedData.reserve(RECEIVE_RESERVE);
    logError("%s", text.c_str());
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        if (_readyState == State::OPEN) _readyState = State::CLOSING;
    }
    _worker->refusalCode = closeCode;
    _worker->refusalReason = reason.substr(0, 123);
    _worker->refusalDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // A script close from now on sends nothing of its own.
    _worker->closeSent = true;
    _worker->refused = true;
    lws_callback_on_writable(wsi);
    deliver([this, error, text] {
        _errorText = text;
        _delegate->onError(this, error);
    });
    return 0;
}

int WebSocket::onClientReceivedData(struct lws* wsi, void* in, size_t len)
{
    // What comes after a refusal is dropped until the close goes out.
    if (_worker->refused) return 0;
    // A frame's claimed length counts before its bytes come: memory stays within the bound.
    const size_t remaining = lws_remaining_packet_payload(wsi);
    const size_t limit = size_t(kMaxMessageBytes);
    if (len > limit || remaining > limit - len || _receivedData.size() > limit - len - remaining) {
        return refuseMessage(wsi, ErrorCode::MESSAGE_TOO_BIG, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                             "message larger than " + std::to_string(kMaxMessageBytes) + " bytes",
                             "WebSocket: a message from " + _host + " is larger than the bound of " +
                                 std::to_string(kMaxMessageBytes >> 20) + " MiB (" + std::to_string(kMaxMessageBytes) +
                                 " bytes); closed with 1009");
    }
    if (in && len > 0) {
        const char* bytes = static_cast<const char*>(in);
        _receivedData.insert(_receivedData.end(), bytes, bytes + len);
    }
    if (remaining > 0 || !lws_is_final_fragment(wsi)) return 0;

    const bool binary = lws_frame_is_binary(wsi) != 0;
    if (!binary && !isUtf8(_receivedData))
        return refuseMessage(wsi, ErrorCode::INVALID_TEXT, LWS_CLOSE_STATUS_INVALID_PAYLOAD, "text not UTF-8",
                             "WebSocket: a text message from " + _host + " is not UTF-8; closed with 1007");

    auto message = std::make_shared<std::vector<char>>(std::move(_receivedData));
    _receivedData = std::vector<char>();
    _receivedData.reserve(RECEIVE_RESERVE);
    const int64_t length = int64_t(message->size());
    if (!binary) message->push_back('\0');
    deliver([this, message, length, binary] {
        MessageData data;
        data.bytes = message->empty() ? nullptr : message->data();
        data.len = length;
        data.issued = 0;
        data.isBinary = binary;
        _delegate->onMessage(this, data);
    });
    return 0;
}

void WebSocket::onClientWritable(struct lws* wsi)
{
    std::lock_guard<std::mutex> lock(_worker->queueMutex);
    if (_worker->queue.empty()) return;
    OutgoingMessage* msg = _worker->queue.front().get();

    const int64_t remaining = msg->len - msg->issued;
    const size_t n = size_t(std::min<int64_t>(remaining, int64_t(FRAME_PAYLOAD)));
    if (msg->frame.empty()) {
        msg->frame.resize(LWS_PRE + n);
        if (n) std::memcpy(msg->frame.data() + LWS_PRE, msg->bytes.data() + msg->issued, n);
    }
    int writeProtocol;
    if (msg->issued == 0) {
        writeProtocol = msg->binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT;
        if (msg->len > int64_t(FRAME_PAYLOAD)) writeProtocol |= LWS_WRITE_NO_FIN;
    } else {
        writeProtocol = LWS_WRITE_CONTINUATION;
        if (remaining > int64_t(FRAME_PAYLOAD)) writeProtocol |= LWS_WRITE_NO_FIN;
    }

    // The library buffers whatever the socket does not take at once and reports the
    // whole fragment as written, so a fragment is either written or failed.
    const int written = lws_write(wsi, msg->frame.data() + LWS_PRE, n, lws_write_protocol(writeProtocol));
    if (written < 0) {
        _worker->queue.pop_front();
        _worker->stopRequested = true;
        return;
    }
    msg->issued += int64_t(n);
    msg->frame.clear();
    if (msg->issued >= msg->len) _worker->queue.pop_front();
}

void WebSocket::queueMessage(bool binary, const char* bytes, size_t len)
{
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        if (_readyState != State::OPEN) return;
    }
    auto msg = std::make_unique<OutgoingMessage>();
    msg->binary = binary;
    msg->bytes.assign(bytes, bytes + len);
    if (!binary) msg->bytes.push_back('\0');
    msg->len = int64_t(len);
    {
        std::lock_guard<std::mutex> lock(_worker->queueMutex);
        _worker->queue.push_back(std::move(msg));
    }
    wakeWorker();
}

void WebSocket::send(const std::string& message)
{
    queueMessage(false, message.data(), message.size());
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len)
{
    queueMessage(true, reinterpret_cast<const char*>(binaryMsg), binaryMsg ? len : 0);
}

void WebSocket::close()
{
    bool wasOpen = false;
    if (_worker) _worker->closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    {
        std::lock_guard<std::mutex> lock(_readyStateMutex);
        if (_readyState == State::CLOSED) return;
        wasOpen = _readyState == State::OPEN;
        _readyState = State::CLOSED;
    }
    if (_worker) {
        // After a refusal the worker still sends its close frame (within its deadline).
        if (wasOpen || _worker->refused)
            _worker->closeRequested = true;
        else
            _worker->stopRequested = true;
        wakeWorker();
        if (_worker->thread.joinable()) _worker->thread.join();
    }
    if (_delegate) _delegate->onClose(this);
}

WebSocket::State WebSocket::getReadyState()
{
    std::lock_guard<std::mutex> lock(_readyStateMutex);
    return _readyState;
}

} // namespace network
} // namespace talp
