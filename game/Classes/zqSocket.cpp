#include "game/Classes/zqSocket.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <new>
#include <sys/socket.h>
#include <vector>

namespace {

zqSocket::DeliveryFunc& defaultDelivery()
{
    static zqSocket::DeliveryFunc delivery;
    return delivery;
}

std::atomic<int> g_connectTimeoutMs{15000};

size_t batchBytes(const zqSocketEventBatch& batch)
{
    return (batch.owned ? size_t(zqSocket::RECEIVE_BUFFER_SIZE) : 0) + batch.gapsCapacity * sizeof(zqSocketGap);
}

// How far ahead of the frame being delivered its bytes are asked for.
const size_t kPrefetchAhead = 512;

// Frames one parse can find: a receive's worth after the partial frame held before it.
const size_t kFramesPerParse = (zqSocket::kReceiveChunk + zqSocket::HEADER_SIZE + 65535) / zqSocket::HEADER_SIZE + 1;

// Header fields are read once per frame: one load each on a little-endian host, also in
// builds that inline nothing but what is marked inline.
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

inline uint16_t le16(const unsigned char* p)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
#else
    return uint16_t(p[0] | p[1] << 8);
#endif
}

// The event of the whole frame at frame, read in place (its payload points into it); answers
// the frame's data length. Every field is written: the delivery reuses one record.
inline uint16_t decodeFrame(const unsigned char* frame, uint32_t gameCommand, zqSocketEvent& event)
{
    const uint16_t dataBytes = le16(frame + 6);
    event.header.sign = int32_t(le32(frame));
    event.header.reservationByte = frame[4];
    event.header.cmd = frame[5];
    event.header.dataLength = int16_t(dataBytes);
    event.header.dataIndex = int32_t(le32(frame + 8));
    // A game frame too short for its game header (a bare keep-alive) has none: it is
    // delivered as a frame without one, its data bytes consumed like any other's.
    if (uint32_t(frame[5]) != gameCommand || dataBytes < zqSocket::GAME_HEADER_SIZE) {
        event.hasGameHeader = false;
        event.gameHeader = zqGameHeader();
        event.data = nullptr;
        event.length = 0;
        return dataBytes;
    }
    event.hasGameHeader = true;
    event.gameHeader.recog = int32_t(le32(frame + 12));
    event.gameHeader.ident = int16_t(le16(frame + 16));
    event.gameHeader.param = int16_t(le16(frame + 18));
    event.gameHeader.tag = int16_t(le16(frame + 20));
    event.gameHeader.series = int16_t(le16(frame + 22));
    event.length = int32_t(dataBytes) - zqSocket::GAME_HEADER_SIZE;
    event.data = event.length > 0 ? frame + zqSocket::HEADER_SIZE + zqSocket::GAME_HEADER_SIZE : nullptr;
    return dataBytes;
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
    std::thread worker = talp::startThread([lookup, host] {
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

void zqSocket::setDefaultDelivery(DeliveryFunc delivery)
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
        talp::log("zqSocket: %s does not resolve to an IPv4 address", host.c_str());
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

    _sendThread = talp::startThread(sendThreadFunc, this);
    _recvThread = talp::startThread(recvThreadFunc, this);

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
    if (receiverGone) _parseRoom.reset();
    // The event being delivered may point into the receive buffer: update frees it after.
    if (receiverGone && _receiveBuffer && !_delivering) {
        _receiveBuffer.reset();
        _receiveStart = _receiveLength = 0;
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
    // A main thread that steps once a frame finds several receives queued; with fewer spares
    // than that, each receive parsed into fresh memory and paid its page faults again. At most
    // a few MiB per spare (a full receive of the smallest frames).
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
    const DeliveryFunc& delivery = _delivery ? _delivery : defaultDelivery();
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
        _receiveStart = _receiveLength = 0;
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
}

bool zqSocket::deliverQueued(const DeliveryFunc& delivery)
{
    for (;;) {
        // Held here, not in _pending: a delivery may close the socket, which frees _pending.
        std::unique_ptr<zqSocketEventBatch> batch = std::move(_pending);
        if (!batch) batch = _eventQueue.tryPop();
        if (!batch) return true;
        if (batch->type != zqSocketEvent::MESSAGE) {
            // A batch of no frames is one connected or closed event.
            zqSocketEvent event;
            event.type = batch->type;
            if (event.type == zqSocketEvent::CLOSED) close();
            if (event.type == zqSocketEvent::CONNECTED) _receiveEnabled.store(true, std::memory_order_release);
            if (delivery) delivery(this, event);
            if (isClosing()) {
                _burstFreedBytes += batchBytes(*batch);
                return false;
            }
            _burstFreedBytes += recycleBatch(std::move(batch));
            continue;
        }
        const unsigned char* const bytes = batch->bytes;
        const zqSocketGap* const gaps = batch->gaps.get();
        const size_t count = batch->count, gapCount = batch->gapCount, span = batch->span;
        const uint32_t gameCommand = _gameCommand;
        size_t at = batch->at, nextGap = batch->nextGap;
        // One record for the batch: each frame writes every field it has.
        zqSocketEvent event;
        for (size_t next = batch->next; next < count; ++next) {
            if (nextGap < gapCount && gaps[nextGap].frame == next) at += gaps[nextGap++].skip;
            const unsigned char* frame = bytes + at;
            // Received on another core: the headers ahead are asked for while these are
            // delivered, at an address that needs no load to find.
            if (at + kPrefetchAhead < span) __builtin_prefetch(frame + kPrefetchAhead);
            at += size_t(HEADER_SIZE) + decodeFrame(frame, gameCommand, event);
            Delivery outcome = delivery ? delivery(this, event) : Delivery::NOT_READY;
            if (isClosing()) {
                _burstFreedBytes += batchBytes(*batch);
                return false;
            }
            if (outcome == Delivery::NO_HANDLER) {
                if (next + 1 < count) {
                    batch->next = next + 1;
                    batch->at = at;
                    batch->nextGap = nextGap;
                    _pending = std::move(batch);
                }
                return false;
            }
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
        // Parsing left at least a chunk of room.
        long n = socket->_handle->receive(socket->_receiveBuffer.get() + socket->_receiveLength, kReceiveChunk, 0);
        if (n <= 0) {
            socket->pushEvent(zqSocketEvent::CLOSED);
            return;
        }
        socket->_receiveLength += int32_t(n);
        if (socket->isClosing()) return;
        if (!socket->parseFrames()) return;
    }
}

bool zqSocket::receiveBytes(const void* bytes, size_t length)
{
    if (_handle || isClosing() || !allocateReceiveBuffer()) return false;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        // As the receive thread asks: parsing leaves room for a chunk.
        const size_t n = length < kReceiveChunk ? length : kReceiveChunk;
        std::memcpy(_receiveBuffer.get() + _receiveLength, in, n);
        _receiveLength += int32_t(n);
        in += n;
        length -= n;
        if (!parseFrames()) return false;
    }
    return true;
}

bool zqSocket::allocateReceiveBuffer()
{
    if (!_receiveBuffer) {
        _receiveBuffer.reset(new (std::nothrow) unsigned char[RECEIVE_BUFFER_SIZE]());
        _receiveStart = _receiveLength = 0;
    }
    if (!_parseRoom) _parseRoom.reset(new (std::nothrow) zqSocketGap[kFramesPerParse]);
    return _receiveBuffer != nullptr && _parseRoom != nullptr;
}

bool zqSocket::parseFrames()
{
    static const unsigned char signBytes[4] = {0x44, 0xFF, 0x44, 0xFF};
    unsigned char* buffer = _receiveBuffer.get();
    const int32_t held = _receiveLength;
    int32_t offset = _receiveStart;
    // Frames of one receive are handed over together: they reach the scripts in one update.
    // They stay where they were received; what was skipped between them is noted here, and the
    // batch gets a copy of just those notes (a burst queues thousands of batches).
    zqSocketGap* const gaps = _parseRoom.get();
    size_t count = 0, gapCount = 0;
    int32_t first = offset, end = offset;
    // In a local: the stores of the gaps may alias members, which the compiler would then read
    // again for every frame.
    const uint32_t sign = _sign;

    while (held - offset >= HEADER_SIZE) {
        const unsigned char* frame = buffer + offset;
        if (le32(frame) != sign) {
            // Skip to the next place the sign could start; the tail that may hold the
            // start of a sign stays for the next receive.
            const void* found = memmem(frame + 1, size_t(held - offset - 1), signBytes, sizeof(signBytes));
            if (found) {
                offset = int32_t(static_cast<const unsigned char*>(found) - buffer);
            } else {
                int32_t tail = held - 3;
                offset = tail > offset + 1 ? tail : offset + 1;
            }
            continue;
        }

        // Unsigned: the length stays positive and within what the buffer can hold.
        const uint16_t dataLength = le16(frame + 6);
        const int32_t frameLength = HEADER_SIZE + int32_t(dataLength);
        if (held - offset < frameLength) break;

        if (count == 0)
            first = offset;
        else if (offset != end)
            gaps[gapCount++] = zqSocketGap{uint32_t(count), uint32_t(offset - end)};
        ++count;
        offset += frameLength;
        end = offset;
    }
    // Once a receive, not once a frame: a close meanwhile drops what this receive held.
    if (isClosing()) return false;
    _receiveStart = offset;
    std::unique_ptr<zqSocketEventBatch> batch = takeSpareBatch();
    batch->reserve(gapCount);
    if (gapCount > 0) std::memcpy(batch->gaps.get(), gaps, gapCount * sizeof(zqSocketGap));
    batch->gapCount = gapCount;
    batch->count = count;
    batch->bytes = buffer + first;
    batch->span = size_t(end - first);
    if (!makeRoom(*batch)) {
        recycleBatch(std::move(batch));
        talp::log("zqSocket: no memory for the next receive buffer");
        pushEvent(zqSocketEvent::CLOSED);
        return false;
    }
    // Frames handed out pin their buffer until they are delivered.
    if (count > 0 && !batch->owned) _bufferLent = true;
    if (count > 0 || batch->owned)
        _eventQueue.push(std::move(batch));
    else
        recycleBatch(std::move(batch));
    return true;
}

bool zqSocket::makeRoom(zqSocketEventBatch& batch)
{
    // A frame carried over is shorter than the longest one; a chunk fits after it.
    static_assert(size_t(RECEIVE_BUFFER_SIZE) >= size_t(HEADER_SIZE) + 65535 + kReceiveChunk,
                  "a buffer holds a partial frame and a receive");
    const int32_t start = _receiveStart, held = _receiveLength;
    const bool full = size_t(RECEIVE_BUFFER_SIZE - held) < kReceiveChunk;
    if (!_bufferLent && batch.count == 0 && start > 0 && (full || held - start < HEADER_SIZE)) {
        // No frame of this buffer was handed out (junk, or one frame still coming): it goes
        // on from its start, where the bytes are still in the cache.
        std::memmove(_receiveBuffer.get(), _receiveBuffer.get() + start, size_t(held - start));
        _receiveStart = 0;
        _receiveLength = held - start;
        return true;
    }
    if (!full) return true;

    std::unique_ptr<unsigned char[]> next;
    {
        std::lock_guard<std::mutex> lock(_spareMutex);
        if (!_spareBuffers.empty()) {
            next = std::move(_spareBuffers.back());
            _spareBuffers.pop_back();
        }
    }
    if (!next) next.reset(new (std::nothrow) unsigned char[RECEIVE_BUFFER_SIZE]);
    if (!next) return false;
    std::memcpy(next.get(), _receiveBuffer.get() + start, size_t(held - start));
    batch.owned = std::move(_receiveBuffer);
    _receiveBuffer = std::move(next);
    _receiveStart = 0;
    _receiveLength = held - start;
    _bufferLent = false;
    return true;
}
