// The scripts' positional reader and writer of game messages: one read and one write
// buffer, little-endian numbers and GBK text with a length byte in front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class zqByteStream
{
public:
    static zqByteStream* getInstance(int32_t initialLength);

    // false (and nothing changed) for a negative length or when memory runs out.
    bool startWrite(int32_t length);
    // Copies at most the available bytes: a length beyond them leaves the rest zero.
    bool startRead(const void* bytes, int32_t length, int32_t available);
    const unsigned char* getWriteBuffer(int32_t length) const;
    int32_t getWriteLength() const { return int32_t(_write.size()); }
    int32_t getReadLength() const { return int32_t(_read.size()); }

    uint8_t readByte(int32_t p) const;
    int16_t readShort(int32_t p) const;
    int32_t readInt(int32_t p) const;
    uint32_t readUInt(int32_t p) const { return uint32_t(readInt(p)); }
    double readDouble(int32_t p) const;
    void writeByte(int32_t p, uint32_t value);
    void writeShort(int32_t p, int32_t value);
    void writeInt(int32_t p, int32_t value);
    void writeUInt(int32_t p, uint32_t value) { writeInt(p, int32_t(value)); }
    void writeDouble(int32_t p, double value);

    std::string readChars(int32_t p, int32_t length) const;
    std::string readString(int32_t p, int32_t maxLength) const;
    // textLength is the text's own byte count; the script's length is clamped to it.
    void writeChars(int32_t p, const char* text, size_t textLength, int32_t length);
    void writeString(int32_t p, const char* text, size_t textLength, int32_t maxLength);
    void writeCString(int32_t p, const char* bytes, size_t bytesLength, int32_t length);

    // The first length bytes of the write buffer, clamped to it (negative gives none).
    std::string endWrite(int32_t length) const;

private:
    explicit zqByteStream(int32_t initialLength);
    static bool inRange(int64_t p, int64_t width, size_t size) { return p >= 0 && p + width <= int64_t(size); }

    std::vector<unsigned char> _read;
    std::vector<unsigned char> _write;
};
