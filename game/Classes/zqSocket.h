// The game's connection to its game server: one framed TCP connection with a send and a
// receive thread; the receive thread cuts each receive into frames, and update() on the main
// thread hands them to the delivery, a run at a time.
#pragma once

#include "game/Classes/BlockingQueue.h"
#include "game/Classes/SocketHandle.h"
#include "game/Classes/zqSocketEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class zqSocket
{
public:
    static const uint32_t SIGN = 0xFF44FF44u;
    static const uint32_t GAME_COMMAND = 0x17u;
    static const int HEADER_SIZE = 12;
    static const int GAME_HEADER_SIZE = 12;
    static const int RECEIVE_BUFFER_SIZE = 1048576;
    // The most one receive asks for: a burst reaches the main thread in pieces it delivers while
    // the next ones come in; 64 and 128 KiB cost more calls and measured no better.
    static const size_t kReceiveChunk = 262144;
    // Receives go on after each other in a buffer, after this much room at its start: there the
    // receive thread puts the end of the previous buffer that held no whole frame (at most a
    // frame less one byte), so that the frame is whole in one buffer.
    static const size_t kCarryRoom = size_t(HEADER_SIZE) + 65535;

    // What the delivery did with an event: NOT_READY and DELIVERED go on with the next
    // event, NO_HANDLER leaves the remaining events for the next frame.
    enum class Delivery
    {
        NOT_READY,
        DELIVERED,
        NO_HANDLER,
    };
    using DeliveryFunc = std::function<Delivery(zqSocket*, const zqSocketEvent&)>;
    // Events are handed over in runs: the frames of one receive, up to kRunEvents at a time, or
    // one connected or closed event. A run delivery takes them in order and answers how many it
    // took (delivered or dropped); stop leaves the rest for the next update, as NO_HANDLER does.
    // It stops at the event after which the socket is closing: nothing after it may be seen.
    struct Taken
    {
        size_t count;
        bool stop;
    };
    using RunDelivery = std::function<Taken(zqSocket*, const zqSocketEvent* events, size_t count)>;
    static const size_t kRunEvents = 64;

    // Both arguments are ignored: every socket speaks the one frame sign and game command.
    static zqSocket* create(uint32_t sign, uint32_t gameCommand);
    virtual ~zqSocket();

    // 0 when connected and running, -1 on any failure (also once closed).
    int connect(const std::string& host, int port);
    // 1 when the bytes were queued, -1 without a connection or once closing.
    int send(const void* bytes, int length);
    void close();
    // The per-frame step; connect schedules it on the director's scheduler.
    void update(float dt);
    // What a script's collection of the socket does: a running connection goes on (its events
    // reach the scripts without the object) and the socket goes once it has closed; a closed or
    // never connected one goes now. Never inside the socket's own update.
    void dropWhenClosed();

    // Deliveries: the process default (the script face installs its own) and a per-socket one.
    // A per-event delivery is called once an event through a run delivery that stops as above.
    static void setDefaultDelivery(DeliveryFunc delivery);
    static void setDefaultRunDelivery(RunDelivery delivery);
    void setDelivery(DeliveryFunc delivery) { _delivery = eachEvent(std::move(delivery)); }
    void setRunDelivery(RunDelivery delivery) { _delivery = std::move(delivery); }
    // The loop of a run delivery made of a per-event one (deliver(event) → Delivery).
    template <class Deliver>
    static Taken deliverEach(zqSocket* socket, const zqSocketEvent* events, size_t count, Deliver&& deliver)
    {
        for (size_t i = 0; i < count; ++i)
            if (deliver(events[i]) == Delivery::NO_HANDLER || socket->isClosing()) return Taken{i + 1, true};
        return Taken{count, false};
    }
    // Bounds name lookup and the TCP connect; negative waits as long as the system does.
    static void setConnectTimeout(int milliseconds);
    static int getConnectTimeout();

    // Hands bytes to the frame parser as the receive thread does, without a connection
    // (fuzzing, tests); never while connected. Frames wait for update(); false when the
    // socket is connected or closed, or has no memory for its buffer.
    bool receiveBytes(const void* bytes, size_t length);

    bool isClosing() const { return _closing.load(std::memory_order_acquire); }
    const std::string& getHost() const { return _host; }
    uint16_t getPort() const { return _port; }

protected:
    zqSocket() = default;

private:
    static RunDelivery eachEvent(DeliveryFunc delivery);
    static void sendThreadFunc(zqSocket* socket);
    static void recvThreadFunc(zqSocket* socket);
    // Cuts the frames that the n bytes just received at the end of the buffer complete and
    // queues them, and starts the next buffer when this one is full; false once closing or
    // without memory for the next buffer.
    bool handOver(size_t n);
    // Hands the queued frames to the delivery; true when the queue ran dry, false when the
    // socket closed or the delivery found no handler.
    bool deliverQueued(const RunDelivery& delivery);
    void handBackHeap();
    // The receive buffer, allocated once; false without memory.
    bool allocateReceiveBuffer();
    void pushEvent(int32_t type);
    // Delivered batches are kept for the next receives.
    std::unique_ptr<zqSocketEventBatch> takeSpareBatch();
    // Keeps the batch as a spare; answers the bytes it freed instead (0 when kept).
    size_t recycleBatch(std::unique_ptr<zqSocketEventBatch> batch);

    std::thread _sendThread;
    std::thread _recvThread;
    BlockingQueue<zqSocketWrite> _sendQueue;
    BlockingQueue<zqSocketEventBatch> _eventQueue;
    // The rest of a batch whose delivery found no handler, delivered first next update.
    std::unique_ptr<zqSocketEventBatch> _pending;
    std::mutex _spareMutex;
    std::vector<std::unique_ptr<zqSocketEventBatch>> _spareBatches;
    // Receive buffers handed back by delivered batches, for the receiver's next one.
    std::vector<std::unique_ptr<unsigned char[]>> _spareBuffers;
    std::unique_ptr<SocketHandle> _handle;
    std::string _host;
    uint16_t _port = 0;
    std::atomic<bool> _closing{false};
    std::atomic<bool> _receiveEnabled{false};
    // The receive thread's buffer and where its next receive goes.
    std::unique_ptr<unsigned char[]> _receiveBuffer;
    size_t _receiveLength = 0;
    // Where in the receive buffer the next frame may start: the bytes from there on hold no
    // whole frame yet. Null without a buffer.
    const unsigned char* _parseAt = nullptr;
    // Set by close once the receive thread has ended: its buffer may go.
    bool _receiverEnded = false;
    RunDelivery _delivery;
    bool _scheduled = false;
    // Freed by delivered batches since the queue was last empty (and by close).
    size_t _burstFreedBytes = 0;
    // In update's delivery: a close there leaves the heap's release to update.
    bool _delivering = false;
    // Nothing but the connection holds the socket any more: it goes once closed.
    bool _dropped = false;
};

// Dotted IPv4 text of host (unchanged when it already is one); empty when it does not
// resolve to IPv4 within timeoutMs.
std::string zqResolveIPv4(const std::string& host, int timeoutMs);
