// The editor's binary JSON tree: a header, object and attribute descriptors, a
// flat node array and a text pool. The loader checks every offset, index and
// child range when it loads, so readers may walk a loaded tree freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talp {
namespace studio {

class StudioLoader;

struct __attribute__((packed)) stExpStudioNode
{
    int16_t objectIndex;
    int16_t attributeIndex;
    uint8_t childCount;
    uint8_t reserved[3];
    uint32_t valueOffset;
    uint32_t childrenOffset;

    // JSON type code: null 0, false 1, true 2, object 3, array 4, string 5, number 6.
    int getType(StudioLoader* loader) const;
    const char* getName(StudioLoader* loader) const;
    // A string whose text is "null" reads as empty.
    const char* getValue(StudioLoader* loader) const;
    // A plain array value keeps its type in the count byte: it has no children.
    int getChildNum() const { return objectIndex < 0 && attributeIndex >= 0 ? 0 : childCount; }
    // The first child; the others follow it. Null when there are none.
    stExpStudioNode* getChildArray(StudioLoader* loader) const;
};
static_assert(sizeof(stExpStudioNode) == 16, "tree nodes are 16 bytes");

class StudioLoader
{
public:
    static constexpr size_t kHeaderSize = 88;

    StudioLoader() = default;
    StudioLoader(const StudioLoader&) = delete;
    StudioLoader& operator=(const StudioLoader&) = delete;

    // False (with a log line) when the bytes are no sound tree; a loaded
    // loader keeps its tree and answers true.
    bool loadBuffer(const unsigned char* bytes, size_t size);
    bool isLoaded() const { return !_data.empty(); }
    stExpStudioNode* getRootNode();

private:
    friend struct stExpStudioNode;
    bool checkNode(const stExpStudioNode* node, int depth, size_t& visits) const;
    bool textOk(uint32_t offset) const { return size_t(_stringPool) + offset < _dataSize; }
    const char* text(uint32_t offset) { return &_data[_stringPool + offset]; }
    const stExpStudioNode* nodeAt(size_t areaOffset) const
    {
        return reinterpret_cast<const stExpStudioNode*>(&_data[_nodeArea + areaOffset]);
    }
    // The attribute descriptor of a member node, or null.
    const unsigned char* attribute(const stExpStudioNode* node) const;

    std::vector<char> _data; // decoded tree, plus one terminating zero byte
    size_t _dataSize = 0;
    uint32_t _attributeArea = 0;
    uint32_t _nodeArea = 0;
    uint32_t _stringPool = 0;
};

} // namespace studio
} // namespace talp
