/*
 * Keeps the relay in touch with its API server through two long-running tasks and a reload that
 * runs on demand. The timer task queues keep-alives and, when the server date's minute changes,
 * statistics; the link task owns the socket, sends the queued requests in order and reads the
 * server's pushes. A push whose stamps differ from the last ones seen starts a settings reload,
 * which rebuilds the listening servers or closes them. Requests pass between the threads through a
 * locked ring, and two eventfds wake the tasks out of their waits. Each direction of a connection
 * has its own cipher seed, which must advance by one with each message.
 */
#include "relay/RelayApiLink.h"

#include "relay/RelayApiServer.h"
#include "relay/RelayBytes.h"
#include "relay/RelayChannel.h"
#include "relay/RelayCipher.h"
#include "relay/RelayEnv.h"
#include "relay/RelayProxy.h"
#include "relay/RelaySocket.h"
#include "relay/RelayState.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

using namespace talp::relay;

namespace {

// A request that has waited this long is dropped unsent when it reaches the head of the queue.
constexpr uint64_t kQueueLifeMs = 30000;
// The timer sleeps until the keep-alive or the date's next minute is due; new settings, which
// may move the server date, wake it (timerEvent).
constexpr uint64_t kKeepAliveMs = 5000;
constexpr size_t kLinkBuffer = 10240;

struct QueueEntry
{
    bool inUse = false;
    uint64_t queuedAt = 0;
    // Kept plain: a request whose send failed is enciphered afresh for the next connection.
    std::vector<uint8_t> bytes;
};

// A ring: requests go in at SendLastIndex and come out at SendFirstIndex, both under
// RLY_API_SERVER_SendAsyncLock. Equal indices can mean empty or full, so the slot's inUse decides.
QueueEntry RLY_API_SERVER_SendQueue[kRelayApiQueue];
uint32_t RLY_API_SERVER_SendLastIndex = 0;
uint32_t RLY_API_SERVER_SendFirstIndex = 0;

// Guards g_stampsKnown and g_stamps, which both the link task and RLY_API_SERVER_Reset write.
std::mutex g_stampMutex;
bool g_stampsKnown = false;
uint8_t g_stamps[32];
RelayServerDate g_lastDate{};
std::atomic<uint32_t> g_reloads{0};

TaskFlag g_linkTask, g_timerTask, g_reloadTask;

// Readable while requests may wait in the queue, so that the idle link blocks on it and
// its socket together.
int queueEvent()
{
    // Made on the first call and shared from then on. Several writes add up to one readable state
    // that a single read clears, and being non-blocking, that read returns at once when nothing
    // was signalled.
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Readable once settings were stored since the timer last looked at the date.
int timerEvent()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

struct SendLocked
{
    SendLocked() { RLY_API_SERVER_SendAsyncLock.lock(); }
    ~SendLocked() { RLY_API_SERVER_SendAsyncLock.unlock(); }
};

// Turns a minute's count into a rate, rounded down but never to 0 when there was traffic: 150
// gives 2, 30 gives 1, 0 stays 0.
uint32_t perSecond(uint64_t count)
{
    uint64_t v = count / 60;
    return static_cast<uint32_t>(count && !v ? 1 : v);
}

// Rounds like perSecond: 3000 bytes give 2, 500 give 1, and 0 stays 0.
uint64_t kibibytes(uint64_t bytes)
{
    uint64_t v = bytes / 1024;
    return bytes && !v ? 1 : v;
}

void queueRequest(uint32_t size, uint32_t command)
{
    std::vector<uint8_t> r(size);
    RLY_PROXY_BuildRequest(r.data(), size, command);
    RLY_ROUTER_Send(r.data(), r.size());
}

} // namespace

// Copies the request into the ring and wakes the link task; callable from any thread. Returns 0
// for a null, empty or over 4096-byte request and when the ring is full; 1 means queued, not sent.
int RLY_ROUTER_Send(const uint8_t* bytes, size_t length)
{
    if (!bytes || length == 0 || length > 4096) return 0;
    SendLocked l;
    QueueEntry& e = RLY_API_SERVER_SendQueue[RLY_API_SERVER_SendLastIndex % kRelayApiQueue];
    if (e.inUse) return 0;
    e.bytes.assign(bytes, bytes + length);
    e.queuedAt = monotonicMs();
    e.inUse = true;
    RLY_API_SERVER_SendLastIndex = (RLY_API_SERVER_SendLastIndex + 1) % kRelayApiQueue;
    const uint64_t one = 1;
    (void)!write(queueEvent(), &one, sizeof one);
    return 1;
}

// Returns the size of one deciphered message, 0 when a whole one has not arrived yet, or -1 when
// the connection must be dropped. It only peeks until the message is complete, so a partial one
// stays in the socket and is deciphered again from the start with the same seed. The caller
// advances the seed after a positive result.
int RLY_API_SERVER_ReadNextFormServer(int socket, uint64_t seed, uint8_t* buffer, size_t capacity)
{
    uint8_t head[17];
    ssize_t n = peekBytes(socket, head, sizeof head);
    if (n < 0) return wouldBlock(errno) ? 0 : -1;
    if (n == 0) return -1;
    if (n < 17) return 0;
    RLY_CHANNEL_DecryptBuf(head, sizeof head, seed);
    uint32_t size = readLE<uint32_t>(head);
    // A message is at least 17 bytes, the length of the head peeked above, and must fit the
    // caller's buffer. A size outside that range leaves no way to find the next message, so the
    // connection is given up.
    if (size <= 16 || size > capacity) return -1;
    ssize_t whole = peekBytes(socket, buffer, size);
    if (whole < static_cast<ssize_t>(size)) return 0;
    readBytes(socket, buffer, size);
    RLY_CHANNEL_DecryptBuf(buffer, size, seed);
    return static_cast<int>(size);
}

void RLY_API_SERVER_ProcessApiServerRequest(const uint8_t* m, size_t size)
{
    if (size != kRelayKeepAlivePushSize || readLE<uint32_t>(m + 4) != kRelayCmdKeepAlive ||
        readLE<uint32_t>(m + 16) != 200) {
        return;
    }
    bool reload = false;
    {
        std::lock_guard<std::mutex> g(g_stampMutex);
        // A flag, not the stamp's first byte, says whether stamps were seen: a stamp may
        // well begin with 0.
        if (!g_stampsKnown) {
            // The first stamps only set the baseline; a reload needs a later push that differs
            // from them.
            std::memcpy(g_stamps, m + 20, 32);
            g_stampsKnown = true;
        } else if (std::memcmp(g_stamps, m + 20, 32) != 0) {
            std::memcpy(g_stamps, m + 20, 32);
            reload = true;
        }
    }
    // Started after the mutex is released and on a worker thread, so the link task goes on serving
    // its socket meanwhile.
    if (reload) RLY_PROXY_WorkerThreads.spawn(RLY_PROXY_BeginLoadSettingsFromServerTask);
}

// The stored server time counts 100 ns ticks from 1601, taken as of RLY_PROXY_StartSystemTimeTick.
// 90000 ms since then add 900000000 ticks, or 90 seconds, and 11644473600 seconds lead from 1601
// to the Unix epoch.
int RLY_PROXY_GetServerSystemTime(RelayServerDate* out)
{
    uint64_t serverTime = RLY_SettingsU64(kSettingsServerTimeAt);
    int64_t seconds;
    if (serverTime) {
        uint64_t elapsed = monotonicMs() - RLY_PROXY_StartSystemTimeTick.load();
        seconds = static_cast<int64_t>((serverTime + elapsed * 10000) / 10000000) - 11644473600LL;
    } else {
        // Without a server time the wall clock is moved 8 hours ahead of UTC; gmtime_r below then
        // splits it without applying the machine's own time zone.
        seconds = static_cast<int64_t>(wallMs() / 1000) + 28800;
    }
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    out->year = static_cast<uint16_t>(parts.tm_year + 1900);
    out->month = static_cast<uint16_t>(parts.tm_mon + 1);
    out->weekday = static_cast<uint16_t>(parts.tm_wday);
    out->day = static_cast<uint16_t>(parts.tm_mday);
    out->hour = static_cast<uint16_t>(parts.tm_hour);
    out->minute = static_cast<uint16_t>(parts.tm_min);
    out->second = static_cast<uint16_t>(parts.tm_sec);
    return 1;
}

void RLY_PROXY_WakeTimer()
{
    const uint64_t one = 1;
    (void)!write(timerEvent(), &one, sizeof one);
}

// Without this hook the timer would notice a moved server date only when its current wait ran out,
// up to 5 seconds later.
void RLY_PROXY_InstallSettingsWake()
{
    RLY_SetSettingsStoredHook(RLY_PROXY_WakeTimer);
}

uint64_t RLY_PROXY_UntilMinuteTurns()
{
    // Both epochs (1601 and the shifted wall clock) start on a whole minute, so the phase of
    // the date's minute is that of the clock's.
    uint64_t serverTime = RLY_SettingsU64(kSettingsServerTimeAt);
    uint64_t intoMinute;
    if (serverTime) {
        const uint64_t ticks = serverTime + (monotonicMs() - RLY_PROXY_StartSystemTimeTick.load()) * 10000;
        // Whole seconds into the minute plus the milliseconds of the current second: at 59.25 s
        // this is 59000 + 250, which leaves 750 ms. Exactly on the turn the answer is 60000, not
        // 0.
        intoMinute = (ticks / 10000000) % 60 * 1000 + ticks % 10000000 / 10000;
    } else {
        intoMinute = wallMs() % 60000;
    }
    return 60000 - intoMinute;
}

// Has a side effect: exchange(0) starts a new period for the packet and period byte counters, so
// an extra call takes counts away from the next report. totalBytes is only read and keeps growing.
void RLY_PROXY_BuildStatistics(uint8_t out[kRelayStatisticsSize])
{
    RLY_PROXY_BuildRequest(out, kRelayStatisticsSize, kRelayCmdStatistics);
    std::memset(out + 116, 0, kRelayStatisticsSize - 116);
    RelayTrafficCounters& t = RLY_PROXY_Traffic;
    writeLE<uint32_t>(out + 116, static_cast<uint32_t>(RLY_CHANNEL_LastRoundTrip()));
    writeLE<uint32_t>(out + 120, perSecond(t.packetsFromClients.exchange(0)));
    writeLE<uint32_t>(out + 124, perSecond(t.packetsToClients.exchange(0)));
    writeLE<uint64_t>(out + 128, kibibytes(t.totalBytes.load()));
    writeLE<uint64_t>(out + 136, kibibytes(t.periodBytes.exchange(0)));
    writeLE<uint64_t>(out + 144, monotonicMs() - RLY_PROXY_StartSystemTimeTick.load());
    writeLE<uint32_t>(out + 152, RLY_PROXY_OnlineCount());
    writeLE<uint64_t>(out + 156, monotonicMs());
}

void RLY_ROUTER_BeginApiServerTask()
{
    if (!g_linkTask.take()) return;
    std::vector<uint8_t> buffer(kLinkBuffer);
    int fd = -1;
    uint64_t receiveSeed = 0, sendSeed = 0;
    while (!RLY_ShouldExit()) {
        if (fd < 0) {
            uint64_t seed = 0;
            fd = RLY_PROXY_ConnectToApiServer(nullptr, &seed);
            if (fd < 0) {
                sleepStep();
                continue;
            }
            // A new connection brings a new seed, and both directions start from it.
            receiveSeed = sendSeed = seed;
        }
        int got = RLY_API_SERVER_ReadNextFormServer(fd, receiveSeed, buffer.data(), buffer.size());
        if (got < 0) {
            closeSocket(fd);
            continue;
        }
        // Waiting pushes are handled one a pass before anything is sent.
        if (got > 0) {
            ++receiveSeed;
            RLY_API_SERVER_ProcessApiServerRequest(buffer.data(), static_cast<size_t>(got));
            continue;
        }
        std::vector<uint8_t> request;
        // Must come before the look at the queue: drained afterwards, it could swallow the signal
        // of a request queued in between, which would then wait for some other event.
        uint64_t events;
        (void)!read(queueEvent(), &events, sizeof events); // queued from now on wakes the poll
        {
            SendLocked l;
            QueueEntry& e = RLY_API_SERVER_SendQueue[RLY_API_SERVER_SendFirstIndex % kRelayApiQueue];
            // Reached only with a connection open. While connecting keeps failing nothing expires
            // here, and once the ring is full RLY_ROUTER_Send refuses new requests.
            if (e.inUse && monotonicMs() - e.queuedAt >= kQueueLifeMs) {
                e.inUse = false;
                e.bytes.clear();
                RLY_API_SERVER_SendFirstIndex = (RLY_API_SERVER_SendFirstIndex + 1) % kRelayApiQueue;
                continue;
            }
            if (e.inUse) request = e.bytes;
        }
        if (request.empty()) {
            // Nothing to send: block until a push arrives or a request is queued.
            pollfd p[2] = {{fd, POLLIN, 0}, {queueEvent(), POLLIN, 0}};
            RLY_PollUnlessExit(p, 2, kWaitForever);
            continue;
        }
        // Works on the copy, outside the lock, so that a slow send does not hold up threads that
        // queue requests.
        RLY_CHANNEL_EncryptBuf(request.data(), request.size(), sendSeed);
        ssize_t sent = sendBytes(fd, request.data(), request.size());
        ++sendSeed;
        // The entry leaves the ring only after a complete send. Otherwise it stays at the head and
        // goes out whole on the next connection, under that one's seed.
        if (sent == static_cast<ssize_t>(request.size())) {
            SendLocked l;
            QueueEntry& e = RLY_API_SERVER_SendQueue[RLY_API_SERVER_SendFirstIndex % kRelayApiQueue];
            e.inUse = false;
            e.bytes.clear();
            RLY_API_SERVER_SendFirstIndex = (RLY_API_SERVER_SendFirstIndex + 1) % kRelayApiQueue;
        } else {
            closeSocket(fd);
        }
    }
    closeSocket(fd);
    g_linkTask.release();
}

void RLY_PROXY_BeginSocketTimerTask()
{
    if (!g_timerTask.take()) return;
    uint64_t lastKeepAlive = 0;
    while (!RLY_ShouldExit()) {
        uint64_t changes;
        (void)!read(timerEvent(), &changes, sizeof changes); // settings stored from now on wake the wait
        RelayServerDate date{};
        RLY_PROXY_GetServerSystemTime(&date);
        if (date.hour != g_lastDate.hour || date.minute != g_lastDate.minute) {
            logLine("TIME:%04d/%02d/%02d %02d:%02d:%02d", date.year, date.month, date.day, date.hour, date.minute,
                    date.second);
            g_lastDate = date;
            uint8_t stats[kRelayStatisticsSize];
            RLY_PROXY_BuildStatistics(stats);
            RLY_ROUTER_Send(stats, sizeof stats);
        }
        uint64_t now = monotonicMs();
        // The 0 makes the first pass queue a keep-alive at once.
        if (lastKeepAlive == 0 || now - lastKeepAlive >= kKeepAliveMs) {
            queueRequest(kRelayRequestSize, kRelayCmdKeepAlive);
            lastKeepAlive = now;
        }
        // The inner min keeps the unsigned subtraction from wrapping: 1200 ms after the last
        // keep-alive leaves 3800, and 7000 ms leaves 0.
        const uint64_t keepAliveIn = kKeepAliveMs - std::min(kKeepAliveMs, monotonicMs() - lastKeepAlive);
        // One more millisecond, so that the wait never ends just short of the turn.
        pollfd p{timerEvent(), POLLIN, 0};
        RLY_PollUnlessExit(&p, 1, std::min(keepAliveIn, RLY_PROXY_UntilMinuteTurns() + 1));
    }
    g_timerTask.release();
}

// Counts attempts, not successes, and a failed load or a status other than 200 leaves the
// listening servers as they are. With app status 1 the entries are closed first and then created
// anew from the fresh list, skipping those with no portNet.
void RLY_PROXY_ProcessLoadSettingsFromServerTask()
{
    if (RLY_PROXY_RunState.load() == 0 || RLY_ShouldExit()) return;
    g_reloads.fetch_add(1);
    if (!RLY_PROXY_LoadSettingsFromServer() || RLY_SettingsU32(kSettingsStatusAt) != 200) return;
    if (RLY_SettingsU32(kSettingsAppStatusAt) == 1) {
        RLY_PROXY_CloseListenEntries(false);
        for (const RelayServerEntry& s : RLY_SettingsServers()) {
            if (s.portNet) RLY_PROXY_CreateServer(s.addr, s.portNet);
        }
        RLY_PROXY_StartServer();
    } else {
        RLY_PROXY_RunState.store(303);
        RLY_PROXY_CloseListenEntries(true);
    }
}

void RLY_PROXY_BeginLoadSettingsFromServerTask()
{
    // A call that cannot take the flag returns without reloading.
    if (!g_reloadTask.take()) return;
    RLY_PROXY_ProcessLoadSettingsFromServerTask();
    g_reloadTask.release();
}

// Empties the queue and gives back its memory. With stamps set, the next keep-alive push counts as
// the first again and sets the baseline without a reload.
void RLY_API_SERVER_Reset(bool stamps)
{
    {
        SendLocked l;
        for (QueueEntry& e : RLY_API_SERVER_SendQueue) {
            e.inUse = false;
            e.bytes.clear();
            e.bytes.shrink_to_fit();
        }
        RLY_API_SERVER_SendLastIndex = RLY_API_SERVER_SendFirstIndex = 0;
    }
    if (stamps) {
        std::lock_guard<std::mutex> g(g_stampMutex);
        g_stampsKnown = false;
        g_lastDate = RelayServerDate{};
        g_reloads.store(0);
    }
}

// Scans all slots, as the two indices alone cannot tell a full ring from an empty one.
size_t RLY_API_SERVER_QueuedCount()
{
    SendLocked l;
    size_t n = 0;
    for (QueueEntry& e : RLY_API_SERVER_SendQueue)
        n += e.inUse ? 1 : 0;
    return n;
}

uint32_t RLY_API_SERVER_ReloadCount()
{
    return g_reloads.load();
}
