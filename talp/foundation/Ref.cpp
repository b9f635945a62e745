#include "talp/foundation/Ref.h"

#include <atomic>

#include "talp/foundation/Macros.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/WeakRef.h"

namespace talp {

namespace {
// Loader and request threads create objects too, and the id is the script-side key.
std::atomic<uint32_t> s_objectCount{0};
} // namespace

Ref::Ref()
    : referenceCount(1), id(s_objectCount.fetch_add(1, std::memory_order_relaxed) + 1), scriptId(0), scriptSlot(0),
      scriptSlotState(0)
{
}

Ref::~Ref()
{
    if (_weakRefs) WeakRef::objectDeleted(_weakRefs);
    // A script id is only handed out once an engine is registered; after the engine
    // is gone at shutdown there is nobody left to tell.
    ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine();
    if (!engine) return;
    if (scriptId != 0 || engine->getScriptType() == kScriptTypeOther) engine->removeScriptObjectByObject(this);
}

void Ref::release()
{
    TP_ASSERT(referenceCount > 0, "release on an object whose reference count is already 0");
    --referenceCount;
    if (referenceCount == 0) delete this;
}

Ref* Ref::autorelease()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

} // namespace talp
