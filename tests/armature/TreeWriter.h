// Writes a JSON document as the editor's binary JSON tree, for the tests.
#pragma once

#include <string>
#include <vector>

namespace talp {
namespace test {

// The tree of the JSON text; compressed with zlib when asked.
std::vector<unsigned char> writeBinaryTree(const std::string& json, bool compress);

} // namespace test
} // namespace talp
