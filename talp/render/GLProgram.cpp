/*
 * Compiles shader sources behind a shared header, links them into a GL program and feeds its
 * uniforms. A program goes through initWithByteArrays, link and updateUniforms in that order: link
 * fills the tables of attributes and user uniforms, updateUniforms finds the built-in locations
 * and sets the flags that setUniformsForBuiltins follows. The setters pass through one cache of
 * bytes per location, so a value equal to the last one sent costs no GL call. A build can also be
 * deferred, in which case the first method that needs the program runs it.
 */
#include "talp/render/GLProgram.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Viewport.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/RenderHost.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace talp {

const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";
const char* GLProgram::SHADER_3D_POSITION_NORMAL = "Shader3DPositionNormal";
const char* GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE = "Shader3DPositionNormalTexture";
const char* GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE = "Shader3DSkinPositionNormalTexture";
const char* GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP = "ShaderLabelNormal_noMVP";
const char* GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL_NO_MVP = "ShaderLabelDFNormal_noMVP";
const char* GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP_U_COLOR = "ShaderLabelNormal_noMVP_uColor";

// These must match the spelling in kBuiltinBlock. TP_AmbientColor and TP_alpha_value are not
// declared there, so a shader that uses them has to declare them itself.
const char* GLProgram::UNIFORM_NAME_AMBIENT_COLOR = "TP_AmbientColor";
const char* GLProgram::UNIFORM_NAME_P_MATRIX = "TP_PMatrix";
const char* GLProgram::UNIFORM_NAME_MV_MATRIX = "TP_MVMatrix";
const char* GLProgram::UNIFORM_NAME_MVP_MATRIX = "TP_MVPMatrix";
const char* GLProgram::UNIFORM_NAME_NORMAL_MATRIX = "TP_NormalMatrix";
const char* GLProgram::UNIFORM_NAME_TIME = "TP_Time";
const char* GLProgram::UNIFORM_NAME_SIN_TIME = "TP_SinTime";
const char* GLProgram::UNIFORM_NAME_COS_TIME = "TP_CosTime";
const char* GLProgram::UNIFORM_NAME_RANDOM01 = "TP_Random01";
const char* GLProgram::UNIFORM_NAME_SAMPLER0 = "TP_Texture0";
const char* GLProgram::UNIFORM_NAME_SAMPLER1 = "TP_Texture1";
const char* GLProgram::UNIFORM_NAME_SAMPLER2 = "TP_Texture2";
const char* GLProgram::UNIFORM_NAME_SAMPLER3 = "TP_Texture3";
const char* GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "TP_alpha_value";

// All but the blend weight and blend index are bound to fixed indices in link(). The linker places
// those two, so their location has to be looked up.
const char* GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD1 = "a_texCoord1";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD2 = "a_texCoord2";
const char* GLProgram::ATTRIBUTE_NAME_TEX_COORD3 = "a_texCoord3";
const char* GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";
const char* GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
const char* GLProgram::ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";

namespace {

// The precision lines come first because they set the defaults for the rest of the text. A
// fragment shader has no default float precision of its own in GLSL ES.
const char* kVertexPrecision = "precision highp float;\n precision highp int;\n";
const char* kFragmentPrecision = "precision mediump float;\n precision mediump int;\n";
// Each uniform spells out its precision: the two stages have different defaults, and a uniform
// declared in both must have the same precision in each or the link fails.
const char* kBuiltinBlock = "uniform highp mat4 TP_PMatrix;\n"
                            "uniform highp mat4 TP_MVMatrix;\n"
                            "uniform highp mat4 TP_MVPMatrix;\n"
                            "uniform highp mat3 TP_NormalMatrix;\n"
                            "uniform mediump vec4 TP_Time;\n"
                            "uniform mediump vec4 TP_SinTime;\n"
                            "uniform mediump vec4 TP_CosTime;\n"
                            "uniform mediump vec4 TP_Random01;\n"
                            "uniform lowp sampler2D TP_Texture0;\n"
                            "uniform lowp sampler2D TP_Texture1;\n"
                            "uniform lowp sampler2D TP_Texture2;\n"
                            "uniform lowp sampler2D TP_Texture3;\n"
                            "//TP INCLUDES END\n\n";

// Shader files are found through the search paths like every other resource.
bool readTextFile(const std::string& filename, std::string* out)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    const std::string path = fileUtils->fullPathForFilename(filename);
    // On failure the output string is left as it was. The content is not checked, so an existing
    // empty file still counts as read.
    if (path.empty() || !fileUtils->isFileExist(path)) return false;
    *out = fileUtils->getStringFromFile(path);
    return true;
}

} // namespace

// Returns an autoreleased program that is linked and has its locations looked up, or null after
// logging why. A caller that keeps it must retain it.
GLProgram* GLProgram::createWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    auto ret = new (std::nothrow) GLProgram();
    if (ret && ret->initWithByteArrays(vShaderByteArray, fShaderByteArray)) {
        // A program that does not link cannot draw anything; handing it out
        // would report the failure as success.
        if (ret->link()) {
            // Locations exist only once the program is linked. This call also leaves the new
            // program bound.
            ret->updateUniforms();
            ret->autorelease();
            return ret;
        }
        // link() has already deleted the GL program here, so the log comes from the copy it saved.
        talp::logError("GLProgram: failed to link: %s", ret->getProgramLog().c_str());
    } else if (ret) {
        // initWithByteArrays returns only false, but it leaves the shader handles in place, so
        // asking each for its status again tells which stage failed.
        auto compiled = [](GLuint shader) {
            GLint status = GL_FALSE;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
            return status == GL_TRUE;
        };
        if (ret->_vertShader && !compiled(ret->_vertShader)) {
            talp::logError("GLProgram: vertex shader failed to compile: %s", ret->getVertexShaderLog().c_str());
        } else if (ret->_fragShader && !compiled(ret->_fragShader)) {
            talp::logError("GLProgram: fragment shader failed to compile: %s", ret->getFragmentShaderLog().c_str());
        } else {
            talp::logError("GLProgram: shader source missing");
        }
    }
    // The destructor frees whatever shaders and program were made before the failure. After a
    // failed allocation this deletes null, which does nothing.
    delete ret;
    return nullptr;
}

// Both files must be readable; one missing file gives null before any GL object is made.
GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    std::string vSource, fSource;
    if (!readTextFile(vShaderFilename, &vSource) || !readTextFile(fShaderFilename, &fSource)) {
        talp::logError("GLProgram: cannot read shader files \"%s\" and \"%s\"", vShaderFilename.c_str(),
                       fShaderFilename.c_str());
        return nullptr;
    }
    return createWithByteArrays(vSource.c_str(), fSource.c_str());
}

// -1 is GL's location for a uniform that does not exist, and updateUniformLocation drops it, so a
// new object sends nothing by mistake.
GLProgram::GLProgram()
{
    for (GLint& loc : _builtInUniforms)
        loc = -1;
    // With all flags clear, setUniformsForBuiltins sends nothing until updateUniforms has run.
    std::memset(&_flags, 0, sizeof(_flags));
}

// After a successful link the shader handles are already 0 and only the program is left to delete.
// A deferred build that never ran is dropped, not run.
GLProgram::~GLProgram()
{
    if (_vertShader) glDeleteShader(_vertShader);
    if (_fragShader) glDeleteShader(_fragShader);
    _vertShader = _fragShader = 0;
    if (_program) GL::deleteProgram(_program);
    clearValueCache();
}

// Prints the handles as they stand and does not trigger a deferred build.
std::string GLProgram::getDescription() const
{
    char buf[160];
    snprintf(buf, sizeof(buf), "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
             reinterpret_cast<size_t>(this), static_cast<int>(_program), static_cast<int>(_vertShader),
             static_cast<int>(_fragShader));
    return buf;
}

// The function is kept until runDeferredBuild calls it; initWithByteArrays and reset drop it
// unrun. Whatever it captures must stay valid until then.
void GLProgram::setDeferredBuild(std::function<void(GLProgram*)> build)
{
    _deferredBuild = std::move(build);
}

void GLProgram::runDeferredBuild() const
{
    // Asked for before the process has a GL context (a node made before the first view): a
    // build now would fail and leave the program broken once there is one, so it waits.
    if (!glGetString(GL_VERSION)) return;
    // Taken out before it is called: the build goes through methods such as use() that check for a
    // pending build, and would start itself again. The explicit null is needed because a
    // moved-from function has an unspecified state.
    auto build = std::move(_deferredBuild);
    _deferredBuild = nullptr;
    // Asked of GL itself; 0, when nothing is bound, is restored like any other program.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    build(const_cast<GLProgram*>(this));
    // Linking binds the new program; a caller in the middle of drawing with another keeps it.
    GL::useProgram(static_cast<GLuint>(previous));
}

// Compiles and attaches but does not link. A null source leaves its stage out without failing
// here. On a compile failure the handles stay, so that the logs can be read, and the destructor
// frees them. The old handles are overwritten, so call it on an object that holds none.
bool GLProgram::initWithByteArrays(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    _deferredBuild = nullptr;
    _program = glCreateProgram();
    _vertShader = _fragShader = 0;

    if (vShaderByteArray && !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray)) return false;
    if (fShaderByteArray && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) return false;
    if (_vertShader) glAttachShader(_program, _vertShader);
    if (_fragShader) glAttachShader(_program, _fragShader);
    // A new program starts with its uniforms at zero. Values remembered from an earlier one would
    // make equal new values look already sent.
    clearValueCache();
    return true;
}

// The caller still has to call link() and then updateUniforms(). When a file cannot be read, the
// object is unchanged and a pending deferred build stays pending.
bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    std::string vSource, fSource;
    if (!readTextFile(vShaderFilename, &vSource) || !readTextFile(fShaderFilename, &fSource)) return false;
    return initWithByteArrays(vSource.c_str(), fSource.c_str());
}

// The handle is written even when compiling fails, because the error log is read through it.
bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    if (!source) return false;
    *shader = glCreateShader(type);
    // GL joins the three strings into one shader. The source therefore cannot carry a #version
    // line, which must come before any other code, nor declare again a uniform of the shared
    // block.
    const GLchar* sources[] = {type == GL_VERTEX_SHADER ? kVertexPrecision : kFragmentPrecision, kBuiltinBlock, source};
    glShaderSource(*shader, 3, sources, nullptr);
    glCompileShader(*shader);
    GLint status = GL_FALSE;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

// Returns false with the log saved and the program deleted. On success the shader handles are
// released, so the compile logs can no longer be read.
bool GLProgram::link()
{
    static const struct
    {
        const char* name;
        GLuint index;
    } attributes[] = {
        {ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION},     {ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR},
        {ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD},   {ATTRIBUTE_NAME_TEX_COORD1, VERTEX_ATTRIB_TEX_COORD1},
        {ATTRIBUTE_NAME_TEX_COORD2, VERTEX_ATTRIB_TEX_COORD2}, {ATTRIBUTE_NAME_TEX_COORD3, VERTEX_ATTRIB_TEX_COORD3},
        {ATTRIBUTE_NAME_NORMAL, VERTEX_ATTRIB_NORMAL},
    };
    // GL applies these bindings only at the next link, so they must come first. Binding a name
    // that the shader does not use is harmless.
    for (const auto& a : attributes)
        glBindAttribLocation(_program, a.index, a.name);

    glLinkProgram(_program);
    GLint status = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        // The log goes away with the program, so it is copied before the delete. The zeroed handle
        // then makes getProgramLog return this copy.
        _linkLog = logForOpenGLObject(_program, false);
        GL::deleteProgram(_program);
        _program = 0;
        return false;
    }
    parseVertexAttribs();
    parseUniforms();
    // Counts successful links only. A location looked up before a link need not hold after it.
    ++_linkGeneration;
    // GL only marks attached shaders for deletion and frees them with the program. Zeroing the
    // handles keeps the destructor from deleting them a second time.
    if (_vertShader) glDeleteShader(_vertShader);
    if (_fragShader) glDeleteShader(_fragShader);
    _vertShader = _fragShader = 0;
    return true;
}

// Rebuilds the table from what the linker kept: an attribute that is declared but unused is not
// active and does not appear. Clearing first means the early returns leave an empty table, not an
// old one.
void GLProgram::parseVertexAttribs()
{
    _vertexAttribs.clear();
    GLint activeAttributes = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &activeAttributes);
    if (activeAttributes <= 0) return;
    GLint length = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &length);
    if (length <= 0) return;
    std::vector<GLchar> name(static_cast<size_t>(length) + 1);
    for (GLint i = 0; i < activeAttributes; ++i) {
        VertexAttrib attrib;
        GLsizei written = 0;
        glGetActiveAttrib(_program, i, length, &written, &attrib.size, &attrib.type, name.data());
        // The written length does not count the terminator, so this index is the end of the name.
        name[written] = '\0';
        attrib.name = name.data();
        // The position in the active list is not the location, so the location is asked for by
        // name.
        attrib.index = static_cast<GLuint>(glGetAttribLocation(_program, name.data()));
        _vertexAttribs[attrib.name] = attrib;
    }
}

// Collects the shader's own active uniforms by name. As with the attributes, those the linker
// removed are absent, and getUniform returns null for them.
void GLProgram::parseUniforms()
{
    _userUniforms.clear();
    GLint activeUniforms = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &activeUniforms);
    if (activeUniforms <= 0) return;
    GLint length = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &length);
    if (length <= 0) return;
    std::vector<GLchar> name(static_cast<size_t>(length) + 1);
    for (GLint i = 0; i < activeUniforms; ++i) {
        Uniform uniform;
        GLsizei written = 0;
        glGetActiveUniform(_program, i, length, &written, &uniform.size, &uniform.type, name.data());
        name[written] = '\0';
        // Every name with this prefix is left out, so getUniform does not find the engine's
        // uniforms; getUniformLocation still does. The built-in ones are kept in _builtInUniforms
        // instead.
        if (std::strncmp(name.data(), "TP_", 3) == 0) continue;
        std::string cut(name.data());
        // GL reports an array by its first element: u_offsets of 8 entries arrives as
        // "u_offsets[0]" with size 8 and is stored as "u_offsets". GL gives the same location for
        // both spellings. A longest name of 3 or less, terminator included, has no room for the
        // suffix.
        if (length > 3) {
            const size_t bracket = cut.rfind('[');
            if (bracket != std::string::npos) cut.erase(bracket);
        }
        uniform.name = cut;
        uniform.location = glGetUniformLocation(_program, cut.c_str());
        _userUniforms[uniform.name] = uniform;
    }
}

// Needs a linked program and must run again after each new link, as the locations may have moved.
void GLProgram::updateUniforms()
{
    // The order must follow the UNIFORM_ enumerators, since one index serves both. An enumerator
    // added without a name here would hand GL a null pointer.
    static const char* names[UNIFORM_MAX] = {
        UNIFORM_NAME_AMBIENT_COLOR, UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MV_MATRIX, UNIFORM_NAME_MVP_MATRIX,
        UNIFORM_NAME_NORMAL_MATRIX, UNIFORM_NAME_TIME,     UNIFORM_NAME_SIN_TIME,  UNIFORM_NAME_COS_TIME,
        UNIFORM_NAME_RANDOM01,      UNIFORM_NAME_SAMPLER0, UNIFORM_NAME_SAMPLER1,  UNIFORM_NAME_SAMPLER2,
        UNIFORM_NAME_SAMPLER3,
    };
    // Every shader declares the whole shared block, but a uniform it does not use gets -1. The
    // flags below therefore tell what the shader really reads.
    for (int i = 0; i < UNIFORM_MAX; ++i)
        _builtInUniforms[i] = glGetUniformLocation(_program, names[i]);

    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    _flags.usesNormal = _builtInUniforms[UNIFORM_NORMAL_MATRIX] != -1;
    // One flag stands for three uniforms. Those of them that are absent keep -1, and their values
    // are dropped on the way to GL.
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                      _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // glUniform calls write to the bound program, so it has to be bound before the samplers are
    // set.
    use();
    // Sampler n reads texture unit n: TP_Texture2 gets unit 2. This relies on the four sampler
    // enumerators being consecutive.
    for (int unit = 0; unit < 4; ++unit) {
        const GLint loc = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (loc != -1) setUniformLocationWith1i(loc, unit);
    }
}

// Call this before any of the uniform setters; they do not bind the program themselves.
void GLProgram::use()
{
    buildIfDeferred();
    GL::useProgram(_program);
}

// Forgets the GL objects without deleting them, which suits a lost context, where they are gone
// already. In a live context they would stay allocated. A pending deferred build is dropped too.
void GLProgram::reset()
{
    _deferredBuild = nullptr;
    _vertShader = _fragShader = 0;
    // These locations mean nothing, and the flags keep their old values, until updateUniforms has
    // run on a rebuilt program.
    for (GLint& loc : _builtInUniforms)
        loc = 0;
    _program = 0;
    clearValueCache();
}

// Takes effect at the next link only; the attributes of a program that is already linked stay
// where they are.
void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    buildIfDeferred();
    glBindAttribLocation(_program, index, attributeName.c_str());
}

// Gives -1 for a name that is not an active attribute.
GLint GLProgram::getAttribLocation(const std::string& attributeName) const
{
    buildIfDeferred();
    return glGetAttribLocation(_program, attributeName.c_str());
}

// Asks GL on every call and gives -1 for a name that is not active. The setters accept that and do
// nothing.
GLint GLProgram::getUniformLocation(const std::string& attributeName) const
{
    buildIfDeferred();
    return glGetUniformLocation(_program, attributeName.c_str());
}

// A null name gives -1, the same answer as an unknown one.
GLint GLProgram::getUniformLocationForName(const char* name) const
{
    buildIfDeferred();
    return name ? glGetUniformLocation(_program, name) : -1;
}

// An array is found by its name without "[0]". The pointer leads into the program's own table and
// is valid until the next successful link clears it.
Uniform* GLProgram::getUniform(const std::string& name)
{
    buildIfDeferred();
    auto it = _userUniforms.find(name);
    return it != _userUniforms.end() ? &it->second : nullptr;
}

// As with getUniform, the next successful link ends the life of the returned pointer.
VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    buildIfDeferred();
    auto it = _vertexAttribs.find(name);
    return it != _vertexAttribs.end() ? &it->second : nullptr;
}

std::string GLProgram::logForOpenGLObject(GLuint object, bool isShader) const
{
    GLint length = 0;
    if (isShader) {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // GL's length includes the terminator, and 0 means there is no log.
    if (length < 1) return std::string();
    std::vector<GLchar> log(static_cast<size_t>(length) + 1, '\0');
    GLsizei written = 0;
    if (isShader) {
        glGetShaderInfoLog(object, length, &written, log.data());
    } else {
        glGetProgramInfoLog(object, length, &written, log.data());
    }
    // Cut to the length GL wrote, so the result carries no trailing zero characters.
    return std::string(log.data(), static_cast<size_t>(written));
}

// Empty once link() has succeeded, since the shader handle is gone by then; read it before
// linking.
std::string GLProgram::getVertexShaderLog() const
{
    return _vertShader ? logForOpenGLObject(_vertShader, true) : std::string();
}

std::string GLProgram::getFragmentShaderLog() const
{
    return _fragShader ? logForOpenGLObject(_fragShader, true) : std::string();
}

// After a failed link the handle is 0 and the saved log is returned.
std::string GLProgram::getProgramLog() const
{
    return _program ? logForOpenGLObject(_program, false) : _linkLog;
}

// After this the next value for every location is sent, even an unchanged one. Needed whenever
// GL's values may no longer match the stored ones.
void GLProgram::clearValueCache()
{
    _hashForUniforms.clear();
}

// Tells whether the value has to be sent, and stores it if so. Setting 0.5 twice at one location
// returns true, then false. The value is recorded before the caller sends it, so the program must
// be bound: otherwise it lands in another program and later equal values are skipped here. A
// direct glUniform call also leaves this record out of date.
bool GLProgram::updateUniformLocation(GLint location, const void* data, size_t bytes)
{
    // Comes before the lookup because a build clears the stored values and fills in new ones.
    buildIfDeferred();
    if (location < 0) return false;
    auto it = _hashForUniforms.find(location);
    if (it == _hashForUniforms.end()) {
        const auto* p = static_cast<const unsigned char*>(data);
        _hashForUniforms.emplace(location, std::vector<unsigned char>(p, p + bytes));
        return true;
    }
    std::vector<unsigned char>& stored = it->second;
    // A value of another length than the stored one (an array sent with a
    // different count) replaces the block instead of being compared past its end.
    if (stored.size() == bytes && std::memcmp(stored.data(), data, bytes) == 0) return false;
    const auto* p = static_cast<const unsigned char*>(data);
    stored.assign(p, p + bytes);
    return true;
}

// Also used for samplers, where the integer is a texture unit and not a texture name.
void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1))) glUniform1i(location, i1);
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1))) glUniform1f(location, f1);
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    // Packed into one block so that a change in either component sends both.
    const GLfloat v[2] = {f1, f2};
    if (updateUniformLocation(location, v, sizeof(v))) glUniform2f(location, f1, f2);
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat v[3] = {f1, f2, f3};
    if (updateUniformLocation(location, v, sizeof(v))) glUniform3f(location, f1, f2, f3);
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat v[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, v, sizeof(v))) glUniform4f(location, f1, f2, f3, f4);
}

// The count is in vectors, not integers: 3 vectors are 6 integers, and the pointer must lead to
// that many, as all of them are copied and compared.
void GLProgram::setUniformLocationWith2iv(GLint location, GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 2 * numberOfArrays))
        glUniform2iv(location, static_cast<GLsizei>(numberOfArrays), ints);
}

void GLProgram::setUniformLocationWith3iv(GLint location, GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 3 * numberOfArrays))
        glUniform3iv(location, static_cast<GLsizei>(numberOfArrays), ints);
}

void GLProgram::setUniformLocationWith4iv(GLint location, GLint* ints, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, ints, sizeof(GLint) * 4 * numberOfArrays))
        glUniform4iv(location, static_cast<GLsizei>(numberOfArrays), ints);
}

// Here each element is a single float, so the count is the number of floats.
void GLProgram::setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * numberOfArrays))
        glUniform1fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

// Vectors are packed without padding: 2 of them are 6 floats, 24 bytes.
void GLProgram::setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 3 * numberOfArrays))
        glUniform3fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * numberOfArrays))
        glUniform4fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

// Matrices are column by column, 4 floats each. The transpose argument has to be GL_FALSE in
// OpenGL ES 2, so a row-major matrix must be turned beforehand.
void GLProgram::setUniformLocationWithMatrix2fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 4 * numberOfMatrices))
        glUniformMatrix2fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// Takes 9 packed floats per matrix, with no fourth element in a column; a Mat4 cannot be passed as
// it is.
void GLProgram::setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 9 * numberOfMatrices))
        glUniformMatrix3fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// The count is in matrices of 16 floats: a single one compares and stores 64 bytes.
void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * numberOfMatrices))
        glUniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// Takes the model-view matrix that the host holds at the moment of the call.
void GLProgram::setUniformsForBuiltins()
{
    setUniformsForBuiltins(RenderHost::get()->getModelViewMatrix());
}

// Sends the engine's uniforms that this shader uses, from the host's current projection and the
// given model-view matrix. The program must already be bound.
void GLProgram::setUniformsForBuiltins(const Mat4& matrixMV)
{
    buildIfDeferred();
    RenderHost* host = RenderHost::get();
    const Mat4& projection = host->getProjectionMatrix();
    // The viewport's guard band halves x and y in clip space; a factor of two changes no
    // rounding of the transform, so the window coordinates come out as without it.
    const float scaleX = viewport::clipScaleX();
    const float scaleY = viewport::clipScaleY();
    Mat4 banded;
    if (scaleX != 1.0f || scaleY != 1.0f) {
        banded = projection;
        // The matrix is stored by columns, so elements 0, 4, 8 and 12 form the x row and 1, 5, 9
        // and 13 the y row. The z and w rows stay untouched, which keeps depth and the perspective
        // divide the same.
        for (int column = 0; column < 4; ++column) {
            banded.m[column * 4 + 0] *= scaleX;
            banded.m[column * 4 + 1] *= scaleY;
        }
    }
    const Mat4& matrixP = scaleX != 1.0f || scaleY != 1.0f ? banded : projection;

    if (_flags.usesP) setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], matrixP.m, 1);
    if (_flags.usesMV) setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], matrixMV.m, 1);
    if (_flags.usesMVP) {
        // Model-view is applied to a vertex first, then the projection. The product uses the
        // scaled projection, so shaders that read either matrix agree on the position.
        const Mat4 matrixMVP = matrixP * matrixMV;
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], matrixMVP.m, 1);
    }
    if (_flags.usesNormal) {
        // Normals need the inverse transpose to stay perpendicular under uneven scaling: a model
        // stretched by 2 along x has the x of its normals multiplied by 0.5.
        Mat4 mvInverse = matrixMV;
        // Elements 12 to 14 are the translation, which has no meaning for a direction.
        mvInverse.m[12] = mvInverse.m[13] = mvInverse.m[14] = 0.0f;
        mvInverse.inverse();
        mvInverse.transpose();
        // Takes the upper three elements of the first three columns, skipping 3, 7 and 11.
        const GLfloat normalMat[9] = {mvInverse.m[0], mvInverse.m[1], mvInverse.m[2], mvInverse.m[4], mvInverse.m[5],
                                      mvInverse.m[6], mvInverse.m[8], mvInverse.m[9], mvInverse.m[10]};
        setUniformLocationWithMatrix3fv(_builtInUniforms[UNIFORM_NORMAL_MATRIX], normalMat, 1);
    }
    if (_flags.usesTime) {
        const float time = static_cast<float>(host->getElapsedTime());
        // At an elapsed time of 2 the shader gets 0.2, 2, 4 and 8.
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], time / 10.0f, time, time * 2, time * 4);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::sin(time));
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::cos(time));
    }
    if (_flags.usesRandom) {
        // This is 1 / 2^31, which maps rand() to 0 to 1 where RAND_MAX is 2^31 - 1. The top end
        // can be exactly 1, as the largest integers round up when converted to float.
        const float scale = 1.0f / 2147483648.0f;
        // New numbers are drawn on every call, so two draws in one frame differ. Separate
        // variables fix the order of the draws, which function arguments would leave open.
        const float x = std::rand() * scale;
        const float y = std::rand() * scale;
        const float z = std::rand() * scale;
        const float w = std::rand() * scale;
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], x, y, z, w);
    }
}

} // namespace talp
