/*
 * Turns JSON text into a byte image: an 88-byte header, then a data block, zlib-compressed on
 * request, that joins descriptors, attribute entries, 16-byte nodes and a string pool. The JSON is
 * walked depth first, and an object also gets a descriptor listing its members' names and types.
 * The parts refer to one another by index or offset, so Writer can grow them separately until they
 * are joined. Node slots for siblings are reserved as one block before the first is filled, which
 * keeps them adjacent while deeper levels are appended behind.
 */
#include "TreeWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "rapidjson/document.h"

namespace talp {
namespace test {

namespace {
struct Node
{
    int16_t objectIndex = -1;
    int16_t attributeIndex = -1;
    uint8_t childCount = 0;
    uint8_t pad[3] = {0, 0, 0};
    uint32_t valueOffset = 0;
    uint32_t childrenOffset = 0;
};
// Child offsets are computed as index times 16 and the nodes are copied out as raw bytes, so this
// size is part of the written format.
static_assert(sizeof(Node) == 16, "node size");

struct Writer
{
    std::vector<uint32_t> descriptors; // pairs: name offset, attribute list offset
    std::vector<unsigned char> attributes;
    std::vector<Node> nodes;
    std::string pool = std::string(1, '\0');

    // An empty string maps to offset 0, the lone terminator the pool starts with. Equal strings
    // are stored again, not shared.
    uint32_t text(const std::string& s)
    {
        if (s.empty()) return 0;
        uint32_t at = uint32_t(pool.size());
        pool += s;
        pool.push_back('\0');
        return at;
    }

    static int type(const rapidjson::Value& v)
    {
        if (v.IsNull()) return 0;
        if (v.IsFalse()) return 1;
        if (v.IsTrue()) return 2;
        if (v.IsObject()) return 3;
        if (v.IsArray()) return 4;
        if (v.IsString()) return 5;
        return 6;
    }

    static std::string scalar(const rapidjson::Value& v)
    {
        char buffer[64];
        if (v.IsBool()) return v.GetBool() ? "1" : "0";
        if (v.IsString()) return v.GetString();
        if (v.IsInt()) {
            std::snprintf(buffer, sizeof buffer, "%d", v.GetInt());
            return buffer;
        }
        if (v.IsNumber()) {
            // Integers outside the range of int come here too and keep nine significant digits:
            // 3000000000 is written as 3e+09.
            std::snprintf(buffer, sizeof buffer, "%.9g", v.GetDouble());
            return buffer;
        }
        return "null";
    }

    int16_t describe(const rapidjson::Value& object)
    {
        int16_t index = int16_t(descriptors.size() / 2);
        descriptors.push_back(0);
        descriptors.push_back(uint32_t(attributes.size()));
        for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
            // The type code becomes a letter counted from 'N': null is 'N', true 'P', string 'S',
            // number 'T'. Bytes 4 to 7 take the name's pool offset.
            unsigned char entry[8] = {static_cast<unsigned char>('N' + type(it->value)), 0, 0, 0, 0, 0, 0, 0};
            uint32_t name = text(it->name.GetString());
            std::memcpy(entry + 4, &name, 4);
            attributes.insert(attributes.end(), entry, entry + 8);
        }
        return index;
    }

    // Callers get an index because the resize may move the nodes, which would leave a reference or
    // pointer to one dangling.
    uint32_t block(size_t count)
    {
        uint32_t first = uint32_t(nodes.size());
        nodes.resize(nodes.size() + count);
        return first;
    }

    // The descriptor made for an object's members, else -1.
    int16_t children(size_t index, const rapidjson::Value& v)
    {
        int16_t made = -1;
        if (v.IsObject()) {
            int16_t d = describe(v);
            made = d;
            uint32_t first = block(v.MemberCount());
            nodes[index].childCount = uint8_t(v.MemberCount());
            nodes[index].childrenOffset = first * 16;
            int i = 0;
            for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it, ++i)
                member(first + i, it->value, d, int16_t(i));
        } else if (v.IsArray()) {
            uint32_t first = block(v.Size());
            nodes[index].childCount = uint8_t(v.Size());
            nodes[index].childrenOffset = first * 16;
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
                element(first + i, v[i]);
        }
        return made;
    }

    // The node keeps the descriptor index of the object that holds it. The index made for a nested
    // object is stored in that object's own member nodes instead.
    void member(size_t index, const rapidjson::Value& v, int16_t object, int16_t attribute)
    {
        nodes[index].objectIndex = object;
        nodes[index].attributeIndex = attribute;
        if (v.IsObject() || v.IsArray())
            children(index, v);
        else
            nodes[index].valueOffset = text(scalar(v));
    }

    void element(size_t index, const rapidjson::Value& v)
    {
        if (v.IsObject()) {
            int16_t d = children(index, v);
            nodes[index].objectIndex = d;
        } else if (v.IsArray()) {
            children(index, v);
        } else {
            // An array element has no attribute entry to carry its type, so a scalar one puts the
            // type code into childCount, for instance 5 for a string.
            nodes[index].attributeIndex = 0;
            nodes[index].childCount = uint8_t(type(v));
            nodes[index].childrenOffset = 0;
            nodes[index].valueOffset = text(scalar(v));
        }
    }
};

void put32(std::vector<unsigned char>& out, size_t at, uint32_t v)
{
    std::memcpy(&out[at], &v, 4);
}
} // namespace

std::vector<unsigned char> writeBinaryTree(const std::string& json, bool compress)
{
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    Writer w;
    w.block(1);
    int16_t root = w.children(0, doc);
    w.nodes[0].objectIndex = root;

    std::vector<unsigned char> data;
    for (size_t i = 0; i < w.descriptors.size(); i += 2) {
        unsigned char d[12] = {0};
        std::memcpy(d + 4, &w.descriptors[i], 4);
        std::memcpy(d + 8, &w.descriptors[i + 1], 4);
        data.insert(data.end(), d, d + 12);
    }
    // For {"a":1}, 12 descriptor bytes and 8 attribute bytes make 20, padded to 32. Two nodes
    // reach 64, and 5 pool bytes end the block at 69.
    uint32_t attributeArea = uint32_t(data.size());
    data.insert(data.end(), w.attributes.begin(), w.attributes.end());
    while (data.size() % 16)
        data.push_back(0);
    uint32_t nodeArea = uint32_t(data.size());
    const auto* nodeBytes = reinterpret_cast<const unsigned char*>(w.nodes.data());
    data.insert(data.end(), nodeBytes, nodeBytes + w.nodes.size() * 16);
    uint32_t pool = uint32_t(data.size());
    data.insert(data.end(), w.pool.begin(), w.pool.end());

    std::vector<unsigned char> out(88, 0);
    // The area offsets count from the end of the header. Offset 64 holds the unpacked size in both
    // cases; offset 68 stays 0 unless the block is compressed.
    put32(out, 64, uint32_t(data.size()));
    put32(out, 76, attributeArea);
    put32(out, 80, nodeArea);
    put32(out, 84, pool);
    if (compress) {
        uLongf size = compressBound(data.size());
        std::vector<unsigned char> packed(size);
        compress2(packed.data(), &size, data.data(), data.size(), 9);
        put32(out, 68, uint32_t(size));
        out.insert(out.end(), packed.begin(), packed.begin() + size);
    } else {
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace test
} // namespace talp
