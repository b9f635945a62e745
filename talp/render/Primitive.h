// A range of GPU-resident vertex data drawn in one call, indexed or not.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/platform/GLExtensions.h"

namespace talp {

class IndexBuffer;
class VertexData;

class Primitive : public Ref
{
public:
    // Null when there is no vertex data; the index buffer may be null.
    static Primitive* create(VertexData* verts, IndexBuffer* indices, int type);

    const VertexData* getVertexData() const { return _verts; }
    const IndexBuffer* getIndexData() const { return _indices; }
    int getType() const { return _type; }

    // In indices with an index buffer, else in vertices.
    void setStart(int start) { _start = start; }
    void setCount(int count) { _count = count; }
    int getStart() const { return _start; }
    int getCount() const { return _count; }

    void draw();

protected:
    Primitive() = default;
    ~Primitive() override;
    bool init(VertexData* verts, IndexBuffer* indices, int type);

    VertexData* _verts = nullptr;
    IndexBuffer* _indices = nullptr;
    int _start = 0;
    int _count = 0;
    int _type = GL_POINTS;
};

} // namespace talp
