/*
 * Uploads a mesh's vertices to one vertex buffer, describes their layout as streams, and builds an
 * index buffer and a bounding box for each part. MeshVertexData owns the parts, while each part
 * only points back at the vertices, so that pointer has to be cleared before the vertices go. A
 * part retains its own index buffer and reaches the vertex buffer through the back pointer.
 */
#include "talp/3d/MeshVertexData.h"

#include "talp/3d/Bundle3D.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/VertexBuffer.h"
#include "talp/render/VertexData.h"

#include <new>

namespace talp {

MeshIndexData* MeshIndexData::create(const std::string& id, MeshVertexData* vertexData, IndexBuffer* indexbuffer,
                                     const AABB& aabb)
{
    auto* data = new (std::nothrow) MeshIndexData();
    if (!data) return nullptr;
    data->_id = id;
    data->_indexBuffer = indexbuffer;
    data->_vertexData = vertexData;
    if (indexbuffer) indexbuffer->retain();
    data->_aabb = aabb;
    data->autorelease();
    return data;
}

MeshIndexData::~MeshIndexData()
{
    if (_indexBuffer) _indexBuffer->release();
}

VertexBuffer* MeshIndexData::getVertexBuffer() const
{
    // The back pointer is null once the vertices are destroyed, so a part that outlives them
    // answers null here.
    return _vertexData ? _vertexData->getVertexBuffer() : nullptr;
}

MeshVertexData* MeshVertexData::create(const MeshData& meshdata)
{
    const int stride = meshdata.getStride();
    if (stride <= 0) return nullptr;
    auto* data = new (std::nothrow) MeshVertexData();
    if (!data) return nullptr;
    data->autorelease();

    // The vertex array is counted in floats: a stride of 32 bytes is 8 floats, so 240 floats make
    // 30 vertices.
    const int floatsPerVertex = stride / 4;
    const int vertexCount = int(meshdata.vertices.size()) / floatsPerVertex;
    data->_vertexBuffer = VertexBuffer::create(stride, vertexCount);
    if (data->_vertexBuffer) data->_vertexBuffer->retain();
    data->_vertexData = VertexData::create();
    if (data->_vertexData) data->_vertexData->retain();

    // Attributes lie in a vertex in list order without padding: sizes of 12, 12 and 8 bytes give
    // offsets 0, 12 and 24.
    int offset = 0;
    for (const MeshVertexAttrib& a : meshdata.attributes) {
        StreamAttribute stream;
        stream.normalize = false;
        stream.offset = offset;
        stream.semantic = a.vertexAttrib;
        stream.type = int(a.type);
        stream.size = a.size;
        if (data->_vertexData && data->_vertexBuffer) data->_vertexData->setStream(data->_vertexBuffer, stream);
        offset += a.attribSizeBytes;
    }
    data->_attribs = meshdata.attributes;

    if (data->_vertexBuffer && vertexCount > 0) {
        data->_vertexBuffer->updateVertices(
            meshdata.vertices.data(), int(meshdata.vertices.size() * 4) / data->_vertexBuffer->getSizePerVertex(), 0);
    }

    // The supplied boxes count only when there is exactly one per part; otherwise each box is
    // computed from the vertices that the part's indices use.
    const bool ownBoxes = meshdata.partBoxes.size() == meshdata.partIndices.size();
    for (size_t i = 0; i < meshdata.partIndices.size(); ++i) {
        const auto& indices = meshdata.partIndices[i];
        IndexBuffer* buffer = IndexBuffer::create(IndexBuffer::IndexType::INDEX_TYPE_SHORT_16, int(indices.size()));
        // A part without a buffer is left out, so the parts after it sit one place lower in
        // _indexs than in partIndices.
        if (!buffer) continue;
        buffer->updateIndices(indices.data(), int(indices.size()), 0);
        const std::string id = i < meshdata.partIds.size() ? meshdata.partIds[i] : std::string();
        const AABB box = ownBoxes ? meshdata.partBoxes[i] : Bundle3D::calculateAABB(meshdata.vertices, stride, indices);
        MeshIndexData* index = MeshIndexData::create(id, data, buffer, box);
        if (index) data->_indexs.pushBack(index);
    }
    return data;
}

MeshVertexData::~MeshVertexData()
{
    if (_vertexBuffer) _vertexBuffer->release();
    if (_vertexData) _vertexData->release();
    // A part someone else still holds must not reach these vertices any more.
    for (MeshIndexData* index : _indexs)
        index->_vertexData = nullptr;
    // This comes last because it may destroy parts, and the loop above still writes to them.
    _indexs.clear();
}

MeshIndexData* MeshVertexData::getMeshIndexDataById(const std::string& id) const
{
    for (MeshIndexData* index : _indexs)
        if (index->getId() == id) return index;
    return nullptr;
}

bool MeshVertexData::hasVertexAttrib(int attrib) const
{
    for (const MeshVertexAttrib& a : _attribs)
        if (a.vertexAttrib == attrib) return true;
    return false;
}

} // namespace talp
