// Uploads: base64 over the connection into the console's folder, names that
// would leave the folder refused, refused uploads leaving no file behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "ConsoleClient.h"
#include "talp/platform/Application.h"
#include "talp/platform/Console.h"
#include "talp/scene/Director.h"

namespace talp {
namespace test {
namespace {

// Packs three bytes at a time into 24 bits and writes them as four 6-bit indices into the
// alphabet; a short last group is filled up with '='. For "hi" (0x68 0x69), v is 0x686900, the
// indices are 26, 6 and 36, and the result is "aGk=". Empty input gives an empty string.
std::string base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as a sum because size() is unsigned: size() - 2 would wrap round for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte goes through unsigned char because plain char may be signed: a byte from 0x80
        // up would then spread ones over the higher bits and push the first index past the
        // alphabet.
        const unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // The loop leaves none, one or two bytes over; with none, neither branch runs and no padding
    // is added.
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool readFile(const std::string& path, std::string* contents)
{
    std::ifstream in(path, std::ios::binary);
    // On failure *contents stays as it was, so a caller that polls still holds its empty string.
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *contents = s.str();
    return true;
}

// Lists the names in a set, so two listings compare equal whatever order readdir gives them in.
// "." and ".." are in both and cancel out; a folder that cannot be opened gives an empty set.
std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            names.insert(e->d_name);
        closedir(dir);
    }
    return names;
}

class ConsoleUpload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Director* director = consoleDirector();
        console = director->getConsole();
        ASSERT_NE(console, nullptr);
        folder = uploadFolder();
        ASSERT_EQ(console->getUploadDirectory(), folder);
        // Port 0 lets the system pick a free port, which is why the client asks the console for
        // the port afterwards.
        ASSERT_TRUE(console->listenOnTCP(0));
        client = std::make_unique<ConsoleClient>(console->getListenPort());
        // Takes the greeting prompt off the connection, so that it is not read as part of the
        // first command's answer.
        ASSERT_EQ(client->read(2), "> ");
    }
    void TearDown() override
    {
        client.reset();
        console->stop();
    }

    // Checks that the connection stands at the start of a command again: upload data left unread
    // would be taken for a command and spoil this answer.
    void expectStillServing() { EXPECT_EQ(client->command("version"), std::string(engineVersionText()) + "\n"); }

    Console* console = nullptr;
    std::string folder;
    std::unique_ptr<ConsoleClient> client;
};

TEST_F(ConsoleUpload, WritesTheDecodedBytesIntoTheFolder)
{
    EXPECT_EQ(client->command("upload hello.txt aGVsbG8gd29ybGQ="), "");
    std::string contents;
    ASSERT_TRUE(readFile(folder + "hello.txt", &contents));
    EXPECT_EQ(contents, "hello world");
    expectStillServing();
}

// 3001 bytes are 1000 whole groups and one byte over, so the data ends in "==". The factor 37 is
// odd, so the pattern runs through all 256 byte values, NUL, CR and LF among them.
TEST_F(ConsoleUpload, BinaryDataRoundTripsAndReplacesAnExistingFile)
{
    // The stream is a temporary, closed at the end of the statement, so the old text is on disk
    // before the upload starts.
    std::ofstream(folder + "blob.bin") << "an older and longer file that must be replaced whole";
    std::string bytes;
    for (int i = 0; i < 3001; ++i)
        bytes += static_cast<char>((i * 37 + 11) & 0xff);
    // CR LF ends the line: the lone CR is an incomplete group and dropped.
    EXPECT_EQ(client->command("upload blob.bin " + base64(bytes) + "\r"), "");
    std::string contents;
    ASSERT_TRUE(readFile(folder + "blob.bin", &contents));
    EXPECT_EQ(contents, bytes);
}

TEST_F(ConsoleUpload, NamesThatCouldLeaveTheFolderAreRefused)
{
    // The refusal carries a NUL after its newline; it is appended as a char because a string built
    // from a literal would stop there.
    const std::string invalid = std::string("upload: invalid file name!\n") + '\0';
    const std::set<std::string> before = entries(folder);
    // The search starts before the folder's own trailing slash: for "/a/b/" it starts at index 3,
    // finds the slash at 2 and gives "/a/".
    const std::string parent = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
    const char* names[] = {
        "../evil.txt", "/tmp/evil.txt", "sub/evil.txt", "a\\b.txt", "..",  ".",   "c:evil.txt", "a*b",
        "a?b",         "a|b",           "a\"b",         "a<b",      "a>b", "a%b", "a\tb",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(client->command(std::string("upload ") + name + " aGk="), invalid);
        expectStillServing();
    }
    // No name at all.
    EXPECT_EQ(client->command("upload  aGk="), invalid);
    expectStillServing();

    // The listing would show a file stored under an altered name; the two stat calls look where
    // the relative and the absolute name would have led.
    EXPECT_EQ(entries(folder), before);
    struct stat st;
    EXPECT_NE(stat((parent + "evil.txt").c_str(), &st), 0);
    EXPECT_NE(stat("/tmp/evil.txt", &st), 0);
}

// The first group, "aGVs", is good and decodes to "hel"; the fault comes in the second. The
// refusal therefore falls after data has been accepted, and the old file must still be whole.
TEST_F(ConsoleUpload, BadDataKeepsTheOldFileAndLeavesNothingBehind)
{
    std::ofstream(folder + "keep.txt") << "old";
    const std::set<std::string> before = entries(folder);
    // A lone character before the padding cannot be decoded.
    EXPECT_EQ(client->command("upload keep.txt aGVsa==="), std::string("upload: invalid base64 data!\n") + '\0');
    std::string contents;
    ASSERT_TRUE(readFile(folder + "keep.txt", &contents));
    EXPECT_EQ(contents, "old");
    EXPECT_EQ(entries(folder), before);
    expectStillServing();
}

// The name itself is valid, but a folder already stands there, so the failure comes from the file
// system and not from the name check.
TEST_F(ConsoleUpload, TargetThatCannotBeWrittenIsReported)
{
    mkdir((folder + "a-folder").c_str(), 0755);
    const std::set<std::string> before = entries(folder);
    EXPECT_EQ(client->command("upload a-folder aGk="), std::string("can't create file!\n") + '\0');
    EXPECT_EQ(entries(folder), before);
    expectStillServing();
}

// Seven characters are sent with no line end: "aGVs" gives "hel", while "bG8" is an incomplete
// group and is dropped, although it holds enough bits for "lo".
TEST_F(ConsoleUpload, ConnectionEndingMidDataKeepsTheWholeGroupsReceived)
{
    {
        ConsoleClient other(console->getListenPort());
        ASSERT_EQ(other.read(2), "> ");
        other.send("upload part.txt aGVsbG8");
    }
    std::string contents;
    // The console notices the closed connection in its own time, so the file is polled for, up to
    // three seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!readFile(folder + "part.txt", &contents) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(contents, "hel");
    expectStillServing();
}

} // namespace
} // namespace test
} // namespace talp
