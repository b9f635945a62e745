// The game's map files: header, blocked cells and tile records.
#include "FuzzSupport.h"

#include "game/Classes/kestmap.h"

#include <cstdint>

// Loads the input as a map file and, if it is valid, looks up cells in and around it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, ".map");
    if (path.empty()) return 0;
    kestmap map(path);
    if (!map.isValid()) return 0;
    const int w = map.getw(), h = map.geth();
    for (int i = 0; i < 64; ++i) {
        // x runs from -1 to w, one cell past each edge; i = 0 gives (-1, -1).
        const int x = (i * 7919) % (w + 2) - 1, y = (i * 104729) % (h + 2) - 1;
        map.getBlock(x, y);
        map.gettile(x, y);
    }
    map.gettile(w - 1, h - 1);
    return 0;
}
