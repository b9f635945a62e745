// Writes a JSON document as an old binary UI file (the binary JSON tree), so the tests can load
// one UI in both forms: objects get one descriptor each, booleans become the texts 1 and 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <zlib.h>

namespace uitest {

// Serialises a rapidjson tree into four byte areas: object descriptors, attributes, nodes and
// zero-terminated texts. They grow side by side while writeNode and writeChildren call each other
// down the tree, and file() then joins them behind an 88-byte header. Entries refer to one another
// by index or by offset within an area, never by address, so the vectors may reallocate at any
// time. Every call of file() clears the areas first, so one writer can produce several files.
class UiTreeWriter
{
public:
    std::vector<unsigned char> file(const rapidjson::Value& root, bool compress)
    {
        _objects.clear();
        _attributes.clear();
        _nodes.clear();
        _pool.clear();
        text("");
        // Room for the root node. setNode only writes into bytes that already exist, so each node
        // is reserved before it is filled.
        _nodes.resize(16);
        writeNode(0, root, -1, -1, "");

        std::vector<unsigned char> data = _objects;
        // Offsets are measured in the uncompressed data, not from the start of the file. The
        // descriptors come first, at 0, and need no header field.
        const uint32_t attributeArea = static_cast<uint32_t>(data.size());
        data.insert(data.end(), _attributes.begin(), _attributes.end());
        const uint32_t nodeArea = static_cast<uint32_t>(data.size());
        data.insert(data.end(), _nodes.begin(), _nodes.end());
        const uint32_t pool = static_cast<uint32_t>(data.size());
        data.insert(data.end(), _pool.begin(), _pool.end());

        std::vector<unsigned char> payload = data;
        // Stays 0 for an uncompressed payload, which is how the header tells the two forms apart.
        uint32_t compressed = 0;
        if (compress) {
            // The worst-case size, so the output always has room. compress2 replaces it with the
            // real length, and the second resize cuts off the rest.
            uLongf size = compressBound(data.size());
            payload.resize(size);
            compress2(payload.data(), &size, data.data(), data.size(), 9);
            payload.resize(size);
            compressed = static_cast<uint32_t>(size);
        }
        // Zero-filled, so the header bytes not written below read as 0.
        std::vector<unsigned char> out(88, 0);
        put32(out, 64, static_cast<uint32_t>(data.size()));
        put32(out, 68, compressed);
        put32(out, 76, attributeArea);
        put32(out, 80, nodeArea);
        put32(out, 84, pool);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }

private:
    // Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    // The four bytes at the position must already exist.
    static void put32(std::vector<unsigned char>& v, size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v[at + i] = static_cast<unsigned char>(x >> (8 * i));
    }

    // Appends the text with a closing zero and returns where it starts. Equal texts are stored
    // again each time.
    uint32_t text(const std::string& s)
    {
        const uint32_t at = static_cast<uint32_t>(_pool.size());
        _pool.insert(_pool.end(), s.begin(), s.end());
        _pool.push_back(0);
        return at;
    }

    // The letters N to T follow the order of rapidjson's type values, null being 0 and number 6,
    // so subtracting 'N' gives the type back.
    static char typeChar(const rapidjson::Value& v)
    {
        if (v.IsNull()) return 'N';
        if (v.IsFalse()) return 'O';
        if (v.IsTrue()) return 'P';
        if (v.IsObject()) return 'Q';
        if (v.IsArray()) return 'R';
        if (v.IsString()) return 'S';
        return 'T';
    }

    static std::string valueText(const rapidjson::Value& v)
    {
        if (v.IsString()) return v.GetString();
        if (v.IsBool()) return v.GetBool() ? "1" : "0";
        // Must come before the general number case: %g keeps six significant digits and would turn
        // 1234567 into 1.23457e+06.
        if (v.IsInt()) return std::to_string(v.GetInt());
        if (v.IsNumber()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", v.GetDouble());
            return buf;
        }
        return "";
    }

    // An object descriptor for v's members: 12 bytes, name at +4, attribute offset at +8.
    int16_t describeObject(const rapidjson::Value& v)
    {
        const size_t at = _objects.size();
        _objects.resize(at + 12, 0);
        put32(_objects, at + 4, text("object"));
        // Taken before the loop adds anything, so it is the offset of this object's first
        // attribute.
        put32(_objects, at + 8, static_cast<uint32_t>(_attributes.size()));
        // Writes names and types only and does not descend. Nested objects are described later,
        // which keeps the 8-byte attributes of one object together.
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
            const size_t a = _attributes.size();
            _attributes.resize(a + 8, 0);
            _attributes[a] = static_cast<unsigned char>(typeChar(m->value));
            put32(_attributes, a + 4, text(m->name.GetString()));
        }
        // An index, not an offset: the descriptor at byte 24 is number 2. It has to fit in 16
        // bits.
        return static_cast<int16_t>(at / 12);
    }

    // Fills one 16-byte node: object at 0, attribute at 2, count at 4, value at 8, children at 12.
    // Bytes 5 to 7 keep the zeros from the resize.
    void setNode(size_t at, int16_t object, int16_t attribute, uint8_t count, uint32_t value, uint32_t children)
    {
        std::memcpy(&_nodes[at], &object, 2);
        std::memcpy(&_nodes[at + 2], &attribute, 2);
        _nodes[at + 4] = count;
        put32(_nodes, at + 8, value);
        put32(_nodes, at + 12, children);
    }

    // Reserves the children of v after the nodes written so far and fills them.
    uint32_t writeChildren(const rapidjson::Value& v, int16_t descriptor)
    {
        const uint32_t first = static_cast<uint32_t>(_nodes.size());
        const size_t count = v.IsObject() ? v.MemberCount() : v.Size();
        // The whole run is reserved before any child is filled, because filling one appends its
        // own children at the end. With two members, the root is at 0, they are at 16 and 32, and
        // the first grandchild is at 48.
        _nodes.resize(_nodes.size() + 16 * count, 0);
        if (v.IsObject()) {
            // Counts the members in the same order as describeObject, so it is also the index of
            // the matching attribute.
            int16_t i = 0;
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m, ++i)
                writeNode(first + 16u * i, m->value, descriptor, i, m->name.GetString());
        } else {
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
                writeNode(first + 16u * i, v[i], -1, -1, "");
        }
        return first;
    }

    // A member (descriptor and index of its parent object) or an array element (-1, -1).
    void writeNode(size_t at, const rapidjson::Value& v, int16_t parent, int16_t index, const std::string& name)
    {
        const bool member = parent >= 0;
        if (v.IsObject() || v.IsArray()) {
            // Has to precede the children, which store this index as their parent. Arrays have no
            // descriptor and pass on -1, which marks their elements as nameless.
            const int16_t descriptor = v.IsObject() ? describeObject(v) : -1;
            const uint32_t children = writeChildren(v, descriptor);
            // The field is one byte, so an object or array may hold at most 255 entries.
            const uint8_t count = static_cast<uint8_t>(v.IsObject() ? v.MemberCount() : v.Size());
            if (member)
                setNode(at, parent, index, count, text(""), children);
            else if (v.IsObject())
                setNode(at, descriptor, -1, count, text(name), children);
            else
                setNode(at, -1, -1, count, text(name), children);
        } else if (member) {
            // The type is already in the parent's attribute, so the count stays 0 for a plain
            // member.
            setNode(at, parent, index, 0, text(valueText(v)), 0);
        } else {
            // A plain array element keeps its type in the count byte and its name in the offset.
            setNode(at, -1, 0, static_cast<uint8_t>(typeChar(v) - 'N'), text(valueText(v)), text(name));
        }
    }

    std::vector<unsigned char> _objects, _attributes, _nodes, _pool;
};

} // namespace uitest
