/*
 * Walks a borrowed byte buffer with one shared cursor that each read advances. The string and
 * matrix readers go through the raw read, which holds the bounds check. The buffer must outlive
 * its use here, and init must run before reading.
 */
#include "talp/3d/BundleReader.h"

#include <cstring>

namespace talp {

void BundleReader::init(char* buffer, ssize_t length)
{
    _buffer = buffer;
    _length = length;
    _position = 0;
}

ssize_t BundleReader::remaining() const
{
    if (_position < 0 || _position >= _length) return 0;
    return _length - _position;
}

ssize_t BundleReader::read(void* ptr, ssize_t size, ssize_t count)
{
    if (!_buffer || size <= 0 || count <= 0 || _position < 0 || _position >= _length) return 0;
    // Division rounds down to whole elements: with 10 bytes left, size 4 and count 3, two are
    // copied and the cursor moves 8.
    const ssize_t whole = remaining() / size;
    const ssize_t n = whole < count ? whole : count;
    std::memcpy(ptr, _buffer + _position, size_t(n * size));
    _position += n * size;
    return n;
}

std::string BundleReader::readString()
{
    uint32_t length = 0;
    if (read(&length, 4, 1) != 1) return std::string();
    // Checked before the allocation, so a corrupt length cannot request a huge string. The cursor
    // stays after the length field.
    if (length == 0 || ssize_t(length) > remaining()) return std::string();
    std::string s(length, '\0');
    if (read(&s[0], 1, length) != ssize_t(length)) return std::string();
    return s;
}

bool BundleReader::readMatrix(float* m)
{
    return read(m, 4, 16) == 16;
}

// The target is not range-checked; a position outside the buffer makes later reads return 0.
bool BundleReader::seek(long int offset, int origin)
{
    if (!_buffer) return false;
    switch (origin) {
    case 0:
        _position = offset;
        break;
    case 1:
        _position += offset;
        break;
    case 2:
        _position = _length + offset;
        break;
    default:
        return false;
    }
    return true;
}

} // namespace talp
