/*
 * Checks the key-value store that keeps its data in UserDefault.plist under the writable path and
 * takes over keys from an older XML file. The fixture points FileUtils at a fresh folder before
 * the store is first used, and restart() drops both singletons so that later reads must come from
 * disk. The migration tests follow keys as they leave the XML file, while the remaining ones
 * damage files or interrupt writes and then check that the stored data is still whole.
 */
#include "platform_test_env.h"

#include "talp/platform/FileUtils.h"
#include "talp/platform/PropertyList.h"
#include "talp/platform/UserDefault.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace talp;
using namespace talp_test;

namespace {

class UserDefaultTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The trailing slash matters because file names are appended directly to this path.
        writable = makeTempDir(testRoot()) + "/";
        FileUtils::getInstance()->setWritablePath(writable.c_str());
        // The XML file lives under the common test root, not in the fresh folder, so one left by
        // an earlier test would otherwise be picked up here.
        remove(UserDefault::getXMLFilePath().c_str());
    }
    void TearDown() override
    {
        // The store goes first because it writes pending values on shutdown, which needs the
        // writable folder still in place.
        UserDefault::destroyInstance();
        FileUtils::destroyInstance();
        remove(UserDefault::getXMLFilePath().c_str());
        removeTree(writable);
    }

    // Stands in for ending and starting the program. The new FileUtils instance must be given the
    // writable path again before the store is next used, or the store would not look in this
    // test's folder.
    void restart()
    {
        UserDefault::destroyInstance();
        FileUtils::destroyInstance();
        FileUtils::getInstance()->setWritablePath(writable.c_str());
    }

    void writeOldFile(const std::string& body)
    {
        writeFile(UserDefault::getXMLFilePath(),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<userDefaultRoot>" + body + "</userDefaultRoot>\n");
    }

    std::string writable;
};

// A missing key gives the caller's default, or false, zero or an empty string when none is passed.
// A null key is treated like a missing one.
TEST_F(UserDefaultTest, PathsAndDefaults)
{
    EXPECT_EQ(UserDefault::getXMLFilePath(), testRoot() + "/cache/corvane_halder/UserDefault.xml");
    EXPECT_FALSE(UserDefault::isXMLFileExist());
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_EQ(ud, UserDefault::getInstance());
    EXPECT_EQ(ud->getStorePath(), writable + "UserDefault.plist");
    EXPECT_FALSE(ud->getBoolForKey("missing"));
    EXPECT_TRUE(ud->getBoolForKey("missing", true));
    EXPECT_EQ(ud->getIntegerForKey("missing"), 0);
    EXPECT_EQ(ud->getIntegerForKey("missing", 9), 9);
    EXPECT_EQ(ud->getFloatForKey("missing", 1.5f), 1.5f);
    EXPECT_EQ(ud->getDoubleForKey("missing", 2.25), 2.25);
    EXPECT_EQ(ud->getStringForKey("missing"), "");
    EXPECT_EQ(ud->getStringForKey("missing", "dflt"), "dflt");
    EXPECT_EQ(ud->getIntegerForKey(nullptr, 4), 4);
}

TEST_F(UserDefaultTest, ValuesSurviveARestart)
{
    UserDefault* ud = UserDefault::getInstance();
    ud->setBoolForKey("sound", true);
    ud->setIntegerForKey("level", -17);
    ud->setFloatForKey("volume", 0.75f);
    ud->setDoubleForKey("score", 12345.678);
    ud->setStringForKey("name", "\xe7\x8e\xa9\xe5\xae\xb6 one");
    ud->flush();

    restart();
    ud = UserDefault::getInstance();
    EXPECT_TRUE(ud->getBoolForKey("sound"));
    EXPECT_EQ(ud->getIntegerForKey("level"), -17);
    EXPECT_FLOAT_EQ(ud->getFloatForKey("volume"), 0.75f);
    EXPECT_DOUBLE_EQ(ud->getDoubleForKey("score"), 12345.678);
    EXPECT_EQ(ud->getStringForKey("name"), "\xe7\x8e\xa9\xe5\xae\xb6 one");

    // Values set without an explicit flush are written when the store shuts down.
    ud->setIntegerForKey("level", 3);
    restart();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("level"), 3);
}

TEST_F(UserDefaultTest, OldXmlKeysMoveOverOneAtATime)
{
    writeOldFile("<flag>true</flag><count>42</count><bare/>");
    ASSERT_TRUE(UserDefault::isXMLFileExist());
    UserDefault* ud = UserDefault::getInstance();

    // Reading the key moves it: flag disappears from the XML file while count, not asked for yet,
    // stays there.
    EXPECT_TRUE(ud->getBoolForKey("flag"));
    std::string old = readFile(UserDefault::getXMLFilePath());
    EXPECT_EQ(old.find("flag"), std::string::npos);
    EXPECT_NE(old.find("<count>42</count>"), std::string::npos);

    // Setting a key that is still in the old file removes it there, so the new value wins.
    ud->setIntegerForKey("count", 7);
    EXPECT_EQ(readFile(UserDefault::getXMLFilePath()).find("count"), std::string::npos);
    EXPECT_EQ(ud->getIntegerForKey("count"), 7);

    // An element without text is dropped and the lookup goes on to the store.
    EXPECT_EQ(ud->getStringForKey("bare", "d"), "d");
    // The old file has no keys left: the next lookup deletes it.
    EXPECT_TRUE(UserDefault::isXMLFileExist());
    // The value now comes from the plist store, since flag left the XML file at its first lookup.
    EXPECT_TRUE(ud->getBoolForKey("flag"));
    EXPECT_FALSE(UserDefault::isXMLFileExist());

    // The migrated value was stored and flushed.
    restart();
    EXPECT_TRUE(UserDefault::getInstance()->getBoolForKey("flag"));
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("count"), 7);
}

TEST_F(UserDefaultTest, OldXmlTypedConversions)
{
    writeOldFile("<no>yes</no><i>12abc</i><f>2.5</f><d>0.125</d><s>text here</s>");
    UserDefault* ud = UserDefault::getInstance();
    // The text "yes" does not count as true, and because the key exists the default of true is not
    // used either.
    EXPECT_FALSE(ud->getBoolForKey("no", true));
    // The number is read from the leading digits, so "12abc" gives 12.
    EXPECT_EQ(ud->getIntegerForKey("i"), 12);
    EXPECT_FLOAT_EQ(ud->getFloatForKey("f"), 2.5f);
    EXPECT_DOUBLE_EQ(ud->getDoubleForKey("d"), 0.125);
    EXPECT_EQ(ud->getStringForKey("s"), "text here");
    // The first read took the value out of the XML file, so this one checks the copy in the store.
    EXPECT_EQ(ud->getStringForKey("s"), "text here");
}

TEST_F(UserDefaultTest, DamagedOldFileOnlyLogs)
{
    writeOldFile("<unclosed>");
    writeFile(UserDefault::getXMLFilePath(), "garbage without root");
    UserDefault* ud = UserDefault::getInstance();
    testing::internal::CaptureStdout();
    ud->setIntegerForKey("k", 5);
    // The unreadable XML file must cost no more than a log message: setting and reading the key
    // still work through the store.
    EXPECT_EQ(ud->getIntegerForKey("k"), 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("read root node error"), std::string::npos);
}

TEST_F(UserDefaultTest, InterruptedWriteKeepsTheOldFile)
{
    UserDefault* ud = UserDefault::getInstance();
    ud->setStringForKey("keep", "first version");
    ud->flush();
    const std::string path = ud->getStorePath();
    // The exact bytes are kept, so the later comparison catches any change to the file, not just a
    // lost key.
    const std::string before = readFile(path);
    ASSERT_FALSE(before.empty());

    // A file-size limit makes the next write stop midway, as a full disk or a crash would.
    ud->setStringForKey("big", std::string(200000, 'x'));
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write call fails with an error instead and the store has to handle it.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the test can raise it again without privileges. 4096
    // bytes is far below the 200000 characters of the pending value, so the write cannot finish.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStdout();
    ud->flush();
    std::string out = testing::internal::GetCapturedStdout();
    // The limit and the signal handling are put back before the checks, so a failing check cannot
    // leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_NE(out.find("cannot write"), std::string::npos);
    EXPECT_EQ(readFile(path), before);
    // grep -q exits with 1 when nothing matches, so 1 is the good result here. The -a option lists
    // names starting with a dot too.
    EXPECT_EQ(run("ls -a '" + writable + "' | grep -q tmp"), 1);

    // With room again the pending values go out whole.
    ud->flush();
    restart();
    ud = UserDefault::getInstance();
    EXPECT_EQ(ud->getStringForKey("keep"), "first version");
    // Getting the full size back after a restart shows that the failed flush did not discard the
    // pending value.
    EXPECT_EQ(ud->getStringForKey("big").size(), 200000u);
}

TEST_F(UserDefaultTest, DamagedStoreStartsEmptyWithoutCrashing)
{
    // The list breaks off after a key, so there is no value to recover and the lookup below must
    // return its default of -1.
    writeFile(writable + "UserDefault.plist", "<?xml version=\"1.0\"?><plist><dict><key>a</key>");
    UserDefault* ud = UserDefault::getInstance();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ud->getIntegerForKey("a", -1), -1);
    testing::internal::GetCapturedStdout();
    // Writing after the failed load must replace the damaged file with one that can be read again.
    ud->setIntegerForKey("a", 2);
    ud->flush();
    restart();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("a"), 2);
}

TEST_F(UserDefaultTest, KilledWriterNeverLeavesADamagedFile)
{
    UserDefault* ud = UserDefault::getInstance();
    // A complete file is in place before the first child starts, so even a kill before any rewrite
    // leaves 300000 characters to check.
    ud->setStringForKey("big", std::string(300000, 'a'));
    ud->flush();
    const std::string path = ud->getStorePath();
    // Dropping the store before the fork makes each child create its own and leaves the parent
    // with no pending values to write over the result.
    UserDefault::destroyInstance();

    for (int round = 0; round < 8; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Rewrite the store without pause until killed.
            UserDefault* w = UserDefault::getInstance();
            for (int i = 0;; i++) {
                // The letter runs from 'b' to 'u' and starts over after 20 writes, so one version
                // holds a single letter and differs from the version before it.
                w->setStringForKey("big", std::string(300000, static_cast<char>('b' + i % 20)));
                w->flush();
            }
        }
        // The pause grows by 4 ms a round, from 3 ms to 31 ms in the eighth, so the kills land at
        // different points of the rewriting.
        struct timespec pause = {0, (3 + round * 4) * 1000000L};
        nanosleep(&pause, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, otherwise it could still replace it.
        waitpid(child, &status, 0);

        const std::string bytes = readFile(path);
        Value root;
        // The file is parsed directly, not through the store, which would start empty on a damaged
        // file and hide the damage.
        ASSERT_TRUE(PropertyList::parse(bytes.data(), bytes.size(), root)) << "round " << round;
        ASSERT_EQ(root.getType(), Value::Type::MAP);
        const std::string big = root.asValueMap()["big"].asString();
        ASSERT_EQ(big.size(), 300000u) << "round " << round;
        // Any character unlike the first would mean that parts of two versions were mixed.
        EXPECT_EQ(big.find_first_not_of(big[0]), std::string::npos);
    }
}

} // namespace
