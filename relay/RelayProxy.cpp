#include "relay/RelayProxy.h"

#include "relay/RelayApiServer.h"
#include "relay/RelayBytes.h"
#include "relay/RelayChannel.h"
#include "relay/RelayConfig.h"
#include "relay/RelayConstants.h"
#include "relay/RelayEnv.h"
#include "relay/RelaySocket.h"
#include "relay/RelayState.h"
#include "relay/RelayThread.h"
#include "relay/velorix.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <poll.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace talp::relay;

RelayTrafficCounters RLY_PROXY_Traffic;

namespace {

constexpr uint64_t kOpenWaitMs = 30000;
constexpr uint64_t kDrainWaitMs = 30000;
constexpr size_t kSendWindow = 128;
constexpr size_t kReceiveRing = 256;
// Messages a pump acknowledges together.
constexpr uint32_t kAckGroup = 32;
// A group is acknowledged as soon as it was received, not once it reached the client, as long
// as the router's window (128, as the relay's) beyond it still fits the ring behind the first
// message not yet delivered: up to this many messages past that one. A client that keeps up
// then never holds the router back, and one that stops reading stops the router before the
// ring would overflow.
constexpr uint32_t kAckAhead = kReceiveRing - kSendWindow - 1;
static_assert(kAckGroup - 1 <= kAckAhead, "a group can be acknowledged before it is delivered");
// Ring entries handed to the client in one send: two acknowledgement groups.
constexpr size_t kGatherEntries = 2 * kAckGroup;
// A pump whose window is full looks this often whether its drain time ran out.
constexpr uint64_t kWindowWaitMs = 1000;
// How often a connection waiting for its open reply looks whether its client left.
constexpr uint64_t kOpenLookMs = 10;

struct ListenEntry
{
    std::atomic<int> socket{-1};
    std::atomic<uint32_t> addr{0};
    std::atomic<uint16_t> serverPort{0};
    std::atomic<uint16_t> localPort{0};
    bool hasThread = false;      // first entry of a group: its accept thread runs
    bool closeRequested = false; // the group's accept thread closes it
};

ListenEntry RLY_PROXY_ServerListenList[kRelayListenEntries];
// Guards the listen list's structure; lookups read the atomics alone.
std::mutex g_listenMutex;

constexpr size_t kAcceptGroups = (kRelayListenEntries + kRelayAcceptGroup - 1) / kRelayAcceptGroup;

// Readable when entries of a group were added or are to be closed: its accept thread, which
// blocks on the sockets it collected, collects them again.
int groupEvent(size_t group)
{
    static const std::array<int, kAcceptGroups> events = [] {
        std::array<int, kAcceptGroups> e{};
        for (int& fd : e)
            fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return e;
    }();
    return events[group];
}

void wakeGroupOf(const ListenEntry& e)
{
    const uint64_t one = 1;
    (void)!write(groupEvent(static_cast<size_t>(&e - RLY_PROXY_ServerListenList) / kRelayAcceptGroup), &one,
                 sizeof one);
}

struct WindowEntry
{
    std::atomic<uint16_t> inUse{0};
    std::atomic<uint32_t> number{0};
    std::atomic<uint32_t> length{0};
};

struct RingEntry
{
    std::atomic<uint16_t> inUse{0};
    std::atomic<uint32_t> length{0};
    std::vector<uint8_t> data;
    // The message where the channel's receive buffer holds it, in place of a copy in `data`,
    // until the batch that delivered it flushes: most groups go on to their client from
    // there. Set under the object lock; read under the connection's deliverMutex; made a copy
    // (keepViews) under both.
    const uint8_t* view = nullptr;

    const uint8_t* bytes() const { return view ? view : data.data(); }
    void release()
    {
        view = nullptr;
        data.clear();
        data.shrink_to_fit();
    }
};

struct Connection
{
    std::atomic<int> socket{-1};
    std::atomic<uint32_t> remoteId{0};
    // The router answered the open with its id. remoteId goes back to 0 when the router
    // closes, which may come before the connection's thread looked at the answer.
    std::atomic<bool> opened{false};
    std::atomic<bool> pumpRunning{false};
    std::atomic<uint32_t> closeReason{0};
    std::atomic<uint32_t> nextSend{0};
    std::atomic<uint32_t> nextReceive{0};
    std::atomic<uint32_t> nextDeliver{0};
    std::atomic<uint64_t> created{0};
    std::atomic<uint64_t> lastUpload{0};
    WindowEntry window[kSendWindow];
    RingEntry ring[kReceiveRing];
    // Writes to the client, by the router-to-local pump or by the channel's receive thread,
    // which delivers what it received itself when the pump is not writing: a thread hand-off
    // less on the way of each group to its client and of its acknowledgement to the router.
    // The fields below are guarded by it.
    std::mutex deliverMutex;
    // Set while the pump runs: until it ends the client socket stays open.
    bool deliverOpen = false;
    // Bytes of the front entry already written; entries up to countedTo - 1 are counted.
    size_t frontWritten = 0;
    uint32_t countedTo = 0;
    // Messages acknowledged to the router so far (whole groups). Guarded by ackMutex, which
    // is held while they are queued so that they leave in order, whoever queues them.
    std::mutex ackMutex;
    uint32_t ackedTo = 0;
    // The close reason that ended delivery (a write or acknowledgement failed); 0 before.
    std::atomic<uint32_t> deliveryEnd{0};
    // Wakes whoever waits on the connection: data, an acknowledgement, the open reply, a
    // close reason, the end of the router-to-local pump.
    std::mutex wakeMutex;
    std::condition_variable wake;
};

void wakePump(Connection& c)
{
    {
        std::lock_guard<std::mutex> g(c.wakeMutex);
    }
    c.wake.notify_all();
}

// Waits on the connection until `ready` or `relayMs` of the relay's clock passed
// (kWaitForever: until `ready`, a stop wakes every connection).
template <typename F> void waitOn(Connection& c, uint64_t relayMs, F ready)
{
    std::unique_lock<std::mutex> lk(c.wakeMutex);
    const int ms = realWaitMs(relayMs);
    if (ms < 0)
        c.wake.wait(lk, [&] { return ready() || RLY_ShouldExit(); });
    else
        c.wake.wait_for(lk, std::chrono::milliseconds(ms), [&] { return ready() || RLY_ShouldExit(); });
}

struct Slot
{
    uint16_t generation = 0;
    bool inUse = false;
    Connection conn;
};

Slot RLY_PROXY_SocketObjectRoot_0[kRelayConnections];
std::atomic<uint32_t> g_online{0};
std::atomic<uint64_t> g_pumpDeliveries{0};

// Deliveries made on a thread holding a RelayDeliveryBatch: they reach their clients when it
// flushes, so that a receive carrying many messages costs one send (or one wake of a busy
// pump) per connection, not one per message.
struct DeferredWakes
{
    bool marked[kRelayConnections] = {};
    uint16_t slots[kRelayConnections];
    size_t count = 0;
    size_t messages = 0;
    // A whole acknowledgement group is held back: flush once the object lock is released.
    bool due = false;
};
thread_local DeferredWakes t_wakes;
thread_local bool t_deferring = false;

bool deliverFromReceiver(Connection& c);
int queueDueAcks(Connection& c);

struct ObjectLocked
{
    ObjectLocked() { RLY_CHANNEL_ObjectAsyncLock.lock(); }
    ~ObjectLocked() { RLY_CHANNEL_ObjectAsyncLock.unlock(); }
};

// What the batch left undelivered stops pointing into the receive buffer, which the
// channel reuses after the flush: it is copied into the entries' own buffers.
void keepViews(Connection& c)
{
    std::lock_guard<std::mutex> d(c.deliverMutex);
    ObjectLocked l;
    for (RingEntry& e : c.ring) {
        if (!e.view) continue;
        if (e.inUse.load(std::memory_order_acquire)) e.data.assign(e.view, e.view + e.length.load());
        e.view = nullptr;
    }
}

// Never under the object lock: delivering writes to clients and may send acknowledgements.
void flushWakes(DeferredWakes& d)
{
    // The acknowledgements of everything received go first, all in one write with the
    // channel's own, before any client is written to: that write wakes the client's reader,
    // which on a busy machine takes the processor from this thread at its return, and the
    // router waited for that as well.
    for (size_t i = 0; i < d.count; ++i) {
        Connection& c = RLY_PROXY_SocketObjectRoot_0[d.slots[i]].conn;
        if (queueDueAcks(c) < 0) wakePump(c);
    }
    if (d.count) RLY_CHANNEL_SendQueued();
    for (size_t i = 0; i < d.count; ++i) {
        d.marked[d.slots[i]] = false;
        Connection& c = RLY_PROXY_SocketObjectRoot_0[d.slots[i]].conn;
        if (!deliverFromReceiver(c)) {
            keepViews(c);
            wakePump(c);
        }
    }
    d.count = 0;
    d.messages = 0;
    d.due = false;
}

// Caller holds the object lock.
void wakeAfterDelivery(uint32_t id, Connection& c)
{
    if (!t_deferring) {
        wakePump(c);
        return;
    }
    DeferredWakes& d = t_wakes;
    const uint16_t slot = static_cast<uint16_t>(id & 0xFFFF);
    if (!d.marked[slot]) {
        d.marked[slot] = true;
        d.slots[d.count++] = slot;
    }
    // Never hold back more than one send's worth: fewer meant two deliveries for each group
    // of small messages before its acknowledgement could leave.
    if (++d.messages >= kGatherEntries) d.due = true;
}

// Caller holds the object lock.
Connection* validLocked(uint32_t id)
{
    uint32_t slot = id & 0xFFFF;
    if (slot >= kRelayConnections) return nullptr;
    Slot& s = RLY_PROXY_SocketObjectRoot_0[slot];
    if (!s.inUse || s.generation != (id >> 16)) return nullptr;
    return &s.conn;
}

void setReason(Connection& c, uint32_t reason)
{
    uint32_t none = 0;
    if (c.closeReason.compare_exchange_strong(none, reason)) wakePump(c);
}

enum class Hand
{
    sender, // the channel's sender takes it (safe under the object lock)
    held    // queued only: RLY_CHANNEL_SendQueued sends it
};

bool queueShort(uint8_t kind, uint32_t id, uint32_t value, Hand hand = Hand::held)
{
    uint8_t m[9];
    m[0] = kind;
    writeLE<uint32_t>(m + 1, id);
    writeLE<uint32_t>(m + 5, value);
    return (hand == Hand::sender ? RLY_CHANNEL_Send(m, sizeof m) : RLY_CHANNEL_Queue(m, sizeof m)) != 0;
}

// Queues the acknowledgement of every group received whose router's window fits the ring;
// how many, or -1 when queueing failed (delivery then ends). Sent by RLY_CHANNEL_SendQueued.
int queueDueAcks(Connection& c)
{
    std::lock_guard<std::mutex> a(c.ackMutex);
    int queued = 0;
    for (;;) {
        const uint32_t end = c.ackedTo + kAckGroup - 1;
        if (static_cast<int32_t>(c.nextReceive.load() - 1 - end) < 0) return queued;
        if (static_cast<int32_t>(end - (c.nextDeliver.load() + kAckAhead)) > 0) return queued;
        if (!queueShort(0, c.remoteId.load(), end)) {
            c.deliveryEnd.store(kCloseQueueAckFailed);
            return -1;
        }
        c.ackedTo = end + 1;
        ++queued;
    }
}

// Sends the acknowledgements now due; false when queueing one failed.
bool sendDueAcks(Connection& c)
{
    const int queued = queueDueAcks(c);
    if (queued > 0) RLY_CHANNEL_SendQueued();
    return queued >= 0;
}

void countTraffic(std::atomic<uint64_t>& packets, size_t bytes)
{
    packets.fetch_add(1);
    RLY_PROXY_Traffic.periodBytes.fetch_add(bytes);
    RLY_PROXY_Traffic.totalBytes.fetch_add(bytes);
}

int createServerSocket(ListenEntry& e, uint16_t portNet)
{
    int fd = openListenSocket(portNet);
    if (fd < 0 && RLY_PROXY_AutoChangePort.load() == 1) fd = openListenSocket(0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 || !RLY_CHANNEL_SetSocketRecvBuffer(fd, 65536) ||
        !RLY_CHANNEL_SetSocketSendBuffer(fd, 65536) || !RLY_CHANNEL_Listen(fd, 30)) {
        closeSocket(fd);
        return -1;
    }
    e.localPort.store(ntohs(a.sin_port));
    return fd;
}

bool openConnection(uint32_t id, Connection& c)
{
    int fd = c.socket.load();
    sockaddr_in local{}, peer{};
    socklen_t n = sizeof local, m = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0) {
        return false;
    }
    const RelayConfigRecord& cfg = RLY_PROXY_Config;
    uint8_t open[131] = {};
    open[0] = 1;
    writeLE<uint32_t>(open + 1, id);
    writeLE<uint64_t>(open + 5, cfg.projectId);
    writeLE<uint32_t>(open + 21, 3);
    writeLE<uint64_t>(open + 25, cfg.machineCode);
    writeLE<uint64_t>(open + 33, cfg.macCode);
    writeLE<uint16_t>(open + 51, peer.sin_port);
    writeLE<uint32_t>(open + 53, htonl(INADDR_LOOPBACK));
    writeLE<uint16_t>(open + 57, local.sin_port);
    std::memcpy(open + 59, cfg.instance, 32);
    std::memcpy(open + 91, kProtocolDate, 8);
    writeLE<uint64_t>(open + 123, monotonicMs());
    if (!RLY_CHANNEL_Send(open, sizeof open)) return false;
    uint64_t start = monotonicMs();
    while (monotonicMs() - start <= kOpenWaitMs && !RLY_ShouldExit()) {
        if (c.opened.load()) return true;
        uint8_t b;
        ssize_t got = peekBytes(fd, &b, 1);
        if (got == 0 || (got < 0 && !wouldBlock(errno))) return false;
        waitOn(c, kOpenLookMs, [&] { return c.opened.load(); });
    }
    return false;
}

void pumpClientToRouter(Connection& c)
{
    int fd = c.socket.load();
    std::vector<uint8_t> msg(5 + kRelayMaxData);
    for (;;) {
        if (RLY_ShouldExit()) {
            setReason(c, kCloseDefault);
            return;
        }
        uint32_t number = c.nextSend.load();
        WindowEntry& w = c.window[number % kSendWindow];
        if (w.inUse.load()) {
            if (c.closeReason.load() != 0 && monotonicMs() - c.lastUpload.load() > kDrainWaitMs) return;
            // The window is full: wait for the router's acknowledgement.
            waitOn(c, kWindowWaitMs, [&] { return !w.inUse.load() || c.closeReason.load() != 0; });
            continue;
        }
        ssize_t n = readBytes(fd, msg.data() + 5, kRelayMaxData);
        if (n == 0) {
            setReason(c, kCloseClientClosed);
            return;
        }
        if (n < 0) {
            if (!wouldBlock(errno)) {
                setReason(c, kCloseClientReadFailed);
                return;
            }
            // Nothing to read: wait for data; a shutdown by the other pump wakes this too.
            pollfd p{fd, POLLIN, 0};
            RLY_PollUnlessExit(&p, 1, kWaitForever);
            continue;
        }
        w.number.store(number);
        w.length.store(static_cast<uint32_t>(n + 5));
        w.inUse.store(1);
        c.nextSend.store(number + 1);
        c.lastUpload.store(monotonicMs());
        countTraffic(RLY_PROXY_Traffic.packetsFromClients, static_cast<size_t>(n));
        msg[0] = 3;
        writeLE<uint32_t>(msg.data() + 1, c.remoteId.load());
        if (!RLY_CHANNEL_SendNow(msg.data(), static_cast<size_t>(n) + 5)) {
            setReason(c, kCloseQueueDataFailed);
            return;
        }
    }
}

void onRouterPumpEnd(uint32_t id)
{
    ObjectLocked l;
    Connection* c = validLocked(id);
    if (!c) return;
    setReason(*c, kClosePumpEnded);
    // Shut down only: the descriptor is closed once both pumps are done with it.
    shutdownSocket(c->socket.load());
}

enum class Delivery
{
    idle,    // the front entry is empty
    blocked, // the client's buffer is full
    ended    // deliveryEnd holds the reason
};

// Delivers the ring in order from the front while entries are ready, without waiting.
// Entries that are ready together go out in one send: one 4 KiB message per send made the
// loopback stack, not the copying, the limit. Caller holds deliverMutex, with deliverOpen.
Delivery deliverReadyLocked(Connection& c)
{
    const int fd = c.socket.load();
    iovec parts[kGatherEntries];
    for (;;) {
        if (c.deliveryEnd.load() != 0) return Delivery::ended;
        const uint32_t number = c.nextDeliver.load();
        RingEntry& e = c.ring[number % kReceiveRing];
        if (!e.inUse.load(std::memory_order_acquire)) return Delivery::idle;
        if (e.length.load() == 0) {
            c.deliveryEnd.store(kCloseEmptyEntry);
            return Delivery::ended;
        }
        // An empty entry further on ends the batch; it is met at the front next time.
        size_t count = 0;
        while (count < kGatherEntries) {
            RingEntry& r = c.ring[(number + count) % kReceiveRing];
            if (!r.inUse.load(std::memory_order_acquire)) break;
            uint32_t length = r.length.load();
            if (length == 0) break;
            parts[count].iov_base = const_cast<uint8_t*>(r.bytes());
            parts[count].iov_len = length;
            ++count;
        }
        parts[0].iov_base = static_cast<uint8_t*>(parts[0].iov_base) + c.frontWritten;
        parts[0].iov_len -= c.frontWritten;
        // An entry counts as traffic once its write begins, as when each had a send of its own.
        if (c.countedTo == number) {
            countTraffic(RLY_PROXY_Traffic.packetsToClients, e.length.load());
            ++c.countedTo;
        }
        ssize_t w = sendVector(fd, parts, count);
        if (w < 0 && wouldBlock(errno)) return Delivery::blocked;
        if (w <= 0) {
            c.deliveryEnd.store(kCloseClientWriteFailed);
            return Delivery::ended;
        }
        size_t done = static_cast<size_t>(w);
        // Each entry written whole is released and acknowledged as before, one by one.
        for (size_t k = 0; k < count && done >= parts[k].iov_len; ++k) {
            done -= parts[k].iov_len;
            const uint32_t delivered = number + static_cast<uint32_t>(k);
            // The buffer stays for the entry's next message: a busy connection would
            // otherwise allocate, fault in and give back 4 KiB per message. Closing the
            // connection frees it.
            c.ring[delivered % kReceiveRing].inUse.store(0, std::memory_order_release);
            c.nextDeliver.store(delivered + 1);
            c.frontWritten = 0;
            if (k + 1 < count && c.countedTo == delivered + 1) {
                countTraffic(RLY_PROXY_Traffic.packetsToClients, parts[k + 1].iov_len);
                ++c.countedTo;
            }
        }
        c.frontWritten += done;
        // Room made in the ring lets groups held back for it be acknowledged.
        if (c.nextDeliver.load() != number && !sendDueAcks(c)) return Delivery::ended;
    }
}

// The channel's receive thread: delivers what is ready itself unless the pump is writing or
// has ended; true when nothing is left for the pump.
bool deliverFromReceiver(Connection& c)
{
    if (RLY_ShouldExit()) return false;
    std::unique_lock<std::mutex> d(c.deliverMutex, std::try_to_lock);
    if (!d.owns_lock() || !c.deliverOpen) return false;
    return deliverReadyLocked(c) == Delivery::idle;
}

// Delivers what the receive thread left: a client that reads slowly, a group that arrived
// while a write was under way. Drains the ring before a close reason ends it.
void pumpRouterToClient(uint32_t id, Connection& c)
{
    const int fd = c.socket.load();
    {
        std::lock_guard<std::mutex> d(c.deliverMutex);
        c.deliverOpen = true;
        c.frontWritten = 0;
        c.countedTo = c.nextDeliver.load();
        c.deliveryEnd.store(0);
    }
    for (;;) {
        // What arrived without a receive batch to acknowledge it (none is lost twice).
        if (!sendDueAcks(c)) break;
        // Looked at before the ring: a close that arrives while the ring is looked at comes
        // after the messages it follows, which the next pass then delivers.
        const bool closing = c.closeReason.load() != 0;
        Delivery r;
        {
            std::lock_guard<std::mutex> d(c.deliverMutex);
            const uint32_t before = c.nextDeliver.load();
            r = deliverReadyLocked(c);
            g_pumpDeliveries.fetch_add(c.nextDeliver.load() - before);
        }
        if (r == Delivery::ended) break;
        if (r == Delivery::blocked) {
            if (RLY_ShouldExit()) {
                c.deliveryEnd.store(kCloseClientWriteFailed);
                break;
            }
            // The client's buffer is full: wait for room rather than a fixed step.
            pollfd p{fd, POLLOUT, 0};
            RLY_PollUnlessExit(&p, 1, kWaitForever);
            continue;
        }
        if (closing || RLY_ShouldExit()) break;
        // Every change this waits for wakes it: an idle connection costs no wake-ups.
        waitOn(c, kWaitForever, [&] {
            return c.ring[c.nextDeliver.load() % kReceiveRing].inUse.load(std::memory_order_acquire) ||
                   c.closeReason.load() != 0 || c.deliveryEnd.load() != 0;
        });
    }
    {
        // From here the receive thread leaves the socket alone: it is closed after this.
        std::lock_guard<std::mutex> d(c.deliverMutex);
        c.deliverOpen = false;
    }
    if (c.deliveryEnd.load() != 0) setReason(c, c.deliveryEnd.load());
    onRouterPumpEnd(id);
}

// Counts a new connection unless the online limit is reached.
bool admitOnline()
{
    uint32_t before = g_online.fetch_add(1);
    if (before >= RLY_SettingsU32(kSettingsOnlineLimitAt)) {
        g_online.fetch_sub(1);
        return false;
    }
    return true;
}

void connectionThread(int fd)
{
    if (!admitOnline()) {
        closeSocket(fd);
        return;
    }
    uint32_t id = RLY_PROXY_CreateNew(fd);
    if (id == 0) {
        g_online.fetch_sub(1);
        closeSocket(fd);
        return;
    }
    Connection& c = RLY_PROXY_SocketObjectRoot_0[id & 0xFFFF].conn;
    if (openConnection(id, c)) {
        std::thread routerPump;
        try {
            c.pumpRunning.store(true);
            routerPump = startThread([id, &c] {
                pumpRouterToClient(id, c);
                c.pumpRunning.store(false);
                wakePump(c);
            });
        } catch (const std::system_error& e) {
            logLine("no thread for a connection's router pump: %s", e.what());
            c.pumpRunning.store(false);
        }
        if (routerPump.joinable()) {
            pumpClientToRouter(c);
            setReason(c, kCloseDefault);
            uint64_t start = monotonicMs();
            while (c.pumpRunning.load() && monotonicMs() - start <= kDrainWaitMs && !RLY_ShouldExit())
                waitOn(c, kDrainWaitMs, [&] { return !c.pumpRunning.load(); });
            // A pump still writing to a stuck client is ended by shutting the client down.
            if (c.pumpRunning.load()) shutdownSocket(c.socket.load());
            routerPump.join();
        }
    }
    RLY_PROXY_Close(id);
    g_online.fetch_sub(1);
}

void acceptLoop(size_t group)
{
    size_t first = group * kRelayAcceptGroup;
    size_t last = std::min(first + kRelayAcceptGroup, kRelayListenEntries);
    std::vector<int> fds;
    std::vector<pollfd> waits;
    while (!RLY_ShouldExit()) {
        // Drained before collecting: a change made after this wakes the wait below.
        uint64_t changes;
        (void)!read(groupEvent(group), &changes, sizeof changes);
        fds.clear();
        {
            std::lock_guard<std::mutex> g(g_listenMutex);
            for (size_t i = first; i < last; ++i) {
                ListenEntry& e = RLY_PROXY_ServerListenList[i];
                int fd = e.socket.load();
                if (fd >= 0 && e.closeRequested) {
                    closeSocket(fd);
                    e.socket.store(-1);
                    e.addr.store(0);
                    e.serverPort.store(0);
                    e.localPort.store(0);
                    e.closeRequested = false;
                } else if (fd >= 0) {
                    fds.push_back(fd);
                }
            }
            if (fds.empty()) {
                RLY_PROXY_ServerListenList[first].hasThread = false;
                return;
            }
        }
        // Blocks until a client, a change of the group or a stop: an idle relay's accept
        // threads do not wake on a timer.
        waits.clear();
        for (int fd : fds)
            waits.push_back({fd, POLLIN, 0});
        waits.push_back({groupEvent(group), POLLIN, 0});
        int r = RLY_PollUnlessExit(waits.data(), waits.size(), kWaitForever);
        if (r == 0) continue;
        if (r < 0) {
            sleepStep();
            continue;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!waits[i].revents) continue;
            const int fd = fds[i];
            for (;;) {
                int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) break;
                if (RLY_ShouldExit() || !configureAcceptedSocket(client) ||
                    !RLY_PROXY_ConnectionThreads.spawn([client] { connectionThread(client); })) {
                    closeSocket(client);
                }
            }
        }
    }
    std::lock_guard<std::mutex> g(g_listenMutex);
    RLY_PROXY_ServerListenList[first].hasThread = false;
}

} // namespace

int RLY_PROXY_CreateServer(uint32_t addr, uint16_t portNet)
{
    std::lock_guard<std::mutex> g(g_listenMutex);
    for (ListenEntry& e : RLY_PROXY_ServerListenList) {
        if (e.socket.load() >= 0 && !e.closeRequested && e.addr.load() == addr && e.serverPort.load() == portNet) {
            return 1;
        }
    }
    for (ListenEntry& e : RLY_PROXY_ServerListenList) {
        if (e.socket.load() >= 0) continue;
        e.addr.store(addr);
        e.serverPort.store(portNet);
        int fd = createServerSocket(e, portNet);
        if (fd < 0) {
            e.addr.store(0);
            e.serverPort.store(0);
            return 0;
        }
        e.socket.store(fd);
        wakeGroupOf(e);
        return 1;
    }
    return 0;
}

int RLY_PROXY_StartServer()
{
    std::lock_guard<std::mutex> g(g_listenMutex);
    for (size_t first = 0; first < kRelayListenEntries; first += kRelayAcceptGroup) {
        ListenEntry& head = RLY_PROXY_ServerListenList[first];
        if (head.hasThread) continue;
        bool any = false;
        for (size_t i = first; i < first + kRelayAcceptGroup && i < kRelayListenEntries; ++i) {
            any = any || RLY_PROXY_ServerListenList[i].socket.load() >= 0;
        }
        if (!any) continue;
        size_t group = first / kRelayAcceptGroup;
        if (!RLY_PROXY_WorkerThreads.spawn([group] { acceptLoop(group); })) return 0;
        head.hasThread = true;
    }
    return 1;
}

void RLY_PROXY_CloseListenEntries(bool all)
{
    std::vector<RelayServerEntry> keep;
    if (!all) keep = RLY_SettingsServers();
    std::lock_guard<std::mutex> g(g_listenMutex);
    for (size_t i = 0; i < kRelayListenEntries; ++i) {
        ListenEntry& e = RLY_PROXY_ServerListenList[i];
        int fd = e.socket.load();
        if (fd < 0 || e.closeRequested) continue;
        bool listed = false;
        for (const auto& s : keep)
            listed = listed || (s.portNet && s.addr == e.addr.load() && s.portNet == e.serverPort.load());
        if (listed) continue;
        if (RLY_PROXY_ServerListenList[i - i % kRelayAcceptGroup].hasThread) {
            // Its accept thread may be waiting on it: wake it and let it close the socket.
            e.closeRequested = true;
            shutdownSocket(fd);
            wakeGroupOf(e);
        } else {
            closeSocket(fd);
            e.socket.store(-1);
            e.addr.store(0);
            e.serverPort.store(0);
            e.localPort.store(0);
        }
    }
}

void RLY_PROXY_ShutdownListeners()
{
    std::lock_guard<std::mutex> g(g_listenMutex);
    for (ListenEntry& e : RLY_PROXY_ServerListenList)
        shutdownSocket(e.socket.load());
}

void RLY_PROXY_ClearListenList()
{
    std::lock_guard<std::mutex> g(g_listenMutex);
    for (ListenEntry& e : RLY_PROXY_ServerListenList) {
        int fd = e.socket.exchange(-1);
        closeSocket(fd);
        e.addr.store(0);
        e.serverPort.store(0);
        e.localPort.store(0);
        e.hasThread = false;
        e.closeRequested = false;
    }
}

uint16_t RLY_PROXY_LocalPortFor(uint32_t addr, uint16_t portNet)
{
    for (ListenEntry& e : RLY_PROXY_ServerListenList) {
        if (e.socket.load() >= 0 && e.addr.load() == addr && e.serverPort.load() == portNet) return e.localPort.load();
    }
    return 0;
}

size_t RLY_PROXY_ListeningCount()
{
    size_t n = 0;
    for (ListenEntry& e : RLY_PROXY_ServerListenList)
        n += e.socket.load() >= 0 ? 1 : 0;
    return n;
}

uint32_t RLY_PROXY_CreateNew(int socket)
{
    ObjectLocked l;
    for (uint32_t i = 0; i < kRelayConnections; ++i) {
        Slot& s = RLY_PROXY_SocketObjectRoot_0[i];
        if (s.inUse) continue;
        Connection& c = s.conn;
        c.socket.store(socket);
        c.remoteId.store(0);
        c.opened.store(false);
        c.pumpRunning.store(false);
        c.closeReason.store(0);
        c.nextSend.store(0);
        c.nextReceive.store(0);
        c.nextDeliver.store(0);
        c.created.store(monotonicMs());
        c.lastUpload.store(0);
        {
            std::lock_guard<std::mutex> a(c.ackMutex);
            c.ackedTo = 0;
        }
        for (auto& w : c.window)
            w.inUse.store(0);
        for (auto& r : c.ring) {
            r.inUse.store(0);
            r.view = nullptr;
            r.data.clear();
        }
        if (s.generation == 0) s.generation = 1;
        s.inUse = true;
        return (static_cast<uint32_t>(s.generation) << 16) | i;
    }
    return 0;
}

void RLY_PROXY_Close(uint32_t id)
{
    int fd = -1;
    {
        ObjectLocked l;
        Connection* c = validLocked(id);
        if (!c) return;
        fd = c->socket.exchange(-1);
        shutdownSocket(fd);
        for (auto& r : c->ring) {
            r.inUse.store(0);
            r.release();
        }
        uint32_t remote = c->remoteId.load();
        if (remote != 0) {
            uint32_t reason = c->closeReason.load();
            queueShort(4, remote, reason ? reason : kCloseDefault, Hand::sender);
        }
        Slot& s = RLY_PROXY_SocketObjectRoot_0[id & 0xFFFF];
        ++s.generation;
        s.inUse = false;
    }
    // Accepted sockets linger up to 30 s on close, so the close happens outside the lock;
    // at stop the linger is dropped so that stopping never waits on a stuck client.
    if (fd >= 0) {
        if (RLY_ShouldExit()) RLY_CHANNEL_SetSocketDontLinger(fd, 1);
        close(fd);
    }
}

void RLY_PROXY_CloseOnlineSockets()
{
    ObjectLocked l;
    for (Slot& s : RLY_PROXY_SocketObjectRoot_0) {
        if (!s.inUse) continue;
        shutdownSocket(s.conn.socket.load());
        // Its pumps wait without a time limit: a stop must reach them here.
        wakePump(s.conn);
    }
}

void RLY_PROXY_ResetConnections()
{
    ObjectLocked l;
    for (Slot& s : RLY_PROXY_SocketObjectRoot_0) {
        if (s.inUse) {
            int fd = s.conn.socket.exchange(-1);
            closeSocket(fd);
            ++s.generation;
            s.inUse = false;
        }
        for (auto& r : s.conn.ring) {
            r.inUse.store(0);
            r.release();
        }
    }
    g_online.store(0);
}

uint32_t RLY_PROXY_OnlineCount()
{
    return g_online.load();
}

uint64_t RLY_PROXY_PumpDeliveries()
{
    return g_pumpDeliveries.load();
}

bool RLY_PROXY_MessageParses(const uint8_t* m, size_t length)
{
    if (length < 5) return false;
    const uint32_t id = readLE<uint32_t>(m + 1);
    // Slots end at 100 and generation 0 is never handed out: such an id is not a stale
    // connection but bytes that were never a message.
    if ((id & 0xFFFF) >= kRelayConnections || (id >> 16) == 0) return false;
    switch (m[0]) {
    case 0:
    case 4:
        return length == 9;
    case 1:
        return length == 21;
    case 3:
        return length > 5 && length - 5 <= kRelayMaxData;
    default:
        return false;
    }
}

void RLY_PROXY_ProcessReceiveFromServerCallback(const uint8_t* m, size_t length)
{
    if (length <= 4) return;
    uint8_t kind = m[0];
    uint32_t id = readLE<uint32_t>(m + 1);
    Connection* c = validLocked(id);
    if (!c) {
        // The router holds a connection we no longer know: tell it to drop it.
        if (kind == 1 && length == 21) queueShort(4, id, kCloseDefault, Hand::sender);
        return;
    }
    if (kind == 0 && length == 9) {
        uint32_t from = readLE<uint32_t>(m + 5);
        for (uint32_t k = 0; k < kSendWindow; ++k) {
            uint32_t number = from - k;
            WindowEntry& w = c->window[number % kSendWindow];
            if (!w.inUse.load() || w.number.load() != number) break;
            w.inUse.store(0);
        }
        wakePump(*c);
    } else if (kind == 1 && length == 21) {
        uint32_t status = readLE<uint32_t>(m + 5);
        uint32_t remote = readLE<uint32_t>(m + 9);
        c->remoteId.store(remote);
        if (status == 200 && remote != 0) c->opened.store(true);
        wakePump(*c);
        if (status != 200 || remote == 0) shutdownSocket(c->socket.load());
    } else if (kind == 3 && length > 5) {
        size_t n = length - 5;
        uint32_t number = c->nextReceive.load();
        RingEntry& e = c->ring[number % kReceiveRing];
        if (!e.inUse.load(std::memory_order_acquire) && n <= kRelayMaxData) {
            // Inside a batch the bytes stay where they are until its flush (which copies
            // what it could not deliver); a copy per message was the receive thread's cost.
            if (t_deferring) {
                e.view = m + 5;
            } else {
                e.view = nullptr;
                e.data.assign(m + 5, m + length);
            }
            e.length.store(static_cast<uint32_t>(n));
            e.inUse.store(1, std::memory_order_release);
            c->nextReceive.store(number + 1);
            wakeAfterDelivery(id, *c);
        } else {
            shutdownSocket(c->socket.load());
        }
    } else if (kind == 4 && length == 9) {
        c->remoteId.store(0);
        setReason(*c, kCloseRouterClosed);
    } else {
        shutdownSocket(c->socket.load());
    }
}

RelayDeliveryBatch::RelayDeliveryBatch() : _owner(!t_deferring)
{
    t_deferring = true;
}

RelayDeliveryBatch::~RelayDeliveryBatch()
{
    if (!_owner) return;
    flushWakes(t_wakes);
    t_deferring = false;
}

void RelayDeliveryBatch::flush()
{
    flushWakes(t_wakes);
}

void RLY_CHANNEL_OnChannelReceiveCallback(const uint8_t* message, size_t length)
{
    {
        ObjectLocked l;
        RLY_PROXY_ProcessReceiveFromServerCallback(message, length);
    }
    if (t_deferring && t_wakes.due) flushWakes(t_wakes);
}

extern "C" {

void* RLY_PROXY_GetObjectInternal(uint32_t id)
{
    return validLocked(id);
}

int RLY_PROXY_ProcessSocketProxyTask_0(void)
{
    return admitOnline() ? 1 : 0;
}

} // extern "C"
