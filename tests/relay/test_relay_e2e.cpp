// End to end on loopback: a real HTTP client and server talk through a relay listening
// port, the channel and the fake router, also across a channel that drops and reconnects.
#include "RelayWorld.h"

#include "relay/RelayChannel.h"
#include "relay/velorix.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

// Downloads a generated file with curl from a Python web server and compares SHA-256 digests, or
// sends random bytes over a raw socket and compares the echo. The fixture writes the file and
// waits for the web server's port before a test body runs. fetchThrough then adds a server to the
// world, points the router at the web server and only after that starts the relay. The drop tests
// have the router cut the channel after a set number of frames, then require both intact bytes and
// a reconnect.
extern char** environ;

using namespace relaytest;

namespace {

// A child process started by the test and ended by its id.
class Child
{
public:
    explicit Child(std::vector<std::string> args)
    {
        // The pointers lead into args, which is taken by value so that the strings are writable
        // and outlive the spawn call. argv[0] has to be a path, since posix_spawn does not search
        // PATH.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) _pid = -1;
    }
    ~Child() { end(); }
    bool started() const { return _pid > 0; }
    // Exit status, or -1 when it did not end within `ms`.
    int wait(int ms)
    {
        for (int waited = 0; _pid > 0 && waited <= ms; waited += 10) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                // The child is reaped at this point and the system may reuse its id, so clearing
                // it keeps end() from signalling another process.
                _pid = -1;
                // A child killed by a signal has no exit status; 128 keeps it from passing for a
                // success.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            sleepMs(10);
        }
        return -1;
    }
    void end()
    {
        if (_pid <= 0) return;
        kill(_pid, SIGTERM);
        // An id that is still positive means SIGTERM did not end the child in about two seconds.
        // SIGKILL cannot be caught, so the blocking waitpid returns and leaves no zombie.
        if (wait(2000) < 0 && _pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        _pid = -1;
    }

private:
    pid_t _pid = -1;
};

std::string digest(const std::string& path)
{
    FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    // The line starts with 64 hex digits. For a file that cannot be read nothing reaches stdout
    // and the result is empty, which is why fetchThrough checks the length before it compares two
    // digests.
    std::string out = fgets(buf, sizeof buf, p) ? std::string(buf, 64) : std::string();
    pclose(p);
    return out;
}

bool portOpen(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

class RelayEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::string(TALP_TEST_BINARY_DIR) + "/e2e-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        std::mt19937 gen(1234);
        std::ofstream f(dir + "/payload.bin", std::ios::binary);
        std::vector<char> block(1 << 16);
        for (int i = 0; i < 48; ++i) { // 3 MiB
            for (char& c : block)
                c = static_cast<char>(gen());
            f.write(block.data(), block.size());
        }
        // Flushes the last buffered bytes to disk before the server can hand the file out.
        f.close();
        httpPort = freePort();
        http = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", "-m", "http.server",
                                                                std::to_string(httpPort), "--bind", "127.0.0.1",
                                                                "--directory", dir});
        ASSERT_TRUE(http->started());
        // Python starts slowly on a loaded machine: a generous bound on the port opening.
        bool up = false;
        const uint64_t end = steadyMs() + 60000;
        while (!up && steadyMs() < end) {
            up = portOpen(httpPort);
            if (!up) sleepMs(10);
        }
        ASSERT_TRUE(up) << "http.server did not come up";
    }
    void TearDown() override
    {
        // The server goes before the files it serves, and rmdir works only once both files are
        // gone.
        http.reset();
        std::remove((dir + "/payload.bin").c_str());
        std::remove((dir + "/fetched.bin").c_str());
        rmdir(dir.c_str());
    }

    void fetchThrough(RelayWorld& w)
    {
        uint16_t listen = w.addServer();
        uint16_t target = httpPort;
        // The router keeps this function after fetchThrough has returned, so both ports are
        // captured by value.
        w.router.setTarget([listen, target](uint16_t p) { return p == listen ? target : 0; });
        ASSERT_EQ(velorixStart(w.key.c_str()), 200);
        uint16_t local = velorixGetCurrentTCPPort("198.18.0.10", listen);
        ASSERT_EQ(local, listen);
        std::string url = "http://127.0.0.1:" + std::to_string(local) + "/payload.bin";
        // curl's own 30 s limit lies below the 35 s wait, so a stalled transfer shows as curl's
        // error status and not as a child that never ended.
        Child curl({"/usr/bin/curl", "-s", "-S", "--max-time", "30", "-o", dir + "/fetched.bin", url});
        ASSERT_TRUE(curl.started());
        ASSERT_EQ(curl.wait(35000), 0) << "curl failed";
        std::string want = digest(dir + "/payload.bin");
        ASSERT_EQ(want.size(), 64u);
        EXPECT_EQ(digest(dir + "/fetched.bin"), want);
    }

    std::string dir;
    uint16_t httpPort = 0;
    std::unique_ptr<Child> http;
};

TEST_F(RelayEndToEnd, CurlFetchesThroughTheRelay)
{
    RelayWorld w;
    fetchThrough(w);
    EXPECT_EQ(w.router.reconnects(), 0);
    // The probes in SetUp go straight to the web server's port, so only curl's connection is
    // counted.
    EXPECT_EQ(w.router.connections(), 1u);
}

TEST_F(RelayEndToEnd, TransferSurvivesAChannelDrop)
{
    FakeRouter::Options o;
    o.dropAfterFrames = 12; // open, request and the first acknowledgements, mid-download
    RelayWorld w(o);
    fetchThrough(w);
    EXPECT_GE(w.router.reconnects(), 1);
    EXPECT_TRUE(eventually([&] { return w.net.logged("管道重连:7000"); }));
}

TEST(RelayEcho, UploadSurvivesAChannelDrop)
{
    FakeRouter::Options o;
    // A frame holds at most 4160 bytes, so 2 MiB takes more than 500 of them and a cut after 100
    // falls inside the upload.
    o.dropAfterFrames = 100;
    RelayWorld w(o);
    uint16_t listen = w.addServer();
    ASSERT_EQ(velorixStart(w.key.c_str()), 200);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listen);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Bytes sent(2 << 20);
    std::mt19937 gen(99);
    for (auto& b : sent)
        b = static_cast<uint8_t>(gen());
    Bytes got(sent.size());
    // The echo returns while the upload is still running. Writing everything before the first read
    // could fill the socket buffers both ways and stall both ends.
    std::thread writer([&] { writeAll(fd, sent.data(), sent.size(), 20000); });
    bool ok = readExact(fd, got.data(), got.size(), 20000);
    // The writer uses fd, so it has to finish before the descriptor is closed.
    writer.join();
    close(fd);
    if (!ok) {
        for (auto& l : w.net.logs())
            fprintf(stderr, "%s\n", l.c_str());
    }
    ASSERT_TRUE(ok);
    EXPECT_TRUE(got == sent);
    EXPECT_GE(w.router.reconnects(), 1);
}

} // namespace
