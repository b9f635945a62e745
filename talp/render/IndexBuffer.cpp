/*
 * Allocates an element buffer of fixed size once and lets callers fill it in pieces, counting in
 * indices and converting to bytes by the index width.
 */
#include "talp/render/IndexBuffer.h"

#include <new>

namespace talp {

IndexBuffer* IndexBuffer::create(IndexType type, int number)
{
    auto result = new (std::nothrow) IndexBuffer();
    if (result && result->init(type, number)) {
        result->autorelease();
        return result;
    }
    delete result;
    return nullptr;
}

IndexBuffer::~IndexBuffer()
{
    if (glIsBuffer(_vbo)) glDeleteBuffers(1, &_vbo);
    _vbo = 0;
}

bool IndexBuffer::init(IndexType type, int number)
{
    if (number <= 0) return false;
    _type = type;
    _indexNumber = number;
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _vbo);
    // Reserves storage only; the contents are undefined until updateIndices writes them.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(getSizePerIndex()) * number, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

bool IndexBuffer::updateIndices(const void* indices, int count, int begin)
{
    if (!indices || count <= 0) return false;
    if (begin < 0) begin = 0;
    if (begin >= _indexNumber) return true;
    // With 100 indices, begin 90 and count 20, the first 10 are written and the rest dropped; a
    // begin of 100 writes nothing and still returns true.
    if (count + begin > _indexNumber) count = _indexNumber - begin;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _vbo);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(begin) * getSizePerIndex(),
                    static_cast<GLsizeiptr>(count) * getSizePerIndex(), indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
}

} // namespace talp
