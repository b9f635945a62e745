// Collects the render commands emitted while a scene is visited, orders them by
// global z-order and draws them: quads and triangles of many commands share two
// large vertex buffers, are moved on the CPU, and consecutive ones of one
// material go out in one draw call; other commands draw themselves.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Size.h"
#include "talp/foundation/Types.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/DriverWorkarounds.h"
#include "talp/render/RenderQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stack>
#include <vector>

namespace talp {

class GroupCommandManager;
class MeshCommand;
class Ref;
class QuadCommand;
class RenderCommand;
class TrianglesCommand;

class Renderer
{
public:
    static constexpr int VBO_SIZE = 65536;
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * 6 / 4;
    static constexpr int MAX_QUADS_PER_FLUSH = VBO_SIZE / 4;
    static constexpr int BATCH_TRIAGCOMMAND_RESERVED_SIZE = 64;
    static constexpr uint32_t MATERIAL_ID_DO_NOT_BATCH = 0;

    Renderer();
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The GL context exists: fills the quad indices, creates the GL buffers, and reads which
    // driver it is for the workarounds it needs.
    void onGLViewReady();

    void addCommand(RenderCommand* command);
    void addCommand(RenderCommand* command, int renderQueue);
    void pushGroup(int renderQueueID);
    // A group its owner ends when asked (a render texture a script begins and ends): left open
    // when the frame's scene is to be queued, closeLeftOpen ends it through popGroup.
    void pushGroup(int renderQueueID, std::function<void()> closeLeftOpen);
    void popGroup();
    // The queue commands go to now: 0, or the innermost open group's.
    int getCurrentGroup() const { return _commandGroupStack.top(); }
    // Ends every group still open, innermost first: nothing queued from here on lands in one.
    // The director calls it before the frame's scene is visited, render() before it draws.
    void closeOpenGroups();
    // Keeps object (retained) until the commands queued now are drawn or dropped: the commands
    // live in it, and a script may let it go before the frame is drawn.
    void holdUntilDrawn(Ref* object);
    // A new, empty queue; its id. Used by the group command manager.
    int addRenderQueue();

    // Draws and empties everything queued.
    void render();
    // The next render() starts a camera's pass: a first command that fills the viewport with
    // one opaque colour becomes a clear of the viewport to that colour.
    void beginPass() { _passStart = true; }
    void clean();

    void addBatchCount(int64_t number) { _drawnBatches += number; }
    void addVertexCount(int64_t number) { _drawnVertices += number; }
    int64_t getBatchCount() const { return _drawnBatches; }
    int64_t getVertexCount() const { return _drawnVertices; }
    void resetCounts() { _drawnBatches = _drawnVertices = 0; }

    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }
    bool isRendering() const { return _isRendering; }

    // Whether a 2D node of that model-view and content size may be on screen.
    bool isInsideScreen(const Mat4& transform, const Size& size) const;

    // Lets a GL driver that keeps earlier frames' storage (DriverWorkarounds) free it: for the
    // moments a game drops much at once (a scene replaced, textures purged, as the memory
    // policy decides), never once a frame. Changes no pixel and no state that drawing reads;
    // does nothing for another driver, before the GL view or while rendering.
    void releaseDriverFrameStorage();
    const DriverWorkarounds& getDriverWorkarounds() const { return _driverWorkarounds; }
    // At start-up those of the driver read; tests give another driver's (or the same with one
    // turned off).
    void setDriverWorkarounds(const DriverWorkarounds& workarounds);

protected:
    void setupBuffer();
    void setupVBOAndVAO();
    void setupVBO();

    void visitRenderQueue(int queueID);
    void processRenderCommand(RenderCommand* command);
    // The first command of queue 0 when it can be a clear, done as one; null otherwise.
    RenderCommand* clearForFirstCommand();
    void visitTransparentRenderQueue();

    void flush();
    void flushQuads();
    void flushTriangles();
    void drawBatchedQuads();
    void drawQuadRuns();
    void drawBatchedTriangles();
    template <typename Command, typename IndexCount>
    void drawRuns(const std::vector<Command*>& commands, IndexCount indexCount);

    // False (and logged) for a command that can never fit the shared buffers.
    bool fitsQuadBuffer(const QuadCommand* cmd) const;
    bool fitsTriangleBuffer(const TrianglesCommand* cmd) const;
    void appendQuads(QuadCommand* cmd);
    void widenQuads(int quads);
    void appendTriangles(TrianglesCommand* cmd);

    std::stack<int> _commandGroupStack;
    // One per group above queue 0, in the stack's order; empty for groups that pair in one call.
    std::vector<std::function<void()>> _groupClosers;
    std::vector<Ref*> _heldUntilDrawn;
    std::vector<RenderQueue> _renderGroups;
    std::vector<bool> _visitingQueue;
    std::vector<RenderCommand*> _transparentRenderGroups;

    uint32_t _lastMaterialID = 0;
    // First command of the current run of mesh commands of one material.
    MeshCommand* _lastBatchedMeshCommand = nullptr;
    std::vector<TrianglesCommand*> _batchedTriangles;
    std::vector<QuadCommand*> _batchQuadCommands;
    // The quads each of those commands put into the buffer: those covering no area stay out.
    std::vector<int> _batchQuadCounts;

    std::unique_ptr<V3F_C4B_T2F[]> _verts;
    std::unique_ptr<GLushort[]> _indices;
    GLuint _buffersVAO = 0;
    GLuint _buffersVBO[2] = {0, 0};
    int _filledVertex = 0;
    int _filledIndex = 0;

    std::unique_ptr<V3F_C4B_T2F[]> _quadVerts;
    std::unique_ptr<GLushort[]> _quadIndices;
    GLuint _quadVAO = 0;
    // The same buffers read as quads without z.
    GLuint _quadFlatVAO = 0;
    GLuint _quadbuffersVBO[2] = {0, 0};
    int _numberQuads = 0;
    // Every quad of the batch lies in the plane z = 0, so it holds them without z: the driver
    // fetches and moves less per corner. The first quad off that plane widens the batch.
    bool _quadsFlat = true;

    bool _glViewAssigned = false;
    DriverWorkarounds _driverWorkarounds;
    bool _usesVAO = false;
    int64_t _drawnBatches = 0;
    int64_t _drawnVertices = 0;
    bool _isRendering = false;
    bool _passStart = false;
    // Done as a clear at the start of this render: not drawn again.
    RenderCommand* _clearedCommand = nullptr;

    GroupCommandManager* _groupCommandManager = nullptr;
};

} // namespace talp
