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
        if (system("command -v zip > /dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is not installed";
        char tmpl[] = "/tmp/talp-zip-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        files["top.txt"] = "hello zip\n";
        files["empty.bin"] = "";
        files["a/b/c/deep.bin"] = noisyText(100000, 7);
        files["a/mid.dat"] = noisyText(3000, 9);
        files["a/b/zeros.bin"] = std::string(50000, '\0');
        ASSERT_EQ(system(("mkdir -p " + dir + "/tree/a/b/c").c_str()), 0);
        for (const auto& f : files)
            writeFile(dir + "/tree/" + f.first, f.second);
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

} // namespace

TEST_F(InfoZipArchive, EntriesReadBackByteExact)
{
    for (const char* name : {"stored.zip", "deflated.zip"}) {
        std::string archive = readFile(dir + "/" + name);
        ZipFile* zip = ZipFile::createWithBuffer(archive.data(), archive.size());
        ASSERT_NE(zip, nullptr) << name;
        for (const auto& f : files) {
            ssize_t size = -1;
            unsigned char* data = zip->getFileData(f.first, &size);
            ASSERT_NE(data, nullptr) << name << " " << f.first;
            EXPECT_EQ(size, static_cast<ssize_t>(f.second.size()));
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
    ASSERT_TRUE(zip->buildFileList("a/b/"));
    ssize_t size = -1;
    unsigned char* data = zip->getFileData("a/b/zeros.bin", &size);
    EXPECT_NE(data, nullptr);
    free(data);
    size = -1;
    EXPECT_EQ(zip->getFileData("top.txt", &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(zip->getFileData("", &size), nullptr);
    EXPECT_EQ(zip->getFileData("A/B/ZEROS.BIN", &size), nullptr);
    delete zip;
}

TEST_F(InfoZipArchive, DamagedEntryGivesNothing)
{
    std::string archive = readFile(dir + "/stored.zip");
    // Flip a byte inside the stored text of top.txt: the CRC check on close must refuse it.
    size_t at = archive.find("hello zip");
    ASSERT_NE(at, std::string::npos);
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
        EXPECT_EQ(ZipFile::pathForEntry("/out", c.name).empty(), !c.safe) << c.name;
    }
    EXPECT_EQ(ZipFile::pathForEntry("/out", "x/y"), "/out/x/y");
    EXPECT_EQ(ZipFile::pathForEntry("/out/", "x"), "/out/x");
    EXPECT_FALSE(ZipFile::isSafeEntryName(std::string("a\0b", 3)));
}
