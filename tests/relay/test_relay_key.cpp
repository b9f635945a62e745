// Reading the relay key into the configuration record.
#include "RelayTestKit.h"

#include "relay/RelayConfig.h"
#include "relay/RelayEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace relaytest;

namespace {

// Issues relay keys from a KeySpec, feeds them to RLY_PROXY_Initialize and checks what lands in
// the global RLY_PROXY_Config. The fixture installs the network hooks before each test and resets
// them afterwards. As the configuration is shared by all tests, a test reads it only after its own
// call to RLY_PROXY_Initialize. Malformed keys come from editing the issued text or, for a group
// count the key builder would not produce, from a record laid out and enciphered by hand. The
// base64 cases call the decoder directly and need no fixture.
class RelayKey : public ::testing::Test
{
protected:
    void SetUp() override { net.install(); }
    void TearDown() override { talp::relay::resetHooks(); }

    std::vector<uint32_t> slots() const
    {
        // A plain copy of the atomics, so values read after one key stay put when the next key is
        // loaded. A slot of 0 is unused.
        std::vector<uint32_t> out;
        for (auto& a : RLY_PROXY_Config.apiAddrs)
            out.push_back(a.load());
        return out;
    }

    Network net;
};

std::string padToLength(std::string key, size_t length)
{
    // Trailing line feeds are trimmed by the decoder, so they only change the key's length.
    if (key.size() < length) key.append(length - key.size(), '\n');
    return key;
}

TEST_F(RelayKey, LengthLimitsCountTheWholeKey)
{
    KeySpec spec;
    spec.groups = {{addr(1)}};
    // 48 decoded bytes make 64 base64 characters; the prefix brings it to 67.
    spec.recordSize = 48;
    std::string bare = issueKey(spec, false);
    ASSERT_EQ(bare.size(), 64u);
    EXPECT_EQ(RLY_PROXY_Initialize(bare.c_str()), 1);
    // Cutting four characters leaves whole base64 groups, so the length is wrong but the encoding
    // is not.
    EXPECT_EQ(RLY_PROXY_Initialize(bare.substr(4).c_str()), 0) << "60 characters";

    spec.recordSize = 45; // 60 characters, plus "RLY" = 63
    std::string short63 = issueKey(spec, true);
    ASSERT_EQ(short63.size(), 63u);
    EXPECT_EQ(RLY_PROXY_Initialize(short63.c_str()), 0);

    spec.recordSize = 2512;
    std::string full = issueKey(spec, true);
    // 2512 bytes make 3352 characters, 3355 with the prefix, so 6885 line feeds are added. At
    // 10241 the text without its prefix would still be within the limit, which shows that the
    // prefix and the trimmed tail both count.
    EXPECT_EQ(RLY_PROXY_Initialize(padToLength(full, 10240).c_str()), 1);
    EXPECT_EQ(RLY_PROXY_Initialize(padToLength(full, 10241).c_str()), 0);
    EXPECT_EQ(RLY_PROXY_Initialize(nullptr), 0);
}

TEST_F(RelayKey, PrefixIsOptionalAndExact)
{
    KeySpec spec;
    spec.projectId = 987654321;
    spec.groups = {{addr(7)}};
    std::string bare = issueKey(spec, false);
    ASSERT_EQ(RLY_PROXY_Initialize(("RLY" + bare).c_str()), 1);
    EXPECT_EQ(RLY_PROXY_Config.projectId, 987654321u);
    EXPECT_EQ(RLY_PROXY_Config.apiAddrs[0].load(), addr(7));

    ASSERT_EQ(RLY_PROXY_Initialize(bare.c_str()), 1);
    EXPECT_EQ(RLY_PROXY_Config.projectId, 987654321u);

    // A near miss of the prefix stays part of the base64 text, so the record is read shifted.
    for (const char* near : {"RLZ", "rLY", "XLY"}) {
        // The extra A makes four characters, one whole base64 group, so the text still decodes but
        // with three bytes in front of the record. Either a refusal or another project id is
        // accepted.
        std::string key = std::string(near) + "A" + bare;
        int ok = RLY_PROXY_Initialize(key.c_str());
        EXPECT_FALSE(ok == 1 && RLY_PROXY_Config.projectId == 987654321u) << near;
    }
}

TEST_F(RelayKey, InvalidTextAndZeroProjectAreRejected)
{
    KeySpec spec;
    spec.groups = {{addr(1)}};
    std::string key = issueKey(spec, false);
    std::string withBlank = key;
    // Blanks are skipped only in front of the text; one in the middle makes the key invalid.
    withBlank[100] = ' ';
    EXPECT_EQ(RLY_PROXY_Initialize(withBlank.c_str()), 0);
    std::string highByte = key;
    // 0xC3 is negative where char is signed, unlike the ASCII characters that base64 does not use.
    highByte[10] = static_cast<char>(0xC3);
    EXPECT_EQ(RLY_PROXY_Initialize(highByte.c_str()), 0);

    spec.projectId = 0;
    EXPECT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 0);
}

TEST(RelayBase64, DecodesTrimsAndRejects)
{
    struct Case
    {
        const char* text;
        int result;
        const char* bytes;
    };
    // Padding ends the decoding: TWFuTQ== gives 3 + 1 bytes, while TQ==TWFu stops after the first.
    // A lone T carries 6 bits, less than a byte, and TWF is an incomplete group, so both give -2.
    const Case cases[] = {
        {"TWFu", 3, "Man"},
        {"TWE=", 2, "Ma"},
        {"TQ==", 1, "M"},
        {"  \tTWFu", 3, "Man"},
        {"TWFu\r\n--", 3, "Man"},
        {"TWFuTQ==", 4, "ManM"},
        {"TQ==TWFu", 1, "M"},
        {"T===", -2, nullptr},
        {"====", -2, nullptr},
        {"TWF", -2, nullptr},
        {"TW u", -2, nullptr},
        {"TW*u", -2, nullptr},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        int n = RLY_PROXY_BASE64_Decode(c.text, static_cast<int>(strlen(c.text)), out, sizeof out);
        EXPECT_EQ(n, c.result) << c.text;
        // A negative count turned into a string length would become huge, so only positive results
        // are compared as bytes.
        if (c.bytes && n > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
        }
    }
    uint8_t out[4];
    // Bad arguments give -1, apart from the -2 for text that cannot be decoded or does not fit.
    EXPECT_EQ(RLY_PROXY_BASE64_Decode(nullptr, 4, out, sizeof out), -1);
    EXPECT_EQ(RLY_PROXY_BASE64_Decode("TWFu", -1, out, sizeof out), -1);
    EXPECT_EQ(RLY_PROXY_BASE64_Decode("TWFuTWFu", 8, out, sizeof out), -2) << "no room for six bytes";
}

TEST_F(RelayKey, GroupsFillSlotsInOrder)
{
    KeySpec spec;
    spec.groups = {{addr(1)}, {addr(2), addr(3)}, {addr(4), addr(5), addr(6), addr(7)}};
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
    auto s = slots();
    EXPECT_EQ(s[0], addr(1));
    EXPECT_EQ(s[1], addr(2));
    EXPECT_EQ(s[2], addr(3));
    std::set<uint32_t> big{addr(4), addr(5), addr(6), addr(7)};
    // A group gives at most two different addresses. Which two of the four are taken is left open,
    // so the test asks only for membership and for two distinct values.
    EXPECT_TRUE(big.count(s[3]));
    EXPECT_TRUE(big.count(s[4]));
    EXPECT_NE(s[3], s[4]);
    EXPECT_EQ(s[5], 0u);

    // A group of four equal addresses gives one slot; an empty group gives none.
    spec.groups = {{addr(9), addr(9), addr(9), addr(9)}, {}, {addr(8)}};
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
    s = slots();
    EXPECT_EQ(s[0], addr(9));
    // The next group follows directly: neither the repeated addresses nor the empty group leaves a
    // gap.
    EXPECT_EQ(s[1], addr(8));
    EXPECT_EQ(s[2], 0u);
}

TEST_F(RelayKey, GroupCountIsCappedAtThirtyAndSlotsAtSixty)
{
    KeySpec spec;
    for (int g = 0; g < 30; ++g)
        spec.groups.push_back({addr(g + 1), addr(g + 101)});
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
    auto s = slots();
    EXPECT_EQ(s[0], addr(1));
    EXPECT_EQ(s[1], addr(101));
    // With two slots to a group, group g counted from 0 starts at slot 2g, so the last one fills
    // 58 and 59.
    EXPECT_EQ(s[58], addr(30));
    EXPECT_EQ(s[59], addr(130));

    // A 31st descriptor would lie on the first address; a count of 40 reads only 30 groups.
    spec.groups.clear();
    for (int g = 0; g < 30; ++g)
        spec.groups.push_back({addr(g + 1)});
    // Descriptors are 16 bytes each from offset 24, so number 31 would start at 24 + 30 * 16 =
    // 504, where the addresses begin.
    spec.groupCountField = 40;
    ASSERT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
    s = slots();
    EXPECT_EQ(s[29], addr(30));
    EXPECT_EQ(s[30], 0u);
}

TEST_F(RelayKey, GroupsReachingPastTheAddressArrayAreRejected)
{
    KeySpec spec;
    spec.groups = {{addr(1)}, {addr(2), addr(3)}};
    std::string key = issueKey(spec, false);
    ASSERT_EQ(RLY_PROXY_Initialize(key.c_str()), 1);

    // Rewrite the second group's count to a huge value inside a valid record.
    Bytes rec(2512, 0);
    // The layout is a project id at 0, the group count at 16, the groups' own counts at 24 and 40,
    // and addresses from 504. Room for 500 of them ends at 504 + 2000 = 2504, where the 8-byte
    // seed completes the 2512 bytes.
    put<uint64_t>(&rec[0], 77);
    put<uint32_t>(&rec[16], 2);
    put<uint32_t>(&rec[24], 1);
    // Read as a signed 32-bit number this is -16, and 1 - 16 = -15 would slip under an upper bound
    // of 500.
    put<uint32_t>(&rec[40], 0xFFFFFFF0u);
    put<uint32_t>(&rec[504], addr(1));
    encipherKey(rec.data(), 2512, spec.seed);
    // Written after the enciphering, so that the seed stands in the record as it is.
    put<uint64_t>(&rec[2504], spec.seed);
    EXPECT_EQ(RLY_PROXY_Initialize(base64(rec).c_str()), 0);

    // Exactly filling the 500 addresses is fine; one more is not.
    std::vector<uint32_t> many(499, addr(5));
    spec.groups = {{addr(1)}, many};
    // The limit counts addresses in the record, not slots: the 499 equal ones fill one slot but
    // still make 1 + 499 = 500.
    EXPECT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 1);
    many.push_back(addr(6));
    spec.groups = {{addr(1)}, many};
    EXPECT_EQ(RLY_PROXY_Initialize(issueKey(spec).c_str()), 0);
}

TEST_F(RelayKey, CodesAcrossStarts)
{
    KeySpec spec;
    spec.groups = {{addr(1)}};
    std::string key = issueKey(spec);
    ASSERT_EQ(RLY_PROXY_Initialize(key.c_str()), 1);
    // Saved before the second start, which writes the same global record again.
    uint64_t machine = RLY_PROXY_Config.machineCode;
    uint64_t mac = RLY_PROXY_Config.macCode;
    // The length is given because the 32 characters are compared as a block, without relying on a
    // terminator.
    std::string instance(RLY_PROXY_Config.instance, 32);
    ASSERT_EQ(RLY_PROXY_Initialize(key.c_str()), 1);
    EXPECT_EQ(RLY_PROXY_Config.machineCode, machine);
    EXPECT_NE(machine, 0u);
    EXPECT_EQ(std::string(RLY_PROXY_Config.instance, 32), instance);
    EXPECT_EQ(instance.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Six bytes fill the low 48 bits, so the upper 16 have to be zero.
    EXPECT_EQ(RLY_PROXY_Config.macCode >> 48, 0u);
    // Six random bytes repeat with probability 2^-48.
    EXPECT_NE(RLY_PROXY_Config.macCode, mac);
    EXPECT_TRUE(net.logged("m_ProjectGuid:4242"));
}

} // namespace
