// Owned byte buffer (system allocator) handed between file reads and decoders.
#pragma once

#include <sys/types.h>

namespace talp {

class Data
{
public:
    static const Data Null;

    Data();
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }

    // Copies size bytes; a size of 0 or less leaves the object empty.
    void copy(const unsigned char* bytes, ssize_t size);
    // Takes ownership of a malloc'ed buffer without copying; use on empty objects.
    void fastSet(unsigned char* bytes, ssize_t size);
    void clear();
    bool isNull() const { return _bytes == nullptr || _size == 0; }

    // Hands the buffer to the caller (to be freed with free) and leaves this empty.
    unsigned char* takeBuffer(ssize_t* size);

private:
    void move(Data& other);

    unsigned char* _bytes;
    ssize_t _size;
};

} // namespace talp
