/*
 * Exercises the zqFunction helpers against real files: 64-bit bit operations, file reading with an
 * optional digest, directory creation and zip extraction. Tests that touch the disk build their
 * inputs in a private temporary directory, which disappears when its owner goes out of scope.
 * Archives come from a Python script run through the shell, so these tests need python3 at that
 * fixed path. Results are then checked by reading the disk back as well as by return codes.
 */
#include "game/Classes/zqFunction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns a unique directory under /tmp for one test; the destructor deletes it with its contents,
// even when a failed ASSERT returns early.
struct Scratch
{
    Scratch()
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/gamenet-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void makeZip(const std::string& archive, const std::string& entries)
{
    // The archive path is quoted, but entries is left bare so that the shell splits it at spaces
    // into separate name=content arguments.
    std::string cmd = "/usr/bin/python3 " GAMENET_TEST_DIR "/make_zip.py '" + archive + "' " + entries;
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(ZqFunctionBits, OperationsOn64BitPatterns)
{
    const int64_t p32 = int64_t(1) << 32, p40 = int64_t(1) << 40;
    struct Case
    {
        const char* op;
        int64_t a, b, want;
    } cases[] = {
        {"band", -1, 255, 255},
        {"bor", 1, 2, 3},
        {"bxor", 5, 1, 4},
        {"lshift", 1, 31, 2147483648LL},
        {"lshift", 1, 32, 1},
        {"lshift", 1, 33, 2},
        {"lshift", 3, 64, 3},
        {"lshift", 5, -1, 5LL << 31},
        {"rshift", 4294967295LL, 4, 268435455},
        {"rshift", p40, 3, 0},
        {"rshift", p32, 32, p32},
        {"rshift", p32, 1, 2147483648LL},
        {"rshift", 1, 32, 1},
        {"rshift", -1, 0, -1},
        {"rshift", -1, 1, 4294967295LL},
    };
    // The expected values fix the shift rules: counts use their low five bits, so 33 acts as 1 and
    // -1 as 31. A right shift keeps the low 32 bits of the result (2^40 by 3 gives 0), except that
    // an effective count of 0 returns the value unchanged.
    for (const Case& c : cases) {
        std::string op = c.op;
        int64_t got = op == "band"     ? zqFunction::band(c.a, c.b)
                      : op == "bor"    ? zqFunction::bor(c.a, c.b)
                      : op == "bxor"   ? zqFunction::bxor(c.a, c.b)
                      : op == "lshift" ? zqFunction::lshift(c.a, c.b)
                                       : zqFunction::rshift(c.a, c.b);
        EXPECT_EQ(got, c.want) << op << "(" << c.a << ", " << c.b << ")";
    }
}

TEST(ZqFunctionFiles, GetFileDataWithAndWithoutDigest)
{
    Scratch dir;
    std::string path = dir.file("f.bin");
    // The explicit length 7 keeps the embedded NUL, and the temporary stream closes at the end of
    // the statement, before the file is read.
    std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
    auto r = zqFunction::getFileData(path.c_str(), false);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data), size_t(r.size)), std::string("abc\0def", 7));
    EXPECT_EQ(r.digest, "");
    // The caller owns the returned buffer and releases it with free.
    std::free(r.data);

    std::ofstream(path, std::ios::binary) << "abc";
    r = zqFunction::getFileData(path.c_str(), true);
    EXPECT_EQ(r.digest, "900150983cd24fb0d6963f7d28e17f72");
    std::free(r.data);
    EXPECT_EQ(zqFunction::md5File(path), "900150983cd24fb0d6963f7d28e17f72");

    r = zqFunction::getFileData(dir.file("missing").c_str(), true);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(r.digest, "");
}

TEST(ZqFunctionFiles, MkdirCreatesOnlyTheLastComponent)
{
    Scratch dir;
    zqFunction::mkdir(dir.file("a"));
    EXPECT_TRUE(exists(dir.file("a")));
    // The parent x is absent, so nothing is created, not even x itself.
    zqFunction::mkdir(dir.file("x/y"));
    EXPECT_FALSE(exists(dir.file("x")));
    std::ofstream(dir.file("f")) << "keep";
    zqFunction::mkdir(dir.file("f"));
    EXPECT_EQ(slurp(dir.file("f")), "keep");
}

TEST(ZqFunctionUnzip, WritesOnlySafeEntriesUnderTheFolder)
{
    Scratch dir;
    std::string archive = dir.file("a.zip");
    // Mixes ordinary entries with Mac metadata, paths that climb out, an absolute path and a file
    // whose folder doesn't exist.
    makeZip(archive, "top.png=IMG __MACOSX/top.png=MAC __MACOSX/._top.png=MAC2 sub/.DS_Store=DS "
                     "../escape.txt=BAD sub/../../escape2.txt=BAD2 /tmp/gamenet-absolute.txt=ABS "
                     "sub/inner.txt=IN missing/deep.txt=DEEP sub/=");
    std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((out + "/sub").c_str(), 0755), 0);
    // With this folder present, the absence of top.png inside it shows that the entry was skipped,
    // not that its write failed.
    ASSERT_EQ(::mkdir((out + "/__MACOSX").c_str(), 0755), 0);

    // Skipped entries don't count as failure: the result is still 0.
    EXPECT_EQ(zqFunction::unzip(archive.c_str(), out.c_str(), false), 0);
    EXPECT_EQ(slurp(out + "/top.png"), "IMG");
    EXPECT_EQ(slurp(out + "/sub/inner.txt"), "IN");
    EXPECT_FALSE(exists(out + "/__MACOSX/top.png"));
    EXPECT_FALSE(exists(out + "/sub/.DS_Store"));
    EXPECT_FALSE(exists(out + "/missing"));
    // Both slips would land beside the output folder.
    EXPECT_FALSE(exists(dir.file("escape.txt")));
    EXPECT_FALSE(exists(dir.file("escape2.txt")));
    EXPECT_FALSE(exists("/tmp/gamenet-absolute.txt"));
    EXPECT_FALSE(exists(out + "/tmp/gamenet-absolute.txt"));

    EXPECT_EQ(zqFunction::unzip(dir.file("none.zip").c_str(), out.c_str(), false), -1);
    std::ofstream(dir.file("junk.zip")) << "not a zip";
    EXPECT_EQ(zqFunction::unzip(dir.file("junk.zip").c_str(), out.c_str(), false), -1);
}

TEST(ZqFunctionUnzip, LinkInTheFolderIsNotFollowed)
{
    Scratch dir;
    std::string archive = dir.file("a.zip");
    makeZip(archive, "victim.txt=OVERWRITTEN");
    std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    std::ofstream(dir.file("outside.txt")) << "SAFE";
    // The link has the entry's name, so writing through it would replace the text in outside.txt.
    ASSERT_EQ(symlink(dir.file("outside.txt").c_str(), (out + "/victim.txt").c_str()), 0);
    EXPECT_EQ(zqFunction::unzip(archive.c_str(), out.c_str(), false), 0);
    EXPECT_EQ(slurp(dir.file("outside.txt")), "SAFE");
}

TEST(ZqFunctionUnzip, SingleEntryWithVerification)
{
    Scratch dir;
    std::string archive = dir.file("a.zip");
    makeZip(archive, "x/entry.bin=PAYLOAD");
    std::string dest = dir.file("copy.bin");
    EXPECT_EQ(zqFunction::unzipWithFilename(archive.c_str(), "x/entry.bin", dest.c_str(), true), 0);
    EXPECT_EQ(slurp(dest), "PAYLOAD");
    EXPECT_EQ(zqFunction::unzipWithFilename(archive.c_str(), "nope", dest.c_str(), true), -1);
    // The entry exists, but the destination's folder no doesn't, so the copy fails.
    EXPECT_EQ(zqFunction::unzipWithFilename(archive.c_str(), "x/entry.bin", dir.file("no/dir.bin").c_str(), false), -1);
    EXPECT_EQ(zqFunction::unzipWithFilename(dir.file("none.zip").c_str(), "x/entry.bin", dest.c_str(), false), -1);
}

} // namespace
