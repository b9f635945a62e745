// One linked OpenGL ES 2.0 shader program. Every source gets a common header
// (precision defaults and the built-in TP_ uniforms), the engine's attribute
// names are bound to fixed indices, and uniform uploads skip values that did
// not change since the last one sent to the same location.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Ref.h"
#include "talp/platform/GLExtensions.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace talp {

struct VertexAttrib
{
    GLuint index;
    GLint size;
    GLenum type;
    std::string name;
};

struct Uniform
{
    GLint location;
    GLint size;
    GLenum type;
    std::string name;
};

class GLProgram : public Ref
{
    friend class GLProgramState;

public:
    enum
    {
        VERTEX_ATTRIB_POSITION,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_TEX_COORD1,
        VERTEX_ATTRIB_TEX_COORD2,
        VERTEX_ATTRIB_TEX_COORD3,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_MAX,
    };

    enum
    {
        UNIFORM_AMBIENT_COLOR,
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    // Keys of the built-in programs in the program cache.
    static const char* SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* SHADER_NAME_POSITION_COLOR;
    static const char* SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* SHADER_NAME_POSITION_TEXTURE;
    static const char* SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* SHADER_NAME_POSITION_U_COLOR;
    static const char* SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* SHADER_NAME_LABEL_NORMAL;
    static const char* SHADER_NAME_LABEL_OUTLINE;
    static const char* SHADER_3D_POSITION;
    static const char* SHADER_3D_POSITION_TEXTURE;
    static const char* SHADER_3D_SKINPOSITION_TEXTURE;
    static const char* SHADER_3D_POSITION_NORMAL;
    static const char* SHADER_3D_POSITION_NORMAL_TEXTURE;
    static const char* SHADER_3D_SKINPOSITION_NORMAL_TEXTURE;
    // Plain label text in the renderer's quad batch: the vertices come moved by their
    // model-view, and the text colour comes with each vertex instead of a uniform.
    static const char* SHADER_NAME_LABEL_NORMAL_NO_MVP;
    static const char* SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL_NO_MVP;
    // Plain label text of the quad batch whose vertices all carry one colour, given instead
    // as the uniform u_color: the renderer's choice for such a run.
    static const char* SHADER_NAME_LABEL_NORMAL_NO_MVP_U_COLOR;

    static const char* UNIFORM_NAME_AMBIENT_COLOR;
    static const char* UNIFORM_NAME_P_MATRIX;
    static const char* UNIFORM_NAME_MV_MATRIX;
    static const char* UNIFORM_NAME_MVP_MATRIX;
    static const char* UNIFORM_NAME_NORMAL_MATRIX;
    static const char* UNIFORM_NAME_TIME;
    static const char* UNIFORM_NAME_SIN_TIME;
    static const char* UNIFORM_NAME_COS_TIME;
    static const char* UNIFORM_NAME_RANDOM01;
    static const char* UNIFORM_NAME_SAMPLER0;
    static const char* UNIFORM_NAME_SAMPLER1;
    static const char* UNIFORM_NAME_SAMPLER2;
    static const char* UNIFORM_NAME_SAMPLER3;
    static const char* UNIFORM_NAME_ALPHA_TEST_VALUE;

    static const char* ATTRIBUTE_NAME_COLOR;
    static const char* ATTRIBUTE_NAME_POSITION;
    static const char* ATTRIBUTE_NAME_TEX_COORD;
    static const char* ATTRIBUTE_NAME_TEX_COORD1;
    static const char* ATTRIBUTE_NAME_TEX_COORD2;
    static const char* ATTRIBUTE_NAME_TEX_COORD3;
    static const char* ATTRIBUTE_NAME_NORMAL;
    static const char* ATTRIBUTE_NAME_BLEND_WEIGHT;
    static const char* ATTRIBUTE_NAME_BLEND_INDEX;

    // Compiled, linked and with its built-in uniforms found; null (with the
    // compiler or linker message logged) when either step fails.
    static GLProgram* createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    GLProgram();
    virtual ~GLProgram();
    virtual std::string getDescription() const;

    // Compiles and attaches; false when a shader does not compile (its log stays readable).
    bool initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);
    bool link();
    void updateUniforms();
    void use();
    // Forgets the GL objects without deleting them, after the context was lost.
    void reset();

    void bindAttribLocation(const std::string& attributeName, GLuint index) const;
    GLint getAttribLocation(const std::string& attributeName) const;
    GLint getUniformLocation(const std::string& attributeName) const;
    GLint getUniformLocationForName(const char* name) const;
    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    const std::unordered_map<std::string, Uniform>& getUniforms() const
    {
        buildIfDeferred();
        return _userUniforms;
    }
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const
    {
        buildIfDeferred();
        return _vertexAttribs;
    }

    GLuint getProgram() const
    {
        buildIfDeferred();
        return _program;
    }
    // Grows with every successful link; the records handed out before belong to an older one.
    unsigned getLinkGeneration() const
    {
        buildIfDeferred();
        return _linkGeneration;
    }
    GLint getBuiltinUniformLocation(int index) const
    {
        buildIfDeferred();
        return _builtInUniforms[index];
    }

    // Leaves compiling and linking to the first call that needs the GL program: `build` runs
    // then, once, with the program that was in use kept in use. The cache's built-in programs
    // wait so, since a game draws with few of them. initWithByteArrays and reset drop a build
    // still waiting.
    void setDeferredBuild(std::function<void(GLProgram*)> build);
    bool isBuildDeferred() const { return static_cast<bool>(_deferredBuild); }

    std::string getVertexShaderLog() const;
    std::string getFragmentShaderLog() const;
    std::string getProgramLog() const;

    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith2iv(GLint location, GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith3iv(GLint location, GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith4iv(GLint location, GLint* ints, unsigned int numberOfArrays);
    void setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);

    // Built-in uniforms with the driver's current model-view matrix.
    void setUniformsForBuiltins();
    void setUniformsForBuiltins(const Mat4& modelView);

protected:
    struct Flags
    {
        unsigned int usesTime : 1;
        unsigned int usesNormal : 1;
        unsigned int usesMVP : 1;
        unsigned int usesMV : 1;
        unsigned int usesP : 1;
        unsigned int usesRandom : 1;
    };

    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);
    // True when the bytes differ from those last sent to the location (and remembers them).
    bool updateUniformLocation(GLint location, const void* data, size_t bytes);
    void parseVertexAttribs();
    void parseUniforms();
    void clearValueCache();
    std::string logForOpenGLObject(GLuint object, bool isShader) const;
    void buildIfDeferred() const
    {
        if (_deferredBuild) runDeferredBuild();
    }
    void runDeferredBuild() const;

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX];
    Flags _flags;
    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
    std::unordered_map<GLint, std::vector<unsigned char>> _hashForUniforms;
    // The linker message of the last failed link (the program itself is gone).
    std::string _linkLog;
    unsigned _linkGeneration = 0;
    // Mutable: the const accessors build a deferred program too.
    mutable std::function<void(GLProgram*)> _deferredBuild;
};

} // namespace talp
