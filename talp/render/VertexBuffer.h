// A GL array buffer of fixed-size vertices that stays on the GPU between frames.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/platform/GLExtensions.h"

namespace talp {

class VertexBuffer : public Ref
{
public:
    // Null when either argument is 0 or below.
    static VertexBuffer* create(int sizePerVertex, int vertexNumber);

    int getSizePerVertex() const { return _sizePerVertex; }
    int getVertexCount() const { return _vertexNumber; }
    // Writes count vertices at begin, cut to the buffer's end; false for no data or no count.
    bool updateVertices(const void* verts, int count, int begin);
    GLuint getBufferName() const { return _vbo; }

protected:
    VertexBuffer() = default;
    ~VertexBuffer() override;
    bool init(int sizePerVertex, int vertexNumber);

    GLuint _vbo = 0;
    int _sizePerVertex = 0;
    int _vertexNumber = 0;
};

} // namespace talp
