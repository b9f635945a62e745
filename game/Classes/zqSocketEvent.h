// The records a game socket hands between the script thread and its worker threads: the
// incoming events, parsed in batches, and the outgoing writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// Where a frame starts in its batch's bytes, and whether it carries a game header (a game frame
// whose data holds one; a shorter game frame has none); the headers are read from the bytes
// once, as the frame is delivered.
// Four bytes: for frames of a few bytes a larger record cost more to write than the frame.
struct zqSocketFrame
{
    uint32_t start : 31;
    uint32_t hasGameHeader : 1;
};

// The frames of one receive, taken by the main thread together: the bytes they span (a copy,
// or for a large receive the receive buffer itself) and where each frame starts in them. A
// payload is pointed at in place. A batch of no frames carries one event of its type
// (connected or closed).
struct zqSocketEventBatch
{
    // Room for at least frameCount frames spanning byteCount bytes; what is held is dropped.
    void reserve(size_t frameCount, size_t byteCount)
    {
        if (framesCapacity < frameCount) {
            // Left unwritten until used: a receive's estimate is well above the frames it holds.
            frames.reset(static_cast<zqSocketFrame*>(::operator new(frameCount * sizeof(zqSocketFrame))));
            framesCapacity = frameCount;
        }
        if (bytesCapacity < byteCount) {
            bytes.reset(new unsigned char[byteCount]);
            bytesCapacity = byteCount;
        }
        count = 0;
        base = 0;
        type = zqSocketEvent::MESSAGE;
    }

    struct FreeRoom
    {
        void operator()(zqSocketFrame* room) const { ::operator delete(room); }
    };
    int32_t type = zqSocketEvent::MESSAGE;
    // Written as parsed (plain records, no constructor runs on the room).
    std::unique_ptr<zqSocketFrame, FreeRoom> frames;
    size_t count = 0;
    size_t framesCapacity = 0;
    std::unique_ptr<unsigned char[]> bytes;
    size_t bytesCapacity = 0;
    // Where the first frame starts in bytes: a large receive hands over its whole buffer.
    size_t base = 0;
};

// One outgoing write: a copy of the bytes the script passed.
struct zqSocketWrite
{
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
