// The compact binary tree of the old binary editor files: a header, object and attribute
// descriptors, a flat node array and a text pool. The loader decodes the tree into a buffer of
// its own and checks every offset a node is read through, so damaged files read nothing outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace studio {

class StudioLoader;

// One node of the tree, read in place inside the loader's buffer (16 bytes).
struct __attribute__((packed)) stExpStudioNode
{
    int16_t objectIndex;
    int16_t attributeIndex;
    uint8_t childCount;
    uint8_t reserved[3];
    uint32_t valueOffset;
    uint32_t childrenOffset;

    // A value without an object: the count byte holds its type, the children offset its name.
    bool isPlainValue() const { return objectIndex < 0 && attributeIndex >= 0; }
    // JSON type code: 0 null, 1 false, 2 true, 3 object, 4 array, 5 string, 6 number.
    int getType(StudioLoader* loader) const;
    const char* getName(StudioLoader* loader) const;
    const char* getValue(StudioLoader* loader) const;
    // 0 for a plain value and when the children would lie outside the node array.
    int getChildNum(StudioLoader* loader) const;
    // The first child (the others follow it); null when there is none or it lies outside.
    stExpStudioNode* getChildArray(StudioLoader* loader) const;
};

static_assert(sizeof(stExpStudioNode) == 16, "node records are 16 bytes");

class StudioLoader
{
public:
    static constexpr size_t kHeaderSize = 88;
    // Larger trees are refused rather than allocated.
    static constexpr uint32_t kMaxDataSize = 64u * 1024u * 1024u;
    static constexpr int kMaxDepth = 64;
    // Nodes of one tree, values included: a bound on what one load builds.
    static constexpr size_t kMaxNodes = 256u * 1024u;

    StudioLoader();
    ~StudioLoader();
    StudioLoader(const StudioLoader&) = delete;
    StudioLoader& operator=(const StudioLoader&) = delete;

    // Decodes the file's bytes. False, with a log line, when the header, the sizes, the
    // offsets or the inflate result do not hold. A loader already holding a tree keeps it.
    bool loadBuffer(const unsigned char* bytes, size_t size);
    bool isLoaded() const { return !_data.empty(); }

    // Null when nothing is loaded.
    stExpStudioNode* getRootNode();

    // Text at an offset into the text pool; the empty text when it lies outside.
    const char* textAt(uint32_t poolOffset);
    // Type code of an attribute descriptor, or -1 when the indices lie outside.
    int attributeTypeChar(int objectIndex, int attributeIndex);
    const char* attributeName(int objectIndex, int attributeIndex);
    const char* objectName(int objectIndex);
    bool childrenFit(const stExpStudioNode* node);
    stExpStudioNode* nodeAt(uint32_t nodeArrayOffset);
    // Makes a pooled text read as empty from now on (the stored "null" of string members).
    void clearText(uint32_t poolOffset);

private:
    // Child ranges claimed so far, by start offset: each node belongs to one parent only.
    using ClaimedRanges = std::map<uint64_t, uint64_t>;
    bool treeFits(const stExpStudioNode* node, int depth, size_t& visits, ClaimedRanges& claimed);
    const unsigned char* attributeRecord(int objectIndex, int attributeIndex);
    const unsigned char* objectRecord(int objectIndex);

    // The decoded data plus one terminating zero byte, so pooled texts always end inside.
    std::vector<unsigned char> _data;
    uint32_t _dataSize = 0;
    uint32_t _attributeAreaOffset = 0;
    uint32_t _nodeAreaOffset = 0;
    uint32_t _stringPoolOffset = 0;
};

} // namespace studio
