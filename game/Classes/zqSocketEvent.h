// The record that carries one outgoing write or one incoming event of a game socket
// between the script thread and the socket's worker threads.
#pragma once

#include <cstdint>
#include <memory>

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
    std::unique_ptr<unsigned char[]> data;
    int32_t length = 0;
};
