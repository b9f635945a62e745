/*
 * Allocates GPU storage of a fixed vertex count once and then overwrites parts of it. create hands
 * out an autoreleased object, so a caller that keeps it must retain it.
 */
#include "talp/render/VertexBuffer.h"

#include <new>

namespace talp {

VertexBuffer* VertexBuffer::create(int sizePerVertex, int vertexNumber)
{
    auto result = new (std::nothrow) VertexBuffer();
    if (result && result->init(sizePerVertex, vertexNumber)) {
        result->autorelease();
        return result;
    }
    delete result;
    return nullptr;
}

VertexBuffer::~VertexBuffer()
{
    // GL does not count 0 as a buffer, so an object whose init failed deletes nothing.
    if (glIsBuffer(_vbo)) glDeleteBuffers(1, &_vbo);
    _vbo = 0;
}

bool VertexBuffer::init(int sizePerVertex, int vertexNumber)
{
    // A negative size would make GL allocate a wrapped-around byte count.
    if (sizePerVertex <= 0 || vertexNumber <= 0) return false;
    _sizePerVertex = sizePerVertex;
    _vertexNumber = vertexNumber;
    glGenBuffers(1, &_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The cast comes before the multiplication, so the byte count is computed in GLsizeiptr rather
    // than int.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizePerVertex) * vertexNumber, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool VertexBuffer::updateVertices(const void* verts, int count, int begin)
{
    if (!verts || count <= 0) return false;
    if (begin < 0) begin = 0;
    // Past the end nothing fits; GL would reject the negative size anyway.
    if (begin >= _vertexNumber) return true;
    // With 10 vertices, writing 5 at 8 is cut to 2.
    if (count + begin > _vertexNumber) count = _vertexNumber - begin;
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(begin) * _sizePerVertex,
                    static_cast<GLsizeiptr>(count) * _sizePerVertex, verts);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

} // namespace talp
