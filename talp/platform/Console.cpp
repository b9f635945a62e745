/*
 * Serves a line-based text console over TCP from one listener thread. listenOnTCP opens the socket
 * and hands it to listenOnFileDescriptor, which starts loop; loop waits in select, accepts
 * clients, lets parseCommand read and run one line at a time, and sends out the strings queued by
 * log. Commands that need engine state are posted to the main thread's queue, while the others
 * answer directly. The client list is changed on the listener thread alone, under _fdsMutex, and
 * the commands and debug strings have locks of their own. stop raises a flag and joins the thread,
 * which closes the sockets on its way out.
 */
#include "talp/platform/Console.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <system_error>

#include "talp/foundation/Base64.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/Application.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/FrameHost.h"
#include "talp/platform/GLView.h"

namespace talp {

// The loopback address: a listener bound to it can be reached from the same device only.
const char* const Console::DEFAULT_LISTEN_ADDRESS = "127.0.0.1";

namespace {

// Bounds one formatted reply of sendText: at most 16385 characters and the terminator.
constexpr int kSendBufferSize = 16386;
// Must stay above the 511 bytes parseCommand can store: 6 in its first loop and 505 in its second.
constexpr int kLineBufferSize = 512;
// A client that stalls in the middle of a line (or an upload) must not hold the
// listener thread, and so a stop request, for ever.
constexpr int kClientIoTimeoutSeconds = 5;

// These go out with their terminating NUL: clients expect the byte.
const char kUploadInvalidArgs[] = "upload: invalid args! Type 'help' for options\n";
const char kUnknownCommand[] = "Unknown command. Type 'help' for options\n";
const char kUnknownError[] = "Unknown error!\n";

const char kWhitespace[] = " \t\r\n\f\v";

// Takes off the carriage return that many clients send before the newline: "help\r" becomes "help"
// and is found in the command table. Text made of whitespace alone gives an empty string.
std::string trim(const std::string& s)
{
    const size_t begin = s.find_first_not_of(kWhitespace);
    if (begin == std::string::npos) return std::string();
    const size_t end = s.find_last_not_of(kWhitespace);
    return s.substr(begin, end - begin + 1);
}

// Split at every blank: consecutive blanks give empty words, a trailing blank none.
std::vector<std::string> splitAtBlanks(const std::string& line)
{
    std::vector<std::string> words;
    // An empty line yields no words at all, not one empty word; parseCommand and commandTouch test
    // for that before they use words[0].
    std::istringstream stream(line);
    std::string word;
    while (std::getline(stream, word, ' '))
        words.push_back(word);
    return words;
}

// One byte; an interrupted read is retried. Answers what recv answered.
ssize_t readByte(int fd, char* c)
{
    for (;;) {
        // Reading byte by byte keeps nothing buffered here, so what a command leaves unread stays
        // in the socket for the next one. On client sockets the receive timeout set in addClient
        // also shows up as a negative result; 0 means the peer has closed.
        const ssize_t r = recv(fd, c, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// Reads and drops bytes up to the end of the line (or of the connection), so
// that what is left of a refused line is not taken for further commands.
void discardLine(int fd)
{
    char c;
    // A timeout or a closed connection ends the loop too, so a client that sends no newline cannot
    // keep it here by staying silent.
    while (readByte(fd, &c) == 1 && c != '\n') {
    }
}

// Peer closed (or the socket failed): readable, nothing pending, nothing to peek.
bool peerGone(int fd)
{
    char c;
    // MSG_PEEK leaves the byte for parseCommand and MSG_DONTWAIT keeps the test from blocking.
    // EAGAIN therefore means an open connection with nothing to read.
    const ssize_t r = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0) return true;
    if (r < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    return false;
}

} // namespace

// ---------------------------------------------------------------- replies

void Console::sendBytes(int fd, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    // send may take just part of the data, so the loop goes on from where it stopped. When the
    // send timeout of a client expires, the rest is dropped.
    while (length > 0) {
        // A client that went away must not end the process with SIGPIPE.
        const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a failing send is ignored
        p += n;
        length -= static_cast<size_t>(n);
    }
}

void Console::sendText(int fd, const char* format, ...)
{
    char buf[kSendBufferSize];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    if (n < 0) return;
    // The length comes from the buffer and not from n, because vsnprintf answers the length the
    // full text would have had. For a text of 20000 characters n is 20000, but the buffer holds
    // 16385.
    sendBytes(fd, buf, strlen(buf));
}

void Console::sendPrompt(int fd)
{
    sendBytes(fd, "> ", 2);
}

void Console::sendUnsupportedFlush(int fd, const std::string& args)
{
    sendText(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
}

// ---------------------------------------------------------------- life cycle

Console::Console() : _mainThread(MainThreadQueue::current())
{
    FD_ZERO(&_readSet);
    // Read once here, so that commandUpload can use the path on the listener thread without asking
    // the file utilities.
    if (FileUtils* fileUtils = FileUtils::getInstance()) _writablePath = fileUtils->getWritablePath();

    using namespace std::placeholders;
    // The callbacks are bound to this object. The table is keyed by name, so a later addCommand
    // with one of these names replaces the entry.
    const Command commands[] = {
        {"config", "Print the Configuration object", std::bind(&Console::commandConfig, this, _1, _2)},
        {"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
         std::bind(&Console::commandDebugMsg, this, _1, _2)},
        {"exit", "Close connection to the console", std::bind(&Console::commandExit, this, _1, _2)},
        {"fileutils", "Flush or print the FileUtils info. Args: [flush | ] ",
         std::bind(&Console::commandFileUtils, this, _1, _2)},
        {"help", "Print this message", std::bind(&Console::commandHelp, this, _1, _2)},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
         std::bind(&Console::commandTouch, this, _1, _2)},
        // The command reader takes "upload" before any lookup; this entry is for
        // the help list and answers a word that only trims to "upload".
        {"upload", "upload file. Args: [filename base64_encoded_data]",
         [](int fd, const std::string&) { sendBytes(fd, kUploadInvalidArgs, sizeof(kUploadInvalidArgs)); }},
        {"version", "print version string ", std::bind(&Console::commandVersion, this, _1, _2)},
    };
    for (const Command& cmd : commands)
        _commands[cmd.name] = cmd;
}

Console::~Console()
{
    // The thread runs on this object's members, so it has to be joined before they are destroyed.
    stop();
}

// Engine state belongs to the main thread: the work runs in its next frame.
void Console::queueToMainThread(std::function<void()> work)
{
    _mainThread->post(std::move(work));
}

bool Console::listenOnTCP(int port)
{
    if (_running) {
        return talp::refuse("Console already started. 'stop' it before calling 'listen' again");
    }

    char serv[30];
    snprintf(serv, sizeof(serv) - 1, "%d", port);

    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // AI_PASSIVE matters when no address is given: the null node name then stands for all local
    // interfaces.
    hints.ai_flags = AI_PASSIVE;
    // IPv4 only, because the bound address is read back below as a sockaddr_in.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // A bind address, never looked up by name.
    if (!_listenAddress.empty()) hints.ai_flags |= AI_NUMERICHOST;

    addrinfo* res = nullptr;
    const int rc = getaddrinfo(_listenAddress.empty() ? nullptr : _listenAddress.c_str(), serv, &hints, &res);
    if (rc != 0) {
        fprintf(stderr, "net_listen error for %s: %s\n", serv, gai_strerror(rc));
        return false;
    }

    int listenfd = -1;
    // Takes the first address that can be bound. A socket that fails to bind is closed and
    // listenfd goes back to -1, so after the loop a negative value means that none worked.
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        listenfd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (listenfd < 0) continue;
        const int on = 1;
        // Lets the port be bound again soon after a stop, while old connections still linger in
        // TIME_WAIT.
        setsockopt(listenfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (bind(listenfd, ai->ai_addr, ai->ai_addrlen) == 0) break;
        close(listenfd);
        listenfd = -1;
    }
    freeaddrinfo(res);

    if (listenfd < 0) {
        perror("net_listen:");
        return false;
    }
    if (listen(listenfd, 50) != 0) {
        perror("net_listen:");
        close(listenfd);
        return false;
    }

    sockaddr_in bound;
    socklen_t boundLength = sizeof(bound);
    memset(&bound, 0, sizeof(bound));
    // Asks for the real port: with port 0 the system picks one, and that is the number to log and
    // keep.
    getsockname(listenfd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    char addressText[INET_ADDRSTRLEN] = "";
    const int boundPort = ntohs(bound.sin_port);
    if (inet_ntop(AF_INET, &bound.sin_addr, addressText, sizeof(addressText)))
        talp::log("Console: listening on  %s : %d", addressText, boundPort);
    else
        perror("inet_ntop");

    // Ownership of the socket passes on success, and loop closes it when it ends. After a refusal
    // it still belongs to this method.
    if (!listenOnFileDescriptor(listenfd)) {
        close(listenfd);
        return false;
    }
    _listenPort = boundPort;
    return true;
}

bool Console::listenOnFileDescriptor(int fd)
{
    if (_running) {
        return talp::refuse("Console already started. 'stop' it before calling 'listen' again");
    }
    // A thread left from a loop that ended by itself.
    if (_thread.joinable()) _thread.join();

    _listenfd = fd;
    // stop leaves the flag raised; without this reset a restarted loop would end at its first
    // test.
    _endThread = false;
    // Marked before the thread starts, so that a second listen call made at once is refused.
    _running = true;
    try {
        _thread = talp::startThread(&Console::loop, this);
    } catch (const std::system_error&) {
        // Undone so that a later listen call is not refused. The descriptor is left open for the
        // caller to close.
        _running = false;
        _listenfd = -1;
        talp::logError("Console: the listener thread could not be started");
        return false;
    }
    return true;
}

void Console::stop()
{
    // Both are tested because a loop that has ended clears _running while its thread still waits
    // to be joined. The wait lasts until loop next tests the flag, after the current select or
    // command. Command callbacks run on that thread and must not call this, since a thread cannot
    // join itself.
    if (_running || _thread.joinable()) {
        _endThread = true;
        if (_thread.joinable()) _thread.join();
    }
}

void Console::log(const char* buf)
{
    // Text is kept only while debugmsg is on. It is queued here and sent by the listener thread in
    // sendDebugStrings.
    if (!_sendDebugStrings || buf == nullptr) return;
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _debugStrings.emplace_back(buf);
}

void Console::addCommand(const Command& cmd)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    _commands[cmd.name] = cmd;
}

// ---------------------------------------------------------------- serving

bool Console::isClient(int fd) const
{
    // Takes no lock itself: the caller is either on the listener thread, the one that changes the
    // list, or already holds _fdsMutex as sendToClient does.
    return std::find(_fds.begin(), _fds.end(), fd) != _fds.end();
}

bool Console::sendToClient(int fd, const void* data, size_t length)
{
    // The lock keeps the descriptor from being closed (and reused) during the send.
    std::lock_guard<std::mutex> lock(_fdsMutex);
    if (!isClient(fd)) return false;
    sendBytes(fd, data, length);
    // True says that the descriptor belonged to a client, not that the data arrived, since
    // sendBytes ignores failures.
    return true;
}

// Leaves closing to the caller, which must do it afterwards. Once closed, the number can be given
// to another file or socket, and sendToClient would still take it for a client.
void Console::removeClient(int fd)
{
    FD_CLR(fd, &_readSet);
    std::lock_guard<std::mutex> lock(_fdsMutex);
    _fds.erase(std::remove(_fds.begin(), _fds.end(), fd), _fds.end());
}

void Console::loop()
{
    _running = true;
    FD_ZERO(&_readSet);
    const bool listenable = _listenfd >= 0 && _listenfd < FD_SETSIZE;
    if (listenable) FD_SET(_listenfd, &_readSet);
    _maxfd = _listenfd;

    while (!_endThread) {
        // select overwrites the set it is given with the ready descriptors, so it works on a copy.
        fd_set copySet = _readSet;
        timeval timeout;
        timeout.tv_sec = 0;
        // The 16 ms wait bounds how long a stop request or a queued debug string waits while the
        // clients are silent. It is set anew in each pass because select may change the timeout.
        timeout.tv_usec = 16000;
        int nready = select(_maxfd + 1, &copySet, nullptr, nullptr, &timeout);

        if (nready == -1) {
            if (errno != EINTR) {
                log("Abnormal error in select()\n");
                // A descriptor that stays bad would otherwise make this a busy loop.
                usleep(16000);
            }
        } else if (nready > 0) {
            if (listenable && FD_ISSET(_listenfd, &copySet)) {
                addClient();
                --nready;
            }
            if (nready > 0) {
                std::vector<int> toRemove;
                // Iterates over a copy because a command such as "exit" removes entries from _fds
                // during the loop.
                const std::vector<int> clients = _fds;
                for (int fd : clients) {
                    if (!FD_ISSET(fd, &copySet)) continue;
                    --nready;
                    if (isClient(fd)) {
                        // A socket that is readable with no bytes pending usually means a closed
                        // connection; peerGone tells that from an open one.
                        int pending = 0;
                        ioctl(fd, FIONREAD, &pending);
                        if (pending > 0) {
                            // One line per client and pass, so that one client's backlog does not
                            // hold up the others. Unread bytes make the next select return at
                            // once.
                            if (!parseCommand(fd)) toRemove.push_back(fd);
                        } else if (peerGone(fd)) {
                            toRemove.push_back(fd);
                        }
                    }
                    if (nready <= 0) break;
                }
                for (int fd : toRemove) {
                    if (!isClient(fd)) continue;
                    removeClient(fd);
                    close(fd);
                }
            }
        }

        sendDebugStrings();
    }

    {
        // Closing under the lock keeps sendToClient from writing to a descriptor that is already
        // closed.
        std::lock_guard<std::mutex> lock(_fdsMutex);
        for (int fd : _fds)
            close(fd);
        _fds.clear();
    }
    FD_ZERO(&_readSet);
    if (_listenfd >= 0) close(_listenfd);
    _listenfd = -1;
    // Cleared last, so that a new listen call is refused until the old sockets are closed.
    _running = false;
}

void Console::sendDebugStrings()
{
    // Held across the sends: a thread calling log waits until the batch is out, and nothing called
    // from here may call log, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    if (_debugStrings.empty()) return;
    for (const std::string& text : _debugStrings) {
        for (int fd : _fds)
            sendBytes(fd, text.data(), text.size());
    }
    // Also done when no client is connected, so the strings do not pile up for a later one.
    _debugStrings.clear();
}

void Console::addClient()
{
    sockaddr_storage address;
    socklen_t length = sizeof(address);
    const int fd = accept(_listenfd, reinterpret_cast<sockaddr*>(&address), &length);
    if (fd < 0) return;
    // select cannot watch it.
    if (fd >= FD_SETSIZE) {
        close(fd);
        return;
    }
    timeval ioTimeout;
    ioTimeout.tv_sec = kClientIoTimeoutSeconds;
    ioTimeout.tv_usec = 0;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ioTimeout, sizeof(ioTimeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &ioTimeout, sizeof(ioTimeout));

    FD_SET(fd, &_readSet);
    {
        std::lock_guard<std::mutex> lock(_fdsMutex);
        _fds.push_back(fd);
    }
    // Grows but is not lowered when a client leaves; a value that is too high just makes select
    // look at more descriptors.
    _maxfd = std::max(_maxfd, fd);
    sendPrompt(fd);
}

// Reads one line and runs its command; false tells loop to drop the client. The first six bytes
// are read on their own because they are enough to recognise "upload", whose line can be far
// longer than buf and is read piece by piece by commandUpload.
bool Console::parseCommand(int fd)
{
    char buf[kLineBufferSize];
    int length = 0;
    bool lineEnded = false;
    while (length < 6) {
        char c;
        const ssize_t r = readByte(fd, &c);
        if (r < 0) return false;
        // The end of the connection counts as the end of the line, so a last command without a
        // newline still runs. The newline is not stored here.
        if (r == 0 || c == '\n') {
            lineEnded = true;
            break;
        }
        buf[length++] = c;
    }

    // An unfinished line means that the loop above filled six bytes, so the comparison reads
    // nothing uninitialised.
    if (!lineEnded && memcmp(buf, "upload", 6) == 0) {
        char c = 0;
        const ssize_t r = readByte(fd, &c);
        // The blank has to follow directly: "uploads" or a bare "upload" gets the usage text, and
        // after a bare one the newline has been read already, so nothing is left to discard.
        if (r == 1 && c == ' ') {
            commandUpload(fd);
        } else {
            sendBytes(fd, kUploadInvalidArgs, sizeof(kUploadInvalidArgs));
            // The rest of a refused line is not a command of its own.
            if (r == 1 && c != '\n') discardLine(fd);
        }
        sendPrompt(fd);
        return true;
    }

    if (!lineEnded) {
        // At this point length is 6, so the limit is 511, which fits buf.
        const int limit = length + 505;
        while (length < limit) {
            char c;
            const ssize_t r = readByte(fd, &c);
            if (r < 0) {
                sendPrompt(fd);
                sendBytes(fd, kUnknownError, sizeof(kUnknownError));
                return false;
            }
            if (r == 0) break;
            buf[length++] = c;
            if (c == '\n') break;
        }
    }

    const std::vector<std::string> words = splitAtBlanks(std::string(buf, static_cast<size_t>(length)));
    if (words.empty()) {
        sendBytes(fd, kUnknownCommand, sizeof(kUnknownCommand));
        sendPrompt(fd);
        return true;
    }

    // A copy: the callback may replace its own entry, and runs without the lock.
    Command cmd;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(_commandsMutex);
        // Trimming matters for a one-word line, which still carries its line end. A line that
        // begins with a blank has an empty first word and so finds no command named after the
        // blank.
        const auto it = _commands.find(trim(words[0]));
        if (it != _commands.end()) {
            cmd = it->second;
            found = true;
        }
    }
    if (found) {
        std::string args;
        // Rebuilds the arguments with the line end removed: "touch tap 1 2\r\n" passes on "tap 1
        // 2". A double blank survives as an empty word, so "tap  1 2" later splits into four words
        // and commandTouch refuses it.
        for (size_t i = 1; i < words.size(); ++i) {
            if (i > 1) args += ' ';
            args += trim(words[i]);
        }
        // A Command may have been added without a callback, and calling an empty std::function
        // throws.
        if (cmd.callback) cmd.callback(fd, args);
    } else {
        sendBytes(fd, kUnknownCommand, sizeof(kUnknownCommand));
    }

    // "exit" has closed the connection: nothing more goes to it.
    if (isClient(fd)) sendPrompt(fd);
    return true;
}

// ---------------------------------------------------------------- commands on the listener thread

void Console::commandDebugMsg(int fd, const std::string& args)
{
    // The switch belongs to the console and not to the client that sets it: sendDebugStrings
    // writes to all clients.
    if (args == "on") {
        _sendDebugStrings = true;
    } else if (args == "off") {
        _sendDebugStrings = false;
        // Strings still waiting are dropped, so that they do not appear when forwarding is turned
        // on again.
        std::lock_guard<std::mutex> lock(_debugStringsMutex);
        _debugStrings.clear();
    } else {
        sendText(fd, "Debug message is: %s\n", _sendDebugStrings ? "on" : "off");
    }
}

void Console::commandExit(int fd, const std::string&)
{
    // With the client gone from the list, parseCommand sees that it must not send a prompt to the
    // closed descriptor.
    removeClient(fd);
    close(fd);
}

void Console::commandHelp(int fd, const std::string&)
{
    static const char header[] = "\nAvailable commands:\n";
    sendBytes(fd, header, sizeof(header));
    std::string text;
    // Held while the list is sent, so addCommand on another thread waits until the help is out.
    std::lock_guard<std::mutex> lock(_commandsMutex);
    for (const auto& entry : _commands) {
        const Command& cmd = entry.second;
        text = "\t" + cmd.name;
        // Aligns the help texts at column 32 with 8-wide tabs, the leading tab included. "config"
        // has 6 letters and gets 3 tabs, "fileutils" has 9 and gets 2; names longer than 23 get
        // none.
        if (cmd.name.size() <= 23) text.append(3 - cmd.name.size() / 8, '\t');
        text += cmd.help;
        text += '\n';
        sendBytes(fd, text.data(), text.size());
    }
}

// ---------------------------------------------------------------- upload

void Console::commandUpload(int fd)
{
    static const char kInvalidName[] = "upload: invalid file name!\n";
    static const char kCannotCreate[] = "can't create file!\n";
    static const char kInvalidData[] = "upload: invalid base64 data!\n";
    static const char kCannotWrite[] = "upload: can't write file!\n";
    // Besides these, the name cannot hold a path separator, so it never leaves the folder.
    static const char kForbidden[] = ":/\\?%*<>\"|\r\n\t";

    std::string name;
    bool badName = false;
    // Tells whether part of the line is still unread. It turns false at a newline, a closed
    // connection or a failed read, where discardLine would swallow the next command or wait for
    // nothing.
    bool lineOpen = true;
    while (name.size() < 511) {
        char c;
        const ssize_t r = readByte(fd, &c);
        if (r <= 0) {
            lineOpen = false;
            break;
        }
        if (c == ' ') break;
        if (c == '\0' || strchr(kForbidden, c) != nullptr) {
            badName = true;
            if (c == '\n') lineOpen = false;
            break;
        }
        name += c;
    }
    // Without separators "." and ".." are the names left that would mean a folder instead of a
    // file.
    if (badName || name.empty() || name == "." || name == "..") {
        sendBytes(fd, kInvalidName, sizeof(kInvalidName));
        if (lineOpen) discardLine(fd);
        return;
    }

    // The data goes to a new file beside the target, which replaces the target
    // only once the data is complete: a refused upload leaves no half file and
    // keeps what was there.
    const std::string target = _writablePath + name;
    std::string tempPath = _writablePath + ".upload-XXXXXX";
    // mkstemp writes the chosen name over the X characters, hence the writable buffer. The file
    // lies in the target's folder because rename cannot cross file systems.
    const int tempFd = mkstemp(&tempPath[0]);
    FILE* file = tempFd >= 0 ? fdopen(tempFd, "wb") : nullptr;
    if (!file) {
        // fdopen takes over the descriptor only on success; when it fails, the descriptor and the
        // empty file are still this method's to clean up.
        if (tempFd >= 0) {
            close(tempFd);
            remove(tempPath.c_str());
        }
        sendBytes(fd, kCannotCreate, sizeof(kCannotCreate));
        if (lineOpen) discardLine(fd);
        return;
    }
    // mkstemp creates the file readable by its owner alone, and rename would keep that mode.
    fchmod(tempFd, 0644);

    unsigned char group[4];
    int groupLength = 0;
    bool invalid = false;
    bool writeFailed = false;
    bool readFailed = false;
    for (;;) {
        char c;
        const ssize_t r = readByte(fd, &c);
        if (r < 0) {
            readFailed = true;
            break;
        }
        if (r == 0 || c == '\n') break;
        // "aGVsbG8=" is decoded as "aGVs", giving "hel", and "bG8=", giving "lo". A carriage
        // return after complete groups starts a group that does not fill up and so is not decoded.
        group[groupLength++] = static_cast<unsigned char>(c);
        if (groupLength < 4) continue;
        groupLength = 0;
        if (invalid || writeFailed) continue; // the rest of the line is still read
        unsigned char decoded[4];
        unsigned int decodedLength = 0;
        if (base64DecodeInto(group, 4, decoded, &decodedLength) != 0) {
            invalid = true;
        } else if (decodedLength > 0 && fwrite(decoded, 1, decodedLength, file) != decodedLength) {
            writeFailed = true;
        }
    }
    // An incomplete last group is dropped.

    if (fclose(file) != 0) writeFailed = true;
    // A failing fclose counts as a failed write, because buffered data may reach the disk only
    // then. It has to be known before the target is replaced.
    if (invalid || writeFailed || readFailed) {
        remove(tempPath.c_str());
        if (invalid)
            sendBytes(fd, kInvalidData, sizeof(kInvalidData));
        else if (writeFailed)
            sendBytes(fd, kCannotWrite, sizeof(kCannotWrite));
        return;
    }
    // rename swaps the new file in as one step, so a reader sees either the old content or the
    // new.
    if (rename(tempPath.c_str(), target.c_str()) != 0) {
        remove(tempPath.c_str());
        sendBytes(fd, kCannotCreate, sizeof(kCannotCreate));
    }
}

// ---------------------------------------------------------------- commands queued to the main thread

namespace {

GLView* frameView()
{
    FrameHost* host = FrameHost::get();
    // Null while there is no host, so the queued touch jobs test the result before using it.
    return host ? host->getOpenGLView() : nullptr;
}

void sendString(int fd, const std::string& text)
{
    // Bypasses sendText so that a long text is not cut at its buffer size.
    Console::sendBytes(fd, text.data(), text.size());
}

// The path cache is the file utilities' own; the report only reads it, on the main thread.
struct FileUtilsCacheReader : FileUtils
{
    static std::vector<std::pair<std::string, std::string>> entries(const FileUtils* fileUtils)
    {
        // A protected member can be named only through a derived class. The pointer formed here
        // still has FileUtils as its class, so it applies to an object that is not a
        // FileUtilsCacheReader.
        const auto cache = &FileUtilsCacheReader::_fullPathCache;
        const auto& map = fileUtils->*cache;
        return std::vector<std::pair<std::string, std::string>>(map.begin(), map.end());
    }
};

// The whole word reads as a finite number: no blank before it, nothing after it.
bool isNumber(const std::string& word)
{
    // The number parser skips leading whitespace itself, so it is ruled out here. "12px" fails
    // because parsing stops at the p, and "nan" because it is not finite.
    if (word.empty() || isspace(static_cast<unsigned char>(word[0]))) return false;
    char* end = nullptr;
    const double value = utils::strtodC(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && std::isfinite(value);
}

enum class TouchPhase
{
    Begin,
    Move,
    End,
};

// Queues one phase of a touch. The view is looked up when the job runs, as it may have changed or
// gone by then, and the locals exist because the handlers take pointers to arrays, here of one
// element.
void queueTouch(MainThreadQueue& mainThread, TouchPhase phase, intptr_t touchId, float x, float y)
{
    mainThread.post([phase, touchId, x, y]() {
        GLView* view = frameView();
        if (!view) return;
        intptr_t id = touchId;
        float xs = x;
        float ys = y;
        switch (phase) {
        case TouchPhase::Begin:
            view->handleTouchesBegin(1, &id, &xs, &ys);
            break;
        case TouchPhase::Move:
            view->handleTouchesMove(1, &id, &xs, &ys);
            break;
        case TouchPhase::End:
            view->handleTouchesEnd(1, &id, &xs, &ys);
            break;
        }
    });
}

// Each step of a swipe is one queued move; a longer swipe than any screen is refused
// rather than flooding the main thread's queue.
constexpr double kMaxSwipeDistance = 65536.0;

} // namespace

void Console::commandConfig(int fd, const std::string&)
{
    // parseCommand prompts as soon as the job is queued, so the job sends a prompt of its own
    // after the report. The descriptor is captured by value because this call has returned by the
    // time the job runs.
    queueToMainThread([fd]() {
        sendString(fd, Configuration::getInstance()->getInfo());
        sendPrompt(fd);
    });
}

void Console::commandFileUtils(int fd, const std::string& args)
{
    if (args == "flush") {
        queueToMainThread([]() {
            if (FileUtils* fileUtils = FileUtils::getInstance()) fileUtils->purgeCachedEntries();
        });
    } else if (args.empty()) {
        // The whole report is one job, so no other queued work runs between its sections, and the
        // file utilities are used on the main thread alone.
        queueToMainThread([fd]() {
            FileUtils* fileUtils = FileUtils::getInstance();
            if (!fileUtils) {
                sendPrompt(fd);
                return;
            }
            const std::vector<std::string> searchPaths = fileUtils->getSearchPaths();
            const std::vector<std::string> resolutions = fileUtils->getSearchResolutionsOrder();
            const auto cache = FileUtilsCacheReader::entries(fileUtils);
            sendText(fd, "\nSearch Paths:\n");
            for (const std::string& path : searchPaths)
                sendText(fd, "%s\n", path.c_str());
            sendText(fd, "\nResolution Order:\n");
            for (const std::string& order : resolutions)
                sendText(fd, "%s\n", order.c_str());
            sendText(fd, "\nWriteble Path:\n");
            sendText(fd, "%s\n", fileUtils->getWritablePath().c_str());
            sendText(fd, "\nFull Path Cache:\n");
            for (const auto& entry : cache)
                sendText(fd, "%s -> %s\n", entry.first.c_str(), entry.second.c_str());
            sendPrompt(fd);
        });
    } else {
        sendUnsupportedFlush(fd, args);
    }
}

void Console::commandTouch(int fd, const std::string& args)
{
    static const char kInvalid[] = "touch: invalid arguments.\n";
    if (args == "help" || args == "-h") {
        static const char text[] = "available touch directives:\n"
                                   "\ttap x y: simulate touch tap at (x,y)\n"
                                   "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n";
        sendBytes(fd, text, sizeof(text) - 1);
        return;
    }
    const std::vector<std::string> words = splitAtBlanks(args);
    if (words.empty()) return;

    if (words[0] == "tap") {
        if (words.size() != 3 || !isNumber(words[1]) || !isNumber(words[2])) {
            sendBytes(fd, kInvalid, sizeof(kInvalid) - 1);
            return;
        }
        srand(static_cast<unsigned>(time(nullptr)));
        _touchId = rand();
        // The job gets a copy, since _touchId may hold the number of a later touch when it runs.
        const intptr_t touchId = _touchId;
        const float x = static_cast<float>(utils::atof(words[1].c_str()));
        const float y = static_cast<float>(utils::atof(words[2].c_str()));
        // Begin and end in one function: nothing runs between them.
        queueToMainThread([touchId, x, y]() {
            GLView* view = frameView();
            if (!view) return;
            intptr_t id = touchId;
            float xs = x;
            float ys = y;
            view->handleTouchesBegin(1, &id, &xs, &ys);
            view->handleTouchesEnd(1, &id, &xs, &ys);
        });
        return;
    }

    if (words[0] == "swipe") {
        // The flag also guards both loops, so a list that is too short is not read past its end.
        // On invalid input p stays 0 and the distances are still defined.
        bool valid = words.size() == 5;
        for (size_t i = 1; valid && i < 5; ++i)
            valid = isNumber(words[i]);
        double p[4] = {0, 0, 0, 0};
        for (size_t i = 0; valid && i < 4; ++i)
            p[i] = utils::atof(words[i + 1].c_str());
        const double x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3];
        const double dx = std::fabs(x1 - x2);
        const double dy = std::fabs(y1 - y2);
        if (!valid || dx > kMaxSwipeDistance || dy > kMaxSwipeDistance) {
            sendBytes(fd, kInvalid, sizeof(kInvalid) - 1);
            return;
        }
        srand(static_cast<unsigned>(time(nullptr)));
        _touchId = rand();
        const intptr_t touchId = _touchId;

        queueTouch(*_mainThread, TouchPhase::Begin, touchId, static_cast<float>(x1), static_cast<float>(y1));
        double x = x1;
        double y = y1;
        // Moves one unit at a time along the longer axis and by the slope, at most 1, along the
        // other. A swipe from (0,0) to (3,1) has slope 1/3 and queues moves to about (1,0.33) and
        // (2,0.67); the loop stops at remaining 1, and the End below lands on (3,1).
        if (dx > dy) {
            const double slope = dy / dx;
            for (double remaining = dx; remaining > 1; remaining -= 1) {
                if (x1 < x2) x += 1;
                if (x1 > x2) x -= 1;
                if (y1 < y2) y += slope;
                if (y1 > y2) y -= slope;
                queueTouch(*_mainThread, TouchPhase::Move, touchId, static_cast<float>(x), static_cast<float>(y));
            }
        } else {
            // Start and end may be the same point; the slope is then 0 instead of 0 / 0, and no
            // moves are queued.
            const double slope = dy > 0 ? dx / dy : 0;
            for (double remaining = dy; remaining > 1; remaining -= 1) {
                if (y1 < y2) y += 1;
                if (y1 > y2) y -= 1;
                if (x1 < x2) x += slope;
                if (x1 > x2) x -= slope;
                queueTouch(*_mainThread, TouchPhase::Move, touchId, static_cast<float>(x), static_cast<float>(y));
            }
        }
        // Uses the requested end point and not x and y, so rounding in the summed slopes does not
        // shift it.
        queueTouch(*_mainThread, TouchPhase::End, touchId, static_cast<float>(x2), static_cast<float>(y2));
    }
}

void Console::commandVersion(int fd, const std::string&)
{
    // Sent directly and not queued, so the text goes out before parseCommand's prompt.
    sendText(fd, "%s\n", engineVersionText());
}

} // namespace talp
