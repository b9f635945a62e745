// The zip-package updater against 127.0.0.1: version check, download, unpack (empty
// folders too), recorded versions, refused archive entries and URLs, packages that do not fit
// the storage refused whole, a move that fails half way put back, an install that died put back
// by the next updater, a journal that cannot be trusted moving nothing, a package recorded as
// downloaded but gone fetched again, and a manager that is dropped while its worker runs.
#include "RenameFault.h"
#include "UpdateSupport.h"
#include "tests/support/ErrorLineTap.h"

#include "talp/extensions/AssetsManager.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/UserDefault.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talp;
using namespace talp::test;
using talp::extension::AssetsManager;

namespace {

std::string zipOf(const std::string& scratch, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile z = zipOpen64(scratch.c_str(), 0);
    for (const auto& e : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(z, e.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        if (!e.second.empty()) zipWriteInFileInZip(z, e.second.data(), unsigned(e.second.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
    const std::string bytes = readFile(scratch);
    std::remove(scratch.c_str());
    return bytes;
}

typedef std::vector<std::pair<std::string, std::string>> Entries;

// Names ending in "/" are folders, the others files with their bytes.
void writeTree(const std::string& root, const Entries& entries)
{
    for (const auto& e : entries) {
        if (e.first.back() == '/')
            std::filesystem::create_directories(root + e.first);
        else
            writeFile(root + e.first, e.second);
    }
}

class ZipUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = testDir(std::string("zip-") + info->name());
        fu = FileUtils::getInstance();
        fu->removeDirectory(root);
        server = root + "server/";
        storage = root + "storage/";
        fu->createDirectory(server);
        fu->createDirectory(storage);
        savedPaths = fu->getSearchPaths();
        peer = std::make_unique<UpdatePeer>(std::vector<std::string>{"--root", server});
        ASSERT_GT(peer->port, 0);
    }
    void TearDown() override
    {
        if (manager) {
            manager->deleteVersion();
            manager->release();
        }
        peer.reset();
        fu->setSearchPaths(savedPaths);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        fu->removeDirectory(root);
    }
    AssetsManager* make(const std::string& package = "/pkg.zip", const std::string& version = "/version")
    {
        const std::string p = package.find("://") == std::string::npos ? peer->url(package) : package;
        const std::string v = version.find("://") == std::string::npos ? peer->url(version) : version;
        manager = AssetsManager::create(
            p.c_str(), v.c_str(), storage.c_str(), [this](int code) { errors.push_back(code); },
            [this](int percent) { progress.push_back(percent); }, [this] { ++successes; });
        manager->retain();
        manager->deleteVersion();
        return manager;
    }
    bool waitEnd()
    {
        return pumpUntil([&] { return successes > 0 || !errors.empty(); }, 10000);
    }

    std::string root, server, storage;
    FileUtils* fu = nullptr;
    std::vector<std::string> savedPaths;
    std::unique_ptr<UpdatePeer> peer;
    AssetsManager* manager = nullptr;
    std::vector<int> errors;
    std::vector<int> progress;
    int successes = 0;
};

TEST_F(ZipUpdateTest, DownloadsUnpacksAndRecordsTheVersion)
{
    writeFile(server + "version", "7\n");
    writeFile(server + "pkg.zip", zipOf(root + "z", {{"src/", ""},
                                                     {"src/main.lua", "print(7)"},
                                                     {"deep/er/x.txt", "x"},
                                                     {"empty/", ""},
                                                     {"deep/er/hollow/", ""}}));
    AssetsManager* m = make();
    EXPECT_TRUE(m->checkUpdate());
    m->update();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(m->getVersion(), "7\n");
    EXPECT_EQ(readFile(storage + "src/main.lua"), "print(7)");
    EXPECT_EQ(readFile(storage + "deep/er/x.txt"), "x");
    // Folders the package names arrive though they hold nothing.
    EXPECT_TRUE(fu->isDirectoryExist(storage + "empty/"));
    EXPECT_TRUE(fu->isDirectoryExist(storage + "deep/er/hollow/"));
    EXPECT_FALSE(fileExists(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME));
    EXPECT_FALSE(fileExists(storage + AssetsManager::UNPACK_FOLDER));
    EXPECT_EQ(fu->getSearchPaths().front(), storage);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_NE(progress[i], progress[i - 1]);

    // The same version again is reported as unchanged.
    EXPECT_FALSE(m->checkUpdate());
    pumpUntil([&] { return !errors.empty(); }, 2000);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], int(AssetsManager::ErrorCode::VERSION_UNCHANGED));
}

TEST_F(ZipUpdateTest, EntriesLeavingTheStorageFailTheUnpack)
{
    writeFile(server + "version", "8");
    writeFile(server + "pkg.zip", zipOf(root + "z", {{"ok.txt", "ok"}, {"../evil.txt", "evil"}}));
    AssetsManager* m = make();
    m->update();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(successes, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], int(AssetsManager::ErrorCode::UNZIP_FAILED));
    EXPECT_FALSE(fileExists(root + "evil.txt"));
    // Nothing of the broken package went live.
    EXPECT_FALSE(fileExists(storage + "ok.txt"));
    EXPECT_FALSE(fileExists(storage + AssetsManager::UNPACK_FOLDER));
    EXPECT_EQ(m->getVersion(), "");
}

// Each package fails as a whole before anything in the storage changes: the earlier entries
// of the package would otherwise go live beside the old files.
TEST_F(ZipUpdateTest, PackagesThatDoNotFitTheStorageAreRefusedWhole)
{
    const Entries live = {{"aaa.txt", "old a"}, {"src/main.lua", "v1"}, {"zzz/keep", "k"}};
    const Entries newer = {{"aaa.txt", "new a"}, {"src/main.lua", "v2"}, {"new/", ""},
                           {"new/n.txt", "n"},   {"zzz/more", "m"},      {"fresh/deep/f", "f"}};
    auto with = [](Entries entries, const Entries& more) {
        entries.insert(entries.end(), more.begin(), more.end());
        return entries;
    };
    const struct
    {
        const char* what;
        Entries storage;
        Entries package;
    } cases[] = {
        {"a file turned into a folder", with(live, {{"res/a", "file a"}}), with(newer, {{"res/a/b.png", "png"}})},
        {"a file turned into an empty folder", with(live, {{"res/a", "file a"}}), with(newer, {{"res/a/", ""}})},
        {"a folder turned into a file", with(live, {{"res/b/x.png", "x"}}), with(newer, {{"res/b", "now a file"}})},
        {"an empty folder turned into a file", with(live, {{"hollow/", ""}}), with(newer, {{"hollow", "h"}})},
        {"a file and a folder of one name in the package", live, with(newer, {{"both", "x"}, {"both/", ""}})},
        {"a folder and a file of one name in the package", live, with(newer, {{"both/", ""}, {"both", "x"}})},
        {"the unpack folder named", live, with(newer, {{".unpack/x", "lost"}})},
        {"the unpack folder named the long way", live, with(newer, {{"./.unpack//y", "lost"}})},
        {"the package file named", live, with(newer, {{AssetsManager::TEMP_PACKAGE_FILE_NAME, "zip"}})},
        {"a name longer than the entry reader takes", live,
         with(newer, {{std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f'), "long"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fu->removeDirectory(storage);
        fu->createDirectory(storage);
        writeTree(storage, c.storage);
        writeFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME, zipOf(root + "z", c.package));
        const auto before = treeOf(storage, AssetsManager::TEMP_PACKAGE_FILE_NAME);
        EXPECT_FALSE(AssetsManager::installPackage(storage));
        EXPECT_EQ(treeOf(storage, AssetsManager::TEMP_PACKAGE_FILE_NAME), before);
    }

    // Through an update: reported, nothing recorded, and the refused package is not kept.
    fu->removeDirectory(storage);
    fu->createDirectory(storage);
    writeTree(storage, with(live, {{"res/a", "file a"}}));
    const auto before = treeOf(storage);
    writeFile(server + "version", "11");
    writeFile(server + "pkg.zip", zipOf(root + "z", with(newer, {{"res/a/b.png", "png"}})));
    AssetsManager* m = make();
    m->update();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(successes, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], int(AssetsManager::ErrorCode::UNZIP_FAILED));
    EXPECT_EQ(treeOf(storage), before);
    EXPECT_EQ(m->getVersion(), "");
    EXPECT_EQ(fu->getSearchPaths(), savedPaths);
}

// A move that fails after others went in (a failing disk) puts every earlier one back, at
// whichever move it fails; with no failure the package lands whole.
TEST_F(ZipUpdateTest, AMoveThatFailsPutsBackWhatWentBefore)
{
    const Entries live = {{"a.txt", "A1"}, {"b.txt", "B1"}, {"deep/c.txt", "C1"}, {"other/o.txt", "O"}};
    const Entries package = {{"a.txt", "A2"},           {"b.txt", "B2"},    {"deep/c.txt", "C2"},
                             {"./deep//er/d.txt", "D"}, {"new/e.txt", "E"}, {"hollow/", ""}};
    const std::map<std::string, std::string> whole = {
        {"a.txt", "file:A2"},  {"b.txt", "file:B2"},        {"deep", "folder"},       {"deep/c.txt", "file:C2"},
        {"deep/er", "folder"}, {"deep/er/d.txt", "file:D"}, {"new", "folder"},        {"new/e.txt", "file:E"},
        {"hollow", "folder"},  {"other", "folder"},         {"other/o.txt", "file:O"}};
    int failures = 0;
    for (int nth = 1; nth < 64; ++nth) {
        SCOPED_TRACE("rename " + std::to_string(nth) + " fails");
        fu->removeDirectory(storage);
        fu->createDirectory(storage);
        writeTree(storage, live);
        const auto before = treeOf(storage);
        writeFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME, zipOf(root + "z", package));
        failRenameUnder(storage, nth);
        const bool installed = AssetsManager::installPackage(storage);
        const bool failed = renamesSeen() >= nth;
        failRenameUnder("", 0);
        std::remove((storage + AssetsManager::TEMP_PACKAGE_FILE_NAME).c_str());
        if (!failed) {
            EXPECT_TRUE(installed);
            EXPECT_EQ(treeOf(storage), whole);
            break;
        }
        ++failures;
        EXPECT_FALSE(installed);
        EXPECT_EQ(treeOf(storage), before);
    }
    // The journal put in place, three files set aside and five moved in.
    EXPECT_EQ(failures, 9);
}

// An install that died half way (here a child process ended at its third move) is put back by
// the next updater made for the storage, or by the next install; one whose put-back fails too (a
// failing disk) keeps the set-aside originals for the next try instead of dropping them.
TEST_F(ZipUpdateTest, AnInstallThatDiedIsPutBackByTheNextUpdater)
{
    const Entries live = {{"a.txt", "A1"}, {"b.txt", "B1"}};
    writeTree(storage, live);
    const auto before = treeOf(storage);
    writeFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME,
              zipOf(root + "z", {{"a.txt", "A2"}, {"b.txt", "B2"}, {"new/c.txt", "C2"}}));
    const pid_t child = fork();
    if (child == 0) {
        // The journal in place and two moves made, then the process ends.
        dieAtRenameUnder(storage, 4);
        AssetsManager::installPackage(storage);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << status;
    const auto live3 = [&] {
        return readFile(storage + "a.txt") + "," + readFile(storage + "b.txt") + "," + readFile(storage + "new/c.txt");
    };
    ASSERT_NE(live3(), "A1,B1,") << "the child did not die among the moves";

    // The first put-back fails: nothing is dropped, and the next updater finishes the job.
    failRenameUnder(storage, 1);
    {
        AssetsManager first(nullptr, nullptr, storage.c_str());
    }
    failRenameUnder("", 0);
    EXPECT_TRUE(fileExists(storage + AssetsManager::UNPACK_FOLDER)) << "the originals were dropped";
    {
        AssetsManager second(nullptr, nullptr, storage.c_str());
    }
    std::remove((storage + AssetsManager::TEMP_PACKAGE_FILE_NAME).c_str());
    EXPECT_EQ(treeOf(storage), before);

    // The next install itself puts back what a dead one left before it unpacks: a package of
    // other files then leaves those of the dead one as they were.
    writeFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME,
              zipOf(root + "z", {{"a.txt", "A2"}, {"b.txt", "B2"}, {"new/c.txt", "C2"}}));
    const pid_t again = fork();
    if (again == 0) {
        dieAtRenameUnder(storage, 4);
        AssetsManager::installPackage(storage);
        _exit(0);
    }
    ASSERT_EQ(waitpid(again, &status, 0), again);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << status;
    writeFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME, zipOf(root + "z", {{"d.txt", "D"}}));
    EXPECT_TRUE(AssetsManager::installPackage(storage));
    std::remove((storage + AssetsManager::TEMP_PACKAGE_FILE_NAME).c_str());
    EXPECT_EQ(live3(), "A1,B1,");
    EXPECT_EQ(readFile(storage + "d.txt"), "D");
    EXPECT_FALSE(fileExists(storage + AssetsManager::UNPACK_FOLDER));
}

// A journal the next updater cannot trust (cut, emptied, overwritten, or a record naming no file
// of the storage) is an error line: with originals set aside the unpack folder is kept whole and
// nothing moves; with none nothing is moved either, and the folder goes. Nothing outside the
// storage changes. A whole journal of the storage's own names is put back as before.
TEST_F(ZipUpdateTest, AJournalThatCannotBeTrustedMovesNothing)
{
    using namespace std::string_literals;
    const std::string outside = root + "outside/";
    const std::string work = storage + AssetsManager::UNPACK_FOLDER;
    const struct
    {
        const char* what;
        std::string journal;
        bool setAside; // replaced/0 holds an original
        bool putBack;  // the journal is whole and its original goes back to a.txt
    } cases[] = {
        {"a whole journal", "ra.txt\0e\0"s, true, true},
        {"a record moving an original out of the storage", "r../outside/victim\0e\0"s, true, false},
        {"a record removing a file out of the storage", "n../outside/victim\0e\0"s, false, false},
        {"a record removing a file out of the storage the long way", "nsub/../../outside/victim\0e\0"s, false, false},
        {"a record removing a folder out of the storage", "d../outside/empty\0e\0"s, false, false},
        {"a record removing a set-aside original", "n.unpack/replaced/0\0e\0"s, true, false},
        {"a record removing the package", "ntalp-update-temp-package.zip\0e\0"s, false, false},
        {"a journal cut before its end", "ra.txt\0"s, true, false},
        {"a journal cut in its last record", "ra.txt\0e"s, true, false},
        {"an empty journal", ""s, true, false},
        {"a journal of junk", "\x01\x02junk\xff"s, true, false},
        {"a record of no kind", "xa.txt\0e\0"s, true, false},
        {"bytes after the end", "ra.txt\0e\0ra.txt\0"s, true, false},
    };
    const std::string package = zipOf(root + "z", {{"a.txt", "A3"}});
    ErrorLineTap tap;
    ASSERT_TRUE(tap.listening());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fu->removeDirectory(storage);
        fu->removeDirectory(outside);
        writeTree(outside, {{"victim", "V"}, {"empty/", ""}});
        writeTree(storage, {{"a.txt", "A2"}});
        writeFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME, package);
        fu->createDirectory(work + "files/");
        writeFile(work + "journal", c.journal);
        if (c.setAside)
            writeFile(work + "replaced/0", "A1");
        else
            fu->createDirectory(work + "replaced/");
        const auto outsideBefore = treeOf(outside);
        const auto storageBefore = treeOf(storage);
        tap.clear();

        const bool recovered = AssetsManager::recoverInstall(storage);
        const std::vector<std::string> errorLines = tap.taken();
        EXPECT_EQ(treeOf(outside), outsideBefore);
        if (c.putBack) {
            EXPECT_TRUE(recovered);
            EXPECT_TRUE(errorLines.empty()) << errorLines.front();
            EXPECT_EQ(readFile(storage + "a.txt"), "A1");
            EXPECT_FALSE(fileExists(work));
            continue;
        }
        EXPECT_EQ(errorLines.size(), 1u);
        const std::string line = errorLines.empty() ? "" : errorLines[0];
        EXPECT_NE(line.find("install journal of " + storage + " is damaged"), std::string::npos) << line;
        if (c.setAside) {
            // Kept as it was, and the next install does not run over it.
            EXPECT_FALSE(recovered);
            EXPECT_EQ(treeOf(storage), storageBefore);
            EXPECT_FALSE(AssetsManager::installPackage(storage));
            EXPECT_EQ(treeOf(storage), storageBefore);
        } else {
            EXPECT_TRUE(recovered);
            EXPECT_FALSE(fileExists(work));
            EXPECT_EQ(readFile(storage + "a.txt"), "A2");
            EXPECT_EQ(readFile(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME), package);
        }
    }
}

// A package recorded as downloaded that is gone from the storage (a run killed after the record,
// a storage cleared by hand) is fetched again, not reported as a package that does not unpack.
TEST_F(ZipUpdateTest, APackageRecordedAsDownloadedButGoneIsFetchedAgain)
{
    writeFile(server + "version", "12");
    writeFile(server + "pkg.zip", zipOf(root + "z", {{"a.txt", "A12"}}));
    AssetsManager* m = make();
    UserDefault::getInstance()->setStringForKey(m->versionKey(AssetsManager::KEY_OF_DOWNLOADED_VERSION).c_str(), "12");
    ASSERT_FALSE(fileExists(storage + AssetsManager::TEMP_PACKAGE_FILE_NAME));
    m->update();
    ASSERT_TRUE(waitEnd());
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(readFile(storage + "a.txt"), "A12");
    EXPECT_EQ(m->getVersion(), "12");
}

TEST_F(ZipUpdateTest, RefusedOrBrokenSourcesReportOrDoNothing)
{
    writeFile(server + "version", "9");
    writeFile(root + "secret", "secret");
    // Not http or https: a network error, nothing read.
    AssetsManager* m = make("/pkg.zip", "file://" + root + "secret");
    EXPECT_FALSE(m->checkUpdate());
    pumpUntil([&] { return !errors.empty(); }, 2000);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], int(AssetsManager::ErrorCode::NETWORK_ERROR));
    m->release();
    manager = nullptr;
    errors.clear();

    // A package URL without ".zip" does nothing at all.
    m = make("/package");
    m->update();
    pumpFor(100);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(successes, 0);
    m->release();
    manager = nullptr;

    // A missing package is a network error and records nothing.
    m = make("/missing.zip");
    m->update();
    ASSERT_TRUE(waitEnd());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], int(AssetsManager::ErrorCode::NETWORK_ERROR));
    EXPECT_EQ(m->getVersion(), "");
}

TEST_F(ZipUpdateTest, ManagerDroppedWhileItsWorkerRuns)
{
    writeFile(server + "version", "10");
    writeFile(server + "pkg.zip", zipOf(root + "z", {{"a.txt", std::string(100000, 'a')}}));
    AssetsManager* m = make();
    m->update();
    m->release();
    manager = nullptr;
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(readFile(storage + "a.txt"), std::string(100000, 'a'));
    AssetsManager other(peer->url("/pkg.zip").c_str(), "", storage.c_str());
    EXPECT_EQ(other.getVersion(), "10");
    other.deleteVersion();
}

} // namespace
