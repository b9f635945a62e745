// TMX maps from text: layers in every encoding, tile sets, objects and properties.
#include "talp/effects/TMXMapInfo.h"
#include "talp/foundation/ReleasePool.h"

#include <cstdint>
#include <string>

// Parses the input as a map, then reads the last cell of each layer that has tiles, which reaches
// past any buffer shorter than the layer's stated size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (talp::TMXMapInfo* info = talp::TMXMapInfo::createWithXML(text, "/nonexistent")) {
        // Volatile keeps the otherwise unused reads from being optimised away.
        volatile size_t cells = 0;
        for (talp::TMXLayerInfo* layer : info->getLayers()) {
            if (!layer->_tiles) continue;
            const size_t n = (size_t)layer->_layerSize.width * (size_t)layer->_layerSize.height;
            if (n) cells = cells + layer->_tiles[n - 1];
        }
    }
    // Drained on every run, so pooled objects don't pile up across inputs.
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
