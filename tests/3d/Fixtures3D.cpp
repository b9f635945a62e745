/*
 * Writes the 3D fixtures on first use, remembers their folder and builds file paths from it.
 */
#include "Fixtures3D.h"

#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& fixtures3D()
{
    static const std::string dir = writeFixtures("3d");
    return dir;
}

std::string fixture3D(const std::string& name)
{
    return fixtures3D() + "/" + name;
}

} // namespace test
} // namespace talp
