// A GL element buffer of 16- or 32-bit indices that stays on the GPU between frames.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/platform/GLExtensions.h"

namespace talp {

class IndexBuffer : public Ref
{
public:
    enum class IndexType
    {
        INDEX_TYPE_SHORT_16,
        INDEX_TYPE_UINT_32,
    };

    // Null when the count is 0 or below.
    static IndexBuffer* create(IndexType type, int number);

    IndexType getType() const { return _type; }
    int getSizePerIndex() const { return _type == IndexType::INDEX_TYPE_UINT_32 ? 4 : 2; }
    int getIndexCount() const { return _indexNumber; }
    bool updateIndices(const void* indices, int count, int begin);
    GLuint getBufferName() const { return _vbo; }

protected:
    IndexBuffer() = default;
    ~IndexBuffer() override;
    bool init(IndexType type, int number);

    GLuint _vbo = 0;
    IndexType _type = IndexType::INDEX_TYPE_SHORT_16;
    int _indexNumber = 0;
};

} // namespace talp
