/*
 * Talks to the console over a loopback TCP connection while the calling thread also plays the main
 * loop. Each waiting method runs the scheduler between short polls, because work the console hands
 * to the main thread would otherwise never run and the reply would not come. Received bytes
 * collect in one buffer shared by the read methods, so what one call leaves over goes to the next.
 * Tests need consoleDirector() before they connect, since it sets the upload folder and creates
 * the view.
 */
#include "ConsoleClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

namespace {
using Clock = std::chrono::steady_clock;

// Goes negative once the deadline has passed.
int msLeft(Clock::time_point deadline)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}
} // namespace

std::string uploadFolder()
{
    static const std::string folder = [] {
        // The process id keeps test runs in parallel out of each other's folder.
        const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/uploads-" + std::to_string(getpid()) + "/";
        mkdir(path.c_str(), 0755);
        return path;
    }();
    return folder;
}

Director* consoleDirector()
{
    static Director* director = [] {
        // Before the director exists: its console takes the folder when it is made.
        FileUtils::getInstance()->setWritablePath(uploadFolder().c_str());
        if (!attachHeadlessView("test_console", 320, 240)) ADD_FAILURE() << "no headless GL view";
        return Director::getInstance();
    }();
    return director;
}

void pumpMainThread()
{
    // Does nothing without a director and never creates one, which would fix its writable path too
    // early.
    if (Director* director = Director::getInstanceIfExists()) director->getScheduler()->update(1.0f / 60);
}

ConsoleClient::ConsoleClient(int port)
{
    _fd = socket(AF_INET, SOCK_STREAM, 0);
    if (_fd < 0) return;
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(_fd);
        // After a failed connect, -1 makes send() and receiveSome() return at once.
        _fd = -1;
    }
}

ConsoleClient::~ConsoleClient()
{
    if (_fd >= 0) close(_fd);
}

void ConsoleClient::send(const std::string& text)
{
    if (_fd < 0) return;
    size_t sent = 0;
    while (sent < text.size()) {
        // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a signal that would end the test process.
        const ssize_t n = ::send(_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// False means the connection is over; a wait without data still returns true, so callers try
// again.
bool ConsoleClient::receiveSome(int waitMs)
{
    if (_fd < 0 || _closed) return false;
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, waitMs < 0 ? 0 : waitMs) <= 0) return true;
    char buf[4096];
    const ssize_t n = recv(_fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n == 0) {
        _closed = true;
        return false;
    }
    if (n > 0) _buffer.append(buf, static_cast<size_t>(n));
    return true;
}

std::string ConsoleClient::readUntil(const std::string& text, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int pass = 0; pass < 100000; ++pass) {
        const size_t at = _buffer.find(text);
        if (at != std::string::npos) {
            // With "ab> cd" and "> ", this returns "ab> " and keeps "cd". On a timeout or close,
            // everything buffered is returned instead.
            std::string out = _buffer.substr(0, at + text.size());
            _buffer.erase(0, at + text.size());
            return out;
        }
        if (msLeft(deadline) <= 0) break;
        pumpMainThread();
        if (!receiveSome(5) && _buffer.find(text) == std::string::npos) break;
    }
    std::string out;
    out.swap(_buffer);
    return out;
}

std::string ConsoleClient::read(size_t count, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int pass = 0; pass < 100000 && _buffer.size() < count && msLeft(deadline) > 0; ++pass) {
        pumpMainThread();
        if (!receiveSome(5)) break;
    }
    // May be fewer bytes than asked for after a timeout or close.
    const size_t n = std::min(count, _buffer.size());
    std::string out = _buffer.substr(0, n);
    _buffer.erase(0, n);
    return out;
}

std::string ConsoleClient::readFor(int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (int pass = 0; pass < 100000 && msLeft(deadline) > 0; ++pass) {
        pumpMainThread();
        if (!receiveSome(std::min(5, msLeft(deadline)))) break;
    }
    std::string out;
    out.swap(_buffer);
    return out;
}

bool ConsoleClient::waitClosed(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int pass = 0; pass < 100000 && !_closed && msLeft(deadline) > 0; ++pass) {
        pumpMainThread();
        // Data that arrives meanwhile stays buffered for later reads.
        receiveSome(5);
    }
    return _closed;
}

std::string ConsoleClient::command(const std::string& line)
{
    send(line + "\n");
    std::string reply = readUntil("> ");
    // The prompt itself is not part of the reply.
    if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "> ") == 0) reply.resize(reply.size() - 2);
    return reply;
}

} // namespace test
} // namespace talp
