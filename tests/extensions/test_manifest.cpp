// Reading manifests and version files, version order, changes between two
// manifests, resume units, search paths, and the refusal of unsafe paths.
#include "UpdateSupport.h"

#include "talp/extensions/Manifest.h"
#include "talp/platform/FileUtils.h"

#include <gtest/gtest.h>

using namespace talp;
using namespace talp::test;
using talp::extension::Manifest;

namespace {

// Each test writes its JSON into one directory on disk and reads it back through Manifest. Every
// manifest made goes into held, which TearDown releases.
class ManifestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testDir("manifest");
        // Clears whatever an earlier test or run left behind, so that a missing file really is
        // missing.
        FileUtils::getInstance()->removeDirectory(dir);
        FileUtils::getInstance()->createDirectory(dir);
    }
    // Joins the directory and the name without a separator, so dir has to end with a slash.
    std::string put(const std::string& name, const std::string& json)
    {
        writeFile(dir + name, json);
        return dir + name;
    }
    // Writes to the same m.json each time. Manifests loaded earlier keep what they read, so
    // several can be compared. The result of the load is not checked here, and the returned
    // pointer is valid until TearDown.
    Manifest* load(const std::string& json)
    {
        auto* m = new Manifest();
        m->loadFromFile(put("m.json", json));
        held.emplace_back(m);
        return m;
    }
    void TearDown() override
    {
        for (auto* m : held)
            m->release();
    }
    std::string dir;
    // Holds one reference to each manifest. Tests that create one themselves must add it here.
    std::vector<Manifest*> held;
};

TEST(ManifestVersions, CompareAsDotSeparatedNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        // Only the sign is compared. 1.10 beats 1.9 because 10 is more than 9, a missing part
        // counts as 0, leading zeros do not matter, and letters still order 1.2b after 1.2a. The
        // last pair has parts too long for 64 bits, so they cannot simply be converted to
        // integers.
        int sign;
    } cases[] = {
        {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
        {"1.0", "1", 0},      {"1.2.3", "1.2.3", 0},
        {"2", "1.99", 1},     {"1.01", "1.1", 0},
        {"", "0", 0},         {"1.2b", "1.2a", 1},
        {"10.0", "9.9.9", 1}, {"1.100000000000000000001", "1.99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        const int r = Manifest::compareVersions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(ManifestPaths, SafeRelativePathsAndUrls)
{
    // Only a whole ".." segment is refused, so names that merely contain two dots pass.
    for (const char* ok : {"a.txt", "src/main.lua", "a/./b", "..a/b", "a..b"})
        EXPECT_TRUE(Manifest::isSafeRelativePath(ok)) << ok;
    // Backslashes count as separators too. "a/.." is refused although it would not climb above its
    // start: no ".." segment is accepted at all.
    for (const char* bad : {"", "/etc/passwd", "\\x", "..", "../x", "a/../../x", "a\\..\\x", "a/.."})
        EXPECT_FALSE(Manifest::isSafeRelativePath(bad)) << bad;
    EXPECT_TRUE(Manifest::isHttpUrl("http://h/x"));
    EXPECT_TRUE(Manifest::isHttpUrl("HTTPS://h/x"));
    for (const char* bad : {"file:///etc/passwd", "ftp://h/x", "http:/x", "https://", "gopher://h"})
        EXPECT_FALSE(Manifest::isHttpUrl(bad)) << bad;
}

TEST_F(ManifestTest, ReadsVersionKeysAndAssets)
{
    // Mixes in values of the wrong type: a number as a group version, 1 for compressed, a
    // fractional size and a number among the search paths. None of them makes the load fail.
    Manifest* m = load(R"({"version":"1.2","remoteManifestUrl":"http://h/p.manifest",
        "remoteVersionUrl":"http://h/v.manifest","engineVersion":"3","packageUrl":"http://h/pkg",
        "groupVersions":{"1":"a","2":7},
        "assets":{"k1":{"md5":"ABC","size":12,"compressed":true},
                  "k2":{"path":"dir/k2.bin","compressed":1,"size":1.5}},
        "searchPaths":["src","res/",3]})");
    ASSERT_TRUE(m->isLoaded());
    EXPECT_TRUE(m->isVersionLoaded());
    EXPECT_EQ(m->getVersion(), "1.2");
    // A missing slash is added at the end, so an asset path can be appended directly.
    EXPECT_EQ(m->getPackageUrl(), "http://h/pkg/");
    EXPECT_EQ(m->getManifestFileUrl(), "http://h/p.manifest");
    EXPECT_EQ(m->getVersionFileUrl(), "http://h/v.manifest");
    EXPECT_EQ(m->getGroups(), (std::vector<std::string>{"1", "2"}));
    const auto& assets = m->getAssetMap();
    ASSERT_EQ(assets.size(), 2u);
    // Without a path of its own, an asset uses its key.
    EXPECT_EQ(assets.at("k1").path, "k1");
    EXPECT_TRUE(assets.at("k1").compressed);
    EXPECT_FLOAT_EQ(m->getAssetSize("k1"), 12);
    EXPECT_EQ(assets.at("k2").path, "dir/k2.bin");
    // Only a JSON boolean sets the flag, so 1 reads as false. The size 1.5 is likewise not
    // accepted and reads as 0, the same answer as for an unknown key.
    EXPECT_FALSE(assets.at("k2").compressed);
    EXPECT_FLOAT_EQ(m->getAssetSize("k2"), 0);
    EXPECT_FLOAT_EQ(m->getAssetSize("none"), 0);
    EXPECT_EQ(m->getManifestRoot(), dir);
}

TEST_F(ManifestTest, FailedReadsForgetEarlierContent)
{
    auto* m = new Manifest();
    held.push_back(m);
    m->loadFromFile(put("a.json", R"({"version":"1","packageUrl":"http://h/a","assets":{"x":{}}})"));
    ASSERT_TRUE(m->isLoaded());
    // A second manifest without a package URL keeps the first one's.
    m->loadFromFile(put("b.json", R"({"version":"2"})"));
    EXPECT_TRUE(m->isLoaded());
    EXPECT_EQ(m->getPackageUrl(), "http://h/a/");
    // The assets of the first manifest are gone although its package URL stays.
    EXPECT_TRUE(m->getAssetMap().empty());
    // An empty file, broken JSON and valid JSON that is not an object all end alike: both flags
    // off and the version of the earlier load cleared.
    for (const std::string& text : {std::string(""), std::string("{not json"), std::string("[1,2]")}) {
        m->loadFromFile(put("c.json", text));
        EXPECT_FALSE(m->isLoaded()) << text;
        EXPECT_FALSE(m->isVersionLoaded()) << text;
        EXPECT_EQ(m->getVersion(), "");
    }
    m->loadFromFile(dir + "missing.json");
    EXPECT_FALSE(m->isLoaded());
    // A version file with none of the keys still counts as read.
    m->loadVersionFromFile(put("v.json", "{}"));
    // Reading a version file sets only the version flag. isLoaded needs a full manifest.
    EXPECT_TRUE(m->isVersionLoaded());
    EXPECT_FALSE(m->isLoaded());
    EXPECT_EQ(m->getVersion(), "");
}

TEST_F(ManifestTest, RefusesPathsAndUrlsThatLeaveTheStorage)
{
    // One bad entry refuses the whole manifest, wherever it stands: in an asset's path, in a key
    // used as the path, in a search path or in the package URL.
    const char* bad[] = {
        R"({"version":"1","assets":{"x":{"path":"../outside.txt"}}})",
        R"({"version":"1","assets":{"/etc/passwd":{}}})",
        R"({"version":"1","assets":{"x":{"path":"a/../../b"}}})",
        R"({"version":"1","assets":{"x":{"path":"a\\..\\..\\b"}}})",
        R"({"version":"1","searchPaths":["../up"]})",
        R"({"version":"1","searchPaths":["/abs"]})",
        R"({"version":"1","packageUrl":"file:///etc/"})",
    };
    for (const char* json : bad) {
        Manifest* m = load(json);
        EXPECT_FALSE(m->isLoaded()) << json;
        EXPECT_FALSE(m->isVersionLoaded()) << json;
    }
}

TEST_F(ManifestTest, SameVersionDiffAndResumeUnits)
{
    Manifest* a = load(R"({"version":"1","groupVersions":{"g1":"1","g2":"1"},"packageUrl":"http://h/",
        "assets":{"same":{"md5":"1","size":1},"sized":{"md5":"2","size":1},"changed":{"md5":"3"},"gone":{"md5":"4"}}})");
    Manifest* b = load(R"({"version":"1","groupVersions":{"g2":"1","g1":"1"},"packageUrl":"http://h/",
        "assets":{"same":{"md5":"1","size":1},"sized":{"md5":"2","size":9},"changed":{"md5":"x"},"new":{"md5":"5"}}})");
    Manifest* c = load(R"({"version":"1","groupVersions":{"g1":"1","g2":"1"}})");
    EXPECT_FALSE(a->sameVersionAs(b)); // group order differs
    // c has neither assets nor a package URL and still matches: only the version and the groups
    // with their order count.
    EXPECT_TRUE(a->sameVersionAs(c));
    // The md5 decides. "sized" differs in size alone and is left out, which leaves three changes.
    const auto changes = a->diffAgainst(b);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.at("changed").kind, Manifest::ChangeKind::CHANGED);
    // For a changed asset the entry is the one from b, the manifest passed in, with its new md5.
    EXPECT_EQ(changes.at("changed").entry.md5, "x");
    EXPECT_EQ(changes.at("gone").kind, Manifest::ChangeKind::REMOVED);
    EXPECT_EQ(changes.at("new").kind, Manifest::ChangeKind::NEW);

    b->setAssetState("same", Manifest::AssetState::DONE);
    b->setAssetState("sized", Manifest::AssetState::IN_PROGRESS);
    // Setting the state of an unknown key is ignored and creates no asset, as the unit count below
    // shows.
    b->setAssetState("unknown", Manifest::AssetState::DONE);
    talp::extension::Downloader::DownloadUnits units;
    // Filled in beforehand to show that a unit already in the map is not overwritten.
    units["new"].srcUrl = "kept";
    b->collectResumeUnits(units);
    // "same" is DONE and drops out. "sized" and "changed" are added to the existing "new", which
    // makes three.
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units.at("new").srcUrl, "kept");
    EXPECT_EQ(units.at("sized").srcUrl, "http://h/sized");
    EXPECT_EQ(units.at("sized").storagePath, dir + "sized");
    // Only an asset that was in progress asks to resume. One not yet started is fetched from the
    // beginning.
    EXPECT_TRUE(units.at("sized").resumeDownload);
    EXPECT_FALSE(units.at("changed").resumeDownload);
}

TEST_F(ManifestTest, SearchPathsGoInFront)
{
    auto* fu = FileUtils::getInstance();
    // A copy, not a reference: the search paths are global and applySearchPaths changes them, so
    // the old list is needed to restore them at the end.
    const std::vector<std::string> before = fu->getSearchPaths();
    Manifest* m = load(R"({"version":"1","searchPaths":["src","res/"]})");
    m->applySearchPaths();
    const auto& now = fu->getSearchPaths();
    ASSERT_GE(now.size(), 3u);
    // The manifest's paths keep their order, are placed under its directory and get a closing
    // slash. The directory itself follows them, so files in src and res are found before those in
    // the root.
    EXPECT_EQ(now[0], dir + "src/");
    EXPECT_EQ(now[1], dir + "res/");
    EXPECT_EQ(now[2], dir);
    fu->setSearchPaths(before);
}

} // namespace
