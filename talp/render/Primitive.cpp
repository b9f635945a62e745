/*
 * Pairs vertex data with optional indices, holding a reference to each, and draws a range of them
 * with glDrawElements or, when there are no indices, glDrawArrays.
 */
#include "talp/render/Primitive.h"

#include "talp/foundation/Macros.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/VertexData.h"

#include <cstdint>
#include <new>

namespace talp {

Primitive* Primitive::create(VertexData* verts, IndexBuffer* indices, int type)
{
    auto result = new (std::nothrow) Primitive();
    if (result && result->init(verts, indices, type)) {
        result->autorelease();
        return result;
    }
    delete result;
    return nullptr;
}

Primitive::~Primitive()
{
    TP_SAFE_RELEASE_NULL(_verts);
    TP_SAFE_RELEASE_NULL(_indices);
}

bool Primitive::init(VertexData* verts, IndexBuffer* indices, int type)
{
    if (!verts) return false;
    if (verts != _verts) {
        // Retained before the old data is released, in case that release would drop the last other
        // reference to the new one.
        verts->retain();
        TP_SAFE_RELEASE(_verts);
        _verts = verts;
    }
    if (indices != _indices) {
        TP_SAFE_RETAIN(indices);
        TP_SAFE_RELEASE(_indices);
        _indices = indices;
    }
    _type = type;
    return true;
}

void Primitive::draw()
{
    if (_verts) _verts->use();
    if (_indices) {
        const GLenum type =
            _indices->getType() == IndexBuffer::IndexType::INDEX_TYPE_UINT_32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices->getBufferName());
        // glDrawElements takes its start in bytes: a start of 6 is offset 12 with 16-bit indices
        // and 24 with 32-bit ones. Without indices, the start counts vertices.
        const uintptr_t offset = static_cast<uintptr_t>(_start) * _indices->getSizePerIndex();
        glDrawElements(static_cast<GLenum>(_type), _count, type, reinterpret_cast<GLvoid*>(offset));
    } else {
        glDrawArrays(static_cast<GLenum>(_type), _start, _count);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace talp
