#include "talp/editor/readers/StudioLoader.h"

#include <cstring>
#include <zlib.h>

#include "talp/foundation/Log.h"

namespace talp {
namespace studio {

namespace {
uint32_t readU32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
constexpr int kMaxDepth = 64;
constexpr size_t kMaxVisits = size_t(1) << 22;
// Trees are small; a size beyond this is a corrupt header, not a file.
constexpr uint32_t kMaxDataSize = 256u << 20;
} // namespace

bool StudioLoader::loadBuffer(const unsigned char* bytes, size_t size)
{
    if (isLoaded()) return true;
    if (!bytes || size < kHeaderSize) {
        log("StudioLoader: %zu bytes hold no tree header", size);
        return false;
    }
    uint32_t dataSize = readU32(bytes + 64);
    uint32_t compressedSize = readU32(bytes + 68);
    _attributeArea = readU32(bytes + 76);
    _nodeArea = readU32(bytes + 80);
    _stringPool = readU32(bytes + 84);
    if (dataSize == 0 || dataSize > kMaxDataSize) {
        log("StudioLoader: tree size %u refused", dataSize);
        return false;
    }
    std::vector<char> data(size_t(dataSize) + 1, 0);
    if (compressedSize == 0) {
        if (size - kHeaderSize < dataSize) {
            log("StudioLoader: tree truncated (%zu of %u bytes)", size - kHeaderSize, dataSize);
            return false;
        }
        std::memcpy(data.data(), bytes + kHeaderSize, dataSize);
    } else {
        if (size - kHeaderSize < compressedSize) {
            log("StudioLoader: compressed tree truncated (%zu of %u bytes)", size - kHeaderSize, compressedSize);
            return false;
        }
        uLongf outSize = dataSize;
        int rc = uncompress(reinterpret_cast<Bytef*>(data.data()), &outSize, bytes + kHeaderSize, compressedSize);
        if (rc != Z_OK || outSize != dataSize) {
            log("StudioLoader: tree does not inflate (zlib %d, %lu of %u bytes)", rc, (unsigned long)outSize, dataSize);
            return false;
        }
    }
    _data.swap(data);
    _dataSize = dataSize;
    size_t visits = 0;
    if (size_t(_nodeArea) + sizeof(stExpStudioNode) > _dataSize || _stringPool >= _dataSize ||
        !checkNode(nodeAt(0), 0, visits)) {
        log("StudioLoader: tree offsets or counts do not fit its %u bytes", dataSize);
        _data.clear();
        _dataSize = 0;
        return false;
    }
    return true;
}

stExpStudioNode* StudioLoader::getRootNode()
{
    return isLoaded() ? const_cast<stExpStudioNode*>(nodeAt(0)) : nullptr;
}

const unsigned char* StudioLoader::attribute(const stExpStudioNode* node) const
{
    if (node->objectIndex < 0 || node->attributeIndex < 0) return nullptr;
    const auto* object = reinterpret_cast<const unsigned char*>(&_data[size_t(node->objectIndex) * 12]);
    size_t at = size_t(_attributeArea) + readU32(object + 8) + size_t(node->attributeIndex) * 8;
    return reinterpret_cast<const unsigned char*>(&_data[at]);
}

bool StudioLoader::checkNode(const stExpStudioNode* node, int depth, size_t& visits) const
{
    if (depth > kMaxDepth || ++visits > kMaxVisits) return false;
    if (!textOk(node->valueOffset)) return false;
    if (node->objectIndex >= 0) {
        size_t object = size_t(node->objectIndex) * 12;
        if (object + 12 > _dataSize) return false;
        const auto* desc = reinterpret_cast<const unsigned char*>(&_data[object]);
        if (!textOk(readU32(desc + 4))) return false;
        if (node->attributeIndex >= 0) {
            size_t at = size_t(_attributeArea) + readU32(desc + 8) + size_t(node->attributeIndex) * 8;
            if (at + 8 > _dataSize) return false;
            if (!textOk(readU32(reinterpret_cast<const unsigned char*>(&_data[at]) + 4))) return false;
        }
    } else if (node->attributeIndex >= 0) {
        // A plain value: the count byte is its type and the children offset its name.
        return textOk(node->childrenOffset);
    }
    if (node->childCount == 0) return true;
    size_t first = size_t(_nodeArea) + node->childrenOffset;
    if (first + size_t(node->childCount) * sizeof(stExpStudioNode) > _dataSize) return false;
    for (int i = 0; i < node->childCount; ++i)
        if (!checkNode(nodeAt(node->childrenOffset + size_t(i) * sizeof(stExpStudioNode)), depth + 1, visits))
            return false;
    return true;
}

int stExpStudioNode::getType(StudioLoader* loader) const
{
    auto byValue = [&]() { return loader->text(valueOffset)[0] == '0' ? 1 : 2; };
    if (objectIndex >= 0) {
        if (attributeIndex < 0) return 3;
        int type = static_cast<signed char>(loader->attribute(this)[0] - 'N');
        return type == 1 || type == 2 ? byValue() : type;
    }
    if (attributeIndex < 0) return 4;
    return childCount == 1 || childCount == 2 ? byValue() : childCount;
}

const char* stExpStudioNode::getName(StudioLoader* loader) const
{
    if (objectIndex >= 0) {
        if (attributeIndex >= 0) return loader->text(readU32(loader->attribute(this) + 4));
        const char* value = loader->text(valueOffset);
        if (value[0]) return value;
        return loader->text(readU32(reinterpret_cast<const unsigned char*>(&loader->_data[size_t(objectIndex) * 12]) + 4));
    }
    if (attributeIndex >= 0) return loader->text(childrenOffset);
    return loader->text(valueOffset);
}

const char* stExpStudioNode::getValue(StudioLoader* loader) const
{
    char* value = &loader->_data[loader->_stringPool + valueOffset];
    if (std::strcmp(value, "null") == 0 && getType(loader) == 5) value[0] = 0;
    return value;
}

stExpStudioNode* stExpStudioNode::getChildArray(StudioLoader* loader) const
{
    if (childCount == 0 || (objectIndex < 0 && attributeIndex >= 0)) return nullptr;
    return const_cast<stExpStudioNode*>(loader->nodeAt(childrenOffset));
}

} // namespace studio
} // namespace talp
