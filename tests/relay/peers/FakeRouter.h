// A router for the relay's channel, reached through FakeDefender: login, reconnect with
// resend, acknowledgements, ping echoes and the connection layer, carrying each relayed
// connection to a loopback target port (or echoing it back).
#pragma once

#include "RelayTestKit.h"

#include <condition_variable>
#include <deque>

namespace relaytest {

class FakeRouter
{
public:
    struct Options
    {
        uint32_t loginStatus = 200;
        uint32_t reconnectStatus = 200;
        bool channelAcks = true;
        bool connectionAcks = true;
        // Shut the channel down once this many data frames arrived (once; 0 = never).
        uint32_t dropAfterFrames = 0;
        // Answer reconnects with this "next expected" number instead of the true one.
        int64_t nextExpectedOverride = -1;
        uint32_t openStatus = 200;
        // Swallow connection data instead of echoing it (when no target is set).
        bool sink = false;
        bool openRemoteZero = false;
        // Data for a connection queued with its open reply, and then its close: a router
        // that answers, sends and closes at once, before the relay's connection looks.
        std::vector<Bytes> withOpenThenClose;
    };

    FakeRouter();
    explicit FakeRouter(const Options& o);
    ~FakeRouter();

    // Hand this to FakeDefender: serves one forwarded socket until it ends.
    std::function<void(int, uint32_t)> forwarder();
    // Where a connection to local listening port p goes: a loopback port, or 0 to echo.
    void setTarget(std::function<uint16_t(uint16_t listenPort)> target);
    void stop();

    int logins() const { return _logins.load(); }
    int reconnects() const { return _reconnects.load(); }
    int pings() const { return _pings.load(); }
    uint32_t lastReconnectReceived() const { return _lastReconnectReceived.load(); }
    std::vector<Bytes> dataFromRelay() const;
    std::vector<uint32_t> acksFromRelay() const;
    size_t connections() const;
    // Data messages received on connection `index` (in opening order).
    uint32_t messagesOn(size_t index) const;
    // The last message the relay acknowledged on connection `index` (0xFFFFFFFF for none).
    uint32_t relayAckedOn(size_t index) const;
    // The channel receives are numbered from 1 as the router makes them: the one that brought
    // the relay's latest acknowledgement on connection `index`, and the one that brought the
    // relay's first channel acknowledgement naming frame `index` (0 for none).
    uint64_t relayAckedReadOn(size_t index) const;
    uint64_t readOfChannelAck(uint32_t index) const;
    // When (steadyNs) the relay's latest acknowledgement on connection `index` arrived.
    uint64_t relayAckedAtNs(size_t index) const;
    // Waits until the relay's latest acknowledgement on connection `index` is no longer
    // `previous`, at most timeoutMs; whether it changed.
    bool waitRelayAckOn(size_t index, uint32_t previous, int timeoutMs) const;
    // When (steadyNs) the latest sendBurst began writing, its frames already built.
    uint64_t burstWrittenAtNs() const;
    bool connected() const;
    // Median time, in microseconds, from reading the last message of a group of 32 from a
    // target to the relay's acknowledgement naming it (0 before any).
    double medianAckRoundTripUs() const;

    void sendMessage(const Bytes& payload);
    void sendRawFrame(const Bytes& frame);
    // Writes what is queued, then `bytes` in pieces ending at each cut, `gapMs` apart, with
    // nothing between them (the router's own frames wait).
    void sendInPieces(const Bytes& bytes, const std::vector<size_t>& cuts, int gapMs);
    void sendToConnection(size_t index, const Bytes& data);
    // Queues data for each (connection index, bytes) in order and writes them out at once, so
    // that they reach the relay together.
    void sendBurst(const std::vector<std::pair<size_t, Bytes>>& messages);
    // The reason a close from the router gives unless told another.
    static constexpr uint32_t kCloseReason = 510;
    void closeConnection(size_t index, uint32_t reason = kCloseReason);
    void ackConnection(size_t index);
    void dropChannel();
    void setOptions(const Options& o);

private:
    // Output bytes in a shared block: data is framed once where it was received and kept
    // for resending without a copy.
    struct Piece
    {
        std::shared_ptr<uint8_t[]> block;
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    struct Conn
    {
        uint32_t localId = 0;
        uint32_t routerId = 0;
        int target = -1;
        bool echo = false;
        uint32_t sent = 0;
        uint32_t relayAcked = 0xFFFFFFFFu;
        uint64_t relayAckedAtNs = 0;
        uint64_t relayAckedRead = 0;
        uint32_t received = 0;
        bool closed = false;
        // Echoed data waiting for the relay's window (it holds 256 undelivered messages).
        std::deque<Bytes> pending;
        // When the last message of each of the latest groups of 32 was read from the target.
        std::pair<uint32_t, uint64_t> groupEnds[8] = {};
    };
    struct Chan
    {
        uint64_t id = 0;
        uint32_t received = 0;
        uint32_t sendCount = 0;
        // In numbering order: acknowledgements and resends take from the front.
        std::deque<std::pair<uint32_t, Piece>> unacked;
        std::vector<std::shared_ptr<Conn>> conns;
    };

    // Blocks that target data is received into come back here when the relay acknowledged
    // them and they went out: a fresh block for every receive cost the router more page
    // faults than copying.
    struct BlockPool
    {
        std::mutex mutex;
        std::vector<uint8_t*> free;
        ~BlockPool();
    };
    std::shared_ptr<uint8_t[]> takeBlock();

    void serve(int fd);
    bool handshake(int fd);
    void queueDataLocked(Bytes payload);
    void queueToConnectionLocked(size_t index, const Bytes& data);
    // Marks the connection closed and queues its close to the relay.
    void closeLocked(Conn& c, uint32_t reason);
    // Writes all queued output now, blocking; false without a channel or on failure.
    bool writeOutLocked();
    void queueFrameLocked(const Bytes& frame);
    void onMessageLocked(const uint8_t* p, size_t n);
    std::shared_ptr<Conn> byRouterIdLocked(uint32_t id);
    void pumpTargetsLocked();
    size_t pendingOut() const { return _outBytes; }
    void pushOut(Piece p);
    // Signals the serving loop that output waits, unless its sender is the one writing it.
    void wakeIfPendingLocked();
    void consumeOut(size_t n);
    void clearOut();

    std::shared_ptr<BlockPool> _pool = std::make_shared<BlockPool>();
    Options _o;
    mutable std::mutex _mutex;
    // Signalled under _mutex whenever a relay acknowledgement of a connection arrives.
    mutable std::condition_variable _acked;
    std::function<uint16_t(uint16_t)> _target;
    std::shared_ptr<Chan> _chan;
    std::map<uint64_t, std::shared_ptr<Chan>> _chans;
    uint64_t _nextChannelId = 7000;
    uint32_t _nextConnId = 1;
    int _fd = -1;
    std::deque<Piece> _out;
    size_t _outBytes = 0;
    bool _dropped = false;
    bool _dropNow = false;
    std::vector<Bytes> _data;
    std::vector<uint32_t> _acks;
    std::vector<uint64_t> _ackReads;
    uint64_t _reads = 0;
    std::vector<uint64_t> _ackRoundTripsNs;
    std::atomic<int> _logins{0}, _reconnects{0}, _pings{0};
    std::atomic<uint32_t> _lastReconnectReceived{0};
    std::atomic<bool> _stop{false};
    // Readable when output was queued from outside the serving loop, which blocks on it.
    int _wake = -1;
    int _holdWake = 0;
    uint64_t _burstWrittenAtNs = 0;
};

} // namespace relaytest
