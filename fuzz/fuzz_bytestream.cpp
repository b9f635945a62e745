// The byte stream scripts read server messages through: the input is a message followed
// by reads at positions and lengths the input chooses (negative and past the end included).
#include "game/Classes/zqByteStream.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    uint16_t messageLength = 0, declared = 0;
    std::memcpy(&messageLength, data, 2);
    std::memcpy(&declared, data + 2, 2);
    data += 4, size -= 4;
    if (messageLength > size) messageLength = uint16_t(size);
    zqByteStream* stream = zqByteStream::getInstance(64);
    if (!stream->startRead(data, declared, messageLength)) return 0;
    const uint8_t* ops = data + messageLength;
    size_t left = size - messageLength;
    while (left >= 5) {
        int16_t p = 0, n = 0;
        std::memcpy(&p, ops + 1, 2);
        std::memcpy(&n, ops + 3, 2);
        switch (ops[0] % 7) {
        case 0:
            stream->readByte(p);
            break;
        case 1:
            stream->readShort(p);
            break;
        case 2:
            stream->readInt(p);
            break;
        case 3:
            stream->readDouble(p);
            break;
        case 4:
            stream->readChars(p, n);
            break;
        case 5:
            stream->readString(p, n);
            break;
        default:
            stream->getWriteBuffer(n);
            break;
        }
        ops += 5, left -= 5;
    }
    return 0;
}
