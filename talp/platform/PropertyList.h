// Property lists (XML and binary form) to and from Value trees.
#pragma once

#include "talp/foundation/Value.h"

#include <string>

namespace talp {

class PropertyList
{
public:
    enum class Format
    {
        XML,
        BINARY
    };

    // Parses either form (detected from the bytes). The root is converted like any other
    // value: strings, booleans, integers (cut to 32 bits), reals (DOUBLE), dictionaries and
    // arrays; dates and raw data are left out. False when the bytes are not a property list.
    static bool parse(const char* bytes, size_t size, Value& root);

    // Dictionaries and arrays keep their order; NONE, BYTE and INT_KEY_MAP values are left out.
    static bool serialize(const Value& root, Format format, std::string& out);

    // Writes to a temporary file beside the path and renames it over the path, so a write that
    // stops midway never leaves a damaged file behind.
    static bool writeToFile(const Value& root, const std::string& path, Format format);

    // Replaces path with bytes by way of a temporary file and rename; false when any step fails.
    static bool writeFileAtomically(const std::string& path, const std::string& bytes);
};

} // namespace talp
