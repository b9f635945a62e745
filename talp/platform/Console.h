// The optional TCP debug console: a line protocol served by one background
// thread, through which a developer inspects and drives the running program.
// Commands run on the listener thread and queue engine work to the main thread through the
// frame host. The director adds the commands that drive it and its scene (DirectorConsole).
#pragma once

#include <sys/select.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/Ref.h"

namespace talp {

class Console : public Ref
{
public:
    struct Command
    {
        std::string name;
        std::string help;
        std::function<void(int fd, const std::string& args)> callback;
    };

    // Address listenOnTCP binds to unless another is set: loopback, because any
    // peer that reaches the port may run every command and upload files.
    static const char* const DEFAULT_LISTEN_ADDRESS;

    Console();
    ~Console() override;

    bool listenOnTCP(int port);
    bool listenOnFileDescriptor(int fd);
    // Ends the listener thread (within one 16 ms pass) and closes every socket.
    void stop();
    // Queues the text for every client while debug messages are forwarded.
    void log(const char* buf);
    // Replaces a command of the same name.
    void addCommand(const Command& cmd);

    // The numeric IPv4 address listenOnTCP binds to; empty means every local
    // address. Applies to the next listen call.
    void setListenAddress(const std::string& address) { _listenAddress = address; }
    const std::string& getListenAddress() const { return _listenAddress; }
    // The port the last successful listenOnTCP bound (the one the system chose
    // for port 0); 0 before that.
    int getListenPort() const { return _listenPort; }
    bool isRunning() const { return _running; }
    bool isForwardingDebugMessages() const { return _sendDebugStrings; }
    const std::string& getUploadDirectory() const { return _writablePath; }

    // Replies: printf-style, sent up to the terminating NUL; the prompt "> ".
    static void sendText(int fd, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    static void sendBytes(int fd, const void* data, size_t length);
    // Sends only to a client connected now (any thread); false for any other descriptor.
    bool sendToClient(int fd, const void* data, size_t length);
    static void sendPrompt(int fd);
    // The reply to a flush-or-print command given any other argument.
    static void sendUnsupportedFlush(int fd, const std::string& args);

protected:
    void loop();
    void addClient();
    // False when the client is gone.
    bool parseCommand(int fd);
    bool isClient(int fd) const;
    void removeClient(int fd);
    void sendDebugStrings();

    void commandConfig(int fd, const std::string& args);
    void commandDebugMsg(int fd, const std::string& args);
    void commandExit(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandHelp(int fd, const std::string& args);
    void commandTouch(int fd, const std::string& args);
    void commandUpload(int fd);
    void commandVersion(int fd, const std::string& args);
    void queueToMainThread(std::function<void()> work);

    int _listenfd = -1;
    int _maxfd = -1;
    std::vector<int> _fds;
    // Held by the listener thread while it changes _fds, and by sendToClient.
    mutable std::mutex _fdsMutex;
    std::thread _thread;
    fd_set _readSet;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    std::string _writablePath;
    // Scripts may add commands while the listener thread reads the table.
    std::mutex _commandsMutex;
    std::map<std::string, Command> _commands;
    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _debugStringsMutex;
    std::vector<std::string> _debugStrings;
    intptr_t _touchId = 0;
    // Taken where the console is made, on the main thread: commands that touch engine state
    // run there.
    std::shared_ptr<MainThreadQueue> _mainThread;

    std::string _listenAddress = DEFAULT_LISTEN_ADDRESS;
    std::atomic<int> _listenPort{0};
};

} // namespace talp
