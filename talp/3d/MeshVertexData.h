// A mesh's vertices on the GPU with their layout, and one index buffer per
// mesh part; shared by every sprite of a model.
#pragma once

#include "talp/3d/AABB.h"
#include "talp/3d/Bundle3DData.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"
#include "talp/platform/GLExtensions.h"

#include <string>
#include <vector>

namespace talp {

class IndexBuffer;
class MeshVertexData;
class VertexBuffer;
class VertexData;

class MeshIndexData : public Ref
{
public:
    static MeshIndexData* create(const std::string& id, MeshVertexData* vertexData, IndexBuffer* indexbuffer,
                                 const AABB& aabb);

    IndexBuffer* getIndexBuffer() const { return _indexBuffer; }
    VertexBuffer* getVertexBuffer() const;
    MeshVertexData* getMeshVertexData() const { return _vertexData; }
    const AABB& getAABB() const { return _aabb; }
    const std::string& getId() const { return _id; }
    GLenum getPrimitiveType() const { return _primitiveType; }

protected:
    MeshIndexData() = default;
    ~MeshIndexData() override;

    friend class MeshVertexData;

    IndexBuffer* _indexBuffer = nullptr;
    // Not retained: the vertices own their parts (retaining back would make a cycle that
    // models which are never cached, or are dropped from the cache, leak). Cleared when
    // the vertices go; meshes retain the vertices of their part themselves.
    MeshVertexData* _vertexData = nullptr;
    AABB _aabb;
    std::string _id;
    GLenum _primitiveType = GL_TRIANGLES;
};

class MeshVertexData : public Ref
{
public:
    // Null when the mesh has no usable layout or its buffer cannot be made.
    static MeshVertexData* create(const MeshData& meshdata);

    VertexBuffer* getVertexBuffer() const { return _vertexBuffer; }
    VertexData* getVertexData() const { return _vertexData; }
    ssize_t getMeshVertexAttribCount() const { return ssize_t(_attribs.size()); }
    const MeshVertexAttrib& getMeshVertexAttrib(int index) const { return _attribs[size_t(index)]; }
    const std::vector<MeshVertexAttrib>& getMeshVertexAttribs() const { return _attribs; }
    ssize_t getMeshIndexDataCount() const { return _indexs.size(); }
    MeshIndexData* getMeshIndexDataByIndex(int index) const { return _indexs.at(index); }
    MeshIndexData* getMeshIndexDataById(const std::string& id) const;
    bool hasVertexAttrib(int attrib) const;

protected:
    MeshVertexData() = default;
    ~MeshVertexData() override;

    VertexData* _vertexData = nullptr;
    VertexBuffer* _vertexBuffer = nullptr;
    Vector<MeshIndexData*> _indexs;
    std::vector<MeshVertexAttrib> _attribs;
};

} // namespace talp
