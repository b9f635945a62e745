// The console's line protocol: prompt, help, unrecognised input, argument
// trimming, forwarding of log messages, several clients, stop and restart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "ConsoleClient.h"
#include "talp/foundation/Log.h"
#include "talp/platform/Application.h"
#include "talp/platform/Console.h"
#include "talp/scene/Director.h"

namespace talp {
namespace test {
namespace {

// Checks the console's line protocol byte for byte, from the prompt on connect to the closing of
// connections. ConsoleProtocol works on the director's own console, which is shared between cases,
// so it listens anew for each case and stops afterwards. StandaloneConsole creates a console per
// case, for defaults, added commands and handed-over sockets. In both, a client must read the
// greeting prompt before it sends commands, because the prompt is also what marks the end of a
// reply.
const std::string kUnknown = std::string("Unknown command. Type 'help' for options\n") + '\0';
// Both refusals are sent with a NUL byte after the newline. It is appended as a character, since a
// string literal converted to std::string stops at its first NUL, and size() then counts it in the
// reads below.
const std::string kUploadInvalid = std::string("upload: invalid args! Type 'help' for options\n") + '\0';

class ConsoleProtocol : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Director* director = consoleDirector();
        console = director->getConsole();
        ASSERT_NE(console, nullptr);
        ASSERT_TRUE(console->listenOnTCP(0));
        port = console->getListenPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        // Some cases have stopped the console themselves, so this may be a second stop() in a row.
        if (console) console->stop();
    }

    // Answers a client whose greeting is already consumed. The checks are EXPECTs because an
    // ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<ConsoleClient> connectClient()
    {
        auto client = std::make_unique<ConsoleClient>(port);
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->read(2), "> ");
        return client;
    }

    Console* console = nullptr;
    // Where connectClient() connects; a case that listens again must update it, since port 0 can
    // give another number each time.
    int port = 0;
};

TEST_F(ConsoleProtocol, PromptArrivesBeforeTheClientSendsAnything)
{
    // Connected directly, because connectClient() would swallow the prompt under test.
    ConsoleClient client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read(2), "> ");
    // A short silence shows that the greeting is sent once and nothing follows it unasked.
    EXPECT_EQ(client.readFor(50), "");
}

TEST_F(ConsoleProtocol, HelpListsCommandsInNameOrderAlignedWithTabs)
{
    auto client = connectClient();
    client->send("help\r\n");
    // The heading ends in a NUL, so it is joined on as a character. The descriptions start 24
    // columns after the names begin, with tab stops of 8: "config" (6) takes three tabs,
    // "debugmsg" (8) and "projection" (10) take two.
    const std::string expected = std::string("\nAvailable commands:\n") + '\0' +
                                 "\tconfig\t\t\tPrint the Configuration object\n"
                                 "\tdebugmsg\t\tWhether or not to forward the debug messages on the console. "
                                 "Args: [on | off]\n"
                                 "\tdirector\t\tdirector commands, type -h or [director help] to list supported "
                                 "directives\n"
                                 "\texit\t\t\tClose connection to the console\n"
                                 "\tfileutils\t\tFlush or print the FileUtils info. Args: [flush | ] \n"
                                 "\tfps\t\t\tTurn on / off the FPS. Args: [on | off] \n"
                                 "\thelp\t\t\tPrint this message\n"
                                 "\tprojection\t\tChange or print the current projection. Args: [2d | 3d]\n"
                                 "\tresolution\t\tChange or print the window resolution. Args: [width height "
                                 "resolution_policy | ]\n"
                                 "\tscenegraph\t\tPrint the scene graph\n"
                                 "\ttexture\t\t\tFlush or print the TextureCache info. Args: [flush | ] \n"
                                 "\ttouch\t\t\tsimulate touch event via console, type -h or [touch help] to list "
                                 "supported directives\n"
                                 "\tupload\t\t\tupload file. Args: [filename base64_encoded_data]\n"
                                 "\tversion\t\t\tprint version string \n"
                                 "> ";
    EXPECT_EQ(client->read(expected.size()), expected);
}

TEST_F(ConsoleProtocol, UnrecognisedInputIsAnsweredAndServingGoesOn)
{
    struct Case
    {
        const char* sent;
        std::string reply;
    };
    // Empty and blank lines are refused like unknown names, not skipped. "uploadx" is answered by
    // upload, so a line is recognised as an upload by how it begins.
    const Case cases[] = {
        {"nosuchcommand\n", kUnknown},
        {"\n", kUnknown},
        {"\r\n", kUnknown},
        {"   \n", kUnknown},
        {" help\n", kUnknown}, // the first word is the empty one before the blank
        {"uploadx\n", kUploadInvalid},
        {"upload\n", kUploadInvalid},
        {"upload\r\n", kUploadInvalid},
    };
    auto client = connectClient();
    const std::string version = std::string(engineVersionText()) + "\n> ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        client->send(c.sent);
        EXPECT_EQ(client->read(c.reply.size() + 2), c.reply + "> ");
        // Nothing of the refused line is left over for the next one.
        client->send("version\n");
        // An exact read: a leftover byte, or a second refusal for the same line, would shift this
        // answer and fail here.
        EXPECT_EQ(client->read(version.size()), version);
    }
}

TEST_F(ConsoleProtocol, OverlongLineDoesNotStopServing)
{
    auto client = connectClient();
    // The line may be refused in more than one piece, so the test does not count refusals; it asks
    // for at least one and then for a correct version answer at the very end.
    client->send(std::string(2000, 'a') + "\n");
    const std::string version = std::string(engineVersionText()) + "\n> ";
    client->send("version\n");
    const std::string reply = client->readUntil(version);
    EXPECT_NE(reply.find(kUnknown), std::string::npos);
    EXPECT_EQ(reply.compare(reply.size() - version.size(), version.size(), version), 0);
}

TEST_F(ConsoleProtocol, SecondListenWhileRunningIsRefused)
{
    // The refusal is reported on stdout, so both attempts run while it is captured.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(console->listenOnTCP(0));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_FALSE(console->listenOnFileDescriptor(fd));
    const std::string out = testing::internal::GetCapturedStdout();
    // The refused descriptor still belongs to the caller, which has to close it.
    close(fd);
    EXPECT_NE(out.find("Console already started. 'stop' it before calling 'listen' again\n"), std::string::npos);
    // The first listener still serves.
    auto client = connectClient();
    EXPECT_EQ(client->command("version"), std::string(engineVersionText()) + "\n");
}

TEST_F(ConsoleProtocol, StopClosesClientsAndAListenServesAgain)
{
    auto first = connectClient();
    auto second = connectClient();
    // Both clients are connected and idle here, so stop() itself has to close them.
    console->stop();
    EXPECT_FALSE(console->isRunning());
    EXPECT_TRUE(first->waitClosed());
    EXPECT_TRUE(second->waitClosed());

    // Two rounds, so that a restart is also tried on a console that has itself been restarted.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(console->listenOnTCP(0));
        port = console->getListenPort();
        auto client = connectClient();
        EXPECT_EQ(client->command("version"), std::string(engineVersionText()) + "\n");
        console->stop();
        EXPECT_TRUE(client->waitClosed());
    }
}

TEST_F(ConsoleProtocol, SeveralClientsAreServedApartAndExitClosesOnlyItsOwn)
{
    auto a = connectClient();
    auto b = connectClient();
    auto c = connectClient();
    // All three requests are on their way before a reply is read, and the replies are read in the
    // opposite order, so an answer sent to the wrong client would show.
    a->send("fps maybe\n");
    b->send("debugmsg\n");
    c->send("version\n");
    // The 3 extra bytes are the newline and the prompt.
    EXPECT_EQ(c->read(std::strlen(engineVersionText()) + 3), std::string(engineVersionText()) + "\n> ");
    EXPECT_EQ(b->readUntil("> "), "Debug message is: off\n> ");
    EXPECT_EQ(a->readUntil("> "), "FPS is: off\n> ");

    b->send("exit\n");
    EXPECT_TRUE(b->waitClosed());
    EXPECT_EQ(a->command("version"), std::string(engineVersionText()) + "\n");
    EXPECT_EQ(c->command("debugmsg"), "Debug message is: off\n");
    // Neither the exit of b nor the commands of c may leave anything on a's connection.
    EXPECT_EQ(a->readFor(30), "");
}

TEST_F(ConsoleProtocol, ExitClosesWithoutAPrompt)
{
    auto client = connectClient();
    client->send("exit\r\n");
    // waitClosed keeps what came before the close: nothing may have.
    EXPECT_EQ(client->readFor(100), "");
    EXPECT_TRUE(client->waitClosed());
}

TEST_F(ConsoleProtocol, LogMessagesReachEveryClientOnlyWhileForwardingIsOn)
{
    auto a = connectClient();
    auto b = connectClient();
    // Logged while forwarding is off; it must be dropped, not kept and delivered once forwarding
    // starts.
    talp::log("said before anyone asked");
    // The switch belongs to the console, not to the connection: a turns it on, b receives the
    // messages too, and b can turn it off for both.
    EXPECT_EQ(a->command("debugmsg on"), "");
    EXPECT_EQ(a->command("debugmsg"), "Debug message is: on\n");
    EXPECT_TRUE(console->isForwardingDebugMessages());

    talp::log("from the main thread %d", 1);
    std::thread worker([] { talp::log("from a worker %s", "thread"); });
    // Joined before reading, so both messages are logged, in a known order, by the time the
    // clients are checked.
    worker.join();
    for (ConsoleClient* client : {a.get(), b.get()}) {
        // Waiting for the later message collects all that came before it, which lets the order and
        // the absence of the early message be checked in one text.
        const std::string got = client->readUntil("from a worker thread\n");
        EXPECT_NE(got.find("from the main thread 1\n"), std::string::npos);
        EXPECT_LT(got.find("from the main thread 1\n"), got.find("from a worker thread\n"));
        EXPECT_EQ(got.find("said before"), std::string::npos);
    }

    EXPECT_EQ(b->command("debugmsg off"), "");
    talp::log("said after it was turned off");
    EXPECT_EQ(a->readFor(100).find("turned off"), std::string::npos);
    // A shorter wait is enough, as b's message would have had the 100 ms spent on a to arrive.
    EXPECT_EQ(b->readFor(10).find("turned off"), std::string::npos);
}

TEST_F(ConsoleProtocol, LongLogMessageIsCutBeforeItsNewline)
{
    auto client = connectClient();
    EXPECT_EQ(client->command("debugmsg on"), "");
    const std::string longText(20000, 'x');
    // Keeps the long line out of the test's own output; only what the client receives is checked.
    testing::internal::CaptureStdout();
    talp::log("%s", longText.c_str());
    testing::internal::GetCapturedStdout();
    // Of the 20000 characters 16380 arrive, and the newline is still there after the cut, so
    // clients that read by line stay in step.
    const std::string expected = std::string(16380, 'x') + "\n";
    EXPECT_EQ(client->read(expected.size()), expected);
    // Forwarding is switched off again because the console is shared with later cases. The empty
    // reply also shows that nothing of the cut text was sent afterwards.
    EXPECT_EQ(client->command("debugmsg off"), "");
}

// ------------------------------------------------ consoles of their own

class StandaloneConsole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        consoleDirector();
        console = new Console();
    }
    // Released rather than deleted, as the object is reference counted. These cases do not call
    // stop(), so the console may still be listening at this point.
    void TearDown() override { console->release(); }

    Console* console = nullptr;
};

TEST_F(StandaloneConsole, ListensOnLoopbackByDefault)
{
    EXPECT_EQ(console->getListenAddress(), "127.0.0.1");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(console->listenOnTCP(0));
    const std::string out = testing::internal::GetCapturedStdout();
    // Built after listening, since the port is known only then.
    const std::string expected =
        "Console: listening on  127.0.0.1 : " + std::to_string(console->getListenPort()) + "\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    ConsoleClient client(console->getListenPort());
    EXPECT_EQ(client.read(2), "> ");
}

TEST_F(StandaloneConsole, ListenAddressThatDoesNotResolveFails)
{
    console->setListenAddress("not-an-address");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(console->listenOnTCP(0));
    const std::string err = testing::internal::GetCapturedStderr();
    // The 0 is the port that was asked for; no real one exists because the address failed first.
    EXPECT_NE(err.find("net_listen error for 0: "), std::string::npos) << err;
    EXPECT_FALSE(console->isRunning());
}

TEST_F(StandaloneConsole, ServesADescriptorItIsGiven)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 5), 0);
    socklen_t length = sizeof(address);
    // The socket was bound to port 0, so the chosen port is read back here, in network byte order,
    // for the client below.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The console gets a socket that is already bound and listening. Unlike the refused descriptor
    // above, it is not closed by the test once accepted.
    ASSERT_TRUE(console->listenOnFileDescriptor(fd));
    ConsoleClient client(ntohs(address.sin_port));
    EXPECT_EQ(client.read(2), "> ");
    EXPECT_EQ(client.command("debugmsg"), "Debug message is: off\n");
}

TEST_F(StandaloneConsole, ArgumentWordsAreTrimmedAndJoinedWithSingleBlanks)
{
    // The brackets make empty arguments and outer blanks visible. The command is added before
    // listening, so it is there when the first client connects.
    console->addCommand({"echo", "echo the arguments",
                         [](int fd, const std::string& args) { Console::sendText(fd, "[%s]", args.c_str()); }});
    ASSERT_TRUE(console->listenOnTCP(0));
    ConsoleClient client(console->getListenPort());
    ASSERT_EQ(client.read(2), "> ");
    struct Case
    {
        const char* line;
        const char* reply;
    };
    // Only the blank separates words; a tab inside a word stays. "echo  a\tb " with its newline
    // splits into "echo", "", "a\tb" and "\n"; the last trims to "", and joining the three
    // arguments with blanks gives " a\tb ".
    const Case cases[] = {
        {"echo one two\r", "[one two]"},
        {"echo", "[]"},
        {"echo ", "[]"},
        // Consecutive blanks leave an empty word; so does the blank before the kept newline.
        {"echo  a\tb ", "[ a\tb ]"},
        {"\techo x", "[x]"}, // the command word is trimmed
        {"echo\r", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(client.command(c.line), c.reply);
    }
}

TEST_F(StandaloneConsole, AddedCommandsReplaceAndJoinTheHelpList)
{
    // A name that is already taken replaces the built-in command, both when called and in the help
    // list.
    console->addCommand({"version", "mine", [](int fd, const std::string&) { Console::sendText(fd, "replaced\n"); }});
    console->addCommand({"a-name-of-twenty-chars", "twenty", nullptr});
    console->addCommand({"a-name-that-is-24-chars!", "long", nullptr});
    ASSERT_TRUE(console->listenOnTCP(0));
    ConsoleClient client(console->getListenPort());
    ASSERT_EQ(client.read(2), "> ");
    EXPECT_EQ(client.command("version"), "replaced\n");
    const std::string help = client.command("help");
    // Same 24-column rule as in the help test: the first name is 22 characters long and needs one
    // tab, the second fills all 24 and gets none, so its text follows directly.
    EXPECT_NE(help.find("\ta-name-of-twenty-chars\ttwenty\n"), std::string::npos);
    EXPECT_NE(help.find("\ta-name-that-is-24-chars!long\n"), std::string::npos);
    EXPECT_NE(help.find("\tversion\t\t\tmine\n"), std::string::npos);
    // A command without a callback still gets its prompt.
    EXPECT_EQ(client.command("a-name-of-twenty-chars"), "");
}

TEST_F(StandaloneConsole, PeerThatHangsUpIsDroppedAndOthersStillServed)
{
    ASSERT_TRUE(console->listenOnTCP(0));
    const int port = console->getListenPort();
    for (int i = 0; i < 5; ++i) {
        // Each client is destroyed at the end of its round, so the console meets five closed
        // connections, each with an unfinished line.
        ConsoleClient gone(port);
        ASSERT_EQ(gone.read(2), "> ");
        gone.send("hel"); // half a line, then the connection ends
    }
    ConsoleClient client(port);
    ASSERT_EQ(client.read(2), "> ");
    // A full exchange, not just a connect, shows that the console still reads and answers after
    // those hang-ups.
    EXPECT_EQ(client.command("debugmsg"), "Debug message is: off\n");
}

} // namespace
} // namespace test
} // namespace talp
