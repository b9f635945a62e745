// Hot updates from manifests served on 127.0.0.1: checks, downloads, MD5
// verification before anything goes live, unpacking, resuming an interrupted
// update, version order between package and cache, and refused inputs.
#include "UpdateSupport.h"

#include "talp/extensions/AssetsManagerEx.h"
#include "talp/extensions/EventListenerAssetsManagerEx.h"
#include "talp/extensions/InstallJournal.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/EventDispatcher.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <map>

using namespace talp;
using namespace talp::test;
using talp::extension::AssetsManagerEx;
using talp::extension::EventAssetsManagerEx;
using talp::extension::EventListenerAssetsManagerEx;
using Code = EventAssetsManagerEx::EventCode;

namespace {

// Drives the manifest updater through complete runs against a local peer and checks the files,
// versions, states and events that result. Tests write packaged files under app, published ones
// under server and cached ones under storage, then make a manager whose events a listener appends
// to seen. The waiting helpers pump until a wanted event is in that list. startPeer has to come
// before any manifest with URLs is built, because the URLs are taken from the peer. seen keeps
// growing, so it must be cleared before waiting for the same event again, or the old entry ends
// the wait at once.
struct Asset
{
    Asset(std::string k, std::string c, bool z = false, std::string m = "")
        : key(std::move(k)), content(std::move(c)), compressed(z), md5(std::move(m))
    {
    }
    // Serves both as the manifest key and as the path below app or server/files/, so a key such as
    // dir/b.txt also names a subfolder.
    std::string key;
    std::string content;
    bool compressed;
    std::string md5; // empty: the content's own
};

// Owns copies of the event's fields, so a test can read them after the event object itself is
// gone.
struct Seen
{
    Code code;
    std::string assetId;
    std::string message;
};

// fileMD5 works on a file, so the bytes pass through a scratch file, which is overwritten if
// present and removed afterwards.
std::string md5Of(const std::string& bytes, const std::string& scratch)
{
    writeFile(scratch, bytes);
    const std::string d = AssetsManagerEx::fileMD5(scratch);
    std::remove(scratch.c_str());
    return d;
}

// A zip of name -> bytes; a name ending in "/" is a folder entry.
std::string makeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile z = zipOpen64(path.c_str(), 0);
    for (const auto& e : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(z, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        // Folder entries and empty files get a header but no data.
        if (!e.second.empty()) zipWriteInFileInZip(z, e.second.data(), unsigned(e.second.size()));
        zipCloseFileInZip(z);
    }
    // Closing writes the archive's central directory, so the bytes are complete only after this
    // and must not be read back earlier.
    zipClose(z, nullptr);
    const std::string bytes = readFile(path);
    std::remove(path.c_str());
    return bytes;
}

class UpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the folder, which keeps tests from sharing files; emptying it
        // first removes what an aborted run left behind.
        root = testDir(std::string("upd-") + info->name());
        fu = FileUtils::getInstance();
        fu->removeDirectory(root);
        server = root + "server/";
        app = root + "app/";
        storage = root + "storage/";
        // The storage folder is not made here: a test begins without one unless it writes cached
        // files itself.
        fu->createDirectory(server);
        fu->createDirectory(app);
        // A manager puts its storage at the front of the shared search paths, so the old list is
        // kept for TearDown to restore.
        savedPaths = fu->getSearchPaths();
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
    }
    void TearDown() override
    {
        // Listeners go before the managers, since their callbacks write into this fixture and must
        // not run while it is being taken apart.
        for (auto* l : listeners)
            Director::getInstance()->getEventDispatcher()->removeEventListener(l);
        for (auto* m : managers)
            m->release();
        peer.reset();
        fu->setSearchPaths(savedPaths);
        // Drops the references still held by the pool before the folder is deleted.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        fu->removeDirectory(root);
    }

    void startPeer(std::vector<std::string> extra = {})
    {
        // The old peer has to end before the new one starts, because a restarted peer may be told
        // to use the same port.
        peer.reset();
        std::vector<std::string> args{"--root", server, "--log", root + "requests.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        peer = std::make_unique<UpdatePeer>(args);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_GT(peer->port, 0);
    }

    // Builds the JSON by joining strings without escaping, so keys and versions must hold no
    // quotes or backslashes. An asset a.txt with content "new a" and no other settings becomes
    // "a.txt":{"md5":"...","size":5}, with the md5 worked out from the content.
    std::string manifestJson(const std::string& version, const std::vector<Asset>& assets, bool withUrls = true,
                             const std::string& extra = "")
    {
        std::string j = "{\"version\":\"" + version + "\"";
        if (withUrls) {
            j += ",\"packageUrl\":\"" + peer->url("/files") + "\"";
            j += ",\"remoteManifestUrl\":\"" + peer->url("/project.manifest") + "\"";
            j += ",\"remoteVersionUrl\":\"" + peer->url("/version.manifest") + "\"";
        }
        // Pasted in as it is, so a non-empty extra has to begin with its own comma.
        j += extra;
        j += ",\"assets\":{";
        for (size_t i = 0; i < assets.size(); ++i) {
            const Asset& a = assets[i];
            // An md5 given by the test replaces the real one while the size still comes from the
            // content; that is how a mismatch is staged.
            const std::string md5 = a.md5.empty() ? md5Of(a.content, root + "scratch") : a.md5;
            // The inner parentheses make a std::string first; without them two plain character
            // pointers would be added, which does not compile.
            j += (i ? "," : "") + ("\"" + a.key + "\":{\"md5\":\"" + md5 + "\",\"size\":") +
                 std::to_string(a.content.size()) + (a.compressed ? ",\"compressed\":true" : "") + "}";
        }
        return j + "}}";
    }

    // The application's own manifest and files.
    void package(const std::string& version, const std::vector<Asset>& assets)
    {
        // The packaged manifest carries the peer's URLs too, since that is where the manager
        // learns which server to ask.
        writeFile(app + "project.manifest", manifestJson(version, assets));
        for (const auto& a : assets)
            writeFile(app + a.key, a.content);
    }

    // What the server publishes.
    void publish(const std::string& version, const std::vector<Asset>& assets, const std::string& extra = "")
    {
        writeFile(server + "project.manifest", manifestJson(version, assets, true, extra));
        // The version manifest holds nothing but the version; the asset list is in
        // project.manifest alone.
        writeFile(server + "version.manifest", "{\"version\":\"" + version + "\"}");
        for (const auto& a : assets)
            writeFile(server + "files/" + a.key, a.content);
    }

    // Adds the manager and its listener at the same index of their two lists, which drop relies
    // on. The listener is attached after create returns, so events sent during create are not in
    // seen.
    AssetsManagerEx* makeManager()
    {
        AssetsManagerEx* m = AssetsManagerEx::create(app + "project.manifest", storage);
        m->retain();
        managers.push_back(m);
        auto* l = EventListenerAssetsManagerEx::create(m, [this](EventAssetsManagerEx* e) {
            seen.push_back({e->getEventCode(), e->getAssetId(), e->getMessage()});
        });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(l, 1);
        listeners.push_back(l);
        return m;
    }
    // Finds the manager by pointer and removes the listener at the same index, then gives up the
    // fixture's reference. Both lists are erased together to keep the indexes matched; an unknown
    // pointer changes nothing.
    void drop(AssetsManagerEx* m)
    {
        for (size_t i = 0; i < managers.size(); ++i) {
            if (managers[i] != m) continue;
            Director::getInstance()->getEventDispatcher()->removeEventListener(listeners[i]);
            managers.erase(managers.begin() + long(i));
            listeners.erase(listeners.begin() + long(i));
            m->release();
            return;
        }
    }

    bool saw(Code code) const
    {
        for (const auto& s : seen) {
            if (s.code == code) return true;
        }
        return false;
    }
    // Adds the comparison's result as 0 or 1, for tests where the number of events matters and not
    // just their presence.
    int count(Code code) const
    {
        int n = 0;
        for (const auto& s : seen)
            n += s.code == code;
        return n;
    }
    // Returns true at once if the event is already recorded, and false when the time runs out.
    bool waitFor(Code code, int ms = 10000)
    {
        return pumpUntil([&] { return saw(code); }, ms);
    }
    // The update ended one way or the other.
    bool waitForEnd(int ms = 10000)
    {
        // Either ending makes this true, so a caller still has to check which of the two came.
        return pumpUntil([&] { return saw(Code::UPDATE_DONE) || saw(Code::UPDATE_INCOMPLETE); }, ms);
    }
    // Goes through the search paths as a game would, so the answer shows which copy is live: the
    // one in storage or the one in app.
    std::string resolve(const std::string& name) { return readFile(fu->fullPathForFilename(name)); }
    // The next start's update: m goes, a new manager updates until the update ends.
    AssetsManagerEx* updateWithANewManager(AssetsManagerEx* m)
    {
        drop(m);
        // Cleared before the new manager is made, otherwise the previous run's ending would
        // satisfy waitForEnd immediately.
        seen.clear();
        m = makeManager();
        m->update();
        // An ASSERT macro cannot be used here because it needs a function returning void; callers
        // therefore check the ending themselves.
        EXPECT_TRUE(waitForEnd());
        return m;
    }
    // Version 1 packaged, and a run that stopped committing version 2 after moving one of its two
    // files into place; gives the staging folder.
    std::string leaveInterruptedCommit()
    {
        package("1", {{"a.txt", "old a"}, {"gone.txt", "old gone"}});
        const std::string staging = storage + AssetsManagerEx::STAGING_FOLDER;
        // This manifest lists both files of version 2 while only b.txt is still staged, and
        // storage has no manifest of its own yet. gone.txt is not in the list, so finishing the
        // commit also means deleting it.
        writeFile(staging + "project.manifest", manifestJson("2", {{"a.txt", "new a"}, {"b.txt", "new b"}}));
        writeFile(storage + "a.txt", "new a");
        writeFile(staging + "b.txt", "new b");
        writeFile(storage + "gone.txt", "old gone");
        return staging;
    }

    std::string root, server, app, storage;
    FileUtils* fu = nullptr;
    std::vector<std::string> savedPaths;
    std::unique_ptr<UpdatePeer> peer;
    // Holds one reference to each manager, given up by drop or TearDown.
    std::vector<AssetsManagerEx*> managers;
    // Runs parallel to managers: the listener at index i belongs to the manager at index i.
    std::vector<EventListenerAssetsManagerEx*> listeners;
    std::vector<Seen> seen;
};

TEST_F(UpdateTest, FullUpdateReplacesChangedAndRemovesDroppedAssets)
{
    startPeer();
    package("1.9", {{"a.txt", "old a"}, {"gone.txt", "old gone"}});
    // 1.10 is newer than 1.9 only when the parts are compared as numbers, 10 against 9; as plain
    // text it would sort first.
    publish("1.10", {{"a.txt", "new a"}, {"dir/b.txt", "new b"}});
    // The dropped asset exists in storage from an earlier update.
    writeFile(storage + "gone.txt", "stale");
    AssetsManagerEx* m = makeManager();
    EXPECT_EQ(resolve("a.txt"), "old a");

    m->checkUpdate();
    ASSERT_TRUE(waitFor(Code::UPDATE_AVAILABLE));
    EXPECT_EQ(m->getState(), AssetsManagerEx::State::UPDATE_NEEDED);
    m->update();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(saw(Code::UPDATE_DONE));
    EXPECT_FALSE(saw(Code::ASSET_FAILED));
    EXPECT_EQ(m->getState(), AssetsManagerEx::State::CURRENT);
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.10");
    EXPECT_EQ(m->getRemoteManifest(), nullptr);

    EXPECT_EQ(readFile(storage + "a.txt"), "new a");
    EXPECT_EQ(readFile(storage + "dir/b.txt"), "new b");
    EXPECT_FALSE(fileExists(storage + "gone.txt"));
    EXPECT_TRUE(fileExists(storage + "project.manifest"));
    EXPECT_FALSE(fileExists(storage + "project.manifest.temp"));
    EXPECT_FALSE(fileExists(storage + AssetsManagerEx::STAGING_FOLDER));
    EXPECT_EQ(resolve("a.txt"), "new a");
    // Storage comes first in the search order, which is why a.txt now resolves to the new copy
    // although app still has the old one.
    EXPECT_EQ(fu->getSearchPaths().front(), storage);
    EXPECT_TRUE(m->getDownloadingFilenames().empty());

    // The last asset's events: progress, the update, then the asset.
    size_t done = 0;
    // Keeps the index of UPDATE_DONE. Without one, done stays 0, and the assertion below stops the
    // test before done - 1 could wrap round.
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].code == Code::UPDATE_DONE) done = i;
    }
    ASSERT_GE(done, 1u);
    EXPECT_EQ(seen[done - 1].code, Code::PROGRESS);
    ASSERT_LT(done + 1, seen.size());
    EXPECT_EQ(seen[done + 1].code, Code::ASSET_DONE);

    // Checking again finds nothing new.
    seen.clear();
    m->checkUpdate();
    // There is no pumping here, so the event has to be sent before checkUpdate returns.
    EXPECT_TRUE(saw(Code::ALREADY_CURRENT));
}

TEST_F(UpdateTest, RemovalOnlyUpdateFromALowerVersionFinishesAtOnce)
{
    startPeer();
    package("5", {{"a.txt", "a"}});
    // Cache and package have the same version, but the cached manifest also lists b.txt. Going to
    // version 4 then leaves a.txt as it was and needs only b.txt removed, so nothing is downloaded
    // and no ASSET_DONE may appear.
    writeFile(storage + "project.manifest", manifestJson("5", {{"a.txt", "a"}, {"b.txt", "b"}}));
    writeFile(storage + "b.txt", "b");
    // A lower published version is still a different one.
    publish("4", {{"a.txt", "a"}});
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::UPDATE_AVAILABLE));
    EXPECT_TRUE(saw(Code::UPDATE_DONE));
    EXPECT_FALSE(saw(Code::ASSET_DONE));
    EXPECT_FALSE(fileExists(storage + "b.txt"));
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "4");
}

TEST_F(UpdateTest, NewerCacheWinsOverOlderPackageByNumericVersion)
{
    startPeer();
    package("1.9", {{"a.txt", "packaged"}});
    // Compared part by part the cache wins, 10 against 9; a text comparison would choose the
    // package.
    writeFile(storage + "project.manifest", manifestJson("1.10", {{"a.txt", "cached"}}));
    writeFile(storage + "a.txt", "cached");
    AssetsManagerEx* m = makeManager();
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.10");
    EXPECT_EQ(resolve("a.txt"), "cached");
}

TEST_F(UpdateTest, NewerPackageDropsOnlyTheCachesOwnFiles)
{
    startPeer();
    package("1.10", {{"a.txt", "packaged"}});
    writeFile(storage + "project.manifest", manifestJson("1.9", {{"a.txt", "cached"}}));
    writeFile(storage + "a.txt", "cached");
    // Lists files that came out of archives, one path per line. They are in no manifest, so this
    // list is how a newer package finds them for removal.
    writeFile(storage + "project.unpacked", "from/zip.txt\n../../escape.txt\n");
    writeFile(storage + "from/zip.txt", "unpacked");
    // Named by neither the manifest nor the unpacked list, so it is not the cache's to delete.
    writeFile(storage + "player-save.dat", "keep me");
    writeFile(root + "escape.txt", "outside");
    AssetsManagerEx* m = makeManager();
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "1.10");
    EXPECT_EQ(resolve("a.txt"), "packaged");
    EXPECT_FALSE(fileExists(storage + "a.txt"));
    EXPECT_FALSE(fileExists(storage + "from/zip.txt"));
    EXPECT_FALSE(fileExists(storage + "project.manifest"));
    EXPECT_EQ(readFile(storage + "player-save.dat"), "keep me");
    EXPECT_EQ(readFile(root + "escape.txt"), "outside");
}

TEST_F(UpdateTest, Md5MismatchNeverGoesLiveAndIsRetried)
{
    startPeer();
    package("1", {{"a.txt", "old a"}});
    // a.txt is served whole but its md5 belongs to other bytes, while b.txt is correct; the update
    // must hold both back.
    publish("2", {{"a.txt", "new a", false, "0123456789abcdef0123456789abcdef"}, {"b.txt", "new b"}});
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::UPDATE_INCOMPLETE));
    EXPECT_FALSE(saw(Code::UPDATE_DONE));
    EXPECT_EQ(count(Code::ASSET_FAILED), 1);
    EXPECT_EQ(m->getState(), AssetsManagerEx::State::INCOMPLETE);
    // Neither the bad bytes nor the good file of the same update are live.
    EXPECT_EQ(resolve("a.txt"), "old a");
    EXPECT_FALSE(fileExists(storage + "a.txt"));
    EXPECT_FALSE(fileExists(storage + "b.txt"));
    EXPECT_FALSE(fileExists(storage + AssetsManagerEx::STAGING_FOLDER + std::string("a.txt")));
    EXPECT_FALSE(fileExists(storage + "project.manifest"));

    // update does nothing now; checkUpdate reports the update; the retry fetches only the failed asset.
    seen.clear();
    m->update();
    EXPECT_TRUE(seen.empty());
    m->checkUpdate();
    // Checked without a wait: the manager already knows of the update and reports it during the
    // call.
    EXPECT_TRUE(saw(Code::UPDATE_AVAILABLE));
    // Writes the same bytes back, so the retry meets the same mismatch and must end incomplete
    // again.
    writeFile(server + "files/a.txt", readFile(server + "files/a.txt")); // still wrong
    seen.clear();
    m->downloadFailedAssets();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::UPDATE_INCOMPLETE));
    EXPECT_EQ(m->getDownloadingFilenames().size(), 0u);
}

TEST_F(UpdateTest, FailedUnpackIsAFailureAndIsRetried)
{
    startPeer();
    package("1", {{"a.txt", "old a"}});
    // The md5 is computed from this very text, so the download passes verification and it is the
    // unpacking that fails.
    publish("2", {{"pack.zip", "this is not a zip", true}, {"a.txt", "new a"}});
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::DECOMPRESS_FAILED));
    EXPECT_TRUE(saw(Code::UPDATE_INCOMPLETE));
    EXPECT_FALSE(saw(Code::UPDATE_DONE));
    EXPECT_EQ(resolve("a.txt"), "old a");
    EXPECT_FALSE(fileExists(storage + "project.manifest"));

    // The server now has a good archive with the same name; only it is fetched again.
    const std::string zip = makeZip(root + "z.zip", {{"unpacked/", ""}, {"unpacked/c.txt", "from zip"}});
    writeFile(server + "files/pack.zip", zip);
    // The manifest keeps its md5, so the retry must verify against it: republish it.
    publish("2", {{"pack.zip", zip, true}, {"a.txt", "new a"}});
    // The republished archive has another md5, so the manifest has to be fetched again; a new
    // manager does that, whereas update on an incomplete one does nothing.
    m = updateWithANewManager(m);
    ASSERT_TRUE(saw(Code::UPDATE_DONE));
    EXPECT_EQ(resolve("unpacked/c.txt"), "from zip");
    EXPECT_EQ(resolve("a.txt"), "new a");
    EXPECT_FALSE(fileExists(storage + "pack.zip"));
    // The folder entry is left out of the list; only the extracted file is recorded.
    EXPECT_EQ(readFile(storage + "project.unpacked"), "unpacked/c.txt\n");
}

TEST_F(UpdateTest, RetryAfterFailedUnpackDownloadsTheArchiveAgain)
{
    startPeer();
    package("1", {{"a.txt", "old a"}});
    const std::string zip = makeZip(root + "z.zip", {{"in/", ""}, {"in/c.txt", "from zip"}});
    // The served bytes are broken, but the manifest names the good archive's md5.
    const std::string good = md5Of(zip, root + "scratch");
    publish("2", {{"pack.zip", zip, true}});
    // Replaces only the served file after publish has written the manifest, so the first download
    // cannot match the md5 named there.
    writeFile(server + "files/pack.zip", "broken");
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::UPDATE_INCOMPLETE));
    writeFile(server + "files/pack.zip", zip);
    seen.clear();
    // The same manager can finish this time, because the manifest it holds already names the good
    // archive's md5.
    m->downloadFailedAssets();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(saw(Code::UPDATE_DONE)) << good;
    EXPECT_EQ(resolve("in/c.txt"), "from zip");
}

TEST_F(UpdateTest, ArchiveEntriesLeavingTheStorageAreRefused)
{
    startPeer();
    package("1", {{"a.txt", "old a"}});
    // The archive is well formed and its md5 is right, so only the entry's path gives a reason to
    // refuse it.
    const std::string zip = makeZip(root + "z.zip", {{"../../evil.txt", "evil"}});
    publish("2", {{"pack.zip", zip, true}});
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::DECOMPRESS_FAILED));
    EXPECT_FALSE(saw(Code::UPDATE_DONE));
    EXPECT_FALSE(fileExists(root + "evil.txt"));
    EXPECT_FALSE(fileExists(storage + "evil.txt"));
}

TEST_F(UpdateTest, ManifestPathsLeavingTheStorageAreRefused)
{
    startPeer();
    package("1", {{"a.txt", "old a"}});
    publish("2", {{"a.txt", "new a"}});
    std::string text = readFile(server + "project.manifest");
    // The 9 characters replaced are "a.txt":{ with its quotes, colon and brace, so the entry keeps
    // its md5 and size and only the key changes.
    text.replace(text.find("\"a.txt\":{"), 9, "\"../../evil.txt\":{");
    writeFile(server + "project.manifest", text);
    writeFile(server + "evil.txt", "evil");
    AssetsManagerEx* m = makeManager();
    m->update();
    // One bad key rejects the whole manifest; the entry is not merely skipped.
    ASSERT_TRUE(waitFor(Code::MANIFEST_PARSE_FAILED));
    EXPECT_EQ(m->getState(), AssetsManagerEx::State::INITIAL);
    // Gives a download that should not have started time to leave a file before the checks.
    pumpFor(100);
    EXPECT_FALSE(fileExists(storage + "../../evil.txt"));
    EXPECT_FALSE(saw(Code::UPDATE_DONE));
}

TEST_F(UpdateTest, OnlyHttpAndHttpsAreFetched)
{
    startPeer();
    // The file exists, so a manager that accepted file URLs would get its bytes and the wait below
    // would fail.
    writeFile(root + "secret.txt", "secret");
    writeFile(app + "project.manifest", "{\"version\":\"1\",\"remoteManifestUrl\":\"file://" + root +
                                            "secret.txt\",\"remoteVersionUrl\":\"file://" + root + "secret.txt\"}");
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitFor(Code::MANIFEST_DOWNLOAD_FAILED, 3000));
    EXPECT_FALSE(fileExists(storage + "version.manifest"));
    EXPECT_FALSE(fileExists(storage + "project.manifest.temp"));
    // Not stuck: a later check tries again.
    EXPECT_EQ(m->getState(), AssetsManagerEx::State::INITIAL);

    // A published package URL of another scheme makes the manifest unreadable.
    package("1", {{"a.txt", "old a"}});
    publish("2", {{"a.txt", "new a"}}, "");
    std::string text = readFile(server + "project.manifest");
    // packageUrl is written first in manifestJson, so the first match is that URL and the other
    // two stay on http. The replacement runs up to /files and so drops the port as well.
    const size_t at = text.find("http://127.0.0.1");
    text.replace(at, text.find("/files") - at, "ftp://127.0.0.1");
    writeFile(server + "project.manifest", text);
    drop(m);
    seen.clear();
    m = makeManager();
    m->update();
    ASSERT_TRUE(waitFor(Code::MANIFEST_PARSE_FAILED));
}

TEST_F(UpdateTest, MissingPackagedManifestIsReportedOnEveryCall)
{
    AssetsManagerEx* m = makeManager();
    m->checkUpdate();
    m->update();
    EXPECT_EQ(count(Code::LOCAL_MANIFEST_MISSING), 2);
    // Accepts both a null manifest and one that exists but was not loaded.
    EXPECT_EQ(m->getLocalManifest() != nullptr && m->getLocalManifest()->isLoaded(), false);
}

TEST_F(UpdateTest, InterruptedUpdateResumesWithoutMixingVersions)
{
    startPeer({"--stall", "/files/big.bin", "--after", "/files/a.txt"});
    std::string big(200000, 'x');
    // The pattern repeats every 26 bytes, so a partial file continued at a wrong offset gives
    // different content unless the shift is a multiple of 26. A file of one repeated letter would
    // hide such a mistake.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    package("1", {{"a.txt", "old a"}, {"big.bin", "old big"}});
    publish("2", {{"a.txt", "new a"}, {"big.bin", big}});
    AssetsManagerEx* m = makeManager();
    m->update();
    ASSERT_TRUE(waitFor(Code::PROGRESS));
    // Let the first half of the big file arrive, then lose the server. The peer sends it
    // only once a.txt is whole: the run's results come when both transfers end, and a.txt
    // must have finished to be kept.
    const std::string partial = storage + AssetsManagerEx::STAGING_FOLDER + "big.bin.temp";
    ASSERT_TRUE(pumpUntil([&] { return fu->getFileSize(partial) >= 50000; }));
    // Read before the peer stops, because the manifests already written contain this port and the
    // second peer must answer on it.
    const int port = peer->port;
    peer->stop();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::UPDATE_INCOMPLETE));
    // Nothing of version 2 is visible: both names still give version 1.
    EXPECT_EQ(resolve("a.txt"), "old a");
    EXPECT_EQ(resolve("big.bin"), "old big");
    EXPECT_FALSE(fileExists(storage + "a.txt"));
    drop(m);

    // The next run finds the unfinished update and completes it from a server
    // that answers ranges, continuing the partial file.
    std::remove((root + "requests.log").c_str());
    startPeer({"--ranges", "--port", std::to_string(port)});
    seen.clear();
    m = makeManager();
    EXPECT_EQ(resolve("a.txt"), "old a");
    m->update();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(saw(Code::UPDATE_DONE));
    bool resumed = false;
    for (const auto& s : seen)
        resumed |= s.message.find("Resuming from previous unfinished update") != std::string::npos;
    EXPECT_TRUE(resumed);
    EXPECT_EQ(resolve("a.txt"), "new a");
    EXPECT_EQ(readFile(storage + "big.bin"), big);
    bool ranged = false, refetchedA = false;
    for (const auto& line : readLines(root + "requests.log")) {
        // A range starting at byte 0 is a full download, so it does not count; bytes=50000- would.
        if (line.rfind("GET /files/big.bin range=bytes=", 0) == 0 && line != "GET /files/big.bin range=bytes=0-")
            ranged = true;
        if (line.rfind("GET /files/a.txt", 0) == 0) refetchedA = true;
    }
    EXPECT_TRUE(ranged) << readFile(root + "requests.log");
    // a.txt was complete in staging, so the resumed run must use it without asking the server
    // again.
    EXPECT_FALSE(refetchedA);
}

TEST_F(UpdateTest, CommitInterruptedMidwayIsFinishedByTheNextRun)
{
    startPeer();
    const std::string staging = leaveInterruptedCommit();
    // Making the manager is enough to finish the commit; update is not called in this test.
    AssetsManagerEx* m = makeManager();
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "2");
    EXPECT_EQ(resolve("a.txt"), "new a");
    EXPECT_EQ(resolve("b.txt"), "new b");
    EXPECT_FALSE(fileExists(storage + "gone.txt"));
    EXPECT_FALSE(fileExists(staging));
}

// Another copy of the game putting its update in place holds the storage (its lock on the
// folder, taken here on a descriptor of the test's own): a start leaves that commit, its staged
// files and the storage's to it, and a commit of this one's own is refused and kept for a retry.
TEST_F(UpdateTest, AnUpdateAnotherProgramPutsInPlaceIsLeftToIt)
{
    startPeer();
    const std::string staging = leaveInterruptedCommit();
    {
        extension::StorageLock other(storage);
        // A wait of zero takes the lock at once or fails. It is held to the end of the block, so
        // the manager made inside meets a busy storage.
        ASSERT_TRUE(other.take(std::chrono::milliseconds(0)));
        AssetsManagerEx* m = makeManager();
        EXPECT_EQ(m->getLocalManifest()->getVersion(), "1");
        EXPECT_EQ(readFile(staging + "b.txt"), "new b");
        EXPECT_TRUE(fileExists(staging + "project.manifest"));
        EXPECT_TRUE(fileExists(storage + "gone.txt"));
        drop(m);
    }
    AssetsManagerEx* m = makeManager();
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "2");
    EXPECT_EQ(resolve("b.txt"), "new b");
    EXPECT_FALSE(fileExists(staging));
    drop(m);

    publish("3", {{"a.txt", "a 3"}});
    seen.clear();
    m = makeManager();
    {
        extension::StorageLock other(storage);
        // This manager was made while the storage was free, so the refusal now falls on its own
        // commit after the download, not on its start.
        ASSERT_TRUE(other.take(std::chrono::milliseconds(0)));
        m->update();
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(saw(Code::UPDATE_INCOMPLETE));
        EXPECT_FALSE(saw(Code::UPDATE_DONE));
        EXPECT_EQ(readFile(storage + "a.txt"), "new a");
        // The verified file stays in staging, ready for the next manager to put in place.
        EXPECT_EQ(readFile(staging + "a.txt"), "a 3");
    }
    m = updateWithANewManager(m);
    ASSERT_TRUE(saw(Code::UPDATE_DONE));
    EXPECT_EQ(resolve("a.txt"), "a 3");
    EXPECT_EQ(m->getLocalManifest()->getVersion(), "3");
    EXPECT_FALSE(fileExists(staging));
}

TEST_F(UpdateTest, ListenersHearOnlyTheirManager)
{
    startPeer();
    package("1", {});
    AssetsManagerEx* a = makeManager();
    // It has no manifest to load, so checkUpdate on it sends an event straight away without a
    // server, which is what the test needs from a second manager.
    auto* b = AssetsManagerEx::create(app + "missing.manifest", root + "other/");
    // Kept out of managers, so this test has to release it itself.
    b->retain();
    int clonedHeard = 0;
    auto* clone = listeners[0]->clone();
    ASSERT_NE(clone, nullptr);
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    auto* empty = EventListenerAssetsManagerEx::create(a, nullptr);
    ASSERT_NE(empty, nullptr);
    // A listener without a callback can be created but reports itself unusable.
    EXPECT_FALSE(empty->checkAvailable());
    auto* counting = EventListenerAssetsManagerEx::create(a, [&](EventAssetsManagerEx*) { ++clonedHeard; });
    dispatcher->addEventListenerWithFixedPriority(counting, 2);
    b->checkUpdate();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(clonedHeard, 0);
    a->checkUpdate();
    pumpFor(50);
    // The callback refers to a local counter, so it must be detached before the test returns.
    dispatcher->removeEventListener(counting);
    b->release();
    (void)a;
}

} // namespace

namespace {

// The usual script: update() from inside the UPDATE_AVAILABLE handler, before the check
// has returned to the manager.
TEST_F(UpdateTest, UpdateCalledFromTheAvailableHandlerDownloadsTheManifestOnce)
{
    startPeer();
    package("1.0", {{"a.txt", "old a"}});
    publish("1.1", {{"a.txt", "new a"}});
    AssetsManagerEx* m = makeManager();
    auto* starter = EventListenerAssetsManagerEx::create(m, [m](EventAssetsManagerEx* e) {
        if (e->getEventCode() == Code::UPDATE_AVAILABLE) m->update();
    });
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(starter, 2);
    // Listed so that TearDown detaches it. It has no manager at the same index, so drop must not
    // be used after this.
    listeners.push_back(starter);

    m->checkUpdate();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(saw(Code::UPDATE_DONE));
    EXPECT_FALSE(saw(Code::MANIFEST_DOWNLOAD_FAILED));
    EXPECT_FALSE(saw(Code::UPDATE_INCOMPLETE));
    // Late errors of a second download would come after the end.
    pumpFor(300);
    EXPECT_FALSE(saw(Code::MANIFEST_DOWNLOAD_FAILED));
    EXPECT_EQ(m->getState(), AssetsManagerEx::State::CURRENT);
    EXPECT_EQ(readFile(storage + "a.txt"), "new a");
    size_t manifestRequests = 0;
    for (const auto& line : readLines(root + "requests.log"))
        manifestRequests += line.find("/project.manifest ") != std::string::npos;
    EXPECT_EQ(manifestRequests, 1u);
}

} // namespace
