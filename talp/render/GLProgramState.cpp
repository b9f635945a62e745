/*
 * Stores the uniform and attribute values for one shader program and sends them to GL when
 * something is drawn. GLProgramState retains the program and keeps a UniformValue per location and
 * a VertexAttribValue per name, both pointing at records inside the program. Setters only store
 * values; apply selects the program, then sets the attributes, then the uniforms. Since a relink
 * replaces the records and may move locations, updateUniformsAndAttributes compares link
 * generations before values are looked up or applied, and carries them over by name.
 */
#include "talp/render/GLProgramState.h"

#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramStateCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Texture2D.h"

#include <cstring>
#include <new>

namespace talp {

// ---------------------------------------------------------------------------
// UniformValue

UniformValue::UniformValue()
{
    // The union is cleared whole, so a value applied before it was set sends zeros, whatever its
    // type.
    std::memset(&_value, 0, sizeof(_value));
}

// Both pointers are borrowed. The owning state keeps the program alive and repoints the uniform
// record after a relink.
UniformValue::UniformValue(Uniform* uniform, GLProgram* glprogram) : _uniform(uniform), _glprogram(glprogram)
{
    std::memset(&_value, 0, sizeof(_value));
}

UniformValue::UniformValue(const UniformValue& o) : _uniform(o._uniform), _glprogram(o._glprogram)
{
    // The assignment below first calls freeCallback, which does nothing here because _useCallback
    // starts out false.
    std::memset(&_value, 0, sizeof(_value));
    *this = o;
}

UniformValue& UniformValue::operator=(const UniformValue& o)
{
    // Without this test, self-assignment would delete the callback and then try to copy it.
    if (this == &o) return *this;
    freeCallback();
    _uniform = o._uniform;
    _glprogram = o._glprogram;
    _useCallback = o._useCallback;
    if (o._useCallback) {
        // Each value owns its callback, so the function object is cloned; copying the pointer
        // would make two destructors delete the same object.
        _value.callback = new Callback(*o._value.callback);
    } else {
        _value = o._value;
    }
    return *this;
}

UniformValue::~UniformValue()
{
    freeCallback();
}

// Has to run before any write to the union: the callback pointer shares its bytes with the
// numbers, so overwriting it would leak the function object and leave _useCallback set over plain
// data.
void UniformValue::freeCallback()
{
    if (_useCallback) {
        delete _value.callback;
        _value.callback = nullptr;
        _useCallback = false;
    }
}

// The type is not checked. apply picks the union member by the uniform's GL type, so the setter
// must match it: a float stored for a GL_INT uniform would be sent as the integer with the same
// bits.
void UniformValue::setFloat(float value)
{
    freeCallback();
    _value.floatValue = value;
}

void UniformValue::setInt(int value)
{
    freeCallback();
    _value.intValue = value;
}

void UniformValue::setVec2(const Vec2& value)
{
    freeCallback();
    _value.v2Value[0] = value.x;
    _value.v2Value[1] = value.y;
}

void UniformValue::setVec3(const Vec3& value)
{
    freeCallback();
    _value.v3Value[0] = value.x;
    _value.v3Value[1] = value.y;
    _value.v3Value[2] = value.z;
}

void UniformValue::setVec4(const Vec4& value)
{
    freeCallback();
    _value.v4Value[0] = value.x;
    _value.v4Value[1] = value.y;
    _value.v4Value[2] = value.z;
    _value.v4Value[3] = value.w;
}

void UniformValue::setMat4(const Mat4& value)
{
    freeCallback();
    // Copies all 16 floats, so the caller's matrix may change or go away afterwards.
    std::memcpy(_value.matrixValue, value.m, sizeof(_value.matrixValue));
}

void UniformValue::setCallback(const Callback& callback)
{
    freeCallback();
    // The union can hold only a pointer, so the function object is copied to the heap and owned by
    // this value until freeCallback.
    _value.callback = new Callback(callback);
    _useCallback = true;
}

void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    freeCallback();
    _value.tex.textureId = textureId;
    _value.tex.textureUnit = textureUnit;
}

// Sends the stored value to GL. A callback takes over the whole upload, whatever the uniform's
// type, and an empty one is skipped.
void UniformValue::apply()
{
    if (!_uniform || !_glprogram) return;
    if (_useCallback) {
        if (*_value.callback) (*_value.callback)(_glprogram, _uniform);
        return;
    }
    const GLint location = _uniform->location;
    switch (_uniform->type) {
    case GL_SAMPLER_2D:
        // A sampler uniform takes the unit number, not the texture id. With texture 57 on unit 1,
        // the uniform is set to 1 and texture 57 is bound to unit 1.
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        GL::bindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
        break;
    case GL_INT:
        _glprogram->setUniformLocationWith1i(location, _value.intValue);
        break;
    case GL_FLOAT:
        _glprogram->setUniformLocationWith1f(location, _value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        _glprogram->setUniformLocationWith2f(location, _value.v2Value[0], _value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        _glprogram->setUniformLocationWith3f(location, _value.v3Value[0], _value.v3Value[1], _value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        _glprogram->setUniformLocationWith4f(location, _value.v4Value[0], _value.v4Value[1], _value.v4Value[2],
                                             _value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        _glprogram->setUniformLocationWithMatrix4fv(location, _value.matrixValue, 1);
        break;
    // Other types, such as GL_BOOL or GL_SAMPLER_CUBE, are not sent at all; a callback can set
    // them.
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// VertexAttribValue

VertexAttribValue::VertexAttribValue(VertexAttrib* vertexAttrib) : _vertexAttrib(vertexAttrib) {}

// Keeps the address and not the data, so the memory must stay valid until the draws are done. Any
// copy left by an earlier setData is freed.
void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    _pointer.size = size;
    _pointer.type = type;
    _pointer.normalized = normalized;
    _pointer.stride = stride;
    _pointer.pointer = pointer;
    _enabled = true;
    _ownedData.clear();
}

void VertexAttribValue::setData(GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* data,
                                size_t bytes)
{
    // The copy is made before setPointer, which clears _ownedData, the very buffer that data might
    // point into. Null data gives an empty range whatever the byte count.
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + (data ? bytes : 0));
    setPointer(size, type, normalized, stride, nullptr);
    _ownedData.swap(copy);
    // Taken after the swap, when _ownedData holds the new bytes.
    _pointer.pointer = _ownedData.empty() ? nullptr : _ownedData.data();
}

void VertexAttribValue::apply()
{
    // Attributes that were never set, or that the program no longer has, are skipped.
    if (!_enabled || !_vertexAttrib) return;
    // GL reads the pointer as a byte offset when a buffer is bound to GL_ARRAY_BUFFER, and as a
    // client address otherwise, so the binding at this moment matters.
    glVertexAttribPointer(_vertexAttrib->index, _pointer.size, _pointer.type, _pointer.normalized, _pointer.stride,
                          _pointer.pointer);
}

// ---------------------------------------------------------------------------
// GLProgramState

GLProgramState* GLProgramState::create(GLProgram* glprogram)
{
    // The result is autoreleased, so a caller that wants to keep it must retain it. A null program
    // makes init fail and gives null.
    auto ret = new (std::nothrow) GLProgramState();
    if (ret && ret->init(glprogram)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* glprogram)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(glprogram);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(glProgramName);
    return program ? getOrCreateWithGLProgram(program) : nullptr;
}

GLProgramState::GLProgramState() = default;

GLProgramState::~GLProgramState()
{
    if (_glprogram) _glprogram->release();
}

// Retains the program and makes one zeroed value per user uniform and one disabled entry per
// attribute. A program that is not built yet may have no records to offer;
// updateUniformsAndAttributes adds them once the link generation changes.
bool GLProgramState::init(GLProgram* glprogram)
{
    // A state without a program would only ever crash the draw that applies it.
    if (!glprogram) return false;
    _glprogram = glprogram;
    _glprogram->retain();
    _linkGeneration = glprogram->getLinkGeneration();

    for (auto& attrib : _glprogram->_vertexAttribs) {
        _attributes[attrib.first] = VertexAttribValue(&attrib.second);
    }
    for (auto& uniform : _glprogram->_userUniforms) {
        _uniforms[uniform.second.location] = UniformValue(&uniform.second, _glprogram);
        _uniformsByName[uniform.first] = uniform.second.location;
    }
    return true;
}

// Drops the program and the values tied to it. The name lookup is cleared by setGLProgram, the
// caller.
void GLProgramState::resetGLProgram()
{
    if (_glprogram) _glprogram->release();
    _glprogram = nullptr;
    _uniforms.clear();
    _attributes.clear();
    _textureUnitIndex = 1;
}

// Null or the current program changes nothing. Otherwise the uniform and attribute values set so
// far are lost, and callers must set them again for the new program.
void GLProgramState::setGLProgram(GLProgram* glprogram)
{
    if (!glprogram || _glprogram == glprogram) return;
    resetGLProgram();
    // The lookups by name must follow the new program's records.
    _uniformsByName.clear();
    _uniformAttributeValueDirty = true;
    init(glprogram);
}

// Brings the state in line with the program in two stages: after a relink it rebuilds the maps by
// name, and whenever the dirty flag is set it looks up the records again and recomputes the
// attribute mask. When neither applies it costs two comparisons. The program must not be null.
void GLProgramState::updateUniformsAndAttributes()
{
    const unsigned generation = _glprogram->getLinkGeneration();
    if (generation != _linkGeneration) {
        // Relinked (after a lost context): the old records are gone and the
        // locations may have moved, so the values follow their names.
        std::unordered_map<GLint, UniformValue> moved;
        for (auto it = _uniformsByName.begin(); it != _uniformsByName.end();) {
            Uniform* uniform = _glprogram->getUniform(it->first);
            auto old = _uniforms.find(it->second);
            // Uniforms that the relinked program no longer has are forgotten together with their
            // values.
            if (!uniform || old == _uniforms.end()) {
                it = _uniformsByName.erase(it);
                continue;
            }
            UniformValue value = old->second;
            // The old record is gone, so the value must point at the new one before it is stored.
            value._uniform = uniform;
            moved[uniform->location] = value;
            it->second = uniform->location;
            ++it;
        }
        _uniforms.swap(moved);
        // What the state was made before (a program not built yet for want of a GL context)
        // it takes from the program as it is now.
        for (auto& uniform : _glprogram->_userUniforms) {
            // emplace succeeds only for names not known yet, so values that were just moved are
            // not reset to zero.
            if (_uniformsByName.emplace(uniform.first, uniform.second.location).second)
                _uniforms[uniform.second.location] = UniformValue(&uniform.second, _glprogram);
        }
        // Known attributes keep their settings; their record pointers are refreshed by the pass
        // below, which the dirty flag set here forces.
        for (auto& attrib : _glprogram->_vertexAttribs)
            _attributes.emplace(attrib.first, VertexAttribValue(&attrib.second));
        _linkGeneration = generation;
        _uniformAttributeValueDirty = true;
    }
    if (!_uniformAttributeValueDirty) return;
    for (auto& entry : _uniformsByName) {
        auto it = _uniforms.find(entry.second);
        if (it != _uniforms.end()) it->second._uniform = _glprogram->getUniform(entry.first);
    }
    _vertexAttribsFlags = 0;
    for (auto& entry : _attributes) {
        entry.second._vertexAttrib = _glprogram->getVertexAttrib(entry.first);
        // One bit per attribute index: index 3 sets bit 3, value 8. The remainder keeps the shift
        // within the 32-bit mask.
        if (entry.second._enabled && entry.second._vertexAttrib)
            _vertexAttribsFlags |= 1u << (entry.second._vertexAttrib->index % 32);
    }
    _uniformAttributeValueDirty = false;
}

// The order matters: applyGLProgram refreshes the records and the attribute mask that the other
// two read, and GL uniform calls act on the program in use.
void GLProgramState::apply(const Mat4& modelView)
{
    applyGLProgram(modelView);
    applyAttributes();
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    updateUniformsAndAttributes();
    _glprogram->use();
    _glprogram->setUniformsForBuiltins(modelView);
}

// Pass false when the caller enables the vertex arrays itself. If no attribute has been set,
// neither the arrays nor the pointers are touched.
void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    if (_vertexAttribsFlags == 0) return;
    if (applyAttribFlags) GL::enableVertexAttribs(_vertexAttribsFlags);
    for (auto& attribute : _attributes)
        attribute.second.apply();
}

void GLProgramState::applyUniforms()
{
    for (auto& uniform : _uniforms)
        uniform.second.apply();
}

// Refreshes first so that a relink cannot give a stale entry. The returned pointer leads into the
// map, so it must not be kept across setGLProgram or a relink.
UniformValue* GLProgramState::getUniformValue(const std::string& uniformName)
{
    updateUniformsAndAttributes();
    auto itName = _uniformsByName.find(uniformName);
    if (itName == _uniformsByName.end()) return nullptr;
    auto it = _uniforms.find(itName->second);
    return it != _uniforms.end() ? &it->second : nullptr;
}

// A location holds only for the current link. Code that keeps one across a relink may reach
// another uniform or none, while a name still finds its value.
UniformValue* GLProgramState::getUniformValue(GLint uniformLocation)
{
    updateUniformsAndAttributes();
    auto it = _uniforms.find(uniformLocation);
    return it != _uniforms.end() ? &it->second : nullptr;
}

// Returns null when the program has no such attribute. The mask bit is set directly, so no dirty
// pass is needed.
VertexAttribValue* GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type,
                                                          GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    auto it = _attributes.find(name);
    if (it == _attributes.end() || !it->second._vertexAttrib) return nullptr;
    it->second.setPointer(size, type, normalized, stride, pointer);
    _vertexAttribsFlags |= 1u << (it->second._vertexAttrib->index % 32);
    return &it->second;
}

VertexAttribValue* GLProgramState::setVertexAttribData(const std::string& name, GLint size, GLenum type,
                                                       GLboolean normalized, GLsizei stride, const void* data,
                                                       size_t bytes)
{
    // This call finds the attribute and sets its mask bit; the null pointer is replaced by the
    // copied bytes just below.
    VertexAttribValue* value = setVertexAttribPointer(name, size, type, normalized, stride, nullptr);
    if (value) value->setData(size, type, normalized, stride, data, bytes);
    return value;
}

// Like the other setters by name, it ignores a name the program does not have.
void GLProgramState::setUniformInt(const std::string& uniformName, int value)
{
    if (auto v = getUniformValue(uniformName)) v->setInt(value);
}
void GLProgramState::setUniformFloat(const std::string& uniformName, float value)
{
    if (auto v = getUniformValue(uniformName)) v->setFloat(value);
}
void GLProgramState::setUniformVec2(const std::string& uniformName, const Vec2& value)
{
    if (auto v = getUniformValue(uniformName)) v->setVec2(value);
}
void GLProgramState::setUniformVec3(const std::string& uniformName, const Vec3& value)
{
    if (auto v = getUniformValue(uniformName)) v->setVec3(value);
}
void GLProgramState::setUniformVec4(const std::string& uniformName, const Vec4& value)
{
    if (auto v = getUniformValue(uniformName)) v->setVec4(value);
}
void GLProgramState::setUniformMat4(const std::string& uniformName, const Mat4& value)
{
    if (auto v = getUniformValue(uniformName)) v->setMat4(value);
}
void GLProgramState::setUniformCallback(const std::string& uniformName, const UniformValue::Callback& callback)
{
    if (auto v = getUniformValue(uniformName)) v->setCallback(callback);
}
void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    if (auto v = getUniformValue(uniformName)) assignTexture(v, textureId);
}

// The setters by location likewise ignore an unknown one, including the -1 GL gives for a missing
// uniform.
void GLProgramState::setUniformInt(GLint uniformLocation, int value)
{
    if (auto v = getUniformValue(uniformLocation)) v->setInt(value);
}
void GLProgramState::setUniformFloat(GLint uniformLocation, float value)
{
    if (auto v = getUniformValue(uniformLocation)) v->setFloat(value);
}
void GLProgramState::setUniformVec2(GLint uniformLocation, const Vec2& value)
{
    if (auto v = getUniformValue(uniformLocation)) v->setVec2(value);
}
void GLProgramState::setUniformVec3(GLint uniformLocation, const Vec3& value)
{
    if (auto v = getUniformValue(uniformLocation)) v->setVec3(value);
}
void GLProgramState::setUniformVec4(GLint uniformLocation, const Vec4& value)
{
    if (auto v = getUniformValue(uniformLocation)) v->setVec4(value);
}
void GLProgramState::setUniformMat4(GLint uniformLocation, const Mat4& value)
{
    if (auto v = getUniformValue(uniformLocation)) v->setMat4(value);
}
void GLProgramState::setUniformCallback(GLint uniformLocation, const UniformValue::Callback& callback)
{
    if (auto v = getUniformValue(uniformLocation)) v->setCallback(callback);
}
void GLProgramState::setUniformTexture(GLint uniformLocation, GLuint textureId)
{
    if (auto v = getUniformValue(uniformLocation)) assignTexture(v, textureId);
}

// Only the texture's GL name is stored, with no reference taken, so the caller must keep the
// texture alive while the state is drawn with.
void GLProgramState::setUniformTexture(const std::string& uniformName, Texture2D* texture)
{
    if (texture) setUniformTexture(uniformName, texture->getName());
}

void GLProgramState::setUniformTexture(GLint uniformLocation, Texture2D* texture)
{
    if (texture) setUniformTexture(uniformLocation, texture->getName());
}

// Gives each sampler name a texture unit on first use and keeps it there. Starting from 1, the
// first name gets unit 1 and the second unit 2; setting the first again changes its texture but
// stays on unit 1.
void GLProgramState::assignTexture(UniformValue* value, GLuint textureId)
{
    // The unit is remembered by the record's name, so without a record nothing can be assigned.
    if (!value->_uniform) return;
    const std::string& name = value->_uniform->name;
    auto it = _boundTextureUnits.find(name);
    if (it != _boundTextureUnits.end()) {
        value->setTexture(textureId, static_cast<GLuint>(it->second));
    } else {
        value->setTexture(textureId, static_cast<GLuint>(_textureUnitIndex));
        _boundTextureUnits[name] = _textureUnitIndex++;
    }
}

} // namespace talp
