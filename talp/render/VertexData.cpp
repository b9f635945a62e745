/*
 * Keeps a map from attribute semantic to a retained vertex buffer and its layout, and turns it
 * into GL attribute state in use(). Each stream holds its own reference on its buffer, so one
 * buffer can serve several semantics.
 */
#include "talp/render/VertexData.h"

#include "talp/render/GLStateCache.h"
#include "talp/render/VertexBuffer.h"

#include <new>

namespace talp {

VertexData* VertexData::create()
{
    auto result = new (std::nothrow) VertexData();
    if (result) result->autorelease();
    return result;
}

VertexData::~VertexData()
{
    for (auto& entry : _vertexStreams)
        entry.second._buffer->release();
    _vertexStreams.clear();
}

bool VertexData::setStream(VertexBuffer* buffer, const StreamAttribute& stream)
{
    if (!buffer) return false;
    // Retained before the old buffer is released, so setting the same buffer again cannot free it
    // in between.
    buffer->retain();
    auto it = _vertexStreams.find(stream.semantic);
    if (it != _vertexStreams.end()) {
        it->second._buffer->release();
        it->second._buffer = buffer;
        it->second._stream = stream;
    } else {
        _vertexStreams[stream.semantic] = BufferAttribute{buffer, stream};
    }
    return true;
}

void VertexData::removeStream(int semantic)
{
    auto it = _vertexStreams.find(semantic);
    if (it == _vertexStreams.end()) return;
    it->second._buffer->release();
    _vertexStreams.erase(it);
}

const StreamAttribute* VertexData::getStreamAttribute(int semantic) const
{
    auto it = _vertexStreams.find(semantic);
    // Points into the map, so it is valid only until this stream is removed.
    return it != _vertexStreams.end() ? &it->second._stream : nullptr;
}

VertexBuffer* VertexData::getStreamBuffer(int semantic) const
{
    auto it = _vertexStreams.find(semantic);
    return it != _vertexStreams.end() ? it->second._buffer : nullptr;
}

void VertexData::use()
{
    // One bit per semantic: streams 0, 1 and 3 give binary 1011, or 11. The remainder keeps the
    // shift below 32.
    uint32_t flags = 0;
    for (const auto& entry : _vertexStreams)
        flags |= 1u << (entry.second._stream.semantic % 32);
    GL::enableVertexAttribs(flags);

    for (const auto& entry : _vertexStreams) {
        const BufferAttribute& ba = entry.second;
        // Must precede glVertexAttribPointer, which ties the attribute to the buffer bound at that
        // moment and reads the offset as bytes into it.
        glBindBuffer(GL_ARRAY_BUFFER, ba._buffer->getBufferName());
        glVertexAttribPointer(static_cast<GLuint>(ba._stream.semantic), ba._stream.size,
                              static_cast<GLenum>(ba._stream.type), ba._stream.normalize ? GL_TRUE : GL_FALSE,
                              ba._buffer->getSizePerVertex(), reinterpret_cast<GLvoid*>(ba._stream.offset));
    }
}

} // namespace talp
