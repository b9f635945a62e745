// Cursor over the bytes of a binary model bundle; the bytes are not owned.
#pragma once

#include "talp/foundation/Ref.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace talp {

class BundleReader : public Ref
{
public:
    BundleReader() = default;
    ~BundleReader() override = default;

    void init(char* buffer, ssize_t length);
    // Whole elements read; a partial last element is not copied and not counted,
    // so a truncated file never reads as complete.
    ssize_t read(void* ptr, ssize_t size, ssize_t count);
    // A uint32 byte count and that many bytes; empty when either is cut off.
    std::string readString();
    bool readMatrix(float* m);
    // Origin 0 from the start, 1 from the current position, 2 from the end.
    bool seek(long int offset, int origin);
    ssize_t tell() const { return _position; }
    ssize_t length() const { return _length; }
    bool eof() const { return _position >= _length; }
    // Bytes left from the position on (0 at or past the end).
    ssize_t remaining() const;

    template <typename T> bool read(T* out) { return read(out, sizeof(T), 1) == 1; }

private:
    ssize_t _position = 0;
    ssize_t _length = 0;
    char* _buffer = nullptr;
};

} // namespace talp
