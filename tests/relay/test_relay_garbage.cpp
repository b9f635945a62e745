// Frames from the router that do not parse: the channel ends with its connections; no
// carried stream ever loses, repeats or gains bytes while it stays open.
#include "RelayWorld.h"

#include "relay/RelayChannel.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

using namespace relaytest;

namespace {

Bytes framed(uint8_t type, const Bytes& payload)
{
    Bytes f(payload.size() + 3);
    put<uint16_t>(f.data(), static_cast<uint16_t>(f.size()));
    f[2] = type;
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    return f;
}

Bytes randomBytes(std::mt19937& g, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(g());
    return b;
}

// One piece of garbage of the kinds a broken or hostile router sends.
Bytes garbage(std::mt19937& g)
{
    auto upTo = [&](size_t n) { return static_cast<size_t>(g() % n); };
    switch (g() % 7) {
    case 0: // bytes with no framing at all
        return randomBytes(g, 1 + upTo(48));
    case 1: // a frame of any type
        return framed(static_cast<uint8_t>(g()), randomBytes(g, upTo(40)));
    case 2: // a data frame with any payload
        return framed(3, randomBytes(g, 1 + upTo(40)));
    case 3: { // a data frame holding a message of a known kind and length for any id
        static const std::pair<uint8_t, size_t> kinds[] = {{0, 9}, {1, 21}, {3, 5 + 1 + 37}, {4, 9}};
        const auto& k = kinds[g() % 4];
        Bytes m = randomBytes(g, k.second);
        m[0] = k.first;
        return framed(3, m);
    }
    case 4: // an acknowledgement or echo with any index and time
        return framed(0, randomBytes(g, g() % 2 ? 4 : 12));
    case 5: { // a size that runs over what follows
        Bytes f = randomBytes(g, 3 + upTo(40));
        put<uint16_t>(f.data(), static_cast<uint16_t>(3 + upTo(4158)));
        return f;
    }
    default: { // a size too small to hold a type
        Bytes f = randomBytes(g, 3 + upTo(8));
        put<uint16_t>(f.data(), static_cast<uint16_t>(upTo(3)));
        return f;
    }
    }
}

struct Client
{
    int fd = -1;
    Bytes out;
    size_t sent = 0;
    Bytes in;
    bool closed = false;
};

struct RunResult
{
    int altered = 0; // streams whose echo is not a prefix of what was sent
    int stuck = 0;   // streams neither whole nor closed at the end
    int closed = 0;
};

// 50 clients echo their own streams through the relay while the router slips 20 pieces of
// garbage between its frames.
RunResult runWithGarbage(unsigned seed)
{
    constexpr int kClients = 50;
    constexpr size_t kStream = 24 * 1024;
    RunResult r;
    std::mt19937 g(seed);
    RelayWorld w;
    uint16_t port = w.addServer();
    if (velorixStart(w.key.c_str()) != 200) {
        r.stuck = kClients;
        return r;
    }
    std::vector<Client> clients(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients[i].fd = connectLoopback(port);
        clients[i].out = randomBytes(g, kStream);
    }
    eventually([&] { return w.router.connections() == kClients; }, 2000);

    std::vector<Bytes> junk;
    std::vector<int> gapsMs;
    for (int i = 0; i < 20; ++i) {
        junk.push_back(garbage(g));
        gapsMs.push_back(static_cast<int>(g() % 8));
    }
    std::thread injector([&] {
        for (size_t i = 0; i < junk.size(); ++i) {
            sleepMs(gapsMs[i]);
            w.router.sendRawFrame(junk[i]);
        }
    });

    const uint64_t end = steadyMs() + 4000;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Client*> who;
        for (auto& c : clients) {
            if (c.fd < 0 || c.closed || c.in.size() == c.out.size()) continue;
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.sent < c.out.size() ? POLLOUT : 0)), 0});
            who.push_back(&c);
        }
        if (fds.empty() || steadyMs() > end) break;
        poll(fds.data(), fds.size(), 20);
        for (size_t k = 0; k < fds.size(); ++k) {
            Client& c = *who[k];
            if (fds[k].revents & POLLOUT) {
                size_t n = std::min<size_t>(1 + g() % 3000, c.out.size() - c.sent);
                ssize_t w2 = send(c.fd, c.out.data() + c.sent, n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w2 > 0) c.sent += static_cast<size_t>(w2);
            }
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[8192];
                ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    c.in.insert(c.in.end(), buf, buf + n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    c.closed = true;
                }
            }
        }
    }
    injector.join();
    for (auto& c : clients) {
        bool prefix = c.in.size() <= c.out.size() && std::equal(c.in.begin(), c.in.end(), c.out.begin());
        if (!prefix) ++r.altered;
        if (c.closed || c.fd < 0)
            ++r.closed;
        else if (c.in.size() != c.out.size())
            ++r.stuck;
        if (c.fd >= 0) close(c.fd);
    }
    return r;
}

} // namespace

TEST(RelayGarbage, StreamsStayIntactOrClose)
{
    int closed = 0;
    for (unsigned run = 0; run < 8; ++run) {
        RunResult r = runWithGarbage(1000 + run);
        EXPECT_EQ(r.altered, 0) << "run " << run;
        EXPECT_EQ(r.stuck, 0) << "run " << run << " (" << r.closed << " closed)";
        closed += r.closed;
    }
    EXPECT_GT(closed, 0) << "the garbage ended no channel";
}

// Each frame that does not parse gives the channel up: a fresh login follows, never a
// reconnect that would resume from a count the frame may have shifted.
TEST(RelayGarbage, FramesThatDoNotParseEndTheChannel)
{
    Bytes data(40, 0x11);
    data[0] = 3;
    put<uint32_t>(&data[1], (7u << 16) | 300u); // a slot the table does not have
    Bytes generationZero(9, 0);
    put<uint32_t>(&generationZero[1], 5u); // generation 0 is never handed out
    const struct
    {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"size below the header", {2, 0, 3, 1, 2}},
        {"size above the largest frame",
         [] {
             Bytes f(4200, 0);
             put<uint16_t>(f.data(), 4161);
             f[2] = 3;
             return f;
         }()},
        {"unknown type", framed(5, {0, 0})},
        {"acknowledgement of another length", framed(0, {1, 2, 3, 4, 5})},
        {"data frame too short for a message", framed(3, {3})},
        {"message of an unknown kind", framed(3, {9, 1, 0, 1, 0, 0, 0, 0, 0})},
        {"close of the wrong length", framed(3, {4, 1, 0, 1, 0, 0xF4, 1, 0, 0, 0})},
        {"data message without data", framed(3, {3, 1, 0, 1, 0})},
        {"id of a slot the table does not have", framed(3, data)},
        {"id of generation zero", framed(3, generationZero)},
    };
    for (const auto& c : cases) {
        RelayWorld w;
        ASSERT_EQ(velorixStart(w.key.c_str()), 200) << c.what;
        ASSERT_TRUE(eventually([&] { return w.router.connected(); })) << c.what;
        w.router.sendRawFrame(c.frame);
        EXPECT_TRUE(eventually([&] { return w.router.logins() == 2; }, 2000)) << c.what;
        EXPECT_TRUE(w.net.logged("管道关闭:7000")) << c.what;
        EXPECT_EQ(w.router.reconnects(), 0) << c.what;
    }
}
