/*
 * Decodes a binary tree file into one owned buffer and answers reads of its nodes, names and
 * values in place. loadBuffer checks the header, copies or inflates the data and has treeFits walk
 * the tree once from the root; if that fails, the buffer is emptied again. The stExpStudioNode
 * methods then resolve their offsets through the loader, so node and text pointers last only as
 * long as its buffer. Lookups also check their own offsets and fall back to null, -1 or the empty
 * text.
 */
#include "talp/editor/readers/StudioLoader.h"

#include <cstring>
#include <iterator>

#include <zlib.h>

#include "talp/foundation/Log.h"

namespace studio {

namespace {

uint32_t readU32(const unsigned char* p)
{
    // Assembled byte by byte, lowest first, so neither alignment nor the machine's byte order
    // matters: 88, 0, 0, 0 reads as 88.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool fits(uint64_t offset, uint64_t length, uint64_t size)
{
    // Subtracting from the size avoids a sum that could wrap. With offset 90, length 20 and size
    // 100, 20 is compared with the 10 bytes left and refused.
    return offset <= size && length <= size - offset;
}

} // namespace

StudioLoader::StudioLoader() = default;

StudioLoader::~StudioLoader() = default;

bool StudioLoader::loadBuffer(const unsigned char* bytes, size_t size)
{
    if (isLoaded()) return true;
    if (!bytes || size < kHeaderSize) {
        return talp::refuse("StudioLoader: file of %zu bytes is shorter than its header", size);
    }
    const uint32_t dataSize = readU32(bytes + 64);
    const uint32_t compressedSize = readU32(bytes + 68);
    const uint32_t attributeArea = readU32(bytes + 76);
    const uint32_t nodeArea = readU32(bytes + 80);
    const uint32_t stringPool = readU32(bytes + 84);
    const size_t available = size - kHeaderSize;

    if (dataSize == 0 || dataSize > kMaxDataSize) {
        talp::logError("StudioLoader: tree size %u refused", dataSize);
        return false;
    }
    // The attribute area may start right at the end, since each record is checked when read; the
    // text pool needs at least one byte and the node area a whole root record.
    if (attributeArea > dataSize || stringPool >= dataSize || !fits(nodeArea, sizeof(stExpStudioNode), dataSize)) {
        return talp::refuse("StudioLoader: header offsets lie outside the %u bytes of tree data", dataSize);
    }

    // The size is known to be 1 to kMaxDataSize by now, so the header cannot ask for a larger
    // allocation.
    std::vector<unsigned char> data(size_t(dataSize) + 1, 0);
    if (compressedSize == 0) {
        if (dataSize > available) {
            return talp::refuse("StudioLoader: tree data of %u bytes but only %zu stored", dataSize, available);
        }
        std::memcpy(data.data(), bytes + kHeaderSize, dataSize);
    } else {
        if (compressedSize > available) {
            return talp::refuse("StudioLoader: compressed tree of %u bytes but only %zu stored", compressedSize,
                                available);
        }
        // uncompress takes the room available in outSize and leaves the number of bytes written
        // there. A stream that ends early can still return Z_OK, hence the second test below.
        uLongf outSize = dataSize;
        int rc = uncompress(data.data(), &outSize, bytes + kHeaderSize, compressedSize);
        if (rc != Z_OK || outSize != dataSize) {
            return talp::refuse("StudioLoader: tree data does not inflate to its %u bytes", dataSize);
        }
    }
    data[dataSize] = 0;

    // The members have to be set before the walk, because getRootNode, childrenFit and nodeAt all
    // read them.
    _data.swap(data);
    _dataSize = dataSize;
    _attributeAreaOffset = attributeArea;
    _nodeAreaOffset = nodeArea;
    _stringPoolOffset = stringPool;
    // The whole tree is checked once here, so no reader walks a child range that leaves
    // the data (nor loops through a tree that points back into itself).
    size_t visits = 0;
    ClaimedRanges claimed;
    // With the root claimed up front, a child range that leads back to it counts as an overlap,
    // which rules out that loop.
    claimed[_nodeAreaOffset] = uint64_t(_nodeAreaOffset) + sizeof(stExpStudioNode); // the root's own record
    if (!treeFits(getRootNode(), 0, visits, claimed)) {
        talp::refuse("StudioLoader: a node's children lie outside the %u bytes of tree data, are shared with another "
                     "node, or make a tree of more than %zu nodes",
                     dataSize, kMaxNodes);
        // Swapping with an empty vector releases the memory and makes isLoaded false, so a later
        // loadBuffer can start afresh.
        std::vector<unsigned char>().swap(_data);
        _dataSize = 0;
        return false;
    }
    return true;
}

bool StudioLoader::treeFits(const stExpStudioNode* node, int depth, size_t& visits, ClaimedRanges& claimed)
{
    // The root has depth 0, so nodes down to depth 64 are accepted. visits is shared by the whole
    // walk and counts leaves too.
    if (!node || depth > kMaxDepth || ++visits > kMaxNodes) return false;
    // This test has to come before childrenFit: in a plain value childCount is a type and
    // childrenOffset a name, not a range.
    if (node->isPlainValue() || node->childCount == 0) return true;
    if (!childrenFit(node)) return false;
    // Parents sharing children would build the shared part once per parent: a small file
    // could then build an exponential number of nodes.
    const uint64_t start = uint64_t(_nodeAreaOffset) + node->childrenOffset;
    const uint64_t end = start + uint64_t(node->childCount) * sizeof(stExpStudioNode);
    // Claimed ranges never overlap, so only the two neighbours need a look. If 100 to 148 is
    // taken, a range from 132 is refused because its predecessor ends past 132, while one from 148
    // may follow directly.
    auto next = claimed.lower_bound(start);
    if (next != claimed.end() && next->first < end) return false;
    if (next != claimed.begin() && std::prev(next)->second > start) return false;
    // Claimed before descending, so a descendant that points back at this range is refused as
    // well.
    claimed.emplace(start, end);
    for (int i = 0; i < node->childCount; ++i)
        if (!treeFits(nodeAt(node->childrenOffset + uint32_t(i) * sizeof(stExpStudioNode)), depth + 1, visits, claimed))
            return false;
    return true;
}

stExpStudioNode* StudioLoader::getRootNode()
{
    if (!isLoaded()) return nullptr;
    return reinterpret_cast<stExpStudioNode*>(_data.data() + _nodeAreaOffset);
}

const char* StudioLoader::textAt(uint32_t poolOffset)
{
    if (!isLoaded()) return "";
    uint64_t at = uint64_t(_stringPoolOffset) + poolOffset;
    if (at >= _dataSize) return "";
    return reinterpret_cast<const char*>(_data.data() + at);
}

void StudioLoader::clearText(uint32_t poolOffset)
{
    uint64_t at = uint64_t(_stringPoolOffset) + poolOffset;
    // Writes into the shared pool, so every node whose text starts at this offset reads as empty
    // afterwards.
    if (isLoaded() && at < _dataSize) _data[at] = 0;
}

const unsigned char* StudioLoader::objectRecord(int objectIndex)
{
    if (!isLoaded() || objectIndex < 0) return nullptr;
    // Object records take 12 bytes each from the start of the data: index 2 covers bytes 24 to 35.
    // The name offset is at 4, the offset of its attributes at 8.
    uint64_t at = uint64_t(objectIndex) * 12;
    if (!fits(at, 12, _dataSize)) return nullptr;
    return _data.data() + at;
}

const unsigned char* StudioLoader::attributeRecord(int objectIndex, int attributeIndex)
{
    const unsigned char* object = objectRecord(objectIndex);
    if (!object || attributeIndex < 0) return nullptr;
    // Summed in 64 bits, so large stored offsets cannot wrap round to a position inside the data.
    uint64_t at = uint64_t(_attributeAreaOffset) + readU32(object + 8) + uint64_t(attributeIndex) * 8;
    if (!fits(at, 8, _dataSize)) return nullptr;
    return _data.data() + at;
}

int StudioLoader::attributeTypeChar(int objectIndex, int attributeIndex)
{
    const unsigned char* record = attributeRecord(objectIndex, attributeIndex);
    return record ? record[0] : -1;
}

const char* StudioLoader::attributeName(int objectIndex, int attributeIndex)
{
    const unsigned char* record = attributeRecord(objectIndex, attributeIndex);
    return record ? textAt(readU32(record + 4)) : "";
}

const char* StudioLoader::objectName(int objectIndex)
{
    const unsigned char* record = objectRecord(objectIndex);
    return record ? textAt(readU32(record + 4)) : "";
}

bool StudioLoader::childrenFit(const stExpStudioNode* node)
{
    if (!isLoaded() || node->childCount == 0) return false;
    uint64_t at = uint64_t(_nodeAreaOffset) + node->childrenOffset;
    return fits(at, uint64_t(node->childCount) * sizeof(stExpStudioNode), _dataSize);
}

stExpStudioNode* StudioLoader::nodeAt(uint32_t nodeArrayOffset)
{
    uint64_t at = uint64_t(_nodeAreaOffset) + nodeArrayOffset;
    if (!isLoaded() || !fits(at, sizeof(stExpStudioNode), _dataSize)) return nullptr;
    return reinterpret_cast<stExpStudioNode*>(_data.data() + at);
}

namespace {

// Booleans are told apart by their text alone: "0..." is false, anything else true.
int booleanFromText(const char* text)
{
    return text[0] == '0' ? 1 : 2;
}

} // namespace

int stExpStudioNode::getType(StudioLoader* loader) const
{
    // The signs of the two indices tell the kinds apart: object only is an object, neither is an
    // array, both is a member typed by its descriptor, attribute only is a plain value.
    if (objectIndex >= 0 && attributeIndex < 0) return 3;
    if (objectIndex < 0 && attributeIndex < 0) return 4;
    if (objectIndex >= 0) {
        int typeChar = loader->attributeTypeChar(objectIndex, attributeIndex);
        if (typeChar < 0) return 0;
        if (typeChar == 'O' || typeChar == 'P') return booleanFromText(loader->textAt(valueOffset));
        // Letters count up from 'N' as 0, so 'S' gives 5, a string. 'O' and 'P' were handled
        // above, because for booleans the text decides and not the letter.
        return static_cast<int8_t>(static_cast<uint8_t>(typeChar) - 'N');
    }
    if (childCount == 1 || childCount == 2) return booleanFromText(loader->textAt(valueOffset));
    return childCount;
}

const char* stExpStudioNode::getName(StudioLoader* loader) const
{
    if (objectIndex >= 0 && attributeIndex >= 0) return loader->attributeName(objectIndex, attributeIndex);
    if (objectIndex >= 0) {
        // An object's own text, when not empty, takes precedence over the name in its descriptor.
        const char* value = loader->textAt(valueOffset);
        return value[0] ? value : loader->objectName(objectIndex);
    }
    if (attributeIndex >= 0) return loader->textAt(childrenOffset);
    return loader->textAt(valueOffset);
}

const char* stExpStudioNode::getValue(StudioLoader* loader) const
{
    const char* text = loader->textAt(valueOffset);
    // Only a string is emptied; a value of type 0 keeps its "null" text. The type is looked up
    // only after the text matches.
    if (std::strcmp(text, "null") == 0 && getType(loader) == 5) {
        loader->clearText(valueOffset);
        return loader->textAt(valueOffset);
    }
    return text;
}

// A plain value keeps its type in the count byte and its name in the children offset.
int stExpStudioNode::getChildNum(StudioLoader* loader) const
{
    return !isPlainValue() && loader->childrenFit(this) ? childCount : 0;
}

stExpStudioNode* stExpStudioNode::getChildArray(StudioLoader* loader) const
{
    return !isPlainValue() && loader->childrenFit(this) ? loader->nodeAt(childrenOffset) : nullptr;
}

} // namespace studio
