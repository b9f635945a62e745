#include "talp/effects/physics/PhysicsLibraryPool.h"

// Only for the sizes of the library's objects, which the library publishes for preallocation.
#include <chipmunk/chipmunk_structs.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace talp {
namespace physics {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define TP_PHYSICS_POOL_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TP_PHYSICS_POOL_PLAIN 1
#endif
#endif
#ifdef TP_PHYSICS_POOL_PLAIN
// Under the address sanitizer every block comes from the heap, so it still sees each object's use after free.
constexpr bool kPlainHeap = true;
#else
constexpr bool kPlainHeap = false;
#endif

// Fixed-size blocks carved from chunks; each block starts with a header naming its pool,
// so a shape of any kind returns to the right one. Main thread only, as the world is.
class BlockPool
{
public:
    explicit BlockPool(size_t objectSize) : _blockSize(kHeader + roundUp(objectSize)) {}

    void* allocate()
    {
        if (kPlainHeap) {
            auto* block = static_cast<char*>(std::calloc(1, _blockSize));
            if (!block) return nullptr;
            *reinterpret_cast<BlockPool**>(block) = this;
            return block + kHeader;
        }
        char* block = _free;
        if (block) {
            _free = *reinterpret_cast<char**>(block + kHeader);
        } else {
            if (_chunks.empty() || _bump == kBlocksPerChunk) {
                auto* chunk = static_cast<char*>(std::malloc(_blockSize * kBlocksPerChunk));
                if (!chunk) return nullptr;
                _chunks.push_back(chunk);
                _bump = 0;
            }
            block = _chunks.back() + _blockSize * _bump++;
        }
        *reinterpret_cast<BlockPool**>(block) = this;
        ++_live;
        // The library's own allocator hands out zeroed memory, and its init functions rely on it.
        std::memset(block + kHeader, 0, _blockSize - kHeader);
        return block + kHeader;
    }

    static void release(void* object)
    {
        char* block = static_cast<char*>(object) - kHeader;
        (*reinterpret_cast<BlockPool**>(block))->put(block);
    }

private:
    static constexpr size_t kHeader = 16;
    static constexpr size_t kBlocksPerChunk = 64;
    static size_t roundUp(size_t n) { return (n + 15) / 16 * 16; }

    void put(char* block)
    {
        if (kPlainHeap) {
            std::free(block);
            return;
        }
        *reinterpret_cast<char**>(block + kHeader) = _free;
        _free = block;
        // When nothing is left the memory goes back, so a pool never holds more than its peak of live objects.
        if (--_live == 0) {
            for (char* chunk : _chunks)
                std::free(chunk);
            _chunks.clear();
            _free = nullptr;
            _bump = 0;
        }
    }

    const size_t _blockSize;
    std::vector<char*> _chunks;
    size_t _bump = 0;
    char* _free = nullptr;
    size_t _live = 0;
};

// Never destroyed: a body freed while the process exits still finds its pool.
template <typename T> BlockPool& poolFor()
{
    static BlockPool* pool = new BlockPool(sizeof(T));
    return *pool;
}

} // namespace

cpBody* newLibraryBody(cpFloat mass, cpFloat moment)
{
    void* memory = poolFor<cpBody>().allocate();
    return memory ? cpBodyInit(static_cast<cpBody*>(memory), mass, moment) : nullptr;
}

void freeLibraryBody(cpBody* body)
{
    if (!body) return;
    cpBodyDestroy(body);
    BlockPool::release(body);
}

cpShape* newCircleShape(cpBody* body, cpFloat radius, cpVect offset)
{
    void* memory = poolFor<cpCircleShape>().allocate();
    return memory ? reinterpret_cast<cpShape*>(
                        cpCircleShapeInit(static_cast<cpCircleShape*>(memory), body, radius, offset))
                  : nullptr;
}

cpShape* newSegmentShape(cpBody* body, cpVect a, cpVect b, cpFloat radius)
{
    void* memory = poolFor<cpSegmentShape>().allocate();
    return memory ? reinterpret_cast<cpShape*>(
                        cpSegmentShapeInit(static_cast<cpSegmentShape*>(memory), body, a, b, radius))
                  : nullptr;
}

cpShape* newPolyShape(cpBody* body, int count, const cpVect* verts, cpTransform transform, cpFloat radius)
{
    void* memory = poolFor<cpPolyShape>().allocate();
    return memory ? reinterpret_cast<cpShape*>(
                        cpPolyShapeInit(static_cast<cpPolyShape*>(memory), body, count, verts, transform, radius))
                  : nullptr;
}

void freeLibraryShape(cpShape* shape)
{
    if (!shape) return;
    cpShapeDestroy(shape);
    BlockPool::release(shape);
}

} // namespace physics
} // namespace talp
