// The records a game socket hands between the script thread and its worker threads: the
// incoming events, parsed in batches, and the outgoing writes.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

struct zqFrameHeader
{
    int32_t sign = 0;
    uint8_t reservationByte = 0;
    uint8_t cmd = 0;
    // Read unsigned: a signed field would let a peer make frame lengths negative.
    uint16_t dataLength = 0;
    int32_t dataIndex = 0;
};

struct zqGameHeader
{
    int32_t recog = 0;
    int16_t ident = 0;
    int16_t param = 0;
    int16_t tag = 0;
    int16_t series = 0;
};

struct zqSocketEvent
{
    enum Type : int32_t
    {
        MESSAGE = 0,
        CONNECTED = 1,
        CLOSED = 3,
    };

    int32_t type = MESSAGE;
    zqFrameHeader header;
    bool hasGameHeader = false;
    zqGameHeader gameHeader;
    // The payload of a game frame, held by the event's batch: valid while it is delivered.
    const unsigned char* data = nullptr;
    int32_t length = 0;
};

// The events parsed from one receive, taken by the main thread together. The payloads live
// in `bytes`, so a frame costs no allocation of its own. Plain arrays rather than vectors: the
// parser writes each event and payload straight to its place, with no call per frame and no
// zero-fill of room a vector would first have to grow into; a recycled batch keeps both.
static_assert(std::is_trivially_destructible<zqSocketEvent>::value, "batches free events without destroying them");

struct zqSocketEventBatch
{
    // Room for at least eventCount events and byteCount payload bytes; what is held is dropped.
    // Event room is left unwritten until the parser places an event in it: a receive's
    // estimate is well above the frames it holds, and touching it all cost its page faults.
    void reserve(size_t eventCount, size_t byteCount)
    {
        if (eventsCapacity < eventCount) {
            events.reset(static_cast<zqSocketEvent*>(::operator new(eventCount * sizeof(zqSocketEvent))));
            eventsCapacity = eventCount;
        }
        if (bytesCapacity < byteCount) {
            bytes.reset(new unsigned char[byteCount]);
            bytesCapacity = byteCount;
        }
        count = 0;
    }
    // A new event at the end; the room must have been reserved.
    zqSocketEvent& add() { return *new (events.get() + count++) zqSocketEvent(); }

    // Events need no destruction, only their room freed.
    struct FreeRoom
    {
        void operator()(zqSocketEvent* room) const { ::operator delete(room); }
    };
    std::unique_ptr<zqSocketEvent, FreeRoom> events;
    size_t count = 0;
    size_t eventsCapacity = 0;
    std::unique_ptr<unsigned char[]> bytes;
    size_t bytesCapacity = 0;
};

// One outgoing write: a copy of the bytes the script passed.
struct zqSocketWrite
{
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
