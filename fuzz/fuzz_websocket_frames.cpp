// What a WebSocket server sends the client after its handshake: the first byte chooses how the
// rest reaches the client (0 at once, else in pieces of that many bytes), the rest is the
// server's frames as they go on the wire (any length form, masked or not, fragments, control
// frames, close codes). A loopback peer on 127.0.0.1 answers the client's handshake properly
// and then sends them. The client must hand on only whole messages, text with its zero byte,
// never more bytes than came, and report its close exactly once and last; and where the stream
// is plainly valid, exactly the messages it carries before its close frame, in order.
#include "talp/foundation/MainThreadQueue.h"
#include "talp/network/WebSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_listener = -1;
int g_port = 0;

uint32_t rotl(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

// The handshake's accept value needs SHA-1; the engine has none of its own to call.
std::string sha1(const std::string& text)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string m = text;
    const uint64_t bits = uint64_t(text.size()) * 8;
    m += char(0x80);
    while (m.size() % 64 != 56)
        m += char(0);
    for (int i = 7; i >= 0; --i)
        m += char(bits >> (i * 8));
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(uint8_t(m[block + i * 4])) << 24 | uint32_t(uint8_t(m[block + i * 4 + 1])) << 16 |
                   uint32_t(uint8_t(m[block + i * 4 + 2])) << 8 | uint32_t(uint8_t(m[block + i * 4 + 3]));
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string out;
    for (uint32_t v : h)
        for (int i = 3; i >= 0; --i)
            out += char(v >> (i * 8));
    return out;
}

std::string base64(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return out;
}

std::string headerValue(const std::string& request, const std::string& lowerName)
{
    std::string lower = request;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\n" + lowerName + ":");
    if (at == std::string::npos) return std::string();
    size_t begin = at + 3 + lowerName.size();
    const size_t end = request.find("\r\n", begin);
    while (begin < end && request[begin] == ' ')
        ++begin;
    return request.substr(begin, end - begin);
}

void sendAll(int fd, const char* bytes, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// One connection: the handshake answered, the frames sent in pieces, then the peer's end
// closed for writing and what the client still sends read until it closes (bounded).
void serveOnce(std::string frames, size_t piece)
{
    pollfd p{g_listener, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return;
    const int fd = accept(g_listener, nullptr, nullptr);
    if (fd < 0) return;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    char buffer[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd r{fd, POLLIN, 0};
        if (poll(&r, 1, 100) != 1) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
    }
    const std::string accept =
        base64(sha1(headerValue(request, "sec-websocket-key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " +
                               accept + "\r\nSec-WebSocket-Protocol: default-protocol\r\n\r\n";
    sendAll(fd, answer.data(), answer.size());
    for (size_t at = 0; at < frames.size(); at += piece)
        sendAll(fd, frames.data() + at, std::min(piece, frames.size() - at));
    shutdown(fd, SHUT_WR);
    until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        pollfd r{fd, POLLIN, 0};
        if (poll(&r, 1, 100) != 1) continue;
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    close(fd);
}

// The messages (binary?, bytes) a stream that any client must accept carries up to its close
// frame or its end; false when it holds anything a client may refuse or treat its own way
// (masks, reserved bits, unknown opcodes, long forms not needed, broken fragment order, text
// beyond ASCII, empty messages), for which only the rules above are checked.
bool expectedMessages(const uint8_t* p, size_t n, std::vector<std::pair<bool, std::string>>& out)
{
    bool inMessage = false, binary = false, closed = false;
    std::string held;
    for (size_t at = 0; at < n;) {
        if (n - at < 2) break;
        const bool fin = p[at] & 0x80;
        const int op = p[at] & 15;
        if ((p[at] & 0x70) || (p[at + 1] & 0x80)) return false;
        uint64_t length = p[at + 1] & 127;
        size_t head = 2;
        if (length == 126) {
            if (n - at < 4) break;
            length = uint64_t(p[at + 2]) << 8 | p[at + 3];
            if (length < 126) return false;
            head = 4;
        } else if (length == 127) {
            if (n - at < 10) break;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = length << 8 | p[at + 2 + i];
            if (length < 65536 || length >> 63) return false;
            head = 10;
        }
        // The rest never came: what was whole before it is all.
        if (n - at - head < length) break;
        const std::string body(reinterpret_cast<const char*>(p + at + head), size_t(length));
        switch (op) {
        case 0:
            if (!inMessage || body.empty()) return false;
            held += body;
            if (fin) {
                out.emplace_back(binary, held);
                inMessage = false;
            }
            break;
        case 1:
        case 2:
            if (inMessage || body.empty()) return false;
            binary = op == 2;
            if (fin)
                out.emplace_back(binary, body);
            else {
                inMessage = true;
                held = body;
            }
            break;
        case 8:
            if (!fin || length > 125) return false;
            closed = true;
            break;
        case 9:
        case 10:
            if (!fin || length > 125) return false;
            break;
        default:
            return false;
        }
        if (closed) break;
        at += head + size_t(length);
    }
    for (const auto& m : out)
        if (!m.first)
            for (char c : m.second)
                if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

class Listener : public talp::network::WebSocket::Delegate
{
public:
    void onOpen(talp::network::WebSocket*) override
    {
        if (opened || closed || messages) std::abort();
        opened = true;
    }
    void onMessage(talp::network::WebSocket*, const talp::network::WebSocket::MessageData& data) override
    {
        if (!opened || closed || data.len < 0) std::abort();
        if (data.len > 0 && !data.bytes) std::abort();
        if (!data.isBinary && (!data.bytes || data.bytes[data.len] != '\0')) std::abort();
        // Every byte is read, so the sanitizer sees a short buffer.
        for (int64_t i = 0; i < data.len; ++i)
            sum += uint8_t(data.bytes[i]);
        ++messages;
        bytes += uint64_t(data.len);
        got.emplace_back(data.isBinary, std::string(data.bytes ? data.bytes : "", size_t(data.len)));
    }
    void onClose(talp::network::WebSocket*) override
    {
        if (closed) std::abort();
        closed = true;
    }
    void onError(talp::network::WebSocket*, const talp::network::WebSocket::ErrorCode&) override
    {
        if (closed) std::abort();
    }

    bool opened = false;
    bool closed = false;
    int messages = 0;
    uint64_t bytes = 0;
    unsigned sum = 0;
    std::vector<std::pair<bool, std::string>> got;
};

// The main thread's queue, run until done or a bound of time.
template <class Done> void pumpUntil(const std::shared_ptr<talp::MainThreadQueue>& queue, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (!done() && std::chrono::steady_clock::now() < until) {
        for (auto& f : queue->takeAll())
            f();
        usleep(200);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(g_listener, 4) != 0 ||
        getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(g_listener);
        g_listener = -1;
        return 0;
    }
    g_port = ntohs(a.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_listener < 0 || size < 1 || size > 256 * 1024) return 0;
    const size_t piece = data[0] == 0 ? size : data[0];
    std::shared_ptr<talp::MainThreadQueue> queue = talp::MainThreadQueue::current();
    std::thread peer(serveOnce, std::string(reinterpret_cast<const char*>(data + 1), size - 1), piece);
    Listener listener;
    {
        talp::network::WebSocket socket;
        if (!socket.init(listener, "ws://127.0.0.1:" + std::to_string(g_port) + "/fuzz")) std::abort();
        pumpUntil(queue, [&] { return listener.closed; });
        // A close that never comes is a fault: the peer has hung up.
        if (!listener.closed) std::abort();
        peer.join();
        if (listener.bytes > size - 1) std::abort();
        std::vector<std::pair<bool, std::string>> expected;
        if (expectedMessages(data + 1, size - 1, expected) && listener.got != expected) std::abort();
    }
    // Nothing reaches the delegate after the socket is gone.
    for (auto& f : queue->takeAll())
        f();
    return 0;
}
