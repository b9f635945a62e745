/*
 * Plays the network's side towards the relay in tests: it builds keys, settings and room lists
 * byte by byte and answers over real sockets. PeerServer accepts connections and runs a serve
 * function on a thread for each; FakeApiServer and FakeDefender supply such functions. Both send a
 * plain hello carrying a seed, then decipher what the peer sends with that seed. Network installs
 * the relay's hooks, so that clock, name lookup, dialling and logging go through the test, with
 * mapped addresses led to loopback ports. The servers poll a stop flag, which has to be set before
 * their threads are joined.
 */
#include "RelayTestKit.h"

#include "relay/RelayEnv.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

namespace relaytest {

namespace rc = talp::relay;

// The values the issuer and the servers use, written out here so that a change on the
// relay's side alone makes the tests fail instead of following it.
constexpr uint32_t kChecksumMultiplier = 131;
// Keys and messages run the same keystream routine with different constants, so a key enciphered
// as a message would not decipher. The zero word replaces a keystream word that comes out as 0.
constexpr uint64_t kKeyCipherStart = 0xCBF29CE484222325ull;
constexpr uint64_t kKeyCipherMultiplier = 0x100000001B3ull;
constexpr uint32_t kKeyCipherZeroWord = 0x5A17C3E1u;
constexpr uint64_t kMessageCipherStart = 0x2545F4914F6CDD1Dull;
constexpr uint64_t kMessageCipherMultiplier = 0x5851F42D4C957F2Dull;
constexpr uint32_t kMessageCipherZeroWord = 0x7F4A7C15u;

// The result is in network byte order, as sockaddr_in and the record builders here take it.
uint32_t ip(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Builds an address in a range reserved for documentation, so addr(7) is 192.0.2.7. It takes n
// from 0 to 255; a larger one does not parse.
uint32_t addr(int n)
{
    return ip(("192.0.2." + std::to_string(n)).c_str());
}

uint64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

uint64_t steadyNs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The four bytes at field count as zero, so the sum is the same before and after it is stored
// there. It wraps at 32 bits; the bytes 1, 2 with field outside them give 1 * 131 + 2 = 133.
uint32_t checksum(const uint8_t* m, size_t n, size_t field)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; ++i)
        h = h * kChecksumMultiplier + ((i >= field && i < field + 4) ? 0 : m[i]);
    return h;
}

// Has to follow the last change to the message and come before any enciphering, because the sum
// covers the plain bytes.
void seal(uint8_t* m, size_t n, size_t field)
{
    put<uint32_t>(m + field, checksum(m, n, field));
}

namespace {

// Keystream word j: hashes the eight bytes of seed + j, lowest first, and folds the 64-bit result
// into 32 bits by xor. A zero result would leave four bytes unchanged, hence the replacement.
uint32_t word(uint64_t seed, uint64_t j, uint64_t start, uint64_t mul, uint32_t zero)
{
    uint64_t v = seed + j;
    uint64_t h = start;
    for (int i = 0; i < 8; ++i)
        h = h * mul + ((v >> (8 * i)) & 0xFF);
    uint32_t w = static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
    return w == 0 ? zero : w;
}

// Adds (sign 1) or subtracts (sign -1) one keystream byte per message byte, modulo 256, so the two
// signs undo each other. Byte 6 takes word 1, shifted right by 16. A byte depends just on its own
// position and the seed, so the front of a message can be deciphered before the rest has arrived.
void stream(uint8_t* m, size_t n, uint64_t seed, uint64_t start, uint64_t mul, uint32_t zero, int sign)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t w = word(seed, i / 4, start, mul, zero);
        uint8_t k = static_cast<uint8_t>(w >> (8 * (i % 4)));
        m[i] = static_cast<uint8_t>(m[i] + sign * k);
    }
}

} // namespace

void encipherMessage(uint8_t* m, size_t n, uint64_t seed)
{
    stream(m, n, seed, kMessageCipherStart, kMessageCipherMultiplier, kMessageCipherZeroWord, 1);
}

void decipherMessage(uint8_t* m, size_t n, uint64_t seed)
{
    stream(m, n, seed, kMessageCipherStart, kMessageCipherMultiplier, kMessageCipherZeroWord, -1);
}

void encipherKey(uint8_t* m, size_t n, uint64_t seed)
{
    stream(m, n, seed, kKeyCipherStart, kKeyCipherMultiplier, kKeyCipherZeroWord, 1);
}

// Three bytes become four characters, and '=' fills the places of missing bytes: the single byte
// 0x4D gives "TQ==".
std::string base64(const Bytes& b)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        uint32_t v = b[i] << 16;
        if (i + 1 < b.size()) v |= b[i + 1] << 8;
        if (i + 2 < b.size()) v |= b[i + 2];
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < b.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? abc[v & 63] : '=';
    }
    return out;
}

// Builds a key's text: project id at 0, group count at 16, group sizes from 24 in steps of 16,
// addresses from 504 and the seed at 2504. The spec can ask for a wrong count or a shortened
// record, to test how such keys are read.
std::string issueKey(const KeySpec& spec, bool prefix)
{
    // At least the full layout is allocated, so the writes below stay in bounds for a small
    // recordSize; the cut comes at the end.
    Bytes rec(std::max<size_t>(spec.recordSize, 2512), 0);
    put<uint64_t>(&rec[0], spec.projectId);
    put<uint32_t>(&rec[16], spec.groupCountField >= 0 ? static_cast<uint32_t>(spec.groupCountField)
                                                      : static_cast<uint32_t>(spec.groups.size()));
    size_t pos = 0;
    // The limits keep each table out of the next: 24 + 16 * 30 = 504, where the addresses start,
    // and 504 + 4 * 500 = 2504, where the seed lies. Addresses past 500 are dropped, but the group
    // sizes still count them.
    for (size_t g = 0; g < spec.groups.size() && g < 30; ++g) {
        put<uint32_t>(&rec[24 + 16 * g], static_cast<uint32_t>(spec.groups[g].size()));
        for (uint32_t a : spec.groups[g]) {
            if (pos < 500) put<uint32_t>(&rec[504 + 4 * pos], a);
            ++pos;
        }
    }
    // A record cut before the seed is read with seed 0.
    uint64_t seed = spec.recordSize >= 2512 ? spec.seed : 0;
    // The seed goes in after enciphering, over bytes the cipher has changed, so that it stays
    // readable in the clear. Bytes beyond 2512 remain plain zeros.
    encipherKey(rec.data(), 2512, seed);
    put<uint64_t>(&rec[2504], seed);
    rec.resize(spec.recordSize);
    return (prefix ? "RLY" : "") + base64(rec);
}

// The size is fixed by the server table: 5272 + 6 * 1000 = 11272. Servers beyond 1000 are left out
// of the table, while the count field gives the full number, or serverCountField when that is not
// negative.
Bytes buildSettings(const SettingsSpec& s)
{
    Bytes b(11272, 0);
    put<uint32_t>(&b[0], 11272);
    put<uint32_t>(&b[16], s.status);
    put<uint32_t>(&b[20], s.appStatus);
    put<uint32_t>(&b[52], s.onlineLimit);
    put<uint32_t>(&b[60], s.uploadKiB);
    put<uint32_t>(&b[64], s.downloadKiB);
    put<uint32_t>(&b[96], s.clientAddr);
    put<uint64_t>(&b[100], s.serverTime);
    put<uint32_t>(&b[108], s.serverCountField >= 0 ? static_cast<uint32_t>(s.serverCountField)
                                                   : static_cast<uint32_t>(s.servers.size()));
    for (size_t i = 0; i < s.servers.size() && i < 1000; ++i) {
        // Ports are turned to network order here; addresses are stored as given, so they must
        // already be in it.
        put<uint16_t>(&b[5272 + 6 * i], htons(s.servers[i].port));
        put<uint32_t>(&b[5272 + 6 * i + 2], s.servers[i].addr);
    }
    return b;
}

// Ten entries of 28 bytes after a 20-byte head make the 300 bytes. Entries without a room stay
// zero, and rooms past the tenth are dropped.
Bytes buildRoomList(const std::vector<RoomSpec>& rooms)
{
    Bytes b(300, 0);
    put<uint32_t>(&b[0], 300);
    for (size_t i = 0; i < rooms.size() && i < 10; ++i) {
        uint8_t* e = &b[20 + 28 * i];
        put<uint64_t>(e, rooms[i].id);
        put<uint32_t>(e + 8, rooms[i].priority);
        put<uint32_t>(e + 12, rooms[i].router);
        for (int k = 0; k < 3; ++k)
            put<uint32_t>(e + 16 + 4 * k, rooms[i].defenders[k]);
    }
    return b;
}

Listener::Listener() : Listener(htonl(INADDR_LOOPBACK), 0) {}

// Takes addr in network order and port in host order. If binding or listening fails, the
// descriptor is closed and set to -1, which accept() answers with -1.
Listener::Listener(uint32_t addr, uint16_t port)
{
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr;
    a.sin_port = htons(port);
    if (bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(_fd, 64) != 0) {
        ::close(_fd);
        _fd = -1;
        return;
    }
    // With port 0 the kernel picks one, so the real number has to be read back.
    socklen_t n = sizeof a;
    getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &n);
    _port = ntohs(a.sin_port);
}

Listener::~Listener()
{
    close();
}

// Can be called again, as the destructor does: the descriptor is -1 after the first call.
void Listener::close()
{
    if (_fd >= 0) {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        _fd = -1;
    }
}

// Returns -1 for a closed listener, a timeout and a failure alike. The caller owns the descriptor
// it gets.
int Listener::accept(int timeoutMs)
{
    if (_fd < 0) return -1;
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return -1;
    return ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// timeoutMs covers the whole read, not each piece. After false, out may hold a part of the data
// that is already gone from the socket.
bool readExact(int fd, uint8_t* out, size_t n, int timeoutMs)
{
    uint64_t end = steadyMs() + timeoutMs;
    size_t have = 0;
    while (have < n) {
        int64_t left = static_cast<int64_t>(end) - static_cast<int64_t>(steadyMs());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50))) < 0) return false;
        // An empty revents means this slice of at most 50 ms passed quietly; the loop then checks
        // the deadline again. Hang-up and error go on to recv, which tells how the connection
        // ended.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = recv(fd, out + have, n - have, MSG_DONTWAIT);
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        have += static_cast<size_t>(got);
    }
    return true;
}

// Sends without blocking, so that a peer that stops reading cannot hold the thread past the
// deadline. MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would
// end the test process.
bool writeAll(int fd, const uint8_t* p, size_t n, int timeoutMs)
{
    uint64_t end = steadyMs() + timeoutMs;
    size_t done = 0;
    while (done < n) {
        if (steadyMs() > end) return false;
        ssize_t w = send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno != EAGAIN && errno != EINTR) return false;
            pollfd q{fd, POLLOUT, 0};
            poll(&q, 1, 20);
            continue;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

namespace {

// Binds without listening and closes again, so the answer holds for that moment and reserves
// nothing.
bool loopbackPortBindable(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Below the kernel's ephemeral range (32768 and up by default): a port the kernel handed out
// and we closed could go to another test's outgoing connection before the relay binds it.
uint16_t freePort()
{
    // The generator is shared by the threads of the process, hence the lock. Mixing in the process
    // id helps test processes running side by side to draw different ports.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static std::mt19937 pick(static_cast<uint32_t>(std::random_device{}()) ^ static_cast<uint32_t>(getpid()));
    for (int attempt = 0; attempt < 500; ++attempt) {
        // Gives 20000 to 31999.
        const uint16_t port = static_cast<uint16_t>(20000 + pick() % 12000);
        if (loopbackPortBindable(port)) return port;
    }
    // After 500 failed draws the kernel chooses; the listener closes on return, which frees the
    // port for the caller.
    Listener l;
    return l.port();
}

// The caller owns the returned descriptor; -1 means that the connection failed. A receiveBuffer of
// 0 or less leaves the system's default.
int connectLoopback(uint16_t port, int receiveBuffer)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Before connecting, so that the window offered follows it.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The accepting thread starts in the constructor's body, when the members it uses are initialised.
PeerServer::PeerServer(std::function<void(int)> serve) : _serve(std::move(serve))
{
    _acceptor = std::thread([this] { acceptLoop(); });
}

PeerServer::PeerServer(std::function<void(int)> serve, uint32_t addr, uint16_t port)
    : _listener(addr, port), _serve(std::move(serve))
{
    _acceptor = std::thread([this] { acceptLoop(); });
}

// Ends at once if the listener could not be opened. Otherwise it waits in steps of 20 ms, so that
// stop() is noticed without a connection coming in.
void PeerServer::acceptLoop()
{
    if (!_listener.listening()) return;
    while (!_stop.load()) {
        int fd = _listener.accept(20);
        if (fd < 0) continue;
        ++_accepted;
        std::lock_guard<std::mutex> g(_mutex);
        if (_stop.load()) {
            ::close(fd);
            break;
        }
        // The descriptor stays in this list until stop(), even when its serve function has
        // returned. So a serve function must not close it: the number could be reused, and stop()
        // would then shut down a stranger's socket.
        _fds.push_back(fd);
        _workers.emplace_back([this, fd] { _serve(fd); });
    }
}

PeerServer::~PeerServer()
{
    stop();
}

// Read this before stop(): a thread that has been joined, or whose clock cannot be read, counts as
// 0.
double PeerServer::cpuSeconds()
{
    auto of = [](std::thread& t) {
        clockid_t id;
        timespec ts{};
        if (!t.joinable() || pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0)
            return 0.0;
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    std::lock_guard<std::mutex> g(_mutex);
    double sum = of(_acceptor);
    for (auto& t : _workers)
        sum += of(t);
    return sum;
}

// The order matters. Joining the acceptor first means that no connection is added afterwards;
// shutting the sockets down wakes workers blocked on them; closing waits until the workers are
// joined, so none of them uses a reused number. Later calls return at once.
void PeerServer::stop()
{
    if (_stop.exchange(true)) return;
    _acceptor.join();
    _listener.close();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(_mutex);
        for (int fd : _fds)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(_workers);
    }
    // Joined without the mutex, so a worker is not waited for while others are kept from the lock.
    for (auto& t : workers)
        t.join();
    for (int fd : _fds)
        ::close(fd);
    _fds.clear();
}

FakeApiServer::FakeApiServer() : FakeApiServer(Options{}) {}

FakeApiServer::FakeApiServer(const Options& o) : _o(o)
{
    // A bindPort of 0 selects a loopback listener on a port the kernel picks, and bindAddr is then
    // ignored.
    _server = o.bindPort ? std::make_unique<PeerServer>([this](int fd) { serve(fd); }, o.bindAddr, o.bindPort)
                         : std::make_unique<PeerServer>([this](int fd) { serve(fd); });
}

FakeApiServer::~FakeApiServer()
{
    stop();
}

void FakeApiServer::stop()
{
    // Set before the server stops, because stopping joins the workers and their loops watch this
    // flag.
    _stopping.store(true);
    _server->stop();
}

// Applies from the next request on. An empty buffer means that the request is recorded but gets no
// answer.
void FakeApiServer::setSettings(const Bytes& b)
{
    std::lock_guard<std::mutex> g(_mutex);
    _settings = b;
}

void FakeApiServer::setRoomList(const Bytes& b)
{
    std::lock_guard<std::mutex> g(_mutex);
    _rooms = b;
}

void FakeApiServer::setKeepAlivePush(const Bytes& push)
{
    std::lock_guard<std::mutex> g(_mutex);
    _push = push;
}

int FakeApiServer::count(uint32_t command) const
{
    std::lock_guard<std::mutex> g(_mutex);
    auto it = _requests.find(command);
    return it == _requests.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<Bytes> FakeApiServer::requests(uint32_t command) const
{
    std::lock_guard<std::mutex> g(_mutex);
    auto it = _requests.find(command);
    return it == _requests.end() ? std::vector<Bytes>{} : it->second;
}

// One connection: hello, then requests until the peer goes, a message is malformed or the server
// stops. Requests are recorded by command, and three commands have a configurable reply.
void FakeApiServer::serve(int fd)
{
    if (_o.helloDelayMs) {
        // Sleeps in steps of 5 ms to notice a stop; a delay of 12 becomes two steps, 10 ms.
        for (int i = 0; i < _o.helloDelayMs / 5 && !_stopping.load(); ++i)
            sleepMs(5);
    }
    // The loop ends at the first 50 ms without a byte, but the peer still sees an open, silent
    // connection, since PeerServer closes the socket at its own stop.
    if (!_o.sendHello) {
        uint8_t sink[256];
        while (!_stopping.load() && readExact(fd, sink, 1, 50)) {
        }
        return;
    }
    uint8_t hello[88] = {};
    put<uint32_t>(hello, 88);
    put<uint32_t>(hello + 12, _o.helloStatus);
    put<uint64_t>(hello + 80, _o.seed);
    seal(hello, sizeof hello, 4);
    // Altered after sealing, so the stored sum is certain to differ from the right one.
    if (_o.badChecksum) hello[4] ^= 0x5A;
    // Overwrites the whole hello, size and seed included, so it takes precedence over the other
    // hello options.
    if (_o.randomHello) {
        std::random_device random;
        for (uint8_t& b : hello)
            b = static_cast<uint8_t>(random());
    }
    // Counted before the write: the peer may act on the hello, and the test look at the
    // count, before this thread runs again.
    ++_hellos;
    if (!writeAll(fd, hello, sizeof hello)) return;
    // Each direction counts its own messages. A request without a reply advances just the
    // receiving seed, so the two can drift apart.
    uint64_t rseed = _o.seed, sseed = _o.seed;
    while (!_stopping.load()) {
        uint8_t head[4];
        if (!readExact(fd, head, 4, 100)) {
            // Keep serving until the peer goes or the server stops.
            uint8_t probe;
            // Peeks, so that a byte arriving now stays for the next read. A result of 0 means the
            // peer has closed; EAGAIN means it is merely quiet.
            ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return;
            continue;
        }
        // The size needs the keystream's first word.
        uint8_t sizeBytes[4];
        // Deciphered in a copy: head stays enciphered because the whole message is deciphered in
        // one pass below, and doing these four bytes twice would spoil them.
        memcpy(sizeBytes, head, 4);
        decipherMessage(sizeBytes, 4, rseed);
        uint32_t size = get<uint32_t>(sizeBytes);
        // Checked before allocating, and it keeps size - 4 from going below zero. A wrong seed
        // will usually show up here too, as an absurd size.
        if (size < 124 || size > 4096) return;
        Bytes req(size);
        memcpy(req.data(), head, 4);
        if (!readExact(fd, req.data() + 4, size - 4, 2000)) return;
        decipherMessage(req.data(), size, rseed);
        ++rseed;
        uint32_t cmd = get<uint32_t>(&req[4]);
        Bytes reply;
        {
            // The request is recorded before its reply is sent, so a test that has seen the
            // reply's effect also finds the request. The reply is copied, so the lock is not held
            // while writing.
            std::lock_guard<std::mutex> g(_mutex);
            _requests[cmd].push_back(req);
            if (cmd == 10005) reply = _settings;
            if (cmd == 30001) reply = _rooms;
            if (cmd == 40007) reply = _push;
        }
        if (reply.empty()) continue;
        encipherMessage(reply.data(), reply.size(), sseed);
        // Replies on a fresh connection use the hello's seed; pushes on the link advance it.
        ++sseed;
        if (!writeAll(fd, reply.data(), reply.size())) return;
    }
}

// The answer status is copied into an atomic, which serve() reads at each login.
FakeDefender::FakeDefender(const Options& o, std::function<void(int, uint32_t)> onForwarded)
    : _o(o), _onForwarded(std::move(onForwarded)), _answerStatus(o.answerStatus)
{
    _server = o.bindPort ? std::make_unique<PeerServer>([this](int fd) { serve(fd); }, o.bindAddr, o.bindPort)
                         : std::make_unique<PeerServer>([this](int fd) { serve(fd); });
}

FakeDefender::~FakeDefender()
{
    stop();
}

void FakeDefender::stop()
{
    _stopping.store(true);
    _server->stop();
}

// One connection: hello, a 22-byte login, an answer, and then the forwarder takes over the socket
// on this same thread. The hello and the answer go out plain; the login is deciphered with the
// hello's seed.
void FakeDefender::serve(int fd)
{
    // Counts the end of a login on whichever path serve() returns, forwarding included.
    // Connections that fail before a valid login are not counted.
    struct Ended
    {
        std::atomic<int>& count;
        bool loggedIn = false;
        ~Ended()
        {
            if (loggedIn) ++count;
        }
    } ended{_loginsEnded};
    if (_o.helloDelayMs) {
        uint64_t end = steadyMs() + _o.helloDelayMs;
        while (steadyMs() < end && !_stopping.load())
            sleepMs(1);
    }
    while (_o.holdHello && _o.holdHello() && !_stopping.load())
        sleepMs(1);
    if (!_o.sendHello) {
        uint8_t sink[64];
        while (!_stopping.load() && readExact(fd, sink, 1, 50)) {
        }
        return;
    }
    uint8_t hello[20] = {};
    put<uint16_t>(hello, 20);
    put<uint32_t>(hello + 8, 200);
    put<uint64_t>(hello + 12, _o.seed);
    seal(hello, sizeof hello, 4);
    if (!writeAll(fd, hello, sizeof hello)) return;
    ++_hellos;
    uint8_t login[22];
    // Waits up to 100 times 50 ms, about five seconds, checking for a stop between tries.
    bool got = false;
    for (int i = 0; i < 100 && !_stopping.load() && !got; ++i)
        got = readExact(fd, login, sizeof login, 50);
    if (!got) return;
    decipherMessage(login, sizeof login, _o.seed);
    // Size, type byte and checksum must all fit, otherwise the connection gets no answer. The
    // checksum is compared after deciphering, so a login made with another seed fails here.
    if (get<uint16_t>(login) != 22 || login[2] != 1 || get<uint32_t>(login + 4) != checksum(login, 22, 4)) return;
    ++_logins;
    ended.loggedIn = true;
    _lastRouter.store(get<uint32_t>(login + 10));
    uint8_t answer[20] = {};
    put<uint16_t>(answer, 20);
    // Read once, so that the status sent and the branch taken below agree even if a test changes
    // it in between.
    const uint32_t status = _answerStatus.load();
    put<uint32_t>(answer + 8, status);
    seal(answer, sizeof answer, 4);
    if (!writeAll(fd, answer, sizeof answer)) return;
    if (status == 200 && _onForwarded)
        _onForwarded(fd, get<uint32_t>(login + 10));
    else {
        uint8_t sink[64];
        while (!_stopping.load() && readExact(fd, sink, 1, 50)) {
        }
    }
}

void Network::map(uint32_t addr, uint16_t port)
{
    std::lock_guard<std::mutex> g(_mutex);
    _ports[addr] = port;
}

void Network::unmap(uint32_t addr)
{
    std::lock_guard<std::mutex> g(_mutex);
    _ports.erase(addr);
}

void Network::install(double speed, std::map<std::string, std::vector<uint32_t>> names)
{
    installAt(speed, std::move(names), speed == 1.0 ? 0 : 1);
}

void Network::installJumping()
{
    installAt(1.0, {}, 1);
}

// The clock starts at 1000000 plus _offset and runs at speed times real time: at speed 10, 50 ms
// later it has moved on by 500.
void Network::installAt(double speed, std::map<std::string, std::vector<uint32_t>> names, uint32_t maxWaitMs)
{
    {
        std::lock_guard<std::mutex> g(_clockMutex);
        _speed = speed;
        _realAt = steadyMs();
        _clockAt = 1000000;
    }
    installWith(
        [this] {
            std::lock_guard<std::mutex> g(_clockMutex);
            return _offset.load() + _clockAt +
                   static_cast<uint64_t>(static_cast<double>(steadyMs() - _realAt) * _speed);
        },
        std::move(names), maxWaitMs);
}

// Banks the time passed at the old speed before switching, so the clock does not jump. After 100
// ms at speed 10, _clockAt grows by 1000 and counting goes on from there; otherwise those 100 ms
// would be valued again at the new speed.
void Network::setSpeed(double speed)
{
    std::lock_guard<std::mutex> g(_clockMutex);
    const uint64_t now = steadyMs();
    _clockAt += static_cast<uint64_t>(static_cast<double>(now - _realAt) * _speed);
    _realAt = now;
    _speed = speed;
}

// The install functions all end here. The dial and log hooks keep a pointer to this Network, so it
// has to outlive their use.
void Network::installWith(std::function<uint64_t()> clock, std::map<std::string, std::vector<uint32_t>> names,
                          uint32_t maxWaitMs)
{
    rc::Hooks h;
    h.monotonicMs = std::move(clock);
    h.maxWaitMs = maxWaitMs;
    h.resolve = [names](const std::string& host, std::vector<uint32_t>& out) {
        auto it = names.find(host);
        if (it == names.end()) return false;
        out = it->second;
        return true;
    };
    // A custom lookup replaces the names table entirely. It is copied at this point, so setting it
    // later needs another install.
    if (_lookup) h.resolve = _lookup;
    // The requested port is ignored: the address alone selects the loopback port. An unmapped
    // address makes the hook return false, so unmap() affects later dials.
    h.dial = [this](uint32_t addr, uint16_t, sockaddr_in& out) {
        std::lock_guard<std::mutex> g(_mutex);
        auto it = _ports.find(addr);
        if (it == _ports.end()) return false;
        memset(&out, 0, sizeof out);
        out.sin_family = AF_INET;
        out.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out.sin_port = htons(it->second);
        return true;
    };
    h.log = [this](const char* line) {
        // The watcher is copied under the lock and called after it is released, so it may itself
        // call logs() or logged() without a deadlock.
        std::function<void(const std::string&)> watch;
        {
            std::lock_guard<std::mutex> g(_mutex);
            _logs.emplace_back(line);
            _logThreads.push_back(std::this_thread::get_id());
            watch = _watch;
        }
        if (watch) watch(line);
    };
    rc::setHooks(h);
}

void Network::installClock(std::function<uint64_t()> clock)
{
    installWith(std::move(clock), {}, 1);
}

// Time moves with each reading instead of with real time: with stepMs 5 the first readings are
// 1000005 and 1000010. The atomic addition gives concurrent readers different values.
void Network::installSteppingClock(uint64_t stepMs)
{
    _offset.store(1000000);
    installWith([this, stepMs] { return _offset.fetch_add(stepMs) + stepMs; }, {}, 1);
}

std::vector<std::string> Network::logs() const
{
    std::lock_guard<std::mutex> g(_mutex);
    return _logs;
}

// Counts lines, so a line containing the part twice counts once.
size_t Network::loggedCount(const std::string& part) const
{
    std::lock_guard<std::mutex> g(_mutex);
    size_t n = 0;
    for (auto& l : _logs)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Lines and thread ids are appended together under the lock, so one index fits both. The first
// matching line decides; without a match the id returned belongs to no thread.
std::thread::id Network::loggedBy(const std::string& part) const
{
    std::lock_guard<std::mutex> g(_mutex);
    for (size_t i = 0; i < _logs.size(); ++i) {
        if (_logs[i].find(part) != std::string::npos) return _logThreads[i];
    }
    return {};
}

bool Network::logged(const std::string& part) const
{
    std::lock_guard<std::mutex> g(_mutex);
    for (auto& l : _logs) {
        if (l.find(part) != std::string::npos) return true;
    }
    return false;
}

} // namespace relaytest
