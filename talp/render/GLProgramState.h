// A shader program together with the values its user uniforms and vertex
// attributes take when something is drawn with it. Nodes hold one of these and
// render commands apply it just before drawing.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vec4.h"
#include "talp/render/GLProgram.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace talp {

class Texture2D;

class UniformValue
{
    friend class GLProgramState;

public:
    using Callback = std::function<void(GLProgram*, Uniform*)>;

    UniformValue();
    UniformValue(Uniform* uniform, GLProgram* glprogram);
    UniformValue(const UniformValue& o);
    UniformValue& operator=(const UniformValue& o);
    ~UniformValue();

    void setFloat(float value);
    void setInt(int value);
    void setVec2(const Vec2& value);
    void setVec3(const Vec3& value);
    void setVec4(const Vec4& value);
    void setMat4(const Mat4& value);
    void setCallback(const Callback& callback);
    void setTexture(GLuint textureId, GLuint textureUnit);

    void apply();

    const Uniform* getUniform() const { return _uniform; }
    bool usesCallback() const { return _useCallback; }

protected:
    void freeCallback();

    Uniform* _uniform = nullptr;
    GLProgram* _glprogram = nullptr;
    bool _useCallback = false;

    union U {
        float floatValue;
        int intValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrixValue[16];
        struct
        {
            GLuint textureId;
            GLuint textureUnit;
        } tex;
        Callback* callback;
    } _value;
};

class VertexAttribValue
{
    friend class GLProgramState;

public:
    explicit VertexAttribValue(VertexAttrib* vertexAttrib = nullptr);

    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer);
    // Points the attribute at a copy of the bytes that the value keeps.
    void setData(GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* data, size_t bytes);
    void apply();

    const VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    bool isEnabled() const { return _enabled; }

protected:
    VertexAttrib* _vertexAttrib;
    bool _useCallback = false;
    bool _enabled = false;
    struct
    {
        GLint size;
        GLenum type;
        GLboolean normalized;
        GLsizei stride;
        GLvoid* pointer;
    } _pointer = {0, 0, GL_FALSE, 0, nullptr};
    std::vector<unsigned char> _ownedData;
};

class GLProgramState : public Ref
{
public:
    // A new state of its own for the program.
    static GLProgramState* create(GLProgram* glprogram);
    // The state shared by every user of the program, from the state cache.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* glprogram);
    // The shared state of the program cached under that key; null when no such program.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName);

    GLProgramState();
    virtual ~GLProgramState();

    bool init(GLProgram* program);
    void setGLProgram(GLProgram* glprogram);
    GLProgram* getGLProgram() const { return _glprogram; }

    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    ssize_t getUniformCount() const { return static_cast<ssize_t>(_uniforms.size()); }
    ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }
    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }

    UniformValue* getUniformValue(const std::string& uniformName);
    UniformValue* getUniformValue(GLint uniformLocation);

    VertexAttribValue* setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                              GLsizei stride, GLvoid* pointer);
    // As above with client-side data that the state copies and keeps until the attribute
    // is set again (callers such as scripts cannot keep their arrays alive for the draws).
    VertexAttribValue* setVertexAttribData(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                           GLsizei stride, const void* data, size_t bytes);

    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    void setUniformCallback(const std::string& uniformName, const UniformValue::Callback& callback);
    void setUniformTexture(const std::string& uniformName, GLuint textureId);
    // Null is ignored.
    void setUniformTexture(const std::string& uniformName, Texture2D* texture);

    void setUniformInt(GLint uniformLocation, int value);
    void setUniformFloat(GLint uniformLocation, float value);
    void setUniformVec2(GLint uniformLocation, const Vec2& value);
    void setUniformVec3(GLint uniformLocation, const Vec3& value);
    void setUniformVec4(GLint uniformLocation, const Vec4& value);
    void setUniformMat4(GLint uniformLocation, const Mat4& value);
    void setUniformCallback(GLint uniformLocation, const UniformValue::Callback& callback);
    void setUniformTexture(GLint uniformLocation, GLuint textureId);
    void setUniformTexture(GLint uniformLocation, Texture2D* texture);

protected:
    void resetGLProgram();
    void updateUniformsAndAttributes();
    void assignTexture(UniformValue* value, GLuint textureId);

    bool _uniformAttributeValueDirty = true;
    std::unordered_map<std::string, GLint> _uniformsByName;
    std::unordered_map<GLint, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    std::unordered_map<std::string, int> _boundTextureUnits;
    int _textureUnitIndex = 1;
    uint32_t _vertexAttribsFlags = 0;
    GLProgram* _glprogram = nullptr;
    // Link generation of the program the records point into.
    unsigned _linkGeneration = 0;
};

} // namespace talp
