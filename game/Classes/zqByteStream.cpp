/*
 * Keeps one shared object with separate read and write buffers, in which callers address every
 * value by byte position. A message is read by loading it with startRead and then using the read
 * methods; it is built by sizing the buffer with startWrite, filling it and taking the bytes with
 * endWrite. No cursor is kept, so fields may be visited in any order. Positions outside the buffer
 * make reads give zero or empty text and writes do nothing. Text passes through zqFunction between
 * GBK in the buffer and UTF-8 outside.
 */
#include "game/Classes/zqByteStream.h"

#include "game/Classes/zqFunction.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace {

std::atomic<zqByteStream*> g_instance{nullptr};
// Guards only the creation of the instance; access to its buffers takes no lock.
std::mutex g_instanceMutex;

bool resize(std::vector<unsigned char>* buffer, int32_t length)
{
    if (length < 0) return false;
    try {
        // A new zeroed vector is swapped in, so old contents never carry over, and a failed
        // allocation leaves the old buffer as it was.
        std::vector<unsigned char>(size_t(length), 0).swap(*buffer);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

zqByteStream::zqByteStream(int32_t initialLength)
{
    if (initialLength < 0) initialLength = 0;
    _read.assign(size_t(initialLength), 0);
    _write.assign(size_t(initialLength), 0);
}

// initialLength counts only in the call that creates the instance; later calls ignore it.
zqByteStream* zqByteStream::getInstance(int32_t initialLength)
{
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished object.
    zqByteStream* instance = g_instance.load(std::memory_order_acquire);
    if (instance) return instance;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Looked at again under the lock, because another thread may have created the instance in the
    // meantime.
    instance = g_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new zqByteStream(initialLength);
        g_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

bool zqByteStream::startWrite(int32_t length)
{
    return resize(&_write, length);
}

bool zqByteStream::startRead(const void* bytes, int32_t length, int32_t available)
{
    if (!resize(&_read, length)) return false;
    // A zero or negative available copies nothing and leaves the buffer zeroed.
    int32_t copy = available < length ? available : length;
    if (bytes && copy > 0) std::memcpy(_read.data(), bytes, size_t(copy));
    return true;
}

const unsigned char* zqByteStream::getWriteBuffer(int32_t length) const
{
    // The pointer is good until the next startWrite, which replaces the buffer.
    if (length < 0 || length > getWriteLength()) return nullptr;
    return _write.data();
}

uint8_t zqByteStream::readByte(int32_t p) const
{
    // A position out of range gives 0, which the caller cannot tell from a stored 0.
    return inRange(p, 1, _read.size()) ? _read[size_t(p)] : 0;
}

int16_t zqByteStream::readShort(int32_t p) const
{
    if (!inRange(p, 2, _read.size())) return 0;
    const unsigned char* b = &_read[size_t(p)];
    // Low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1.
    return int16_t(uint16_t(b[0] | b[1] << 8));
}

int32_t zqByteStream::readInt(int32_t p) const
{
    if (!inRange(p, 4, _read.size())) return 0;
    const unsigned char* b = &_read[size_t(p)];
    // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more would not
    // fit a signed int.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

double zqByteStream::readDouble(int32_t p) const
{
    if (!inRange(p, 8, _read.size())) return 0.0;
    uint64_t bits = 0;
    // Goes from the highest byte down, so the byte at p ends up lowest whatever the machine's own
    // byte order.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | _read[size_t(p) + size_t(i)];
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void zqByteStream::writeByte(int32_t p, uint32_t value)
{
    if (inRange(p, 1, _write.size())) _write[size_t(p)] = uint8_t(value);
}

void zqByteStream::writeShort(int32_t p, int32_t value)
{
    if (!inRange(p, 2, _write.size())) return;
    _write[size_t(p)] = uint8_t(value);
    _write[size_t(p) + 1] = uint8_t(uint32_t(value) >> 8);
}

void zqByteStream::writeInt(int32_t p, int32_t value)
{
    if (!inRange(p, 4, _write.size())) return;
    // 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        _write[size_t(p) + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

void zqByteStream::writeDouble(int32_t p, double value)
{
    if (!inRange(p, 8, _write.size())) return;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 8; ++i)
        _write[size_t(p) + size_t(i)] = uint8_t(bits >> (8 * i));
}

std::string zqByteStream::readChars(int32_t p, int32_t length) const
{
    if (length < 1 || !inRange(p, length, _read.size())) return std::string();
    // The field has a fixed width, but a2u ends at the first zero byte, so zero padding does not
    // show up in the result.
    return zqFunction::a2u(reinterpret_cast<const char*>(&_read[size_t(p)]), length);
}

std::string zqByteStream::readString(int32_t p, int32_t maxLength) const
{
    // The maxLength bytes from p must lie inside the buffer, whatever the stored length turns out
    // to be.
    if (maxLength < 1 || !inRange(p, maxLength, _read.size())) return std::string();
    int32_t n = _read[size_t(p)];
    // The length byte is checked too: with maxLength 10, a stored 11 gives empty text instead of a
    // cut one.
    if (n > maxLength || !inRange(int64_t(p) + 1, n, _read.size())) return std::string();
    return zqFunction::a2u(reinterpret_cast<const char*>(&_read[size_t(p) + 1]), n);
}

void zqByteStream::writeChars(int32_t p, const char* text, size_t textLength, int32_t length)
{
    // The >= keeps one byte for the length: in a buffer of 10 with p 0, a length of 9 is accepted
    // and 10 is refused.
    if (length < 0 || p < 0 || int64_t(p) + length >= int64_t(_write.size())) return;
    if (length == 0) {
        _write[size_t(p)] = 0;
        return;
    }
    // Only the script's own bytes are converted, however long it says the text is.
    int32_t n = size_t(length) > textLength ? int32_t(textLength) : length;
    std::string gbk = zqFunction::u2a(text, n);
    // The length has a single byte, so longer text is dropped whole.
    if (gbk.size() > 255) return;
    // The field must hold the length byte and the converted text.
    if (int64_t(p) + 1 + int64_t(gbk.size()) > int64_t(_write.size())) return;
    _write[size_t(p)] = uint8_t(gbk.size());
    if (!gbk.empty()) std::memcpy(&_write[size_t(p) + 1], gbk.data(), gbk.size());
}

void zqByteStream::writeString(int32_t p, const char* text, size_t textLength, int32_t maxLength)
{
    if (maxLength < 0) return;
    if (maxLength == 0) {
        if (inRange(p, 1, _write.size())) _write[size_t(p)] = 0;
        return;
    }
    // Counts UTF-8 bytes up to the first zero byte; maxLength therefore limits the text before
    // conversion, not its GBK size.
    size_t n = text ? strnlen(text, textLength) : 0;
    if (n > size_t(maxLength)) n = size_t(maxLength);
    std::string gbk = zqFunction::u2a(text, int32_t(n));
    // Text that does not convert leaves the field untouched, whereas empty or null text writes a
    // zero length byte.
    if (gbk.empty() && n > 0) return;
    if (gbk.size() > 255) return;
    if (p < 0 || int64_t(p) + 1 + int64_t(gbk.size()) > int64_t(_write.size())) return;
    _write[size_t(p)] = uint8_t(gbk.size());
    if (!gbk.empty()) std::memcpy(&_write[size_t(p) + 1], gbk.data(), gbk.size());
}

// Copies raw bytes without conversion or length byte, and fills length + 1 bytes in total: the
// data, zero padding and a closing zero. In a buffer of 8 with p 0, the largest length is 7.
void zqByteStream::writeCString(int32_t p, const char* bytes, size_t bytesLength, int32_t length)
{
    if (length < 1 || p < 0 || int64_t(p) + length >= int64_t(_write.size())) return;
    // Bytes the script did not give stay zero rather than coming from beyond its string.
    size_t n = size_t(length) > bytesLength ? bytesLength : size_t(length);
    if (n > 0) std::memcpy(&_write[size_t(p)], bytes, n);
    std::memset(&_write[size_t(p) + n], 0, size_t(length) - n);
    _write[size_t(p) + size_t(length)] = 0;
}

std::string zqByteStream::endWrite(int32_t length) const
{
    if (length <= 0) return std::string();
    // The bytes are copied by count, so zeros inside the message are kept.
    size_t n = size_t(length) > _write.size() ? _write.size() : size_t(length);
    return std::string(reinterpret_cast<const char*>(_write.data()), n);
}
