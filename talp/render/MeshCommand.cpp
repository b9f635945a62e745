/*
 * Draws indexed meshes in runs or singly. In a run, preBatchDraw binds texture, blend and buffers,
 * batchDraw then sets each mesh's own state, uniforms and lights and draws it, and postBatchDraw
 * undoes the setup; execute does the whole sequence for one mesh. Culling and depth switches are
 * recorded in one file-wide struct, so a run has to end with a restore before unrelated drawing
 * starts. Light values pass through a file-wide staging area that is refilled for each mesh drawn
 * with normals.
 */
#include "talp/render/MeshCommand.h"

#include "talp/foundation/Vec3.h"
#include "talp/platform/Configuration.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"

#include <xxhash.h>

#include <cstring>
#include <vector>

namespace talp {

namespace {

// GL state the meshes of one run share: switched on by the first mesh that asks
// for it, switched off when the run ends.
struct SharedRenderState
{
    bool cullFaceEnabled = false;
    // 0 is not a GL face, so the first mesh of a run sends its own.
    GLenum cullFace = 0;
    bool depthTestEnabled = false;
};
SharedRenderState s_renderState;

// Staging for the light uniforms, sized to the configured maxima.
struct LightStaging
{
    std::vector<Vec3> dirColors, dirDirections;
    std::vector<Vec3> pointColors, pointPositions;
    std::vector<float> pointRangeInverses;
    std::vector<Vec3> spotColors, spotPositions, spotDirections;
    std::vector<float> spotInnerCos, spotOuterCos, spotRangeInverses;

    // Overwrites every slot, so lights of the mesh drawn before do not linger in slots this one
    // leaves unfilled. The vectors keep their capacity, so repeated calls with the same maxima do
    // not allocate.
    void reset(int dirs, int points, int spots)
    {
        auto fill3 = [](std::vector<Vec3>& v, int n) { v.assign(static_cast<size_t>(n), Vec3()); };
        auto fill1 = [](std::vector<float>& v, int n) { v.assign(static_cast<size_t>(n), 0.0f); };
        fill3(dirColors, dirs);
        fill3(dirDirections, dirs);
        fill3(pointColors, points);
        fill3(pointPositions, points);
        fill1(pointRangeInverses, points);
        fill3(spotColors, spots);
        fill3(spotPositions, spots);
        fill3(spotDirections, spots);
        fill1(spotInnerCos, spots);
        fill1(spotOuterCos, spots);
        fill1(spotRangeInverses, spots);
    }
};
LightStaging s_lights;

static_assert(sizeof(Vec3) == 3 * sizeof(float), "light arrays are uploaded as packed floats");

// Both conditions are needed: buildVAO calls the extension's functions without checking them, and
// GL::bindVAO ignores the request when the configuration says no.
bool usesVertexArrays()
{
    return Configuration::getInstance()->supportsVertexArrayObject() && glext::hasVertexArrayObject();
}

// The count is in vectors, not floats: 4 lights are 12 floats but are sent with a count of 4.
void upload3fv(GLProgram* program, const char* name, const std::vector<Vec3>& values)
{
    program->setUniformLocationWith3fv(program->getUniformLocationForName(name),
                                       reinterpret_cast<const GLfloat*>(values.data()),
                                       static_cast<unsigned int>(values.size()));
}

void upload1fv(GLProgram* program, const char* name, const std::vector<float>& values)
{
    program->setUniformLocationWith1fv(program->getUniformLocationForName(name), values.data(),
                                       static_cast<unsigned int>(values.size()));
}

} // namespace

MeshCommand::MeshCommand()
{
    _type = Type::MESH_COMMAND;
}

MeshCommand::~MeshCommand()
{
    releaseVAO();
}

// The comparison has to come before the assignments, which overwrite the old handles. It only sets
// a flag; the array is recorded again by the next preBatchDraw, so no GL call is made here.
void MeshCommand::init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
                       GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive, GLenum indexFormat,
                       int64_t indexCount, const Mat4& mv)
{
    // A recorded vertex array points at the old buffers and attribute layout.
    if (_vao && (vertexBuffer != _vertexBuffer || indexBuffer != _indexBuffer || glProgramState != _glProgramState))
        _vaoStale = true;
    _globalOrder = globalZOrder;
    _textureID = textureID;
    // Kept as a bare pointer and not retained, so the state must outlive the draws of this
    // command.
    _glProgramState = glProgramState;
    _blendType = blendType;
    _vertexBuffer = vertexBuffer;
    _indexBuffer = indexBuffer;
    _primitive = primitive;
    _indexFormat = indexFormat;
    _indexCount = indexCount;
    _mv = mv;
}

void MeshCommand::computeMaterialId(GLuint textureID, GLProgramState* glProgramState, GLuint vertexBuffer,
                                    GLuint indexBuffer, const BlendFunc& blend)
{
    // Packed by hand rather than hashed as a struct, whose padding bytes could give equal
    // materials different ids. With 8-byte pointers the key is 4 + 8 + 4 * 4 = 28 bytes. Colour,
    // palette, light mask and transform stay out of it because batchDraw sends them for each mesh.
    unsigned char key[4 + sizeof(void*) + 4 + 4 + 4 + 4];
    unsigned char* p = key;
    const uint32_t texture = textureID, vbo = vertexBuffer, ibo = indexBuffer, src = blend.src, dst = blend.dst;
    std::memcpy(p, &texture, 4);
    p += 4;
    std::memcpy(p, &glProgramState, sizeof(void*));
    p += sizeof(void*);
    std::memcpy(p, &vbo, 4);
    p += 4;
    std::memcpy(p, &ibo, 4);
    p += 4;
    std::memcpy(p, &src, 4);
    p += 4;
    std::memcpy(p, &dst, 4);
    _materialID = XXH32(key, sizeof(key), 0);
}

void MeshCommand::releaseVAO()
{
    if (_vao) {
        if (glext::deleteVertexArraysOES) glext::deleteVertexArraysOES(1, &_vao);
        _vao = 0;
        // Deleting the bound array makes GL fall back to 0. The cache has to follow, or it would
        // skip a later bind if GL gave the same name to a new array.
        GL::bindVAO(0);
    }
}

void MeshCommand::buildVAO()
{
    releaseVAO();
    _vaoStale = false;
    glext::genVertexArraysOES(1, &_vao);
    // Bound before anything else, since the attribute switches, attribute pointers and element
    // buffer binding that follow are stored in whichever array is bound.
    GL::bindVAO(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    // Recorded inside the vertex-array object, so made directly, not through the cache.
    const uint32_t flags = _glProgramState->getVertexAttribsFlags();
    // GL::enableVertexAttribs would not work here: it begins with bindVAO(0) and would unbind the
    // array being recorded.
    for (GLuint i = 0; i < 32; ++i) {
        if (flags & (1u << i)) glEnableVertexAttribArray(i);
    }
    _glProgramState->applyAttributes(false);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    // Must come before the element buffer is unbound. That binding belongs to the vertex array, so
    // clearing it first would erase the index buffer just recorded.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void MeshCommand::applyRenderState()
{
    if (_cullFaceEnabled && !s_renderState.cullFaceEnabled) {
        glEnable(GL_CULL_FACE);
        s_renderState.cullFaceEnabled = true;
    }
    // Sent even when culling is off: GL just stores the face, and later meshes of the run that use
    // the same one skip the call.
    if (s_renderState.cullFace != _cullFace) {
        glCullFace(_cullFace);
        s_renderState.cullFace = _cullFace;
    }
    if (_depthTestEnabled && !s_renderState.depthTestEnabled) {
        // Depth goes through GL::enable so that ClearRecord hears of the test before it is on; the
        // state cache does not track face culling, which is switched directly.
        GL::enable(GL_DEPTH_TEST);
        s_renderState.depthTestEnabled = true;
    }
}

// Works from the shared record alone, so whichever command ends the run switches off what any mesh
// in it switched on. The face is reset without a GL call, which makes the next run send its own.
void MeshCommand::restoreRenderState()
{
    if (s_renderState.cullFaceEnabled) glDisable(GL_CULL_FACE);
    if (s_renderState.depthTestEnabled) GL::disable(GL_DEPTH_TEST);
    s_renderState.cullFaceEnabled = false;
    s_renderState.depthTestEnabled = false;
    s_renderState.cullFace = 0;
}

void MeshCommand::setColorAndPalette()
{
    _glProgramState->setUniformVec4("u_color", _displayColor);
    if (_matrixPaletteSize != 0 && _matrixPalette) {
        // Straight to GL: the palette is large and changes every frame, so the
        // program's value cache would only cost a compare and a copy.
        const float* palette = _matrixPalette;
        const GLsizei rows = _matrixPaletteSize;
        // The lambda captures the pointer, not the rows, so the owner's palette must stay valid
        // for as long as the callback can run. At three rows per joint, 20 joints give a size of
        // 60, and 60 vec4s are uploaded.
        _glProgramState->setUniformCallback("u_matrixPalette", [palette, rows](GLProgram*, Uniform* uniform) {
            glUniform4fv(uniform->location, rows, palette);
        });
    }
}

void MeshCommand::countDraw() const
{
    if (Renderer* renderer = RenderHost::get()->getRenderer()) {
        renderer->addBatchCount(1);
        // Counts indices, not distinct vertices: a quad with 4 vertices and 6 indices adds 6.
        renderer->addVertexCount(_indexCount);
    }
}

void MeshCommand::preBatchDraw()
{
    if (!_glProgramState) return;
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    // Recording waits until the first draw that needs it, and happens again only after init has
    // marked the array stale.
    if (usesVertexArrays() && (!_vao || _vaoStale)) buildVAO();
    if (_vao && usesVertexArrays()) {
        GL::bindVAO(_vao);
    } else {
        // Bound before the attributes are applied, because a GL attribute pointer refers to the
        // buffer bound at the time it is set.
        glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        _glProgramState->applyAttributes(true);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    }
}

void MeshCommand::batchDraw()
{
    if (!_glProgramState) return;
    applyRenderState();
    setColorAndPalette();
    _glProgramState->applyGLProgram(_mv);
    _glProgramState->applyUniforms();
    // Comes after applyUniforms: for a mesh without normals it replaces the u_color sent there
    // with the ambient-tinted one.
    if (RenderHost::get()->hasLights()) setLightUniforms();
    // With an element buffer bound, the null pointer means byte offset 0, so the draw starts at
    // the first index.
    glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
    countDraw();
}

void MeshCommand::postBatchDraw()
{
    restoreRenderState();
    if (_vao && usesVertexArrays()) {
        // Unbinding the array is enough, as its index buffer binding goes with it.
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

// Binds the buffers directly instead of using the recorded vertex array, and restores culling and
// depth at once, so nothing carries over to the next mesh.
void MeshCommand::execute()
{
    if (!_glProgramState) return;
    applyRenderState();
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    setColorAndPalette();
    _glProgramState->apply(_mv);
    if (RenderHost::get()->hasLights()) setLightUniforms();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    glDrawElements(_primitive, static_cast<GLsizei>(_indexCount), _indexFormat, nullptr);
    countDraw();
    restoreRenderState();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshCommand::setLightUniforms()
{
    Configuration* conf = Configuration::getInstance();
    const int maxDirLight = conf->getMaxDirLightsInShader();
    const int maxPointLight = conf->getMaxPointLightsInShader();
    const int maxSpotLight = conf->getMaxSpotLightsInShader();
    GLProgram* program = _glProgramState->getGLProgram();
    if (!program) return;
    const std::vector<RenderLight> lights = RenderHost::get()->getLights();

    auto lightColor = [](const RenderLight& light) {
        const Color3B& c = light.color;
        // Scales a channel from 0..255 to 0..1 and applies the intensity: 255 at intensity 0.5
        // becomes 0.5.
        const float k = light.intensity / 255.0f;
        return Vec3(c.r * k, c.g * k, c.b * k);
    };
    // One shared bit is enough: a light with flag 2 reaches a mesh with mask 3 but not one with
    // mask 1.
    auto matches = [this](const RenderLight& light) { return light.enabled && (light.flag & _lightMask) != 0; };

    if (_glProgramState->getVertexAttribsFlags() & (1u << GLProgram::VERTEX_ATTRIB_NORMAL)) {
        s_lights.reset(maxDirLight, maxPointLight, maxSpotLight);
        Vec3 ambient;
        int dirs = 0, points = 0, spots = 0;
        for (const RenderLight& light : lights) {
            if (!matches(light)) continue;
            const Vec3 color = lightColor(light);
            switch (light.type) {
            case RenderLight::Type::DIRECTIONAL:
                // Lights beyond the configured maximum are dropped in list order; with a maximum
                // of 1, the second matching directional light has no effect.
                if (dirs < maxDirLight) {
                    s_lights.dirColors[dirs] = color;
                    s_lights.dirDirections[dirs] = light.direction;
                    ++dirs;
                }
                break;
            case RenderLight::Type::POINT:
                if (points < maxPointLight) {
                    s_lights.pointColors[points] = color;
                    s_lights.pointPositions[points] = light.position;
                    // Stored as an inverse: a range of 200 is sent as 0.005.
                    s_lights.pointRangeInverses[points] = 1.0f / light.range;
                    ++points;
                }
                break;
            case RenderLight::Type::SPOT:
                if (spots < maxSpotLight) {
                    s_lights.spotColors[spots] = color;
                    s_lights.spotDirections[spots] = light.direction;
                    s_lights.spotPositions[spots] = light.position;
                    s_lights.spotInnerCos[spots] = light.cosInnerAngle;
                    s_lights.spotOuterCos[spots] = light.cosOuterAngle;
                    s_lights.spotRangeInverses[spots] = 1.0f / light.range;
                    ++spots;
                }
                break;
            case RenderLight::Type::AMBIENT:
                // Ambient lights add up into one colour, with no limit on their number and no
                // clamping.
                ambient.x += color.x;
                ambient.y += color.y;
                ambient.z += color.z;
                break;
            }
        }
        // A maximum of 0 leaves the staging vectors empty, so there is nothing to upload.
        if (maxDirLight > 0) {
            upload3fv(program, "u_DirLightSourceColor", s_lights.dirColors);
            upload3fv(program, "u_DirLightSourceDirection", s_lights.dirDirections);
        }
        if (maxPointLight > 0) {
            upload3fv(program, "u_PointLightSourceColor", s_lights.pointColors);
            upload3fv(program, "u_PointLightSourcePosition", s_lights.pointPositions);
            upload1fv(program, "u_PointLightSourceRangeInverse", s_lights.pointRangeInverses);
        }
        if (maxSpotLight > 0) {
            upload3fv(program, "u_SpotLightSourceColor", s_lights.spotColors);
            upload3fv(program, "u_SpotLightSourcePosition", s_lights.spotPositions);
            upload3fv(program, "u_SpotLightSourceDirection", s_lights.spotDirections);
            upload1fv(program, "u_SpotLightSourceInnerAngleCos", s_lights.spotInnerCos);
            upload1fv(program, "u_SpotLightSourceOuterAngleCos", s_lights.spotOuterCos);
            upload1fv(program, "u_SpotLightSourceRangeInverse", s_lights.spotRangeInverses);
        }
        program->setUniformLocationWith3f(program->getUniformLocationForName("u_AmbientLightSourceColor"), ambient.x,
                                          ambient.y, ambient.z);
    } else {
        // Without normals only ambient light can reach the mesh; it tints the colour.
        Vec3 ambient;
        bool hasAmbient = false;
        for (const RenderLight& light : lights) {
            if (!matches(light) || light.type != RenderLight::Type::AMBIENT) continue;
            const Color3B& c = light.color;
            const float k = light.intensity;
            ambient.x += c.r * k;
            ambient.y += c.g * k;
            ambient.z += c.b * k;
            hasAmbient = true;
        }
        if (hasAmbient) {
            ambient.x /= 255.0f;
            ambient.y /= 255.0f;
            ambient.z /= 255.0f;
        }
        // With a white display colour and one ambient light of 255, 51, 0 at intensity 1, the mesh
        // gets 1, 0.2, 0. If no ambient light matches, the sum stays 0 and the colour sent is
        // black; alpha is unchanged either way.
        program->setUniformLocationWith4f(program->getUniformLocationForName("u_color"), _displayColor.x * ambient.x,
                                          _displayColor.y * ambient.y, _displayColor.z * ambient.z, _displayColor.w);
    }
}

} // namespace talp
