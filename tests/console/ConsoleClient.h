// What the console tests share: a loopback client of the console, the director
// with a headless view whose main-thread queue the client pumps while it waits.
#pragma once

#include <string>

namespace talp {
class Director;
namespace test {

// The director on a headless view; the upload folder is a fresh folder of this process.
Director* consoleDirector();
std::string uploadFolder();

// Runs the functions the console queued for the main thread.
void pumpMainThread();

class ConsoleClient
{
public:
    // Connects to 127.0.0.1:port.
    explicit ConsoleClient(int port);
    ~ConsoleClient();
    ConsoleClient(const ConsoleClient&) = delete;
    ConsoleClient& operator=(const ConsoleClient&) = delete;

    bool connected() const { return _fd >= 0; }
    void send(const std::string& text);
    // Everything received up to and including the first `text`, pumping the main
    // thread while waiting; what arrived so far when it does not come in time.
    std::string readUntil(const std::string& text, int timeoutMs = 3000);
    // Exactly `count` bytes, or fewer when they do not come in time.
    std::string read(size_t count, int timeoutMs = 3000);
    // Whatever arrives within the time.
    std::string readFor(int ms);
    // True once the console closed the connection (all data before it is dropped).
    bool waitClosed(int timeoutMs = 3000);
    // Sends the line and answers the reply up to the prompt that ends it.
    std::string command(const std::string& line);

private:
    // False when the peer closed.
    bool receiveSome(int waitMs);

    int _fd = -1;
    bool _closed = false;
    std::string _buffer;
};

} // namespace test
} // namespace talp
