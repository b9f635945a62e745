/*
 * Checks property lists in both directions against Python's plistlib, and checks how reading and
 * writing behave when something goes wrong. Files made by the Python tool are read through
 * FileUtils and compared with a hand-built tree, while lists written here are dumped by the tool
 * as JSON and compared as text. The fixture gives each test its own folder and ends the shared
 * FileUtils instance afterwards. Other tests kill a writer midway to check atomic replacement, or
 * patch serialized bytes to check that parsing refuses NUL characters.
 */
#include "platform_test_env.h"

#include "talp/platform/FileUtils.h"
#include "talp/platform/FileUtilsLinux.h"
#include "talp/platform/PropertyList.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace talp;
using namespace talp_test;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kTool = std::string(TALP_SOURCE_DIR) + "/tests/platform/plist_tool.py";

class PropertyListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp with dir still empty and fu null. Googletest runs TearDown
        // even then, which is why the removal there first checks dir.
        if (run(kPython + " -c 'import plistlib' > /dev/null 2>&1") != 0) GTEST_SKIP() << "no plistlib";
        dir = makeTempDir(testRoot());
        fu = FileUtils::getInstance();
    }
    void TearDown() override
    {
        FileUtils::destroyInstance();
        if (!dir.empty()) removeTree(dir);
    }

    // The form and the extra argument both go into the file name, so ("binary", "array") gives
    // py-binaryarray.plist and does not overwrite the plain binary sample. A failing tool run is
    // recorded as a test failure, but the path is still returned.
    std::string pythonWrite(const std::string& form, const std::string& extra = "")
    {
        std::string path = dir + "/py-" + form + extra + ".plist";
        EXPECT_EQ(run(kPython + " " + kTool + " write " + form + " " + extra + " " + path), 0);
        return path;
    }

    // Sends the tool's output through a file next to the list and reads that back. Trailing line
    // ends are stripped so that the result can be compared with a one-line literal.
    std::string pythonDump(const std::string& path)
    {
        std::string out = path + ".json";
        EXPECT_EQ(run(kPython + " " + kTool + " dump " + path + " > " + out), 0);
        std::string json = readFile(out);
        while (!json.empty() && (json.back() == '\n' || json.back() == '\r'))
            json.pop_back();
        return json;
    }

    std::string dir;
    FileUtils* fu = nullptr;
};

// The tree plist_tool.py's sample must give, dates and raw data left out.
ValueMap expectedSample()
{
    ValueMap deep;
    deep["deep"] = Value(true);
    ValueVector list;
    list.push_back(Value(1));
    list.push_back(Value("two"));
    list.push_back(Value(3.25));
    list.push_back(Value(deep));
    list.push_back(Value(ValueVector()));
    ValueMap nested;
    nested["list"] = Value(list);
    nested["map"] = Value(ValueMap());
    ValueMap m;
    m["integer"] = Value(5);
    m["negative"] = Value(-42);
    // Only the low 32 bits of a wider integer survive.
    m["big"] = Value(3);
    m["real"] = Value(2.5);
    m["flag"] = Value(true);
    m["off"] = Value(false);
    // Mixes two-byte UTF-8 letters with the characters XML has to escape, so both the decoding and
    // the entity handling must be right for the trees to match.
    m["text"] = Value("h\xc3\xa9llo <&> w\xc3\xb6rld");
    m["empty"] = Value("");
    m["nested"] = Value(nested);
    return m;
}

TEST_F(PropertyListTest, XmlAndBinaryFromPlistlibGiveTheSameTree)
{
    ValueMap fromXml = fu->getValueMapFromFile(pythonWrite("xml"));
    ValueMap fromBinary = fu->getValueMapFromFile(pythonWrite("binary"));
    ASSERT_FALSE(fromXml.empty());
    EXPECT_TRUE(Value(fromXml) == Value(expectedSample())) << Value(fromXml).getDescription();
    EXPECT_TRUE(Value(fromBinary) == Value(expectedSample())) << Value(fromBinary).getDescription();

    // The types are checked on their own as well: 5 must stay an integer and 2.5 a double. The
    // date and raw data keys must be absent, not present with a null value.
    EXPECT_EQ(fromXml["integer"].getType(), Value::Type::INTEGER);
    EXPECT_EQ(fromXml["real"].getType(), Value::Type::DOUBLE);
    EXPECT_EQ(fromBinary["flag"].getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(fromXml.count("when"), 0u);
    EXPECT_EQ(fromBinary.count("blob"), 0u);
}

TEST_F(PropertyListTest, ArrayRoots)
{
    // The root here is an array of three elements. Asking for the wrong kind of root must give an
    // empty container, both from a file and from memory.
    const std::string path = pythonWrite("binary", "array");
    ValueVector v = fu->getValueVectorFromFile(path);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].asInt(), 1);
    EXPECT_EQ(v[1].asString(), "a");
    EXPECT_EQ(v[2].asValueMap().at("k").asDouble(), 2.0);
    // An array root is not a dictionary, and the other way round.
    EXPECT_TRUE(fu->getValueMapFromFile(path).empty());
    std::string bytes = readFile(path);
    EXPECT_TRUE(fu->getValueMapFromData(bytes.data(), static_cast<int>(bytes.size())).empty());
    EXPECT_TRUE(fu->getValueVectorFromFile(pythonWrite("xml")).empty());
}

TEST_F(PropertyListTest, WrittenListsReadBackInPlistlib)
{
    ValueMap inner;
    inner["pi"] = Value(3.25);
    ValueVector list;
    list.push_back(Value(7));
    list.push_back(Value("x"));
    list.push_back(Value(inner));
    // This fourth element is dropped on writing, so the list has three elements when it is read
    // back.
    list.push_back(Value(static_cast<unsigned char>(9)));
    ValueMap m;
    m["int"] = Value(-12);
    // 1.5 has an exact binary form, so widening the float to a double still prints as 1.5 in the
    // expected text.
    m["float"] = Value(1.5f);
    m["double"] = Value(0.125);
    m["yes"] = Value(true);
    m["text"] = Value("\xc3\xa4<tag>&");
    m["list"] = Value(list);
    m["byte"] = Value(static_cast<unsigned char>(65));
    m["none"] = Value();
    ValueMapIntKey ik;
    ik[1] = Value(1);
    m["intkeys"] = Value(ik);

    // Byte, none and int-key values are left out, inside arrays too.
    const std::string expected = "{\"double\": 0.125, \"float\": 1.5, \"int\": -12, "
                                 "\"list\": [7, \"x\", {\"pi\": 3.25}], \"text\": \"\\u00e4<tag>&\", \"yes\": true}";

    const std::string xmlPath = dir + "/ours.xml.plist";
    ASSERT_TRUE(fu->writeToFile(m, xmlPath));
    EXPECT_EQ(pythonDump(xmlPath), expected);

    // FileUtils wrote the XML form above; the binary form is asked for directly from PropertyList.
    // Both must dump to the same text.
    const std::string binPath = dir + "/ours.bin.plist";
    ASSERT_TRUE(PropertyList::writeToFile(Value(m), binPath, PropertyList::Format::BINARY));
    // The dump compares only content, so the leading bytes are checked to prove that the file
    // really is binary.
    EXPECT_EQ(readFile(binPath).substr(0, 6), "bplist");
    EXPECT_EQ(pythonDump(binPath), expected);

    // And back in here: the float comes back as a double, the left-out keys stay out.
    ValueMap back = fu->getValueMapFromFile(binPath);
    EXPECT_EQ(back["float"].getType(), Value::Type::DOUBLE);
    EXPECT_EQ(back.count("byte"), 0u);
    EXPECT_EQ(back["list"].asValueVector().size(), 3u);
}

TEST_F(PropertyListTest, BrokenOrMissingInputGivesEmptyContainers)
{
    EXPECT_TRUE(fu->getValueMapFromFile(dir + "/none.plist").empty());
    EXPECT_TRUE(fu->getValueVectorFromFile(dir + "/none.plist").empty());
    std::string xml = readFile(pythonWrite("xml"));
    std::string bin = readFile(pythonWrite("binary"));
    // A binary list ends in a 32-byte trailer, so losing 20 bytes leaves it without a usable one.
    // The last case is a bare header with nothing after it.
    for (const std::string& bytes : {xml.substr(0, xml.size() / 2), bin.substr(0, bin.size() - 20),
                                     std::string("not a list"), std::string("bplist00")}) {
        EXPECT_TRUE(fu->getValueMapFromData(bytes.data(), static_cast<int>(bytes.size())).empty());
    }
    EXPECT_TRUE(fu->getValueMapFromData(nullptr, 0).empty());
    // A write to a folder that does not exist fails and leaves nothing behind.
    EXPECT_FALSE(fu->writeToFile(ValueMap{{"a", Value(1)}}, dir + "/no/such/dir/x.plist"));
}

TEST_F(PropertyListTest, AtomicWriteReplacesWholeFile)
{
    const std::string path = dir + "/settings.plist";
    ASSERT_TRUE(fu->writeToFile(ValueMap{{"v", Value(1)}}, path));
    ASSERT_TRUE(fu->writeToFile(ValueMap{{"v", Value(2)}}, path));
    EXPECT_EQ(fu->getValueMapFromFile(path)["v"].asInt(), 2);
    // No temporary file is left beside it.
    EXPECT_EQ(run("ls '" + dir + "' | grep -q tmp"), 1);
}

TEST_F(PropertyListTest, WritesKilledMidwayLeaveAtMostOneTemporaryFile)
{
    const std::string path = dir + "/killed.plist";
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, "whole"));
    // 4 << 20 is 4194304 bytes, large enough that a write takes a while and the kill has a good
    // chance of landing inside it.
    const std::string big(4 << 20, 'x');
    // Counts directory entries with .tmp in their name; a folder that cannot be opened counts as
    // zero.
    auto temporaries = [&] {
        int n = 0;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d))
                n += std::strstr(e->d_name, ".tmp") != nullptr;
            closedir(d);
        }
        return n;
    };
    // Three writers are killed in turn, yet at most one temporary file may remain afterwards, so
    // leftovers must not pile up from one interrupted write to the next.
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it cannot go on into the rest of the test; only the
        // signal ends it.
        if (child == 0) {
            for (;;)
                PropertyList::writeFileAtomically(path, big);
        }
        // Killed while a temporary file is being written (bounded wait).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (temporaries() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        kill(child, SIGKILL);
        int status = 0;
        // Waiting reaps the child and makes sure that it has stopped touching the folder before
        // the next round or the checks below.
        waitpid(child, &status, 0);
    }
    EXPECT_LE(temporaries(), 1);
    const std::string kept = readFile(path);
    // The target may hold the old or the new content, but never a part of either.
    EXPECT_TRUE(kept == "whole" || kept == big);
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, "again"));
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(readFile(path), "again");
    // Ordinary file mode, as the umask makes it.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The list library aborts the process on strings or keys holding NUL bytes (found by
// fuzzing); such lists must be refused instead.
TEST(PropertyListNul, StringsAndKeysHoldingNulAreRefused)
{
    // Serializes a good list and overwrites the marker with a patch. Each patch used below is as
    // long as its marker, because a different length would shift the objects behind it and make
    // the offset table wrong, so the list would be refused for another reason.
    auto binaryWith = [](const Value& root, const std::string& marker, const std::string& patch) {
        std::string bytes;
        EXPECT_TRUE(PropertyList::serialize(root, PropertyList::Format::BINARY, bytes));
        const size_t at = bytes.find(marker);
        EXPECT_NE(at, std::string::npos) << "marker not found";
        if (at != std::string::npos) bytes.replace(at, marker.size(), patch);
        return bytes;
    };
    // A string built with an explicit length keeps the zero byte, whereas a plain literal
    // converted to std::string would end at it.
    const std::string nul(1, '\0');
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"binary string", binaryWith(Value("aXb"), "aXb", "a" + nul + "b")},
        {"binary key", binaryWith(Value(ValueMap{{"kYz", Value(1)}}), "kYz", "k" + nul + "z")},
        // U+00FC is written as UTF-16; its code unit becomes zero.
        {"binary UTF-16 string", binaryWith(Value("x\xC3\xBCy"), std::string("\0\xFC", 2), std::string(2, '\0'))},
        {"XML string", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>a" + nul + "b</string></plist>"},
        {"XML key", "<plist version=\"1.0\"><dict><key>a" + nul + "b</key><integer>1</integer></dict></plist>"},
    };
    for (const Case& c : cases) {
        // Starting from 7 shows that a refused parse resets the output to null instead of leaving
        // the old value in it.
        Value root(7);
        EXPECT_FALSE(PropertyList::parse(c.bytes.data(), c.bytes.size(), root)) << c.name;
        EXPECT_TRUE(root.isNull()) << c.name;
    }
    // From fuzzing the check itself: an offset table that starts inside the trailer.
    std::string trailerTable = "bplist00" + std::string(32, '\0');
    // The buffer is 8 header bytes plus a 32-byte trailer, 40 in all. These bytes set one-byte
    // offsets, one object and a table starting at 39, which is the last byte of the trailer
    // itself.
    trailerTable[8 + 6] = 1, trailerTable[8 + 15] = 1, trailerTable[8 + 31] = 39;
    Value ignored;
    EXPECT_FALSE(PropertyList::parse(trailerTable.data(), trailerTable.size(), ignored));

    // The same lists without the NUL still read.
    std::string fine;
    // Without this check, a parser that refused every list would pass the cases above.
    ASSERT_TRUE(
        PropertyList::serialize(Value(ValueMap{{"kYz", Value("x\xC3\xBCy")}}), PropertyList::Format::BINARY, fine));
    Value root;
    ASSERT_TRUE(PropertyList::parse(fine.data(), fine.size(), root));
    EXPECT_EQ(root.asValueMap()["kYz"].asString(), "x\xC3\xBCy");
}

} // namespace
