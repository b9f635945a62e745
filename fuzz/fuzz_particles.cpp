// Particle property lists: every emitter key read, then a few steps of the system. The
// texture keys are dropped: images have a target of their own and need no GL here.
#include "talp/effects/ParticleSystem.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/PropertyList.h"

#include <cstdint>

namespace {

class Emitter : public talp::ParticleSystem
{
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talp::Value root;
    if (!talp::PropertyList::parse(reinterpret_cast<const char*>(data), size, root) ||
        root.getType() != talp::Value::Type::MAP)
        return 0;
    talp::ValueMap dict = root.asValueMap();
    dict.erase("textureFileName");
    dict.erase("textureImageData");
    auto* system = new Emitter();
    if (system->initWithDictionary(dict, "")) {
        for (float dt : {0.0f, 0.016f, 1.0f, 10.0f})
            system->update(dt);
    }
    system->release();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
