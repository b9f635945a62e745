// The other side of the relay's protocols for tests and benchmarks: a key issuer, the
// message and key ciphers written afresh from the shared constants, record builders,
// loopback peers (API servers, defenders) and the hooks that point the relay at them.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

using Bytes = std::vector<uint8_t>;

uint32_t ip(const char* dotted); // network order
// 192.0.2.n (documentation range: never contacted), network order.
uint32_t addr(int n);
uint64_t steadyMs();
uint64_t steadyNs();
void sleepMs(int ms);

// Polls done every 5 ms for up to ms milliseconds of real time; its last answer. The bound
// is generous: a loaded machine only makes the wait longer.
template <typename F> bool eventually(F done, int ms = 30000)
{
    const uint64_t end = steadyMs() + static_cast<uint64_t>(ms);
    while (steadyMs() < end) {
        if (done()) return true;
        sleepMs(5);
    }
    return done();
}

template <typename T> T get(const uint8_t* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void put(uint8_t* p, T v)
{
    memcpy(p, &v, sizeof v);
}

// Peer-side protocol arithmetic.
uint32_t checksum(const uint8_t* m, size_t n, size_t field);
void seal(uint8_t* m, size_t n, size_t field);
void encipherMessage(uint8_t* m, size_t n, uint64_t seed);
void decipherMessage(uint8_t* m, size_t n, uint64_t seed);
void encipherKey(uint8_t* m, size_t n, uint64_t seed);
std::string base64(const Bytes& b);

struct KeySpec
{
    uint64_t projectId = 4242;
    std::vector<std::vector<uint32_t>> groups;
    // When set, written as the group count in place of groups.size().
    int64_t groupCountField = -1;
    uint64_t seed = 0x1122334455667788ull;
    // The decoded record length (at least 2512 keeps the seed).
    size_t recordSize = 2512;
};
std::string issueKey(const KeySpec& spec, bool prefix = true);

struct ServerSpec
{
    uint32_t addr;
    uint16_t port; // host order
};
struct SettingsSpec
{
    uint32_t status = 200;
    uint32_t appStatus = 1;
    uint32_t onlineLimit = 100;
    uint32_t uploadKiB = 0;
    uint32_t downloadKiB = 0;
    uint32_t clientAddr = 0;
    uint64_t serverTime = 0;
    std::vector<ServerSpec> servers;
    int64_t serverCountField = -1;
};
Bytes buildSettings(const SettingsSpec& s);

struct RoomSpec
{
    uint64_t id;
    uint32_t priority;
    uint32_t router;
    uint32_t defenders[3];
};
Bytes buildRoomList(const std::vector<RoomSpec>& rooms);

// A listening socket on 127.0.0.1 with a port chosen by the system, or on the address and
// port given (network order, host order): the relay in a program dials the ports it derives.
class Listener
{
public:
    Listener();
    Listener(uint32_t addr, uint16_t port);
    ~Listener();
    uint16_t port() const { return _port; }
    // False when the address and port could not be bound.
    bool listening() const { return _fd >= 0; }
    // Accepts one connection within `timeoutMs`; -1 when none.
    int accept(int timeoutMs);
    void close();

private:
    int _fd = -1;
    uint16_t _port = 0;
};

// Blocking helpers with a time bound; false on timeout, close or error.
bool readExact(int fd, uint8_t* out, size_t n, int timeoutMs);
bool writeAll(int fd, const uint8_t* p, size_t n, int timeoutMs = 5000);
uint16_t freePort();
// A blocking TCP connection to 127.0.0.1:port; -1 when refused.
// receiveBuffer > 0: the socket's receive buffer, fixed at that size (the system then grows it
// no further as a client reads).
int connectLoopback(uint16_t port, int receiveBuffer = 0);

// Runs `serve(fd)` for every connection on its own thread until stopped.
class PeerServer
{
public:
    explicit PeerServer(std::function<void(int fd)> serve);
    // On a given address and port (see Listener).
    PeerServer(std::function<void(int fd)> serve, uint32_t addr, uint16_t port);
    virtual ~PeerServer();
    uint16_t port() const { return _listener.port(); }
    bool listening() const { return _listener.listening(); }
    void stop();
    bool stopping() const { return _stop.load(); }
    int accepted() const { return _accepted.load(); }
    // Processor seconds its threads have used so far (benchmarks tell them from the relay's).
    double cpuSeconds();

private:
    void acceptLoop();
    Listener _listener;
    std::function<void(int)> _serve;
    std::atomic<bool> _stop{false};
    std::atomic<int> _accepted{0};
    std::thread _acceptor;
    std::mutex _mutex;
    std::vector<std::thread> _workers;
    std::vector<int> _fds;
};

// An API server: hello, then settings / room list replies and the persistent link.
class FakeApiServer
{
public:
    struct Options
    {
        uint32_t helloStatus = 200;
        bool badChecksum = false;
        // 88 bytes from a random source in place of the hello.
        bool randomHello = false;
        int helloDelayMs = 0;
        bool sendHello = true;
        uint64_t seed = 0xA1B2C3D4E5F60718ull;
        // Listens there (network order, host order) instead of on a port the system chooses.
        uint32_t bindAddr = 0;
        uint16_t bindPort = 0;
    };
    FakeApiServer();
    explicit FakeApiServer(const Options& o);
    ~FakeApiServer();
    uint16_t port() const { return _server->port(); }
    bool listening() const { return _server->listening(); }
    void setSettings(const Bytes& b);
    void setRoomList(const Bytes& b);
    // Pushed once in answer to each keep-alive (empty: no push).
    void setKeepAlivePush(const Bytes& push);
    int count(uint32_t command) const;
    int hellos() const { return _hellos.load(); }
    // Requests of one command as received (deciphered).
    std::vector<Bytes> requests(uint32_t command) const;
    void stop();
    double cpuSeconds() { return _server->cpuSeconds(); }

private:
    void serve(int fd);
    Options _o;
    mutable std::mutex _mutex;
    Bytes _settings, _rooms, _push;
    std::map<uint32_t, std::vector<Bytes>> _requests;
    std::atomic<int> _hellos{0};
    std::unique_ptr<PeerServer> _server;
    // What serving reads: a connection may be served before _server is assigned.
    std::atomic<bool> _stopping{false};
};

// A defender: sends its hello; after a valid enciphered login it answers with `answerStatus`
// and hands the socket (now forwarded) to `onForwarded`, which owns it from then on.
class FakeDefender
{
public:
    struct Options
    {
        int helloDelayMs = 0;
        bool sendHello = true;
        uint32_t answerStatus = 200;
        uint64_t seed = 0x0F1E2D3C4B5A6978ull;
        // Polled before each hello, which waits while it answers true.
        std::function<bool()> holdHello;
        // As for FakeApiServer.
        uint32_t bindAddr = 0;
        uint16_t bindPort = 0;
    };
    FakeDefender(const Options& o, std::function<void(int fd, uint32_t router)> onForwarded = nullptr);
    ~FakeDefender();
    uint16_t port() const { return _server->port(); }
    bool listening() const { return _server->listening(); }
    int logins() const { return _logins.load(); }
    int hellosSent() const { return _hellos.load(); }
    // Connections that logged in and have ended since (the relay closed them).
    int loginsEnded() const { return _loginsEnded.load(); }
    // The status of the answers to later logins (a router that is away: not 200).
    void setAnswerStatus(uint32_t status) { _answerStatus.store(status); }
    uint32_t lastRouter() const { return _lastRouter.load(); }
    void stop();
    // Includes the router serving the forwarded sockets on these threads.
    double cpuSeconds() { return _server->cpuSeconds(); }

private:
    void serve(int fd);
    Options _o;
    std::function<void(int, uint32_t)> _onForwarded;
    std::atomic<int> _logins{0};
    std::atomic<int> _hellos{0};
    std::atomic<int> _loginsEnded{0};
    std::atomic<uint32_t> _answerStatus{200};
    std::atomic<uint32_t> _lastRouter{0};
    std::unique_ptr<PeerServer> _server;
    // What serving reads: a connection may be served before _server is assigned.
    std::atomic<bool> _stopping{false};
};

// Points the relay's peer addresses at loopback ports; unmapped addresses are never dialled.
class Network
{
public:
    void map(uint32_t addr, uint16_t port);
    void unmap(uint32_t addr);
    // Installs the hooks: this network, a clock running `speed` times faster than real
    // time, no name lookup unless `names` is given, and logs kept for inspection.
    void install(double speed = 1.0, std::map<std::string, std::vector<uint32_t>> names = {});
    // As install, with a clock that moves stepMs on every reading and never by itself, so
    // that limits counted in it do not depend on how loaded the machine is.
    void installSteppingClock(uint64_t stepMs);
    // As install, with the test's own clock (relay milliseconds); the relay's real waits then
    // end every millisecond to read it again.
    void installClock(std::function<uint64_t()> clock);
    // From now on the clock of install() runs `speed` times faster than real time; it never
    // goes back. Only for a clock installed with a speed other than 1, whose waits end often.
    void setSpeed(double speed);
    // Moves the installed clock forward at once. The relay sees it only where its waits end in
    // time to read the clock again: with a speed other than 1, or after installJumping().
    void advance(uint64_t ms) { _offset.fetch_add(ms); }
    // As install(1.0), with the relay's waits ending every millisecond to read the clock, so
    // that an advance ends the waits it passes at once.
    void installJumping();
    // The name lookup the next install gives the relay, in place of the names map.
    void setLookup(std::function<bool(const std::string& host, std::vector<uint32_t>& out)> lookup)
    {
        _lookup = std::move(lookup);
    }
    // Called with every line the relay logs from now on, on the relay's own thread once the line
    // is kept: a case may hold the relay there, between two of its steps.
    void onLog(std::function<void(const std::string& line)> watch)
    {
        std::lock_guard<std::mutex> g(_mutex);
        _watch = std::move(watch);
    }
    std::vector<std::string> logs() const;
    bool logged(const std::string& part) const;
    // How many log lines contain part.
    size_t loggedCount(const std::string& part) const;
    // The thread that logged the first line containing part (no thread when none did).
    std::thread::id loggedBy(const std::string& part) const;

private:
    void installAt(double speed, std::map<std::string, std::vector<uint32_t>> names, uint32_t maxWaitMs);
    // A clock that does not follow real time has the relay's waits end every `maxWaitMs`.
    void installWith(std::function<uint64_t()> clock, std::map<std::string, std::vector<uint32_t>> names,
                     uint32_t maxWaitMs);

    mutable std::mutex _mutex;
    std::function<bool(const std::string&, std::vector<uint32_t>&)> _lookup;
    std::map<uint32_t, uint16_t> _ports;
    std::vector<std::string> _logs;
    std::vector<std::thread::id> _logThreads;
    std::function<void(const std::string&)> _watch;
    std::atomic<uint64_t> _offset{0};
    // install()'s clock: `_clockAt` at real time `_realAt`, moving `_speed` times faster.
    std::mutex _clockMutex;
    double _speed = 1.0;
    uint64_t _realAt = 0;
    uint64_t _clockAt = 0;
};

} // namespace relaytest
