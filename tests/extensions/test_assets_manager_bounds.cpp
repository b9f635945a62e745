// The zip-package updater against the hostile peer: a version file past the engine's body bound,
// and a version file or a package behind redirects that never end, end as network errors with a
// line that names the bound; nothing is recorded.
#include "UpdateSupport.h"
#include "tests/support/ErrorLineTap.h"

#include "talp/extensions/AssetsManager.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/network/HttpBounds.h"
#include "talp/platform/FileUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace talp;
using namespace talp::test;
using talp::extension::AssetsManager;

namespace {

// Runs three failing updates against a local Python peer and requires the same outcome from each:
// one NETWORK_ERROR, no success callback, an empty version and an error line naming the limit that
// was hit. The cases differ only in the two paths given to the manager and in the text expected
// from the log tap. The tap is emptied before a manager is made, so a line left by an earlier case
// cannot satisfy a later one. Search paths are saved first and restored at the end, because they
// belong to the shared FileUtils.
TEST(AssetsManagerBounds, VersionFilesAndPackagesPastTheBoundsFailNamingThem)
{
    PythonPeer hostile(std::string(TALP_SOURCE_DIR) + "/tests/network/hostile_peer.py", {});
    // atoi gives 0 for text that does not start with a number, so such a first line is caught by
    // the next check.
    const int port = std::atoi(hostile.firstLine.c_str());
    ASSERT_GT(port, 0) << hostile.firstLine;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const std::string storage = testDir("bounds") + "storage/";
    FileUtils* fu = FileUtils::getInstance();
    fu->removeDirectory(storage);
    fu->createDirectory(storage);
    const std::vector<std::string> savedPaths = fu->getSearchPaths();
    ErrorLineTap tap;
    ASSERT_TRUE(tap.listening());
    const std::string bodyBound = "the response body is larger than the bound of 64 MiB (67108864 bytes)";
    const std::string redirectBound = "more than 10 redirects, the bound of redirects followed";
    struct Case
    {
        std::string version;
        std::string package;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"/plain/" + std::to_string(network::kMaxResponseBodyBytes + 1), "/pkg.zip",
         "AssetsManager: cannot read the version file: " + bodyBound},
        {"/loop", "/pkg.zip", "AssetsManager: cannot read the version file: " + redirectBound},
        // The version file answers ("arrived"); the package redirects for ever.
        {"/hops/0", "/loop.zip", "AssetsManager: package download failed: " + redirectBound},
    };
    for (const Case& c : cases) {
        std::vector<int> errors;
        int successes = 0;
        tap.clear();
        // The callbacks hold references to errors and successes, which live for one iteration, so
        // the manager has to be let go before the loop body ends.
        AssetsManager* m = AssetsManager::create((base + c.package).c_str(), (base + c.version).c_str(),
                                                 storage.c_str(), [&errors](int code) { errors.push_back(code); },
                                                 [](int) {}, [&successes] { ++successes; });
        m->retain();
        m->deleteVersion();
        m->update();
        EXPECT_TRUE(pumpUntil([&] { return successes > 0 || !errors.empty(); }, 60000)) << c.version;
        // Pumping on after the first callback gives a second error or a late success time to
        // arrive; the exact comparisons below would then fail.
        pumpFor(50);
        EXPECT_EQ(errors, std::vector<int>{int(AssetsManager::ErrorCode::NETWORK_ERROR)}) << c.version;
        EXPECT_EQ(successes, 0) << c.version;
        EXPECT_EQ(m->getVersion(), "") << c.version;
        const std::vector<std::string> lines = tap.taken();
        bool named = false;
        for (const std::string& line : lines)
            named = named || line.find(c.line) != std::string::npos;
        EXPECT_TRUE(named) << c.line << "\n" << ::testing::PrintToString(lines);
        m->deleteVersion();
        m->release();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    fu->setSearchPaths(savedPaths);
    fu->removeDirectory(testDir("bounds"));
}

} // namespace
