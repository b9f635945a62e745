// One armature ("hero") written in the three file forms, and a folder of this
// process to write them into.
#pragma once

#include <string>
#include <vector>

namespace talp {
namespace test {

std::string heroJson();
std::string heroXml();
std::vector<unsigned char> heroBinary(bool compress);

// A fresh folder under the test's binary folder, one per process.
std::string scratchFolder();
void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes);

} // namespace test
} // namespace talp
