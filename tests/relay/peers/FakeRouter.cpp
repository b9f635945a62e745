/*
 * Plays the router's end of the relay's connection. serve() takes a connected socket through a
 * handshake and then loops: it polls, cuts the input into frames, handles their messages, reads
 * from targets and sends the output queue. A channel outlives its socket and keeps messages until
 * they are acknowledged, so a reconnect can resend them. Other threads may queue messages or read
 * counters meanwhile; the channel, queue and options are shared under _mutex, and methods ending
 * in Locked expect it to be held. An eventfd wakes the loop when output is queued from outside.
 */
#include "FakeRouter.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace relaytest {

namespace {

// A frame is a 16-bit length that counts its own 3-byte head, then the type, then the payload: 4
// bytes of payload give length 7. The payload may be 65532 bytes at most, or the length no longer
// fits.
Bytes frameOf(uint8_t type, const uint8_t* payload, size_t n)
{
    Bytes f(n + 3);
    put<uint16_t>(f.data(), static_cast<uint16_t>(n + 3));
    f[2] = type;
    if (n) memcpy(f.data() + 3, payload, n);
    return f;
}

// Nine bytes: the kind, the connection's id at 1 and a value at 5. The value is the last message
// received for kind 0 and the reason for kind 4.
Bytes shortMessage(uint8_t kind, uint32_t id, uint32_t value)
{
    Bytes m(9);
    m[0] = kind;
    put<uint32_t>(&m[1], id);
    put<uint32_t>(&m[5], value);
    return m;
}

// Up to 32 messages of 4096 bytes, each behind its frame and message head: the room one
// acknowledgement of the relay's makes in the window, taken in one receive.
constexpr size_t kData = 4096, kHead = 3 + 5, kBlockMessages = 32, kBlockSize = kBlockMessages * (kHead + kData);
// More than the window holds, so that a steady transfer allocates nothing.
constexpr size_t kPoolBlocks = 32;

} // namespace

// Frees the idle blocks; one still in use belongs to its shared_ptr and not to this list.
FakeRouter::BlockPool::~BlockPool()
{
    for (uint8_t* b : free)
        delete[] b;
}

// Hands out the block returned last, or allocates one of 32 * 4104 = 131328 bytes outside the
// lock. A reused block still holds old bytes, so the caller must write each head before sending.
std::shared_ptr<uint8_t[]> FakeRouter::takeBlock()
{
    uint8_t* b = nullptr;
    {
        std::lock_guard<std::mutex> g(_pool->mutex);
        if (!_pool->free.empty()) {
            b = _pool->free.back();
            _pool->free.pop_back();
        }
    }
    if (!b) b = new uint8_t[kBlockSize];
    // The deleter gives the block back and frees it only when 32 lie idle already. It works on its
    // own copy of _pool, not through the router.
    return std::shared_ptr<uint8_t[]>(b, [pool = _pool](uint8_t* p) {
        std::lock_guard<std::mutex> g(pool->mutex);
        if (pool->free.size() < kPoolBlocks) {
            pool->free.push_back(p);
        } else {
            delete[] p;
        }
    });
}

FakeRouter::FakeRouter() : FakeRouter(Options{}) {}

// The eventfd is non-blocking, so draining it cannot stall the serving loop.
FakeRouter::FakeRouter(const Options& o) : _o(o), _wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// stop() does not wait for serve(), which goes on using this object and _wake, so the caller must
// let serve() return first.
FakeRouter::~FakeRouter()
{
    stop();
    close(_wake);
}

void FakeRouter::stop()
{
    // The loop looks at this flag once a pass, and its poll lasts 50 ms at most.
    _stop.store(true);
    std::lock_guard<std::mutex> g(_mutex);
    for (auto& c : _chans) {
        for (auto& conn : c.second->conns) {
            if (conn->target >= 0) {
                close(conn->target);
                // Marks the socket as gone, so a second stop(), such as the destructor's, does not
                // close the same number again.
                conn->target = -1;
            }
        }
    }
}

std::function<void(int, uint32_t)> FakeRouter::forwarder()
{
    // The callable holds a bare pointer to the router and must not be used after it is gone.
    return [this](int fd, uint32_t) { serve(fd); };
}

// Takes effect for connections opened from now on. A result of 0 means no target: the connection
// then echoes or swallows its data.
void FakeRouter::setTarget(std::function<uint16_t(uint16_t)> target)
{
    std::lock_guard<std::mutex> g(_mutex);
    _target = std::move(target);
}

void FakeRouter::setOptions(const Options& o)
{
    std::lock_guard<std::mutex> g(_mutex);
    // Options are read at the moment of use, so a change also reaches a channel that is already
    // running.
    _o = o;
}

std::vector<Bytes> FakeRouter::dataFromRelay() const
{
    std::lock_guard<std::mutex> g(_mutex);
    // A copy, because the serving loop goes on adding to the list once the lock is released.
    return _data;
}

std::vector<uint32_t> FakeRouter::acksFromRelay() const
{
    std::lock_guard<std::mutex> g(_mutex);
    return _acks;
}

size_t FakeRouter::connections() const
{
    std::lock_guard<std::mutex> g(_mutex);
    // Closed connections stay in the list and are counted, so an index remains good for the life
    // of the channel.
    return _chan ? _chan->conns.size() : 0;
}

uint32_t FakeRouter::messagesOn(size_t index) const
{
    std::lock_guard<std::mutex> g(_mutex);
    // An unknown index gives 0, the same as a connection that has received nothing.
    return _chan && index < _chan->conns.size() ? _chan->conns[index]->received : 0;
}

uint32_t FakeRouter::relayAckedOn(size_t index) const
{
    std::lock_guard<std::mutex> g(_mutex);
    // All ones stands for nothing acknowledged: adding one wraps to 0, which is how the window
    // sums use it.
    return _chan && index < _chan->conns.size() ? _chan->conns[index]->relayAcked : 0xFFFFFFFFu;
}

double FakeRouter::medianAckRoundTripUs() const
{
    std::lock_guard<std::mutex> g(_mutex);
    if (_ackRoundTripsNs.empty()) return 0;
    // Copied because nth_element reorders its input. With an even number of samples the upper of
    // the two middle ones is taken: of 4, element 2.
    std::vector<uint64_t> v = _ackRoundTripsNs;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return static_cast<double>(v[v.size() / 2]) / 1000.0;
}

uint64_t FakeRouter::relayAckedReadOn(size_t index) const
{
    std::lock_guard<std::mutex> g(_mutex);
    return _chan && index < _chan->conns.size() ? _chan->conns[index]->relayAckedRead : 0;
}

uint64_t FakeRouter::readOfChannelAck(uint32_t index) const
{
    std::lock_guard<std::mutex> g(_mutex);
    // _acks and _ackReads grow together, so one index fits both. The first match counts if the
    // same number was acknowledged again, and 0 means that it was not found.
    for (size_t i = 0; i < _acks.size(); ++i) {
        if (_acks[i] == index) return _ackReads[i];
    }
    return 0;
}

uint64_t FakeRouter::relayAckedAtNs(size_t index) const
{
    std::lock_guard<std::mutex> g(_mutex);
    return _chan && index < _chan->conns.size() ? _chan->conns[index]->relayAckedAtNs : 0;
}

bool FakeRouter::waitRelayAckOn(size_t index, uint32_t previous, int timeoutMs) const
{
    // Waiting gives up the mutex, so the serving loop can record the acknowledgement and notify.
    // The caller must read previous before the action it waits for, or an acknowledgement already
    // in would go unnoticed. A timeout gives false.
    std::unique_lock<std::mutex> g(_mutex);
    return _acked.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        return _chan && index < _chan->conns.size() && _chan->conns[index]->relayAcked != previous;
    });
}

uint64_t FakeRouter::burstWrittenAtNs() const
{
    std::lock_guard<std::mutex> g(_mutex);
    return _burstWrittenAtNs;
}

bool FakeRouter::connected() const
{
    std::lock_guard<std::mutex> g(_mutex);
    return _fd >= 0;
}

void FakeRouter::sendMessage(const Bytes& payload)
{
    std::lock_guard<std::mutex> g(_mutex);
    // Without a channel the payload is dropped. With a channel but no socket it is kept and goes
    // out after the reconnect.
    if (_chan) queueDataLocked(payload);
}

void FakeRouter::sendRawFrame(const Bytes& frame)
{
    std::lock_guard<std::mutex> g(_mutex);
    // Sent as it stands: the frame gets no message number and is not kept for resending.
    queueFrameLocked(frame);
}

// Cuts are rising end offsets: {2, 5} sends bytes 0 and 1, then 2 to 4, so the last cut has to be
// the full size for everything to go. The mutex stays held through the pauses, which keeps other
// output from landing between the pieces.
void FakeRouter::sendInPieces(const Bytes& bytes, const std::vector<size_t>& cuts, int gapMs)
{
    std::lock_guard<std::mutex> g(_mutex);
    // Whatever is queued goes first, or the pieces could land in the middle of a frame sent in
    // part.
    if (!writeOutLocked()) return;
    size_t from = 0;
    for (size_t cut : cuts) {
        sleepMs(gapMs);
        if (!writeAll(_fd, bytes.data() + from, cut - from, 2000)) return;
        from = cut;
    }
}

void FakeRouter::sendToConnection(size_t index, const Bytes& data)
{
    std::lock_guard<std::mutex> g(_mutex);
    queueToConnectionLocked(index, data);
}

void FakeRouter::sendBurst(const std::vector<std::pair<size_t, Bytes>>& messages)
{
    std::lock_guard<std::mutex> g(_mutex);
    // Written out here and now: waking the serving loop as well only put one more thread
    // on the path being timed.
    ++_holdWake;
    for (const auto& m : messages)
        queueToConnectionLocked(m.first, m.second);
    // Taken before the send, so a time measured from here includes the write itself.
    _burstWrittenAtNs = steadyNs();
    writeOutLocked();
    --_holdWake;
    // If the write could not finish, the rest is still queued and the serving loop has to be woken
    // for it after all.
    wakeIfPendingLocked();
}

void FakeRouter::wakeIfPendingLocked()
{
    // _holdWake is a count: while it is above 0, whoever raised it sends the output itself. A wake
    // with nothing queued would cost the loop an empty pass.
    if (pendingOut() == 0 || _holdWake) return;
    const uint64_t one = 1;
    (void)!write(_wake, &one, sizeof one);
}

// Sends the whole queue, waiting for room in steps of 20 ms and for 2 seconds in all. On false,
// for want of a socket, of time or after an error, what was not sent stays queued from the exact
// byte reached.
bool FakeRouter::writeOutLocked()
{
    if (_fd < 0) return false;
    // Gathered, as the serving loop sends: frames queued together leave together.
    const uint64_t end = steadyMs() + 2000;
    while (pendingOut() > 0) {
        if (steadyMs() > end) return false;
        iovec parts[64];
        msghdr m{};
        m.msg_iov = parts;
        for (auto q = _out.begin(); q != _out.end() && m.msg_iovlen < 64; ++q)
            parts[m.msg_iovlen++] = {const_cast<uint8_t*>(q->data), q->size};
        ssize_t w = sendmsg(_fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            consumeOut(static_cast<size_t>(w));
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{_fd, POLLOUT, 0};
            poll(&p, 1, 20);
        } else {
            return false;
        }
    }
    return true;
}

// Wraps data as a kind 3 message under the id the relay gave the connection. The message counts
// towards sent, and so towards the window, but the window is not checked here, so a test can send
// past it. An unknown index is ignored.
void FakeRouter::queueToConnectionLocked(size_t index, const Bytes& data)
{
    if (!_chan || index >= _chan->conns.size()) return;
    auto& c = _chan->conns[index];
    Bytes m(5 + data.size());
    m[0] = 3;
    put<uint32_t>(&m[1], c->localId);
    memcpy(&m[5], data.data(), data.size());
    ++c->sent;
    queueDataLocked(m);
}

void FakeRouter::closeConnection(size_t index, uint32_t reason)
{
    std::lock_guard<std::mutex> g(_mutex);
    if (!_chan || index >= _chan->conns.size()) return;
    closeLocked(*_chan->conns[index], reason);
}

void FakeRouter::closeLocked(Conn& c, uint32_t reason)
{
    // From here on byRouterIdLocked passes the connection over, so later messages from the relay
    // for it are ignored, and its target is no longer read.
    c.closed = true;
    queueDataLocked(shortMessage(4, c.localId, reason));
}

void FakeRouter::ackConnection(size_t index)
{
    std::lock_guard<std::mutex> g(_mutex);
    if (!_chan || index >= _chan->conns.size()) return;
    auto& c = _chan->conns[index];
    // Messages are numbered from 0, so after 32 received this names 31. With none received the
    // subtraction wraps to all ones.
    queueDataLocked(shortMessage(0, c->localId, c->received - 1));
}

void FakeRouter::dropChannel()
{
    std::lock_guard<std::mutex> g(_mutex);
    // The loop itself makes the drop at the end of a pass. It has to be woken directly, since
    // there may be no output pending to wake it for.
    _dropNow = true;
    const uint64_t one = 1;
    (void)!write(_wake, &one, sizeof one);
}

void FakeRouter::clearOut()
{
    _out.clear();
    _outBytes = 0;
}

void FakeRouter::pushOut(Piece p)
{
    const bool first = _out.empty();
    _outBytes += p.size;
    _out.push_back(std::move(p));
    // If the queue already held something, the wake was given then or the loop is polling for room
    // to write.
    if (first) wakeIfPendingLocked();
}

// Takes n sent bytes off the front, where n may not exceed what is queued. With pieces of 7 and 8
// bytes, n = 10 removes the first and leaves 5 bytes of the second, so the next send goes on
// mid-frame.
void FakeRouter::consumeOut(size_t n)
{
    _outBytes -= n;
    while (n > 0) {
        Piece& q = _out.front();
        if (n < q.size) {
            q.data += n;
            q.size -= n;
            return;
        }
        n -= q.size;
        _out.pop_front();
    }
}

void FakeRouter::queueFrameLocked(const Bytes& frame)
{
    std::shared_ptr<uint8_t[]> block(new uint8_t[frame.size()]);
    memcpy(block.get(), frame.data(), frame.size());
    pushOut({block, block.get(), frame.size()});
}

// Gives the payload the channel's next number and keeps it until it is acknowledged. One block
// serves twice: the output piece begins at the frame head, the resend copy 3 bytes later. Without
// a socket just the resend copy is kept, and a reconnect sends it. There must be a channel.
void FakeRouter::queueDataLocked(Bytes payload)
{
    uint32_t number = _chan->sendCount++;
    const size_t n = payload.size();
    std::shared_ptr<uint8_t[]> block(new uint8_t[n + 3]);
    put<uint16_t>(block.get(), static_cast<uint16_t>(n + 3));
    block[2] = 3;
    if (n) memcpy(block.get() + 3, payload.data(), n);
    if (_fd >= 0) pushOut({block, block.get(), n + 3});
    _chan->unacked.push_back({number, {block, block.get() + 3, n}});
}

// Messages from the relay carry the id given out in the open reply, while those to it carry
// localId. Closed connections are skipped, so late messages find nothing.
std::shared_ptr<FakeRouter::Conn> FakeRouter::byRouterIdLocked(uint32_t id)
{
    for (auto& c : _chan->conns) {
        if (c->routerId == id && !c->closed) return c;
    }
    return nullptr;
}

// Handles one message from the relay: kind 1 opens a connection, 3 carries data, 0 acknowledges
// and 4 closes. A message too short for a kind and an id, or of another kind, is ignored.
void FakeRouter::onMessageLocked(const uint8_t* p, size_t n)
{
    if (n < 5) return;
    uint8_t kind = p[0];
    uint32_t id = get<uint32_t>(p + 1);
    if (kind == 1 && n == 131) {
        auto c = std::make_shared<Conn>();
        c->localId = id;
        c->routerId = _nextConnId++;
        // The port lies in the message in network byte order, hence the ntohs on top of get.
        uint16_t listenPort = ntohs(get<uint16_t>(p + 57));
        uint16_t port = _target ? _target(listenPort) : 0;
        uint32_t status = _o.openStatus;
        if (status == 200) {
            if (port) {
                c->target = connectLoopback(port);
                if (c->target < 0) status = 500;
            } else {
                c->echo = !_o.sink;
            }
        }
        // A refused open is listed too, so indexes count opens and not successes.
        _chan->conns.push_back(c);
        Bytes reply(21, 0);
        reply[0] = 1;
        put<uint32_t>(&reply[1], id);
        put<uint32_t>(&reply[5], status);
        put<uint32_t>(&reply[9], _o.openRemoteZero ? 0 : c->routerId);
        // Queued ahead of any data or close below, so the relay learns the outcome of its open
        // first.
        queueDataLocked(reply);
        if (!_o.withOpenThenClose.empty()) {
            for (const Bytes& data : _o.withOpenThenClose)
                queueToConnectionLocked(_chan->conns.size() - 1, data);
            closeLocked(*c, kCloseReason);
        }
        return;
    }
    auto c = byRouterIdLocked(id);
    if (!c) return;
    if (kind == 3 && n > 5) {
        ++c->received;
        if (c->target >= 0) {
            writeAll(c->target, p + 5, n - 5);
        } else if (c->echo) {
            // The echo is the same message with the id exchanged for the relay's own. It waits in
            // pending until the window has room for it.
            Bytes m(p, p + n);
            put<uint32_t>(&m[1], c->localId);
            c->pending.push_back(std::move(m));
        }
        if (_o.connectionAcks && c->received % 32 == 0) queueDataLocked(shortMessage(0, c->localId, c->received - 1));
    } else if (kind == 0 && n == 9) {
        c->relayAcked = get<uint32_t>(p + 5);
        c->relayAckedAtNs = steadyNs();
        c->relayAckedRead = _reads;
        _acked.notify_all();
        // The slot was filled when the last message of a group of 32 was sent: acknowledging 63
        // looks in slot 63 / 32 = 1. Eight slots come round again after 256 messages, so the
        // stored number has to match as well.
        const auto& end = c->groupEnds[(c->relayAcked / 32) % 8];
        if (end.second && end.first == c->relayAcked) _ackRoundTripsNs.push_back(steadyNs() - end.second);
    } else if (kind == 4 && n == 9) {
        c->closed = true;
        if (c->target >= 0) {
            // Just the sending side is shut, which tells the target that no more input comes.
            shutdown(c->target, SHUT_WR);
        }
    }
}

void FakeRouter::pumpTargetsLocked()
{
    constexpr size_t kWindow = 128;
    for (auto& c : _chan->conns) {
        // Messages in flight are sent - (relayAcked + 1), in unsigned arithmetic: 40 sent with 31
        // acknowledged leaves 8. At 128 the echo waits for the next acknowledgement.
        while (!c->pending.empty() && c->sent - (c->relayAcked + 1) < kWindow) {
            ++c->sent;
            queueDataLocked(c->pending.front());
            c->pending.pop_front();
        }
        if (c->target < 0 || c->closed) continue;
        // The relay holds 256 undelivered messages per connection; stay well inside. One
        // receive takes up to 32 messages of 4096 bytes within the window, each straight
        // behind its frame head in one block that is both output and resend copy. A receive
        // that did not fill its block emptied the socket: asking again would only be told so.
        for (int k = 0; k < 4 && c->sent - (c->relayAcked + 1) < kWindow && pendingOut() < (1u << 20); ++k) {
            // Caps the receive at what the window still takes: with 100 in flight, 128 - 100 = 28
            // messages and not 32.
            const size_t room = std::min<size_t>(kBlockMessages, kWindow - (c->sent - (c->relayAcked + 1)));
            std::shared_ptr<uint8_t[]> block = takeBlock();
            iovec parts[kBlockMessages];
            // Each slot is 4104 bytes, and the data goes 8 bytes in, so the heads can be written
            // afterwards without moving anything.
            for (size_t i = 0; i < room; ++i)
                parts[i] = {block.get() + i * (kHead + kData) + kHead, kData};
            msghdr m{};
            m.msg_iov = parts;
            m.msg_iovlen = room;
            ssize_t got = recvmsg(c->target, &m, MSG_DONTWAIT);
            if (got > 0) {
                size_t at = 0;
                for (size_t left = static_cast<size_t>(got); left > 0;) {
                    // Only the last message can be short, as the receive fills the slots in order.
                    // 5000 bytes make messages of 4096 and 904, lying end to end over 5016 bytes
                    // with their heads.
                    const size_t n = std::min(kData, left);
                    uint8_t* f = block.get() + at;
                    put<uint16_t>(f, static_cast<uint16_t>(kHead + n));
                    f[2] = 3;
                    f[3] = 3;
                    put<uint32_t>(f + 4, c->localId);
                    // Notes when the last message of a group, number 31, 63 and so on, is made up,
                    // for the round trip worked out when its acknowledgement comes.
                    if (c->sent % 32 == 31) c->groupEnds[(c->sent / 32) % 8] = {c->sent, steadyNs()};
                    ++c->sent;
                    // The resend copy leaves out the 3-byte frame head, which a reconnect writes
                    // anew, but keeps the message head.
                    _chan->unacked.push_back({_chan->sendCount++, {block, f + 3, kHead - 3 + n}});
                    at += kHead + n;
                    left -= n;
                }
                // Nothing goes out without a channel, as with queued data.
                if (_fd >= 0) pushOut({block, block.get(), at});
                if (static_cast<size_t>(got) < room * kData) break;
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(c->target);
                c->target = -1;
                c->closed = true;
                // The end or failure of the target becomes a close message, queued behind the last
                // data read from it.
                queueDataLocked(shortMessage(4, c->localId, 501));
            }
            break;
        }
    }
}

bool FakeRouter::handshake(int fd)
{
    uint8_t head[3];
    bool got = false;
    // Waits about 5 seconds, in slices of 50 ms so that stop() can cut the wait short.
    for (int i = 0; i < 100 && !_stop.load() && !got; ++i)
        got = readExact(fd, head, 3, 50);
    if (!got) return false;
    uint16_t size = get<uint16_t>(head);
    // A login has 22 bytes and a reconnect 28. The check also keeps the read below inside m.
    if (size != 22 && size != 28) return false;
    uint8_t m[28];
    memcpy(m, head, 3);
    if (!readExact(fd, m + 3, size - 3, 2000) || get<uint32_t>(m + 4) != checksum(m, size, 4)) return false;
    std::lock_guard<std::mutex> g(_mutex);
    if (head[2] == 1 && size == 22) {
        ++_logins;
        uint8_t a[28] = {};
        put<uint16_t>(a, 28);
        put<uint32_t>(a + 8, _o.loginStatus);
        auto chan = std::make_shared<Chan>();
        chan->id = _nextChannelId++;
        put<uint64_t>(a + 12, chan->id);
        seal(a, sizeof a, 4);
        // A refused login still gets its answer, but no channel is registered for it.
        if (!writeAll(fd, a, sizeof a) || _o.loginStatus != 200) return false;
        _chans[chan->id] = chan;
        _chan = chan;
        _fd = fd;
        // Whatever is queued was meant for an earlier socket.
        clearOut();
        return true;
    }
    if (head[2] == 2 && size == 28) {
        ++_reconnects;
        uint64_t id = get<uint64_t>(m + 8);
        uint32_t relayReceived = get<uint32_t>(m + 16);
        _lastReconnectReceived.store(relayReceived);
        auto it = _chans.find(id);
        uint8_t a[32] = {};
        put<uint16_t>(a, 32);
        bool ok = it != _chans.end() && _o.reconnectStatus == 200;
        // A status set in the options wins if it is not 200. Otherwise a known channel gets 200
        // and an unknown one 500.
        put<uint32_t>(a + 8, ok ? 200 : _o.reconnectStatus == 200 ? 500 : _o.reconnectStatus);
        if (ok) {
            uint32_t next =
                _o.nextExpectedOverride >= 0 ? static_cast<uint32_t>(_o.nextExpectedOverride) : it->second->received;
            put<uint32_t>(a + 20, next);
        }
        seal(a, sizeof a, 4);
        if (!writeAll(fd, a, sizeof a) || !ok) return false;
        _chan = it->second;
        _fd = fd;
        // Has to come before the resend: the queue may begin in the middle of a frame, which would
        // upset the framing on the new socket.
        clearOut();
        // Resend what the relay has not received yet, forget what it has.
        while (!_chan->unacked.empty() && _chan->unacked.front().first < relayReceived)
            _chan->unacked.pop_front();
        // relayReceived is a count: with 5, messages 0 to 4 are forgotten and number 5 is the
        // first to go again.
        for (const auto& u : _chan->unacked)
            queueFrameLocked(frameOf(3, u.second.data, u.second.size));
        return true;
    }
    return false;
}

void FakeRouter::serve(int fd)
{
    // As the relay's end: small frames must not wait for the peer's delayed acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!handshake(fd)) return;
    // Received bytes; frames are cut where they lie, a partial one moves to the front.
    Bytes in(1 << 16);
    size_t have = 0;
    uint64_t lastAck = steadyMs();
    std::vector<pollfd> fds;
    while (!_stop.load()) {
        fds.assign({{fd, POLLIN, 0}, {_wake, POLLIN, 0}});
        int timeoutMs = 0;
        {
            std::lock_guard<std::mutex> g(_mutex);
            // Block until the relay, a target or the test has something, or the next idle
            // acknowledgement is due.
            timeoutMs = static_cast<int>(std::max<int64_t>(0, 50 - static_cast<int64_t>(steadyMs() - lastAck)));
            // Asked for only while something is queued, since a socket with room to write would
            // make poll return at once on each pass.
            if (pendingOut() > 0) fds[0].events |= POLLOUT;
            // Targets with room in their window wake the loop too, rather than its timeout.
            for (auto& c : _chan->conns) {
                if (c->target >= 0 && !c->closed && c->sent - (c->relayAcked + 1) < 128 && pendingOut() < (1u << 20))
                    fds.push_back({c->target, POLLIN, 0});
            }
        }
        // Only what poll found ready is read: a receive or read that finds nothing is a
        // system call for nothing, twice a pass.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0) fds[0].revents = fds[1].revents = 0;
        // One read resets the eventfd's counter, so several wakes are answered by one pass.
        if (fds[1].revents & POLLIN) {
            uint64_t woken;
            (void)!read(_wake, &woken, sizeof woken);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Keeps 64 KiB free behind a partial frame. As a 16-bit length allows 65535 bytes at
            // most, the rest of a frame fits in one receive.
            if (in.size() - have < (1 << 16)) in.resize(have + (1 << 16));
            ssize_t got = recv(fd, in.data() + have, in.size() - have, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (got > 0) {
                have += static_cast<size_t>(got);
                std::lock_guard<std::mutex> g(_mutex);
                ++_reads;
            }
        }

        std::lock_guard<std::mutex> g(_mutex);
        // What this pass queues it sends itself, or asks for room to send on the next poll.
        ++_holdWake;
        // Lowers the count on each way out of the pass, the breaks included. It is declared after
        // the lock and so runs while the mutex is still held.
        struct Release
        {
            int& n;
            ~Release() { --n; }
        } release{_holdWake};
        size_t off = 0;
        while (have - off >= 3) {
            uint16_t size = get<uint16_t>(&in[off]);
            // A frame is taken only when whole: with 5 bytes of a 7-byte frame here, the loop
            // waits for the other 2.
            if (size < 3 || have - off < size) break;
            const uint8_t* f = &in[off];
            uint8_t type = f[2];
            if (type == 3) {
                ++_chan->received;
                _data.emplace_back(f + 3, f + size);
                onMessageLocked(f + 3, size - 3);
                if (_o.channelAcks && _chan->received % 32 == 0) {
                    uint8_t a[4];
                    put<uint32_t>(a, _chan->received - 1);
                    queueFrameLocked(frameOf(0, a, 4));
                    // An acknowledgement just queued puts off the idle one by another 50 ms.
                    lastAck = steadyMs();
                }
            } else if (type == 0 && (size == 7 || size == 15)) {
                // Seven bytes are a plain acknowledgement. Fifteen are a ping, which acknowledges
                // as well and is sent back with the index replaced by this side's own.
                uint32_t index = get<uint32_t>(f + 3);
                if (size == 7) {
                    _acks.push_back(index);
                    _ackReads.push_back(_reads);
                }
                // An acknowledgement covers everything up to its index: 5 frees messages 0 to 5.
                // All ones names no message and frees nothing.
                while (index != 0xFFFFFFFFu && !_chan->unacked.empty() && _chan->unacked.front().first <= index)
                    _chan->unacked.pop_front();
                if (size == 15) {
                    ++_pings;
                    Bytes echo(f, f + 15);
                    put<uint32_t>(&echo[3], _o.channelAcks ? _chan->received - 1 : 0xFFFFFFFFu);
                    queueFrameLocked(echo);
                }
            }
            off += size;
        }
        if (off > 0) {
            memmove(in.data(), in.data() + off, have - off);
            have -= off;
        }

        // Runs after the frames are handled, so window room opened by the acknowledgements just
        // read is used in the same pass.
        pumpTargetsLocked();
        if (steadyMs() - lastAck >= 50) {
            // Without acknowledgements the idle frame names no frame, so it frees nothing.
            uint8_t a[4];
            put<uint32_t>(a, _o.channelAcks ? _chan->received - 1 : 0xFFFFFFFFu);
            queueFrameLocked(frameOf(0, a, 4));
            lastAck = steadyMs();
        }
        if (pendingOut() > 0) {
            iovec parts[64];
            msghdr m{};
            m.msg_iov = parts;
            for (auto q = _out.begin(); q != _out.end() && m.msg_iovlen < 64; ++q)
                parts[m.msg_iovlen++] = {const_cast<uint8_t*>(q->data), q->size};
            // One send a pass without waiting; what does not fit stays queued, and the next poll
            // asks for room.
            ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) consumeOut(static_cast<size_t>(w));
            if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        // The drop after a number of frames happens once, as _dropped stays set, while
        // dropChannel() works each time it is called.
        bool drop = _dropNow || (_o.dropAfterFrames && !_dropped && _chan->received >= _o.dropAfterFrames);
        if (drop) {
            _dropNow = false;
            _dropped = true;
            break;
        }
    }
    std::lock_guard<std::mutex> g(_mutex);
    // Another serve() may have made its own socket the current one by now, so the field is cleared
    // only if it still names this one.
    if (_fd == fd) _fd = -1;
    clearOut();
    // Ends the connection for the peer but leaves the descriptor open, as closing it is not done
    // here.
    shutdown(fd, SHUT_RDWR);
}

} // namespace relaytest
