/*
 * Keeps an array of textured quads in memory and mirrors it into a GL vertex buffer, so that many
 * quads sharing one texture go out in few draw calls. Updating, inserting, removing or moving
 * quads changes the array alone and widens a dirty range; GL is touched at the next draw. A draw
 * binds the texture, creates buffers and indices if needed, uploads what changed, then issues the
 * calls, in that order. Two further pieces of state steer this: _zeroedTo, below which array slots
 * hold defined values, and _storageStale, which makes the next upload give the vertex buffer new
 * storage.
 */
#include "talp/render/TextureAtlas.h"

#include "talp/foundation/Log.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace talp {

namespace {
constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
// Two triangles of three 16-bit indices, so 12 bytes a quad.
constexpr size_t kIndexBytes = 6 * sizeof(GLushort);
// 16-bit indices address this many quads: larger atlases draw in pieces of it, each with
// the vertex pointers moved to the piece, so one piece's indices serve all.
constexpr ssize_t kPieceQuads = 16384;
// Keeps byte sizes far from overflow; more quads than memory holds anyway.
constexpr ssize_t kMaxQuads = ssize_t(1) << 26;

// Index data is needed for one piece at most: a capacity of 100 needs 100 quads of indices, one of
// 50000 still only 16384.
ssize_t indexedQuads(ssize_t capacity)
{
    return capacity < kPieceQuads ? capacity : kPieceQuads;
}

// Both the configuration and the loaded entry points must offer vertex arrays; otherwise draws set
// their attribute pointers each time.
bool usesVAO()
{
    return Configuration::getInstance()->supportsVertexArrayObject() && glext::hasVertexArrayObject();
}

// Every atlas has the same indices, two triangles a quad: one copy serves them all.
const GLushort* sharedIndices()
{
    // Built once, on the first call, and not changed afterwards, so the returned pointer stays
    // valid.
    static const std::vector<GLushort> indices = [] {
        std::vector<GLushort> out(size_t(kPieceQuads) * 6);
        for (ssize_t i = 0; i < kPieceQuads; ++i) {
            // The last quad starts at 16383 * 4 = 65532 and its fourth vertex is 65535, the
            // highest value a GLushort holds. A larger piece would wrap round to the first
            // vertices.
            const GLushort base = (GLushort)(i * 4);
            GLushort* idx = out.data() + i * 6;
            // Quad 1 gets 4, 5, 6 and 7, 6, 5: the triangles share the edge between its second and
            // third vertices and wind the same way when the vertices run in a Z.
            idx[0] = base, idx[1] = base + 1, idx[2] = base + 2;
            idx[3] = base + 3, idx[4] = base + 2, idx[5] = base + 1;
        }
        return out;
    }();
    return indices.data();
}
} // namespace

TextureAtlas::TextureAtlas() = default;

TextureAtlas::~TextureAtlas()
{
    free(_quads);
    if (_buffersVBO[0] || _buffersVBO[1]) glDeleteBuffers(2, _buffersVBO);
    if (_VAOname && glext::hasVertexArrayObject()) {
        glext::deleteVertexArraysOES(1, &_VAOname);
        GL::bindVAO(0);
    }
    if (_texture) _texture->release();
}

std::string TextureAtlas::getDescription() const
{
    char buf[64];
    snprintf(buf, sizeof(buf), "<TextureAtlas | totalQuads = %d>", (int)_totalQuads);
    return buf;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    // Retained before the old one is released, so setting the same texture again cannot drop its
    // last reference.
    if (texture) texture->retain();
    if (_texture) _texture->release();
    _texture = texture;
}

// The new array is allocated before any member changes, so a failed allocation leaves the atlas
// with its old quads. A negative capacity counts as zero.
bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (capacity < 0) capacity = 0;
    if (capacity > kMaxQuads) {
        return refuse("TextureAtlas: capacity %ld exceeds the %ld quads an atlas holds", (long)capacity,
                      (long)kMaxQuads);
    }
    // An empty atlas takes no storage until quads arrive (resizeCapacity).
    V3F_C4B_T2F_Quad* quads = nullptr;
    if (capacity > 0) {
        quads = (V3F_C4B_T2F_Quad*)calloc((size_t)capacity, kQuadBytes);
        if (!quads) {
            logError("TextureAtlas::initWithTexture: no memory for %ld quads", (long)capacity);
            return false;
        }
    }
    free(_quads);
    _quads = quads;
    _capacity = capacity;
    _totalQuads = 0;
    // calloc has cleared the whole array, so every slot already counts as set.
    _zeroedTo = capacity;
    setTexture(texture);
    // A vertex buffer left from an earlier init is sized for the old capacity, so the next upload
    // has to replace its storage.
    _storageStale = true;
    setDirty(true);
    return true;
}

// The pointers are byte offsets into whatever buffer is bound to GL_ARRAY_BUFFER, so the vertex
// buffer must be bound first. Colour bytes are normalized: 255 reaches the shader as 1.0.
void TextureAtlas::specifyAttributes()
{
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F),
                          (GLvoid*)offsetof(V3F_C4B_T2F, vertices));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F),
                          (GLvoid*)offsetof(V3F_C4B_T2F, colors));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F),
                          (GLvoid*)offsetof(V3F_C4B_T2F, texCoords));
}

// GL objects are made here, on the first draw, so an atlas can be filled before it has any. Must
// run before uploadDirtyQuads, which writes to the buffer named here.
void TextureAtlas::prepareBuffers()
{
    if (!_buffersVBO[0]) {
        glGenBuffers(2, _buffersVBO);
        if (usesVAO()) setupVBOandVAO();
        // Fresh buffer names have no storage yet: this forces a full vertex upload, and the zero
        // below forces an index upload.
        _storageStale = true;
        _indexedQuads = 0;
    }
    // A shrunk atlas keeps the longer index buffer: its first indices are the same.
    if (_indexedQuads < indexedQuads(_capacity)) uploadIndices();
}

void TextureAtlas::setupVBOandVAO()
{
    glext::genVertexArraysOES(1, &_VAOname);
    GL::bindVAO(_VAOname);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    specifyAttributes();
    // The element buffer binding is part of the vertex array's state, so it is made while the
    // array is bound. For the same reason the array is unbound before the element buffer; the
    // other way round it would lose its indices.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TextureAtlas::uploadIndices()
{
    // Without this, the element buffer bindings below would be recorded in whichever vertex array
    // happened to be bound.
    GL::bindVAO(0);
    const ssize_t quads = indexedQuads(_capacity);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(kIndexBytes * quads), sharedIndices(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    _indexedQuads = quads;
}

// Any index within the capacity is accepted, and one at or past the total raises the total to
// include it: with 3 quads in use, index 5 makes it 6.
void TextureAtlas::updateQuad(V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (index < 0 || index >= _capacity) {
        refuse("TextureAtlas: updateQuad index %ld outside capacity %ld", (long)index, (long)_capacity);
        return;
    }
    if (index + 1 > _totalQuads) _totalQuads = index + 1;
    // The gap has to be cleared before _zeroedTo rises past it. With _zeroedTo at 4 and index 7,
    // slots 4 to 6 are zeroed and then _zeroedTo becomes 8; raised first, it would pass off raw
    // memory as set quads.
    zeroQuadsTo(index);
    _quads[index] = *quad;
    _zeroedTo = std::max(_zeroedTo, index + 1);
    markDirty(index, index + 1);
}

// Moves the quads from index on up by one to make room. With 5 in use and index 2, quads 2 to 4 go
// to 3 to 5, the total becomes 6 and the dirty range is 2 up to 6. A full atlas refuses, since the
// move would push its last quad out of the array.
void TextureAtlas::insertQuad(V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (index < 0 || index >= _capacity || _totalQuads >= _capacity) {
        refuse("TextureAtlas: insertQuad index %ld with %ld of %ld quads used", (long)index, (long)_totalQuads,
               (long)_capacity);
        return;
    }
    zeroQuadsTo(index);
    ++_totalQuads;
    const ssize_t remaining = _totalQuads - 1 - index;
    if (remaining > 0) memmove(&_quads[index + 1], &_quads[index], kQuadBytes * remaining);
    _quads[index] = *quad;
    _zeroedTo = std::max(_zeroedTo, std::max(index + 1, _totalQuads));
    markDirty(index, _totalQuads);
}

// Closes the gap by moving the later quads down one: removing 1 of 5 copies quads 2 to 4 onto 1 to
// 3. The vacated last slot keeps its old content, outside the total. An index not in use is
// ignored without a log.
void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    if (index < 0 || index >= _totalQuads) return;
    const ssize_t remaining = _totalQuads - 1 - index;
    if (remaining > 0) memmove(&_quads[index], &_quads[index + 1], kQuadBytes * remaining);
    --_totalQuads;
    markDirty(index, _totalQuads);
}

void TextureAtlas::removeQuadsAtIndex(ssize_t index, ssize_t amount)
{
    // Comparing with the difference avoids an overflowing sum and also catches an index past the
    // total: with 5 in use and index 6 the difference is -1, which any positive amount exceeds.
    if (index < 0 || amount <= 0 || amount > _totalQuads - index) return;
    const ssize_t remaining = _totalQuads - (index + amount);
    _totalQuads -= amount;
    if (remaining > 0) memmove(&_quads[index], &_quads[index + amount], kQuadBytes * remaining);
    markDirty(index, _totalQuads);
}

// Changes the count without writing quads through a pointer argument; a negative amount lowers it.
// With 3 of 10 in use, amounts from -3 to 7 are accepted.
void TextureAtlas::addToTotalQuads(ssize_t amount)
{
    // A total past the capacity would have every draw copy quads from beyond the array.
    if (amount < -_totalQuads || amount > _capacity - _totalQuads) {
        refuse("TextureAtlas: addToTotalQuads %ld with %ld of %ld quads used", (long)amount, (long)_totalQuads,
               (long)_capacity);
        return;
    }
    // Quads about to be counted must hold defined values, so this comes before the total grows.
    zeroQuadsTo(_totalQuads + amount);
    _totalQuads += amount;
}

bool TextureAtlas::resizeCapacity(ssize_t newCapacity)
{
    if (newCapacity == _capacity) return true;
    if (newCapacity < 0 || newCapacity > kMaxQuads) {
        logError("TextureAtlas::resizeCapacity: a capacity of %ld quads is refused", (long)newCapacity);
        return false;
    }
    // Zero is handled apart because realloc to size zero may return null, which would read as a
    // failure here.
    if (newCapacity == 0) {
        free(_quads);
        _quads = nullptr;
    } else {
        // The result goes into a local first: when realloc fails the old block is still valid, and
        // overwriting _quads would leak it.
        auto* quads = (V3F_C4B_T2F_Quad*)realloc(_quads, kQuadBytes * newCapacity);
        // The atlas stays as it was.
        if (!quads) {
            logError("TextureAtlas::resizeCapacity: no memory for %ld quads", (long)newCapacity);
            return false;
        }
        _quads = quads;
    }
    // Shrinking cuts off the quads past the new end.
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;
    // The added quads are zeroed when something first reaches them (zeroQuadsTo).
    _zeroedTo = std::min(_zeroedTo, newCapacity);
    // The vertex buffer gets its storage and the quads at the next draw: storage made now
    // would only be cleared and replaced then.
    _storageStale = true;
    setDirty(true);
    return true;
}

// newIndex is where the block starts once the move is done, not a position in the old order.
// Moving 2 quads of A B C D E from 0 to 3 saves A B, slides C D E down to 0, and puts A B at 3,
// giving C D E A B.
void TextureAtlas::moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
{
    if (oldIndex == newIndex || amount <= 0) return;
    // Both blocks lie within the quads in use, or the copies run off either end of the array.
    if (oldIndex < 0 || newIndex < 0 || amount > _totalQuads || oldIndex > _totalQuads - amount ||
        newIndex > _totalQuads - amount) {
        refuse("TextureAtlas: moveQuadsFromIndex %ld quads from %ld to %ld with %ld quads used", (long)amount,
               (long)oldIndex, (long)newIndex, (long)_totalQuads);
        return;
    }
    V3F_C4B_T2F_Quad* saved = (V3F_C4B_T2F_Quad*)malloc(kQuadBytes * amount);
    // Nothing has been moved yet, so a failed allocation leaves the order unchanged.
    if (!saved) return;
    memcpy(saved, &_quads[oldIndex], kQuadBytes * amount);
    if (newIndex > oldIndex) {
        memmove(&_quads[oldIndex], &_quads[oldIndex + amount], kQuadBytes * (newIndex - oldIndex));
    } else {
        memmove(&_quads[newIndex + amount], &_quads[newIndex], kQuadBytes * (oldIndex - newIndex));
    }
    memcpy(&_quads[newIndex], saved, kQuadBytes * amount);
    free(saved);
    // Only the span between the two positions changed; quads on either side keep their place and
    // need no upload.
    markDirty(std::min(oldIndex, newIndex), std::max(oldIndex, newIndex) + amount);
}

// Moves the tail, from index up to the total, so that it starts at newIndex; the total itself
// stays the same. With 6 of 10 quads in use and index 4, the tail is 2 quads long and newIndex may
// be at most 8.
void TextureAtlas::shiftQuadsFrom(ssize_t index, ssize_t newIndex)
{
    if (index < 0 || index > _totalQuads || newIndex < 0 || newIndex > _capacity - (_totalQuads - index)) {
        refuse("TextureAtlas: shiftQuadsFrom %ld to %ld with %ld of %ld quads used", (long)index, (long)newIndex,
               (long)_totalQuads, (long)_capacity);
        return;
    }
    const ssize_t amount = _totalQuads - index;
    // The gap a move up leaves reads as set, as the rest of the array does.
    zeroQuadsTo(newIndex);
    if (amount > 0) {
        // Source and destination can overlap, so memcpy would not do.
        memmove(&_quads[newIndex], &_quads[index], kQuadBytes * amount);
        _zeroedTo = std::max(_zeroedTo, newIndex + amount);
    }
}

void TextureAtlas::clearQuadRange(ssize_t index, ssize_t amount)
{
    if (index < 0 || amount <= 0 || amount > _capacity - index) return;
    memset((void*)&_quads[index], 0, kQuadBytes * amount);
    // _zeroedTo advances only when the cleared range reaches back to it. With _zeroedTo at 4,
    // clearing 3 quads from 3 raises it to 6, while clearing from 6 leaves it at 4, since slots 4
    // and 5 may still be raw memory.
    if (index <= _zeroedTo) _zeroedTo = std::max(_zeroedTo, index + amount);
}

// Clears the slots from _zeroedTo up to end, clamped to the capacity. Slots already set are not
// touched, so repeated calls cost nothing and lose no quads.
void TextureAtlas::zeroQuadsFrom(ssize_t end)
{
    end = std::min(end, _capacity);
    if (!_quads || end <= _zeroedTo) return;
    memset((void*)&_quads[_zeroedTo], 0, kQuadBytes * (end - _zeroedTo));
    _zeroedTo = end;
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

// Keeps one half-open range covering all changes: 1 up to 2 joined with 8 up to 9 gives 1 up to 9,
// so untouched quads between them are sent too.
void TextureAtlas::markDirty(ssize_t from, ssize_t to)
{
    if (!_dirty) {
        _dirty = true;
        _dirtyFrom = from;
        _dirtyTo = to;
        return;
    }
    _dirtyFrom = std::min(_dirtyFrom, from);
    _dirtyTo = std::max(_dirtyTo, to);
}

void TextureAtlas::uploadDirtyQuads(bool orphan)
{
    if (!_dirty && !_storageStale) return;
    const ssize_t from = std::max<ssize_t>(0, _dirtyFrom);
    // Quads past the total are not sent by a partial upload, even if the range reaches them.
    const ssize_t to = std::min(_dirtyTo, _totalQuads);
    _dirty = false;
    _dirtyFrom = _dirtyTo = 0;
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    if (_storageStale) {
        // New storage with the quads in it: one copy, nothing cleared first; quads never set
        // are left out rather than zeroed for it.
        if (_zeroedTo >= _capacity) {
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(kQuadBytes * _capacity), _quads, GL_DYNAMIC_DRAW);
        } else {
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(kQuadBytes * _capacity), nullptr, GL_DYNAMIC_DRAW);
            if (_zeroedTo > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(kQuadBytes * _zeroedTo), _quads);
        }
        _storageStale = false;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    // Removing the last quad, for example, leaves an empty range: the total drops and there is
    // nothing to send.
    if (to <= from) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    // A few changed quads of a large atlas are sent alone, not the whole atlas again.
    if (from == 0 && to == _totalQuads && orphan) {
        // Null data gives the buffer new storage, so the driver need not wait for draws still
        // reading the old one. This discards the old contents, which is why it is done only when
        // every quad in use is sent again.
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(kQuadBytes * _capacity), nullptr, GL_DYNAMIC_DRAW);
        void* buf = glext::hasMapBuffer() ? glext::mapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES) : nullptr;
        if (buf) {
            memcpy(buf, _quads, kQuadBytes * _totalQuads);
            glext::unmapBufferOES(GL_ARRAY_BUFFER);
        } else {
            // Also taken when mapping is offered but returns null.
            glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(kQuadBytes * _totalQuads), _quads);
        }
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(kQuadBytes * from), (GLsizeiptr)(kQuadBytes * (to - from)),
                        &_quads[from]);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start)
{
    if (numberOfQuads <= 0 || !_quads) return;
    // The range is checked against the capacity, not the total. Subtracting keeps the test free of
    // overflow.
    if (start < 0 || start > _capacity - numberOfQuads) {
        refuse("TextureAtlas: drawNumberOfQuads %ld from %ld outside capacity %ld", (long)numberOfQuads, (long)start,
               (long)_capacity);
        return;
    }
    GL::bindTexture2D(_texture ? _texture->getName() : 0);
    // The order matters: prepareBuffers may mark the storage stale, which uploadDirtyQuads then
    // acts on, and drawPieces reads what both have put in the buffers.
    prepareBuffers();
    uploadDirtyQuads(usesVAO() && _VAOname);
    drawPieces(numberOfQuads, start);
}

// Binds and uploads once for all ranges, given as pairs of start and count. A range outside the
// capacity is logged and skipped, and the others still draw.
void TextureAtlas::drawQuadRanges(const std::vector<std::pair<ssize_t, ssize_t>>& ranges)
{
    if (!_quads || ranges.empty()) return;
    GL::bindTexture2D(_texture ? _texture->getName() : 0);
    prepareBuffers();
    uploadDirtyQuads(usesVAO() && _VAOname);
    for (const auto& range : ranges) {
        if (range.second <= 0) continue;
        if (range.first < 0 || range.first > _capacity - range.second) {
            logError("TextureAtlas: drawQuadRanges %ld from %ld outside capacity %ld", (long)range.second,
                     (long)range.first, (long)_capacity);
            continue;
        }
        drawPieces(range.second, range.first);
    }
}

void TextureAtlas::drawPieces(ssize_t numberOfQuads, ssize_t start)
{
    // Quads past the first piece need their vertex pointers moved, which the VAO path
    // leaves fixed at the buffer's start.
    const bool onePiece = start + numberOfQuads <= kPieceQuads;

    if (usesVAO() && _VAOname && onePiece) {
        GL::bindVAO(_VAOname);
        // The last argument is a byte offset into the index buffer: starting at quad 10 gives 10 *
        // 6 * 2 = 120.
        glDrawElements(GL_TRIANGLES, (GLsizei)numberOfQuads * 6, GL_UNSIGNED_SHORT,
                       (GLvoid*)(start * 6 * sizeof(GLushort)));
        GL::bindVAO(0);
        if (Renderer* renderer = RenderHost::get()->getRenderer()) {
            renderer->addBatchCount(1);
            renderer->addVertexCount(numberOfQuads * 6);
        }
        return;
    }

    // With a vertex array still bound, the pointers set below would overwrite the ones recorded in
    // it.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    ssize_t pieces = 0;
    // Splits the range at piece boundaries. For 1000 quads from 16000, the first call draws 384
    // quads with an index offset of 192000 bytes, and the second draws the other 616 from index 0
    // with its pointers moved to quad 16384.
    for (ssize_t first = start, end = start + numberOfQuads; first < end; ++pieces) {
        const ssize_t piece = first / kPieceQuads;
        const ssize_t pieceEnd = std::min(end, (piece + 1) * kPieceQuads);
        const size_t base = (size_t)(piece * kPieceQuads) * kQuadBytes;
        // Moving the pointers by base makes index 0 mean the first vertex of this piece.
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F),
                              (GLvoid*)(base + offsetof(V3F_C4B_T2F, vertices)));
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V3F_C4B_T2F),
                              (GLvoid*)(base + offsetof(V3F_C4B_T2F, colors)));
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(V3F_C4B_T2F),
                              (GLvoid*)(base + offsetof(V3F_C4B_T2F, texCoords)));
        glDrawElements(GL_TRIANGLES, (GLsizei)(pieceEnd - first) * 6, GL_UNSIGNED_SHORT,
                       (GLvoid*)((first - piece * kPieceQuads) * 6 * sizeof(GLushort)));
        first = pieceEnd;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (Renderer* renderer = RenderHost::get()->getRenderer()) {
        // One batch is counted for each glDrawElements call, so a range crossing one boundary
        // counts as two.
        renderer->addBatchCount(pieces);
        renderer->addVertexCount(numberOfQuads * 6);
    }
}

} // namespace talp
