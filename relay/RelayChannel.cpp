#include "relay/RelayChannel.h"

#include "relay/RelayApiServer.h"
#include "relay/RelayBytes.h"
#include "relay/RelayCipher.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"
#include "relay/RelayRoom.h"
#include "relay/RelaySocket.h"
#include "relay/RelayState.h"
#include "relay/velorix.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

using namespace talp::relay;

namespace {

constexpr uint32_t kNoAck = 0xFFFFFFFFu;
constexpr uint64_t kAnswerWaitMs = 5000;
constexpr uint64_t kPingEveryMs = 5000;
constexpr uint64_t kIdleAckMs = 100;
constexpr uint64_t kSilenceMs = 1500;
constexpr uint64_t kPhaseLimitMs = 30000;
constexpr uint64_t kFrameSendLimitMs = 2000;
// Gaps between failed reconnects, doubling from the first to the cap: a router that is away is
// not called hundreds of times a second, and one that is back is found within the cap.
constexpr uint64_t kRetryFirstGapMs = 50;
constexpr uint64_t kRetryGapCapMs = 1000;
// Many frames per receive; always room for one whole frame behind a partial one. Two groups of
// 32 messages of 4096 bytes fit, so that a router's window that waited goes to its client in
// half as many writes (each wakes the client's reader) as with 64 KiB.
constexpr size_t kChannelReceiveBuffer = 256 * 1024;
static_assert(kChannelReceiveBuffer >= 2 * kRelayMaxFrame, "receive buffer holds two frames");

struct ResendEntry
{
    bool inUse = false;
    uint32_t number = 0;
    std::vector<uint8_t> message;
};

// Everything below is guarded by RLY_CHANNEL_SocketAsyncLock: the send queue, the resend
// ring and the counters, which the sender, the receive thread and close all touch.
struct Channel
{
    std::atomic<int> socket{-1};
    std::atomic<uint64_t> channelId{0};
    std::atomic<uint32_t> error{0};
    std::atomic<uint32_t> received{0};
    uint32_t sendCount = 0;
    uint32_t lastAcked = kNoAck;
    std::atomic<uint64_t> lastPingSent{0};
    std::atomic<uint64_t> lastSent{0};
    std::atomic<uint64_t> lastReceived{0};
    std::atomic<uint64_t> lastRoundTrip{0};
    // Bumped with every new socket, so the sender can tell a broken one from its successor.
    std::atomic<uint32_t> epoch{0};
    std::atomic<uint32_t> brokenEpoch{0xFFFFFFFFu};
    std::atomic<uint32_t> reconnects{0};
    ResendEntry ring[kRelayResendRing];
    std::deque<std::vector<uint8_t>> queue;
};

Channel g_ch;
// Serialises writes on the channel socket, so that frames never interleave and a socket is
// not closed under a frame half-way out. Kept apart from the queue's lock, which is then
// never held across a send. Taken before that lock where both are needed.
std::mutex g_writeMutex;
// Wakes the sender, and whoever waits for its status, on a message queued, a ring entry
// freed, a socket replaced or dropped, and a stop: it blocks until one of these happens.
std::mutex g_senderMutex;
std::condition_variable g_senderWake;
// Bounds a wait whose wake-up went missing: the channel's keep-alive period.
constexpr auto kSenderWaitBound = std::chrono::milliseconds(kPingEveryMs);
// While nothing the relay sent waits for its acknowledgement, the receive thread is woken by
// 8 bytes or more: an idle router's acknowledgements (7 bytes each, every frame else is
// longer) wait for the relay's own idle acknowledgement, due every 100 ms, instead of waking
// the thread each time. Set on the channel socket by the receive thread, and lowered again
// by whoever puts a frame in the resend ring, whose acknowledgement must not wait.
constexpr int kQuietLowWater = 8;
std::atomic<bool> g_quietReads{false};

void setLowWater(int fd, int bytes)
{
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

// The sender's side: a frame was just put in the ring.
void wakeOnEveryByte(int fd)
{
    if (g_quietReads.exchange(false)) setLowWater(fd, 1);
}

void wakeSender()
{
    {
        std::lock_guard<std::mutex> g(g_senderMutex);
    }
    g_senderWake.notify_all();
}

std::atomic<int> RLY_CHANNEL_SocketTaskWorkStatus{0};
TaskFlag g_proxyTask, g_senderTask;

struct Locked
{
    Locked() { RLY_CHANNEL_SocketAsyncLock.lock(); }
    ~Locked() { RLY_CHANNEL_SocketAsyncLock.unlock(); }
};

// Sends one whole frame; a frame is never left half-written, as the peer would lose its
// place in the stream. Caller holds the write lock, or owns a socket no one else knows yet.
bool sendFrameLocked(int fd, const uint8_t* frame, size_t length)
{
    if (fd < 0) return false;
    size_t done = 0;
    uint64_t start = monotonicMs();
    while (done < length) {
        ssize_t n = sendBytes(fd, frame + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        const uint64_t spent = monotonicMs() - start;
        if (n < 0 && wouldBlock(errno) && spent <= kFrameSendLimitMs && !RLY_ShouldExit()) {
            pollfd p{fd, POLLOUT, 0};
            RLY_PollUnlessExit(&p, 1, kFrameSendLimitMs + 1 - spent);
            continue;
        }
        return false;
    }
    return true;
}

bool sendControl(int fd, const uint8_t* frame, size_t length)
{
    std::lock_guard<std::mutex> w(g_writeMutex);
    return sendFrameLocked(fd, frame, length);
}

bool sendAck(int fd, uint32_t index)
{
    uint8_t f[7];
    writeLE<uint16_t>(f, 7);
    f[2] = 0;
    writeLE<uint32_t>(f + 3, index);
    return sendControl(fd, f, sizeof f);
}

bool sendAck(int fd)
{
    return sendAck(fd, g_ch.received.load() - 1);
}

bool sendPing(int fd, uint64_t now)
{
    uint8_t f[15];
    writeLE<uint16_t>(f, 15);
    f[2] = 0;
    writeLE<uint32_t>(f + 3, g_ch.received.load() - 1);
    writeLE<uint64_t>(f + 7, now);
    return sendControl(fd, f, sizeof f);
}

// Frees ring entries from `from` going back while each holds its expected number.
void freeBackFromLocked(uint32_t from)
{
    for (uint32_t k = 0; k < kRelayResendRing; ++k) {
        uint32_t number = from - k;
        ResendEntry& e = g_ch.ring[number % kRelayResendRing];
        if (!e.inUse || e.number != number) break;
        e.inUse = false;
        e.message.clear();
        e.message.shrink_to_fit();
    }
}

void clearLocked()
{
    g_ch.queue.clear();
    for (auto& e : g_ch.ring) {
        e.inUse = false;
        e.message.clear();
        e.message.shrink_to_fit();
    }
    g_ch.channelId.store(0);
    g_ch.error.store(0);
    g_ch.received.store(0);
    g_ch.sendCount = 0;
    g_ch.lastAcked = kNoAck;
    g_ch.lastPingSent.store(0);
    g_ch.lastSent.store(0);
    g_ch.lastReceived.store(0);
    g_ch.lastRoundTrip.store(0);
}

void dropSocket()
{
    int fd = g_ch.socket.exchange(-1);
    if (fd >= 0) {
        {
            std::lock_guard<std::mutex> w(g_writeMutex); // no frame may be half-way out on it
            closeSocket(fd);
        }
        wakeSender();
    }
}

// Reads a login or reconnect answer: within 5 s, whole and with a valid checksum.
bool readAnswer(int fd, uint8_t* out, size_t expected)
{
    uint64_t start = monotonicMs();
    while (monotonicMs() - start <= kAnswerWaitMs && !RLY_ShouldExit()) {
        uint8_t head[13];
        ssize_t n = peekBytes(fd, head, sizeof head);
        if (n == 0 || (n < 0 && !wouldBlock(errno))) return false;
        if (n == 13) {
            uint16_t size = readLE<uint16_t>(head);
            if (size < 13 || size > expected) return false;
            ssize_t whole = peekBytes(fd, out, size);
            if (whole == size) {
                readBytes(fd, out, size);
                return size == expected && RLY_CheckMessage(out, size, 4);
            }
        }
        sleepStep();
    }
    return false;
}

bool waitSenderIdle()
{
    uint64_t start = monotonicMs();
    while (RLY_CHANNEL_SocketTaskWorkStatus.load() != 1) {
        if (RLY_ShouldExit() || monotonicMs() - start > kPhaseLimitMs) return false;
        std::unique_lock<std::mutex> lk(g_senderMutex);
        g_senderWake.wait_for(lk, std::chrono::milliseconds(realWaitMs(kPhaseLimitMs)),
                              [] { return RLY_CHANNEL_SocketTaskWorkStatus.load() == 1 || RLY_ShouldExit(); });
    }
    return true;
}

enum class FrameResult
{
    handled,
    badFrame
};

void refuseFrame(uint8_t type, uint16_t size)
{
    logLine("channel frame refused: type %u, size %u", static_cast<unsigned>(type), static_cast<unsigned>(size));
    g_ch.error.store(500);
}

// Channel acknowledgements due on the receive thread, not sent yet: they leave with the
// connection acknowledgements of the same receive, in one write, before its messages go on
// to their clients (RLY_CHANNEL_SendQueued), so that the router wakes once for all of them.
thread_local std::vector<uint32_t> t_channelAcks;
// The socket the receive loop of this thread reads (-1 on other threads): its acknowledgements
// go on no other.
thread_local int t_receiveFd = -1;

// Appends the frames of the channel acknowledgements held on this thread; none are left.
void takeChannelAcks(std::vector<uint8_t>& out)
{
    for (uint32_t index : t_channelAcks) {
        uint8_t f[7];
        writeLE<uint16_t>(f, 7);
        f[2] = 0;
        writeLE<uint32_t>(f + 3, index);
        out.insert(out.end(), f, f + sizeof f);
    }
    if (!t_channelAcks.empty()) g_ch.lastSent.store(monotonicMs());
    t_channelAcks.clear();
}

// What one receive delivered is handed on, with the acknowledgements it made due, before the
// next receive.
struct ReceiveSettling
{
    RelayDeliveryBatch batch;

    // Hands on what was delivered (its acknowledgements go first), then sends the channel
    // acknowledgements still held; false when that failed.
    bool settle(int fd)
    {
        batch.flush();
        if (t_channelAcks.empty()) return true;
        thread_local std::vector<uint8_t> out;
        out.clear();
        takeChannelAcks(out);
        return sendControl(fd, out.data(), out.size());
    }
};

// Receive side: handles one whole frame; what it delivers is handed on at the settling.
FrameResult handleFrame(const uint8_t* frame, size_t size, uint64_t now)
{
    uint8_t type = frame[2];
    // A data frame is counted only when it holds a message: the count is what a reconnect
    // resumes from, so a frame that is not one must end the channel instead.
    if (type == 3 && RLY_PROXY_MessageParses(frame + 3, size - 3)) {
        uint32_t received = g_ch.received.fetch_add(1) + 1;
        g_ch.lastReceived.store(now);
        // Held until the messages of this receive were handled and their own
        // acknowledgements are due, then sent with them. A failed acknowledgement means the
        // connection went, not that the channel is bad: the frame stays delivered and the
        // reconnect follows.
        if (received % 32 == 0) t_channelAcks.push_back(received - 1);
        RLY_CHANNEL_OnChannelReceiveCallback(frame + 3, size - 3);
        return FrameResult::handled;
    }
    if (type == 0 && (size == 7 || size == 15)) {
        uint32_t index = readLE<uint32_t>(frame + 3);
        bool freed = false;
        {
            Locked l;
            ResendEntry& e = g_ch.ring[index % kRelayResendRing];
            // Only an acknowledgement that names a frame in the ring frees anything: a
            // stale "last acknowledged" must not release frames the router never saw.
            if (e.inUse && e.number == index) {
                g_ch.lastAcked = index;
                freeBackFromLocked(index);
                freed = true;
            }
        }
        // The router acknowledges an idle channel ten times a second: waking the sender for
        // an acknowledgement that freed nothing woke it, and whoever waits on it, for nothing.
        if (freed) wakeSender();
        g_ch.lastReceived.store(now);
        if (size == 15) g_ch.lastRoundTrip.store(now - readLE<uint64_t>(frame + 7));
        return FrameResult::handled;
    }
    return FrameResult::badFrame;
}

// Relay milliseconds until the ping, the idle acknowledgement or the silence limit is due.
uint64_t untilTimerDue(uint64_t now)
{
    const uint64_t due = std::min({g_ch.lastPingSent.load() + kPingEveryMs, g_ch.lastSent.load() + kIdleAckMs,
                                   g_ch.lastReceived.load() + kSilenceMs}) +
                         1;
    return due > now ? due - now : 0;
}

// Frames are cut from one receive buffer: a single receive takes in as many frames as have
// arrived, and a frame split across receives waits for its tail on the socket's readiness.
// Bytes still buffered when this returns go with the socket, as unread ones always did: the
// reconnect names the frames received, and the router resends from there.

void RLY_CHANNEL_ProcessServerToClientTask(int fd)
{
    std::vector<uint8_t> in(kChannelReceiveBuffer);
    size_t begin = 0, end = 0;
    uint64_t second = 0, secondBytes = 0;
    bool drained = false;
    // What one receive delivered is handed on, and its acknowledgement sent, before the next.
    ReceiveSettling settling;
    // A new socket wakes on every byte; what the last one left due goes with it.
    g_quietReads.store(false);
    t_channelAcks.clear();
    t_receiveFd = fd;
    struct Leave
    {
        ~Leave() { t_receiveFd = -1; }
    } leave;
    uint64_t lastData = monotonicMs();
    // Woken while quiet by what the router sent (its acknowledgements come two at a time).
    bool quietWake = false;
    // Blocks until the socket is readable or a timer of the loop is due. With no partial
    // frame held, no data for an idle-acknowledgement period and nothing awaiting its
    // acknowledgement, a lone acknowledgement from the router no longer counts as readable.
    auto waitReadable = [&](size_t partial) {
        const uint64_t now = monotonicMs();
        if (partial == 0 && now - lastData > kIdleAckMs && !g_quietReads.load()) {
            g_quietReads.store(true);
            setLowWater(fd, kQuietLowWater);
            bool waiting;
            {
                Locked l;
                waiting = g_ch.ring[(g_ch.sendCount - 1) % kRelayResendRing].inUse || !g_ch.queue.empty();
            }
            if (waiting) {
                g_quietReads.store(false);
                setLowWater(fd, 1);
            }
        } else if (partial != 0 && g_quietReads.exchange(false)) {
            setLowWater(fd, 1);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = RLY_PollUnlessExit(&p, 1, untilTimerDue(now));
        quietWake = r > 0 && g_quietReads.load();
        return r;
    };
    while (!RLY_ShouldExit()) {
        uint64_t now = monotonicMs();
        if (g_ch.lastPingSent.load() == 0 || now - g_ch.lastPingSent.load() > kPingEveryMs) {
            g_ch.lastPingSent.store(now);
            g_ch.lastSent.store(now);
            if (!sendPing(fd, now)) return;
        }
        // At a quiet wake past half its period the idle acknowledgement goes at once: the
        // thread then wakes once a period, not once for the router's pair and once for its own.
        if (now - g_ch.lastSent.load() > (quietWake ? kIdleAckMs / 2 : kIdleAckMs)) {
            g_ch.lastSent.store(now);
            if (!sendAck(fd)) return;
        }
        quietWake = false;
        if (now - g_ch.lastReceived.load() > kSilenceMs) return;
        uint32_t limit = RLY_SettingsU32(kSettingsDownloadLimitAt);
        if (now / 1000 != second) {
            second = now / 1000;
            secondBytes = 0;
        }
        if (limit && secondBytes >= static_cast<uint64_t>(limit) * 1024) {
            if (!settling.settle(fd)) return;
            RLY_WaitUnlessExit(std::min<uint64_t>(1000 - now % 1000, untilTimerDue(now)));
            continue;
        }
        // Every whole frame held is handled on this pass's clock and budget: a receive
        // brings up to 64 of them, and the clock and the settings (under their lock) read
        // for each cost about as much as cutting and handing on the frame.
        const uint64_t budget = static_cast<uint64_t>(limit) * 1024;
        bool spent = false;
        while (end - begin >= 3) {
            const uint16_t size = readLE<uint16_t>(in.data() + begin);
            const uint8_t type = in[begin + 2];
            // Past a frame that does not parse nothing is known to be framed or counted
            // right: resuming under this channel could lose or repeat messages, so it ends.
            if (size <= 2 || size > kRelayMaxFrame) {
                refuseFrame(type, size);
                return;
            }
            if (end - begin < size) break;
            if (type == 3) lastData = now;
            FrameResult r = handleFrame(in.data() + begin, size, now);
            begin += size;
            if (r == FrameResult::badFrame) refuseFrame(type, size);
            if (r != FrameResult::handled) return;
            secondBytes += size;
            if (limit && secondBytes >= budget) {
                spent = true;
                break;
            }
        }
        // The budget's wait, at the top, comes first.
        if (spent) continue;
        const size_t held = end - begin;
        // Handed on before the buffer moves: the messages are read from it in place.
        if (!settling.settle(fd)) return;
        // Less than a whole frame held: keep the partial one at the front and receive more.
        if (begin > 0) {
            std::memmove(in.data(), in.data() + begin, held);
            begin = 0;
            end = held;
        }
        if (drained) {
            // The last receive had room to spare, so the socket held no more: wait for it
            // rather than ask again and be told so.
            drained = false;
            if (waitReadable(end) <= 0) continue;
        }
        const size_t room = in.size() - end;
        ssize_t n = readBytes(fd, in.data() + end, room);
        if (n == 0) return;
        if (n < 0) {
            if (!wouldBlock(errno)) return;
            // Nothing more has arrived: sleep until it does or a timer of the loop is due.
            waitReadable(end);
            continue;
        }
        end += static_cast<size_t>(n);
        drained = static_cast<size_t>(n) < room;
    }
}

bool RLY_CHANNEL_WaitConnectToServer()
{
    uint64_t start = monotonicMs();
    while (!RLY_ShouldExit()) {
        if (RLY_CHANNEL_ConnectToServer()) return true;
        if (monotonicMs() - start > kPhaseLimitMs) return false;
        sleepStep();
    }
    return false;
}

bool RLY_CHANNEL_WaitReconnectToServer()
{
    uint64_t start = monotonicMs();
    // Said once for the whole run of attempts, not for each of them.
    logLine("开始重连:%lld", static_cast<long long>(g_ch.channelId.load()));
    uint64_t gap = kRetryFirstGapMs;
    while (!RLY_ShouldExit() && g_ch.error.load() == 0) {
        if (RLY_CHANNEL_ReconnectToServer()) return true;
        if (monotonicMs() - start > kPhaseLimitMs) return false;
        if (g_ch.error.load() != 0 || RLY_WaitUnlessExit(gap)) return false;
        gap = std::min(gap * 2, kRetryGapCapMs);
    }
    return false;
}

bool queueCopy(const uint8_t* bytes, size_t length)
{
    if (!bytes || length == 0) return false;
    std::vector<uint8_t> copy;
    try {
        copy.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Locked l;
    g_ch.queue.push_back(std::move(copy));
    return true;
}

bool queueEmpty()
{
    Locked l;
    return g_ch.queue.empty();
}

void closeLocalConnections(uint64_t id, const char* text)
{
    logLine(text, static_cast<long long>(id));
    RLY_PROXY_CloseOnlineSockets();
}

} // namespace

RelayChannelSnapshot RLY_CHANNEL_Snapshot()
{
    Locked l;
    RelayChannelSnapshot s{};
    s.connected = g_ch.socket.load() >= 0;
    s.channelId = g_ch.channelId.load();
    s.error = g_ch.error.load();
    s.received = g_ch.received.load();
    s.sendCount = g_ch.sendCount;
    s.lastAcked = g_ch.lastAcked;
    s.lastRoundTrip = g_ch.lastRoundTrip.load();
    s.queued = g_ch.queue.size();
    for (auto& e : g_ch.ring)
        s.ringInUse += e.inUse ? 1 : 0;
    s.reconnects = g_ch.reconnects.load();
    s.quietReads = g_quietReads.load();
    return s;
}

bool RLY_CHANNEL_IsConnected()
{
    return g_ch.socket.load() >= 0;
}

uint64_t RLY_CHANNEL_LastRoundTrip()
{
    return g_ch.lastRoundTrip.load();
}

int RLY_CHANNEL_Send(const uint8_t* bytes, size_t length)
{
    if (!queueCopy(bytes, length)) return 0;
    wakeSender();
    return 1;
}

void RLY_CHANNEL_WakeWorkers()
{
    wakeSender();
}

void RLY_CHANNEL_ReceiveFrom(int fd)
{
    const uint64_t now = monotonicMs();
    g_ch.lastPingSent.store(now);
    g_ch.lastSent.store(now);
    g_ch.lastReceived.store(now);
    RLY_CHANNEL_ProcessServerToClientTask(fd);
}

void RLY_CHANNEL_Reset()
{
    dropSocket();
    Locked l;
    clearLocked();
}

void RLY_CHANNEL_Close()
{
    uint64_t id = 0;
    int fd = g_ch.socket.exchange(-1);
    {
        std::lock_guard<std::mutex> w(g_writeMutex);
        Locked l;
        id = g_ch.channelId.load();
        closeSocket(fd);
        clearLocked();
    }
    if (id) closeLocalConnections(id, "管道关闭:%lld");
}

int RLY_CHANNEL_ConnectToServer()
{
    dropSocket();
    if (!RLY_PROXY_UpdateServerAddrList()) return 0;
    int fd = RLY_PROXY_ConnectToServer();
    if (fd < 0) return 0;
    uint8_t login[22] = {};
    writeLE<uint16_t>(login, 22);
    login[2] = 1;
    writeLE<uint64_t>(login + 14, monotonicMs());
    RLY_SealMessage(login, sizeof login, 4);
    uint8_t answer[28];
    if (sendBytes(fd, login, sizeof login) != static_cast<ssize_t>(sizeof login) ||
        !readAnswer(fd, answer, sizeof answer) || readLE<uint32_t>(answer + 8) != 200) {
        closeSocket(fd);
        return 0;
    }
    uint64_t id = readLE<uint64_t>(answer + 12);
    {
        Locked l;
        clearLocked();
        g_ch.channelId.store(id);
        uint64_t now = monotonicMs();
        g_ch.lastSent.store(now);
        g_ch.lastReceived.store(now);
        g_ch.epoch.fetch_add(1);
        g_ch.socket.store(fd);
    }
    wakeSender();
    logLine("管道创建:%lld", static_cast<long long>(id));
    if (id == 0) RLY_PROXY_CloseOnlineSockets();
    return 1;
}

int RLY_CHANNEL_ReconnectToServer()
{
    dropSocket();
    uint64_t id = g_ch.channelId.load();
    if (id == 0) {
        g_ch.error.store(500);
        return 0;
    }
    int fd = RLY_PROXY_ConnectToServer();
    if (fd < 0) return 0;
    uint8_t req[28] = {};
    writeLE<uint16_t>(req, 28);
    req[2] = 2;
    writeLE<uint64_t>(req + 8, id);
    writeLE<uint32_t>(req + 16, g_ch.received.load());
    writeLE<uint64_t>(req + 20, monotonicMs());
    RLY_SealMessage(req, sizeof req, 4);
    uint8_t answer[32];
    if (sendBytes(fd, req, sizeof req) != static_cast<ssize_t>(sizeof req) || !readAnswer(fd, answer, sizeof answer)) {
        closeSocket(fd);
        return 0;
    }
    if (readLE<uint32_t>(answer + 8) != 200) {
        g_ch.error.store(500);
        closeSocket(fd);
        return 0;
    }
    uint32_t next = readLE<uint32_t>(answer + 20);
    {
        Locked l;
        freeBackFromLocked(next - 1);
        if (next != g_ch.sendCount) {
            ResendEntry& first = g_ch.ring[next % kRelayResendRing];
            bool ok = first.inUse && first.number == next;
            for (uint32_t k = 0; ok && k < kRelayResendRing; ++k) {
                uint32_t number = next + k;
                ResendEntry& e = g_ch.ring[number % kRelayResendRing];
                if (!e.inUse || e.number != number) break;
                std::vector<uint8_t> frame(e.message.size() + 3);
                writeLE<uint16_t>(frame.data(), static_cast<uint16_t>(frame.size()));
                frame[2] = 3;
                std::memcpy(frame.data() + 3, e.message.data(), e.message.size());
                ok = sendFrameLocked(fd, frame.data(), frame.size());
            }
            if (!ok) {
                closeSocket(fd);
                return 0;
            }
        }
        uint64_t now = monotonicMs();
        g_ch.lastSent.store(now);
        g_ch.lastReceived.store(now);
        g_ch.epoch.fetch_add(1);
        g_ch.socket.store(fd);
    }
    wakeSender();
    g_ch.reconnects.fetch_add(1);
    logLine("管道重连:%lld", static_cast<long long>(id));
    return 1;
}

namespace {

enum class SendStep
{
    sent,
    idle,
    gone,
    failed
};

// Takes the next queued message, numbers it, keeps its copy in the ring and appends its data
// frame to `out`. Caller holds the write lock: numbering and sending under it keep frames in
// the order of their numbers, whichever thread sends them.
SendStep takeNextLocked(int fd, uint32_t epoch, std::vector<uint8_t>& out)
{
    if (g_ch.socket.load() != fd || g_ch.epoch.load() != epoch) return SendStep::gone;
    {
        Locked l;
        ResendEntry& e = g_ch.ring[g_ch.sendCount % kRelayResendRing];
        if (e.inUse || g_ch.queue.empty()) return SendStep::idle;
        std::vector<uint8_t> message = std::move(g_ch.queue.front());
        g_ch.queue.pop_front();
        if (message.size() > kRelayMaxMessage) return SendStep::sent; // discarded
        const size_t at = out.size();
        out.resize(at + message.size() + 3);
        writeLE<uint16_t>(out.data() + at, static_cast<uint16_t>(message.size() + 3));
        out[at + 2] = 3;
        std::memcpy(out.data() + at + 3, message.data(), message.size());
        e.number = g_ch.sendCount;
        e.message = std::move(message);
        e.inUse = true;
        ++g_ch.sendCount;
        g_ch.lastSent.store(monotonicMs());
    }
    wakeOnEveryByte(fd);
    return SendStep::sent;
}

// As takeNextLocked, and sends the frame at once (`out` holds it after).
SendStep sendNextLocked(int fd, uint32_t epoch, std::vector<uint8_t>& out)
{
    out.clear();
    const SendStep step = takeNextLocked(fd, epoch, out);
    // The copy is in the ring, so a frame that fails here is resent after the reconnect.
    if (step != SendStep::sent || out.empty()) return step;
    return sendFrameLocked(fd, out.data(), out.size()) ? SendStep::sent : SendStep::failed;
}

// Frames after a lost one would be numbered wrongly by the router: end this socket and let
// the reconnect follow.
void breakSocket(int fd, uint32_t epoch)
{
    g_ch.brokenEpoch.store(epoch);
    shutdownSocket(fd);
    wakeSender();
}

} // namespace

int RLY_CHANNEL_Queue(const uint8_t* bytes, size_t length)
{
    return queueCopy(bytes, length) ? 1 : 0;
}

void RLY_CHANNEL_SendQueued()
{
    // Frames gathered into one write up to this size: one write per receive's worth of
    // acknowledgements, without a buffer per thread as large as the ring.
    constexpr size_t kGatherBytes = 64 * 1024;
    thread_local std::vector<uint8_t> out;
    out.clear();
    {
        std::lock_guard<std::mutex> w(g_writeMutex);
        const int fd = g_ch.socket.load();
        const uint32_t epoch = g_ch.epoch.load();
        const bool sound = fd >= 0 && g_ch.brokenEpoch.load() != epoch && g_ch.error.load() == 0;
        if (sound && fd == t_receiveFd) takeChannelAcks(out);
        // Only while the sender runs on a sound socket with no budget to keep: otherwise
        // the sender's own loop decides when the messages go.
        if (sound && RLY_CHANNEL_SocketTaskWorkStatus.load() == 2 && RLY_SettingsU32(kSettingsUploadLimitAt) == 0) {
            SendStep step = SendStep::sent;
            for (size_t k = 0; k < kRelayResendRing && step == SendStep::sent; ++k) {
                step = takeNextLocked(fd, epoch, out);
                // Numbered frames are never left behind: the next ones would take their place.
                const bool last = step != SendStep::sent || k + 1 == kRelayResendRing;
                if ((last || out.size() >= kGatherBytes) && !out.empty()) {
                    // The copies are in the ring, so frames that fail here are resent after
                    // the reconnect.
                    if (!sendFrameLocked(fd, out.data(), out.size())) step = SendStep::failed;
                    out.clear();
                }
            }
            if (step == SendStep::failed) breakSocket(fd, epoch);
        } else if (!out.empty() && !sendFrameLocked(fd, out.data(), out.size())) {
            breakSocket(fd, epoch);
        }
    }
    // What is left (a full ring, no socket, a budget) is the sender's.
    if (!queueEmpty()) wakeSender();
}

int RLY_CHANNEL_SendNow(const uint8_t* bytes, size_t length)
{
    if (!queueCopy(bytes, length)) return 0;
    RLY_CHANNEL_SendQueued();
    return 1;
}

void RLY_CHANNEL_BeginClientToServerTask()
{
    if (!g_senderTask.take()) return;
    std::vector<uint8_t> frame;
    frame.reserve(kRelayMaxFrame);
    uint64_t second = 0, secondBytes = 0;
    while (!RLY_ShouldExit()) {
        int fd = g_ch.socket.load();
        uint32_t epoch = g_ch.epoch.load();
        if (fd < 0 || g_ch.brokenEpoch.load() == epoch) {
            RLY_CHANNEL_SocketTaskWorkStatus.store(1);
            wakeSender();
            std::unique_lock<std::mutex> lk(g_senderMutex);
            g_senderWake.wait_for(lk, std::chrono::milliseconds(realWaitMs(kSenderWaitBound.count())), [&] {
                return RLY_ShouldExit() || g_ch.epoch.load() != epoch ||
                       (g_ch.socket.load() >= 0 && g_ch.brokenEpoch.load() != epoch);
            });
            continue;
        }
        RLY_CHANNEL_SocketTaskWorkStatus.store(2);
        while (!RLY_ShouldExit() && g_ch.socket.load() == fd && g_ch.epoch.load() == epoch && g_ch.error.load() == 0) {
            uint64_t now = monotonicMs();
            uint32_t limit = RLY_SettingsU32(kSettingsUploadLimitAt);
            if (now / 1000 != second) {
                second = now / 1000;
                secondBytes = 0;
            }
            if (limit && secondBytes >= static_cast<uint64_t>(limit) * 1024) {
                RLY_WaitUnlessExit(1000 - now % 1000);
                continue;
            }
            SendStep step;
            {
                std::lock_guard<std::mutex> w(g_writeMutex);
                step = sendNextLocked(fd, epoch, frame);
            }
            if (step == SendStep::gone) break; // its successor starts after the reconnect
            if (step == SendStep::failed) {
                breakSocket(fd, epoch);
                break;
            }
            if (step == SendStep::sent) secondBytes += frame.size();
            if (step == SendStep::idle) {
                std::unique_lock<std::mutex> lk(g_senderMutex);
                g_senderWake.wait_for(lk, std::chrono::milliseconds(realWaitMs(kSenderWaitBound.count())), [&] {
                    if (RLY_ShouldExit() || g_ch.socket.load() != fd || g_ch.epoch.load() != epoch ||
                        g_ch.error.load() != 0) {
                        return true;
                    }
                    Locked l;
                    ResendEntry& e = g_ch.ring[g_ch.sendCount % kRelayResendRing];
                    return !e.inUse && !g_ch.queue.empty();
                });
            }
        }
    }
    RLY_CHANNEL_SocketTaskWorkStatus.store(0);
    g_senderTask.release();
}

void RLY_CHANNEL_BeginSocketProxyTask()
{
    if (!g_proxyTask.take()) return;
    while (!RLY_ShouldExit()) {
        g_ch.error.store(0);
        dropSocket();
        if (!waitSenderIdle()) continue;
        if (!RLY_CHANNEL_WaitConnectToServer()) continue;
        for (;;) {
            if (monotonicMs() - g_ch.lastReceived.load() > kPhaseLimitMs) break;
            int fd = g_ch.socket.load();
            if (fd >= 0) RLY_CHANNEL_ProcessServerToClientTask(fd);
            dropSocket();
            if (g_ch.error.load() != 0 || RLY_ShouldExit()) break;
            if (!waitSenderIdle()) break;
            if (!RLY_CHANNEL_WaitReconnectToServer() || RLY_ShouldExit()) break;
        }
        if (RLY_ShouldExit()) break;
        RLY_CHANNEL_Close();
    }
    g_proxyTask.release();
}

extern "C" {

int RLY_CHANNEL_SendInternal(const uint8_t* bytes, size_t length)
{
    if (!bytes || length == 0) return 0;
    try {
        g_ch.queue.emplace_back(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

size_t RLY_CHANNEL_ReadNextFromSendQueueInternal(uint8_t* out, size_t capacity)
{
    if (g_ch.queue.empty()) return 0;
    const std::vector<uint8_t>& message = g_ch.queue.front();
    if (!out || message.size() > capacity) return 0;
    const size_t length = message.size();
    std::memcpy(out, message.data(), length);
    g_ch.queue.pop_front();
    return length;
}

int RLY_CHANNEL_SendHeartbeatCommand(void)
{
    int fd = g_ch.socket.load();
    return fd >= 0 && sendAck(fd) ? 1 : 0;
}

void RLY_CHANNEL_OnChannelCloseCallback(uint64_t channelId)
{
    closeLocalConnections(channelId, "管道关闭:%lld");
}

void RLY_CHANNEL_OnChannelConnectCallback(uint64_t channelId)
{
    logLine("管道创建:%lld", static_cast<long long>(channelId));
    if (channelId == 0) RLY_PROXY_CloseOnlineSockets();
}

void RLY_CHANNEL_OnChannelReconnectCallback(uint64_t channelId)
{
    logLine("管道重连:%lld", static_cast<long long>(channelId));
    if (channelId == 0) RLY_PROXY_CloseOnlineSockets();
}

} // extern "C"
