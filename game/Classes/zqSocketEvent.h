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

// One event as the delivery sees it. A message is a view of its whole frame where it was
// received: its fields are read from the frame's bytes when asked for, so that parsing a frame
// writes one pointer, not a copy of both headers. Valid while it is delivered.
struct zqSocketEvent
{
    enum Type : int32_t
    {
        MESSAGE = 0,
        CONNECTED = 1,
        CLOSED = 3,
    };
    static const int kHeaderSize = 12;
    static const int kGameHeaderSize = 12;
    static const uint8_t kGameCommand = 0x17;

    int32_t type = MESSAGE;
    // A message's frame (its header, then its data bytes); null for the other events.
    const unsigned char* frame = nullptr;

    zqFrameHeader header() const
    {
        zqFrameHeader h;
        if (!frame) return h;
        h.sign = int32_t(le32(frame));
        h.reservationByte = frame[4];
        h.cmd = frame[5];
        h.dataLength = int16_t(le16(frame + 6));
        h.dataIndex = int32_t(le32(frame + 8));
        return h;
    }
    // A game frame too short for its game header (a bare keep-alive) has none: it is
    // delivered as a frame without one, its data bytes consumed like any other's.
    bool hasGameHeader() const { return frame && frame[5] == kGameCommand && le16(frame + 6) >= kGameHeaderSize; }
    // All zero without one.
    zqGameHeader gameHeader() const
    {
        zqGameHeader g;
        if (!hasGameHeader()) return g;
        const unsigned char* at = frame + kHeaderSize;
        g.recog = int32_t(le32(at));
        g.ident = int16_t(le16(at + 4));
        g.param = int16_t(le16(at + 6));
        g.tag = int16_t(le16(at + 8));
        g.series = int16_t(le16(at + 10));
        return g;
    }
    // The bytes after the game header, in the frame; 0 and null without any.
    int32_t length() const { return hasGameHeader() ? int32_t(le16(frame + 6)) - kGameHeaderSize : 0; }
    const unsigned char* data() const { return length() > 0 ? frame + kHeaderSize + kGameHeaderSize : nullptr; }

private:
    static uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
    static uint32_t le32(const unsigned char* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

// The frames one receive completed, handed to the main thread together: the receive thread cuts
// them while the bytes are still in its cache, and the delivery reads them where they were
// received. A receive continues the one before it in the same buffer; a frame still coming when a
// buffer fills goes on in front of the next buffer's first receive. The last receive into a
// buffer owns it. A batch of another type carries one event of it.
struct zqSocketEventBatch
{
    void clear()
    {
        type = zqSocketEvent::MESSAGE;
        base = nullptr;
        frameCount = 0;
        delivered = 0;
    }

    int32_t type = zqSocketEvent::MESSAGE;
    // The start of the receive buffer the frames lie in.
    const unsigned char* base = nullptr;
    // Where each whole frame starts, from base; room for frameRoom of them, kept when the batch
    // is reused.
    std::unique_ptr<uint32_t[]> frames;
    size_t frameRoom = 0;
    size_t frameCount = 0;
    // The frames already handed to a delivery that stopped inside the batch.
    size_t delivered = 0;
    // The receive buffer, when this is the last receive into it.
    std::unique_ptr<unsigned char[]> owned;
};

// One outgoing write: a copy of the bytes the script passed.
struct zqSocketWrite
{
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
