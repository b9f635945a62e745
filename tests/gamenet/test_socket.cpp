#include "game/Classes/zqSocket.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::string frame(uint8_t cmd, const std::string& data, int32_t dataIndex = 7, uint8_t reservation = 9)
{
    std::string f("\x44\xFF\x44\xFF", 4);
    f += char(reservation);
    f += char(cmd);
    uint16_t len = uint16_t(data.size());
    f += char(len & 0xFF);
    f += char(len >> 8);
    for (int i = 0; i < 4; ++i)
        f += char(uint32_t(dataIndex) >> (8 * i));
    return f + data;
}

std::string gameData(int32_t recog, int16_t ident, int16_t param, int16_t tag, int16_t series,
                     const std::string& payload)
{
    std::string d;
    for (int i = 0; i < 4; ++i)
        d += char(uint32_t(recog) >> (8 * i));
    for (int16_t v : {ident, param, tag, series}) {
        d += char(uint16_t(v) & 0xFF);
        d += char(uint16_t(v) >> 8);
    }
    return d + payload;
}

std::string gameFrame(int recog, const std::string& payload)
{
    return frame(23, gameData(recog, 0, 0, 0, 0, payload));
}

struct Seen
{
    int pass;
    int type;
    zqFrameHeader header;
    bool hasGameHeader;
    zqGameHeader gameHeader;
    std::string payload;
};

class GameSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socket = zqSocket::create(0, 0);
        socket->setDelivery([this](zqSocket*, const zqSocketEvent& e) {
            Seen s{pass, e.type, e.header(), e.hasGameHeader(), e.gameHeader(), std::string()};
            if (e.data() && e.length() > 0)
                s.payload.assign(reinterpret_cast<const char*>(e.data()), size_t(e.length()));
            seen.push_back(s);
            return outcome;
        });
    }
    void TearDown() override { delete socket; }
    void record(const zqSocketEvent& e)
    {
        Seen s{pass, e.type, e.header(), e.hasGameHeader(), e.gameHeader(), std::string()};
        if (e.data() && e.length() > 0) s.payload.assign(reinterpret_cast<const char*>(e.data()), size_t(e.length()));
        seen.push_back(s);
    }

    // Runs frames of the director's scheduler until done() or the time is up; the default
    // bound is generous, as a loaded machine only makes the wait longer.
    bool pump(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            ++pass;
            talp::Director::getInstance()->getScheduler()->update(0.016f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    size_t count(int type) const
    {
        size_t n = 0;
        for (const Seen& s : seen)
            n += s.type == type;
        return n;
    }
    void connectToPeer()
    {
        ASSERT_EQ(socket->connect("127.0.0.1", peer.port), 0);
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(pump([&] { return count(zqSocketEvent::CONNECTED) == 1; }));
    }
    // Runs socat with the accepted connection as its descriptor 3.
    void socat(const std::string& args)
    {
        // The accepted descriptor closes on exec; a duplicate is inherited.
        int fd = dup(peer.conn);
        std::string cmd = "socat -u " + args + " 3<&" + std::to_string(fd);
        int rc = std::system(("timeout 10 sh -c '" + cmd + "'").c_str());
        ::close(fd);
        ASSERT_EQ(rc, 0) << cmd;
    }

    LoopbackPeer peer;
    zqSocket* socket = nullptr;
    std::vector<Seen> seen;
    int pass = 0;
    zqSocket::Delivery outcome = zqSocket::Delivery::DELIVERED;
};

TEST_F(GameSocket, TwoFramesInOneWriteArriveInOneUpdate)
{
    connectToPeer();
    ASSERT_TRUE(peer.write(frame(23, gameData(1, 2, 3, -1, 5, "hello!!!")) + frame(23, gameData(9, 0, 0, 0, 0, ""))));
    ASSERT_TRUE(pump([&] { return count(0) == 2; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].pass, seen[2].pass);
    EXPECT_EQ(seen[1].header.sign, -12255420);
    EXPECT_EQ(seen[1].header.cmd, 23);
    EXPECT_EQ(seen[1].header.reservationByte, 9);
    EXPECT_EQ(seen[1].header.dataIndex, 7);
    EXPECT_EQ(seen[1].header.dataLength, 20);
    EXPECT_EQ(seen[1].gameHeader.recog, 1);
    EXPECT_EQ(seen[1].gameHeader.tag, -1);
    EXPECT_EQ(seen[1].gameHeader.series, 5);
    EXPECT_EQ(seen[1].payload, "hello!!!");
    EXPECT_TRUE(seen[2].hasGameHeader);
    EXPECT_EQ(seen[2].gameHeader.recog, 9);
    EXPECT_EQ(seen[2].payload, "");
}

TEST_F(GameSocket, FrameKindsAndLengths)
{
    connectToPeer();
    std::string big(40000 - 12, 'z');
    ASSERT_TRUE(peer.write(frame(5, "abcde") + frame(23, gameData(-1, -2, 0, 0, 0, "")) +
                           frame(23, gameData(0, 0, 0, 0, 0, big))));
    ASSERT_TRUE(pump([&] { return count(0) == 3; }));
    EXPECT_FALSE(seen[1].hasGameHeader);
    EXPECT_EQ(seen[1].header.dataLength, 5);
    EXPECT_EQ(seen[1].payload, "");
    EXPECT_EQ(seen[2].gameHeader.recog, -1);
    EXPECT_EQ(seen[2].gameHeader.ident, -2);
    // A length above 32767 is taken whole; the header shows the field as the signed value it is.
    EXPECT_EQ(seen[3].header.dataLength, 40000 - 65536);
    EXPECT_EQ(seen[3].payload, big);
    EXPECT_EQ(count(3), 0u);
}

TEST_F(GameSocket, JunkBeforeAFrameIsSkipped)
{
    connectToPeer();
    char path[] = "/tmp/gamenet-junk-XXXXXX";
    int fd = mkstemp(path);
    ::close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string("\x44\xFF\x44garbage\x44\xFF", 12) << std::string(3000, '\x44')
            << frame(23, gameData(42, 0, 0, 0, 0, "after junk"));
    }
    socat(std::string("OPEN:") + path + " FD:3");
    std::remove(path);
    ASSERT_TRUE(pump([&] { return count(0) == 1; }));
    EXPECT_EQ(seen.back().gameHeader.recog, 42);
    EXPECT_EQ(seen.back().payload, "after junk");
}

TEST_F(GameSocket, FrameSplitOverManyWritesArrivesWhole)
{
    connectToPeer();
    std::string f = frame(23, gameData(3, 0, 0, 0, 0, std::string(100, 'p')));
    for (size_t i = 0; i < f.size(); i += 7) {
        ASSERT_TRUE(peer.write(f.substr(i, 7)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        talp::Director::getInstance()->getScheduler()->update(0.016f);
    }
    ASSERT_TRUE(pump([&] { return count(0) == 1; }));
    EXPECT_EQ(seen.back().payload, std::string(100, 'p'));
}

TEST_F(GameSocket, PeerCloseGivesOneCloseEvent)
{
    connectToPeer();
    ASSERT_TRUE(peer.write(frame(23, gameData(1, 0, 0, 0, 0, "x"))));
    ASSERT_TRUE(pump([&] { return count(0) == 1; }));
    peer.closeConnection();
    ASSERT_TRUE(pump([&] { return count(3) == 1; }));
    EXPECT_TRUE(socket->isClosing());
    pump([] { return false; }, 100);
    EXPECT_EQ(count(3), 1u);
    EXPECT_EQ(socket->send("x", 1), -1);
}

// Events of the other types have no frame: read like one, they show nothing, also when they come
// after frames were delivered.
TEST_F(GameSocket, ConnectedAndClosedEventsReadAsEmptyFrames)
{
    connectToPeer();
    // The close right after the frame: both are mostly delivered by one update.
    ASSERT_TRUE(peer.write(frame(23, gameData(1, 2, 3, 4, 5, "x"), 6, 7)));
    peer.closeConnection();
    ASSERT_TRUE(pump([&] { return count(3) == 1; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].gameHeader.series, 5);
    for (size_t i : {size_t(0), size_t(2)}) {
        const Seen& s = seen[i];
        EXPECT_EQ(s.type, i == 0 ? zqSocketEvent::CONNECTED : zqSocketEvent::CLOSED);
        EXPECT_EQ(s.header.sign, 0) << i;
        EXPECT_EQ(s.header.reservationByte, 0) << i;
        EXPECT_EQ(s.header.cmd, 0) << i;
        EXPECT_EQ(s.header.dataLength, 0) << i;
        EXPECT_EQ(s.header.dataIndex, 0) << i;
        EXPECT_FALSE(s.hasGameHeader) << i;
        EXPECT_EQ(s.gameHeader.recog, 0) << i;
        EXPECT_EQ(s.gameHeader.series, 0) << i;
        EXPECT_EQ(s.payload, "") << i;
    }
}

// A game frame with fewer data bytes than a game header has no game header and no payload; its
// own bytes are consumed and the frames after it arrive as sent.
TEST_F(GameSocket, GameFramesShorterThanTheirHeaderAreDeliveredWithoutOne)
{
    connectToPeer();
    const std::string shortData[] = {"", "keep01", std::string("\x01\x00\x00\x00\x02\x00\x03\x00\x04\x00\x05", 11)};
    std::string stream;
    for (const std::string& data : shortData)
        stream += frame(23, data, 40 + int(data.size())) + frame(23, gameData(int(data.size()), 6, 0, 0, 0, "next"));
    ASSERT_TRUE(peer.write(stream));
    ASSERT_TRUE(pump([&] { return count(0) == 6 || count(zqSocketEvent::CLOSED) > 0; }));
    ASSERT_EQ(seen.size(), 7u);
    for (size_t i = 0; i < 3; ++i) {
        const Seen& shortOne = seen[1 + 2 * i];
        const Seen& next = seen[2 + 2 * i];
        const int length = int(shortData[i].size());
        EXPECT_EQ(shortOne.header.cmd, 23) << length;
        EXPECT_EQ(shortOne.header.dataLength, length);
        EXPECT_EQ(shortOne.header.dataIndex, 40 + length);
        EXPECT_FALSE(shortOne.hasGameHeader) << length;
        EXPECT_EQ(shortOne.payload, "") << length;
        EXPECT_TRUE(next.hasGameHeader) << length;
        EXPECT_EQ(next.gameHeader.recog, length);
        EXPECT_EQ(next.gameHeader.ident, 6);
        EXPECT_EQ(next.payload, "next");
    }
    pump([] { return false; }, 100);
    EXPECT_EQ(count(zqSocketEvent::CLOSED), 0u);
    EXPECT_FALSE(socket->isClosing());
}

// The data length reaches the delivery as a signed 16-bit value, while the frame takes its
// bytes counted unsigned: the frame after one of 32,768 data bytes or more arrives whole.
TEST_F(GameSocket, DataLengthIsSignedAndTheFrameAfterItArrivesWhole)
{
    const struct
    {
        int dataBytes;
        int seenAs;
    } cases[] = {{12, 12}, {20, 20}, {32767, 32767}, {32768, -32768}, {32784, -32752}, {65535, -1}};
    for (const auto& c : cases) {
        delete socket;
        SetUp();
        seen.clear();
        std::string payload;
        for (int i = 0; i < c.dataBytes - 12; ++i)
            payload += char('a' + i % 23);
        const std::string stream = frame(23, gameData(5, -3, 0, 0, 0, payload)) + gameFrame(6, "after");
        // In pieces, as receives cut them.
        for (size_t at = 0; at < stream.size(); at += 4096)
            ASSERT_TRUE(socket->receiveBytes(stream.data() + at, std::min<size_t>(4096, stream.size() - at)));
        socket->update(0);
        ASSERT_EQ(seen.size(), 2u) << c.dataBytes;
        EXPECT_EQ(seen[0].header.dataLength, c.seenAs);
        EXPECT_EQ(seen[0].gameHeader.recog, 5);
        EXPECT_EQ(seen[0].gameHeader.ident, -3);
        EXPECT_TRUE(seen[0].payload == payload) << c.dataBytes << ": " << seen[0].payload.size() << " bytes";
        EXPECT_EQ(seen[1].header.dataLength, 12 + 5);
        EXPECT_EQ(seen[1].gameHeader.recog, 6);
        EXPECT_EQ(seen[1].payload, "after") << c.dataBytes;
    }
}

TEST_F(GameSocket, BytesSentEqualBytesReceived)
{
    connectToPeer();
    std::string a("\0\x01zero\0bytes", 11), b(70000, '\xAB');
    EXPECT_EQ(socket->send(a.data(), int(a.size())), 1);
    EXPECT_EQ(socket->send("", 0), 1);
    EXPECT_EQ(socket->send(b.data(), int(b.size())), 1);
    EXPECT_EQ(socket->send("end", 3), 1);
    char path[] = "/tmp/gamenet-out-XXXXXX";
    ::close(mkstemp(path));
    // socat copies until the socket closes its side.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::shutdown(peer.conn, SHUT_WR);
    });
    pump([] { return false; }, 200);
    socket->close();
    socat(std::string("FD:3 OPEN:") + path + ",trunc");
    closer.join();
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    std::remove(path);
    std::string want = a + b + "end";
    EXPECT_EQ(got.str().size(), want.size());
    EXPECT_TRUE(got.str() == want);
}

TEST_F(GameSocket, LifecycleReturns)
{
    EXPECT_EQ(socket->send("x", 1), -1);
    connectToPeer();
    EXPECT_EQ(socket->connect("127.0.0.1", peer.port), -1);
    socket->close();
    socket->close();
    EXPECT_EQ(socket->send("x", 1), -1);
    EXPECT_EQ(socket->connect("127.0.0.1", peer.port), -1);
    // Nothing flows once closed.
    EXPECT_EQ(peer.readUntilClosed(1000), "");
}

TEST_F(GameSocket, ConnectFailuresReturnMinusOne)
{
    int port;
    {
        LoopbackPeer gone;
        port = gone.port;
    }
    EXPECT_EQ(socket->connect("127.0.0.1", port), -1);
    EXPECT_EQ(socket->connect("", port), -1);
    // An empty label: the resolver refuses it before any query leaves the machine.
    EXPECT_EQ(socket->connect("no-such-host..invalid", port), -1);
    // A failed connect leaves the socket usable.
    EXPECT_EQ(socket->connect("localhost", peer.port + 65536), 0);
    EXPECT_EQ(socket->getHost(), "127.0.0.1");
    EXPECT_EQ(socket->getPort(), peer.port);
}

TEST_F(GameSocket, ConnectGivesUpAfterItsTimeOut)
{
    // A listener whose queue is full drops further handshakes, so the connect hangs.
    LoopbackPeer full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(full.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int old = zqSocket::getConnectTimeout();
    zqSocket::setConnectTimeout(300);
    auto start = std::chrono::steady_clock::now();
    int rc = socket->connect("127.0.0.1", full.port);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    zqSocket::setConnectTimeout(old);
    for (int fd : fillers)
        ::close(fd);
    EXPECT_EQ(rc, -1);
    EXPECT_LT(ms, 2000);
}

TEST_F(GameSocket, WithoutAHandlerEachUpdateDropsOneEvent)
{
    connectToPeer();
    outcome = zqSocket::Delivery::NO_HANDLER;
    const size_t before = seen.size();
    ASSERT_TRUE(peer.write(frame(5, "a") + frame(5, "b") + frame(5, "c")));
    // However the bytes arrive, no update hands over more than one event, and each is handed
    // over once: the handler's refusal drops it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < before + 3 && std::chrono::steady_clock::now() < deadline) {
        const size_t was = seen.size();
        talp::Director::getInstance()->getScheduler()->update(0.016f);
        ASSERT_LE(seen.size(), was + 1) << "one event per update";
        if (seen.size() == was) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(seen.size(), before + 3);
    talp::Director::getInstance()->getScheduler()->update(0.016f);
    EXPECT_EQ(seen.size(), before + 3) << "a dropped event is not handed over again";
}

TEST_F(GameSocket, WritingToAGonePeerReportsInsteadOfKilling)
{
    connectToPeer();
    peer.closeConnection();
    std::string chunk(65536, 'x');
    for (int i = 0; i < 50 && !socket->isClosing(); ++i) {
        socket->send(chunk.data(), int(chunk.size()));
        talp::Director::getInstance()->getScheduler()->update(0.016f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(pump([&] { return count(3) >= 1; }));
    EXPECT_EQ(count(3), 1u);
}

TEST_F(GameSocket, DestroyingAConnectedSocketReleasesItsConnection)
{
    connectToPeer();
    ASSERT_TRUE(peer.write(frame(5, "queued")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket->send("bye", 3);
    delete socket;
    socket = nullptr;
    // The peer sees the end of the stream, so the descriptor was closed.
    bool closed = false;
    std::string got = peer.readUntilClosed(30000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_LE(got.size(), 3u);
}

TEST_F(GameSocket, BytesHandedToTheParserWithoutAConnection)
{
    // Junk, then two frames fed one byte at a time: the frames arrive whole at the next update.
    const std::string stream =
        std::string("\x44\xFF\x01junk", 7) + frame(5, "abc") + frame(23, gameData(7, 1, 2, 3, 4, "payload"));
    for (char c : stream)
        ASSERT_TRUE(socket->receiveBytes(&c, 1));
    socket->update(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header.cmd, 5);
    EXPECT_FALSE(seen[0].hasGameHeader);
    EXPECT_TRUE(seen[1].hasGameHeader);
    EXPECT_EQ(seen[1].gameHeader.recog, 7);
    EXPECT_EQ(seen[1].payload, "payload");

    // A game frame too short for its game header comes without one, and the stream goes on.
    const std::string shortThenNext = frame(23, "short") + frame(23, gameData(8, 0, 0, 0, 0, "on"));
    for (char c : shortThenNext)
        ASSERT_TRUE(socket->receiveBytes(&c, 1));
    socket->update(0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].header.cmd, 23);
    EXPECT_EQ(seen[2].header.dataLength, 5);
    EXPECT_FALSE(seen[2].hasGameHeader);
    EXPECT_EQ(seen[3].gameHeader.recog, 8);
    EXPECT_EQ(seen[3].payload, "on");
    EXPECT_EQ(count(zqSocketEvent::CLOSED), 0u);
    EXPECT_FALSE(socket->isClosing());
}

TEST_F(GameSocket, BatchEdgesKeepOrderAndPayloads)
{
    const std::string a = frame(23, gameData(1, 0, 0, 0, 0, "first")), b = frame(23, gameData(2, 0, 0, 0, 0, "second")),
                      c = frame(23, gameData(3, 0, 0, 0, 0, "third"));
    // One receive with a whole frame and half of the next: only the whole one is delivered.
    const std::string head = a + b.substr(0, 15);
    ASSERT_TRUE(socket->receiveBytes(head.data(), head.size()));
    socket->update(0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload, "first");

    // The tail completes it; with no handler the rest of that batch waits for later
    // updates, its payloads intact even after more batches were parsed behind it.
    const std::string tail = b.substr(15) + c;
    ASSERT_TRUE(socket->receiveBytes(tail.data(), tail.size()));
    outcome = zqSocket::Delivery::NO_HANDLER;
    socket->update(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].payload, "second");
    const std::string more = frame(5, "x") + frame(23, gameData(4, 0, 0, 0, 0, "fourth"));
    ASSERT_TRUE(socket->receiveBytes(more.data(), more.size()));
    outcome = zqSocket::Delivery::DELIVERED;
    socket->update(0);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2].payload, "third");
    EXPECT_EQ(seen[3].header.cmd, 5);
    EXPECT_EQ(seen[3].payload, "");
    EXPECT_EQ(seen[4].gameHeader.recog, 4);
    EXPECT_EQ(seen[4].payload, "fourth");
}

TEST_F(GameSocket, ReusedBatchesHoldOnlyTheirOwnFrames)
{
    // Batches are reused once delivered: a large one, then smaller ones with other
    // payloads, a frame without a game header among them, then a large one again, one with more
    // frames than a reused batch had room for, and a small one after it.
    const int sizes[] = {40, 3, 1, 25, 2, 6000, 4};
    size_t expected = 0;
    for (int round = 0; round < int(sizeof sizes / sizeof sizes[0]); ++round) {
        std::string stream;
        for (int i = 0; i < sizes[round]; ++i)
            stream +=
                i == 1
                    ? frame(5, "plain")
                    : frame(23, gameData(round * 100 + i, 0, 0, 0, 0, std::string(size_t(i % 7), char('a' + round))));
        ASSERT_TRUE(socket->receiveBytes(stream.data(), stream.size()));
        socket->update(0);
        ASSERT_EQ(seen.size(), expected + size_t(sizes[round])) << "round " << round;
        for (int i = 0; i < sizes[round]; ++i) {
            const Seen& got = seen[expected + size_t(i)];
            if (i == 1) {
                EXPECT_FALSE(got.hasGameHeader);
                continue;
            }
            EXPECT_EQ(got.gameHeader.recog, round * 100 + i);
            EXPECT_EQ(got.payload, std::string(size_t(i % 7), char('a' + round))) << round << "/" << i;
        }
        expected = seen.size();
    }
}

TEST_F(GameSocket, ClosingFromADeliveryDropsTheRestOfTheBatch)
{
    // The event's payload lies in the receive buffer, which a close frees: it stays readable
    // until the delivery returns.
    socket->setDelivery([this](zqSocket* s, const zqSocketEvent& e) {
        s->close();
        Seen got{pass, e.type, e.header(), e.hasGameHeader(), e.gameHeader(), std::string()};
        if (e.data() && e.length() > 0) got.payload.assign(reinterpret_cast<const char*>(e.data()), size_t(e.length()));
        seen.push_back(got);
        return zqSocket::Delivery::DELIVERED;
    });
    const std::string payload(4096, 'p');
    const std::string stream = gameFrame(1, payload) + frame(5, "b") + frame(5, "c");
    ASSERT_TRUE(socket->receiveBytes(stream.data(), stream.size()));
    socket->update(0);
    socket->update(0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].payload, payload);
    EXPECT_TRUE(socket->isClosing());
}

std::vector<std::string> described(const std::vector<Seen>& seen);

// Frames are read where they were received; a receive buffer that fills up is handed on with
// its frames and only the frame cut at its end is copied to the next. Several buffers' worth
// queued without an update, then more with updates between: every frame arrives whole, in order,
// frames of every length from none to the longest among them.
TEST_F(GameSocket, FramesStraddlingTheEndOfAReceiveBufferArriveWhole)
{
    // Game-frame payload lengths, repeated; -1 is a frame too short for its game header and
    // 65523 the longest frame (a data length of 0xFFFF).
    const int lengths[] = {1000, 37, 0, 65523, 5000, -1, 7, 20000, 1, 65000};
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; stream.size() < size_t(3 * zqSocket::RECEIVE_BUFFER_SIZE + 12345); ++i) {
        const int n = lengths[size_t(i) % (sizeof lengths / sizeof lengths[0])];
        if (n < 0) {
            stream += frame(23, "tiny");
            expected.push_back("cmd 23");
            continue;
        }
        std::string payload(size_t(n), '\0');
        for (size_t j = 0; j < payload.size(); ++j)
            payload[j] = char('a' + (size_t(i) * 7 + j) % 26);
        stream += gameFrame(i, payload);
        expected.push_back(std::to_string(i) + ":" + payload);
    }
    // Some junk and a frame cut at the very end, completed by the second half.
    stream += std::string("\x44\xFF\x44zz", 5) + gameFrame(-1, "last");
    expected.push_back("-1:last");
    const std::vector<std::string> twice = [&] {
        std::vector<std::string> both = expected;
        both.insert(both.end(), expected.begin(), expected.end());
        return both;
    }();

    // First all of it undelivered, in pieces of odd sizes; then again with an update after
    // each piece.
    for (int round = 0; round < 2; ++round)
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min<size_t>(stream.size() - at, round == 0 ? 300007 : 77777);
            ASSERT_TRUE(socket->receiveBytes(stream.data() + at, n));
            at += n;
            if (round == 1) socket->update(0);
            if (round == 0 && at == stream.size()) socket->update(0);
        }
    socket->update(0);
    const std::vector<std::string> lines = described(seen);
    ASSERT_EQ(lines.size(), twice.size());
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(lines[i] == twice[i]) << "event " << i << " reads " << lines[i].substr(0, 40);

    // A receive that holds no whole frame leaves too little room while the frames before it
    // wait: the buffer is still handed on, not written over.
    delete socket;
    SetUp();
    seen.clear();
    std::string before;
    std::vector<std::string> beforeLines;
    const size_t fill = size_t(zqSocket::RECEIVE_BUFFER_SIZE) - zqSocket::kReceiveChunk - 100;
    for (int i = 0;; ++i) {
        const std::string payload(1000, char('a' + i % 26));
        const std::string f = gameFrame(i, payload);
        if (before.size() + f.size() > fill) break;
        before += f;
        beforeLines.push_back(std::to_string(i) + ":" + payload);
    }
    const std::string big = gameFrame(-2, std::string(60000, 'B'));
    const std::string after = big.substr(2000) + gameFrame(-3, "after");
    beforeLines.push_back("-2:" + std::string(60000, 'B'));
    beforeLines.push_back("-3:after");
    ASSERT_TRUE(socket->receiveBytes(before.data(), before.size()));
    ASSERT_TRUE(socket->receiveBytes(big.data(), 2000));
    ASSERT_TRUE(socket->receiveBytes(after.data(), after.size()));
    socket->update(0);
    EXPECT_TRUE(described(seen) == beforeLines) << "a receive of no whole frame at the end of a lent buffer";
}

// What a delivery saw, one line per event: "recog:payload" for a game frame, "cmd N" for
// another frame, "closed" for the close event.
std::vector<std::string> described(const std::vector<Seen>& seen)
{
    std::vector<std::string> lines;
    for (const Seen& s : seen) {
        if (s.type == zqSocketEvent::CLOSED)
            lines.push_back("closed");
        else if (s.hasGameHeader)
            lines.push_back(std::to_string(s.gameHeader.recog) + ":" + s.payload);
        else
            lines.push_back("cmd " + std::to_string(s.header.cmd));
    }
    return lines;
}

// However a stream is cut into receives, its frames reach the delivery whole and in order,
// junk between them is skipped, and a game frame too short for its game header is one frame.
TEST_F(GameSocket, FramesCutAcrossReceivesArriveWholeAndInOrder)
{
    std::string burst;
    std::vector<std::string> burstLines;
    for (int i = 0; i < 60; ++i) {
        const std::string payload(size_t(i % 19), char('a' + i % 26));
        burst += gameFrame(i, payload);
        burstLines.push_back(std::to_string(i) + ":" + payload);
    }
    // Large enough that its receives keep their buffers instead of copying their frames out.
    std::string large = "junk";
    std::vector<std::string> largeLines;
    for (int i = 0; large.size() < 3 * zqSocket::kReceiveChunk; ++i) {
        const std::string payload(size_t(i % 53), char('a' + i % 26));
        large += gameFrame(i, payload);
        largeLines.push_back(std::to_string(i) + ":" + payload);
    }
    const std::string junk("\x44\xFF\x44zz", 5);
    const size_t kOne = gameFrame(1, "one").size(); // as long as the second frame
    // Runs of frames of one length, each ended another way: a longer frame, a shorter one, one
    // of the run's length whose sign is broken (junk, skipped whole), junk, and a frame of the
    // run's length of another command, which goes on with the run.
    std::string runs;
    std::vector<std::string> runLines;
    int next = 100;
    const auto run = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) {
            runs += gameFrame(next, "abcd");
            runLines.push_back(std::to_string(next) + ":abcd");
        }
    };
    const auto other = [&](const std::string& payload) {
        runs += gameFrame(next, payload);
        runLines.push_back(std::to_string(next++) + ":" + payload);
    };
    run(6);
    other("abcdefgh");
    run(4);
    other("ab");
    run(3);
    std::string broken = gameFrame(next++, "abcd");
    broken[3] = 'x';
    runs += broken;
    run(3);
    runs += "zz";
    run(3);
    runs += frame(5, std::string(gameFrame(0, "abcd").size() - 12, 'x'));
    runLines.push_back("cmd 5");
    run(2);
    const size_t kRunFrame = gameFrame(0, "abcd").size();
    std::string oneRun;
    std::vector<std::string> oneRunLines;
    for (int i = 0; i < 20; ++i) {
        oneRun += gameFrame(i, "abcd");
        oneRunLines.push_back(std::to_string(i) + ":abcd");
    }
    struct Case
    {
        const char* name;
        std::string stream;
        std::vector<size_t> cuts; // receive boundaries
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a burst in pieces of 37 bytes", burst, {}, burstLines},
        {"a frame straddling receives, junk between frames",
         gameFrame(1, "one") + junk + gameFrame(2, "two") + junk + frame(5, "abc") + gameFrame(3, "three"),
         // Cut in the first junk (the next receive starts with junk, then a whole frame), in
         // the second junk, and in the third frame's header.
         {kOne + 2, 2 * kOne + junk.size() + 2, 2 * kOne + 2 * junk.size() + 6},
         {"1:one", "2:two", "cmd 5", "3:three"}},
        // Frames cut at odd places; the second receive is parsed while the first waits
        // undelivered, the third after both were delivered.
        {"large receives, junk first, frames straddling them",
         large,
         {zqSocket::kReceiveChunk + 1000, 2 * zqSocket::kReceiveChunk + 3003},
         largeLines},
        {"runs of one length and what ends them, one receive", runs, {runs.size()}, runLines},
        {"runs of one length and what ends them, in pieces of 37 bytes", runs, {}, runLines},
        // Cut in a frame's data, after a sign, and where a frame ends.
        {"a run of one length cut by receives",
         oneRun,
         {3 * kRunFrame + 20, 7 * kRunFrame + 4, 12 * kRunFrame},
         oneRunLines},
        {"short game frames among others, cut across receives",
         gameFrame(1, "one") + gameFrame(2, "") + frame(23, "short") + frame(23, "") + gameFrame(4, "four"),
         {},
         {"1:one", "2:", "cmd 23", "cmd 23", "4:four"}},
    };
    for (const Case& c : cases) {
        delete socket;
        SetUp();
        seen.clear();
        std::vector<size_t> cuts = c.cuts;
        if (cuts.empty())
            for (size_t at = 37; at < c.stream.size(); at += 37)
                cuts.push_back(at);
        cuts.push_back(c.stream.size());
        size_t from = 0;
        for (size_t to : cuts) {
            if (!socket->receiveBytes(c.stream.data() + from, to - from)) break;
            from = to;
            // Some receives are delivered at once, others wait behind later ones.
            if (to % 2) socket->update(0);
        }
        socket->update(0);
        EXPECT_EQ(described(seen), c.expected) << c.name;
    }
}

// A buffer's end that holds no whole frame yet is parsed on in front of the next buffer's first
// receive: a sign cut there, a header cut, the longest frame one byte short; and a delivery
// without a handler at a buffer's last frame while the next buffer waits behind it.
TEST_F(GameSocket, BufferEndsGoOnInTheNextBuffer)
{
    // The stream bytes the first buffer takes when its receives fill it.
    const size_t firstBuffer = size_t(zqSocket::RECEIVE_BUFFER_SIZE) - zqSocket::kCarryRoom;
    const std::string sign = gameFrame(-4, "signed"), junk(20, 'z');
    const std::string longest = gameFrame(-5, std::string(65535 - 12, 'L')); // a data length of 0xFFFF
    struct Case
    {
        const char* name;
        std::string piece;
        size_t cut; // where in the piece the first buffer ends
        bool pauseOnPiece;
    };
    const Case cases[] = {
        // More junk than a header: it is skipped up to where a sign may start.
        {"junk, then a sign cut after its first byte", junk + sign, junk.size() + 1, false},
        {"junk, then a sign cut after two bytes", junk + sign, junk.size() + 2, false},
        {"junk, then a sign cut after three bytes", junk + sign, junk.size() + 3, false},
        {"a header cut", sign, 7, false},
        {"the longest frame one byte short", longest, longest.size() - 1, false},
        {"the longest frame ending the buffer, no handler for it", longest, longest.size(), true},
        {"a frame ending the buffer, no handler for it", sign, sign.size(), true},
        {"a frame one byte short, no handler for the one before", sign, sign.size() - 1, true},
    };
    for (const Case& c : cases) {
        delete socket;
        SetUp();
        seen.clear();
        // Frames up to where the piece starts, the last one making up the length.
        std::string stream;
        std::vector<std::string> expected;
        const size_t before = firstBuffer - c.cut, last = before % 1024 + 1024;
        for (int i = 0; stream.size() + last < before; ++i) {
            stream += gameFrame(i, std::string(1000, char('a' + i % 26)));
            expected.push_back(std::to_string(i) + ":" + std::string(1000, char('a' + i % 26)));
        }
        stream += frame(5, std::string(last - 12, 'f'));
        expected.push_back("cmd 5");
        ASSERT_EQ(stream.size(), before) << c.name;
        stream += c.piece + gameFrame(-6, "after");
        expected.push_back(c.piece == longest ? "-5:" + std::string(65535 - 12, 'L') : "-4:signed");
        expected.push_back("-6:after");
        // The pause falls on the piece's frame, or on the filler's last when the piece is cut.
        const bool pieceWhole = c.cut == c.piece.size();
        bool paused = false;
        socket->setDelivery([&](zqSocket*, const zqSocketEvent& e) {
            Seen got{pass, e.type, e.header(), e.hasGameHeader(), e.gameHeader(), std::string()};
            if (e.data() && e.length() > 0)
                got.payload.assign(reinterpret_cast<const char*>(e.data()), size_t(e.length()));
            seen.push_back(got);
            const bool there = pieceWhole ? e.gameHeader().recog < -3 && e.hasGameHeader() : e.header().cmd == 5;
            if (c.pauseOnPiece && there && !paused) {
                paused = true;
                return zqSocket::Delivery::NO_HANDLER;
            }
            return zqSocket::Delivery::DELIVERED;
        });
        ASSERT_TRUE(socket->receiveBytes(stream.data(), stream.size())) << c.name;
        socket->update(0);
        if (c.pauseOnPiece) {
            ASSERT_TRUE(paused) << c.name;
            EXPECT_EQ(seen.size(), expected.size() - (pieceWhole ? 1 : 2)) << c.name;
        }
        socket->update(0);
        EXPECT_TRUE(described(seen) == expected) << c.name;
        EXPECT_EQ(count(zqSocketEvent::CLOSED), 0u) << c.name;
    }
}

// The frames of a receive reach a run delivery in runs of at most kRunEvents, each frame once and
// in order, however receives and runs cut the stream. A delivery that stops after some events of
// a run (none, the first, the whole run, some) gets the rest from the next update; one that closes
// the socket there sees nothing after.
TEST_F(GameSocket, RunsCarryEveryFrameOnceAndInOrder)
{
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        if (i % 41 == 7) stream += "junk";
        if (i % 50 == 3) {
            stream += frame(5, "abc");
            expected.push_back("cmd 5");
        }
        const std::string payload(size_t(i % 11), char('a' + i % 26));
        stream += gameFrame(i, payload);
        expected.push_back(std::to_string(i) + ":" + payload);
    }
    const size_t all = expected.size(), run = zqSocket::kRunEvents, never = size_t(-1), whole = stream.size();
    struct Case
    {
        const char* name;
        size_t stopAfter; // events taken in all when the delivery stops
        bool closes;      // and closes the socket there
        size_t piece;     // the bytes of each receive
    };
    const Case cases[] = {
        {"taken whole, one receive", never, false, whole},
        {"taken whole, receives of 333 bytes", never, false, 333},
        {"stopped before the first event", 0, false, whole},
        {"stopped after the first event", 1, false, whole},
        {"stopped at the end of a run", run, false, whole},
        {"stopped inside the second run", run + 30, false, whole},
        {"stopped inside a run of a short receive", 45, false, 333},
        {"stopped after the last event", all, false, whole},
        {"closed after the first event", 1, true, whole},
        {"closed at the end of a run", run, true, whole},
        {"closed inside the third run", 2 * run + 5, true, 333},
    };
    for (const Case& c : cases) {
        delete socket;
        SetUp();
        seen.clear();
        size_t longest = 0, fullRuns = 0;
        bool stopped = false;
        socket->setRunDelivery([&](zqSocket* s, const zqSocketEvent* events, size_t count) {
            longest = std::max(longest, count);
            fullRuns += count == run;
            const bool stop = !stopped && c.stopAfter != never && seen.size() + count >= c.stopAfter;
            const size_t take = stop ? c.stopAfter - seen.size() : count;
            for (size_t i = 0; i < take; ++i)
                record(events[i]);
            if (!stop) return zqSocket::Taken{count, false};
            stopped = true;
            if (c.closes) s->close();
            return zqSocket::Taken{take, true};
        });
        for (size_t at = 0; at < stream.size(); at += c.piece)
            ASSERT_TRUE(socket->receiveBytes(stream.data() + at, std::min(c.piece, stream.size() - at))) << c.name;
        socket->update(0);
        const size_t firstUpdate = seen.size();
        for (int i = 0; i < 3; ++i)
            socket->update(0);
        EXPECT_LE(longest, run) << c.name;
        if (c.piece == whole && !c.closes) {
            EXPECT_GE(fullRuns, 3u) << c.name;
        }
        if (c.stopAfter != never) {
            EXPECT_TRUE(stopped) << c.name;
            EXPECT_EQ(firstUpdate, c.stopAfter) << c.name;
        }
        const std::vector<std::string> want(expected.begin(),
                                            expected.begin() + std::ptrdiff_t(c.closes ? c.stopAfter : all));
        EXPECT_TRUE(described(seen) == want) << c.name << ": " << seen.size() << " events";
        EXPECT_EQ(socket->isClosing(), c.closes) << c.name;
    }
}

// A peer that writes a burst and closes: every frame, in order, then one close event.
TEST_F(GameSocket, CloseAfterABurstComesAfterEveryFrame)
{
    connectToPeer();
    std::string burst;
    std::vector<std::string> expected = {"connected"};
    for (int i = 0; i < 3000; ++i) {
        burst += gameFrame(i, std::string(size_t(i % 5), 'p'));
        expected.push_back(std::to_string(i) + ":" + std::string(size_t(i % 5), 'p'));
    }
    expected.push_back("closed");
    ASSERT_TRUE(peer.write(burst));
    peer.closeConnection();
    ASSERT_TRUE(pump([&] { return count(zqSocketEvent::CLOSED) == 1; }));
    std::vector<std::string> lines = described(seen);
    lines[0] = seen[0].type == zqSocketEvent::CONNECTED ? "connected" : lines[0];
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(socket->isClosing());
}

// Where the delivery stood each time the socket asked for the free heap to go back.
const std::vector<Seen>* g_seenByRelease = nullptr;
std::vector<size_t> g_releasesAt;

size_t recordRelease()
{
    g_releasesAt.push_back(g_seenByRelease ? g_seenByRelease->size() : 0);
    return 0;
}

// However a connection that received frames ends (the peer closes after a burst, the script
// closes from its delivery or between updates), the socket asks once for the heap to go back,
// after the last event reached the delivery.
TEST_F(GameSocket, EveryEndOfAConnectionHandsTheHeapBack)
{
    enum End
    {
        PEER_CLOSES,
        DELIVERY_CLOSES,
        SCRIPT_CLOSES
    };
    const char* const names[] = {"the peer closes", "the delivery closes", "the script closes"};
    struct Recording
    {
        explicit Recording(const std::vector<Seen>* seen)
        {
            g_seenByRelease = seen;
            talp::MemoryPolicy::setHeapRelease(recordRelease);
        }
        ~Recording()
        {
            talp::MemoryPolicy::setHeapRelease(nullptr);
            g_seenByRelease = nullptr;
        }
    } recording(&seen);
    for (End end : {PEER_CLOSES, DELIVERY_CLOSES, SCRIPT_CLOSES}) {
        delete socket;
        SetUp();
        seen.clear();
        g_releasesAt.clear();
        if (end == DELIVERY_CLOSES)
            socket->setDelivery([this](zqSocket* s, const zqSocketEvent& e) {
                seen.push_back(Seen{pass, e.type, e.header(), e.hasGameHeader(), e.gameHeader(), std::string()});
                if (e.type == zqSocketEvent::MESSAGE && e.gameHeader().recog == 2) s->close();
                return zqSocket::Delivery::DELIVERED;
            });
        peer.closeConnection();
        connectToPeer();
        ASSERT_TRUE(peer.write(gameFrame(1, "a") + gameFrame(2, "b") + gameFrame(3, "c"))) << names[end];
        if (end == PEER_CLOSES) {
            peer.closeConnection();
            ASSERT_TRUE(pump([&] { return count(zqSocketEvent::CLOSED) == 1; })) << names[end];
        } else if (end == DELIVERY_CLOSES) {
            ASSERT_TRUE(pump([&] { return socket->isClosing(); })) << names[end];
        } else {
            ASSERT_TRUE(pump([&] { return count(zqSocketEvent::MESSAGE) == 3; })) << names[end];
            socket->close();
        }
        EXPECT_EQ(g_releasesAt, std::vector<size_t>{seen.size()}) << names[end];
    }
}

} // namespace
