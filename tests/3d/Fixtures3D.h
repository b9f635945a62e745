// The model files of the 3D tests, written once per program by make_fixtures.py.
#pragma once

#include <string>

namespace talp {
namespace test {

// The folder holding text/, bin/, bad/ and objs/.
const std::string& fixtures3D();
std::string fixture3D(const std::string& name);

} // namespace test
} // namespace talp
