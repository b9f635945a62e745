/*
 * Sizes, searches and empties the in-memory model records. The reset methods do more than clear:
 * lists of raw pointers own what they point to, so a list's reset deletes its elements, and the
 * node destructor calls reset again, which takes whole trees down. Lookups are linear scans that
 * return the first match, with null or -1 for none.
 */
#include "talp/3d/Bundle3DData.h"

namespace talp {

int MeshData::getStride() const
{
    int stride = 0;
    for (const MeshVertexAttrib& a : attributes)
        stride += a.attribSizeBytes;
    return stride;
}

// The stride is in bytes and the array in floats, so the stride is divided by 4. With position,
// normal and one texture coordinate, 12 + 12 + 8 = 32 bytes make 8 floats, and 80 floats give 10
// vertices; a partial last vertex is dropped.
int MeshData::getVertexCount() const
{
    const int stride = getStride();
    // No attributes means a stride of 0, which must not reach the division.
    if (stride <= 0) return 0;
    return int(vertices.size() / size_t(stride / 4 > 0 ? stride / 4 : 1));
}

void MeshData::reset()
{
    vertices.clear();
    vertexFloatCount = 0;
    partIndices.clear();
    partIds.clear();
    partBoxes.clear();
    partCount = 0;
    attributes.clear();
    attributeCount = 0;
}

void MeshDataList::reset()
{
    for (MeshData* m : meshes)
        delete m;
    meshes.clear();
}

const MaterialTextureData* MaterialData::getTextureData(TextureUsage usage) const
{
    for (const MaterialTextureData& t : textures)
        if (t.usage == usage) return &t;
    return nullptr;
}

// The pointer goes into the vector, so adding or resetting materials can leave it dangling.
const MaterialData* MaterialDataList::getMaterialData(const std::string& materialId) const
{
    for (const MaterialData& m : materials)
        if (m.id == materialId) return &m;
    return nullptr;
}

void ModelData::reset()
{
    bones.clear();
    inverseBindPoses.clear();
}

void NodeData::reset()
{
    id.clear();
    transform = Mat4();
    // Deleting a child runs its own reset, so the whole subtree goes; a node must therefore sit
    // under one parent only.
    for (NodeData* child : children)
        delete child;
    children.clear();
    for (ModelData* part : modelParts)
        delete part;
    modelParts.clear();
}

void NodeDataList::reset()
{
    for (NodeData* n : skeleton)
        delete n;
    skeleton.clear();
    for (NodeData* n : nodes)
        delete n;
    nodes.clear();
}

void SkinData::resetData()
{
    skinBoneNames.clear();
    nodeBoneNames.clear();
    inverseBindPoses.clear();
    skinBoneOriginMatrices.clear();
    nodeBoneOriginMatrices.clear();
    boneChildren.clear();
    rootBoneIndex = -1;
}

int SkinData::getSkinBoneNameIndex(const std::string& name) const
{
    for (size_t i = 0; i < skinBoneNames.size(); ++i)
        if (skinBoneNames[i] == name) return int(i);
    return -1;
}

// With 3 skin bones, the second node bone gets 3 + 1 = 4. Adding a skin bone later shifts the node
// bone indices. A name in both lists resolves to its skin index.
int SkinData::getBoneNameIndex(const std::string& name) const
{
    const int skin = getSkinBoneNameIndex(name);
    if (skin >= 0) return skin;
    for (size_t i = 0; i < nodeBoneNames.size(); ++i)
        if (nodeBoneNames[i] == name) return int(skinBoneNames.size() + i);
    return -1;
}

void SkinData::addSkinBoneName(const std::string& name)
{
    if (getSkinBoneNameIndex(name) < 0) skinBoneNames.push_back(name);
}

void SkinData::addNodeBoneName(const std::string& name)
{
    for (const std::string& n : nodeBoneNames)
        if (n == name) return;
    nodeBoneNames.push_back(name);
}

void Animation3DData::reset()
{
    translationKeys.clear();
    rotationKeys.clear();
    scaleKeys.clear();
    totalTime = 0.0f;
}

} // namespace talp
