// Room choice by defender latency and the forwarded connect through a defender.
#include "RelayTestKit.h"

#include "relay/RelayConfig.h"
#include "relay/RelayEnv.h"
#include "relay/RelayRoom.h"
#include "relay/RelayState.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace relaytest;

namespace {

// The three helpers draw on separate address ranges reserved for documentation, one for each role,
// so api(1), def(1) and router(1) can never be mistaken for one another. An address leads
// somewhere only once net.map has tied it to a fake's local port.
uint32_t api(int n)
{
    return ip(("192.0.2." + std::to_string(n)).c_str());
}
uint32_t def(int n)
{
    return ip(("198.51.100." + std::to_string(n)).c_str());
}
uint32_t router(int n)
{
    return ip(("203.0.113." + std::to_string(n)).c_str());
}

// TearDown resets the hooks before the members are destroyed, and members go in reverse order: the
// defenders first, then the API server, and the network they were mapped in last.
class RelayRoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RLY_LowerExit();
        net.install();
        KeySpec spec;
        spec.groups = {{api(1)}};
        // The key carries a single group with a single API address. The fake API server is created
        // only afterwards, so initializing has to succeed without it.
        ASSERT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
        apiServer = std::make_unique<FakeApiServer>();
        net.map(api(1), apiServer->port());
    }
    void TearDown() override { talp::relay::resetHooks(); }

    // Each fake is held by pointer, so the returned reference stays valid while the vector grows;
    // it ends with defenders.clear() or the fixture. Calling this again with the same n maps that
    // address to the new fake's port.
    FakeDefender& defender(int n, FakeDefender::Options o = {}, std::function<void(int, uint32_t)> fwd = nullptr)
    {
        defenders.push_back(std::make_unique<FakeDefender>(o, fwd));
        net.map(def(n), defenders.back()->port());
        return *defenders.back();
    }

    Network net;
    std::unique_ptr<FakeApiServer> apiServer;
    std::vector<std::unique_ptr<FakeDefender>> defenders;
};

// The room's id is read from the first eight bytes of the current room's record.
uint64_t currentRoomId()
{
    return get<uint64_t>(RLY_PROXY_RoomCurrent);
}

TEST(RelayRoomChoice, LatencyAndPriorityCases)
{
    struct Case
    {
        const char* name;
        // Each probe reads: answered, milliseconds, priority.
        std::vector<RelayRoomProbe> probes;
        // Index into probes, or -1 when no room can be chosen.
        int chosen;
    };
    const Case cases[] = {
        {"none answered", {{false, 0, 9}, {false, 0, 9}}, -1},
        {"30 and 45 ms: higher priority wins", {{true, 30, 1}, {true, 45, 5}}, 1},
        {"30 and 60 ms: only the first is a candidate", {{true, 30, 1}, {true, 60, 5}}, 0},
        {"exactly 20 ms apart counts", {{true, 10, 1}, {true, 30, 2}}, 1},
        {"equal priority: the fastest", {{true, 12, 3}, {true, 5, 3}, {true, 9, 3}}, 1},
        {"equal priority and time: list order", {{true, 7, 3}, {true, 7, 3}}, 0},
        {"silent room with high priority ignored", {{false, 0, 99}, {true, 40, 1}}, 1},
    };
    // The 20 ms are counted from the fastest answer: 45 - 30 = 15 lets priority 5 win, 30 - 10 =
    // 20 still does, and 60 - 30 = 30 leaves the slower room out whatever its priority.
    for (const Case& c : cases) {
        EXPECT_EQ(RLY_PROXY_ChooseRoom(c.probes.data(), c.probes.size()), c.chosen) << c.name;
    }
}

TEST(RelayRoomChoice, DefenderPortsAreDerivedFromTheText)
{
    EXPECT_EQ(RLY_PROXY_GetDefenderServerPortA(nullptr), 0);
    EXPECT_EQ(RLY_PROXY_GetDefenderServerPortA(""), 10001);
    // "1": h = 49, a = 49*40+49 = 2009, m = 2009 (odd, h odd) → 12010.
    EXPECT_EQ(RLY_PROXY_GetDefenderServerPortA("1"), 12010);
    // For whole addresses only the range is checked. The 0 returned for a null text lies outside
    // it, so it can't be confused with a derived port.
    for (const char* text : {"10.1.2.3", "198.51.100.200", "255.255.255.255"}) {
        uint16_t p = RLY_PROXY_GetDefenderServerPortA(text);
        EXPECT_GE(p, 10000);
        EXPECT_LE(p, 60001);
    }
}

TEST_F(RelayRoomTest, SkipsMissingDefendersAndFillsTheDefenderList)
{
    // Room 1 has no defender at position 0; room 2's only defender is silent.
    defender(11);
    // This defender is mapped but never sends its hello, unlike def(12), which has no fake behind
    // it at all.
    FakeDefender::Options silent;
    silent.sendHello = false;
    defender(20, silent);
    defender(31);
    defender(32);
    defender(33);
    // Each room reads: id, priority, router, then its defenders by position. Room 102 has the
    // highest priority, yet it can't win without an answer.
    apiServer->setRoomList(buildRoomList({
        {101, 5, router(1), {0, def(11), def(12)}},
        {102, 9, router(2), {def(20), 0, 0}},
        {103, 1, router(3), {def(31), def(32), def(33)}},
    }));
    net.install();
    ASSERT_EQ(RLY_PROXY_ProcessUpdateServerAddrList(), 1);
    // Position 0 reaches rooms 102 (silent) and 103: 103 is chosen.
    EXPECT_EQ(currentRoomId(), 103u);
    EXPECT_EQ(RLY_PROXY_RouterServerAddr_0, router(3));
    // Room 101 stops at its first 0, room 102 gives one, room 103 three: 4 in list order.
    const uint32_t expected[] = {def(20), def(31), def(32), def(33), 0};
    // The fifth entry checks the 0 that ends the list. def(11) must be absent although a fake is
    // mapped there, because it comes after room 101's first 0.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(RLY_PROXY_DefenserServerAddrList_0[i], expected[i]) << i;
}

TEST_F(RelayRoomTest, SecondPositionIsProbedWhenTheFirstFails)
{
    defender(12);
    // Position 0 yields nothing: room 201 has a 0 there and room 202 an unmapped address. Only the
    // pass over position 1 reaches def(12).
    apiServer->setRoomList(buildRoomList({{201, 1, router(1), {0, def(12), 0}}, {202, 1, router(2), {def(99), 0, 0}}}));
    net.install();
    ASSERT_EQ(RLY_PROXY_ProcessUpdateServerAddrList(), 1);
    EXPECT_EQ(currentRoomId(), 201u);
}

TEST_F(RelayRoomTest, AllSilentFailsAfterThreePositions)
{
    FakeDefender::Options silent;
    silent.sendHello = false;
    defender(1, silent);
    defender(2, silent);
    defender(3, silent);
    apiServer->setRoomList(buildRoomList({{301, 1, router(1), {def(1), def(2), def(3)}}}));
    net.install(100.0); // three 3 s passes in about 90 ms
    uint64_t t0 = steadyMs();
    EXPECT_EQ(RLY_PROXY_ProcessUpdateServerAddrList(), 0);
    // Unscaled, the three passes would take about 9 s, so staying under 3 s also shows that the
    // waits followed the sped-up clock.
    EXPECT_LT(steadyMs() - t0, 3000u);
}

// The relay's clock here stands still until the answers the case waits for were sent, then
// moves one millisecond at each reading, which only the probing pass makes: the times it measures
// follow the order the defenders answer in, however loaded the machine is.
class SteppedClock
{
public:
    explicit SteppedClock(Network& net)
    {
        // While the condition is unset or false a reading returns the same time; otherwise it
        // returns the advanced one, 1000001 at the first move. The condition must not read the
        // relay's clock itself, or it would call back into this function.
        net.installClock([this] { return (_moves && _moves()) ? _now.fetch_add(1) + 1 : _now.load(); });
    }
    // Set before the pass begins.
    void movesWhen(std::function<bool()> moves) { _moves = std::move(moves); }
    // Looks at the time without moving it, so conditions and held hellos can ask as often as they
    // like.
    uint64_t sinceStart() const { return _now.load() - kStart; }

private:
    static constexpr uint64_t kStart = 1000000;
    std::atomic<uint64_t> _now{kStart};
    std::function<bool()> _moves;
};

TEST_F(RelayRoomTest, FasterLowPriorityLosesOnlyWithinTwentyMs)
{
    apiServer->setRoomList(buildRoomList({{401, 1, router(1), {def(1), 0, 0}}, {402, 50, router(2), {def(2), 0, 0}}}));
    {
        // Room 402 answers 60 ms after room 401: past the 20 ms, it is no candidate.
        SteppedClock clock(net);
        FakeDefender& fast = defender(1);
        FakeDefender::Options late;
        // The hello is held back by the stepped clock, not by real time.
        late.holdHello = [&clock] { return clock.sinceStart() < 60; };
        FakeDefender& slow = defender(2, late);
        // The clock stands at 0 until the fast hello is out, steps to 60, and stands again until
        // the slow one is out. Without that second stop the pass could use up its wait before the
        // slow defender's thread had run.
        clock.movesWhen([&] { return fast.hellosSent() >= 1 && (clock.sinceStart() < 60 || slow.hellosSent() >= 1); });
        ASSERT_EQ(RLY_PROXY_ProcessUpdateServerAddrList(), 1);
        EXPECT_EQ(currentRoomId(), 401u);
        // The late defender's holdHello refers to the clock, which ends with this block, so the
        // fakes have to go first.
        defenders.clear();
    }
    {
        // Both answer together: the higher priority wins.
        SteppedClock clock(net);
        FakeDefender& first = defender(1);
        FakeDefender& second = defender(2);
        // Time moves only once both hellos are out, so the order in which the two threads ran
        // can't push the answers 20 ms apart.
        clock.movesWhen([&] { return first.hellosSent() >= 1 && second.hellosSent() >= 1; });
        ASSERT_EQ(RLY_PROXY_ProcessUpdateServerAddrList(), 1);
        EXPECT_EQ(currentRoomId(), 402u);
        defenders.clear();
    }
}

TEST_F(RelayRoomTest, RoomListOfAnotherSizeFails)
{
    Bytes wrong = buildRoomList({{1, 1, router(1), {def(1), 0, 0}}});
    wrong.resize(280);
    // The leading size field is changed along with the length, so the two agree and it is the size
    // itself that gets the list refused.
    put<uint32_t>(&wrong[0], 280);
    apiServer->setRoomList(wrong);
    net.install();
    EXPECT_EQ(RLY_PROXY_ProcessUpdateServerAddrList(), 0);
}

TEST_F(RelayRoomTest, DefenderConnectTakesTheFirstForwarded)
{
    std::atomic<int> forwarded{0};
    FakeDefender::Options refusing;
    refusing.answerStatus = 500;
    FakeDefender& bad = defender(1, refusing);
    // After its greeting the handler waits up to 2 s for a byte or the close, which keeps the
    // connection in use while the test reads.
    FakeDefender& good = defender(2, {}, [&](int fd, uint32_t) {
        ++forwarded;
        const uint8_t hi[3] = {'h', 'i', '!'};
        writeAll(fd, hi, 3);
        uint8_t sink;
        readExact(fd, &sink, 1, 2000);
    });
    // The list is filled by hand, so this case depends on no room choice; clearing it first
    // removes what an earlier case may have left.
    std::memset(RLY_PROXY_DefenserServerAddrList_0, 0, sizeof RLY_PROXY_DefenserServerAddrList_0);
    RLY_PROXY_DefenserServerAddrList_0[0] = def(1);
    RLY_PROXY_DefenserServerAddrList_0[1] = def(2);
    RLY_PROXY_DefenserServerAddrList_0[2] = def(77); // unmapped
    RLY_PROXY_RouterServerAddr_0 = router(7);
    net.install();
    int fd = RLY_PROXY_ConnectToServer();
    ASSERT_GE(fd, 0);
    uint8_t got[3];
    ASSERT_TRUE(readExact(fd, got, 3, 30000));
    EXPECT_EQ(memcmp(got, "hi!", 3), 0);
    // Zero or one: the good defender may win before the refusing one has seen a login.
    EXPECT_LE(bad.logins(), 1);
    // The defender learns from the login which router to forward to.
    EXPECT_EQ(good.lastRouter(), router(7));
    close(fd);
    EXPECT_EQ(forwarded.load(), 1);

    // Only refusing defenders: no socket.
    RLY_PROXY_DefenserServerAddrList_0[1] = 0;
    // Counted afresh, since the first connect may or may not have logged in here. The unmapped
    // address is still in the list, and it can't give a socket either.
    int before = bad.logins();
    EXPECT_LT(RLY_PROXY_ConnectToServer(), 0);
    EXPECT_EQ(bad.logins(), before + 1);
}

} // namespace
