/*
 * Tests file lookup, reading, deciphering and folder handling against real files. The fixture
 * gives each test its own bundle and writable folder, hands both to the FileUtils singleton, and
 * destroys the singleton afterwards so that search paths and caches do not carry over. Tests put
 * files in the bundle and check which path or content comes back. A replacement decipher function
 * shares two variables with the test that uses it: one records its input and the other makes it
 * fail.
 */
#include "platform_test_env.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FileUtilsLinux.h"
#include "tests/support/MemoryBound.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace talp;
using namespace talp_test;

// The script runtime's decipher routine stands in here as a XOR with the key, recording what it was given.
namespace {
std::string s_decipherInput;
bool s_decipherFails = false;
} // namespace

unsigned char* xxtea_decrypt(unsigned char* data, int32_t dataLength, unsigned char* key, int32_t keyLength,
                             int32_t* outLength)
{
    // Recorded before the failure switch is looked at, so the input is known in both cases.
    s_decipherInput.assign(reinterpret_cast<char*>(data), static_cast<size_t>(dataLength));
    if (s_decipherFails) {
        *outLength = 0;
        return nullptr;
    }
    // One byte more than the data, for the closing zero, which is not counted in the length handed
    // back.
    unsigned char* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(dataLength) + 1));
    for (int32_t i = 0; i < dataLength; i++)
        out[i] = data[i] ^ key[i % keyLength];
    out[dataLength] = 0;
    *outLength = dataLength;
    return out;
}

namespace {

class FileUtilsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The bundle path has no trailing slash and the writable path has one. The tests rely on
        // this when they join names to them.
        bundle = makeTempDir(testRoot());
        writable = makeTempDir(testRoot()) + "/";
        fu = static_cast<FileUtilsLinux*>(FileUtils::getInstance());
        ASSERT_NE(fu, nullptr);
        fu->setBundlePath(bundle);
        fu->setWritablePath(writable.c_str());
    }

    void TearDown() override
    {
        // The next test gets a new instance with default lists and an empty cache.
        FileUtils::destroyInstance();
        removeTree(bundle);
        removeTree(writable);
    }

    // Creates the parent folders first. For "res/ui/a.png" that is res/ui below the bundle; a name
    // without a slash goes straight into the bundle folder.
    void put(const std::string& relative, const std::string& bytes)
    {
        std::string path = bundle + "/" + relative;
        std::string dir = path.substr(0, path.find_last_of('/'));
        run("mkdir -p '" + dir + "'");
        writeFile(path, bytes);
    }

    std::string bundle;
    std::string writable;
    FileUtilsLinux* fu = nullptr;
};

TEST_F(FileUtilsTest, InitialListsAndSetters)
{
    EXPECT_EQ(fu->getSearchPaths(), std::vector<std::string>({""}));
    EXPECT_EQ(fu->getSearchResolutionsOrder(), std::vector<std::string>({""}));

    // Entries gain a trailing slash, while the empty entry, which means no extra folder, stays
    // empty. The next call shows that it is appended when the list lacks it.
    fu->setSearchResolutionsOrder({"hd", ""});
    EXPECT_EQ(fu->getSearchResolutionsOrder(), std::vector<std::string>({"hd/", ""}));
    fu->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(fu->getSearchResolutionsOrder(), std::vector<std::string>({"hd/", ""}));
    // The flag puts the new entry in front, so it is tried first.
    fu->addSearchResolutionsOrder("sd", true);
    EXPECT_EQ(fu->getSearchResolutionsOrder(), std::vector<std::string>({"sd/", "hd/", ""}));

    // An empty list becomes a single empty entry, so there is always one place to search.
    fu->setSearchPaths({});
    EXPECT_EQ(fu->getSearchPaths(), std::vector<std::string>({""}));
    fu->setSearchPaths({"res", "/abs/dir/", ""});
    EXPECT_EQ(fu->getSearchPaths(), std::vector<std::string>({"res/", "/abs/dir/", ""}));

    // The root prefixes relative entries and is appended when no entry equals it.
    fu->setSearchRootPath("base/");
    fu->setSearchPaths({"res"});
    EXPECT_EQ(fu->getSearchPaths(), std::vector<std::string>({"base/res/", "base/"}));
    // Adding does not look for duplicates: the same path now stands in the list twice.
    fu->addSearchPath("res");
    EXPECT_EQ(fu->getSearchPaths(), std::vector<std::string>({"base/res/", "base/", "base/res/"}));
}

TEST_F(FileUtilsTest, ResolutionOrderAndCache)
{
    // Each copy has its own content, so what is read tells which file was found.
    put("res/ui/hd/a.png", "res-hd");
    put("res/ui/a.png", "res-sd");
    put("other/ui/a.png", "other");
    fu->setSearchPaths({"res", "other"});
    fu->setSearchResolutionsOrder({"hd", ""});

    // Search paths outside, resolution directories inside; the resolution directory sits
    // between the name's folder and its base name.
    EXPECT_EQ(fu->fullPathForFilename("ui/a.png"), bundle + "/res/ui/hd/a.png");
    // The name splits into "ui/" and "a.png", and "hd/" goes between them. The first search path
    // has such a file, so the plain copy is not reached.
    EXPECT_EQ(fu->getStringFromFile("ui/a.png"), "res-hd");

    // The cache answers until it is purged, even when the file has gone.
    ASSERT_EQ(unlink((bundle + "/res/ui/hd/a.png").c_str()), 0);
    EXPECT_EQ(fu->fullPathForFilename("ui/a.png"), bundle + "/res/ui/hd/a.png");
    fu->purgeCachedEntries();
    // With the hd file gone, the empty resolution entry of the same search path answers before the
    // second search path gets its turn.
    EXPECT_EQ(fu->fullPathForFilename("ui/a.png"), bundle + "/res/ui/a.png");

    // Adding a search path in front leaves the cache alone.
    fu->addSearchPath("other", true);
    EXPECT_EQ(fu->fullPathForFilename("ui/a.png"), bundle + "/res/ui/a.png");
    fu->purgeCachedEntries();
    EXPECT_EQ(fu->fullPathForFilename("ui/a.png"), bundle + "/other/ui/a.png");

    // setSearchPaths empties the cache; absolute search paths are used as they are.
    fu->setSearchPaths({bundle + "/res"});
    // No purge comes before this check, so the answer proves that setting the paths cleared the
    // cache. The hd copy was deleted above, which leaves the plain one.
    EXPECT_EQ(fu->fullPathForFilename("ui/a.png"), bundle + "/res/ui/a.png");
}

TEST_F(FileUtilsTest, MissingAndAbsoluteNames)
{
    EXPECT_EQ(fu->fullPathForFilename(""), "");
    // A name that is not found comes back as it was given, so callers cannot take a non-empty
    // answer as proof that the file exists.
    EXPECT_EQ(fu->fullPathForFilename("nowhere/x.png"), "nowhere/x.png");
    EXPECT_FALSE(fu->isFileExist("nowhere/x.png"));
    // A relative name that is not found gives 0, but a missing absolute path gives -1. Callers
    // have to handle both.
    EXPECT_EQ(fu->getFileSize("nowhere/x.png"), 0);
    EXPECT_EQ(fu->getFileSize(bundle + "/missing"), -1);
    EXPECT_EQ(fu->fullPathForFilename("/abs/x"), "/abs/x");
    EXPECT_TRUE(fu->isAbsolutePath("/x"));
    EXPECT_FALSE(fu->isAbsolutePath(""));
    // Only a leading slash makes a path absolute; a trailing one does not count.
    EXPECT_FALSE(fu->isAbsolutePath("x/"));

    put("f.bin", "12345");
    EXPECT_TRUE(fu->isFileExist("f.bin"));
    EXPECT_TRUE(fu->isFileExist(bundle + "/f.bin"));
    EXPECT_EQ(fu->getFileSize("f.bin"), 5);
}

TEST_F(FileUtilsTest, LookupDictionary)
{
    put("images/new.png", "renamed");
    put("lookup.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>metadata</key><dict><key>version</key><integer>1</integer></dict>
<key>filenames</key><dict><key>old.png</key><string>images/new.png</string></dict>
</dict></plist>)");
    put("lookup2.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>metadata</key><dict><key>version</key><integer>2</integer></dict>
<key>filenames</key><dict><key>old.png</key><string>other.png</string></dict>
</dict></plist>)");

    // This miss must not stick: after the dictionary is loaded, the same name has to resolve.
    EXPECT_EQ(fu->fullPathForFilename("old.png"), "old.png");
    fu->loadFilenameLookupDictionaryFromFile("lookup.plist");
    EXPECT_EQ(fu->fullPathForFilename("old.png"), bundle + "/images/new.png");
    EXPECT_EQ(fu->getStringFromFile("old.png"), "renamed");
    // The folder of the second argument goes in front of the mapped name: "sheets/" plus
    // "images/new.png". In the next check there is no folder and no mapping, so the name passes
    // through.
    EXPECT_EQ(fu->fullPathFromRelativeFile("old.png", "sheets/x.plist"), "sheets/images/new.png");
    EXPECT_EQ(fu->fullPathFromRelativeFile("plain.png", "x.plist"), "plain.png");

    // A dictionary of another version, or a missing file, changes nothing.
    fu->loadFilenameLookupDictionaryFromFile("lookup2.plist");
    fu->loadFilenameLookupDictionaryFromFile("absent.plist");
    // Without the purge the old answer could come from the cache and would say nothing about the
    // dictionary.
    fu->purgeCachedEntries();
    EXPECT_EQ(fu->fullPathForFilename("old.png"), bundle + "/images/new.png");

    // Replacing the dictionary empties the cache.
    fu->setFilenameLookupDictionary(ValueMap());
    EXPECT_EQ(fu->fullPathForFilename("old.png"), "old.png");
}

TEST_F(FileUtilsTest, ReadsOfMissingEmptyAndTextFiles)
{
    // Starts at -1 so that a 0 afterwards shows the call wrote it, even though the read failed.
    ssize_t size = -1;
    EXPECT_EQ(fu->getFileData("missing.bin", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(fu->getData("missing.bin", false).isNull());
    EXPECT_TRUE(fu->getData("", false).isNull());
    EXPECT_EQ(fu->getStringFromFile("missing.bin"), "");

    // A folder is not a file to read.
    run("mkdir -p '" + bundle + "/folder'");
    EXPECT_TRUE(fu->getData("folder", false).isNull());
    EXPECT_EQ(fu->getFileData("folder", "rb", &size), nullptr);

    put("empty.bin", "");
    // An empty file and a missing one look the same through getData, in both modes.
    EXPECT_TRUE(fu->getData("empty.bin", false).isNull());
    EXPECT_TRUE(fu->getData("empty.bin", true).isNull());
    EXPECT_EQ(fu->getStringFromFile("empty.bin"), "");
    size = -1;
    unsigned char* empty = fu->getFileData("empty.bin", "rb", &size);
    // Here the two cases differ: an empty file gives a real buffer of length 0, which the caller
    // must free, while a missing file gives null.
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0);
    free(empty);

    // The length is passed explicitly because of the zero in the middle: 6 + 1 + 5 = 12 bytes.
    // Built from the literal alone, the string would end after "before".
    put("text.bin", std::string("before\0after", 12));
    Data raw = fu->getData("text.bin", false);
    ASSERT_EQ(raw.getSize(), 12);
    EXPECT_EQ(memcmp(raw.getBytes(), "before\0after", 12), 0);
    Data text = fu->getData("text.bin", true);
    EXPECT_EQ(text.getSize(), 12);
    // Text mode adds a closing zero just past the data without counting it, so index 12 may be
    // read although the size is 12.
    EXPECT_EQ(text.getBytes()[12], 0);
    // The string ends at the first zero byte, so binary content has to be read through getData or
    // getFileData.
    EXPECT_EQ(fu->getStringFromFile("text.bin"), "before");
    size = 0;
    unsigned char* bytes = fu->getFileData("text.bin", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 12);
    free(bytes);
}

// At namespace scope because the log forwarder below is a lambda without captures and can reach
// only variables of this kind.
std::vector<std::string> g_fileLog;

TEST_F(FileUtilsTest, FilesBeyondTheSizeLimitAreRefusedBeforeReading)
{
    // Bounded: a limit ignored would read 512 MiB a call.
    talp::test::MemoryBound bound("files past the size limit", size_t(512) << 20);
    // Sparse files: their length is what counts, they take no room on disk.
    auto sparse = [&](const std::string& name, off_t length) {
        const std::string path = bundle + "/" + name;
        writeFile(path, "");
        ASSERT_EQ(truncate(path.c_str(), length), 0);
    };
    ASSERT_EQ(FileUtils::getMaxFileSize(), int64_t(512) << 20);
    // One byte over the limit: 512 * 1024 * 1024 + 1 = 536870913, the number expected in the log
    // line.
    sparse("huge.bin", (off_t(512) << 20) + 1);
    sparse("two-mib.bin", off_t(2) << 20);
    g_fileLog.clear();
    setLogForwarder([](const char* text) { g_fileLog.emplace_back(text); });
    ssize_t size = -1;
    EXPECT_EQ(fu->getFileData("huge.bin", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(fu->getData("huge.bin", false).isNull());
    EXPECT_EQ(fu->getStringFromFile("huge.bin"), "");
    EXPECT_TRUE(fu->getDataFromFile("huge.bin").isNull());
    // Counted before the limit is lowered, so the lines from the huge file stay apart from those
    // that follow.
    const size_t hugeLines = g_fileLog.size();
    EXPECT_TRUE(fu->getData("two-mib.bin", false).getSize() == (ssize_t(2) << 20));

    // The limit is a setting.
    FileUtils::setMaxFileSize(int64_t(1) << 20);
    EXPECT_TRUE(fu->getData("two-mib.bin", false).isNull());
    EXPECT_EQ(fu->getFileData("two-mib.bin", "rb", &size), nullptr);
    // Zero brings back the default, so the lowered limit does not reach later tests.
    FileUtils::setMaxFileSize(0);
    // Cleared before the assertions, which may leave the test early and would otherwise keep the
    // forwarder installed.
    setLogForwarder(nullptr);
    EXPECT_EQ(FileUtils::getMaxFileSize(), FileUtils::kDefaultMaxFileSize);
    // One line for each refused read: four for the huge file, then two for the smaller one under
    // the lower limit, six in all. Index 4 is thus the first line of the second group.
    ASSERT_EQ(hugeLines, 4u);
    ASSERT_EQ(g_fileLog.size(), 6u);
    EXPECT_NE(g_fileLog[0].find("huge.bin is 536870913 bytes"), std::string::npos) << g_fileLog[0];
    EXPECT_NE(g_fileLog[4].find("two-mib.bin is 2097152 bytes, more than the 1048576"), std::string::npos)
        << g_fileLog[4];
}

TEST_F(FileUtilsTest, SignedDataIsDeciphered)
{
    const std::string key = "k3y";
    std::string plain = "secret settings";
    std::string cipher = plain;
    for (size_t i = 0; i < cipher.size(); i++)
        cipher[i] = static_cast<char>(cipher[i] ^ key[i % key.size()]);
    put("signed.dat", "SIGN" + cipher);
    put("plain.dat", plain);
    put("short.dat", "SI");

    // Without a sign every file comes back as read.
    EXPECT_EQ(fu->getDataFromFile("signed.dat").getSize(), static_cast<ssize_t>(4 + cipher.size()));

    fu->setStringPair(key, "SIGN");
    Data data = fu->getDataFromFile("signed.dat");
    ASSERT_FALSE(data.isNull());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.getBytes()), static_cast<size_t>(data.getSize())), plain);
    // The routine must be given the bytes after the sign, without the sign itself.
    EXPECT_EQ(s_decipherInput, cipher);

    // A file that does not begin with the sign is returned untouched even though a key is set.
    Data unsignedData = fu->getDataFromFile("plain.dat");
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(unsignedData.getBytes()), static_cast<size_t>(unsignedData.getSize())),
        plain);
    // This file is shorter than the sign, so it cannot match and comes back whole.
    EXPECT_EQ(fu->getDataFromFile("short.dat").getSize(), 2);

    s_decipherFails = true;
    // When deciphering fails the result is null, not the undeciphered bytes.
    EXPECT_TRUE(fu->getDataFromFile("signed.dat").isNull());
    s_decipherFails = false;
}

TEST_F(FileUtilsTest, DirectoriesUnderTheWritableFolder)
{
    const std::string base = fu->getWritablePath();
    ASSERT_EQ(base, writable);

    // Missing parents are created along the way, and asking again for a folder that already exists
    // counts as success.
    EXPECT_TRUE(fu->createDirectory(base + "a/b/c"));
    EXPECT_TRUE(fu->isDirectoryExist(base + "a/b/c"));
    EXPECT_TRUE(fu->createDirectory(base + "a/b/c"));
    writeFile(base + "a/b/file.txt", "x");

    // Relative forms work from the working directory: run them inside the writable folder.
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the checks, which use full paths.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    EXPECT_TRUE(fu->createDirectory("abc"));
    EXPECT_TRUE(fu->createDirectory("rel/x/y"));
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(exists(base + "abc"));
    EXPECT_TRUE(exists(base + "rel/x/y"));

    // A file in the way makes creation fail.
    writeFile(base + "blocker", "x");
    // A plain file stands where a parent folder is needed, so nothing can be created below it.
    EXPECT_FALSE(fu->createDirectory(base + "blocker/sub"));

    // Without the trailing "/" nothing is removed.
    EXPECT_FALSE(fu->removeDirectory(base + "a"));
    EXPECT_TRUE(exists(base + "a/b/file.txt"));

    // A link inside the tree is removed as a link; what it points to stays.
    const std::string outside = makeTempDir(testRoot());
    writeFile(outside + "/keep.txt", "keep");
    // The link leads out of the tree. A removal that followed it would delete the file kept there.
    ASSERT_EQ(symlink(outside.c_str(), (base + "a/b/link").c_str()), 0);
    EXPECT_TRUE(fu->removeDirectory(base + "a/"));
    EXPECT_FALSE(exists(base + "a"));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
    removeTree(outside);

    // Removing a folder that was never there is reported as a failure.
    EXPECT_FALSE(fu->removeDirectory(base + "never/"));
}

TEST_F(FileUtilsTest, RelativeDirectoriesFollowSearchPaths)
{
    // For a file the order would be folder, resolution, name. For a directory "hd/" comes after
    // all of "maps/", so that is the folder made here.
    run("mkdir -p '" + bundle + "/res/maps/hd'");
    fu->setSearchPaths({bundle + "/res"});
    fu->setSearchResolutionsOrder({"hd"});
    // The resolution directory follows the whole path for directories.
    EXPECT_TRUE(fu->isDirectoryExist("maps/"));
    EXPECT_FALSE(fu->isDirectoryExist("tiles/"));
}

TEST_F(FileUtilsTest, RenameAndRemoveFiles)
{
    const std::string base = fu->getWritablePath();
    // The file is called "dirx" because "dir" and "x" are joined as they stand; renaming gives
    // "diry".
    writeFile(base + "dirx", "payload");
    // Plain concatenation: no separator is added between directory and names.
    EXPECT_TRUE(fu->renameFile(base + "dir", "x", "y"));
    EXPECT_EQ(readFile(base + "diry"), "payload");
    // The source was renamed away just above, so a second rename has nothing to work on and fails.
    EXPECT_FALSE(fu->renameFile(base + "dir", "x", "z"));
    EXPECT_TRUE(fu->removeFile(base + "diry"));
    EXPECT_FALSE(fu->removeFile(base + "diry"));
}

TEST_F(FileUtilsTest, ZipEntryFromArchiveOnDisk)
{
    if (run("command -v zip > /dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
    put("src/pkg/data.txt", "inside the archive");
    // Run from inside src so that the entry names begin with "pkg/", the form asked for below.
    ASSERT_EQ(run("cd '" + bundle + "/src' && zip -q -X -r ../pack.zip pkg"), 0);
    ssize_t size = -1;
    unsigned char* data = fu->getFileDataFromZip(bundle + "/pack.zip", "pkg/data.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)), "inside the archive");
    free(data);
    // Entry names are matched by case. The size held 18 from the read before, so the 0 shows that
    // a failed lookup resets it.
    EXPECT_EQ(fu->getFileDataFromZip(bundle + "/pack.zip", "PKG/data.txt", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(fu->getFileDataFromZip("", "pkg/data.txt", &size), nullptr);
    EXPECT_EQ(fu->getFileDataFromZip(bundle + "/none.zip", "pkg/data.txt", &size), nullptr);
}

// Does not use the fixture, which sets a writable path of its own and would hide the default
// checked here.
TEST(FileUtilsPaths, WritablePathDefaultsUnderXdgDataHome)
{
    FileUtils* fu = FileUtils::getInstance();
    ASSERT_NE(fu, nullptr);
    const std::string expected = testRoot() + "/data/corvane_halder/";
    EXPECT_EQ(fu->getWritablePath(), expected);
    struct stat st;
    // The test environment does not create this folder, so its presence shows that FileUtils made
    // it.
    EXPECT_EQ(stat(expected.c_str(), &st), 0);
    // The path is kept exactly as given, with no slash added. Passing null afterwards returns to
    // the default.
    fu->setWritablePath("/some/where");
    EXPECT_EQ(fu->getWritablePath(), "/some/where");
    fu->setWritablePath(nullptr);
    EXPECT_EQ(fu->getWritablePath(), expected);
    EXPECT_TRUE(fu->isPopupNotify());
    fu->setPopupNotify(false);
    EXPECT_FALSE(fu->isPopupNotify());
    // Put back to the value it had at the start, so the change ends with this test.
    fu->setPopupNotify(true);
    FileUtils::destroyInstance();
}

} // namespace
