/*
 * Turns live particles into coloured, textured squares and hands them to the renderer. On its own,
 * a system writes each particle into _quads, postStep copies that array to the vertex buffer, and
 * draw submits the first _particleIdx quads. While batched it writes into the batch node's atlas
 * from _atlasIndex on, and its own arrays and GL buffers are released. Order matters when storage
 * is built: allocMemory, then initIndices, then setupBuffers, which uploads what the first two
 * prepared. Changing the batch node or growing the pool goes through the same steps again.
 */
#include "talp/effects/ParticleSystemQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "talp/effects/ParticleBatchNode.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/Configuration.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"

namespace talp {

namespace {

constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
// Six indices make the two triangles of one quad.
constexpr size_t kIndexBytes = 6 * sizeof(GLushort);

bool usesVAO()
{
    // Both the configuration and the loaded extension functions must agree, otherwise plain
    // buffers are used.
    return Configuration::getInstance()->supportsVertexArrayObject() && glext::hasVertexArrayObject();
}

// Truncated toward zero, then kept as its low byte.
inline GLubyte colourByte(float value)
{
    // Going through int matters: converting a float straight to an unsigned byte is undefined when
    // it does not fit. Here 300 becomes 44 and -1 becomes 255, so bright values wrap and do not
    // saturate.
    return static_cast<GLubyte>(static_cast<int>(value));
}

} // namespace

// Returns an autoreleased object, which the caller must retain to keep, or null. A failed
// allocation and a failed load share the same exit, since deleting null does nothing.
ParticleSystemQuad* ParticleSystemQuad::create(const std::string& filename)
{
    auto* ret = new (std::nothrow) ParticleSystemQuad();
    if (ret && ret->initWithFile(filename)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

ParticleSystemQuad* ParticleSystemQuad::create(ValueMap& dictionary)
{
    auto* ret = new (std::nothrow) ParticleSystemQuad();
    if (ret && ret->initWithDictionary(dictionary)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

// Sets up the storage and the shader only; emitter parameters and texture are left for the caller
// to set.
ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    auto* ret = new (std::nothrow) ParticleSystemQuad();
    if (ret && ret->initWithTotalParticles(numberOfParticles)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

ParticleSystemQuad::~ParticleSystemQuad()
{
    // The arrays come from calloc and realloc, so they go back through free.
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
    deleteBuffers();
}

// The base goes first because the steps after it size their work by _totalParticles. initWithFile
// and initWithDictionary arrive here too, by virtual dispatch.
bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles)) return false;
    if (!allocMemory()) return false;
    initIndices();
    setupBuffers();
    // The qualified call bypasses virtual dispatch, so an override in a subclass does not run at
    // this point.
    ParticleSystemQuad::restoreOwnGLProgramState();
    return true;
}

void ParticleSystemQuad::restoreOwnGLProgramState()
{
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor_noMVP"));
}

// Replaces both arrays with zeroed ones, dropping the old contents, and ends with both arrays or
// neither. It may be called repeatedly, as it frees what it held before.
bool ParticleSystemQuad::allocMemory()
{
    std::free(_quads);
    std::free(_indices);
    // At least one slot is requested, because calloc may return null for zero elements and that
    // would look like a lack of memory.
    const size_t slots = static_cast<size_t>(std::max(_totalParticles, 1));
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(slots, kQuadBytes));
    _indices = static_cast<GLushort*>(std::calloc(slots, kIndexBytes));
    if (!_quads || !_indices) {
        refuse("ParticleSystemQuad: not enough memory for %d quads", _totalParticles);
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        return false;
    }
    return true;
}

void ParticleSystemQuad::initIndices()
{
    if (!_indices) return;
    for (int i = 0; i < _totalParticles; ++i) {
        const int i6 = i * 6;
        const int i4 = i * 4;
        // Quad i owns vertices 4i to 4i+3, and its two triangles share the edge between the second
        // and third. Quad 2 gets 8, 9, 10 and 11, 10, 9. The indices are 16 bits wide, so the last
        // quad they can address is 16383.
        _indices[i6 + 0] = static_cast<GLushort>(i4 + 0);
        _indices[i6 + 1] = static_cast<GLushort>(i4 + 1);
        _indices[i6 + 2] = static_cast<GLushort>(i4 + 2);
        _indices[i6 + 3] = static_cast<GLushort>(i4 + 3);
        _indices[i6 + 4] = static_cast<GLushort>(i4 + 2);
        _indices[i6 + 5] = static_cast<GLushort>(i4 + 1);
    }
}

void ParticleSystemQuad::deleteBuffers()
{
    // Names are zeroed after deletion, so a repeated call does nothing and postStep can tell that
    // there is no buffer.
    if (_buffersVBO[0] || _buffersVBO[1]) glDeleteBuffers(2, _buffersVBO);
    _buffersVBO[0] = _buffersVBO[1] = 0;
    if (_VAOname && glext::hasVertexArrayObject()) {
        glext::deleteVertexArraysOES(1, &_VAOname);
        GL::bindVAO(0);
    }
    _VAOname = 0;
}

void ParticleSystemQuad::setupBuffers()
{
    if (usesVAO()) {
        setupVBOandVAO();
    } else {
        setupVBO();
    }
}

void ParticleSystemQuad::setupVBOandVAO()
{
    deleteBuffers();
    // Any bound vertex array is released first, so that the setup below is recorded in the new one
    // alone.
    GL::bindVAO(0);
    glext::genVertexArraysOES(1, &_VAOname);
    GL::bindVAO(_VAOname);

    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * _totalParticles), _quads, GL_DYNAMIC_DRAW);
    // Only x and y are fed: z stays 0.
    glEnableVertexAttribArray(0);
    // The stride is one whole vertex: three position floats fill bytes 0 to 11, the four colour
    // bytes start at 12 and the texture coordinates at 16. GL_TRUE scales colour bytes to the
    // range 0 to 1.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), reinterpret_cast<GLvoid*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F), reinterpret_cast<GLvoid*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F), reinterpret_cast<GLvoid*>(16));

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytes * _totalParticles), _indices,
                 GL_STATIC_DRAW);

    // The vertex array is unbound before the index buffer, because it records the element buffer
    // binding; the other order would strip the indices from it.
    GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Only fills the two buffers; without a vertex array there is nowhere to record the attribute
// layout.
void ParticleSystemQuad::setupVBO()
{
    deleteBuffers();
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * _totalParticles), _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytes * _totalParticles), _indices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    // The rectangle comes in points and is scaled to pixels to match the texture size below. With
    // a scale of 2, a width of 32 points in a texture 128 pixels wide covers 64 / 128 = 0.5.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                    pointRect.size.height * scale);

    float wide = pointRect.size.width;
    float high = pointRect.size.height;
    if (_texture) {
        wide = static_cast<float>(_texture->getPixelsWide());
        high = static_cast<float>(_texture->getPixelsHigh());
    }
    const float left = rect.origin.x / wide;
    const float vTop = rect.origin.y / high;
    const float right = left + rect.size.width / wide;
    const float vBottom = vTop + rect.size.height / high;

    V3F_C4B_T2F_Quad* quads = nullptr;
    int start = 0;
    int end = _totalParticles;
    if (_batchNode) {
        TextureAtlas* atlas = _batchNode->getTextureAtlas();
        if (!atlas) return;
        quads = atlas->getQuads();
        // With _atlasIndex 30, 40 particles and a capacity of 50, slots 30 to 49 are written.
        start = _atlasIndex;
        // A total changed while batched is not reflected in the atlas: stay inside it.
        end = std::min(static_cast<int>(atlas->getCapacity()), _atlasIndex + _totalParticles);
    } else {
        quads = _quads;
    }
    if (!quads) return;

    // Slots without a live particle are written too, since updateQuadWithParticle sets no texture
    // coordinates and relies on finding them in place.
    for (int i = start; i < end; ++i) {
        // The first row of the image lies at the top of the square.
        quads[i].tl.texCoords = Tex2F(left, vTop);
        quads[i].bl.texCoords = Tex2F(left, vBottom);
        quads[i].tr.texCoords = Tex2F(right, vTop);
        quads[i].br.texCoords = Tex2F(right, vBottom);
    }
}

void ParticleSystemQuad::updateTexCoords()
{
    if (_texture) {
        const Size size = _texture->getContentSize();
        initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
    }
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    // Textures are compared by GL name; for the same one the base call is skipped and just the
    // mapping changes. The qualified base call also avoids recursion, as this class's setTexture
    // calls this method.
    if (!_texture || !texture || texture->getName() != _texture->getName()) ParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    if (!texture) {
        // Nothing to map; the system draws untextured until it gets one.
        ParticleSystem::setTexture(nullptr);
        return;
    }
    const Size size = texture->getContentSize();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) return;
    Texture2D* texture = spriteFrame->getTexture();
    if (!texture) return;
    // If the frame uses the texture already set, nothing happens, and a mapping made by
    // setTextureWithRect survives.
    if (!_texture || texture->getName() != _texture->getName()) setTexture(texture);
}

void ParticleSystemQuad::updateQuadWithParticle(Particle* particle, const Vec2& newPosition)
{
    V3F_C4B_T2F_Quad* quad = nullptr;
    if (_batchNode) {
        TextureAtlas* atlas = _batchNode->getTextureAtlas();
        if (!atlas) return;
        // A batched particle carries its own slot within the system's atlas block; an unbatched
        // one goes to the slot _particleIdx points at during the update. A slot beyond the atlas
        // capacity is skipped.
        const ssize_t index = static_cast<ssize_t>(_atlasIndex) + particle->atlasIndex;
        if (index >= atlas->getCapacity()) return;
        quad = &atlas->getQuads()[index];
    } else {
        if (!_quads) return;
        quad = &_quads[_particleIdx];
    }

    Color4B color;
    // With this flag the colour is multiplied by its alpha: red 1.0 at alpha 0.5 gives 127.5,
    // stored as 127.
    if (_opacityModifyRGB) {
        color =
            Color4B(colourByte(particle->color.r * particle->color.a * 255.0f),
                    colourByte(particle->color.g * particle->color.a * 255.0f),
                    colourByte(particle->color.b * particle->color.a * 255.0f), colourByte(particle->color.a * 255.0f));
    } else {
        color = Color4B(colourByte(particle->color.r * 255.0f), colourByte(particle->color.g * 255.0f),
                        colourByte(particle->color.b * 255.0f), colourByte(particle->color.a * 255.0f));
    }
    quad->bl.colors = color;
    quad->br.colors = color;
    quad->tl.colors = color;
    quad->tr.colors = color;

    const float half = particle->size / 2.0f;
    const float x = newPosition.x;
    const float y = newPosition.y;
    if (particle->rotation != 0.0f) {
        // Converts degrees to radians and flips the sign, so positive rotation turns clockwise
        // with y pointing up. At 90 degrees c is 0 and s is -1, which carries the top left corner
        // to the top right.
        const float r = particle->rotation * -0.017453292f;
        const float c = std::cos(r);
        const float s = std::sin(r);
        auto place = [&](V3F_C4B_T2F& corner, float dx, float dy) {
            corner.vertices.x = x + dx * c - dy * s;
            corner.vertices.y = y + dx * s + dy * c;
        };
        place(quad->bl, -half, -half);
        place(quad->br, half, -half);
        place(quad->tr, half, half);
        place(quad->tl, -half, half);
    } else {
        quad->bl.vertices.x = x - half;
        quad->bl.vertices.y = y - half;
        quad->br.vertices.x = x + half;
        quad->br.vertices.y = y - half;
        quad->tl.vertices.x = x - half;
        quad->tl.vertices.y = y + half;
        quad->tr.vertices.x = x + half;
        quad->tr.vertices.y = y + half;
    }
}

void ParticleSystemQuad::postStep()
{
    // A batched system has no buffers or quads and stops here.
    if (!_buffersVBO[0] || !_quads) return;
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(kQuadBytes * _totalParticles), _quads);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (_batchNode || !_quads || _particleIdx <= 0) return;
    // The renderer is given the address of the command, hence a member and not a local. Texture
    // name 0 stands for no texture.
    _quadCommand.init(_globalZOrder, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc, _quads,
                      _particleIdx, transform);
    renderer->addCommand(&_quadCommand);
}

void ParticleSystemQuad::setTotalParticles(int tp)
{
    if (tp < 0 || tp > kMaxParticles) {
        logError("ParticleSystemQuad: invalid number of particles %d (at most %d)", tp, kMaxParticles);
        return;
    }
    // Storage is reallocated only beyond _allocatedParticles; a smaller total just lowers the
    // count and keeps the memory.
    if (tp > _allocatedParticles) {
        const size_t count = static_cast<size_t>(tp);
        auto* particles = static_cast<Particle*>(std::realloc(_particles, count * sizeof(Particle)));
        // Each result is stored at once, because a successful realloc has already invalidated the
        // old pointer, even if a later request fails. Both counts stay unchanged on failure, and
        // the enlarged blocks still fit them.
        if (particles) _particles = particles;
        // A batched system writes into the atlas and keeps no quads of its own.
        V3F_C4B_T2F_Quad* quads = nullptr;
        GLushort* indices = nullptr;
        if (!_batchNode) {
            quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, count * kQuadBytes));
            if (quads) _quads = quads;
            indices = static_cast<GLushort*>(std::realloc(_indices, count * kIndexBytes));
            if (indices) _indices = indices;
        }
        if (!particles || (!_batchNode && (!quads || !indices))) {
            refuse("ParticleSystemQuad: not enough memory to grow to %d particles", tp);
            return;
        }
        // The added part of a realloc is uninitialised. Clearing the whole block also wipes the
        // current particles, which the reset at the end discards anyway.
        std::memset(static_cast<void*>(_particles), 0, count * sizeof(Particle));
        if (_quads) std::memset(static_cast<void*>(_quads), 0, count * kQuadBytes);
        if (_indices) std::memset(_indices, 0, count * kIndexBytes);
        _allocatedParticles = tp;
        _totalParticles = tp;
        if (_batchNode) {
            // The clearing set each atlasIndex to 0, so they are numbered again; otherwise all
            // particles would write to one atlas slot.
            for (int i = 0; i < _totalParticles; ++i)
                _particles[i].atlasIndex = static_cast<uint32_t>(i);
        } else {
            initIndices();
            setupBuffers();
        }
        // Clearing also erased the texture coordinates. Own quads reach the vertex buffer with the
        // next postStep.
        updateTexCoords();
    } else {
        _totalParticles = tp;
    }
    // Replaces any rate set earlier: 100 particles with a life of 4 seconds give 25 per second.
    _emissionRate = static_cast<float>(_totalParticles) / _life;
    resetSystem();
}

void ParticleSystemQuad::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode) return;
    // The old node is remembered because the base call replaces _batchNode, while the change back
    // to self-drawing still needs its texture. Moving from one node to another needs nothing
    // beyond the base call.
    ParticleBatchNode* oldBatch = _batchNode;
    ParticleSystem::setBatchNode(batchNode);

    if (!batchNode) {
        // Self-drawing again.
        allocMemory();
        // The arrays must exist before setTexture, which now writes coordinates into the own
        // quads, and the upload comes last so that it includes them.
        initIndices();
        setTexture(oldBatch->getTexture());
        setupBuffers();
    } else if (!oldBatch) {
        TextureAtlas* atlas = batchNode->getTextureAtlas();
        // The copy is made only if the whole block fits into the atlas, and it must precede the
        // freeing of the quads below.
        if (atlas && _quads && _atlasIndex + _totalParticles <= atlas->getCapacity()) {
            // Particles stay visible in the frame of the switch.
            std::memcpy(static_cast<void*>(&atlas->getQuads()[_atlasIndex]), _quads, kQuadBytes * _totalParticles);
        }
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        deleteBuffers();
        GL::bindVAO(0);
    }
}

void ParticleSystemQuad::listenRendererRecreated(EventCustom* /*event*/)
{
    // The old names died with the context.
    _buffersVBO[0] = _buffersVBO[1] = 0;
    _VAOname = 0;
    setupBuffers();
}

std::string ParticleSystemQuad::getDescription() const
{
    return StringUtils::format("<ParticleSystemQuad | Tag = %d, Total Particles = %d>", _tag, _totalParticles);
}

} // namespace talp
