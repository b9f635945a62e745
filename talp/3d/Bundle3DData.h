// The in-memory form of a 3D model, filled by the bundle and OBJ loaders and
// turned by the 3D sprite into buffers, meshes, materials and a skeleton.
#pragma once

#include "talp/3d/AABB.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Quaternion.h"
#include "talp/foundation/Vec3.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talp {

struct MeshVertexAttrib
{
    int32_t size = 0;
    uint32_t type = 0;
    // Shader attribute slot; -1 for a name the engine does not know.
    int32_t vertexAttrib = -1;
    // Always 4 x size: every component is stored as a float.
    int32_t attribSizeBytes = 0;
};

struct MeshData
{
    std::vector<float> vertices;
    int32_t vertexFloatCount = 0;
    std::vector<std::vector<uint16_t>> partIndices;
    std::vector<std::string> partIds;
    std::vector<AABB> partBoxes;
    int32_t partCount = 0;
    std::vector<MeshVertexAttrib> attributes;
    int32_t attributeCount = 0;

    // Bytes per vertex: the sum of the attribute sizes.
    int getStride() const;
    // Vertices the float array holds in whole.
    int getVertexCount() const;
    void reset();
};

struct MeshDataList
{
    std::vector<MeshData*> meshes;

    MeshDataList() = default;
    MeshDataList(const MeshDataList&) = delete;
    MeshDataList& operator=(const MeshDataList&) = delete;
    ~MeshDataList() { reset(); }
    void reset();
};

enum class TextureUsage : uint32_t
{
    Unknown = 0,
    None = 1,
    Diffuse = 2,
    Emissive = 3,
    Ambient = 4,
    Specular = 5,
    Shininess = 6,
    Normal = 7,
    Bump = 8,
    Transparency = 9,
    Reflection = 10,
};

struct MaterialTextureData
{
    std::string id;
    std::string filename;
    TextureUsage usage = TextureUsage::Unknown;
    uint32_t wrapS = 0;
    uint32_t wrapT = 0;
};

struct MaterialData
{
    std::vector<MaterialTextureData> textures;
    std::string id;

    // The first texture of that usage, null when none.
    const MaterialTextureData* getTextureData(TextureUsage usage) const;
};

struct MaterialDataList
{
    std::vector<MaterialData> materials;

    void reset() { materials.clear(); }
    const MaterialData* getMaterialData(const std::string& materialId) const;
};

class ModelData
{
public:
    std::string meshPartId;
    std::string materialId;
    std::vector<std::string> bones;
    std::vector<Mat4> inverseBindPoses;

    virtual ~ModelData() { reset(); }
    virtual void reset();
};

class NodeData
{
public:
    std::string id;
    Mat4 transform;
    std::vector<ModelData*> modelParts;
    std::vector<NodeData*> children;

    NodeData() = default;
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    virtual ~NodeData() { reset(); }
    virtual void reset();
};

struct NodeDataList
{
    std::vector<NodeData*> skeleton;
    std::vector<NodeData*> nodes;

    NodeDataList() = default;
    NodeDataList(const NodeDataList&) = delete;
    NodeDataList& operator=(const NodeDataList&) = delete;
    ~NodeDataList() { reset(); }
    void reset();
};

struct SkinData
{
    std::vector<std::string> skinBoneNames;
    std::vector<std::string> nodeBoneNames;
    std::vector<Mat4> inverseBindPoses;
    std::vector<Mat4> skinBoneOriginMatrices;
    std::vector<Mat4> nodeBoneOriginMatrices;
    std::map<int, std::vector<int>> boneChildren;
    int rootBoneIndex = -1;

    void resetData();
    int getSkinBoneNameIndex(const std::string& name) const;
    // Skin bones first, then node bones after them; -1 when neither.
    int getBoneNameIndex(const std::string& name) const;
    void addSkinBoneName(const std::string& name);
    void addNodeBoneName(const std::string& name);
    void reset() { resetData(); }
};

struct Vec3Key
{
    float time = 0.0f;
    Vec3 key;
};

struct QuatKey
{
    float time = 0.0f;
    Quaternion key;
};

struct Animation3DData
{
    std::map<std::string, std::vector<Vec3Key>> translationKeys;
    std::map<std::string, std::vector<QuatKey>> rotationKeys;
    std::map<std::string, std::vector<Vec3Key>> scaleKeys;
    float totalTime = 0.0f;

    void reset();
};

enum class ReferenceType : uint32_t
{
    Node = 2,
    Animations = 3,
    Material = 16,
    Mesh = 34,
    MeshSkin = 36,
};

struct BundleReference
{
    std::string id;
    uint32_t type = 0;
    uint32_t offset = 0;
};

// Vertex attribute slots of the engine's shaders.
enum VertexAttribIndex
{
    VERTEX_ATTRIB_POSITION = 0,
    VERTEX_ATTRIB_COLOR = 1,
    VERTEX_ATTRIB_TEX_COORD = 2,
    VERTEX_ATTRIB_TEX_COORD1 = 3,
    VERTEX_ATTRIB_TEX_COORD2 = 4,
    VERTEX_ATTRIB_TEX_COORD3 = 5,
    VERTEX_ATTRIB_NORMAL = 6,
    VERTEX_ATTRIB_BLEND_WEIGHT = 7,
    VERTEX_ATTRIB_BLEND_INDEX = 8,
    VERTEX_ATTRIB_MAX = 9,
};

} // namespace talp
