#include "talp/scene/EventListener.h"

#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define TALP_LISTENER_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALP_LISTENER_SLABS 0
#endif
#endif
#ifndef TALP_LISTENER_SLABS
#define TALP_LISTENER_SLABS 1
#endif

namespace talp {

namespace {

#if TALP_LISTENER_SLABS
// One free list and one partly used slab per 16-byte size class. Slabs are kept for reuse and
// never returned: listeners come and go with scenes, so the peak comes back. The address
// sanitizer build uses the heap instead, so a freed listener's use is still caught.
class ListenerSlabs
{
public:
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kLargest = 4096; // larger listeners use the heap
    static constexpr std::size_t kSlabBytes = 64 * 1024;

    static bool pooled(std::size_t size) { return size <= kLargest; }

    void* allocate(std::size_t size) noexcept
    {
        const std::size_t cls = (size + kGrain - 1) / kGrain;
        std::lock_guard<std::mutex> lock(_mutex);
        if (FreeCell* cell = _free[cls]) {
            _free[cls] = cell->next;
            return cell;
        }
        const std::size_t bytes = cls * kGrain;
        Bump& bump = _bump[cls];
        if (bump.left < bytes) {
            void* slab = std::malloc(kSlabBytes);
            if (!slab) return nullptr;
            bump.next = static_cast<char*>(slab);
            bump.left = kSlabBytes;
        }
        void* p = bump.next;
        bump.next += bytes;
        bump.left -= bytes;
        return p;
    }

    void release(void* p, std::size_t size) noexcept
    {
        const std::size_t cls = (size + kGrain - 1) / kGrain;
        std::lock_guard<std::mutex> lock(_mutex);
        auto* cell = static_cast<FreeCell*>(p);
        cell->next = _free[cls];
        _free[cls] = cell;
    }

private:
    struct FreeCell
    {
        FreeCell* next;
    };
    struct Bump
    {
        char* next = nullptr;
        std::size_t left = 0;
    };
    std::mutex _mutex;
    FreeCell* _free[kLargest / kGrain + 1] = {};
    Bump _bump[kLargest / kGrain + 1];
};

// Never destroyed: listeners released during static teardown still give their memory back.
ListenerSlabs& slabs()
{
    static ListenerSlabs* s = new ListenerSlabs;
    return *s;
}
#endif

void* allocateListener(std::size_t size) noexcept
{
#if TALP_LISTENER_SLABS
    if (ListenerSlabs::pooled(size)) return slabs().allocate(size);
#endif
    return ::operator new(size, std::nothrow);
}

} // namespace

void* EventListener::operator new(std::size_t size)
{
    if (void* p = allocateListener(size)) return p;
    throw std::bad_alloc();
}

void* EventListener::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateListener(size);
}

void EventListener::operator delete(void* p, [[maybe_unused]] std::size_t size) noexcept
{
    if (!p) return;
#if TALP_LISTENER_SLABS
    if (ListenerSlabs::pooled(size)) {
        slabs().release(p, size);
        return;
    }
#endif
    ::operator delete(p);
}

EventListener::EventListener() = default;

EventListener::~EventListener() = default;

bool EventListener::init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    _onEvent = callback;
    _type = t;
    _listenerID = listenerID;
    _isRegistered = false;
    _paused = true;
    _isEnabled = true;
    return true;
}

} // namespace talp
