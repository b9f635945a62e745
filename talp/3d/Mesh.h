// One drawable part of a 3D sprite: index data with a texture, skin, program
// state, blend pair, visibility and its own render command.
#pragma once

#include "talp/3d/AABB.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"
#include "talp/render/MeshCommand.h"

#include <functional>
#include <string>

namespace talp {

class GLProgramState;
class MeshIndexData;
class MeshVertexData;
class MeshSkin;
class Texture2D;

// Reference counted: the raw pointers to texture, skin, index data, vertex data and program state
// each hold one retained reference or are null, and the destructor releases them.
class Mesh : public Ref
{
public:
    static Mesh* create(const std::string& name, MeshIndexData* indexData, MeshSkin* skin = nullptr);

    GLuint getVertexBuffer() const;
    bool hasVertexAttrib(int attrib) const;
    ssize_t getMeshVertexAttribCount() const;

    // Loads through the director's texture cache, then hands over to the pointer overload.
    void setTexture(const std::string& texPath);
    void setTexture(Texture2D* tex);
    Texture2D* getTexture() const { return _texture; }

    void setVisible(bool visible);
    bool isVisible() const { return _visible; }

    MeshSkin* getSkin() const { return _skin; }
    void setSkin(MeshSkin* skin);
    MeshIndexData* getMeshIndexData() const { return _meshIndexData; }
    void setMeshIndexData(MeshIndexData* indexdata);
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    void setGLProgramState(GLProgramState* glProgramState);
    // Returned by mutable reference; a change to texture, geometry, program state or blend may
    // recompute its material ID.
    MeshCommand& getMeshCommand() { return _meshCommand; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

    void setBlendFunc(const BlendFunc& blendFunc);
    const BlendFunc& getBlendFunc() const { return _blend; }

    GLenum getPrimitiveType() const;
    ssize_t getIndexCount() const;
    // Indices are 16-bit, so one part can address vertices 0 to 65535 at most.
    GLenum getIndexFormat() const { return GL_UNSIGNED_SHORT; }
    GLuint getIndexBuffer() const;

    // Returns the stored box, which is recomputed when the index data or skin changes, not on this
    // call.
    const AABB& getAABB() const { return _aabb; }
    // Stores the flag only; blend function and render command stay as they are.
    void setTransparent(bool transparent) { _isTransparent = transparent; }
    bool isTransparent() const { return _isTransparent; }
    // Holds a single callback: a new one replaces the last, and an empty one turns notification
    // off.
    void setVisibilityCallback(const std::function<void()>& callback) { _visibleChanged = callback; }

protected:
    Mesh() = default;
    // Protected, so outside code cannot delete a mesh or put one on the stack; its lifetime runs
    // through retain and release.
    ~Mesh() override;

    void updateAABB();
    void refreshCommand();

    Texture2D* _texture = nullptr;
    MeshSkin* _skin = nullptr;
    bool _visible = true;
    bool _isTransparent = false;
    std::string _name;
    MeshIndexData* _meshIndexData = nullptr;
    // The vertices of that part, held for as long as the mesh draws it.
    MeshVertexData* _meshVertexData = nullptr;
    GLProgramState* _glProgramState = nullptr;
    MeshCommand _meshCommand;
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    AABB _aabb;
    std::function<void()> _visibleChanged;
};

} // namespace talp
