/*
 * Checks zqFunction's GBK and UTF-8 conversions against two references, a Python script and iconv
 * called directly. The script's output becomes a table keyed by raw GBK bytes; each key is decoded
 * by a2u, compared with both references and, where they agree on a character, turned back by u2a.
 * Both references mark a refused code with "-", whereas a2u answers with an empty string. A second
 * test covers cut, empty, null and unmappable input.
 */
#include "game/Classes/zqFunction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iconv.h>
#include <map>
#include <string>

namespace {

// Takes two digits per byte, so "c4e3" gives C4 E3; an odd last digit is dropped, and a pair that
// is not hex makes stoi throw.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Python's gbk codec over the whole two-byte range: GBK bytes -> UTF-8 ("-" for refused).
std::map<std::string, std::string> pythonTable()
{
    std::map<std::string, std::string> table;
    std::string cmd = "/usr/bin/python3 " GAMENET_TEST_DIR "/gbk_table.py";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return table;
    char line[64];
    while (fgets(line, sizeof(line), p)) {
        std::string s(line);
        size_t space = s.find(' ');
        if (space == std::string::npos) continue;
        std::string utf8 = s.substr(space + 1);
        // The line end has to go first, or a refused code would read "-\n" and miss the comparison
        // below.
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r'))
            utf8.pop_back();
        table[fromHex(s.substr(0, space))] = utf8 == "-" ? "-" : fromHex(utf8);
    }
    pclose(p);
    return table;
}

// glibc's converter called directly: the whole input or nothing.
std::string glibcDecode(const std::string& gbk)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    // Room for one code's UTF-8 only; output beyond 16 bytes would make iconv fail and read as
    // refused.
    char out[16];
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size(), outLeft = sizeof(out);
    char* dst = out;
    size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft) return "-";
    return std::string(out, sizeof(out) - outLeft);
}

TEST(Gbk, TwoByteRangeMatchesGlibcAndPython)
{
    auto table = pythonTable();
    // 23,940 distinct codes. A script that fails to run leaves the table short or empty and stops
    // the test here, before the loop could pass on nothing.
    ASSERT_EQ(table.size(), 126u * 190u);
    int decoded = 0, pythonDiffers = 0;
    std::string firstDiff;
    for (const auto& [gbk, expected] : table) {
        std::string got = zqFunction::a2u(gbk.data(), 2);
        // The converter is glibc's: every code must read exactly as glibc reads it alone.
        std::string glibc = glibcDecode(gbk);
        EXPECT_EQ(got, glibc == "-" ? "" : glibc)
            << "code " << int((unsigned char)gbk[0]) << "," << int((unsigned char)gbk[1]);
        // Differences from Python are counted, not reported one by one; the map is ordered, so
        // firstDiff is the lowest such code.
        if (got != (expected == "-" ? "" : expected)) {
            if (firstDiff.empty()) firstDiff = gbk;
            ++pythonDiffers;
            continue;
        }
        if (expected == "-") continue;
        ++decoded;
        // Every character GBK has goes back to the same two bytes.
        EXPECT_EQ(zqFunction::u2a(got.data(), int32_t(got.size())), gbk);
    }
    EXPECT_EQ(pythonDiffers, 0) << "first differing code " << int((unsigned char)firstDiff[0]) << ","
                                << int((unsigned char)firstDiff[1]);
    // Guards against both references refusing nearly everything, which would satisfy the
    // comparisons above.
    EXPECT_GT(decoded, 21000);
}

TEST(Gbk, ConversionEdgeCases)
{
    const std::string ni = "\xe4\xbd\xa0", niGbk = "\xc4\xe3";
    EXPECT_EQ(zqFunction::a2u(niGbk.data(), 2), ni);
    EXPECT_EQ(zqFunction::a2u(niGbk.data(), 1), ""); // incomplete
    EXPECT_EQ(zqFunction::a2u("ab\xc4", 3), "ab");   // what came before stays
    EXPECT_EQ(zqFunction::a2u("ab\0cd", 5), "ab");   // ends at the first zero
    EXPECT_EQ(zqFunction::a2u(nullptr, 4), "");
    EXPECT_EQ(zqFunction::a2u("ab", 0), "");
    // One character without a GBK code empties the whole result, the leading "a" included, while
    // a2u keeps what it had decoded.
    std::string emoji = "a\xf0\x9f\x98\x80";
    EXPECT_EQ(zqFunction::u2a(emoji.data(), int32_t(emoji.size())), "");
    EXPECT_EQ(zqFunction::u2a("a\xe4\xbd", 3), ""); // incomplete UTF-8
    EXPECT_EQ(zqFunction::u2a(ni.data(), 3), niGbk);
    // Counts GBK bytes: 1 + 1 + 2 = 4, though the UTF-8 text has 5.
    EXPECT_EQ(zqFunction::getStringLenWithAscii(("ab" + ni).c_str()), 4u);
    EXPECT_EQ(zqFunction::getStringLenWithAscii(emoji.c_str()), 0u);
    EXPECT_EQ(zqFunction::getStringLenWithAscii(""), 0u);
    EXPECT_EQ(zqFunction::getStringLenWithAscii(nullptr), 0u);
}

} // namespace
