// Fault injection for the update tests: this test program's rename() can be made to fail
// once, at the nth call that touches a given folder, as a full or failing disk would.
#pragma once

#include <string>

namespace talp {
namespace test {

// The nth rename (from 1) whose source or target lies under folder fails with EIO; nth 0
// lets every call through. Counting starts again at each call.
void failRenameUnder(const std::string& folder, int nth);
// As failRenameUnder, but the nth rename ends the process at once (_exit), as a kill would:
// for a child process of the test.
void dieAtRenameUnder(const std::string& folder, int nth);
// Renames under the folder seen since failRenameUnder.
int renamesSeen();

} // namespace test
} // namespace talp
