// The records a game socket hands between the script thread and its worker threads: the
// incoming bytes, a receive at a time, and the outgoing writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct zqFrameHeader
{
    int32_t sign = 0;
    uint8_t reservationByte = 0;
    uint8_t cmd = 0;
    // Signed, as scripts see it. The frame's length takes the same two bytes unsigned, so a
    // peer cannot make it negative: a field of 0x8010 is -32752 here and 32,784 bytes follow.
    int16_t dataLength = 0;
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
    // The payload of a game frame, in its batch's bytes: valid while it is delivered.
    const unsigned char* data = nullptr;
    int32_t length = 0;
};

// The bytes of one receive, handed to the main thread together: the frames they complete reach
// the delivery in one update, parsed there where they were received. A receive continues the one
// before it in the same buffer. The last receive into a buffer owns it and names the next one:
// the unparsed end of the stream (a frame still coming) is copied in front of the next buffer's
// first receive before this one goes. A batch of another type carries one event of it.
struct zqSocketEventBatch
{
    void clear()
    {
        type = zqSocketEvent::MESSAGE;
        bytes = nullptr;
        span = 0;
        carryTo = nullptr;
    }

    int32_t type = zqSocketEvent::MESSAGE;
    const unsigned char* bytes = nullptr;
    size_t span = 0;
    // The receive buffer the bytes lie in, when this is the last receive into it.
    std::unique_ptr<unsigned char[]> owned;
    // With owned: the buffer the receives go on in.
    unsigned char* carryTo = nullptr;
};

// One outgoing write: a copy of the bytes the script passed.
struct zqSocketWrite
{
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
