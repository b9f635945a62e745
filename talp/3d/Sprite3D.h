// The scene node that shows a 3D model: built from the loaded records into
// meshes, skins, a skeleton and attach nodes; draws one mesh command per mesh.
#pragma once

#include "talp/3d/AABB.h"
#include "talp/3d/Bundle3DData.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

#include <string>
#include <unordered_map>

namespace talp {

class AttachNode;
class GLProgramState;
class Mesh;
class MeshIndexData;
class MeshVertexData;
class Skeleton3D;
class Texture2D;

// The loaded records of one model path, kept for the life of the process.
struct Sprite3DData
{
    Vector<MeshVertexData*> vertexDatas;
    Vector<GLProgramState*> programStates;
    NodeDataList* nodedatas = nullptr;
    MaterialDataList* materialdatas = nullptr;

    Sprite3DData() = default;
    Sprite3DData(const Sprite3DData&) = delete;
    Sprite3DData& operator=(const Sprite3DData&) = delete;
    ~Sprite3DData();
};

class Sprite3DCache
{
public:
    static Sprite3DCache* getInstance();

    Sprite3DData* getSpriteData(const std::string& key) const;
    // Takes the record; false, with nothing stored, when the key is present.
    bool addSpriteData(const std::string& key, Sprite3DData* spritedata);

private:
    Sprite3DCache() = default;
    std::unordered_map<std::string, Sprite3DData*> _spriteDatas;
};

class Sprite3D : public Node, public BlendProtocol
{
public:
    static Sprite3D* create(const std::string& modelPath);
    static Sprite3D* create(const std::string& modelPath, const std::string& texturePath);

    void setTexture(const std::string& texFile);
    void setTexture(Texture2D* texture);

    // Null when the sprite has no mesh there.
    Mesh* getMeshByIndex(int index) const;
    Mesh* getMeshByName(const std::string& name) const;
    Mesh* getMesh() const { return getMeshByIndex(0); }
    ssize_t getMeshCount() const { return _meshes.size(); }
    Skeleton3D* getSkeleton() const { return _skeleton; }

    AttachNode* getAttachNode(const std::string& boneName);
    void removeAttachNode(const std::string& boneName);
    void removeAllAttachNode();

    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blend; }

    void setGLProgramState(GLProgramState* glProgramState) override;
    void setGLProgram(GLProgram* glprogram) override;

    // The world-space box of the visible meshes.
    const AABB& getAABB() const;
    Rect getBoundingBox() const override;

    void setCullFace(GLenum cullFace);
    void setCullFaceEnabled(bool enable);
    void setLightMask(unsigned int mask) { _lightMask = mask; }
    unsigned int getLightMask() const { return _lightMask; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    bool initWithFile(const std::string& path);
    bool initFrom(const NodeDataList& nodedatas, const MeshDataList& meshdatas, const MaterialDataList& materialdatas);

protected:
    Sprite3D() = default;
    ~Sprite3D() override;

    bool loadFromCache(const std::string& path);
    bool loadFromBundle(const std::string& path);
    bool loadFromObj(const std::string& path);
    // False when a skin cannot be built for a part.
    bool createNode(const NodeData* nodedata, Node* root, const MaterialDataList& materialdatas, bool singleSprite);
    Sprite3D* createChildSprite(const NodeData* nodedata, const ModelData* modeldata,
                                const MaterialDataList& materialdatas);
    void createAttachSprites(const NodeData* nodedata, const MaterialDataList& materialdatas);
    void buildProgramStates(bool useLight);
    MeshIndexData* findIndexData(const std::string& meshPartId) const;
    void applyMaterial(Mesh* mesh, const ModelData* modeldata, const MaterialDataList& materialdatas);
    void markAABBDirty() { _aabbDirty = true; }
    void clearModel();
    // The sprite's meshes, vertex data and skeleton, ready for the cache.
    bool buildFrom(const NodeDataList& nodedatas, const MaterialDataList& materialdatas);

    Skeleton3D* _skeleton = nullptr;
    Vector<MeshVertexData*> _meshVertexDatas;
    // Retained, so that an attach node removed by other means never dangles here.
    std::unordered_map<std::string, AttachNode*> _attachments;
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    Vector<Mesh*> _meshes;
    mutable AABB _aabb;
    mutable Mat4 _aabbWorldTransform;
    mutable bool _aabbDirty = true;
    unsigned int _lightMask = 0xFFFFFFFFu;
    bool _lightShaders = false;
};

} // namespace talp
