/*
 * Keeps a malloc'ed byte buffer with one owner at a time. Copying duplicates the bytes, while
 * moving and takeBuffer pass the pointer on and leave the source empty, so that its destructor
 * frees nothing.
 */
#include "talp/foundation/Data.h"

#include <cstdlib>
#include <cstring>

namespace talp {

const Data Data::Null;

Data::Data() : _bytes(nullptr), _size(0) {}

Data::Data(const Data& other) : _bytes(nullptr), _size(0)
{
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept : _bytes(nullptr), _size(0)
{
    move(other);
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other) copy(other._bytes, other._size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    // Without this test a self-move would free the buffer and then lose its size.
    if (this != &other) {
        clear();
        move(other);
    }
    return *this;
}

// Overwrites the fields without freeing, so this object must be empty first: the constructor
// starts from null and the assignment calls clear.
void Data::move(Data& other)
{
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
}

void Data::copy(const unsigned char* bytes, ssize_t size)
{
    // Copy before freeing: the source may be this object's own buffer.
    unsigned char* fresh = nullptr;
    if (size > 0 && bytes) {
        fresh = static_cast<unsigned char*>(malloc(size));
        memcpy(fresh, bytes, size);
    }
    clear();
    if (fresh) {
        _bytes = fresh;
        _size = size;
    }
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    _bytes = bytes;
    _size = size;
}

void Data::clear()
{
    free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

unsigned char* Data::takeBuffer(ssize_t* size)
{
    unsigned char* buffer = _bytes;
    if (size) *size = _size;
    _bytes = nullptr;
    _size = 0;
    return buffer;
}

} // namespace talp
