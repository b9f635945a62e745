/*
 * Turns a model path into a drawable node. initWithFile() tries the cache first, then the OBJ or
 * bundle loader; both loaders pass their records to initFrom(), which makes vertex data, builds
 * the skeleton, meshes, child sprites and attach nodes, and picks shaders. A successful load is
 * stored under its path, and later sprites rebuild their own meshes and skeleton from those
 * records while sharing the vertex data. Each draw updates the bones, switches shaders if lighting
 * has turned on or off, and queues one command per visible mesh.
 */
#include "talp/3d/Sprite3D.h"

#include "talp/3d/AttachNode.h"
#include "talp/3d/Bundle3D.h"
#include "talp/3d/FileExtension.h"
#include "talp/3d/Mesh.h"
#include "talp/3d/MeshSkin.h"
#include "talp/3d/MeshVertexData.h"
#include "talp/3d/Skeleton3D.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/render/VertexBuffer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/Light.h"
#include "talp/scene/Scene.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace talp {

namespace {

// Indexed by the VERTEX_ATTRIB values, so the order must follow them, and the strings must match
// the attribute names in the shaders.
const char* const kVertexAttributeNames[VERTEX_ATTRIB_MAX] = {
    "a_position",  "a_color",  "a_texCoord",    "a_texCoord1",  "a_texCoord2",
    "a_texCoord3", "a_normal", "a_blendWeight", "a_blendIndex",
};

} // namespace

// ---------------------------------------------------------------- cache

Sprite3DData::~Sprite3DData()
{
    // The two lists are plain pointers handed over by the loaders; the Vector members let go of
    // their own contents.
    delete nodedatas;
    delete materialdatas;
}

Sprite3DCache* Sprite3DCache::getInstance()
{
    // Held through a pointer, so no destructor runs at exit and the records stay put until the
    // process ends.
    static Sprite3DCache* cache = new Sprite3DCache();
    return cache;
}

Sprite3DData* Sprite3DCache::getSpriteData(const std::string& key) const
{
    // The record stays the cache's; callers must not delete it.
    auto it = _spriteDatas.find(key);
    return it == _spriteDatas.end() ? nullptr : it->second;
}

bool Sprite3DCache::addSpriteData(const std::string& key, Sprite3DData* spritedata)
{
    return _spriteDatas.emplace(key, spritedata).second;
}

// ---------------------------------------------------------------- creation

Sprite3D* Sprite3D::create(const std::string& modelPath)
{
    auto* sprite = new (std::nothrow) Sprite3D();
    if (!sprite) return nullptr;
    // The sprite is not in the autorelease pool yet, so a failed load has to delete it directly.
    if (!sprite->initWithFile(modelPath)) {
        delete sprite;
        return nullptr;
    }
    // Measured once, right after loading, while the sprite has no parent; later changes to the
    // meshes do not update the content size.
    const Rect box = sprite->getBoundingBox();
    sprite->_contentSize = box.size;
    sprite->autorelease();
    return sprite;
}

Sprite3D* Sprite3D::create(const std::string& modelPath, const std::string& texturePath)
{
    Sprite3D* sprite = create(modelPath);
    if (sprite) sprite->setTexture(texturePath);
    return sprite;
}

Sprite3D::~Sprite3D()
{
    clearModel();
}

// Drops what a load built and is used before a new load, after a failed one and on destruction. It
// can run on a half-built sprite, since empty lists and a null skeleton are accepted.
void Sprite3D::clearModel()
{
    // A mesh a script still holds must not call back into a sprite that is gone.
    for (Mesh* mesh : _meshes)
        mesh->setVisibilityCallback(nullptr);
    _meshes.clear();
    _meshVertexDatas.clear();
    // Pairs with the retain() in buildFrom().
    if (_skeleton) _skeleton->release();
    _skeleton = nullptr;
    removeAllAttachNode();
}

// The cache is asked before the extension is looked at, using the path exactly as given, so two
// spellings of one file are loaded and stored separately. Unknown extensions fail.
bool Sprite3D::initWithFile(const std::string& path)
{
    clearModel();
    if (loadFromCache(path)) return true;
    // Four characters is the length of the shortest accepted ending, such as ".obj".
    if (path.size() < 4) return false;
    const std::string ext = lowerExtension(path);
    if (ext == ".obj") return loadFromObj(path);
    if (ext == ".c3b" || ext == ".c3t") return loadFromBundle(path);
    return false;
}

bool Sprite3D::loadFromCache(const std::string& path)
{
    Sprite3DData* data = Sprite3DCache::getInstance()->getSpriteData(path);
    if (!data) return false;
    // Must come before buildFrom(), because createNode() finds its mesh parts by searching
    // _meshVertexDatas.
    for (MeshVertexData* v : data->vertexDatas)
        _meshVertexDatas.pushBack(v);
    if (!buildFrom(*data->nodedatas, *data->materialdatas)) {
        clearModel();
        return false;
    }
    for (ssize_t i = 0; i < _meshes.size() && i < data->programStates.size(); ++i)
        _meshes.at(i)->setGLProgramState(data->programStates.at(i));
    return true;
}

// Shared by fresh and cached loads. The skeleton comes first, since skins and attach nodes are
// made from it. It overwrites _skeleton without releasing the old one, so the sprite must be
// cleared beforehand.
bool Sprite3D::buildFrom(const NodeDataList& nodedatas, const MaterialDataList& materialdatas)
{
    _skeleton = Skeleton3D::create(nodedatas.skeleton);
    if (_skeleton) _skeleton->retain();
    // With exactly one top node its parts become meshes of this sprite; with more, parts without
    // bones become child sprites.
    const bool single = nodedatas.nodes.size() == 1;
    for (const NodeData* node : nodedatas.nodes) {
        if (node && !createNode(node, this, materialdatas, single)) return false;
    }
    // Models hung on bones are found by walking the skeleton's nodes, which the loop above does
    // not visit.
    for (const NodeData* node : nodedatas.skeleton) {
        if (node) createAttachSprites(node, materialdatas);
    }
    return true;
}

// The records are held by unique_ptr until initFrom() has succeeded, so the early returns free
// them. Only a model that was fully built is stored.
bool Sprite3D::loadFromBundle(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    Bundle3D* bundle = Bundle3D::getInstance();
    if (!bundle || !bundle->load(fullPath)) return false;
    MeshDataList meshdatas;
    std::unique_ptr<MaterialDataList> materialdatas(new MaterialDataList());
    std::unique_ptr<NodeDataList> nodedatas(new NodeDataList());
    if (!bundle->loadMeshes(meshdatas) || !bundle->loadMaterials(*materialdatas) || !bundle->loadNodes(*nodedatas))
        return false;
    if (!initFrom(*nodedatas, meshdatas, *materialdatas)) return false;

    auto* data = new Sprite3DData();
    data->vertexDatas = _meshVertexDatas;
    for (Mesh* mesh : _meshes)
        if (mesh->getGLProgramState()) data->programStates.pushBack(mesh->getGLProgramState());
    // From here the cache record owns both lists, and deleting it frees them.
    data->nodedatas = nodedatas.release();
    data->materialdatas = materialdatas.release();
    // The key is the path as passed in, not fullPath, to match the lookup in loadFromCache().
    if (!Sprite3DCache::getInstance()->addSpriteData(path, data)) delete data;
    return true;
}

// Same course as loadFromBundle(), but the records come from the OBJ reader and are checked here
// before vertex data is made from them.
bool Sprite3D::loadFromObj(const std::string& path)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    MeshDataList meshdatas;
    std::unique_ptr<MaterialDataList> materialdatas(new MaterialDataList());
    std::unique_ptr<NodeDataList> nodedatas(new NodeDataList());
    if (!Bundle3D::loadObj(meshdatas, *materialdatas, *nodedatas, fullPath)) return false;
    // The OBJ reader takes whatever the file holds; the drawing needs the same checks as a bundle's.
    for (const MeshData* mesh : meshdatas.meshes) {
        // Refuses the whole model, not just the one mesh, before anything is added to the sprite.
        if (mesh->getStride() <= 0) return false;
    }
    if (!initFrom(*nodedatas, meshdatas, *materialdatas)) return false;

    auto* data = new Sprite3DData();
    data->vertexDatas = _meshVertexDatas;
    for (Mesh* mesh : _meshes)
        if (mesh->getGLProgramState()) data->programStates.pushBack(mesh->getGLProgramState());
    data->nodedatas = nodedatas.release();
    data->materialdatas = materialdatas.release();
    if (!Sprite3DCache::getInstance()->addSpriteData(path, data)) delete data;
    return true;
}

// Vertex data must exist before buildFrom() looks up parts, and meshes must exist before
// buildProgramStates() can give them a state. A failure in the first two steps clears the model
// again.
bool Sprite3D::initFrom(const NodeDataList& nodedatas, const MeshDataList& meshdatas,
                        const MaterialDataList& materialdatas)
{
    for (const MeshData* mesh : meshdatas.meshes) {
        if (!mesh) continue;
        MeshVertexData* data = MeshVertexData::create(*mesh);
        if (!data) {
            clearModel();
            return false;
        }
        _meshVertexDatas.pushBack(data);
    }
    if (!buildFrom(nodedatas, materialdatas)) {
        clearModel();
        return false;
    }
    buildProgramStates(false);
    return true;
}

// Searches the sprite's vertex data in order and returns the first part with this id, or null,
// which callers treat as a part to skip.
MeshIndexData* Sprite3D::findIndexData(const std::string& meshPartId) const
{
    for (MeshVertexData* v : _meshVertexDatas) {
        if (MeshIndexData* index = v->getMeshIndexDataById(meshPartId)) return index;
    }
    return nullptr;
}

void Sprite3D::applyMaterial(Mesh* mesh, const ModelData* modeldata, const MaterialDataList& materialdatas)
{
    // A part that names no material takes the diffuse texture of the first one, and keeps the
    // mesh's default transparency and the texture's own parameters.
    if (modeldata->materialId.empty() && !materialdatas.materials.empty()) {
        const MaterialTextureData* tex = materialdatas.materials[0].getTextureData(TextureUsage::Diffuse);
        if (tex) mesh->setTexture(tex->filename);
        return;
    }
    const MaterialData* material = materialdatas.getMaterialData(modeldata->materialId);
    if (!material) return;
    const MaterialTextureData* tex = material->getTextureData(TextureUsage::Diffuse);
    if (!tex) return;
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(tex->filename);
    if (!texture) return;
    // Files that name no wrap mode leave GL's own default.
    const GLuint wrapS = tex->wrapS ? tex->wrapS : GL_REPEAT;
    const GLuint wrapT = tex->wrapT ? tex->wrapT : GL_REPEAT;
    texture->setTexParameters(Texture2D::TexParameters{GL_LINEAR, GL_LINEAR, wrapS, wrapT});
    mesh->setTexture(texture);
    // A transparency texture only marks the mesh as transparent, which changes how draw() sorts
    // it; the texture itself is not loaded here.
    mesh->setTransparent(material->getTextureData(TextureUsage::Transparency) != nullptr);
}

// Walks a node and its children. A part with bones, or any part of a single-node model, becomes a
// mesh of this sprite; other parts become child sprites. A part whose index data is missing is
// skipped, while a skin that cannot be built stops the whole walk.
bool Sprite3D::createNode(const NodeData* nodedata, Node* root, const MaterialDataList& materialdatas,
                          bool singleSprite)
{
    Node* node = nullptr;
    for (const ModelData* part : nodedata->modelParts) {
        if (!part) continue;
        if (!part->bones.empty() || singleSprite) {
            MeshIndexData* index = findIndexData(part->meshPartId);
            if (!index) continue;
            Mesh* mesh = Mesh::create(nodedata->id, index, nullptr);
            if (!mesh) continue;
            _meshes.pushBack(mesh);
            if (_skeleton && !part->bones.empty()) {
                MeshSkin* skin = MeshSkin::create(_skeleton, part->bones, part->inverseBindPoses);
                // A skin that cannot address its bones would deform with the wrong matrices.
                if (!skin) return false;
                mesh->setSkin(skin);
            }
            // Showing or hiding a mesh changes the sprite's box. The callback holds a bare pointer
            // to this sprite, which is why clearModel() has to take it back.
            mesh->setVisibilityCallback([this]() { markAABBDirty(); });
            applyMaterial(mesh, part, materialdatas);
        } else {
            Sprite3D* child = createChildSprite(nodedata, part, materialdatas);
            if (child) {
                if (root) root->addChild(child);
                node = child;
            }
        }
    }
    // A node without parts still carries a transform, so a plain node stands in for it and its
    // children hang below.
    if (nodedata->modelParts.empty()) {
        node = Node::create();
        if (node) {
            node->setName(nodedata->id);
            node->setAdditionalTransform(&nodedata->transform);
            if (root) root->addChild(node);
        }
    }
    for (const NodeData* child : nodedata->children) {
        if (child && !createNode(child, node, materialdatas, singleSprite)) return false;
    }
    return true;
}

// Makes a sprite with one mesh that draws, lights and measures itself apart from its parent. Index
// data is looked up in the parent, so this must be called on the sprite that holds the vertex
// data.
Sprite3D* Sprite3D::createChildSprite(const NodeData* nodedata, const ModelData* modeldata,
                                      const MaterialDataList& materialdatas)
{
    MeshIndexData* index = findIndexData(modeldata->meshPartId);
    if (!index) return nullptr;
    auto* sprite = new (std::nothrow) Sprite3D();
    if (!sprite) return nullptr;
    sprite->setName(nodedata->id);
    Mesh* mesh = Mesh::create(nodedata->id, index, nullptr);
    if (!mesh) {
        delete sprite;
        return nullptr;
    }
    applyMaterial(mesh, modeldata, materialdatas);
    sprite->setAdditionalTransform(&nodedata->transform);
    // The child needs its own reference to the vertex data: buildProgramStates() makes states only
    // for what is in this list.
    sprite->_meshVertexDatas.pushBack(index->getMeshVertexData());
    sprite->_meshes.pushBack(mesh);
    // Captures the child, not this: the mesh counts towards the child's box.
    mesh->setVisibilityCallback([sprite]() { sprite->markAABBDirty(); });
    sprite->autorelease();
    sprite->buildProgramStates(false);
    return sprite;
}

// Each part is attached to the bone that shares its node's id. Without a skeleton or such a bone,
// getAttachNode() returns null and the part is left out, but the walk still goes on to the
// children.
void Sprite3D::createAttachSprites(const NodeData* nodedata, const MaterialDataList& materialdatas)
{
    for (const ModelData* part : nodedata->modelParts) {
        if (!part) continue;
        if (AttachNode* attach = getAttachNode(nodedata->id)) {
            if (Sprite3D* child = createChildSprite(nodedata, part, materialdatas)) attach->addChild(child);
        }
    }
    for (const NodeData* child : nodedata->children) {
        if (child) createAttachSprites(child, materialdatas);
    }
}

// Makes one program state per vertex data, shared by the meshes that draw from it, since the state
// holds that buffer's attribute layout. Lit shaders are chosen only when the vertices have
// normals.
void Sprite3D::buildProgramStates(bool useLight)
{
    _lightShaders = useLight;
    std::map<MeshVertexData*, GLProgramState*> states;
    for (MeshVertexData* v : _meshVertexDatas) {
        if (states.count(v)) continue;
        const bool textured = v->hasVertexAttrib(VERTEX_ATTRIB_TEX_COORD);
        const bool skinned =
            v->hasVertexAttrib(VERTEX_ATTRIB_BLEND_INDEX) && v->hasVertexAttrib(VERTEX_ATTRIB_BLEND_WEIGHT);
        const bool lit = v->hasVertexAttrib(VERTEX_ATTRIB_NORMAL) && useLight;
        const char* name = GLProgram::SHADER_3D_POSITION;
        if (textured) {
            if (skinned) {
                name =
                    lit ? GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE : GLProgram::SHADER_3D_SKINPOSITION_TEXTURE;
            } else {
                name = lit ? GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE : GLProgram::SHADER_3D_POSITION_TEXTURE;
            }
        }
        GLProgram* program = GLProgramCache::getInstance()->getGLProgram(name);
        GLProgramState* state = program ? GLProgramState::create(program) : nullptr;
        if (state) {
            const int stride = v->getVertexBuffer() ? v->getVertexBuffer()->getSizePerVertex() : 0;
            // Attributes lie one after another in each vertex. Position, normal and texture
            // coordinates of 12, 12 and 8 bytes start at 0, 12 and 24, with a stride of 32.
            size_t offset = 0;
            for (const MeshVertexAttrib& a : v->getMeshVertexAttribs()) {
                if (a.vertexAttrib >= 0 && a.vertexAttrib < VERTEX_ATTRIB_MAX) {
                    state->setVertexAttribPointer(kVertexAttributeNames[a.vertexAttrib], a.size, GLenum(a.type),
                                                  GL_FALSE, stride, reinterpret_cast<GLvoid*>(offset));
                }
                // Runs for attributes that were not bound too, because their bytes still lie in
                // front of the next one.
                offset += size_t(a.attribSizeBytes);
            }
        }
        states[v] = state;
    }
    for (Mesh* mesh : _meshes) {
        MeshIndexData* index = mesh->getMeshIndexData();
        // A mesh without index data looks up null, finds no entry and ends up with no program
        // state.
        auto it = states.find(index ? index->getMeshVertexData() : nullptr);
        mesh->setGLProgramState(it == states.end() ? nullptr : it->second);
    }
}

// ---------------------------------------------------------------- meshes and look

Mesh* Sprite3D::getMeshByIndex(int index) const
{
    if (index < 0 || index >= _meshes.size()) return nullptr;
    return _meshes.at(index);
}

Mesh* Sprite3D::getMeshByName(const std::string& name) const
{
    for (Mesh* mesh : _meshes)
        if (mesh->getName() == name) return mesh;
    return nullptr;
}

// Goes through the shared texture cache, then sets the result on the meshes this sprite has now.
// Child sprites keep their own textures.
void Sprite3D::setTexture(const std::string& texFile)
{
    setTexture(Director::getInstance()->getTextureCache()->addImage(texFile));
}

void Sprite3D::setTexture(Texture2D* texture)
{
    for (Mesh* mesh : _meshes)
        mesh->setTexture(texture);
}

void Sprite3D::setBlendFunc(const BlendFunc& blendFunc)
{
    // draw() hands _blend to each command, so an unchanged value needs no pass over the meshes.
    if (_blend.src == blendFunc.src && _blend.dst == blendFunc.dst) return;
    _blend = blendFunc;
    for (Mesh* mesh : _meshes)
        mesh->setBlendFunc(blendFunc);
}

// Stored in the commands of the current meshes and not in the sprite, so meshes from a later load
// do not inherit it.
void Sprite3D::setCullFace(GLenum cullFace)
{
    for (Mesh* mesh : _meshes)
        mesh->getMeshCommand().setCullFace(cullFace);
}

void Sprite3D::setCullFaceEnabled(bool enable)
{
    for (Mesh* mesh : _meshes)
        mesh->getMeshCommand().setCullFaceEnabled(enable);
}

// Replaces the state of each mesh with this one. When lighting next turns on or off, draw() calls
// buildProgramStates(), which gives the meshes its own states again.
void Sprite3D::setGLProgramState(GLProgramState* glProgramState)
{
    Node::setGLProgramState(glProgramState);
    for (Mesh* mesh : _meshes)
        mesh->setGLProgramState(glProgramState);
}

// The base class turns the program into a state first; that state is then passed on to the meshes.
void Sprite3D::setGLProgram(GLProgram* glprogram)
{
    Node::setGLProgram(glprogram);
    setGLProgramState(getGLProgramState());
}

// ---------------------------------------------------------------- attach nodes

AttachNode* Sprite3D::getAttachNode(const std::string& boneName)
{
    auto it = _attachments.find(boneName);
    if (it != _attachments.end()) {
        if (it->second->getParent() == this) return it->second;
        // Taken away by other means (removeAllChildren, say): make a new one.
        it->second->release();
        _attachments.erase(it);
    }
    if (!_skeleton) return nullptr;
    Bone3D* bone = _skeleton->getBoneByName(boneName);
    if (!bone) return nullptr;
    AttachNode* node = AttachNode::create(bone);
    if (!node) return nullptr;
    addChild(node);
    // This reference belongs to _attachments, apart from the one the child list holds, and is
    // given back when the entry is removed.
    node->retain();
    _attachments[boneName] = node;
    return node;
}

void Sprite3D::removeAttachNode(const std::string& boneName)
{
    auto it = _attachments.find(boneName);
    if (it == _attachments.end()) return;
    // The node may have been moved or removed already, so it is detached only while it is still a
    // child here; the map's reference is released either way.
    if (it->second->getParent() == this) removeChild(it->second, true);
    it->second->release();
    _attachments.erase(it);
}

void Sprite3D::removeAllAttachNode()
{
    // Entries are released in the loop and erased together afterwards, because erasing one during
    // the loop would invalidate the iterator.
    for (auto& entry : _attachments) {
        if (entry.second->getParent() == this) removeChild(entry.second, true);
        entry.second->release();
    }
    _attachments.clear();
}

// ---------------------------------------------------------------- drawing

void Sprite3D::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    // Must come first: the matrix palettes read further down depend on the bones being up to date.
    if (_skeleton) _skeleton->updateBoneMatrix();

    const Color3B& c = getDisplayedColor();
    const float alpha = getDisplayedOpacity() / 255.0f;
    const Vec4 color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha);

    bool lit = false;
    if (Scene* scene = Director::getInstance()->getRunningScene()) {
        for (BaseLight* light : scene->getLights()) {
            // One light sharing a bit with the mask is enough. Without a running scene the sprite
            // is drawn unlit.
            if (light->getLightFlag() & _lightMask) {
                lit = true;
                break;
            }
        }
    }
    // New states are built only when the answer changes, not on each draw.
    if (lit != _lightShaders) buildProgramStates(lit);

    for (Mesh* mesh : _meshes) {
        if (!mesh->isVisible()) continue;
        const GLuint textureID = mesh->getTexture() ? mesh->getTexture()->getName() : 0;
        float depth = _globalZOrder;
        // Any opacity below full counts: 254 gives about 0.996, which already makes each mesh
        // transparent.
        const bool transparent = mesh->isTransparent() || alpha < 1.0f;
        if (transparent) {
            if (const Camera* camera = Camera::getVisitingCamera()) {
                const Mat4& view = camera->getViewMatrix();
                // Negated z of the sprite's origin in view space, so farther is larger: with an
                // identity view and the origin at z = -5 the depth is 5. It replaces the global z
                // order for this command, and meshes of one sprite get the same depth.
                depth = -(view.m[2] * transform.m[12] + view.m[6] * transform.m[13] + view.m[10] * transform.m[14] +
                          view.m[14]);
            }
        }
        // The command lives in the mesh and not on the stack, because the renderer is handed its
        // address below.
        MeshCommand& cmd = mesh->getMeshCommand();
        cmd.init(depth, textureID, mesh->getGLProgramState(), _blend, mesh->getVertexBuffer(), mesh->getIndexBuffer(),
                 mesh->getPrimitiveType(), mesh->getIndexFormat(), mesh->getIndexCount(), transform);
        cmd.setLightMask(_lightMask);
        if (MeshSkin* skin = mesh->getSkin()) {
            cmd.setMatrixPaletteSize(int(skin->getMatrixPaletteSize()));
            cmd.setMatrixPalette(skin->getMatrixPalette());
        }
        cmd.setDisplayColor(color);
        cmd.setTransparent(transparent);
        renderer->addCommand(&cmd);
    }
}

// ---------------------------------------------------------------- bounds

const AABB& Sprite3D::getAABB() const
{
    const Mat4 world = getNodeToWorldTransform();
    if (std::memcmp(world.m, _aabbWorldTransform.m, sizeof(world.m)) == 0 && !_aabbDirty) return _aabb;
    _aabb.reset();
    // Hidden meshes do not count, and neither do child sprites or attached models. The boxes are
    // merged in model space and transformed once at the end.
    for (Mesh* mesh : _meshes)
        if (mesh->isVisible()) _aabb.merge(mesh->getAABB());
    _aabb.transform(world);
    _aabbWorldTransform = world;
    return _aabb;
}

Rect Sprite3D::getBoundingBox() const
{
    const AABB box = getAABB();
    // An empty box has no usable corners, so a model with nothing visible gives a default Rect.
    if (box.isEmpty()) return Rect();
    return Rect(box._min.x, box._min.y, box._max.x - box._min.x, box._max.y - box._min.y);
}

} // namespace talp
