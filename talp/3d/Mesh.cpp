/*
 * Ties index data, skin, texture, program state and blend mode into one drawable part. Each setter
 * ignores an unchanged value, swaps its reference, then refreshes what depends on it: the bounding
 * box for geometry and skin, the render command for geometry, texture, program state and blend.
 * The command is filled in only once geometry, texture and program state are all present, so the
 * setters can run in any order.
 */
#include "talp/3d/Mesh.h"

#include "talp/3d/MeshSkin.h"
#include "talp/3d/MeshVertexData.h"
#include "talp/3d/Skeleton3D.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/IndexBuffer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/render/VertexBuffer.h"
#include "talp/scene/Director.h"

#include <new>

namespace talp {

Mesh* Mesh::create(const std::string& name, MeshIndexData* indexData, MeshSkin* skin)
{
    auto* mesh = new (std::nothrow) Mesh();
    if (!mesh) return nullptr;
    // The caller gets an autoreleased mesh and must retain it to keep it.
    mesh->autorelease();
    mesh->refreshCommand();
    mesh->_name = name;
    mesh->setMeshIndexData(indexData);
    mesh->setSkin(skin);
    return mesh;
}

Mesh::~Mesh()
{
    if (_texture) _texture->release();
    if (_skin) _skin->release();
    if (_meshIndexData) _meshIndexData->release();
    if (_meshVertexData) _meshVertexData->release();
    if (_glProgramState) _glProgramState->release();
}

// Yields 0, the GL name for no buffer, while there is no index data or vertex buffer.
GLuint Mesh::getVertexBuffer() const
{
    VertexBuffer* vb = _meshIndexData ? _meshIndexData->getVertexBuffer() : nullptr;
    return vb ? vb->getBufferName() : 0;
}

bool Mesh::hasVertexAttrib(int attrib) const
{
    return _meshIndexData && _meshIndexData->getMeshVertexData() &&
           _meshIndexData->getMeshVertexData()->hasVertexAttrib(attrib);
}

ssize_t Mesh::getMeshVertexAttribCount() const
{
    return _meshIndexData && _meshIndexData->getMeshVertexData()
               ? _meshIndexData->getMeshVertexData()->getMeshVertexAttribCount()
               : 0;
}

void Mesh::setTexture(const std::string& texPath)
{
    setTexture(Director::getInstance()->getTextureCache()->addImage(texPath));
}

void Mesh::setTexture(Texture2D* tex)
{
    if (tex == _texture) return;
    // Retain comes before release throughout these setters, so that dropping the old object cannot
    // destroy the new one if the old held its last reference.
    if (tex) tex->retain();
    if (_texture) _texture->release();
    _texture = tex;
    refreshCommand();
}

void Mesh::setVisible(bool visible)
{
    if (_visible == visible) return;
    _visible = visible;
    // Runs after the flag is stored, so the callback already sees the new state; setting the same
    // value does not trigger it.
    if (_visibleChanged) _visibleChanged();
}

void Mesh::setSkin(MeshSkin* skin)
{
    if (_skin == skin) return;
    if (skin) skin->retain();
    if (_skin) _skin->release();
    _skin = skin;
    updateAABB();
}

void Mesh::setMeshIndexData(MeshIndexData* indexdata)
{
    if (_meshIndexData == indexdata) return;
    // The vertex data gets its own reference here, paired with the release in the destructor and
    // on the next swap.
    MeshVertexData* vertices = indexdata ? indexdata->getMeshVertexData() : nullptr;
    if (indexdata) indexdata->retain();
    if (vertices) vertices->retain();
    if (_meshIndexData) _meshIndexData->release();
    if (_meshVertexData) _meshVertexData->release();
    _meshIndexData = indexdata;
    _meshVertexData = vertices;
    updateAABB();
    refreshCommand();
}

void Mesh::setGLProgramState(GLProgramState* glProgramState)
{
    if (_glProgramState == glProgramState) return;
    if (glProgramState) glProgramState->retain();
    if (_glProgramState) _glProgramState->release();
    _glProgramState = glProgramState;
    refreshCommand();
}

void Mesh::setBlendFunc(const BlendFunc& blendFunc)
{
    if (_blend.src == blendFunc.src && _blend.dst == blendFunc.dst) return;
    _blend = blendFunc;
    refreshCommand();
}

GLenum Mesh::getPrimitiveType() const
{
    return _meshIndexData ? _meshIndexData->getPrimitiveType() : GL_TRIANGLES;
}

ssize_t Mesh::getIndexCount() const
{
    return _meshIndexData && _meshIndexData->getIndexBuffer() ? _meshIndexData->getIndexBuffer()->getIndexCount() : 0;
}

GLuint Mesh::getIndexBuffer() const
{
    return _meshIndexData && _meshIndexData->getIndexBuffer() ? _meshIndexData->getIndexBuffer()->getBufferName() : 0;
}

void Mesh::updateAABB()
{
    if (!_meshIndexData) return;
    // Starts again from the untransformed box, so repeated calls do not pile up transforms.
    _aabb = _meshIndexData->getAABB();
    if (!_skin || _skin->getSkinBoneCount() == 0) return;
    Bone3D* root = _skin->getBoneByIndex(0);
    // Climbs from bone 0 to the topmost ancestor still in the skin. If bone 0 is a hand under an
    // arm, and the arm's parent is outside the skin, the arm is chosen.
    while (root->getParentBone() && _skin->getBoneIndex(root->getParentBone()) >= 0)
        root = root->getParentBone();
    // The inverse bind pose takes the box into the root bone's space, and the world matrix places
    // it by the bone's pose at this moment.
    _aabb.transform(root->getWorldMat() * _skin->getInvBindPose(root));
}

void Mesh::refreshCommand()
{
    if (!_glProgramState || !_meshIndexData || !_texture) return;
    // The material ID is computed from these inputs, so a setter that changes one has to call this
    // again or the command keeps the old ID.
    _meshCommand.computeMaterialId(_texture->getName(), _glProgramState, getVertexBuffer(), getIndexBuffer(), _blend);
    _meshCommand.setCullFaceEnabled(true);
    _meshCommand.setDepthTestEnabled(true);
}

} // namespace talp
