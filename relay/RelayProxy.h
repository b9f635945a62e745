// Local listening sockets for the protected servers, the connection table, and the two
// pumps that carry each accepted game connection through the router channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t kRelayListenEntries = 1000;
constexpr size_t kRelayAcceptGroup = 64;
constexpr size_t kRelayConnections = 100;
constexpr size_t kRelayMaxData = 4096;

enum : uint32_t
{
    kCloseDefault = 500,
    kCloseClientClosed = 501,
    kCloseClientReadFailed = 502,
    kCloseQueueDataFailed = 503,
    kClosePumpEnded = 505,
    kCloseEmptyEntry = 506,
    kCloseClientWriteFailed = 507,
    kCloseQueueAckFailed = 509,
    kCloseRouterClosed = 510
};

// 1 when an entry for the server listens (already or newly), 0 otherwise.
int RLY_PROXY_CreateServer(uint32_t addr, uint16_t portNet);
// Starts the accept threads of groups that have none; 0 when one failed to start.
int RLY_PROXY_StartServer();
// Closes the entries no longer among `servers` (all when `all`), as a settings reload does.
void RLY_PROXY_CloseListenEntries(bool all);
// Shuts down every listening socket, so accept threads end (stop).
void RLY_PROXY_ShutdownListeners();
// Closes and clears every entry; only after the accept threads were joined.
void RLY_PROXY_ClearListenList();
uint16_t RLY_PROXY_LocalPortFor(uint32_t addr, uint16_t portNet);
size_t RLY_PROXY_ListeningCount();

uint32_t RLY_PROXY_CreateNew(int socket);
void RLY_PROXY_Close(uint32_t id);
void RLY_PROXY_CloseOnlineSockets();
void RLY_PROXY_ResetConnections();
uint32_t RLY_PROXY_OnlineCount();
// Messages the router-to-local pumps handed to clients since the process began; the channel's
// receive thread hands on the others itself.
uint64_t RLY_PROXY_PumpDeliveries();

// True when a message from the router has a known kind, the length of that kind and an id
// this relay can have handed out (whether that connection still exists is not asked).
bool RLY_PROXY_MessageParses(const uint8_t* message, size_t length);
// Under the object lock: hands one connection-layer message to its connection.
void RLY_PROXY_ProcessReceiveFromServerCallback(const uint8_t* message, size_t length);
// The channel's delivery: takes the object lock around the above.
void RLY_CHANNEL_OnChannelReceiveCallback(const uint8_t* message, size_t length);

// Held by the channel's receive loop around the messages of one receive: the pumps those
// messages are for are woken at flush() (or at the end), not once per message. Call flush()
// before waiting for more. The bytes of the messages handed on under it are read in place
// until flush() or the end: keep them unchanged until then.
class RelayDeliveryBatch
{
public:
    RelayDeliveryBatch();
    ~RelayDeliveryBatch();
    RelayDeliveryBatch(const RelayDeliveryBatch&) = delete;
    RelayDeliveryBatch& operator=(const RelayDeliveryBatch&) = delete;
    void flush();

private:
    bool _owner;
};

// Statistics counters of the carried traffic.
struct RelayTrafficCounters
{
    std::atomic<uint64_t> packetsFromClients{0};
    std::atomic<uint64_t> packetsToClients{0};
    std::atomic<uint64_t> periodBytes{0};
    std::atomic<uint64_t> totalBytes{0};
};
extern RelayTrafficCounters RLY_PROXY_Traffic;
