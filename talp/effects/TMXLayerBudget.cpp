#include "talp/effects/TMXLayerBudget.h"

namespace talp {
namespace tmx {

namespace {
// Indexed by LayerMemory. A batch layer is refused whole past its budget, so it gets less
// than the chunks, which only ever hold the part of a layer in view.
size_t s_budgets[] = {
    size_t(512) << 20, // BatchQuads
    size_t(1) << 30,   // ChunkGeometry
};
} // namespace

size_t layerMemoryBudget(LayerMemory what)
{
    return s_budgets[static_cast<size_t>(what)];
}

void setLayerMemoryBudget(LayerMemory what, size_t bytes)
{
    s_budgets[static_cast<size_t>(what)] = bytes;
}

} // namespace tmx
} // namespace talp
