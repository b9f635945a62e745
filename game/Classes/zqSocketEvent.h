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

// Bytes that held no frame (skipped while resynchronising) before the frame of the given index
// in its batch. A batch's frames follow each other except where a gap says otherwise.
struct zqSocketGap
{
    uint32_t frame;
    uint32_t skip;
};

// The frames of one receive, taken by the main thread together and read where they were
// received: they start at bytes and follow each other, each 12 + its data length long, but for
// the gaps noted. Receive buffers are handed on in order: the last batch cut from one owns it,
// so every batch pointing into it is delivered (or dropped) before it goes. A batch of no frames
// carries one event of its type (connected or closed), or for a message batch only the buffer
// it hands on.
struct zqSocketEventBatch
{
    // Room for at least gapCount gaps; what is held is dropped.
    void reserve(size_t gapCount)
    {
        if (gapsCapacity < gapCount) {
            gaps.reset(static_cast<zqSocketGap*>(::operator new(gapCount * sizeof(zqSocketGap))));
            gapsCapacity = gapCount;
        }
        clear();
    }
    void clear()
    {
        type = zqSocketEvent::MESSAGE;
        count = gapCount = span = 0;
        bytes = nullptr;
        next = at = nextGap = 0;
    }

    struct FreeRoom
    {
        void operator()(zqSocketGap* room) const { ::operator delete(room); }
    };
    int32_t type = zqSocketEvent::MESSAGE;
    size_t count = 0;
    // Where the first frame starts, in a receive buffer, and how many bytes the frames span.
    const unsigned char* bytes = nullptr;
    size_t span = 0;
    std::unique_ptr<zqSocketGap, FreeRoom> gaps;
    size_t gapCount = 0;
    size_t gapsCapacity = 0;
    // The receive buffer the frames lie in, when this is the last batch cut from it.
    std::unique_ptr<unsigned char[]> owned;
    // Where delivery goes on: the next frame, its offset from bytes, the next gap.
    size_t next = 0;
    size_t at = 0;
    size_t nextGap = 0;
};

// One outgoing write: a copy of the bytes the script passed.
struct zqSocketWrite
{
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
