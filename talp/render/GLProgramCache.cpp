/*
 * Keeps shader programs in a map from string key to reference-counted GLProgram, with one shared
 * instance made on demand. init fills the map with a GLProgram object for each row of a static
 * source table, but these carry only a deferred build, so no shader is compiled there. That
 * deferred build and reloadDefaultGLPrograms both end in buildBuiltin, which compiles, links and
 * logs failures. A key can also map to null, once addGLProgram has emptied it, and the loops over
 * the map or the kinds allow for that.
 */
#include "talp/render/GLProgramCache.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/platform/Configuration.h"
#include "talp/render/BuiltinShaders.h"
#include "talp/render/GLProgram.h"

#include <cstdio>
#include <new>

namespace talp {

namespace {

GLProgramCache* s_sharedGLProgramCache = nullptr;

struct BuiltinProgram
{
    const char* key;
    const char* vertex;
    const char* fragment;
    bool lit; // built with the light-count macro header
};

// The row position is the kind number, so rows must stay in order and match kBuiltinProgramCount.
// The index is not checked here: callers pass 0 to 23 or test the range first, as
// builtinProgramKey does.
const BuiltinProgram& builtin(int kind)
{
    using namespace shaders;
    static const BuiltinProgram table[GLProgramCache::kBuiltinProgramCount] = {
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, positionTextureColorVert, positionTextureColorFrag, false},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, positionTextureColorNoMVPVert, positionTextureColorFrag,
         false},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, positionTextureColorVert, alphaTestFrag, false},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, positionTextureColorNoMVPVert, alphaTestFrag, false},
        {GLProgram::SHADER_NAME_POSITION_COLOR, positionColorVert, colorFrag, false},
        {GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, positionTextureColorNoMVPVert, colorFrag, false},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE, positionTextureVert, textureFrag, false},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, positionTextureVert, textureUColorFrag, false},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, positionTextureColorVert, textureA8ColorFrag, false},
        {GLProgram::SHADER_NAME_POSITION_U_COLOR, positionUColorVert, colorFrag, false},
        {GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, positionLengthColorVert, lengthColorFrag, false},
        {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, positionTextureColorVert, labelDistanceFieldFrag, false},
        {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, positionTextureColorVert, labelDistanceGlowFrag, false},
        {GLProgram::SHADER_NAME_LABEL_NORMAL, positionTextureColorVert, labelNormalFrag, false},
        {GLProgram::SHADER_NAME_LABEL_OUTLINE, positionTextureColorVert, labelOutlineFrag, false},
        {GLProgram::SHADER_3D_POSITION, position3DTextureVert, color3DFrag, false},
        {GLProgram::SHADER_3D_POSITION_TEXTURE, position3DTextureVert, texture3DFrag, false},
        {GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, skin3DTextureVert, texture3DFrag, false},
        {GLProgram::SHADER_3D_POSITION_NORMAL, position3DLitVert, lit3DFrag, true},
        {GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE, position3DLitVert, litTexture3DFrag, true},
        {GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE, skin3DLitVert, litTexture3DFrag, true},
        // The label's plain text (kinds 13 and 11) in the quad batch, its text colour per vertex:
        // while the label's quad colour or its text colour is white, the pixels of FLabel and FDF.
        {GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP, positionTextureColorNoMVPVert, textureA8ColorFrag, false},
        {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL_NO_MVP, positionTextureColorNoMVPVert, labelDFBatchFrag,
         false},
        {GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP_U_COLOR, positionTextureNoMVPVert, textureA8UColorFrag, false},
    };
    return table[kind];
}

// Kind 9 (position with a uniform colour) also answers to the old attribute name.
constexpr int kPositionUColorKind = 9;

// Reads the limits from the configuration on each call, so a rebuild picks up the current ones.
// With limits of 1, 2 and 0 the text defines MAX_DIRECTIONAL_LIGHT_NUM as 1, MAX_POINT_LIGHT_NUM
// as 2 and MAX_SPOT_LIGHT_NUM as 0.
std::string lightHeader()
{
    Configuration* conf = Configuration::getInstance();
    char def[256];
    snprintf(def, sizeof(def),
             "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n\n#define MAX_POINT_LIGHT_NUM %d \n\n#define MAX_SPOT_LIGHT_NUM "
             "%d \n",
             conf->getMaxDirLightsInShader(), conf->getMaxPointLightsInShader(), conf->getMaxSpotLightsInShader());
    return def;
}

bool buildBuiltin(GLProgram* program, int kind)
{
    const BuiltinProgram& b = builtin(kind);
    bool ok;
    if (b.lit) {
        // The macros must precede the source that uses them, and both stages get the same header
        // so that their light counts agree.
        const std::string header = lightHeader();
        ok = program->initWithByteArrays((header + b.vertex).c_str(), (header + b.fragment).c_str());
    } else {
        ok = program->initWithByteArrays(b.vertex, b.fragment);
    }
    if (ok) {
        // GL applies attribute bindings at link time, so this has to come between compiling and
        // linking.
        if (kind == kPositionUColorKind) program->bindAttribLocation("aVertex", GLProgram::VERTEX_ATTRIB_POSITION);
        ok = program->link();
        if (!ok) talp::logError("GLProgramCache: \"%s\" failed to link: %s", b.key, program->getProgramLog().c_str());
        program->updateUniforms();
    } else {
        // Either stage may have failed, so both logs are printed one after the other.
        talp::logError("GLProgramCache: \"%s\" failed to compile: %s%s", b.key, program->getVertexShaderLog().c_str(),
                       program->getFragmentShaderLog().c_str());
    }
    return ok;
}

} // namespace

// The caller gets a borrowed pointer and must not release it. The result is null if allocation
// fails, and a later call then tries again.
GLProgramCache* GLProgramCache::getInstance()
{
    if (!s_sharedGLProgramCache) {
        s_sharedGLProgramCache = new (std::nothrow) GLProgramCache();
        if (s_sharedGLProgramCache && !s_sharedGLProgramCache->init()) {
            delete s_sharedGLProgramCache;
            s_sharedGLProgramCache = nullptr;
        }
    }
    return s_sharedGLProgramCache;
}

void GLProgramCache::destroyInstance()
{
    TP_SAFE_RELEASE_NULL(s_sharedGLProgramCache);
}

GLProgramCache::GLProgramCache() = default;

// Gives back the one reference the map holds for each program; entries emptied through
// addGLProgram are null and are skipped.
GLProgramCache::~GLProgramCache()
{
    for (auto& entry : _programs) {
        if (entry.second) entry.second->release();
    }
    _programs.clear();
}

bool GLProgramCache::init()
{
    loadDefaultGLPrograms();
    return true;
}

const char* GLProgramCache::builtinProgramKey(int kind)
{
    return kind >= 0 && kind < kBuiltinProgramCount ? builtin(kind).key : nullptr;
}

std::string GLProgramCache::lightMacroHeader() const
{
    return lightHeader();
}

bool GLProgramCache::buildBuiltinProgram(GLProgram* program, int kind)
{
    return buildBuiltin(program, kind);
}

// Keys already in the map are left alone, even those mapped to null, so a second call only fills
// gaps.
void GLProgramCache::loadDefaultGLPrograms()
{
    for (int kind = 0; kind < kBuiltinProgramCount; ++kind) {
        const char* key = builtin(kind).key;
        if (_programs.count(key)) continue;
        GLProgram* program = new (std::nothrow) GLProgram();
        if (!program) continue;
        // Compiled when first used: most games draw with a few of the built-in programs, and
        // compiling all of them took a sixth of the start-up.
        program->setDeferredBuild([kind](GLProgram* p) { buildBuiltin(p, kind); });
        // The map takes over the reference that came with new, hence no retain here, unlike in
        // addGLProgram.
        _programs.emplace(key, program);
    }
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (int kind = 0; kind < kBuiltinProgramCount; ++kind) {
        GLProgram* program = getGLProgram(builtin(kind).key);
        // A key a caller emptied or replaced by null has nothing to rebuild.
        if (!program) continue;
        // The same object is cleared and built again, so pointers held by program states stay
        // valid. The build happens at once here, not on first use.
        program->reset();
        buildBuiltinProgram(program, kind);
    }
}

// Null means either an unknown key or an emptied one. The pointer is borrowed, so a caller that
// keeps it must retain it.
GLProgram* GLProgramCache::getGLProgram(const std::string& key)
{
    auto it = _programs.find(key);
    return it != _programs.end() ? it->second : nullptr;
}

// Replaces, adds or empties an entry, holding one reference for the map. Null for a known key
// leaves the key present with a null program, which stops loadDefaultGLPrograms from filling it
// again; null for an unknown key does nothing.
void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    auto it = _programs.find(key);
    if (it != _programs.end()) {
        // The map already holds its reference to this program, and a second retain would never be
        // matched by a release.
        if (it->second == program) return;
        GLProgram* previous = it->second;
        _programs.erase(it);
        if (program) program->retain();
        if (previous) previous->release();
    } else {
        if (!program) return;
        program->retain();
    }
    _programs[key] = program;
}

} // namespace talp
