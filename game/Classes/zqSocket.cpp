#include "game/Classes/zqSocket.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <new>
#include <sys/socket.h>
#include <vector>

namespace {

zqSocket::RunDelivery& defaultDelivery()
{
    static zqSocket::RunDelivery delivery;
    return delivery;
}

std::atomic<int> g_connectTimeoutMs{15000};

size_t batchBytes(const zqSocketEventBatch& batch)
{
    return (batch.owned ? size_t(zqSocket::RECEIVE_BUFFER_SIZE) : 0) + batch.frameRoom * sizeof(uint32_t);
}

// A buffer with less room than this left is full: the receives go on in the next one.
const size_t kLeastReceive = zqSocket::kReceiveChunk / 4;

// A frame's sign and length, each one load on a little-endian host also in builds that inline
// nothing but what is marked inline. The length is a load of its own, not a part of a wider one:
// the next frame's place waits on it.
inline uint32_t le32(const unsigned char* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
#endif
}

// Unsigned: the frame's length stays positive and within what a buffer holds.
inline size_t dataBytes(const unsigned char* frame)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t v;
    std::memcpy(&v, frame + 6, sizeof v);
    return v;
#else
    return size_t(frame[6]) | size_t(frame[7]) << 8;
#endif
}

static_assert(zqSocket::HEADER_SIZE == zqSocketEvent::kHeaderSize &&
                  zqSocket::GAME_HEADER_SIZE == zqSocketEvent::kGameHeaderSize &&
                  zqSocket::GAME_COMMAND == zqSocketEvent::kGameCommand,
              "the events read frames as the parser cuts them");

// Where the frame after the junk at p may start: the next sign, or the tail that may hold the
// start of one, which stays for the next receive.
const unsigned char* skipJunk(const unsigned char* p, const unsigned char* end)
{
    static const unsigned char signBytes[4] = {0x44, 0xFF, 0x44, 0xFF};
    const void* found = memmem(p + 1, size_t(end - p - 1), signBytes, sizeof(signBytes));
    if (found) return static_cast<const unsigned char*>(found);
    return end - 3 > p + 1 ? end - 3 : p + 1;
}

// Notes where each whole frame from at on starts, from base, skipping junk; answers how many,
// at left where the next frame may start. Each frame takes a header at least, so out has room
// for (end - at) / HEADER_SIZE of them.
inline size_t cutFrames(const unsigned char*& at, const unsigned char* end, const unsigned char* base, uint32_t* out)
{
    const unsigned char* p = at;
    uint32_t* o = out;
    while (size_t(end - p) >= size_t(zqSocket::HEADER_SIZE)) {
        if (le32(p) != zqSocket::SIGN) {
            p = skipJunk(p, end);
            continue;
        }
        const size_t frameLength = size_t(zqSocket::HEADER_SIZE) + dataBytes(p);
        if (size_t(end - p) < frameLength) break;
        *o++ = uint32_t(p - base);
        p += frameLength;
        // Frames of the length just cut: each one's place is known before its length is read,
        // so the reads of a run of them overlap instead of each waiting on the one before.
        while (size_t(end - p) >= frameLength && le32(p) == zqSocket::SIGN &&
               size_t(zqSocket::HEADER_SIZE) + dataBytes(p) == frameLength) {
            *o++ = uint32_t(p - base);
            p += frameLength;
        }
    }
    at = p;
    return size_t(o - out);
}

// The lookup runs on a thread of its own so that a slow resolver can be abandoned;
// the state is shared so the thread may outlive the caller.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string result;
};

} // namespace

std::string zqResolveIPv4(const std::string& host, int timeoutMs)
{
    in_addr probe{};
    if (inet_pton(AF_INET, host.c_str(), &probe) == 1) return host;
    if (host.empty()) return std::string();

    auto lookup = std::make_shared<Lookup>();
    std::string why;
    std::thread worker = talp::tryStartThread(&why, [lookup, host] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::string dotted;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 && list) {
            char text[INET_ADDRSTRLEN] = {0};
            auto* in = reinterpret_cast<sockaddr_in*>(list->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) dotted = text;
        }
        if (list) freeaddrinfo(list);
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->result = dotted;
        lookup->finished = true;
        lookup->done.notify_all();
    });
    if (!worker.joinable()) {
        talp::logError("zqSocket: cannot look up %s, no thread for it: %s", host.c_str(), why.c_str());
        return std::string();
    }
    worker.detach();

    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (timeoutMs < 0)
        lookup->done.wait(lock, [&] { return lookup->finished; });
    else if (!lookup->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->finished; }))
        return std::string();
    return lookup->result;
}

zqSocket* zqSocket::create(uint32_t /*sign*/, uint32_t /*gameCommand*/)
{
    return new (std::nothrow) zqSocket();
}

zqSocket::~zqSocket()
{
    close();
}

zqSocket::RunDelivery zqSocket::eachEvent(DeliveryFunc delivery)
{
    if (!delivery) return RunDelivery();
    return [delivery = std::move(delivery)](zqSocket* socket, const zqSocketEvent* events, size_t count) {
        return deliverEach(socket, events, count, [&](const zqSocketEvent& event) { return delivery(socket, event); });
    };
}

void zqSocket::setDefaultDelivery(DeliveryFunc delivery)
{
    defaultDelivery() = eachEvent(std::move(delivery));
}

void zqSocket::setDefaultRunDelivery(RunDelivery delivery)
{
    defaultDelivery() = std::move(delivery);
}

void zqSocket::setConnectTimeout(int milliseconds)
{
    g_connectTimeoutMs.store(milliseconds);
}

int zqSocket::getConnectTimeout()
{
    return g_connectTimeoutMs.load();
}

void zqSocket::handBackHeap()
{
    const size_t freed = _burstFreedBytes;
    _burstFreedBytes = 0;
    talp::MemoryPolicy::connectionEnded(freed);
}

int zqSocket::connect(const std::string& host, int port)
{
    // A closed socket stays closed: its events would never flow again.
    if (_handle || isClosing()) return -1;

    auto handle = std::unique_ptr<SocketHandle>(new (std::nothrow) SocketHandle());
    if (!handle || !handle->open(AF_INET, SOCK_STREAM, 0)) {
        talp::logError("zqSocket: cannot open a socket");
        return -1;
    }

    int timeout = getConnectTimeout();
    auto start = std::chrono::steady_clock::now();
    std::string dotted = zqResolveIPv4(host, timeout);
    if (dotted.empty()) {
        talp::refuse("zqSocket: %s does not resolve to an IPv4 address", host.c_str());
        return -1;
    }
    if (timeout >= 0) {
        auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        timeout = spent >= timeout ? 0 : timeout - int(spent);
    }

    uint16_t port16 = uint16_t(port & 0xFFFF);
    if (!handle->connect(dotted, port16, timeout)) {
        talp::logError("zqSocket: cannot connect to %s:%u", dotted.c_str(), unsigned(port16));
        return -1;
    }
    _host = dotted;
    _port = port16;
    _handle = std::move(handle);

    std::string why;
    _sendThread = talp::tryStartThread(&why, sendThreadFunc, this);
    if (_sendThread.joinable()) _recvThread = talp::tryStartThread(&why, recvThreadFunc, this);
    if (!_recvThread.joinable()) {
        // A refused connection: close ends the sender, should it have started.
        talp::logError("zqSocket: cannot connect to %s:%u, no thread for the socket: %s", dotted.c_str(),
                       unsigned(port16), why.c_str());
        close();
        return -1;
    }

    if (talp::Scheduler* scheduler = talp::Director::getInstance()->getScheduler()) {
        scheduler->scheduleUpdate(this, 0, false);
        _scheduled = true;
    }
    return 0;
}

int zqSocket::send(const void* bytes, int length)
{
    if (!_handle || isClosing()) return -1;
    auto record = std::unique_ptr<zqSocketWrite>(new (std::nothrow) zqSocketWrite());
    if (!record) return -1;
    if (length > 0) {
        record->data.reset(new (std::nothrow) unsigned char[size_t(length)]);
        if (!record->data) return -1;
        std::memcpy(record->data.get(), bytes, size_t(length));
        record->length = length;
    }
    _sendQueue.push(std::move(record));
    return 1;
}

void zqSocket::close()
{
    if (_closing.exchange(true, std::memory_order_acq_rel)) return;
    if (_scheduled) {
        talp::Director* director = talp::Director::getInstanceIfExists();
        if (director && director->getScheduler()) director->getScheduler()->unscheduleUpdate(this);
        _scheduled = false;
    }
    _receiveEnabled.store(true, std::memory_order_release);
    if (_handle) _handle->shutdown();
    _sendQueue.close();
    _eventQueue.close();
    bool receiverGone = true;
    for (std::thread* t : {&_sendThread, &_recvThread}) {
        if (!t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id()) {
            t->detach();
            receiverGone = t != &_recvThread;
        } else {
            t->join();
        }
    }
    _handle.reset();
    // Nothing queued can reach anyone once closed, and a closed socket never parses again: its
    // batches and, once its receiver has ended, its receive buffer go now, not with the socket
    // (scripts keep closed sockets for the rest of the run).
    _sendQueue.drain();
    size_t freed = 0;
    while (std::unique_ptr<zqSocketEventBatch> batch = _eventQueue.tryPop())
        freed += batchBytes(*batch);
    if (_pending) freed += batchBytes(*_pending);
    _pending.reset();
    {
        std::lock_guard<std::mutex> lock(_spareMutex);
        for (const std::unique_ptr<zqSocketEventBatch>& batch : _spareBatches)
            freed += batchBytes(*batch);
        _spareBatches.clear();
        freed += _spareBuffers.size() * size_t(RECEIVE_BUFFER_SIZE);
        _spareBuffers.clear();
    }
    _receiverEnded = receiverGone;
    // The event being delivered may point into the receive buffer: update frees it after.
    if (receiverGone && _receiveBuffer && !_delivering) {
        _receiveBuffer.reset();
        _receiveLength = 0;
        _parseAt = nullptr;
        freed += size_t(RECEIVE_BUFFER_SIZE);
    }
    // However the connection ended, the heap its last burst took goes back; a close inside
    // update leaves that to update, which still holds the batch being delivered.
    _burstFreedBytes += freed;
    if (!_delivering && _burstFreedBytes > 0) handBackHeap();
}

void zqSocket::pushEvent(int32_t type)
{
    std::unique_ptr<zqSocketEventBatch> batch = takeSpareBatch();
    batch->clear();
    batch->type = type;
    _eventQueue.push(std::move(batch));
}

std::unique_ptr<zqSocketEventBatch> zqSocket::takeSpareBatch()
{
    {
        std::lock_guard<std::mutex> lock(_spareMutex);
        if (!_spareBatches.empty()) {
            std::unique_ptr<zqSocketEventBatch> batch = std::move(_spareBatches.back());
            _spareBatches.pop_back();
            return batch;
        }
    }
    return std::unique_ptr<zqSocketEventBatch>(new zqSocketEventBatch());
}

size_t zqSocket::recycleBatch(std::unique_ptr<zqSocketEventBatch> batch)
{
    // A main thread that steps once a frame finds several receives queued: their records come
    // back for the next ones instead of from the heap.
    static const size_t kSpareBatches = 8;
    // The receiver switches between two buffers while the main thread keeps up; a main thread
    // that falls a few buffers behind (a slow frame, a busy machine) finds them again instead of
    // paying fresh pages for each.
    static const size_t kSpareBuffers = 4;
    batch->clear();
    size_t freed = 0;
    std::lock_guard<std::mutex> lock(_spareMutex);
    if (batch->owned) {
        if (_spareBuffers.size() < kSpareBuffers)
            _spareBuffers.push_back(std::move(batch->owned));
        else
            freed += size_t(RECEIVE_BUFFER_SIZE);
        batch->owned.reset();
    }
    if (_spareBatches.size() < kSpareBatches) {
        _spareBatches.push_back(std::move(batch));
        return freed;
    }
    return freed + batchBytes(*batch);
}

void zqSocket::update(float /*dt*/)
{
    if (isClosing()) return;
    const RunDelivery& delivery = _delivery ? _delivery : defaultDelivery();
    static bool reportedNoDelivery = false;
    if (!delivery && !reportedNoDelivery) {
        reportedNoDelivery = true;
        talp::log("zqSocket: no event delivery is installed (the engine start-up did not run): socket events wait");
    }
    _delivering = true;
    const bool drained = deliverQueued(delivery);
    _delivering = false;
    if (isClosing() && _receiverEnded && _receiveBuffer) {
        // Kept by a close from the delivery while its event pointed into the buffer.
        _receiveBuffer.reset();
        _receiveLength = 0;
        _parseAt = nullptr;
        _burstFreedBytes += size_t(RECEIVE_BUFFER_SIZE);
    }
    if (isClosing()) {
        // Closed by the peer, a failed write or the script: the burst ends here, whatever was
        // still queued, and its heap goes back as when the queue runs dry.
        if (_burstFreedBytes > 0) handBackHeap();
    } else if (drained) {
        // A burst over: the batches that queued up beyond the spares are freed, and their
        // heap goes back once instead of staying mapped until the next burst.
        talp::MemoryPolicy::burstDelivered(_burstFreedBytes);
        _burstFreedBytes = 0;
    }
    if (_dropped && isClosing()) {
        // Deleted from the main thread's queue after this update, not under the scheduler's call.
        if (talp::Scheduler* scheduler = talp::Director::getInstance()->getScheduler()) {
            _dropped = false;
            scheduler->performFunctionInMainThread([gone = std::shared_ptr<zqSocket>(this)] {});
        }
    }
}

void zqSocket::dropWhenClosed()
{
    _dropped = true;
    if (_delivering || (_handle && !isClosing())) return;
    delete this;
}

bool zqSocket::deliverQueued(const RunDelivery& delivery)
{
    // One run's records, messages all: each frame writes its place.
    zqSocketEvent run[kRunEvents];
    for (;;) {
        // Held here, not in _pending: a delivery may close the socket, which frees _pending.
        std::unique_ptr<zqSocketEventBatch> batch = std::move(_pending);
        if (!batch) batch = _eventQueue.tryPop();
        if (!batch) return true;
        if (batch->type != zqSocketEvent::MESSAGE) {
            // A batch of another type is one connected or closed event.
            zqSocketEvent event;
            event.type = batch->type;
            if (event.type == zqSocketEvent::CLOSED) close();
            if (event.type == zqSocketEvent::CONNECTED) _receiveEnabled.store(true, std::memory_order_release);
            if (delivery) delivery(this, &event, 1);
            if (isClosing()) {
                _burstFreedBytes += batchBytes(*batch);
                return false;
            }
            _burstFreedBytes += recycleBatch(std::move(batch));
            continue;
        }
        const unsigned char* const base = batch->base;
        const uint32_t* const frames = batch->frames.get();
        const size_t count = batch->frameCount;
        for (size_t at = batch->delivered; at < count;) {
            const size_t n = count - at < kRunEvents ? count - at : kRunEvents;
            for (size_t i = 0; i < n; ++i)
                run[i].frame = base + frames[at + i];
            const Taken taken = delivery ? delivery(this, run, n) : Taken{n, false};
            if (isClosing()) {
                _burstFreedBytes += batchBytes(*batch);
                return false;
            }
            if (taken.stop) {
                // The rest waits for the next update.
                batch->delivered = at + (taken.count < n ? taken.count : n);
                _pending = std::move(batch);
                return false;
            }
            at += n;
        }
        _burstFreedBytes += recycleBatch(std::move(batch));
    }
}

void zqSocket::sendThreadFunc(zqSocket* socket)
{
    socket->pushEvent(zqSocketEvent::CONNECTED);

    while (!socket->isClosing()) {
        std::unique_ptr<zqSocketWrite> record = socket->_sendQueue.pop();
        if (!record) continue;
        long sent = socket->_handle->sendAll(record->data.get(), record->length, 0);
        if (sent != record->length) socket->pushEvent(zqSocketEvent::CLOSED);
    }
}

void zqSocket::recvThreadFunc(zqSocket* socket)
{
    while (!socket->_receiveEnabled.load(std::memory_order_acquire)) {
        if (socket->isClosing()) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(1000000));
    }
    if (!socket->allocateReceiveBuffer()) {
        talp::log("zqSocket: no memory for the receive buffer");
        socket->pushEvent(zqSocketEvent::CLOSED);
        return;
    }
    if (socket->isClosing()) return;

    for (;;) {
        if (!socket->_handle) return;
        // A full buffer was handed on: there is room for the least receive at least.
        const size_t room = size_t(RECEIVE_BUFFER_SIZE) - socket->_receiveLength;
        long n = socket->_handle->receive(socket->_receiveBuffer.get() + socket->_receiveLength,
                                          room < kReceiveChunk ? room : kReceiveChunk, 0);
        if (n <= 0) {
            socket->pushEvent(zqSocketEvent::CLOSED);
            return;
        }
        if (!socket->handOver(size_t(n))) return;
    }
}

bool zqSocket::receiveBytes(const void* bytes, size_t length)
{
    if (_handle || isClosing() || !allocateReceiveBuffer()) return false;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        // As the receive thread asks.
        const size_t room = size_t(RECEIVE_BUFFER_SIZE) - _receiveLength;
        const size_t most = room < kReceiveChunk ? room : kReceiveChunk;
        const size_t n = length < most ? length : most;
        std::memcpy(_receiveBuffer.get() + _receiveLength, in, n);
        in += n;
        length -= n;
        if (!handOver(n)) return false;
    }
    return true;
}

bool zqSocket::allocateReceiveBuffer()
{
    if (!_receiveBuffer) {
        _receiveBuffer.reset(new (std::nothrow) unsigned char[RECEIVE_BUFFER_SIZE]());
        _receiveLength = kCarryRoom;
        _parseAt = _receiveBuffer.get() + kCarryRoom;
    }
    return _receiveBuffer != nullptr;
}

bool zqSocket::handOver(size_t n)
{
    static_assert(size_t(RECEIVE_BUFFER_SIZE) >= kCarryRoom + kReceiveChunk,
                  "a buffer holds a carried frame and a receive");
    // Once a receive: a close meanwhile drops what it held.
    if (isClosing()) return false;
    unsigned char* const buffer = _receiveBuffer.get();
    {
        // The first read from a page the kernel filled can be slow (a trap on a virtual
        // machine): it is paid here, also for the pages of long payloads that the cut skips.
        const volatile unsigned char* in = buffer + _receiveLength;
        for (size_t at = 0; at < n; at += 4096)
            (void)in[at];
    }
    _receiveLength += n;
    const unsigned char* const end = buffer + _receiveLength;
    const bool full = size_t(RECEIVE_BUFFER_SIZE) - _receiveLength < kLeastReceive;
    const size_t most = size_t(end - _parseAt) / size_t(HEADER_SIZE);
    if (most == 0 && !full) return true; // no whole frame yet: the next receive goes on after it

    std::unique_ptr<zqSocketEventBatch> batch = takeSpareBatch();
    if (batch->frameRoom < most) {
        // Kept with the batch, so a stream of small frames soon has room enough in every spare;
        // in steps that keep the largest (a receive of the smallest frames) a heap block, not a
        // mapping of its own.
        const size_t step = 4096;
        const size_t room = (most + step - 1) / step * step;
        batch->frames.reset(new (std::nothrow) uint32_t[room]);
        batch->frameRoom = batch->frames ? room : 0;
        if (!batch->frames) {
            recycleBatch(std::move(batch));
            talp::refuse("zqSocket: no memory for the frames of a receive");
            pushEvent(zqSocketEvent::CLOSED);
            return false;
        }
    }
    batch->base = buffer;
    batch->frameCount = cutFrames(_parseAt, end, buffer, batch->frames.get());
    if (full) {
        std::unique_ptr<unsigned char[]> next;
        {
            std::lock_guard<std::mutex> lock(_spareMutex);
            if (!_spareBuffers.empty()) {
                next = std::move(_spareBuffers.back());
                _spareBuffers.pop_back();
            }
        }
        if (!next) next.reset(new (std::nothrow) unsigned char[RECEIVE_BUFFER_SIZE]);
        if (!next) {
            recycleBatch(std::move(batch));
            talp::refuse("zqSocket: no memory for the next receive buffer");
            pushEvent(zqSocketEvent::CLOSED);
            return false;
        }
        // What holds no whole frame yet (at most a frame less one byte) goes in front of the
        // next buffer's first receive; this one goes once its frames were delivered.
        const size_t rest = size_t(end - _parseAt);
        unsigned char* to = next.get() + kCarryRoom - rest;
        if (rest > 0) std::memcpy(to, _parseAt, rest);
        _parseAt = to;
        batch->owned = std::move(_receiveBuffer);
        _receiveBuffer = std::move(next);
        _receiveLength = kCarryRoom;
    } else if (batch->frameCount == 0) {
        recycleBatch(std::move(batch));
        return true;
    }
    _eventQueue.push(std::move(batch));
    return true;
}
