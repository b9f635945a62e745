/*
 * Exercises ZipFile on real archives packed by the zip command line tool and on tiny ones
 * assembled byte by byte, so that their size fields can disagree with their content. The fixture
 * writes a known tree into a scratch folder, packs it twice and keeps the expected bytes in a map
 * that the tests compare with. Archives are loaded into a string and handed over as pointer and
 * length, and the string stays alive until the ZipFile is deleted. Data returned by getFileData is
 * released with free, the ZipFile itself with delete.
 */
#include "talp/foundation/ZipFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace talp;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The same n and seed give the same bytes, as the generator relies on unsigned wrap-around.
// Positions 0, 5, 10 and so on are noise, the others a letter that changes every third position: 1
// and 2 give 'A', 3 and 4 give 'B', 6 gives 'C'.
std::string noisyText(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        s[i] = (i % 5 == 0) ? static_cast<char>(x >> 24) : static_cast<char>('A' + (i / 3) % 26);
    }
    return s;
}

// Archives made by Info-ZIP's zip from a small tree: stored (-0) and deflated (-9).
class InfoZipArchive : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp while dir is still empty, so TearDown has nothing to delete.
        if (system("command -v zip > /dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
        char tmpl[] = "/tmp/talp-zip-XXXXXX";
        // mkdtemp fills in the X's in place and so needs a writable array. dir is set after the
        // check, which keeps a failed call from reaching the rm in TearDown.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        files["top.txt"] = "hello zip\n";
        files["empty.bin"] = "";
        files["a/b/c/deep.bin"] = noisyText(100000, 7);
        files["a/mid.dat"] = noisyText(3000, 9);
        files["a/b/zeros.bin"] = std::string(50000, '\0');
        // The folders must exist before writeFile runs, since an ofstream does not create them.
        ASSERT_EQ(system(("mkdir -p " + dir + "/tree/a/b/c").c_str()), 0);
        for (const auto& f : files)
            writeFile(dir + "/tree/" + f.first, f.second);
        // Both archives land beside the tree, not in it, or the second would pack the first. The
        // cd happens in the child shell and leaves the test's own working directory alone.
        ASSERT_EQ(system(("cd " + dir + "/tree && zip -q -X -0 -r ../stored.zip . && zip -q -X -9 -r ../deflated.zip .")
                             .c_str()),
                  0);
    }

    void TearDown() override
    {
        if (!dir.empty()) system(("rm -rf " + dir).c_str());
    }

    std::string dir;
    std::map<std::string, std::string> files;
};

TEST_F(InfoZipArchive, EntriesReadBackByteExact)
{
    for (const char* name : {"stored.zip", "deflated.zip"}) {
        std::string archive = readFile(dir + "/" + name);
        ZipFile* zip = ZipFile::createWithBuffer(archive.data(), archive.size());
        ASSERT_NE(zip, nullptr) << name;
        for (const auto& f : files) {
            ssize_t size = -1;
            unsigned char* data = zip->getFileData(f.first, &size);
            // This holds for empty.bin too: an empty entry gives a non-null pointer and size 0,
            // while null means failure.
            ASSERT_NE(data, nullptr) << name << " " << f.first;
            EXPECT_EQ(size, static_cast<ssize_t>(f.second.size()));
            // The explicit size matters because zeros.bin and the noise contain zero bytes.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(size)), f.second) << f.first;
            free(data);
        }
        delete zip;
    }
}

TEST_F(InfoZipArchive, WalksEveryEntryName)
{
    std::string archive = readFile(dir + "/deflated.zip");
    ZipFile* zip = ZipFile::createWithBuffer(archive.data(), archive.size());
    ASSERT_NE(zip, nullptr);
    std::set<std::string> names;
    // An empty name marks the end of the walk.
    for (std::string n = zip->getFirstFilename(); !n.empty(); n = zip->getNextFilename())
        names.insert(n);
    for (const auto& f : files)
        EXPECT_EQ(names.count(f.first), 1u) << f.first;
    // Info-ZIP also records the folders themselves.
    EXPECT_EQ(names.count("a/b/c/"), 1u);
    EXPECT_EQ(zip->getNextFilename(), "");
    delete zip;
}

TEST_F(InfoZipArchive, PrefixFilterAndUnknownNames)
{
    std::string archive = readFile(dir + "/stored.zip");
    ZipFile* zip = ZipFile::createWithBuffer(archive.data(), archive.size());
    ASSERT_NE(zip, nullptr);
    // The prefix narrows later lookups: top.txt is in the archive but is no longer found below.
    ASSERT_TRUE(zip->buildFileList("a/b/"));
    ssize_t size = -1;
    unsigned char* data = zip->getFileData("a/b/zeros.bin", &size);
    EXPECT_NE(data, nullptr);
    free(data);
    // Preset to -1 so that the 0 expected below proves that a failed lookup writes the size.
    size = -1;
    EXPECT_EQ(zip->getFileData("top.txt", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(zip->getFileData("", &size), nullptr);
    // Lookup is case sensitive.
    EXPECT_EQ(zip->getFileData("A/B/ZEROS.BIN", &size), nullptr);
    delete zip;
}

TEST_F(InfoZipArchive, DamagedEntryGivesNothing)
{
    std::string archive = readFile(dir + "/stored.zip");
    // Flip a byte inside the stored text of top.txt: the CRC check on close must refuse it.
    size_t at = archive.find("hello zip");
    ASSERT_NE(at, std::string::npos);
    // "jello zip" has the same length, so all the recorded sizes still agree and the archive
    // itself still opens.
    archive[at] = 'j';
    ZipFile* zip = ZipFile::createWithBuffer(archive.data(), archive.size());
    ASSERT_NE(zip, nullptr);
    ssize_t size = -1;
    EXPECT_EQ(zip->getFileData("top.txt", &size), nullptr);
    EXPECT_EQ(size, 0);
    delete zip;
}

TEST(ZipFile, RefusesWhatIsNotAnArchive)
{
    EXPECT_EQ(ZipFile::createWithBuffer(nullptr, 10), nullptr);
    char one = 'x';
    EXPECT_EQ(ZipFile::createWithBuffer(&one, 0), nullptr);
    std::string junk(4096, 'z');
    EXPECT_EQ(ZipFile::createWithBuffer(junk.data(), junk.size()), nullptr);
}

TEST(ZipFile, EntryNamesThatWouldLeaveTheFolder)
{
    // Two dots inside a longer name pass, as in "a..b/c"; a whole ".." segment is refused, also
    // between backslashes. So are empty segments, absolute paths and drive letters.
    const struct
    {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.txt", true}, {"dir/sub/a.txt", true}, {"dir/", true},        {"./a", true},        {"a..b/c", true},
        {"", false},     {"/etc/passwd", false},  {"../a", false},       {"a/../../b", false}, {"a/..", false},
        {"..", false},   {"a\\..\\b", false},     {"C:/windows", false}, {"a//b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZipFile::isSafeEntryName(c.name), c.safe) << c.name;
        // A refused name yields an empty path, so the two functions must agree on each case.
        EXPECT_EQ(ZipFile::pathForEntry("/out", c.name).empty(), !c.safe) << c.name;
    }
    EXPECT_EQ(ZipFile::pathForEntry("/out", "x/y"), "/out/x/y");
    EXPECT_EQ(ZipFile::pathForEntry("/out/", "x"), "/out/x");
    // The explicit length keeps the zero byte in the string; a C string would end after "a".
    EXPECT_FALSE(ZipFile::isSafeEntryName(std::string("a\0b", 3)));
}

namespace {

// One entry with the sizes the archive claims, written by hand so they can lie.
std::string handMadeZip(const std::string& name, const std::string& body, uint16_t method, uint32_t claimedSize)
{
    // Least significant byte first: 0x04034b50 in four bytes becomes 50 4b 03 04, which starts
    // with "PK".
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s += char(v >> (8 * i));
    };
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    // The local header and the central record share this run of fields. The compressed size is
    // true; the uncompressed size is whatever the caller claims.
    auto common = [&](std::string& s) {
        le(s, 20, 2), le(s, 0, 2), le(s, method, 2), le(s, 0, 4), le(s, crc, 4);
        le(s, uint32_t(body.size()), 4), le(s, claimedSize, 4), le(s, uint32_t(name.size()), 2), le(s, 0, 2);
    };
    std::string zip;
    le(zip, 0x04034b50, 4), common(zip), zip += name, zip += body;
    const uint32_t central = uint32_t(zip.size());
    le(zip, 0x02014b50, 4), le(zip, 20, 2), common(zip);
    // The last four-byte zero is the offset of the local header, right because the entry starts
    // the archive.
    le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 2), le(zip, 0, 4), le(zip, 0, 4), zip += name;
    const uint32_t centralSize = uint32_t(zip.size()) - central;
    le(zip, 0x06054b50, 4), le(zip, 0, 2), le(zip, 0, 2), le(zip, 1, 2), le(zip, 1, 2);
    le(zip, centralSize, 4), le(zip, central, 4), le(zip, 0, 2);
    return zip;
}

} // namespace

TEST(ZipFile, ClaimedSizesMustFitTheCompressedBytes)
{
    struct Case
    {
        const char* name;
        uint16_t method;
        uint32_t claimed;
        bool reads;
    };
    // From fuzzing: a 214-byte archive asked for 4.2 GB at once.
    const Case cases[] = {
        {"stored, true size", 0, 5, true},
        {"stored, claims 4 GB", 0, 0xFFFFFFF0u, false},
        {"stored, claims more than it holds", 0, 6, false},
        {"deflated, claims beyond any ratio", 8, 1000000, false},
    };
    for (const Case& c : cases) {
        const std::string bytes = handMadeZip("a.txt", "hello", c.method, c.claimed);
        ZipFile* zip = ZipFile::createWithBuffer(bytes.data(), bytes.size());
        // The archive opens even with a false claim; the refusal comes when the entry is read.
        ASSERT_NE(zip, nullptr) << c.name;
        ssize_t size = -1;
        unsigned char* data = zip->getFileData("a.txt", &size);
        EXPECT_EQ(data != nullptr, c.reads) << c.name;
        if (c.reads) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size_t(size)), "hello");
        }
        free(data);
        delete zip;
    }
}

} // namespace
