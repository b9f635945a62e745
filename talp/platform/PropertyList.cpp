#include "talp/platform/PropertyList.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talp {

namespace {

// Binary lists may nest objects by reference; a bound keeps hostile input from exhausting the stack.
constexpr int kMaxDepth = 512;

bool toValue(plist_t node, Value& out, int depth)
{
    if (depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* held = plist_get_string_ptr(node, &length);
        if (!held || strlen(held) != length) return false;
        char* text = nullptr;
        plist_get_string_val(node, &text);
        out = Value(text ? text : "");
        free(text);
        return true;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Integers of every width keep only their low 32 bits, as a signed int.
        out = Value(static_cast<int>(static_cast<uint32_t>(v)));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_DICT: {
        ValueMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            Value v;
            if (toValue(item, v, depth + 1)) map[key ? key : ""] = std::move(v);
            free(key);
        }
        free(it);
        out = Value(std::move(map));
        return true;
    }
    case PLIST_ARRAY: {
        ValueVector vec;
        uint32_t n = plist_array_get_size(node);
        vec.reserve(n);
        for (uint32_t i = 0; i < n; i++) {
            Value v;
            if (toValue(plist_array_get_item(node, i), v, depth + 1)) vec.push_back(std::move(v));
        }
        out = Value(std::move(vec));
        return true;
    }
    default:
        // Dates, raw data, UIDs: nothing the engine reads.
        return false;
    }
}

plist_t fromValue(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::FLOAT:
        return plist_new_real(value.asFloat());
    case Value::Type::DOUBLE:
        return plist_new_real(value.asDouble());
    case Value::Type::BOOLEAN:
        return plist_new_bool(value.asBool() ? 1 : 0);
    case Value::Type::INTEGER:
        // Stored as the 64-bit two's complement pattern, which both forms write as a signed integer.
        return plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(value.asInt())));
    case Value::Type::STRING:
        return plist_new_string(value.asString().c_str());
    case Value::Type::MAP: {
        plist_t dict = plist_new_dict();
        for (const auto& entry : value.asValueMap()) {
            plist_t item = fromValue(entry.second);
            if (item) plist_dict_set_item(dict, entry.first.c_str(), item);
        }
        return dict;
    }
    case Value::Type::VECTOR: {
        plist_t array = plist_new_array();
        for (const auto& element : value.asValueVector()) {
            plist_t item = fromValue(element);
            if (item) plist_array_append_item(array, item);
        }
        return array;
    }
    default:
        return nullptr;
    }
}

uint64_t readBigEndian(const unsigned char* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist aborts the process on a string or key holding a NUL byte, so such lists are
// refused before it reads them. Raw XML never holds a NUL; binary strings are found through
// the offset table, which is how every object of the list is reached.
bool holdsNulString(const unsigned char* b, size_t size)
{
    if (size < 8 || memcmp(b, "bplist00", 8) != 0) return memchr(b, 0, size) != nullptr;
    if (size < 8 + 32) return false;
    const unsigned char* trailer = b + size - 32;
    const size_t offsetSize = trailer[6];
    const uint64_t count = readBigEndian(trailer + 8, 8);
    const uint64_t table = readBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || table > size - 32) return false;
    const uint64_t inTable = (size - 32 - table) / offsetSize;
    for (uint64_t i = 0; i < count && i < inTable; ++i) {
        const uint64_t at = readBigEndian(b + table + i * offsetSize, offsetSize);
        if (at >= size) continue;
        const unsigned char marker = b[at];
        const int kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        uint64_t length = marker & 0x0F;
        uint64_t start = at + 1;
        if (length == 0x0F) {
            if (start >= size || (b[start] >> 4) != 0x1) continue;
            const size_t intSize = (size_t)1 << (b[start] & 0x0F);
            if (intSize > 8 || start + 1 + intSize > size) continue;
            length = readBigEndian(b + start + 1, intSize);
            start += 1 + intSize;
        }
        const uint64_t unit = kind == 0x6 ? 2 : 1;
        if (length > (size - start) / unit) continue;
        for (uint64_t c = 0; c < length; ++c) {
            if (unit == 1 ? b[start + c] == 0 : (b[start + 2 * c] == 0 && b[start + 2 * c + 1] == 0)) return true;
        }
    }
    return false;
}

} // namespace

bool PropertyList::parse(const char* bytes, size_t size, Value& root)
{
    root = Value();
    if (!bytes || size == 0 || size > UINT32_MAX) return false;
    if (holdsNulString(reinterpret_cast<const unsigned char*>(bytes), size)) {
        logError("PropertyList: a string or key holding a NUL byte; the list is refused");
        return false;
    }
    plist_t node = nullptr;
    {
        // The parser reads <real> with the C library's strtod: a script's locale with a
        // decimal comma would cut 1.5 to 1.
        utils::CLocaleScope cLocale;
        plist_from_memory(bytes, static_cast<uint32_t>(size), &node);
    }
    if (!node) return false;
    bool ok = toValue(node, root, 0);
    plist_free(node);
    return ok;
}

bool PropertyList::serialize(const Value& root, Format format, std::string& out)
{
    out.clear();
    plist_t node = fromValue(root);
    if (!node) return false;
    char* data = nullptr;
    uint32_t length = 0;
    if (format == Format::BINARY) {
        plist_to_bin(node, &data, &length);
    } else {
        plist_to_xml(node, &data, &length);
    }
    plist_free(node);
    if (!data) return false;
    out.assign(data, length);
    if (format == Format::BINARY) {
        plist_to_bin_free(data);
    } else {
        plist_to_xml_free(data);
    }
    return length > 0;
}

bool PropertyList::writeFileAtomically(const std::string& path, const std::string& bytes)
{
    if (path.empty()) return false;
    // One fixed name: a write cut short by a crash leaves one file that the next write reuses,
    // not a new one every time.
    const std::string tmpl = path + ".tmp";
    int fd = open(tmpl.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must be on storage before the rename makes it the file others see.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(tmpl.c_str());
    return ok;
}

bool PropertyList::writeToFile(const Value& root, const std::string& path, Format format)
{
    std::string bytes;
    if (!serialize(root, format, bytes)) return false;
    return writeFileAtomically(path, bytes);
}

} // namespace talp
