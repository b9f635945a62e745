#include "talp/render/Renderer.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/Ref.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Viewport.h"
#include "talp/render/BatchCommand.h"
#include "talp/render/ClearRecord.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/GroupCommand.h"
#include "talp/render/GroupCommandManager.h"
#include "talp/render/MeshCommand.h"
#include "talp/render/PrimitiveCommand.h"
#include "talp/render/QuadCommand.h"
#include "talp/render/RenderHost.h"
#include "talp/render/TrianglesCommand.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talp {

namespace {

void releaseDrawingRendererStorage()
{
    if (Renderer* renderer = RenderHost::get()->getRenderer()) renderer->releaseDriverFrameStorage();
}

constexpr size_t kVertexSize = sizeof(V3F_C4B_T2F);
constexpr size_t kQuadSize = sizeof(V3F_C4B_T2F_Quad);

// Moves positions by the model-view on the CPU, so that commands with
// different matrices can share one draw call. No division by w: 2D affine.
inline void transformPositions(V3F_C4B_T2F* v, size_t count, const Mat4& mv)
{
    const float* m = mv.m;
    for (size_t i = 0; i < count; ++i) {
        const float x = v[i].vertices.x, y = v[i].vertices.y, z = v[i].vertices.z;
        v[i].vertices.x = m[0] * x + m[4] * y + m[8] * z + m[12];
        v[i].vertices.y = m[1] * x + m[5] * y + m[9] * z + m[13];
        v[i].vertices.z = m[2] * x + m[6] * y + m[10] * z + m[14];
    }
}

inline void moveVertex(V3F_C4B_T2F& to, const V3F_C4B_T2F& from, const float* m)
{
    const float x = from.vertices.x, y = from.vertices.y, z = from.vertices.z;
    to.vertices.x = m[0] * x + m[4] * y + m[8] * z + m[12];
    to.vertices.y = m[1] * x + m[5] * y + m[9] * z + m[13];
    to.vertices.z = m[2] * x + m[6] * y + m[10] * z + m[14];
    to.colors = from.colors;
    to.texCoords = from.texCoords;
}

inline bool samePosition(const V3F_C4B_T2F& a, const V3F_C4B_T2F& b)
{
    return a.vertices.x == b.vertices.x && a.vertices.y == b.vertices.y && a.vertices.z == b.vertices.z;
}

// A quad whose corners meet in pairs (both left corners on one point and both right ones on
// another, or top with top and bottom with bottom) is a segment or a point under any
// transform, its triangles cover no pixel: a space of a label, an empty sprite frame. The
// driver would still shade its corners and set up its triangles.
inline bool coversNoArea(const V3F_C4B_T2F_Quad& q)
{
    return (samePosition(q.tl, q.bl) && samePosition(q.tr, q.br)) ||
           (samePosition(q.tl, q.tr) && samePosition(q.bl, q.br));
}

// A quad of the batch while all of it lies in the plane z = 0: GL gives the missing z as 0.
struct FlatQuad
{
    V2F_C4B_T2F tl, bl, tr, br;
};
static_assert(sizeof(FlatQuad) == 4 * sizeof(V2F_C4B_T2F), "flat quad layout");

template <typename Vertex> void setVertexPointers()
{
    constexpr GLsizei stride = sizeof(Vertex);
    constexpr GLint positionSize = sizeof(Vertex::vertices) / sizeof(float);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, positionSize, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<GLvoid*>(offsetof(Vertex, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<GLvoid*>(offsetof(Vertex, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<GLvoid*>(offsetof(Vertex, texCoords)));
}

// Moves a corner and tells whether it left the plane z = 0 (or is not a number).
inline bool moveFlatVertex(V2F_C4B_T2F& to, const V3F_C4B_T2F& from, const float* m)
{
    const float x = from.vertices.x, y = from.vertices.y, z = from.vertices.z;
    to.vertices.x = m[0] * x + m[4] * y + m[8] * z + m[12];
    to.vertices.y = m[1] * x + m[5] * y + m[9] * z + m[13];
    to.colors = from.colors;
    to.texCoords = from.texCoords;
    return m[2] * x + m[6] * y + m[10] * z + m[14] != 0.0f;
}

// Writes the batch into the bound buffer, which was sized once for the largest batch.
// Orphaning it instead (new storage every draw) costs an allocation and fresh pages per
// draw; the software rasterizer reads vertices during the draw call, so reuse never waits.
void uploadDynamic(GLenum target, const void* data, size_t bytes)
{
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
}

// Tears down the shared setup of the current run of meshes, if any.
void endMeshRun(MeshCommand*& run)
{
    if (run) {
        run->postBatchDraw();
        run = nullptr;
    }
}

} // namespace

Renderer::Renderer()
    : _verts(new V3F_C4B_T2F[VBO_SIZE]), _indices(new GLushort[INDEX_VBO_SIZE]), _quadVerts(new V3F_C4B_T2F[VBO_SIZE]),
      _quadIndices(new GLushort[INDEX_VBO_SIZE])
{
    _commandGroupStack.push(0);
    _renderGroups.emplace_back();
    _visitingQueue.push_back(false);
    _batchedTriangles.reserve(BATCH_TRIAGCOMMAND_RESERVED_SIZE);
    _groupCommandManager = new GroupCommandManager(this);
}

Renderer::~Renderer()
{
    for (Ref* object : _heldUntilDrawn)
        object->release();
    _heldUntilDrawn.clear();
    _renderGroups.clear();
    _groupCommandManager->release();
    if (_glViewAssigned) {
        glDeleteBuffers(2, _buffersVBO);
        glDeleteBuffers(2, _quadbuffersVBO);
        if (_usesVAO) {
            glext::deleteVertexArraysOES(1, &_buffersVAO);
            glext::deleteVertexArraysOES(1, &_quadVAO);
            glext::deleteVertexArraysOES(1, &_quadFlatVAO);
            GL::bindVAO(0);
        }
    }
}

void Renderer::onGLViewReady()
{
    if (_glViewAssigned) return;
    for (int i = 0; i < MAX_QUADS_PER_FLUSH; ++i) {
        _quadIndices[i * 6 + 0] = static_cast<GLushort>(i * 4 + 0);
        _quadIndices[i * 6 + 1] = static_cast<GLushort>(i * 4 + 1);
        _quadIndices[i * 6 + 2] = static_cast<GLushort>(i * 4 + 2);
        _quadIndices[i * 6 + 3] = static_cast<GLushort>(i * 4 + 3);
        _quadIndices[i * 6 + 4] = static_cast<GLushort>(i * 4 + 2);
        _quadIndices[i * 6 + 5] = static_cast<GLushort>(i * 4 + 1);
    }
    setupBuffer();
    _glViewAssigned = true;
    setDriverWorkarounds(DriverWorkarounds::forRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
    // The policy's hand-backs reach the renderer that draws the frames, whichever that is then.
    if (_driverWorkarounds.releaseFinishedFrames) MemoryPolicy::setDriverRelease(&releaseDrawingRendererStorage);
}

void Renderer::setDriverWorkarounds(const DriverWorkarounds& workarounds)
{
    _driverWorkarounds = workarounds;
    viewport::setGuardBandAllowed(workarounds.viewportGuardBand);
}

// The software rasterizer keeps a finished frame's storage until it reuses that slot, first
// free slot first (72 MiB after 200,000 sprites). Small flushes on a target of our own, faster
// than they rasterize, walk through those slots and empty them.
void Renderer::releaseDriverFrameStorage()
{
    if (!_driverWorkarounds.releaseFinishedFrames || !_glViewAssigned || _isRendering) return;
    constexpr int kScenes = 16;
    constexpr GLsizei kSide = 64;
    GLint framebuffer = 0, renderbuffer = 0;
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLuint target = 0, color = 0;
    glGenFramebuffers(1, &target);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, kSide, kSide);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        if (scissor) glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (int i = 0; i < kScenes; ++i) {
            glClear(GL_COLOR_BUFFER_BIT);
            glFlush();
        }
        // Every scene done, so what they named can go with the storage.
        glFinish();
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    glDeleteRenderbuffers(1, &color);
    glDeleteFramebuffers(1, &target);
}

void Renderer::setupBuffer()
{
    _usesVAO = Configuration::getInstance()->supportsVertexArrayObject() && glext::hasVertexArrayObject();
    if (_usesVAO) {
        setupVBOAndVAO();
    } else {
        setupVBO();
    }
}

void Renderer::setupVBOAndVAO()
{
    // Only the quad indices are fixed; the rest is written before each draw, so the buffers
    // start without contents (uploading the empty arrays faulted in megabytes at start-up).
    struct Set
    {
        GLuint* vao;
        GLuint* vbo;
        const void* indices;
        GLenum indexUsage;
    } sets[] = {{&_buffersVAO, _buffersVBO, nullptr, GL_DYNAMIC_DRAW},
                {&_quadVAO, _quadbuffersVBO, _quadIndices.get(), GL_STATIC_DRAW}};
    for (const Set& s : sets) {
        glext::genVertexArraysOES(1, s.vao);
        GL::bindVAO(*s.vao);
        glGenBuffers(2, s.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, s.vbo[0]);
        glBufferData(GL_ARRAY_BUFFER, kVertexSize * VBO_SIZE, nullptr, GL_DYNAMIC_DRAW);
        // Recorded inside the vertex-array object, so made directly.
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        setVertexPointers<V3F_C4B_T2F>();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.vbo[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLushort) * INDEX_VBO_SIZE, s.indices, s.indexUsage);
    }
    // The quad buffers again, read as flat quads.
    glext::genVertexArraysOES(1, &_quadFlatVAO);
    GL::bindVAO(_quadFlatVAO);
    glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    setVertexPointers<V2F_C4B_T2F>();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);
    GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Renderer::setupVBO()
{
    glGenBuffers(2, _buffersVBO);
    glGenBuffers(2, _quadbuffersVBO);
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, kVertexSize * VBO_SIZE, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, kVertexSize * VBO_SIZE, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLushort) * INDEX_VBO_SIZE, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLushort) * INDEX_VBO_SIZE, _quadIndices.get(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command)
{
    addCommand(command, _commandGroupStack.top());
}

void Renderer::addCommand(RenderCommand* command, int renderQueue)
{
    if (!command) return;
    if (renderQueue < 0 || renderQueue >= static_cast<int>(_renderGroups.size())) {
        talp::refuse("Renderer: render queue %d does not exist; command dropped", renderQueue);
        return;
    }
    if (command->isTransparent()) {
        _transparentRenderGroups.push_back(command);
    } else {
        _renderGroups[renderQueue].push_back(command);
    }
}

void Renderer::pushGroup(int renderQueueID)
{
    pushGroup(renderQueueID, nullptr);
}

void Renderer::pushGroup(int renderQueueID, std::function<void()> closeLeftOpen)
{
    _commandGroupStack.push(renderQueueID);
    _groupClosers.push_back(std::move(closeLeftOpen));
}

void Renderer::popGroup()
{
    // Queue 0 stays at the bottom: popping it would leave no queue for commands.
    if (_commandGroupStack.size() <= 1) return;
    _commandGroupStack.pop();
    if (!_groupClosers.empty()) _groupClosers.pop_back();
}

void Renderer::closeOpenGroups()
{
    while (_commandGroupStack.size() > 1) {
        const size_t depth = _commandGroupStack.size();
        std::function<void()> close;
        if (!_groupClosers.empty()) close = std::move(_groupClosers.back());
        if (close) {
            close();
        } else {
            talp::logError("Renderer: render queue %d was left open; closed before drawing", _commandGroupStack.top());
        }
        // A closer that did not end its group is not asked again.
        if (_commandGroupStack.size() >= depth) popGroup();
    }
}

void Renderer::holdUntilDrawn(Ref* object)
{
    if (!object) return;
    object->retain();
    _heldUntilDrawn.push_back(object);
}

int Renderer::addRenderQueue()
{
    _renderGroups.emplace_back();
    _visitingQueue.push_back(false);
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    // What a callback below holds is kept for the next render.
    std::vector<Ref*> held;
    if (!_isRendering) {
        closeOpenGroups();
        held.swap(_heldUntilDrawn);
    }
    _isRendering = true;
    if (_glViewAssigned) {
        for (auto& queue : _renderGroups)
            queue.sort();
        if (_passStart) {
            ClearRecord::screen().beginPass();
            _clearedCommand = clearForFirstCommand();
        }
        visitRenderQueue(0);
        flush();
        if (!_transparentRenderGroups.empty()) {
            std::sort(_transparentRenderGroups.begin(), _transparentRenderGroups.end(),
                      [](const RenderCommand* a, const RenderCommand* b) {
                          return a->getGlobalOrder() > b->getGlobalOrder();
                      });
            GL::enable(GL_DEPTH_TEST);
            visitTransparentRenderQueue();
            GL::disable(GL_DEPTH_TEST);
        }
    }
    _passStart = false;
    _clearedCommand = nullptr;
    clean();
    // What draws outside the renderer sees the viewport as it was set.
    viewport::useGuardBand(false);
    _isRendering = false;
    // Last: letting go may free the objects the commands drawn lived in.
    for (Ref* object : held)
        object->release();
}

RenderCommand* Renderer::clearForFirstCommand()
{
    RenderCommand* first = nullptr;
    for (int group = 0; group < RenderQueue::QUEUE_COUNT && !first; ++group) {
        const auto& list = _renderGroups[0].getSubQueue(static_cast<RenderQueue::QueueGroup>(group));
        if (!list.empty()) first = list.front();
    }
    if (!first || first->getType() != RenderCommand::Type::CUSTOM_COMMAND) return nullptr;
    auto* fill = static_cast<CustomCommand*>(first);
    if (!fill->fillsViewport()) return nullptr;
    return ClearRecord::screen().clearColorAtPassStart(fill->getFillColor()) ? first : nullptr;
}

void Renderer::clean()
{
    for (auto& queue : _renderGroups)
        queue.clear();
    _batchedTriangles.clear();
    _batchQuadCommands.clear();
    _batchQuadCounts.clear();
    _transparentRenderGroups.clear();
    _filledVertex = 0;
    _filledIndex = 0;
    _numberQuads = 0;
    _quadsFlat = true;
    _lastMaterialID = 0;
    _lastBatchedMeshCommand = nullptr;
}

void Renderer::visitRenderQueue(int queueID)
{
    // A group that names its own queue (or one being visited) would recurse forever.
    if (_visitingQueue[queueID]) return;
    _visitingQueue[queueID] = true;
    // Re-read through the id each time: a callback may add queues and move the storage.
    const size_t counts[RenderQueue::QUEUE_COUNT] = {
        _renderGroups[queueID].getSubQueueSize(RenderQueue::GLOBALZ_NEG),
        _renderGroups[queueID].getSubQueueSize(RenderQueue::GLOBALZ_ZERO),
        _renderGroups[queueID].getSubQueueSize(RenderQueue::GLOBALZ_POS),
    };
    for (int group = 0; group < RenderQueue::QUEUE_COUNT; ++group) {
        const auto g = static_cast<RenderQueue::QueueGroup>(group);
        for (size_t i = 0; i < counts[group]; ++i) {
            auto& list = _renderGroups[queueID].getSubQueue(g);
            if (i >= list.size()) break;
            processRenderCommand(list[i]);
        }
    }
    _visitingQueue[queueID] = false;
}

bool Renderer::fitsQuadBuffer(const QuadCommand* cmd) const
{
    if (!cmd->getGLProgramState() || cmd->getQuadCount() <= 0) return false;
    if (cmd->getQuadCount() > MAX_QUADS_PER_FLUSH) {
        return talp::refuse("Renderer: quad command with %lld quads exceeds the %d a draw can hold; skipped",
                            static_cast<long long>(cmd->getQuadCount()), MAX_QUADS_PER_FLUSH);
    }
    return true;
}

bool Renderer::fitsTriangleBuffer(const TrianglesCommand* cmd) const
{
    if (!cmd->getGLProgramState() || cmd->getVertexCount() <= 0 || cmd->getIndexCount() <= 0) return false;
    if (cmd->getVertexCount() > VBO_SIZE || cmd->getIndexCount() > INDEX_VBO_SIZE) {
        return talp::refuse(
            "Renderer: triangles command with %lld vertices and %lld indices exceeds the buffers; skipped",
            static_cast<long long>(cmd->getVertexCount()), static_cast<long long>(cmd->getIndexCount()));
    }
    return true;
}

// Copies and moves the quads in one pass over them.
void Renderer::appendQuads(QuadCommand* cmd)
{
    const size_t count = static_cast<size_t>(cmd->getQuadCount());
    const V3F_C4B_T2F_Quad* src = cmd->getQuads();
    // A copy the compiler may keep in registers: the stores below could otherwise alias it.
    float m[16];
    std::memcpy(m, cmd->getModelView().m, sizeof m);
    size_t kept = 0;
    size_t i = 0;
    if (_quadsFlat) {
        auto* dst = reinterpret_cast<FlatQuad*>(_quadVerts.get()) + _numberQuads;
        for (; i < count; ++i) {
            const V3F_C4B_T2F_Quad& from = src[i];
            if (coversNoArea(from)) continue;
            FlatQuad& to = dst[kept];
            // Every corner written, then one test.
            bool off = moveFlatVertex(to.tl, from.tl, m);
            off |= moveFlatVertex(to.bl, from.bl, m);
            off |= moveFlatVertex(to.tr, from.tr, m);
            off |= moveFlatVertex(to.br, from.br, m);
            if (off) break;
            ++kept;
        }
        if (i < count) widenQuads(_numberQuads + static_cast<int>(kept));
    }
    auto* dst = reinterpret_cast<V3F_C4B_T2F_Quad*>(_quadVerts.get()) + _numberQuads;
    for (; i < count; ++i) {
        const V3F_C4B_T2F_Quad& from = src[i];
        if (coversNoArea(from)) continue;
        V3F_C4B_T2F_Quad& to = dst[kept++];
        moveVertex(to.tl, from.tl, m);
        moveVertex(to.bl, from.bl, m);
        moveVertex(to.tr, from.tr, m);
        moveVertex(to.br, from.br, m);
    }
    if (cmd->hasVertexColor()) {
        const Color4B color = cmd->getVertexColor();
        if (_quadsFlat) {
            auto* flat = reinterpret_cast<FlatQuad*>(_quadVerts.get()) + _numberQuads;
            for (size_t q = 0; q < kept; ++q)
                flat[q].tl.colors = flat[q].bl.colors = flat[q].tr.colors = flat[q].br.colors = color;
        } else {
            for (size_t q = 0; q < kept; ++q)
                dst[q].tl.colors = dst[q].bl.colors = dst[q].tr.colors = dst[q].br.colors = color;
        }
    }
    // The statistics count what the commands asked for, drawn or not.
    _drawnVertices += static_cast<int64_t>(count - kept) * 6;
    if (kept == 0) return;
    _batchQuadCommands.push_back(cmd);
    _batchQuadCounts.push_back(static_cast<int>(kept));
    _numberQuads += static_cast<int>(kept);
}

// A quad off the plane z = 0 joins the batch: the first `quads` of it, written flat, become
// quads with a z, last first, since each takes more room than it did.
void Renderer::widenQuads(int quads)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(_quadVerts.get());
    auto* wide = reinterpret_cast<V3F_C4B_T2F_Quad*>(_quadVerts.get());
    for (int q = quads - 1; q >= 0; --q) {
        // Copied out as bytes: the wider quad written next covers it.
        FlatQuad from;
        std::memcpy(static_cast<void*>(&from), bytes + sizeof(FlatQuad) * size_t(q), sizeof from);
        const V2F_C4B_T2F* corners[4] = {&from.tl, &from.bl, &from.tr, &from.br};
        V3F_C4B_T2F* to[4] = {&wide[q].tl, &wide[q].bl, &wide[q].tr, &wide[q].br};
        for (int c = 0; c < 4; ++c) {
            to[c]->vertices = Vec3(corners[c]->vertices.x, corners[c]->vertices.y, 0.0f);
            to[c]->colors = corners[c]->colors;
            to[c]->texCoords = corners[c]->texCoords;
        }
    }
    _quadsFlat = false;
}

void Renderer::appendTriangles(TrianglesCommand* cmd)
{
    _batchedTriangles.push_back(cmd);
    const size_t vertexCount = static_cast<size_t>(cmd->getVertexCount());
    const size_t indexCount = static_cast<size_t>(cmd->getIndexCount());
    V3F_C4B_T2F* dst = _verts.get() + _filledVertex;
    std::memcpy(static_cast<void*>(dst), cmd->getVertices(), kVertexSize * vertexCount);
    transformPositions(dst, vertexCount, cmd->getModelView());
    const unsigned short* indices = cmd->getIndices();
    const GLushort base = static_cast<GLushort>(_filledVertex);
    for (size_t i = 0; i < indexCount; ++i)
        _indices[_filledIndex + i] = static_cast<GLushort>(base + indices[i]);
    _filledVertex += static_cast<int>(vertexCount);
    _filledIndex += static_cast<int>(indexCount);
}

void Renderer::processRenderCommand(RenderCommand* command)
{
    switch (command->getType()) {
    case RenderCommand::Type::QUAD_COMMAND: {
        auto cmd = static_cast<QuadCommand*>(command);
        endMeshRun(_lastBatchedMeshCommand);
        if (!fitsQuadBuffer(cmd)) break;
        if (_filledIndex > 0) {
            drawBatchedTriangles();
            _lastMaterialID = 0;
        }
        if (cmd->getQuadCount() + _numberQuads > MAX_QUADS_PER_FLUSH) drawBatchedQuads();
        appendQuads(cmd);
        break;
    }
    case RenderCommand::Type::TRIANGLES_COMMAND: {
        auto cmd = static_cast<TrianglesCommand*>(command);
        endMeshRun(_lastBatchedMeshCommand);
        if (!fitsTriangleBuffer(cmd)) break;
        if (_numberQuads > 0) {
            drawBatchedQuads();
            _lastMaterialID = 0;
        }
        if (_filledVertex + cmd->getVertexCount() > VBO_SIZE || _filledIndex + cmd->getIndexCount() > INDEX_VBO_SIZE)
            drawBatchedTriangles();
        appendTriangles(cmd);
        break;
    }
    case RenderCommand::Type::CUSTOM_COMMAND:
        if (command == _clearedCommand) {
            _clearedCommand = nullptr;
            break;
        }
        flush();
        viewport::useGuardBand(false);
        static_cast<CustomCommand*>(command)->execute();
        break;
    case RenderCommand::Type::BATCH_COMMAND:
        flush();
        viewport::useGuardBand(false);
        static_cast<BatchCommand*>(command)->execute();
        break;
    case RenderCommand::Type::PRIMITIVE_COMMAND:
        flush();
        viewport::useGuardBand(false);
        static_cast<PrimitiveCommand*>(command)->execute();
        break;
    case RenderCommand::Type::GROUP_COMMAND: {
        flush();
        const int queueID = static_cast<GroupCommand*>(command)->getRenderQueueId();
        if (queueID > 0 && queueID < static_cast<int>(_renderGroups.size())) visitRenderQueue(queueID);
        break;
    }
    case RenderCommand::Type::MESH_COMMAND: {
        flushQuads();
        flushTriangles();
        viewport::useGuardBand(false);
        auto cmd = static_cast<MeshCommand*>(command);
        // Material 0 is never batched: it would hand one mesh's buffers to another.
        if (_lastBatchedMeshCommand && cmd->getMaterialID() != MATERIAL_ID_DO_NOT_BATCH &&
            _lastBatchedMeshCommand->getMaterialID() == cmd->getMaterialID()) {
            cmd->batchDraw();
        } else {
            endMeshRun(_lastBatchedMeshCommand);
            cmd->preBatchDraw();
            cmd->batchDraw();
            _lastBatchedMeshCommand = cmd;
        }
        break;
    }
    default:
        // Not a command this renderer knows.
        break;
    }
}

void Renderer::visitTransparentRenderQueue()
{
    _batchedTriangles.clear();
    _filledVertex = 0;
    _filledIndex = 0;
    for (size_t i = 0; i < _transparentRenderGroups.size(); ++i) {
        RenderCommand* command = _transparentRenderGroups[i];
        switch (command->getType()) {
        case RenderCommand::Type::QUAD_COMMAND: {
            auto cmd = static_cast<QuadCommand*>(command);
            if (!fitsQuadBuffer(cmd)) break;
            if (cmd->getQuadCount() + _numberQuads > MAX_QUADS_PER_FLUSH) drawBatchedQuads();
            appendQuads(cmd);
            drawBatchedQuads();
            break;
        }
        case RenderCommand::Type::TRIANGLES_COMMAND: {
            auto cmd = static_cast<TrianglesCommand*>(command);
            if (!fitsTriangleBuffer(cmd)) break;
            if (_filledVertex + cmd->getVertexCount() > VBO_SIZE ||
                _filledIndex + cmd->getIndexCount() > INDEX_VBO_SIZE)
                drawBatchedTriangles();
            appendTriangles(cmd);
            drawBatchedTriangles();
            break;
        }
        case RenderCommand::Type::CUSTOM_COMMAND:
            viewport::useGuardBand(false);
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Type::BATCH_COMMAND:
            viewport::useGuardBand(false);
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Type::PRIMITIVE_COMMAND:
            viewport::useGuardBand(false);
            static_cast<PrimitiveCommand*>(command)->execute();
            break;
        case RenderCommand::Type::GROUP_COMMAND: {
            const int queueID = static_cast<GroupCommand*>(command)->getRenderQueueId();
            if (queueID > 0 && queueID < static_cast<int>(_renderGroups.size())) visitRenderQueue(queueID);
            break;
        }
        case RenderCommand::Type::MESH_COMMAND:
            endMeshRun(_lastBatchedMeshCommand);
            viewport::useGuardBand(false);
            static_cast<MeshCommand*>(command)->execute();
            // The mesh switches its depth test off when done; the rest of the pass keeps it on.
            GL::enable(GL_DEPTH_TEST);
            break;
        default:
            break;
        }
    }
    // What a group left pending would otherwise be dropped by the clean-up.
    flush();
}

void Renderer::flush()
{
    flushQuads();
    flushTriangles();
    endMeshRun(_lastBatchedMeshCommand);
}

void Renderer::flushQuads()
{
    drawBatchedQuads();
    _lastMaterialID = 0;
}

void Renderer::flushTriangles()
{
    drawBatchedTriangles();
    _lastMaterialID = 0;
}

// One glDrawElements per run of commands sharing a material; each command's indices follow
// the previous one's in the bound index buffer.
template <typename Command, typename IndexCount>
void Renderer::drawRuns(const std::vector<Command*>& commands, IndexCount indexCount)
{
    int startIndex = 0;
    int indexToDraw = 0;
    auto flush = [&] {
        if (indexToDraw == 0) return;
        glDrawElements(GL_TRIANGLES, indexToDraw, GL_UNSIGNED_SHORT,
                       reinterpret_cast<GLvoid*>(sizeof(GLushort) * startIndex));
        _drawnBatches++;
        _drawnVertices += indexToDraw;
        startIndex += indexToDraw;
        indexToDraw = 0;
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        Command* cmd = commands[i];
        const uint32_t newMaterialID = cmd->getMaterialID();
        if (newMaterialID == MATERIAL_ID_DO_NOT_BATCH || newMaterialID != _lastMaterialID) {
            flush();
            cmd->useMaterial();
            _lastMaterialID = newMaterialID;
        }
        indexToDraw += indexCount(i, cmd);
    }
    flush();
}

// As drawRuns, except that a run of plain label text whose vertices all carry one colour
// draws with that colour as a uniform: the driver then sets up one input fewer per triangle.
void Renderer::drawQuadRuns()
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* perVertex = cache ? cache->getGLProgram(GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP) : nullptr;
    int startIndex = 0;
    const size_t count = _batchQuadCommands.size();
    for (size_t i = 0; i < count;) {
        QuadCommand* cmd = _batchQuadCommands[i];
        const uint32_t material = cmd->getMaterialID();
        const Color4B color = cmd->getVertexColor();
        bool oneColor = cmd->hasVertexColor();
        int indexToDraw = _batchQuadCounts[i] * 6;
        size_t end = i + 1;
        if (material != MATERIAL_ID_DO_NOT_BATCH) {
            for (; end < count && _batchQuadCommands[end]->getMaterialID() == material; ++end) {
                const QuadCommand* next = _batchQuadCommands[end];
                oneColor = oneColor && next->hasVertexColor() && next->getVertexColor() == color;
                indexToDraw += _batchQuadCounts[end] * 6;
            }
        }
        GLProgramState* uniformColor = nullptr;
        if (oneColor && perVertex && cmd->getGLProgramState()->getGLProgram() == perVertex)
            uniformColor =
                GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_LABEL_NORMAL_NO_MVP_U_COLOR);
        Uniform* colorUniform = uniformColor ? uniformColor->getGLProgram()->getUniform("u_color") : nullptr;
        if (colorUniform) {
            GL::bindTexture2D(cmd->getTextureID());
            GL::blendFunc(cmd->getBlendType().src, cmd->getBlendType().dst);
            uniformColor->apply(cmd->getModelView());
            uniformColor->getGLProgram()->setUniformLocationWith4f(
                colorUniform->location, color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
            // A run of this material after it sets the material's own program again.
            _lastMaterialID = MATERIAL_ID_DO_NOT_BATCH;
        } else if (material == MATERIAL_ID_DO_NOT_BATCH || material != _lastMaterialID) {
            cmd->useMaterial();
            _lastMaterialID = material;
        }
        glDrawElements(GL_TRIANGLES, indexToDraw, GL_UNSIGNED_SHORT,
                       reinterpret_cast<GLvoid*>(sizeof(GLushort) * startIndex));
        _drawnBatches++;
        _drawnVertices += indexToDraw;
        startIndex += indexToDraw;
        i = end;
    }
}

void Renderer::drawBatchedQuads()
{
    if (_numberQuads <= 0 || _batchQuadCommands.empty()) return;
    // Sprites reach past the window's edges all the time; the band keeps them out of the
    // driver's clipper (see Viewport.h).
    viewport::useGuardBand(true);

    const size_t bytes = (_quadsFlat ? sizeof(FlatQuad) : kQuadSize) * static_cast<size_t>(_numberQuads);
    if (_usesVAO) {
        GL::bindVAO(_quadsFlat ? _quadFlatVAO : _quadVAO);
        glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
        uploadDynamic(GL_ARRAY_BUFFER, _quadVerts.get(), bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
        uploadDynamic(GL_ARRAY_BUFFER, _quadVerts.get(), bytes);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        if (_quadsFlat)
            setVertexPointers<V2F_C4B_T2F>();
        else
            setVertexPointers<V3F_C4B_T2F>();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);

    drawQuadRuns();

    if (_usesVAO) {
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _batchQuadCommands.clear();
    _batchQuadCounts.clear();
    _numberQuads = 0;
    _quadsFlat = true;
}

void Renderer::drawBatchedTriangles()
{
    if (_filledVertex <= 0 || _filledIndex <= 0 || _batchedTriangles.empty()) return;
    viewport::useGuardBand(true);

    const size_t bytes = kVertexSize * static_cast<size_t>(_filledVertex);
    if (_usesVAO) {
        GL::bindVAO(_buffersVAO);
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        uploadDynamic(GL_ARRAY_BUFFER, _verts.get(), bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        uploadDynamic(GL_ARRAY_BUFFER, _verts.get(), bytes);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setVertexPointers<V3F_C4B_T2F>();
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    uploadDynamic(GL_ELEMENT_ARRAY_BUFFER, _indices.get(), sizeof(GLushort) * static_cast<size_t>(_filledIndex));

    drawRuns(_batchedTriangles, [](size_t, TrianglesCommand* cmd) { return static_cast<int>(cmd->getIndexCount()); });

    if (_usesVAO) {
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    _batchedTriangles.clear();
    _filledVertex = 0;
    _filledIndex = 0;
}

bool Renderer::isInsideScreen(const Mat4& transform, const Size& size) const
{
    RenderHost* host = RenderHost::get();
    if (!host->isCullingCamera()) return true;

    const Size screen = host->getWinSize();
    const float hw = screen.width / 2.0f;
    const float hh = screen.height / 2.0f;
    const float sx = size.width / 2.0f;
    const float sy = size.height / 2.0f;

    Vec4 v4world;
    transform.transformVector(Vec4(sx, sy, 0.0f, 1.0f), &v4world);

    const float* m = transform.m;
    const float wshw = std::max(std::fabs(m[0] * sx + m[4] * sy), std::fabs(m[0] * sx - m[4] * sy));
    const float wshh = std::max(std::fabs(m[1] * sx + m[5] * sy), std::fabs(m[1] * sx - m[5] * sy));

    return std::fabs(v4world.x - hw) - wshw < hw && std::fabs(v4world.y - hh) - wshh < hh;
}

} // namespace talp
