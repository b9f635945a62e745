// What the tile layers' drawing data may hold in memory, process-wide: one setting per kind
// of data, read where a layer weighs what it is about to allocate. Internal to the tile-map
// classes, which give each setting a getter and setter of their own.
#pragma once

#include <cstddef>

namespace talp {
namespace tmx {

enum class LayerMemory
{
    // A sprite-batch layer's quads, in its batch and on the GPU together.
    BatchQuads,
    // The geometry of a buffer-drawn layer's chunks, on the CPU and the GPU together.
    ChunkGeometry,
};

size_t layerMemoryBudget(LayerMemory what);
void setLayerMemoryBudget(LayerMemory what, size_t bytes);

} // namespace tmx
} // namespace talp
