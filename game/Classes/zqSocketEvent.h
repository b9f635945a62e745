// The records a game socket hands between the script thread and its worker threads: the
// incoming events, parsed in batches, and the outgoing writes.
#pragma once

#include <cstdint>
#include <memory>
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
// in `bytes`, so a frame costs no allocation of its own. A plain array rather than a vector:
// the parser writes each payload straight to its place, a small one with a fixed-size move
// that may run past it into room a vector would first have to zero-fill.
struct zqSocketEventBatch
{
    std::vector<zqSocketEvent> events;
    std::unique_ptr<unsigned char[]> bytes;
    size_t bytesCapacity = 0;
};

// One outgoing write: a copy of the bytes the script passed.
struct zqSocketWrite
{
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
