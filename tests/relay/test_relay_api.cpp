// The API-server protocol: ports, ciphers, hello race, settings loading, name resolution.
#include "RelayTestKit.h"

#include "relay/RelayApiServer.h"
#include "relay/RelayCipher.h"
#include "relay/RelayConfig.h"
#include "relay/RelayConstants.h"
#include "relay/RelayEnv.h"
#include "relay/RelayState.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

using namespace relaytest;

namespace {

// Key with the given API addresses as single-address groups.
void configure(const std::vector<uint32_t>& api)
{
    KeySpec spec;
    for (uint32_t a : api)
        spec.groups.push_back({a});
    // A fatal assertion in a helper returns from the helper alone, so after a refused key the
    // calling test still runs on, with the failure recorded.
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
}

// The relay keeps its settings, exit flag and hooks outside the fixture, so they would carry over
// from one test to the next in the same process. SetUp clears the first two and TearDown resets
// the hooks. GoogleTest runs TearDown before it destroys the fixture, so the hooks are gone while
// `net` still exists.
class RelayApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RLY_LowerExit();
        RLY_SettingsClear();
    }
    void TearDown() override { talp::relay::resetHooks(); }
    Network net;
};

TEST(RelayPorts, ApiServerPortsAreDerivedFromTheText)
{
    // No text gives port 0, while an empty text gives the base of the range, 400, to which the
    // hashed part is added: 400 + 229 = 629 for "1" below.
    EXPECT_EQ(RLY_PROX_GetApiServerPortA(nullptr), 0);
    EXPECT_EQ(RLY_PROX_GetApiServerPortA(""), 400);
    // Worked by hand: "1" → h = 49, a = 49*65+49 = 3234, m = 229 (odd, h odd) → 629.
    EXPECT_EQ(RLY_PROX_GetApiServerPortA("1"), 629);
    for (const char* text : {"10.0.0.1", "192.0.2.77", "255.255.255.255", "1.2.3.4"}) {
        uint16_t p = RLY_PROX_GetApiServerPortA(text);
        EXPECT_GE(p, 400);
        EXPECT_LE(p, 1001);
        // The same text must give the same port on each call, because a server and the relay
        // derive it separately and meet only if they agree.
        EXPECT_EQ(p, RLY_PROX_GetApiServerPortA(text));
    }
}

TEST(RelayCipher, KeystreamsArePinned)
{
    // Fixed vectors the servers and the issuer agree on: zero bytes take the keystream itself.
    Bytes message(8, 0);
    ASSERT_TRUE(RLY_CHANNEL_EncryptBuf(message.data(), message.size(), 99));
    EXPECT_EQ(message, (Bytes{0x1B, 0x9E, 0xD1, 0x21, 0x8D, 0xEE, 0x47, 0x06}));
    Bytes key(8, 0);
    RLY_PROXY_DecryptBuf(key.data(), key.size(), 5);
    const uint8_t keystream[8] = {0xE9, 0x39, 0x59, 0x42, 0x97, 0xF7, 0xA7, 0x5B};
    // Deciphering a key subtracts the keystream, so a zero byte becomes its negative modulo 256: a
    // keystream byte of 1 would give 255. The cast matters because the subtraction is done in int
    // and would otherwise stay negative.
    for (size_t i = 0; i < key.size(); ++i)
        EXPECT_EQ(key[i], uint8_t(0 - keystream[i])) << i;
}

TEST(RelayCipher, MatchesThePeersAndRefusesBadInput)
{
    Bytes plain(37);
    // The 37 values run from 3 to 36*7+3 = 255, so no two bytes are equal and none wraps.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    Bytes mine = plain, theirs = plain;
    ASSERT_TRUE(RLY_CHANNEL_EncryptBuf(mine.data(), mine.size(), 99));
    // The kit's own cipher is the reference here. A round trip alone would also pass if both
    // directions of the relay's cipher shared one mistake.
    encipherMessage(theirs.data(), theirs.size(), 99);
    EXPECT_EQ(mine, theirs);
    EXPECT_NE(mine, plain);
    ASSERT_TRUE(RLY_CHANNEL_DecryptBuf(mine.data(), mine.size(), 99));
    EXPECT_EQ(mine, plain);

    Bytes keyBytes = plain;
    encipherKey(keyBytes.data(), keyBytes.size(), 5);
    EXPECT_NE(keyBytes, theirs) << "key and message ciphers differ";
    RLY_PROXY_DecryptBuf(keyBytes.data(), keyBytes.size(), 5);
    EXPECT_EQ(keyBytes, plain);

    // Seed 0, length 0 and a null buffer are each refused, and a refused call leaves the bytes as
    // they were.
    Bytes same = plain;
    EXPECT_FALSE(RLY_CHANNEL_EncryptBuf(same.data(), same.size(), 0));
    EXPECT_FALSE(RLY_CHANNEL_EncryptBuf(same.data(), 0, 9));
    EXPECT_FALSE(RLY_CHANNEL_EncryptBuf(nullptr, 4, 9));
    EXPECT_EQ(same, plain);

    // Bytes 4 to 7 are the checksum field, at the offset passed as the third argument. They are
    // filled with 0xFF so that a sum which failed to count them as zero would come out different.
    uint8_t msg[12] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 9, 10, 11, 12};
    const uint32_t h = 0x4D7219F4u; // the checksum field counts as zero
    EXPECT_EQ(RLY_MessageChecksum(msg, sizeof msg, 4), h);
    EXPECT_EQ(checksum(msg, sizeof msg, 4), h);
}

TEST_F(RelayApi, FirstValidHelloInSlotOrderWins)
{
    FakeApiServer::Options late;
    late.helloDelayMs = 150;
    late.seed = 111;
    FakeApiServer::Options bad;
    bad.badChecksum = true;
    FakeApiServer::Options refused;
    refused.helloStatus = 503;
    FakeApiServer::Options good;
    good.seed = 222;
    FakeApiServer::Options good2;
    good2.seed = 333;
    good2.helloDelayMs = 150;
    // Slots 1 and 5 would be valid but speak 150 ms late, slot 2 has a wrong checksum and slot 3 a
    // refusing status. That leaves slot 4 as the first usable hello, and the late slot 1 must not
    // hold it up.
    FakeApiServer sLate(late), sBad(bad), sRefused(refused), sGood(good), sGood2(good2);
    net.map(addr(1), sLate.port());
    net.map(addr(2), sBad.port());
    net.map(addr(3), sRefused.port());
    net.map(addr(4), sGood.port());
    net.map(addr(5), sGood2.port());
    net.install();
    configure({addr(1), addr(2), addr(3), addr(4), addr(5)});
    uint32_t chosen = 0;
    uint64_t seed = 0;
    int fd = RLY_PROXY_ConnectToApiServer(&chosen, &seed);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(chosen, addr(4));
    // Each valid server has its own seed, so 222 shows that the seed came from the same hello as
    // the chosen address.
    EXPECT_EQ(seed, 222u);
    close(fd);
}

TEST_F(RelayApi, NoValidHelloFailsWithinTheLimit)
{
    FakeApiServer::Options bad;
    bad.badChecksum = true;
    FakeApiServer::Options silent;
    silent.sendHello = false;
    FakeApiServer sBad(bad), sSilent(silent);
    net.map(addr(1), sBad.port());
    net.map(addr(2), sSilent.port());
    net.install(100.0); // 6 s of protocol time pass in 60 ms
    // The third address has no mapping, so the race meets a bad hello, a silent server and an
    // unreachable one. None of them may keep it from ending.
    configure({addr(1), addr(2), addr(3)});
    uint64_t t0 = steadyMs();
    EXPECT_LT(RLY_PROXY_ConnectToApiServer(nullptr, nullptr), 0);
    EXPECT_LT(steadyMs() - t0, 2000u);
    EXPECT_EQ(sBad.hellos(), 1);
}

TEST_F(RelayApi, SettingsAreLoadedAndValidated)
{
    FakeApiServer server;
    SettingsSpec s;
    s.clientAddr = ip("203.0.113.9");
    s.servers = {{addr(50), 7001}, {addr(51), 7002}};
    server.setSettings(buildSettings(s));
    net.map(addr(1), server.port());
    net.install();
    configure({addr(1)});
    ASSERT_EQ(RLY_PROXY_LoadSettingsFromServer(), 1);
    EXPECT_EQ(RLY_SettingsU32(kSettingsStatusAt), 200u);
    EXPECT_EQ(RLY_SettingsU32(kSettingsClientAddrAt), ip("203.0.113.9"));
    auto servers = RLY_SettingsServers();
    ASSERT_EQ(servers.size(), 2u);
    // Ports stay in network byte order in the loaded settings, hence the conversion before
    // comparing.
    EXPECT_EQ(ntohs(servers[1].portNet), 7002);
    EXPECT_EQ(servers[1].addr, addr(51));

    // The request carries the client codes in the agreed layout.
    auto reqs = server.requests(kRelayCmdSettings);
    ASSERT_EQ(reqs.size(), 1u);
    const Bytes& r = reqs[0];
    // The fields are packed without padding: the number at 32 takes 4 bytes, so the machine code
    // starts at 36, the MAC code at 44, the 32-byte instance at 52 and the text at 84. An aligned
    // struct would move the first code to 40.
    ASSERT_EQ(r.size(), 124u);
    EXPECT_EQ(get<uint32_t>(&r[0]), 124u);
    EXPECT_EQ(get<uint64_t>(&r[16]), RLY_PROXY_Config.projectId);
    EXPECT_EQ(get<uint32_t>(&r[32]), 3u);
    EXPECT_EQ(get<uint64_t>(&r[36]), RLY_PROXY_Config.machineCode);
    EXPECT_EQ(get<uint64_t>(&r[44]), RLY_PROXY_Config.macCode);
    EXPECT_EQ(memcmp(&r[52], RLY_PROXY_Config.instance, 32), 0);
    EXPECT_EQ(memcmp(&r[84], "20250214", 8), 0);
}

TEST_F(RelayApi, TooManyServersAreRefusedAndRetried)
{
    FakeApiServer server;
    SettingsSpec s;
    s.serverCountField = 1001;
    server.setSettings(buildSettings(s));
    net.map(addr(1), server.port());
    // 10 ms a reading: the 250 ms gaps and the 30 s limit are counted in readings, not in
    // real time, so a loaded machine changes nothing.
    net.installSteppingClock(10);
    configure({addr(1)});
    uint64_t t0 = steadyMs();
    EXPECT_EQ(RLY_PROXY_LoadSettingsFromServer(), 0);
    uint64_t took = steadyMs() - t0;
    EXPECT_FALSE(RLY_SettingsLoaded());
    // Attempts at least 250 ms apart within 30 s: retried, yet never more than 121 times.
    int attempts = server.count(kRelayCmdSettings);
    EXPECT_GE(attempts, 2);
    // 30 s hold 120 gaps of 250 ms, and the first attempt comes before any gap: 121.
    EXPECT_LE(attempts, 121);
    EXPECT_LT(took, 20000u);

    // 1000 servers is the largest count accepted, one below the count refused above.
    s.serverCountField = 1000;
    server.setSettings(buildSettings(s));
    EXPECT_EQ(RLY_PROXY_ProcessLoadSettingsFromServer(), 1);
}

TEST_F(RelayApi, WrongSizedRepliesFailTheAttempt)
{
    FakeApiServer server;
    Bytes shortReply = buildSettings({});
    shortReply.resize(11000);
    // The length field is rewritten to match the cut reply, so the reply is refused for its size
    // and not for a length that disagrees with the bytes sent.
    put<uint32_t>(&shortReply[0], 11000);
    server.setSettings(shortReply);
    net.map(addr(1), server.port());
    net.install();
    configure({addr(1)});
    EXPECT_EQ(RLY_PROXY_ProcessLoadSettingsFromServer(), 0);
    Bytes huge(12241, 0);
    put<uint32_t>(&huge[0], 12241);
    server.setSettings(huge);
    EXPECT_EQ(RLY_PROXY_ProcessLoadSettingsFromServer(), 0);
    EXPECT_FALSE(RLY_SettingsLoaded());
}

TEST_F(RelayApi, LoadGivesUpWhenNoServerAnswers)
{
    // At 200 times real speed the 30 s limit passes in about 150 ms, well inside the 2 s of real
    // time allowed below.
    net.install(200.0);
    configure({addr(1), addr(2)}); // unmapped: never dialled
    uint64_t t0 = steadyMs();
    EXPECT_EQ(RLY_PROXY_LoadSettingsFromServer(), 0);
    EXPECT_LT(steadyMs() - t0, 2000u);
}

TEST_F(RelayApi, NameResolutionFillsEmptySlotsAndReverses)
{
    configure({addr(1), addr(2)});
    std::string host = std::to_string(RLY_PROXY_Config.projectId) + "." + talp::relay::kServiceDomain;
    // The lookup returns addresses 2, 3 and 4. Address 2 is already in the table and is not added
    // again, so the table becomes 1, 2, 3, 4 and then, reversed, 4, 3, 2, 1. Only the filled slots
    // are turned round: slot 4 stays 0, which marks it empty.
    net.install(1.0, {{host, {addr(2), addr(3), addr(4)}}});
    // Called directly on the test's thread, so the table can be read as soon as it returns.
    RLY_PROXY_ResolveApiServerAddressesThread();
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[0].load(), addr(4));
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[1].load(), addr(3));
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[2].load(), addr(2));
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[3].load(), addr(1));
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[4].load(), 0u);

    // A failed lookup leaves the table as the key filled it.
    configure({addr(1)});
    net.install(1.0, {});
    RLY_PROXY_ResolveApiServerAddressesThread();
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[0].load(), addr(1));
    // This slot held address 3 before the second key, so 0 also shows that a new key clears the
    // old table.
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[1].load(), 0u);
}

} // namespace
