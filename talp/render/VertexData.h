// How vertex attributes are read from vertex buffers: one stream (buffer plus
// layout) per attribute semantic, applied in ascending semantic order.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/platform/GLExtensions.h"

#include <cstddef>
#include <map>

namespace talp {

class VertexBuffer;

struct StreamAttribute
{
    bool normalize = false;
    int offset = 0;   // bytes into a vertex
    int semantic = 0; // vertex attribute index
    int type = 0;     // GL component type
    int size = 0;     // component count
};

class VertexData : public Ref
{
public:
    static VertexData* create();

    // Replaces the stream of the attribute's semantic; false for a null buffer.
    bool setStream(VertexBuffer* buffer, const StreamAttribute& stream);
    void removeStream(int semantic);
    const StreamAttribute* getStreamAttribute(int semantic) const;
    VertexBuffer* getStreamBuffer(int semantic) const;
    size_t getVertexStreamCount() const { return _vertexStreams.size(); }

    // Enables exactly the streams' attribute arrays and points them at their buffers.
    void use();

protected:
    VertexData() = default;
    ~VertexData() override;

    struct BufferAttribute
    {
        VertexBuffer* _buffer;
        StreamAttribute _stream;
    };
    std::map<int, BufferAttribute> _vertexStreams;
};

} // namespace talp
