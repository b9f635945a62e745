// A CPU array of quads over one texture, mirrored into a GL vertex buffer and
// drawn with a fixed index buffer; the storage of batch nodes and text labels.
// The 16-bit indices reach 16,384 quads: larger atlases draw in pieces of that many.
// The GL buffers are made at the first draw: most labels go to the renderer's quad batch
// and never draw their atlas themselves.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"

#include <GLES2/gl2.h>

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace talp {

class Texture2D;

class TextureAtlas : public Ref
{
public:
    TextureAtlas();
    ~TextureAtlas() override;
    virtual std::string getDescription() const;

    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return _capacity; }
    bool isDirty() const { return _dirty; }
    // Marks every quad dirty, or none.
    void setDirty(bool dirty)
    {
        _dirty = dirty;
        _dirtyFrom = 0;
        _dirtyTo = dirty ? kAllQuads : 0;
    }
    // For writing: marks the atlas dirty. Every quad of the capacity reads as set; null while
    // the capacity is 0.
    V3F_C4B_T2F_Quad* getQuads()
    {
        zeroQuadsTo(_capacity);
        setDirty(true);
        return _quads;
    }

    void updateQuad(V3F_C4B_T2F_Quad* quad, ssize_t index);
    void insertQuad(V3F_C4B_T2F_Quad* quad, ssize_t index);
    void insertQuadAt(V3F_C4B_T2F_Quad* quad, ssize_t index) { insertQuad(quad, index); }
    void removeQuadAtIndex(ssize_t index);
    void removeQuadsAtIndex(ssize_t index, ssize_t amount);
    void removeQuadRange(ssize_t index, ssize_t amount) { removeQuadsAtIndex(index, amount); }
    void removeAllQuads() { _totalQuads = 0; }
    // For callers that wrote through getQuads; the total stays within 0 .. capacity.
    void addToTotalQuads(ssize_t amount);
    bool resizeCapacity(ssize_t capacity);
    void moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex);
    void moveQuadBlock(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
    {
        moveQuadsFromIndex(oldIndex, amount, newIndex);
    }
    // Moves the quads from index to the end so that they start at newIndex; not marked dirty.
    void shiftQuadsFrom(ssize_t index, ssize_t newIndex);
    // Zeroes the quads; not marked dirty.
    void clearQuadRange(ssize_t index, ssize_t amount);

    void drawQuads();
    void drawAllQuads() { drawQuads(); }
    void drawNumberOfQuads(ssize_t n, ssize_t start);
    void drawQuadRange(ssize_t n, ssize_t start) { drawNumberOfQuads(n, start); }
    // Draws the quads of each (start, count) range in turn, the buffer uploaded once.
    void drawQuadRanges(const std::vector<std::pair<ssize_t, ssize_t>>& ranges);

private:
    // Makes the GL buffers if there are none yet and gives the index buffer the capacity's
    // indices; before every draw.
    void prepareBuffers();
    void setupVBOandVAO();
    void uploadIndices();
    void specifyAttributes();
    // Only the quads from _dirtyFrom to _dirtyTo changed since the last upload.
    void markDirty(ssize_t from, ssize_t to);
    // Sends the changed quads to the vertex buffer; orphans it when all of them changed.
    void uploadDirtyQuads(bool orphan);
    void drawPieces(ssize_t numberOfQuads, ssize_t start);
    // Zeroes the quads from _zeroedTo up to end, the first time anything reaches them.
    void zeroQuadsTo(ssize_t end)
    {
        if (end > _zeroedTo) zeroQuadsFrom(end);
    }
    void zeroQuadsFrom(ssize_t end);

    static constexpr ssize_t kAllQuads = ssize_t(1) << 62;

    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0};
    bool _dirty = false;
    ssize_t _dirtyFrom = 0;
    ssize_t _dirtyTo = 0;
    // The vertex buffer has no storage of the current capacity yet.
    bool _storageStale = true;
    // Quads the index buffer holds indices for.
    ssize_t _indexedQuads = 0;
    ssize_t _totalQuads = 0;
    ssize_t _capacity = 0;
    Texture2D* _texture = nullptr;
    V3F_C4B_T2F_Quad* _quads = nullptr;
    // The quads below this index are set (written or zeroed); those above it, added by a
    // resize, are zeroed only when a write leaves a gap or a caller takes the array, since
    // filling a grown atlas in order writes every one of them anyway.
    ssize_t _zeroedTo = 0;
};

} // namespace talp
